#pragma once
// The Print Marks Set dialog's rules without Qt: the PrintMarkSet defaults
// in the profile, the field codes of its Field menu, and what OK does to a
// layout's mark settings.

#include <string>

class CLayoutModel;
class CProfile;

namespace PrintMarkRules {

struct MarkSettings {
    int print = 0;
    std::string headText;
    std::string footText;
    double distance = 2;  // cm
    double gap = 0.2;
    double fontSize = 0.6;
};

// PrintMarkSet with its defaults; a length that is no finite number keeps its default.
MarkSettings Load(const CProfile& profile);
void Save(CProfile& profile, const MarkSettings& settings);
// The layout's own settings.
MarkSettings FromLayout(const CLayoutModel& model);

// The text a Field menu command (20168..20175) inserts; empty for other ids.
std::string FieldCode(unsigned commandId);

// What OK in the layout's role does to its mark blocks.
enum class MarkAction { Remove = 1, Keep = 2, Replace = 3, Rebuild = 4, Nothing = 5, Create = 6 };
// Stores the dialog's values in the layout (texts cut to 4095 characters,
// their field bits recomputed) and says what the mark blocks need.
MarkAction ApplyToLayout(CLayoutModel& model, const MarkSettings& settings);

// Acts on the layout's mark blocks (remove, re-place, rebuild, create);
// after any of these the undo history is cleared. True when it acted.
bool ActOnMarks(CLayoutModel& model, MarkAction action);

}  // namespace PrintMarkRules
