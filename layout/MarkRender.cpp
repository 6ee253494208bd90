/*
 * Renders print marks into 8-bit indexed pages and saves them as colour-card pages. Both renderers
 * run the same course: measure all the text first, since the page size depends on it, write the
 * resulting size in millimetres into the caller's layout, prepare the page, then draw with the
 * same wrap width and save. Text marks stack their lines downwards, while colour bars set
 * captioned patches in a grid whose line length is fitted to the layout. A page's bytes are
 * indices into its own colour entries, and the ink list saved with it gives the meaning of each
 * entry's channels.
 */
#include "layout/MarkRender.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/draw/Font.h"
#include "core/draw/TextRaster.h"
#include "core/ops/ColorPlates.h"
#include "imageio/ImageFile.h"
#include "imageio/XjsCardArea.h"
#include "layout/InkCombination.h"
#include "layout/PrintBlock.h"

namespace {

// Palette indices of a mark page: text and background.
constexpr int kBlackEntry = 254;
// Patches of a colour bar take the entries from 0 up, at most 254 of them, so they end at 253 and
// leave these two alone.
constexpr int kWhiteEntry = 255;

// A point font sized in tenths of a point, made for the screen's 96 dpi.
std::unique_ptr<CFont> MarkFont(double sizeMm) {
    // The factor is ten times the 300 dpi pixels of a millimetre, and 720 is the tenths of a point
    // in an inch. A size of 3 mm gives 354 tenths and an em of 47 pixels; a size of 0 still gets
    // an em of 1.
    const int tenths = MarkRound(sizeMm * 118.11023622047244);
    const int em = static_cast<int>(tenths * 96.0 / 720.0 + 0.5);
    return std::make_unique<CFont>("Arial Narrow", -std::max(em, 1));
}

// A white 8-bit page whose palette is black but for the text and background
// entries; both carry the channels of the ink list, the text 100 % of black
// ink (ink 4). A list without black ink puts the text on its fourth channel.
void PreparePage(CColorPlates& page, int width, int height, std::span<const BYTE> inkList) {
    // The first byte of an ink list is its count and the ink numbers follow. The count is capped
    // by the bytes present, so the loop below stays inside a short list.
    const int inks = inkList.empty() ? 0 : std::min<int>(inkList[0], int(inkList.size()) - 1);
    std::size_t textChannel = 3;
    for (int i = 0; i < inks; ++i) {
        if (inkList[static_cast<std::size_t>(i) + 1] == 4) {
            textChannel = static_cast<std::size_t>(i);
            break;
        }
    }
    page.CreateFilled(width, height, 8, kWhiteEntry);
    page.m_nDpi = 300;
    for (int i = 0; i < 256; ++i) {
        page.m_pPalette[i] = RGBQUAD{0, 0, 0, 0};
    }
    PlateColorEntry& black = page.m_aColorEntries[kBlackEntry];
    black = PlateColorEntry{0, 0, 0, 0, 0, {}};
    black.channels = static_cast<BYTE>(inks);
    // The amount goes to the position of ink 4 in the list, not to a fixed place: for the list 2,
    // 4, 1 that is channel 0.
    black.amounts[textChannel] = 100;
    PlateColorEntry& white = page.m_aColorEntries[kWhiteEntry];
    white = PlateColorEntry{255, 255, 255, 0, 0, {}};
    white.channels = static_cast<BYTE>(inks);
    page.m_pPalette[kWhiteEntry] = RGBQUAD{255, 255, 255, 0};
}

// Saves the page with its recipes and ink list as a colour-card page.
int SaveCardPage(const std::filesystem::path& path, CColorPlates& page,
                 std::span<const BYTE> inkList) {
    CImageFile codec;
    codec.m_bShowProgress = 0;
    XjsCardArea& card = codec.m_card;
    // The entries are copied as raw bytes, so a change to the size of PlateColorEntry has to stop
    // the build here.
    static_assert(sizeof(PlateColorEntry) == kXjsColourEntryBytes);
    std::memcpy(card.colourTable.data(), page.m_aColorEntries.data(), card.colourTable.size());
    // Clearing first leaves zeros behind a list shorter than the card's array; a longer one is cut
    // to fit.
    card.inkList = {};
    std::copy_n(inkList.begin(), std::min(inkList.size(), card.inkList.size()),
                card.inkList.begin());
    card.kind = 2;
    card.flag = 0;
    codec.SaveImage(path, page, 0);
    return 1;
}

}  // namespace

