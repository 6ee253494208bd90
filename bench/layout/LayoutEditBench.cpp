// The layout's drag and drop on a 200-block layout, against one overlap pass
// over the same layout measured in the same run: the model work of one mouse
// move of a block drag (aim: at most the pass, the search waits for the
// drop), and the drop of a block onto a block of the densest row (reported
// as a multiple of the pass).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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
            model.SetBlockPixels(*b);
            model.m_pBlocks.PushFront(std::move(b));
        }
        model.m_nLayoutLength = model.CmToPixels(200);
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
        benchmark::DoNotOptimize(b.model.CheckBlockOverlap(*b.dragged));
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
        b.model.GetBlockBound(*b.dragged, l, r, t, bt, false);
        const double w = r - l;
        double x = l + offset;
        x = std::min(std::max(x, b.model.m_dMediaLeftMargin),
                     b.model.m_dMediaWidth - b.model.m_dMediaRightMargin - w);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(b.model.PositionBarValues(2));
    }
}
BENCHMARK(BM_DragMove);

// A drop onto a block of the densest row: the block goes beside it.
void BM_DropOntoDensestRow(benchmark::State& state) {
    DragBench b;
    const PrintBlock* target = b.model.m_pBlocks.at(10);  // in the last row
    const double x0 = b.dragged->m_dX;
    const double y0 = b.dragged->m_dY;
    const double dpi = b.model.m_nLayoutDpi;
    for (auto _ : state) {
        b.dragged->m_dX = x0;
        b.dragged->m_dY = y0;
        b.model.SetBlockPixels(*b.dragged);
        b.model.DropSelection((target->m_dX - x0) * dpi / 2.54, (target->m_dY - y0) * dpi / 2.54);
    }
}
BENCHMARK(BM_DropOntoDensestRow);

}  // namespace

BENCHMARK_MAIN();
