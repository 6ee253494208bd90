// The rules behind the layout's small dialogs and the position bar: units
// and rounding, the bar's move and proportional resize, the group width
// limit, Output Size, Image Metric, the block report, margins and Duplicate.
#include "layout/LayoutDialogRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "support/LayoutDump.h"
#include "support/TempDir.h"

namespace {

namespace r = LayoutDialogRules;
using orv::test::DumpLayout;
using orv::test::EditFixture;

// The imported block given a whole size of w x h cm (it scales from that).
PrintBlock* ImportSized(EditFixture& f, double w, double h) {
    f.Import("b.tif");
    PrintBlock* b = f.model->m_pSel;
    f.model->Placement().SetBlockSize(w, h);
    // Read again after the resize, so the returned pointer is the block the model has selected
    // now, not one remembered from before the call.
    b = f.model->m_pSel;
    EXPECT_DOUBLE_EQ(b->m_dFullWidth, w);
    EXPECT_DOUBLE_EQ(b->m_dFullHeight, h);
    return b;
}

// Two side-by-side blocks grouped and the group selected.
void GroupTwo(EditFixture& f) {
    f.Import("b.tif");
    f.Import("d.tif");
    f.model->Editing().OnSelectAll();
    f.model->Placement().OnGroup();
    // A failed ASSERT leaves only this helper. The caller goes on, and the bound helpers below
    // dereference m_pSelGroup without a check.
    ASSERT_NE(f.model->m_pSelGroup, nullptr);
}

// Width in cm of the selected group's bounding box. GetBlockBound fills the four edges in the
// order left, right, top, bottom, and a group must be selected before the call.
double GroupWidth(const CLayoutModel& m) {
    double l = 0, rt = 0, t = 0, b = 0;
    m.Placement().GetBlockBound(*m.m_pSelGroup, l, rt, t, b, false);
    return rt - l;
}

double GroupHeight(const CLayoutModel& m) {
    double l = 0, rt = 0, t = 0, b = 0;
    m.Placement().GetBlockBound(*m.m_pSelGroup, l, rt, t, b, false);
    return b - t;
}

// Each row is checked in both directions, so a factor that is right one way and wrong the other
// shows up. The low four bits pick the unit: 0x13 leaves 3, so 5.08 cm is 5.08 / 2.54 = 2 inches,
// and 0x21 leaves 1, so 0.5 cm is 5 mm.
TEST(LayoutDialogUnits, ConvertExactlyAndShowTwoDecimals) {
    struct Case {
        int unitSetting;
        double cm, shown;
    } cases[] = {
        {1, 2.0, 20.0},     // millimetres
        {2, 2.0, 2.0},      // centimetres
        {3, 2.54, 1.0},     // inches
        {0, 2.0, 2.0},      // 0 counts as centimetres
        {7, 2.0, 2.0},      // so does any other value
        {0x13, 5.08, 2.0},  // only the low four bits count
        {0x21, 0.5, 5.0},   // a 0.5 cm margin shows 5 mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitSetting);
        EXPECT_DOUBLE_EQ(r::CmToUnit(c.cm, c.unitSetting), c.shown);
        EXPECT_DOUBLE_EQ(r::UnitToCm(c.shown, c.unitSetting), c.cm);
    }
    EXPECT_DOUBLE_EQ(r::RoundShown(1.234), 1.23);
    EXPECT_DOUBLE_EQ(r::RoundShown(1.236), 1.24);
    EXPECT_EQ(r::UnitNameId(1), 61465);
    EXPECT_EQ(r::UnitNameId(0), 61466);
    EXPECT_EQ(r::UnitNameId(3), 61467);
    // The combo lists millimetres, centimetres and inches as 0, 1 and 2, one less than the
    // setting. A setting of 5 names no unit and lands on 1, centimetres.
    EXPECT_EQ(r::UnitComboIndex(1), 0);
    EXPECT_EQ(r::UnitComboIndex(5), 1);
    EXPECT_EQ(r::UnitComboIndex(3), 2);
    // The combo: centimetres to inches and back, millimetres and back.
    EXPECT_DOUBLE_EQ(r::ConvertComboUnit(2.54, 1, 2), 1.0);
    EXPECT_DOUBLE_EQ(r::ConvertComboUnit(1.0, 2, 1), 2.54);
    const double v = 12.3456789;
    // The round trip must not go through the two-decimal rounding: 12.3456789 cm shown as 123.46
    // mm would come back as 12.346.
    EXPECT_DOUBLE_EQ(r::ConvertComboUnit(r::ConvertComboUnit(v, 1, 0), 0, 1), v);
    EXPECT_DOUBLE_EQ(r::ConvertComboUnit(25.4, 0, 2), 1.0);
}

// The low four bits hold the unit as a signed number, and the list index is that number less one,
// with unset or negative values opening on 1. Storing writes the index plus one into those bits
// and leaves the higher ones: 0x12 with index 2 becomes 0x13.
TEST(LayoutDialogUnits, ImageMetricPreselectsAndStoresOnlyTheLowBits) {
    EXPECT_EQ(r::ImageMetricChoice(0), 1);     // unset: Cm
    EXPECT_EQ(r::ImageMetricChoice(0x1F), 1);  // -1 as four signed bits: Cm
    EXPECT_EQ(r::ImageMetricChoice(1), 0);
    EXPECT_EQ(r::ImageMetricChoice(0x13), 2);
    EXPECT_EQ(r::StoreImageMetric(0x10, 0), 0x11);
    EXPECT_EQ(r::StoreImageMetric(0x12, 2), 0x13);
}

// The block starts at 10 x 5 cm. A width of 20 mm is 2 cm and gives a height of 2 * 5 / 10 = 1; a
// height of 2 cm gives a width of 2 * 10 / 5 = 4. Each Enter is one undo step.
TEST(LayoutPositionBar, EnterInWidthOrHeightKeepsTheProportion) {
    struct Case {
        r::BarField field;
        double width, height;  // cm after Enter
    } cases[] = {
        {r::BarField::Width, 2, 1},   // 20 mm typed in Width
        {r::BarField::Height, 4, 2},  // 20 mm typed in Height drives the width
    };
    for (const Case& c : cases) {
        EditFixture f;
        PrintBlock* b = ImportSized(f, 10, 5);
        const int steps = f.model->Undo().History().m_nUndo;
        const r::BarValues typed{99, 99, 20, 20};  // X and Y are not applied
        const double x = b->m_dX;
        EXPECT_EQ(r::ApplyPositionBar(*f.model, 1, c.field, typed), r::BarResult::Applied);
        b = f.model->m_pSel;
        EXPECT_NEAR(b->m_dWidth, c.width, 1e-9);
        EXPECT_NEAR(b->m_dHeight, c.height, 1e-9);
        EXPECT_DOUBLE_EQ(b->m_dX, x);
        EXPECT_EQ(f.model->Undo().History().m_nUndo, steps + 1);
    }
}

// Enter in Y alone still applies X too: 1 inch becomes 2.54 cm and 2 inches 5.08 cm. The zero
// sizes would be refused if they were read, as the next test shows.
TEST(LayoutPositionBar, EnterInXOrYMovesByBothValues) {
    EditFixture f;
    ImportSized(f, 10, 5);
    const r::BarValues typed{1, 2, 0, 0};  // inches; the sizes are not read
    EXPECT_EQ(r::ApplyPositionBar(*f.model, 3, r::BarField::Y, typed), r::BarResult::Applied);
    EXPECT_NEAR(f.model->m_pSel->m_dX, 2.54, 1e-9);
    EXPECT_NEAR(f.model->m_pSel->m_dY, 5.08, 1e-9);
    EXPECT_DOUBLE_EQ(f.model->m_pSel->m_dWidth, 10);
}

TEST(LayoutPositionBar, SizesOfZeroOrLessAndNothingSelectedChangeNothing) {
    EditFixture f;
    ImportSized(f, 10, 5);
    const std::string before = DumpLayout(*f.model);
    const int steps = f.model->Undo().History().m_nUndo;
    // NaN fails every ordered comparison and infinity passes a plain greater-than-zero test, so
    // the zero and negative cases do not cover them. The other size is a valid 5, so only the
    // driving field can cause the refusal.
    for (double v : {0.0, -3.0, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(r::ApplyPositionBar(*f.model, 2, r::BarField::Width, {0, 0, v, 5}),
                  r::BarResult::Refused);
        EXPECT_EQ(r::ApplyPositionBar(*f.model, 2, r::BarField::Height, {0, 0, 5, v}),
                  r::BarResult::Refused);
    }
    // A zero reference size cannot be scaled from.
    f.model->m_pSel->m_dFullHeight = 0;
    EXPECT_EQ(r::ApplyPositionBar(*f.model, 2, r::BarField::Height, {0, 0, 5, 5}),
              r::BarResult::Refused);
    // Put back before the dump is compared, so that a difference could only come from the refused
    // calls.
    f.model->m_pSel->m_dFullHeight = 5;
    EXPECT_EQ(DumpLayout(*f.model), before);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, steps);
    // Nothing is a separate result from Refused: it means that no field of the bar was entered or
    // no block is selected, whatever the numbers are.
    EXPECT_EQ(r::ApplyPositionBar(*f.model, 2, r::BarField::Other, {0, 0, 5, 5}),
              r::BarResult::Nothing);
    f.model->m_pSel = nullptr;
    EXPECT_EQ(r::ApplyPositionBar(*f.model, 2, r::BarField::X, {3, 3, 5, 5}),
              r::BarResult::Nothing);
    EXPECT_EQ(DumpLayout(*f.model), before);
}

// A typed 100 cm is cut to the limit of 82 - 1 - 1 = 80 cm, and the height follows the group's own
// ratio. The typed height of 1 is not used when Width drives the change.
TEST(LayoutPositionBar, AGroupIsNoWiderThanItsLimit) {
    EditFixture f;
    f.model->Media().m_dMediaWidth = 82;  // printable 80 cm between the 1 cm margins
    GroupTwo(f);
    const double w0 = GroupWidth(*f.model);
    const double h0 = GroupHeight(*f.model);
    EXPECT_DOUBLE_EQ(r::GroupWidthLimit(*f.model), 80);
    EXPECT_EQ(r::ApplyPositionBar(*f.model, 2, r::BarField::Width, {0, 0, 100, 1}),
              r::BarResult::Applied);
    EXPECT_NEAR(GroupWidth(*f.model), 80, 1e-6);
    EXPECT_NEAR(GroupHeight(*f.model), 80 * h0 / w0, 1e-6);
}

TEST(LayoutOutputSize, OpensOnTheWholeSizeAndLimitsAGroupOnOk) {
    EditFixture f;
    ImportSized(f, 10, 5);
    f.model->m_pSel->m_dWidth = 5;  // a strip of it: the whole size still counts
    // Setting 1 is millimetres, so the whole 10 x 5 cm opens as 100 x 50 with combo index 0.
    const std::optional<r::OutputSizeState> s = r::OutputSizeStart(*f.model, 1);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->width, 100);
    EXPECT_DOUBLE_EQ(s->height, 50);
    EXPECT_EQ(s->unitIndex, 0);
    EXPECT_TRUE(s->constrain);
    // 30 * 50 / 100 = 15. An initial width of zero has no ratio, so the next call gives an empty
    // result instead of dividing by it.
    EXPECT_DOUBLE_EQ(*r::Proportional(30, s->initialWidth, s->initialHeight), 15);
    EXPECT_FALSE(r::Proportional(30, 0, 5));

