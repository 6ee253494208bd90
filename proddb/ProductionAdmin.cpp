/*
 * Reads and edits the four lookup tables behind the management tabs, along with operator
 * passwords, the ink list and the OtherParam row. The tab number selects a fixed SQL statement in
 * the helpers, because table and column names cannot be bound as parameters; ids and texts are
 * bound. Adding a row inserts it empty and names it from its new id within one transaction, while
 * renaming reads the old text, looks for a duplicate and only then updates. Recordsets live no
 * longer than the call that opens them, and the caller supplies the connection.
 */
#include "proddb/ProductionAdmin.h"

#include <cmath>
#include <limits>

#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "proddb/AdoConnection.h"
#include "proddb/AdoRecordset.h"
#include "proddb/ProduceDB.h"

namespace {

// Indexed by ManageTab, so the entries must stay in the enum's order. A new tab also needs a case
// in the switches below, whose defaults report failure.
constexpr ManageTabInfo kTabs[kManageTabCount] = {
    {kStrTabOperator, kStrOperatorColumns, 63011, kStrOperatorShort, 2},
    {kStrTabStopReason, kStrReasonColumns, 63013, kStrTabStopReason, 1},
    {kStrTabMeterial, kStrMeterialColumns, 63012, kStrTabMeterial, 1},
    {kStrTabPrintNo, kStrPrintNoColumns, 63015, kStrPrintNoText, 1},
};

constexpr std::size_t kMaxOperatorNameChars = 10;

// A failed read, a NULL and a value that cannot be converted all come back as empty text, so
// callers cannot tell them apart.
std::string Text(const CAdoRecordset& rs, long index) {
    CVariant v;
    if (!rs.GetCollect(index, v) || v.vt == VT_NULL || v.vt == VT_EMPTY) {
        return {};
    }
    try {
        return VariantToText(v);
    } catch (const VariantConversionError&) {
        return {};
    }
}

std::int64_t Id(const CAdoRecordset& rs, long index) {
    CVariant v;
    rs.GetCollect(index, v);
    return v.intVal;
}

// Column 0 is the id and column 1 the text for each tab, which ReadTabRows relies on; operators
// add Pass as column 2.
bool OpenRows(CAdoRecordset& rs, int tab) {
    switch (tab) {
        case kTabOperator:
            return rs.Open(
                "SELECT OperatorID, OperatorName, Pass FROM Operator ORDER BY OperatorID",
                adCmdText, adOpenStatic, adLockReadOnly);
        case kTabStopReason:
            return rs.Open(
                "SELECT StopReasonID, Reason FROM StopReason "
                "WHERE StopReasonID NOT IN (1, 2) ORDER BY StopReasonID",
                adCmdText, adOpenStatic, adLockReadOnly);
        case kTabMeterial:
            return rs.Open("SELECT MeterialID, MeterialName FROM Meterial ORDER BY MeterialID",
                           adCmdText, adOpenStatic, adLockReadOnly);
        case kTabPrintNo:
            return rs.Open("SELECT ID, PrintNo FROM CommonPrintNo ORDER BY ID", adCmdText,
                           adOpenStatic, adLockReadOnly);
        default:
            return false;
    }
}

// Only the text is selected, so it sits at index 0. An id without a row still opens, with the
// recordset at its end, so the caller has to test for both.
bool OpenText(CAdoRecordset& rs, int tab, std::int64_t id) {
    const CVariant key = CVariant::Of(VT_I8, id);
    switch (tab) {
        case kTabOperator:
            return rs.Open("SELECT OperatorName FROM Operator WHERE OperatorID = ?", {key},
                           adCmdText, adOpenStatic, adLockReadOnly);
        case kTabStopReason:
            return rs.Open("SELECT Reason FROM StopReason WHERE StopReasonID = ?", {key}, adCmdText,
                           adOpenStatic, adLockReadOnly);
        case kTabMeterial:
            return rs.Open("SELECT MeterialName FROM Meterial WHERE MeterialID = ?", {key},
                           adCmdText, adOpenStatic, adLockReadOnly);
        case kTabPrintNo:
            return rs.Open("SELECT PrintNo FROM CommonPrintNo WHERE ID = ?", {key}, adCmdText,
                           adOpenStatic, adLockReadOnly);
        default:
            return false;
    }
}

// Counts over the whole table, so it also finds a text held by a row the tab hides, such as stop
// reason 1 or 2, and the text of the row being renamed.
bool OpenSameText(CAdoRecordset& rs, int tab, const std::string& text) {
    const CVariant value = CVariant::Text(VT_BSTR, text);
    switch (tab) {
        case kTabOperator:
            return rs.Open("SELECT count(*) FROM Operator WHERE OperatorName = ?", {value},
                           adCmdText, adOpenStatic, adLockReadOnly);
        case kTabStopReason:
            return rs.Open("SELECT count(*) FROM StopReason WHERE Reason = ?", {value}, adCmdText,
                           adOpenStatic, adLockReadOnly);
        case kTabMeterial:
            return rs.Open("SELECT count(*) FROM Meterial WHERE MeterialName = ?", {value},
                           adCmdText, adOpenStatic, adLockReadOnly);
        case kTabPrintNo:
            return rs.Open("SELECT count(*) FROM CommonPrintNo WHERE PrintNo = ?", {value},
                           adCmdText, adOpenStatic, adLockReadOnly);
        default:
            return false;
    }
}

// Values are bound by position: the text comes first and the key second, as the question marks
// stand in the statements.
bool UpdateText(CAdoConnection& connection, int tab, std::int64_t id, const std::string& text) {
    const CVariant value(text);
    const CVariant key = CVariant::Of(VT_I8, id);
    switch (tab) {
        case kTabOperator:
            return connection.Execute("UPDATE Operator SET OperatorName = ? WHERE OperatorID = ?",
                                      {value, key});
        case kTabStopReason:
            return connection.Execute("UPDATE StopReason SET Reason = ? WHERE StopReasonID = ?",
                                      {value, key});
        case kTabMeterial:
            return connection.Execute("UPDATE Meterial SET MeterialName = ? WHERE MeterialID = ?",
                                      {value, key});
        case kTabPrintNo:
            return connection.Execute("UPDATE CommonPrintNo SET PrintNo = ? WHERE ID = ?",
                                      {value, key});
        default:
            return false;
    }
}

// The text starts as NULL because the name contains the id, which exists only after the insert.
// AddTabRow calls this inside a transaction, so a row without a name is not left behind when
// naming fails.
bool InsertEmpty(CAdoConnection& connection, int tab) {
    switch (tab) {
        case kTabOperator:
            return connection.Execute(
                "INSERT INTO Operator (OperatorName, Pass) VALUES (NULL, NULL)");
        case kTabStopReason:
            return connection.Execute("INSERT INTO StopReason (Reason) VALUES (NULL)");
        case kTabMeterial:
            return connection.Execute("INSERT INTO Meterial (MeterialName) VALUES (NULL)");
        case kTabPrintNo:
            return connection.Execute("INSERT INTO CommonPrintNo (PrintNo) VALUES (NULL)");
        default:
            return false;
    }
}

}  // namespace

