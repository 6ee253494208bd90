#pragma once
// The Layers panel's rules over a document and the shown-layer lists of its
// views, without a window: the eye and the active marker, the one-layer solo
// display, deleting and moving a layer with what that does to every view's
// list, the active layer and the selected row, the layer limit, a new blank
// or duplicated layer, the swatch's colour ramp and Merge Visible Layers.
// The Qt panel (app/LayerDlg) only turns clicks into these calls.

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <vector>

#include "platform/WinTypes.h"

class CTiledImage;

namespace orv {

class CLayerDocModel;

constexpr int kMaxLayers = 20;
constexpr int kMaxMergedLayers = 40;

// String-table ids of the panel's messages.
constexpr int kStrCantDeleteActive = 55;     // "Can't delete active layer"
constexpr int kStrCantDeleteClipboard = 56;  // "... when Paste command in effect."
constexpr int kStrAreYouSure = 57;           // "Are you sure?"
constexpr int kStrExceedLayers = 58;         // "Exceed %d layers, stop!"
constexpr int kStrSizesDiffer = 64500;       // "W and H not equ."

// The shown-layer lists of every view of one document.
using ShownLists = std::vector<std::list<int>*>;

// ---- One list ----------------------------------------------------------------------

// The eye: a shown layer is hidden unless it is the last one shown; a hidden
// layer goes to the head. True when the list changed.
bool ToggleShown(std::list<int>& shown, int index);
// The active marker: the layer goes to the head when absent; then, with
// exactly two layers shown, the previously active one is hidden.
void ShowForActivation(std::list<int>& shown, int index, int active);

// Index mappings after a layer was deleted or moved.
int IndexAfterDelete(int index, int deleted);
int IndexAfterMove(int index, int source, int target);
// The list after a delete: the deleted index leaves it (an only entry becomes
// 0), higher indices drop by one. True when the deleted layer was shown.
bool ShownAfterDelete(std::list<int>& shown, int deleted);
// The list after a move, by IndexAfterMove. True when the view must repaint:
// the moved layer and another shown layer both changed their index.
bool ShownAfterMove(std::list<int>& shown, int source, int target);

// ---- The document ------------------------------------------------------------------

// Shows "Exceed %d layers, stop!" and answers true at the layer limit.
bool RefuseAtLayerLimit(const CLayerDocModel& doc);

struct DeleteOutcome {
    bool deleted = false;
    int selected = -1;             // the panel's selected row afterwards
    std::vector<int> invalidated;  // views (indices into the lists) to repaint
};
// Deletes the selected row's layer after the refusals and the question for a
// changed layer; pasteToolOpen: the Paste tool is the current tool window.
DeleteOutcome DeleteSelectedLayer(CLayerDocModel& doc, int selected, const ShownLists& views,
                                  bool pasteToolOpen);

struct MoveOutcome {
    bool moved = false;
    int selected = -1;
    std::vector<int> invalidated;
};
// Moves a layer in the stack; the lists, the active layer (with
// notification) and the selected row follow.
MoveOutcome MoveLayer(CLayerDocModel& doc, int source, int target, int selected,
                      const ShownLists& views);

// A white 8-bit layer of the active layer's size and attributes, added as
// the active layer; its index, or -1 (refused or failed, reported).
int AddBlankLayer(CLayerDocModel& doc);
// A copy of the active layer added as the active layer; index or -1.
int DuplicateActiveLayer(CLayerDocModel& doc);
// A file loaded as the new active layer, unchanged against its file; index
// or -1 (refused at the limit, or the load failed and was reported).
int LoadLayer(CLayerDocModel& doc, const std::filesystem::path& path);

// The swatch's colour dialog applies: an 8-bit layer with an ink colour and
// a first colour range of more than one entry.
bool SwatchEditable(const CTiledImage& layer);
// The chosen colour becomes the ink; the first range becomes a lightness
// ramp from it towards white, ending in white.
void ApplySwatchColour(CTiledImage& layer, COLORREF colour);

// ---- Merge Visible Layers ------------------------------------------------------------

// Where the merged file goes: the active layer's folder, else the
// document's; empty when neither is known (the caller asks).
std::filesystem::path MergeFilePath(const CLayerDocModel& doc);
// "<active layer name>_merge.pcx".
std::string MergeFileName(const CLayerDocModel& doc);

constexpr int kMergeWritten = 0;
constexpr int kMergeNothing = -1;    // no active layer or too many shown layers
constexpr int kMergeSizes = -2;      // a shown layer differs in size (message shown)
constexpr int kMergeCancelled = 27;  // Esc: nothing written, an older file kept
// Writes the shown layers (in list order) darkened over white into a 24-bit
// PCX file, channel by channel max(0, a + s + 1 - 256) from a = 255.
int MergeVisibleLayers(const CLayerDocModel& doc, const std::list<int>& shown,
                       const std::filesystem::path& path);

}  // namespace orv