    struct Case {
        bool constrain;
        int unitIndex;
        double width, height;  // typed
        double okWidth, okHeight;
    };
    EditFixture g;
    g.model->Media().m_dMediaWidth = 82;
    GroupTwo(g);
    std::optional<r::OutputSizeState> start = r::OutputSizeStart(*g.model, 2);
    ASSERT_TRUE(start);
    const double ratio = start->initialHeight / start->initialWidth;
    // The 80 cm limit is converted into the combo's unit before it is compared. 40 inches is 101.6
    // cm, so it is cut to 80 / 2.54, about 31.5 inches. When the width is cut, a constrained
    // height is worked out afresh from the ratio, which is why the typed 1 is lost. In the last
    // row 50 is under the limit, so the typed 3 stays although constrain is on.
    const Case cases[] = {
        {true, 1, 100, 1, 80, 80 * ratio},
        {false, 1, 100, 7, 80, 7},                       // typed height kept
        {true, 0, 1000, 1, 800, 800 * ratio},            // limit in the combo's unit
        {true, 2, 40, 1, 80 / 2.54, 80 / 2.54 * ratio},  // inches (40 in > 80 cm)
        {true, 1, 50, 3, 50, 3},                         // under the limit: as typed
    };
    for (const Case& c : cases) {
        // A copy for each row, because OutputSizeOk writes the limited width and height back into
        // its argument.
        r::OutputSizeState st = *start;
        st.constrain = c.constrain;
        st.unitIndex = c.unitIndex;
        st.width = c.width;
        st.height = c.height;
        // Multiplying both initial sizes by 3 keeps their ratio, so the results must not change.
        // An OK that used them as lengths would give other numbers.
        if (c.unitIndex != 1) {  // the initial size is a ratio only
            st.initialWidth *= 3;
            st.initialHeight *= 3;
        }
        ASSERT_TRUE(r::OutputSizeOk(*g.model, st));
        EXPECT_NEAR(st.width, c.okWidth, 1e-9);
        EXPECT_NEAR(st.height, c.okHeight, 1e-9);
    }
    r::OutputSizeState zero = *start;
    zero.height = 0;
    EXPECT_FALSE(r::OutputSizeOk(*g.model, zero));
}

