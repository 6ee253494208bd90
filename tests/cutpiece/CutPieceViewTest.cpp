// The cut-piece view: view mappings, the wheel, the RIP overlay modes and
// offset, the marks and the moving piece outline, all rendered headless.

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "CutPieceTestSupport.h"
#include "cutpiece/CutPieceModel.h"
#include "cutpiece/PieceDetect.h"

namespace {

using orv::test::CutPieceContext;
using orv::test::Filled;
using orv::test::FillRect;
using orv::test::RecordingOwner;

struct ViewFixture : ::testing::Test {
    CutPieceContext env;
    RecordingOwner owner;
    CCutPieceModel model{env.context, owner};

    // The view shows the picture one to one: view point = image point.
    void OneToOne(int w, int h) {
        model.m_nFrameWidth = w;
        model.m_nFrameHeight = h;
        model.m_dZoom = 1;
        model.m_nCenterX = w / 2;
        model.m_nCenterY = h / 2;
    }
    // Nodes every `step` image pixels from (step, step), `step` mm apart.
    void Grid(int columns, int rows, int step) {
        model.m_grid = orv::test::UniformGrid(columns, rows, step);
        model.m_dGridSize = step;
    }
};

TEST_F(ViewFixture, MappingsRoundHalvesAwayFromZero) {
    model.m_nFrameWidth = 100;
    model.m_nFrameHeight = 100;
    model.m_nCenterX = 0;
    model.m_nCenterY = 0;
    model.m_dZoom = 2;
    EXPECT_EQ(model.ViewToImage(POINT{49, 51}).x, -1);  // -0.5
    EXPECT_EQ(model.ViewToImage(POINT{49, 51}).y, 1);   // 0.5
    model.m_dZoom = 0.5;
    EXPECT_EQ(model.ImageToView(POINT{-101, -99}).x, -1);  // -0.5
    EXPECT_EQ(model.ImageToView(POINT{-101, -99}).y, 1);   // 0.5
    model.m_nFrameWidth = 1;
    EXPECT_EQ(model.ImageToView(POINT{-5, 0}).x, -3);  // -2.5
}

TEST_F(ViewFixture, WheelStopsBelowFitAndAboveFive) {
    // Without a camera library the set-up reports it and starts no timer.
    EXPECT_FALSE(model.OnInitDialog(800, 600, {}));
    EXPECT_EQ(env.Texts().back(), "初始化相机SDK不成功");
    const double fit = 0.2;  // 800 / 4000 and 600 / 3000
    EXPECT_DOUBLE_EQ(model.m_dZoom, fit);
    model.m_nCenterX = 100;
    model.OnMouseWheel(-120);
    EXPECT_DOUBLE_EQ(model.m_dZoom, 0.98 * fit);
    EXPECT_EQ(model.m_nCenterX, 2000);
    EXPECT_EQ(model.m_nCenterY, 1500);
    model.m_dZoom = 4;
    model.OnMouseWheel(120);
    EXPECT_DOUBLE_EQ(model.m_dZoom, 5);
    model.OnMouseWheel(120);
    EXPECT_DOUBLE_EQ(model.m_dZoom, 5);
    model.OnMouseWheel(-120);
    EXPECT_DOUBLE_EQ(model.m_dZoom, 5 / 1.4);
}

TEST_F(ViewFixture, ModeZeroShowsThePictureOverHatching) {
    OneToOne(100, 80);
    model.m_pCameraImage = Filled(60, 40, 90);
    model.m_nCenterX = 30;  // the picture from view x 20 to 80
    model.m_nCenterY = 20;
    model.m_bShowGrid = 0;
    FrameImage f;
    model.DrawView(f);
    EXPECT_EQ(f.Get(50, 40), RGB(90, 90, 90));
    EXPECT_EQ(f.Get(8, 0), RGB(200, 200, 200));  // a hatch line: x + y divisible by 8
    EXPECT_EQ(f.Get(9, 0), RGB(255, 255, 255));
    // The preview contour turns the picture black and white at the threshold.
    model.m_bPreviewContour = 1;
    model.m_nThreshold = 91;
    model.DrawView(f);
    EXPECT_EQ(f.Get(50, 40), RGB(0, 0, 0));
}

TEST_F(ViewFixture, RipModeOneWithoutPieceMapIsWhite) {
    OneToOne(200, 150);
    model.m_pCameraImage = Filled(200, 150, 40);
    Grid(3, 3, 50);
    model.m_pRipImage = Filled(10, 10, 0);  // 8-bit black stands in for the RIP image
    model.m_pRipImage->dpi = 2540;
    model.m_nRipViewMode = 1;
    model.m_bShowGrid = 0;
    FrameImage f;
    model.DrawView(f);
    for (int y = 0; y < 150; y += 7) {
        for (int x = 0; x < 200; x += 7) {
            ASSERT_EQ(f.Get(x, y), RGB(255, 255, 255)) << x << "," << y;
        }
    }
}

TEST_F(ViewFixture, ModesTwoAndThreeBlendThePictureIntoTheOverlay) {
    OneToOne(2, 2);
    model.m_pCameraImage = Filled(2, 2, 100);
    model.m_pCameraImage->rows[1][1] = 20;
    model.m_pPieceMap = Filled(2, 2, kAtThresholdValue);
    model.m_pPieceMap->rows[0][1] = kPieceValue;
    // Without a grid the overlay stays as it is: one colour, B 10, G 128, R 250.
    model.m_pOverlay = std::make_unique<PieceRaster>();
    model.m_pOverlay->Alloc(0, 0, 2, 2, 24, -1);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            BYTE* p = model.m_pOverlay->rows[y] + x * 3;
            p[0] = 10;
            p[1] = 128;
            p[2] = 250;
        }
    }
    model.m_bShowGrid = 0;
    const auto blend2 = [](int g, int c) { return (172 * g + 84 * c) / 256; };
    const auto blend3 = [&](int g, int c) { return blend2(g, (84 * c + 43860) / 256); };
    struct Case {
        int mode;
        int x, y;
        COLORREF expected;
    };
    const std::vector<Case> cases = {
        {2, 0, 0, RGB(blend2(100, 250), blend2(100, 128), blend2(100, 10))},
        {2, 1, 1, RGB(blend2(20, 250), blend2(20, 128), blend2(20, 10))},
        {2, 1, 0, RGB(250, 128, 10)},  // piece: the overlay shows as it is
        {3, 0, 0, RGB(blend3(100, 250), blend3(100, 128), blend3(100, 10))},
        {3, 1, 1, RGB(blend3(20, 250), blend3(20, 128), blend3(20, 10))},
        {3, 1, 0, RGB(250, 128, 10)},
    };
    FrameImage f;
    for (const Case& c : cases) {
        model.m_nRipViewMode = c.mode;
        model.DrawView(f);
        EXPECT_EQ(f.Get(c.x, c.y), c.expected) << "mode " << c.mode << " at " << c.x << "," << c.y;
    }
}

