#pragma once
// Fonts for the monochrome text rasterisers: a face located by name through
// the system's font configuration (with the substitutions for the Windows
// faces the settings and files name), sized the way the text code asks for
// it, measured and drawn without smoothing.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace orv {

struct FontFaceHandle;

// The face actually looked for: "Arial" is Liberation Sans, "Arial Narrow"
// Liberation Sans Narrow, "Times New Roman" Liberation Serif, "Courier New"
// (which colour-card files may name) Liberation Mono, Chinese faces the CJK
// face.
std::string SubstituteFaceName(std::string_view faceName);

// The file text set in the face is drawn from (empty when no font is
// installed). The user's language never chooses it: a face that is not
// installed is drawn in the same stand-in under every locale, and the
// program says so once.
std::string FontFilePath(std::string_view faceName, bool bold = false);

// One character of a UTF-8 text: its code point, byte offset and byte length.
// Invalid bytes read as U+FFFD of length 1.
struct Utf8Char {
    char32_t code = 0;
    int offset = 0;
    int length = 0;
};
std::vector<Utf8Char> SplitUtf8(std::string_view text);

}  // namespace orv

class CFont {
public:
    static constexpr int kDefaultHeight = 16;

    // height > 0: the cell height (ascent + descent) in pixels; < 0: the
    // character height (em); 0: the default. width > 0: the average
    // character width in pixels; 0: the face's own proportions. weight as
    // in the Windows font API (400 normal, 700 bold).
    CFont(std::string_view faceName, int height, int width = 0, int weight = 400);
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // False when no font file could be loaded; such a font measures (0, 0)
    // and draws nothing.
    bool IsValid() const;
    int Ascent() const { return m_ascent; }
    int CellHeight() const { return m_ascent + m_descent; }

    // Extent of the text as one line: the sum of the advances, the cell height.
    SIZE Measure(std::string_view utf8) const;
    // Sets mask bytes to 1 under the text's ink, the cell's top-left at
    // (x, y); mask is width x height bytes, top row first. Nothing is
    // written outside it.
    void Draw(std::string_view utf8, int x, int y, BYTE* mask, int width, int height) const;

private:
    // The face that has a glyph for the character (the CJK face stands in
    // for characters the selected face lacks).
    const orv::FontFaceHandle* FaceFor(char32_t code) const;

    std::unique_ptr<orv::FontFaceHandle> m_face;
    mutable std::unique_ptr<orv::FontFaceHandle> m_fallback;
    mutable bool m_fallbackTried = false;
    int m_height;
    int m_width;
    int m_weight;
    int m_ascent = 0;
    int m_descent = 0;
};
