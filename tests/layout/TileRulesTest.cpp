// The Tile dialog's list rules (typed sizes, overlap changes, the limit of
// columns), the preview's bands and drags, the windows' placement, and the
// cut of a block into a tile group with its undo step.
#include "layout/TileRules.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "layout/LayoutModel.h"
#include "support/LayoutDump.h"

namespace {

namespace t = TileRules;
using orv::test::DumpLayout;
using orv::test::EditFixture;

t::TileGrid Grid(std::vector<double> columns, double total, double overlap, double printable) {
    t::TileGrid g;
    g.columns = std::move(columns);
    g.rows = {50};
    g.totalWidth = total;
    g.totalHeight = 50;
    g.overlapX = overlap;
    g.overlapY = overlap;
    g.printable = printable;
    return g;
}

void ExpectSizes(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], 1e-9) << "entry " << i;
    }
}

TEST(TileGrid, EnterInTheWidthEditKeepsTheColumnsSummingToTheTotal) {
    struct Case {
        const char* what;
        std::vector<double> columns;
        double total, overlap, printable;
        int k;
        double typed;
        std::vector<double> want;
    } cases[] = {
        {"a second column takes the rest", {250}, 250, 4, 160, 1, 150, {150, 100}},
        {"the first column stops at P - O/2", {250}, 250, 4, 160, 1, 170, {158, 92}},
        {"a rest under half the overlap merges", {60, 40}, 100, 4, 160, 1, 99, {100}},
        {"the first column keeps half an overlap", {60, 40}, 100, 4, 160, 1, 1, {2, 40, 58}},
        {"beyond the total the column takes what is left", {60, 40}, 100, 4, 160, 2, 70, {60, 40}},
        {"an inner column stops at P - O", {100, 100, 100}, 300, 4, 160, 2, 200, {100, 156, 44}},
        {"shrinking the middle grows a new last column",
         {100, 100, 100},
         300,
         4,
         160,
         2,
         50,
         {100, 50, 100, 50}},
        {"a short rest beside a full last column splits",
         {101, 157},
         258,
         4,
         160,
         1,
         99.5,
         {99.5, 156.5, 2}},
        {"the columns after k give way, last first",
         {100, 100, 100},
         300,
         4,
         160,
         1,
         150,
         {150, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t::TileGrid g = Grid(c.columns, c.total, c.overlap, c.printable);
        ASSERT_TRUE(t::EnterColumnWidth(g, c.k, c.typed));
        ExpectSizes(g.columns, c.want);
        EXPECT_NEAR(std::accumulate(g.columns.begin(), g.columns.end(), 0.0), c.total, 1e-9);
    }
}

TEST(TileGrid, EnterInTheHeightEditHasNoLimitAndEndsAtTheTotal) {
    t::TileGrid g = Grid({100}, 100, 4, 160);
    g.rows = {500};
    g.totalHeight = 500;
    ASSERT_TRUE(t::EnterRowHeight(g, 1, 300));  // no printable limit for rows
    ExpectSizes(g.rows, {300, 200});
    ASSERT_TRUE(t::EnterRowHeight(g, 2, 199));  // 1 left: merged, never split
    ExpectSizes(g.rows, {300, 200});
    g.rows = {100, 100, 100, 200};
    ASSERT_TRUE(t::EnterRowHeight(g, 2, 450));  // the rows after it are removed
    ExpectSizes(g.rows, {100, 400});
}

TEST(TileGrid, OverlapChangesCutColumnsToTheirLimitsAndGateOk) {
    t::TileGrid g = Grid({250}, 250, 0, 160);
    g.overlapX = 4;
    t::OverlapResult res = t::HorizontalOverlapChanged(g);
    EXPECT_TRUE(res.okEnabled);
    ExpectSizes(g.columns, {158, 92});

    g.overlapX = 250;  // the total: OK disabled, lists kept
    EXPECT_FALSE(t::HorizontalOverlapChanged(g).okEnabled);
    ExpectSizes(g.columns, {158, 92});
    g.overlapX = 81;  // more than half the printable width
    EXPECT_FALSE(t::HorizontalOverlapChanged(g).okEnabled);
    g.overlapX = 10;  // lowered again: enabled, and the last column keeps 5
    EXPECT_TRUE(t::HorizontalOverlapChanged(g).okEnabled);
    ExpectSizes(g.columns, {155, 95});

    g.rows = {49, 1};
    g.overlapY = 50;  // the total height
    EXPECT_FALSE(t::VerticalOverlapChanged(g).okEnabled);
    g.overlapY = 4;  // the short last row merges into the one before
    EXPECT_TRUE(t::VerticalOverlapChanged(g).okEnabled);
    ExpectSizes(g.rows, {50});
}

TEST(TileGrid, MoreThanAThousandColumnsKeepTheOldLists) {
    t::TileGrid g = Grid({10000}, 10000, 0, 10);
    const t::OverlapResult res = t::HorizontalOverlapChanged(g);
    EXPECT_TRUE(res.tooMany);
    ExpectSizes(g.columns, {10000});
    // 999 columns of 10 and a first of 10: Enter that would add a 1001st refuses.
    g.columns.assign(1000, 10);
    g.columns.back() = 10000 - 999 * 10;
    g.printable = 100;
    EXPECT_FALSE(t::EnterColumnWidth(g, 1, 5));
    EXPECT_EQ(g.columns.size(), 1000u);
}

TEST(TileGrid, PiecesReachHalfAnOverlapBeyondEachInnerEdge) {
    const std::vector<t::Interval> two = t::PieceIntervals({150, 100}, 4, 250);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].start, 0);
    EXPECT_DOUBLE_EQ(two[0].end, 152);
    EXPECT_DOUBLE_EQ(two[1].start, 148);
    EXPECT_DOUBLE_EQ(two[1].end, 250);
    const std::vector<t::Interval> three = t::PieceIntervals({50, 100, 50}, 4, 200);
    EXPECT_DOUBLE_EQ(three[1].start, 48);
    EXPECT_DOUBLE_EQ(three[1].end, 152);
    EXPECT_DOUBLE_EQ(three[2].start, 148);
    const std::vector<t::Interval> one = t::PieceIntervals({100}, 4, 100);
    EXPECT_DOUBLE_EQ(one[0].end, 100);
}

