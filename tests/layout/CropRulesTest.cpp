// The crop preview's rectangle rules and the Crop dialog's cut of a block
// (every quarter turn, mirrored, re-cropped, tiled) and of a repeat set,
// with their undo steps.
#include "layout/CropRules.h"

#include <gtest/gtest.h>

#include <string>

#include "layout/LayoutModel.h"
#include "support/LayoutDump.h"

namespace {

namespace c = CropRules;
using orv::test::DumpLayout;
using orv::test::EditFixture;

// A block of w x h cm (as shown) over a source image of pw x ph pixels.
PrintBlock* SourceBlock(EditFixture& f, double w, double h, int pw, int ph, int rotation,
                        bool mirror) {
    auto b = std::make_unique<PrintBlock>();
    b->m_dX = 1;
    b->m_dWidth = b->m_dFullWidth = w;
    b->m_dHeight = b->m_dFullHeight = h;
    // Pixel rectangles include their last row and column, hence the -1.
    b->m_rcFull = b->m_rcCrop = {0, 0, pw - 1, ph - 1};
    b->m_nRotation = b->m_nDisplayRotation = rotation;
    b->m_bMirror = mirror ? 1 : 0;
    b->m_pImage = orv::test::MakeTestImage(pw, ph, 8, 254);
    b->m_pszFile = std::make_shared<const std::string>("src.tif");
    // The pixel placement is worked out from the cm fields, so this comes after they are set and
    // is repeated wherever a test moves a block.
    f.model->Placement().SetBlockPixels(*b);
    // The list takes ownership, and the raw pointer stays usable because the block itself does not
    // move.
    PrintBlock* p = f.model->m_pBlocks.PushFront(std::move(b));
    f.model->Editing().SelectBlock(p);
    return p;
}

// The source has 100 pixels per cm in every case. Without a turn, 5 to 15 cm across and 2 to 7 cm
// down give columns 500 to 1499 and rows 200 to 699. At 180 degrees the rows count from the other
// end, 1000 - 700 = 300 to 799. At 90 and 270 the shown width runs along the source rows, so the
// two pairs swap.
TEST(CropBlock, EveryTurnAndTheMirrorMapTheRectangleOntoTheSource) {
    struct Case {
        int rotation;
        bool mirror;
        int pw, ph;
        PixelRect crop;
    } cases[] = {
        {0, false, 2000, 1000, {500, 200, 1499, 699}},
        {90, false, 1000, 2000, {200, 500, 699, 1499}},  // X runs up the source rows
        {180, false, 2000, 1000, {500, 300, 1499, 799}},
        {270, false, 1000, 2000, {300, 500, 799, 1499}},
        {0, true, 2000, 1000, {500, 200, 1499, 699}},  // centred: its own reflection
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rotation);
        EditFixture f;
        SourceBlock(f, 20, 10, k.pw, k.ph, k.rotation, k.mirror);
        ASSERT_EQ(c::CropBlock(*f.model, 5, 2, 10, 5), c::CropResult::Cropped);
        const PrintBlock& b = *f.model->m_pSel;
        EXPECT_EQ(b.m_rcCrop, k.crop);
        EXPECT_EQ(b.m_rcFull, k.crop);
        EXPECT_NEAR(b.m_dWidth, 10, 1e-9);
        EXPECT_NEAR(b.m_dHeight, 5, 1e-9);
        // The size before the cut is kept in cm, since later cuts are measured on the whole
        // picture.
        EXPECT_DOUBLE_EQ(b.m_dUncroppedWidth, 20);
        EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
        EXPECT_EQ(f.model->Undo().History().m_nUndo, 1);
    }
}

TEST(CropBlock, AMirroredBlockKeepsTheSourcesOtherSide) {
    EditFixture f;
    SourceBlock(f, 10, 5, 1000, 500, 0, true);
    ASSERT_EQ(c::CropBlock(*f.model, 0, 0, 5, 5), c::CropResult::Cropped);
    // The left half as shown is the right half of a mirrored source, so 0 to 5 cm keeps columns
    // 500 to 999.
    EXPECT_EQ(f.model->m_pSel->m_rcCrop, (PixelRect{500, 0, 999, 499}));
}

