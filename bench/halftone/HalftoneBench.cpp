// Halftoning speed: one channel in each variant against a plain serpentine
// Floyd-Steinberg loop on the same band, a set of 8 channels on 1, 2, 4 and 8
// cores, the set's start-up (8 engines set up side by side) and the one-dot
// variants' thresholds alone by each kernel. After the runs the ratios are
// printed: the channel against the plain loop (naming the threshold kernel
// the one-dot channel ran), the threshold kernels against the plain one and
// the channel, and the set's speed-up against one core.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/BestOfRepetitions.h"
#include "bench/support/FloydSteinberg.h"
#include "bench/support/PinCores.h"
#include "halftone/ErrorDiffusion.h"
#include "halftone/ErrorDiffusionSet.h"
#include "platform/Executor.h"

namespace {

constexpr int kWidth = 20000;
// The print engine's band for a 20000-dot row with its largest band budget
// (15 MB / (3 bytes x 20000)).
constexpr int kRows = 262;
constexpr int kChannels = 8;
const int kLevels[3] = {850, 1700, 2550};
// By CErrorDiffusion::ThresholdKernel.
const char* const kKernelNames[] = {"plain", "AVX2", "AVX-512"};

// The kernel the one-dot scans work their thresholds out with here.
const char* OneDotKernelName() {
    return kKernelNames[static_cast<int>(CErrorDiffusion::FastestThresholdKernel())];
}

// A band with smooth tones and fine detail, like a photograph's channel.
std::vector<std::uint16_t> MakeBand(int seed) {
    std::vector<std::uint16_t> band(static_cast<std::size_t>(kWidth) * kRows);
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(seed);
    for (int r = 0; r < kRows; ++r) {
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int base = (x * 2550 / kWidth + seed * 300) % 2551;
            const int noise = static_cast<int>(state >> 24) - 128;
            band[static_cast<std::size_t>(r * kWidth + x)] =
                static_cast<std::uint16_t>(std::clamp(base + noise, 0, 2550));
        }
    }
    return band;
}

using orv::bench::FloydSteinberg;

