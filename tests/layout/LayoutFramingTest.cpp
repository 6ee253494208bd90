// The crop window's set-up, image margins and the picture-box frame.
#include "layout/LayoutFraming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "layout/LayoutModel.h"
#include "layout/LayoutRepeat.h"
#include "platform/Profile.h"
#include "support/LayoutTestModel.h"

namespace {

// Blocks are added at a fixed 254 dpi, so a size in centimetres turns into whole source pixels: 40
// cm is 4000 pixels, held as the inclusive range 0 to 3999.
struct FramingFixture : orv::test::LayoutTestModel {
    PrintBlock* Add(double x, double y, double w, double h) {
        return LayoutTestModel::Add(x, y, w, h, 254);  // 100 pixels per cm
    }
};

TEST(CropWindow, PreviewFollowsTheExtentsProportions) {
    struct Case {
        double w, h;
        int cw, ch;
    };
    // On a 1280 x 994 screen the preview is bounded by 702 pixels across and 635 down, and the
    // side that hits its bound first sets the scale. The other side is rounded: 20 x 40 cm gives
    // 635 / 2 = 317.5, so 318, and 40 x 5 cm gives 702 / 8 = 87.75, so 88.
    for (const Case& c : {Case{40, 20, 702, 351}, Case{20, 40, 318, 635}, Case{40, 5, 702, 88},
                          Case{10, 400, 16, 635}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        FramingFixture f;
        f.model->Editing().SelectBlock(f.Add(2, 2, c.w, c.h));
        CropWindowSetup s;
        ASSERT_TRUE(ComputeCropWindowSetup(*f.model, 1280, 994, 8, 27, s));
        EXPECT_EQ(s.clientWidth, c.cw);
        EXPECT_EQ(s.clientHeight, c.ch);
        // The window is centred across the screen with the 8 pixels passed in added to the client
        // width: for 702 that is (1280 - 710) / 2 = 285.
        EXPECT_EQ(s.windowX, (1280 - c.cw - 8) / 2);
        EXPECT_EQ(s.title, "/pictures/p.tif");
        // A block without an earlier crop starts with zero values and no selection rectangle.
        EXPECT_EQ(s.x + s.y + s.width + s.height, 0);
        EXPECT_EQ(s.selRight, 0);
    }
}

TEST(CropWindow, EarlierCropShowsTheKeptPart) {
    FramingFixture f;
    PrintBlock* b = f.Add(2, 2, 10, 5);  // kept part of a 40 x 20 cm picture
    b->m_rcUncropped = {0, 0, 3999, 1999};
    b->m_dUncroppedWidth = 40;
    b->m_dUncroppedHeight = 20;
    // Pixel rectangles include their last column and row, so 1000 to 1999 is 1000 pixels, or 10
    // cm, starting 10 cm into the uncropped picture.
    b->m_rcFull = b->m_rcCrop = {1000, 500, 1999, 999};
    f.model->Editing().SelectBlock(b);
    CropWindowSetup s;
    ASSERT_TRUE(ComputeCropWindowSetup(*f.model, 1280, 994, 8, 27, s));
    EXPECT_DOUBLE_EQ(s.extentWidth, 40);
    EXPECT_NEAR(s.x, 10, 0.01);  // pixel steps of the source
    EXPECT_NEAR(s.y, 5, 0.01);
    EXPECT_DOUBLE_EQ(s.width, 10);
    EXPECT_DOUBLE_EQ(s.height, 5);
    // 702 x 351 client: a quarter across, a quarter down.
    EXPECT_EQ(s.selLeft, 176);  // 175.5
    EXPECT_EQ(s.selTop, 88);    // 87.75
    // The selection's width is rounded by itself and added to the rounded left edge, giving 352.
    // Rounding the right edge directly would give 20 / 40 * 702 = 351.
    EXPECT_EQ(s.selRight, 176 + 176);
    EXPECT_EQ(s.selBottom, 88 + 88);
}

TEST(CropWindow, GroupShowsItsBoxAndNoValues) {
    FramingFixture f;
    PrintBlock* b = f.Add(2, 2, 10, 10);
    f.model->Editing().SelectBlock(b);
    // The dialog values come from the selected block, so just the repeat area has to be changed
    // before they are applied.
    RepeatDialogValues v = *LayoutRepeat::PrepareDialog(*f.model);
    v.dWidth = 25;
    v.dHeight = 12;
    ASSERT_TRUE(LayoutRepeat::ApplyRepeat(*f.model, v));
    ASSERT_TRUE(CanCrop(*f.model));
    EXPECT_FALSE(CanImageMargin(*f.model));
    CropWindowSetup s;
    ASSERT_TRUE(ComputeCropWindowSetup(*f.model, 1280, 994, 8, 27, s));
    EXPECT_NEAR(s.extentWidth, 25, 1e-9);
    EXPECT_NEAR(s.extentHeight, 12, 1e-9);
    EXPECT_EQ(s.width, 0);
    // After the repeat the selection rests on the group pointer alone. With that cleared there is
    // nothing to crop, and both calls must refuse.
    f.model->m_pSelGroup = nullptr;
    EXPECT_FALSE(CanCrop(*f.model));
    EXPECT_FALSE(ComputeCropWindowSetup(*f.model, 1280, 994, 8, 27, s));
}

TEST(CropWindow, ValuesInTheLayoutUnit) {
    // Unit 1 is ten times the centimetre value and unit 2 the value itself, both rounded to two
    // decimals. Unit 3 divides by 2.54 and keeps four, so 1 cm becomes 0.3937.
    EXPECT_DOUBLE_EQ(CropValueInUnit(1.23456, 1), 12.35);
    EXPECT_DOUBLE_EQ(CropValueInUnit(1.23456, 2), 1.23);
    EXPECT_DOUBLE_EQ(CropValueInUnit(2.54, 3), 1);
    EXPECT_DOUBLE_EQ(CropValueInUnit(1, 3), 0.3937);
}

TEST(ImageMargin, OverlappingMarginMovesTheBlockToAFreePlace) {
    FramingFixture f;
    PrintBlock* a = f.Add(2, 0, 10, 10);
    PrintBlock* b = f.Add(13, 0, 10, 10);
    f.model->Editing().SelectBlock(b);
    ASSERT_TRUE(ApplyImageMargin(*f.model, {0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(b->m_dX, 13);  // 1 cm apart: no overlap
    // A reaches to x = 12 and B starts at 13, so a 2 cm left margin stretches B back to 11 and
    // into A. The block whose margin changed has to move, while A stays.
    ASSERT_TRUE(ApplyImageMargin(*f.model, {2, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(b->m_dMarginLeft, 2);
    EXPECT_FALSE(b->m_dX == 13 && b->m_dY == 0);
    EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*b), 0);
    EXPECT_EQ(a->m_dX, 2);
    EXPECT_EQ(f.model->m_bModified, 1);
    // NaN compares false with everything, so a range check written as "less than zero" would let
    // it through. Refused margins must leave the earlier value of 2 in place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(ApplyImageMargin(*f.model, {nan, 0, 0, 0}));
    EXPECT_FALSE(ApplyImageMargin(*f.model, {-1, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(b->m_dMarginLeft, 2);
}

TEST(PictureBox, ToggleOnBlockAndPlainRepeatSetOnly) {
    FramingFixture f;
    auto& marks = f.model->Marks().Settings();
    marks.m_dPictureBoxLeft = marks.m_dPictureBoxTop = 1;
    PrintBlock* a = f.Add(3, 1.5, 10, 10);
    f.model->Editing().SelectBlock(a);
    ASSERT_TRUE(TogglePictureBox(*f.model));
    EXPECT_EQ(a->m_bPictureBox, 1);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    EXPECT_EQ(f.model->Marks().GetPictureBoxRect(*a, x0, x1, y0, y1), 1);
    // The frame needs ink as well as the block's flag: at strength 0 no rectangle is reported
    // although the flag stays set.
    marks.m_nPictureBoxInkValue = 0;
    EXPECT_EQ(f.model->Marks().GetPictureBoxRect(*a, x0, x1, y0, y1), 0);
    marks.m_nPictureBoxInkValue = 100;
    ASSERT_TRUE(TogglePictureBox(*f.model));
    EXPECT_EQ(a->m_bPictureBox, 0);

    // A group that is no plain repeat set: nothing happens.
    PrintBlock* b = f.Add(30, 1.5, 5, 5);
    // The group is built by hand: both blocks get the same number, and the selection moves from
    // the single block to the group.
    a->m_nGroup = b->m_nGroup = 1;
    f.model->m_nGroupCount = 1;
    f.model->m_pSel = nullptr;
    f.model->m_pSelGroup = a;
    // Earlier toggles may have marked the layout as modified, so the mark is cleared to show that
    // a refused toggle does not set it.
    f.model->m_bModified = 0;
    EXPECT_FALSE(TogglePictureBox(*f.model));
    EXPECT_EQ(f.model->m_bModified, 0);
    a->m_bRepeat = b->m_bRepeat = 1;
    EXPECT_TRUE(TogglePictureBox(*f.model));
    EXPECT_EQ(a->m_bPictureBox, 1);  // the anchor carries the set's frame
    EXPECT_EQ(b->m_bPictureBox, 0);
}

TEST(PictureBox, SwitchingOnMovesAnOverlappingBlock) {
    FramingFixture f;
    auto& marks = f.model->Marks().Settings();
    // The gap between the blocks is 1 cm, so a 1.5 cm frame on B's left reaches back to 11.5 and
    // overlaps the first block, which ends at 12.
    marks.m_dPictureBoxLeft = marks.m_dPictureBoxRight = 1.5;
    f.Add(2, 0, 10, 10);
    PrintBlock* b = f.Add(13, 0, 10, 10);
    f.model->Editing().SelectBlock(b);
    ASSERT_TRUE(TogglePictureBox(*f.model));
    EXPECT_FALSE(b->m_dX == 13 && b->m_dY == 0);
    EXPECT_EQ(f.model->Placement().CheckBlockOverlap(*b), 0);
}

TEST(PictureBox, ScreenPenColour) {
    // Index 3 is black, which darkens all channels alike: 40 percent leaves 255 * 0.6 = 153. The
    // coloured inks below are checked against loose bounds instead of exact values.
    EXPECT_EQ(PictureBoxPenColor(3, 40), RGB(153, 153, 153));
    EXPECT_EQ(PictureBoxPenColor(3, 100), RGB(0, 0, 0));
    // Cyan at full strength has no red; magenta no green; yellow no blue.
    EXPECT_LT(GetRValue(PictureBoxPenColor(0, 100)), 64);
    EXPECT_GT(GetBValue(PictureBoxPenColor(0, 100)), 128);
    EXPECT_LT(GetGValue(PictureBoxPenColor(1, 100)), 64);
    EXPECT_LT(GetBValue(PictureBoxPenColor(2, 100)), 64);
    EXPECT_EQ(PictureBoxPenColor(0, 0), RGB(255, 255, 255));
}

}  // namespace
