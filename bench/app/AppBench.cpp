// The status-bar indicator's StepIt, called once per row by long operations,
// against reading one 24-bit row of 20000 pixels: the step must stay a small
// fraction of the row it reports on.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "core/tiles/TiledImage.h"
#include "widgets/StatusProgress.h"

namespace {

// Two timed loops report into one RatioReporter, and main divides the StepIt time by the row-read
// time. main has to create the QApplication and the window and set g_window before the benchmarks
// run, because BM_StepIt takes its status bar from that pointer. BM_GetRow24 builds its own image
// and needs no window.
constexpr int kWidth = 20000;
QMainWindow* g_window = nullptr;

void BM_StepIt(benchmark::State& state) {
    CStatusProgressFactory factory(g_window->statusBar());
    ScopedProgressFactory install(&factory);
    CProgressWnd progress(1 << 30, "Bench");
    int position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(progress.StepIt(++position));
    }
}
BENCHMARK(BM_StepIt);

void BM_GetRow24(benchmark::State& state) {
    CTiledImage image;
    image.CreateFilled(kWidth, 64, 24, 0x336699);
    std::vector<BYTE> row(static_cast<std::size_t>(kWidth) * 3);
    int y = 0;
    for (auto _ : state) {
        image.GetRow(row.data(), y);
        // The mask wraps y over the image's 64 rows, so after row 63 comes (63 + 1) & 63 = 0. This
        // works only while the height is a power of two and the mask is one less.
        y = (y + 1) & 63;
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_GetRow24);

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication is constructed, which picks its platform then; the final 0
    // keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1280, 800);
    window.show();
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    orv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto step = reporter.seconds.find("BM_StepIt");
    const auto row = reporter.seconds.find("BM_GetRow24");
    // A benchmark filter can leave out either run; find then returns end and the ratio is skipped.
    if (step != reporter.seconds.end() && row != reporter.seconds.end() && row->second > 0) {
        std::printf("\nRatio in this run:\n%-16s %8.4fx %-12s (aim: at most 0.05x)\n", "BM_StepIt",
                    step->second / row->second, "BM_GetRow24");
    }
    benchmark::Shutdown();
    return 0;
}
