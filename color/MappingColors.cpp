/*
 * Keeps the working list of colours printed with fixed inks and the arithmetic its dialog needs.
 * The list is a copy taken from the selected block through an installed callback; adding, editing
 * and deleting change that copy, and nothing here writes it back. An entry covers a colour when
 * each channel lies within its tolerance, and this test drives both the duplicate check and the
 * clean-up. The rest turns entries into text or RGB and maps points between the preview and the
 * image.
 */
#include "color/MappingColors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "color/ColorManager.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/OwnedCommands.h"
#include "platform/Strings.h"

CMappedColorWorkingList g_mappedColors;

namespace {

MappingBlockSource& BlockSource() {
    // Being local to the function, the callback is constructed on first use, whatever order other
    // globals are initialised in.
    static MappingBlockSource source;
    return source;
}

// The tolerance applies to each channel on its own and includes its limits: a source value of 100
// with tolerance 1 covers 99 to 101. One channel outside is enough to fail.
bool Covers(const MappedColor& entry, const BYTE* colour, int channels, int tolerance) {
    for (int i = 0; i < channels; ++i) {
        if (std::abs(int(entry.m_source[static_cast<std::size_t>(i)]) - int(colour[i])) >
            tolerance) {
            return false;
        }
    }
    return true;
}

int RoundHalfAway(double value) {
    return static_cast<int>(std::round(value));
}

}  // namespace

void SetMappingBlockSource(MappingBlockSource source) {
    BlockSource() = std::move(source);
}

std::optional<MappingBlock> SelectedMappingBlock() {
    const MappingBlockSource& source = BlockSource();
    return source ? source() : std::nullopt;
}

// Without a selected block, or with any channel count other than 3, the answer is 4, so colours
// are then treated as CMYK.
int MappingImageMode() {
    const auto block = SelectedMappingBlock();
    return block && block->rasterChannels == 3 ? 3 : 4;
}

void CMappedColorWorkingList::Clear() {
    m_colors.clear();
    m_nSel = -1;
}

void CMappedColorWorkingList::LoadFromView() {
    const auto block = SelectedMappingBlock();
    m_colors = block ? block->mappedColors : MappedColorList();
    // The selection is kept by index, not by colour, and dropped only when the new list is too
    // short for it.
    if (m_nSel >= Count()) {
        m_nSel = -1;
    }
}