TEST_F(ViewFixture, OffsetShowsTheRipContentFurtherRight) {
    // One image pixel is one millimetre on the table; the RIP image has one
    // pixel per millimetre (2540 hundredths of a dpi) and a red stripe at 100 mm.
    OneToOne(300, 200);
    model.m_pCameraImage = Filled(300, 200, 40);
    Grid(6, 4, 40);
    model.m_pRipImage = std::make_unique<PieceRaster>();
    model.m_pRipImage->Alloc(0, 0, 400, 300, 24, -1);
    model.m_pRipImage->dpi = 2540;
    for (int y = 0; y < 300; ++y) {
        BYTE* p = model.m_pRipImage->rows[y] + 100 * 3;
        p[2] = 255;
    }
    model.m_nRipViewMode = 1;
    model.m_fOffsetX = 10;
    model.RenderRipOverlay();
    ASSERT_TRUE(model.m_pOverlay);
    const auto pixel = [&](int x, int y) { return model.m_pOverlay->Pixel(x, y); };
    for (int y : {50, 90, 130}) {
        EXPECT_EQ(pixel(90, y), 0xFF0000) << "row " << y;
        EXPECT_EQ(pixel(100, y), 0x000000) << "row " << y;
    }
    // Outside every cell the overlay stays white.
    EXPECT_EQ(pixel(90, 10), 0xFFFFFF);
}

