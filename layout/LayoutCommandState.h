#pragma once
// When the print-layout window offers its commands: the enabling and checks
// of the block commands in the main menu and toolbar, which popup menu a
// right click shows and how the click changes the selection, which popup
// items are disabled, checked or renamed, and the recently imported images
// kept in the profile with their menu entries. Rules over CLayoutModel and
// the profile only; the Qt view builds the menus from these answers.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "layout/PrintBlock.h"

class CLayoutModel;
class CProfile;

namespace LayoutCommandState {

// ---- Command ids of the layout window ---------------------------------------------------

constexpr unsigned ID_PRINT = 20047;
constexpr unsigned ID_TILE = 20048;
constexpr unsigned ID_POSITION = 20050;
constexpr unsigned ID_SCALE = 20052;
constexpr unsigned ID_DUPLICATE = 20053;
constexpr unsigned ID_IMPORT = 20054;
constexpr unsigned ID_DELETE = 20055;
constexpr unsigned ID_DELETE_TILE = 20056;
constexpr unsigned ID_MIRROR = 20057;
constexpr unsigned ID_ROTATE_90 = 20058;
constexpr unsigned ID_ROTATE_180 = 20059;
constexpr unsigned ID_ROTATE_270 = 20060;
constexpr unsigned ID_ROTATE_PART = 20061;
constexpr unsigned ID_SAVE_JOB = 20063;
constexpr unsigned ID_INFORMATION = 20065;
constexpr unsigned ID_CHECK_BAR_SET = 20078;
constexpr unsigned ID_RECENT_IMAGE_FIRST = 20079;  // .. 20086
constexpr unsigned ID_RECENT_IMAGE_LAST = 20086;
constexpr unsigned ID_MULTI_COPY = 20090;
constexpr unsigned ID_MULTI_DELETE = 20091;
constexpr unsigned ID_SAVE_JOB_AS = 20092;
constexpr unsigned ID_ALIGN_LEFT = 20093;
constexpr unsigned ID_ALIGN_RIGHT = 20094;
constexpr unsigned ID_ALIGN_TOP = 20095;
constexpr unsigned ID_ALIGN_BOTTOM = 20096;
constexpr unsigned ID_LAYOUT_UNDO = 20097;
constexpr unsigned ID_LAYOUT_REDO = 20098;
constexpr unsigned ID_DISPLAY_CHECK_BAR = 20100;
constexpr unsigned ID_ZOOM_1600 = 20102;  // .. 20112 (6.25 %)
constexpr unsigned ID_ZOOM_6 = 20112;
constexpr unsigned ID_ADAPT_WIDTH = 20113;
constexpr unsigned ID_ADAPT_HEIGHT = 20114;
constexpr unsigned ID_ACTUAL_SIZE = 20115;
constexpr unsigned ID_ZOOM_IN_TOOL = 20116;
constexpr unsigned ID_ZOOM_OUT_TOOL = 20117;
constexpr unsigned ID_COPY_SELECTED = 20119;
constexpr unsigned ID_SELECT_ALL = 20120;
constexpr unsigned ID_GROUP = 20129;
constexpr unsigned ID_UNGROUP = 20130;
constexpr unsigned ID_REPEAT = 20155;
constexpr unsigned ID_COLOR_COMBINE = 20158;
constexpr unsigned ID_CROP = 20160;
constexpr unsigned ID_IMAGE_MARGIN = 20162;
constexpr unsigned ID_PRINT_MARKS = 20166;
constexpr unsigned ID_PRINT_MARKS_SET = 20176;
constexpr unsigned ID_SAVE_TEMPLATE = 20179;
constexpr unsigned ID_SAVE_TEMPLATE_AS = 20180;
constexpr unsigned ID_LOAD_TEMPLATE = 20181;
constexpr unsigned ID_COLOR_MATCH = 20191;
constexpr unsigned ID_SAMPLE_MEASURE = 20184;
constexpr unsigned ID_USE_EMBED_PROFILE = 20194;
constexpr unsigned ID_PICTURE_BOX = 20198;
constexpr unsigned ID_DISPLAY_RULER = 20012;
constexpr unsigned ID_ZOOM_IN = 32811;
constexpr unsigned ID_ZOOM_OUT = 32777;

// Texts the popups rename items with (string table).
constexpr int kStrColorCombine = 61479;    // "&Color Combine"
constexpr int kStrColorSample = 61480;     // "&ColorSample"
constexpr int kStrSaveJob = 61489;         // "&Save Job"
constexpr int kStrSaveTemplate = 61490;    // "&Save template"
constexpr int kStrSaveTemplateAs = 61491;  // "Sa&ve Template As"
constexpr int kStrSaveJobAs = 61492;       // "Sa&ve Job As"

// The zoom value of a Zoom To item (20102 1600 % .. 20112 6.25 %), 0 for another id.
double ZoomToValue(unsigned id);

// ---- Queries ---------------------------------------------------------------------------------

// The first block (newest first) other than a colour-bar or mark block whose
// rectangle in layout pixels contains the point, edges included.
PrintBlock* HitTest(const CLayoutModel& model, double x, double y);
// m_pSel is a page of a document's set (PostScript, EPS or PDF) shown at
// its page size.
bool IsPsPageBlock(const CLayoutModel& model);

// What the members of a multi-block group are.
struct GroupTraits {
    bool repeatSet = true;         // every member made by Repeat, none in an inner group
    bool hasRepeatMember = false;  // some member made by Repeat
    bool allPlain = true;          // no member is a tile or made by Repeat
};
GroupTraits AnalyseGroup(const CLayoutModel& model, int group);
// The height (cm) of the group's bound with margins, its members' colour bars
// and marks counted in.
double GroupBoundHeight(const CLayoutModel& model, const PrintBlock& member);

// ---- Main menu and toolbar ---------------------------------------------------------------------

struct CommandUi {
    bool enabled = false;
    int checked = 0;
};
// The state of a block command of the main menu (Position, Scale, the
// Rotate items, Rotate Part, Duplicate, Delete Tile, Delete, Mirror, Use
// Embed Profile, Information, Tile); nullopt for other ids.
std::optional<CommandUi> MainMenuState(const CLayoutModel& model, unsigned id);

// ---- Popup menus -----------------------------------------------------------------------------

enum class PopupMenu {
    None,
    Layout,         // resource 399, no block hit
    Block,          // resource 439, a single block
    RepeatSet,      // resource 439 for a group made by Repeat
    Group,          // resource 411
    MultipleBlock,  // resource 410
};
int MenuResource(PopupMenu menu);

struct PopupItem {
    unsigned id = 0;   // 0 with no text and no submenu: a separator
    std::string text;  // as shown, in the interface language
    std::vector<PopupItem> submenu;
};
// The items of a popup's resource, their texts from the string table in the
// interface language (so the renames find Save Job and Save Job As in every
// language).
std::vector<PopupItem> PopupTemplate(PopupMenu menu);

struct RightClickOutcome {
    PopupMenu menu = PopupMenu::None;
    PrintBlock* hit = nullptr;
    bool hadSelection = false;  // a block or group was selected before
    bool selectionChanged = false;
};
// The right click at a layout point: the hit test, the selection change, and
// the popup to show.
RightClickOutcome RightClick(CLayoutModel& model, double x, double y);

struct PopupAdjustments {
    std::set<unsigned> disabled;
    std::set<unsigned> checked;
    std::vector<std::pair<int, int>> renames;  // string id of the old text, of the new
    std::vector<PopupItem> tail;               // appended (the recent images)
    bool selectionChanged = false;             // a repeat set's marked member became the selection
};
// A repeat set's menu selects its first member with marks.
PopupAdjustments AdjustPopup(CLayoutModel& model, PopupMenu menu, const CProfile& profile);

// ---- Recent images ------------------------------------------------------------------------------

// "Images Count" of "Recent Images Count", held to 0 .. 8.
int RecentImageCount(const CProfile& profile);
// Commands 20079 .. and the menu text of each listed image.
std::vector<std::pair<unsigned, std::string>> RecentImageEntries(const CProfile& profile);
// Opening entry n (1-based) moves it to the front; the others keep their
// order and the list its length. Returns the path.
std::string MoveRecentImageToFront(CProfile& profile, int n);

}  // namespace LayoutCommandState