TEST(LayoutPositionDialog, OpensOnTheBlockOrTheGroupRounded) {
    EditFixture f;
    ImportSized(f, 10, 5);
    f.model->m_pSel->m_dX = 1.234;
    f.model->m_pSel->m_dY = 1.236;
    const auto v = r::PositionDialogStart(*f.model, 2);
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->first, 1.23);
    EXPECT_DOUBLE_EQ(v->second, 1.24);
    EXPECT_EQ(v->unitIndex, 1);
    f.model->m_pSel = nullptr;
    EXPECT_FALSE(r::PositionDialogStart(*f.model, 2));

    EditFixture g;
    GroupTwo(g);
    double l = 0, rt = 0, t = 0, b = 0;
    g.model->Placement().GetBlockBound(*g.model->m_pSelGroup, l, rt, t, b, false);
    const auto gv = r::PositionDialogStart(*g.model, 1);
    ASSERT_TRUE(gv);
    // Conversion comes before rounding. With 1.236 cm, 12.36 mm keeps both decimals, while
    // rounding first would give 12.4.
    EXPECT_DOUBLE_EQ(gv->first, r::RoundShown(l * 10));
    EXPECT_DOUBLE_EQ(gv->second, r::RoundShown(t * 10));
    EXPECT_EQ(gv->unitIndex, 0);
}

