/*
 * Turns job, ink and operator rows of the production database into plain structs and dialog text.
 * Each query opens a local recordset on the caller's connection and reads columns by position
 * through Field and the small converters above the queries, where a null becomes an empty text or
 * zero and a failed conversion does not stop the list. CalendarDay supplies the bounds of a range:
 * the start of the first day, and the start of the day after the last as an exclusive end. No
 * state is kept between calls.
 */
#include "proddb/ProductionQuery.h"

#include <ctime>

#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "proddb/AdoConnection.h"
#include "proddb/AdoRecordset.h"
#include "proddb/ProduceDB.h"

namespace {

// The listed columns, in the order RowFrom reads them. Left joins: a job
// keeps its line when its operator, material or reason row is missing.
#define ORV_RECORD_QUERY                                                                        \
    "SELECT DISTINCT PrintRecord.PrintID, PrintRecord.PrintNo, Operator.OperatorName, "         \
    "Meterial.MeterialName, StopReason.Reason, PrintRecord.PrintCopys, PrintRecord.StartTime, " \
    "PrintRecord.EndTime, PrintRecord.PrintFiles, PrintRecord.PrintArea "                       \
    "FROM PrintRecord "                                                                         \
    "LEFT JOIN Operator ON Operator.OperatorID = PrintRecord.OperatorID "                       \
    "LEFT JOIN StopReason ON StopReason.StopReasonID = PrintRecord.StopReasonID "               \
    "LEFT JOIN Meterial ON Meterial.MeterialID = PrintRecord.MeterialID "                       \
    "WHERE PrintRecord.StartTime >= ? AND PrintRecord.StartTime < ?"

// The optional conditions are pasted on as adjacent literals because SqlText accepts compile-time
// text alone; hence one constant for each mix of operator and print number. Placeholders are
// positional, so a new condition must match the order in which QueryRecords pushes its parameters.
constexpr orv::SqlText kQueryAll = ORV_RECORD_QUERY;
constexpr orv::SqlText kQueryNo = ORV_RECORD_QUERY " AND PrintRecord.PrintNo = ?";
// The doubled backslash is one character in the SQL, as SQLite takes a single character after
// ESCAPE. A pattern holding 50\% then matches the percent sign itself.
constexpr orv::SqlText kQueryLike = ORV_RECORD_QUERY " AND PrintRecord.PrintNo LIKE ? ESCAPE '\\'";
constexpr orv::SqlText kQueryOp = ORV_RECORD_QUERY " AND PrintRecord.OperatorID = ?";
constexpr orv::SqlText kQueryOpNo =
    ORV_RECORD_QUERY " AND PrintRecord.OperatorID = ? AND PrintRecord.PrintNo = ?";
constexpr orv::SqlText kQueryOpLike =
    ORV_RECORD_QUERY " AND PrintRecord.OperatorID = ? AND PrintRecord.PrintNo LIKE ? ESCAPE '\\'";

#undef ORV_RECORD_QUERY

std::string Text(const CVariant& v) {
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
        return {};
    }
    try {
        return VariantToText(v);
    } catch (const VariantConversionError&) {
        return {};
    }
}

// A stored time: formatted when it is a date, else its own text.
std::string TimeText(const CVariant& v, bool& isDate) {
    // Written on each call, so the caller's flag needs no reset. A date beyond the range of Format
    // still sets it, with an empty text.
    isDate = v.vt == VT_DATE;
    if (isDate) {
        return COleDateTime(v.dblVal).Format();
    }
    return Text(v);
}

std::string IntegerText(const CVariant& v) {
    // Nulls are caught first because VariantToLong returns 0 for them, and the list would then
    // show 0 where nothing is stored.
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
        return {};
    }
    try {
        return std::to_string(VariantToLong(v));
    } catch (const VariantConversionError&) {
        // A number past 32 bits makes VariantToLong throw but is still shown: a real of 3000000000
        // comes out as 3000000000.00000000.
        return Text(v);
    }
}

double Number(const CVariant& v) {
    try {
        return v.vt == VT_NULL || v.vt == VT_EMPTY ? 0.0 : VariantToDouble(v);
    } catch (const VariantConversionError&) {
        return 0.0;
    }
}

