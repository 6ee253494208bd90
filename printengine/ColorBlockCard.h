#pragma once
// The base of everything that prints ink patches or needs the current printer
// with its ink calibration: the text renderer for patch labels, the
// calibration (which owns the printer object), and the card geometry read
// once from the profile section "ColorBlockPara".

#include <cstdint>
#include <memory>
#include <span>

#include "core/draw/TextRaster.h"
#include "halftone/Calibration.h"
#include "printers/PrinterBase.h"

class CProfile;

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

    double m_blockWidth = 25;
    double m_blockHeight = 25;
    double m_horGap = 2;
    double m_verGap = 2;
    double m_pageWidth = 500;
    int m_mirror = 1;
    int m_labelContent = 2;

private:
    void ReadGeometry(const CProfile& profile);

    std::unique_ptr<CCalibration> m_calibration;
};
