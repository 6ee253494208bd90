#pragma once
// A calibration that is only its channels' split tables, filled by the test:
// for the tables of the print path without a printer or colour files.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "halftone/Calibration.h"

namespace orv::test {

class SplitTableCalibration : public CCalibration {
public:
    // fill(row, level) gives every channel's table; a channel may be refilled.
    SplitTableCalibration(int channels, const std::function<int(int row, int level)>& fill)
        : m_tables(static_cast<std::size_t>(channels)) {
        for (int c = 0; c < channels; ++c) {
            Fill(c, fill);
        }
    }
    void Fill(int channel, const std::function<int(int row, int level)>& fill) {
        auto& table = m_tables[static_cast<std::size_t>(channel)];
        for (int r = 0; r < kSplitRows; ++r) {
            for (int v = 0; v < kLevels; ++v) {
                table[static_cast<std::size_t>(r)][static_cast<std::size_t>(v)] =
                    static_cast<std::uint16_t>(fill(r, v));
            }
        }
    }

    int LoadSettings() override { return 1; }
    int LoadColorFile(const std::string&) override { return 0; }
    CPrinterBase* Printer() const override { return nullptr; }
    int ChannelCount() const override { return static_cast<int>(m_tables.size()); }
    int FindChannel(std::string_view) const override { return -1; }
    std::string GetChannelName(int channel) const override { return std::to_string(channel); }
    const SplitTable& GetSplitTable(int channel) const override {
        return m_tables.at(static_cast<std::size_t>(channel));
    }
    int GetLightPartner(int) const override { return -1; }
    int GetTwin(int) const override { return -1; }
    int GetLightUsageRow() const override { return 2; }
    int GetLightUsageSteps() const override { return 100; }
    void SetPrinterInkParams() override {}
    void BeginPrintRecord(int, std::string_view, int) override {}
    int EndPrintRecord(double, std::string_view, std::string_view, int) override { return 0; }
    bool IsLoggingOn() const override { return false; }

private:
    std::vector<SplitTable> m_tables;
};

}  // namespace orv::test
