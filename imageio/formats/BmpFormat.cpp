// BMP reading and writing, and rectangles of BMP files.
#include "imageio/formats/BmpFormat.h"

#include <algorithm>
#include <cstring>

#include "imageio/ImageFile.h"
#include "imageio/formats/XjtFormat.h"
#include "platform/Errors.h"

namespace orv {

namespace {

// Reads and writes uncompressed BMP pictures through the CImageFile behind m_codec, which holds
// the size, palette, row lengths and file position that the methods here share. Open checks the
// headers and seeks to the pixels; then ReadRow delivers one row per call in file order, lowest
// picture row first, and Finish closes the file. ReadInfo takes only the headers and the tail.
// ReadRect calculates the position of each row instead of using ReadRow. When writing, Begin needs
// size, depth and palette already set in the codec, and End must follow the last WriteRow.
constexpr WORD kBmpType = 19778;  // "BM"

// An inch is 25.4 mm, and the added 0.5 rounds to nearest: 11811 pixels per metre gives 299.9994,
// then 300.4994, cut to 300. A header with 0 gives 0.
int DpiFromPelsPerMeter(LONG ppm) {
    return static_cast<int>(ppm * 25.4 / 1000 + 0.5);
}

}  // namespace

// Expects a freshly opened file, because both headers are taken in sequence from its start. The
// flag changes only the error raised for a short or foreign file header.
void BmpImageReader::ReadHeaders(bool forInfo) {
    CImageFile& c = m_codec;
    BITMAPFILEHEADER fh;
    if (c.ReadBuffered(reinterpret_cast<BYTE*>(&fh), sizeof fh) < sizeof fh ||
        fh.bfType != kBmpType) {
        throw ErrorId(forInfo ? kErrFileBadData : kErrNotSupportFormat);
    }
    BITMAPINFOHEADER ih;
    if (c.ReadBuffered(reinterpret_cast<BYTE*>(&ih), sizeof ih) < sizeof ih ||
        ih.biCompression != BI_RGB) {
        throw ErrorId(kErrNotSupportCompress);
    }
    const int bits = ih.biBitCount;
    if (bits != 1 && bits != 8 && bits != 24) {
        throw ErrorId(kErrNotSupportCompress);
    }
    // The length bounds the checks below. Pixels can start no earlier than byte 54: 14 bytes of
    // file header plus 40 of the shortest information header accepted.
    const std::uint64_t length = c.ReadLength();
    // Bottom-up files only; every size and offset must fit the file.
    if (ih.biWidth <= 0 || ih.biHeight <= 0 || ih.biSize < 40 || ih.biSize > length ||
        fh.bfOffBits > length || fh.bfOffBits < sizeof fh + 40) {
        throw ErrorId(kErrFileBadData);
    }
    c.m_nWidth = ih.biWidth;
    c.m_nHeight = ih.biHeight;
    c.m_nBits = bits;
    c.m_nDpi = DpiFromPelsPerMeter(ih.biXPelsPerMeter);
    c.m_nBmpOffBits = fh.bfOffBits;
    CheckPictureSize(c.m_nWidth, c.m_nHeight, bits, length, 1);
    // The stored length includes the padding, the decoded one does not: 10 pixels at 24 bits are
    // 30 bytes of data in a 32-byte row.
    c.m_nStoredRowBytes = DibRowBytes(c.m_nWidth, bits);
    c.m_nDecodedRowBytes = (static_cast<std::int64_t>(bits) * c.m_nWidth + 7) / 8;
    c.m_bInverted = 0;
    c.m_nPlaneMode = 1;

    // Longer (version 4 and 5) headers put the colour table behind themselves.
    const std::uint64_t tableStart = sizeof fh + ih.biSize;
    if (bits == 1) {
        // Only two entries are read, but the array has 256 zeroed ones, the same size as for 8-bit
        // files.
        c.m_pPalette = std::make_unique<RGBQUAD[]>(256);
        if (c.ReadAt(c.m_pPalette.get(), 8, tableStart) != 8) {
            throw ErrorId(kErrFileBadData);
        }
        const RGBQUAD& a = c.m_pPalette[0];
        const RGBQUAD& b = c.m_pPalette[1];
        // Entry 0 must be darker than entry 1 in all three channels. Black then white sets the
        // flag and ReadRow flips the bits; blue then white does not, as the blue channels are
        // equal.
        if (a.rgbBlue < b.rgbBlue && a.rgbGreen < b.rgbGreen && a.rgbRed < b.rgbRed) {
            c.m_bInverted = 1;
        }
    } else if (bits == 8) {
        // A count of 0 stands for the full 256 entries. With a shorter table, say 16 entries or 64
        // bytes, the remaining entries stay zero, so any pixel index still has an entry.
        const DWORD used = ih.biClrUsed == 0 ? 256 : ih.biClrUsed;
        if (used > 256) {
            throw ErrorId(kErrFileBadData);
        }
        c.m_pPalette = std::make_unique<RGBQUAD[]>(256);
        if (c.ReadAt(c.m_pPalette.get(), used * 4, tableStart) != used * 4) {
            throw ErrorId(kErrFileBadData);
        }
    }
}

void BmpImageReader::ReadInfo(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.ResetAttributes();
    c.m_thumbnail.clear();
    c.m_pPalette.reset();
    c.EnsureBuffer();
    c.OpenForRead(path);
    ReadHeaders(true);
    c.ReadTail(c.ReadLength(), true, false);
    c.Close();
}

void BmpImageReader::Open(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.m_pPalette.reset();
    c.EnsureBuffer();
    c.OpenForRead(path);
    ReadHeaders(false);
    c.m_nTransferMode = 2;
    c.m_nRowsLeft = c.m_nHeight;
    // Buffered reading stands just behind the 54 header bytes, while a colour table or a longer
    // header puts the pixels further on.
    c.SeekRead(static_cast<std::uint64_t>(c.m_nBmpOffBits));
    c.m_nDataStart = c.m_nBmpOffBits;
    c.m_iccProfile.clear();
}

// The caller's buffer must hold m_nDecodedRowBytes. A short read sets m_bEndOfData and fills the
// rest with zeros instead of throwing, so a truncated file still yields rows.
void BmpImageReader::ReadRow(BYTE* row) {
    CImageFile& c = m_codec;
    const auto n = static_cast<std::size_t>(c.m_nDecodedRowBytes);
    const std::size_t got = c.ReadBuffered(row, n);
    c.m_bEndOfData = got < n;
    std::memset(row + got, 0, n - got);
    c.SkipBuffered(static_cast<std::size_t>(c.m_nStoredRowBytes - c.m_nDecodedRowBytes));
    // The flip comes after the zero fill, so in an inverted file the missing bytes come out as
    // 0xFF.
    if (c.m_bInverted && c.m_nBits == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            row[i] = static_cast<BYTE>(~row[i]);
        }
    }
    --c.m_nRowsLeft;
}

