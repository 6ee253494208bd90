#pragma once
// The ink-channel calibration: the current printer object and, per ink
// channel, the measured colour steps with their density and colour-distance
// scales, the light/dark partner, and the tables the print engine applies to
// every pixel (tone curve, light/dark split, linearisation). It also carries
// the job logging into the production database.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "halftone/Calibration.h"
#include "platform/WinTypes.h"

class CPrinterBase;
class CProduceDB;
class CProfile;
class CInkDefine;
class IMessageSink;

// String-table ids of the calibration.
constexpr int kStrErrorDensityFile = 61216;  // "Error indensity file"

struct ChannelRecord {
    static constexpr int kMaxSteps = 20;

    int kind = 0;  // 1 achromatic, 0 chromatic
    int lightPartner = -1;
    int darkPartner = -1;
    double equivalence = -1.0;
    int pointCount = 0;
    std::array<double, kMaxSteps> inkFraction{};
    std::array<std::array<double, 3>, kMaxSteps> lab{};
    std::array<std::array<double, kMaxSteps>, 2> scale{};  // 0 density, 1 colour distance
    std::array<double, 2> maximum{};
    int twin = -1;
    std::array<double, 256> toneCurve{};
    CCalibration::SplitTable splitTable{};
    std::array<std::uint16_t, 256> linearTable{};
};

// The process's ink definitions, which the calibration takes ink ids from;
// start-up installs them (and so the production database's Ink rows, names
// converted from GBK), tests install a fixture.
void SetProcessInkDefine(std::shared_ptr<const CInkDefine> inkDefine);
std::shared_ptr<const CInkDefine> ProcessInkDefine();

class CInkCalibration : public CCalibration {
public:
    // The light-ink usage table: light ink alone up to tone, light ink ends at
    // tone, shift starts at total ink, shift complete at total ink (percent).
    static constexpr int kLightUsage[5][4] = {{30, 60, 90, 180},
                                              {40, 70, 110, 190},
                                              {50, 80, 120, 200},
                                              {55, 85, 140, 240},
                                              {60, 90, 150, 250}};

    // The process's profile, message sink and program folder.
    CInkCalibration();
    // The database object gets the same services; a null sink shows messages
    // as the process does.
    CInkCalibration(const CProfile& profile, IMessageSink* sink,
                    std::filesystem::path programFolder);
    ~CInkCalibration() override;
    CInkCalibration(const CInkCalibration&) = delete;
    CInkCalibration& operator=(const CInkCalibration&) = delete;

    // g(i) = 65535 (i / 2550)^gamma rounded, i = 0 .. 2550.
    static std::vector<std::uint16_t> GammaTable(double gamma);

    int CreateChannels();
    int LoadSettings() override;
    void LinkTwinChannels();

    // 0; -1 (no path, unreadable); -2 (another printer, other channel count,
    // or a malformed file: the records stay as they were). `headers` gets
    // 4 x (channels + 1) texts, channel k's three words at 4k+1 .. 4k+3.
    int ReadColorFile(const std::string& path, std::string& description,
                      std::vector<std::string>* headers);
    int LoadColorFile(const std::string& path) override;
    // The records as held, form 3; -1 for an empty path, a name that is empty
    // or holds white space, or a file that cannot be written.
    int WriteColorFile(const std::string& path, const std::string& description,
                       const std::vector<std::string>& headers);

    double EvalCurve(int channel, double x) const override;
    double MapChannelValue(int channel, double t) const override;
    double RelativeToDensity(int channel, double t) const;
    double DensityToRelative(int channel, double d) const;
    void SetDensitySelector(int flag) { m_densitySelector = flag != 0 ? 1 : 0; }

    int FindChannel(std::string_view name) const override;
    std::string GetChannelName(int channel) const override;
    int CountMainInks() const;
    std::string GetMainInkName(int n) const;

    void DetectLightInks();
    // `amounts` (and `flags`, when given) hold one entry per channel.
    int SplitLightInk(double* amounts, int* flags, double limit, double dropLimit) const override;
    int FindGrayMixInks(int out[3]) override;
    // list[0] the achromatic main ink (left as it was when none), list[1 ..
    // count] the chromatic main inks by hue; `list` holds 11 entries.
    void SortInksByHue(int* list, int& count) const override;
    double RelativeLightness(int channel, double x) const;
    double FractionForLightness(int channel, double r) const;
    static double MurrayDaviesArea(double tintDensity, double solidDensity);

    void SetPrinterInkParams() override;
    void BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) override;
    int EndPrintRecord(double printArea, std::string_view printFiles, std::string_view printParam,
                       int stopReasonId) override;
    bool IsLoggingOn() const override;

    CPrinterBase* Printer() const override { return m_printer.get(); }
    int ChannelCount() const override { return static_cast<int>(m_records.size()); }
    const SplitTable& GetSplitTable(int channel) const override;
    int GetLightPartner(int channel) const override;
    int GetTwin(int channel) const override;
    int GetLightUsageRow() const override { return m_lightUsageRow; }
    int GetLightUsageSteps() const override { return m_lightUsageSteps; }

    ChannelRecord& Record(int channel) { return *m_records.at(static_cast<std::size_t>(channel)); }
    const ChannelRecord& Record(int channel) const {
        return *m_records.at(static_cast<std::size_t>(channel));
    }
    CProduceDB& ProduceDatabase() { return *m_db; }
    CAdoConnection* Database() override;

    double m_paperDensity = 0.0;
    std::array<double, 3> m_paperWhite{90.0, 0.0, 0.0};
    int m_densitySelector = 0;
    int m_colorFileForm = 1;

private:
    int Selector() const { return m_densitySelector != 0 ? 1 : 0; }
    bool Used(int channel) const;
    void BuildColourDistance(ChannelRecord& r) const;
    void ShowMessage(const std::string& text) const;

    std::unique_ptr<CPrinterBase> m_printer;
    // Printer objects replaced while an output owned the printer.
    std::vector<std::unique_ptr<CPrinterBase>> m_setAside;
    std::vector<std::unique_ptr<ChannelRecord>> m_records;
    int m_lightUsageSteps = 100;
    int m_lightUsageRow = 2;
    const CProfile* m_profile = nullptr;
    IMessageSink* m_sink = nullptr;
    std::unique_ptr<CProduceDB> m_db;
    // A colour data file named without a folder path is read from here
    // (empty: the process's program folder).
    std::filesystem::path m_programFolder;
};
