/*
 * Fills the production lists of a job dialog from the database, checks the operator who wants to
 * print, and keeps a job's copies, height, offset and distance in the user's unit.
 * LoadProductionLists selects the choices remembered in the profile; CheckProductionChoice writes
 * them back once the password is accepted, so a later dialog opens on the last accepted choice.
 * AddJobValues holds lengths divided by one unit factor while the RIP file's header stays in
 * millimetres, and its setters convert between the two.
 */
#include "printengine/JobDialogValues.h"

#include <cmath>

#include "platform/CLocale.h"
#include "platform/Profile.h"
#include "proddb/AdoRecordset.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProductionAdmin.h"

namespace orv {

namespace {

constexpr const char* kSection = "ManageDataSetting";

// The column of every row, in table order; false when the table cannot be read.
bool ReadColumn(CAdoConnection& connection, SqlText sql, const char* column,
                std::vector<std::string>& out) {
    CAdoRecordset rs(&connection);
    // Only a failed open counts as a failure: a table without rows returns true and adds nothing
    // to `out`.
    if (!rs.Open(sql, adCmdText, adOpenStatic, adLockReadOnly)) {
        return false;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string value;
        rs.GetCollectString(column, value);
        out.push_back(std::move(value));
    }
    return true;
}

// The first exact match wins, case included; the -1 for no match is stored directly as "none
// selected".
int IndexOf(const std::vector<std::string>& list, const std::string& value) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string Trimmed(const std::string& s) {
    // Strips leading blanks only, the padding of "%10.2lf". For an all-blank string the search
    // returns npos, and min turns that into the length, because substr throws for a start past the
    // end.
    return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

}  // namespace

ProductionLists LoadProductionLists(CAdoConnection& connection, const CProfile& profile) {
    ProductionLists lists;
    if (!ReadColumn(connection, "SELECT OperatorName FROM Operator ORDER BY OperatorID",
                    "OperatorName", lists.operators)) {
        lists.failedId = kIdsOperatorTableFailed;
        return lists;
    }
    lists.operatorIndex =
        IndexOf(lists.operators, profile.GetProfileString(kSection, "RecentOperator", ""));
    if (!ReadColumn(connection, "SELECT MeterialName FROM Meterial ORDER BY MeterialID",
                    "MeterialName", lists.materials)) {
        lists.failedId = kIdsMaterialTableFailed;
        return lists;
    }
    lists.materialIndex =
        IndexOf(lists.materials, profile.GetProfileString(kSection, "RecentMeterial", ""));
    if (!ReadColumn(connection, "SELECT PrintNo FROM CommonPrintNo ORDER BY ID", "PrintNo",
                    lists.printNumbers)) {
        lists.failedId = kIdsPrintNoTableFailed;
        return lists;
    }
    const std::string recent = profile.GetProfileString(kSection, "RecentCommonPrintID", "");
    if (!recent.empty()) {
        lists.printNumberIndex = IndexOf(lists.printNumbers, recent);
        // A remembered number the table lacks is appended for this dialog only, so that it can
        // still be selected: with A1 and A2 in the table and B7 remembered, B7 becomes index 2.
        // Operators and materials get no such entry; theirs stay at -1.
        if (lists.printNumberIndex < 0) {
            lists.printNumbers.push_back(recent);
            lists.printNumberIndex = static_cast<int>(lists.printNumbers.size()) - 1;
        }
    } else if (!lists.printNumbers.empty()) {
        lists.printNumberIndex = 0;
    }
    return lists;
}

int CheckProductionChoice(CAdoConnection& connection, CProfile& profile,
                          const ProductionChoice& choice, ProductionIds& ids) {
    if (choice.operatorName.empty()) {
        // The list then holds the administrator alone, whose password a new
        // user does not have: say where operators come from instead.
        std::vector<ManageRow> operators;
        // A failed read must not pass for an empty table, so the rows are only looked at after a
        // successful read; otherwise the answer is the password error.
        const bool noneSetUp = ReadTabRows(connection, kTabOperator,
                                           ProduceDbSettings::Read(profile).adminName, operators) &&
                               operators.empty();
        return noneSetUp ? kIdsNoOperatorSetUp : kIdsPasswordError;
    }
    const int operatorId = CheckOperatorPassword(connection, choice.operatorName, choice.password);
    // Tested before any id or profile entry is written, so a rejected password leaves both as they
    // were.
    if (operatorId < 0) {
        return kIdsPasswordError;
    }
    ids.operatorId = operatorId;
    profile.WriteProfileString(kSection, "RecentOperator", choice.operatorName);
    CAdoRecordset rs(&connection);
    // The material is looked up by name, the lowest MeterialID first. When no row matches,
    // ids.materialId keeps the caller's value and the choice is still accepted.
    if (rs.Open("SELECT MeterialID FROM Meterial WHERE MeterialName = ? ORDER BY MeterialID",
                {CVariant::Text(VT_BSTR, choice.materialName)}, adCmdText, adOpenStatic,
                adLockReadOnly) &&
        !rs.IsEOF()) {
        rs.GetCollectInt("MeterialID", ids.materialId);
    }
    profile.WriteProfileString(kSection, "RecentMeterial", choice.materialName);
    ids.printNumber = choice.printNumber;
    profile.WriteProfileString(kSection, "RecentCommonPrintID", choice.printNumber);
    return 0;
}

OutputControls ControlsForOutput(JobOutput output, bool hasDatabase) {
    OutputControls c;
    c.browse = output != JobOutput::Printer;
    c.distance = output == JobOutput::Printer;
    c.copies = output == JobOutput::Printer;
    c.oneCopy = output != JobOutput::Printer;
    c.production = hasDatabase && output != JobOutput::RipFile;
    return c;
}

AddJobValues::AddJobValues(int unit) {
    // Millimetres per user unit: 1 for unit 1, 25.4 for unit 3, 10 for the rest.
    m_factor = unit == 1 ? 1.0 : unit == 3 ? 25.4 : 10.0;
    // The starting distance is 10 mm, or 25.4 mm for unit 3, so it reads 10 in unit 1 and 1 in the
    // others.
    m_distance = (unit == 3 ? 25.4 : 10.0) / m_factor;
}

bool AddJobValues::LoadFile(const std::filesystem::path& path) {
    CRipFile file;
    // Nothing is assigned until the header has been read, which is what keeps the old values on
    // failure.
    if (!file.Open(path) || !file.GetHeader()) {
        return false;
    }
    m_header = *file.GetHeader();
    m_path = path.string();
    m_offset = m_header->m_dLeft / m_factor;
    m_height = m_copies * m_header->m_dHeight / m_factor;
    return true;
}

void AddJobValues::SetCopies(double copies) {
    m_copies = copies;
    if (m_header) {
        m_height = copies * m_header->m_dHeight / m_factor;
    }
}

void AddJobValues::SetOutputHeight(double height) {
    m_height = height;
    // The inverse of SetCopies: with factor 10 and a 200 mm file, a height of 30 gives 10 * 30 /
    // 200 = 1.5 copies. A file without height keeps the copies, as there is nothing to divide by.
    if (m_header && m_header->m_dHeight > 0) {
        m_copies = m_factor * height / m_header->m_dHeight;
    }
}

void AddJobValues::SetOffset(double offset) {
    // NaN needs its own test because NaN < 0 is false.
    m_offset = std::isnan(offset) || offset < 0 ? 0 : offset;
}

std::string AddJobValues::HeightText(const std::string& unitText) const {
    return m_header
               ? Trimmed(FormatC("%10.2lf%s", m_header->m_dHeight / m_factor, unitText.c_str()))
               : std::string();
}

std::string AddJobValues::WidthText(const std::string& unitText) const {
    return m_header ? Trimmed(FormatC("%10.2lf%s", m_header->m_dWidth / m_factor, unitText.c_str()))
                    : std::string();
}

}  // namespace orv
