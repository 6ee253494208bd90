/*
 * Decides, from the selection held in CLayoutModel, which layout commands are offered and how
 * their menu items look. A right click runs in three steps: RightClick updates m_pSel, m_pSelGroup
 * and m_multiSel and names a menu, PopupTemplate lists that menu's items, and AdjustPopup reads
 * the selection just left behind to disable, check or rename them. AdjustPopup therefore has to
 * run after RightClick on the same model. MainMenuState answers for the main menu without changing
 * the model. The recent images live in two profile sections and reach the user through the tail of
 * the Layout popup.
 */
#include "layout/LayoutCommandState.h"

#include <algorithm>

#include "imageio/RasterImage.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "platform/MenuTextIds.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace LayoutCommandState {

namespace {

constexpr const char* kCountSection = "Recent Images Count";
constexpr const char* kListSection = "Recent Images List";
constexpr int kMaxRecentImages = 8;
// A group may stand this far above the printable width in the main menu
// (the popup compares exactly).
constexpr double kRotateTolerance = 0.005;

// The keys count from 1, so "File1" holds the front of the list. Menu ids count from 0, which is
// why RecentImageEntries subtracts one.
std::string RecentKey(int n) {
    return "File" + std::to_string(n);
}

// A block without a raster counts as having no profile, so callers need no null test of their own.
bool HasEmbeddedProfile(const PrintBlock& b) {
    return b.m_pRaster != nullptr && !b.m_pRaster->Profile().empty();
}

// Block rectangles are in centimetres and the point in layout pixels, so the block is scaled by
// dpi / 2.54. At 254 dpi the factor is 100, and a block at x = 2 cm, 3 cm wide, covers pixels 200
// to 500.
bool Contains(const PrintBlock& b, double x, double y, int dpi) {
    const double k = dpi / 2.54;
    return b.m_dX * k <= x && x <= (b.m_dX + b.m_dWidth) * k && b.m_dY * k <= y &&
           y <= (b.m_dY + b.m_dHeight) * k;
}

PopupItem Item(unsigned id, int text) {
    return {id, LoadString(text), {}};
}

PopupItem Separator() {
    return {};
}

// The parent entry has id 0 like a separator, but its text and submenu tell the two apart.
PopupItem RotateSubmenu() {
    return {0,
            LoadString(IDS_MENU_ROTATE),
            {Item(ID_ROTATE_90, IDS_MENU_90), Item(ID_ROTATE_180, IDS_MENU_180),
             Item(ID_ROTATE_270, IDS_MENU_270)}};
}

// The two tests are independent: a block that is set to use its profile but whose raster carries
// none shows the item both checked and disabled.
void DisableForEmbedProfile(const PrintBlock& b, PopupAdjustments& a) {
    if (!HasEmbeddedProfile(b)) {
        a.disabled.insert(ID_USE_EMBED_PROFILE);
    }
    if (b.m_bUseEmbedProfile) {
        a.checked.insert(ID_USE_EMBED_PROFILE);
    }
}

// In centimetres: a 60 cm medium with 1 cm margins left and right gives 58. It is compared with a
// group's height, because a quarter turn lays that height across the medium.
double PrintableWidth(const CLayoutModel& model) {
    auto& media = model.Media();
    return media.m_dMediaWidth - media.m_dMediaLeftMargin - media.m_dMediaRightMargin;
}

}  // namespace

double ZoomToValue(unsigned id) {
    // Indexed by the distance from ID_ZOOM_1600, so the order and the number of entries must match
    // the ids 20102 to 20112. A negative value is a reduction by that factor: -2 is 50 %, -16 is
    // 6.25 %.
    static constexpr double kValues[] = {16, 8, 4, 2, 1.5, 1.25, 1, -2, -4, -8, -16};
    if (id < ID_ZOOM_1600 || id > ID_ZOOM_6) {
        return 0;
    }
    return kValues[id - ID_ZOOM_1600];
}

// ---- Queries ---------------------------------------------------------------------------------

PrintBlock* HitTest(const CLayoutModel& model, double x, double y) {
    // Where blocks overlap, the first one in m_pBlocks wins. Attachments are passed over, so a
    // click on one can still reach a block that lies under it.
    for (const auto& b : model.m_pBlocks) {
        if (!b->IsAttachment() && Contains(*b, x, y, model.Media().m_nLayoutDpi)) {
            return b.get();
        }
    }
    return nullptr;
}