// The variant starts as VT_EMPTY, so a column that GetCollect leaves unset reads like a null in
// the converters.
CVariant Field(const CAdoRecordset& rs, long index) {
    CVariant v;
    rs.GetCollect(index, v);
    return v;
}

std::string Label(int id, const std::string& value) {
    return LoadString(id) + ":" + value;
}

}  // namespace

// Borrows the range checks of the COleDateTime constructor: years 100 to 9999 and real month
// lengths, so 2023-02-29 is refused.
bool CalendarDay::Valid() const {
    return COleDateTime(year, month, day, 0, 0, 0).GetStatus() == COleDateTime::valid;
}

// Adds one to the day count and reads the formatted result back, which leaves month ends and leap
// years to COleDateTime: 2024-02-28 gives 2024-02-29. Call it on a valid day, since an invalid one
// has a day count of 0 and would give 1899-12-31.
CalendarDay CalendarDay::Next() const {
    const COleDateTime start(year, month, day, 0, 0, 0);
    const auto next = FromText(COleDateTime(start.m_dt + 1.0).Format());
    // Reached for 9999-12-31: the next day formats with a five-digit year that FromText cannot
    // read, so the day itself is returned.
    return next.value_or(*this);
}

// The fixed width and zero padding matter: the queries compare this text with StartTime, and only
// padded, year-first text sorts in time order.
std::string CalendarDay::StartText() const {
    return orv::FormatC("%04d-%02d-%02d 00:00:00", year, month, day);
}

std::string CalendarDay::Compact() const {
    return orv::FormatC("%04d%02d%02d", year, month, day);
}

std::optional<CalendarDay> CalendarDay::FromText(const std::string& text) {
    // Cutting to ten characters drops the time of day, so a damaged time does not cost the date.
    // Shorter text such as 2024-3-5 fails in Parse.
    const COleDateTime dt = COleDateTime::Parse(text.size() >= 10 ? text.substr(0, 10) : text);
    if (dt.GetStatus() != COleDateTime::valid) {
        return std::nullopt;
    }
    CalendarDay d;
    // COleDateTime holds just a day count, so the three numbers are scanned again from the text
    // once Parse has proved that they form a real day.
    if (orv::ScanC(text.c_str(), "%4d-%2d-%2d", &d.year, &d.month, &d.day) != 3) {
        return std::nullopt;
    }
    return d;
}

CalendarDay CalendarDay::Today() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool QueryRecords(CAdoConnection& connection, const RecordFilter& filter,
                  std::vector<RecordRow>& rows) {
    rows.clear();
    // The order follows the placeholders: start, end, operator, print number. For 1 to 31 March
    // 2024 the bounds are 2024-03-01 00:00:00 and 2024-04-01 00:00:00, so a job started at
    // 23:59:59 on the last day is included.
    std::vector<CVariant> params = {CVariant(filter.range.first.StartText()),
                                    CVariant(filter.range.last.Next().StartText())};
    const bool byNo = !filter.printNo.empty();
    // Tests whether an id is present, not its value: an id of 0 still adds the condition.
    if (filter.operatorId) {
        params.push_back(CVariant::Of(VT_I8, *filter.operatorId));
    }
    if (byNo) {
        params.push_back(CVariant::Text(
            VT_BSTR, filter.contains ? LikeContains(filter.printNo) : filter.printNo));
    }
    orv::SqlText sql = kQueryAll;
    if (filter.operatorId) {
        // Must pick the statement with exactly as many placeholders as were pushed above, so both
        // places test the same two conditions.
        sql = !byNo ? kQueryOp : filter.contains ? kQueryOpLike : kQueryOpNo;
    } else if (byNo) {
        sql = filter.contains ? kQueryLike : kQueryNo;
    }
    CAdoRecordset rs(&connection);
    if (!rs.Open(sql, params, adCmdText, adOpenStatic, adLockReadOnly)) {
        return false;
    }
    const long count = rs.GetRecordCount();
    // A negative count, which ADO uses for unknown, would turn into a huge size in the cast.
    if (count > 0) {
        rows.reserve(static_cast<std::size_t>(count));
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        RecordRow row;
        // Taken from intVal directly to keep all 64 bits of the id; VariantToLong returns a 32-bit
        // value.
        row.printId = Field(rs, 0).intVal;
        row.printNo = Text(Field(rs, 1));
        row.operatorName = Text(Field(rs, 2));
        row.meterialName = Text(Field(rs, 3));
        row.reason = Text(Field(rs, 4));
        row.copies = IntegerText(Field(rs, 5));
        row.startTime = TimeText(Field(rs, 6), row.startIsDate);
        row.endTime = TimeText(Field(rs, 7), row.endIsDate);
        row.printFiles = Text(Field(rs, 8));
        row.printArea = Number(Field(rs, 9));
        rows.push_back(std::move(row));
    }
    return true;
}

