/*
 * Keeps the choices of a printer settings dialog and applies its rules against one profile. Init
 * loads the stored values and lists; NameClosed, PortChanged and ChooseColorFile then adjust the
 * public fields and control flags, and Ok writes the choices back. What the controls allow follows
 * from KindOf, which sorts printer names by exact comparison. ReadColorFileHeader supplies a
 * colour file's printer and channel count, and a stored file is taken over only when that count
 * equals the printer's ColorCount.
 */
#include "printers/PrinterSetModel.h"

#include <fstream>
#include <optional>

#include "platform/CLocale.h"
#include "platform/File.h"
#include "platform/Profile.h"
#include "printers/ColorDataFile.h"
#include "printers/DriverDllPrinter.h"
#include "printers/PortPrinter.h"
#include "printers/PrinterList.h"
#include "printers/SetupLists.h"

namespace {

using orv::EqualsNoCase;

constexpr const char* kSection = "DigitalPrinter";
constexpr const char* kClientLibraryPrinter = "RARAvododa";
constexpr const char* kGroupFilePrinter = "Group_File_Printer";

constexpr const char* kPackageNames[] = {
    "Aldervane", "Brisquel", "Corventa", "Dravilon", "Estramo",   "Faldric",
    "Gorvista",  "Helmquar", "Istrevan", "Jorvello", "Kestravin", "Lumvaric",
};

struct ModelSetupName {
    const char* name;
    ModelSetup setup;
};

// Names are compared whole and with letter case, so "Mutoh" does not catch "Mutoh8000", and
// "mutoh" finds no set-up.
constexpr ModelSetupName kModelSetups[] = {
    {"Epson_Stylus_Photo_750", ModelSetup::Epson}, {"MiMaki_Tx_1600S", ModelSetup::Mimaki},
    {"MiMaki_Tx2_1600", ModelSetup::MimakiTx2},    {"Mutoh", ModelSetup::Mutoh},
    {"Mutoh8000", ModelSetup::Mutoh8000},          {"Mutohvj1604", ModelSetup::MutohVJ1604},
    {"Mutohvj1618-4", ModelSetup::MutohVJ1618x4},  {"Mutohvj1618-8", ModelSetup::MutohVJ1618x8},
    {"Mutohvj1628-8", ModelSetup::MutohVJ1628x8},  {"Group_File_Printer", ModelSetup::FilePrinter},
};

// Blank-separated words of a file's start, as the C library's "%s" reads them.
class HeaderWords {
public:
    explicit HeaderWords(std::string text) : m_text(std::move(text)) {}

    std::optional<std::string> Next() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
        // A word of 259 characters is still returned; one of 260 gives the same empty result as
        // the end of the text.
        if (m_pos == start || m_pos - start > 259) {
            return std::nullopt;
        }
        return m_text.substr(start, m_pos - start);
    }
    void Restart() { m_pos = 0; }

private:
    static bool IsBlank(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
    std::string m_text;
    std::size_t m_pos = 0;
};

// The leading integer of a word, as "%d" takes it; nothing when it has none.
std::optional<int> LeadingInt(const std::string& word) {
    // The digit test keeps a count of 0 apart from a word without a number: "-4x" passes with i =
    // 1, while "-" and "x4" give nothing.
    std::size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
    if (i >= word.size() || word[i] < '0' || word[i] > '9') {
        return std::nullopt;
    }
    return orv::AtoiLeading(word);
}

}  // namespace

