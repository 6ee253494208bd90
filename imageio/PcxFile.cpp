// PCX files: version 5, run-length coded, 1 bit, 8 bits with a 256-colour
// palette at the end, or 24 bits as three colour planes per row.
#include <algorithm>
#include <cstring>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace {

#pragma pack(push, 1)
// The first 128 bytes of a PCX file, moved to and from disk as raw memory, so field order and
// sizes are the format itself. BeginPcxWrite leaves manufacturer, version, encoding, egaPalette
// and filler at these defaults; BeginPcxRead checks manufacturer and encoding but not version.
struct PcxHeader {
    BYTE manufacturer = 10;
    BYTE version = 5;
    BYTE encoding = 1;
    BYTE bitsPerPlane = 0;
    // Both corners are inclusive: xmin 0 and xmax 639 describe 640 pixels.
    WORD xmin = 0;
    WORD ymin = 0;
    WORD xmax = 0;
    WORD ymax = 0;
    WORD hdpi = 0;
    WORD vdpi = 0;
    BYTE egaPalette[48] = {};
    BYTE reserved = 0;
    BYTE planes = 1;
    // Length of one plane's line with its padding; a 24-bit row takes three of them.
    WORD bytesPerLine = 0;
    WORD paletteInfo = 2;
    BYTE filler[58] = {};
};
#pragma pack(pop)
// The first row is looked for at sizeof(PcxHeader), so any change in size would shift all the
// pixels.
static_assert(sizeof(PcxHeader) == 128);

// One marker byte and 256 colours of three bytes: 1 + 768 = 769, counted back from the end of the
// file.
constexpr std::uint64_t kPaletteTail = 769;

}  // namespace

// Opens the file, checks the header and leaves the reader at the first coded byte, with the sizes,
// plane mode and line buffer that ReadPcxRow and ReadPcxPlanes depend on. It must run before
// either of them. The old palette is dropped first, because a non-null m_pPalette later means that
// this file has one.
void CImageFile::BeginPcxRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    m_pPalette.reset();
    EnsureBuffer();
    OpenForRead(path);
    PcxHeader h;
    if (ReadBuffered(reinterpret_cast<BYTE*>(&h), sizeof h) < sizeof h || h.manufacturer != 10 ||
        h.encoding != 1 || (h.bitsPerPlane != 1 && h.bitsPerPlane != 8)) {
        throw ErrorId(kErrNotSupportCompress);
    }
    const int width = static_cast<int>(h.xmax) - static_cast<int>(h.xmin) + 1;
    const int height = static_cast<int>(h.ymax) - static_cast<int>(h.ymin) + 1;
    const int planes = h.planes == 3 ? 3 : 1;
    const int bits = h.bitsPerPlane * planes;
    if (width <= 0 || height <= 0) {
        throw ErrorId(kErrFileBadData);
    }
    // One bit in three planes gives 3 and is refused here; 8 bits in three planes gives 24.
    if (bits != 1 && bits != 8 && bits != 24) {
        throw ErrorId(kErrNotSupportCompress);
    }
    m_nWidth = width;
    m_nHeight = height;
    m_nBits = bits;
    // The stored row is the tight one handed on, the decoded row is what the file codes. A 24-bit
    // row 5 pixels wide is stored in 15 bytes, while a bytesPerLine of 6 makes 18 decoded bytes,
    // within the 10 bytes of padding allowed below.
    m_nStoredRowBytes = (static_cast<std::int64_t>(bits) * width + 7) / 8;
    m_nDecodedRowBytes = static_cast<std::int64_t>(h.bytesPerLine) * planes;
    // A line shorter than the row cannot hold it (and would let a tiny file
    // stand for any number of rows).
    if (m_nDecodedRowBytes > m_nStoredRowBytes + 10 || m_nDecodedRowBytes < m_nStoredRowBytes) {
        throw ErrorId(kErrFileBadData);
    }
    m_nDpi = h.hdpi;
    // Mode 2 sends the row loops to ReadPcxPlanes, mode 1 to ReadPcxRow.
    m_nPlaneMode = bits == 24 ? 2 : 1;
    const std::uint64_t length = ReadLength();
    if (bits == 8 && length >= sizeof h + kPaletteTail) {
        BYTE tail[kPaletteTail];
        // Without the marker value 12 the picture has no palette, and its last 769 bytes are
        // treated as ordinary file content.
        if (ReadAt(tail, sizeof tail, length - kPaletteTail) == sizeof tail && tail[0] == 12) {
            m_pPalette = std::make_unique<RGBQUAD[]>(256);
            for (int i = 0; i < 256; ++i) {
                // The file holds red, green, blue and RGBQUAD starts with blue, so the three are
                // turned round: entry 1 takes blue from tail[6], green from tail[5] and red from
                // tail[4].
                m_pPalette[i] =
                    RGBQUAD{tail[1 + 3 * i + 2], tail[1 + 3 * i + 1], tail[1 + 3 * i], 0};
            }
        }
    }
    // A run codes at most 63 bytes in 2.
    CheckPictureSize(width, height, bits, length, 32);
    m_nRowsLeft = height;
    m_nTransferMode = 2;
    m_lineBuffer.assign(static_cast<std::size_t>(m_nDecodedRowBytes) + 16, 0);
    SeekRead(sizeof h);
}

