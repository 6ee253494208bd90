// The Photoshop reader: header, colour-mode data, resources, then the
// composite image, raw or run-length coded.
#include "imageio/formats/PsdFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imageio/ImageFile.h"
#include "platform/ByteOrder.h"
#include "platform/Errors.h"

using orv::Endian;
using orv::LoadU16;
using orv::LoadU32;

namespace {

// Turns a Photoshop document into a 24-bit image held by a CTiledImage. CPsdReader::ReadDocument
// walks the sections in file order through a Stream, and each stage either succeeds or ends in an
// ErrorId. Header, colour table and resolution are stored in members that the later stages rely
// on. Pixels then come from the first layer, when asked for and present, or from the composite.
// Every source yields separate channel planes, which ConvertRow merges into blue, green, red rows.
// CreateImage must run before any row is written, because it creates the image and, for a kept
// raster, chooses the row step.
constexpr int kModeGrey = 1;
constexpr int kModeIndexed = 2;
constexpr int kModeRgb = 3;
constexpr int kModeCmyk = 4;
constexpr int kModeMultichannel = 7;
constexpr int kModeDuotone = 8;
constexpr int kModeLab = 9;

// Stands in for samples the file does not supply: ReadRawData puts it in the tail of a short row,
// so a truncated document still gives a near-white edge in grey or RGB.
constexpr BYTE kUnreadFill = 254;

// Carries a fixed text as a plain-text ErrorId. Because it is an ErrorId, an enclosing Stage lets
// it through unchanged, so the innermost text is the one the caller sees.
[[noreturn]] void FailWith(const char* text) {
    throw ErrorId(orv::Error::kPlainText, {orv::ErrorArg(std::string(text))});
}

// Runs one stage of the read: a failure, or any exception that is not one of
// the codec's numbered errors, becomes the stage's text.
template <class Fn>
void Stage(const char* text, Fn fn) {
    // Stays false if fn throws, but that path never reaches the test below: both handlers leave by
    // throwing.
    bool ok = false;
    try {
        ok = fn();
    } catch (const ErrorId&) {
        // Numbered errors such as kErrFileBadData must keep their identity, so they pass before
        // the catch-all can replace them with the stage's text.
        throw;
    } catch (...) {
        FailWith(text);
    }
    if (!ok) {
        FailWith(text);
    }
}

// The colour formulas can leave the byte range on either side; without this clamp the cast to BYTE
// would wrap, turning 256 into 0.
int Limit(int v) {
    return std::clamp(v, 0, 255);
}

}  // namespace

// ---- The colour formulas --------------------------------------------------------------------

void PsdCmykToRgb(double c, double m, double y, double k, int& red, int& green, int& blue) {
    // Inputs are ink fractions from 0 to 1. Black covers its share first and the colour ink acts
    // on what remains, so c = 0.5 with k = 0.5 covers 0.75 and leaves 0.25 * 255, which truncates
    // to 63.
    red = static_cast<int>((1.0 - (k + (1.0 - k) * c)) * 255.0);
    green = static_cast<int>((1.0 - (k + (1.0 - k) * m)) * 255.0);
    blue = static_cast<int>((1.0 - (k + (1.0 - k) * y)) * 255.0);
}

// Takes XYZ on a scale where white has y = 100, applies a linear matrix and then the sRGB transfer
// curve. Results are not clamped: out-of-gamut colours can be negative or above 255, so the caller
// must limit them.
void PsdXyzToRgb(double x, double y, double z, int& red, int& green, int& blue) {
    x /= 100.0;
    y /= 100.0;
    z /= 100.0;
    const double lin[3] = {3.2406 * x - 1.5372 * y - 0.4986 * z,
                           -0.9689 * x + 1.8758 * y + 0.0415 * z,
                           0.0557 * x - 0.2040 * y + 1.0570 * z};
    int out[3];
    for (int i = 0; i < 3; ++i) {
        const double v =
            lin[i] > 0.0031308 ? 1.055 * std::pow(lin[i], 1.0 / 2.4) - 0.055 : 12.92 * lin[i];
        // Scaling by 256 rather than 255 means a full-strength channel can come out as 256, which
        // ConvertRow brings back to 255 through Limit.
        out[i] = static_cast<int>(v * 256.0);
    }
    red = out[0];
    green = out[1];
    blue = out[2];
}

// Goes from Lab to XYZ and leaves the rest to PsdXyzToRgb. Expects l from 0 to 100 and a and b
// centred on 0, not the stored sample values; ConvertRow does that rescaling.
void PsdLabToRgb(int l, int a, int b, int& red, int& green, int& blue) {
    const double fy = (l + 16) / 116.0;
    const double fx = a / 500.0 + fy;
    const double fz = fy - b / 200.0;
    auto curve = [](double f) {
        const double f3 = f * f * f;
        // Below the threshold the cube is replaced by a straight line that reaches zero at f =
        // 16/116. With l = 0 and a = b = 0, f is exactly that, so black gives 0 in all three
        // components.
        return f3 > 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
    };
    // The factors are the white point: l = 100 with a = b = 0 makes each curve value 1 and yields
    // exactly these three numbers.
    PsdXyzToRgb(95.047 * curve(fx), 100.0 * curve(fy), 108.883 * curve(fz), red, green, blue);
}