HeaderRead ReadColorFileHeader(const std::filesystem::path& path, bool withInks,
                               ColorFileHeader& out) {
    orv::NamedFileStream in(path);
    if (path.empty() || !in) {
        return HeaderRead::CannotOpen;
    }
    // Ten channels of three words follow a few words of header: a few
    // kilobytes hold any header there is.
    std::string text(16 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream in a failed state, but gcount still tells how
    // much arrived. Without the cut the leftover zero bytes, which are not blanks, would be read
    // as part of a word.
    text.resize(static_cast<std::size_t>(in.gcount()));
    HeaderWords words(std::move(text));

    const auto first = words.Next();
    if (!first) {
        return HeaderRead::Unreadable;
    }
    if (!EqualsNoCase(*first, "Ver2") && !EqualsNoCase(*first, "Ver3")) {
        // Without a version word the first word is already the printer name, so it must be read
        // again: "Mutoh 8" and "Ver2 Mutoh 8" both give the name Mutoh and the count 8.
        words.Restart();
    }
    const auto name = words.Next();
    const auto countWord = words.Next();
    const auto count = countWord ? LeadingInt(*countWord) : std::nullopt;
    if (!name || !count) {
        return HeaderRead::Unreadable;
    }
    ColorFileHeader header;
    header.printerName = *name;
    header.channels = *count;
    // A count outside 0 to 10 skips the inks but still ends in Ok, so a caller must check the
    // range before it indexes them.
    if (withInks && *count >= 0 && *count <= CPrinterSetModel::kMaxInkChannels) {
        if (!words.Next()) {
            return HeaderRead::Unreadable;
        }
        for (int i = 0; i < *count; ++i) {
            auto ink = words.Next();
            auto used = words.Next();
            auto textColor = words.Next();
            if (!ink || !used || !textColor) {
                return HeaderRead::Unreadable;
            }
            header.inks.push_back({std::move(*ink), std::move(*used), std::move(*textColor)});
        }
    }
    // Assigned only after everything was read, so a failure leaves the caller's header untouched.
    out = std::move(header);
    return HeaderRead::Ok;
}

std::span<const char* const> CPrinterSetModel::PackagePrinterNames() {
    return kPackageNames;
}

PrinterKind CPrinterSetModel::KindOf(std::string_view name) {
    for (const char* p : kPackageNames) {
        if (name == p) {
            return PrinterKind::Package;
        }
    }
    if (name == kClientLibraryPrinter) {
        return PrinterKind::ClientLibrary;
    }
    if (name == kGroupFilePrinter) {
        return PrinterKind::GroupFile;
    }
    return PrinterKind::Other;
}

ModelSetup CPrinterSetModel::ModelSetupOf(std::string_view name) {
    for (const ModelSetupName& m : kModelSetups) {
        if (name == m.name) {
            return m.setup;
        }
    }
    return ModelSetup::None;
}

CPrinterSetModel::CPrinterSetModel(CProfile& profile) : m_profile(profile) {}

std::string CPrinterSetModel::SelectedName() const {
    return nameIndex >= 0 && nameIndex < static_cast<int>(names.size())
               ? names[static_cast<std::size_t>(nameIndex)]
               : std::string();
}

std::string CPrinterSetModel::SelectedPort() const {
    return portIndex >= 0 && portIndex < static_cast<int>(kPorts.size())
               ? kPorts[static_cast<std::size_t>(portIndex)]
               : std::string();
}

std::string CPrinterSetModel::SelectedModel() const {
    // A hidden model list counts as no choice, which keeps Ok from storing a model for such a
    // printer.
    return controls.modelShown && modelIndex >= 0 && modelIndex < static_cast<int>(models.size())
               ? models[static_cast<std::size_t>(modelIndex)]
               : std::string();
}

std::string CPrinterSetModel::AcceptedColorFile(const std::string& printer) const {
    const std::string path = m_profile.GetProfileString(printer, "ColorFileDir", "");
    ColorFileHeader header;
    if (path.empty() || ReadColorFileHeader(ColorDataPath(path), false, header) != HeaderRead::Ok) {
        return {};
    }
    // Both counts must agree: a stored ColorCount of 4 drops a file with 8 channels. Without a
    // ColorCount the default of -1 matches no header with a count of zero or more.
    return m_profile.GetProfileInt(printer, "ColorCount", -1) == header.channels ? path
                                                                                 : std::string();
}

std::filesystem::path CPrinterSetModel::ColorFilePath() const {
    return ColorDataPath(colorFile);
}

void CPrinterSetModel::FillModelList(const std::string& name) {
    models.clear();
    CPrinterList list;
    if (list.LoadPackageInfo(name)) {
        for (int i = 0; i < list.GetModelCount(); ++i) {
            models.push_back(list.GetModel(i));
        }
    }
    const std::string stored = m_profile.GetProfileString(name, "Model", "");
    // The first model stands in when the stored one is empty or not listed. With the models A and
    // B and "b" stored, the loop moves the index from 0 to 1; an empty list keeps -1.
    modelIndex = models.empty() ? -1 : 0;
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (EqualsNoCase(models[i], stored)) {
            modelIndex = static_cast<int>(i);
            break;
        }
    }
}

