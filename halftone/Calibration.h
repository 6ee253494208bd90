#pragma once
// What the print engine reads of an ink calibration: the printer it made,
// its channels and names, each channel's split table and partners, the
// light-usage row, and the job logging. The ink calibration implements it;
// tests use simpler ones.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class CAdoConnection;
class CPrinterBase;

class CCalibration {
public:
    static constexpr int kSplitRows = 300;
    static constexpr int kLevels = 256;
    // Row k, input level i: the channel's ink amount (0 to 2550) when the
    // light/dark shift is at step k.
    using SplitTable = std::array<std::array<std::uint16_t, kLevels>, kSplitRows>;

    virtual ~CCalibration() = default;

    // Re-creates the printer and builds every table; 1 on success.
    virtual int LoadSettings() = 0;
    // 0, -1 (no path or unreadable), -2 (another printer or a malformed file).
    virtual int LoadColorFile(const std::string& path) = 0;
    // Null until a printer was made.
    virtual CPrinterBase* Printer() const = 0;
    virtual int ChannelCount() const = 0;
    // The first channel with the ink name (ignoring case), or -1.
    virtual int FindChannel(std::string_view name) const = 0;
    virtual std::string GetChannelName(int channel) const = 0;
    virtual const SplitTable& GetSplitTable(int channel) const = 0;
    // The channel printing this channel's light ink, or -1.
    virtual int GetLightPartner(int channel) const = 0;
    // Another channel with the same ink name, or -1.
    virtual int GetTwin(int channel) const = 0;
    // The light-usage row (0 to 4) and its number of steps N.
    virtual int GetLightUsageRow() const = 0;
    virtual int GetLightUsageSteps() const = 0;

    // Hands each channel's ink id and the dot volumes to the printer.
    virtual void SetPrinterInkParams() = 0;
    // Both do nothing while logging is off. EndPrintRecord gives 0 or the
    // string id of the failure (the caller reports it; it may run on a print
    // thread).
    virtual void BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) = 0;
    virtual int EndPrintRecord(double printArea, std::string_view printFiles,
                               std::string_view printParam, int stopReasonId) = 0;
    // The production logging switch the calibration follows.
    virtual bool IsLoggingOn() const = 0;
    // The production database the logging writes to; null while logging is
    // off, or while the file cannot be used (its records wait in the journal).
    virtual CAdoConnection* Database() { return nullptr; }

    // What the patch cards read of the measured channels. Without
    // measurements (the defaults) every curve is the identity, a split
    // changes nothing and no grey-mix or hue order exists.
    // The ink amount (0..1) that gives the nominal colour fraction t.
    virtual double MapChannelValue(int /*channel*/, double t) const { return t; }
    // The colour fraction an ink amount x gives.
    virtual double EvalCurve(int /*channel*/, double x) const { return x; }
    // Moves dark ink to its light partner in place (one entry per channel):
    // 1 when ink moved; 0 otherwise, with the amounts (or the flags' print
    // and label bits) cleared when the patch passes the drop limit.
    virtual int SplitLightInk(double* /*amounts*/, int* /*flags*/, double /*limit*/,
                              double /*dropLimit*/) const {
        return 0;
    }
    // The three inks that mix a grey: 0, or -1 when there are none.
    virtual int FindGrayMixInks(int /*out*/[3]) { return -1; }
    // list[0] the achromatic main ink, list[1 .. count] the chromatic ones by hue.
    virtual void SortInksByHue(int* /*list*/, int& count) const { count = 0; }
};
