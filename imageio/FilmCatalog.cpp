/*
 * Lays two 1-bit TIFF films over each other and writes the result as a third. RunFilmCatalog reads
 * both headers, ComputeFilmLayout brings the films to a common resolution by whole enlargement
 * factors and places them, and MergeFilms streams them through two FilmSourceRows into the
 * destination. Source rows are read in order as the destination reaches them, so nothing can be
 * revisited. The inner functions throw on failure, and RunFilmCatalog turns that into a report and
 * false.
 */
#include "imageio/FilmCatalog.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <vector>

#include "core/tiles/BitOps.h"
#include "imageio/ImageFile.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace orv {

namespace {

constexpr const char* kSection = "PLTADD";
constexpr int kMaxFactor = 8;

// One source streamed row by row: each row is read once, stretched by the
// factor and then used factor times in a row.
class FilmSourceRows {
public:
    // The width must be the file's own width in pixels: m_row is sized from it, while Next expands
    // as many pixels as the codec reports. The codec is opened first because its stored row length
    // sizes m_raw.
    FilmSourceRows(const std::string& path, int factor, std::int64_t width)
        : m_factor(factor), m_bits(width * factor) {
        m_codec.BeginTiffRead(path, false);
        m_raw.assign(static_cast<std::size_t>(m_codec.m_nStoredRowBytes) + 8, 0);
        m_row.assign(static_cast<std::size_t>((m_bits + 7) / 8) + 8, 0);
        if (factor > 1) {
            m_table = BuildBitExpandTable(factor);
        }
    }

    // The enlarged row for the next destination row; fresh is set when it was just read.
    BYTE* Next(bool& fresh) {
        // With a factor of 3 the first of three calls reads and stretches a row, and the next two
        // return the same buffer. Whatever the caller changes in that buffer therefore lasts
        // through the repeats, which MergeFilms relies on.
        fresh = m_repeat == 0;
        if (fresh) {
            if (m_factor > 1) {
                m_codec.ReadTiffRow(m_raw.data());
                ExpandBitRow(m_row.data(), m_raw.data(), m_codec.m_nWidth, m_factor,
                             m_table.data());
            } else {
                m_codec.ReadTiffRow(m_row.data());
            }
            m_repeat = m_factor;
        }
        --m_repeat;
        return m_row.data();
    }
    std::int64_t Bits() const { return m_bits; }

private:
    CImageFile m_codec;
    int m_factor;
    std::int64_t m_bits;
    int m_repeat = 0;
    std::vector<BYTE> m_raw;
    std::vector<BYTE> m_row;
    std::vector<BYTE> m_table;
};

FilmSource ReadFilmHeader(const std::string& path, bool& isFilm) {
    CImageFile codec;
    const int type = GetImageFileType(path);
    codec.ReadInfo(path, type);
    isFilm = type == kFileTypeTiff && codec.m_nBits == 1;
    return {codec.m_nWidth, codec.m_nHeight, codec.m_nDpi};
}

// One axis of the placement: the first and second source's start and the extent.
void Place(std::int64_t extent1, std::int64_t extent2, bool centre, std::int64_t offset,
           std::int64_t& start1, std::int64_t& start2, std::int64_t& extent) {
    // The distance d is where the second source starts relative to the first; a negative one moves
    // the first instead, so neither start falls below 0. Extents 100 and 60 centred give d = 20,
    // starts 0 and 20, extent 100; an offset of -10 gives starts 10 and 0, extent 110.
    const std::int64_t d = centre ? (extent1 - extent2) / 2 : offset;
    start1 = d >= 0 ? 0 : -d;
    start2 = d >= 0 ? d : 0;
    extent = std::max(start1 + extent1, start2 + extent2);
}

}  // namespace

