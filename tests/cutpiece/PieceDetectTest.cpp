// Piece detection: the wand's fill, expansion by disc stamps checked against
// a brute-force stamp, the disc spans themselves and the lasso.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CutPieceTestSupport.h"
#include "cutpiece/CutPieceModel.h"
#include "cutpiece/CutPieceStrings.h"
#include "cutpiece/PieceDetect.h"
#include "cutpiece/PieceRaster.h"

namespace {

using orv::test::CutPieceContext;
using orv::test::Filled;
using orv::test::FillRect;
using orv::test::RecordingOwner;

std::vector<int> Mask(const PieceRaster& r) {
    std::vector<int> m;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            m.push_back(r.rows[y][x] == kPieceValue ? 1 : 0);
        }
    }
    return m;
}

int Count(const PieceRaster& r) {
    int n = 0;
    for (int v : Mask(r)) {
        n += v;
    }
    return n;
}

// Every pixel whose value passes `stamps` stamps the disc of diameter c with
// `value(pixel)`, reading the original and writing a copy.
template <class Stamps, class Value>
std::unique_ptr<PieceRaster> BruteStamp(const PieceRaster& source, int c, Stamps stamps,
                                        Value value) {
    auto out = source.Clone();
    std::vector<DiscSpan> disc;
    BuildDiscSpans(disc, 0, 0, c, c);
    const int r = c / 2;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const int v = source.rows[y][x];
            if (!stamps(v)) {
                continue;
            }
            for (const DiscSpan& s : disc) {
                const int row = y + s.row - r;
                for (int col = x + s.left - r; col < x + s.right - r; ++col) {
                    if (row >= 0 && row < source.height && col >= 0 && col < source.width) {
                        out->rows[row][col] = static_cast<BYTE>(value(v));
                    }
                }
            }
        }
    }
    return out;
}

// A model whose view shows the image one to one.
struct WandFixture : ::testing::Test {
    CutPieceContext env;
    RecordingOwner owner;
    CCutPieceModel model{env.context, owner};

    void SetUp() override {
        model.m_nFrameWidth = 160;
        model.m_nFrameHeight = 120;
        model.m_dZoom = 1;
        model.m_nCenterX = 80;
        model.m_nCenterY = 60;
        model.m_nToolMode = 2;
    }
    void UseImage(std::unique_ptr<PieceRaster> image) { model.m_pCameraImage = std::move(image); }
};

TEST_F(WandFixture, ThresholdZeroFillsOnlyTheClickedGrey) {
    auto image = Filled(160, 120, 50);
    FillRect(*image, 20, 20, 60, 60, 100);
    FillRect(*image, 40, 40, 50, 50, 101);    // a near grey inside is not taken
    FillRect(*image, 100, 20, 120, 40, 100);  // the same grey, not connected
    UseImage(std::move(image));
    model.m_nThreshold = 0;
    model.OnLButtonDown(POINT{25, 25}, false, false);
    ASSERT_TRUE(model.m_pPieceMap);
    EXPECT_EQ(Count(*model.m_pPieceMap), 40 * 40 - 10 * 10);
    EXPECT_EQ(model.m_pPieceMap->rows[45][45], 101);  // grey values stay outside the fill
    EXPECT_EQ(model.m_pPieceMap->rows[30][110], 100);
    ASSERT_EQ(model.m_seeds.size(), 1u);
    EXPECT_EQ(model.m_seeds[0].x, 25);
}

TEST_F(WandFixture, TwoPiecesMergeAndASecondClickChangesNothing) {
    auto image = Filled(160, 120, 30);
    FillRect(*image, 10, 10, 50, 50, 200);
    FillRect(*image, 90, 30, 140, 100, 220);
    UseImage(std::move(image));
    model.OnLButtonDown(POINT{20, 20}, false, false);
    EXPECT_EQ(Count(*model.m_pPieceMap), 40 * 40);
    model.OnLButtonDown(POINT{100, 50}, false, false);
    EXPECT_EQ(Count(*model.m_pPieceMap), 40 * 40 + 50 * 70);
    const auto before = Mask(*model.m_pPieceMap);
    model.OnLButtonDown(POINT{120, 90}, false, false);
    EXPECT_EQ(Mask(*model.m_pPieceMap), before);
    EXPECT_EQ(model.m_seeds.size(), 3u);
    // Below the threshold the background is 253, above it the pieces were 254.
    EXPECT_EQ(model.m_pPieceMap->rows[5][5], kBelowThresholdValue);
}