// The first match in list order wins when several entries overlap, each judged by its own
// tolerance.
int CMappedColorWorkingList::FindCovering(const BYTE* colour, int mode) const {
    const int channels = mode == 3 ? 3 : 4;
    for (std::size_t i = 0; i < m_colors.size(); ++i) {
        if (Covers(m_colors[i], colour, channels, m_colors[i].m_nTolerance)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Answers 1 when the colour is still free. When it is taken, the message shows the source of the
// entry that covers it, not the colour asked about, and the answer is 0.
int CMappedColorWorkingList::CheckColorMapped(const BYTE* colour, int mode) const {
    const int index = FindCovering(colour, mode);
    if (index < 0) {
        return 1;
    }
    const auto& s = m_colors[static_cast<std::size_t>(index)].m_source;
    ShowMessageBox(mode == 3
                       ? orv::FormatC(LoadString(kStrColorMapped3).c_str(), s[0], s[1], s[2])
                       : orv::FormatC(LoadString(kStrColorMapped4).c_str(), s[0], s[1], s[2], s[3]),
                   MB_OK | MB_ICONINFORMATION);
    return 0;
}

int CMappedColorWorkingList::AddColor(const BYTE* colour, int mode) {
    if (CheckColorMapped(colour, mode) == 0) {
        return 0;
    }
    MappedColor entry;
    if (mode == 3) {
        // The unused fourth byte is set to 0 because RemoveCoveredColors compares four bytes; RGB
        // entries then agree on it and are judged by their three real channels.
        entry.m_source = {colour[0], colour[1], colour[2], 0};
        MappedRgbToCmyk(entry);
    } else {
        entry.m_source = {colour[0], colour[1], colour[2], colour[3]};
        entry.m_cmyk = entry.m_source;
    }
    entry.m_nTolerance = 1;
    m_colors.push_back(std::move(entry));
    m_nSel = Count() - 1;
    return 1;
}

// Removes the other entries whose source lies within this entry's tolerance; the entry itself
// stays. Only its own tolerance counts, not those of the entries removed.
void CMappedColorWorkingList::RemoveCoveredColors(int entry) {
    if (entry < 0 || entry >= Count()) {
        return;
    }
    const MappedColor kept = m_colors[static_cast<std::size_t>(entry)];
    // The selection follows its entry, or goes with it.
    MappedColorList remaining;
    int newSel = -1;
    for (std::size_t i = 0; i < m_colors.size(); ++i) {
        if (static_cast<int>(i) != entry &&
            Covers(kept, m_colors[i].m_source.data(), 4, kept.m_nTolerance)) {
            continue;
        }
        // Indexes shift as entries are skipped: with three entries, if entry 0 covers entry 1 and
        // entry 2 is selected, the selection becomes 1.
        if (static_cast<int>(i) == m_nSel) {
            newSel = static_cast<int>(remaining.size());
        }
        remaining.push_back(m_colors[i]);
    }
    m_colors = std::move(remaining);
    m_nSel = newSel;
}

// The pointer leads into the vector, so it is good only until the list is next reloaded, added to
// or cut.
MappedColor* CMappedColorWorkingList::Selected() {
    return m_nSel >= 0 && m_nSel < Count() ? &m_colors[static_cast<std::size_t>(m_nSel)] : nullptr;
}

void CMappedColorWorkingList::GetSelectedRgb(int& red, int& green, int& blue) const {
    red = green = blue = 0;
    if (m_nSel < 0 || m_nSel >= Count()) {
        return;
    }
    MappedSourceAsRgb(m_colors[static_cast<std::size_t>(m_nSel)], MappingImageMode(), red, green,
                      blue);
}

// The dialog edits the entry in place through a reference, so the list must not change size while
// it runs. The result is the dialog's own, or 0 without a selection or a registered dialog.
int CMappedColorWorkingList::EditSelected() {
    if (m_colors.empty()) {
        return 0;
    }
    MappedColor* entry = Selected();
    const auto* dialog = orv::FindOwnedCommand<ModifyMappingCommand>(ID_OWNED_MODIFY_MAPPING);
    if (entry != nullptr && dialog != nullptr) {
        return (*dialog)(*entry);
    }
    return 0;
}

void CMappedColorWorkingList::DeleteSelected() {
    if (m_nSel < 0 || m_nSel >= Count()) {
        return;
    }
    m_colors.erase(m_colors.begin() + m_nSel);
    // Without this the index would pass to the entry that moved into the gap.
    m_nSel = -1;
}

int CheckColorMapped(const BYTE* colour, int mode) {
    return g_mappedColors.CheckColorMapped(colour, mode);
}

int EditSelectedMappedColor() {
    return g_mappedColors.EditSelected();
}

void DeleteSelectedMappedColor() {
    g_mappedColors.DeleteSelected();
}

// Derives the CMYK bytes from an RGB source and drops the ink recipe, which was set for the
// earlier colour.
void MappedRgbToCmyk(MappedColor& entry) {
    CurrentColorManager().TransformRow(entry.m_source.data(), kFormatRgb8, entry.m_cmyk.data(),
                                       kFormatCmyk8, 1, -1);
    entry.m_inks.clear();
}

void MappedCmykAsRgb(const MappedColor& entry, int& red, int& green, int& blue) {
    BYTE rgb[3] = {0, 0, 0};
    CurrentColorManager().TransformRow(entry.m_cmyk.data(), kFormatCmyk8, rgb, kFormatRgb8, 1, -1);
    red = rgb[0];
    green = rgb[1];
    blue = rgb[2];
}

// In mode 3 the source bytes already are RGB and are returned as they stand; otherwise they are
// read as CMYK and converted through the current colour manager.
void MappedSourceAsRgb(const MappedColor& entry, int mode, int& red, int& green, int& blue) {
    if (mode == 3) {
        red = entry.m_source[0];
        green = entry.m_source[1];
        blue = entry.m_source[2];
        return;
    }
    BYTE rgb[3] = {0, 0, 0};
    CurrentColorManager().TransformRow(entry.m_source.data(), kFormatCmyk8, rgb, kFormatRgb8, 1,
                                       -1);
    red = rgb[0];
    green = rgb[1];
    blue = rgb[2];
}

std::string MappedSourceText(const MappedColor& entry, int mode) {
    const auto& s = entry.m_source;
    return mode == 3 ? orv::FormatC("%d,%d,%d", s[0], s[1], s[2])
                     : orv::FormatC("%d,%d,%d,%d", s[0], s[1], s[2], s[3]);
}

// Scales 0..255 to whole percent: 128 is 50.2 and shows as 50, 255 shows as 100.
int ShownInkValue(int value, bool percent) {
    return percent ? RoundHalfAway(value * 100.0 / 255.0) : value;
}

std::string MappedInkText(const MappedColor& entry, bool percent) {
    const auto& c = entry.m_cmyk;
    std::string text =
        orv::FormatC("%d,%d,%d,%d", ShownInkValue(c[0], percent), ShownInkValue(c[1], percent),
                     ShownInkValue(c[2], percent), ShownInkValue(c[3], percent));
    for (const MappedInk& ink : entry.m_inks) {
        // The search for the zero stops at the end of the array, so a name that fills all 20 bytes
        // is not read beyond it.
        const std::string name(ink.m_szName.data(),
                               std::find(ink.m_szName.begin(), ink.m_szName.end(), '\0'));
        text += orv::FormatC(",%s:%d", name.c_str(), ShownInkValue(ink.m_nValue, percent));
    }
    return text;
}

// Returns the row and sets the column, or returns -1 with column -1. A point inside a row but
// right of its last column also counts as a miss.
int HitTestMappedRow(const MappedListGeometry& geometry, int x, int y, int& column) {
    column = -1;
    // The loop includes this row, so one row more than rowsPerPage is tested, limited to the last
    // row that exists.
    const int last = std::min(geometry.topRow + geometry.rowsPerPage, geometry.rowCount - 1);
    for (int row = std::max(geometry.topRow, 0); row <= last; ++row) {
        int left = 0, top = 0, right = 0, bottom = 0;
        geometry.rowBounds(row, left, top, right, bottom);
        if (x < left || x >= right || y < top || y >= bottom) {
            continue;
        }
        int edge = left;
        for (std::size_t c = 0; c < geometry.columnWidths.size(); ++c) {
            const int width = geometry.columnWidths[c];
            // Both edges count, so a point on a shared edge goes to the left column: with widths
            // 50 and 30 from 0, x = 50 is column 0.
            if (x >= edge && x <= edge + width) {
                column = static_cast<int>(c);
                return row;
            }
            edge += width;
        }
        return -1;
    }
    return -1;
}

void MappingPreviewSource(int imageWidth, int imageHeight, const MappingBlock* block,
                          MappingPreviewGeometry& g) {
    g.sourceX = 0;
    g.sourceY = 0;
    g.sourceWidth = imageWidth;
    g.sourceHeight = imageHeight;
    if (block == nullptr || block->fullWidth <= 0 || block->fullHeight <= 0) {
        return;
    }
    const double W = block->fullWidth;
    const double H = block->fullHeight;
    // Scales block units to image pixels: a 1000-pixel image on a block 200 wide, with printX 50
    // and shownWidth 100, gives sourceX 250 and sourceWidth 500.
    g.sourceX = RoundHalfAway(imageWidth * block->printX / W);
    g.sourceY = RoundHalfAway(imageHeight * block->printY / H);
    g.sourceWidth = RoundHalfAway(imageWidth * block->shownWidth / W);
    g.sourceHeight = RoundHalfAway(imageHeight * block->shownHeight / H);
}

void CentreMappingPreview(int clientWidth, int clientHeight, int fittedWidth, int fittedHeight,
                          MappingPreviewGeometry& g) {
    g.fittedWidth = fittedWidth;
    g.fittedHeight = fittedHeight;
    g.offsetX = (clientWidth - fittedWidth) / 2;
    g.offsetY = (clientHeight - fittedHeight) / 2;
}

// Keeps the proportions and fills the tighter side. A 400 x 200 source in a 300 x 300 area
// compares 120000 with 60000, so the width is 300, the height 200 * 300 / 400 = 150 and offsetY
// 75. The long long products keep large images from overflowing.
void FitMappingPreview(int clientWidth, int clientHeight, MappingPreviewGeometry& g) {
    const long long sw = g.sourceWidth;
    const long long sh = g.sourceHeight;
    if (sw <= 0 || sh <= 0 || clientWidth <= 0 || clientHeight <= 0) {
        // A fitted size of 0 x 0 marks that there is no preview; MappingClientToImage then returns
        // false instead of dividing by zero.
        CentreMappingPreview(clientWidth, clientHeight, 0, 0, g);
        return;
    }
    // sw / sh > cw / ch, without dividing.
    if (sw * clientHeight > clientWidth * sh) {
        CentreMappingPreview(clientWidth, clientHeight, clientWidth,
                             static_cast<int>(sh * clientWidth / sw), g);
    } else {
        CentreMappingPreview(clientWidth, clientHeight, static_cast<int>(sw * clientHeight / sh),
                             clientHeight, g);
    }
}

// Undoes the fit: takes off the margin, scales to source pixels, then adds the source origin. With
// a 400 x 200 source at the origin fitted to 300 x 150 and offsetY 75, point 150, 150 gives 200,
// 100. Points in the margins are not refused, so the caller has to check the range.
bool MappingClientToImage(const MappingPreviewGeometry& g, int px, int py, int& x, int& y) {
    if (g.fittedWidth <= 0 || g.fittedHeight <= 0) {
        return false;
    }
    y = static_cast<int>(static_cast<double>(py - g.offsetY) / g.fittedHeight * g.sourceHeight) +
        g.sourceY;
    x = static_cast<int>(static_cast<double>(px - g.offsetX) / g.fittedWidth * g.sourceWidth) +
        g.sourceX;
    return true;
}

// Picks white or black to stand out against the colour, by its weighted brightness: pure red gives
// 77 and so white, pure green gives 150 and so black.
void HighlightColour(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) {
    const int grey = static_cast<int>(red * 0.3 + blue * 0.11 + green * 0.59 + 0.5);
    const BYTE v = grey < 127 ? 255 : 0;
    outRed = outGreen = outBlue = v;
}
