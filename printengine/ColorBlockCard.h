#pragma once
// The base of everything that prints ink patches or needs the current printer
// with its ink calibration: the text renderer for patch labels, the
// calibration (which owns the printer object), and the card geometry read
// once from the profile section "ColorBlockPara".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/draw/TextRaster.h"
#include "halftone/Calibration.h"
#include "printengine/CardFile.h"
#include "printers/PrinterBase.h"

class CProfile;

// The light-ink split a card print or a measuring list may ask for.
struct LightInkSplit {
    bool on = false;
    double limit = 0;
    double dropLimit = 0;
};

class CColorBlockCard : public CTextBitmap {
public:
    // Reads the card geometry from the profile; the calibration is the
    // process's ink calibration unless one is given (tests give the identity).
    CColorBlockCard();
    explicit CColorBlockCard(std::unique_ptr<CCalibration> calibration);
    CColorBlockCard(const CProfile& profile, std::unique_ptr<CCalibration> calibration);
    ~CColorBlockCard() override;
    CColorBlockCard(const CColorBlockCard&) = delete;
    CColorBlockCard& operator=(const CColorBlockCard&) = delete;

    // The calibration's: re-creates the printer and loads its tables; 1 when ready.
    int LoadSettings() { return m_calibration->LoadSettings(); }
    CCalibration& Calibration() { return *m_calibration; }
    const CCalibration& Calibration() const { return *m_calibration; }
    CPrinterBase* Printer() const { return m_calibration->Printer(); }

    // Patches of the card geometry that fit a page of that width (mm): the
    // width in dots they occupy, or -1 when fewer than two fit. With a group
    // size of at least 1 a group is that many patches plus two places.
    int PatchesPerRow(double pageWidth, int& patches, int groupSize, int& groups, int& patchDots,
                      int& gapDots) const;

    // Hands rows of dot values to the printer, one row number after another;
    // a row goes out only when the filter is -1 or the descriptor's channel.
    void SendRows(const std::uint16_t* rows, int rowCount, LineDescriptor& line, int mirror,
                  int channelFilter);
    // The same for 8-bit values, widened to v x 257.
    void SendByteRows(BYTE* rows, int rowCount, LineDescriptor& line, int mirror);

    // Card files. The writers ask for the file through the context's file
    // prompt and offer to print what they wrote; each gives 0, or -1 when
    // nothing was written.
    int MakeInkCard();
    // values[i]: the measured step values (0..1) of channels[i], used when measured.
    int MakeGrayCard(bool colourInput, std::string_view kind, std::string_view profileName,
                     std::span<const int> channels, std::span<const std::vector<double>> values,
                     int steps, bool measured);
    int MakeColorCard(const std::string& halftone, double pageWidth, int mirror, double upper,
                      const LightInkSplit& split);
    // table[0] is the header row; column c holds channel c in percent.
    int MakeTableCard(const std::vector<std::vector<double>>& table, double pageWidth, int mirror,
                      bool colourInput, int rowCount);

    // 0 when printed; -1 when the file was rejected or the page holds fewer than two patches.
    int PrintCardFile(const std::filesystem::path& path, const std::string& halftone,
                      double pageWidth, int mirror, const LightInkSplit& split = {});
    // Lays one card out at the end of rows for a page of that width (mm).
    void AddCardRows(const orv::cards::Card& card, double pageWidth,
                     std::vector<orv::cards::PatchRow>& rows) const;
    // Prints the rows page by page with error diffusion and labels.
    void PrintInkColorCard(std::vector<orv::cards::PatchRow>& rows, const std::string& halftone,
                           double pageWidth, int mirror, const LightInkSplit& split);
    // The number of patches to measure (0 for a rejected file); with labels,
    // labels[i] names patch i.
    int LoadCardPatches(const std::filesystem::path& path,
                        std::vector<std::string>* labels = nullptr,
                        const LightInkSplit& split = {});
    // Each channel's number printed in that channel's ink.
    void PrintTestBar();
    // The label font for a width (mm) at the resolutions: 0, or -1 when no
    // font can be made. The width stays within 1 .. the target width.
    static int FitLabelFont(double widthMm, int horDpi, int verDpi, int& fontWidth, int& fontHeight,
                            std::string_view sample);

    // Reads the card geometry again (after the operator changed it).
    void ReadGeometry(const CProfile& profile);

    double m_blockWidth = 25;
    double m_blockHeight = 25;
    double m_horGap = 2;
    double m_verGap = 2;
    double m_pageWidth = 500;
    int m_mirror = 1;
    int m_labelContent = 2;

private:
    bool EnsureSettings();
    std::optional<orv::cards::CardFile> ReadCard(const std::filesystem::path& path);
    int OfferToPrint(const std::filesystem::path& path, const std::string& halftone,
                     double pageWidth, int mirror, const LightInkSplit& split);
    void PrintPages(std::vector<orv::cards::PatchRow>& rows, const std::string& halftone,
                    double pageWidth, int mirror, int fontWidth, int labelHeight);

    std::unique_ptr<CCalibration> m_calibration;
};
