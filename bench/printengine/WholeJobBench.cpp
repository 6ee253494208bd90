// The whole job as a user runs it: orvane-print on a saved job of an RGB TIFF
// printed at 720 dpi into a RIP file on a memory-backed folder, on the
// reference printer (4 channels, 1 bit) and on a variant of it with 2 bits
// and three dot sizes. Three jobs: a 20000 x 4000 picture at 720 dpi (one
// dot per pixel), stored in plain strips and in LZW strips, and a 300-dpi
// picture scaled to the same print. Each run is a child process pinned to 1
// core and to all it may use (up to 8), on a terminal of its own so its
// progress lines show when the first rows reach the output; timed from its
// start to its end, with its peak memory (resident set). Against it, in the
// same run and on the same cores, the raw sum: libtiff reading the file, the
// colour step, plain Floyd-Steinberg per channel and the packing of its dots
// into the printer's bytes (8 or 4 to a byte), which every job's output needs.
// The colour step is timed two ways, each giving every picture row's four
// inks scaled to the print: LittleCMS converting whole rows (the working
// profiles, perceptual, the library's own precalculation: what a plain
// program would call), and the engine's own colour table (CJobColorTable),
// made fresh for each repetition as for each job, whose new colours go
// through the transform the engine's colour manager builds (the
// high-resolution precalculation, which its colours need). The raw sum's other buffers are made
// and touched before it is timed and reused by every repetition, and each
// step is timed on its own, so that it counts the work and not the system
// handing out fresh pages.
//
// Printed: Mpx/s of output, the engine's time over each raw sum's, when the
// first rows reached the output (the print's first progress step past row 0,
// not the job open's loading) as a share of the engine's time, its peak
// memory, the raw steps, the speed-up of all the cores the bench may use (up
// to 8) over 1, and the load average beside each figure. The engine's runs on
// 1 core and on all alternate, and the best of the repetitions counts; the
// speed-up of each pair of runs made next to each other is printed too. For
// the run on several cores, the engine's busy cores over time: its CPU time
// is sampled every 100 ms, and each interval's CPU time over its length is
// printed, with the average over the whole run. Then the CPU time the fastest
// runs took on 1 core and on all: the same work taking more of it on all
// cores bounds the speed-up any pipeline can reach.
// Last, the memory a long job holds: a 14400 x 3600 picture at 720 dpi laid
// 8 times one below the other (1 m) and 40 times (5 m), each printed once on
// 1 core and on all, with its peak memory and the 5 m job's over the 1 m
// job's.
//
//   bench_wholejob [--repetitions N] [--keep]
#include <lcms2.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/FloydSteinberg.h"
#include "bench/support/PhotographRow.h"
#include "bench/support/PinCores.h"
#include "color/ColorManager.h"
#include "color/LcmsTypes.h"
#include "halftone/IdentityCalibration.h"
#include "platform/Paths.h"
#include "printengine/JobColorTable.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPrintDpi = 720;
constexpr int kStripRows = 16;
constexpr int kInks = 4;