// ---- Reading ----------------------------------------------------------------------------------

// The file read front to back through the codec's buffer, with its position.
struct CPsdReader::Stream {
    // Shared with the codec and not owned. pos has to advance by exactly the bytes taken from the
    // codec, since all the section limits are computed from it.
    CImageFile& c;
    std::uint64_t pos = 0;
    std::uint64_t length = 0;

    // A short read returns false but still moves pos by what was delivered, so pos stays in step
    // with the codec even on failure.
    bool Read(void* out, std::size_t n) {
        const std::size_t got = c.ReadBuffered(static_cast<BYTE*>(out), n);
        pos += got;
        return got == n;
    }
    // Refuses to go past the end of the file and then leaves the position untouched. The
    // comparison is made against the remaining bytes, so a huge n cannot wrap pos + n around.
    bool Skip(std::uint64_t n) {
        if (n > length - std::min(pos, length)) {
            return false;
        }
        pos += n;
        c.SeekRead(pos);
        return true;
    }
    // On failure v keeps its old value; callers must test the result before using it.
    bool Be16(std::uint16_t& v) {
        BYTE b[2];
        if (!Read(b, 2)) {
            return false;
        }
        v = LoadU16(b, 0, Endian::Big);
        return true;
    }
    bool Be32(std::uint32_t& v) {
        BYTE b[4];
        if (!Read(b, 4)) {
            return false;
        }
        v = LoadU32(b, 0, Endian::Big);
        return true;
    }
    // The next byte, -1 at the end of the file.
    int Next() {
        // Works on the codec's buffer directly to avoid a full Read per byte in run-length
        // decoding. It may be mixed with Read because both advance pos as they consume bytes.
        if (c.m_nBufPos >= c.m_nBufFill && !c.RefillBuffer()) {
            return -1;
        }
        ++pos;
        const BYTE* data = c.m_buffer.get();
        return data[c.m_nBufPos++];
    }
};

// Assigning a fresh object restores every member to its initial value, so nothing from an earlier
// document, such as its resolution, carries over.
void CPsdReader::Reset() {
    *this = CPsdReader{};
}

// Swapping with an empty vector gives the memory back, which clear() alone would not do. Only bulk
// data goes: m_nRowStep and the header values survive, and Load still reads the row step
// afterwards.
void CPsdReader::Free() {
    std::vector<BYTE>().swap(m_colourData);
    m_resourceName.clear();
}

// Gives the number of planes that are decoded, which may be fewer than the file holds: an RGB
// document with an extra alpha channel still gives 3. The result never exceeds 4, and the
// four-entry plane arrays in the readers depend on that.
int CPsdReader::ChannelsUsed() const {
    switch (m_nMode) {
        case kModeRgb:
        case kModeLab:
            return 3;
        case kModeCmyk:
            return 4;
        case kModeMultichannel:
            // Multichannel is treated as inks: exactly four channels bring a black plane, any
            // other count uses the first three.
            return m_nChannels == 4 ? 4 : 3;
        default:
            // Unknown modes land here too; they are read as one plane, but ConvertRow then refuses
            // them and no row is written.
            return 1;
    }
}

int CPsdReader::Read(CImageFile& c, const std::filesystem::path& path, CTiledImage& image,
                     int& width, int& height, bool progress) {
    return ReadDocument(c, path, image, width, height, progress, false);
}

// Prefers the first layer and falls back to the composite when there is no layer information. The
// document's size is not handed back; the caller has only the image to go by.
int CPsdReader::ReadFromLayers(CImageFile& c, const std::filesystem::path& path, CTiledImage& image,
                               bool progress) {
    int width = 0;
    int height = 0;
    return ReadDocument(c, path, image, width, height, progress, true);
}

