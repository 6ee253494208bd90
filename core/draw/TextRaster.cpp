/*
 * Lets a font put its ink into a byte mask and then transfers that mask to a caller's byte buffer,
 * to the rows of a tiled image or to a strip of packed bits. Text placed by format flags is first
 * cut into lines and positioned in a mask as large as its rectangle. For wrapped text,
 * DrawTextToImage sets the wrap width, LayoutLines turns it into line starts and a line height,
 * and each piece goes through RenderLine. Wrap width and line height are members shared by these
 * calls, so calls on one raster must not overlap.
 */
#include "core/draw/TextRaster.h"

#include <algorithm>
#include <cstring>

#include "core/tiles/TiledImage.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace {

// Bitmaps larger than this are refused rather than allocated.
constexpr std::int64_t kMaxBitmapPixels = std::int64_t{1} << 28;

// Cuts at line feeds and drops one carriage return from the end of each line, so "a\r\nb\n" gives
// "a", "b" and an empty third line. With DT_SINGLELINE the text stays whole, line feeds included.
// The pieces are views into text, which must outlive them.
std::vector<std::string_view> LinesOf(std::string_view text, UINT format) {
    std::vector<std::string_view> lines;
    if ((format & DT_SINGLELINE) != 0) {
        lines.push_back(text);
        return lines;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (nl == std::string_view::npos) {
            return lines;
        }
        start = nl + 1;
    }
}

// Draws the text's ink into a w x h mask placed by the format.
void DrawFormatted(const CFont& font, std::string_view text, UINT format, BYTE* mask, int w,
                   int h) {
    const int cell = font.CellHeight();
    int top = 0;
    if ((format & DT_SINGLELINE) != 0) {
        // In a mask 100 rows high a cell of 40 starts at row 30 when centred and at row 60 at the
        // bottom. A cell higher than the mask can make top negative.
        if ((format & DT_VCENTER) != 0) {
            top = (h - cell) / 2;
        } else if ((format & DT_BOTTOM) != 0) {
            top = h - cell;
        }
    }
    const std::vector<std::string_view> lines = LinesOf(text, format);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const int width = font.Measure(lines[k]).cx;
        int x = 0;
        if ((format & DT_CENTER) != 0) {
            x = (w - width) / 2;
        } else if ((format & DT_RIGHT) != 0) {
            x = w - width;
        }
        font.Draw(lines[k], x, top + static_cast<int>(k) * cell, mask, w, h);
    }
}

}  // namespace

// ---- One line into a byte buffer -------------------------------------------------------------

void CTextBitmap::RenderText(TextBitmapParams p) {
    if (p.target == nullptr || p.targetWidth <= 0 || p.targetHeight <= 0) {
        return;
    }
    // The target is cleared before the font and the extent are checked, so it is blank even when a
    // later check ends the call.
    if (p.clear == 1) {
        std::memset(p.target, 0, static_cast<std::size_t>(p.targetWidth) * p.targetHeight);
    }
    const CFont font("Arial", p.fontHeight, p.fontWidth, 400);
    if (!font.IsValid()) {
        return;
    }
    const SIZE size = font.Measure(p.text);
    if (size.cx >= 32768) {
        ShowMessageBox(LoadString(kIdsCreateBitmapError));
        return;
    }
    // A huge font height makes a tall bitmap however narrow the text; one
    // that cannot be made ends the call like a failed bitmap.
    if (size.cx <= 0 || size.cy <= 0 || std::int64_t{size.cx} * size.cy > kMaxBitmapPixels) {
        return;
    }
    // The mask has the measured extent, so its rows are size.cx bytes apart while those of the
    // target are targetWidth apart.
    std::vector<BYTE> mask(static_cast<std::size_t>(size.cx) * size.cy, 0);
    font.Draw(p.text, 0, 0, mask.data(), size.cx, size.cy);
    // Only the part of the text's extent that lies inside the target is copied.
    const int x0 = std::max(p.x, 0);
    const int y0 = std::max(p.y, 0);
    // The sums are made in 64 bits because a large p.x or p.y plus the extent can exceed an int;
    // cut to the target they fit again.
    const int x1 =
        static_cast<int>(std::min<std::int64_t>(std::int64_t{p.x} + size.cx, p.targetWidth));
    const int y1 =
        static_cast<int>(std::min<std::int64_t>(std::int64_t{p.y} + size.cy, p.targetHeight));
    // A corner outside the target shifts the reading: with p.x = -5 copying starts at target
    // column 0 and mask column 5. When the text misses the target altogether, the bounds cross and
    // nothing is copied.
    for (int y = y0; y < y1; ++y) {
        const BYTE* src = mask.data() + static_cast<std::size_t>(y - p.y) * size.cx;
        BYTE* dst = p.target + static_cast<std::size_t>(y) * p.targetWidth;
        for (int x = x0; x < x1; ++x) {
            dst[x] = src[x - p.x] != 0 ? 255 : 0;
        }
    }
}

