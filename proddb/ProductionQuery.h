#pragma once
// Reading the job records back: the jobs of a range of whole days
// (optionally of one operator and one print number, whole or contained),
// joined to their operator, material and stop reason with left joins so
// that a job whose reason or material row is missing still lists; one
// job's ink rows and properties; the totals of several jobs; the first and
// last start; and the ink totals of a range in one grouped query. Values
// from the user only ever travel as bound parameters.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CAdoConnection;

// A calendar day.
struct CalendarDay {
    int year = 0;
    int month = 0;
    int day = 0;

    bool Valid() const;
    CalendarDay Next() const;
    // "YYYY-MM-DD 00:00:00", the start of the day as StartTime stores it.
    std::string StartText() const;
    // "YYYYMMDD", as file names show it.
    std::string Compact() const;
    // The day of a stored time ("YYYY-MM-DD ..."); nullopt when it is none.
    static std::optional<CalendarDay> FromText(const std::string& text);
    static CalendarDay Today();
    bool operator==(const CalendarDay&) const = default;
};

// Jobs whose StartTime lies on the first day at 00:00:00 or later and
// before the day after the last.
struct DayRange {
    CalendarDay first;
    CalendarDay last;
};

struct RecordFilter {
    DayRange range;
    // The operator's id; nullopt for all operators (0 names none and finds nothing).
    std::optional<std::int64_t> operatorId;
    std::string printNo;    // empty: any print number
    bool contains = false;  // the print number anywhere in PrintNo
};

// One listed job. Texts of NULL values are "".
struct RecordRow {
    std::int64_t printId = 0;
    std::string printNo;
    std::string operatorName;
    std::string meterialName;
    std::string reason;
    std::string copies;     // "%d", "" for NULL
    std::string startTime;  // "%Y-%m-%d %H:%M:%S" for a date; else the stored text
    bool startIsDate = false;
    std::string endTime;
    bool endIsDate = false;
    std::string printFiles;
    double printArea = 0.0;
};

// The rows of a filter, in the database's order; false when the query did
// not run (rows then empty).
bool QueryRecords(CAdoConnection& connection, const RecordFilter& filter,
                  std::vector<RecordRow>& rows);

// TotalInk of every job of the range that has ink rows, by PrintID.
bool QueryInkTotals(CAdoConnection& connection, const DayRange& range,
                    std::map<std::int64_t, double>& totals);

// The first and the last StartTime that are dates.
bool FirstAndLastStart(CAdoConnection& connection, std::optional<CalendarDay>& first,
                       std::optional<CalendarDay>& last);

// The id of the operator with the name (0 when there is none).
std::int64_t OperatorIdByName(CAdoConnection& connection, const std::string& name);
// Every operator name in table order (the administrator's too).
std::vector<std::string> OperatorNames(CAdoConnection& connection, bool& opened);
std::vector<std::string> CommonPrintNumbers(CAdoConnection& connection, bool& opened);

// One job: its ink rows ("%d" channel, ink name, "%.5f" amount) and the
// text the query dialog shows for it.
struct JobInkRow {
    std::string channel;
    std::string inkName;
    std::string amount;
};
struct JobDetail {
    std::vector<JobInkRow> inks;
    double totalInk = 0.0;
    bool found = false;
    std::string startTime;
    std::string endTime;
    std::string printFiles;
    double printArea = 0.0;
    std::string printParam;
};
JobDetail QueryJobDetail(CAdoConnection& connection, std::int64_t printId);
// The job text: start, end, files, area, ink total and parameters.
std::string JobDetailText(const JobDetail& detail);

struct JobsSummary {
    double area = 0.0;
    double ink = 0.0;
    long long copies = 0;
};
JobsSummary QueryJobsSummary(CAdoConnection& connection, const std::vector<std::int64_t>& ids);
std::string JobsSummaryText(const JobsSummary& summary);

// String-table ids the query dialog and the export use.
constexpr int kStrFailOpenOperator = 63011;
constexpr int kStrFailOpenMeterial = 63012;
constexpr int kStrFailOpenReason = 63013;
constexpr int kStrFailOpenInk = 63014;
constexpr int kStrFailOpenPrintNo = 63015;
constexpr int kStrFailOpenJobs = 63016;
constexpr int kStrPrintFile = 63027;
constexpr int kStrPrintArea = 63028;
constexpr int kStrPrintParam = 63029;
constexpr int kStrTotalInk = 63033;
constexpr int kStrJobColumns = 63039;
constexpr int kStrInkColumns = 63040;
constexpr int kStrStartTime = 63041;
constexpr int kStrEndTime = 63042;
constexpr int kStrChooseFolder = 63043;
constexpr int kStrAllOperators = 63045;
constexpr int kStrCopyNumber = 63050;
