#pragma once
// A calibration that changes nothing: the current printer's channels and ink
// names, every split row maps level v to the ink amount 10 v, no twins, and
// job logging off. It stands in for a measured calibration wherever the print
// path must run without one (tests, the sample job); the variant with light
// partners pairs "C", "M" and "K" with "LC", "LM" and "LK" when the printer
// has them.

#include <memory>
#include <string>
#include <vector>

#include "halftone/Calibration.h"

class CIdentityCalibration : public CCalibration {
public:
    explicit CIdentityCalibration(bool lightPartners = false);
    ~CIdentityCalibration() override;
    CIdentityCalibration(const CIdentityCalibration&) = delete;
    CIdentityCalibration& operator=(const CIdentityCalibration&) = delete;

    // The table every channel uses: row k, level v gives 10 v.
    static const SplitTable& IdentitySplitTable();

    // Makes the printer of the current setting; 0 when there is none.
    int LoadSettings() override;
    // Nothing to read: 0 for any path.
    int LoadColorFile(const std::string& path) override;
    CPrinterBase* Printer() const override { return m_printer.get(); }
    int ChannelCount() const override { return static_cast<int>(m_names.size()); }
    int FindChannel(std::string_view name) const override;
    std::string GetChannelName(int channel) const override;
    const SplitTable& GetSplitTable(int channel) const override;
    int GetLightPartner(int channel) const override;
    int GetTwin(int channel) const override;
    int GetLightUsageRow() const override { return 2; }
    int GetLightUsageSteps() const override { return 100; }
    void SetPrinterInkParams() override;
    void BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) override;
    int EndPrintRecord(double printArea, std::string_view printFiles, std::string_view printParam,
                       int stopReasonId) override;
    bool IsLoggingOn() const override { return false; }

    // Uses this printer instead of making one (channels and names follow it).
    void SetPrinter(std::unique_ptr<CPrinterBase> printer);

private:
    void TakeChannels();

    bool m_lightPartners;
    std::unique_ptr<CPrinterBase> m_printer;
    std::vector<std::string> m_names;
    std::vector<int> m_partners;
};