bool IsPsPageBlock(const CLayoutModel& model) {
    const PrintBlock* b = model.m_pSel;
    if (b == nullptr || !IsDocumentBlock(*b) || b->m_pTileHead == nullptr) {
        return false;
    }
    // A quarter turn swaps width and height. The sides are swapped back only when exactly one of
    // the two rotations is a quarter turn: with 90 and 0, a block of 29.7 x 21 is compared as 21 x
    // 29.7, while with 90 and 270 it is compared as it stands.
    const auto turned = [](int r) { return r == 90 || r == 270; };
    double w = b->m_dWidth;
    double h = b->m_dHeight;
    if (turned(b->m_nRotation) != turned(b->m_nDisplayRotation)) {
        std::swap(w, h);
    }
    // The comparison is exact, so any difference from the full size, however small, means the
    // block is not a whole page.
    return b->m_dFullWidth == w && b->m_dFullHeight == h;
}

// One pass over the blocks. The traits start from the defaults in GroupTraits, and members can
// only turn repeatSet and allPlain off and hasRepeatMember on, so the order of the members does
// not matter. A group of one repeated and one plain block ends with repeatSet false,
// hasRepeatMember true and allPlain false.
GroupTraits AnalyseGroup(const CLayoutModel& model, int group) {
    GroupTraits t;
    bool any = false;
    for (const auto& b : model.m_pBlocks) {
        if (b->m_nGroup != group) {
            continue;
        }
        any = true;
        if (!b->m_bRepeat || !b->m_pEarlierGroups.empty()) {
            t.repeatSet = false;
        }
        if (b->m_bRepeat) {
            t.hasRepeatMember = true;
        }
        if (b->m_pTileHead != nullptr || b->m_bRepeat) {
            t.allPlain = false;
        }
    }
    // Without this, a group number that no block carries would keep the default and pass for a
    // repeat set. allPlain stays true in that case.
    if (!any) {
        t.repeatSet = false;
    }
    return t;
}

// Starts from the bound that Placement gives and stretches it up and down over the attachments.
// With a bound from 2 to 12 cm and a head mark at y = 1.5 with a top margin of 0.2, the top moves
// to 1.3 and the height becomes 10.7. The left and right edges are fetched but not used.
double GroupBoundHeight(const CLayoutModel& model, const PrintBlock& member) {
    double left = 0, right = 0, top = 0, bottom = 0;
    model.Placement().GetBlockBound(member, left, right, top, bottom, true);
    // The colour bars and marks of the members travel with them.
    for (const auto& b : model.m_pBlocks) {
        // A group number of 0 or less means ungrouped. Without the second test, an ungrouped
        // member would collect the bars and marks of every other block with the same number.
        if (b->m_nGroup != member.m_nGroup || member.m_nGroup <= 0) {
            continue;
        }
        for (const PrintBlock* a : {b->m_pColorBar, b->m_pHeadMark, b->m_pFootMark}) {
            if (a != nullptr) {
                top = std::min(top, a->m_dY - a->m_dMarginTop);
                bottom = std::max(bottom, a->m_dY + a->m_dHeight + a->m_dMarginBottom);
            }
        }
    }
    return bottom - top;
}

// ---- Main menu and toolbar ---------------------------------------------------------------------