// Keys not yet in the profile give two centred films with no offset and operator 0, which
// MergeFilms treats as OR. Save writes the same keys, so the two must change together.
FilmCatalogSettings FilmCatalogSettings::Load(const CProfile& profile) {
    FilmCatalogSettings s;
    s.destFile = profile.GetProfileString(kSection, "DestFile", "");
    s.source1 = profile.GetProfileString(kSection, "Source1", "");
    s.source2 = profile.GetProfileString(kSection, "Source2", "");
    s.centerX = profile.GetProfileInt(kSection, "CenterX", 1);
    s.centerY = profile.GetProfileInt(kSection, "CenterY", 1);
    s.offsetX = profile.GetProfileInt(kSection, "OffsetX", 0);
    s.offsetY = profile.GetProfileInt(kSection, "OffsetY", 0);
    s.op = profile.GetProfileInt(kSection, "Operator", 0);
    return s;
}

void FilmCatalogSettings::Save(CProfile& profile) const {
    profile.WriteProfileString(kSection, "DestFile", destFile);
    profile.WriteProfileString(kSection, "Source1", source1);
    profile.WriteProfileString(kSection, "Source2", source2);
    profile.WriteProfileInt(kSection, "CenterX", centerX);
    profile.WriteProfileInt(kSection, "CenterY", centerY);
    profile.WriteProfileInt(kSection, "OffsetX", offsetX);
    profile.WriteProfileInt(kSection, "OffsetY", offsetY);
    profile.WriteProfileInt(kSection, "Operator", op);
}

std::string FilmTiffPath(const std::string& path) {
    // Without this an empty path would turn into the name ".tif" and no longer be recognised as
    // missing.
    if (path.empty()) {
        return path;
    }
    std::filesystem::path p(path);
    p.replace_extension(".tif");
    return p.string();
}

FilmLayout ComputeFilmLayout(const FilmSource& source1, const FilmSource& source2,
                             const FilmCatalogSettings& settings) {
    const std::int64_t r1 = source1.resolution;
    const std::int64_t r2 = source2.resolution;
    // Both resolutions are divisors below, so 0 has to be refused first.
    if (r1 <= 0 || r2 <= 0) {
        throw ErrorId(IDS_FILM_INCORRECT_DPI);
    }
    // The least common multiple, given up as soon as source 1 would be
    // enlarged more than eight times.
    std::int64_t common = r1;
    // Steps through multiples of r1 until r2 divides one. For 300 and 400 it passes 600 and 900
    // and stops at 1200, giving factors 4 and 3.
    while (common % r2 != 0) {
        common += r1;
        if (common / r1 > kMaxFactor) {
            throw ErrorId(IDS_FILM_INCORRECT_DPI);
        }
    }
    FilmLayout l;
    l.resolution = common;
    const std::int64_t f1 = common / r1;
    const std::int64_t f2 = common / r2;
    // The loop bounds just the first factor. With 3000 and 300 it ends at once with common = 3000,
    // and the second factor of 10 is caught here.
    if (f1 > kMaxFactor || f2 > kMaxFactor || common > INT_MAX) {
        throw ErrorId(IDS_FILM_INCORRECT_DPI);
    }
    l.factor1 = static_cast<int>(f1);
    l.factor2 = static_cast<int>(f2);
    l.source1 = source1;
    l.source2 = source2;
    if (source1.width < 1 || source1.height < 1 || source2.width < 1 || source2.height < 1) {
        throw ErrorId(kErrFileBadData);
    }
    // Offsets count pixels of source 1, so they are scaled by its factor: 10 at factor 4 moves the
    // second film by 40 destination pixels. With centring on, the offset is ignored.
    Place(f1 * source1.width, f2 * source2.width, settings.centerX != 0,
          f1 * static_cast<std::int64_t>(settings.offsetX), l.x1, l.x2, l.width);
    Place(f1 * source1.height, f2 * source2.height, settings.centerY != 0,
          f1 * static_cast<std::int64_t>(settings.offsetY), l.y1, l.y2, l.height);
    if (l.width > INT_MAX || l.height > INT_MAX) {
        throw ErrorId(kErrFileBadData);
    }
    return l;
}