const ManageTabInfo& TabInfo(int tab) {
    // A number outside the enum falls back to the operator entry, so the returned reference is
    // valid for whatever tab is passed.
    return kTabs[tab >= 0 && tab < kManageTabCount ? tab : 0];
}

bool ReadTabRows(CAdoConnection& connection, int tab, const std::string& adminName,
                 std::vector<ManageRow>& rows) {
    rows.clear();
    CAdoRecordset rs(&connection);
    if (!OpenRows(rs, tab)) {
        return false;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        ManageRow row;
        row.id = Id(rs, 0);
        row.texts.push_back(Text(rs, 1));
        if (tab == kTabOperator) {
            if (row.texts[0] == adminName) {
                // The loop header still runs MoveNext after this, so the skipped administrator row
                // does not stall the loop.
                continue;
            }
            CVariant pass;
            rs.GetCollect(2L, pass);
            // Only whether a password is set leaves this function; the stored value itself is not
            // put in the row.
            row.texts.push_back(pass.vt == VT_NULL || pass.vt == VT_EMPTY ? "" : kPasswordMask);
        }
        rows.push_back(std::move(row));
    }
    return true;
}

std::int64_t AddTabRow(CAdoConnection& connection, int tab) {
    // The tab is tested first, so a bad number returns before a transaction is opened that nobody
    // would close.
    if (tab < 0 || tab >= kManageTabCount || connection.BeginTrans() < 0) {
        return -1;
    }
    if (!InsertEmpty(connection, tab)) {
        connection.RollbackTrans();
        return -1;
    }
    const std::int64_t id = connection.LastInsertRowId();
    std::string name = LoadString(TabInfo(tab).addTextId) + std::to_string(id);
    // Operator names hold 10 characters (every job dialog relies on it).
    if (tab == kTabOperator && StoredTextLength(name) > kMaxOperatorNameChars) {
        name = std::to_string(id);
    }
    // The commit is tried only once the name is stored. A failure of either step rolls back the
    // insert too.
    if (!UpdateText(connection, tab, id, name) || !connection.CommitTrans()) {
        connection.RollbackTrans();
        return -1;
    }
    return id;
}