ColorBarLayout ColorBarLayoutOf(const PrintBlock& b) {
    ColorBarLayout r;
    r.patchWidth = static_cast<std::uint32_t>(b.m_nBarPatchWidth);
    r.patchHeight = static_cast<std::uint32_t>(b.m_nBarPatchHeight);
    r.fontSize = static_cast<std::uint32_t>(b.m_nBarFontSize);
    r.patchSpace = static_cast<std::uint32_t>(b.m_nBarPatchSpace);
    r.labelSpace = static_cast<std::uint32_t>(b.m_nBarLabelSpace);
    r.length = static_cast<std::uint32_t>(b.m_nBarLength);
    r.vertical = b.m_bBarVertical;
    r.width = static_cast<std::uint32_t>(b.m_nBarWidth);
    r.height = static_cast<std::uint32_t>(b.m_nBarHeight);
    r.numbered = b.m_bBarNumbered;
    return r;
}

// Only the length, direction, size and numbering go back to the block. Its patch, font and spacing
// values stay as they are, so changing those in the layout has no effect here.
void StoreColorBarLayout(PrintBlock& b, const ColorBarLayout& r) {
    b.m_nBarLength = static_cast<std::int32_t>(r.length);
    b.m_bBarVertical = r.vertical;
    b.m_nBarWidth = static_cast<std::int32_t>(r.width);
    b.m_nBarHeight = static_cast<std::int32_t>(r.height);
    b.m_bBarNumbered = r.numbered;
}

// ---- Text marks ---------------------------------------------------------------------------------

int RenderMarkText(const std::filesystem::path& path, const char* text, std::string_view separator,
                   MarkTextLayout* layout) {
    if (text == nullptr || layout == nullptr) {
        return 0;
    }
    std::string copy(text);
    // An empty separator is skipped because it would be found at the same place again and again,
    // and the loop would not end.
    if (!separator.empty()) {
        for (std::size_t at = copy.find(separator); at != std::string::npos;
             at = copy.find(separator, at + separator.size())) {
            // Overwriting in place keeps the buffer's length. With the separator {NL}, A{NL}{NL}B
            // becomes A, eight NULs and B, which the line scan reads as two lines; the empty one
            // between them is dropped.
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(at), separator.size(), '\0');
        }
    }
    return RenderMarkTextLines(path, std::span(copy.data(), copy.size()), layout);
}

int RenderMarkTextLines(const std::filesystem::path& path, std::span<const char> buffer,
                        MarkTextLayout* layout) {
    if (layout == nullptr) {
        return 0;
    }
    std::vector<std::string_view> lines;
    for (std::size_t i = 0; i < buffer.size();) {
        if (buffer[i] == '\0') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < buffer.size() && buffer[j] != '\0') {
            ++j;
        }
        // The views point into the caller's buffer, which must stay unchanged until drawing is
        // done. The last line needs no closing NUL.
        lines.emplace_back(buffer.data() + i, j - i);
        i = j;
    }
    if (lines.empty()) {
        return 0;
    }
    // Declared before the raster, which gets only a plain pointer to it, so the font is destroyed
    // after the raster.
    const auto font = MarkFont(layout->fontSize);
    CBufferedTextRaster raster;
    raster.SelectFont(font.get());
    const int wrap = MarkMmToPixels(layout->wrapWidth);
    const int gap = MarkMmToPixels(layout->lineGap);
    std::vector<SIZE> sizes;
    int width = 0;
    int height = 0;
    for (std::string_view line : lines) {
        const SIZE s = raster.MeasureText(line, nullptr, wrap);
        sizes.push_back(s);
        width = std::max<int>(width, s.cx);
        // The gap counts below the last line too. Two lines of 40 pixels with a 1 mm gap (12
        // pixels) make 104 pixels, reported as 9 mm.
        height += s.cy + gap;
    }
    // Written ahead of the size test, so the caller sees the measured size even when no page is
    // made.
    layout->renderedWidth = static_cast<std::uint32_t>(MarkRound(width / kMarkPixelsPerMm));
    layout->renderedHeight = static_cast<std::uint32_t>(MarkRound(height / kMarkPixelsPerMm));
    if (width < 1 || height < 1) {
        return 0;  // a text of blanks in a font that was not found
    }
    CColorPlates page;
    static constexpr BYTE kInks[] = {4, 1, 2, 3, 4};
    PreparePage(page, width, height, kInks);
    int y = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Steps down by the same heights and gap that were summed above, so the boxes exactly fill
        // the page height.
        const RECT box{0, y, sizes[i].cx, y + sizes[i].cy};
        raster.DrawTextToImage(&page, lines[i], kBlackEntry, &box, DT_LEFT, wrap);
        y += sizes[i].cy + gap;
    }
    return SaveCardPage(path, page, kInks);
}

