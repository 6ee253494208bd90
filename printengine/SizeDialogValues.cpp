/*
 * Keeps the counts and sizes of a step-and-repeat in agreement while either is edited, and loads
 * and saves four size corrections per printer. Sizes are held in centimetres and converted only on
 * entry and display. The corrections share no state with the repeat rules; they go straight to and
 * from the profile section named after the current printer.
 */
#include "printengine/SizeDialogValues.h"

#include <algorithm>
#include <cmath>

#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace orv {

double RoundTo4(double x) {
    return std::round(x * 10000.0) / 10000.0;
}

// A size across of 0 resets both sizes to one tile, even when a size down was given.
RepeatRules::RepeatRules(const RepeatDialogValues& values, int unit) : m_v(values), m_unit(unit) {
    if (m_v.sizeAcross == 0) {
        m_v.sizeAcross = RoundTo4(m_v.tileWidth);
        m_v.sizeDown = RoundTo4(m_v.tileHeight);
    }
}

double RepeatRules::ToUnit(double cm) const {
    return m_unit == 1 ? cm * 10 : m_unit == 3 ? cm / 2.54 : cm;
}

double RepeatRules::FromUnit(double shown) const {
    return m_unit == 1 ? shown / 10 : m_unit == 3 ? shown * 2.54 : shown;
}

// The width limit wins over the count, which may turn fractional: a 30 cm tile counted 4 times
// with a largest width of 100 cm gives size 100 and count 3.33.
void RepeatRules::CountAcrossEdited(double count) {
    m_v.countAcross = count;
    m_v.sizeAcross = RoundTo4(count * m_v.tileWidth);
    if (m_v.sizeAcross > m_v.largestWidth) {
        m_v.sizeAcross = m_v.largestWidth;
        m_v.countAcross = m_v.tileWidth > 0 ? m_v.largestWidth / m_v.tileWidth : 0;
    }
}

void RepeatRules::SizeAcrossEdited(double shown) {
    m_v.sizeAcross = std::min(FromUnit(shown), m_v.largestWidth);
    m_v.countAcross = m_v.tileWidth > 0 ? m_v.sizeAcross / m_v.tileWidth : 0;
}

void RepeatRules::CountDownEdited(double count) {
    m_v.countDown = count;
    m_v.sizeDown = RoundTo4(m_v.tileHeight * count);
}

void RepeatRules::SizeDownEdited(double shown) {
    m_v.sizeDown = FromUnit(shown);
    m_v.countDown = m_v.tileHeight > 0 ? m_v.sizeDown / m_v.tileHeight : 0;
}

void RepeatRules::DenominatorTyped(int value) {
    m_v.denominator = value < m_v.numerator ? m_v.numerator : value;
}

void RepeatRules::NumeratorTyped(int value) {
    m_v.numerator = value > m_v.denominator ? m_v.denominator - 1 : value;
}

// The floor of 1 comes before the numerator check: with numerator 3, an entry of 0 becomes 1, then
// 3.
void RepeatRules::DenominatorLeft(int value) {
    int d = value <= 0 ? 1 : value;
    if (d < m_v.numerator) {
        d = m_v.numerator;
    }
    m_v.denominator = d;
}

void RepeatRules::NumeratorLeft(int value) {
    m_v.numerator = value > m_v.denominator ? m_v.denominator : value;
}

namespace {

// The index pairs these keys with the arrays in the read and save functions, so all must keep one
// order.
constexpr const char* kKeys[4] = {"SizeAdjustSoftLength", "SizeAdjustSoftWidth",
                                  "SizeAdjustTrueLength", "SizeAdjustTrueWidth"};

std::string PrinterSection(const CProfile& profile) {
    return profile.GetProfileString("DigitalPrinter", "PrinterName", "");
}

}  // namespace

OutputSizeAdjust ReadOutputSizeAdjust(const CProfile& profile) {
    const std::string section = PrinterSection(profile);
    OutputSizeAdjust v;
    double* fields[4] = {&v.softLength, &v.softWidth, &v.trueLength, &v.trueWidth};
    for (int i = 0; i < 4; ++i) {
        *fields[i] = AtofC(profile.GetProfileString(section, kKeys[i], "100"));
    }
    return v;
}

int SaveOutputSizeAdjust(CProfile& profile, const OutputSizeAdjust& v) {
    const double values[4] = {v.softLength, v.softWidth, v.trueLength, v.trueWidth};
    // Checks finish before the first write, so a refused set leaves the profile untouched. The
    // negated test also refuses NaN.
    for (double x : values) {
        if (!(x >= 0 && x <= 100000000.0)) {
            return 1;
        }
    }
    if (!(v.trueWidth > 0) || !(v.trueLength > 0)) {
        return 2;
    }
    const std::string section = PrinterSection(profile);
    for (int i = 0; i < 4; ++i) {
        profile.WriteProfileString(section, kKeys[i], FormatC("%f", values[i]));
    }
    return 0;
}

}  // namespace orv