void CPrinterSetModel::SetKindControls(const std::string& name, bool opening) {
    const PrinterKind kind = KindOf(name);
    controls.modelShown = kind == PrinterKind::Package;
    controls.densityEnabled = true;
    switch (kind) {
        case PrinterKind::Package:
            // Refilling puts modelIndex back on the stored model, so a choice not yet saved by Ok
            // is given up.
            FillModelList(name);
            controls.setupEnabled = true;
            controls.setupCaption = SetupCaption::PrinterSetup;
            break;
        case PrinterKind::ClientLibrary:
            // The client library has no set-up of its own to show.
            controls.setupEnabled = false;
            break;
        case PrinterKind::GroupFile:
            controls.setupEnabled = true;
            break;
        case PrinterKind::Other:
            controls.setupEnabled = true;
            controls.setupCaption = opening ? SetupCaption::Template : SetupCaption::Properties;
            break;
    }
    // Otherwise the models of a package printer selected before would stay in the list.
    if (!controls.modelShown) {
        models.clear();
        modelIndex = -1;
    }
}

void CPrinterSetModel::SetPortEnabledByKind(const std::string& name) {
    controls.portEnabled = KindOf(name) == PrinterKind::Other;
}

void CPrinterSetModel::Init() {
    std::string n = m_profile.GetProfileString(kSection, "PrinterName", "");
    colorFile.clear();
    noColorManagement = m_profile.GetProfileInt(n, "DensitySelector", 0) != 0;
    colorFile = AcceptedColorFile(n);

    CPrinterList list;
    list.LoadPrinterList();
    names = list.m_pNames;
    nameIndex = names.empty() ? -1 : 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (EqualsNoCase(names[i], n)) {
            nameIndex = static_cast<int>(i);
            break;
        }
    }

    const std::string storedPort = m_profile.GetProfileString(n, "PrinterPortName", "");
    const std::vector<std::string> ports(kPorts.begin(), kPorts.end());
    // A port that is not found gives a negative index, which max turns into 0, the entry "LPT1".
    portIndex = std::max(orv::FindPrefix(ports, storedPort), 0);

    if (n.empty()) {
        n = SelectedName();
    }
    const PrinterKind kind = KindOf(n);
    controls.portEnabled = kind == PrinterKind::Other;
    SetKindControls(n, true);

    ipAddress = m_profile.GetProfileString(kSection, "PrinterIPAddress", kDefaultPrinterAddress);
    portNumber = m_profile.GetProfileInt(kSection, "PrinterPortNumber", 9100);
    controls.networkEnabled = portIndex == kNicPort && n != kClientLibraryPrinter;
    controls.iccEnabled = !noColorManagement;
}

void CPrinterSetModel::NameClosed() {
    const std::string n = SelectedName();
    SetPortEnabledByKind(n);
    // Network fields need both a port the operator may choose and NIC as that port. The flag read
    // here is set by SetPortEnabledByKind, which therefore has to run first.
    controls.networkEnabled = controls.portEnabled && portIndex == kNicPort;
    SetKindControls(n, false);
    // The colour file and the colour management flag belong to the printer's own section, so they
    // are reloaded and unsaved edits are dropped. The network address and port number lie in the
    // common section and stay as they are.
    colorFile = AcceptedColorFile(n);
    noColorManagement = m_profile.GetProfileInt(n, "DensitySelector", 0) != 0;
    controls.iccEnabled = !noColorManagement;
}

void CPrinterSetModel::PortChanged() {
    controls.networkEnabled = portIndex == kNicPort;
}

CPrinterSetModel::DensityResult CPrinterSetModel::ChooseColorFile(const std::string& path) {
    ColorFileHeader header;
    if (ReadColorFileHeader(ColorDataPath(path), false, header) != HeaderRead::Ok) {
        return DensityResult::OpenFailed;
    }
    const int found = orv::FindPrefix(names, header.printerName);
    // Both refusals return before the first change, so the selection and the profile keep their
    // values.
    if (found < 0) {
        return DensityResult::PrinterNotListed;
    }
    nameIndex = found;
    // The count and the path are stored at once, without waiting for Ok. They belong together:
    // AcceptedColorFile would turn the path down later if ColorCount still held another number.
    m_profile.WriteProfileInt(header.printerName, "ColorCount", header.channels);
    colorFile = path;
    m_profile.WriteProfileString(header.printerName, "ColorFileDir", path);
    const std::string n = SelectedName();
    SetPortEnabledByKind(n);
    SetKindControls(n, false);
    return DensityResult::Chosen;
}