void BmpImageReader::Finish() {
    CImageFile& c = m_codec;
    c.ReadTail(c.ReadLength(), false, true);
    c.m_iccProfile.clear();
    c.Close();
}

ImageLoadResult BmpImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                     CRasterImage* raster) {
    return LoadByRows(*this, m_codec, path, image, raster);
}

// The bounds are inclusive and count from the top left. The result has three bytes per pixel, red
// first, with its top row first.
std::unique_ptr<CRasterImage> BmpImageReader::ReadRect(const std::filesystem::path& path, int left,
                                                       int top, int right, int bottom) {
    CImageFile& c = m_codec;
    Open(path);
    // The bounds can be checked only after Open, which supplies the width and height; the file is
    // therefore closed before throwing.
    if (left < 0 || top < 0 || left > right || top > bottom || right >= c.m_nWidth ||
        bottom >= c.m_nHeight) {
        c.Close();
        throw ErrorId(kErrFileBadData);
    }
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    auto result = std::make_unique<CRasterImage>();
    result->Allocate(w, h, 3, 1, 0);
    // Only the bytes that hold the wanted columns are read. For columns 10 to 20, 1 bit gives
    // first byte 1 and a span of 2 - 1 + 1 = 2 bytes; 24 bits gives first byte 30 and 60 - 30 + 3
    // = 33 bytes.
    const std::int64_t firstByte = static_cast<std::int64_t>(left) * c.m_nBits / 8;
    const std::int64_t spanBytes =
        static_cast<std::int64_t>(right) * c.m_nBits / 8 - firstByte + (c.m_nBits == 24 ? 3 : 1);
    const std::uint64_t length = c.ReadLength();
    CRasterImage& band = *result;
    ReadBandInShares(
        c.GetContext(), h, static_cast<std::size_t>(spanBytes), [&](int first, int end) {
            // The span and blankRow belong to one share, and ReadAt is given its position, so a
            // share relies on no working state of another.
            std::vector<BYTE> span(static_cast<std::size_t>(spanBytes));
            // Rows past the end of the file convert to one and the same row: it is
            // made once and copied, without a read for each row a damaged header claims.
            int blankRow = -1;
            for (int y = first; y < end; ++y) {
                // Rows are stored bottom first: in a picture 100 high, picture row 0 is file row
                // 99.
                const std::int64_t fileRow = c.m_nHeight - 1 - (top + y);
                const auto position = static_cast<std::uint64_t>(
                    c.m_nBmpOffBits + fileRow * c.m_nStoredRowBytes + firstByte);
                if (position >= length && blankRow >= 0) {
                    std::memcpy(band.Row(y), band.Row(blankRow), band.RowBytes());
                    continue;
                }
                const std::size_t got =
                    position < length ? c.ReadAt(span.data(), span.size(), position) : 0;
                std::memset(span.data() + got, 0, span.size() - got);
                // The zeroed span becomes black at 24 bits and the colour of palette entry 0 at
                // lower depths.
                if (position >= length) {
                    blankRow = y;
                }
                BYTE* out = band.Row(y);
                for (int x = 0; x < w; ++x) {
                    BYTE* p = out + 3 * x;
                    if (c.m_nBits == 24) {
                        p[0] = span[3 * x + 2];
                        p[1] = span[3 * x + 1];
                        p[2] = span[3 * x];
                    } else {
                        int index = 0;
                        if (c.m_nBits == 8) {
                            index = span[x];
                        } else {
                            const int column = left + x;
                            // The leftmost pixel is the highest bit. With left 10, column 16 is in
                            // span byte 2 - 1 = 1 at shift 7. The bits stay unflipped here because
                            // the palette lookup already gives the true colour.
                            index = (span[column / 8 - left / 8] >> (7 - column % 8)) & 1;
                        }
                        p[0] = c.m_pPalette[index].rgbRed;
                        p[1] = c.m_pPalette[index].rgbGreen;
                        p[2] = c.m_pPalette[index].rgbBlue;
                    }
                }
            }
        });
    Finish();
    return result;
}