TEST(LayoutBlockReports, InformationMarginsAndDuplicate) {
    EditFixture f;
    PrintBlock* b = ImportSized(f, 10, 5);
    b->m_dX = 2.54;
    b->m_dY = 5.08;
    // The position is 2.54 / 2.54 = 1.00 and 5.08 / 2.54 = 2.00. The size is 10 / 2.54 = 3.937 and
    // 5 / 2.54 = 1.969, printed with two decimals. The unit name is passed in and printed as
    // given.
    const r::BlockInfoTexts t = r::BlockInformation(*b, 3, "inch");
    EXPECT_EQ(t.path, "b.tif");
    EXPECT_EQ(t.position, "x0:1.00   y0:2.00 inch");
    EXPECT_EQ(t.size, "3.94 x 1.97 inch");

    // The fields run left, right, top, bottom. Four different values make a swapped pair visible,
    // and the zero must stay zero through both conversions.
    const ImageMarginValues cm{0.5, 1, 2.54, 0};
    const ImageMarginValues mm = r::MarginsToUnit(cm, 1);
    EXPECT_DOUBLE_EQ(mm.left, 5);
    EXPECT_DOUBLE_EQ(mm.top, 25.4);
    const ImageMarginValues back = r::MarginsToCm(mm, 1);
    EXPECT_DOUBLE_EQ(back.left, 0.5);
    EXPECT_DOUBLE_EQ(back.right, 1);
    EXPECT_DOUBLE_EQ(back.top, 2.54);
    EXPECT_DOUBLE_EQ(back.bottom, 0);
    EXPECT_DOUBLE_EQ(r::MarginsToCm(r::MarginsToUnit(cm, 3), 3).top, 2.54);

    EXPECT_FALSE(r::DuplicateTileOffered(*b));
    f.SplitInTwo();
    EXPECT_TRUE(r::DuplicateTileOffered(*f.model->m_pSel));
}

