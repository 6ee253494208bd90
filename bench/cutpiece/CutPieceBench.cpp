// The cut-piece placement against baselines measured in the same run: the
// mask's bit row against a memset and a plain bit pack (aim: within 2x), a
// wand click with expansion 10 on a 4000 x 3000 picture and the contours
// plus mask of a 3000 x 2000 ellipse against one pass over their pixels
// (aims 10x and 5x), and the frame in RIP view mode 2 at 1200 x 800 against a
// palette copy of its rows (aim 3x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cutpiece/Contours.h"
#include "cutpiece/CutPieceModel.h"
#include "cutpiece/PieceDetect.h"
#include "cutpiece/PieceMask.h"
#include "cutpiece/PieceRaster.h"
#include "platform/Context.h"
#include "tests/cutpiece/CutPieceTestSupport.h"

namespace {

// A multiple of 8, so the row packs into exactly 2500 bytes and the baseline's groups of eight
// never run past the end.
constexpr int kRowColumns = 20000;

using orv::test::Filled;
using orv::test::RecordingOwner;
using orv::test::UniformGrid;

// An ellipse of `inside` filling most of the raster.
void Ellipse(PieceRaster& r, int inside) {
    // The half axes are 0.4 of each side, so the ellipse covers about half of the raster. On 4000
    // x 3000 they are 1600 and 1200. Pixels outside keep the value they were filled with.
    const double a = r.width * 0.4;
    const double b = r.height * 0.4;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const double u = (x - r.width / 2.0) / a;
            const double v = (y - r.height / 2.0) / b;
            if (u * u + v * v <= 1) {
                r.rows[y][x] = static_cast<BYTE>(inside);
            }
        }
    }
}

// The cheapest useful visit to each pixel: one comparison and one addition. The count is returned
// so that the caller can hand it to DoNotOptimize, which keeps the loop from being removed.
long long OnePass(const PieceRaster& r) {
    long long sum = 0;
    for (int y = 0; y < r.height; ++y) {
        const BYTE* row = r.rows[y];
        for (int x = 0; x < r.width; ++x) {
            sum += row[x] < 128 ? 1 : 0;
        }
    }
    return sum;
}

