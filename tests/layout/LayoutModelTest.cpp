// The layout model's settings, placement and strips, queries and groups.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutModel.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"
#include "support/RecordingMessageSink.h"

namespace {

using orv::test::FakeImageLoader;
using orv::test::RecordingLayoutHost;

// Owns a model together with the profile, host and image loader that the model is given by
// pointer. The model is declared last, so it is destroyed first, while the three objects it points
// to still exist. Keep that order when adding members.
struct Fixture {
    using Settings = std::vector<std::pair<std::string, std::string>>;
    // The empty list is passed as Settings{} to pick the other constructor, so a default fixture
    // takes the same path with nothing written to the profile.
    Fixture() : Fixture(Settings{}) {}
    // The settings go into the profile before the model is built, because the tests read the
    // resulting values straight after construction. Anything written later would need a new model
    // to be sure of being seen.
    explicit Fixture(const Settings& settings) {
        for (const auto& [key, value] : settings) {
            profile.WriteProfileString("PrintSetting", key, value);
        }
        model = std::make_unique<CLayoutModel>(&host, &loader, &profile);
    }
    // Puts an uncropped 300 dpi block at x, y with its size in centimetres, and returns a pointer
    // to it while the model's list owns it. Each new block goes to the front, so the block added
    // last is the first one in the list. Tests that depend on list order therefore add their
    // blocks in reverse.
    PrintBlock* Add(double x, double y, double w, double h) {
        auto b = std::make_unique<PrintBlock>();
        b->m_dX = x;
        b->m_dY = y;
        b->m_dWidth = b->m_dFullWidth = w;
        b->m_dHeight = b->m_dFullHeight = h;
        b->m_dResolution = 300;
        // A 10 cm side is 10 * 300 / 2.54 = 1181.1, rounded to 1181 pixels. The pixel rectangle
        // includes its last column and row, so that side runs from 0 to 1180.
        const int pw = static_cast<int>(std::lround(w * 300 / 2.54));
        const int ph = static_cast<int>(std::lround(h * 300 / 2.54));
        b->m_rcFull = b->m_rcCrop = {0, 0, pw - 1, ph - 1};
        // The layout pixel values are set from the centimetre values, so this has to follow the
        // position and size assignments above.
        model->Placement().SetBlockPixels(*b);
        return model->m_pBlocks.PushFront(std::move(b));
    }