// n blocks of w x 10 cm, all picked.
void PickBlocks(EditFixture& f, int n, double w) {
    for (int i = 0; i < n; ++i) {
        ImportSized(f, w, 10);
    }
    f.model->m_pSel = nullptr;
    f.model->Editing().OnSelectAll();
    ASSERT_EQ(f.model->m_multiSel.size(), static_cast<std::size_t>(n));
}

// The printable width works out at 162 cm. Three blocks of 40 leave 162 - 120 = 42 cm, or 21 for
// each of two gaps, so 10 mm and 100 mm are both granted. Two blocks of 100 overrun by 38 cm,
// which comes back as -380 mm with nothing moved.
TEST(LayoutAlignDialog, SpacingUsesTheRoomLeftAndReportsAShortfall) {
    struct Case {
        int n;
        double width, typedMm;
        bool offered;
        double shownMm;
        double gapCm;  // between the first two blocks after spacing; NAN: nothing moved
    } cases[] = {
        {3, 40, 10, true, 10, 1},
        {3, 40, 100, true, 100, 10},  // 21 cm room per gap: it fits
        {3, 40, 0, true, 0, 0},       // edge to edge
        {2, 100, 10, false, -380, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedMm);
        EditFixture f;
        PickBlocks(f, c.n, c.width);
        const r::AlignOffer offer = r::AlignDialogOffer(f.model.get());
        EXPECT_TRUE(offer.active);
        // Horizontal spacing is offered only when the blocks fit side by side; the offer as a
        // whole stays active for the overrun as well.
        EXPECT_EQ(offer.horizontal, c.offered);
        const std::string before = DumpLayout(*f.model);
        const std::optional<double> shown = r::DistributeHorizontallyMm(*f.model, c.typedMm);
        ASSERT_TRUE(shown);
        EXPECT_NEAR(*shown, c.shownMm, 1e-9);
        if (std::isnan(c.gapCm)) {
            EXPECT_EQ(DumpLayout(*f.model), before);
            continue;
        }
        std::vector<const PrintBlock*> row;
        for (const auto& b : f.model->m_pBlocks) {
            row.push_back(&*b);
        }
        // The order of the block list need not follow position, so the row is sorted by left edge
        // before neighbours are compared.
        std::sort(row.begin(), row.end(),
                  [](const PrintBlock* a, const PrintBlock* b) { return a->m_dX < b->m_dX; });
        EXPECT_NEAR(row[1]->m_dX - (row[0]->m_dX + row[0]->m_dWidth), c.gapCm, 1e-9);
    }
}

TEST(LayoutAlignDialog, RefusalsAndTheStoredDistances) {
    EditFixture f;
    EXPECT_FALSE(r::AlignDialogOffer(f.model.get()).active);
    EXPECT_FALSE(r::AlignDialogOffer(nullptr).active);
    PickBlocks(f, 2, 10);
    const std::string before = DumpLayout(*f.model);
    // Negative and NaN distances are refused with an empty result and leave the layout as it was.
    // Zero is not among them, since it means edge to edge.
    EXPECT_FALSE(r::DistributeHorizontallyMm(*f.model, -1));
    EXPECT_FALSE(r::DistributeVerticallyMm(*f.model, -0.5));
    EXPECT_FALSE(r::DistributeVerticallyMm(*f.model, NAN));
    EXPECT_EQ(DumpLayout(*f.model), before);

    CProfile profile;
    EXPECT_DOUBLE_EQ(r::ReadAlignDistances(profile).horizontalMm, 1.0);
    // The flag chooses the key: true writes HorDis, false VerDis. A shortfall such as -380 is
    // stored like any other value, as text with six decimals, and read back unchanged.
    r::WriteAlignDistance(profile, true, -380);
    r::WriteAlignDistance(profile, false, 2.5);
    EXPECT_EQ(profile.GetProfileString("ImagesAlign", "HorDis", ""), "-380.000000");
    const r::AlignDistances d = r::ReadAlignDistances(profile);
    EXPECT_DOUBLE_EQ(d.horizontalMm, -380);
    EXPECT_DOUBLE_EQ(d.verticalMm, 2.5);
    // Text that is not a number falls back to the same 1 mm as a missing entry.
    profile.WriteProfileString("ImagesAlign", "VerDis", "wide");
    EXPECT_DOUBLE_EQ(r::ReadAlignDistances(profile).verticalMm, 1.0);
}

}  // namespace