std::optional<CommandUi> MainMenuState(const CLayoutModel& model, unsigned id) {
    const PrintBlock* block = model.m_pSel;
    const PrintBlock* group = model.m_pSelGroup;
    const bool any = block != nullptr || group != nullptr;
    CommandUi ui;
    switch (id) {
        case ID_POSITION:
        case ID_ROTATE_180:
        case ID_DUPLICATE:
        case ID_DELETE:
            ui.enabled = any;
            break;
        // A single block can be scaled whatever it is. A group qualifies when it is purely a
        // repeat set or purely plain blocks; a mixture, or a tile in a group that is not a repeat
        // set, leaves the command off.
        case ID_SCALE:
            if (block != nullptr) {
                ui.enabled = true;
            } else if (group != nullptr) {
                const GroupTraits t = AnalyseGroup(model, group->m_nGroup);
                ui.enabled = t.repeatSet || t.allPlain;
            }
            break;
        case ID_ROTATE_90:
        case ID_ROTATE_270:
            // After a quarter turn the group's height runs across the medium, so it must fit the
            // printable width. Against 58 cm, a height of 58.004 still passes and 58.01 does not.
            // A half turn keeps the width, so ID_ROTATE_180 has no such test, and a single block
            // is not measured here either.
            if (group != nullptr) {
                ui.enabled =
                    GroupBoundHeight(model, *group) - PrintableWidth(model) <= kRotateTolerance;
            } else {
                ui.enabled = block != nullptr;
            }
            break;
        case ID_ROTATE_PART:
        case ID_DELETE_TILE:
            ui.enabled = block != nullptr && block->m_pTileHead != nullptr;
            break;
        case ID_MIRROR:
            // For a group, this looks at the selected member alone, not at all members as the
            // scale rule does through AnalyseGroup.
            ui.enabled = block != nullptr ||
                         (group != nullptr && group->m_bRepeat && group->m_pEarlierGroups.empty());
            break;
        case ID_USE_EMBED_PROFILE:
            ui.enabled = block != nullptr && HasEmbeddedProfile(*block);
            break;
        case ID_INFORMATION:
            ui.enabled = block != nullptr;
            break;
        case ID_TILE:
            // A grouped block is selected as its group; the update changes nothing.
            ui.enabled = block != nullptr && block->m_nGroup <= 0 && !IsPsPageBlock(model);
            break;
        default:
            // An empty result means that this function does not decide the id, which differs from
            // a disabled command.
            return std::nullopt;
    }
    return ui;
}

// ---- Popup menus -----------------------------------------------------------------------------

int MenuResource(PopupMenu menu) {
    switch (menu) {
        case PopupMenu::Layout:
            return 399;
        // Both kinds share one resource; what sets a repeat set apart is added later by
        // AdjustPopup.
        case PopupMenu::Block:
        case PopupMenu::RepeatSet:
            return 439;
        case PopupMenu::Group:
            return 411;
        case PopupMenu::MultipleBlock:
            return 410;
        case PopupMenu::None:
            break;
    }
    return 0;
}

std::vector<PopupItem> PopupTemplate(PopupMenu menu) {
    switch (menu) {
        case PopupMenu::Layout:
            // The save items here, and Color Combine in the block menu, take their texts from the
            // kStr ids because AdjustPopup names the text to replace by those same ids. Giving an
            // item another string id would leave its rename without a match.
            return {Item(ID_SELECT_ALL, IDS_MENU_SELECT_ALL),
                    Separator(),
                    Item(ID_SAVE_JOB, kStrSaveJob),
                    Item(ID_SAVE_JOB_AS, kStrSaveJobAs),
                    Separator(),
                    Item(ID_PRINT, IDS_MENU_PRINT),
                    Separator(),
                    Item(ID_CHECK_BAR_SET, IDS_MENU_CHECK_BAR_SET),
                    Separator(),
                    Item(ID_PRINT_MARKS_SET, IDS_MENU_PRINT_MARKS_SET),
                    Separator(),
                    Item(ID_LOAD_TEMPLATE, IDS_MENU_LOAD_TEMPLATE),
                    Separator(),
                    Item(ID_IMPORT, IDS_MENU_IMPORT)};
        case PopupMenu::Block:
        case PopupMenu::RepeatSet:
            return {Item(ID_POSITION, IDS_MENU_POSITION_DOTS),
                    Item(ID_SCALE, IDS_MENU_SCALE_DOTS),
                    Item(ID_TILE, IDS_MENU_TILE),
                    RotateSubmenu(),
                    Item(ID_ROTATE_PART, IDS_MENU_ROTATE_PART),
                    Item(ID_DUPLICATE, IDS_MENU_DUPLICATE),
                    Item(ID_DELETE, IDS_MENU_DELETE_DOTS),
                    Item(ID_DELETE_TILE, IDS_MENU_DELETE_TILE),
                    Item(ID_MIRROR, IDS_MENU_MIRROR),
                    Item(ID_REPEAT, IDS_MENU_REPEAT),
                    Item(ID_CROP, IDS_MENU_CROP),
                    Item(ID_PRINT_MARKS, IDS_MENU_PRINT_MARKS),
                    Item(ID_COLOR_COMBINE, kStrColorCombine),
                    Item(ID_IMAGE_MARGIN, IDS_MENU_IMAGE_MARGIN),
                    Item(ID_INFORMATION, IDS_MENU_INFORMATION),
                    Item(ID_COLOR_MATCH, IDS_MENU_COLOR_MATCH),
                    Item(ID_USE_EMBED_PROFILE, IDS_MENU_USE_EMBED_PROFILE),
                    Item(ID_PICTURE_BOX, IDS_MENU_PICTURE_BOX)};
        case PopupMenu::Group:
            return {Item(ID_UNGROUP, IDS_MENU_UNGROUP),
                    Separator(),
                    Item(ID_POSITION, IDS_MENU_POSITION_DOTS),
                    Item(ID_SCALE, IDS_MENU_SCALE_DOTS),
                    RotateSubmenu(),
                    Item(ID_DUPLICATE, IDS_MENU_DUPLICATE),
                    Item(ID_DELETE, IDS_MENU_DELETE_DOTS)};
        case PopupMenu::MultipleBlock:
            return {Item(ID_GROUP, IDS_MENU_GROUP),
                    Separator(),
                    Item(ID_MULTI_COPY, IDS_MENU_COPY),
                    Item(ID_MULTI_DELETE, IDS_MENU_DELETE_MULTIPLE),
                    Separator(),
                    Item(ID_ALIGN_LEFT, IDS_MENU_ALIGN_LEFT_EDGES),
                    Item(ID_ALIGN_RIGHT, IDS_MENU_ALIGN_RIGHT_EDGES),
                    Item(ID_ALIGN_TOP, IDS_MENU_ALIGN_TOP_EDGES),
                    Item(ID_ALIGN_BOTTOM, IDS_MENU_ALIGN_BOTTOM_EDGES)};
        case PopupMenu::None:
            break;
    }
    return {};
}