void MergeFilms(const FilmCatalogSettings& settings, const FilmLayout& layout) {
    if (GetImageFileType(settings.destFile) != kFileTypeTiff) {
        throw ErrorId(kErrFileType);
    }
    FilmSourceRows rows1(settings.source1, layout.factor1, layout.source1.width);
    FilmSourceRows rows2(settings.source2, layout.factor2, layout.source2.width);
    // Both ends are exclusive. Next is called once for each destination row inside a source's
    // range, which keeps the source in step and uses every row exactly factor times.
    const std::int64_t end1 = layout.y1 + layout.factor1 * layout.source1.height;
    const std::int64_t end2 = layout.y2 + layout.factor2 * layout.source2.height;
    const bool andNot = settings.op == 1;

    CImageFile dest;
    dest.m_nWidth = static_cast<int>(layout.width);
    dest.m_nHeight = static_cast<int>(layout.height);
    dest.m_nBits = 1;
    dest.m_nDpi = static_cast<int>(layout.resolution);
    dest.m_nPlaneMode = 1;
    dest.m_pPaletteToWrite = nullptr;
    dest.m_nCompression = dest.m_options.packBitsTiff ? 32773 : 1;
    std::vector<BYTE> out(static_cast<std::size_t>((layout.width + 7) / 8) + 8, 0);
    // Written beside the destination: an older one stays until the last row is in.
    dest.BeginTiffWrite(settings.destFile);
    CProgressWnd progress(static_cast<int>(layout.height), LoadString(IDS_FILM_PROGRESS));
    for (std::int64_t r = 0; r < layout.height; ++r) {
        // The row starts blank because the sources are combined into it. The first is ORed in
        // before the second is applied, so with AND NOT the second can erase parts of the first
        // but adds nothing where the first is absent.
        std::fill(out.begin(), out.end(), 0);
        bool fresh = false;
        if (r >= layout.y1 && r < end1) {
            const BYTE* row = rows1.Next(fresh);
            OrBitRun(out.data(), row, static_cast<int>(layout.x1), rows1.Bits());
        }
        if (r >= layout.y2 && r < end2) {
            BYTE* row = rows2.Next(fresh);
            if (andNot) {
                // The inversion is made in the reader's own buffer and so must happen once per row
                // read: at factor 2, a second pass would flip the repeated row back. The second
                // Next call has overwritten fresh, so it speaks for source 2 here.
                if (fresh) {
                    const std::size_t bytes = static_cast<std::size_t>((rows2.Bits() + 7) / 8);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        row[i] = static_cast<BYTE>(~row[i]);
                    }
                }
                AndBitRun(out.data(), row, static_cast<int>(layout.x2), rows2.Bits());
            } else {
                OrBitRun(out.data(), row, static_cast<int>(layout.x2), rows2.Bits());
            }
        }
        dest.WriteTiffRow(out.data());
        if (progress.StepIt(static_cast<int>(r)) == kEscapeKey) {
            // Leaves before EndTiffWrite, so a cancelled merge does not complete the destination.
            throw ErrorId(kErrUserBreak);
        }
    }
    dest.EndTiffWrite();
}

bool RunFilmCatalog(const FilmCatalogSettings& settings) {
    if (settings.source1.empty() || settings.source2.empty()) {
        ShowMessageBox(LoadString(IDS_FILM_NO_SOURCE));
        return false;
    }
    if (settings.destFile.empty()) {
        ShowMessageBox(LoadString(IDS_FILM_NO_DEST));
        return false;
    }
    try {
        bool film1 = false;
        bool film2 = false;
        const FilmSource s1 = ReadFilmHeader(settings.source1, film1);
        if (!film1) {
            ShowMessageBox(LoadString(IDS_FILM_ONLY_1BIT_TIFF));
            return false;
        }
        const FilmSource s2 = ReadFilmHeader(settings.source2, film2);
        if (!film2) {
            ShowMessageBox(LoadString(IDS_FILM_ONLY_1BIT_TIFF));
            return false;
        }
        // The layout is computed before MergeFilms starts, so unsuitable resolutions or sizes are
        // reported before the destination is begun. A user's break also arrives in the handler
        // below and returns false.
        MergeFilms(settings, ComputeFilmLayout(s1, s2, settings));
        return true;
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
}

}  // namespace orv