int CPsdReader::ReadDocument(CImageFile& c, const std::filesystem::path& path, CTiledImage& image,
                             int& width, int& height, bool progress, bool fromLayers) {
    // Opening stays outside the try block below, so the handler that closes the file runs only
    // once the open has succeeded.
    Stage("Open File Failed!", [&] {
        c.OpenForRead(path);
        c.EnsureBuffer();
        return true;
    });
    Stream in{c, 0, c.ReadLength()};
    try {
        Stage("Failed in Read Header!", [&] {
            BYTE h[26];
            if (!in.Read(h, sizeof h) || std::memcmp(h, "8BPS", 4) != 0 ||
                LoadU16(h, 4, Endian::Big) != 1 ||
                std::any_of(h + 6, h + 12, [](BYTE b) { return b != 0; })) {
                return false;
            }
            // Height is stored before width. The signed casts matter: a channel count of 0x8000 or
            // more, or a side of 0x80000000 or more, turns negative and is rejected by the range
            // check that follows.
            m_nChannels = static_cast<std::int16_t>(LoadU16(h, 12, Endian::Big));
            m_nHeight = static_cast<std::int32_t>(LoadU32(h, 14, Endian::Big));
            m_nWidth = static_cast<std::int32_t>(LoadU32(h, 18, Endian::Big));
            m_nDepth = static_cast<std::int16_t>(LoadU16(h, 22, Endian::Big));
            m_nMode = static_cast<std::int16_t>(LoadU16(h, 24, Endian::Big));
            return true;
        });
        width = m_nWidth;
        height = m_nHeight;
        // Sizes come from outside: a document beyond what the reader takes
        // is damaged, before anything is allocated for it.
        const std::int64_t w = m_nWidth;
        const std::int64_t h = m_nHeight;
        // Besides the limits, the file must hold every plane its mode needs: CMYK with 3 channels
        // or multichannel with 2 is refused here, so the readers never ask for a plane that does
        // not exist.
        if (w < 1 || h < 1 || w > kPsdMaxSide || h > kPsdMaxSide || m_nChannels < 1 ||
            m_nChannels > kPsdMaxChannels || m_nChannels < ChannelsUsed()) {
            throw ErrorId(kErrFileBadData);
        }
        Stage("Failed in Read ColourModeData!", [&] {
            std::uint32_t n = 0;
            // The upper limit keeps the length within the int member it is stored in.
            if (!in.Be32(n) || n > 0x7FFFFFFF) {
                return false;
            }
            m_nColourDataLength = static_cast<int>(n);
            if (n > 0) {
                // Checked before the vector is sized, so the allocation cannot be larger than the
                // rest of the file.
                if (n > in.length - in.pos) {
                    return false;
                }
                m_colourData.assign(n, kUnreadFill);
                return in.Read(m_colourData.data(), n);
            }
            return true;
        });
        Stage("Failed in Read ImageResource!", [&] { return ReadResources(in); });
        bool fromLayer = false;
        Stage("Failed in Read LayerAndMaskInfo!", [&] {
            std::uint32_t n = 0;
            if (!in.Be32(n) || n > in.length - in.pos) {
                return false;
            }
            const std::uint64_t end = in.pos + n;
            // The section needs at least 4 bytes for the length word that ReadFirstLayer reads
            // first; with fewer, its limit arithmetic would wrap below zero.
            if (fromLayers && n >= 4) {
                fromLayer = ReadFirstLayer(c, in, end, image, progress);
            }
            // ReadFirstLayer may give up partway, so the position is forced to the end of the
            // section. The composite's compression word starts exactly there, and any other offset
            // would misread it.
            if (!fromLayer && in.pos != end) {
                c.SeekRead(end);
                in.pos = end;
            }
            return true;
        });
        // The image is already complete at this point, so the composite is not read at all.
        if (fromLayer) {
            c.Close();
            return 0;
        }
        int result = 0;
        try {
            result = ReadImageData(c, in, image, progress);
        } catch (const ErrorId&) {
            throw;
        } catch (...) {
            FailWith("Failed in Read ImageData!");
        }
        // The negative codes from ReadImageData are not told apart: each unsupported compression
        // or depth ends in this one text.
        if (result != 0) {
            FailWith("Failed in Read ImageData!");
        }
    } catch (...) {
        // Covers every exit by exception since the file was opened, including the size check
        // outside the stages; the original error goes on to the caller.
        c.Close();
        throw;
    }
    c.Close();
    return 0;
}

bool CPsdReader::ReadResources(Stream& in) {
    std::uint32_t section = 0;
    if (!in.Be32(section) || section > 0x7FFFFFFF) {
        return false;
    }
    m_nResourceSectionLength = static_cast<int>(section);
    const std::uint64_t start = in.pos;
    // Walks the resource blocks until the declared length is used up. Blocks other than the two
    // handled below are passed over by their size.
    while (in.pos - start < section && in.pos < in.length) {
        if (!in.Read(m_signature, 4)) {
            return false;
        }
        if (std::memcmp(m_signature, "8BIM", 4) != 0) {
            continue;  // only its signature is consumed
        }
        std::uint16_t id = 0;
        BYTE nameLength = 0;
        if (!in.Be16(id) || !in.Read(&nameLength, 1)) {
            return false;
        }
        m_nResourceId = static_cast<std::int16_t>(id);
        // The name and its length byte together take an even number of bytes.
        const std::size_t nameBytes = nameLength + (nameLength % 2 == 0 ? 1 : 0);
        std::string name(nameBytes, '\0');
        std::uint32_t size = 0;
        if (!in.Read(name.data(), nameBytes) || !in.Be32(size)) {
            return false;
        }
        // Copying through c_str() drops the padding byte and cuts the name at its first zero.
        m_resourceName.assign(name.c_str());
        // Data of odd size is followed by one padding byte, so a size of 5 occupies 6 bytes.
        const std::uint64_t padded = static_cast<std::uint64_t>(size) + (size & 1);
        if (padded > in.length - in.pos) {
            return false;
        }
        m_nResourceDataSize = static_cast<int>(std::min<std::uint64_t>(padded, 0x7FFFFFFF));
        const std::uint64_t end = in.pos + padded;
        // The two resolutions are big-endian words at offsets 0 and 8, hence the minimum of 10
        // bytes. m_bResolutionPresent makes the readers use the horizontal value in place of 96.
        if (id == 1005 && padded >= 10) {
            BYTE r[10];
            if (!in.Read(r, sizeof r)) {
                return false;
            }
            m_nHorizontalDpi = static_cast<std::int16_t>(LoadU16(r, 0, Endian::Big));
            m_nVerticalDpi = static_cast<std::int16_t>(LoadU16(r, 8, Endian::Big));
            m_bResolutionPresent = 1;
        } else if (id == 1046 && padded >= 2) {
            std::uint16_t count = 0;
            if (!in.Be16(count)) {
                return false;
            }
            m_nIndexedColours = static_cast<std::int16_t>(count);
        }
        // Moves to the block's end whatever was parsed above: the whole block for an ignored id,
        // only the remainder for a recognised one.
        if (!in.Skip(end - in.pos)) {
            return false;
        }
    }
    // The blocks must end exactly on the declared length; a last block that runs over it, or a
    // file that ends early, fails the stage.
    return in.pos - start == section;
}