    CProfile profile;
    RecordingLayoutHost host;
    FakeImageLoader loader;
    std::unique_ptr<CLayoutModel> model;
};

// ---- Settings -----------------------------------------------------------------------

TEST(LayoutSettings, MediaWidthIsReadInItsStorageUnit) {
    struct Case {
        const char* metric;
        const char* width;
        double expected;
    };
    // MetricFlag chooses how the stored number is read. With 1 it is divided by ten, 1640 giving
    // 164 cm; with 3 it counts inches, 64.5 * 2.54 = 163.83 cm; with 2 it is already centimetres.
    // Text that is no number gives 164, the same width that a default fixture has.
    for (const Case& c : {Case{"1", "1640", 164}, Case{"3", "64.5", 163.83}, Case{"2", "120", 120},
                          Case{"2", "junk", 164}}) {
        SCOPED_TRACE(std::string(c.metric) + " " + c.width);
        Fixture f(Fixture::Settings{{"MetricFlag", c.metric}, {"MediaWidth", c.width}});
        EXPECT_NEAR(f.model->Media().m_dMediaWidth, c.expected, 1e-9);
    }
}

TEST(LayoutSettings, CheckBarAtBothEdgesWidensBothMediaMargins) {
    // Position 3 puts the bar at both edges, so both margins must leave room for it. The stored
    // width and distance of 8 both come out as 80 in the settings.
    Fixture f(Fixture::Settings{{"TestBarPos", "3"}, {"TestBarWidth", "8"}, {"TestBarDis", "8"}});
    EXPECT_GE(f.model->Media().m_dMediaLeftMargin, 56 - 1e-9);
    EXPECT_GE(f.model->Media().m_dMediaRightMargin, 56 - 1e-9);
    auto& marks = f.model->Marks().Settings();
    EXPECT_DOUBLE_EQ(marks.m_checkBar.dWidth, 80);
    EXPECT_DOUBLE_EQ(marks.m_checkBar.dDistance, 80);
    EXPECT_EQ(marks.m_checkBar.nPosition, 3);
    EXPECT_EQ(marks.m_checkBar.nColor, 100);
    // Position 1 widens one side. The right margin stays at its plain 1 cm, which shows that the
    // two sides are worked out separately.
    Fixture left(Fixture::Settings{{"TestBarPos", "1"}});
    EXPECT_NEAR(left.model->Media().m_dMediaLeftMargin, 56, 1e-9);  // left only
    EXPECT_NEAR(left.model->Media().m_dMediaRightMargin, 1, 1e-9);
}

TEST(LayoutSettings, LayoutResolutionFollowsScreenAndMedia) {
    Fixture f;
    // 7/8 of 1280 is 1120 pixels, and 164 cm is 64.57 inches. That gives 17.3 dots per inch, kept
    // as the whole number 17.
    EXPECT_EQ(f.model->Media().m_nLayoutDpi, 17);  // 1280 px over 7/8 of 164 cm
    // 10 * 17 / 2.54 is 66.9, which rounds to 67. The negative length must round to the mirrored
    // value, so that offsets to the left and to the right have the same size in pixels.
    EXPECT_EQ(f.model->Placement().CmToPixels(10), 67);
    EXPECT_EQ(f.model->Placement().CmToPixels(-10), -67);
    // Halves go away from zero on both sides. Adding 0.5 and rounding down would turn -2.5 into
    // -2.
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
}

TEST(LayoutSettings, CheckBarPatchesAndDisplayBudgetComeFromTheProfile) {
    Fixture f(Fixture::Settings{{"TestBarColor", "40"}, {"HighResolutionView", "1"}});
    auto& marks = f.model->Marks().Settings();
    // A fatal check, since the lines below go through this pointer.
    ASSERT_TRUE(marks.m_pBarPatchK);
    EXPECT_EQ(marks.m_pBarPatchK->m_nWidth, 10);
    EXPECT_EQ(marks.m_pBarPatchK->m_nHeight, 100);
    EXPECT_EQ(marks.m_pBarPatchK->m_nBits, 24);
    EXPECT_EQ(marks.m_pBarPatchK->m_nDpi, 300);
    // A setting of 40 percent takes 0.4 * 255 = 102 off white, leaving 153, or 0x99, in all three
    // channels. The mask drops the top byte, which is no part of the colour compared here.
    EXPECT_EQ(marks.m_pBarPatchK->GetPixelColor(5, 50) & 0xFFFFFF, 0x999999u);  // 255 - 102
    EXPECT_NE(marks.m_pBarPatchC->GetPixelColor(0, 0), marks.m_pBarPatchM->GetPixelColor(0, 0));
    EXPECT_EQ(f.model->Media().m_nDisplayBudget, 10);
    // The load limit is a global outside the model, so it is read here before the second model is
    // built with a budget of 2.
    EXPECT_EQ(g_rasterLoadLimit.load(), 10);
    Fixture plain;
    EXPECT_EQ(plain.model->Media().m_nDisplayBudget, 2);
}

// ---- Placement and strips ---------------------------------------------------------------

TEST(LayoutPlacement, EdgeCases) {
    // One placement situation. The check returns void because the fatal gtest assertions need
    // that. A fatal failure then leaves just that check, and the loop goes on with the next case.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> check;
    };
    const std::vector<Case> cases = {
        {"first block on empty media stands at the left margin",
         [](Fixture& f) {
             PrintBlock b;
             b.m_dWidth = 10;
             b.m_dHeight = 10;
             double x = 0, y = 0;
             // The block is a local that is not in the model's list. AutoPlaceBlock hands the
             // place back through x and y, and the expected x of 1 is the default left margin.
             f.model->Placement().AutoPlaceBlock(x, y, b, nullptr);
             EXPECT_DOUBLE_EQ(x, 1);
             EXPECT_DOUBLE_EQ(y, 0);
         }},
        {"a 2 cm image margin places at x 2, empty or not",
         [](Fixture& f) {
             PrintBlock b;
             b.m_dWidth = 10;
             b.m_dHeight = 10;
             // The image margin is not added to the media margin: the block lands at 2, not at 1 +
             // 2 = 3.
             b.m_dMarginLeft = 2;
             double x = 0, y = 0;
             f.model->Placement().AutoPlaceBlock(x, y, b, nullptr);
             EXPECT_DOUBLE_EQ(x, 2);
             // The added block covers 100 to 110, so 2 to 12 is still free and the answer must be
             // the same as on empty media.
             f.Add(100, 0, 10, 10);
             f.model->Placement().AutoPlaceBlock(x, y, b, nullptr);
             EXPECT_DOUBLE_EQ(x, 2);
             EXPECT_DOUBLE_EQ(y, 0);
         }},
        {"blocks fill a row from the left, then the next row",
         [](Fixture& f) {
             f.Add(1, 0, 100, 10);
             // The layout length is in layout pixels. At 17 dpi, 1000 of them are about 149 cm,
             // which leaves room for a second row without making the layout longer.
             f.model->Media().m_nLayoutLength = 1000;
             PrintBlock b;
             b.m_dWidth = 50;
             b.m_dHeight = 10;
             double x = 0, y = 0;
             f.model->Placement().AutoPlaceBlock(x, y, b, nullptr);
             // The printable band ends at 164 - 1 = 163 cm. The 50 cm block fits after the first
             // one, ending at 151. The 80 cm block would end at 181, so it starts a new row at the
             // left margin.
             EXPECT_DOUBLE_EQ(x, 101);
             EXPECT_DOUBLE_EQ(y, 0);
             b.m_dWidth = 80;
             f.model->Placement().AutoPlaceBlock(x, y, b, nullptr);
             EXPECT_DOUBLE_EQ(x, 1);
             EXPECT_NEAR(y, 10.1, 1e-9);  // a shared edge counts as meeting
         }},
        {"touching boxes and an overlap of 0.00001 cm are no overlap",
         [](Fixture& f) {
             f.Add(1, 0, 10, 10);
             PrintBlock* b = f.Add(11, 0, 10, 10);
             EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*b), 0);
             // The tolerance lies between the two distances tried here: 0.00001 cm passes as
             // touching and 0.0001 cm counts as an overlap. Positions that come out of
             // floating-point sums need this slack.
             b->m_dX = 11 - 0.00001;
             EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*b), 0);
             b->m_dX = 11 - 0.0001;
             EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*b), 1);
             // At y 20 the block is clear of the other one, which ends at 10. The 1 therefore
             // comes from leaving the band, so a nonzero result does not always mean that another
             // block was hit.
             b->m_dX = 0.5;  // left of the printable band
             b->m_dY = 20;
             EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*b), 1);
         }},
        {"no room within the layout: 1 cm below its end, the layout grows",
         [](Fixture& f) {
             // From 1 to 163 cm this block takes the whole printable width, so there is no free
             // place beside it.
             f.Add(1, 0, 162, 40);
             f.model->Media().m_nLayoutLength = f.model->Placement().CmToPixels(30);
             // Read back instead of using 30, because the length is stored in whole pixels and 30
             // cm becomes 201 of them.
             const double length = f.model->Placement().LayoutLengthCm();
             PrintBlock b;
             b.m_dWidth = 10;
             b.m_dHeight = 10;
             double x = 0, y = 0;
             f.model->Placement().AutoPlaceBlock(x, y, b, nullptr);
             EXPECT_DOUBLE_EQ(x, 1);
             EXPECT_DOUBLE_EQ(y, length + 1);
             // The block starts 1 cm below the old end and is 10 cm high, so its bottom is at
             // length + 11. The layout gets 10 more pixels beyond that, and the fraction is cut
             // off.
             EXPECT_EQ(f.model->Media().m_nLayoutLength,
                       static_cast<int>((length + 11) * f.model->Media().m_nLayoutDpi / 2.54 + 10));
         }},
        {"300 cm on 160 cm with 5 cm overlap: 0-160 and 155-end",
         [](Fixture& f) {
             // With 1 cm margins on both sides this leaves a printable width of exactly 160 cm.
             f.model->Media().m_dMediaWidth = 162;
             PrintBlock* b = f.Add(1, 0, 160, 20);
             b->m_dFullWidth = 300;
             b->m_rcFull = b->m_rcCrop = {0, 0, 35432, 2361};  // 300 cm at 300 dpi
             f.model->RepeatCrop().AutoTileBlock(*b);
             ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
             // The cut adds one block at the front of the list for the left strip, and the block
             // passed in becomes the right one. Both name that block as head, which is how the
             // strips are known to belong together.
             PrintBlock* first = f.model->m_pBlocks.front();
             EXPECT_EQ(first->m_pTileHead, b);
             EXPECT_EQ(b->m_pTileHead, b);
             EXPECT_EQ(first->m_rcCrop.left, 0);
             EXPECT_NEAR(first->m_dWidth, 160, 0.01);
             // The second strip starts at 160 - 5 = 155 cm and runs to the image's last pixel, so
             // it is 300 - 155 = 145 cm wide. Cuts fall on whole source pixels of about 0.0085 cm,
             // hence the tolerance of 0.01.
             EXPECT_NEAR(b->m_rcCrop.left * 2.54 / 300, 155, 0.01);
             EXPECT_EQ(b->m_rcCrop.right, 35432);
             EXPECT_NEAR(b->m_dWidth, 145, 0.01);
             EXPECT_DOUBLE_EQ(first->m_dTileOverlapX, 5);
             EXPECT_EQ(f.model->RepeatCrop().CountTileGroupBlocks(*b), 2);
             const TileLayout tiles = f.model->RepeatCrop().ComputeTileLayout(*b);
             ASSERT_EQ(tiles.columns.size(), 2u);
             // The column sizes add up to the image width, so the 5 cm overlap is not counted
             // twice in them.
             EXPECT_NEAR(tiles.columns[0].dSize + tiles.columns[1].dSize, 300, 0.02);
         }},
        {"an image exactly as wide as the printable width is not cut",
         [](Fixture& f) {
             // 162 is the default media width of 164 less the two 1 cm margins. The limit itself
             // still fits, and an uncut block has no tile head.
             PrintBlock* b = f.Add(1, 0, 162, 20);
             f.model->RepeatCrop().AutoTileBlock(*b);
             EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
             EXPECT_EQ(b->m_pTileHead, nullptr);
         }},
        {"a clone of a tiled block heads its own tile group",
         [](Fixture& f) {
             PrintBlock* b = f.Add(1, 0, 10, 10);
             // Makes the block a strip group of one. If the clone kept this pointer it would count
             // as a strip of the original, so it must point to itself and also leave group 1.
             b->m_pTileHead = b;
             b->m_nGroup = 1;
             f.model->m_nGroupCount = 1;
             PrintBlock* c = f.model->Editing().CloneBlock(*b, nullptr, false);
             EXPECT_EQ(c->m_pTileHead, c);
             EXPECT_EQ(c->m_nGroup, 0);
             EXPECT_EQ(f.model->m_pBlocks.front(), c);
             // The clone must not stay on top of the original, so its own place has to be clear.
             EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*c), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for every case, since the checks change the media width, layout length and
        // block list.
        Fixture f;
        c.check(f);
    }
}

