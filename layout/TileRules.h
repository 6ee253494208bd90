#pragma once
// The Tile dialog's rules without Qt: the column and row lists a typed size
// or a changed overlap leaves, the boundary bands and drags of the tile
// preview, the windows' placement, the dialog's opening values and the cut
// of the selected block into a tile group (one undo step).
//
// Columns are the distances between the centres of the overlap bands: a
// piece reaches half an overlap beyond each inner edge of its column, so
// the columns always add up to the block's width and the rows to its height.

#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "layout/PrintBlock.h"

class CLayoutModel;

namespace TileRules {

// More columns or rows than this are refused (the lists stay as they were).
inline constexpr std::size_t kMaxTileLines = 1000;

// The dialog's values, all in one unit (the one shown, or centimetres).
struct TileGrid {
    std::vector<double> columns;  // widths, first column first
    std::vector<double> rows;     // heights, first row first
    double totalWidth = 0;
    double totalHeight = 0;
    double overlapX = 0;
    double overlapY = 0;
    double printable = 0;  // printable width of the media
};

// Enter in the width edit with column k (1-based) selected and width w
// typed. False (nothing changed) when the result would exceed kMaxTileLines.
bool EnterColumnWidth(TileGrid& grid, int k, double w);
// Enter in the height edit: rows have no printable limit.
bool EnterRowHeight(TileGrid& grid, int k, double h);

struct OverlapResult {
    bool okEnabled = true;
    bool tooMany = false;  // the lists stayed as they were
};
// grid.overlapX was changed: columns are cut to their limits, the excess
// becomes new columns, the outer columns keep at least half an overlap.
OverlapResult HorizontalOverlapChanged(TileGrid& grid);
// grid.overlapY was changed: the outer rows keep at least half an overlap.
OverlapResult VerticalOverlapChanged(TileGrid& grid);

// A piece's span along one direction (cm of the block as shown).
struct Interval {
    double start = 0;
    double end = 0;
};
std::vector<Interval> PieceIntervals(const std::vector<double>& sizes, double overlap, double full);

// ---- The preview ---------------------------------------------------------------------------
// An inverted band over boundary i (after sizes 0 .. i), client pixels
// [from, to]; from == to for a plain line.
struct Band {
    int from = 0;
    int to = 0;
};
std::vector<Band> BoundaryBands(const std::vector<double>& sizes, double overlap, double total,
                                int client);
// The boundary whose hot position lies within one pixel of pos, or -1.
int HotBoundary(const std::vector<double>& sizes, double overlap, double total, int client,
                int pos);
// Where boundary i's band starts (the sum up to it less half an overlap), and
// how far a drag may take it: inner columns keep one overlap, outer ones half.
double BoundaryStart(const std::vector<double>& sizes, double overlap, int i);
struct Bounds {
    double lower = 0;
    double upper = 0;
};
Bounds DragBounds(const std::vector<double>& sizes, double overlap, double total, int i);
// The dragged boundary's start after the mouse moved from startPos to pos.
double DragTarget(const std::vector<double>& sizes, double overlap, double total, int client, int i,
                  int startPos, int pos);
// The client position of the line drawn while dragging.
int DragLine(double target, double total, int client);
// Release: size i grows and size i + 1 shrinks by the dragged distance.
void ApplyDrag(std::vector<double>& sizes, double overlap, double total, int client, int i,
               int startPos, int pos);
// The preview's client height for a client width (the block's proportions).
int PreviewClientHeight(int clientWidth, double fullWidth, double fullHeight);

// ---- Opening -----------------------------------------------------------------------------
struct TileWindows {
    int previewX = 0, previewY = 0;  // the preview's window (frame included)
    int clientWidth = 0, clientHeight = 0;
    int dialogX = 0, dialogY = 0;
};
// Side by side and centred on a screen of sw x sh, within five sixths of it;
// fx, fy the preview's frame widths, dw x dh the dialog's window size.
TileWindows PlaceTileWindows(int sw, int sh, int fx, int fy, int dw, int dh, double fullWidth,
                             double fullHeight);

struct TileDialogStart {
    TileGrid grid;           // in the unit shown
    std::string title;       // the preview's caption: the block's file path
    ImageRef image;          // the block's source image
    double fullWidth = 0;    // cm
    double fullHeight = 0;   // cm
    double cropOffsetX = 0;  // where the block's full part starts in its uncropped
    double cropOffsetY = 0;  // extent (cm), 0 for a block never cropped
    double uncroppedWidth = 0;
    double uncroppedHeight = 0;
};
// The selected block's columns, rows and overlaps in the unit setting;
// false without a selected block.
bool StartTileDialog(const CLayoutModel& model, int unitSetting, TileDialogStart& out);

// The source pixels of the image the preview shows: the whole image, or for
// a block cropped before the part its full size covers.
struct SourceRect {
    int x = 0, y = 0, width = 0, height = 0;
};
SourceRect PreviewSource(const TileDialogStart& start, int imageWidth, int imageHeight);

// OK: the selected block (or its tile group) becomes the grid's pieces, a
// tile group headed by column 1, row 1 (a 1 x 1 grid: one untiled block),
// each on a free spot. One undo step. False without a selected block.
bool CutTiles(CLayoutModel& model, const TileGrid& shown, int unitSetting);

}  // namespace TileRules