// Expands coded bytes until count bytes are in out, and returns how many it got; fewer than count
// means the file ended. The read position stays in m_nBufPos, so the next call goes on where this
// one stopped. The inner loop works on the buffered block alone, and a run split between two
// blocks is finished separately below.
std::int64_t CImageFile::DecodePcxInto(BYTE* out, std::int64_t count, std::int64_t /*stride*/) {
    std::int64_t done = 0;
    while (done < count) {
        if (m_nBufPos >= m_nBufFill && !RefillBuffer()) {
            break;
        }
        const BYTE* in = m_buffer.data();
        std::size_t pos = m_nBufPos;
        const std::size_t fill = m_nBufFill;
        while (done < count && pos < fill) {
            const BYTE b = in[pos];
            // Bytes under 192 stand for themselves. From 192 up, the byte less 192 is a run length
            // for the value after it: 197 followed by 7 gives five sevens.
            if (b < 192) {
                out[done++] = b;
                ++pos;
                continue;
            }
            if (pos + 1 >= fill) {
                break;
            }
            // The rest of a run that reaches past the line is dropped.
            const std::int64_t n = std::min<std::int64_t>(b - 192, count - done);
            std::memset(out + done, in[pos + 1], static_cast<std::size_t>(n));
            done += n;
            pos += 2;
        }
        m_nBufPos = pos;
        if (done < count && pos + 1 == fill) {
            // A run whose value lies in the next block of the file.
            const BYTE b = in[pos];
            // Marks the block as used up, count byte included, so that ReadBuffered fetches the
            // value from the next block.
            m_nBufPos = fill;
            BYTE value = 0;
            if (ReadBuffered(&value, 1) != 1) {
                break;
            }
            const std::int64_t n = std::min<std::int64_t>(b - 192, count - done);
            std::memset(out + done, value, static_cast<std::size_t>(n));
            done += n;
        }
    }
    return done;
}

// Reads one row of a 1-bit or 8-bit picture into row, which must hold m_nStoredRowBytes; the
// line's padding is decoded but not copied.
void CImageFile::ReadPcxRow(BYTE* row) {
    BYTE* line = m_lineBuffer.data();
    const std::int64_t got = DecodePcxInto(line, m_nDecodedRowBytes, 1);
    // The row loops look at this flag after using the row, so a partly filled last row still
    // counts.
    m_bEndOfData = got < m_nDecodedRowBytes;
    // A file that ends early leaves zeros.
    std::memset(line + got, 0, static_cast<std::size_t>(m_nDecodedRowBytes - got));
    const std::int64_t n = std::min(m_nStoredRowBytes, m_nDecodedRowBytes);
    std::memcpy(row, line, static_cast<std::size_t>(n));
    std::memset(row + n, 0, static_cast<std::size_t>(m_nStoredRowBytes - n));
    if (m_nBits == 1) {
        // The file's 1-bit rows have the opposite polarity to the rows used here; WritePcxRow
        // inverts them again on saving.
        for (std::int64_t i = 0; i < m_nStoredRowBytes; ++i) {
            row[i] = static_cast<BYTE>(~row[i]);
        }
    }
    --m_nRowsLeft;
}

