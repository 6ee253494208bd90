#pragma once
// The rules of the job dialogs that hold without a window: the production
// lists and the operator check shared by the Print Job and Add New Job
// dialogs, the Print Job dialog's output choice, and the Add New Job dialog's
// copies, output height and offset kept together in the user's unit.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "printengine/RipFile.h"

class CAdoConnection;
class CProfile;

namespace orv {

constexpr int kIdsPasswordError = 63008;
constexpr int kIdsOperatorTableFailed = 63011;
constexpr int kIdsMaterialTableFailed = 63012;
constexpr int kIdsPrintNoTableFailed = 63015;
constexpr int kIdsNoOperatorSetUp = 66057;

// The three lists and the remembered choices (-1: none selected).
struct ProductionLists {
    std::vector<std::string> operators;
    std::vector<std::string> materials;
    std::vector<std::string> printNumbers;
    int operatorIndex = -1;
    int materialIndex = -1;
    int printNumberIndex = -1;
    // 63011, 63012 or 63015 when a table could not be read (filling stopped there).
    int failedId = 0;
};
ProductionLists LoadProductionLists(CAdoConnection& connection, const CProfile& profile);

struct ProductionChoice {
    std::string operatorName;  // empty: none selected
    std::string password;
    std::string materialName;
    std::string printNumber;
};
struct ProductionIds {
    int operatorId = 0;
    int materialId = 0;
    std::string printNumber;
};
// 0 when the operator's password matches (the ids are set and the three
// choices remembered in ManageDataSetting), else 63008; with no operator
// chosen while none but the administrator is set up, 66057, which says where
// operators are added. Names are bound, and the password is neither logged
// nor kept.
int CheckProductionChoice(CAdoConnection& connection, CProfile& profile,
                          const ProductionChoice& choice, ProductionIds& ids);

// The Print Job dialog's output buttons and what each enables.
enum class JobOutput { Printer, RipFile, Both };
struct OutputControls {
    bool browse = false;
    bool distance = true;
    bool copies = true;
    bool production = true;  // with a database
    bool oneCopy = false;    // copies forced to 1
};
OutputControls ControlsForOutput(JobOutput output, bool hasDatabase);

// The Add New Job dialog's values, in the user's unit while it is open.
class AddJobValues {
public:
    explicit AddJobValues(int unit);
    double UnitFactor() const { return m_factor; }

    // Reads the file's header; false when it is no readable RIP file (the
    // values stay). Offset and output height then follow the file.
    bool LoadFile(const std::filesystem::path& path);
    const RipFileHeader* Header() const { return m_header ? &*m_header : nullptr; }
    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }

    void SetCopies(double copies);
    void SetOutputHeight(double height);
    // Below 0 or not a number: 0.
    void SetOffset(double offset);
    void SetCopyDistance(double distance) { m_distance = distance; }

    double Copies() const { return m_copies; }
    double OutputHeight() const { return m_height; }
    double Offset() const { return m_offset; }
    double CopyDistance() const { return m_distance; }
    // "%10.2lf%s" of the file's height and width in the unit, blanks removed.
    std::string HeightText(const std::string& unitText) const;
    std::string WidthText(const std::string& unitText) const;
    // The values the job list takes: millimetres.
    double CopyDistanceMm() const { return m_distance * m_factor; }
    double OffsetMm() const { return m_offset * m_factor; }

private:
    double m_factor = 10;
    double m_distance = 0;
    double m_copies = 1;
    double m_height = 0;
    double m_offset = 0;
    std::string m_path;
    std::optional<RipFileHeader> m_header;
};

}  // namespace orv
