/*
 * Turns the raw values of a print job into what the dialog shows, and its answers into what the
 * engine uses. Lengths stay in millimetres throughout; the unit functions convert them only for
 * display or back from entry, and share one set of unit numbers. SuggestedRipFile and
 * RememberRipFolder form a pair through one profile entry, the second storing the folder in the
 * form the first joins to a file name. Nothing here keeps state of its own.
 */
#include "printengine/PrintJobOptions.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "platform/CLocale.h"
#include "platform/Profile.h"
#include "platform/StopSignals.h"
#include "proddb/ProduceDB.h"

namespace orv {

int UnfinishedJobStopReason(IPrintJobPrompt* prompt, CAdoConnection* connection, bool failed) {
    const int chosen =
        prompt == nullptr || StopRequested() ? -1 : prompt->AskStopReason(connection);
    // For a failed job 0 counts as no answer, just like -1, so only a reason above zero replaces
    // the failure code. A job that did not fail returns the answer unchanged.
    return failed && chosen <= 0 ? kStopReasonSoftwareFailed : chosen;
}

int UnitLabelId(int unit) {
    switch (unit) {
        case 1:
            return 61465;
        case 0:
        case 2:
            return 61466;
        case 3:
            return 61467;
        default:
            return 0;
    }
}

double MmToUnit(double mm, int unit) {
    switch (unit) {
        case 0:
        case 2:
            return mm / 10.0;
        case 3:
            return mm / 25.4;
        default:
            return mm;
    }
}

double UnitToMm(double value, int unit) {
    switch (unit) {
        case 0:
        case 2:
            return value * 10.0;
        case 3:
            return value * 25.4;
        default:
            return value;
    }
}

// The width of 10 pads short numbers on the left: 25.4 formats as five blanks and "25.40", and the
// blanks are cut so that the unit text can follow directly.
std::string FormatUnitValue(double value) {
    std::string text = FormatC("%10.2f", value);
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// With unit 3 a job 254 mm wide shows as 10.00, with unit 2 as 25.40.
JobSizeTexts FormatJobSize(const PrintJobInfo& info, int unit, const std::string& unitText) {
    if (UnitLabelId(unit) == 0) {
        return {};
    }
    const std::string w = FormatUnitValue(MmToUnit(info.jobWidth, unit));
    const std::string h = FormatUnitValue(MmToUnit(info.jobHeight, unit));
    const std::string x = FormatUnitValue(MmToUnit(info.offsetX, unit));
    const std::string y = FormatUnitValue(MmToUnit(info.offsetY, unit));
    JobSizeTexts t;
    t.size = w + unitText + "*" + h + unitText;
    t.offset = "X:" + x + unitText + "  Y:" + y + unitText;
    return t;
}

std::string WithRipExtension(const std::string& path) {
    // Guards the substr below, whose start would wrap round for a path shorter than four
    // characters. Another extension is kept: "a.pjf" becomes "a.pjf.rip", while "a.RIP" returns as
    // it is.
    if (path.size() >= 4) {
        std::string tail = path.substr(path.size() - 4);
        for (char& c : tail) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (tail == ".rip") {
            return path;
        }
    }
    return path + ".rip";
}

std::string SuggestedRipFile(const CProfile& profile, const std::string& programFolder) {
    const std::string dir = profile.GetProfileString("RIPFile", "RecentDir", "");
    if (dir.empty()) {
        return (std::filesystem::path(programFolder) / "default").string();
    }
    // Plain joining works because RememberRipFolder stores the folder with its closing slash.
    return dir + "default.rip";
}

void RememberRipFolder(CProfile& profile, const std::string& chosenPath) {
    std::string folder = std::filesystem::path(chosenPath).parent_path().string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    // A folder that fails this test is not stored, so the one remembered earlier stays.
    if (!IsProfileText(folder)) {
        return;
    }
    profile.WriteProfileString("RIPFile", "RecentDir", folder);
}

bool CopiesValid(int copies) {
    return copies >= kMinCopies && copies <= kMaxCopies;
}

int EffectiveCopies(const PrintJobChoice& choice) {
    return choice.toRipFile ? 1 : choice.copies;
}

int CheckPrintJobChoice(const PrintJobChoice& choice) {
    if (choice.toRipFile && choice.ripPath.empty()) {
        return kIdsSelectFile;
    }
    return 0;
}

// Cuts toward zero rather than rounding: 12.9 gives 12.
double EngineCopyDistance(double mm) {
    return std::trunc(mm);
}

}  // namespace orv