// Reads one 24-bit row, coded as a whole red line, then green, then blue, and weaves it into blue,
// green, red pixels. All three planes are decoded in one call, so a run may cross from one plane
// into the next.
void CImageFile::ReadPcxPlanes(BYTE* row) {
    BYTE* line = m_lineBuffer.data();
    const std::int64_t got = DecodePcxInto(line, m_nDecodedRowBytes, 1);
    m_bEndOfData = got < m_nDecodedRowBytes;
    std::memset(line + got, 0, static_cast<std::size_t>(m_nDecodedRowBytes - got));
    const std::int64_t perPlane = m_nDecodedRowBytes / 3;
    const std::int64_t n = std::min<std::int64_t>(perPlane, m_nWidth);
    std::memset(row, 0, static_cast<std::size_t>(m_nStoredRowBytes));
    const BYTE* red = line;
    const BYTE* green = line + perPlane;
    const BYTE* blue = line + 2 * perPlane;
    for (std::int64_t x = 0; x < n; ++x) {
        row[3 * x] = blue[x];
        row[3 * x + 1] = green[x];
        row[3 * x + 2] = red[x];
    }
    --m_nRowsLeft;
}

// Reads the header and the tail data without decoding a row, then closes the file.
void CImageFile::ReadPcxInfo(const std::filesystem::path& path) {
    ResetAttributes();
    m_thumbnail.clear();
    BeginPcxRead(path, true);
    const std::uint64_t length = ReadLength();
    // A palette found at the very end is not part of the tail data, so the end handed over lies
    // 769 bytes earlier.
    ReadTail(m_pPalette ? length - kPaletteTail : length, true, false);
    Close();
}

void CImageFile::ReadPcxTail() {
    const std::uint64_t length = ReadLength();
    ReadTail(m_pPalette ? length - kPaletteTail : length, false, true);
    Close();
}

// Loads the picture row by row into the image, and through PutLoadedRow the raster, at full size
// or reduced by a whole factor. The image's old storage goes first, so a failed load does not
// bring the old picture back.
void CImageFile::LoadPcx(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) {
    image.FreeStorage();
    ResetAttributes();
    BeginPcxRead(path, true);
    int f = 1;
    int rw = 0;
    int rh = 0;
    ReduceAndPrepareRaster(raster, m_nWidth, m_nHeight, f, rw, rh);
    const bool reducing = m_options.keepRaster || m_options.reducedLoad;
    if (m_bShowProgress && (!reducing || m_options.keepRaster)) {
        StartProgress(m_nHeight, LoadCaption(path));
    }
    image.Create(rw, rh, m_nBits, 4);
    m_rowBuffer.assign(
        static_cast<std::size_t>(std::max(m_nStoredRowBytes, m_nDecodedRowBytes)) + 16, 0);
    int y = 0;
    // Skipped rows must still be decoded, since a row's start is known only from the end of the
    // one before. With f = 3, file rows 0, 3 and 6 become rows 0, 1 and 2.
    for (int fileRow = 0; fileRow < m_nHeight && y < rh; ++fileRow) {
        if (m_nPlaneMode == 2) {
            ReadPcxPlanes(m_rowBuffer.data());
        } else {
            ReadPcxRow(m_rowBuffer.data());
        }
        if (fileRow % f == 0) {
            PutLoadedRow(image, raster, m_rowBuffer.data(), y, f);
            ++y;
        }
        StepProgress(fileRow);
        if (m_bEndOfData) {
            break;  // the rows the file does not hold stay blank
        }
    }
    m_pProgress.reset();
    ReadPcxTail();
    GiveImageAttributes(image);
}

