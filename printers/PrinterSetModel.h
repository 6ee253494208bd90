#pragma once
// The rules of the Printer Set dialog without its window: which printer,
// port, colour data file and colour management the operator picks, how the
// controls follow the kind of printer, what the dialog reads from the
// profile and writes into it, and the colour data file's header as the
// dialog reads it. The Qt dialog only moves these values to its controls.

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CProfile;

// How the dialog treats a printer name (compared with letter case).
enum class PrinterKind {
    Package,        // a brand under which package printers are installed
    ClientLibrary,  // "RARAvododa", driven by the printer-client library
    GroupFile,      // "Group_File_Printer"
    Other,          // every other name, the model printers among them
};

// The set-up a model printer's Setup button runs.
enum class ModelSetup {
    None,
    Epson,
    Mimaki,
    MimakiTx2,
    Mutoh,
    Mutoh8000,
    MutohVJ1604,
    MutohVJ1618x4,
    MutohVJ1618x8,
    MutohVJ1628x8,
    FilePrinter,
};

// The colour data file's start as the dialog reads it: the printer it
// measures, its channel count and, when asked, the three words per channel.
struct ColorFileHeader {
    struct Ink {
        std::string name;
        std::string used;
        std::string textColor;
    };
    std::string printerName;
    int channels = 0;
    std::vector<Ink> inks;
};

enum class HeaderRead {
    Ok,
    CannotOpen,  // the file does not open for reading
    Unreadable,  // no printer name, a count that is not a number, words missing
};

// Skips a "Ver2"/"Ver3" line (any letter case); a file without one starts
// with the printer name. With withInks the method word is skipped and the
// channel words are read when the count is 0 to 10.
HeaderRead ReadColorFileHeader(const std::filesystem::path& path, bool withInks,
                               ColorFileHeader& out);

class CPrinterSetModel {
public:
    static constexpr std::array<const char*, 10> kPorts = {"LPT1", "LPT2", "LPT3", "LPT4", "Card",
                                                           "Com1", "Com2", "Com3", "PRN",  "NIC"};
    static constexpr int kNicPort = 9;
    static constexpr int kMaxInkChannels = 10;

    // The twelve brands of package printers (also the Package Generator's names).
    static std::span<const char* const> PackagePrinterNames();
    static PrinterKind KindOf(std::string_view name);
    static ModelSetup ModelSetupOf(std::string_view name);

    // The Setup button's caption.
    enum class SetupCaption { Template, PrinterSetup, Properties };

    struct Controls {
        bool portEnabled = true;
        bool modelShown = false;
        bool setupEnabled = true;
        SetupCaption setupCaption = SetupCaption::Template;
        bool densityEnabled = true;
        bool networkEnabled = false;
        bool iccEnabled = false;
    };

    explicit CPrinterSetModel(CProfile& profile);

    // The dialog's opening: values from the profile, lists filled, controls set.
    void Init();
    // The name list closed on the entry at nameIndex.
    void NameClosed();
    // Another port was chosen (portIndex).
    void PortChanged();
    // The colour data file chosen under Density.
    enum class DensityResult { Chosen, OpenFailed, PrinterNotListed };
    DensityResult ChooseColorFile(const std::string& path);

    // What Setup does for the selected name.
    enum class SetupAction { None, DriverLibrary, ModelDialog };
    SetupAction SetupFor() const;
    // The driver library's own set-up for a package printer: the plug-in's
    // window, then ColorCount, MediaWidth and MediaLength written back
    // explicitly. False (and nothing written) when the library is not bound.
    bool RunDriverSetup();
    // After a model's set-up dialog: the colour file is dropped when the
    // channel count no longer matches.
    void AfterModelSetup();

    void NoColorManagementChanged();

    enum class OkResult {
        Closed,
        NoPrinter,            // the list is empty: nothing stored
        ColorFileCannotOpen,  // step-2 keys written, dialog stays open
        ColorFileRefused,     // unreadable or a count outside 0..10: the same
    };
    OkResult Ok();

    std::string SelectedName() const;
    std::string SelectedPort() const;
    std::string SelectedModel() const;
    // The file colorFile names: the name is stored as the settings hold it
    // (a relative one lies in the program folder), so OK without a change
    // keeps the setting as it was.
    std::filesystem::path ColorFilePath() const;

    // Values exchanged with the controls.
    std::vector<std::string> names;  // list 1174
    int nameIndex = -1;
    int portIndex = 0;
    std::vector<std::string> models;  // list 1456
    int modelIndex = -1;
    std::string colorFile;
    std::string ipAddress;
    int portNumber = 0;
    bool noColorManagement = true;
    Controls controls;

private:
    // The stored colour file of the printer when its channel count is the
    // printer's ColorCount, else empty.
    std::string AcceptedColorFile(const std::string& printer) const;
    void SetKindControls(const std::string& name, bool opening);
    void FillModelList(const std::string& name);
    void SetPortEnabledByKind(const std::string& name);

    CProfile& m_profile;
};
