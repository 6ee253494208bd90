// The whole job as a user runs it: orvane-print on a saved job of a 20000 x
// 4000 RGB TIFF at 720 dpi, printed one dot per pixel into a RIP file on a
// memory-backed folder, on the reference printer (4 channels, 1 bit) and on a
// variant of it with 2 bits and three dot sizes. Each run is a child process
// pinned to 1 and to 8 cores, timed from its start to its end. Against it, in
// the same run and on the same cores, the raw sum: libtiff reading the file,
// lcms2's transform of every pixel to the printer's inks and plain
// Floyd-Steinberg per channel.
//
// Printed: Mpx/s of output, the engine's time over the raw sum's, and the
// speed-up of 8 cores over 1. The best of the repetitions counts.
//
//   bench_wholejob [--repetitions N] [--keep]
#include <lcms2.h>
#include <sched.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/FloydSteinberg.h"
#include "bench/support/PhotographRow.h"
#include "bench/support/PinCores.h"
#include "color/ColorManager.h"
#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 20000;
constexpr int kRows = 4000;
constexpr int kDpi = 720;
constexpr int kStripRows = 16;
constexpr int kInks = 4;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool WritePicture(const fs::path& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kStripRows);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(kDpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(kDpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
    bool ok = true;
    for (int y = 0; y < kRows && ok; ++y) {
        orv::bench::PhotographRow(y, kWidth, kRows, row);
        ok = TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// The folder of this program, where the build puts our programs beside it.
fs::path OwnFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Runs a program pinned to the first cores of the machine; the wall time
// from its start to its end, or a negative value when it failed.
double TimeProgram(const std::vector<std::string>& args, int cores, const fs::path& home,
                   const std::string& config) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t saved;
        if (!orv::bench::RestrictToCores(cores, saved)) {
            ::_exit(3);
        }
        ::setenv("ORVANE_HOME", home.c_str(), 1);
        ::setenv("VEDEZOZERAVU_CONFIG", config.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(4);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return Seconds(start);
}

// The raw sum on the given cores, in a child pinned to them.
double TimeRawSum(const fs::path& picture, const fs::path& home, int cores) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        cpu_set_t saved;
        if (!orv::bench::RestrictToCores(cores, saved)) {
            ::_exit(3);
        }
        const auto start = std::chrono::steady_clock::now();
        // libtiff reads every strip.
        TIFF* tiff = TIFFOpen(picture.c_str(), "r");
        if (tiff == nullptr) {
            ::_exit(5);
        }
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kRows * 3);
        const tmsize_t stripBytes = TIFFStripSize(tiff);
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            if (TIFFReadEncodedStrip(tiff, s, rgb.data() + static_cast<std::size_t>(s) * stripBytes,
                                     stripBytes) < 0) {
                ::_exit(5);
            }
        }
        TIFFClose(tiff);
        // lcms2 from the working RGB space to the printer's inks, rows split
        // among the cores; then Floyd-Steinberg, channels split among them.
        const std::string folder = home.string() + "/";
        cmsHPROFILE in = cmsOpenProfileFromFile((folder + kBuiltinInputRgbProfile).c_str(), "r");
        cmsHPROFILE out = cmsOpenProfileFromFile((folder + kBuiltinCmykProfile).c_str(), "r");
        if (in == nullptr || out == nullptr) {
            ::_exit(6);
        }
        std::vector<std::vector<std::uint16_t>> ink(
            kInks, std::vector<std::uint16_t>(static_cast<std::size_t>(kWidth) * kRows));
        std::vector<std::thread> threads;
        for (int t = 0; t < cores; ++t) {
            threads.emplace_back([&, t] {
                cmsHTRANSFORM transform =
                    cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
                std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(kWidth) * 4);
                for (int r = kRows * t / cores; r < kRows * (t + 1) / cores; ++r) {
                    const std::size_t at = static_cast<std::size_t>(r) * kWidth;
                    cmsDoTransform(transform, rgb.data() + at * 3, cmyk.data(), kWidth);
                    for (int x = 0; x < kWidth; ++x) {
                        for (int c = 0; c < kInks; ++c) {
                            ink[static_cast<std::size_t>(c)][at + static_cast<std::size_t>(x)] =
                                static_cast<std::uint16_t>(10 *
                                                           cmyk[4 * static_cast<std::size_t>(x) +
                                                                static_cast<std::size_t>(c)]);
                        }
                    }
                }
                cmsDeleteTransform(transform);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        threads.clear();
        cmsCloseProfile(in);
        cmsCloseProfile(out);
        for (int t = 0; t < cores; ++t) {
            threads.emplace_back([&, t] {
                for (int c = t; c < kInks; c += cores) {
                    orv::bench::FloydSteinberg fs(kWidth);
                    fs.Run(ink[static_cast<std::size_t>(c)].data(), kWidth, kRows);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        const double seconds = Seconds(start);
        if (::write(pipeFds[1], &seconds, sizeof seconds) != sizeof seconds) {
            ::_exit(7);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    double seconds = -1;
    if (::read(pipeFds[0], &seconds, sizeof seconds) != sizeof seconds) {
        seconds = -1;
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The reference printer's client plug-in settings, one or three dot sizes.
void WritePrinterSettings(const fs::path& path, bool threeSizes) {
    std::ofstream out(path);
    out << "Channels=4\nPrinterName=ReferencePrinter\nPrintAreaWidthMM=1600\nMode=0\n"
           "ModeText=720*720\nHorRes=720\nVerRes=720\n"
        << (threeSizes ? "BitsPerDot=2\nDotSizes=3\n" : "BitsPerDot=1\nDotSizes=1\n")
        << "Levels=800,1600,2550\nCodes=1,2,3\nModeTag=7\nServerUp=1\n";
}

double Best(const std::vector<double>& times) {
    double best = -1;
    for (double t : times) {
        if (t > 0 && (best < 0 || t < best)) {
            best = t;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repetitions" && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--keep") {
            keep = true;
        } else if (a.rfind("--benchmark", 0) != 0) {
            std::fprintf(stderr, "usage: bench_wholejob [--repetitions N] [--keep]\n");
            return 2;
        }
    }
    const fs::path bin = OwnFolder();
    const fs::path programs = bin;
    const fs::path data = std::getenv("ORVANE_HOME") ? fs::path(std::getenv("ORVANE_HOME")) : bin;
    const fs::path scratch =
        fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path home = scratch / ("orv-wholejob-" + std::to_string(::getpid()));
    fs::create_directories(home);
    for (const char* name : {"InkDefine.dat", "EDPar.txt", "profile", "plugins"}) {
        if (fs::exists(data / name)) {
            fs::copy(data / name, home / name, fs::copy_options::recursive);
        }
    }
    std::ofstream(home / "Orvane.ini") << "[DigitalPrinter]\r\nPrinterName=RARAvododa\r\n";
    const fs::path picture = home / "photo.tif";
    const fs::path job = home / "photo.pjf";
    const fs::path rip = home / "photo.rip";
    std::printf("whole job: %d x %d RGB TIFF at %d dpi, one dot per pixel, RIP file in %s\n",
                kWidth, kRows, kDpi, scratch.c_str());
    if (!WritePicture(picture) || TimeProgram({(programs / "orv_make_sample_job").string(),
                                               "--layout", job.string(), picture.string()},
                                              1, home, "") < 0) {
        std::fprintf(stderr, "cannot make the job\n");
        return 1;
    }
    const double pixels = static_cast<double>(kWidth) * kRows;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    int status = 0;
    for (const bool threeSizes : {false, true}) {
        const fs::path config = home / (threeSizes ? "three.ini" : "one.ini");
        WritePrinterSettings(config, threeSizes);
        std::printf("%s:\n", threeSizes ? "2 bits, three dot sizes" : "1 bit, one dot size");
        double single[2] = {-1, -1};
        for (const int n : {1, 8}) {
            if (n > cores) {
                continue;
            }
            std::vector<double> engine, raw;
            for (int r = 0; r < repetitions; ++r) {
                engine.push_back(TimeProgram({(programs / "orvane-print").string(), job.string(),
                                              "--rip", rip.string(), "--identity-calibration"},
                                             n, home, config.string()));
                raw.push_back(TimeRawSum(picture, home, n));
            }
            const double e = Best(engine);
            const double s = Best(raw);
            if (e < 0 || s < 0) {
                std::printf("  %d cores: a run failed\n", n);
                status = 1;
                continue;
            }
            single[n == 1 ? 0 : 1] = e;
            std::printf(
                "  %d core%s: engine %.2f s (%.1f Mpx/s), raw sum %.2f s (%.1f Mpx/s), "
                "engine / raw %.2f\n",
                n, n == 1 ? "" : "s", e, pixels / e / 1e6, s, pixels / s / 1e6, e / s);
        }
        if (single[0] > 0 && single[1] > 0) {
            std::printf("  8 cores over 1: %.2fx\n", single[0] / single[1]);
        }
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return status;
}
