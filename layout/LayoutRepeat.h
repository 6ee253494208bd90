#pragma once
// Repeat: fills a rectangle of the media with copies of one block laid edge
// to edge like wallpaper, rows (or columns) shifted by a fraction J of a tile
// for brick and drop repeats. All tiles form one multi-block group (a repeat
// set) whose members carry m_bRepeat; Repeat on a selected set lays it out
// again. The dialog's values travel in RepeatDialogValues; the command's
// undo step is the caller's.

#include <cstdint>
#include <optional>

class CLayoutModel;
struct PrintBlock;

// The values the Repeat dialog is opened with and hands back (centimetres).
struct RepeatDialogValues {
    std::int32_t nDenominator = 1;  // 1 .. 999
    std::int32_t nNumerator = 1;    // 0 .. 999
    double dVerticalCount = 1.0;
    double dHorizontalCount = 1.0;
    double dHeight = 0;
    double dWidth = 0;
    std::int32_t bVertical = 0;  // 0 rows shifted (horizontal), 1 columns shifted
    double dUsableWidth = 0;
    double dTileHeight = 0;
    double dTileWidth = 0;
};

// "Image is too small!": fixed English text in every language.
inline constexpr const char* kImageTooSmall = "Image is too small!";
// A repeat that would make more tiles than this is refused before anything changes.
inline constexpr long kMaxRepeatTiles = 100000;
constexpr int kStrTooManyRepeatTiles = 64200;

namespace LayoutRepeat {

// The media width a repeat of b may fill (cm): inside the media margins, and
// inside the picture-box frame widths when b carries a frame.
double UsableWidth(const CLayoutModel& model, const PrintBlock& b);

// The dialog's prefill for the selection: a single block (m_pSel) or, with a
// selected group, the group's geometry with the ratio found by
// FindRepeatRatio. nullopt when neither is selected.
std::optional<RepeatDialogValues> PrepareDialog(const CLayoutModel& model);

// The top-left tile of the selected group: the first listed member at the
// group box's top-left corner.
PrintBlock* FindGroupTile(const CLayoutModel& model);

// Finds the shift of a laid-out set from the block beside or below its tile a.
// False, outputs untouched, when none differs in size or the ratio is no
// finite positive number.
bool FindRepeatRatio(const CLayoutModel& model, const PrintBlock& a, std::int32_t& vertical,
                     std::int32_t& numerator, std::int32_t& denominator);

// Sets a tile's crop from a rectangle (cm) within its tile, cropped blocks
// shifted by where their full rectangle lies in the uncropped extent.
void MapBlockCropRect(const CLayoutModel& model, PrintBlock& t, double x, double y, double w,
                      double h);

// Cuts m_pSel to w x h of its tile; false (with the message, everything
// restored) when a side would fall below 0.01 cm.
bool ResizeRepeatTile(CLayoutModel& model, double w, double h);

// Fills a new tile t from s: shared images and files, own copies of the
// colour lists, the current group number, no attachments and no frame.
void InitRepeatCopy(const CLayoutModel& model, const PrintBlock& s, PrintBlock& t);

// The number of pieces RepeatLayout would lay for m_pSel (an upper bound:
// pieces whose crop vanishes are counted).
long CountRepeatPieces(const CLayoutModel& model, double w, double h, double j, bool vertical);

// Renders the marks of a repeat set's anchor s again for the set as it
// lies (its size, its width to wrap in) and puts them above and below it.
void RenderRepeatMarks(CLayoutModel& model, PrintBlock& s);

// Lays out the repeat of m_pSel over w x h cm with the offset ratio j.
// False when the first tile could not be cut (the block is unchanged).
bool RepeatLayout(CLayoutModel& model, double w, double h, double j, bool vertical);

// The command after the dialog's OK: checks the values (not finite or below
// 0.01 cm: "Image is too small!"; too many tiles: refused), re-repeats a
// selected group or repeats m_pSel. False when nothing changed.
bool ApplyRepeat(CLayoutModel& model, const RepeatDialogValues& values);

// Whether Repeat is offered for the selection.
bool CanRepeat(const CLayoutModel& model);

}  // namespace LayoutRepeat
