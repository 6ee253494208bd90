#include "printengine/CombineInks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "platform/Context.h"
#include "platform/Errors.h"

namespace orv {

namespace {

constexpr int kIccLoadError = 61447;  // "ICC profile load error!"

BYTE InkByte(std::int32_t v) {
    return static_cast<BYTE>(std::clamp<std::int32_t>(v, 0, 255));
}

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
            items.emplace(inks.palette[at], at);
        }
    }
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
            const std::uint32_t rgb = (static_cast<std::uint32_t>(p[0]) << 16) |
                                      (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
            BYTE* o = dst + static_cast<std::size_t>(x) * n;
            if (const auto it = items.find(rgb); it != items.end()) {
                std::memcpy(o, inks.byIndex[it->second].data(), static_cast<std::size_t>(n));
            } else {
                for (int k = 0; k < n; ++k) {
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
    int listed = kMaxCombineInks;
    if (!b.m_pInks.empty()) {
        listed = std::min<int>(static_cast<int>(b.m_pInks.size()), kMaxCombineInks);
        for (int i = 0; i < listed; ++i) {
            inks->inkIds[static_cast<std::size_t>(i)] = b.m_pInks[static_cast<std::size_t>(i)];
        }
    }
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
            if (item.m_nIndex >= 0 && item.m_nIndex <= 255) {
                const auto at = static_cast<std::size_t>(item.m_nIndex);
                // The first item of an index rules, as the display shows it.
                if (!inks->isItem[at]) {
                    inks->isItem[at] = true;
                    inks->byIndex[at] = recipe;
                }
            }
        } else {
            inks->separations.push_back({item.m_pszName.value_or(std::string()), recipe});
        }
    }
    return inks;
}

std::string CombineKey(const CombineInks& inks) {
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
            shown[static_cast<std::size_t>(v)] = {0, 0, 0, static_cast<BYTE>(255 - v)};
        }
    } else {
        std::vector<BYTE> palette(static_cast<std::size_t>(256) * channels);
        for (int v = 0; v < 256; ++v) {
            std::memcpy(&palette[static_cast<std::size_t>(v) * channels],
                        raster.m_header.palette[v], static_cast<std::size_t>(channels));
        }
        std::vector<BYTE> cmyk(256 * 4);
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
    struct Loaded {
        CTiledImage image;
        // Ink added per pixel byte: n values for each of 256 bytes (24-bit:
        // by grey, computed per pixel).
        std::vector<std::uint16_t> byValue;
        std::array<BYTE, kMaxCombineInks> recipe{};
    };
    std::vector<std::unique_ptr<Loaded>> loaded;
    for (const CombineSeparation& s : inks.separations) {
        if (s.path.empty() || ::access(s.path.c_str(), R_OK) != 0) {
            throw CFileException(CFileException::fileNotFound, errno != 0 ? errno : ENOENT, s.path);
        }
        const int type = GetImageFileType(s.path);
        if (type == kFileTypeNone || type == kFileTypePostScript) {
            throw ErrorId(kErrFileType);
        }
        auto l = std::make_unique<Loaded>();
        CImageFile codec(context);
        codec.m_bShowProgress = 0;
        codec.LoadImageNoRaster(s.path, l->image, type);
        if (l->image.m_nWidth <= 0 || l->image.m_nHeight <= 0) {
            throw ErrorId(kErrFileBadData);
        }
        l->recipe = s.recipe;
        // Strength (255 - grey) / 255 of the recipe, for every grey.
        std::array<std::array<std::uint16_t, kMaxCombineInks>, 256> byGrey{};
        for (int g = 0; g < 256; ++g) {
            for (int k = 0; k < n; ++k) {
                byGrey[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)] =
                    static_cast<std::uint16_t>(
                        (s.recipe[static_cast<std::size_t>(k)] * (255 - g) + 127) / 255);
            }
        }
        if (l->image.m_nBits != 24) {
            l->byValue.resize(static_cast<std::size_t>(256) * n);
            const int entries = l->image.m_nBits == 8 ? 256 : 2;
            for (int v = 0; v < 256; ++v) {
                int g = v;
                if (l->image.m_pPalette != nullptr && v < entries) {
                    const RGBQUAD& q = l->image.m_pPalette[v];
                    g = Grey(q.rgbRed, q.rgbGreen, q.rgbBlue);
                }
                for (int k = 0; k < n; ++k) {
                    l->byValue[static_cast<std::size_t>(v) * n + k] =
                        byGrey[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)];
                }
            }
        } else {
            l->byValue.resize(static_cast<std::size_t>(256) * n);
            for (int g = 0; g < 256; ++g) {
                for (int k = 0; k < n; ++k) {
                    l->byValue[static_cast<std::size_t>(g) * n + k] =
                        byGrey[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)];
                }
            }
        }
        loaded.push_back(std::move(l));
    }
    const int w = loaded.front()->image.m_nWidth;
    const int h = loaded.front()->image.m_nHeight;
    auto out = NewInkRaster(w, h, n);
    std::vector<std::uint16_t> sum(static_cast<std::size_t>(w) * n);
    std::vector<BYTE> row;
    std::vector<std::vector<std::int32_t>> columns;
    for (const auto& l : loaded) {
        const int sw = l->image.m_nWidth;
        std::vector<std::int32_t> map(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) {
            map[static_cast<std::size_t>(x)] =
                static_cast<std::int32_t>(static_cast<std::int64_t>(x) * sw / w);
        }
        columns.push_back(std::move(map));
    }
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            const Loaded& l = *loaded[i];
            const int sy = static_cast<int>(static_cast<std::int64_t>(y) * l.image.m_nHeight / h);
            const int bpp = l.image.m_nBits == 24 ? 3 : 1;
            row.resize(static_cast<std::size_t>(l.image.m_nWidth) * bpp);
            l.image.GetRow(row.data(), sy);
            const std::vector<std::int32_t>& map = columns[i];
            for (int x = 0; x < w; ++x) {
                const std::size_t at = static_cast<std::size_t>(map[static_cast<std::size_t>(x)]);
                int v = 0;
                if (bpp == 1) {
                    v = row[at];
                } else {
                    // Rows hold blue, green, red.
                    v = Grey(row[at * 3 + 2], row[at * 3 + 1], row[at * 3]);
                }
                const std::uint16_t* add = &l.byValue[static_cast<std::size_t>(v) * n];
                std::uint16_t* acc = &sum[static_cast<std::size_t>(x) * n];
                for (int k = 0; k < n; ++k) {
                    acc[k] = static_cast<std::uint16_t>(acc[k] + add[k]);
                }
            }
        }
        BYTE* dst = out->Row(y);
        for (std::size_t j = 0; j < sum.size(); ++j) {
            dst[j] = static_cast<BYTE>(std::min<std::uint16_t>(sum[j], 255));
        }
    }
    return out;
}

}  // namespace orv
