// Speed of the toolkit's geometry on a 24-bit 10000 x 10000 image and of the
// view's stretch blit, each against a baseline measured in the same run:
// a plain memcpy of the same bytes, and ImageMagick rotating the same pixels
// in a separate process (its time to read the file alone is measured too, so
// that its rotation can be told apart). Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"

namespace {

constexpr int kSide = 10000;
constexpr double kThirteenDegrees = 13.0 * 3.14159265358979323846 / 180.0;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// The unsigned products wrap without harm, and the result depends on the position alone, so the
// picture is the same in every run. The last two terms add a slope that rises by one every 40
// pixels. At the origin the three channels come out as 0, 11 and 23.
BYTE PatternByte(int x, int y, int c) {
    std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^
                      static_cast<std::uint32_t>(y) * 40503u ^ static_cast<std::uint32_t>(c) * 97u;
    v ^= v >> 13;
    return static_cast<BYTE>((v * 31u >> 8) + x / 40 + y / 40);
}

// The source picture, built once.
const CTiledImage& Source() {
    // The lambda runs once, on the first call. Later calls return the same image as const, so the
    // benchmarks cannot change each other's input.
    static const std::unique_ptr<CTiledImage> image = [] {
        auto img = std::make_unique<CTiledImage>();
        img->Create(kSide, kSide, 24, 4);
        std::vector<BYTE> row(3 * static_cast<std::size_t>(kSide));
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                for (int c = 0; c < 3; ++c) {
                    row[3 * static_cast<std::size_t>(x) + c] = PatternByte(x, y, c);
                }
            }
            img->PutRow(row.data(), y);
        }
        return img;
    }();
    return *image;
}

CImageToolkit& Toolkit() {
    // The toolkit is constructed from app, so app comes first; statics are destroyed in reverse,
    // which ends the toolkit before it.
    static CAppState app;
    static CImageToolkit toolkit(app);
    return toolkit;
}

// A folder with the source as PPM and a policy that lets ImageMagick hold it.
struct MagickFiles {
    std::filesystem::path folder;
    std::filesystem::path ppm;
    // Stays false until the picture has been written, so an early return from the constructor
    // leaves the benchmark to skip itself.
    bool ok = false;

    MagickFiles() {
        // mkdtemp replaces the six X characters in place, which is why the string is not const.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder = pattern;
        ppm = folder / "source.ppm";
        std::ofstream policy(folder / "policy.xml");
        // The area limit of 1GP is well above the 0.1 gigapixels of the source.
        policy << "<policymap>\n"
                  "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                  "</policymap>\n";
        // Closed at once so that the policy is on disk before convert is started.
        policy.close();
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kSide << " " << kSide << "\n255\n";
        const CTiledImage& image = Source();
        std::vector<BYTE> row(3 * static_cast<std::size_t>(kSide));
        for (int y = 0; y < kSide; ++y) {
            image.GetRow(row.data(), y);
            for (std::size_t i = 0; i < row.size(); i += 3) {
                // P6 wants red first, while the image rows hold blue first, so the outer bytes of
                // each pixel change places.
                std::swap(row[i], row[i + 2]);
            }
            out.write(reinterpret_cast<const char*>(row.data()),
                      static_cast<std::streamsize>(row.size()));
        }
        // A stream that has failed stays failed, so the loop need not test each row.
        ok = static_cast<bool>(out);
    }
    ~MagickFiles() {
        // The error_code overload reports trouble without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Returns the status from std::system, 0 on success. The variable in front of the command
    // points ImageMagick at the policy written above, and the null: output discards the result, so
    // no encoding or writing of a picture enters the time.
    int Run(const std::string& operation) const {
        const std::string command = "MAGICK_CONFIGURE_PATH='" + folder.string() + "' convert '" +
                                    ppm.string() + "' " + operation + " null: >/dev/null 2>&1";
        return std::system(command.c_str());
    }
};

const MagickFiles& Magick() {
    static const MagickFiles files;
    return files;
}

void BM_MemcpyImage(benchmark::State& state) {
    const std::size_t bytes = 3ull * kSide * kSide;
    // Filling both buffers touches their pages before timing; otherwise the first copy would also
    // pay for mapping them.
    std::vector<BYTE> from(bytes, 1);
    std::vector<BYTE> to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_Rotate(benchmark::State& state) {
    // Any argument other than 90 turns by 13 degrees, so registering a further angle needs a new
    // case here.
    const double angle = state.range(0) == 90 ? 3.14159265358979323846 / 2 : kThirteenDegrees;
    const CTiledImage& source = Source();
    RECT bounds;
    Toolkit().RotatedBounds(bounds, angle, 0, 0, kSide, kSide, kSide / 2, kSide / 2);
    CTiledImage destination;
    // The destination is sized from the computed bounds and made once, outside the timing. A
    // square of side 10000 turned by 13 degrees spans about 10000 x (0.974 + 0.225), or 11990
    // pixels each way.
    destination.Create(bounds.right - bounds.left, bounds.bottom - bounds.top, 24, 4);
    for (auto _ : state) {
        if (Toolkit().RotateImage24(angle, 0, 0, kSide, kSide, kSide / 2, kSide / 2, source,
                                    destination, 0, 0xFFFFFF) != 0) {
            state.SkipWithError("rotation failed");
        }
    }
}

void BM_MagickRotate(benchmark::State& state) {
    const MagickFiles& magick = Magick();
    // Argument 0 leaves the operation empty, so convert just reads the file. main subtracts that
    // time from the rotations.
    const std::string operation =
        state.range(0) == 0 ? "" : "-rotate " + std::to_string(state.range(0));
    for (auto _ : state) {
        // When the files could not be prepared, the test stops at ok and convert is not started.
        if (!magick.ok || magick.Run(operation) != 0) {
            state.SkipWithError("ImageMagick failed");
        }
    }
}

void BM_ResampleHalf(benchmark::State& state) {
    CTiledImage half;
    half.Create(kSide / 2, kSide / 2, 24, 4);
    for (auto _ : state) {
        // The argument goes straight through as the method; main labels 0 as nearest and 2 as
        // smoothed.
        if (Toolkit().ResampleImage(Source(), half, static_cast<int>(state.range(0))) != 0) {
            state.SkipWithError("resampling failed");
        }
    }
}

void BM_MemcpyScreen(benchmark::State& state) {
    // The same size expression as for the bits in BM_StretchScreen, so the copy covers as many
    // bytes as the view's buffer.
    const std::size_t bytes =
        static_cast<std::size_t>(DibRowBytes(kScreenWidth, 24)) * kScreenHeight;
    std::vector<BYTE> from(bytes, 1);
    std::vector<BYTE> to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// range(0): 0 a 1:1 view, 1 the whole image reduced into the screen with a
// weighted blend over what is there (a second layer).
void BM_StretchScreen(benchmark::State& state) {
    BITMAPINFOHEADER header;
    header.biWidth = kScreenWidth;
    header.biHeight = kScreenHeight;
    header.biBitCount = 24;
    std::vector<BYTE> bits(static_cast<std::size_t>(DibRowBytes(kScreenWidth, 24)) * kScreenHeight);
    const bool reduce = state.range(0) == 1;
    for (auto _ : state) {
        // The reduced view is 1080 x 1080 because the source is square, about 9.3 source pixels to
        // one on screen. The 1:1 view takes 1920 x 1080 pixels from (4000, 4000), which ends at
        // (5920, 5080), well inside the image.
        const int result =
            reduce ? StretchToDC(Source(), header, bits, 0, 0, kScreenHeight, kScreenHeight, 0, 0,
                                 kSide, kSide, 0, 4)
                   : StretchToDC(Source(), header, bits, 0, 0, kScreenWidth, kScreenHeight, 4000,
                                 4000, kScreenWidth, kScreenHeight, 0, 0);
        if (result != 0) {
            state.SkipWithError("stretch failed");
        }
        benchmark::DoNotOptimize(bits.data());
    }
}

BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Rotate)->Arg(90)->Arg(13)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// The work happens in a child process, whose CPU time is not charged to this one, so real time is
// what counts here.
BENCHMARK(BM_MagickRotate)
    ->Arg(0)
    ->Arg(90)
    ->Arg(13)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ResampleHalf)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_MemcpyScreen)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StretchScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps the time of each successful run under its full name while still printing the usual console