// ---- Text into an image ------------------------------------------------------------------------

CTextRaster::CTextRaster() = default;
CTextRaster::~CTextRaster() = default;

CBufferedTextRaster::CBufferedTextRaster() {
    m_nWrapWidth = 0;
    m_nLineHeight = 0;
    m_nGroupCount = 0;
}

// A selected font takes precedence in CurrentFont from then on; passing null later does not bring
// the default font back.
void CTextRaster::SelectFont(const CFont* font) {
    if (font != nullptr) {
        m_pFont = font;
    }
}

// Returns the old colour so that a caller can put it back. RenderLine takes its colour as an
// argument and does not read this one.
COLORREF CTextRaster::SetDCTextColor(COLORREF colour) {
    const COLORREF previous = m_crText;
    m_crText = colour;
    return previous;
}

void CTextRaster::SetBackColor(COLORREF colour) {
    m_crBack = colour;
}

// The default font is made on first need and kept for the life of the raster, so the pointer stays
// valid between calls. A selected font is not owned.
const CFont* CTextRaster::CurrentFont() {
    if (m_pFont != nullptr) {
        return m_pFont;
    }
    if (!m_pDefaultFont) {
        m_pDefaultFont = std::make_unique<CFont>("Arial", 0);
    }
    return m_pDefaultFont.get();
}

SIZE CTextRaster::MeasureString(std::string_view text, const CFont* font) {
    if (text.empty()) {
        return SIZE{};
    }
    // A null font is replaced here, so m_pMetrics receives the selected or default font and not
    // null.
    const CFont* f = font != nullptr ? font : CurrentFont();
    return m_pMetrics != nullptr ? m_pMetrics->Measure(text, f) : f->Measure(text);
}

// Measures character by character, joins characters into units that stay together, then fills the
// lines greedily. A line's width is the sum of its characters' widths. With wrapping off the text
// is measured as one line, lineCount stays 0 and lineStarts stays empty.
SIZE CTextRaster::LayoutLines(std::string_view text, const CFont* font, int* lineCount,
                              std::vector<int>* lineStarts) {
    const int wrap = m_nWrapWidth;
    const bool wantStarts = lineCount != nullptr && lineStarts != nullptr;
    if (lineCount != nullptr) {
        *lineCount = 0;
    }
    if (wantStarts) {
        lineStarts->clear();
    }
    if (wrap <= 0) {
        return MeasureString(text, font);
    }
    const std::vector<orv::Utf8Char> chars = orv::SplitUtf8(text);
    if (chars.empty()) {
        return SIZE{};
    }
    struct Unit {
        int start;
        long width;
    };
    std::vector<Unit> units;
    // With a space as the group character and characters 10 wide, "ab cd" gives the units "ab" of
    // 20 and " cd" of 30: the group character leads its unit. Without group characters each
    // character is a unit of its own.
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const SIZE s = MeasureString(text.substr(static_cast<std::size_t>(chars[i].offset),
                                                 static_cast<std::size_t>(chars[i].length)),
                                     font);
        // Holds the tallest character this object has laid out; DrawTextToImage reads it after the
        // layout as the distance between lines.
        m_nLineHeight = std::max(m_nLineHeight, static_cast<int>(s.cy));
        const bool newUnit = m_nGroupCount == 0 || i == 0 || IsGroupStart(chars[i].code) != 0;
        if (newUnit) {
            units.push_back(Unit{chars[i].offset, s.cx});
        } else {
            units.back().width += s.cx;
        }
        // No line has been counted yet, so DrawTextToImage draws nothing at such a width.
        if (i == 0 && wrap < s.cx) {
            return SIZE{};  // not even the first character fits
        }
    }
    long widest = 0;
    int lines = 0;
    auto addLine = [&](int start, long width) {
        widest = std::max(widest, width);
        ++lines;
        if (wantStarts) {
            lineStarts->push_back(start);
        }
    };
    // A unit wider than the wrap width takes a line of its own, after the
    // open line, and counts as the wrap width.
    int open = -1;
    long openWidth = 0;
    // open is the byte offset where the line being filled starts, -1 when there is none. Units of
    // 20 and 30 starting at bytes 0 and 2 share one line at a wrap width of 50; at 40 they make
    // two lines starting at 0 and 2, and widest is 30.
    for (const Unit& u : units) {
        if (u.width > wrap) {
            if (open >= 0) {
                addLine(open, openWidth);
                open = -1;
            }
            addLine(u.start, wrap);
            continue;
        }
        if (open < 0) {
            open = u.start;
            openWidth = u.width;
        } else if (openWidth + u.width <= wrap) {
            openWidth += u.width;
        } else {
            addLine(open, openWidth);
            open = u.start;
            openWidth = u.width;
        }
    }
    // The last open line has no following unit to close it.
    if (open >= 0) {
        addLine(open, openWidth);
    }
    if (lineCount != nullptr) {
        *lineCount = lines;
    }
    return SIZE{static_cast<LONG>(widest), static_cast<LONG>(std::int64_t{m_nLineHeight} * lines)};
}