TEST_F(ViewFixture, FourMarksAreAClosedRedQuadrilateralWithGrowingSquares) {
    OneToOne(200, 200);
    model.m_pCameraImage.reset();
    model.m_nMarks = 4;
    model.m_marks = {POINT{40, 40}, POINT{160, 40}, POINT{160, 160}, POINT{40, 160}, POINT{}};
    FrameImage f;
    model.DrawView(f);
    const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 254, 0), RGB(0, 253, 0)};
    for (int i = 0; i < 4; ++i) {
        const POINT m = model.m_marks[i];
        const int side = 6 + 2 * i;
        int count = 0;
        for (int y = m.y - 10; y <= m.y + 10; ++y) {
            for (int x = m.x - 10; x <= m.x + 10; ++x) {
                // Off the two lines through the mark, only the square has its colour.
                if (x != m.x && y != m.y && f.Get(x, y) == colours[i]) {
                    ++count;
                }
            }
        }
        EXPECT_EQ(count, side * side - 2 * side + 1) << "mark " << i;
    }
    EXPECT_EQ(f.Get(40, 100), RGB(255, 0, 0));  // the closing side from mark 3 to mark 0
    EXPECT_EQ(f.Get(100, 40), RGB(255, 0, 0));
    model.m_nMarks = 3;
    model.DrawView(f);
    EXPECT_NE(f.Get(40, 100), RGB(255, 0, 0));
}

TEST_F(ViewFixture, OutlineFollowsThePieceEdgeAndMovesWithThePhase) {
    OneToOne(60, 50);
    model.m_pCameraImage = Filled(60, 50, 0);
    model.m_pPieceMap = Filled(60, 50, kAtThresholdValue);
    FillRect(*model.m_pPieceMap, 10, 10, 30, 25, kPieceValue);
    model.DrawPieceOutline();
    const int phase = model.m_nOutlinePhase;
    EXPECT_EQ(phase, 1);
    std::set<std::pair<int, int>> edge;
    for (const OutlinePixel& p : model.m_outline) {
        edge.insert({p.x, p.y});
        EXPECT_EQ(p.black, ((p.x + phase + p.y) & 4) != 0);
        // Only the piece's own border pixels are outlined.
        const bool border = p.x == 10 || p.x == 29 || p.y == 10 || p.y == 24;
        EXPECT_TRUE(border) << p.x << "," << p.y;
    }
    EXPECT_EQ(edge.size(), std::size_t(2 * 20 + 2 * 13));
    model.DrawPieceOutline();
    EXPECT_EQ(model.m_nOutlinePhase, 2);
    for (const OutlinePixel& p : model.m_outline) {
        EXPECT_EQ(p.black, ((p.x + 2 + p.y) & 4) != 0);
    }
    // A redraw of the frame takes the outline away until the next tick.
    FrameImage f;
    model.DrawView(f);
    EXPECT_TRUE(model.m_outline.empty());
}

TEST_F(ViewFixture, GridIsDrawnInItsTwoPens) {
    OneToOne(300, 200);
    model.m_pCameraImage = Filled(300, 200, 255);
    Grid(4, 3, 50);
    FrameImage f;
    model.DrawView(f);
    EXPECT_EQ(f.Get(100, 75), RGB(128, 0, 129));  // inner column, between nodes
    EXPECT_EQ(f.Get(125, 50), RGB(0, 255, 0));    // first row, three pixels wide
    EXPECT_EQ(f.Get(125, 51), RGB(0, 255, 0));
    EXPECT_EQ(f.Get(125, 52), RGB(255, 255, 255));
    // A grid whose first and last node share an x has no scale: nothing drawn.
    model.m_grid->nodes.back().x = model.m_grid->nodes.front().x;
    model.DrawView(f);
    EXPECT_EQ(f.Get(100, 75), RGB(255, 255, 255));
}

}  // namespace