CPrinterSetModel::SetupAction CPrinterSetModel::SetupFor() const {
    const std::string n = SelectedName();
    switch (KindOf(n)) {
        case PrinterKind::Package:
        case PrinterKind::ClientLibrary:
            return SetupAction::DriverLibrary;
        // "Group_File_Printer" also arrives here and gets a dialog, as kModelSetups lists it. A
        // name missing from that table, or no selection at all, gives None.
        default:
            return ModelSetupOf(n) != ModelSetup::None ? SetupAction::ModelDialog
                                                       : SetupAction::None;
    }
}

bool CPrinterSetModel::RunDriverSetup() {
    const std::string n = SelectedName();
    CDriverDllPrinter printer(n, SelectedModel());
    if (!printer.IsBound()) {
        return false;
    }
    printer.DriverSet();
    // These lines must follow DriverSet, since they read what the profile holds after it. A value
    // that is present is written back unchanged, and a missing one is stored as its default, so
    // ColorCount becomes 8.
    m_profile.WriteProfileInt(n, "ColorCount", m_profile.GetProfileInt(n, "ColorCount", 8));
    m_profile.WriteProfileInt(n, "MediaWidth", m_profile.GetProfileInt(n, "MediaWidth", 600000));
    m_profile.WriteProfileInt(n, "MediaLength", m_profile.GetProfileInt(n, "MediaLength", 8000000));
    return true;
}

void CPrinterSetModel::AfterModelSetup() {
    const int count = m_profile.GetProfileInt(SelectedName(), "ColorCount", -1);
    ColorFileHeader header;
    // Only a readable header with a different count clears the name: with ColorCount 4, a file of
    // 8 channels is dropped. A file that cannot be read keeps its name, and Ok reports it later.
    if (!colorFile.empty() &&
        ReadColorFileHeader(ColorFilePath(), false, header) == HeaderRead::Ok &&
        header.channels != count) {
        colorFile.clear();
    }
}

void CPrinterSetModel::NoColorManagementChanged() {
    controls.iccEnabled = !noColorManagement;
}

CPrinterSetModel::OkResult CPrinterSetModel::Ok() {
    const std::string n = SelectedName();
    if (n.empty()) {
        return OkResult::NoPrinter;
    }
    m_profile.WriteProfileString(kSection, "PrinterName", n);
    m_profile.WriteProfileString(n, "PrinterPortName", SelectedPort());
    m_profile.WriteProfileString(n, "ColorFileDir", colorFile);
    m_profile.WriteProfileString(kSection, "PrinterIPAddress", ipAddress);
    m_profile.WriteProfileInt(kSection, "PrinterPortNumber", portNumber);
    m_profile.WriteProfileInt(n, "DensitySelector", noColorManagement ? 1 : 0);
    // Without a selected model the key is not written, so a model stored earlier is kept.
    if (const std::string model = SelectedModel(); !model.empty()) {
        m_profile.WriteProfileString(n, "Model", model);
    }
    if (colorFile.empty()) {
        return OkResult::Closed;
    }
    ColorFileHeader header;
    switch (ReadColorFileHeader(ColorFilePath(), true, header)) {
        case HeaderRead::CannotOpen:
            return OkResult::ColorFileCannotOpen;
        case HeaderRead::Unreadable:
            return OkResult::ColorFileRefused;
        case HeaderRead::Ok:
            break;
    }
    // Must come before the loop: a header with 11 channels was read as Ok but without inks, and
    // indexing them would run past the end of the vector.
    if (header.channels < 0 || header.channels > kMaxInkChannels) {
        return OkResult::ColorFileRefused;
    }
    int textInk = 0;
    for (int i = 0; i < header.channels; ++i) {
        const ColorFileHeader::Ink& ink = header.inks[static_cast<std::size_t>(i)];
        m_profile.WriteProfileString(header.printerName, orv::FormatC("InkName%d", i), ink.name);
        m_profile.WriteProfileInt(header.printerName, orv::FormatC("InkUsed%d", i),
                                  ink.used == "y" ? 1 : 0);
        // The last channel marked with a small "y" wins: the marks n, y, n, y give 3. With no mark
        // the result stays 0.
        if (ink.textColor == "y") {
            textInk = i;
        }
    }
    m_profile.WriteProfileInt(header.printerName, "TextColorInkNo", textInk);
    return OkResult::Closed;
}