// Lends its width to LayoutLines through the member and then puts back 0, which leaves a later
// direct call of LayoutLines unwrapped.
SIZE CTextRaster::MeasureText(std::string_view text, const CFont* font, int wrapWidth) {
    m_nWrapWidth = wrapWidth;
    const SIZE size = LayoutLines(text, font, nullptr, nullptr);
    m_nWrapWidth = 0;
    return size;
}

int CTextRaster::RenderLine(CTiledImage* image, std::string_view text, COLORREF colour,
                            const RECT* rect, UINT format) {
    if (image == nullptr || rect == nullptr) {
        return 0;
    }
    if (text.empty()) {
        return 1;
    }
    // The corners of the rectangle may come in either order.
    const int left = std::min(rect->left, rect->right);
    const int top = std::min(rect->top, rect->bottom);
    const std::int64_t w = std::int64_t{std::max(rect->left, rect->right)} - left;
    const std::int64_t h = std::int64_t{std::max(rect->top, rect->bottom)} - top;
    if (w <= 0 || h <= 0 || w * h > kMaxBitmapPixels) {
        return 0;
    }
    // The mask covers the whole rectangle, also the part outside the image, so centring does not
    // depend on where the image ends.
    std::vector<BYTE> mask(static_cast<std::size_t>(w * h), 0);
    DrawFormatted(*CurrentFont(), text, format, mask.data(), static_cast<int>(w),
                  static_cast<int>(h));
    if (!image->m_pTiles) {
        return 1;
    }
    const int bpp = image->m_nBits == 24 ? 3 : 1;
    const BYTE bgr[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + w, image->m_nWidth);
    if (x0 >= x1) {
        return 1;
    }
    const int n = static_cast<int>(x1 - x0);
    std::vector<BYTE> row(static_cast<std::size_t>(n) * bpp);
    for (std::int64_t i = 0; i < h; ++i) {
        const std::int64_t y = top + i;
        if (y < 0 || y >= image->m_nHeight) {
            continue;
        }
        // Skips the mask columns left of the image: for a rectangle starting at -3 the row's ink
        // is read from mask column 3.
        const BYTE* ink = mask.data() + i * w + (x0 - left);
        if (std::none_of(ink, ink + n, [](BYTE b) { return b != 0; })) {
            continue;
        }
        // The segment is read first because it is written back whole; pixels without ink keep
        // their values that way.
        image->GetRowSegment(row.data(), static_cast<int>(y), static_cast<int>(x0), n);
        for (int k = 0; k < n; ++k) {
            if (ink[k] == 0) {
                continue;
            }
            if (bpp == 3) {
                std::memcpy(&row[static_cast<std::size_t>(k) * 3], bgr, 3);
            } else {
                row[k] = GetRValue(colour);
            }
        }
        image->PutRowSegment(row.data(), static_cast<int>(y), static_cast<int>(x0), n);
    }
    return 1;
}

