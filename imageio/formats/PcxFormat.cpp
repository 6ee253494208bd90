// PCX reading and writing.
#include "imageio/formats/PcxFormat.h"

#include <algorithm>
#include <cstring>

#include "imageio/ImageFile.h"
#include "imageio/formats/XjtFormat.h"
#include "platform/Errors.h"

namespace orv {

namespace {

#pragma pack(push, 1)
// Reads and writes run-length coded PCX pictures of 1, 8 or 24 bits. Open checks the header and
// leaves geometry, palette and polarity in the shared CImageFile; rows must then be read in file
// order, since DecodeInto continues where the last call stopped. ReadRow picks the plain or the
// planar reader by m_nPlaneMode, and ConvertToXjt passes the same rows to an XJT writer. Writing
// runs Begin, one WriteRow per row, then End, which adds palette and tail and commits. The struct
// is the header as it lies on disk, so its order, sizes and packing are fixed.
struct PcxHeader {
    BYTE manufacturer = 10;
    BYTE version = 5;
    BYTE encoding = 1;
    BYTE bitsPerPlane = 0;
    WORD xmin = 0;
    WORD ymin = 0;
    WORD xmax = 0;
    WORD ymax = 0;
    WORD hdpi = 0;
    WORD vdpi = 0;
    BYTE egaPalette[48] = {};
    BYTE reserved = 0;
    BYTE planes = 1;
    WORD bytesPerLine = 0;
    WORD paletteInfo = 2;
    BYTE filler[58] = {};
};
#pragma pack(pop)
// The header is read and written as raw bytes, and its size is also the offset at which the coded
// pixels start.
static_assert(sizeof(PcxHeader) == 128);

// One marker byte (12) and 256 red, green, blue triples: 1 + 768.
constexpr std::uint64_t kPaletteTail = 769;

}  // namespace

// ---- Reading ----------------------------------------------------------------------------------

void PcxImageReader::Open(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    // ReadInfo and Finish take a palette that is present as a sign that this file ends in one, so
    // one left from an earlier file must go first.
    c.m_pPalette.reset();
    c.EnsureBuffer();
    c.OpenForRead(path);
    PcxHeader h;
    if (c.ReadBuffered(reinterpret_cast<BYTE*>(&h), sizeof h) < sizeof h || h.manufacturer != 10 ||
        h.encoding != 1 || (h.bitsPerPlane != 1 && h.bitsPerPlane != 8)) {
        throw ErrorId(kErrNotSupportCompress);
    }
    // Both corners are inclusive: 0 to 639 is 640 pixels. The sum is done in int so that swapped
    // corners (xmin 10, xmax 5) give -4 and are refused below instead of wrapping.
    const int width = static_cast<int>(h.xmax) - static_cast<int>(h.xmin) + 1;
    const int height = static_cast<int>(h.ymax) - static_cast<int>(h.ymin) + 1;
    // 16-colour (four 1-bit planes) and two-plane files are kinds of their
    // own, not 1-bit pictures with extra bytes.
    if (h.planes != 1 && h.planes != 3) {
        throw ErrorId(kErrNotSupportCompress);
    }
    const int planes = h.planes;
    // Three 1-bit planes pass the plane test but give 3 here, which the depth test below refuses.
    const int bits = h.bitsPerPlane * planes;
    if (width <= 0 || height <= 0) {
        throw ErrorId(kErrFileBadData);
    }
    if (bits != 1 && bits != 8 && bits != 24) {
        throw ErrorId(kErrNotSupportCompress);
    }
    c.m_nWidth = width;
    c.m_nHeight = height;
    c.m_nBits = bits;
    // The stored row is the packed row handed to callers (10 pixels at 1 bit take 2 bytes). The
    // decoded row is what the file codes for one line, all planes and their padding together; up
    // to 10 bytes more than the stored row are accepted.
    c.m_nStoredRowBytes = (static_cast<std::int64_t>(bits) * width + 7) / 8;
    c.m_nDecodedRowBytes = static_cast<std::int64_t>(h.bytesPerLine) * planes;
    // A line shorter than the row cannot hold it (and would let a tiny file
    // stand for any number of rows).
    if (c.m_nDecodedRowBytes > c.m_nStoredRowBytes + 10 ||
        c.m_nDecodedRowBytes < c.m_nStoredRowBytes) {
        throw ErrorId(kErrFileBadData);
    }
    c.m_nDpi = h.hdpi;
    c.m_nPlaneMode = bits == 24 ? 2 : 1;
    // A 1-bit file's header palette says which value is white. Without a
    // usable one (our own files leave it zero) 1 is white, as is usual.
    c.m_bInverted = 1;
    // The brighter of the first two palette entries is white. Black then white gives 0 > 765,
    // false, so m_bInverted stays 1 and ReadLine flips the bits; equal sums count the same way.
    if (bits == 1) {
        const BYTE* e = h.egaPalette;
        const int first = e[0] + e[1] + e[2];
        const int second = e[3] + e[4] + e[5];
        c.m_bInverted = first > second ? 0 : 1;
    }
    const std::uint64_t length = c.ReadLength();
    // The length test keeps the subtraction from wrapping and the palette from overlapping the
    // header. Without the marker byte 12 the palette stays null, and ConvertToXjt then takes the
    // pixel values as grey levels.
    if (bits == 8 && length >= sizeof h + kPaletteTail) {
        BYTE tail[kPaletteTail];
        if (c.ReadAt(tail, sizeof tail, length - kPaletteTail) == sizeof tail && tail[0] == 12) {
            c.m_pPalette = std::make_unique<RGBQUAD[]>(256);
            for (int i = 0; i < 256; ++i) {
                c.m_pPalette[i] =
                    RGBQUAD{tail[1 + 3 * i + 2], tail[1 + 3 * i + 1], tail[1 + 3 * i], 0};
            }
        }
    }
    // A run codes at most 63 bytes in 2.
    CheckPictureSize(width, height, bits, length, 32);
    c.m_nRowsLeft = height;
    c.m_nTransferMode = 2;
    c.m_lineBuffer.assign(static_cast<std::size_t>(c.m_nDecodedRowBytes) + 16, 0);
    // DecodeInto starts wherever the read position stands, so it has to be left on the first coded
    // byte.
    c.SeekRead(sizeof h);
}

// Writes up to count bytes and returns how many it wrote; fewer means the file ended. A byte below
// 192 stands for itself, any other is a run length plus 192 followed by the value: 197, 65 gives
// five bytes of 65. For planar rows count spans all three planes, so a run may cross from one
// plane into the next.
std::int64_t PcxImageReader::DecodeInto(BYTE* out, std::int64_t count) {
    CImageFile& c = m_codec;
    std::int64_t done = 0;
    while (done < count) {
        if (c.m_nBufPos >= c.m_nBufFill && !c.RefillBuffer()) {
            break;
        }
        const BYTE* in = c.m_buffer.get();
        std::size_t pos = c.m_nBufPos;
        const std::size_t fill = c.m_nBufFill;
        while (done < count && pos < fill) {
            const BYTE b = in[pos];
            if (b < 192) {
                out[done++] = b;
                ++pos;
                continue;
            }
            // The value of this run is not in the buffer yet; pos stays on the length byte so that
            // the code after the loop can finish the run.
            if (pos + 1 >= fill) {
                break;
            }
            // The rest of a run that reaches past the line is dropped.
            const std::int64_t n = std::min<std::int64_t>(b - 192, count - done);
            std::memset(out + done, in[pos + 1], static_cast<std::size_t>(n));
            done += n;
            pos += 2;
        }
        c.m_nBufPos = pos;
        // With output still wanted, the inner loop ends either at pos == fill or on a split run,
        // so this test singles out the split run.
        if (done < count && pos + 1 == fill) {
            // A run whose value lies in the next block of the file.
            const BYTE b = in[pos];
            // The length byte is already copied. Marking the block as used up makes ReadBuffered
            // fetch the value from the next one.
            c.m_nBufPos = fill;
            BYTE value = 0;
            if (c.ReadBuffered(&value, 1) != 1) {
                break;
            }
            const std::int64_t n = std::min<std::int64_t>(b - 192, count - done);
            std::memset(out + done, value, static_cast<std::size_t>(n));
            done += n;
        }
    }
    return done;
}

void PcxImageReader::ReadLine(BYTE* row) {
    CImageFile& c = m_codec;
    BYTE* line = c.m_lineBuffer.data();
    const std::int64_t got = DecodeInto(line, c.m_nDecodedRowBytes);
    // The short row is still delivered; the flag tells the caller that no further rows will
    // follow.
    c.m_bEndOfData = got < c.m_nDecodedRowBytes;
    // A file that ends early leaves zeros.
    std::memset(line + got, 0, static_cast<std::size_t>(c.m_nDecodedRowBytes - got));
    // Drops the padding at the end of the file's line.
    const std::int64_t n = std::min(c.m_nStoredRowBytes, c.m_nDecodedRowBytes);
    std::memcpy(row, line, static_cast<std::size_t>(n));
    std::memset(row + n, 0, static_cast<std::size_t>(c.m_nStoredRowBytes - n));
    // Whole bytes are flipped, so the unused bits behind the last pixel change too.
    if (c.m_nBits == 1 && c.m_bInverted) {
        for (std::int64_t i = 0; i < c.m_nStoredRowBytes; ++i) {
            row[i] = static_cast<BYTE>(~row[i]);
        }
    }
    --c.m_nRowsLeft;
}

void PcxImageReader::ReadPlanes(BYTE* row) {
    CImageFile& c = m_codec;
    BYTE* line = c.m_lineBuffer.data();
    const std::int64_t got = DecodeInto(line, c.m_nDecodedRowBytes);
    c.m_bEndOfData = got < c.m_nDecodedRowBytes;
    std::memset(line + got, 0, static_cast<std::size_t>(c.m_nDecodedRowBytes - got));
    // The line holds all red, then all green, then all blue bytes. With width 5 and 6 bytes per
    // plane, pixel 1 takes blue from line[13], green from line[7] and red from line[1]; the sixth
    // byte of each plane is padding.
    const std::int64_t perPlane = c.m_nDecodedRowBytes / 3;
    const std::int64_t n = std::min<std::int64_t>(perPlane, c.m_nWidth);
    std::memset(row, 0, static_cast<std::size_t>(c.m_nStoredRowBytes));
    const BYTE* red = line;
    const BYTE* green = line + perPlane;
    const BYTE* blue = line + 2 * perPlane;
    for (std::int64_t x = 0; x < n; ++x) {
        row[3 * x] = blue[x];
        row[3 * x + 1] = green[x];
        row[3 * x + 2] = red[x];
    }
    --c.m_nRowsLeft;
}

void PcxImageReader::ReadRow(BYTE* row) {
    if (m_codec.m_nPlaneMode == 2) {
        ReadPlanes(row);
    } else {
        ReadLine(row);
    }
}

void PcxImageReader::ReadInfo(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.ResetAttributes();
    c.m_thumbnail.clear();
    Open(path);
    const std::uint64_t length = c.ReadLength();
    // The writer puts the tail in front of the closing palette, so with a palette the tail ends
    // 769 bytes before the end of the file.
    c.ReadTail(c.m_pPalette ? length - kPaletteTail : length, true, false);
    c.Close();
}

void PcxImageReader::Finish() {
    // Runs after the last row and relies on the palette state that Open left behind.
    CImageFile& c = m_codec;
    const std::uint64_t length = c.ReadLength();
    c.ReadTail(c.m_pPalette ? length - kPaletteTail : length, false, true);
    c.Close();
}

ImageLoadResult PcxImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                     CRasterImage* raster) {
    return LoadByRows(*this, m_codec, path, image, raster);
}

