// The piece mask: bit rows of spans, rows outside, clipping, several pieces
// and holes, wide masks, and the whole way from a picture to a mask.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "CutPieceTestSupport.h"
#include "cutpiece/Contours.h"
#include "cutpiece/CutPieceModel.h"
#include "cutpiece/PieceMask.h"
#include "imageio/ImageFile.h"

namespace {

using orv::test::CutPieceContext;
using orv::test::RecordingOwner;
using orv::test::Shell;

ContourEntry Rect(double x0, double y0, double x1, double y1, bool reversed = false) {
    ContourEntry e;
    e.points = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
    if (reversed) {
        e.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        e.region = 126;
    }
    return e;
}

ContourSet SetOf(std::vector<ContourEntry> entries) {
    ContourSet set;
    bool first = true;
    for (const auto& e : entries) {
        for (const DPoint& p : e.points) {
            const auto x = static_cast<float>(p.x);
            const auto y = static_cast<float>(p.y);
            if (first) {
                set.minX = set.maxX = x;
                set.minY = set.maxY = y;
                first = false;
            }
            set.minX = std::min(set.minX, x);
            set.maxX = std::max(set.maxX, x);
            set.minY = std::min(set.minY, y);
            set.maxY = std::max(set.maxY, y);
        }
    }
    set.entries = std::move(entries);
    return set;
}

std::vector<BYTE> Bits(PieceMask& mask, int x, int row, int n, int fill = 0) {
    std::vector<BYTE> out(static_cast<std::size_t>((n + 7) / 8) + 4, 0xAA);
    mask.GetRowBits(x, row, n, out.data(), fill);
    out.resize(static_cast<std::size_t>((n + 7) / 8));
    return out;
}

TEST(PieceMaskTest, SpanFromFiveToThirteenPacksIntoTwoBytes) {
    PieceMask mask;
    ASSERT_TRUE(mask.Build(SetOf({Rect(5, 2, 13, 4), Rect(0, 0, 16, 1)})));
    EXPECT_EQ(mask.left, 0);
    EXPECT_EQ(mask.right, 16);
    EXPECT_EQ(mask.bottom, 4);
    EXPECT_EQ(Bits(mask, 0, 2, 16), (std::vector<BYTE>{0x07, 0xF8}));
    EXPECT_EQ(mask.rowBuffer.size(), 453543u);
    EXPECT_EQ(mask.spans.back().y, -1);  // the end marker
    EXPECT_EQ(mask.spanCount, static_cast<int>(mask.spans.size()) - 1);
}

TEST(PieceMaskTest, RowsOutsideOrWithoutSpansComeBackAsFill) {
    PieceMask mask;
    ASSERT_TRUE(mask.Build(SetOf({Rect(3, 10, 20, 12), Rect(3, 14, 20, 16)})));
    EXPECT_EQ(mask.top, 10);
    for (int row : {-1, 9, 12, 13, 16, 40}) {
        EXPECT_EQ(Bits(mask, 0, row, 20), (std::vector<BYTE>{0, 0, 0})) << "row " << row;
        EXPECT_EQ(Bits(mask, 0, row, 20, 0xFF), (std::vector<BYTE>{0xFF, 0xFF, 0xFF}))
            << "row " << row;
    }
    EXPECT_EQ(mask.rowIndex[12], -1);
    EXPECT_EQ(Bits(mask, 0, 11, 20), (std::vector<BYTE>{0x1F, 0xFF, 0xF0}));
}

TEST(PieceMaskTest, NegativeFirstColumnStartsAtZero) {
    PieceMask mask;
    ASSERT_TRUE(mask.Build(SetOf({Rect(0, 0, 24, 1)})));
    // Seven columns from column 0 are packed; the rest of the two bytes stays 0.
    EXPECT_EQ(Bits(mask, -3, 0, 10), (std::vector<BYTE>{0xFE, 0x00}));
}

TEST(PieceMaskTest, TwoPiecesAndAHole) {
    PieceMask mask;
    ASSERT_TRUE(
        mask.Build(SetOf({Rect(0, 0, 16, 8), Rect(4, 2, 12, 6, true), Rect(24, 0, 32, 8)})));
    EXPECT_EQ(Bits(mask, 0, 3, 32), (std::vector<BYTE>{0xF0, 0x0F, 0x00, 0xFF}));
    EXPECT_EQ(Bits(mask, 0, 0, 32), (std::vector<BYTE>{0xFF, 0xFF, 0x00, 0xFF}));
}

TEST(PieceMaskTest, WidePiecesGrowTheRowBufferAndBrokenBoxesFail) {
    PieceMask mask;
    // Edges beyond 325,500 pixels are not traced, but the box still reaches there.
    ASSERT_TRUE(mask.Build(SetOf({Rect(320000, 0, 320016, 2), Rect(460000, 4, 460010, 6)})));
    EXPECT_EQ(mask.right, 460010);
    EXPECT_EQ(mask.rowBuffer.size(), 460010u);
    EXPECT_EQ(Bits(mask, 320000, 1, 16), (std::vector<BYTE>{0xFF, 0xFF}));
    EXPECT_EQ(Bits(mask, 459992, 5, 18), (std::vector<BYTE>{0, 0, 0}));
    PieceMask broken;
    EXPECT_FALSE(broken.Build(SetOf({Rect(0, 0, 5e6, 2)})));
    PieceMask nan;
    ContourSet set = SetOf({Rect(0, 0, 5, 5)});
    set.maxY = std::nanf("");
    EXPECT_FALSE(nan.Build(set));
    PieceMask above;
    EXPECT_FALSE(above.Build(SetOf({Rect(0, -50, 5, -3)})));  // no row at or below 0
}

TEST(PieceMaskTest, PackKeepsTheLowBitsOfTheLastByte) {
    BYTE out[2] = {0xA0, 0x0F};
    const BYTE bytes[6] = {1, 0, 1, 1, 0, 1};
    // Offset 3 keeps the top three bits of out[0] (101), then 101101 follows.
    EXPECT_EQ(PieceMask::PackRowBits(out, bytes, 3, 6), 0x80 | 0x0F);
    EXPECT_EQ(out[0], 0xB6);
    EXPECT_EQ(out[1], 0x8F);
    // From bit 0, any non-zero byte is a set bit, eight at a time and then one by one.
    BYTE packed[2] = {0, 0x1F};
    const BYTE mixed[11] = {0x10, 0, 0x01, 0x80, 0, 0, 0x02, 0, 7, 0xFF, 0};
    EXPECT_EQ(PieceMask::PackRowBits(packed, mixed, 0, 11), 0xC0 | 0x1F);
    EXPECT_EQ(packed[0], 0xB2);
    EXPECT_EQ(packed[1], 0xDF);
}

class PieceMaskPictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orv::RegisterImageFileCodec(); }
};