// ---- The first layer ------------------------------------------------------------------------

namespace {

// The channels of one layer record: id and bytes of data (with the
// compression word).
struct LayerChannel {
    std::int16_t id = 0;
    std::uint32_t length = 0;
};

// Decodes one layer channel of rows x columns samples of the given bytes.
bool DecodeLayerChannel(const BYTE* data, std::size_t length, int rows, int columns, int bytes,
                        BYTE* out) {
    if (length < 2) {
        return false;
    }
    const std::uint16_t compression = LoadU16({data, length}, 0, Endian::Big);
    data += 2;
    length -= 2;
    // One row of a single plane; out must have room for rows times this many bytes.
    const std::size_t rowBytes =
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(bytes);
    const std::size_t total = rowBytes * static_cast<std::size_t>(rows);
    if (compression == 0) {
        // Surplus bytes after raw samples are tolerated, missing ones are not.
        if (length < total) {
            return false;
        }
        std::memcpy(out, data, total);
        return true;
    }
    if (compression != 1) {
        return false;  // ZIP is refused as for the composite
    }
    // The table holds one 16-bit coded length per row. Its values are not used, since each row
    // ends when rowBytes have been produced, but it has to be stepped over.
    const std::size_t table = static_cast<std::size_t>(rows) * 2;
    if (length < table) {
        return false;
    }
    std::size_t at = table;
    for (int y = 0; y < rows; ++y) {
        BYTE* row = out + rowBytes * static_cast<std::size_t>(y);
        std::size_t filled = 0;
        while (filled < rowBytes) {
            if (at >= length) {
                return false;
            }
            // A control byte n below 128 copies the next n + 1 bytes; above 128 it repeats the
            // next byte 257 - n times. So 2 means three literal bytes and 254 means three copies
            // of one byte. 128 does nothing and is skipped.
            const int n = data[at++];
            if (n == 128) {
                continue;
            }
            if (n < 128) {
                const std::size_t count = static_cast<std::size_t>(n) + 1;
                // Both limits are needed: the first keeps the run inside its row, the second
                // inside the coded data.
                if (count > rowBytes - filled || count > length - at) {
                    return false;
                }
                std::memcpy(row + filled, data + at, count);
                at += count;
                filled += count;
            } else {
                const std::size_t count = 257 - static_cast<std::size_t>(n);
                if (count > rowBytes - filled || at >= length) {
                    return false;
                }
                std::memset(row + filled, data[at++], count);
                filled += count;
            }
        }
    }
    return true;
}

}  // namespace

