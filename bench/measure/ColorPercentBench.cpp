// Color Percentage's count over an 8-bit indexed image against reading the
// same rows alone: the count should add little to the read. After the runs
// the ratio is printed. The image side defaults to 20000; ORV_BENCH_SIDE
// sets another.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "core/tiles/TiledImage.h"
#include "measure/ColorPercent.h"

namespace {

// Text that atoi reads as zero or less falls back to 20000, so "abc" and "-5" both give the
// default, while "500" gives a 500 x 500 image.
int Side() {
    const char* side = std::getenv("ORV_BENCH_SIDE");
    return side != nullptr && std::atoi(side) > 0 ? std::atoi(side) : 20000;
}

// Built on the first call and kept until the program ends, so both benchmarks read the same
// pixels. Each calls it ahead of its timing loop, which keeps the fill out of the measured time.
CTiledImage& Image() {
    static const std::unique_ptr<CTiledImage> image = [] {
        auto im = std::make_unique<CTiledImage>();
        const int side = Side();
        im->CreateFilled(side, side, 8, 0);
        std::vector<BYTE> row(static_cast<std::size_t>(side));
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Squares of 64 pixels step through the indices 0 to 6 along both axes: at x =
                // 128, y = 320 the sum is 2 + 5 = 7, which wraps to index 0.
                row[static_cast<std::size_t>(x)] = static_cast<BYTE>((x / 64 + y / 64) % 7);
            }
            im->PutRow(row.data(), y);
        }
        im->m_colorRanges.m_nRangeKind = 1;
        return im;
    }();
    return *image;
}

void BM_ColorPercent(benchmark::State& state) {
    CTiledImage& image = Image();
    for (auto _ : state) {
        benchmark::DoNotOptimize(orv::ColorPercentOf(&image, "Color %3d  :  %7.2lf"));
    }
}
BENCHMARK(BM_ColorPercent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadRows(benchmark::State& state) {
    CTiledImage& image = Image();
    std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth));
    for (auto _ : state) {
        for (int y = 0; y < image.m_nHeight; ++y) {
            image.GetSegmentPadded(0, y, image.m_nWidth, row.data(), 0xFF);
            benchmark::DoNotOptimize(row.data());
        }
    }
}
BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // UseRealTime adds "/real_time" to the reported name, so these keys must change along with the
    // registrations above. A read time of 0 prints a ratio of 0.00 instead of dividing by it.
    const double counted = reporter.seconds["BM_ColorPercent/real_time"];
    const double read = reporter.seconds["BM_ReadRows/real_time"];
    std::printf("\nColor percentage on %d x %d: %.2f x reading its rows (aim <= 1.3)\n", Side(),
                Side(), read > 0 ? counted / read : 0.0);
    benchmark::Shutdown();
    return 0;
}