// Groups in the database, so a long range needs one query instead of one for each job. A job
// without ink rows gets no entry, and callers have to read a missing key as no ink.
bool QueryInkTotals(CAdoConnection& connection, const DayRange& range,
                    std::map<std::int64_t, double>& totals) {
    totals.clear();
    CAdoRecordset rs(&connection);
    if (!rs.Open("SELECT InkUsed.PrintID, total(InkUsed.InkUsed) FROM InkUsed "
                 "JOIN PrintRecord ON PrintRecord.PrintID = InkUsed.PrintID "
                 "WHERE PrintRecord.StartTime >= ? AND PrintRecord.StartTime < ? "
                 "GROUP BY InkUsed.PrintID",
                 {CVariant(range.first.StartText()), CVariant(range.last.Next().StartText())},
                 adCmdText, adOpenStatic, adLockReadOnly)) {
        return false;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        totals[Field(rs, 0).intVal] = Number(Field(rs, 1));
    }
    return true;
}

bool FirstAndLastStart(CAdoConnection& connection, std::optional<CalendarDay>& first,
                       std::optional<CalendarDay>& last) {
    first.reset();
    last.reset();
    CAdoRecordset rs(&connection);
    // Only texts that begin like a date: a damaged value would else be the
    // last start and the range would end at no day.
    if (!rs.Open("SELECT min(StartTime), max(StartTime) FROM PrintRecord "
                 "WHERE StartTime GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'",
                 adCmdText, adOpenStatic, adLockReadOnly)) {
        return false;
    }
    if (!rs.IsEOF()) {
        // An aggregate without GROUP BY returns one row even when nothing matches, with nulls that
        // become empty texts and then nullopt. The pattern checks digits only: 2024-13-45 passes
        // it but is refused here.
        first = CalendarDay::FromText(Text(Field(rs, 0)));
        last = CalendarDay::FromText(Text(Field(rs, 1)));
    }
    return true;
}

std::int64_t OperatorIdByName(CAdoConnection& connection, const std::string& name) {
    CAdoRecordset rs(&connection);
    // When several operators share a name, the ordering makes the lowest id win. Text is used
    // because the CVariant string constructor would turn an empty name into a null.
    if (!rs.Open("SELECT OperatorID FROM Operator WHERE OperatorName = ? ORDER BY OperatorID",
                 {CVariant::Text(VT_BSTR, name)}, adCmdText, adOpenStatic, adLockReadOnly) ||
        rs.IsEOF()) {
        return 0;
    }
    return Field(rs, 0).intVal;
}

std::vector<std::string> OperatorNames(CAdoConnection& connection, bool& opened) {
    std::vector<std::string> names;
    CAdoRecordset rs(&connection);
    // Tells a table that could not be read from one without rows, as both return an empty list.
    opened = rs.Open("SELECT OperatorName FROM Operator ORDER BY OperatorID", adCmdText,
                     adOpenStatic, adLockReadOnly) != 0;
    for (; opened && !rs.IsEOF(); rs.MoveNext()) {
        // A null name is kept as an empty text, so the list has one entry for each row.
        names.push_back(Text(Field(rs, 0)));
    }
    return names;
}

std::vector<std::string> CommonPrintNumbers(CAdoConnection& connection, bool& opened) {
    std::vector<std::string> numbers;
    CAdoRecordset rs(&connection);
    opened = rs.Open("SELECT PrintNo FROM CommonPrintNo ORDER BY ID", adCmdText, adOpenStatic,
                     adLockReadOnly) != 0;
    for (; opened && !rs.IsEOF(); rs.MoveNext()) {
        numbers.push_back(Text(Field(rs, 0)));
    }
    return numbers;
}

