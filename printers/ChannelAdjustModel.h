#pragma once
// The rules of the Channel Adjust dialog without its window: the four ink
// strengths of a printer (cyan, magenta, yellow, black, in percent), the
// lock that moves them together, and the channel curve file, all kept in the
// printer's own profile section.

#include <array>
#include <memory>
#include <string>

class CPrinterBase;
class CProfile;

class CChannelAdjustModel {
public:
    enum Ink { C = 0, M = 1, Y = 2, K = 3 };
    static constexpr const char* kKeys[4] = {"CAdjust", "MAdjust", "YAdjust", "KAdjust"};

    explicit CChannelAdjustModel(CProfile& profile);
    ~CChannelAdjustModel();

    // The printer whose section is read and written, and its curve file.
    void SetPrinter(const std::string& name);
    // Reads the strengths. Without a name the current printer is made
    // through the factory and its name taken; false when there is none
    // (the defaults stay and nothing may be stored).
    bool Init();

    // A slider moved: its strength, and with the lock all four.
    void SliderMoved(Ink ink, int value);
    // Writes the four strengths and the curve file; false without a name.
    bool Save();

    // "<program folder>/<printer>.cha", where Select Curve starts.
    std::string DefaultCurveFile() const;

    const std::string& PrinterName() const { return m_printerName; }
    bool CanSave() const { return !m_printerName.empty(); }
    static std::string ValueText(int value);

    std::array<int, 4> strengths{100, 100, 100, 100};
    bool locked = false;
    std::string curveFile;

private:
    CProfile& m_profile;
    std::string m_printerName;
    std::unique_ptr<CPrinterBase> m_printer;
};
