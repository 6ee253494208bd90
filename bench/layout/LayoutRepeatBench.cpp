// Repeat against copying: laying a 2 x 2 cm block over 160 x 1000 cm (40,000
// tiles) against making as many plain copies of the block and listing them,
// measured in the same run. Aim: within 3x of the copies.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "layout/LayoutModel.h"
#include "layout/LayoutRepeat.h"
#include "platform/Profile.h"
#include "tests/support/LayoutFakes.h"

namespace {

// Centimetres, like the two sizes below: 80 tiles across and 500 down.
constexpr double kTile = 2;
constexpr double kWidth = 160;
constexpr double kHeight = 1000;

// A layout holding just the selected source block. The model keeps pointers to the host, loader
// and profile, so they are declared before it and destroyed after it.
struct Bench {
    Bench() : model(&host, &loader, &profile) {
        auto b = std::make_unique<PrintBlock>();
        b->m_pszFile = std::make_shared<const std::string>("/bench/tile.tif");
        b->m_dResolution = 300;
        // 2 cm at 300 dpi is 236 pixels, numbered 0 to 235.
        b->m_rcCrop = b->m_rcFull = {0, 0, 235, 235};
        b->m_dX = 1;
        b->m_dWidth = b->m_dFullWidth = kTile;
        b->m_dHeight = b->m_dFullHeight = kTile;
        // Wide enough for the 160 cm of tiles starting at x = 1.
        model.Media().m_dMediaWidth = 200;
        model.Placement().SetBlockPixels(*b);
        model.Editing().SelectBlock(model.m_pBlocks.PushFront(std::move(b)));
    }
    CProfile profile;
    CNullLayoutHost host;
    orv::test::FakeImageLoader loader;
    CLayoutModel model;
};

// Repeating changes the layout, so each iteration needs a new one; building and destroying it
// happens with the timer paused.
void BM_Repeat(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Bench>();
        state.ResumeTiming();
        LayoutRepeat::RepeatLayout(b->model, kWidth, kHeight, 0.5, false);
        benchmark::DoNotOptimize(b->model.m_pBlocks.size());
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
}

void BM_RepeatBaseline(benchmark::State& state) {
    const int tiles = static_cast<int>(kWidth / kTile) * static_cast<int>(kHeight / kTile);
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Bench>();
        state.ResumeTiming();
        const PrintBlock& s = *b->model.m_pSel;
        // Starts at 1 because the source block is itself the first tile, which leaves 39,999
        // copies to make.
        for (int i = 1; i < tiles; ++i) {
            auto copy = std::make_unique<PrintBlock>(s);
            // 80 is kWidth / kTile, the tiles in a row, and must follow those constants. Tile 81
            // falls in column 1 of row 1, at x = 1 + 2 = 3 and y = 2.
            copy->m_dX = s.m_dX + (i % 80) * kTile;
            copy->m_dY = (i / 80) * kTile;
            b->model.Placement().SetBlockPixels(*copy);
            b->model.m_pBlocks.PushFront(std::move(copy));
        }
        benchmark::DoNotOptimize(b->model.m_pBlocks.size());
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Repeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
