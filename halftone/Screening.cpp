/*
 * Loads and saves the screening parameters, checks them, and runs the one matrix builder that
 * suits them. BuildMatrix drives the build: it frees the old matrix, calls Validate, picks a
 * builder by screenNo, angle and autoReverse, and accepts the result if the matrix is not empty.
 * matrixReady tells whether a matrix can be used; buildArmed decides whether the next BuildMatrix
 * call tries at all.
 */
#include "halftone/Screening.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "core/tiles/TiledImage.h"
#include "halftone/DotOrder.h"
#include "halftone/HalftoneStrings.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

// A value that is not a finite number is outside every range.
bool InRange(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

// Adding 0.5 before the cut toward zero rounds correctly for values that are not negative, which
// the checked dpiOut and lpi guarantee: 8.484 gives 8.
int Nearest(double v) {
    return static_cast<int>(v + 0.5);
}

std::string Trim(std::string s) {
    const char* ws = " \t\r\n\f\v";
    const std::size_t first = s.find_first_not_of(ws);
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

int Refuse(int id) {
    ShowMessageBox(LoadString(id), MB_OK);
    return 0;
}

}  // namespace

CScreening::CScreening() {
    for (int i = 0; i < 256; ++i) {
        transfer[i] = static_cast<BYTE>(i);
    }
    m_clock = [] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    };
}

CScreening::~CScreening() {
    FreeMatrix();
}

void CScreening::LoadSettings() {
    LoadSettings(*AppProfile());
}

// The fallbacks here differ from the member initialisers: lpi becomes 50 instead of 40,
// sandSizeMin 20 instead of 10 and autoReverse 1 instead of 0. dpiIn and both corrections are not
// in the profile and keep their values.
void CScreening::LoadSettings(const CProfile& p) {
    autoReverse = p.GetProfileInt(kSection, "autoReverse", 1);
    angle = orv::AtofC(p.GetProfileString(kSection, "angle", "45.0"));
    lpi = orv::AtofC(p.GetProfileString(kSection, "lpi", "50.0"));
    patternFile = Trim(p.GetProfileString(kSection, "patternFile", ""));
    dpiOut = p.GetProfileInt(kSection, "dpiOut", 600);
    sandSizeMax = p.GetProfileInt(kSection, "sandSizeMax", 20);
    sandSizeMin = p.GetProfileInt(kSection, "sandSizeMin", 20);
    screenNo = p.GetProfileInt(kSection, "screenNo", 1);
    ratioX = orv::AtofC(p.GetProfileString(kSection, "ratioX", "1.0"));
    ratioY = orv::AtofC(p.GetProfileString(kSection, "ratioY", "1.0"));
    DotShape = p.GetProfileInt(kSection, "DotShape", 0);
    // Arms the build again, since a failed BuildMatrix leaves it disarmed.
    buildArmed = 1;
}

void CScreening::SaveSettings() const {
    SaveSettings(*AppProfile());
}

void CScreening::SaveSettings(CProfile& p) const {
    p.WriteProfileInt(kSection, "autoReverse", autoReverse);
    p.WriteProfileString(kSection, "angle", orv::FormatC("%f", angle));
    p.WriteProfileString(kSection, "lpi", orv::FormatC("%f", lpi));
    p.WriteProfileString(kSection, "patternFile", patternFile);
    p.WriteProfileInt(kSection, "dpiOut", dpiOut);
    p.WriteProfileInt(kSection, "sandSizeMax", sandSizeMax);
    p.WriteProfileInt(kSection, "sandSizeMin", sandSizeMin);
    p.WriteProfileInt(kSection, "screenNo", screenNo);
    p.WriteProfileString(kSection, "ratioX", orv::FormatC("%f", ratioX));
    p.WriteProfileString(kSection, "ratioY", orv::FormatC("%f", ratioY));
    p.WriteProfileInt(kSection, "DotShape", DotShape);
}

