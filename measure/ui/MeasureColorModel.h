#pragma once
// The rules of dialog 358 "MeasureColor" without widgets: the current
// printer's ink table, the three ink settings, card printing, the measuring
// and editing flows into the channel records, and the colour data file. The
// records reach disk only through Save; OK keeps the ink table and settings in
// the printer's profile section.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halftone/InkCalibration.h"
#include "measure/InkParamTables.h"

class CColorBlockCard;
class CProfile;

namespace orv {

class Context;

class CMeasureColorModel {
public:
    // Runs the Ink Parameter Measure dialog over the tables: true for Return,
    // with the tables as it returned them.
    using InkParamRunner = std::function<bool(CardTables& tables, double paperDensity)>;

    static constexpr int kInkColumns = 4;  // Header, Ink, Used, Text Color

    // The calibration is the one the card prints through (the program's own
    // unless a test gives one).
    CMeasureColorModel(Context& ctx, InkParamRunner runner,
                       std::unique_ptr<CInkCalibration> calibration = nullptr);
    ~CMeasureColorModel();
    CMeasureColorModel(const CMeasureColorModel&) = delete;
    CMeasureColorModel& operator=(const CMeasureColorModel&) = delete;

    // Makes the printer and its records and reads the settings and the colour
    // data file; false when no printer can be made.
    bool Open();
    std::string Caption(const std::string& resourceCaption) const;

    // The ink table as the list takes it: (channels + 1) x 4 texts, row 0 the titles.
    const std::vector<std::string>& InkCells() const { return m_inkCells; }
    int ChannelCount() const;
    static const std::vector<int>& InkKinds();
    static const std::vector<int>& InkReadOnly();

    // The buttons. Each takes the list's cells as they stand.
    void PrintInkCard(const std::vector<std::string>& cells);
    void MeasureInkCard();
    void EditInkParameters();
    // True when the list must be refilled from InkCells().
    bool LoadFile();
    void SaveFile(const std::vector<std::string>& cells);
    void BlockParameter(const std::function<void()>& runDialog);
    void Ok(const std::vector<std::string>& cells);

    int m_nInkLimit = 400;
    bool m_bAdjustInk = false;
    int m_nLightInk = 2;

    CInkCalibration& Calibration() { return *m_calibration; }
    CColorBlockCard& Card() { return *m_card; }

private:
    void ApplyInkTable(const std::vector<std::string>& cells);
    bool InstrumentIsEyeOne() const;
    std::vector<ChannelMeasurements> Channels() const;
    void Store(const CardTables& tables);
    std::string PrinterSection() const;
    void Show(const std::string& text) const;
    void TitleRow();

    Context& m_ctx;
    std::shared_ptr<CProfile> m_profile;
    InkParamRunner m_runner;
    CInkCalibration* m_calibration = nullptr;  // owned by the card
    std::unique_ptr<CColorBlockCard> m_card;
    std::vector<std::string> m_inkCells;
};

// The instrument the profile names ("Eye_One" unless set).
std::string ProfileColorMeterName(const CProfile& profile);

}  // namespace orv