void BM_FloydSteinbergBaseline(benchmark::State& state) {
    const auto source = MakeBand(0);
    auto band = source;
    FloydSteinberg fs(kWidth);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(band.data(), source.data(), band.size() * sizeof(std::uint16_t));
        state.ResumeTiming();
        fs.Run(band.data(), kWidth, kRows);
        benchmark::DoNotOptimize(band.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}
BENCHMARK(BM_FloydSteinbergBaseline)->Unit(benchmark::kMillisecond);

void BM_Channel(benchmark::State& state) {
    const bool threeSize = state.range(0) != 0;
    const auto source = MakeBand(0);
    auto band = source;
    CErrorDiffusion ed;
    ed.Init(kWidth, 2, threeSize ? 1 : 0, 3, std::span<const std::uint16_t>{}, kLevels);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(band.data(), source.data(), band.size() * sizeof(std::uint16_t));
        state.ResumeTiming();
        ed.DiffuseLine(band.data(), kWidth, kWidth, kRows, 0);
        benchmark::DoNotOptimize(band.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
    state.SetLabel(threeSize ? "three-size"
                             : std::string("two-level, ") + OneDotKernelName() + " thresholds");
}
BENCHMARK(BM_Channel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The thresholds of the one-dot variants alone, as the scans ask for them
// (runs of kThresholdRun, serpentine), by each kernel the processor runs:
// how much of a channel's time they take and what each kernel gains.
void BM_Thresholds(benchmark::State& state) {
    const auto kernel = static_cast<CErrorDiffusion::ThresholdKernel>(state.range(0));
    if (!CErrorDiffusion::Supports(kernel)) {
        state.SkipWithError("the processor lacks this kernel's extension");
        return;
    }
    const auto band = MakeBand(0);
    CErrorDiffusion engine;
    const CErrorDiffusion::ThresholdSource& source = engine.Thresholds();
    std::vector<std::int32_t> out(CErrorDiffusion::kThresholdRun);
    std::uint16_t counter = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r) {
            const std::uint16_t* row = band.data() + static_cast<std::size_t>(r) * kWidth;
            const int dir = r % 2 == 0 ? -1 : 1;
            for (int done = 0; done < kWidth; done += CErrorDiffusion::kThresholdRun) {
                const int count = std::min(CErrorDiffusion::kThresholdRun, kWidth - done);
                const int first = dir > 0 ? done : kWidth - 1 - done;
                CErrorDiffusion::ModulatedThresholds(
                    kernel, source, {row, static_cast<std::size_t>(kWidth)}, first, dir, counter, 0,
                    std::span<std::int32_t>(out).first(static_cast<std::size_t>(count)));
                counter = static_cast<std::uint16_t>(counter + count);
                benchmark::DoNotOptimize(out.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
    state.SetLabel(kKernelNames[state.range(0)]);
}
BENCHMARK(BM_Thresholds)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

using orv::bench::RestrictToCores;

void BM_SetOfEight(benchmark::State& state) {
    const int cores = static_cast<int>(state.range(0));
    cpu_set_t saved;
    if (!RestrictToCores(cores, saved)) {
        state.SkipWithError("not enough cores");
        return;
    }
    std::vector<std::vector<std::uint16_t>> sources;
    for (int c = 0; c < kChannels; ++c) {
        sources.push_back(MakeBand(c));
    }
    auto bands = sources;
    std::vector<std::uint16_t*> pointers;
    for (auto& b : bands) {
        pointers.push_back(b.data());
    }
    {
        // Workers made while the thread is pinned keep its cores; the shared
        // executor's were made by an earlier run on other cores.
        orv::Executor executor(static_cast<unsigned>(cores));
        CErrorDiffusionSet set(executor);
        set.Start(kWidth, kChannels, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
        for (auto _ : state) {
            state.PauseTiming();
            for (int c = 0; c < kChannels; ++c) {
                std::memcpy(bands[static_cast<std::size_t>(c)].data(),
                            sources[static_cast<std::size_t>(c)].data(),
                            bands[0].size() * sizeof(std::uint16_t));
            }
            state.ResumeTiming();
            set.ProcessLines(pointers, kWidth, kWidth, kRows, 0);
        }
    }
    sched_setaffinity(0, sizeof saved, &saved);
    state.SetItemsProcessed(state.iterations() * kWidth * kRows * kChannels);
    state.SetLabel(std::to_string(cores) + " cores");
}
BENCHMARK(BM_SetOfEight)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SetStart(benchmark::State& state) {
    CErrorDiffusion anchor;  // the shared tables stay drawn, as in a running program
    for (auto _ : state) {
        CErrorDiffusionSet set;
        set.Start(kWidth, kChannels, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
        benchmark::DoNotOptimize(set.ChannelCount());
    }
}
BENCHMARK(BM_SetStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the set's start-up cost per engine when the engines were set up one
// after another.
void BM_EngineInit(benchmark::State& state) {
    CErrorDiffusion anchor;
    for (auto _ : state) {
        CErrorDiffusion engine;
        engine.Init(kWidth, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
        benchmark::DoNotOptimize(engine.Width());
    }
}
BENCHMARK(BM_EngineInit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Several repetitions unless told otherwise, so the best of them can count.
    orv::bench::InitializeRepeated(argc, argv, 5);
    orv::bench::BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double fs = reporter.BestRate("BM_FloydSteinbergBaseline");
    if (fs > 0) {
        std::printf("\nBest of the repetitions:\nPlain Floyd-Steinberg: %.1f Mpixel/s\n", fs / 1e6);
        const std::pair<const char*, const char*> channels[] = {{"BM_Channel/0", "1.2"},
                                                                {"BM_Channel/1", "1.2"}};
        for (const auto& [name, aim] : channels) {
            const double v = reporter.BestRate(name);
            std::printf("%-14s %.1f Mpixel/s, time %.2f x the plain loop (aim <= %s)", name,
                        v / 1e6, v > 0 ? fs / v : 0.0, aim);
            if (std::string(name) == "BM_Channel/0") {
                std::printf(", thresholds by the %s kernel", OneDotKernelName());
            }
            std::printf("\n");
        }
    }
    const double channel = reporter.BestRate("BM_Channel/0");
    const double plain = reporter.BestRate("BM_Thresholds/0");
    for (const char* name : {"BM_Thresholds/0", "BM_Thresholds/1", "BM_Thresholds/2"}) {
        const double v = reporter.BestRate(name);
        if (v > 0) {
            std::printf("%-16s %.1f Mpixel/s, %.2f x the plain kernel's speed", name, v / 1e6,
                        plain > 0 ? v / plain : 0.0);
            if (channel > 0) {
                std::printf(", time %.2f x the two-level channel's", channel / v);
            }
            std::printf("\n");
        }
    }
    // Milliseconds, the unit of both runs.
    const double start = reporter.FastestRealTime("BM_SetStart/real_time");
    const double init = reporter.FastestRealTime("BM_EngineInit/real_time");
    if (start > 0 && init > 0) {
        std::printf("Set start-up of %d engines: %.2f ms, %.2f x %d engines one after another\n",
                    kChannels, start, start / (init * kChannels), kChannels);
    }
    // The CPU time of all threads per band shows what the set costs beyond
    // the diffusion itself; the speed-up also depends on other load.
    const std::string base = "BM_SetOfEight/1/process_time/real_time";
    const double one = reporter.BestRate(base);
    if (one > 0) {
        for (int n : {2, 4, 8}) {
            const std::string name =
                "BM_SetOfEight/" + std::to_string(n) + "/process_time/real_time";
            const double v = reporter.BestRate(name);
            if (v > 0) {
                std::printf(
                    "8 channels on %d cores: speed-up %.2f = %.2f x cores (aim >= 0.8); "
                    "CPU time per band %.2f x one core's\n",
                    n, v / one, v / one / n,
                    reporter.CpuTimeAtBestRate(name) / reporter.CpuTimeAtBestRate(base));
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