// The whole way with no widget: a straight grid of 50 mm squares at 2 px/mm,
// a picture of a dark ellipse on the table, a wand click, the contours and
// the mask in printer pixels.
TEST_F(PieceMaskPictureTest, EllipseBecomesAMaskOfItsArea) {
    CutPieceContext env;
    RecordingOwner owner;
    CCutPieceModel model(env.context, owner);
    model.m_dHorRes = 72;
    model.m_dVerRes = 144;
    StdGrid grid;
    grid.columns = 9;
    grid.rows = 7;
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 9; ++c) {
            grid.nodes.push_back(DPoint{100.0 * (c + 1) - 0.5, 100.0 * (r + 1) - 0.5});
        }
    }
    model.m_grid = grid;
    const auto picture = env.scratch / "table.tif";
    ASSERT_EQ(Shell("convert -size 1000x800 xc:'#e0e0e0' -fill '#303030' "
                    "-draw 'ellipse 420,380 230,150 0,360' -type TrueColor '" +
                    picture.string() + "'"),
              0);
    model.OnCapturePicture(picture);
    model.m_nFrameWidth = 1000;
    model.m_nFrameHeight = 800;
    model.m_dZoom = 1;
    model.m_nCenterX = 500;
    model.m_nCenterY = 400;
    model.m_nToolMode = 2;
    model.OnLButtonDown(POINT{420, 380}, false, false);
    model.m_fOffsetX = 3.5;
    model.OnOK();
    ASSERT_EQ(owner.jobs.size(), 1u) << ::testing::PrintToString(env.Texts());
    EXPECT_DOUBLE_EQ(owner.jobs[0].xMm, 3.5);
    EXPECT_FALSE(model.m_pPieceMap);
    PieceMask& mask = *owner.jobs[0].mask;
    long long set = 0;
    std::vector<BYTE> row(static_cast<std::size_t>(mask.right + 7) / 8 + 100);
    for (int y = 0; y < mask.bottom + 2; ++y) {
        mask.GetRowBits(0, y, mask.right, row.data(), 0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(mask.right + 7) / 8; ++i) {
            set += std::popcount(static_cast<unsigned>(row[i]));
        }
    }
    // One camera pixel is 0.5 mm: 72 / 50.8 printer pixels across, 144 / 50.8 down.
    const double area = M_PI * 230 * 150 * (72 / 50.8) * (144 / 50.8);
    EXPECT_NEAR(double(set), area, 0.02 * area);
    // The box within two camera pixels (smoothing and the drawn edge).
    EXPECT_NEAR(mask.left, (420 - 230) * 72 / 50.8, 2 * 72 / 50.8);
    EXPECT_NEAR(mask.bottom, (380 + 150) * 144 / 50.8, 2 * 144 / 50.8);
}

}  // namespace