TEST(CropBlock, ReCroppingWorksOnTheUncroppedImageAndUndoRestores) {
    EditFixture f;
    SourceBlock(f, 20, 10, 2000, 1000, 0, false);
    const std::string before = DumpLayout(*f.model);
    ASSERT_EQ(c::CropBlock(*f.model, 5, 2, 10, 5), c::CropResult::Cropped);
    const std::string cropped = DumpLayout(*f.model);
    // The rectangle counts from the uncropped picture, so the full 20 x 10 cm brings back what the
    // first cut removed. The two cuts are two undo steps.
    ASSERT_EQ(c::CropBlock(*f.model, 0, 0, 20, 10), c::CropResult::Cropped);
    EXPECT_EQ(f.model->m_pSel->m_rcCrop, (PixelRect{0, 0, 1999, 999}));
    EXPECT_NEAR(f.model->m_pSel->m_dWidth, 20, 1e-9);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), cropped);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), before);
    f.model->Undo().OnEditRedo();
    EXPECT_EQ(DumpLayout(*f.model), cropped);
}

TEST(CropBlock, ZeroSizesAndNothingSelectedChangeNothing) {
    EditFixture f;
    SourceBlock(f, 20, 10, 2000, 1000, 0, false);
    const std::string before = DumpLayout(*f.model);
    EXPECT_EQ(c::CropBlock(*f.model, 5, 2, 0, 5), c::CropResult::TooSmall);
    EXPECT_EQ(c::CropBlock(*f.model, 5, 2, 5, -1), c::CropResult::TooSmall);
    EXPECT_EQ(c::CropBlock(*f.model, 25, 2, 5, 5), c::CropResult::TooSmall);  // off the picture
    EXPECT_EQ(DumpLayout(*f.model), before);
    // A refused cut must not leave an undo step that would restore nothing.
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
    f.model->m_pSel = nullptr;
    EXPECT_EQ(c::CropBlock(*f.model, 0, 0, 5, 5), c::CropResult::NothingSelected);
}

TEST(CropBlock, ACropWiderThanThePrintableWidthIsTiledAgain) {
    EditFixture f;
    SourceBlock(f, 400, 10, 4000, 100, 0, false);
    f.SplitInTwo();  // one tile of a tile group
    // The rectangle is 300 cm wide, more than one tile holds, so it counts on the whole picture.
    // The result is still too wide to print in one piece and has to be split again.
    ASSERT_EQ(c::CropBlock(*f.model, 0, 0, 300, 10), c::CropResult::Cropped);
    EXPECT_NE(f.model->m_pSel->m_pTileHead, nullptr);
    EXPECT_GE(f.model->m_pBlocks.size(), 2u);
    for (const auto& b : f.model->m_pBlocks) {
        EXPECT_LE(b->m_dWidth, f.model->Placement().PrintableWidth() + 1e-9);
    }
}

// The set is three columns by two rows of 10 x 5 cm blocks with its corner at (2, 3). The loops
// add the five blocks beside the first one.
TEST(CropGroup, ARepeatSetCutToItsLeftColumnKeepsItsCorner) {
    EditFixture f;
    PrintBlock* first = SourceBlock(f, 10, 5, 1000, 500, 0, false);
    first->m_dX = 2;
    first->m_dY = 3;
    first->m_bRepeat = 1;
    first->m_nGroup = ++f.model->m_nGroupCount;
    f.model->Placement().SetBlockPixels(*first);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 0 && col == 0) {
                continue;
            }
            auto m = std::make_unique<PrintBlock>();
            f.model->Editing().CopyBlockProperties(*first, *m);
            m->m_pImage = first->m_pImage;
            m->m_pszFile = first->m_pszFile;
            // Copying the properties puts the block in no group and leaves its image and file
            // alone, so these are set after the copy, never before.
            m->m_nGroup = first->m_nGroup;
            m->m_bRepeat = 1;
            m->m_dX = 2 + col * 10;
            m->m_dY = 3 + row * 5;
            f.model->Placement().SetBlockPixels(*m);
            f.model->m_pBlocks.PushFront(std::move(m));
        }
    }
    // A group is chosen through m_pSelGroup with no single block selected.
    f.model->m_pSel = nullptr;
    f.model->m_pSelGroup = first;
    const std::string before = DumpLayout(*f.model);
    // The left column, cut 2 cm in from its left edge.
    ASSERT_EQ(c::CropGroup(*f.model, 2, 0, 8, 10), c::CropResult::Cropped);
    // The cut covers 2 to 10 cm across, which is the first column alone, and both rows, so two
    // blocks remain.
    ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
    for (const auto& b : f.model->m_pBlocks) {
        // The set stays at x = 2 although the cut began 2 cm further in. The offset shows in the
        // crop instead, as 2 cm * 100 = 200 pixels.
        EXPECT_NEAR(b->m_dX, 2, 1e-9);
        EXPECT_NEAR(b->m_dWidth, 8, 1e-9);
        EXPECT_EQ(b->m_rcCrop.left, 200);
    }
    ASSERT_NE(f.model->m_pSelGroup, nullptr);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), before);
}

