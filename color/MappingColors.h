#pragma once
// The working list of mapped colours that the MappingColor dialog edits:
// filled from the print view's selected block, copied back into it on OK.
// Coverage (a colour within an entry's tolerance counts as that entry),
// adding, removing and the selection; the texts and colours a row shows; the
// list's row hit test; and the mapping preview's geometry (which part of the
// image it shows, fitted where, and which image pixel a click names).
// The list and its selection change on the GUI thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "color/MappedColor.h"
#include "platform/WinTypes.h"

// String-table ids of the list's messages and headers.
constexpr int kStrColorMapped3 = 64628;  // "The Color has been mapped(see %d,%d,%d)!"
constexpr int kStrColorMapped4 = 64629;  // "... %d,%d,%d,%d)!"
constexpr int kStrMappingHeaders =
    64630;  // "Original Color|(RGB)|(CMYK)|Mapping Color(CMYK)|dimension"

// The most bytes a raster pixel read for the list takes.
constexpr int kMappingPixelBytes = 16;

// The layout block the mapped-colour windows work on, as the print view
// hands it over.
struct MappingBlock {
    int rasterChannels = 0;  // of the block's source raster; 0 without one
    int rasterWidth = 0;
    int rasterHeight = 0;
    // Reads rasterChannels bytes (at most kMappingPixelBytes) of the
    // raster's pixel (x, y); nothing outside the raster.
    std::function<void(int x, int y, BYTE* out)> getRasterPixel;
    MappedColorList mappedColors;
    // Centimetres: the block's reference printed size, the size it shows,
    // and where the shown part starts within the reference.
    double fullWidth = 0;
    double fullHeight = 0;
    double shownWidth = 0;
    double shownHeight = 0;
    double printX = 0;
    double printY = 0;
};

using MappingBlockSource = std::function<std::optional<MappingBlock>()>;
// The print view installs where its selected block comes from; empty: none.
void SetMappingBlockSource(MappingBlockSource source);
std::optional<MappingBlock> SelectedMappingBlock();
// 3 when the selected block's raster has three channels (RGB entries),
// else 4 (CMYK entries).
int MappingImageMode();

// The owned command (platform/OwnedCommands.h) of the dialog that edits one
// entry's inks (ModifyMapping): 1 on OK, after it called
// RemoveCoveredColors for the entry, else 0. The layout's dialogs register
// it; it opens over the dialog that asked.
constexpr unsigned ID_OWNED_MODIFY_MAPPING = 19128;
using ModifyMappingCommand = int(MappedColor& entry);

class CMappedColorWorkingList {
public:
    int Count() const { return static_cast<int>(m_colors.size()); }
    void Clear();
    // A copy of the selected block's list; the selection stays when it still
    // names an entry.
    void LoadFromView();
    // The first entry that covers the colour (channels 0-2 for mode 3, 0-3
    // otherwise), -1 when none.
    int FindCovering(const BYTE* colour, int mode) const;
    // 1 when the colour may be added; 0 after the "has been mapped" message.
    int CheckColorMapped(const BYTE* colour, int mode) const;
    // Appends an entry (mode 3: R, G, B and its CMYK conversion; else the
    // four bytes for both), tolerance 1, and selects it; 0 when refused.
    int AddColor(const BYTE* colour, int mode);
    // Deletes every other entry the entry covers on all four channels.
    void RemoveCoveredColors(int entry);
    // The screen colour of the selection (0, 0, 0 when none).
    void GetSelectedRgb(int& red, int& green, int& blue) const;
    // Opens the ModifyMapping dialog on the selection; 0 when the list is empty.
    int EditSelected();
    void DeleteSelected();
    MappedColor* Selected();

    MappedColorList m_colors;
    int m_nSel = -1;
};

// The working list (g_mappedColorSel and g_mappedColorCount are its
// selection and count).
extern CMappedColorWorkingList g_mappedColors;
int CheckColorMapped(const BYTE* colour, int mode);
int EditSelectedMappedColor();
void DeleteSelectedMappedColor();

// The entry's CMYK from its R, G, B source through the colour engine (its
// inks are dropped), and its CMYK as screen R, G, B.
void MappedRgbToCmyk(MappedColor& entry);
void MappedCmykAsRgb(const MappedColor& entry, int& red, int& green, int& blue);
// A source colour as the screen shows it (mode 3: the bytes; else CMYK converted).
void MappedSourceAsRgb(const MappedColor& entry, int mode, int& red, int& green, int& blue);

// The texts of a row: the source ("%d,%d,%d" or four values), the mapped
// CMYK with ",name:value" per ink (values in percent when asked), the tolerance.
std::string MappedSourceText(const MappedColor& entry, int mode);
std::string MappedInkText(const MappedColor& entry, bool percent);
int ShownInkValue(int value, bool percent);

// The list's row hit test in report view: rows from the top visible row for
// a page; a point right of every column hits no row.
struct MappedListGeometry {
    int topRow = 0;
    int rowsPerPage = 0;
    int rowCount = 0;
    // Row bounds (inclusive-exclusive) in client coordinates.
    std::function<void(int row, int& left, int& top, int& right, int& bottom)> rowBounds;
    std::vector<int> columnWidths;
};
int HitTestMappedRow(const MappedListGeometry& geometry, int x, int y, int& column);

// The part of the image the preview shows and where it is fitted.
struct MappingPreviewGeometry {
    int sourceX = 0;
    int sourceY = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int fittedWidth = 0;
    int fittedHeight = 0;
    int offsetX = 0;
    int offsetY = 0;
};
// The source rectangle: the whole image, or the part a selected block with
// a positive printed width prints.
void MappingPreviewSource(int imageWidth, int imageHeight, const MappingBlock* block,
                          MappingPreviewGeometry& geometry);
// Centres a fitted size in the client area.
void CentreMappingPreview(int clientWidth, int clientHeight, int fittedWidth, int fittedHeight,
                          MappingPreviewGeometry& geometry);
// Fits the source rectangle into the client area keeping its aspect ratio
// (integer arithmetic) and centres it; nothing is fitted for empty sizes.
void FitMappingPreview(int clientWidth, int clientHeight, MappingPreviewGeometry& geometry);
// The image point under a client point; false while nothing is fitted.
bool MappingClientToImage(const MappingPreviewGeometry& geometry, int px, int py, int& x, int& y);
// The colour a pixel of the highlight colour is drawn in: white on dark
// colours, black on light ones.
void HighlightColour(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue);