// The two queries are independent: ink rows may be filled in while found stays false, so check
// found before using the job's own fields.
JobDetail QueryJobDetail(CAdoConnection& connection, std::int64_t printId) {
    JobDetail detail;
    const CVariant id = CVariant::Of(VT_I8, printId);
    CAdoRecordset rs(&connection);
    if (rs.Open("SELECT InkUsed.ChannelNo, Ink.InkName, InkUsed.InkUsed FROM InkUsed, Ink "
                "WHERE Ink.InkID = InkUsed.InkID AND InkUsed.PrintID = ?",
                {id}, adCmdText, adOpenStatic, adLockReadOnly)) {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            const double amount = Number(Field(rs, 2));
            detail.inks.push_back(
                {IntegerText(Field(rs, 0)), Text(Field(rs, 1)), orv::FormatC("%.5f", amount)});
            // Sums the unrounded amounts: three of 0.333336 are listed as 0.33334 each, yet the
            // total is 1.000008 and not 1.00002.
            detail.totalInk += amount;
        }
    }
    if (rs.Open("SELECT StartTime, EndTime, PrintFiles, PrintArea, PrintParam FROM PrintRecord "
                "WHERE PrintID = ?",
                {id}, adCmdText, adOpenStatic, adLockReadOnly) &&
        !rs.IsEOF()) {
        bool isDate = false;
        detail.found = true;
        detail.startTime = TimeText(Field(rs, 0), isDate);
        detail.endTime = TimeText(Field(rs, 1), isDate);
        detail.printFiles = Text(Field(rs, 2));
        detail.printArea = Number(Field(rs, 3));
        detail.printParam = Text(Field(rs, 4));
    }
    return detail;
}

std::string JobDetailText(const JobDetail& d) {
    if (!d.found) {
        return {};
    }
    return Label(kStrStartTime, d.startTime) + "\n" + Label(kStrEndTime, d.endTime) + "\n\n" +
           Label(kStrPrintFile, d.printFiles) + "\n" +
           Label(kStrPrintArea, orv::FormatC("%.4f", d.printArea)) + "\n" +
           Label(kStrTotalInk, orv::FormatC("%.4f", d.totalInk)) + "\n" +
           Label(kStrPrintParam, d.printParam);
}

JobsSummary QueryJobsSummary(CAdoConnection& connection, const std::vector<std::int64_t>& ids) {
    JobsSummary summary;
    // The ids travel as one JSON array: two statements however many rows
    // are selected.
    std::string list = "[";
    // Ids 7 and 12 give [7,12]. No ids give [], which json_each expands to no rows, so the sums
    // come back as zero. An id listed twice counts once, because IN only tests membership.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        list += (i ? "," : "") + std::to_string(ids[i]);
    }
    list += "]";
    CAdoRecordset rs(&connection);
    // The coalesce is needed because sum over no rows is null; total already returns 0.0 then, but
    // as a real, which would not arrive in the intVal read below.
    if (rs.Open("SELECT coalesce(sum(PrintCopys), 0), total(PrintArea) FROM PrintRecord "
                "WHERE PrintID IN (SELECT value FROM json_each(?))",
                {CVariant(list)}, adCmdText, adOpenStatic, adLockReadOnly) &&
        !rs.IsEOF()) {
        summary.copies = Field(rs, 0).intVal;
        summary.area = Number(Field(rs, 1));
    }
    if (rs.Open("SELECT total(InkUsed) FROM InkUsed "
                "WHERE PrintID IN (SELECT value FROM json_each(?))",
                {CVariant(list)}, adCmdText, adOpenStatic, adLockReadOnly) &&
        !rs.IsEOF()) {
        summary.ink = Number(Field(rs, 0));
    }
    return summary;
}

std::string JobsSummaryText(const JobsSummary& s) {
    return Label(kStrPrintArea, orv::FormatC("%.4f", s.area)) + "\n" +
           Label(kStrTotalInk, orv::FormatC("%.4f", s.ink)) + "\n" +
           Label(kStrCopyNumber, orv::FormatC("%lld", s.copies));
}
