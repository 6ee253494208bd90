#pragma once
// The rules of the database management dialog: its four tabs (operators,
// stop reasons, materials, common print numbers) with the rows each shows,
// adding, renaming and deleting rows, the operators' password column, the
// ink table, the system parameters and the stop reasons a job may be given.
// Every change is one short statement or transaction: nothing stays pending
// while the user types, so a job ending meanwhile is recorded at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CAdoConnection;

enum ManageTab { kTabOperator, kTabStopReason, kTabMeterial, kTabPrintNo, kManageTabCount };

struct ManageTabInfo {
    int captionId;     // the tab's caption
    int columnsId;     // the list's column layout
    int openFailedId;  // the message when an edited row cannot be opened
    int addTextId;     // the text an added row is named after
    int textColumns;   // 1, or 2 for operators (name and password)
};
const ManageTabInfo& TabInfo(int tab);

// What the password column shows for a set password.
inline constexpr const char* kPasswordMask = "******";

struct ManageRow {
    std::int64_t id = 0;
    std::vector<std::string> texts;  // the text column (and the password mask)
};
// The rows of a tab in table order: operators without the administrator
// (adminName), stop reasons without the two seeded ones (ids 1 and 2).
// False when the table cannot be read.
bool ReadTabRows(CAdoConnection& connection, int tab, const std::string& adminName,
                 std::vector<ManageRow>& rows);

// Adds a row named after the tab (caption and id; an operator "Op" and the
// id, or the id alone while that is too long). The new id, or -1.
std::int64_t AddTabRow(CAdoConnection& connection, int tab);

enum class RenameOutcome { Stored, Unchanged, Duplicate, OpenFailed, Refused };
// A committed text for a row's text column: stored unless another row (the
// database compares without regard to case) already has it. storedText is
// the text the row keeps (what the cell shows after a refusal).
RenameOutcome RenameTabRow(CAdoConnection& connection, int tab, std::int64_t id,
                           const std::string& newText, std::string& storedText);

// Deletes the row; false when the database refuses (a job refers to it).
bool DeleteTabRow(CAdoConnection& connection, int tab, std::int64_t id);

enum class PasswordOutcome { Unchanged, Stored, TooLong, Failed };
// A committed text of the password column: the mask changes nothing.
PasswordOutcome CommitPasswordCell(CAdoConnection& connection, std::int64_t operatorId,
                                   const std::string& text);

// The ink table, "%d" id and name, in table order.
bool ReadInkRows(CAdoConnection& connection, std::vector<std::vector<std::string>>& rows);

// The one row of OtherParam.
struct SystemParameters {
    std::string prefix;
    std::uint32_t washingInk = 0;
    float nozzleSize = 0.0f;
    int produceManage = 0;
};
bool ReadSystemParameters(CAdoConnection& connection, SystemParameters& parameters);
bool WriteSystemParameters(CAdoConnection& connection, const SystemParameters& parameters);
// The parameter edits' texts; nullopt for a text that is not such a number.
std::optional<std::uint32_t> ParseWashingInk(const std::string& text);
std::optional<float> ParseNozzleSize(const std::string& text);

// The stop reasons a job may be given (the seeded ones never), by id.
struct StopReasonRow {
    std::int64_t id = 0;
    std::string reason;
};
bool ReadStopReasons(CAdoConnection& connection, std::vector<StopReasonRow>& rows);

// String-table ids of the management dialog.
constexpr int kStrSelectReason = 63009;
constexpr int kStrTabOperator = 63018;
constexpr int kStrTabStopReason = 63022;
constexpr int kStrTabMeterial = 63023;
constexpr int kStrTabPrintNo = 63024;
constexpr int kStrPrintNoText = 63026;
constexpr int kStrOperatorColumns = 63035;
constexpr int kStrReasonColumns = 63036;
constexpr int kStrMeterialColumns = 63037;
constexpr int kStrPrintNoColumns = 63038;
constexpr int kStrInkTableColumns = 63044;
constexpr int kStrOperatorShort = 64652;    // "Op"
constexpr int kStrPasswordTooLong = 64653;  // over 10 characters
constexpr int kStrNotANumber = 64654;       // "%s" is not a valid number
constexpr int kStrPasswordNotStored = 64663;