TEST(CropPreview, HandlesPushBackAndCollapse) {
    c::CCropPreviewState s(400, 200, 20, 10);  // 20 pixels a cm
    // A rectangle drawn by mouse, right to left.
    s.Press(300, 150);
    s.Drag(100, 50);
    s.Release();
    // Drawing right to left still leaves left below right once the button is released.
    EXPECT_EQ((std::array<int, 4>{s.left, s.top, s.right, s.bottom}),
              (std::array<int, 4>{100, 50, 300, 150}));
    // The values are x, y, width and height: 100 / 20 = 5, 50 / 20 = 2.5, 200 / 20 = 10 and 100 /
    // 20 = 5.
    EXPECT_EQ(s.ValuesCm(), (std::array<double, 4>{5, 2.5, 10, 5}));
    const auto h = s.Handles();
    EXPECT_EQ(h[1].x, 200);
    EXPECT_EQ(h[3].y, 100);
    // A handle reaches 3 pixels from its centre, here the corner (100, 50); at 4 pixels it is
    // missed.
    EXPECT_EQ(s.HitHandle(103, 47), 0);
    EXPECT_EQ(s.HitHandle(104, 50), -1);
    EXPECT_TRUE(s.Inside(150, 100));

    // Typed X beyond the picture: pushed back, size kept.
    EXPECT_TRUE(s.MoveTo(15, 0));
    EXPECT_EQ(s.left, 200);
    EXPECT_EQ(s.right, 400);
    EXPECT_FALSE(s.MoveTo(1, 1));
    // A typed width past the edge pulls the left edge back.
    EXPECT_TRUE(s.SizeTo(19.5, 5));
    EXPECT_EQ(s.right, 400);
    EXPECT_EQ(s.left, 10);

    // Moving by mouse stays inside.
    s.MoveTo(5, 2.5);
    s.SizeTo(10, 5);
    // The press lands inside the rectangle and away from its handles, so the drag moves it instead
    // of resizing or drawing anew.
    s.Press(150, 100);
    s.Drag(-500, 100);
    EXPECT_EQ(s.MoveRect()[0], 0);
    s.Release();
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right, 200);

    // The left handle dragged onto the right edge collapses the width.
    s.Press(0, 100);
    ASSERT_EQ(s.CurrentMode(), c::CCropPreviewState::Mode::Resize);
    s.Drag(199, 100);
    s.Release();
    // Released one pixel short of the right edge at 200, the left side snaps onto it. An empty
    // rectangle then offers no handles.
    EXPECT_EQ(s.left, 200);
    EXPECT_DOUBLE_EQ(s.ValuesCm()[2], 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.HitHandle(200, 100), -1);

    // Values are kept in cm and shown with two decimals: 1.2345 cm is 12.345 mm, shown as 12.35,
    // and 2.54 cm is 1 inch.
    EXPECT_DOUBLE_EQ(c::ShownValue(1.2345, 1), 12.35);
    EXPECT_DOUBLE_EQ(c::ShownValue(2.54, 3), 1);
    EXPECT_DOUBLE_EQ(c::ShownValue(1.234, 2), 1.23);
}

}  // namespace
