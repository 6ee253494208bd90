/*
 * Turns a block's combine items into ink recipes, and pictures into rasters whose bytes are ink
 * amounts. CollectCombineInks gathers the recipes first. In mode 1 IndexedToInks then maps pixels
 * through a table of 256 entries, or hands an RGB raster to ColoursToInks, which finds the items
 * by colour. In mode 2 ComposeCombinedRaster loads the separations in turn and adds their ink to
 * one raster, and CombineKey writes the same recipes as text. Both modes write inkCount bytes a
 * pixel.
 */
#include "printengine/CombineInks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/Context.h"
#include "platform/Errors.h"

namespace orv {

namespace {

constexpr int kIccLoadError = 61447;  // "ICC profile load error!"

// Amounts outside a byte stop at its ends instead of wrapping: -5 becomes 0 and 300 becomes 255.
BYTE InkByte(std::int32_t v) {
    return static_cast<BYTE>(std::clamp<std::int32_t>(v, 0, 255));
}

// The weights add up to 1000 and the 500 rounds, so bytes give 0 to 255 and the result can index a
// table of 256. Pure red gives (76245 + 500) / 1000 = 76.
int Grey(int r, int g, int b) {
    return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

std::unique_ptr<CRasterImage> NewInkRaster(int width, int height, int inks) {
    auto out = std::make_unique<CRasterImage>();
    out->Allocate(width, height, inks, 1, 0);
    // The bytes are ink amounts, not colours.
    out->m_header.colourFlag = 0;
    SetXjtChannelOrder(out->m_header);
    out->m_nProfileSlot = -1;
    return out;
}

// An RGB raster of an indexed picture: a pixel of an item's palette colour
// prints the item's recipe, any other its colour.
std::unique_ptr<CRasterImage> ColoursToInks(const CRasterImage& raster, const CombineInks& inks,
                                            int n, const CColorManager* colors, int profileSlot) {
    std::unordered_map<std::uint32_t, std::size_t> items;
    for (int v = 0; v < inks.paletteEntries; ++v) {
        const auto at = static_cast<std::size_t>(v);
        if (inks.isItem[at]) {
            // When two item indices share a colour, emplace keeps the lower one, since an RGB
            // pixel can't tell which index it came from.
            items.emplace(inks.palette[at], at);
        }
    }
    // The colour engine is needed even if every pixel turns out to be an item's, because whole
    // rows are converted before any pixel is looked up.
    if (colors == nullptr || !colors->IsReady()) {
        throw ErrorId(kIccLoadError);
    }
    const int w = raster.Width();
    const int h = raster.Height();
    auto out = NewInkRaster(w, h, n);
    std::vector<BYTE> cmyk(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        const BYTE* src = raster.Row(y);
        if (w > 0 && colors->TransformRow(src, kFormatRgb8, cmyk.data(), kFormatCmyk8,
                                          static_cast<unsigned>(w), profileSlot) == 0) {
            throw ErrorId(kIccLoadError);
        }
        BYTE* dst = out->Row(y);
        for (int x = 0; x < w; ++x) {
            const BYTE* p = src + static_cast<std::size_t>(x) * 3;
            // Packed exactly as CollectCombineInks packs the palette, red highest. Only an exact
            // match finds an item: a pixel one step off in any channel prints as a plain colour.
            const std::uint32_t rgb = (static_cast<std::uint32_t>(p[0]) << 16) |
                                      (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
            BYTE* o = dst + static_cast<std::size_t>(x) * n;
            if (const auto it = items.find(rgb); it != items.end()) {
                std::memcpy(o, inks.byIndex[it->second].data(), static_cast<std::size_t>(n));
            } else {
                for (int k = 0; k < n; ++k) {
                    // The conversion yields four inks, so a fifth stays at 0 here and is printed
                    // only by recipes. With fewer than four inks routed, the CMYK amounts beyond n
                    // are dropped.
                    o[k] = k < 4 ? cmyk[static_cast<std::size_t>(x) * 4 + k] : 0;
                }
            }
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<const CombineInks> CollectCombineInks(const PrintBlock& b) {
    if ((b.m_nCombineMode != 1 && b.m_nCombineMode != 2) || b.m_pCombineItems.empty()) {
        return nullptr;
    }
    auto inks = std::make_shared<CombineInks>();
    inks->mode = b.m_nCombineMode;
    // A block without an ink list counts as listing all five and keeps the default ids 1 to 5.
    int listed = kMaxCombineInks;
    if (!b.m_pInks.empty()) {
        listed = std::min<int>(static_cast<int>(b.m_pInks.size()), kMaxCombineInks);
        for (int i = 0; i < listed; ++i) {
            inks->inkIds[static_cast<std::size_t>(i)] = b.m_pInks[static_cast<std::size_t>(i)];
        }
    }
    // Six listed inks give listed = 5 and a count of 4 until a recipe asks for the fifth; three
    // listed inks give 3, and a recipe's fourth and fifth amounts are then left out.
    inks->inkCount = std::min(listed, 4);
    // The fifth ink is routed only when a recipe uses it, so a printer of
    // four inks prints the common combinations.
    if (listed == kMaxCombineInks) {
        for (const ColorCombineItem& item : b.m_pCombineItems) {
            if (item.m_nInks[4] > 0) {
                inks->inkCount = kMaxCombineInks;
            }
        }
    }
    // Without an 8-bit palette picture paletteEntries stays 0, and IndexedToInks then has no
    // colours by which to match an RGB raster.
    if (inks->mode == 1 && b.m_pImage && b.m_pImage->m_nBits == 8 &&
        b.m_pImage->m_pPalette != nullptr) {
        inks->paletteEntries = std::min(b.m_pImage->GetPaletteSize(), 256);
        for (int v = 0; v < inks->paletteEntries; ++v) {
            const RGBQUAD& q = b.m_pImage->m_pPalette[v];
            inks->palette[static_cast<std::size_t>(v)] =
                (static_cast<std::uint32_t>(q.rgbRed) << 16) |
                (static_cast<std::uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
        }
    }
    for (const ColorCombineItem& item : b.m_pCombineItems) {
        std::array<BYTE, kMaxCombineInks> recipe{};
        for (int k = 0; k < inks->inkCount; ++k) {
            recipe[static_cast<std::size_t>(k)] =
                InkByte(item.m_nInks[static_cast<std::size_t>(k)]);
        }
        if (inks->mode == 1) {
            // An index outside 0 to 255 has no place in the tables, so such an item is passed
            // over.
            if (item.m_nIndex >= 0 && item.m_nIndex <= 255) {
                const auto at = static_cast<std::size_t>(item.m_nIndex);
                // The first item of an index rules, as the display shows it.
                if (!inks->isItem[at]) {
                    inks->isItem[at] = true;
                    inks->byIndex[at] = recipe;
                }
            }
        } else {
            // An item without a name is kept with an empty path, which ComposeCombinedRaster
            // reports as a file not found.
            inks->separations.push_back({item.m_pszName.value_or(std::string()), recipe});
        }
    }
    return inks;
}

std::string CombineKey(const CombineInks& inks) {
    // For a.tif with recipe 255, 0, 0, 0 the key is *combined*, a line break, a.tif, then each
    // amount after a tab. The ink ids are left out because they don't change the composed bytes;
    // the ink count shows in the number of amounts.
    std::string key = "*combined*";
    for (const CombineSeparation& s : inks.separations) {
        key += '\n';
        key += s.path;
        for (int k = 0; k < inks.inkCount; ++k) {
            key += '\t';
            key += std::to_string(s.recipe[static_cast<std::size_t>(k)]);
        }
    }
    return key;
}

std::unique_ptr<CRasterImage> IndexedToInks(const CRasterImage& raster, const CombineInks& inks,
                                            const CColorManager* colors, int profileSlot) {
    const int channels = raster.Channels();
    const int n = std::clamp(inks.inkCount, 1, kMaxCombineInks);
    // Has to come before the channel check below, which would turn an RGB raster away.
    if (!raster.IsIndexed() && channels == 3 && raster.m_header.colourFlag != 0 &&
        inks.paletteEntries > 0) {
        return ColoursToInks(raster, inks, n, colors, profileSlot);
    }
    if (!raster.IsIndexed() && channels != 1) {
        return nullptr;
    }
    // The palette as CMYK, then the items' recipes over it.
    std::array<std::array<BYTE, 4>, 256> shown{};
    const bool grey = !raster.IsIndexed() || channels == 1;
    if (grey) {
        for (int v = 0; v < 256; ++v) {
            // Grey prints in black ink alone, and darker means more: value 200 gives 55, value 0
            // the full 255.
            shown[static_cast<std::size_t>(v)] = {0, 0, 0, static_cast<BYTE>(255 - v)};
        }
    } else {
        std::vector<BYTE> palette(static_cast<std::size_t>(256) * channels);
        for (int v = 0; v < 256; ++v) {
            std::memcpy(&palette[static_cast<std::size_t>(v) * channels],
                        raster.m_header.palette[v], static_cast<std::size_t>(channels));
        }
        std::vector<BYTE> cmyk(256 * 4);
        // Four channels with the colour flag off are ink amounts already, so they skip the engine;
        // with the flag on they are converted from CMYK to CMYK through the profile slot.
        if (channels == 4 && raster.m_header.colourFlag == 0) {
            cmyk.assign(palette.begin(), palette.end());
        } else if (channels == 3 || channels == 4) {
            if (colors == nullptr || !colors->IsReady() ||
                colors->TransformRow(palette.data(), channels == 3 ? kFormatRgb8 : kFormatCmyk8,
                                     cmyk.data(), kFormatCmyk8, 256, profileSlot) == 0) {
                throw ErrorId(kIccLoadError);
            }
        } else {
            return nullptr;
        }
        for (int v = 0; v < 256; ++v) {
            std::memcpy(shown[static_cast<std::size_t>(v)].data(),
                        &cmyk[static_cast<std::size_t>(v) * 4], 4);
        }
    }
    std::array<BYTE, 256 * kMaxCombineInks> table{};
    for (int v = 0; v < 256; ++v) {
        // Entries lie kMaxCombineInks bytes apart whatever n is, and the pixel loop below must
        // step by the same distance.
        BYTE* entry = &table[static_cast<std::size_t>(v) * kMaxCombineInks];
        const auto at = static_cast<std::size_t>(v);
        for (int k = 0; k < n; ++k) {
            entry[k] = inks.isItem[at] ? inks.byIndex[at][static_cast<std::size_t>(k)]
                                       : (k < 4 ? shown[at][static_cast<std::size_t>(k)] : 0);
        }
    }
    const int w = raster.Width();
    const int h = raster.Height();
    auto out = NewInkRaster(w, h, n);
    for (int y = 0; y < h; ++y) {
        const BYTE* src = raster.Row(y);
        BYTE* dst = out->Row(y);
        for (int x = 0; x < w; ++x) {
            // A source byte can't exceed 255, so it needs no range check against the 256 entries.
            std::memcpy(dst + static_cast<std::size_t>(x) * n,
                        &table[static_cast<std::size_t>(src[x]) * kMaxCombineInks],
                        static_cast<std::size_t>(n));
        }
    }
    return out;
}

std::unique_ptr<CRasterImage> ComposeCombinedRaster(Context& context, const CombineInks& inks) {
    if (inks.separations.empty()) {
        throw ErrorId(kErrFileBadData);
    }
    const int n = std::clamp(inks.inkCount, 1, kMaxCombineInks);
    // Every separation is there before any is read.
    for (const CombineSeparation& s : inks.separations) {
        if (s.path.empty() || ::access(s.path.c_str(), R_OK) != 0) {
            throw CFileException(CFileException::fileNotFound, errno != 0 ? errno : ENOENT, s.path);
        }
    }
    // One separation at a time is loaded and added: the contributions are
    // never negative, so adding each capped at 255 caps their sum.
    std::unique_ptr<CRasterImage> out;
    int w = 0;
    int h = 0;
    std::vector<BYTE> row;
    std::vector<std::int32_t> columns;
    for (const CombineSeparation& s : inks.separations) {
        CTiledImage image;
        {
            CImageFile codec(context);
            codec.m_bShowProgress = 0;
            // A separation is a picture: a document's pages have no size of their own.
            const std::optional<ImageFormat> format = codec.Formats().FindFile(s.path);
            if (!format || format->pageDocument) {
                throw ErrorId(kErrFileType);
            }
            codec.LoadImageNoRaster(s.path, image, format->type);
        }
        if (image.m_nWidth <= 0 || image.m_nHeight <= 0) {
            throw ErrorId(kErrFileBadData);
        }
        // The first separation fixes the size of the result, so the order of the items matters
        // here.
        if (!out) {
            w = image.m_nWidth;
            h = image.m_nHeight;
            out = NewInkRaster(w, h, n);
        }
        // The ink each pixel value adds: the recipe at (255 - grey) / 255,
        // grey through the separation's own palette (24-bit: its colour).
        std::array<std::array<BYTE, kMaxCombineInks>, 256> byGrey{};
        for (int g = 0; g < 256; ++g) {
            for (int k = 0; k < n; ++k) {
                // Adding 127 rounds to the nearest: a recipe amount of 200 at grey 128 gives (200
                // * 127 + 127) / 255 = 100. Black adds the full 200 and white adds 127 / 255 = 0.
                byGrey[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)] =
                    static_cast<BYTE>((s.recipe[static_cast<std::size_t>(k)] * (255 - g) + 127) /
                                      255);
            }
        }
        const bool colour = image.m_nBits == 24;
        // Without a palette the pixel value itself is the grey. A 24-bit pixel is reduced to its
        // grey in the loop below, so it needs this plain table as well.
        std::array<std::array<BYTE, kMaxCombineInks>, 256> byValue = byGrey;
        if (!colour && image.m_pPalette != nullptr) {
            const int entries = image.m_nBits == 8 ? 256 : 2;
            for (int v = 0; v < entries; ++v) {
                const RGBQUAD& q = image.m_pPalette[v];
                byValue[static_cast<std::size_t>(v)] =
                    byGrey[static_cast<std::size_t>(Grey(q.rgbRed, q.rgbGreen, q.rgbBlue))];
            }
        }
        // Another size is scaled onto the first separation's pixels.
        const int sw = image.m_nWidth;
        columns.resize(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) {
            // Takes the nearest source column at or before the exact place: 8 columns onto 4 give
            // 0, 2, 4, 6, and 2 onto 4 give 0, 0, 1, 1. The result stays below sw, and the 64-bit
            // product keeps wide images from overflowing.
            columns[static_cast<std::size_t>(x)] =
                static_cast<std::int32_t>(static_cast<std::int64_t>(x) * sw / w);
        }
        const int bpp = colour ? 3 : 1;
        row.resize(static_cast<std::size_t>(sw) * bpp);
        int loadedRow = -1;
        for (int y = 0; y < h; ++y) {
            const int sy = static_cast<int>(static_cast<std::int64_t>(y) * image.m_nHeight / h);
            // When the height is enlarged, neighbouring output rows share a source row, which is
            // then fetched once.
            if (sy != loadedRow) {
                image.GetRow(row.data(), sy);
                loadedRow = sy;
            }
            BYTE* acc = out->Row(y);
            for (int x = 0; x < w; ++x) {
                const auto at = static_cast<std::size_t>(columns[static_cast<std::size_t>(x)]);
                // Rows of a 24-bit image hold blue, green, red.
                const int v =
                    colour ? Grey(row[at * 3 + 2], row[at * 3 + 1], row[at * 3]) : row[at];
                const BYTE* add = byValue[static_cast<std::size_t>(v)].data();
                BYTE* o = acc + static_cast<std::size_t>(x) * n;
                for (int k = 0; k < n; ++k) {
                    // Capping at each step makes the order of adding irrelevant: 200, 100 and 50
                    // end at 255 in any order.
                    o[k] = static_cast<BYTE>(std::min(o[k] + add[k], 255));
                }
            }
        }
    }
    return out;
}

}  // namespace orv
