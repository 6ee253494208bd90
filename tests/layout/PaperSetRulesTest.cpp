// The Print Paper Set rules: stored lengths shown in the current unit,
// OK's checks and limits, and what OK writes to the profile.
#include "layout/PaperSetRules.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Profile.h"

namespace {

namespace p = PaperSetRules;

// An empty profile yields the built-in lengths, and unit value 0x11 is handled as millimetres: OK
// then stores MetricFlag=1 and the media width as 1640.
TEST(PaperSetRules, NothingStoredOpensInMillimetresAndOkWritesThem) {
    CProfile profile;
    const p::PaperSetOpen open = p::Load(profile, 0x11);
    EXPECT_DOUBLE_EQ(open.shown.lengths[p::kMediaWidth], 1640);
    EXPECT_DOUBLE_EQ(open.shown.lengths[p::kMediaLeftMargin], 10);
    EXPECT_DOUBLE_EQ(open.shown.lengths[p::kMediaRightMargin], 10);
    EXPECT_DOUBLE_EQ(open.shown.lengths[p::kAutoTileOverlap], 50);
    EXPECT_DOUBLE_EQ(open.shown.lengths[p::kTestBarWidth], 80);
    EXPECT_DOUBLE_EQ(open.shown.lengths[p::kTestBarDis], 80);
    EXPECT_EQ(open.shown.testBarColor, 100);
    EXPECT_EQ(open.shown.pictureBoxPixel, 1);
    p::PaperSet values = open.shown;
    ASSERT_EQ(p::CheckForOk(values, 0x11), p::Check::Ok);
    // Write receives the values to store together with what Load returned, so it can tell a length
    // left alone from one that was edited.
    p::Write(profile, 0x11, values, open);
    const std::string ini = profile.Serialize();
    EXPECT_NE(ini.find("MetricFlag=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MediaWidth=1640.000000"), std::string::npos) << ini;
}

// Shown lengths are cut to two decimals, not rounded, so storing them as shown would shrink them:
// 2 cm is 0.7874 inches, shows as 0.78, and would come back as 1.9812 cm. Unedited lengths must
// therefore keep their full value across an OK in another unit.
TEST(PaperSetRules, StoredLengthsShowTruncatedButGoBackExactly) {
    CProfile profile;
    profile.WriteProfileString("PrintSetting", "TestBarWidth", "2");  // cm, MetricFlag default
    profile.WriteProfileString("PrintSetting", "MediaLeftMargin", "wide");
    const p::PaperSetOpen inches = p::Load(profile, 3);
    EXPECT_DOUBLE_EQ(inches.shown.lengths[p::kTestBarWidth], 0.78);  // not 0.79
    EXPECT_DOUBLE_EQ(inches.shown.lengths[p::kMediaLeftMargin], 0);  // unreadable
    // The default of 164 cm is 64.5669 inches before the cut.
    EXPECT_DOUBLE_EQ(inches.shown.lengths[p::kMediaWidth], 64.56);
    // OK in inches with nothing edited, then open and OK in centimetres.
    p::PaperSet v = inches.shown;
    ASSERT_EQ(p::CheckForOk(v, 3), p::Check::Ok);
    p::Write(profile, 3, v, inches);
    const p::PaperSetOpen cm = p::Load(profile, 2);
    // Had the shown 64.56 inches been stored, this would be 163.98.
    EXPECT_DOUBLE_EQ(cm.shown.lengths[p::kMediaWidth], 164);
    p::PaperSet w = cm.shown;
    ASSERT_EQ(p::CheckForOk(w, 2), p::Check::Ok);
    p::Write(profile, 2, w, cm);
    // Compared as numbers, since unit conversion may disturb the last digits. A missing key gives
    // an empty string, on which std::stod throws, so that fails the test too.
    const auto stored = [&profile](const char* key) {
        return std::stod(profile.GetProfileString("PrintSetting", key, ""));
    };
    EXPECT_NEAR(stored("MediaWidth"), 164, 1e-6);
    EXPECT_NEAR(stored("TestBarWidth"), 2, 1e-6);
    EXPECT_NEAR(stored("AutoTileOverlap"), 5, 1e-6);
    EXPECT_EQ(profile.GetProfileInt("PrintSetting", "MetricFlag", 0), 2);
    // An edited length is written as typed.
    p::PaperSetOpen again = p::Load(profile, 2);
    p::PaperSet edited = again.shown;
    edited.lengths[p::kTestBarWidth] = 3.5;
    p::Write(profile, 2, edited, again);
    EXPECT_EQ(profile.GetProfileString("PrintSetting", "TestBarWidth", ""), "3.500000");
}

// The width limit is 100000 mm whatever the unit, and the limit itself passes. Bar colours outside
// 0 to 100 and negative ink values are refused, while a pixel count or box position that is too
// low is raised and OK goes on.
TEST(PaperSetRules, OkChecksAndLimits) {
    struct Case {
        int unitValue;
        double width;
        int barColor, inkValue, pictureBox, pixel;
        p::Check check;
        // Compared only in rows that expect Ok; the 0 in a refused row is a filler.
        int storedPixel;
    } cases[] = {
        {2, 10000, 100, 100, 0, 1, p::Check::Ok, 1},
        {2, 10000.01, 100, 100, 0, 1, p::Check::WidthTooLarge, 0},
        {1, 100000, 100, 100, 0, 1, p::Check::Ok, 1},
        {3, 3937.01, 100, 100, 0, 1, p::Check::WidthTooLarge, 0},  // 100000.054 mm
        {2, 164, 101, 100, 0, 1, p::Check::BarColorRange, 0},
        {2, 164, 0, 100, 0, 1, p::Check::Ok, 1},
        {2, 164, 50, -1, 0, 1, p::Check::InkValueRange, 0},
        {2, 164, 50, 0, 1, 0, p::Check::Ok, 1},   // box on: 0 pixels -> 1
        {2, 164, 50, 0, 0, -3, p::Check::Ok, 0},  // box off: -3 -> 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        p::PaperSet v;
        v.lengths[p::kMediaWidth] = c.width;
        // Negative in every row, to show that CheckForOk corrects the set passed to it.
        v.lengths[p::kPictureBoxLeft] = -2;
        v.testBarColor = c.barColor;
        v.pictureBoxInkValue = c.inkValue;
        v.pictureBox = c.pictureBox;
        v.pictureBoxPixel = c.pixel;
        ASSERT_EQ(p::CheckForOk(v, c.unitValue), c.check);
        if (c.check == p::Check::Ok) {
            EXPECT_EQ(v.pictureBoxPixel, c.storedPixel);
            EXPECT_DOUBLE_EQ(v.lengths[p::kPictureBoxLeft], 0);
            // With the picture box on, an ink value of 0 becomes 1; with it off the value stays as
            // given.
            EXPECT_EQ(v.pictureBoxInkValue, c.pictureBox ? std::max(c.inkValue, 1) : c.inkValue);
        }
    }
    EXPECT_DOUBLE_EQ(p::ConversionFactor(1, 2), 0.1);
    EXPECT_DOUBLE_EQ(p::ConversionFactor(1, 3), 1 / 25.4);
    EXPECT_DOUBLE_EQ(p::ConversionFactor(3, 1), 25.4);
    // 7 matches none of the units 1 to 3 and converts as inches.
    EXPECT_DOUBLE_EQ(p::ConversionFactor(7, 2), 2.54);
}

}  // namespace