TEST(LayoutPlacement, DroppedBlockGoesToTheCheaperSideOfTheBlockItHits) {
    // The place where a block is dropped and where it must end up. In each case one coordinate
    // stays as dropped and the other moves clear of the block hit. For the drop at x 3, the free
    // place on the left would begin at 10 - 10 = 0, outside the 1 cm margin, so it goes to the
    // right.
    struct Case {
        double x, y;
        double expectX, expectY;
    };
    // The block hit covers 10 .. 30 by 0 .. 20 cm; the dropped one is 10 x 10.
    for (const Case& c : {Case{12, 5, 12, 20.01}, Case{25, 2, 30, 2}, Case{3, 2, 30.01, 2}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Fixture f;
        PrintBlock* o = f.Add(10, 0, 20, 20);
        PrintBlock* s = f.Add(c.x, c.y, 10, 10);
        // PlaceBesideBlock is given numbers and the block that was hit, not the block to move. It
        // moves the selected one, so the selection has to be set first.
        f.model->m_pSel = s;
        EXPECT_EQ(f.model->Placement().PlaceBesideBlock(c.x, c.y, 10, 10, 0, 0, *o), 1);
        EXPECT_NEAR(s->m_dX, c.expectX, 1e-9);
        EXPECT_NEAR(s->m_dY, c.expectY, 1e-9);
        EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*s), 0);
    }
}