// A picture of a job and the print it makes.
struct Picture {
    const char* name;
    int width;
    int rows;
    int dpi;
    int compression;  // of its strips, a libtiff COMPRESSION_ value
    int PrintWidth() const {
        return static_cast<int>(std::lround(static_cast<double>(width) * kPrintDpi / dpi));
    }
    int PrintRows() const {
        return static_cast<int>(std::lround(static_cast<double>(rows) * kPrintDpi / dpi));
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The machine's load over the last minute, as uptime shows it.
double Load() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

bool WritePicture(const fs::path& path, const Picture& p) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.rows);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kStripRows);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(p.dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(p.dpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width) * 3);
    bool ok = true;
    for (int y = 0; y < p.rows && ok; ++y) {
        orv::bench::PhotographRow(y, p.width, p.rows, row);
        ok = TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// The folder of this program, where the build puts our programs beside it.
fs::path OwnFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

struct ProgramTime {
    double wall = -1;          // start to end; negative when the run failed
    double firstRows = -1;     // the print's first progress line with rows done
    double cpu = 0;            // user and system time of the whole run
    double peakMb = 0;         // the largest resident set, megabytes
    std::vector<double> busy;  // CPU time over wall time, per sampling interval
};

// The caption of the print's progress lines; the job open's loading comes
// before them with its own ("Loading"), and its rows are the picture's.
constexpr std::string_view kPrintCaption = "Printing...";

// Whether the terminal's text holds a progress line of the print with rows
// done: the print's progress moves once rows were handed to the output (a
// step is a hundredth of the job's rows), so that is when the first band's
// rows reached it.
bool RowsPrinted(const std::string& text) {
    for (std::size_t at = text.find(kPrintCaption); at != std::string::npos;
         at = text.find(kPrintCaption, at + 1)) {
        const std::size_t open = text.find('(', at);
        const std::size_t lineEnd = text.find_first_of("\r\n", at);
        if (open == std::string::npos || (lineEnd != std::string::npos && lineEnd < open)) {
            continue;
        }
        if (std::atoi(text.c_str() + open + 1) > 0) {
            return true;
        }
    }
    return false;
}

constexpr std::chrono::milliseconds kSampleInterval{100};

// User and system time a running process has used so far, all its threads
// (ended ones too); negative once it cannot be read.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The name in parentheses may hold spaces: fields count from its end.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The busy cores of a run: one figure per interval, then the average.
void PrintBusyCores(const ProgramTime& t) {
    std::printf("   busy cores every %.1f s:", kSampleInterval.count() / 1000.0);
    for (const double b : t.busy) {
        std::printf(" %.1f", b);
    }
    std::printf("; average %.2f\n", t.cpu / t.wall);
}

// Runs a program pinned to the first cores of the machine on a terminal of
// its own, reading its progress lines ("... (N of M rows)") as they come.
ProgramTime TimeProgram(const std::vector<std::string>& args, int cores, const fs::path& home,
                        const std::string& config) {
    ProgramTime t;
    const auto start = std::chrono::steady_clock::now();
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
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
    if (pid < 0) {
        return t;
    }
    std::string text;
    char buffer[4096];
    auto sampled = start;
    double cpuThen = 0;
    for (;;) {
        // The output is read as it comes; between lines the CPU time is sampled.
        const auto now = std::chrono::steady_clock::now();
        if (now - sampled >= kSampleInterval) {
            const double cpu = ProcessCpuSeconds(pid);
            if (cpu >= 0) {
                t.busy.push_back((cpu - cpuThen) /
                                 std::chrono::duration<double>(now - sampled).count());
                cpuThen = cpu;
            }
            sampled = now;
        }
        pollfd readable{terminal, POLLIN, 0};
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(sampled + kSampleInterval - now);
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long>(wait.count(), 0)));
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // EIO once the program has closed the terminal
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (t.firstRows < 0 && RowsPrinted(text)) {
            t.firstRows = Seconds(start);
        }
    }
    ::close(terminal);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return t;
    }
    t.wall = Seconds(start);
    const auto seconds = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6;
    };
    t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    t.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes
    return t;
}

// The raw sum's steps, seconds each; the colour step timed both ways.
struct RawTimes {
    double read = -1;
    double colourLcms = -1;   // LittleCMS converting whole rows
    double colourTable = -1;  // the engine's colour table
    double diffusion = -1;
    double pack = -1;
    double TotalLcms() const { return read + colourLcms + diffusion + pack; }
    double TotalTable() const { return read + colourTable + diffusion + pack; }
};

// The calibration of orvane-print's --identity-calibration for the colour
// table: every curve maps level v to 10 v, on the four inks.
class FourInkIdentity : public CIdentityCalibration {
public:
    int ChannelCount() const override { return kInks; }
};