void BM_GetRowBits(benchmark::State& state) {
    ContourSet set;
    // Six boxes 2500 wide start 3300 apart, the last one from 16600 to 19100, so the row
    // alternates between covered and open stretches. Each outline repeats its first point to close
    // itself.
    for (int i = 0; i < 6; ++i) {
        const double x0 = 100 + i * 3300;
        const double x1 = x0 + 2500;
        ContourEntry e;
        e.points = {{x0, 0}, {x0, 4}, {x1, 4}, {x1, 0}, {x0, 0}};
        set.entries.push_back(e);
    }
    set.minX = 100;
    set.maxX = kRowColumns;
    set.maxY = 4;
    PieceMask mask;
    // The mask is built once before the loop, so the time is that of fetching the row.
    mask.Build(set);
    std::vector<BYTE> out(kRowColumns / 8 + 100);
    for (auto _ : state) {
        mask.GetRowBits(0, 2, kRowColumns, out.data(), 0);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_GetRowBitsBaseline(benchmark::State& state) {
    std::vector<BYTE> bytes(kRowColumns);
    std::vector<BYTE> out(kRowColumns / 8 + 100);
    for (auto _ : state) {
        std::memset(bytes.data(), 0, bytes.size());
        // Hides from the compiler that the bytes are all zero; otherwise it could work out the
        // packed result in advance and skip the loop.
        benchmark::DoNotOptimize(bytes.data());
        for (int i = 0; i < kRowColumns; i += 8) {
            unsigned b = 0;
            // The first pixel of a group ends up in the highest bit: if it alone is set, the byte
            // is 0x80.
            for (int k = 0; k < 8; ++k) {
                b = (b << 1) | (bytes[static_cast<std::size_t>(i + k)] != 0 ? 1u : 0u);
            }
            out[static_cast<std::size_t>(i / 8)] = static_cast<BYTE>(b);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_WandClick(benchmark::State& state) {
    orv::Context context;
    RecordingOwner owner;
    CCutPieceModel model(context, owner);
    model.m_pCameraImage = Filled(4000, 3000, 220);
    Ellipse(*model.m_pCameraImage, 40);
    model.m_nExpand = 10;
    for (auto _ : state) {
        // The map of the previous click is dropped so that each click begins from the same state.
        model.m_pPieceMap.reset();
        // The point is the centre of the ellipse, so the click lands on the value 40 and not on
        // the surrounding 220.
        model.WandClick(POINT{2000, 1500});
        benchmark::DoNotOptimize(model.m_pPieceMap.get());
    }
}

void BM_WandClickBaseline(benchmark::State& state) {
    auto picture = Filled(4000, 3000, 220);
    Ellipse(*picture, 40);
    for (auto _ : state) {
        benchmark::DoNotOptimize(OnePass(*picture));
    }
}

void BM_ContoursAndMask(benchmark::State& state) {
    orv::Context context;
    auto map = Filled(3000, 2000, kAtThresholdValue);
    Ellipse(*map, kPieceValue);
    const StdGrid grid = UniformGrid(40, 30, 100);
    for (auto _ : state) {
        state.PauseTiming();
        // The extraction gets a copy made with the clock stopped, so the original map is the same
        // input for each iteration.
        auto copy = map->Clone();
        state.ResumeTiming();
        auto contours = ExtractPieceContours(context, *copy, grid, 100, 25.4, 25.4, 100, 100);
        PieceMask mask;
        // Without contours the mask is not built, and false is what gets consumed.
        benchmark::DoNotOptimize(contours && mask.Build(*contours));
    }
}

void BM_ContoursAndMaskBaseline(benchmark::State& state) {
    auto map = Filled(3000, 2000, kAtThresholdValue);
    Ellipse(*map, kPieceValue);
    for (auto _ : state) {
        benchmark::DoNotOptimize(OnePass(*map));
    }
}

// The frame as the wheel, a pan or an offset change draws it: the overlay
// rendered afresh (arg 1), or as the outline, a mark or the threshold draws
// it with the overlay kept (arg 0).
void BM_DrawViewMode2(benchmark::State& state) {
    orv::Context context;
    RecordingOwner owner;
    CCutPieceModel model(context, owner);
    model.m_nFrameWidth = 1200;
    model.m_nFrameHeight = 800;
    model.m_dZoom = 0.3;
    model.m_pCameraImage = Filled(4000, 3000, 200);
    Ellipse(*model.m_pCameraImage, 40);
    model.m_pPieceMap = Filled(4000, 3000, kAtThresholdValue);
    Ellipse(*model.m_pPieceMap, kPieceValue);
    model.m_grid = UniformGrid(38, 28, 100);
    model.m_dGridSize = 10;
    auto rip = std::make_unique<PieceRaster>();
    rip->Alloc(0, 0, 2000, 1500, 24, -1);
    // The resolution is set while the raster is still owned here; the next line moves it into the
    // model.
    rip->dpi = 5080;
    model.SetRipImage(std::move(rip));
    model.m_nRipViewMode = 2;
    model.m_bShowGrid = 0;
    FrameImage frame;
    const bool fresh = state.range(0) != 0;
    for (auto _ : state) {
        if (fresh) {
            // Switching between 0 and 0.5 gives each frame an offset different from the last, so a
            // kept overlay does not fit. With argument 0 the offset stays put.
            model.m_fOffsetX = model.m_fOffsetX == 0 ? 0.5F : 0.0F;
        }
        model.DrawView(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

void BM_DrawViewMode2Baseline(benchmark::State& state) {
    auto camera = Filled(4000, 3000, 200);
    BYTE palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = static_cast<BYTE>(i);
    }
    std::vector<BYTE> frame(static_cast<std::size_t>(1200) * 3 * 800);
    for (auto _ : state) {
        for (int y = 0; y < 800; ++y) {
            // Taking every third row and column comes close to the zoom of 0.3 used above. The
            // highest indices are row 2397 and column 3597, inside the 4000 x 3000 picture.
            const BYTE* source = camera->rows[static_cast<std::size_t>(y) * 3];
            BYTE* out = frame.data() + static_cast<std::size_t>(y) * 3600;
            for (int x = 0; x < 1200; ++x) {
                // The palette maps each value to itself, but the lookup stays in the loop as part
                // of the work being compared.
                out[0] = out[1] = out[2] = palette[source[x * 3]];
                out += 3;
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
}

}  // namespace

BENCHMARK(BM_GetRowBits);
BENCHMARK(BM_GetRowBitsBaseline);
BENCHMARK(BM_WandClick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WandClickBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContoursAndMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContoursAndMaskBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawViewMode2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawViewMode2Baseline)->Unit(benchmark::kMillisecond);
// The stock main prints times and no ratios, so the aims are checked by dividing each time by that
// of its Baseline partner.
BENCHMARK_MAIN();
