#pragma once
// Spoils one strip of a real TIFF, found through libtiff's own tables: its
// coded bytes overwritten, the strip cut short, or its place in the table
// moved past the file's end. A reader then meets a picture whose header and
// every other strip are sound.

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace orv::test {

enum class StripDamage {
    Overwritten,  // every byte of the strip 0xFF: no code stream decodes it
    CutShort,     // the strip holds the first quarter of its bytes
    PastTheEnd,   // the table's offset of the strip lies past the file's end
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The file offset and byte count of one strip; false when there is no such strip.
inline bool StripPlace(const std::filesystem::path& path, std::uint32_t strip,
                       std::uint64_t& offset, std::uint64_t& bytes) {
    const TiffHandle tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff || strip >= TIFFNumberOfStrips(tiff.get())) {
        return false;
    }
    offset = TIFFGetStrileOffset(tiff.get(), strip);
    bytes = TIFFGetStrileByteCount(tiff.get(), strip);
    return bytes > 0;
}

inline bool OverwriteStrip(const std::filesystem::path& path, std::uint32_t strip) {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    if (!StripPlace(path, strip, offset, bytes)) {
        return false;
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    const std::vector<char> ones(bytes, static_cast<char>(0xFF));
    file.write(ones.data(), static_cast<std::streamsize>(ones.size()));
    return file.good();
}

// Writes the picture anew, strip by strip as coded, with the one strip cut
// short, so that the tables still say where every strip lies.
inline bool CutStripShort(const std::filesystem::path& path, std::uint32_t strip) {
    const std::filesystem::path whole = path.string() + ".whole";
    std::filesystem::rename(path, whole);
    bool ok = false;
    {
        const TiffHandle in(TIFFOpen(whole.c_str(), "r"));
        const TiffHandle out(TIFFOpen(path.c_str(), "w"));
        if (in && out && strip < TIFFNumberOfStrips(in.get())) {
            std::uint32_t width = 0;
            std::uint32_t height = 0;
            std::uint32_t rowsPerStrip = 0;
            std::uint16_t bits = 0;
            std::uint16_t samples = 0;
            std::uint16_t photometric = 0;
            std::uint16_t compression = 0;
            std::uint16_t predictor = 1;
            TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &height);
            TIFFGetFieldDefaulted(in.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            TIFFGetFieldDefaulted(in.get(), TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetFieldDefaulted(in.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetField(in.get(), TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFGetFieldDefaulted(in.get(), TIFFTAG_COMPRESSION, &compression);
            TIFFGetFieldDefaulted(in.get(), TIFFTAG_PREDICTOR, &predictor);
            TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
            TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, bits);
            TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
            TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, photometric);
            TIFFSetField(out.get(), TIFFTAG_COMPRESSION, compression);
            if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) {
                TIFFSetField(out.get(), TIFFTAG_PREDICTOR, predictor);
            }
            TIFFSetField(out.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            ok = true;
            std::vector<unsigned char> raw;
            for (std::uint32_t s = 0; ok && s < TIFFNumberOfStrips(in.get()); ++s) {
                raw.resize(TIFFGetStrileByteCount(in.get(), s));
                const tmsize_t got =
                    TIFFReadRawStrip(in.get(), s, raw.data(), static_cast<tmsize_t>(raw.size()));
                const tmsize_t keep = s == strip ? got / 4 : got;
                ok = got > 0 && TIFFWriteRawStrip(out.get(), s, raw.data(), keep) == keep;
            }
        }
    }
    std::filesystem::remove(whole);
    return ok;
}

// Rewrites the strip's entry in the first directory's StripOffsets (a
// classic TIFF of either byte order) to point one byte past the file's end.
inline bool MoveStripPastTheEnd(const std::filesystem::path& path, std::uint32_t strip) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const auto size = std::filesystem::file_size(path);
    unsigned char header[8] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const bool little = header[0] == 'I';
    // Reads or writes an unsigned value of `bytes` bytes at `at` in the file's order.
    const auto get = [&](std::uint64_t at, unsigned bytes) {
        unsigned char b[4] = {};
        file.seekg(static_cast<std::streamoff>(at));
        file.read(reinterpret_cast<char*>(b), bytes);
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            v |= static_cast<std::uint32_t>(b[little ? i : bytes - 1 - i]) << (8 * i);
        }
        return v;
    };
    const auto put = [&](std::uint64_t at, unsigned bytes, std::uint32_t v) {
        unsigned char b[4] = {};
        for (unsigned i = 0; i < bytes; ++i) {
            b[little ? i : bytes - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
        }
        file.seekp(static_cast<std::streamoff>(at));
        file.write(reinterpret_cast<const char*>(b), bytes);
    };
    const std::uint32_t directory = get(4, 4);
    const std::uint32_t entries = get(directory, 2);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint64_t entry = directory + 2 + 12ull * e;
        if (get(entry, 2) != TIFFTAG_STRIPOFFSETS) {
            continue;
        }
        const unsigned bytes = get(entry + 2, 2) == TIFF_SHORT ? 2 : 4;
        const std::uint32_t count = get(entry + 4, 4);
        const auto past = static_cast<std::uint32_t>(size + 1);
        if (strip >= count || size + 1 > (bytes == 2 ? 0xFFFFull : 0xFFFFFFFFull)) {
            return false;
        }
        const std::uint64_t values =
            std::uint64_t{count} * bytes <= 4 ? entry + 8 : get(entry + 8, 4);
        put(values + static_cast<std::uint64_t>(strip) * bytes, bytes, past);
        return file.good();
    }
    return false;
}

inline bool DamageStrip(const std::filesystem::path& path, std::uint32_t strip,
                        StripDamage damage) {
    switch (damage) {
        case StripDamage::Overwritten:
            return OverwriteStrip(path, strip);
        case StripDamage::CutShort:
            return CutStripShort(path, strip);
        case StripDamage::PastTheEnd:
            return MoveStripPastTheEnd(path, strip);
    }
    return false;
}

}  // namespace orv::test
