/*
 * Reads a text description of pages of colour blocks and draws the pages as .xjs images in a
 * folder named after the file. Load runs the steps in order: signature, [OPTION] section, check of
 * the options, then the pages one by one. The options must come first, because the ink count
 * decides how many amounts a VALUE line carries. ReadPage fills the shared m_page, which then goes
 * to m_pageReader if one is set and otherwise to GeneratePage. GeneratePage cuts a tall page into
 * bands of rows and saves one image per band.
 */
#include "colorcard/ColorBlockFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <system_error>

#include "colorcard/ColorCardStrings.h"
#include "core/draw/Font.h"
#include "core/draw/TextRaster.h"
#include "core/ops/ColorPlates.h"
#include "imageio/ImageFile.h"
#include "layout/InkCombination.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace fs = std::filesystem;

namespace {

// Compared with a line that NextLine has already put in capitals, so this text must stay in
// capitals and keep its spelling letter for letter.
constexpr const char* kSignature = "DAZEZEDE COLOR BLOCK INFOMATION FILE";
// The two highest palette entries are reserved for the lettering and the paper. Patches are
// numbered upwards from 0 in the same palette, so a band must never hold more than 254 of them.
constexpr BYTE kTextIndex = 254;
constexpr BYTE kPaperIndex = 255;
// Fonts are sized for a screen of fixed logical resolution.
constexpr int kScreenDpi = 96;

int Round(double v) {
    return static_cast<int>(v + 0.5);
}

std::string Text(int id, std::vector<orv::ErrorArg> args) {
    return orv::FormatArgs(LoadString(id), args);
}

// Works byte by byte and in place. The cast to unsigned char is needed because toupper is
// undefined for the negative values a plain char can hold.
void Upper(char* line) {
    for (char* p = line; *p != '\0'; ++p) {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
}

// The pixel em of a point font given in tenths of a point.
int EmFromTenths(int tenths) {
    // A point is 1/72 inch and the input is in tenths, hence 720, with 360 added to round. 12
    // points arrive as 120 and give (11520 + 360) / 720 = 16 pixels. The lower limit of 1 keeps a
    // tiny or zero height from asking for an empty font.
    return std::max(1, (tenths * kScreenDpi + 360) / 720);
}

// A title made safe as a file name: no folder separators, drive colons,
// control characters or leading dots.
std::string FileNameFromTitle(const ColorBlockPage& page) {
    // "A/B:1" becomes "A_B_1" and "..RED" becomes "RED". A page with no title, or one made of dots
    // alone, falls back to its number, such as "PAGE 3".
    std::string name = page.hasTitle ? page.title : std::string();
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    const std::size_t first = name.find_first_not_of('.');
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (name.empty()) {
        name = orv::FormatC("PAGE %d", page.number);
    }
    return name;
}

}  // namespace

// Sizes of -1 mark the grid as not yet known, so ReadPage makes no cells until it has read both.
// The ink count is fixed here for the whole page.
void ColorBlockPage::Reset(int inks) {
    number = 0;
    rows = -1;
    columns = -1;
    hasTitle = false;
    title.clear();
    cells.clear();
    inkCount = inks;
}

// Row and column count from 0, and the cells lie row by row: with 5 columns, row 1, column 2 is
// cell 7. The result is null before the grid exists or outside it, so callers must test it. The
// pointer holds only until cells is cleared or assigned again.
ColorBlockCell* ColorBlockPage::Cell(int row, int column) {
    if (cells.empty() || row < 0 || column < 0 || row >= rows || column >= columns) {
        return nullptr;
    }
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                              static_cast<std::size_t>(column);
    return index < cells.size() ? &cells[index] : nullptr;
}

ColorBlockGeometry ComputeColorBlockGeometry(const ColorBlockOptions& o) {
    // p is pixels per millimetre. At 300 dpi it is about 11.81, so the 5 mm left margin becomes 59
    // pixels and the 2 mm margins 24.
    const double p = o.dpi / 25.4;
    const auto r = [p](double mm) { return Round(mm * p); };
    ColorBlockGeometry g;
    g.blockWidth = r(o.blockWidth);
    g.blockHeight = r(o.blockHeight);
    g.gapX = r(o.gapX);
    g.gapY = r(o.gapY);
    g.gapDefault = r(o.gapDefault);
    g.marginLeft = r(5);
    g.marginTop = r(2);
    g.marginRight = r(2);
    g.marginBottom = r(2);
    // The font heights are scaled by p and then taken as tenths of a point: a height of 4 at 300
    // dpi gives 472 tenths and an em of 63 pixels.
    g.titleEm = EmFromTenths(Round(o.titleFontHeight * 10 * p));
    g.labelEm = EmFromTenths(Round(o.blockFontHeight * 10 * p));
    return g;
}

// Returns the number of rows in each band, top first, or an empty list when the page cannot be
// drawn. ReadPage and GeneratePage both rely on this one answer, so a page refused here gets no
// cells and is later reported as too large.
std::vector<int> ColorBlockBands(int rows, int columns) {
    if (rows <= 0 || columns <= 0 || columns > CColorBlockFile::kMaxPatches) {
        return {};
    }
    // A file's sizes can be anything an int holds: counted wide, no product
    // wraps into a small page.
    if (std::int64_t{rows} * columns <= CColorBlockFile::kMaxPatches) {
        return {rows};
    }
    // k is the number of full rows that fit in one band, and it is at least 1 because columns was
    // checked against the limit above. If k were 10, 25 rows would need (25 + 9) / 10 = 3 bands of
    // 10, 10 and 5 rows.
    const int k = CColorBlockFile::kMaxPatches / columns;
    if ((std::int64_t{rows} + k - 1) / k > CColorBlockFile::kMaxBands) {
        return {};
    }
    std::vector<int> bands;
    for (int left = rows; left > 0; left -= k) {
        bands.push_back(std::min(k, left));
    }
    return bands;
}

// For "cards/red.txt" the folder is "cards/red/", with the closing slash that GeneratePage needs
// to append a file name directly. The result is 1 only if a folder was newly created, so 0 also
// covers one that already existed. Load does not look at it.
int CreateFolderFromFileName(const fs::path& path, std::string& folder) {
    fs::path dir = path.parent_path() / path.stem();
    folder = dir.string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    std::error_code ec;
    return fs::create_directories(dir, ec) ? 1 : 0;
}

CColorBlockFile::CColorBlockFile() = default;
CColorBlockFile::~CColorBlockFile() = default;

// Skips empty lines and returns 0 only at the end of the file or on a read error. Everything
// passes through Upper, so keys match in any case, and titles, block names and the font name
// arrive in capitals too.
int CColorBlockFile::NextLine(std::FILE* file, char* line, int size) {
    for (;;) {
        const int n = m_tokens.ReadLine(file, line, size);
        if (n > 0) {
            Upper(line);
            return n;
        }
        if (std::feof(file) || std::ferror(file)) {
            return 0;
        }
    }
}

void CColorBlockFile::Load(const fs::path& path) {
    m_generatedPages.clear();
    m_source = path;
    CFileException error(CFileException::none, 0, path.string());
    const orv::NamedStream file = orv::OpenNamedStream(path, "rb", &error);
    if (!file) {
        ShowMessageBox(error.Id() == kStrHeldByDatabase
                           ? error.Text()
                           : Text(kIdsCciOpenFail, {orv::ErrorArg(path.string())}),
                       MB_ICONERROR);
        return;
    }
    // A new tokenizer for each load, so that separators from an earlier one do not pile up. The
    // underscore is among them, which is why ReadPage has to put titles together again.
    m_tokens = CTokenFile();
    m_tokens.AddSeparators("_=", 2);
    m_tokens.AddCutChars(";", 1);
    std::array<char, kLineSize> line{};
    NextLine(file.get(), line.data(), kLineSize);
    // A wrong signature does not end the load by itself: the user may choose to read the file
    // anyway.
    if (std::strcmp(line.data(), kSignature) != 0) {
        const int answer = ShowMessageBox(Text(kIdsInvalidCciFile, {orv::ErrorArg(path.string())}),
                                          MB_YESNO | MB_ICONQUESTION);
        if (answer != IDYES) {
            return;
        }
    }
    std::string folder;
    CreateFolderFromFileName(path, folder);
    if (NextLine(file.get(), line.data(), kLineSize) > 0 &&
        std::strcmp(line.data(), "[OPTION]") == 0) {
        ReadOptions(file.get(), line.data(), kLineSize);
    }
    if (!CheckOptions()) {
        return;
    }
    try {
        ReadPages(file.get(), folder);
    } catch (const ErrorId& e) {
        // A break by the user ends the load without a message. Pages saved before any exception
        // stay listed in m_generatedPages.
        if (e.id() != kErrUserBreak) {
            ReportException(std::current_exception());
        }
    } catch (...) {
        ReportException(std::current_exception());
    }
}

bool CColorBlockFile::CheckOptions() {
    const ColorBlockOptions& o = m_options;
    if (o.inkCount < 1 || o.inkCount > kMaxInks) {
        ShowMessageBox(Text(kIdsCciInkCount, {orv::ErrorArg(m_source.string()),
                                              orv::ErrorArg(static_cast<long long>(o.inkCount))}),
                       MB_ICONERROR);
        return false;
    }
    // An ink missing from the list counts as 0 and passes. The upper limit is 255 because the
    // saved card stores each ink number in one byte.
    for (int i = 0; i < o.inkCount; ++i) {
        const int ink =
            i < static_cast<int>(o.inkSort.size()) ? o.inkSort[static_cast<std::size_t>(i)] : 0;
        if (ink < 0 || ink > 255) {
            ShowMessageBox(Text(kIdsCciInkNumber, {orv::ErrorArg(m_source.string())}),
                           MB_ICONERROR);
            return false;
        }
    }
    return true;
}

// Lines take effect in file order. NVERSION must stand before NINKSORT and the font keys, and
// NINKCOUNT before NINKSORT, because those lines are read by the version and count known at that
// moment. Unknown keys and lines with fewer than two tokens are skipped.
int CColorBlockFile::ReadOptions(std::FILE* file, char* line, int size) {
    if (file == nullptr || line == nullptr) {
        return 0;
    }
    ColorBlockOptions& o = m_options;
    std::array<int, kMaxTokens> at{};
    while (NextLine(file, line, size) > 0) {
        if (std::strcmp(line, "[/OPTION]") == 0) {
            break;
        }
        int count = 0;
        m_tokens.SplitTokens(line, static_cast<int>(std::strlen(line)), at.data(), kMaxTokens,
                             count);
        if (count < 2) {
            continue;
        }
        const std::string_view key = line + at[0];
        const char* value = line + at[1];
        const int number = orv::AtoiLeading(value);
        if (key == "NVERSION") {
            o.version = number;
        } else if (key == "NINKCOUNT") {
            o.inkCount = number;
        } else if (key == "NINKSORT") {
            // The count is not checked until CheckOptions, so it is limited here to keep a wild
            // number from sizing the list.
            const int n = std::clamp(o.inkCount, 0, 100);
            if (static_cast<int>(o.inkSort.size()) < n) {
                o.inkSort.resize(static_cast<std::size_t>(n), 0);
            }
            for (int i = 0; i < n && i + 1 < count; ++i) {
                int ink = orv::AtoiLeading(line + at[static_cast<std::size_t>(i) + 1]);
                // The largest number stays as it is (and is refused below
                // with the other inks no record can hold) instead of wrapping.
                if (o.version == 1 && ink < std::numeric_limits<int>::max()) {
                    ++ink;
                }
                o.inkSort[static_cast<std::size_t>(i)] = ink;
            }
        } else if (key == "NTOTALPAGES") {
            o.totalPages = number;
        } else if (key == "NDPI") {
            o.dpi = number;
        } else if (key == "NBLOCKWIDTH") {
            o.blockWidth = number;
        } else if (key == "NBLOCKHEIGHT") {
            o.blockHeight = number;
        } else if (key == "NGAPX") {
            o.gapX = number;
        } else if (key == "NGAPY") {
            o.gapY = number;
        } else if (key == "NGAPDEFAULT") {
            o.gapDefault = number;
        } else if (key == "NTITLEFONTHEIGHT") {
            o.titleFontHeight = number;
        } else if (key == "NBLOCKFONTHEIGHT") {
            // This is the one size read with a fraction; the others are whole numbers.
            o.blockFontHeight = orv::AtofC(value);
        } else if (key == "BAUTONEWLINE") {
            o.autoNewLine = number;
        } else if (key == "NCBFONTINK" && o.version >= 3) {
            o.fontInk = number;
        } else if (key == "STRCBFONTNAME" && o.version >= 3) {
            std::string face = value;
            // Drops the first and last character, the places of the quotes around the name. A
            // value shorter than two characters gives an empty name.
            face = face.size() >= 2 ? face.substr(1, face.size() - 2) : std::string();
            o.fontName = face.substr(0, 99);
        }
    }
    return 1;
}

// m_page is reused, so it is reset before each attempt. A result other than 1 means no complete
// page was read, and the loop then tries again or stops at the end of the file.
void CColorBlockFile::ReadPages(std::FILE* file, const std::string& folder) {
    while (!std::feof(file) && !std::ferror(file)) {
        m_page.Reset(m_options.inkCount);
        if (ReadPage(file, m_tokens) != 1) {
            continue;
        }
        if (m_pageReader) {
            m_pageReader(m_page);
        } else {
            GeneratePage(folder);
        }
    }
}

int CColorBlockFile::ReadPage(std::FILE* file, CTokenFile& tokens) {
    ColorBlockPage& page = m_page;
    const int n = page.inkCount;
    std::array<char, kLineSize> line{};
    std::array<char, kLineSize> whole{};
    std::array<int, kMaxTokens> at{};
    bool started = false;
    while (NextLine(file, line.data(), kLineSize) > 0) {
        if (std::strcmp(line.data(), "[/PAGE]") == 0) {
            return started ? 1 : 0;
        }
        // Splitting cuts the line into separate strings in place, so a copy is kept from which the
        // title can be taken whole.
        whole = line;
        int count = 0;
        const int length = static_cast<int>(std::strlen(line.data()));
        tokens.SplitTokens(line.data(), length, at.data(), kMaxTokens, count);
        if (count < 1) {
            continue;
        }
        const std::string_view key = line.data() + at[0];
        if (key == "[PAGE]") {
            started = true;
            if (count >= 2) {
                page.number = orv::AtoiLeading(line.data() + at[1]);
            }
        } else if (key == "STRPAGETITLE" && count >= 2) {
            const int last = count - 1;
            const auto from = static_cast<std::size_t>(at[1]);
            // The title runs from the second token to the end of the last one. Separators inside
            // it become spaces, so "STRPAGETITLE=DARK_RED" gives "DARK RED".
            const std::size_t to = static_cast<std::size_t>(at[static_cast<std::size_t>(last)]) +
                                   std::strlen(line.data() + at[static_cast<std::size_t>(last)]);
            std::string title(whole.data() + from, to - from);
            for (char& c : title) {
                if (tokens.IsSeparator(c)) {
                    c = ' ';
                }
            }
            page.title = title;
            page.hasTitle = true;
        } else if (key == "NROW" && count >= 2) {
            // Once the grid is laid out its size stays: a later size line
            // would make the cells' places disagree with the grid.
            if (page.cells.empty()) {
                page.rows = orv::AtoiLeading(line.data() + at[1]);
            }
        } else if (key == "NCOL" && count >= 2) {
            if (page.cells.empty()) {
                page.columns = orv::AtoiLeading(line.data() + at[1]);
            }
        } else if (key == "VALUE" && count >= n + 4) {
            // The tokens are the key, row, column, n amounts and the name. With four inks,
            // "VALUE=2_3_10_20_0_0_A1" fills row 1, column 2 with 10, 20, 0, 0 and the name A1. A
            // VALUE line that comes before both sizes finds no cell and is dropped, and a second
            // one for the same cell replaces the first.
            const int row = orv::AtoiLeading(line.data() + at[1]) - 1;
            const int column = orv::AtoiLeading(line.data() + at[2]) - 1;
            if (ColorBlockCell* cell = page.Cell(row, column)) {
                cell->row = row;
                cell->column = column;
                cell->values.assign(static_cast<std::size_t>(n), 0);
                for (int i = 0; i < n; ++i) {
                    const int v =
                        orv::AtoiLeading(line.data() + at[static_cast<std::size_t>(i) + 3]);
                    cell->values[static_cast<std::size_t>(i)] =
                        static_cast<std::int16_t>(std::clamp(v, 0, 100));
                }
                cell->name = line.data() + at[static_cast<std::size_t>(n) + 3];
            }
        }
        // The grid is made once both sizes are known; a page too large to
        // draw keeps no cells (it is refused when it is drawn).
        if (count >= 2 && page.cells.empty() && page.rows > 0 && page.columns > 0 &&
            !ColorBlockBands(page.rows, page.columns).empty()) {
            // This runs after the key was handled, so whichever size line comes second makes the
            // grid at once, ready for the next line.
            page.cells.assign(
                static_cast<std::size_t>(page.rows) * static_cast<std::size_t>(page.columns),
                ColorBlockCell{});
        }
    }
    // The file ended before [/PAGE], so the unfinished page is not passed on.
    return 0;
}

void CColorBlockFile::GeneratePage(const std::string& folder) {
    const ColorBlockPage& page = m_page;
    const ColorBlockOptions& o = m_options;
    const std::string source = m_source.string();
    if (page.rows <= 0 || page.columns <= 0) {
        ShowMessageBox(
            Text(kIdsCciPageNoGrid,
                 {orv::ErrorArg(source), orv::ErrorArg(static_cast<long long>(page.number))}),
            MB_ICONWARNING);
        return;
    }
    const std::vector<int> bands = ColorBlockBands(page.rows, page.columns);
    if (bands.empty() || page.cells.empty()) {
        ShowMessageBox(
            Text(kIdsCciPageTooLarge,
                 {orv::ErrorArg(source), orv::ErrorArg(static_cast<long long>(page.number))}),
            MB_ICONWARNING);
        return;
    }
    const ColorBlockGeometry g = ComputeColorBlockGeometry(o);
    const int n = page.inkCount;
    // inks keeps the file's order, which matches the order of the amounts in each cell. The sorted
    // copy goes into the saved card.
    std::vector<std::int16_t> inks(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        inks[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            i < static_cast<int>(o.inkSort.size()) ? o.inkSort[static_cast<std::size_t>(i)] : 0);
    }
    m_sortedInks = inks;
    std::sort(m_sortedInks.begin(), m_sortedInks.end());

    const std::string title = page.hasTitle ? page.title : orv::FormatC("PAGE %d", page.number);
    const std::string baseName = FileNameFromTitle(page);
    CBufferedTextRaster raster;
    const CFont titleFont("Arial Narrow", -g.titleEm);
    const SIZE titleSize = raster.MeasureText(title, &titleFont, 0);
    const int bandCount = static_cast<int>(bands.size());
    int firstRow = 0;
    for (int b = 0; b < bandCount; ++b) {
        const int rows = bands[static_cast<std::size_t>(b)];
        const CFont labelFont(o.fontName, -g.labelEm);
        raster.SelectFont(&labelFont);
        int lw = 0;
        int lh = 0;
        if (o.autoNewLine != 0) {
            raster.SetText(nullptr, 0);
            lw = g.blockWidth;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < page.columns; ++c) {
                    const ColorBlockCell& cell =
                        m_page.cells[static_cast<std::size_t>(firstRow + r) *
                                         static_cast<std::size_t>(page.columns) +
                                     static_cast<std::size_t>(c)];
                    // The tallest wrapped name in the band sets the label height for all its rows,
                    // so the blocks keep one even spacing.
                    lh = std::max<int>(lh,
                                       raster.MeasureText(cell.name, &labelFont, g.blockWidth).cy);
                }
            }
        } else {
            // Without wrapping, every label gets the box of this sample text, whatever the length
            // of its own name.
            const SIZE s = raster.MeasureText("CMYKBR", &labelFont, 0);
            lw = s.cx;
            lh = s.cy;
        }
        const int px = g.blockWidth + g.gapX;
        const int py = g.blockHeight + g.gapDefault + lh + g.gapY;
        // The last column needs no gap after it. With blocks of 100, gaps of 10, 5 columns and
        // margins of 59 and 24, the width is 59 + 550 - 10 + 24 = 623.
        const int width = g.marginLeft + page.columns * px - g.gapX + g.marginRight;
        int height = rows * py;
        int y0 = 0;
        // Only the first band carries the top margin and title, and only the last trades its final
        // gap for the bottom margin. Bands in between start directly with a block and end with a
        // gap, so the next one can follow underneath.
        if (b == 0) {
            y0 = g.marginTop + titleSize.cy + g.gapDefault;
            height += y0;
        }
        if (b == bandCount - 1) {
            height += g.marginBottom - g.gapY;
        }
        std::string fileName = folder + baseName;
        if (bandCount > 1) {
            // The suffix is the band's number and the band count: "RED_1_3.xjs" is the first of
            // three.
            fileName += orv::FormatC("_%d_%d", b + 1, bandCount);
        }
        fileName += ".xjs";
        if (static_cast<int>(fileName.size()) > kMaxPathChars) {
            ShowMessageBox(
                Text(kIdsCciPathTooLong,
                     {orv::ErrorArg(source), orv::ErrorArg(static_cast<long long>(page.number))}),
                MB_ICONWARNING);
            // This gives up the remaining bands as well; those already saved stay.
            return;
        }
        CProgressWnd progress(page.columns * rows,
                              Text(kIdsGeneratingPage, {orv::ErrorArg(fileName)}));