// Checks that the picture fits the format before opening the output, then writes the header. The
// size, depth, resolution and m_pPaletteToWrite must already be set.
void CImageFile::BeginPcxWrite(const std::filesystem::path& path) {
    if (m_nWidth < 1 || m_nHeight < 1 || m_nWidth > 65536 || m_nHeight > 65536 ||
        (m_nBits != 1 && m_nBits != 8 && m_nBits != 24)) {
        throw ErrorId(kErrFileBadData);
    }
    // The line length is a 16-bit field too: a longer line would be written as
    // a wrapped length, and the file could not be read back.
    const std::int64_t bytesPerLine =
        m_nBits == 24 ? m_nWidth : (static_cast<std::int64_t>(m_nBits) * m_nWidth + 7) / 8;
    if (bytesPerLine > 0xFFFF) {
        throw ErrorId(kErrFileBadData);
    }
    BeginWrite(path);
    m_nPlaneMode = m_nBits == 24 ? 2 : 1;
    PcxHeader h;
    h.bitsPerPlane = static_cast<BYTE>(m_nBits == 24 ? 8 : m_nBits);
    // A width of 65536 still fits the 16-bit field because the last column, 65535, is what is
    // stored.
    h.xmax = static_cast<WORD>(m_nWidth - 1);
    h.ymax = static_cast<WORD>(m_nHeight - 1);
    h.hdpi = static_cast<WORD>(m_nDpi);
    h.vdpi = static_cast<WORD>(m_nDpi);
    h.planes = static_cast<BYTE>(m_nBits == 24 ? 3 : 1);
    h.bytesPerLine = static_cast<WORD>(bytesPerLine);
    h.paletteInfo = (m_pPaletteToWrite != nullptr && m_nBits == 8) ? 1 : 2;
    WriteOut(&h, sizeof h);
    m_nStoredRowBytes = (static_cast<std::int64_t>(m_nBits) * m_nWidth + 7) / 8;
    m_nDecodedRowBytes = m_nStoredRowBytes;
    m_nTransferMode = 1;
    m_nRowsLeft = m_nHeight;
}

// Codes count bytes taken stride apart, so the same loop serves packed rows (1) and one colour of
// a 24-bit row (3). Runs are compared before inversion, which gives the same runs, as equal bytes
// stay equal.
void CImageFile::EncodePcxRun(const BYTE* data, std::int64_t count, std::int64_t stride,
                              bool invert) {
    const BYTE flip = invert ? 0xFF : 0x00;
    std::int64_t i = 0;
    while (i < count) {
        // One step puts out at most two bytes, so the room is checked once per run.
        if (m_nWriteFill + 2 >= m_writeBuffer.size()) {
            FlushWriteBuffer();
        }
        const BYTE v = data[i * stride];
        std::int64_t run = 1;
        while (run < 63 && i + run < count && data[(i + run) * stride] == v) {
            ++run;
        }
        const BYTE value = static_cast<BYTE>(v ^ flip);
        // A lone value of 192 or more would read back as a run length, so it gets a run of one:
        // 200 is written as 193, 200. The limit of 63 keeps the count byte within 255.
        if (run > 1 || value >= 192) {
            m_writeBuffer[m_nWriteFill++] = static_cast<BYTE>(192 + run);
        }
        m_writeBuffer[m_nWriteFill++] = value;
        i += run;
    }
}

void CImageFile::WritePcxRow(const BYTE* row) {
    EncodePcxRun(row, m_nStoredRowBytes, 1, m_nBits == 1);
    --m_nRowsLeft;
}

// Writes one colour of a 24-bit row; planeStart points at that colour in the first pixel. The row
// count is left to the caller, as a row takes three calls.
void CImageFile::WritePcxPlane(const BYTE* planeStart) {
    EncodePcxRun(planeStart, m_nWidth, 3, false);
}

// Writes what follows the pixels and commits the file. The palette goes last because BeginPcxRead
// looks for it exactly 769 bytes before the end.
void CImageFile::EndPcxWrite() {
    BYTE palette[kPaletteTail];
    if (m_nBits == 8) {
        palette[0] = 12;
        for (int i = 0; i < 256; ++i) {
            BYTE* p = palette + 1 + 3 * i;
            if (m_pPaletteToWrite != nullptr) {
                p[0] = m_pPaletteToWrite[i].rgbRed;
                p[1] = m_pPaletteToWrite[i].rgbGreen;
                p[2] = m_pPaletteToWrite[i].rgbBlue;
            } else {
                // Without a palette an 8-bit picture gets a grey ramp, so index 100 becomes colour
                // 100, 100, 100.
                p[0] = p[1] = p[2] = static_cast<BYTE>(i);
            }
        }
    }
    if (!m_thumbnail.empty()) {
        // Readers that take the palette from behind the pixel data (rather
        // than from the end of the file) find a copy there; the tail is
        // found from the end and does not move.
        if (m_nBits == 8) {
            WriteOut(palette, sizeof palette);
        }
        WriteMaskLists();
        WriteOut(&m_attributes, sizeof m_attributes);
        WriteOut(m_thumbnail.data(), m_thumbnail.size());
    }
    if (m_nBits == 8) {
        WriteOut(palette, sizeof palette);
    }
    CommitWrite();
}

