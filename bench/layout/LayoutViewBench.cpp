// Painting the print-layout window (offscreen, a 1920 x 1080 client): a full
// repaint of a 200-block layout and of one 20000 x 20000 pixel picture at 400
// dpi, at fit zoom and at 100 %, and the repaint after Page Down, each against
// the core's StretchToDC of the same destination pixels into a 24-bit bitmap,
// measured in the same run. Aim: under 2x StretchToDC. The strip a Page Down
// uncovers is reported as its share of the client.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRect>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/layout/LayoutViewScene.h"
#include "bench/support/RunTimes.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "platform/Profile.h"

namespace {

namespace lv = LayoutViewMath;
using orv::bench::kClientHeight;
using orv::bench::kClientWidth;

enum SceneKind { kBlocks = 0, kBigPicture = 1 };
enum ZoomKind { kFit = 0, kActual = 1 };

using Scene = orv::bench::ViewScene;

std::map<int, Scene>* g_scenes = nullptr;

Scene& SceneFor(int kind) {
    Scene& s = (*g_scenes)[kind];
    if (s.doc) {
        return s;
    }
    CLayoutModel& m = s.Start();
    if (kind == kBlocks) {
        orv::bench::AddTwoHundredBlocks(m);
    } else {
        // 20000 x 20000 at 400 dpi (127 cm), its display image reduced to the
        // 2 MiB budget the loader keeps.
        const int side = static_cast<int>(20000 * std::sqrt(2.0 * 1048576 / (20000.0 * 20000 * 3)));
        orv::bench::AddBlock(m, orv::bench::Picture(side, side, 7), 20000, 20000, 400, 2, 0);
    }
    s.Show();
    return s;
}

void Zoom(Scene& s, int zoom) {
    if (zoom == kFit) {
        s.view->OnAdaptToWidth();
    } else {
        s.view->OnActualSize();
    }
    s.view->OnVScroll(lv::ScrollCode::Start);
}

// The area a Page Down uncovers at the top scroll position.
QRect PageDownStrip(Scene& s) {
    const lv::ViewGeometry g = s.view->Geometry();
    const lv::ScrollOutcome out = lv::Scroll(g.zoom, g.layoutLength, 0, g.clientHeight, 0,
                                             lv::ScrollCode::PageForward, 0, true);
    const int shift = -out.shift;
    return QRect(0, kClientHeight - shift, kClientWidth, shift);
}

void BM_Repaint(benchmark::State& state) {
    Scene& s = SceneFor(static_cast<int>(state.range(0)));
    Zoom(s, static_cast<int>(state.range(1)));
    const bool strip = state.range(2) != 0;
    const QRect area = strip ? PageDownStrip(s) : QRect(0, 0, kClientWidth, kClientHeight);
    for (auto _ : state) {
        s.view->Client()->repaint(area);
        benchmark::DoNotOptimize(s.view->PaintedAreas().data());
        s.view->ClearPaintedAreas();
    }
    state.counters["share"] = static_cast<double>(area.height()) / kClientHeight;
}

// The core's stretch of every visible block into the same destination pixels.
void BM_StretchToDC(benchmark::State& state) {
    Scene& s = SceneFor(static_cast<int>(state.range(0)));
    Zoom(s, static_cast<int>(state.range(1)));
    const bool strip = state.range(2) != 0;
    const QRect area = strip ? PageDownStrip(s) : QRect(0, 0, kClientWidth, kClientHeight);
    orv::bench::StretchOfAreas stretch(s.doc->Model(), s.view->Geometry(), {area});
    for (auto _ : state) {
        stretch.Run();
        benchmark::DoNotOptimize(stretch.Bits());
    }
    state.counters["blocks"] = static_cast<double>(stretch.Pieces());
}

const std::vector<std::vector<std::int64_t>> kCases = {
    {kBlocks, kFit, 0},     {kBlocks, kActual, 0},     {kBlocks, kActual, 1},
    {kBigPicture, kFit, 0}, {kBigPicture, kActual, 0}, {kBigPicture, kActual, 1}};

void Cases(benchmark::internal::Benchmark* b) {
    for (const auto& c : kCases) {
        b->Args(c);
    }
}

BENCHMARK(BM_Repaint)->Apply(Cases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchToDC)->Apply(Cases)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orv::bench::UseFullHdScreen();
    QApplication app(argc, argv);
    SetAppProfile(std::make_shared<CProfile>());
    std::printf("Screen width %d: layout resolution %d dpi\n", LayoutScreenWidth(),
                CLayoutModel::ComputeLayoutDpi(LayoutScreenWidth(), 164));
    std::map<int, Scene> scenes;
    g_scenes = &scenes;
    benchmark::Initialize(&argc, argv);
    orv::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of CPU time in this run (aim: repaint under 2x StretchToDC):\n");
    const char* names[] = {"200 blocks, fit",          "200 blocks, 100 %", "200 blocks, Page Down",
                           "20000 px at 400 dpi, fit", "20000 px, 100 %",   "20000 px, Page Down"};
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const std::string args = std::to_string(kCases[i][0]) + "/" + std::to_string(kCases[i][1]) +
                                 "/" + std::to_string(kCases[i][2]);
        // CPU time (both sides run on this thread), the medians with repetitions.
        const auto time = [&](const std::string& name) {
            const auto median = reporter.cpuSeconds.find(name + "_median");
            return median != reporter.cpuSeconds.end() ? median->second : reporter.cpuSeconds[name];
        };
        const double paint = time("BM_Repaint/" + args);
        const double stretch = time("BM_StretchToDC/" + args);
        if (paint > 0 && stretch > 0) {
            std::printf("%-26s repaint %.2fx StretchToDC (%.0f%% of the client)\n", names[i],
                        paint / stretch,
                        100 * reporter.counters["BM_Repaint/" + args +
                                                (reporter.counters.count("BM_Repaint/" + args)
                                                     ? ""
                                                     : "_median")]["share"]);
        }
    }
    scenes.clear();
    benchmark::Shutdown();
    return 0;
}
