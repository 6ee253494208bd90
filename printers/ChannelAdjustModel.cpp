/*
 * Loads, edits and stores four ink percentages and a curve file name for one printer's profile
 * section. SetPrinter picks the section and reads the curve name, Init then reads the strengths,
 * and SliderMoved changes them in memory only. The profile changes when Save runs.
 */
#include "printers/ChannelAdjustModel.h"

#include <algorithm>

#include "platform/CLocale.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printers/PrinterFactory.h"

CChannelAdjustModel::CChannelAdjustModel(CProfile& profile) : m_profile(profile) {}

CChannelAdjustModel::~CChannelAdjustModel() = default;

void CChannelAdjustModel::SetPrinter(const std::string& name) {
    m_printerName = name;
    curveFile = m_profile.GetProfileString(name, "ChannelCurveFile", "");
}

bool CChannelAdjustModel::Init() {
    if (m_printerName.empty()) {
        m_printer = CreatePrinterFromRegistry();
        if (!m_printer || m_printer->Name().empty()) {
            return false;
        }
        m_printerName = m_printer->Name();
    }
    for (int i = 0; i < 4; ++i) {
        // A missing key counts as 100, and a stored value out of range is pulled in, so 140 loads
        // as 100.
        strengths[static_cast<std::size_t>(i)] =
            std::clamp(m_profile.GetProfileInt(m_printerName, kKeys[i], 100), 0, 100);
    }
    return true;
}

void CChannelAdjustModel::SliderMoved(Ink ink, int value) {
    value = std::clamp(value, 0, 100);
    if (locked) {
        // The moved slider's value overwrites all four, so earlier differences between the inks
        // are lost.
        strengths.fill(value);
    } else {
        strengths[static_cast<std::size_t>(ink)] = value;
    }
}

bool CChannelAdjustModel::Save() {
    // Without a name there is no section to write to.
    if (!CanSave()) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        m_profile.WriteProfileInt(m_printerName, kKeys[i], strengths[static_cast<std::size_t>(i)]);
    }
    m_profile.WriteProfileString(m_printerName, "ChannelCurveFile", curveFile);
    return true;
}

std::string CChannelAdjustModel::DefaultCurveFile() const {
    return (orv::ProgramFolder() / (m_printerName + ".cha")).string();
}

std::string CChannelAdjustModel::ValueText(int value) {
    return orv::FormatC("%d%%", value);
}
