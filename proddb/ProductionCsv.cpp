/*
 * Turns job records into CSV text, writes them to a file and, on request, deletes the exported
 * jobs from the database. ExportRange runs the steps in a fixed order: query rows and ink totals,
 * write the file, collect the ids, then delete by those ids. A failed step ends the sequence, so
 * nothing is deleted unless the file was committed first. The remaining functions build the names
 * of the export files.
 */
#include "proddb/ProductionCsv.h"

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"
#include "proddb/AdoConnection.h"

namespace {

// Doubling a quote keeps it from ending the field: a"b is written as "a""b".
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Dates go unquoted as the format has them; any other stored text is quoted
// so that a stray comma or quote cannot shift the fields.
std::string TimeField(const std::string& text, bool isDate) {
    return isDate || text.empty() ? text : Quoted(text);
}

// Ids 3 and 7 give "[3,7]", and no ids give "[]", both valid input for json_each.
std::string JsonIdList(const std::vector<std::int64_t>& ids) {
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        list += (i ? "," : "") + std::to_string(ids[i]);
    }
    return list + "]";
}

}  // namespace

// The field order has to match kProductionCsvHeader. An area of 1.5 with 2 of ink ends the line
// with 1.5000,2.0000.
std::string ProductionCsvLine(const RecordRow& row, double totalInk) {
    return Quoted(row.operatorName) + "," + Quoted(row.printNo) + "," + Quoted(row.meterialName) +
           "," + Quoted(row.reason) + "," + TimeField(row.startTime, row.startIsDate) + "," +
           TimeField(row.endTime, row.endIsDate) + "," + Quoted(row.printFiles) + "," +
           orv::FormatC("%.4f,%.4f", row.printArea, totalInk) + "\r\n";
}

CsvWriteResult WriteProductionCsv(const std::filesystem::path& file,
                                  const std::vector<RecordRow>& rows,
                                  const std::map<std::int64_t, double>& totals,
                                  const CsvProgress& progress) {
    CsvWriteResult result;
    try {
        orv::SafeFileWriter writer(file);
        // Starting with the header means an export without rows still yields a file with its
        // column names.
        std::string block = kProductionCsvHeader;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto total = totals.find(rows[i].printId);
            block += ProductionCsvLine(rows[i], total != totals.end() ? total->second : 0.0);
            // Written in blocks: one write per line would cost a system call each.
            if (block.size() >= (1u << 16)) {
                writer.Write(block);
                block.clear();
            }
            // For 600 rows this reports at 256, 512 and 600. The last report comes before the
            // final write and commit, so it does not yet mean success.
            if (progress && ((i + 1) % 256 == 0 || i + 1 == rows.size())) {
                progress(i + 1, rows.size());
            }
        }
        writer.Write(block);
        // Reached only when the writes before it did not throw; ok is set after it, so a failing
        // commit is reported as an error too.
        writer.Commit();
        result.ok = true;
    } catch (const CFileException& e) {
        const std::string cause = orv::FileErrorCause(e);
        result.message = orv::FormatC(LoadString(kStrCsvWriteFailed).c_str(), file.string().c_str(),
                                      cause.c_str());
    }
    return result;
}

RangeExportResult ExportRange(CAdoConnection& connection, const DayRange& range,
                              const std::filesystem::path& file, bool deleteExported,
                              const CsvProgress& progress) {
    RangeExportResult result;
    RecordFilter filter;
    filter.range = range;
    std::vector<RecordRow> rows;
    std::map<std::int64_t, double> totals;
    if (!QueryRecords(connection, filter, rows) || !QueryInkTotals(connection, range, totals)) {
        return result;
    }
    result.queried = true;
    result.write = WriteProductionCsv(file, rows, totals, progress);
    if (!result.write.ok) {
        return result;
    }
    result.printIds.reserve(rows.size());
    for (const RecordRow& row : rows) {
        result.printIds.push_back(row.printId);
    }
    if (!deleteExported || result.printIds.empty()) {
        return result;
    }
    // Exactly the jobs in the file go: a job recorded meanwhile stays.
    const CVariant ids(JsonIdList(result.printIds));
    if (connection.BeginTrans() < 0) {
        return result;
    }
    // Ink rows go before the jobs they belong to. The chain stops at the first failure, so the
    // commit runs only after both deletes, and a rollback leaves the file in place with deleted
    // still false.
    if (connection.Execute("DELETE FROM InkUsed WHERE PrintID IN (SELECT value FROM json_each(?))",
                           {ids}) &&
        connection.Execute(
            "DELETE FROM PrintRecord WHERE PrintID IN (SELECT value FROM json_each(?))", {ids}) &&
        connection.CommitTrans()) {
        result.deleted = true;
    } else {
        connection.RollbackTrans();
    }
    return result;
}

std::string FileNamePart(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Without the unsigned type, the bytes of non-ASCII UTF-8 characters could be negative,
        // fall below 0x20 and be replaced.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    return out;
}

std::filesystem::path QueryResultFileName(const std::filesystem::path& folder,
                                          const std::string& operatorText, const DayRange& range,
                                          const std::string& printNo) {
    // Both free texts are filtered so that a print number like "A/12" becomes "A_12" instead of
    // naming a subfolder.
    return folder / ("QueryResult_" + FileNamePart(operatorText) + "_(" + range.first.Compact() +
                     "-" + range.last.Compact() + ")_" + FileNamePart(printNo) + ".csv");
}

std::filesystem::path RangeExportFileName(const std::filesystem::path& folder,
                                          const DayRange& range) {
    return folder / (range.first.Compact() + "_" + range.last.Compact() + "data.csv");
}
