#pragma once
// The film catalogue: two 1-bit TIFF films brought to one resolution by
// whole-number enlargement, placed centred or at an offset, and combined row
// by row into a destination TIFF with OR or And-Not (source 2 clears what it
// covers). Rows stream from the files; no picture is held whole.

#include <cstdint>
#include <string>

class CProfile;

namespace orv {

// String ids of the dialog's messages and progress caption.
constexpr int IDS_FILM_NO_DEST = 138;
constexpr int IDS_FILM_ONLY_1BIT_TIFF = 141;
constexpr int IDS_FILM_NO_SOURCE = 143;
constexpr int IDS_FILM_INCORRECT_DPI = 145;
constexpr int IDS_FILM_PROGRESS = 62110;  // "Generate Map File"

// The dialog's fields, kept in the profile section "PLTADD".
struct FilmCatalogSettings {
    std::string destFile;
    std::string source1;
    std::string source2;
    int centerX = 1;
    int centerY = 1;
    int offsetX = 0;  // in source 1 pixels
    int offsetY = 0;
    int op = 0;  // 0 OR, 1 And-Not

    static FilmCatalogSettings Load(const CProfile& profile);
    void Save(CProfile& profile) const;
};

// A path with its extension replaced by ".tif" (folder and name kept); an
// empty path stays empty.
std::string FilmTiffPath(const std::string& path);

struct FilmSource {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t resolution = 0;
};

// Where each enlarged source lies in the destination.
struct FilmLayout {
    std::int64_t resolution = 0;  // the common resolution L
    int factor1 = 1;
    int factor2 = 1;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t x2 = 0;
    std::int64_t y2 = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    FilmSource source1;
    FilmSource source2;
};

// The common resolution, the factors and the placement. Throws 145 for a
// resolution of 0 or less or a factor above 8, and 57368 for a destination
// wider or taller than 2^31 - 1 pixels.
FilmLayout ComputeFilmLayout(const FilmSource& source1, const FilmSource& source2,
                             const FilmCatalogSettings& settings);

// Merges the sources into the destination; throws 57349 for a destination
// without the TIFF extension, 57370 on Esc, and the codec's errors. The
// destination is written beside itself and replaces an older one only when
// complete; a destination may be one of the sources.
void MergeFilms(const FilmCatalogSettings& settings, const FilmLayout& layout);

// "Ok": checks the fields (a message for each refusal), reads both headers,
// lays the films out and merges them; an exception is reported. True when
// the destination was written and the dialog may close.
bool RunFilmCatalog(const FilmCatalogSettings& settings);

}  // namespace orv