void PcxImageReader::ConvertToXjt(const std::filesystem::path& source,
                                  const std::filesystem::path& xjt) {
    CImageFile& c = m_codec;
    // Has to come before the header is filled in, which takes its size from the opened file.
    Open(source);
    XjtHeader header;
    header.width = c.m_nWidth;
    header.height = c.m_nHeight;
    header.channels = 3;
    SetXjtChannelOrder(header);
    // The raster always gets three channels; palette and 1-bit pixels are resolved to colours in
    // the loop below.
    header.indexed = 0;
    header.colourFlag = 1;
    XjtImageWriter writer(c);
    writer.Begin(xjt, header, {});
    c.m_rowBuffer.assign(
        static_cast<std::size_t>(std::max(c.m_nStoredRowBytes, c.m_nDecodedRowBytes)) + 16, 0);
    std::vector<BYTE> out(static_cast<std::size_t>(c.m_nWidth) * 3);
    // Taken only after the assign, which may move the buffer.
    const BYTE* row = c.m_rowBuffer.data();
    for (int y = 0; y < c.m_nHeight; ++y) {
        if (c.m_nPlaneMode == 2) {
            ReadPlanes(c.m_rowBuffer.data());
            for (int x = 0; x < c.m_nWidth; ++x) {
                // ReadPlanes delivers blue first, the raster row takes red first.
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        } else {
            ReadLine(c.m_rowBuffer.data());
            for (int x = 0; x < c.m_nWidth; ++x) {
                BYTE* p = out.data() + 3 * x;
                if (c.m_nBits == 8) {
                    if (c.m_pPalette) {
                        p[0] = c.m_pPalette[row[x]].rgbRed;
                        p[1] = c.m_pPalette[row[x]].rgbGreen;
                        p[2] = c.m_pPalette[row[x]].rgbBlue;
                    } else {
                        p[0] = p[1] = p[2] = row[x];
                    }
                } else {
                    // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5.
                    // ReadLine has already settled the polarity, so a set bit is black here.
                    const bool ink = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
                    p[0] = p[1] = p[2] = ink ? 0 : 255;
                }
            }
        }
        writer.WriteRow(out.data());
        // Tested after WriteRow so that the partly filled last row is kept.
        if (c.m_bEndOfData) {
            break;  // a short source gives a short raster; its readers see zeros
        }
        if (c.m_bShowProgress && c.m_pProgress) {
            c.StepProgress(y);
        }
    }
    writer.End();
    Finish();
}

// ---- Writing ----------------------------------------------------------------------------------

void PcxImageWriter::Begin(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    // The header stores width - 1 and height - 1 in 16 bits, so 65536 is the largest size that
    // fits.
    if (c.m_nWidth < 1 || c.m_nHeight < 1 || c.m_nWidth > 65536 || c.m_nHeight > 65536 ||
        (c.m_nBits != 1 && c.m_nBits != 8 && c.m_nBits != 24)) {
        throw ErrorId(kErrFileBadData);
    }
    // The line length is a 16-bit field too: a longer line would be written as
    // a wrapped length, and the file could not be read back.
    const std::int64_t bytesPerLine =
        c.m_nBits == 24 ? c.m_nWidth : (static_cast<std::int64_t>(c.m_nBits) * c.m_nWidth + 7) / 8;
    // For 24 bits this is the length of one plane. A width of 65536 therefore fails at 8 and 24
    // bits but passes at 1 bit, where the line is 8192 bytes. The test precedes BeginWrite, so a
    // refused picture never starts a file.
    if (bytesPerLine > 0xFFFF) {
        throw ErrorId(kErrFileBadData);
    }
    c.BeginWrite(path);
    c.m_nPlaneMode = c.m_nBits == 24 ? 2 : 1;
    PcxHeader h;
    h.bitsPerPlane = static_cast<BYTE>(c.m_nBits == 24 ? 8 : c.m_nBits);
    h.xmax = static_cast<WORD>(c.m_nWidth - 1);
    h.ymax = static_cast<WORD>(c.m_nHeight - 1);
    h.hdpi = static_cast<WORD>(c.m_nDpi);
    h.vdpi = static_cast<WORD>(c.m_nDpi);
    h.planes = static_cast<BYTE>(c.m_nBits == 24 ? 3 : 1);
    h.bytesPerLine = static_cast<WORD>(bytesPerLine);
    h.paletteInfo = (c.m_pPaletteToWrite != nullptr && c.m_nBits == 8) ? 1 : 2;
    c.WriteOut(&h, sizeof h);
    // WriteLine codes exactly this many bytes, which for 1 and 8 bits must equal the bytesPerLine
    // in the header.
    c.m_nStoredRowBytes = (static_cast<std::int64_t>(c.m_nBits) * c.m_nWidth + 7) / 8;
    c.m_nDecodedRowBytes = c.m_nStoredRowBytes;
    c.m_nTransferMode = 1;
    c.m_nRowsLeft = c.m_nHeight;
}

// Codes count bytes taken stride apart. Each call ends its last run, so runs never cross a line or
// a plane. The bytes 7, 7, 7, 200 become 195, 7, 193, 200.
void PcxImageWriter::EncodeRun(const BYTE* data, std::int64_t count, std::int64_t stride,
                               bool invert) {
    CImageFile& c = m_codec;
    const BYTE flip = invert ? 0xFF : 0x00;
    std::int64_t i = 0;
    while (i < count) {
        // One pass writes at most two bytes, so the room is made before the run is coded.
        if (c.m_nWriteFill + 2 >= c.m_writeBuffer.size()) {
            c.FlushWriteBuffer();
        }
        const BYTE v = data[i * stride];
        std::int64_t run = 1;
        // A run stops at 63 because 192 + 63 = 255 fills the length byte.
        while (run < 63 && i + run < count && data[(i + run) * stride] == v) {
            ++run;
        }
        const BYTE value = static_cast<BYTE>(v ^ flip);
        // A single value of 192 or more would be read as a run length, so it goes out as a run of
        // one. The test uses the flipped value because that is what lands in the file.
        if (run > 1 || value >= 192) {
            c.m_writeBuffer[c.m_nWriteFill++] = static_cast<BYTE>(192 + run);
        }
        c.m_writeBuffer[c.m_nWriteFill++] = value;
        i += run;
    }
}

void PcxImageWriter::WriteLine(const BYTE* row) {
    // One-bit rows have 1 for ink but are written with 1 for white. Begin leaves the header
    // palette zero, which makes Open choose inversion, so reading restores the row.
    EncodeRun(row, m_codec.m_nStoredRowBytes, 1, m_codec.m_nBits == 1);
    --m_codec.m_nRowsLeft;
}

void PcxImageWriter::WritePlane(const BYTE* planeStart) {
    // Steps over blue, green, red pixels, picking one colour from each.
    EncodeRun(planeStart, m_codec.m_nWidth, 3, false);
}

void PcxImageWriter::WriteRow(const BYTE* row) {
    if (m_codec.m_nBits == 24) {
        // The file wants the red plane first, and red is the third byte of a pixel. The row is
        // counted once, after all three planes.
        WritePlane(row + 2);
        WritePlane(row + 1);
        WritePlane(row);
        --m_codec.m_nRowsLeft;
    } else {
        WriteLine(row);
    }
}

void PcxImageWriter::End() {
    CImageFile& c = m_codec;
    BYTE palette[kPaletteTail];
    if (c.m_nBits == 8) {
        palette[0] = 12;
        for (int i = 0; i < 256; ++i) {
            BYTE* p = palette + 1 + 3 * i;
            if (c.m_pPaletteToWrite != nullptr) {
                p[0] = c.m_pPaletteToWrite[i].rgbRed;
                p[1] = c.m_pPaletteToWrite[i].rgbGreen;
                p[2] = c.m_pPaletteToWrite[i].rgbBlue;
            } else {
                // Without a palette a grey ramp is written, so that each index reads back as its
                // own grey level.
                p[0] = p[1] = p[2] = static_cast<BYTE>(i);
            }
        }
    }
    if (!c.m_thumbnail.empty()) {
        // Readers that take the palette from behind the pixel data (rather
        // than from the end of the file) find a copy there; the tail is
        // found from the end and does not move.
        if (c.m_nBits == 8) {
            c.WriteOut(palette, sizeof palette);
        }
        c.WriteMaskLists();
        c.WriteOut(&c.m_attributes, sizeof c.m_attributes);
        c.WriteOut(c.m_thumbnail.data(), c.m_thumbnail.size());
    }
    // The palette has to be the last thing in the file, since Open looks for its marker exactly
    // 769 bytes before the end.
    if (c.m_nBits == 8) {
        c.WriteOut(palette, sizeof palette);
    }
    c.CommitWrite();
}

}  // namespace orv