TEST(LayoutPlacement, StripStepOfZeroCutsWithoutOverlapAndWarns) {
    orv::RecordingMessageSink sink;
    // Declared after the sink and before the fixture, so it is in place while the model works and
    // ends before the sink does.
    orv::ScopedMessageSink scope(&sink);
    Fixture f(Fixture::Settings{{"AutoTileOverlap", "170"}});
    PrintBlock* b = f.Add(1, 0, 162, 20);
    b->m_dFullWidth = 400;
    b->m_rcFull = b->m_rcCrop = {0, 0, 47243, 2361};
    f.model->RepeatCrop().AutoTileBlock(*b);
    // Without overlap the strips are 162, 162 and 76 cm, which makes 400 in three blocks. The
    // single message shows that the warning is given once for the whole cut, not once per strip.
    EXPECT_EQ(f.model->m_pBlocks.size(), 3u);
    ASSERT_EQ(sink.Messages().size(), 1u);
}

// ---- Queries -----------------------------------------------------------------------------

TEST(LayoutQueries, MapBlockRectOfTheWholeExtentGivesTheWholeCropInEveryTurn) {
    for (int rotation : {0, 90, 180, 270}) {
        for (int mirror : {0, 1}) {
            SCOPED_TRACE(std::to_string(rotation) + (mirror ? " mirrored" : ""));
            Fixture f;
            PrintBlock b;
            b.m_nRotation = rotation;
            b.m_bMirror = mirror;
            b.m_rcFull = {0, 0, 99, 49};  // 10 x 5 cm of source at 25.4 dpi
            // A quarter turn swaps the printed sides, so the 10 x 5 cm source becomes an extent of
            // 5 x 10. The pixel rectangles stay in the unturned source.
            const bool turned = rotation == 90 || rotation == 270;
            b.m_dFullWidth = turned ? 5 : 10;
            b.m_dFullHeight = turned ? 10 : 5;
            // The arguments are left, right, top, bottom in printed centimetres. Taking the whole
            // extent must give back every source pixel whatever the turn or mirroring, with no
            // pixel lost at an edge by rounding.
            f.model->RepeatCrop().MapBlockRect(b, 0, b.m_dFullWidth, 0, b.m_dFullHeight);
            EXPECT_EQ(b.m_rcCrop, (PixelRect{0, 0, 99, 49}));
            EXPECT_DOUBLE_EQ(b.m_dWidth, b.m_dFullWidth);
            EXPECT_DOUBLE_EQ(b.m_dHeight, b.m_dFullHeight);
            // Starting from -1 shows that the zeros below were really written.
            double x = -1, y = -1;
            f.model->RepeatCrop().GetBlockSize(b, x, y);
            EXPECT_DOUBLE_EQ(x, 0);
            EXPECT_DOUBLE_EQ(y, 0);
            // Narrower than one source pixel: no width.
            f.model->RepeatCrop().MapBlockRect(b, 0, 0.01, 0, b.m_dFullHeight);
            // 0.01 cm is a tenth of a source pixel here. The width becomes 0 instead of being
            // raised to one pixel, and the height is worked out on its own.
            EXPECT_DOUBLE_EQ(b.m_dWidth, 0);
            EXPECT_GT(b.m_dHeight, 0);
        }
    }
}