TEST_F(WandFixture, PixelsTouchingAtACornerAreNotConnected) {
    auto image = Filled(160, 120, 0);
    FillRect(*image, 10, 10, 30, 30, 255);
    FillRect(*image, 30, 30, 50, 50, 255);
    UseImage(std::move(image));
    model.OnLButtonDown(POINT{15, 15}, false, false);
    EXPECT_EQ(Count(*model.m_pPieceMap), 400);
    EXPECT_EQ(model.m_pPieceMap->rows[35][35], kAtThresholdValue);
}

TEST_F(WandFixture, ClickWithoutPictureKeepsTheSeedAndSaysSo) {
    model.m_pCameraImage.reset();
    model.OnLButtonDown(POINT{15, 15}, false, false);
    EXPECT_EQ(model.m_seeds.size(), 1u);
    ASSERT_EQ(env.Texts().size(), 1u);
    EXPECT_EQ(env.Texts()[0], "没有衣片图像");
}

TEST_F(WandFixture, ExpansionEqualsABruteForceDiscStamp) {
    // Shapes away from every border: a rectangle, an ellipse, an L and two blobs.
    std::vector<std::unique_ptr<PieceRaster>> shapes;
    shapes.push_back(Filled(160, 120, 40));
    FillRect(*shapes.back(), 40, 35, 100, 80, 200);
    shapes.push_back(Filled(160, 120, 40));
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            if (std::pow((x - 80) / 30.0, 2) + std::pow((y - 60) / 18.0, 2) <= 1) {
                shapes.back()->rows[y][x] = 200;
            }
        }
    }
    shapes.push_back(Filled(160, 120, 40));
    FillRect(*shapes.back(), 40, 30, 55, 90, 200);
    FillRect(*shapes.back(), 40, 75, 110, 90, 200);
    shapes.push_back(Filled(160, 120, 40));
    FillRect(*shapes.back(), 40, 40, 60, 60, 200);
    FillRect(*shapes.back(), 66, 50, 90, 80, 200);
    FillRect(*shapes.back(), 59, 58, 67, 61, 200);  // a thin bridge joins them
    for (const auto& shape : shapes) {
        auto filled = ClassifyCopy(*shape, 128);
        FloodFill(*filled, 45, 45, kPieceValue);
        auto isPiece = [](int v) { return v == kPieceValue; };
        auto grown = BruteStamp(*filled, 11, isPiece, [](int) { return kPieceValue; });
        auto shrunk = BruteStamp(
            *grown, 21, [](int v) { return v != kPieceValue; }, [](int v) { return v; });
        for (int expansion : {10, -10}) {
            model.m_nExpand = expansion;
            UseImage(shape->Clone());
            model.m_pPieceMap.reset();
            model.OnLButtonDown(POINT{45, 45}, false, false);
            ASSERT_TRUE(model.m_pPieceMap);
            EXPECT_EQ(Mask(*model.m_pPieceMap), Mask(expansion > 0 ? *grown : *shrunk))
                << "expansion " << expansion;
        }
        EXPECT_GT(Count(*grown), Count(*filled));
        EXPECT_LT(Count(*shrunk), Count(*grown));
    }
}

struct DiscCase {
    int w, h;
    std::vector<std::array<int, 3>> spans;  // left, row, right
};

TEST(DiscSpansTest, EllipsesOfOddEvenAndFlatBoxes) {
    const std::vector<DiscCase> cases = {
        {11,
         11,
         {{3, 0, 8},
          {2, 1, 9},
          {1, 2, 10},
          {0, 3, 11},
          {0, 4, 11},
          {0, 5, 11},
          {0, 6, 11},
          {0, 7, 11},
          {1, 8, 10},
          {2, 9, 9},
          {3, 10, 8}}},
        {10,
         10,
         {{3, 0, 7},
          {1, 1, 9},
          {1, 2, 9},
          {0, 3, 10},
          {0, 4, 10},
          {0, 5, 10},
          {0, 6, 10},
          {1, 7, 9},
          {1, 8, 9},
          {3, 9, 7}}},
        {1, 1, {{0, 0, 1}}},
        {11, 4, {{2, 0, 9}, {0, 1, 11}, {0, 2, 11}, {2, 3, 9}}},
    };
    for (const DiscCase& c : cases) {
        std::vector<DiscSpan> spans;
        // Corners given the wrong way round are put in order first.
        ASSERT_EQ(BuildDiscSpans(spans, c.w, c.h, 0, 0), static_cast<int>(c.spans.size()))
            << c.w << " x " << c.h;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].left, c.spans[i][0]) << c.w << " x " << c.h << " row " << i;
            EXPECT_EQ(spans[i].row, c.spans[i][1]);
            EXPECT_EQ(spans[i].right, c.spans[i][2]);
            EXPECT_EQ(spans[i].rowEnd, spans[i].row + 1);
        }
    }
}