// Returns false when there is no usable layer information, which sends ReadDocument on to the
// composite, and true once the image is complete. Damage found after the layer count is thrown
// instead, so it does not fall back.
bool CPsdReader::ReadFirstLayer(CImageFile& c, Stream& in, std::uint64_t sectionEnd,
                                CTiledImage& image, bool progress) {
    std::uint32_t infoLength = 0;
    if (!in.Be32(infoLength) || infoLength > sectionEnd - in.pos) {
        return false;
    }
    if (infoLength < 2) {
        return false;  // no layer information: the composite stands
    }
    const std::uint64_t infoEnd = in.pos + infoLength;
    std::uint16_t rawCount = 0;
    if (!in.Be16(rawCount)) {
        return false;
    }
    // A negative count says the first alpha channel holds the merged
    // transparency; the number of layers is its magnitude.
    const int count = std::abs(static_cast<int>(static_cast<std::int16_t>(rawCount)));
    if (count == 0) {
        return false;
    }
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<LayerChannel> first;
    // All records are read although only the first is kept, because the channel data begins after
    // the last record.
    for (int layer = 0; layer < count; ++layer) {
        BYTE rect[16];
        std::uint16_t channels = 0;
        if (!in.Read(rect, sizeof rect) || !in.Be16(channels) || channels > kPsdMaxChannels) {
            FailWith("Failed in Read LayerAndMaskInfo!");
        }
        std::vector<LayerChannel> list(channels);
        for (LayerChannel& ch : list) {
            std::uint16_t id = 0;
            if (!in.Be16(id) || !in.Be32(ch.length)) {
                FailWith("Failed in Read LayerAndMaskInfo!");
            }
            ch.id = static_cast<std::int16_t>(id);
        }
        BYTE blend[12];
        std::uint32_t extra = 0;
        // The signature confirms that the channel list had the expected length. Testing pos
        // against infoEnd after each record guarantees that the subtractions from infoEnd below
        // cannot wrap.
        if (!in.Read(blend, sizeof blend) || std::memcmp(blend, "8BIM", 4) != 0 ||
            !in.Be32(extra) || !in.Skip(extra) || in.pos > infoEnd) {
            FailWith("Failed in Read LayerAndMaskInfo!");
        }
        if (layer == 0) {
            top = static_cast<std::int32_t>(LoadU32(rect, 0, Endian::Big));
            left = static_cast<std::int32_t>(LoadU32(rect, 4, Endian::Big));
            bottom = static_cast<std::int32_t>(LoadU32(rect, 8, Endian::Big));
            right = static_cast<std::int32_t>(LoadU32(rect, 12, Endian::Big));
            first = std::move(list);
        }
    }
    // The channel data follows the records, the first layer's first.
    const std::int64_t rows = static_cast<std::int64_t>(bottom) - top;
    const std::int64_t columns = static_cast<std::int64_t>(right) - left;
    if (rows < 0 || columns < 0 || rows > kPsdMaxSide || columns > kPsdMaxSide) {
        FailWith("Failed in Read LayerAndMaskInfo!");
    }
    const int bytes = m_nDepth / 8;
    if (m_nDepth != 8 && m_nDepth != 16) {
        FailWith("Failed in Read ImageData!");
    }
    const int used = ChannelsUsed();
    const std::size_t planeBytes = static_cast<std::size_t>(rows) *
                                   static_cast<std::size_t>(columns) *
                                   static_cast<std::size_t>(bytes);
    // Run-length code gives at most 128 bytes for two: a larger layer than
    // its section could code is damaged, before anything is allocated.
    if (planeBytes > 64 * (infoEnd - in.pos) + 65536) {
        throw ErrorId(kErrFileBadData);
    }
    // Samples the layer does not give stay white: 255 is no ink in every
    // mode but Lab, whose a and b are neutral at 128.
    std::vector<BYTE> planes(planeBytes * static_cast<std::size_t>(used), 0xFF);
    if (m_nMode == kModeLab) {
        std::fill(planes.begin() + static_cast<std::ptrdiff_t>(planeBytes), planes.end(), 0x80);
    }
    std::vector<BYTE> data;
    for (const LayerChannel& ch : first) {
        if (ch.length > infoEnd - in.pos) {
            FailWith("Failed in Read LayerAndMaskInfo!");
        }
        // The id, not the position in the list, selects the plane. Negative ids and those beyond
        // the used channels have no plane, but their bytes must still be skipped to reach the next
        // channel.
        if (ch.id < 0 || ch.id >= used || planeBytes == 0) {
            if (!in.Skip(ch.length)) {
                FailWith("Failed in Read LayerAndMaskInfo!");
            }
            continue;
        }
        data.resize(ch.length);
        if (!in.Read(data.data(), data.size()) ||
            !DecodeLayerChannel(data.data(), data.size(), static_cast<int>(rows),
                                static_cast<int>(columns), bytes,
                                planes.data() + planeBytes * static_cast<std::size_t>(ch.id))) {
            FailWith("Failed in Read ImageData!");
        }
    }
    // ConvertRow indexes the table up to 767 without a check, so the size has to be exact before
    // any row is converted.
    if (m_nMode == kModeIndexed && m_colourData.size() != 768) {
        throw ErrorId(kErrFileBadData);
    }
    // The picture: the document's size, white, the layer at its place.
    int dpi = 96;
    int pelsPerMetre = 3780;
    if (m_bResolutionPresent) {
        dpi = m_nHorizontalDpi;
        // Dots per inch to dots per metre in whole numbers, rounded down: 300 gives 11811 and 72
        // gives 2834.
        pelsPerMetre = dpi * 10000 / 254;
    }
    // Must come before the resolution is set, because CreateImage clears the whole bitmap header,
    // and before the loop, which needs its row step.
    CreateImage(c, image);
    image.m_nDpi = dpi;
    BITMAPINFOHEADER& bh = image.m_pBitmapInfo->bmiHeader;
    bh.biXPelsPerMeter = pelsPerMetre;
    bh.biYPelsPerMeter = pelsPerMetre;
    if (progress) {
        c.StartProgress(m_nHeight, "Loading");
    }
    std::vector<BYTE> layerRow(static_cast<std::size_t>(columns) * 3 + 16);
    std::vector<BYTE> out(static_cast<std::size_t>(m_nWidth) * 3 + 16);
    const BYTE* rowPlanes[4] = {};
    const std::size_t layerRowBytes = static_cast<std::size_t>(columns) * bytes;
    int outRow = 0;
    // Both limits matter with a reduction: 10 rows at step 4 make an image of 2 rows, while y
    // would still visit 0, 4 and 8.
    for (int y = 0; y < m_nHeight && outRow < image.m_nHeight; y += m_nRowStep, ++outRow) {
        std::fill(out.begin(), out.end(), BYTE{255});
        // Document row to layer row; top may be negative, and rows above or below the layer stay
        // white.
        const std::int64_t ly = static_cast<std::int64_t>(y) - top;
        if (ly >= 0 && ly < rows) {
            for (int ch = 0; ch < used; ++ch) {
                rowPlanes[ch] = planes.data() + planeBytes * static_cast<std::size_t>(ch) +
                                layerRowBytes * static_cast<std::size_t>(ly);
            }
            if (ConvertRow(rowPlanes, layerRow.data(), static_cast<int>(columns))) {
                // Clips the layer to the document's width, in layer columns. With left = -10, 50
                // columns and a width of 30, from is 10 and to is 40, so 30 pixels land at the
                // start of the row.
                const std::int64_t from = std::max<std::int64_t>(0, -left);
                const std::int64_t to = std::min<std::int64_t>(columns, m_nWidth - left);
                if (to > from) {
                    std::memcpy(out.data() + (left + from) * 3, layerRow.data() + from * 3,
                                static_cast<std::size_t>(to - from) * 3);
                }
            }
        }
        image.PutRowStrided(out.data(), outRow, m_nRowStep);
        c.StepProgress(y);
    }
    c.m_pProgress.reset();
    return true;
}

