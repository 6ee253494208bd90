// The Repeat dialog's counts, sizes and fraction, and the printer's output
// size correction in its profile section.

#include <gtest/gtest.h>

#include "platform/Profile.h"
#include "printengine/SizeDialogValues.h"

namespace {

orv::RepeatDialogValues Tile(double width, double height, double largest) {
    orv::RepeatDialogValues v;
    v.tileWidth = width;
    v.tileHeight = height;
    v.largestWidth = largest;
    return v;
}

TEST(RepeatRules, CountsAndSizesFollowEachOtherWithinTheLargestWidth) {
    orv::RepeatRules cm(Tile(10, 4, 25), 2);
    EXPECT_DOUBLE_EQ(cm.Values().sizeAcross, 10) << "opens with the tile";
    // Three tiles of 10 need 30, over the largest width of 25, so the size stops at 25 and the
    // count is worked back as 25 / 10 = 2.5.
    cm.CountAcrossEdited(3);
    EXPECT_DOUBLE_EQ(cm.Values().sizeAcross, 25);
    EXPECT_DOUBLE_EQ(cm.Values().countAcross, 2.5);
    cm.SizeAcrossEdited(40);
    EXPECT_DOUBLE_EQ(cm.Values().sizeAcross, 25);
    cm.SizeAcrossEdited(15);
    EXPECT_DOUBLE_EQ(cm.Values().countAcross, 1.5);
    // Down, the tile height of 4 is the factor: 2.5 * 4 = 10, and back again 6 / 4 = 1.5.
    cm.CountDownEdited(2.5);
    EXPECT_DOUBLE_EQ(cm.Values().sizeDown, 10);
    cm.SizeDownEdited(6);
    EXPECT_DOUBLE_EQ(cm.Values().countDown, 1.5);

    // The second argument picks the shown unit while Values() stays in centimetres: 12.34567 cm
    // shows as 123.457 mm, and 25 typed in mm is stored as 2.5.
    orv::RepeatRules mm(Tile(12.34567, 1, 100), 1);
    EXPECT_NEAR(mm.ShownSizeAcross(), 123.457, 1e-9);
    mm.SizeDownEdited(25);
    EXPECT_DOUBLE_EQ(mm.Values().sizeDown, 2.5);
    orv::RepeatRules inch(Tile(2.54, 5.08, 100), 3);
    EXPECT_DOUBLE_EQ(inch.ShownSizeDown(), 2);
}

TEST(RepeatRules, TheShiftFractionStaysProper) {
    orv::RepeatDialogValues v;
    v.numerator = 1;
    v.denominator = 3;
    orv::RepeatRules r(v, 2);
    // Typing stops one below the denominator, so 5 over 3 becomes 2, whereas leaving the field
    // allows equality and gives 3. The next check relies on that 3 to hold the denominator up.
    r.NumeratorTyped(5);
    EXPECT_EQ(r.Values().numerator, 2);
    r.NumeratorLeft(5);
    EXPECT_EQ(r.Values().numerator, 3);
    r.DenominatorTyped(2);
    EXPECT_EQ(r.Values().denominator, 3) << "never below the numerator";
    r.NumeratorLeft(0);
    r.DenominatorLeft(0);
    EXPECT_EQ(r.Values().denominator, 1);
    // A tie in the fifth decimal rounds away from zero, for negative values too.
    EXPECT_DOUBLE_EQ(orv::RoundTo4(-1.00005), -1.0001);
}

TEST(OutputSizeAdjust, ReadsDefaultsAndRefusesANonPositiveOutput) {
    CProfile profile;
    // PrinterName selects the section that holds the size keys; with none stored yet, the values
    // checked below read as 100.
    profile.WriteProfileString("DigitalPrinter", "PrinterName", "RARAvododa");
    const orv::OutputSizeAdjust opened = orv::ReadOutputSizeAdjust(profile);
    EXPECT_EQ(opened.softWidth, 100);
    EXPECT_EQ(opened.trueLength, 100);
    orv::OutputSizeAdjust v = opened;
    v.trueLength = 0;
    EXPECT_EQ(orv::SaveOutputSizeAdjust(profile, v), 2);
    // Getting the fallback back proves that the refused save left this key unwritten.
    EXPECT_EQ(profile.GetProfileString("RARAvododa", "SizeAdjustTrueLength", "none"), "none");
    v.trueLength = 100;
    // Zero is refused for the true length but accepted for the soft width, and values are stored
    // as text with six decimals.
    v.softWidth = 0;
    v.trueWidth = 98.5;
    EXPECT_EQ(orv::SaveOutputSizeAdjust(profile, v), 0);
    EXPECT_EQ(profile.GetProfileString("RARAvododa", "SizeAdjustTrueLength", ""), "100.000000");
    EXPECT_EQ(profile.GetProfileString("RARAvododa", "SizeAdjustSoftWidth", ""), "0.000000");
    EXPECT_EQ(orv::ReadOutputSizeAdjust(profile).trueWidth, 98.5);
    // An oversized value gives code 1, distinct from the 2 for a non-positive output.
    v.softLength = 2e8;
    EXPECT_EQ(orv::SaveOutputSizeAdjust(profile, v), 1);
}

}  // namespace