RightClickOutcome RightClick(CLayoutModel& model, double x, double y) {
    RightClickOutcome out;
    // Has to be read before the click changes the selection. Blocks held only in m_multiSel do not
    // count.
    out.hadSelection = model.m_pSel != nullptr || model.m_pSelGroup != nullptr;
    PrintBlock* h = HitTest(model, x, y);
    out.hit = h;
    // A click beside all blocks leaves the selection as it was and offers the commands for the
    // whole layout.
    if (h == nullptr) {
        out.menu = PopupMenu::Layout;
        return out;
    }
    std::vector<PrintBlock*>& multi = model.m_multiSel;
    // A click on the block that is already selected skips the selection change. Otherwise m_pSel
    // and m_pSelGroup are set as a pair, one of them always null, since the code further down and
    // the menu rules tell block from group by that.
    if (h != model.m_pSel) {
        const int g = h->m_nGroup;
        auto selectBlock = [&] {
            model.m_pSel = h;
            model.m_pSelGroup = nullptr;
            out.selectionChanged = true;
        };
        auto selectGroup = [&] {
            model.m_pSelGroup = h;
            model.m_pSel = nullptr;
            out.selectionChanged = true;
        };
        if (multi.empty()) {
            if (g <= 0) {
                selectBlock();
            } else if (model.m_pSelGroup == nullptr || model.m_pSelGroup->m_nGroup != g) {
                selectGroup();
            }
        } else if (multi.size() == 1) {
            const PrintBlock* e = multi.front();
            if (g > 0 && e->m_nGroup == g) {
                multi.clear();
                selectGroup();
            } else if (g <= 0 && e == h) {
                multi.clear();
                selectBlock();
            }
        }
        // m_nMultiSel repeats the size of m_multiSel and has to follow it after the clear() calls
        // above.
        model.m_nMultiSel = static_cast<std::int32_t>(multi.size());
    }
    if (!multi.empty()) {
        // An entry in a group stands for the whole group, so a click on another member of that
        // group counts as a click on the selection.
        const bool member = std::any_of(multi.begin(), multi.end(), [&](const PrintBlock* e) {
            return e == h || (h->m_nGroup > 0 && e->m_nGroup == h->m_nGroup);
        });
        out.menu = member ? PopupMenu::MultipleBlock : PopupMenu::None;
        return out;
    }
    if (model.m_pSel != nullptr) {
        out.menu = PopupMenu::Block;
    } else if (model.m_pSelGroup != nullptr) {
        out.menu = AnalyseGroup(model, model.m_pSelGroup->m_nGroup).repeatSet ? PopupMenu::RepeatSet
                                                                              : PopupMenu::Group;
    }
    return out;
}