TEST(TilePreview, BandsHotLinesAndDragBounds) {
    const std::vector<double> cols = {50, 100, 50};  // total 200 over 400 pixels
    const std::vector<t::Band> bands = t::BoundaryBands(cols, 4, 200, 400);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].from, 95);  // 100 - 4 - 1
    EXPECT_EQ(bands[0].to, 103);
    EXPECT_EQ(bands[1].from, 295);
    const std::vector<t::Band> lines = t::BoundaryBands(cols, 0, 200, 400);
    EXPECT_EQ(lines[0].from, 99);
    EXPECT_EQ(lines[0].to, 99);
    // Hot at the band's start (48 cm -> 96 px), one pixel either side.
    EXPECT_EQ(t::HotBoundary(cols, 4, 200, 400, 97), 0);
    EXPECT_EQ(t::HotBoundary(cols, 4, 200, 400, 296), 1);
    EXPECT_EQ(t::HotBoundary(cols, 4, 200, 400, 100), -1);

    // Dragging the first boundary far right: the inner column keeps one overlap.
    std::vector<double> dragged = cols;
    t::ApplyDrag(dragged, 4, 200, 400, 0, 96, 390);
    ExpectSizes(dragged, {146, 4, 50});
    // Far left: the first column keeps half an overlap.
    dragged = cols;
    t::ApplyDrag(dragged, 4, 200, 400, 0, 96, 0);
    ExpectSizes(dragged, {2, 148, 50});
    // The last boundary: the last column keeps half an overlap, the inner one.
    dragged = cols;
    t::ApplyDrag(dragged, 4, 200, 400, 1, 296, 399);
    ExpectSizes(dragged, {50, 148, 2});
    dragged = cols;
    t::ApplyDrag(dragged, 4, 200, 400, 1, 296, 0);
    ExpectSizes(dragged, {50, 4, 146});
    // A 10-pixel move is 5 cm; the line follows the band's start.
    EXPECT_NEAR(t::DragTarget(cols, 4, 200, 400, 0, 96, 106), 53, 1e-9);
    EXPECT_EQ(t::DragLine(53, 200, 400), 105);
}

TEST(TilePreview, WindowsStandSideBySideWithinFiveSixthsOfTheScreen) {
    // 1200 x 960 screen, wide block 250 x 100: preview 1000 - 8 - 200 wide.
    const t::TileWindows w = t::PlaceTileWindows(1200, 960, 8, 30, 200, 300, 250, 100);
    EXPECT_EQ(w.clientWidth, 792);
    EXPECT_EQ(w.clientHeight, 317);
    EXPECT_EQ(w.previewX, (1200 - 800 - 200) / 2);
    EXPECT_EQ(w.dialogX, w.previewX + 800);
    EXPECT_EQ(w.previewY, (960 - 347) / 2);
    EXPECT_EQ(w.dialogY, w.previewY + (347 - 300) / 2);
    // A tall block fills the height and keeps its proportions.
    const t::TileWindows tall = t::PlaceTileWindows(1200, 960, 8, 30, 200, 300, 100, 400);
    EXPECT_EQ(tall.clientHeight, 770);
    EXPECT_EQ(tall.clientWidth, 193);
    EXPECT_EQ(t::PreviewClientHeight(500, 250, 100), 200);
}