RenameOutcome RenameTabRow(CAdoConnection& connection, int tab, std::int64_t id,
                           const std::string& newText, std::string& storedText) {
    CAdoRecordset rs(&connection);
    if (!OpenText(rs, tab, id) || rs.IsEOF()) {
        return RenameOutcome::OpenFailed;
    }
    // Filled in before the checks, so that Duplicate and Refused hand back the text the row still
    // has. On OpenFailed the caller's string is left as it was.
    storedText = Text(rs, 0);
    // Has to come before the duplicate count: that count includes this row, so an unchanged text
    // would be reported as a duplicate of itself.
    if (storedText == newText) {
        return RenameOutcome::Unchanged;
    }
    // A count that cannot be read ends here as well, so no text is stored without having been
    // checked.
    if (!OpenSameText(rs, tab, newText) || rs.IsEOF() || Id(rs, 0) > 0) {
        return RenameOutcome::Duplicate;
    }
    if (!UpdateText(connection, tab, id, newText)) {
        return RenameOutcome::Refused;
    }
    storedText = newText;
    return RenameOutcome::Stored;
}

// The same id number can occur in several of the tables, so the tab must be the one the id was
// read from.
bool DeleteTabRow(CAdoConnection& connection, int tab, std::int64_t id) {
    const CVariant key = CVariant::Of(VT_I8, id);
    switch (tab) {
        case kTabOperator:
            return connection.Execute("DELETE FROM Operator WHERE OperatorID = ?", {key});
        case kTabStopReason:
            return connection.Execute("DELETE FROM StopReason WHERE StopReasonID = ?", {key});
        case kTabMeterial:
            return connection.Execute("DELETE FROM Meterial WHERE MeterialID = ?", {key});
        case kTabPrintNo:
            return connection.Execute("DELETE FROM CommonPrintNo WHERE ID = ?", {key});
        default:
            return false;
    }
}

PasswordOutcome CommitPasswordCell(CAdoConnection& connection, std::int64_t operatorId,
                                   const std::string& text) {
    // Tested first because an untouched cell still holds the mask; otherwise the asterisks would
    // be stored as the new password.
    if (text == kPasswordMask) {
        return PasswordOutcome::Unchanged;
    }
    // The limit is inclusive: a text of exactly kMaxOperatorPasswordChars goes on to be stored.
    if (StoredTextLength(text) > static_cast<std::size_t>(kMaxOperatorPasswordChars)) {
        return PasswordOutcome::TooLong;
    }
    return SetOperatorPassword(connection, static_cast<int>(operatorId), text)
               ? PasswordOutcome::Stored
               : PasswordOutcome::Failed;
}