// The model is not const because the RepeatSet case may move m_pSelGroup to another member of the
// same group. If the selection a menu needs is null, that case leaves the result empty.
PopupAdjustments AdjustPopup(CLayoutModel& model, PopupMenu menu, const CProfile& profile) {
    PopupAdjustments a;
    switch (menu) {
        case PopupMenu::Layout: {
            const auto entries = RecentImageEntries(profile);
            // The separator goes in together with the first entry, so an empty list leaves no
            // stray line at the end of the menu.
            if (!entries.empty()) {
                a.tail.push_back(Separator());
                for (const auto& [id, text] : entries) {
                    a.tail.push_back({id, text, {}});
                }
            }
            if (model.m_bTemplate) {
                a.disabled.insert(ID_PRINT_MARKS_SET);
                a.disabled.insert(ID_LOAD_TEMPLATE);
                a.renames.emplace_back(kStrSaveJob, kStrSaveTemplate);
                a.renames.emplace_back(kStrSaveJobAs, kStrSaveTemplateAs);
            }
            break;
        }
        case PopupMenu::Block: {
            const PrintBlock* b = model.m_pSel;
            if (b == nullptr) {
                break;
            }
            DisableForEmbedProfile(*b, a);
            if (b->m_bMirror) {
                a.checked.insert(ID_MIRROR);
            }
            if (b->m_bPictureBox) {
                a.checked.insert(ID_PICTURE_BOX);
            }
            // Tiles and whole blocks lose opposite commands: a tile has no Print Marks or Repeat,
            // a whole block no Rotate Part or Delete Tile. A colour bar also rules out Repeat.
            if (b->m_pTileHead != nullptr) {
                a.disabled.insert(ID_PRINT_MARKS);
                a.disabled.insert(ID_REPEAT);
            } else {
                if (b->m_bMarks) {
                    a.checked.insert(ID_PRINT_MARKS);
                }
                a.disabled.insert(ID_ROTATE_PART);
                a.disabled.insert(ID_DELETE_TILE);
                if (b->m_pColorBar != nullptr) {
                    a.disabled.insert(ID_REPEAT);
                }
            }
            // Modes 1 and 2 keep Color Combine and Color Match as they are. For other modes the
            // template test comes first, so an .xjs block inside a template gets the disabled
            // items and not the rename to ColorSample.
            if (b->m_nCombineMode != 1 && b->m_nCombineMode != 2) {
                if (model.m_bTemplate) {
                    a.disabled.insert(ID_PRINT_MARKS);
                    a.disabled.insert(ID_COLOR_COMBINE);
                    a.disabled.insert(ID_COLOR_MATCH);
                } else if (CLayoutModel::HasFileExt(b, ".xjs") != 0) {
                    a.renames.emplace_back(kStrColorCombine, kStrColorSample);
                    a.disabled.insert(ID_COLOR_MATCH);
                } else {
                    a.disabled.insert(ID_COLOR_COMBINE);
                }
            }
            if (IsPsPageBlock(model)) {
                a.disabled.insert(ID_TILE);
            }
            break;
        }
        case PopupMenu::RepeatSet: {
            if (model.m_pSelGroup == nullptr) {
                break;
            }
            // The anchor is looked up from the member selected on entry. The picture box check is
            // taken from the anchor, while mirror, embedded profile and rotation come from the
            // member selected after the loop.
            const PrintBlock* anchor = model.RepeatCrop().GetRepeatSetAnchor(model.m_pSelGroup);
            const int g = model.m_pSelGroup->m_nGroup;
            bool marked = false;
            for (const auto& m : model.m_pBlocks) {
                if (m->m_nGroup == g && (m->m_pHeadMark != nullptr || m->m_pFootMark != nullptr)) {
                    // The comparison has to come before the assignment, or it would always find
                    // the two equal and report no change.
                    a.selectionChanged = model.m_pSelGroup != m.get();
                    model.m_pSelGroup = m.get();
                    marked = true;
                    break;
                }
            }
            // Read again after the loop, because the selection may now be the marked member. If no
            // member has marks, it is still the one selected on entry.
            const PrintBlock& sel = *model.m_pSelGroup;
            DisableForEmbedProfile(sel, a);
            if (sel.m_bMirror) {
                a.checked.insert(ID_MIRROR);
            }
            if (anchor != nullptr && anchor->m_bPictureBox) {
                a.checked.insert(ID_PICTURE_BOX);
            }
            if (marked) {
                a.checked.insert(ID_PRINT_MARKS);
            }
            for (unsigned id : {ID_ROTATE_PART, ID_DELETE_TILE, ID_TILE, ID_INFORMATION,
                                ID_COLOR_COMBINE, ID_IMAGE_MARGIN}) {
                a.disabled.insert(id);
            }
            if (sel.m_nRotation != 0 || !model.Placement().IsGroupAnchorWhole()) {
                a.disabled.insert(ID_REPEAT);
            }
            break;
        }
        case PopupMenu::Group: {
            if (model.m_pSelGroup == nullptr) {
                break;
            }
            const GroupTraits t = AnalyseGroup(model, model.m_pSelGroup->m_nGroup);
            // RightClick picks this menu for groups that are not repeat sets, so allPlain alone
            // gives the same answer as the scale rule in MainMenuState.
            if (!t.allPlain) {
                a.disabled.insert(ID_SCALE);
            }
            // One repeated member is enough to block all three rotations. Otherwise the height
            // decides about the quarter turns, without the tolerance: 58.004 cm against 58 is
            // refused here although the main menu allows it.
            if (t.hasRepeatMember) {
                a.disabled.insert(ID_ROTATE_90);
                a.disabled.insert(ID_ROTATE_180);
                a.disabled.insert(ID_ROTATE_270);
            } else if (GroupBoundHeight(model, *model.m_pSelGroup) > PrintableWidth(model)) {
                a.disabled.insert(ID_ROTATE_90);
                a.disabled.insert(ID_ROTATE_270);
            }
            break;
        }
        case PopupMenu::MultipleBlock:
        case PopupMenu::None:
            break;
    }
    return a;
}

