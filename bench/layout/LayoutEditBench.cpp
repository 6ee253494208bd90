// The layout's drag and drop on a 200-block layout, against one overlap pass
// over the same layout measured in the same run: the model work of one mouse
// move of a block drag (aim: at most the pass, the search waits for the
// drop), and the drop of a block onto a block of the densest row (reported
// as a multiple of the pass). And, in the window, the repaint of the strips
// one rubber-band move uncovers (the previous rectangle's four 3-pixel edges)
// against StretchToDC of those pixels (aim: within 2x) and against a
// whole-view stretch, beside the whole-client repaint a move asks for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRegion>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/layout/LayoutViewScene.h"
#include "bench/support/RunTimes.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "tests/support/LayoutFakes.h"

namespace {

// 200 blocks of 7 x 10 cm, 20 a row, 10 rows; the last row is the densest
// (its blocks touch).
struct DragBench {
    DragBench() : model(&host, &loader, &profile) {
        const PathRef path = std::make_shared<const std::string>("/bench/picture.tif");
        for (int i = 0; i < 200; ++i) {
            auto b = std::make_unique<PrintBlock>();
            b->m_pszFile = path;
            b->m_dResolution = 300;
            b->m_rcCrop = b->m_rcFull = {0, 0, 826, 1180};
            const int row = i / 20;
            b->m_dX = 1 + (i % 20) * (row == 9 ? 7.0 : 8.0);
            b->m_dY = row * 12.0;
            b->m_dWidth = b->m_dFullWidth = 7;
            b->m_dHeight = b->m_dFullHeight = 10;
            model.Placement().SetBlockPixels(*b);
            model.m_pBlocks.PushFront(std::move(b));
        }
        model.Media().m_nLayoutLength = model.Placement().CmToPixels(200);
        dragged = model.m_pBlocks.at(199);  // the first block of the top row
        model.m_pSel = dragged;
    }
    CProfile profile;
    CNullLayoutHost host;
    orv::test::FakeImageLoader loader;
    CLayoutModel model;
    PrintBlock* dragged = nullptr;
};

void BM_OverlapPass(benchmark::State& state) {
    DragBench b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.model.Placement().CheckBlockOverlap(*b.dragged));
    }
}
BENCHMARK(BM_OverlapPass);

// Where the outline goes and what the position bar shows for one move.
void BM_DragMove(benchmark::State& state) {
    DragBench b;
    double offset = 0;
    for (auto _ : state) {
        offset = offset > 100 ? 0 : offset + 0.37;
        double l = 0, r = 0, t = 0, bt = 0;
        b.model.Placement().GetBlockBound(*b.dragged, l, r, t, bt, false);
        const double w = r - l;
        double x = l + offset;
        auto& media = b.model.Media();
        x = std::min(std::max(x, media.m_dMediaLeftMargin),
                     media.m_dMediaWidth - media.m_dMediaRightMargin - w);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(b.model.Editing().PositionBarValues(2));
    }
}
BENCHMARK(BM_DragMove);

// A drop onto a block of the densest row: the block goes beside it.
void BM_DropOntoDensestRow(benchmark::State& state) {
    DragBench b;
    const PrintBlock* target = b.model.m_pBlocks.at(10);  // in the last row
    const double x0 = b.dragged->m_dX;
    const double y0 = b.dragged->m_dY;
    const double dpi = b.model.Media().m_nLayoutDpi;
    for (auto _ : state) {
        b.dragged->m_dX = x0;
        b.dragged->m_dY = y0;
        b.model.Placement().SetBlockPixels(*b.dragged);
        b.model.Editing().DropSelection((target->m_dX - x0) * dpi / 2.54,
                                        (target->m_dY - y0) * dpi / 2.54);
    }
}
BENCHMARK(BM_DropOntoDensestRow);

// ---- Repaint of one rubber-band move ---------------------------------------------------------

