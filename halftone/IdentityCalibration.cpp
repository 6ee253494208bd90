/*
 * Runs the print path on a printer with no measured data behind it. LoadSettings and SetPrinter
 * are the two ways in: each puts a printer in m_printer and then has TakeChannels copy its ink
 * names and work out the light partners. The name and partner queries answer from those copies, so
 * they stay valid only while TakeChannels runs after every change of printer.
 */
#include "halftone/IdentityCalibration.h"

#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterFactory.h"

#include <cctype>

namespace {

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which a plain char can hold.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

CIdentityCalibration::CIdentityCalibration(bool lightPartners) : m_lightPartners(lightPartners) {}

CIdentityCalibration::~CIdentityCalibration() = default;

const CCalibration::SplitTable& CIdentityCalibration::IdentitySplitTable() {
    // Built once, on first use, and shared by all channels and objects; the language makes this
    // initialisation thread-safe.
    static const SplitTable table = [] {
        SplitTable t{};
        for (auto& row : t) {
            for (int v = 0; v < kLevels; ++v) {
                row[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(10 * v);
            }
        }
        return t;
    }();
    return table;
}

int CIdentityCalibration::LoadSettings() {
    // A printer an output still holds must outlive it; the slot keeps it then.
    if (m_printer && g_printerBusy.load() != 0 && m_printer->HoldsPrinter()) {
        // Names and partners stay as they are, since they still describe the kept printer.
        return 1;
    }
    m_printer = CreatePrinterFromRegistry();
    TakeChannels();
    return m_printer ? 1 : 0;
}

void CIdentityCalibration::SetPrinter(std::unique_ptr<CPrinterBase> printer) {
    m_printer = std::move(printer);
    TakeChannels();
}

void CIdentityCalibration::TakeChannels() {
    m_names.clear();
    m_partners.clear();
    if (!m_printer) {
        return;
    }
    for (int c = 0; c < m_printer->ChannelCount(); ++c) {
        m_names.push_back(m_printer->InkName(c));
    }
    // Sized like m_names, so a channel number that passes the ChannelCount() check is a valid
    // index here too.
    m_partners.assign(m_names.size(), -1);
    if (!m_lightPartners) {
        return;
    }
    for (std::size_t c = 0; c < m_names.size(); ++c) {
        const std::string& n = m_names[c];
        if (EqualsNoCase(n, "C") || EqualsNoCase(n, "M") || EqualsNoCase(n, "K")) {
            // Needs the complete m_names, hence the second loop. "C" looks for "LC" in any letter
            // case, and a printer without it leaves -1.
            m_partners[c] = FindChannel("L" + n);
        }
    }
}

int CIdentityCalibration::LoadColorFile(const std::string&) {
    return 0;
}

int CIdentityCalibration::FindChannel(std::string_view name) const {
    for (std::size_t c = 0; c < m_names.size(); ++c) {
        if (EqualsNoCase(m_names[c], name)) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

std::string CIdentityCalibration::GetChannelName(int channel) const {
    if (channel < 0 || channel >= ChannelCount()) {
        return {};
    }
    return m_names[static_cast<std::size_t>(channel)];
}

const CCalibration::SplitTable& CIdentityCalibration::GetSplitTable(int) const {
    return IdentitySplitTable();
}

int CIdentityCalibration::GetLightPartner(int channel) const {
    if (channel < 0 || channel >= ChannelCount()) {
        return -1;
    }
    return m_partners[static_cast<std::size_t>(channel)];
}

int CIdentityCalibration::GetTwin(int) const {
    return -1;
}

void CIdentityCalibration::SetPrinterInkParams() {
    if (!m_printer) {
        return;
    }
    const auto inks = ProcessInkDefine();
    std::vector<int> ids;
    for (const std::string& name : m_names) {
        // One id per channel in channel order, so an ink without definitions still takes its place
        // as -1.
        ids.push_back(inks ? inks->GetInkId(name) : -1);
    }
    const double volumes[3] = {0.0, 0.0, 0.0};
    m_printer->SetInkParams(ids.data(), static_cast<int>(ids.size()), volumes);
}

void CIdentityCalibration::BeginPrintRecord(int, std::string_view, int) {}

int CIdentityCalibration::EndPrintRecord(double, std::string_view, std::string_view, int) {
    return 0;
}
