#pragma once
// The ModifyMapping dialog's rules without Qt: the grid's rows of one mapped
// colour (its tolerance, C, M, Y, K and its inks), reading them back on OK
// (clamped values, percentages converted, zero inks dropped, long names cut)
// with the covered entries of the working list removed when the tolerance
// grew, and AllInk's rows for the printer's main inks.

#include <string>
#include <vector>

#include "color/MappedColor.h"

class CMappedColorWorkingList;

namespace ModifyMappingRules {

struct Row {
    std::string name;
    std::string value;
};

// "dimension", C, M, Y, K, then one row per ink; values 0 .. 255, or in
// percent ("%d%%") with the ink-value flag (the tolerance always as is).
std::vector<Row> Rows(const MappedColor& entry, bool percent);

// OK: the entry's CMYK and inks from the rows; true when the tolerance grew.
bool Apply(MappedColor& entry, const std::vector<Row>& rows, bool percent);

// OK on entry k of the working list: Apply, then the entries the grown
// tolerance covers are removed.
void ApplyToWorkingList(CMappedColorWorkingList& list, int k, const std::vector<Row>& rows,
                        bool percent);

// AllInk: a row with an empty value for every main ink no row names yet
// (names compared without regard to case).
void AddMissingInks(std::vector<Row>& rows, const std::vector<std::string>& mainInks);

}  // namespace ModifyMappingRules