// table. main reads the times after all runs are done.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as a mean are left out, and so are runs that were skipped with an
            // error. With repetitions the last one replaces the earlier ones.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The time is per iteration in the run's own unit; dividing by the multiplier
                // gives seconds, so 250 ms becomes 250 / 1000 = 0.25.
                seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Finds the first name that starts with the prefix, so callers need not spell out the
    // iteration suffix. The slash after an argument keeps 9 from matching 90. A missing run gives
    // 0, which the callers treat as no result.
    double Get(const std::string& prefix) const {
        for (const auto& [name, value] : seconds) {
            if (name.rfind(prefix, 0) == 0) {
                return value;
            }
        }
        return 0;
    }
    std::map<std::string, double> seconds;
};

void PrintRatio(const char* what, double ours, double base, const char* baseName) {
    if (ours > 0 && base > 0) {
        std::printf("%-44s %9.1f ms  %7.2f x %s\n", what, ours * 1e3, ours / base, baseName);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = [&](const char* name) { return reporter.Get(name); };
    const double copy = t("BM_MemcpyImage");
    const double screen = t("BM_MemcpyScreen");
    const double magickRead = t("BM_MagickRotate/0/");
    std::printf("\nRatios (lower is faster):\n");
    PrintRatio("rotate 90 degrees, 10000 x 10000 x 24", t("BM_Rotate/90/"), copy, "memcpy");
    PrintRatio("rotate 13 degrees, 10000 x 10000 x 24", t("BM_Rotate/13/"), copy, "memcpy");
    PrintRatio("resample to half, nearest", t("BM_ResampleHalf/0/"), copy, "memcpy");
    PrintRatio("resample to half, smoothed", t("BM_ResampleHalf/2/"), copy, "memcpy");
    PrintRatio("stretch 1:1 view 1920 x 1080", t("BM_StretchScreen/0/"), screen, "memcpy");
    PrintRatio("stretch whole image to 1080 x 1080, blend 4", t("BM_StretchScreen/1/"), screen,
               "memcpy");
    if (magickRead > 0) {
        for (const char* angle : {"90", "13"}) {
            const double magick = t((std::string("BM_MagickRotate/") + angle + "/").c_str());
            const double ours = t((std::string("BM_Rotate/") + angle + "/").c_str());
            // The total must exceed the reading time, or the divisor below would be zero or
            // negative. With 900 ms in total and 300 ms of reading, the rotation is 600 ms, and
            // 150 ms of ours prints 0.25 x.
            if (magick > magickRead && ours > 0) {
                std::printf(
                    "rotate %s: ImageMagick %.1f ms (reading the file %.1f ms, rotating %.1f ms); "
                    "ours %.2f x its rotation\n",
                    angle, magick * 1e3, magickRead * 1e3, (magick - magickRead) * 1e3,
                    ours / (magick - magickRead));
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
