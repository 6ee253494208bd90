#pragma once
// The production CSV file both export dialogs write: a header line and one
// line per job (operator, print number, material, stop reason, start, end,
// files, area, total ink), UTF-8 without a byte-order mark, lines ended by
// CR LF, text fields quoted with embedded quotes doubled so that any CSV
// reader reads the values back. Files are written whole through the safe
// writer: a failed export leaves no half file. Also the export of a range
// with the deletion of exactly the jobs written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "proddb/ProductionQuery.h"

class CAdoConnection;

inline constexpr const char* kProductionCsvHeader =
    "Operator,PrintNo,Meterial,StopReason,StartTime,EndTime,PrintFile,PrintArea,TotalInk\r\n";

// String-table id of the message for a file that cannot be written.
constexpr int kStrCsvWriteFailed = 64659;  // "The file %s cannot be written: %s"

// One job's line, CR LF included.
std::string ProductionCsvLine(const RecordRow& row, double totalInk);

// Called with the rows written so far and the row count.
using CsvProgress = std::function<void(std::size_t done, std::size_t total)>;

struct CsvWriteResult {
    bool ok = false;
    std::string message;  // why the file could not be written
};
// Writes the rows with their totals (a job without ink rows has 0).
CsvWriteResult WriteProductionCsv(const std::filesystem::path& file,
                                  const std::vector<RecordRow>& rows,
                                  const std::map<std::int64_t, double>& totals,
                                  const CsvProgress& progress = {});

struct RangeExportResult {
    bool queried = false;  // the range's jobs could be read
    CsvWriteResult write;
    bool deleted = false;                // the written jobs were removed (when asked)
    std::vector<std::int64_t> printIds;  // the jobs written
};
// Writes every job of the range; when asked and the file was written,
// deletes exactly those jobs (their ink rows first) in one transaction.
RangeExportResult ExportRange(CAdoConnection& connection, const DayRange& range,
                              const std::filesystem::path& file, bool deleteExported,
                              const CsvProgress& progress = {});

// A text as a part of a file name: '/', NUL and control characters become '_'.
std::string FileNamePart(const std::string& text);
// "QueryResult_<operator>_(<first>-<last>)_<print number>.csv" in the folder.
std::filesystem::path QueryResultFileName(const std::filesystem::path& folder,
                                          const std::string& operatorText, const DayRange& range,
                                          const std::string& printNo);
// "<first>_<last>data.csv" in the folder.
std::filesystem::path RangeExportFileName(const std::filesystem::path& folder,
                                          const DayRange& range);