int CTextRaster::DrawTextToImage(CTiledImage* image, std::string_view text, COLORREF colour,
                                 const RECT* rect, UINT format, int wrapWidth) {
    m_nWrapWidth = wrapWidth;
    if (wrapWidth <= 0 || image == nullptr || rect == nullptr) {
        const int r = RenderLine(image, text, colour, rect, format);
        m_nWrapWidth = 0;
        return r;
    }
    int count = 0;
    std::vector<int> starts;
    // The null font stands for the selected one, which RenderLine also draws with, so widths and
    // drawing agree.
    LayoutLines(text, nullptr, &count, &starts);
    const int top = std::min(rect->top, rect->bottom);
    const int bottom = std::max(rect->top, rect->bottom);
    for (int i = 0; i < count; ++i) {
        // With the top at 10 and a line height of 20 the third line starts at row 50.
        const std::int64_t lineTop = top + std::int64_t{i} * m_nLineHeight;
        if (lineTop >= bottom) {
            break;  // the lines below the rectangle are not drawn
        }
        // Each piece runs up to the next line's start, the last one to the end of the text.
        const std::size_t from = static_cast<std::size_t>(starts[i]);
        const std::size_t to =
            i + 1 < count ? static_cast<std::size_t>(starts[i + 1]) : text.size();
        const RECT line{rect->left, static_cast<LONG>(lineTop), rect->right, bottom};
        RenderLine(image, text.substr(from, to - from), colour, &line, format);
    }
    m_nWrapWidth = 0;
    return 1;
}

// A null pointer or a count of 0 or less stores nothing and so switches grouping off. Bytes past
// m_nGroupCount may remain from an earlier call; IsGroupStart does not read them.
int CTextRaster::SetText(const char* characters, int count) {
    const int n = characters == nullptr ? 0 : std::clamp(count, 0, kMaxGroupChars);
    std::copy(characters, characters + n, m_aGroupChars.begin());
    m_nGroupCount = n;
    return n;
}

// Compares the code point with each stored byte taken as a number from 0 to 255, so a code point
// above 255 does not start a group.
int CTextRaster::IsGroupStart(char32_t character) const {
    for (int i = 0; i < m_nGroupCount; ++i) {
        if (character == static_cast<unsigned char>(m_aGroupChars[i])) {
            return 1;
        }
    }
    return 0;
}

// ---- Text strips -----------------------------------------------------------------------------

namespace {

constexpr int kStripFontHeight = 200;

}  // namespace

int MeasureTextStrip(std::string_view text, int& height, int& width) {
    height = 0;
    width = 0;
    if (text.empty()) {
        return 1;
    }
    const CFont font("Arial", kStripFontHeight);
    if (!font.IsValid()) {
        return 0;
    }
    const SIZE s = font.Measure(text);
    height = s.cy;
    width = s.cx;
    return 1;
}

int RenderTextStrip(std::string_view text, std::vector<BYTE>& buffer, int& height, int& width) {
    buffer.clear();
    if (MeasureTextStrip(text, height, width) == 0) {
        return 0;
    }
    // An empty text ends here as a success with an empty buffer.
    if (width <= 0 || height <= 0) {
        return 1;
    }
    if (std::int64_t{width} * height > kMaxBitmapPixels) {
        return 0;
    }
    const CFont font("Arial", kStripFontHeight);
    std::vector<BYTE> mask(static_cast<std::size_t>(width) * height, 0);
    DrawFormatted(font, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, mask.data(), width, height);
    // Rounds up to whole bytes: a height of 20 takes 3 bytes per column, and the last 4 bits of
    // the third stay 0.
    const int column = (height + 7) / 8;
    buffer.assign(static_cast<std::size_t>(width) * column, 0);
    for (int x = 0; x < width; ++x) {
        BYTE* out = buffer.data() + static_cast<std::size_t>(x) * column;
        // k counts rows from the bottom, so k = 0 sets 0x80 in byte 0 and k = 9 sets 0x40 in byte
        // 1.
        for (int k = 0; k < height; ++k) {
            const int y = height - 1 - k;
            if (mask[static_cast<std::size_t>(y) * width + x] != 0) {
                out[k / 8] |= static_cast<BYTE>(0x80 >> (k % 8));
            }
        }
    }
    return 1;
}
