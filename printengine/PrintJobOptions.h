#pragma once
// What the Print Job dialog asks before a job prints, and the rules of its
// values that hold without a window: size texts in the user's unit, distances
// back to millimetres, RIP file names, the remembered folder, and the copies.
// IPrintJobPrompt is the dialog as the print engine sees it.

#include <string>

class CAdoConnection;
class CProfile;

namespace orv {

constexpr int kIdsSelectFile = 57399;  // "Please select a file!"
constexpr int kMinCopies = 1;
constexpr int kMaxCopies = 100;

// What the engine shows in the dialog.
struct PrintJobInfo {
    double jobWidth = 0;  // mm
    double jobHeight = 0;
    double offsetX = 0;
    double offsetY = 0;
    double horDpi = 0;
    double verDpi = 0;
    std::string resolutionText;
    std::string printerName;
    // The production database while logging is on: the dialog asks the
    // operator, material and print number.
    CAdoConnection* database = nullptr;
};

// The dialog's result after OK.
struct PrintJobChoice {
    bool toPrinter = true;
    bool toRipFile = false;
    int copies = 1;
    double copyDistance = 0;  // mm
    std::string ripPath;
    int operatorId = 0;
    int materialId = 0;
    std::string printNumber;
};

// The Print Job dialog: false is Cancel (nothing prints).
class IPrintJobPrompt {
public:
    virtual ~IPrintJobPrompt() = default;
    virtual bool AskPrintJob(const PrintJobInfo& info, PrintJobChoice& choice) = 0;
    // The reason an unfinished job stopped, chosen from the database's list;
    // -1 (stored as none) where no question can be asked.
    virtual int AskStopReason(CAdoConnection* connection) {
        (void)connection;
        return -1;
    }
};

// The stop reason a logged job that did not end normally is recorded with,
// for every print path: the reason the operator chose, asked through the
// prompt unless there is none or the program was told to end (a session
// closing), as nobody is there to answer. Without an answer a job stopped
// on purpose keeps none (-1); one that a failure ended is recorded as
// failed (stop reason 2), never as finished or without a reason.
int UnfinishedJobStopReason(IPrintJobPrompt* prompt, CAdoConnection* connection, bool failed);

// The unit's label string id: 61465 "mm" (unit 1), 61466 "cm" (0 and 2),
// 61467 "inch" (3); 0 for any other unit.
int UnitLabelId(int unit);
// Millimetres in the unit (unit 0 counts as centimetres); the value unchanged
// for an unknown unit.
double MmToUnit(double mm, int unit);
double UnitToMm(double value, int unit);
// "%10.2f" with the leading blanks removed.
std::string FormatUnitValue(double value);
// "<w><unit>*<h><unit>" and "X:<x><unit>  Y:<y><unit>"; both empty for an
// unknown unit. The unit's text is given (the string table's).
struct JobSizeTexts {
    std::string size;
    std::string offset;
};
JobSizeTexts FormatJobSize(const PrintJobInfo& info, int unit, const std::string& unitText);

// The chosen path with ".rip" appended unless it ends so (any case).
std::string WithRipExtension(const std::string& path);
// The suggested file: RIPFile/RecentDir + "default.rip", or "default" in the
// program folder when no folder is remembered.
std::string SuggestedRipFile(const CProfile& profile, const std::string& programFolder);
// Remembers the chosen file's folder, with its trailing separator, in RIPFile/RecentDir.
void RememberRipFolder(CProfile& profile, const std::string& chosenPath);

// Copies kept within 1 to 100; a RIP file alone, or with the printer, prints one copy.
bool CopiesValid(int copies);
int EffectiveCopies(const PrintJobChoice& choice);
// 0 when the choice can close the dialog, else the string id to show (57399
// when a RIP file is wanted and none is named).
int CheckPrintJobChoice(const PrintJobChoice& choice);
// The distance the engine uses: the dialog's millimetres cut to whole millimetres.
double EngineCopyDistance(double mm);

}  // namespace orv
