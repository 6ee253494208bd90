#pragma once
// Monochrome text rasterising without a window: CTextBitmap puts one line of
// "Arial" text into a caller's byte buffer; CTextRaster draws text into a
// rectangle of a tiled image in a colour, measures it, and wraps it into
// lines of a given width, optionally keeping groups of characters together
// (a group begins at each group character). Text is UTF-8; the characters
// the layout counts are its code points.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/draw/Font.h"
#include "platform/WinTypes.h"

class CTiledImage;

// Text placement flags with the Windows values. Vertical placement applies
// to single-line text only; without DT_SINGLELINE a line feed starts a line.
constexpr UINT DT_TOP = 0x00;
constexpr UINT DT_LEFT = 0x00;
constexpr UINT DT_CENTER = 0x01;
constexpr UINT DT_RIGHT = 0x02;
constexpr UINT DT_VCENTER = 0x04;
constexpr UINT DT_BOTTOM = 0x08;
constexpr UINT DT_SINGLELINE = 0x20;

// String id of the message shown when a line is too wide for a bitmap.
constexpr int kIdsCreateBitmapError = 61500;

namespace orv {

// Where text sizes come from. The fonts answer by default; tests put in
// exact widths.
class ITextMetrics {
public:
    virtual ~ITextMetrics() = default;
    // Extent of the text as one line in the font (null: the default font).
    virtual SIZE Measure(std::string_view utf8, const CFont* font) = 0;
};

}  // namespace orv

// The target of CTextBitmap::RenderText: a buffer of one byte per pixel.
struct TextBitmapParams {
    std::string text;
    int fontHeight = 0;  // 0: default
    int fontWidth = 0;   // 0: default
    int x = 0;           // the text's top-left corner in the target
    int y = 0;
    int targetWidth = 0;   // bytes per row
    int targetHeight = 0;  // rows
    BYTE* target = nullptr;
    int clear = 0;  // 1: the whole target is set to 0 first
};

class CTextBitmap {
public:
    CTextBitmap() = default;
    virtual ~CTextBitmap() = default;

    // Text pixels become 255 and the rest of the text's extent 0, cut at the
    // target's edges. A line 32768 pixels wide or wider is refused with a message.
    void RenderText(TextBitmapParams params);
};

class CTextRaster {
public:
    static constexpr int kMaxGroupChars = 100;

    CTextRaster();
    virtual ~CTextRaster();
    CTextRaster(const CTextRaster&) = delete;
    CTextRaster& operator=(const CTextRaster&) = delete;

    // The caller keeps the font alive while it is selected; null does nothing.
    void SelectFont(const CFont* font);
    COLORREF SetDCTextColor(COLORREF colour);
    void SetBackColor(COLORREF colour);
    // Replaces the source of text sizes (null: the fonts); not owned.
    void SetMetrics(orv::ITextMetrics* metrics) { m_pMetrics = metrics; }

    // One-line extent; (0, 0) for an empty text. font null: the selected font.
    SIZE MeasureString(std::string_view text, const CFont* font);
    // Size of the text laid out in the current wrap width; with both outputs
    // given, lineStarts receives the byte offset of every line.
    SIZE LayoutLines(std::string_view text, const CFont* font, int* lineCount,
                     std::vector<int>* lineStarts);
    SIZE MeasureText(std::string_view text, const CFont* font, int wrapWidth);
    // Draws text into the image rectangle in the colour (0x00BBGGRR; the
    // low byte for 1- and 8-bit images). 1 on success or for an empty text,
    // 0 without image or rectangle. Only pixels inside the image change.
    int RenderLine(CTiledImage* image, std::string_view text, COLORREF colour, const RECT* rect,
                   UINT format);
    // As RenderLine, wrapped to the width when it is above 0 (then 1).
    int DrawTextToImage(CTiledImage* image, std::string_view text, COLORREF colour,
                        const RECT* rect, UINT format, int wrapWidth);
    // Group characters: the first min(count, 100) are kept; returns how many.
    int SetText(const char* characters, int count);
    int IsGroupStart(char32_t character) const;

    int LineHeight() const { return m_nLineHeight; }

protected:
    int m_nMode = 1;  // text is painted in its colour; the rest of the rectangle stays
    COLORREF m_crBack = 0x00FFFFFF;
    COLORREF m_crText = 0;
    int m_nWrapWidth = 0;
    int m_nLineHeight = 0;
    std::array<char, kMaxGroupChars> m_aGroupChars{};
    int m_nGroupCount = 0;

private:
    const CFont* CurrentFont();

    const CFont* m_pFont = nullptr;
    std::unique_ptr<CFont> m_pDefaultFont;
    orv::ITextMetrics* m_pMetrics = nullptr;
};

// The form every caller builds.
class CBufferedTextRaster : public CTextRaster {
public:
    CBufferedTextRaster();
    ~CBufferedTextRaster() override = default;
};

// Text strips: the text in "Arial" of height 200, as one line.
// 1 on success and for an empty text (size 0), 0 when no font is available.
int MeasureTextStrip(std::string_view text, int& height, int& width);
// Replaces buffer with the text's ink (1) in column order: for each column
// from the left, its pixels from the bottom row up, packed eight to a byte
// from the top, (height + 7) / 8 bytes per column.
int RenderTextStrip(std::string_view text, std::vector<BYTE>& buffer, int& height, int& width);
