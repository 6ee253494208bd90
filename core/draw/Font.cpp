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
#include <set>
#include <utility>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace orv {

namespace {

constexpr std::string_view kCjkFace = "WenQuanYi Micro Hei";
// What text set in a Latin face the system lacks is drawn in: the stand-in
// of the Windows default face.
constexpr std::string_view kLatinDefaultFace = "Liberation Sans";

constexpr int kStrFaceMissing = 67600;       // stand-in face missing, its package named
constexpr int kStrOtherFaceMissing = 67601;  // a face a file names missing
constexpr int kStrNoFaceAtAll = 67602;       // no font installed at all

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
    std::string family;  // the family the file is of
    bool exact = false;  // of the family asked for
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

// Family names as the font configuration compares them: case and blanks
// do not count.
bool SameFamily(std::string_view a, std::string_view b) {
    const auto next = [](std::string_view s, std::size_t& i) {
        while (i < s.size() && s[i] == ' ') {
            ++i;
        }
        return i < s.size() ? std::tolower(static_cast<unsigned char>(s[i++])) : -1;
    };
    std::size_t i = 0;
    std::size_t k = 0;
    for (;;) {
        const int x = next(a, i);
        if (x != next(b, k)) {
            return false;
        }
        if (x < 0) {
            return true;
        }
    }
}

// The installed font that suits a family, weight and language best. The
// user's locale never enters: the pattern does not go through the
// configuration's substitutions, which add the locale's languages and let
// rules of a language put its own faces first, and the language is given.
// The fonts installed and the configuration's choice of them still count.
std::optional<FontFile> Match(FcConfig* config, std::string_view family, bool bold,
                              const char* language) {
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) {
        return std::nullopt;
    }
    const std::string name(family);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
    FcPatternAddString(pattern.get(), FC_NAMELANG, reinterpret_cast<const FcChar8*>("en"));
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    FontFile found;
    found.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
    FcChar8* name8 = nullptr;
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name8) == FcResultMatch; ++i) {
        const std::string_view known(reinterpret_cast<const char*>(name8));
        if (i == 0) {
            found.family = known;
        }
        if (SameFamily(known, family)) {
            found.family = known;
            found.exact = true;
            break;
        }
    }
    return found;
}

// The package each stand-in face comes in, for the notice of a missing one.
std::string_view PackageOf(std::string_view family) {
    if (family.rfind("Liberation ", 0) == 0) {
        return "fonts-liberation";
    }
    if (family == kCjkFace) {
        return "fonts-wqy-microhei";
    }
    return {};
}

// The notice that text set in a face is drawn in another, or not at all.
std::string MissingFaceText(std::string_view requested, const std::string& wanted,
                            const std::optional<FontFile>& instead) {
    if (!instead) {
        return FormatC(LoadString(kStrNoFaceAtAll).c_str(), std::string(requested).c_str());
    }
    const std::string_view package = PackageOf(wanted);
    if (package.empty()) {
        return FormatC(LoadString(kStrOtherFaceMissing).c_str(), wanted.c_str(),
                       instead->family.c_str(), instead->path.c_str());
    }
    return FormatC(LoadString(kStrFaceMissing).c_str(), wanted.c_str(),
                   std::string(requested).c_str(), instead->family.c_str(), instead->path.c_str(),
                   std::string(package).c_str());
}

// The font file text set in a face is drawn from, by (face, bold); the
// configuration is asked once per pair. The face the name stands for is
// used when it is installed. Otherwise a Latin face is drawn in the default
// face and a Chinese one in the installed font that suits Chinese best, the
// same under every locale, and the program says so once for each face.
std::optional<FontFile> Locate(std::string_view requested, bool bold) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, std::optional<FontFile>> cache;
    static std::set<std::string> noticed;
    const std::string wanted = SubstituteFaceName(requested);
    std::optional<FontFile> found;
    std::string notice;
    {
        std::lock_guard lock(mutex);
        const auto key = std::make_pair(std::string(requested), bold);
        if (auto it = cache.find(key); it != cache.end()) {
            return it->second;
        }
        // The program's own configuration, released at exit, rather than the
        // library's process-wide default.
        static const std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
        const bool chinese = wanted == kCjkFace;
        const char* language = chinese ? "zh-cn" : "en";
        bool installed = false;
        if (config) {
            found = Match(config.get(), wanted, bold, language);
            installed = found && found->exact;
            if (found && !installed && !chinese) {
                if (auto latin = Match(config.get(), kLatinDefaultFace, bold, language);
                    latin && latin->exact) {
                    found = latin;
                }
            }
        }
        if (!installed && noticed.insert(wanted).second) {
            notice = MissingFaceText(requested, wanted, found);
        }
        cache.emplace(key, found);
    }
    if (!notice.empty()) {
        PostMessageBox(notice, MB_OK | MB_ICONWARNING);
    }
    return found;
}

}  // namespace

// A FreeType library with one face; the face goes before the library.
struct FontFaceHandle {
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;

    static std::unique_ptr<FontFaceHandle> Open(std::string_view faceName, bool bold) {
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
    if (same("Times New Roman")) {
        return "Liberation Serif";
    }
    if (same("Courier New")) {
        return "Liberation Mono";
    }
    if (IsCjkFaceName(faceName)) {
        return std::string(kCjkFace);
    }
    return std::string(faceName);
}

std::string FontFilePath(std::string_view faceName, bool bold) {
    const std::optional<FontFile> file = Locate(faceName, bold);
    return file ? file->path : std::string();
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
    : m_face(orv::FontFaceHandle::Open(faceName, weight >= 600)),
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
        m_fallback = orv::FontFaceHandle::Open(orv::kCjkFace, m_weight >= 600);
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