int CScreening::Validate() {
    if (dpiOut < 50 || dpiOut > 5000) {
        return Refuse(kIdsInvalidResolution);
    }
    if (!InRange(angle, 0.0, 85.0)) {
        return Refuse(kIdsInvalidAngle);
    }
    switch (screenNo) {
        case 0:
            if (sandSizeMax < 1 || sandSizeMax > 200 || sandSizeMin < 1 || sandSizeMin > 200 ||
                sandSizeMax < sandSizeMin) {
                return Refuse(kIdsInvalidSandSize);
            }
            break;
        case 1: {
            // Tested before the divisions below, so lpi cannot be zero there.
            if (!InRange(lpi, 10.0, 250.0)) {
                return Refuse(kIdsInvalidResolution);
            }
            // At 45 degrees the cell size is scaled by 0.707: 600 dpi at 50 lpi gives 8.484, so 8,
            // where other angles give 12. The limits 4 and 57 are 5 and 80 scaled alike (3.535 and
            // 56.56, rounded). The tolerance lets 44.995 count as 45.
            if (std::fabs(angle - 45.0) < 0.01) {
                const int n = Nearest(dpiOut * 0.707 / lpi);
                if (n < 4 || n > 57) {
                    return Refuse(kIdsInvalidResolution);
                }
            } else {
                const int n = Nearest(dpiOut / lpi);
                if (n < 5 || n > 80) {
                    return Refuse(kIdsInvalidResolution);
                }
            }
            break;
        }
        case 2:
            // The upper limit is 25 here, against 80 in case 3: 600 dpi at 20 lpi gives 30 and is
            // refused here but passes there.
            if (!InRange(lpi, 10.0, 250.0) || Nearest(dpiOut / lpi) < 5 ||
                Nearest(dpiOut / lpi) > 25) {
                return Refuse(kIdsInvalidResolution);
            }
            break;
        case 3:
            if (!InRange(lpi, 10.0, 250.0) || Nearest(dpiOut / lpi) < 5 ||
                Nearest(dpiOut / lpi) > 80) {
                return Refuse(kIdsInvalidResolution);
            }
            if (autoReverse != 0) {
                return Refuse(kIdsDurOzarReverse);
            }
            break;
        case 4:
            if (patternFile.empty()) {
                return Refuse(kIdsInvalidPattern);
            }
            if (!InRange(ratioX, 0.2, 5.0) || !InRange(ratioY, 0.2, 5.0)) {
                return Refuse(kIdsInvalidScaleRatio);
            }
            break;
        // An unknown screenNo fails with no message box.
        default:
            return 0;
    }
    return 1;
}

// The old matrix goes even when the build is disarmed. Disarming before the attempt and arming
// again on success keeps repeated calls with bad parameters from repeating the same message.
void CScreening::BuildMatrix(int large) {
    FreeMatrix();
    if (buildArmed == 0) {
        return;
    }
    matrixReady = 0;
    buildArmed = 0;
    try {
        if (Validate() != 0) {
            switch (screenNo) {
                case 0:
                    BuildSandMatrix(large);
                    break;
                case 1:
                    // Angles below one degree count as unrotated, so 0.5 takes the plain builder;
                    // 1 to 85 take the angled one.
                    if (angle < 1.0) {
                        autoReverse != 0 ? BuildDotMatrixReverse() : BuildDotMatrix();
                    } else {
                        autoReverse != 0 ? BuildAngledDotMatrixReverse() : BuildAngledDotMatrix();
                    }
                    break;
                case 2:
                    angle < 1.0 ? BuildHexCellMatrix() : BuildAngledHexCellMatrix();
                    break;
                case 3:
                    angle < 1.0 ? BuildDurOzarMatrix() : BuildAngledDurOzarMatrix();
                    break;
                case 4:
                    BuildPatternMatrix();
                    break;
                default:
                    break;
            }
            if (!matrix.empty()) {
                matrixReady = 1;
                buildArmed = 1;
            }
        }
    } catch (...) {
        ReportException(std::current_exception());
    }
    // A builder that threw may have left a partial matrix or tables, which must not outlive the
    // failure.
    if (matrixReady == 0) {
        FreeMatrix();
    }
}

// Emptying tileRows also makes MatrixAngle return 0. matrixWidth and matrixHeight keep their old
// values, so they do not show whether a matrix exists.
void CScreening::FreeMatrix() {
    matrix = {};
    matrixReady = 0;
    sampleColumnY = {};
    sampleColumnX = {};
    sampleColumnWrap = {};
    sampleRowPointers = {};
    colIndex = {};
    runWidths = {};
    colCorrectionTable = {};
    rowCorrectionTable = {};
    tileRows = {};
    sampleMatrix = {};
}
