#include "core/draw/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace orv {

namespace {

constexpr std::string_view kCjkFace = "WenQuanYi Micro Hei";

struct LibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

struct FontFile {
    std::string path;
    int index = 0;
};

bool IsCjkFaceName(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) {
        return true;
    }
    static const char* const kNames[] = {
        "SimSun",  "NSimSun", "SimHei",   "KaiTi", "FangSong",
        "YaHei",   "MingLiU", "PMingLiU", "DFKai", "STSong",
        "STHeiti", "STKaiti", "YouYuan",  "LiSu",  "Microsoft JhengHei"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return name.find(n) != std::string_view::npos; });
}

// Font files by (face, bold); fontconfig is asked once per pair.
std::optional<FontFile> Locate(const std::string& face, bool bold) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, std::optional<FontFile>> cache;
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(face, bold);
    if (auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    // The program's own configuration, released at exit, rather than the
    // library's process-wide default.
    static const std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
    std::optional<FontFile> found;
    PatternPtr pattern(FcPatternCreate());
    if (pattern && config) {
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(face.c_str()));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
        FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        PatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
        FcChar8* file = nullptr;
        int index = 0;
        if (match && FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
            found = FontFile{reinterpret_cast<const char*>(file), index};
        }
    }
    cache.emplace(key, found);
    return found;
}

}  // namespace

// A FreeType library with one face; the face goes before the library.
struct FontFaceHandle {
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;

    static std::unique_ptr<FontFaceHandle> Open(const std::string& faceName, bool bold) {
        const std::optional<FontFile> file = Locate(faceName, bold);
        if (!file) {
            return nullptr;
        }
        auto h = std::make_unique<FontFaceHandle>();
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            return nullptr;
        }
        h->library.reset(lib);
        FT_Face face = nullptr;
        if (FT_New_Face(lib, file->path.c_str(), file->index, &face) != 0) {
            return nullptr;
        }
        h->face.reset(face);
        return h;
    }

    // Sizes the face for a cell height (or em height when negative) and an
    // average width; returns the ascent and descent in pixels.
    void SetSize(int height, int width, int& ascent, int& descent) const {
        FT_Face f = face.get();
        const double upem = f->units_per_EM > 0 ? f->units_per_EM : 1000;
        double asc = f->ascender;
        double desc = -f->descender;
        double avg = 0;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
            os2 != nullptr && os2->version != 0xFFFF) {
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                asc = os2->usWinAscent;
                desc = os2->usWinDescent;
            }
            avg = os2->xAvgCharWidth;
        }
        if (asc + desc <= 0) {
            asc = upem * 0.9;
            desc = upem * 0.2;
        }
        double ppem = 0;
        if (height > 0) {
            ppem = height * upem / (asc + desc);
            ascent = static_cast<int>(std::lround(asc * ppem / upem));
            descent = height - ascent;
        } else {
            ppem = height < 0 ? -height : CFont::kDefaultHeight * upem / (asc + desc);
            ascent = static_cast<int>(std::lround(asc * ppem / upem));
            descent = static_cast<int>(std::lround(desc * ppem / upem));
        }
        const double xppem = width > 0 && avg > 0 ? width * upem / avg : ppem;
        FT_Set_Char_Size(f, static_cast<FT_F26Dot6>(std::lround(xppem * 64)),
                         static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72);
    }
};

std::string SubstituteFaceName(std::string_view faceName) {
    // Files and settings may hold a face name in any case (some upper-case
    // whole lines), as the Windows font mapper accepts.
    const auto same = [faceName](std::string_view known) {
        return faceName.size() == known.size() &&
               std::equal(faceName.begin(), faceName.end(), known.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (same("Arial")) {
        return "Liberation Sans";
    }
    if (same("Arial Narrow")) {
        return "Liberation Sans Narrow";
    }
    if (IsCjkFaceName(faceName)) {
        return std::string(kCjkFace);
    }
    return std::string(faceName);
}

std::vector<Utf8Char> SplitUtf8(std::string_view text) {
    std::vector<Utf8Char> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n;) {
        const unsigned char c = s[i];
        int len = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
        char32_t code = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        if (!ok) {
            len = 1;
            code = 0xFFFD;
        }
        out.push_back(Utf8Char{code, i, len});
        i += len;
    }
    return out;
}

}  // namespace orv

CFont::CFont(std::string_view faceName, int height, int width, int weight)
    : m_face(orv::FontFaceHandle::Open(orv::SubstituteFaceName(faceName), weight >= 600)),
      m_height(height),
      m_width(width),
      m_weight(weight) {
    if (m_face) {
        m_face->SetSize(height, width, m_ascent, m_descent);
    }
}

CFont::~CFont() = default;

bool CFont::IsValid() const {
    return m_face != nullptr;
}

const orv::FontFaceHandle* CFont::FaceFor(char32_t code) const {
    if (FT_Get_Char_Index(m_face->face.get(), code) != 0) {
        return m_face.get();
    }
    if (!m_fallbackTried) {
        m_fallbackTried = true;
        m_fallback = orv::FontFaceHandle::Open(std::string(orv::kCjkFace), m_weight >= 600);
        if (m_fallback) {
            int a = 0;
            int d = 0;
            m_fallback->SetSize(m_height != 0 ? m_height : CellHeight(), m_width, a, d);
        }
    }
    if (m_fallback && FT_Get_Char_Index(m_fallback->face.get(), code) != 0) {
        return m_fallback.get();
    }
    return m_face.get();
}

SIZE CFont::Measure(std::string_view utf8) const {
    if (!m_face || utf8.empty()) {
        return SIZE{};
    }
    long width = 0;
    for (const orv::Utf8Char& c : orv::SplitUtf8(utf8)) {
        FT_Face f = FaceFor(c.code)->face.get();
        if (FT_Load_Char(f, c.code, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) {
            width += (f->glyph->advance.x + 32) >> 6;
        }
    }
    return SIZE{static_cast<LONG>(width), static_cast<LONG>(CellHeight())};
}

void CFont::Draw(std::string_view utf8, int x, int y, BYTE* mask, int width, int height) const {
    if (!m_face || mask == nullptr || width <= 0 || height <= 0) {
        return;
    }
    long pen = x;
    const int baseline = y + m_ascent;
    for (const orv::Utf8Char& c : orv::SplitUtf8(utf8)) {
        FT_Face f = FaceFor(c.code)->face.get();
        if (FT_Load_Char(f, c.code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            continue;
        }
        const FT_GlyphSlot g = f->glyph;
        const FT_Bitmap& bm = g->bitmap;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (unsigned r = 0; r < bm.rows; ++r) {
                const long py = baseline - g->bitmap_top + static_cast<long>(r);
                if (py < 0 || py >= height) {
                    continue;
                }
                const unsigned char* src = bm.buffer + static_cast<long>(r) * bm.pitch;
                for (unsigned k = 0; k < bm.width; ++k) {
                    const long px = pen + g->bitmap_left + static_cast<long>(k);
                    if (px >= 0 && px < width && ((src[k / 8] >> (7 - k % 8)) & 1) != 0) {
                        mask[py * width + px] = 1;
                    }
                }
            }
        }
        pen += (g->advance.x + 32) >> 6;
    }
}