bool ReadInkRows(CAdoConnection& connection, std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    CAdoRecordset rs(&connection);
    if (!rs.Open("SELECT InkID, InkName FROM Ink ORDER BY InkID", adCmdText, adOpenStatic,
                 adLockReadOnly)) {
        return false;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        rows.push_back({std::to_string(Id(rs, 0)), Text(rs, 1)});
    }
    return true;
}

bool ReadSystemParameters(CAdoConnection& connection, SystemParameters& p) {
    CAdoRecordset rs(&connection);
    // Ordering by rowid makes this the row with the lowest rowid, the same one
    // WriteSystemParameters updates.
    if (!rs.Open("SELECT PrinterPrefixion, CleanInk, Modulus, ProduceManage FROM OtherParam "
                 "ORDER BY rowid",
                 adCmdText, adOpenStatic, adLockReadOnly) ||
        rs.IsEOF()) {
        return false;
    }
    p.prefix = Text(rs, 0);
    // The count is unsigned: values above the signed range are kept whole.
    CVariant washing;
    rs.GetCollect(1L, washing);
    // A value of another type, NULL included, reads as 0.
    p.washingInk = washing.vt == VT_I4 || washing.vt == VT_I8
                       ? static_cast<std::uint32_t>(washing.intVal)
                       : 0u;
    rs.GetCollectFloat(2L, p.nozzleSize);
    rs.GetCollectInt(3L, p.produceManage);
    return true;
}

bool WriteSystemParameters(CAdoConnection& connection, const SystemParameters& p) {
    // On an empty table min(rowid) is NULL and the UPDATE matches nothing without being an error,
    // so the row count is what reveals that nothing was stored. CleanInk is bound as 64-bit
    // because 4294967295 does not fit a signed 32-bit value.
    if (!connection.Execute(
            "UPDATE OtherParam SET PrinterPrefixion = ?, CleanInk = ?, Modulus = ?, "
            "ProduceManage = ? WHERE rowid = (SELECT min(rowid) FROM OtherParam)",
            {CVariant(p.prefix), CVariant::Of(VT_I8, p.washingInk), CVariant(p.nozzleSize),
             CVariant(p.produceManage)}) ||
        connection.RowsAffected() != 1) {
        return false;
    }
    // Done only after the update succeeded, so the copy does not take on a value the database
    // refused.
    KeepProduceManageCopy(connection.ConnectionString(), p.produceManage);
    return true;
}

std::optional<std::uint32_t> ParseWashingInk(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    // Empty or all-blank text has no first character. Ten characters are enough for 4294967295,
    // and the largest ten-digit number, 9999999999, fits 64 bits, so stoull below cannot overflow.
    // Leading zeros count towards the ten.
    if (first == std::string::npos || last - first + 1 > 10) {
        return std::nullopt;
    }
    const std::string digits = text.substr(first, last - first + 1);
    // Only digits pass, so a sign, a decimal point or a blank inside the number is rejected;
    // stoull alone would accept "-5" or stop quietly at the blank in "1 2".
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    const unsigned long long value = std::stoull(digits);
    // Catches ten-digit texts beyond 32 bits: 4294967295 is accepted, 4294967296 is not.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<float> ParseNozzleSize(const std::string& text) {
    const auto value = orv::ParseDouble(text);
    // The range is checked before narrowing, since converting a double such as 1e39 to float is
    // undefined. NaN and infinity are refused as well.
    if (!value || !std::isfinite(*value) || std::fabs(*value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(*value);
}

bool ReadStopReasons(CAdoConnection& connection, std::vector<StopReasonRow>& rows) {
    std::vector<ManageRow> manage;
    rows.clear();
    // Going through the tab's reader applies the same exclusion of ids 1 and 2 as the management
    // list. The empty administrator name plays no part, as it is compared for operators only.
    if (!ReadTabRows(connection, kTabStopReason, {}, manage)) {
        return false;
    }
    for (const ManageRow& r : manage) {
        // ReadTabRows puts one text in each row before storing it, so index 0 exists even when the
        // reason is NULL.
        rows.push_back({r.id, r.texts[0]});
    }
    return true;
}