TEST(ErodeTest, TheMissingRightNeighbourCountsAsEqual) {
    // Two non-piece columns at the right edge, 254 then 253. Only the 254
    // column touches the piece, so only it stamps; the last column would
    // stamp its 253 if the slack past the row counted as piece.
    auto map = Filled(40, 20, kPieceValue);
    FillRect(*map, 38, 0, 39, 20, kAtThresholdValue);
    FillRect(*map, 39, 0, 40, 20, kBelowThresholdValue);
    ErodeRegion(*map, 2, kPieceValue);
    for (int y = 5; y < 15; ++y) {
        EXPECT_EQ(map->rows[y][37], kAtThresholdValue) << "row " << y;
        EXPECT_EQ(map->rows[y][39], kAtThresholdValue) << "row " << y;
        EXPECT_EQ(map->rows[y][36], kPieceValue) << "row " << y;
    }
}

struct LassoFixture : WandFixture {
    void SetUp() override {
        WandFixture::SetUp();
        UseImage(Filled(160, 120, 40));
        model.m_pPieceMap = Filled(160, 120, kAtThresholdValue);
    }
    // Presses at the first point, drags through the rest and releases; a
    // double click closes.
    void Draw(const std::vector<POINT>& points, bool shift, bool ctrl) {
        model.OnLButtonDown(points.front(), shift, ctrl);
        for (std::size_t i = 1; i < points.size(); ++i) {
            model.OnMouseMove(points[i], shift, ctrl);
        }
        model.OnLButtonUp(points.back(), shift, ctrl);
        model.OnLButtonDblClk(points.back(), shift, ctrl);
    }
};

TEST_F(LassoFixture, TwoPointsFillNothing) {
    model.OnLButtonDown(POINT{10, 10}, true, false);
    model.OnLButtonUp(POINT{10, 10}, true, false);
    model.OnLButtonDblClk(POINT{10, 10}, true, false);
    EXPECT_EQ(Count(*model.m_pPieceMap), 0);
    EXPECT_EQ(model.m_lasso.size(), 2u);  // the points stay
}

TEST_F(LassoFixture, ShiftAddsAndCtrlTakesAway) {
    Draw({{20, 20}, {60, 20}, {60, 50}, {20, 50}}, true, false);
    EXPECT_EQ(Count(*model.m_pPieceMap), 40 * 30);
    EXPECT_TRUE(model.m_lasso.empty());
    Draw({{30, 30}, {40, 30}, {40, 40}, {30, 40}}, false, true);
    EXPECT_EQ(Count(*model.m_pPieceMap), 40 * 30 - 10 * 10);
    EXPECT_EQ(model.m_pPieceMap->rows[35][35], kAtThresholdValue);
}

TEST_F(LassoFixture, RowsCrossingTheBorderStayUnfilled) {
    // A triangle whose left corner lies outside the picture.
    Draw({{-30, 60}, {60, 20}, {60, 100}}, true, false);
    const PieceRaster& map = *model.m_pPieceMap;
    // The left edge leaves the picture between rows 47 and 73: those rows
    // stay unfilled, the rows above and below are filled.
    for (int y = 50; y < 70; ++y) {
        EXPECT_EQ(map.rows[y][50], kAtThresholdValue) << "row " << y;
    }
    EXPECT_EQ(map.rows[30][50], kPieceValue);
    EXPECT_EQ(map.rows[90][58], kPieceValue);
    model.m_pPieceMap = Filled(160, 120, kAtThresholdValue);
    // Closing on the first point with the closing cursor also fills.
    model.OnLButtonDown(POINT{20, 20}, true, false);
    model.OnMouseMove(POINT{50, 20}, true, false);
    model.OnMouseMove(POINT{50, 40}, true, false);
    model.OnLButtonUp(POINT{50, 40}, true, false);
    EXPECT_EQ(model.OnSetCursor(POINT{22, 19}, true, true, false), CutPieceCursor::LassoClose);
    model.OnLButtonDown(POINT{22, 19}, true, false);
    EXPECT_EQ(Count(*model.m_pPieceMap), 30 * 20 / 2);
    EXPECT_TRUE(model.m_lasso.empty());
}

TEST(ConvolveTest, SmoothingKeepsTheBorderAndAveragesInside) {
    auto r = Filled(5, 4, 0);
    r->rows[1][2] = 160;
    Smooth(*r, 1);
    EXPECT_EQ(r->rows[1][2], 40);  // 160 x 4 / 16
    EXPECT_EQ(r->rows[1][1], 20);
    EXPECT_EQ(r->rows[2][2], 20);
    EXPECT_EQ(r->rows[2][1], 10);
    EXPECT_EQ(r->rows[0][2], 0);  // border row kept
}

}  // namespace