using orv::bench::kClientHeight;
using orv::bench::kClientWidth;

orv::bench::ViewScene* g_view = nullptr;

orv::bench::ViewScene& ViewAtActualSize() {
    if (!g_view->view) {
        orv::bench::AddTwoHundredBlocks(g_view->Start());
        g_view->Show();
        g_view->view->OnActualSize();
        g_view->view->OnVScroll(LayoutViewMath::ScrollCode::Start);
    }
    return *g_view;
}

// The previous band rectangle's four edges, 3 pixels wide, that a move erases.
std::vector<QRect> BandStrips() {
    const QRect band(300, 200, 1100, 600);
    return {QRect(band.left() - 1, band.top() - 1, band.width() + 2, 3),
            QRect(band.left() - 1, band.bottom() - 1, band.width() + 2, 3),
            QRect(band.left() - 1, band.top() - 1, 3, band.height() + 2),
            QRect(band.right() - 1, band.top() - 1, 3, band.height() + 2)};
}

std::vector<QRect> WholeClient() {
    return {QRect(0, 0, kClientWidth, kClientHeight)};
}

// range(0): 0 the strips, 1 the whole client.
void BM_MoveRepaint(benchmark::State& state) {
    orv::bench::ViewScene& s = ViewAtActualSize();
    const std::vector<QRect> areas = state.range(0) == 0 ? BandStrips() : WholeClient();
    QRegion region;
    int pixels = 0;
    for (const QRect& r : areas) {
        region += r;
        pixels += r.width() * r.height();
    }
    for (auto _ : state) {
        s.view->Client()->repaint(region);
        benchmark::DoNotOptimize(s.view->PaintedAreas().data());
        s.view->ClearPaintedAreas();
    }
    state.counters["pixels"] = pixels;
}
BENCHMARK(BM_MoveRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MoveStretch(benchmark::State& state) {
    orv::bench::ViewScene& s = ViewAtActualSize();
    orv::bench::StretchOfAreas stretch(s.doc->Model(), s.view->Geometry(),
                                       state.range(0) == 0 ? BandStrips() : WholeClient());
    for (auto _ : state) {
        stretch.Run();
        benchmark::DoNotOptimize(stretch.Bits());
    }
    state.counters["blocks"] = static_cast<double>(stretch.Pieces());
}
BENCHMARK(BM_MoveStretch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    orv::bench::UseFullHdScreen();
    QApplication app(argc, argv);
    SetAppProfile(std::make_shared<CProfile>());
    orv::bench::ViewScene view;
    g_view = &view;
    benchmark::Initialize(&argc, argv);
    orv::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // CPU time (everything runs on this thread), the medians with repetitions.
    const auto time = [&](const std::string& name) {
        const auto median = reporter.cpuSeconds.find(name + "_median");
        return median != reporter.cpuSeconds.end() ? median->second : reporter.cpuSeconds[name];
    };
    const auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
        const double ta = time(a);
        const double tb = time(b);
        if (ta > 0 && tb > 0) {
            std::printf("%-58s %.3fx\n", what, ta / tb);
        }
    };
    std::printf("\nRatios of CPU time in this run:\n");
    ratio("drag move / overlap pass (aim: at most 1x)", "BM_DragMove", "BM_OverlapPass");
    ratio("drop onto the densest row / overlap pass", "BM_DropOntoDensestRow", "BM_OverlapPass");
    ratio("band strips repaint / their StretchToDC (aim: within 2x)", "BM_MoveRepaint/0",
          "BM_MoveStretch/0");
    ratio("band strips repaint / whole-view StretchToDC", "BM_MoveRepaint/0", "BM_MoveStretch/1");
    ratio("whole-client repaint / whole-view StretchToDC", "BM_MoveRepaint/1", "BM_MoveStretch/1");
    g_view = nullptr;
    view.view.reset();
    view.doc.reset();
    benchmark::Shutdown();
    return 0;
}
