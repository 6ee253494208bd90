#pragma once
// The rules of the picker's set-up dialog (Color Setup): the entries of its
// RGB and CMYK profile boxes and what choosing "Load ..." or "Save ..."
// does. It works on the set-up's own dialog fields; the set-up applies
// them when the dialog ends with OK (CColorSetupBase::RunSetupDialog).

#include <string>
#include <vector>

#include "color/ColorSetup.h"

constexpr int kStrSetupComboItems = 64609;  // the eight fixed combo texts, '|' separated
constexpr int kStrSetupIntents = 64610;

class CColorSetupDlgModel {
public:
    explicit CColorSetupDlgModel(CColorSetupBase& setup) : m_setup(setup) {}

    // Fills the boxes from the fields and selects the stored choices.
    void OnInit();
    void OnSelChangeRgb(int index);
    void OnSelChangeCmyk(int index);
    void OnSelChangeIntent(int index);

    std::vector<std::string> m_rgbItems;
    std::vector<std::string> m_cmykItems;
    std::vector<std::string> m_grayItems;
    std::vector<std::string> m_dotGainItems;
    std::vector<std::string> m_intentItems;
    int m_nRgbIndex = 0;
    int m_nCmykIndex = 0;
    int m_nIntentIndex = 0;

private:
    void OnSelChange(bool rgb, int index);
    CColorSetupBase& m_setup;
};

// A '|'-separated string-table text as its parts.
std::vector<std::string> SplitResourceList(const std::string& text);