// A row of dots (0 or 1) into bytes, Bits to a dot, the first dot in the
// highest bits; a dot takes the largest dot's code. Not the printers' own
// packing, which reads any dot value: the raw sum is the least a straight
// program needs.
template <int Bits>
void PackDots(const std::uint16_t* dots, int width, std::uint8_t* bytes) {
    constexpr int kPerByte = 8 / Bits;
    constexpr unsigned kLargest = (1u << Bits) - 1;
    const int whole = width / kPerByte;
    for (int b = 0; b < whole; ++b) {
        unsigned byte = 0;
        for (int i = 0; i < kPerByte; ++i) {
            byte = (byte << Bits) | (dots[b * kPerByte + i] * kLargest);
        }
        bytes[b] = static_cast<std::uint8_t>(byte);
    }
    if (whole * kPerByte < width) {
        unsigned byte = 0;
        for (int i = 0; i < kPerByte; ++i) {
            const int x = whole * kPerByte + i;
            byte = (byte << Bits) | (x < width ? dots[x] * kLargest : 0u);
        }
        bytes[whole] = static_cast<std::uint8_t>(byte);
    }
}

volatile unsigned g_packedSink = 0;

// Runs fn(t) on `cores` threads and waits for them.
template <typename Fn>
void OnCores(int cores, Fn&& fn) {
    std::vector<std::thread> threads;
    for (int t = 1; t < cores; ++t) {
        threads.emplace_back([&fn, t] { fn(t); });
    }
    fn(0);
    for (std::thread& t : threads) {
        t.join();
    }
}