// ---- Recent images ------------------------------------------------------------------------------

int RecentImageCount(const CProfile& profile) {
    return std::clamp(profile.GetProfileInt(kCountSection, "Images Count", 0), 0, kMaxRecentImages);
}

std::vector<std::pair<unsigned, std::string>> RecentImageEntries(const CProfile& profile) {
    std::vector<std::pair<unsigned, std::string>> entries;
    const int n = RecentImageCount(profile);
    for (int i = 1; i <= n; ++i) {
        // Entry 1 gets id 20079 and entry 8 gets 20086, which is ID_RECENT_IMAGE_LAST. Raising
        // kMaxRecentImages without widening the id range would run past it.
        entries.emplace_back(ID_RECENT_IMAGE_FIRST + static_cast<unsigned>(i - 1),
                             LayoutViewMath::RecentImageMenuText(
                                 profile.GetProfileString(kListSection, RecentKey(i))));
    }
    return entries;
}

std::string MoveRecentImageToFront(CProfile& profile, int n) {
    const std::string path = profile.GetProfileString(kListSection, RecentKey(n));
    if (n <= 1) {
        return path;
    }
    // Shifts the entries down one place with a single carried value. For A B C D and n = 3, File1
    // becomes C, then File2 gets A, File3 gets B and File4 gets D. The path was read before this
    // point because File1 is overwritten next.
    std::string carried = profile.GetProfileString(kListSection, RecentKey(1));
    profile.WriteProfileString(kListSection, RecentKey(1), path);
    const int count = RecentImageCount(profile);
    for (int i = 2; i <= count; ++i) {
        // The old value is read before its slot is overwritten. From i = n on, the read skips
        // ahead by one, which leaves out the old place of the moved entry; the entries behind it
        // are written back where they were.
        const std::string next =
            profile.GetProfileString(kListSection, RecentKey(i < n ? i : i + 1));
        profile.WriteProfileString(kListSection, RecentKey(i), carried);
        carried = next;
    }
    return path;
}

}  // namespace LayoutCommandState