TEST(LayoutQueries, CropOffsetsAreMeasuredInTheirReferenceExtent) {
    Fixture f;
    PrintBlock b;
    b.m_rcFull = {0, 0, 100, 50};
    b.m_dFullWidth = 10;
    b.m_dFullHeight = 5;
    b.m_rcCrop = {20, 10, 100, 50};
    double x = 0, y = 0;
    f.model->RepeatCrop().GetBlockSize(b, x, y);
    // 20 of 100 pixels on a 10 cm width is 2 cm, and 10 of 50 on 5 cm is 1 cm. The extent is right
    // minus left, without the extra pixel of an inclusive count.
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_DOUBLE_EQ(y, 1);
    b.m_bMirror = 1;  // the shown part sits at the other end of the image
    f.model->RepeatCrop().GetBlockSize(b, x, y);
    EXPECT_DOUBLE_EQ(x, 0);
    b.m_bMirror = 0;
    b.m_nRotation = 90;
    f.model->RepeatCrop().GetBlockSize(b, x, y);
    // Turned by 90 degrees, x is measured from the crop's bottom edge, which meets the image's
    // edge, so it is 0. The source's left offset now runs down: 20/100 of the 5 cm height is 1 cm.
    EXPECT_DOUBLE_EQ(x, 0);
    EXPECT_DOUBLE_EQ(y, 1);

    PrintBlock cropped;
    cropped.m_rcUncropped = {0, 0, 200, 100};
    cropped.m_dUncroppedWidth = 20;
    cropped.m_dUncroppedHeight = 10;
    cropped.m_rcFull = {50, 25, 200, 100};
    // Here the reference is the uncropped image, not the full rectangle: 50/200 of 20 cm is 5, and
    // 25/100 of 10 cm is 2.5.
    f.model->RepeatCrop().GetBlockPrintSize(cropped, x, y);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 2.5);
}