// ---- Writing ----------------------------------------------------------------------------------

void BmpImageWriter::Begin(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    // Checked before BeginWrite, so a refused picture starts no output.
    if (c.m_nWidth < 1 || c.m_nHeight < 1 ||
        (c.m_nBits != 1 && c.m_nBits != 8 && c.m_nBits != 24)) {
        throw ErrorId(kErrFileBadData);
    }
    c.BeginWrite(path);
    c.m_nDecodedRowBytes = (static_cast<std::int64_t>(c.m_nBits) * c.m_nWidth + 7) / 8;
    c.m_nStoredRowBytes = DibRowBytes(c.m_nWidth, c.m_nBits);
    BITMAPINFO256 info;
    const int infoSize = c.SetBitmapInfo(info, c.m_pPaletteToWrite);
    BITMAPFILEHEADER fh;
    fh.bfOffBits = static_cast<DWORD>(sizeof fh + infoSize);
    // The size covers headers and padded rows, not the thumbnail tail that End may add.
    fh.bfSize = static_cast<DWORD>(sizeof fh + infoSize +
                                   static_cast<std::uint64_t>(c.m_nStoredRowBytes) * c.m_nHeight);
    c.WriteOut(&fh, sizeof fh);
    c.WriteOut(&info, static_cast<std::size_t>(infoSize));
    c.m_nTransferMode = 1;
    c.m_nRowsLeft = c.m_nHeight;
}

void BmpImageWriter::WriteRow(const BYTE* row) {
    CImageFile& c = m_codec;
    static constexpr BYTE kPad[4] = {};
    c.WriteOut(row, static_cast<std::size_t>(c.m_nDecodedRowBytes));
    // Adds the bytes up to the stored length, such as 2 after 30 bytes of data.
    c.WriteOut(kPad, static_cast<std::size_t>(c.m_nStoredRowBytes - c.m_nDecodedRowBytes));
    --c.m_nRowsLeft;
}

void BmpImageWriter::End() {
    CImageFile& c = m_codec;
    c.m_nTransferMode = 0;
    // Without a thumbnail the file ends with its last row. The commit comes last so that it
    // includes the tail.
    if (!c.m_thumbnail.empty()) {
        c.WriteMaskLists();
        c.WriteMarkedAttributes();
        c.WriteOut(c.m_thumbnail.data(), c.m_thumbnail.size());
    }
    c.CommitWrite();
}

}  // namespace orv