// The raw sum on the given cores, in a child pinned to them: the best
// repetition of each step.
RawTimes TimeRawSum(const fs::path& picture, const Picture& p, const fs::path& home, int cores,
                    int bitsPerDot, int repetitions) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        cpu_set_t saved;
        if (!orv::bench::RestrictToCores(cores, saved)) {
            ::_exit(3);
        }
        const std::string folder = home.string() + "/";
        cmsHPROFILE in = cmsOpenProfileFromFile((folder + kBuiltinInputRgbProfile).c_str(), "r");
        cmsHPROFILE out = cmsOpenProfileFromFile((folder + kBuiltinCmykProfile).c_str(), "r");
        if (in == nullptr || out == nullptr) {
            ::_exit(6);
        }
        const int outWidth = p.PrintWidth();
        const int outRows = p.PrintRows();
        const std::size_t outPixels = static_cast<std::size_t>(outWidth) * outRows;
        const auto width = static_cast<std::size_t>(p.width);
        // Every buffer is made and written once before any timing.
        std::vector<std::uint8_t> rgb(width * p.rows * 3, 1);
        std::vector<std::vector<std::uint16_t>> ink(kInks,
                                                    std::vector<std::uint16_t>(outPixels, 1));
        std::vector<std::vector<std::uint8_t>> cmyk(static_cast<std::size_t>(cores),
                                                    std::vector<std::uint8_t>(width * 4, 1));
        // Per core, one picture row's four inks.
        std::vector<std::vector<std::uint16_t>> rowInks(
            static_cast<std::size_t>(cores), std::vector<std::uint16_t>(width * kInks, 1));
        const std::size_t packedBytes =
            (static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(bitsPerDot) + 7) / 8;
        std::vector<std::vector<std::uint8_t>> packed(static_cast<std::size_t>(cores),
                                                      std::vector<std::uint8_t>(packedBytes, 1));
        std::vector<unsigned> packedSums(static_cast<std::size_t>(cores));
        // LittleCMS as a plain program calls it: the working profiles, the
        // settings' default intent (perceptual) and the library's own
        // precalculation.
        std::vector<cmsHTRANSFORM> transforms(static_cast<std::size_t>(cores));
        for (cmsHTRANSFORM& t : transforms) {
            t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        }
        // The table's new colours go through the transform the engine's
        // colour manager builds, one for all threads as the engine's one.
        cmsHTRANSFORM shared = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_CMYK_8,
                                                  INTENT_PERCEPTUAL, orv::kTransformFlags);
        const FourInkIdentity calibration;
        const CJobColorTable::Route routes[kInks] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
        const CJobColorTable::RgbToCmyk convert = [shared](const std::uint8_t* from,
                                                           std::uint8_t* to, unsigned n) {
            cmsDoTransform(shared, from, to, n);
        };
        // Output column x takes picture column x * width / print width.
        std::vector<int> columns(static_cast<std::size_t>(outWidth));
        for (int x = 0; x < outWidth; ++x) {
            columns[static_cast<std::size_t>(x)] =
                static_cast<int>(static_cast<std::int64_t>(x) * p.width / outWidth);
        }
        // The colour step: convertRow(core, picture row, inks) gives a
        // picture row's four inks side by side, which then go into the print
        // rows that take the row, each print column taking its picture column.
        // Rows are split among the cores.
        const auto colourStep = [&](const auto& convertRow) {
            const auto start = std::chrono::steady_clock::now();
            OnCores(cores, [&](int t) {
                std::uint16_t* inks = rowInks[static_cast<std::size_t>(t)].data();
                for (int y = p.rows * t / cores; y < p.rows * (t + 1) / cores; ++y) {
                    convertRow(t, rgb.data() + static_cast<std::size_t>(y) * width * 3, inks);
                    const int o0 = static_cast<int>(
                        (static_cast<std::int64_t>(y) * outRows + p.rows - 1) / p.rows);
                    const int o1 = static_cast<int>(
                        (static_cast<std::int64_t>(y + 1) * outRows + p.rows - 1) / p.rows);
                    for (int o = o0; o < o1; ++o) {
                        const std::size_t at = static_cast<std::size_t>(o) * outWidth;
                        for (int c = 0; c < kInks; ++c) {
                            const std::uint16_t* from = inks + static_cast<std::size_t>(c) * width;
                            std::uint16_t* to = ink[static_cast<std::size_t>(c)].data() + at;
                            for (int x = 0; x < outWidth; ++x) {
                                to[x] = from[columns[static_cast<std::size_t>(x)]];
                            }
                        }
                    }
                }
            });
            return Seconds(start);
        };
        RawTimes best;
        const auto keepBest = [](double& kept, double now) {
            kept = kept < 0 ? now : std::min(kept, now);
        };
        for (int r = 0; r < repetitions; ++r) {
            // libtiff reads every strip.
            auto start = std::chrono::steady_clock::now();
            TIFF* tiff = TIFFOpen(picture.c_str(), "r");
            if (tiff == nullptr) {
                ::_exit(5);
            }
            const tmsize_t stripBytes = TIFFStripSize(tiff);
            for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
                if (TIFFReadEncodedStrip(tiff, s,
                                         rgb.data() + static_cast<std::size_t>(s) * stripBytes,
                                         stripBytes) < 0) {
                    ::_exit(5);
                }
            }
            TIFFClose(tiff);
            keepBest(best.read, Seconds(start));
            // LittleCMS converts each whole picture row; the identity curves
            // make a byte's ink 10 times it.
            keepBest(best.colourLcms,
                     colourStep([&](int t, const std::uint8_t* row, std::uint16_t* inks) {
                         std::uint8_t* bytes = cmyk[static_cast<std::size_t>(t)].data();
                         cmsDoTransform(transforms[static_cast<std::size_t>(t)], row, bytes,
                                        static_cast<cmsUInt32Number>(p.width));
                         for (int c = 0; c < kInks; ++c) {
                             std::uint16_t* plane = inks + static_cast<std::size_t>(c) * width;
                             for (std::size_t x = 0; x < width; ++x) {
                                 plane[x] = static_cast<std::uint16_t>(10 * bytes[4 * x + c]);
                             }
                         }
                     }));
            // The engine's table, fresh as for each job: each colour is
            // converted the first time one of its block is met, then looked up.
            {
                start = std::chrono::steady_clock::now();
                const CJobColorTable table(calibration, routes, CJobColorTable::InkRules{},
                                           convert);
                const double made = Seconds(start);
                keepBest(best.colourTable,
                         made + colourStep([&](int, const std::uint8_t* row, std::uint16_t* inks) {
                             std::uint16_t* const planes[kInks] = {
                                 inks, inks + width, inks + 2 * width, inks + 3 * width};
                             table.ConvertRow(row, width, planes);
                         }));
            }
            // Floyd-Steinberg, channels split among the cores.
            std::vector<orv::bench::FloydSteinberg> diffusers(kInks,
                                                              orv::bench::FloydSteinberg(outWidth));
            start = std::chrono::steady_clock::now();
            OnCores(std::min(cores, kInks), [&](int t) {
                for (int c = t; c < kInks; c += std::min(cores, kInks)) {
                    diffusers[static_cast<std::size_t>(c)].Run(
                        ink[static_cast<std::size_t>(c)].data(), outWidth, outRows);
                }
            });
            keepBest(best.diffusion, Seconds(start));
            // Each channel's rows of dots into the printer's bytes, one row
            // buffer per core, as a printer or a RIP file takes them.
            start = std::chrono::steady_clock::now();
            OnCores(std::min(cores, kInks), [&](int t) {
                std::uint8_t* bytes = packed[static_cast<std::size_t>(t)].data();
                for (int c = t; c < kInks; c += std::min(cores, kInks)) {
                    for (int y = 0; y < outRows; ++y) {
                        const std::uint16_t* dots = ink[static_cast<std::size_t>(c)].data() +
                                                    static_cast<std::size_t>(y) * outWidth;
                        if (bitsPerDot == 1) {
                            PackDots<1>(dots, outWidth, bytes);
                        } else {
                            PackDots<2>(dots, outWidth, bytes);
                        }
                        packedSums[static_cast<std::size_t>(t)] += bytes[packedBytes / 2];
                    }
                }
            });
            keepBest(best.pack, Seconds(start));
        }
        for (cmsHTRANSFORM t : transforms) {
            cmsDeleteTransform(t);
        }
        cmsDeleteTransform(shared);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
        // The packed bytes are used, so that the packing is not left out.
        g_packedSink = std::accumulate(packedSums.begin(), packedSums.end(), 0u);
        if (::write(pipeFds[1], &best, sizeof best) != sizeof best) {
            ::_exit(7);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    RawTimes times;
    if (::read(pipeFds[0], &times, sizeof times) != sizeof times) {
        times = {};
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? times : RawTimes{};
}

// The reference printer's client plug-in settings, one or three dot sizes.
void WritePrinterSettings(const fs::path& path, bool threeSizes) {
    std::ofstream out(path);
    out << "Channels=4\nPrinterName=ReferencePrinter\nPrintAreaWidthMM=1600\nMode=0\n"
           "ModeText=720*720\nHorRes=720\nVerRes=720\n"
        << (threeSizes ? "BitsPerDot=2\nDotSizes=3\n" : "BitsPerDot=1\nDotSizes=1\n")
        << "Levels=800,1600,2550\nCodes=1,2,3\nModeTag=7\nServerUp=1\n";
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
    const fs::path rip = home / "photo.rip";
    // Up to 8 cores, of those this process may use (a bench pinned to four
    // compares four with one).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? std::min(CPU_COUNT(&allowed), 8)
                          : 1;
    // The LZW picture is decoded strip by strip by one reader, where plain
    // strips are read by several tasks at once.
    const Picture pictures[] = {{"720-dpi", 20000, 4000, 720, COMPRESSION_NONE},
                                {"720-dpi-lzw", 20000, 4000, 720, COMPRESSION_LZW},
                                {"300-dpi", 8334, 1667, 300, COMPRESSION_NONE}};
    int status = 0;
    for (const Picture& p : pictures) {
        const fs::path picture = home / (std::string(p.name) + ".tif");
        const fs::path job = home / (std::string(p.name) + ".pjf");
        std::printf(
            "whole job: %d x %d RGB TIFF%s at %d dpi printed %d x %d at %d dpi, RIP file "
            "in %s\n",
            p.width, p.rows, p.compression == COMPRESSION_LZW ? " (LZW strips)" : "", p.dpi,
            p.PrintWidth(), p.PrintRows(), kPrintDpi, scratch.c_str());
        std::printf(
            " raw sum's colour step: LittleCMS cmsDoTransform of whole rows (default "
            "precalculation), or the engine's colour table, fresh, its new colours through the "
            "engine's transform (high-resolution precalculation)\n");
        if (!WritePicture(picture, p) || TimeProgram({(programs / "orv_make_sample_job").string(),
                                                      "--layout", job.string(), picture.string()},
                                                     1, home, "")
                                                 .wall < 0) {
            std::fprintf(stderr, "cannot make the job\n");
            status = 1;
            continue;
        }
        const double pixels = static_cast<double>(p.PrintWidth()) * p.PrintRows();
        for (const bool threeSizes : {false, true}) {
            const fs::path config = home / (threeSizes ? "three.ini" : "one.ini");
            WritePrinterSettings(config, threeSizes);
            std::printf(" %s:\n", threeSizes ? "2 bits, three dot sizes" : "1 bit, one dot size");
            // The engine's runs on one core and on all alternate, so that a
            // change in what the machine gives (its host's load) falls on both
            // sides of the speed-up instead of on one of them. The raw sums
            // come after them: a raw sum makes and frees about a gigabyte, and
            // an engine run right after it would meet that memory's state
            // instead of the one a run after a run meets.
            const int counts[2] = {1, cores};
            const int sides = cores > 1 ? 2 : 1;
            ProgramTime engine[2];
            RawTimes raw[2];
            double loadBefore[2] = {-1, -1};
            double loadAfter[2] = {-1, -1};
            // The speed-up of each pair of runs made next to each other.
            std::vector<double> pairs;
            bool failed = false;
            for (int r = 0; r < repetitions && !failed; ++r) {
                double pairWall[2] = {-1, -1};
                for (int i = 0; i < sides && !failed; ++i) {
                    if (loadBefore[i] < 0) {
                        loadBefore[i] = Load();
                    }
                    const ProgramTime t =
                        TimeProgram({(programs / "orvane-print").string(), job.string(), "--rip",
                                     rip.string(), "--identity-calibration"},
                                    counts[i], home, config.string());
                    failed = t.wall < 0;
                    pairWall[i] = t.wall;
                    if (!failed && (engine[i].wall < 0 || t.wall < engine[i].wall)) {
                        engine[i] = t;
                    }
                }
                if (sides == 2 && pairWall[0] > 0 && pairWall[1] > 0) {
                    pairs.push_back(pairWall[0] / pairWall[1]);
                }
            }
            for (int i = 0; i < sides && !failed; ++i) {
                raw[i] = TimeRawSum(picture, p, home, counts[i], threeSizes ? 2 : 1, repetitions);
                loadAfter[i] = Load();
                failed = raw[i].read < 0;
            }
            if (failed) {
                std::printf("  a run failed\n");
                status = 1;
                continue;
            }
            double engineOn[2] = {-1, -1};
            double rawOn[2] = {-1, -1};
            double tableOn[2] = {-1, -1};
            for (int i = 0; i < sides; ++i) {
                const int n = counts[i];
                const double e = engine[i].wall;
                const double lcms = raw[i].TotalLcms();
                const double table = raw[i].TotalTable();
                engineOn[i] = e;
                rawOn[i] = lcms;
                tableOn[i] = table;
                std::printf(
                    "  %d core%s: engine %.2f s (%.1f Mpx/s, first rows out at %.2f s = %.0f %%, "
                    "peak %.0f MB); raw sum %.2f s with LittleCMS, %.2f s with the table (read "
                    "%.2f, colour %.2f LittleCMS / %.2f table, diffusion %.2f, pack %.2f); "
                    "engine / raw %.2f against LittleCMS, %.2f against the table; load "
                    "%.1f-%.1f\n",
                    n, n == 1 ? "" : "s", e, pixels / e / 1e6, engine[i].firstRows,
                    100 * engine[i].firstRows / e, engine[i].peakMb, lcms, table, raw[i].read,
                    raw[i].colourLcms, raw[i].colourTable, raw[i].diffusion, raw[i].pack, e / lcms,
                    e / table, loadBefore[i], loadAfter[i]);
                if (n > 1) {
                    PrintBusyCores(engine[i]);
                }
            }
            if (!pairs.empty()) {
                std::sort(pairs.begin(), pairs.end());
                std::printf("  %d cores over 1, runs side by side:", cores);
                for (const double q : pairs) {
                    std::printf(" %.2fx", q);
                }
                std::printf("\n");
            }
            if (sides == 2 && engine[0].cpu > 0 && engine[1].cpu > 0) {
                // More CPU time for the same work on all cores bounds the
                // speed-up below the number of cores, whatever the pipeline.
                std::printf(
                    "  CPU time of the fastest runs: %.2f s on 1 core, %.2f s on %d (%.2fx); "
                    "at that cost %d cores give at most %.2fx\n",
                    engine[0].cpu, engine[1].cpu, cores, engine[1].cpu / engine[0].cpu, cores,
                    cores * engine[0].cpu / engine[1].cpu);
            }
            if (engineOn[0] > 0 && engineOn[1] > 0) {
                std::printf(
                    "  %d cores over 1: engine %.2fx, raw sum %.2fx with LittleCMS, %.2fx with "
                    "the table\n",
                    cores, engineOn[0] / engineOn[1], rawOn[0] / rawOn[1], tableOn[0] / tableOn[1]);
            }
        }
    }
    // The memory a long job holds: what is resident beyond the bands in
    // flight and the colour table must not grow with the job's length.
    const Picture tile = {"long", 14400, 3600, 720, COMPRESSION_NONE};
    const fs::path tilePicture = home / "long.tif";
    const int lengths[2] = {8, 40};
    std::printf(
        "long job: %d x %d RGB TIFF at %d dpi laid %d and %d times one below the other "
        "(%.2f m and %.2f m), 1 bit, RIP file in %s\n",
        tile.width, tile.rows, tile.dpi, lengths[0], lengths[1],
        lengths[0] * tile.rows * 0.0254 / tile.dpi, lengths[1] * tile.rows * 0.0254 / tile.dpi,
        scratch.c_str());
    WritePrinterSettings(home / "one.ini", false);
    if (!WritePicture(tilePicture, tile)) {
        std::fprintf(stderr, "cannot make the long job's picture\n");
        status = 1;
    }
    for (int i = 0; i < (cores > 1 ? 2 : 1) && status == 0; ++i) {
        const int n = i == 0 ? 1 : cores;
        ProgramTime runs[2];
        for (int k = 0; k < 2; ++k) {
            const fs::path job = home / ("long-" + std::to_string(lengths[k]) + ".pjf");
            std::vector<std::string> make = {(programs / "orv_make_sample_job").string(),
                                             "--layout-stacked", job.string()};
            make.insert(make.end(), static_cast<std::size_t>(lengths[k]), tilePicture.string());
            if (!fs::exists(job) && TimeProgram(make, 1, home, "").wall < 0) {
                std::fprintf(stderr, "cannot make the long job\n");
                status = 1;
                break;
            }
            const double load = Load();
            runs[k] = TimeProgram({(programs / "orvane-print").string(), job.string(), "--rip",
                                   rip.string(), "--identity-calibration"},
                                  n, home, (home / "one.ini").string());
            if (runs[k].wall < 0) {
                std::printf("  a run failed\n");
                status = 1;
                break;
            }
            const double px = static_cast<double>(tile.width) * tile.rows * lengths[k];
            std::printf("  %d core%s, %d copies: %.2f s (%.1f Mpx/s), peak %.0f MB; load %.1f\n", n,
                        n == 1 ? "" : "s", lengths[k], runs[k].wall, px / runs[k].wall / 1e6,
                        runs[k].peakMb, load);
        }
        if (status == 0) {
            std::printf("  %d core%s: peak memory of the %d copies over the %d: %.2fx\n", n,
                        n == 1 ? "" : "s", lengths[1], lengths[0], runs[1].peakMb / runs[0].peakMb);
        }
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return status;
}