        CColorPlates image;
        // The image starts out entirely as paper, so gaps and margins need no drawing. The limits
        // of 1 avoid an image without pixels.
        image.CreateFilled(std::max(width, 1), std::max(height, 1), 8, kPaperIndex);
        image.m_nDpi = o.dpi;
        for (int i = 0; i < 256; ++i) {
            image.m_pPalette[i] = RGBQUAD{0, 0, 0, 0};
        }
        image.m_pPalette[kPaperIndex] = RGBQUAD{255, 255, 255, 0};
        image.m_aColorEntries[kTextIndex] = PlateColorEntry{0, 0, 0, 0, 0, {}};
        image.m_aColorEntries[kTextIndex].channels = static_cast<BYTE>(n);
        // The lettering is printed with the fourth ink slot alone, at the strength chosen in the
        // options.
        image.m_aColorEntries[kTextIndex].amounts[3] =
            static_cast<BYTE>(std::clamp(o.fontInk, 0, 100));
        image.m_aColorEntries[kPaperIndex] = PlateColorEntry{255, 255, 255, 0, 0, {}};
        image.m_aColorEntries[kPaperIndex].channels = static_cast<BYTE>(n);

        if (b == 0) {
            raster.SelectFont(&titleFont);
            const RECT box{g.marginLeft, g.marginTop, g.marginLeft + titleSize.cx,
                           g.marginTop + titleSize.cy};
            raster.DrawTextToImage(&image, title, kTextIndex, &box, DT_LEFT | DT_TOP, 0);
            raster.SelectFont(&labelFont);
        }
        // Stands in for cells that no VALUE line filled: they are drawn with all amounts at zero.
        const std::vector<std::int16_t> paper(static_cast<std::size_t>(n), 0);
        int patch = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < page.columns; ++c, ++patch) {
                const ColorBlockCell& cell =
                    m_page.cells[static_cast<std::size_t>(firstRow + r) *
                                     static_cast<std::size_t>(page.columns) +
                                 static_cast<std::size_t>(c)];
                const std::int16_t* values =
                    cell.values.empty() ? paper.data() : cell.values.data();
                // patch is both the palette index that receives the colour and the value FillRect
                // writes, so the two calls must use the same number. It restarts at 0 for each
                // band, as each image has its own palette.
                AddInkCombination(std::span<const short>(values, static_cast<std::size_t>(n)),
                                  std::span<const short>(inks.data(), inks.size()), image, patch);
                const int x = g.marginLeft + c * px;
                const int y = y0 + r * py;
                image.FillRect(x, y, g.blockWidth, g.blockHeight, patch);
                const RECT box{x, y + g.blockHeight + g.gapDefault, x + lw,
                               y + g.blockHeight + g.gapDefault + lh};
                if (o.autoNewLine != 0) {
                    raster.DrawTextToImage(&image, cell.name, kTextIndex, &box, DT_LEFT | DT_TOP,
                                           g.blockWidth);
                } else {
                    raster.DrawTextToImage(&image, cell.name, kTextIndex, &box,
                                           DT_LEFT | DT_TOP | DT_SINGLELINE, 0);
                }
                if (progress.StepIt(r * page.columns + c + 1) == 27) {
                    // Leaves before the save, so the band being drawn is lost. Load catches this
                    // without a message.
                    throw ErrorId(kErrUserBreak);
                }
            }
        }
        // labelFont ends with this band while raster lives on for the next, so the raster must let
        // go of it here.
        raster.SelectFont(nullptr);

        CImageFile codec;
        codec.m_bShowProgress = 0;
        XjsCardArea& card = codec.m_card;
        card.inkList = {};
        // The first byte is the number of inks, followed by the inks in ascending order: inks 4,
        // 1, 2 are stored as 3, 1, 2, 4.
        card.inkList[0] = static_cast<BYTE>(n);
        for (int i = 0; i < n; ++i) {
            card.inkList[static_cast<std::size_t>(i) + 1] =
                static_cast<BYTE>(m_sortedInks[static_cast<std::size_t>(i)]);
        }
        static_assert(sizeof(PlateColorEntry) == kXjsColourEntryBytes);
        // The colour entries are copied byte for byte, so their layout in memory is the layout of
        // the card. The assertion above stops the build if their size changes.
        std::memcpy(card.colourTable.data(), image.m_aColorEntries.data(), card.colourTable.size());
        card.kind = 2;
        card.flag = 0;
        codec.MakeThumbnail(image, image.m_pPalette);
        if (codec.SaveImage(fileName, image, kFileTypeXjs) == 0) {
            // A failed save ends the whole load, not just this page. The name is listed only after
            // a successful save.
            throw ErrorId(kIdsCciSaveFailed, {orv::ErrorArg(fileName)});
        }
        m_generatedPages.push_back(fileName);
        firstRow += rows;
    }
}
