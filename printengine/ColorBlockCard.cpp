/*
 * Turns the card geometry, kept in millimetres, into printer dots and passes finished rows of dot
 * values to the printer. The constructors delegate down to one that takes the calibration first
 * and then reads the geometry from the profile. Layout and sending both fetch the printer through
 * that calibration; without one, layout assumes 360 dpi and sending writes nothing but still
 * advances the row number.
 */
#include "printengine/ColorBlockCard.h"

#include <algorithm>
#include <vector>

#include "halftone/InkCalibration.h"
#include "platform/Profile.h"

CColorBlockCard::CColorBlockCard() : CColorBlockCard(std::make_unique<CInkCalibration>()) {}

CColorBlockCard::CColorBlockCard(std::unique_ptr<CCalibration> calibration)
    : CColorBlockCard(*AppProfile(), std::move(calibration)) {}

CColorBlockCard::CColorBlockCard(const CProfile& profile, std::unique_ptr<CCalibration> calibration)
    : m_calibration(std::move(calibration)) {
    ReadGeometry(profile);
}

CColorBlockCard::~CColorBlockCard() = default;

void CColorBlockCard::ReadGeometry(const CProfile& profile) {
    const char* s = "ColorBlockPara";
    m_blockWidth = profile.GetProfileInt(s, "BlockWidth", 25);
    m_blockHeight = profile.GetProfileInt(s, "BlockHeight", 25);
    m_horGap = profile.GetProfileInt(s, "HorSpaceSize", 2);
    m_verGap = profile.GetProfileInt(s, "VerSpaceSize", 2);
    m_pageWidth = profile.GetProfileInt(s, "PageWidth", 500);
    // Any nonzero setting is stored as 1.
    m_mirror = profile.GetProfileInt(s, "Mirror", 1) != 0 ? 1 : 0;
    m_labelContent = profile.GetProfileInt(s, "ColorOrInkValue", 2);
}

// At 360 dpi with 25 mm blocks, 2 mm gaps and a 500 mm page, w is 354, g 28 and p 7086, so 18
// patches fit and occupy 18 * 382 - 28 = 6848 dots. groups is left unset when fewer than two
// patches fit or groupSize is below 1.
int CColorBlockCard::PatchesPerRow(double pageWidth, int& patches, int groupSize, int& groups,
                                   int& patchDots, int& gapDots) const {
    const CPrinterBase* printer = Printer();
    const double h = printer != nullptr ? printer->HorResolution() : 360;
    const int w = static_cast<int>(h * (m_blockWidth / 25.4));
    const int g = static_cast<int>(m_horGap / 25.4 * h);
    const int p = static_cast<int>(h * (pageWidth / 25.4));
    patchDots = w;
    gapDots = g;
    // The last patch needs no gap after it, so one gap is added to the page width before dividing.
    int n = w + g > 0 ? (g + p) / (w + g) : 0;
    patches = n;
    if (n < 2) {
        return -1;
    }
    n = std::min(n, 1000);
    patches = n;
    if (groupSize < 1) {
        return n * (w + g) - g;
    }
    // The last group can drop its final place, hence n + 1: 18 patches with groupSize 4 give 19 /
    // 6 = 3 groups over 17 places.
    const int m = (n + 1) / (groupSize + 2);
    groups = m;
    return ((groupSize + 2) * m - 1) * (w + g) - g;
}

void CColorBlockCard::SendRows(const std::uint16_t* rows, int rowCount, LineDescriptor& line,
                               int mirror, int channelFilter) {
    CPrinterBase* printer = Printer();
    const std::size_t width = static_cast<std::size_t>(std::max(line.dots, 0));
    std::vector<std::uint16_t> work(width + 10, 0);
    for (int r = 0; r < rowCount; ++r) {
        const std::uint16_t* src = rows + static_cast<std::size_t>(r) * width;
        if (mirror != 0) {
            std::reverse_copy(src, src + width, work.begin());
        } else {
            std::copy(src, src + width, work.begin());
        }
        if (printer != nullptr && (channelFilter == -1 || channelFilter == line.channel)) {
            printer->WriteLine(line, work.data());
        }
        // Advances for filtered rows too, so channels sent separately stay aligned.
        ++line.row;
    }
}

void CColorBlockCard::SendByteRows(BYTE* rows, int rowCount, LineDescriptor& line, int mirror) {
    CPrinterBase* printer = Printer();
    const std::size_t width = static_cast<std::size_t>(std::max(line.dots, 0));
    std::vector<std::uint16_t> wide(width + 10, 0);
    for (int r = 0; r < rowCount; ++r) {
        BYTE* row = rows + static_cast<std::size_t>(r) * width;
        if (mirror != 0) {
            // Reverses the caller's buffer in place, unlike SendRows, which mirrors into a copy.
            std::reverse(row, row + width);
        }
        for (std::size_t i = 0; i < width; ++i) {
            // 257 maps 255 exactly to 65535.
            wide[i] = static_cast<std::uint16_t>(row[i] * 257);
        }
        if (printer != nullptr) {
            printer->WriteLine(line, wide.data());
        }
        ++line.row;
    }
}