// Returns 0 on success and a negative code for an unsupported compression or depth. Those checks
// come before CreateImage, so a refused document does not get an image. Damaged data is thrown as
// an ErrorId.
int CPsdReader::ReadImageData(CImageFile& c, Stream& in, CTiledImage& image, bool progress) {
    std::uint16_t compression = 0;
    if (!in.Be16(compression)) {
        return -12;
    }
    if (compression == 2) {
        return -10;
    }
    if (compression == 3) {
        return -11;
    }
    if (compression > 1) {
        return -12;
    }
    int dpi = 96;
    int pelsPerMetre = 3780;
    if (m_bResolutionPresent) {
        dpi = m_nHorizontalDpi;
        pelsPerMetre = dpi * 10000 / 254;
    }
    if (m_nDepth == 1) {
        return -7;
    }
    if (m_nDepth != 8 && m_nDepth != 16) {
        return -8;
    }
    if (m_nMode == kModeIndexed && m_colourData.size() != 768) {
        // Without its colour table an indexed document has no colours.
        throw ErrorId(kErrFileBadData);
    }
    // A row of the picture cannot be larger than the file could code.
    CheckPictureSize(m_nWidth, m_nHeight, 24, in.length, compression == 0 ? 3 : 3 * 64);
    CreateImage(c, image);
    image.m_nDpi = dpi;
    BITMAPINFOHEADER& bh = image.m_pBitmapInfo->bmiHeader;
    bh.biXPelsPerMeter = pelsPerMetre;
    bh.biYPelsPerMeter = pelsPerMetre;
    try {
        if (compression == 0) {
            ReadRawData(c, in, image, progress);
        } else {
            ReadRleData(c, in, image, progress);
        }
    } catch (const ErrorId&) {
        // The progress display belongs to the codec and outlives this call, so it is taken down on
        // each failing path as well.
        c.m_pProgress.reset();
        throw;
    } catch (...) {
        c.m_pProgress.reset();
        // Anything that is not already a numbered error, such as a failed allocation, is reported
        // as an unsupported format from here.
        throw ErrorId(kErrNotSupportFormat);
    }
    c.m_pProgress.reset();
    return 0;
}

void CPsdReader::CreateImage(CImageFile& c, CTiledImage& image) {
    int w = m_nWidth;
    int h = m_nHeight;
    if (c.m_options.keepRaster) {
        // A fresh options object with just keepRaster set goes into the calculation, so the
        // codec's other options do not influence the reduction.
        ImageFileOptions keep;
        keep.keepRaster = true;
        m_nRowStep = ComputeLoadReduction(w, h, 24, keep, c.GetContext());
        // A side shorter than the step would divide to zero; the image keeps at least one pixel
        // each way.
        w = std::max(1, w / m_nRowStep);
        h = std::max(1, h / m_nRowStep);
    }
    image.Create(w, h, 24, 4);
    BITMAPINFOHEADER& bh = image.m_pBitmapInfo->bmiHeader;
    // Replaces the header wholesale, so fields such as the pixels per metre must be set by the
    // caller afterwards.
    bh = BITMAPINFOHEADER{};
    bh.biSize = 40;
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biPlanes = 1;
    bh.biBitCount = 24;
    bh.biCompression = BI_RGB;
}