// ---- Colour-card bars ---------------------------------------------------------------------------

std::string GetCardEntryInkText(std::span<const BYTE> records, int entry, const CardInkNames* names,
                                std::span<const BYTE> inkList) {
    // Requiring 256 full records puts every entry that passes the range test inside the buffer.
    if (names == nullptr || inkList.empty() || entry < 0 || entry > 255 ||
        records.size() < 256 * static_cast<std::size_t>(kXjsColourEntryBytes)) {
        return {};
    }
    const int n = std::min<int>(inkList[0], std::min<int>(kXjsMaxInks, int(inkList.size()) - 1));
    std::vector<short> values(static_cast<std::size_t>(std::max(n, 0)));
    std::vector<short> inks(values.size());
    const BYTE* record = records.data() + static_cast<std::size_t>(entry) * kXjsColourEntryBytes;
    for (int i = 0; i < n; ++i) {
        // A record holds five bytes before its ink amounts, which stand in the order of the ink
        // list.
        values[static_cast<std::size_t>(i)] = record[5 + i];
        inks[static_cast<std::size_t>(i)] = inkList[static_cast<std::size_t>(i) + 1];
    }
    return FormatInkCombination(values, inks, names->name);
}

int RenderColorCardBlock(const std::filesystem::path& path, ColorBarLayout* layout,
                         const CardInkNames* names, const XjsCardArea* chart) {
    if (layout == nullptr || chart == nullptr) {
        return 0;
    }
    // The chart's `extra` bytes serve as the patch list: a count, then one record number per
    // patch.
    return RenderColorCardLabels(path, layout, names, chart->colourTable, chart->extra,
                                 chart->inkList);
}

