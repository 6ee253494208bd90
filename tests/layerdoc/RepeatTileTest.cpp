// The repeat-tile picker's rules: its number fields, the box clipped to the
// image (the cut judged by ImageMagick's crop), the drop offset, the
// preview's bands and the mouse editing of the box.

#include "layerdoc/RepeatTile.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "platform/Errors.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"
#include "support/ImageCompare.h"
#include "support/PpmFile.h"
#include "support/TempDir.h"

namespace {

TEST(RepeatTileFields, FieldsKeepDigitsAndALeadingSignAndFallBackBelowTheirMinimum) {
    struct Case {
        std::string typed;
        int minimum;
        int fallback;
        int value;
        std::string shown;
    };
    // A sign counts in first place and is dropped elsewhere, so "4-2" reads as 42. A value under
    // the minimum, a field with no digits and a number too large for an int take the fallback, and
    // the text is rewritten to match: "0" with minimum 1 shows "1".
    const std::vector<Case> cases = {
        {"12a3", 1, 1, 123, "123"},      {"0", 1, 1, 1, "1"},
        {"-15", INT_MIN, 0, -15, "-15"}, {"+7x", INT_MIN, 0, 7, "+7"},
        {"4-2", INT_MIN, 0, 42, "42"},   {"", 1, 1, 1, "1"},
        {"abc", INT_MIN, 0, 0, "0"},     {"99999999999", 1, 1, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The field's text is changed in place, so each case works on a copy.
        std::string text = c.typed;
        EXPECT_EQ(orv::ReadNumberField(text, c.minimum, c.fallback), c.value);
        EXPECT_EQ(text, c.shown);
    }
}

TEST(RepeatTileBox, ClippingAndDropOffsets) {
    // The box runs from -5 to 15 across, which leaves 0 to 15; down, it runs from 3 to 13 and is
    // cut at 10, which leaves 7.
    const orv::RepeatBox c = orv::ClipBoxToImage({-5, 3, 20, 10}, 30, 10);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.width, 15);
    EXPECT_EQ(c.height, 7);
    // A box wholly outside comes back with a width of zero or less, so the width has to be checked
    // before cutting.
    EXPECT_LE(orv::ClipBoxToImage({40, 0, 5, 5}, 30, 10).width, 0);

    struct Case {
        int mode, num, den, w, h;
        bool valid;
        int dx, dy;
    };
    // Mode 1 shifts by a fraction of the width, mode 2 by one of the height. 3/2 of 10 is 15,
    // which is 5 beyond a whole tile, so dx is 5. A zero or negative denominator gives no shift
    // but stays valid; an unknown mode does not.
    const std::vector<Case> cases = {
        {0, 1, 2, 10, 6, true, 0, 0},  {1, 1, 2, 10, 6, true, 5, 0}, {2, 1, 2, 10, 6, true, 0, 3},
        {1, 3, 2, 10, 6, true, 5, 0},  {1, 1, 0, 10, 6, true, 0, 0}, {2, 1, -3, 10, 6, true, 0, 0},
        {3, 1, 2, 10, 6, false, 0, 0},
    };
    for (const Case& k : cases) {
        const orv::DropOffset d = orv::RepeatDropOffset(k.mode, k.num, k.den, k.w, k.h);
        EXPECT_EQ(d.valid, k.valid) << k.mode;
        EXPECT_EQ(d.dx, k.dx) << k.mode << " " << k.num << "/" << k.den;
        EXPECT_EQ(d.dy, k.dy) << k.mode << " " << k.num << "/" << k.den;
    }
}

TEST(RepeatTileBox, PreviewBandsSurroundTheBoxAndRowsBelowShiftByTheDrop) {
    // The box is 40 by 30. In mode 1 the row below starts at 100 - 40 + 10 = 70 and the row above
    // at 100 - 40 - 10 = 50.
    const orv::RepeatPreview p = orv::LayoutRepeatPreview({100, 50, 140, 80}, 1, 10, 400, 300);
    ASSERT_EQ(p.bands.size(), 4u);
    EXPECT_EQ(p.bands[1].left, 0);
    EXPECT_EQ(p.bands[1].right, 400);
    EXPECT_EQ(p.bands[1].top, 80);
    EXPECT_EQ(p.bands[1].bottom, 110);
    // The row below: three tiles starting one tile left of the box, shifted right.
    EXPECT_EQ(p.tiles[0].left, 70);
    EXPECT_EQ(p.tiles[0].top, 80);
    EXPECT_EQ(p.tiles[1].left, 50);  // the row above, shifted left
    const orv::RepeatPreview q = orv::LayoutRepeatPreview({100, 50, 140, 80}, 2, 7, 400, 300);
    EXPECT_EQ(q.bands[0].top, 0);
    EXPECT_EQ(q.bands[0].bottom, 300);
    EXPECT_EQ(q.tiles[0].left, 140);
    // In mode 2 the neighbouring columns move instead: the right one starts a tile above the box,
    // at 50 - 30 + 7 = 27.
    EXPECT_EQ(q.tiles[0].top, 27);
}

TEST(RepeatTileBox, HitTestAndCornersThatCrossSwap) {
    const orv::ClientBox box{100, 100, 200, 160};
    // Codes 3 to 6 are the corners, clockwise from the top left, and 7 to 10 the left, top, right
    // and bottom edges. A few pixels either side of a line still count as on it.
    EXPECT_EQ(orv::HitTestBox(box, 101, 102), 3);
    EXPECT_EQ(orv::HitTestBox(box, 198, 100), 4);
    EXPECT_EQ(orv::HitTestBox(box, 200, 160), 5);
    EXPECT_EQ(orv::HitTestBox(box, 97, 157), 6);
    EXPECT_EQ(orv::HitTestBox(box, 102, 130), 7);
    EXPECT_EQ(orv::HitTestBox(box, 150, 99), 8);
    EXPECT_EQ(orv::HitTestBox(box, 199, 130), 9);
    EXPECT_EQ(orv::HitTestBox(box, 150, 161), 10);
    EXPECT_EQ(orv::HitTestBox(box, 150, 130), orv::kDragMove);
    EXPECT_EQ(orv::HitTestBox(box, 300, 300), orv::kDragNone);

    orv::ClientBox b = box;
    // The bottom-right corner dragged past the top-left one becomes the top-left.
    EXPECT_EQ(orv::DragBoxEdge(b, 5, 60, 70), 3);
    EXPECT_EQ(b.left, 60);
    EXPECT_EQ(b.top, 70);
    EXPECT_EQ(b.right, 101);
    EXPECT_EQ(b.bottom, 101);
    b = box;
    EXPECT_EQ(orv::DragBoxEdge(b, 7, 250, 0), 9);  // the left edge past the right one
    EXPECT_EQ(b.left, 199);
    EXPECT_EQ(b.right, 251);
    b = box;
    // Only the vertical sides cross here: x 150 is still right of the left edge, so top-right
    // turns into bottom-right.
    EXPECT_EQ(orv::DragBoxEdge(b, 4, 150, 200), 5);  // top-right below the bottom
}

class RepeatCutTest : public ::testing::Test {
protected:
    void SetUp() override { orv::RegisterImageFileCodec(); }
    orv::test::TempDir dir;
};

TEST_F(RepeatCutTest, ABoxWithNegativeLeftCutsWhatImageMagicksCropGives) {
    CTiledImage layer;
    layer.CreateFilled(700, 300, 24, RGB(255, 255, 255));
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 700; ++x) {
            // Neighbouring pixels differ in colour, so a cut that is off by one row or column
            // shows up in the comparison.
            layer.SetPixel(x, y, RGB(x % 256, y % 256, (x ^ y) % 256));
        }
    }
    layer.m_nDpi = 120;
    // Clipping takes 20 columns off the left, so the box becomes 600 by 200 at 0, 30, the same
    // area as the crop below.
    const orv::RepeatBox clipped = orv::ClipBoxToImage({-20, 30, 620, 200}, 700, 300);
    const auto tile = orv::CutRepeatTile(layer, clipped);
    EXPECT_EQ(tile->m_nWidth, 600);
    EXPECT_EQ(tile->m_nHeight, 200);
    EXPECT_EQ(tile->m_nDpi, 120);
    orv::test::WritePpm(layer, (dir / "layer.ppm").string());
    orv::test::WritePpm(*tile, (dir / "tile.ppm").string());
    const std::string crop = (dir / "crop.png").string();
    // Needs ImageMagick's convert on the path. +repage drops the crop's offset, leaving a plain
    // 600 by 200 picture.
    ASSERT_EQ(std::system(("convert " + (dir / "layer.ppm").string() +
                           " -crop 600x200+0+30 +repage " + crop)
                              .c_str()),
              0);
    // AE counts differing pixels, so 0 asks for an exact match.
    EXPECT_EQ(orv::test::CompareAE((dir / "tile.ppm").string(), crop), 0);
}

TEST_F(RepeatCutTest, EscapeDuringTheCutIsAUserBreak) {
    CTiledImage layer;
    layer.CreateFilled(50, 2000, 8, RGB(255, 255, 255));
    orv::CancelAtStepProgress progress(1);
    // Declared after the progress object, so it is destroyed before the object it points to.
    ScopedProgressFactory install(&progress);
    try {
        orv::CutRepeatTile(layer, {0, 0, 50, 2000});
        FAIL() << "no break";
    } catch (const ErrorId& e) {
        // The id tells the break from other errors of this type; an exception of another type
        // would leave the test body and fail the test.
        EXPECT_EQ(e.id(), 57370);
    }
}

}  // namespace