namespace {

TEST(LayoutImageInformation, ReportsSizesMemoryBitsRepeatAndFileType) {
    namespace r = LayoutDialogRules;
    r::ImageInfoValues v;
    v.fileName = "cloth";
    v.fileType = 2;
    v.dpi = 300;
    v.width = 3000;
    v.height = 2000;
    v.bits = 24;
    // 3000 pixels at 300 dpi are 10 inches or 254 mm, and 2000 are 6.6667 inches or 169.333 mm. A
    // pixel of 24 bits takes 3 bytes, so the picture needs 18000000 bytes, and the kilobytes are
    // rounded up from 17578.125.
    const r::ImageInfoTexts t = r::ImageInformation(v);
    EXPECT_EQ(t.fileName, "File Name: cloth.tif");
    EXPECT_EQ(t.separation, "Not Separated.");
    EXPECT_EQ(t.resolution, "Resolution: 300 (DPI)");
    EXPECT_EQ(
        t.size,
        "Size: \t3000 x 2000 (pixel), \n\t254.000 x 169.333 (mm), \n\t10.0000 x 6.6667 (Inch)");
    EXPECT_EQ(t.memory, "Memory: 17579 (KB)");  // (18000000 + 1023) / 1024
    EXPECT_EQ(t.bitCount, "Bit Count: 24 bits");
    EXPECT_EQ(t.repeatMode, "RepeatMode: Normal");
    EXPECT_EQ(t.masking, "No Masking.");

    // Separation 1 and 2 both print as separated and 3 does not, although colors is 4 in all rows.
    // File type 4 adds no extension. The shift 1/2 appears for repeat modes 1 and 2 and not for
    // 20.
    struct Case {
        int bits, fileType, separation, repeatMode;
        bool masked;
        const char *bitCount, *name, *separated, *repeat, *masking;
    } cases[] = {
        {1, 1, 1, 1, true, "Bit Count: 1 bit", "File Name: cloth.pcx", "Separated: 4 colors.",
         "RepeatMode: Hor(1/2)", "Masking."},
        {8, 7, 2, 2, false, "Bit Count: 8 bits", "File Name: cloth.grp", "Separated: 4 colors.",
         "RepeatMode: Ver(1/2)", "No Masking."},
        {8, 4, 3, 20, false, "Bit Count: 8 bits", "File Name: cloth", "Not Separated.",
         "RepeatMode: YSymmRot270", "No Masking."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitCount);
        v.bits = c.bits;
        v.fileType = c.fileType;
        v.separation = c.separation;
        v.colors = 4;
        v.repeatMode = c.repeatMode;
        v.shiftNum = 1;
        v.shiftDen = 2;
        v.masked = c.masked;
        const r::ImageInfoTexts k = r::ImageInformation(v);
        EXPECT_EQ(k.bitCount, c.bitCount);
        EXPECT_EQ(k.fileName, c.name);
        EXPECT_EQ(k.separation, c.separated);
        EXPECT_EQ(k.repeatMode, c.repeat);
        EXPECT_EQ(k.masking, c.masking);
    }
}

// What the layer carries from its file: the type it was read as, its
// separation record and its mask lists.
TEST(LayoutImageInformation, ShowsTheTypeSeparationAndMaskTheLayerReadFromItsFile) {
    namespace r = LayoutDialogRules;
    orv::test::TempDir dir;
    CTiledImage source;
    source.CreateFilled(30, 20, 8, 40);
    // Three colour ranges and two mask records are set here, and the PCX file has to carry both
    // for the loaded layer to report them.
    source.m_colorRanges.m_nRangeKind = 1;
    source.m_colorRanges.m_nRangeCount = 3;
    for (int i = 0; i < 3; ++i) {
        source.m_colorRanges.m_aRanges[i][0] = i * 80;
        source.m_colorRanges.m_aRanges[i][1] = 80;
    }
    source.m_colorRecords1.resize(2);
    const std::filesystem::path file = dir / "cloth.pcx";
    CImageFile codec;
    ASSERT_EQ(codec.SaveImage(file, source, 0), kFileTypePcx);
    CTiledImage layer;
    LoadImageFile(layer, file, nullptr, orv::DefaultImageFileOptions());
    // The folder and the bare name are set by hand. The name has no extension, so the .pcx in the
    // report must come from the type recorded on loading.
    layer.m_pszFileName = dir.path().string() + "/";
    layer.m_pszName = "cloth";
    r::ImageInfoTexts t = r::ImageInformation(r::ImageInfoOf(layer));
    EXPECT_EQ(t.fileName, "File Name: cloth.pcx");
    EXPECT_EQ(t.separation, "Separated: 3 colors.");
    EXPECT_EQ(t.masking, "Masking.");
    // A colour picture is neither separated nor masked.
    CTiledImage plain;
    plain.CreateFilled(30, 20, 24, 255);
    ASSERT_EQ(codec.SaveImage(dir / "plain.bmp", plain, 0), kFileTypeBmp);
    CTiledImage bmp;
    LoadImageFile(bmp, dir / "plain.bmp", nullptr, orv::DefaultImageFileOptions());
    bmp.m_pszName = "plain";
    t = r::ImageInformation(r::ImageInfoOf(bmp));
    EXPECT_EQ(t.fileName, "File Name: plain.bmp");
    EXPECT_EQ(t.separation, "Not Separated.");
    EXPECT_EQ(t.masking, "No Masking.");
}

// The import dialog's list as its screenshot shows it, entry by entry.
TEST(LayoutImportFilters, TheListKeepsItsEntriesInOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"All Type",
         "*.tif;*.tiff;*.jpg;*.jpeg;*.pcx;*.bmp;*.xjs;*.psd;*.ps;*.eps;*.epi;*.prn;*.pdf"},
        {"TIFF Files (*.tif)", "*.tif;*.tiff"},
        {"PCX Files (*.pcx)", "*.pcx"},
        {"JPEG Files(*.jpg)", "*.jpg;*.jpeg"},
        {"BMP Files (*.bmp)", "*.bmp"},
        {"XJS Files (*.xjs)", "*.xjs"},
        {"Color Combine (*.tif;*.bmp;*.pcx)", "*.tif;*.tiff;*.bmp;*.pcx"}};
    EXPECT_EQ(LayoutDialogRules::ImportFilters(), expected);
}

