// Converting a 24-bit 8000 x 8000 picture, row by row, from RGB to the output
// CMYK: through the colour engine (g_colorManager) against cmsDoTransform on an
// identical transform (same profiles, formats, intent and flags), on 1, 2 and
// all cores. The engine's overhead is its per-row lock and dispatch; the ratio
// of the two times is printed at the end.
//
// Before them, the serial start of a job: how long the settings' load keeps
// its caller, and how long after it the first RGB row waits for its
// transform, each over the library's own build of that transform.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "color/ColorManager.h"
#include "color/IccProfile.h"
#include "color/LcmsHandle.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace {

constexpr unsigned kWidth = 8000;
constexpr unsigned kHeight = 8000;

struct Picture {
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> cmyk;
    orv::LcmsTransform direct;
};

Picture& ThePicture() {
    static Picture picture = [] {
        Picture p;
        p.rgb.resize(std::size_t{kWidth} * kHeight * 3);
        p.cmyk.resize(std::size_t{kWidth} * kHeight * 4);
        // Smooth gradients with a little noise, so neighbouring pixels differ
        // as in a photograph and no conversion is skipped by the library's
        // one-pixel cache.
        std::uint32_t noise = 1;
        for (unsigned y = 0; y < kHeight; ++y) {
            std::uint8_t* row = p.rgb.data() + std::size_t{y} * kWidth * 3;
            for (unsigned x = 0; x < kWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                row[x * 3] = static_cast<std::uint8_t>(x * 255 / kWidth + (noise >> 29));
                row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / kHeight + (noise >> 26 & 7));
                row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 64 + (noise >> 23 & 7));
            }
        }
        const auto names = g_colorManager.GetProfileNames();
        CIccProfile input;
        CIccProfile output;
        input.Open(names.inputRgb);
        output.Open(names.outputCmyk);
        p.direct = orv::CreateTransform(input.Handle(), kFormatRgb8, output.Handle(), kFormatCmyk8,
                                        names.intent);
        return p;
    }();
    return picture;
}

template <bool kThroughEngine>
void ConvertPicture(benchmark::State& state) {
    Picture& p = ThePicture();
    const unsigned threads = static_cast<unsigned>(state.threads());
    const unsigned index = static_cast<unsigned>(state.thread_index());
    for (auto _ : state) {
        for (unsigned y = index; y < kHeight; y += threads) {
            const std::uint8_t* source = p.rgb.data() + std::size_t{y} * kWidth * 3;
            std::uint8_t* destination = p.cmyk.data() + std::size_t{y} * kWidth * 4;
            if constexpr (kThroughEngine) {
                g_colorManager.TransformRow(source, kFormatRgb8, destination, kFormatCmyk8, kWidth,
                                            -1);
            } else {
                cmsDoTransform(p.direct.get(), source, destination, kWidth);
            }
        }
        benchmark::ClobberMemory();
    }
    if (index == 0) {
        state.counters["rows/s"] = benchmark::Counter(
            static_cast<double>(kHeight) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
    }
}

// Prints, for each thread count, the engine's median time over the direct
// call's median time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.aggregate_name == "median") {
                auto& times = run.run_name.function_name == "Engine" ? m_engine : m_direct;
                times[run.threads] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [threads, engine] : m_engine) {
            const auto direct = m_direct.find(threads);
            if (direct != m_direct.end() && direct->second > 0) {
                std::printf("%2lld thread(s): engine / direct = %.3f\n",
                            static_cast<long long>(threads), engine / direct->second);
            }
        }
    }

private:
    std::map<std::int64_t, double> m_engine;
    std::map<std::int64_t, double> m_direct;
};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("ORVANE_HOME") == nullptr) {
        orv::SetProgramFolder(orv::ExecutableFolder());
    }
    SetAppProfile(std::make_shared<CProfile>());  // the built-in profiles
    const auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
            .count();
    };
    auto start = std::chrono::steady_clock::now();
    g_colorManager.LoadSettings();
    const double load = since(start);
    start = std::chrono::steady_clock::now();
    std::uint8_t white[3] = {255, 255, 255};
    std::uint8_t ink[4] = {};
    g_colorManager.TransformRow(white, kFormatRgb8, ink, kFormatCmyk8, 1, -1);
    const double firstRow = since(start);
    {
        const auto names = g_colorManager.GetProfileNames();
        CIccProfile input;
        CIccProfile output;
        input.Open(names.inputRgb);
        output.Open(names.outputCmyk);
        start = std::chrono::steady_clock::now();
        const orv::LcmsTransform library = orv::CreateTransform(
            input.Handle(), kFormatRgb8, output.Handle(), kFormatCmyk8, names.intent);
        const double build = since(start);
        std::printf(
            "serial start: settings load %.1f ms (%.2f x the library's RGB-to-CMYK build of "
            "%.1f ms), then the first RGB row %.1f ms\n",
            load, load / build, build, firstRow);
    }
    if (!g_colorManager.IsReady()) {
        std::fprintf(stderr, "the colour engine is not ready: built-in profiles missing under %s\n",
                     orv::ProgramFolder().c_str());
        return 1;
    }
    ThePicture();

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts = {1, 2};
    if (cores > 2) {
        counts.push_back(cores);
    }
    for (int n : counts) {
        benchmark::RegisterBenchmark("Direct", ConvertPicture<false>)
            ->Threads(n)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("Engine", ConvertPicture<true>)
            ->Threads(n)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
