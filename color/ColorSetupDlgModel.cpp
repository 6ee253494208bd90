/*
 * Fills the profile and intent boxes from string-table texts plus the set-up's fields, and turns
 * each selection change into an edit of those fields. OnInit has to run first, since a change
 * handler extends the lists it built. Both profile boxes share one handler, which tracks the
 * stored choice and the shown entry separately because they can differ.
 */
#include "color/ColorSetupDlgModel.h"

#include "color/IccProfile.h"
#include "color/LcmsHandle.h"
#include "platform/Strings.h"

// Empty parts are kept: "a||b" gives three parts, and an empty text gives one empty part.
std::vector<std::string> SplitResourceList(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1) {
        parts.push_back(text.substr(start, bar - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

void CColorSetupDlgModel::OnInit() {
    auto fixed = SplitResourceList(LoadString(kStrSetupComboItems));
    // Pads a short text with empty entries, so the fixed indexes below stay in range.
    fixed.resize(8);
    ColorSetupSelections& f = m_setup.m_dlg;
    m_rgbItems = {fixed[0], fixed[1], fixed[2]};
    m_cmykItems = {fixed[3], fixed[4], fixed[5]};
    if (!f.strRGBDescription.empty()) {
        m_rgbItems.push_back(f.strRGBDescription);
    }
    if (!f.strCMYKDescription.empty()) {
        m_cmykItems.push_back(f.strCMYKDescription);
    }
    m_grayItems = {fixed[6]};
    m_dotGainItems = {fixed[7]};
    m_intentItems = SplitResourceList(LoadString(kStrSetupIntents));
    m_intentItems.resize(4);
    // A stored 3 without a description meets a list of three, so entry 0 is shown; the field
    // itself keeps its 3.
    m_nRgbIndex = f.nSelRGB < static_cast<int>(m_rgbItems.size()) ? f.nSelRGB : 0;
    m_nCmykIndex = f.nSelCMYK < static_cast<int>(m_cmykItems.size()) ? f.nSelCMYK : 0;
    m_nIntentIndex = f.nIntent >= 0 && f.nIntent <= 3 ? f.nIntent : 0;
}

void CColorSetupDlgModel::OnSelChangeRgb(int index) {
    OnSelChange(true, index);
}

void CColorSetupDlgModel::OnSelChangeCmyk(int index) {
    OnSelChange(false, index);
}

void CColorSetupDlgModel::OnSelChangeIntent(int index) {
    if (index >= 0 && index <= 3) {
        m_setup.m_dlg.nIntent = index;
        m_nIntentIndex = index;
    }
}

void CColorSetupDlgModel::OnSelChange(bool rgb, int index) {
    ColorSetupSelections& f = m_setup.m_dlg;
    int& sel = rgb ? f.nSelRGB : f.nSelCMYK;
    int& shown = rgb ? m_nRgbIndex : m_nCmykIndex;
    std::vector<std::string>& items = rgb ? m_rgbItems : m_cmykItems;
    sel = index;
    shown = index;
    if (index == kSelLoad) {
        orv::LcmsProfile loaded;
        std::string& path = rgb ? f.strRGBFilePath : f.strCMYKFilePath;
        if (m_setup.OpenProfileDialog(loaded, path)) {
            (rgb ? f.strRGBDescription : f.strCMYKDescription) =
                orv::ProfileDescription(loaded.get());
            loaded.reset();
            // Drops the entry of a previously loaded file, so the new one is always entry 3.
            items.resize(3);
            items.push_back(rgb ? f.strRGBDescription : f.strCMYKDescription);
            shown = 3;
        } else {
            // The box shows the built-in profile again, and so is the choice:
            // OK must not bring back a file loaded in an earlier session.
            sel = kSelBuiltin;
            shown = 0;
        }
    } else if (index == kSelSave) {
        // Writes the profile the set-up has in use, not one just picked here: that one was closed
        // after its description was read.
        m_setup.SaveProfileDialog(rgb ? m_setup.RgbProfile() : m_setup.CmykProfile());
        shown = 0;
    }
}