TEST(LayoutQueries, LayoutAreaInSquareMetres) {
    Fixture f;
    EXPECT_DOUBLE_EQ(f.model->Placement().GetLayoutArea(), 0);
    f.Add(1, 0, 100, 200);
    // 100 x 200 cm is 1 m by 2 m. Taking the media width of 164 cm instead would give 3.28.
    EXPECT_DOUBLE_EQ(f.model->Placement().GetLayoutArea(), 2);
}

TEST(LayoutQueries, PictureBoxRectIsReportedOnlyForAFrameThatCanPrint) {
    Fixture f(
        Fixture::Settings{{"PictureBoxLeft", "1"}, {"PictureBoxTop", "1"}, {"MiaoBian", "1"}});
    PrintBlock* b = f.Add(10, 10, 5, 5);
    double x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    EXPECT_EQ(f.model->Marks().GetPictureBoxRect(*b, x0, x1, y0, y1), 0);  // flag off
    b->m_bPictureBox = 1;
    EXPECT_EQ(f.model->Marks().GetPictureBoxRect(*b, x0, x1, y0, y1), 1);
    // The rectangle is the block's own box from 10 to 15. The frame's 1 cm width is not added to
    // it.
    EXPECT_DOUBLE_EQ(x0, 10);
    EXPECT_DOUBLE_EQ(x1, 15);
    EXPECT_DOUBLE_EQ(y1, 15);
    auto& marks = f.model->Marks().Settings();
    marks.m_nPictureBoxInkValue = 0;
    EXPECT_EQ(f.model->Marks().GetPictureBoxRect(*b, x0, x1, y0, y1), 0);
    // The ink value is restored before the widths are cleared, so that each refusal has a single
    // cause.
    marks.m_nPictureBoxInkValue = 100;
    marks.m_dPictureBoxLeft = marks.m_dPictureBoxTop = 0;
    x0 = -7;
    EXPECT_EQ(f.model->Marks().GetPictureBoxRect(*b, x0, x1, y0, y1), 0);
    EXPECT_DOUBLE_EQ(x0, -7);  // untouched
}