// Merges one row of separate planes into w pixels stored blue, green, red. planes needs
// ChannelsUsed() valid pointers and out 3 * w bytes. False means the mode has no conversion, and
// out is left as it was.
bool CPsdReader::ConvertRow(const BYTE* const* planes, BYTE* out, int w) const {
    const int bytes = m_nDepth / 8;
    const double max = m_nDepth == 16 ? 65536.0 : 256.0;
    auto sample = [&](int plane, int x) -> int {
        const BYTE* p = planes[plane] + static_cast<std::size_t>(x) * bytes;
        return bytes == 2 ? LoadU16({p, 2}, 0, Endian::Big) : p[0];
    };
    switch (m_nMode) {
        case kModeGrey:
        case kModeDuotone:
            for (int x = 0; x < w; ++x) {
                // Stepping by bytes takes the first byte of each sample, which is the high one in
                // 16-bit data.
                const BYTE g = planes[0][static_cast<std::size_t>(x) * bytes];
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
            }
            return true;
        case kModeIndexed: {
            const BYTE* table = m_colourData.data();
            for (int x = 0; x < w; ++x) {
                const int i = planes[0][static_cast<std::size_t>(x) * bytes];
                // The table holds 256 reds, then 256 greens, then 256 blues, so index 5 finds its
                // red at 5, green at 261 and blue at 517.
                out[3 * x] = table[i + 512];
                out[3 * x + 1] = table[i + 256];
                out[3 * x + 2] = table[i];
            }
            return true;
        }
        case kModeRgb:
            // 16-bit samples give their high byte, the first one stored.
            for (int x = 0; x < w; ++x) {
                const std::size_t at = static_cast<std::size_t>(x) * bytes;
                out[3 * x] = planes[2][at];
                out[3 * x + 1] = planes[1][at];
                out[3 * x + 2] = planes[0][at];
            }
            return true;
        case kModeCmyk:
        case kModeMultichannel: {
            // Without a black plane k is 0 and planes[3] must not be touched, as it is null for a
            // three-channel document.
            const bool black = m_nMode == kModeCmyk || m_nChannels == 4;
            for (int x = 0; x < w; ++x) {
                // Inks are stored inverted: a sample of 0 is full ink and the highest value almost
                // none. Since the divisor is 256, an 8-bit 255 leaves 1/256 of ink, and four such
                // samples give 253 rather than 255.
                const double cy = 1.0 - sample(0, x) / max;
                const double mg = 1.0 - sample(1, x) / max;
                const double ye = 1.0 - sample(2, x) / max;
                const double k = black ? 1.0 - sample(3, x) / max : 0.0;
                int r = 0;
                int g = 0;
                int b = 0;
                PsdCmykToRgb(cy, mg, ye, k, r, g, b);
                out[3 * x] = static_cast<BYTE>(Limit(b));
                out[3 * x + 1] = static_cast<BYTE>(Limit(g));
                out[3 * x + 2] = static_cast<BYTE>(Limit(r));
            }
            return true;
        }
        case kModeLab:
            for (int x = 0; x < w; ++x) {
                // Brings both depths to the same scale: l runs from 0 to just under 100, and a and
                // b are centred by subtracting 128. A neutral a is 128 in 8 bits and 32768 in 16
                // bits; both become 0.
                const auto l = static_cast<int>(sample(0, x) / (max / 100.0));
                const auto a = static_cast<int>(sample(1, x) / (max / 256.0) - 128.0);
                const auto b = static_cast<int>(sample(2, x) / (max / 256.0) - 128.0);
                int red = 0;
                int green = 0;
                int blue = 0;
                PsdLabToRgb(l, a, b, red, green, blue);
                out[3 * x] = static_cast<BYTE>(Limit(blue));
                out[3 * x + 1] = static_cast<BYTE>(Limit(green));
                out[3 * x + 2] = static_cast<BYTE>(Limit(red));
            }
            return true;
        default:
            return false;  // bitmap never gets here; other modes have no colours
    }
}

// Raw planes have fixed row sizes, so each row is fetched straight from its computed offset and
// skipped rows cost nothing. Only one row per plane is in memory at a time.
void CPsdReader::ReadRawData(CImageFile& c, Stream& in, CTiledImage& image, bool progress) {
    if (progress) {
        c.StartProgress(m_nHeight, "Reading");
    }
    const std::uint64_t dataStart = in.pos;
    const auto rowBytes =
        static_cast<std::uint64_t>(m_nWidth) * static_cast<std::uint64_t>(m_nDepth / 8);
    const std::uint64_t planeBytes = rowBytes * static_cast<std::uint64_t>(m_nHeight);
    const int used = ChannelsUsed();
    std::vector<BYTE> buffer(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(used));
    std::vector<BYTE> out(static_cast<std::size_t>(m_nWidth) * 3 + 16);
    const BYTE* planes[4] = {};
    for (int ch = 0; ch < used; ++ch) {
        planes[ch] =
            buffer.data() + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(ch);
    }
    int outRow = 0;
    for (int y = 0; y < m_nHeight && outRow < image.m_nHeight; y += m_nRowStep) {
        bool any = false;
        for (int ch = 0; ch < used; ++ch) {
            BYTE* p =
                buffer.data() + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(ch);
            // Plane first, then row: for 8 bits, 100 x 50 pixels, row 2 of channel 1 starts 5000 +
            // 200 bytes after dataStart.
            const std::uint64_t at = dataStart + planeBytes * static_cast<std::uint64_t>(ch) +
                                     rowBytes * static_cast<std::uint64_t>(y);
            const std::size_t got =
                at < in.length ? c.ReadAt(p, static_cast<std::size_t>(rowBytes), at) : 0;
            // A file cut off inside the last plane still gives rows: the missing samples are
            // filled and the row is converted from the planes that are there.
            std::fill(p + got, p + rowBytes, kUnreadFill);
            any = any || got > 0;
        }
        if (!any) {
            break;  // the rows the file does not hold stay blank
        }
        if (ConvertRow(planes, out.data(), m_nWidth)) {
            image.PutRowStrided(out.data(), outRow, m_nRowStep);
        }
        ++outRow;
        c.StepProgress(y);
    }
    c.m_pProgress.reset();
}