int RenderColorCardLabels(const std::filesystem::path& path, ColorBarLayout* p,
                          const CardInkNames* names, std::span<const BYTE> records,
                          std::span<const BYTE> patches, std::span<const BYTE> inkList) {
    if (p == nullptr || names == nullptr || records.empty() || patches.empty() || inkList.empty()) {
        return 0;
    }
    // The count is a byte: a page of more than 127 patches is no negative
    // count, and a bar holds at most 254 (254 and 255 are its text colours).
    const int n = std::min<int>({patches[0], 254, static_cast<int>(patches.size()) - 1});
    const int inkCount = std::min<int>({inkList[0], kXjsMaxInks, int(inkList.size()) - 1});
    if (n < 1 || p->patchWidth == 0) {
        return 0;
    }
    std::vector<std::string> captions;
    for (int i = 1; i <= n; ++i) {
        const std::string text =
            GetCardEntryInkText(records, patches[static_cast<std::size_t>(i)], names, inkList);
        if (p->numbered != 0) {
            char head[16];
            // Numbers start at 1, so the patch on page entry 0 is captioned [01].
            std::snprintf(head, sizeof head, "[%02d] ", i);
            captions.push_back(head + text);
        } else {
            captions.push_back(text);
        }
    }
    const auto font = MarkFont(p->fontSize);
    CBufferedTextRaster raster;
    raster.SelectFont(font.get());
    const std::string breaks = names->initials ? names->initials() : std::string();
    // Set before any caption is measured, so measuring and drawing work with the same letters.
    raster.SetText(breaks.data(), static_cast<int>(breaks.size()));
    const int pw = MarkMmToPixels(p->patchWidth);
    int lh = 0;
    for (const std::string& c : captions) {
        // The tallest caption sets the height for all cells, which keeps the grid regular.
        lh = std::max<int>(lh, raster.MeasureText(c, nullptr, pw).cy);
    }
    const std::uint32_t cellW = p->patchWidth;
    const std::uint32_t cellH = p->patchHeight + p->labelSpace +
                                static_cast<std::uint32_t>(MarkRound(lh / kMarkPixelsPerMm));
    const std::uint32_t s = p->patchSpace;
    const auto count = static_cast<std::uint32_t>(n);
    std::uint32_t k = count;
    const std::uint32_t along = p->vertical != 0 ? cellH : cellW;
    const std::uint32_t across = p->vertical != 0 ? cellW : cellH;
    std::uint32_t length = count * (along + s) - s;
    // Starts with all patches on one line and takes off one cell and its space until the line
    // fits. Ten patches 20 mm wide with 5 mm between them need 245 mm; for a length of 100 mm six
    // are taken off, leaving k = 4 and 95 mm. At least one patch stays, even if it is longer than
    // the length allows.
    while (length > p->length && k > 1) {
        length -= along + s;
        --k;
    }
    // Rounds up so that a partly filled last line counts: ten patches at four a line make three
    // lines.
    const std::uint32_t lines = (count + k - 1) / k;
    const std::uint32_t breadth = lines * (across + s) - s;
    p->width = p->vertical != 0 ? breadth : length;
    p->height = p->vertical != 0 ? length : breadth;

    CColorPlates page;
    PreparePage(page, static_cast<int>(p->width * kMarkPixelsPerMm),
                static_cast<int>(p->height * kMarkPixelsPerMm),
                inkList.first(static_cast<std::size_t>(inkCount) + 1));
    const int PW = pw;
    const int PH = MarkMmToPixels(p->patchHeight);
    const int LS = MarkMmToPixels(p->labelSpace);
    const int S = MarkMmToPixels(s);
    const int CH = MarkMmToPixels(cellH);
    std::vector<BYTE> fill(static_cast<std::size_t>(PW) * static_cast<std::size_t>(PH));
    std::vector<short> values(static_cast<std::size_t>(inkCount));
    std::vector<short> inks(values.size());
    for (int i = 0; i < inkCount; ++i) {
        inks[static_cast<std::size_t>(i)] = inkList[static_cast<std::size_t>(i) + 1];
    }
    int x = 0;
    int y = 0;
    for (int f = 0; f < n; ++f) {
        // `entry` selects the chart's record, while `f` is the entry on the new page. With a patch
        // list of 2, 17, 40 the recipes of records 17 and 40 move to page entries 0 and 1, and the
        // patch pixels hold 0 and 1.
        const BYTE entry = patches[static_cast<std::size_t>(f) + 1];
        const BYTE* record =
            records.data() + static_cast<std::size_t>(entry) * kXjsColourEntryBytes;
        for (int i = 0; i < inkCount; ++i) {
            values[static_cast<std::size_t>(i)] = record[5 + i];
        }
        AddInkCombination(values, inks, page, f);
        std::fill(fill.begin(), fill.end(), static_cast<BYTE>(f));
        page.PutRect(x, y, PW, PH, fill.data());
        const RECT box{x, y + PH + LS, x + PW, y + PH + LS + lh};
        raster.DrawTextToImage(&page, captions[static_cast<std::size_t>(f)], kBlackEntry, &box,
                               DT_LEFT, PW);
        // With k = 4 a line ends after f = 3 and f = 7. A horizontal bar then returns to the left
        // edge and goes down one cell; a vertical one returns to the top and moves right by a
        // patch width and space.
        const bool lineEnds = static_cast<std::uint32_t>(f + 1) % k == 0;
        if (p->vertical == 0) {
            x += PW + S;
            if (lineEnds) {
                x = 0;
                y += CH + S;
            }
        } else {
            y += CH + S;
            if (lineEnds) {
                y = 0;
                x += PW + S;
            }
        }
    }
    // Saves the same shortened list the page was prepared with, so the entries' channels and the
    // stored inks keep the same order.
    return SaveCardPage(path, page, inkList.first(static_cast<std::size_t>(inkCount) + 1));
}