// ---- Groups -----------------------------------------------------------------------------

TEST(LayoutGroups, GroupingNestsAndUngroupingRestoresTheParts) {
    // Added from right to left, so the list reads a, b, c from its front.
    Fixture f;
    PrintBlock* c = f.Add(50, 0, 10, 10);
    PrintBlock* b = f.Add(30, 0, 10, 10);
    PrintBlock* a = f.Add(10, 0, 10, 10);
    f.model->m_multiSel = {a, b};
    f.model->Placement().GroupSelection();
    // Names a but not b. Because a stands for all of group 1, b must move into group 2 as well,
    // and both keep 1 as the earlier group to return to. c was in no group, so its list stays
    // empty.
    f.model->m_multiSel = {a, c};
    f.model->Placement().GroupSelection();
    EXPECT_EQ(f.model->m_nGroupCount, 2);
    EXPECT_EQ(a->m_nGroup, 2);
    EXPECT_EQ(b->m_nGroup, 2);
    EXPECT_EQ(a->m_pEarlierGroups, std::vector<int>{1});
    EXPECT_EQ(b->m_pEarlierGroups, std::vector<int>{1});
    EXPECT_EQ(c->m_nGroup, 2);
    EXPECT_TRUE(c->m_pEarlierGroups.empty());
    EXPECT_EQ(f.model->m_pSelGroup, c);

    double l = 0, r = 0, t = 0, bt = 0;
    EXPECT_EQ(f.model->Placement().GetBlockBound(*c, l, r, t, bt, false), a);
    EXPECT_DOUBLE_EQ(l, 10);
    // The bound asked for c spans the whole group, from a's left edge at 10 to c's right edge at
    // 60.
    EXPECT_DOUBLE_EQ(r, 60);

    f.model->m_pSelGroup = c;
    // Undoes just the outer grouping: a and b go back to the 1 they had stored, while c has
    // nothing stored and becomes 0.
    f.model->Placement().UngroupSelection();
    EXPECT_EQ(f.model->m_nGroupCount, 1);
    EXPECT_EQ(a->m_nGroup, 1);
    EXPECT_EQ(b->m_nGroup, 1);
    EXPECT_EQ(c->m_nGroup, 0);
    EXPECT_EQ(f.model->m_nMultiSel, 2);  // group 1 once, C once
}

TEST(LayoutGroups, RemovingAGroupRenumbersEveryHigherNumber) {
    Fixture f;
    PrintBlock* g3 = f.Add(10, 0, 5, 5);
    g3->m_nGroup = 3;
    g3->m_pEarlierGroups = {1};
    PrintBlock* g1 = f.Add(20, 0, 5, 5);
    g1->m_nGroup = 1;
    PrintBlock* nested = f.Add(30, 0, 5, 5);
    nested->m_nGroup = 3;
    nested->m_pEarlierGroups = {3, 2, 1};  // only leading numbers above 2 move
    // With number 2 gone, 3 becomes 2 and 1 stays, so the numbers in use remain without a gap.
    f.model->Placement().RenumberGroups(2);
    EXPECT_EQ(g3->m_nGroup, 2);
    EXPECT_EQ(g3->m_pEarlierGroups, std::vector<int>{1});
    EXPECT_EQ(g1->m_nGroup, 1);
    EXPECT_EQ(nested->m_pEarlierGroups, (std::vector<int>{2, 2, 1}));
    // One block for each group in list order. The front block is in group 2, so that group comes
    // first, and g3 adds no second entry for it.
    const auto reps = f.model->Placement().GetGroupRepresentatives();
    ASSERT_EQ(reps.size(), 2u);
    EXPECT_EQ(reps[0]->m_nGroup, 2);
    EXPECT_EQ(reps[1]->m_nGroup, 1);
}