// A block of w x h cm over a source of pw x ph pixels, selected.
PrintBlock* SourceBlock(EditFixture& f, double w, double h, int pw, int ph) {
    auto b = std::make_unique<PrintBlock>();
    b->m_dX = 1;
    b->m_dWidth = b->m_dFullWidth = w;
    b->m_dHeight = b->m_dFullHeight = h;
    b->m_rcFull = b->m_rcCrop = {0, 0, pw - 1, ph - 1};
    b->m_pImage = orv::test::MakeTestImage(pw, ph, 8, 254);
    b->m_pszFile = std::make_shared<const std::string>("src.tif");
    f.model->Placement().SetBlockPixels(*b);
    PrintBlock* p = f.model->m_pBlocks.PushFront(std::move(b));
    f.model->Editing().SelectBlock(p);
    return p;
}

TEST(TileCut, OpeningShowsOneColumnAndOneRowInTheUnit) {
    EditFixture f;
    SourceBlock(f, 250, 100, 2500, 1000);
    t::TileDialogStart s;
    ASSERT_TRUE(t::StartTileDialog(*f.model, 1, s));  // millimetres
    ExpectSizes(s.grid.columns, {2500});
    ExpectSizes(s.grid.rows, {1000});
    EXPECT_DOUBLE_EQ(s.grid.totalWidth, 2500);
    EXPECT_NEAR(s.grid.printable, f.model->Placement().PrintableWidth() * 10, 1e-9);
    EXPECT_EQ(s.title, "src.tif");
    f.model->m_pSel = nullptr;
    EXPECT_FALSE(t::StartTileDialog(*f.model, 2, s));
}

TEST(TileCut, ATwoByThreeGridIsOneTileGroupAndOneUndoStep) {
    EditFixture f;
    SourceBlock(f, 250, 90, 2500, 900);
    const std::string before = DumpLayout(*f.model);
    t::TileDialogStart s;
    ASSERT_TRUE(t::StartTileDialog(*f.model, 2, s));
    s.grid.overlapX = 4;
    s.grid.overlapY = 2;
    ASSERT_TRUE(t::EnterColumnWidth(s.grid, 1, 150));
    s.grid.rows = {30, 30, 30};
    ASSERT_TRUE(t::CutTiles(*f.model, s.grid, 2));
    ASSERT_EQ(f.model->m_pBlocks.size(), 6u);
    const PrintBlock* head = f.model->m_pSel;
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->m_pTileHead, head);
    EXPECT_NEAR(head->m_dWidth, 152, 1e-9);  // column 1 with half the overlap
    EXPECT_NEAR(head->m_dHeight, 31, 1e-9);  // row 1 with half the overlap
    EXPECT_EQ(head->m_rcCrop, (PixelRect{0, 0, 1519, 309}));
    double area = 0;
    for (const auto& b : f.model->m_pBlocks) {
        EXPECT_EQ(b->m_pTileHead, head);
        EXPECT_DOUBLE_EQ(b->m_dTileOverlapX, 4);
        EXPECT_LE(b->m_dX + b->m_dWidth,
                  f.model->Media().m_dMediaWidth - f.model->Media().m_dMediaRightMargin);
        area += b->m_dWidth * b->m_dHeight;
    }
    EXPECT_NEAR(area, (152 + 102) * (31 + 32 + 31), 1e-6);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 1);
    // The Tile dialog opened again lists the same grid.
    t::TileDialogStart again;
    ASSERT_TRUE(t::StartTileDialog(*f.model, 2, again));
    ExpectSizes(again.grid.columns, {150, 100});
    ExpectSizes(again.grid.rows, {30, 30, 30});
    const std::string tiled = DumpLayout(*f.model);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), before);
    f.model->Undo().OnEditRedo();
    EXPECT_EQ(DumpLayout(*f.model), tiled);
}

TEST(TileCut, AOneByOneGridReplacesATileGroupByOneUntiledBlock) {
    EditFixture f;
    SourceBlock(f, 120, 50, 1200, 500);
    f.SplitInTwo();
    ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
    t::TileDialogStart s;
    ASSERT_TRUE(t::StartTileDialog(*f.model, 2, s));
    s.grid.columns = {120};
    s.grid.rows = {50};
    s.grid.overlapX = 3;
    ASSERT_TRUE(t::CutTiles(*f.model, s.grid, 2));
    ASSERT_EQ(f.model->m_pBlocks.size(), 1u);
    const PrintBlock& b = *f.model->m_pSel;
    EXPECT_EQ(b.m_pTileHead, nullptr);
    EXPECT_NEAR(b.m_dWidth, 120, 1e-9);
    EXPECT_NEAR(b.m_dHeight, 50, 1e-9);
    EXPECT_EQ(b.m_rcCrop, (PixelRect{0, 0, 1199, 499}));
}

}  // namespace