// Coded rows have no fixed offset, so the file is decoded front to back, one whole channel after
// another. All kept rows of all used planes must therefore be held in memory before the first
// pixel row can be put together.
void CPsdReader::ReadRleData(CImageFile& c, Stream& in, CTiledImage& image, bool progress) {
    const int step = m_nRowStep;
    const int keptRows = m_nHeight / step;
    const int used = ChannelsUsed();
    const std::uint64_t rowBytes =
        static_cast<std::uint64_t>(m_nWidth) * static_cast<std::uint64_t>(m_nDepth / 8);
    // Two coded bytes give at most 128: a larger claim than the file can hold is damaged.
    const std::uint64_t tableBytes =
        static_cast<std::uint64_t>(m_nChannels) * static_cast<std::uint64_t>(m_nHeight) * 2;
    // With 1000 bytes left and a table of 200, at most 64 * 800 + 65536 = 116736 decoded bytes are
    // accepted. The first test also keeps left - tableBytes from wrapping.
    const std::uint64_t left = in.length - std::min(in.length, in.pos);
    if (tableBytes > left ||
        rowBytes * static_cast<std::uint64_t>(m_nHeight) * static_cast<std::uint64_t>(used) >
            64 * (left - tableBytes) + 65536) {
        throw ErrorId(kErrFileBadData);
    }
    if (progress) {
        c.StartProgress(keptRows * used, "Reading");
    }
    const std::size_t planeBytes =
        static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(keptRows);
    std::vector<BYTE> planes(planeBytes * static_cast<std::size_t>(used) + 128, kUnreadFill);
    std::vector<BYTE> scratch(static_cast<std::size_t>(rowBytes));
    if (!in.Skip(tableBytes)) {
        throw ErrorId(kErrNotSupportFormat);
    }
    int groups = 0;
    for (int ch = 0; ch < used; ++ch) {
        for (int y = 0; y < m_nHeight; ++y) {
            // Only the first row of every complete group is kept.
            const bool keep = y % step == 0 && y / step < keptRows;
            BYTE* row =
                keep ? planes.data() + planeBytes * static_cast<std::size_t>(ch) +
                           static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(y / step)
                     : scratch.data();
            std::uint64_t filled = 0;
            while (filled < rowBytes) {
                const int n = in.Next();
                if (n < 0) {
                    throw ErrorId(kErrNotSupportFormat);
                }
                if (n == 128) {
                    continue;
                }
                if (n < 128) {
                    const std::uint64_t count = static_cast<std::uint64_t>(n) + 1;
                    if (count > rowBytes - filled) {
                        throw ErrorId(kErrNotSupportFormat);  // a run past its row
                    }
                    if (!in.Read(row + filled, static_cast<std::size_t>(count))) {
                        throw ErrorId(kErrNotSupportFormat);
                    }
                    filled += count;
                } else {
                    const std::uint64_t count = 257 - static_cast<std::uint64_t>(n);
                    const int v = in.Next();
                    if (v < 0 || count > rowBytes - filled) {
                        throw ErrorId(kErrNotSupportFormat);
                    }
                    std::memset(row + filled, v, static_cast<std::size_t>(count));
                    filled += count;
                }
            }
            // Progress counts finished groups across all channels, which matches the keptRows *
            // used total given at the start.
            if (y % step == step - 1 && y / step < keptRows) {
                c.StepProgress(groups++);
            }
        }
    }
    c.m_pProgress.reset();
    // The planes into rows.
    if (progress) {
        c.StartProgress(keptRows, "Loading");
    }
    std::vector<BYTE> out(static_cast<std::size_t>(m_nWidth) * 3 + 16);
    const BYTE* rowPlanes[4] = {};
    // The planes hold only kept rows, so y is already an output row here. Columns are not reduced
    // yet: the full-width row is passed on together with the step.
    for (int y = 0; y < keptRows && y < image.m_nHeight; ++y) {
        for (int ch = 0; ch < used; ++ch) {
            rowPlanes[ch] = planes.data() + planeBytes * static_cast<std::size_t>(ch) +
                            static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(y);
        }
        if (ConvertRow(rowPlanes, out.data(), m_nWidth)) {
            image.PutRowStrided(out.data(), y, step);
        }
        c.StepProgress(y);
    }
    c.m_pProgress.reset();
}

// ---- The codec's side --------------------------------------------------------------------------

namespace orv {

// Information alone is not offered for this format: the call fails without opening the file, and
// the size is known only after Load.
void PsdImageReader::ReadInfo(const std::filesystem::path& /*path*/) {
    throw ErrorId(kErrNotSupportFormat);
}

// Reads the composite into image, replacing its earlier contents, and hands the document's facts
// to the codec. The codec fields are set only after success, so a failed load leaves them as they
// were.
ImageLoadResult PsdImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                     CRasterImage* /*raster*/) {
    CImageFile& c = m_codec;
    image.FreeStorage();
    CPsdReader reader;
    reader.Reset();
    int width = 0;
    int height = 0;
    const bool progress = c.m_options.keepRaster || c.m_bShowProgress != 0;
    try {
        reader.Read(c, path, image, width, height, progress);
    } catch (...) {
        reader.Free();
        throw;
    }
    reader.Free();
    // The codec gets the document's full size, while the image may be smaller by the row step; the
    // result reports both along with the reduction. The depth is 24 whatever the file stored, as
    // every mode is converted.
    c.m_nWidth = width;
    c.m_nHeight = height;
    c.m_nBits = 24;
    c.m_nDpi = image.m_nDpi;
    ImageLoadResult result;
    result.fullWidth = width;
    result.fullHeight = height;
    result.width = image.m_nWidth;
    result.height = image.m_nHeight;
    result.reduction = reader.m_nRowStep;
    return result;
}

}  // namespace orv