TEST(LayoutGroups, FramedRepeatSetIsBoundAsOneBox) {
    Fixture f(Fixture::Settings{{"PictureBoxLeft", "1"},
                                {"PictureBoxRight", "1"},
                                {"PictureBoxTop", "1"},
                                {"PictureBoxBottom", "1"}});
    PrintBlock* right = f.Add(15, 10, 5, 5);
    PrintBlock* left = f.Add(10, 10, 5, 5);
    for (PrintBlock* b : {left, right}) {
        b->m_bRepeat = 1;
        b->m_nGroup = 1;
    }
    // The group numbers above were set by hand, so the count has to be brought into line with
    // them.
    f.model->m_nGroupCount = 1;
    left->m_bPictureBox = 1;
    // Both queries accept any member. Asked from the right block, the anchor is still the left
    // one, and the last block is found from the left.
    EXPECT_EQ(f.model->RepeatCrop().GetRepeatSetAnchor(right), left);
    EXPECT_EQ(f.model->RepeatCrop().GetRepeatSetLastBlock(*left), right);
    EXPECT_EQ(f.model->RepeatCrop().IsPlainRepeatSet(*right), 1);
    double l = 0, r = 0, t = 0, bt = 0;
    f.model->Placement().GetBlockBound(*left, l, r, t, bt, true);
    // With the last argument true the 1 cm frame is counted around the whole set: 10 - 1 = 9 and
    // 20 + 1 = 21. The flag on the left block is enough for this, and no frame is drawn into the
    // middle at 15.
    EXPECT_DOUBLE_EQ(l, 9);
    EXPECT_DOUBLE_EQ(r, 21);
    EXPECT_DOUBLE_EQ(t, 9);
    EXPECT_DOUBLE_EQ(bt, 16);
    f.model->Placement().GetBlockBound(*left, l, r, t, bt, false);
    EXPECT_DOUBLE_EQ(l, 10);
    EXPECT_DOUBLE_EQ(r, 20);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    f.model->Placement().GetGroupExtent(*right, x0, x1, y0, y1);
    EXPECT_DOUBLE_EQ(x0, 10);
    EXPECT_DOUBLE_EQ(x1, 20);
    EXPECT_EQ(f.model->Marks().GetPictureBoxRect(*left, x0, x1, y0, y1), 1);
    EXPECT_DOUBLE_EQ(x1, 20);
    // One member with an earlier group makes the set no longer plain, even when the question is
    // put to the other member.
    right->m_pEarlierGroups = {1};
    EXPECT_EQ(f.model->RepeatCrop().IsPlainRepeatSet(*left), 0);

    // A group moves as one and is kept within the printable width.
    f.model->m_pSelGroup = left;
    right->m_pEarlierGroups.clear();
    // No block is passed: the move applies to the group of m_pSelGroup. Checking x on one member
    // and y on the other shows that both moved.
    f.model->Placement().MoveGroup(2, 3, true);
    EXPECT_DOUBLE_EQ(left->m_dX, 12);
    EXPECT_DOUBLE_EQ(right->m_dY, 13);
    EXPECT_DOUBLE_EQ(f.model->Placement().ClampGroupMoveX(200, 10), 162);
    EXPECT_DOUBLE_EQ(f.model->Placement().ClampGroupMoveX(20, 10), 20);
    EXPECT_EQ(f.model->Placement().IsGroupAnchorWhole(), 1);
}

}  // namespace
