// Repeat sets: tile geometry for straight, brick and drop repeats, the
// re-repeat prefill, the refusals and the enabling.
#include "layout/LayoutRepeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "layout/LayoutFraming.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/LayoutDump.h"
#include "support/LayoutTestModel.h"
#include "support/RecordingMessageSink.h"

namespace {

// A 10 x 10 cm picture of 1181 x 1181 pixels at 300 dpi.
struct RepeatFixture : orv::test::LayoutTestModel {
    // Fills in the repeat values as the dialog would and applies them. The starting values come
    // from the current selection and are used without a check for an empty result, so a repeatable
    // block or set must be selected first. The result is false when the values are refused.
    bool Repeat(double w, double h, int num, int den, int vertical) {
        RepeatDialogValues v = *LayoutRepeat::PrepareDialog(*model);
        v.dWidth = w;
        v.dHeight = h;
        v.nNumerator = num;
        v.nDenominator = den;
        v.bVertical = vertical;
        return LayoutRepeat::ApplyRepeat(*model, v);
    }

    // Every block relative to the set's top-left corner: x, y, w, h and the
    // crop's left and top, sorted by row then column.
    using Tile = std::tuple<double, double, double, double, int, int>;
    // Describes the layout independently of where the set stands. The tuple holds y before x, so a
    // plain sort gives rows first and columns within a row. With no blocks the result is empty.
    std::vector<Tile> Tiles() const {
        double x0 = 1e300, y0 = 1e300;
        for (const auto& b : model->m_pBlocks) {
            x0 = std::min(x0, b->m_dX);
            y0 = std::min(y0, b->m_dY);
        }
        std::vector<Tile> out;
        // Cuts fall on whole pixels of about 0.0085 cm, so a half tile is not exactly 5 cm.
        // Rounding to 0.01 lets the lists be compared for equality.
        auto r2 = [](double v) { return std::round(v * 100) / 100; };
        for (const auto& b : model->m_pBlocks) {
            out.emplace_back(r2(b->m_dY - y0), r2(b->m_dX - x0), r2(b->m_dWidth), r2(b->m_dHeight),
                             b->m_rcCrop.left, b->m_rcCrop.top);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(LayoutRepeat, LaysStraightBrickAndDropRepeats) {
    using Tile = RepeatFixture::Tile;
    struct Case {
        const char* name;
        int num, den, vertical;
        std::vector<Tile> expected;  // y, x, w, h, crop left, crop top
    };
    // The area is 25 x 20 cm and the tile 10 x 10, so a straight row is 10 + 10 + 5. The half
    // brick shifts row 1 by 5 cm, giving 5 + 10 + 10, and its first piece starts at pixel 591,
    // half of 1181 rounded up. The half drop does the same downwards in the middle column, which
    // becomes 5 + 10 + 5 and makes seven pieces instead of six.
    const std::vector<Case> cases = {
        {"straight",
         1,
         1,
         0,
         {{0, 0, 10, 10, 0, 0},
          {0, 10, 10, 10, 0, 0},
          {0, 20, 5, 10, 0, 0},
          {10, 0, 10, 10, 0, 0},
          {10, 10, 10, 10, 0, 0},
          {10, 20, 5, 10, 0, 0}}},
        {"half brick: row 1 starts with the right half",
         1,
         2,
         0,
         {{0, 0, 10, 10, 0, 0},
          {0, 10, 10, 10, 0, 0},
          {0, 20, 5, 10, 0, 0},
          {10, 0, 5, 10, 591, 0},
          {10, 5, 10, 10, 0, 0},
          {10, 15, 10, 10, 0, 0}}},
        {"half drop: column 1 starts with the bottom half",
         1,
         2,
         1,
         {{0, 0, 10, 10, 0, 0},
          {0, 10, 10, 5, 0, 591},
          {0, 20, 5, 10, 0, 0},
          {5, 10, 10, 10, 0, 0},
          {10, 0, 10, 10, 0, 0},
          {10, 20, 5, 10, 0, 0},
          {15, 10, 10, 5, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepeatFixture f;
        PrintBlock* s = f.Add(20, 20, 10, 10);
        f.model->Editing().SelectBlock(s);
        ASSERT_TRUE(f.Repeat(25, 20, c.num, c.den, c.vertical));
        EXPECT_EQ(f.Tiles(), c.expected);
        // The block that was repeated stays in the layout as a member of its set. The selection
        // passes from the single block to the group, so a second repeat can follow without
        // selecting again.
        EXPECT_EQ(f.model->m_pSelGroup, s);
        EXPECT_EQ(f.model->m_pSel, nullptr);
        for (const auto& b : f.model->m_pBlocks) {
            EXPECT_EQ(b->m_nGroup, 1);
            EXPECT_EQ(b->m_bRepeat, 1);
            // The copies share the source's image instead of holding their own.
            EXPECT_EQ(b->m_pImage, s->m_pImage);
            EXPECT_EQ(b->m_nWidth, f.model->Placement().CmToPixels(b->m_dWidth));
        }
        // The right-hand 5 cm pieces show the left half of the picture.
        for (const auto& b : f.model->m_pBlocks) {
            if (std::fabs(b->m_dWidth - 5) < 1e-9 && b->m_rcCrop.left == 0) {
                // Pixels 0 to 590 are the left half, and the brick row's right half begins at 591.
                // The two halves meet without a lost or doubled pixel.
                EXPECT_EQ(b->m_rcCrop.right, 590);
            }
        }
    }
}

TEST(LayoutRepeat, OneTileAreaMakesNoCopyAndNoGroup) {
    RepeatFixture f;
    PrintBlock* s = f.Add(20, 20, 10, 10);
    f.model->Editing().SelectBlock(s);
    // The area equals one tile. The block is still marked as repeated, but a group of one is not
    // made and no group number is used up.
    ASSERT_TRUE(f.Repeat(10, 10, 1, 1, 0));
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
    EXPECT_EQ(s->m_nGroup, 0);
    EXPECT_EQ(s->m_bRepeat, 1);
    EXPECT_EQ(f.model->m_nGroupCount, 0);
}

TEST(LayoutRepeat, ReRepeatPrefillFindsTheShift) {
    struct Case {
        int num, den, vertical;
        int expectNum, expectDen, expectVertical;
    };
    // The first three values are applied and the last three must be found again. On a 10 cm tile,
    // 1/4 is a shift of 2.5 cm and 3/4 one of 7.5 cm, so the larger shift must not be reported as
    // its complement.
    for (const Case& c : {Case{1, 2, 0, 1, 2, 0}, Case{1, 4, 0, 1, 4, 0}, Case{3, 4, 0, 3, 4, 0},
                          Case{1, 2, 1, 1, 2, 1}, Case{1, 1, 0, 1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den << " v" << c.vertical);
        RepeatFixture f;
        PrintBlock* s = f.Add(20, 20, 10, 10);
        f.model->Editing().SelectBlock(s);
        ASSERT_TRUE(f.Repeat(40, 40, c.num, c.den, c.vertical));
        // Reads the set that the first repeat left selected.
        const auto v = LayoutRepeat::PrepareDialog(*f.model);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->nNumerator, c.expectNum);
        EXPECT_EQ(v->nDenominator, c.expectDen);
        EXPECT_EQ(v->bVertical, c.expectVertical);
        EXPECT_DOUBLE_EQ(v->dWidth, 40);
        EXPECT_DOUBLE_EQ(v->dHeight, 40);
        EXPECT_NEAR(v->dHorizontalCount, 4, 0.001);  // cut pieces end on whole pixels
        EXPECT_DOUBLE_EQ(v->dTileWidth, 10);
        // The default media width of 164 cm less a 1 cm margin on both sides.
        EXPECT_DOUBLE_EQ(v->dUsableWidth, 162);
    }
}

TEST(LayoutRepeat, ReRepeatReplacesTheSet) {
    RepeatFixture f;
    PrintBlock* s = f.Add(20, 20, 10, 10);
    f.model->Editing().SelectBlock(s);
    ASSERT_TRUE(f.Repeat(40, 30, 1, 2, 0));
    // Rows 0 and 2 hold four tiles, and the shifted row holds five pieces, so there are 13 blocks.
    // Ending with 4 below shows that the old set was removed and not added to.
    ASSERT_GT(f.model->m_pBlocks.size(), 10u);
    ASSERT_TRUE(f.Repeat(20, 20, 1, 1, 0));
    EXPECT_EQ(f.model->m_pBlocks.size(), 4u);
    const auto tiles = f.Tiles();
    for (const auto& t : tiles) {
        EXPECT_DOUBLE_EQ(std::get<2>(t), 10);
        EXPECT_DOUBLE_EQ(std::get<3>(t), 10);
    }
    // The new set takes number 1 again, so repeated use does not make the numbers grow.
    EXPECT_EQ(f.model->m_pSelGroup->m_nGroup, 1);
}

TEST(LayoutRepeat, BadValuesChangeNothing) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    struct Case {
        double w, h;
        std::string message;
    };
    // Comparisons with a NaN are false, so a check for "smaller than the minimum" alone would let
    // it through. Infinity passes such a check too, and both must be refused before a tile count
    // is worked out from them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{0.005, 10, kImageTooSmall}, Case{10, 0, kImageTooSmall},
                          Case{nan, 10, kImageTooSmall},
                          Case{std::numeric_limits<double>::infinity(), 10, kImageTooSmall},
                          Case{160, 1000, LoadString(kStrTooManyRepeatTiles)}}) {
        SCOPED_TRACE(c.message + " " + std::to_string(c.w));
        // The sink outlives the passes of this loop, so it is emptied for the count of one message
        // to hold for each case.
        sink.Clear();
        RepeatFixture f;
        PrintBlock* s = f.Add(2, 2, 0.5, 0.5);  // 160 x 1000 cm: 320 x 2000 tiles
        f.model->Editing().SelectBlock(s);
        EXPECT_FALSE(f.Repeat(c.w, c.h, 1, 1, 0));
        EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
        // A refusal must come before the first change: no copies, no modified mark and no repeat
        // flag on the block.
        EXPECT_EQ(f.model->m_bModified, 0);
        EXPECT_EQ(s->m_bRepeat, 0);
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0].text, c.message);
    }
}

TEST(LayoutRepeat, NarrowPieceRepeatsFullTilesAcrossAndItsOwnWidthDown) {
    for (int vertical : {0, 1}) {
        SCOPED_TRACE(vertical);
        RepeatFixture f;
        PrintBlock* s = f.Add(20, 20, 10, 10);
        LayoutRepeat::MapBlockCropRect(*f.model, *s, 0, 0, 4, 10);  // a cut piece
        // The crop has changed the size, so the layout pixels are set again to match.
        f.model->Placement().SetBlockPixels(*s);
        ASSERT_NEAR(s->m_dWidth, 4, 0.01);
        f.model->Editing().SelectBlock(s);
        const double pieceWidth = s->m_dWidth;  // 4 cm to a whole source pixel
        // The cut piece is 4 cm only to the nearest source pixel. Five times its measured width
        // gives exactly five pieces, where a plain 20 could leave a sliver at the end. In the
        // other direction, 20 cm holds two full 10 cm tiles although the selected piece is
        // narrower.
        ASSERT_TRUE(f.Repeat(vertical ? 5 * pieceWidth : 20, 10, 1, 1, vertical));
        for (const auto& b : f.model->m_pBlocks) {
            EXPECT_NEAR(b->m_dWidth, vertical ? pieceWidth : 10, 1e-9);
        }
        EXPECT_EQ(f.model->m_pBlocks.size(), vertical ? 5u : 2u);
    }
}

TEST(LayoutRepeat, RepeatIsOfferedForWholePlainSetsAndUntiledBlocks) {
    RepeatFixture f;
    PrintBlock* s = f.Add(20, 20, 10, 10);
    f.model->Editing().SelectBlock(s);
    EXPECT_TRUE(LayoutRepeat::CanRepeat(*f.model));
    PrintBlock bar;
    s->m_pColorBar = &bar;
    EXPECT_FALSE(LayoutRepeat::CanRepeat(*f.model));
    // The bar is a local that is destroyed before the fixture, so the block must not go on
    // pointing to it. Clearing it also lets the repeat below be offered again.
    s->m_pColorBar = nullptr;
    ASSERT_TRUE(f.Repeat(25, 20, 1, 2, 0));
    EXPECT_TRUE(LayoutRepeat::CanRepeat(*f.model));
    // The top-left member cut narrower than its picture: no re-repeat.
    s->m_dWidth = 8;
    EXPECT_FALSE(LayoutRepeat::CanRepeat(*f.model));
    // Back to the full width, so that the earlier group alone decides the next answer.
    s->m_dWidth = 10;
    s->m_pEarlierGroups.push_back(3);
    EXPECT_FALSE(LayoutRepeat::CanRepeat(*f.model));
}

TEST(LayoutRepeat, RatioOfNoFiniteSizeIsNotFound) {
    RepeatFixture f;
    PrintBlock* a = f.Add(0, 0, 10, 10);
    PrintBlock* b = f.Add(0, 10, 0, 10);  // below, no width
    a->m_nGroup = b->m_nGroup = 1;
    // The 7s are markers. The first call has to divide 10 by a width of 0, finds no ratio and must
    // leave them as they are.
    std::int32_t v = 7, n = 7, d = 7;
    EXPECT_FALSE(LayoutRepeat::FindRepeatRatio(*f.model, *a, v, n, d));
    EXPECT_EQ(n, 7);
    b->m_dWidth = 3;  // 10 / 3: 3.333.. x 3 = 10
    EXPECT_TRUE(LayoutRepeat::FindRepeatRatio(*f.model, *a, v, n, d));
    // The lower block starts at the same x and is 3 cm wide against a tile of 10, so its row is
    // shifted by 3/10. The direction 0 means that rows are shifted, not columns.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 10);
    EXPECT_EQ(v, 0);
}

// Each command is one step: undo brings back the layout before it, redo the
// one after it.
TEST(LayoutRepeatUndo, RepeatMarginAndFrameStepsGoBackAndForth) {
    // A command run on the model with one block selected. It returns whether the command was
    // carried out, so a refusal stops the test before undo is tried.
    struct Case {
        const char* name;
        std::function<bool(CLayoutModel&)> run;
    };
    const std::vector<Case> cases = {
        {"repeat (24)",
         [](CLayoutModel& m) {
             RepeatDialogValues v = *LayoutRepeat::PrepareDialog(m);
             v.dWidth = 25;
             v.dHeight = 20;
             v.nDenominator = 2;
             return LayoutRepeat::ApplyRepeat(m, v);
         }},
        {"image margin (27)",
         [](CLayoutModel& m) {
             return ApplyImageMargin(m, {3, 0, 0, 0});
         }},
        {"picture box (32)", [](CLayoutModel& m) { return TogglePictureBox(m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepeatFixture f;
        f.Add(2, 0, 10, 10);
        PrintBlock* s = f.Add(13, 0, 10, 10);
        // Gives the frame a width for the picture box case. It is set before the first dump, so it
        // is not part of what undo has to take back.
        f.model->Marks().Settings().m_dPictureBoxLeft = 2;
        f.model->Editing().SelectBlock(s);
        const std::string before = orv::test::DumpLayout(*f.model);
        ASSERT_TRUE(c.run(*f.model));
        const std::string after = orv::test::DumpLayout(*f.model);
        // If the command changed nothing, the undo and redo comparisons would pass without showing
        // anything.
        ASSERT_NE(before, after);
        ASSERT_TRUE(f.model->Undo().History().CanUndo());
        f.model->Undo().History().Undo();
        EXPECT_EQ(orv::test::DumpLayout(*f.model), before);
        f.model->Undo().History().Redo();
        EXPECT_EQ(orv::test::DumpLayout(*f.model), after);
    }
}

TEST(LayoutRepeatUndo, ReRepeatIsOneStep) {
    RepeatFixture f;
    f.model->Editing().SelectBlock(f.Add(20, 20, 10, 10));
    ASSERT_TRUE(f.Repeat(40, 30, 1, 2, 0));
    const std::string before = orv::test::DumpLayout(*f.model);
    // Replacing a set takes out the old blocks and adds new ones. Were these separate steps, the
    // one undo below would stop between them and not bring back the first set.
    ASSERT_TRUE(f.Repeat(20, 20, 1, 1, 0));  // type 28
    const std::string after = orv::test::DumpLayout(*f.model);
    f.model->Undo().History().Undo();
    EXPECT_EQ(orv::test::DumpLayout(*f.model), before);
    f.model->Undo().History().Redo();
    EXPECT_EQ(orv::test::DumpLayout(*f.model), after);
}

}  // namespace
