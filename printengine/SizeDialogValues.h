#pragma once
// The rules of the Repeat and Printer Output Size Adjust dialogs that hold
// without a window: a step-and-repeat's counts and sizes kept together in the
// user's unit with a proper shift fraction, and the printer's size correction
// read from and written to its profile section ("%f", C locale).

#include <string>

class CProfile;

namespace orv {

// x taken to four decimals: the nearest integer to x * 10000 (halves away
// from zero) / 10000.
double RoundTo4(double x);

// The Repeat dialog's values; sizes in centimetres outside the dialog.
struct RepeatDialogValues {
    int denominator = 1;
    int numerator = 1;
    double countDown = 1;
    double countAcross = 1;
    double sizeDown = 0;    // cm
    double sizeAcross = 0;  // cm
    int vertical = 0;
    double largestWidth = 0;  // cm, set by the caller
    double tileHeight = 0;    // cm
    double tileWidth = 0;     // cm
};

class RepeatRules {
public:
    // Unit 1 mm, 3 inch, else cm. Opening fills a size across of 0 from the tile.
    RepeatRules(const RepeatDialogValues& values, int unit);
    const RepeatDialogValues& Values() const { return m_v; }
    // Sizes as shown (the user's unit).
    double ShownSizeAcross() const { return ToUnit(m_v.sizeAcross); }
    double ShownSizeDown() const { return ToUnit(m_v.sizeDown); }

    void CountAcrossEdited(double count);
    void SizeAcrossEdited(double shown);
    void CountDownEdited(double count);
    void SizeDownEdited(double shown);
    // While typing, and when the edit loses the focus.
    void DenominatorTyped(int value);
    void NumeratorTyped(int value);
    void DenominatorLeft(int value);
    void NumeratorLeft(int value);
    void SetVertical(bool vertical) { m_v.vertical = vertical ? 1 : 0; }

private:
    double ToUnit(double cm) const;
    double FromUnit(double shown) const;

    RepeatDialogValues m_v;
    int m_unit;
};

// The four size-adjust values of the current printer's section (default 100).
struct OutputSizeAdjust {
    double softLength = 100;
    double softWidth = 100;
    double trueLength = 100;
    double trueWidth = 100;
};
OutputSizeAdjust ReadOutputSizeAdjust(const CProfile& profile);
// 0 after writing, or the reason to stay open: 1 a value outside 0 .. 1e8,
// 2 an output size not above 0 ("Please enter a number larger than 0!").
int SaveOutputSizeAdjust(CProfile& profile, const OutputSizeAdjust& values);
constexpr const char* kOutputSizeNotPositive = "Please enter a number larger than 0!";

}  // namespace orv