// Writes the whole image as PCX. On any exception the unfinished output is abandoned and the error
// passed on, and m_bModified is cleared only after the commit.
void CImageFile::SavePcx(const std::filesystem::path& path, CTiledImage& image) {
    try {
        TakeImageAttributes(image);
        m_rowBuffer.assign(static_cast<std::size_t>(image.m_nRowBytes) + 16, 0);
        BeginPcxWrite(path);
        if (m_bShowProgress) {
            StartProgress(m_nHeight, SaveCaption(path));
        }
        BYTE* row = m_rowBuffer.data();
        for (int y = 0; y < m_nHeight; ++y) {
            if (m_nBits == 24) {
                image.GetRow(row, y);
                // The row holds blue, green, red, and the file wants the red plane first, hence
                // offsets 2, 1, 0.
                WritePcxPlane(row + 2);
                WritePcxPlane(row + 1);
                WritePcxPlane(row);
                --m_nRowsLeft;
            } else if (m_nBits == 1) {
                image.GetBitRow(row, y);
                WritePcxRow(row);
            } else {
                image.GetRow(row, y);
                WritePcxRow(row);
            }
            StepProgress(y);
        }
        m_pProgress.reset();
        EndPcxWrite();
        image.m_bModified = 0;
    } catch (...) {
        AbandonWrite();
        throw;
    }
}

// Turns a PCX file into a 3-channel raster file, one row at a time, without building an image.
// Reading and writing run on the same codec object, and every depth comes out as red, green, blue
// bytes.
void CImageFile::ConvertPcxToXjt(const std::filesystem::path& source,
                                 const std::filesystem::path& xjt) {
    BeginPcxRead(source, true);
    XjtHeader header;
    header.width = m_nWidth;
    header.height = m_nHeight;
    header.channels = 3;
    SetXjtChannelOrder(header);
    header.dataOffset = kXjtHeaderSize;
    header.indexed = 0;
    header.colourFlag = 1;
    header.profileLength = 0;
    BeginWrite(xjt);
    m_writer->Write(&header, sizeof header);
    m_rowBuffer.assign(
        static_cast<std::size_t>(std::max(m_nStoredRowBytes, m_nDecodedRowBytes)) + 16, 0);
    std::vector<BYTE> out(static_cast<std::size_t>(m_nWidth) * 3);
    const BYTE* row = m_rowBuffer.data();
    for (int y = 0; y < m_nHeight; ++y) {
        if (m_nPlaneMode == 2) {
            ReadPcxPlanes(m_rowBuffer.data());
            for (int x = 0; x < m_nWidth; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        } else {
            ReadPcxRow(m_rowBuffer.data());
            for (int x = 0; x < m_nWidth; ++x) {
                BYTE* p = out.data() + 3 * x;
                if (m_nBits == 8) {
                    if (m_pPalette) {
                        p[0] = m_pPalette[row[x]].rgbRed;
                        p[1] = m_pPalette[row[x]].rgbGreen;
                        p[2] = m_pPalette[row[x]].rgbBlue;
                    } else {
                        p[0] = p[1] = p[2] = row[x];
                    }
                } else {
                    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. ReadPcxRow
                    // has already inverted the row, so a set bit is black here.
                    const bool ink = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
                    p[0] = p[1] = p[2] = ink ? 0 : 255;
                }
            }
        }
        m_writer->Write(out.data(), out.size());
        if (m_bEndOfData) {
            break;  // a short source gives a short raster; its readers see zeros
        }
        if (m_bShowProgress && m_pProgress) {
            StepProgress(y);
        }
    }
    m_writer->Commit();
    m_writer.reset();
    // The source stays open through the conversion and is closed in this call.
    ReadPcxTail();
}
