// The picker's rules without a window: colour layouts in and out, the edit
// rules, the colour field and slider against their markers, and the
// measure button over a scripted instrument.

#include <gtest/gtest.h>

#include <cstring>

#include "ColorTestSupport.h"
#include "PickerTestSupport.h"
#include "color/EyeOneLink.h"
#include "color/PickColorModel.h"

namespace {

using orv::test::FakeEyeOneLink;
using orv::test::TempDir;

// Member order matters: the settings file lies in dir, and the model keeps a pointer to setup, so
// each has to be constructed before the one that uses it and destroyed after it.
class PickColorModelTest : public ::testing::Test {
protected:
    PickColorModelTest() : setup(std::make_shared<CProfile>(dir / "win.ini")), model(&setup) {}
    TempDir dir;
    CColorSetup setup;
    CPickColorModel model;
};

// A COLORREF keeps red in its lowest byte, while PickerBgr holds blue, green, red, so 0x000000FF
// becomes {0, 0, 255}. SetFromLayout stores the colour in one model and reports which in m;
// UpdateColor then derives the others from that one.
TEST_F(PickColorModelTest, AColorRefRoundTripsAsPureRed) {
    const std::uint32_t red = 0x000000FF;
    int m = -1;
    ASSERT_TRUE(model.SetFromLayout(&red, kLayoutColorRef, m));
    EXPECT_EQ(m, kModelRgb);
    model.UpdateColor(m, 0);
    EXPECT_EQ(model.m_newRgb, (PickerBgr{0, 0, 255}));
    EXPECT_EQ(model.m_nHue, 0);
    EXPECT_EQ(model.m_nSaturation, 255);
    EXPECT_EQ(model.m_nR, 255u);
    // The filler shows that all four bytes are written, the unused top one as zero.
    std::uint32_t out = 0xDEADBEEF;
    model.WriteLayout(&out, kLayoutColorRef);
    EXPECT_EQ(out, 0x000000FFu);
}

TEST_F(PickColorModelTest, LayoutsInAndOut) {
    struct Case {
        int layout;
        std::vector<BYTE> in;
        PickerBgr rgb;
    };
    const Case cases[] = {
        {kLayoutRgb, {10, 20, 30}, {10, 20, 30}},
        {kLayoutRgbBytes, {30, 20, 10}, {10, 20, 30}},  // in: R, G, B
    };
    for (const Case& c : cases) {
        int m = -1;
        ASSERT_TRUE(model.SetFromLayout(c.in.data(), c.layout, m));
        model.UpdateColor(m, 0);
        EXPECT_EQ(model.m_newRgb, c.rgb) << c.layout;
        BYTE out[3] = {};
        model.WriteLayout(out, c.layout);
        // kLayoutRgbBytes reads R, G, B but writes B, G, R, so 30, 20, 10 goes in and 10, 20, 30
        // comes out. Feeding its output back in would exchange red and blue.
        EXPECT_EQ(std::vector<BYTE>(out, out + 3), (std::vector<BYTE>{10, 20, 30}))
            << "layout 4 writes B, G, R";
    }
    // Hue is in degrees, while saturation and brightness run from 0 to 255.
    const int hsb[3] = {120, 255, 255};
    int m = -1;
    ASSERT_TRUE(model.SetFromLayout(hsb, kLayoutHsb, m));
    model.UpdateColor(m, 0);
    EXPECT_EQ(model.m_newRgb, (PickerBgr{0, 255, 0}));
    // A layout number the model does not handle is refused by the return value.
    const BYTE unknown[4] = {1, 2, 3, 4};
    EXPECT_FALSE(model.SetFromLayout(unknown, 6, m));
}

TEST_F(PickColorModelTest, MidLabIsMidGrey) {
    // Lightness is scaled to 255, so 127 is 49.8 % and shows as 50. The a* and b* bytes are offset
    // by 128, so 128 stands for 0.
    const BYTE lab[3] = {127, 128, 128};
    int m = -1;
    ASSERT_TRUE(model.SetFromLayout(lab, kLayoutLab, m));
    model.UpdateColor(m, 0);
    EXPECT_NEAR(model.m_newRgb[0], model.m_newRgb[1], 1);
    EXPECT_NEAR(model.m_newRgb[1], model.m_newRgb[2], 1);
    EXPECT_NEAR(model.m_newRgb[0], 118, 3);
    EXPECT_EQ(model.m_nLPercent, 50u);
    EXPECT_EQ(model.m_strA, "0");
    EXPECT_EQ(model.m_strB, "0");
}

TEST_F(PickColorModelTest, EditRules) {
    // Out-of-range edits follow different rules: a hue wraps around the circle, so 360 becomes 0
    // and -30 becomes 330, while a saturation over 100 falls back to 0 and is not limited to 100.
    // No saturation at full brightness is white.
    model.m_nHueEdit = 360;
    model.m_nSatPercent = 101;
    model.m_nBriPercent = 100;
    model.OnHsbEdit();
    EXPECT_EQ(model.m_nHue, 0);
    EXPECT_EQ(model.m_nSatPercent, 0u);
    EXPECT_EQ(model.m_nSaturation, 0);
    EXPECT_EQ(model.m_newRgb, (PickerBgr{255, 255, 255}));

    model.m_nHueEdit = -30;
    model.m_nSatPercent = 100;
    model.OnHsbEdit();
    EXPECT_EQ(model.m_nHue, 330);

    // RGB edits are limited to 255. They do not wrap, which would turn 300 into 44.
    model.m_nR = 300;
    model.m_nG = 0;
    model.m_nB = 7;
    model.OnRgbEdit();
    EXPECT_EQ(model.m_newRgb, (PickerBgr{7, 0, 255}));

    // Over 100 % an ink is full, it does not wrap to a light one.
    model.m_nCPercent = 150;
    model.m_nMPercent = 0;
    model.m_nYPercent = 0;
    model.m_nKPercent = 0;
    model.OnCmykEdit();
    // The stored CMYK bytes are inverted: 0 is full ink and 255 is none. The edit value is also
    // written back as 100.
    EXPECT_EQ(model.m_newCmyk, (PickerCmyk{0, 255, 255, 255}));
    EXPECT_EQ(model.m_nCPercent, 100u);

    const PickerLab before = model.m_newLab;
    model.m_strA = "-";
    model.OnLabEdit();
    EXPECT_EQ(model.m_newLab, before) << "a sign alone waits for its digits";
    model.m_strA = "-0";
    model.OnLabEdit();
    EXPECT_EQ(model.m_newLab, before);

    // 50 % becomes 127 because 127.5 is cut down. With the offset of 128, 200 would be 328 and
    // -300 would be -172, so they are held at 255 and 0.
    model.m_nLPercent = 50;
    model.m_strA = "200";
    model.m_strB = "-300";
    model.OnLabEdit();
    EXPECT_EQ(model.m_newLab, (PickerLab{127, 255, 0})) << "a* and b* are kept to their range";
}

// The edits are read in a fixed order with lightness before hue and hue before red. Values read
// before the failing edit are already stored, and those after it keep their old value, so a failed
// exchange can leave a partial update. The answer is the number of the message to show, or 0 when
// all were read.
TEST_F(PickColorModelTest, TheExchangeStopsAtTheFirstEditThatIsNoNumber) {
    model.m_nR = 1;
    model.m_nG = 2;
    auto texts = model.EditTexts();
    texts[CPickColorModel::kEditL] = "40";
    texts[CPickColorModel::kEditHue] = "";
    texts[CPickColorModel::kEditR] = "99";
    EXPECT_EQ(model.ExchangeEdits(texts), kStrEnterInteger);
    EXPECT_EQ(model.m_nLPercent, 40u) << "read before the hue";
    EXPECT_EQ(model.m_nR, 1u) << "after the hue: kept";

    // Hue is signed and takes -20. Green is unsigned, so -4 is refused with the other message.
    texts[CPickColorModel::kEditHue] = "-20";
    texts[CPickColorModel::kEditG] = "-4";
    EXPECT_EQ(model.ExchangeEdits(texts), kStrEnterPositiveInteger);
    EXPECT_EQ(model.m_nHueEdit, -20);
    EXPECT_EQ(model.m_nR, 99u);
    EXPECT_EQ(model.m_nG, 2u);

    // Spaces around a number are accepted. The a* edit is kept as text, so a sign alone passes
    // here and is left for OnLabEdit to judge.
    texts[CPickColorModel::kEditG] = " 12 ";
    texts[CPickColorModel::kEditA] = "-";
    EXPECT_EQ(model.ExchangeEdits(texts), 0);
    EXPECT_EQ(model.m_nG, 12u);
    EXPECT_EQ(model.m_strA, "-");
}

// Every slider component: a click in the field and on the slider, then the
// markers drawn for the colour it took, stand within a pixel of the click.
TEST_F(PickColorModelTest, FieldAndSliderClicksInvertTheirMarkers) {
    const PickerRect field{10, 20, 10 + 257, 20 + 256};
    const PickerRect slider{300, 20, 320, 20 + 256};
    // Each selection gets 7 by 7 field clicks and 12 slider clicks. The colour carries over from
    // one click to the next, so the markers also have to hold from differing start colours. The
    // pixel of tolerance takes up rounding to whole component values.
    for (int sel = 0; sel <= 8; ++sel) {
        model.m_nModelSel = sel;
        for (int x = field.left; x < field.right; x += 37) {
            for (int y = field.top + 1; y < field.bottom; y += 41) {
                model.FieldClick(field, x, y);
                int mx = 0, my = 0;
                model.FieldMarker(field, mx, my);
                EXPECT_NEAR(mx, x, 1) << "selection " << sel;
                EXPECT_NEAR(my, y, 1) << "selection " << sel;
            }
        }
        for (int y = slider.top + 1; y < slider.bottom; y += 23) {
            model.SliderClick(slider, y);
            EXPECT_NEAR(model.SliderMarker(slider), y, 1) << "selection " << sel;
        }
    }
}

TEST_F(PickColorModelTest, TheFieldShowsItsTwoComponentsOverTheFixedOne) {
    model.m_newRgb = {0, 0, 200};
    model.UpdateColor(kModelRgb, 0);
    model.m_nModelSel = 3;  // red fixed, blue across, green up
    const int w = 64, h = 32;
    const auto pixels = model.RenderField(w, h);
    ASSERT_EQ(pixels.size(), std::size_t(w * h * 3));
    // Rows are packed without padding, 3 bytes per pixel in the order blue, green, red, with the
    // top row first.
    auto at = [&](int x, int top) { return &pixels[std::size_t((top * w + x) * 3)]; };
    EXPECT_EQ(at(0, 0)[2], 200);
    EXPECT_EQ(at(0, 0)[1], 255) << "top row: green full";
    // Green falls from 255 in the top row to 255 / 32 = 7 in the bottom one and does not reach 0.
    // Blue ends at 63 * 255 / 64 = 251 in the last column, short of 255.
    EXPECT_EQ(at(0, h - 1)[1], 255 / h) << "bottom row counts as row 0";
    EXPECT_EQ(at(w - 1, 5)[0], (w - 1) * 255 / w);

    model.m_nModelSel = 0;  // hue slider: the whole circle, red at the bottom
    // One colour per row, top first, so the last element is the bottom of the slider.
    const auto slider = model.RenderSlider(360);
    EXPECT_EQ(slider.back(), (PickerBgr{0, 0, 255}));
    EXPECT_EQ(slider[180][1], 255) << "mid-way the hue is near cyan";
}

TEST_F(PickColorModelTest, TheOldSwatchRestoresTheOpeningColour) {
    model.m_oldRgb = {1, 2, 3};
    model.m_newRgb = {200, 100, 50};
    model.UpdateColor(kModelRgb, 0);
    model.RestoreOld();
    EXPECT_EQ(model.m_newRgb, (PickerBgr{1, 2, 3}));
    // Searching backwards from position 0 tests for a prefix. The Lab figures after it depend on
    // the conversion and are not compared. The two tips differ in the semicolon after B.
    EXPECT_EQ(model.NewColorTip().rfind("R=3,G=2,B=1;   L=", 0), 0u) << model.NewColorTip();
    EXPECT_EQ(model.OldColorTip().rfind("R=3,G=2,B=1   L=", 0), 0u) << model.OldColorTip();
}

TEST(EyeOneButton, WithoutAnInstrumentItNeverShows) {
    CEyeOneMeasureButton button;
    button.OnFirstPaint();
    EXPECT_FALSE(button.OnTimer());
    EXPECT_FALSE(button.OnClick());
    EXPECT_FALSE(button.Look().visible);
}

// Follows one measurement through the button: the timer notices the instrument and shows the
// button, a click prepares it and starts measuring, and a later timer call hands over the result.
// The state word holds several flags at once, so single bits are tested.
TEST(EyeOneButton, AMeasurementBecomesTheLabColour) {
    FakeEyeOneLink link;
    link.m_nState = kEyeOnePresent;
    CEyeOneMeasureButton button(link);
    EXPECT_FALSE(button.OnTimer());
    EXPECT_TRUE(button.Look().visible);
    EXPECT_FALSE(button.Look().liveBitmaps) << "no mode set yet";

    // A click sets the mode, calibrates and starts measuring.
    EXPECT_FALSE(button.OnClick());
    EXPECT_EQ(link.modeCalls, 1);
    EXPECT_EQ(link.calibrations, 1);
    EXPECT_EQ(link.autoMeasure, 1);
    EXPECT_TRUE(button.Look().pushed);
    EXPECT_NE(link.m_nState & kEyeOneMeasuring, 0);

    link.StoreMeasurement(50.0f, 0.0f, 0.0f);
    const auto lab = button.OnTimer();
    ASSERT_TRUE(lab);
    // Lightness is rounded here: 50 % of 255 is 127.5 and gives 128, whereas the same 50 typed
    // into the edit gives 127.
    EXPECT_EQ(*lab, (PickerLab{128, 128, 128}));
    EXPECT_TRUE(button.Look().liveBitmaps);
    EXPECT_FALSE(button.OnTimer()) << "taken once";

    // A click while measuring stops it, so the button works as a toggle.
    button.OnClick();
    EXPECT_EQ(link.m_nState & kEyeOneMeasuring, 0);
    EXPECT_FALSE(button.Look().pushed);
}

TEST(EyeOneButton, ACalibratedInstrumentMeasuresFromTheFirstPaint) {
    FakeEyeOneLink link;
    // With the mode set and calibration done there is nothing to prepare, so the first paint
    // starts measuring without a click.
    link.m_nState = kEyeOnePresent | kEyeOneModeSet | kEyeOneCalibrated;
    CEyeOneMeasureButton button(link);
    button.OnFirstPaint();
    EXPECT_TRUE(button.Look().visible);
    EXPECT_TRUE(button.Look().pushed);
    EXPECT_NE(link.m_nState & kEyeOneMeasuring, 0);
    // The limits hold after the offset of 128: -128.4 would give -0.4 and 127.6 would give 255.6,
    // which would round to 256 and not fit in a byte.
    EXPECT_EQ(MeasuredLab(100.0f, -128.4f, 127.6f), (PickerLab{255, 0, 255}));
}

}  // namespace
