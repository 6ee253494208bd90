/*
 * Moves print-mark settings between the profile, a plain MarkSettings value and a layout, and
 * turns a change of them into work on the mark blocks. Load and FromLayout fill the value, Save
 * writes it to the profile. ApplyToLayout stores it in the layout, touches no block and returns
 * the action that fits the change. ActOnMarks then carries out that action.
 */
#include "layout/PrintMarkRules.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "layout/LayoutModel.h"
#include "layout/MarkText.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace PrintMarkRules {

namespace {

constexpr const char* kSection = "PrintMarkSet";

double ReadLength(const CProfile& profile, const char* key, const char* fallback) {
    // The fallback serves twice: as the text for a missing key, and parsed by itself when the
    // stored text is no finite number. That second parse is dereferenced unchecked, so each
    // fallback passed in must be a valid number.
    const std::optional<double> v =
        orv::ParseDouble(profile.GetProfileString(kSection, key, fallback));
    return v && std::isfinite(*v) ? *v : *orv::ParseDouble(fallback);
}

void WriteLength(CProfile& profile, const char* key, double v) {
    char text[64];
    // Six decimals are kept, so 0.25 is stored as 0.250000 and anything finer is lost on the next
    // Load.
    std::snprintf(text, sizeof text, "%lf", v);
    profile.WriteProfileString(kSection, key, text);
}

std::string Limited(const std::string& text) {
    return text.size() > kMaxMarkText ? text.substr(0, kMaxMarkText) : text;
}

}  // namespace

MarkSettings Load(const CProfile& profile) {
    MarkSettings s;
    s.print = profile.GetProfileInt(kSection, "Print", 0);
    s.headText = Limited(profile.GetProfileString(kSection, "MarkHeadText", ""));
    s.footText = Limited(profile.GetProfileString(kSection, "MarkFootText", ""));
    s.distance = ReadLength(profile, "DisToImage", "2");
    s.gap = ReadLength(profile, "GapFont", "0.2");
    s.fontSize = ReadLength(profile, "FontSize", "0.6");
    return s;
}

void Save(CProfile& profile, const MarkSettings& s) {
    profile.WriteProfileInt(kSection, "Print", s.print);
    profile.WriteProfileString(kSection, "MarkHeadText", s.headText);
    profile.WriteProfileString(kSection, "MarkFootText", s.footText);
    WriteLength(profile, "DisToImage", s.distance);
    WriteLength(profile, "GapFont", s.gap);
    WriteLength(profile, "FontSize", s.fontSize);
}

MarkSettings FromLayout(const CLayoutModel& m) {
    auto& marks = m.Marks().Settings();
    return {marks.m_bMarksForNew,  marks.m_szHeadText,   marks.m_szFootText,
            marks.m_dMarkDistance, marks.m_dMarkLineGap, marks.m_dMarkFontSize};
}

std::string FieldCode(unsigned commandId) {
    switch (commandId) {
        case 20168:
            return "{FileName}";
        case 20169:
            return "{FilePath}";
        case 20170:
            return "{Size}";
        case 20171:
            return "{Area}";
        case 20172:
            return "{Resolution}";
        case 20173:
            return "{Date}";
        case 20174:
            return "{Time}";
        case 20175:
            return "{NL}";
        default:
            return {};
    }
}

MarkAction ApplyToLayout(CLayoutModel& m, const MarkSettings& s) {
    LayoutMarkSettings& marks = m.Marks().Settings();
    // Read before m_bMarksForNew is overwritten below, because the action depends on the old and
    // the new flag together.
    const bool was = marks.m_bMarksForNew != 0;
    const bool now = s.print != 0;
    MarkAction action = was ? (now ? MarkAction::Keep : MarkAction::Remove)
                            : (now ? MarkAction::Create : MarkAction::Nothing);
    marks.m_bMarksForNew = s.print;
    // Changes only raise the action, from Keep to Replace to Rebuild. Remove, Create and Nothing
    // stay as they are. With marks on before and after, a distance going from 2 to 3 gives
    // Replace, and a new head text on top of that gives Rebuild.
    const auto rebuild = [&action] {
        if (action == MarkAction::Keep || action == MarkAction::Replace) {
            action = MarkAction::Rebuild;
        }
    };
    if (s.distance != marks.m_dMarkDistance) {
        marks.m_dMarkDistance = s.distance;
        if (action == MarkAction::Keep) {
            action = MarkAction::Replace;
        }
    }
    // The cut text is compared, not the typed one: the layout holds the cut form, so an overlong
    // text would otherwise count as changed each time.
    const std::string head = Limited(s.headText);
    if (head != marks.m_szHeadText) {
        marks.m_szHeadText = head;
        // The field bits are derived from the text, so both must change together.
        marks.m_nHeadFields = MarkTemplateFields(head);
        rebuild();
    }
    const std::string foot = Limited(s.footText);
    if (foot != marks.m_szFootText) {
        marks.m_szFootText = foot;
        marks.m_nFootFields = MarkTemplateFields(foot);
        rebuild();
    }
    if (s.fontSize != marks.m_dMarkFontSize) {
        marks.m_dMarkFontSize = s.fontSize;
        rebuild();
    }
    if (s.gap != marks.m_dMarkLineGap) {
        marks.m_dMarkLineGap = s.gap;
        rebuild();
    }
    return action;
}

namespace {

// Collects the blocks first, so callers do not walk m_pBlocks while marks are being deleted or
// placed.
std::vector<PrintBlock*> BlocksWithMarks(CLayoutModel& m) {
    std::vector<PrintBlock*> out;
    for (const auto& b : m.m_pBlocks) {
        if (b->m_pHeadMark != nullptr || b->m_pFootMark != nullptr) {
            out.push_back(&*b);
        }
    }
    return out;
}

void DeleteAllMarkTexts(CLayoutModel& m) {
    for (PrintBlock* b : BlocksWithMarks(m)) {
        m.Marks().DeleteMarkText(*b);
    }
}

void RebuildAllMarkTexts(CLayoutModel& m) {
    std::vector<PrintBlock*> blocks;
    for (const auto& b : m.m_pBlocks) {
        // Attachments and blocks with a tile head are passed over, as are blocks whose own
        // m_bMarks is off.
        if (!b->IsAttachment() && b->m_pTileHead == nullptr && b->m_bMarks) {
            blocks.push_back(&*b);
        }
    }
    for (PrintBlock* b : blocks) {
        m.Marks().RebuildMarkText(*b);
    }
}

}  // namespace

bool ActOnMarks(CLayoutModel& m, MarkAction action) {
    switch (action) {
        case MarkAction::Remove:
            DeleteAllMarkTexts(m);
            break;
        case MarkAction::Replace:
            for (PrintBlock* b : BlocksWithMarks(m)) {
                m.Marks().PlaceBlockMarks(*b);
            }
            break;
        case MarkAction::Rebuild:
            // Deleting reaches each block that has a mark, rebuilding just those that qualify for
            // one, so a block with m_bMarks off ends up without marks.
            DeleteAllMarkTexts(m);
            RebuildAllMarkTexts(m);
            break;
        case MarkAction::Create:
            RebuildAllMarkTexts(m);
            break;
        case MarkAction::Keep:
        case MarkAction::Nothing:
            // Leaves before the lines below, so the undo history survives when no block was
            // touched.
            return false;
    }
    m.Undo().ClearUndoHistory();
    m.Host().Invalidate();
    return true;
}

}  // namespace PrintMarkRules