// Import opens on every kind of picture a job holds: each is a kind the
// layout reads, and each single kind is among them.
TEST(LayoutImportFilters, TheFirstFilterHoldsEveryKindAJobHolds) {
    namespace r = LayoutDialogRules;
    const auto filters = r::ImportFilters();
    // Fatal, because filters[0] is indexed below and an empty list would be read out of bounds.
    ASSERT_EQ(filters.size(), 7u);
    auto patterns = [](const std::string& joined) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at <= joined.size()) {
            // find gives npos after the last semicolon, and min turns that into the end of the
            // string. For *.tif;*.tiff the pieces end at 5 and 12; at then becomes 13, past the
            // length of 12, and the loop stops.
            const std::size_t end = std::min(joined.find(';', at), joined.size());
            out.push_back(joined.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    const std::vector<std::string> all = patterns(filters[0].second);
    for (const char* kind : {"*.tif", "*.tiff", "*.jpg", "*.jpeg", "*.pcx", "*.bmp", "*.xjs",
                             "*.psd", "*.ps", "*.eps", "*.epi", "*.prn", "*.pdf"}) {
        EXPECT_NE(std::find(all.begin(), all.end(), kind), all.end()) << kind;
    }
    for (const std::string& p : all) {
        // rfind at position 0 tests for a prefix. The leading star is then dropped, so *.tif is
        // asked about as picture.tif.
        ASSERT_EQ(p.rfind("*.", 0), 0u) << p;
        EXPECT_NE(GetImageFileType("picture" + p.substr(1)), kFileTypeNone) << p;
    }
    for (std::size_t i = 1; i < filters.size(); ++i) {
        for (const std::string& p : patterns(filters[i].second)) {
            EXPECT_NE(std::find(all.begin(), all.end(), p), all.end())
                << filters[i].first << " " << p;
        }
    }
}

}  // namespace
