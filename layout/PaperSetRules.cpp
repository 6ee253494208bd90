/*
 * Carries the print-paper settings from the profile into an editable set and back. Load converts
 * the lengths to the current unit and returns them both exact and truncated for display;
 * CheckForOk then corrects or rejects the edited set, and Write stores it. Write also needs what
 * Load returned, to tell edited lengths from untouched ones. The lengths carry no unit of their
 * own, so all three calls must be given the same unit value.
 */
#include "layout/PaperSetRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "layout/LayoutModel.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace PaperSetRules {

namespace {

constexpr const char* kSection = "PrintSetting";

// Indexed by Length like kLengthKeys, so the three orders must change together. Defaults are
// converted like stored values: with MetricFlag missing too (2), "164" opens as 1640 in unit 1.
constexpr std::array<const char*, kLengthCount> kLengthDefaults = {
    "164", "1", "1", "5", "8", "8", "0", "0", "0", "0", "0", "0", "0", "0"};

// Six decimals as the settings have always been written; a length six
// decimals would change (a unit conversion's) keeps ten, so Open and OK in
// another unit give the stored length back.
std::string LengthText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", v);
    // Reads its own text back to measure the loss: 2.5 stays "2.500000", while 1 / 2.54 would be
    // off by about 2e-7 and becomes "0.3937007874".
    const std::optional<double> back = orv::ParseDouble(text);
    if (!back || std::fabs(*back - v) > 1e-9) {
        std::snprintf(text, sizeof text, "%.10f", v);
    }
    return text;
}

}  // namespace

const std::array<const char*, kLengthCount> kLengthKeys = {
    "MediaWidth",     "MediaLeftMargin", "MediaRightMargin", "AutoTileOverlap", "TestBarWidth",
    "TestBarDis",     "ImageLeftMargin", "ImageRightMargin", "ImageTopMargin",  "ImageBottomMargin",
    "PictureBoxLeft", "PictureBoxRight", "PictureBoxTop",    "PictureBoxBottom"};

// Sign-extends four bits: 0x12 gives 2 and 0xF gives -1.
int CurrentUnit(int unitValue) {
    const int s = unitValue & 0xF;
    return s >= 8 ? s - 16 : s;
}

// 1 is millimetres, 2 centimetres and any other value is treated as inches. From 2 to 3, a length
// of 10 becomes 10 / 2.54, about 3.937.
double ConversionFactor(int storedUnit, int currentUnit) {
    if (storedUnit == currentUnit) {
        return 1.0;
    }
    if (storedUnit == 1) {
        return currentUnit == 2 ? 0.1 : 1 / 25.4;
    }
    if (storedUnit == 2) {
        return currentUnit == 1 ? 10 : 1 / 2.54;
    }
    return currentUnit == 1 ? 25.4 : 2.54;
}

double TruncateShown(double value) {
    const double tolerance = value < 0 ? -1e-6 : 1e-6;
    return std::trunc((value + tolerance) * 100) / 100;
}

PaperSetOpen Load(const CProfile& profile, int unitValue) {
    PaperSetOpen open;
    const double factor =
        ConversionFactor(profile.GetProfileInt(kSection, "MetricFlag", 2), CurrentUnit(unitValue));
    for (int i = 0; i < kLengthCount; ++i) {
        const std::optional<double> v = orv::ParseDouble(
            profile.GetProfileString(kSection, kLengthKeys[i], kLengthDefaults[i]));
        // A missing or unreadable length opens as 0.
        const double stored = v && std::isfinite(*v) ? *v : 0;
        open.exact[i] = stored * factor;
        open.shown.lengths[i] = TruncateShown(open.exact[i]);
    }
    PaperSet& s = open.shown;
    s.testBarColor = profile.GetProfileInt(kSection, "TestBarColor", 100);
    s.testBarPos = profile.GetProfileInt(kSection, "TestBarPos", 0);
    s.mirror = profile.GetProfileInt(kSection, "Mirror", 0);
    s.highResolutionView = profile.GetProfileInt(kSection, "HighResolutionView", 0);
    s.pictureBox = profile.GetProfileInt(kSection, "MiaoBian", 0);
    s.pictureBoxPixel = profile.GetProfileInt(kSection, "PictureBoxPixel", 1);
    s.pictureBoxInk = ReadPictureBoxInk(profile);
    s.pictureBoxInkValue = profile.GetProfileInt(kSection, "PictureBoxInkValue", 100);
    // Applied on opening too, so a stored pixel width of 0 shows as 1 when the box is on.
    ApplyPictureBoxRule(s);
    return open;
}

void ApplyPictureBoxRule(PaperSet& values) {
    if (values.pictureBox != 0) {
        values.pictureBoxPixel = std::max(values.pictureBoxPixel, 1);
        values.pictureBoxInkValue = std::max(values.pictureBoxInkValue, 1);
    }
}

// Changes values as well as checking them. The two range checks come before any change, but a
// width that is too large is reported after the limits below have been applied.
Check CheckForOk(PaperSet& values, int unitValue) {
    if (values.testBarColor < 0 || values.testBarColor > 100) {
        return Check::BarColorRange;
    }
    if (values.pictureBoxInkValue < 0 || values.pictureBoxInkValue > 100) {
        return Check::InkValueRange;
    }
    // Relies on the four picture-box lengths standing next to each other in the Length enum.
    for (int i = kPictureBoxLeft; i <= kPictureBoxBottom; ++i) {
        values.lengths[i] = std::max(values.lengths[i], 0.0);
    }
    if (values.pictureBox != 0) {
        ApplyPictureBoxRule(values);
    } else {
        values.pictureBoxPixel = std::max(values.pictureBoxPixel, 0);
    }
    const int unit = CurrentUnit(unitValue);
    // Brought to millimetres so that one limit serves every unit: 10000 cm is exactly 100000 and
    // passes, 10001 cm does not.
    const double widthMm = values.lengths[kMediaWidth] * (unit == 1 ? 1 : unit == 2 ? 10 : 25.4);
    if (widthMm > 100000) {
        return Check::WidthTooLarge;
    }
    return Check::Ok;
}

void Write(CProfile& profile, int unitValue, const PaperSet& values, const PaperSetOpen& opened) {
    // Names the unit of the lengths written below; Load picks its factor from it, so the two must
    // be stored together.
    profile.WriteProfileInt(kSection, "MetricFlag", CurrentUnit(unitValue));
    for (int i = 0; i < kLengthCount; ++i) {
        // Exact comparison works because an unedited field still holds the very number Load put
        // there. One shown as 0.39 is then written as 0.3937007874, so opening and confirming does
        // not wear the length down.
        const bool untouched = values.lengths[i] == opened.shown.lengths[i];
        profile.WriteProfileString(kSection, kLengthKeys[i],
                                   LengthText(untouched ? opened.exact[i] : values.lengths[i]));
    }
    profile.WriteProfileInt(kSection, "TestBarColor", values.testBarColor);
    profile.WriteProfileInt(kSection, "TestBarPos", values.testBarPos);
    profile.WriteProfileInt(kSection, "Mirror", values.mirror);
    profile.WriteProfileInt(kSection, "HighResolutionView", values.highResolutionView != 0 ? 1 : 0);
    profile.WriteProfileInt(kSection, "MiaoBian", values.pictureBox);
    profile.WriteProfileInt(kSection, "PictureBoxPixel", values.pictureBoxPixel);
    profile.WriteProfileInt(kSection, "PictureBoxInk", values.pictureBoxInk);
    profile.WriteProfileInt(kSection, "PictureBoxInkValue", values.pictureBoxInkValue);
}

}  // namespace PaperSetRules
