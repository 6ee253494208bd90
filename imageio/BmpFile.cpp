// BMP files: uncompressed 1, 8 or 24 bits, rows bottom first, padded to
// 4 bytes; files written here carry the thumbnail tail behind the rows.
#include <algorithm>
#include <cstring>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace {

constexpr WORD kBmpType = 19778;  // "BM"

// An inch is 0.0254 metres, and adding 0.5 before the cast rounds to the nearest whole number:
// 11811 pixels per metre give 299.9994, which becomes 300.
int DpiFromPelsPerMeter(LONG ppm) {
    return static_cast<int>(ppm * 25.4 / 1000 + 0.5);
}

}  // namespace

// ReadBmpInfo and BeginBmpRead both call this on a file they have just opened, so the headers are
// the first bytes read. It sets the size, depth, row lengths and palette the row functions rely
// on; forInfo changes just the error raised for a short or foreign file header.
void CImageFile::ReadBmpHeaders(bool forInfo) {
    BITMAPFILEHEADER fh;
    if (ReadBuffered(reinterpret_cast<BYTE*>(&fh), sizeof fh) < sizeof fh ||
        fh.bfType != kBmpType) {
        throw ErrorId(forInfo ? kErrFileBadData : kErrNotSupportFormat);
    }
    BITMAPINFOHEADER ih;
    if (ReadBuffered(reinterpret_cast<BYTE*>(&ih), sizeof ih) < sizeof ih ||
        ih.biCompression != BI_RGB) {
        throw ErrorId(kErrNotSupportCompress);
    }
    const int bits = ih.biBitCount;
    if (bits != 1 && bits != 8 && bits != 24) {
        throw ErrorId(kErrNotSupportCompress);
    }
    const std::uint64_t length = ReadLength();
    // Bottom-up files only; every size and offset must fit the file.
    if (ih.biWidth <= 0 || ih.biHeight <= 0 || ih.biSize < 40 || ih.biSize > length ||
        fh.bfOffBits > length || fh.bfOffBits < sizeof fh + 40) {
        throw ErrorId(kErrFileBadData);
    }
    m_nWidth = ih.biWidth;
    m_nHeight = ih.biHeight;
    m_nBits = bits;
    m_nDpi = DpiFromPelsPerMeter(ih.biXPelsPerMeter);
    m_nBmpOffBits = fh.bfOffBits;
    CheckPictureSize(m_nWidth, m_nHeight, bits, length, 1);
    // Stored rows include the padding, decoded ones do not: 33 pixels of 1 bit decode to (33 + 7)
    // / 8 = 5 bytes but take 8 in the file.
    m_nStoredRowBytes = DibRowBytes(m_nWidth, bits);
    m_nDecodedRowBytes = (static_cast<std::int64_t>(bits) * m_nWidth + 7) / 8;
    m_bInverted = 0;
    m_nPlaneMode = 1;

    // Longer (version 4 and 5) headers put the colour table behind themselves.
    const std::uint64_t tableStart = sizeof fh + ih.biSize;
    if (bits == 1) {
        m_pPalette = std::make_unique<RGBQUAD[]>(256);
        if (ReadAt(m_pPalette.get(), 8, tableStart) != 8) {
            throw ErrorId(kErrFileBadData);
        }
        const RGBQUAD& a = m_pPalette[0];
        const RGBQUAD& b = m_pPalette[1];
        // Entry 0 darker than entry 1 in all three channels means that 0 bits are the dark ones,
        // and ReadBmpRow then flips them. One equal channel leaves the bits as stored, as with
        // black and pure red, whose blue and green are both 0.
        if (a.rgbBlue < b.rgbBlue && a.rgbGreen < b.rgbGreen && a.rgbRed < b.rgbRed) {
            m_bInverted = 1;
        }
    } else if (bits == 8) {
        // A count of 0 stands for the full 256 entries. A shorter table leaves the rest of the
        // palette zero, since make_unique clears the array.
        const DWORD used = ih.biClrUsed == 0 ? 256 : ih.biClrUsed;
        if (used > 256) {
            throw ErrorId(kErrFileBadData);
        }
        m_pPalette = std::make_unique<RGBQUAD[]>(256);
        if (ReadAt(m_pPalette.get(), used * 4, tableStart) != used * 4) {
            throw ErrorId(kErrFileBadData);
        }
    }
}

void CImageFile::ReadBmpInfo(const std::filesystem::path& path) {
    ResetAttributes();
    m_thumbnail.clear();
    m_pPalette.reset();
    EnsureBuffer();
    OpenForRead(path);
    ReadBmpHeaders(true);
    ReadTail(ReadLength(), true, false);
    Close();
}

void CImageFile::BeginBmpRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    m_pPalette.reset();
    EnsureBuffer();
    OpenForRead(path);
    ReadBmpHeaders(false);
    m_nTransferMode = 2;
    m_nRowsLeft = m_nHeight;
    // The rows start at the offset the header names, which may lie well behind the headers and the
    // colour table. ReadBmpRow reads on from the current position, so this must come before the
    // first row.
    SeekRead(static_cast<std::uint64_t>(m_nBmpOffBits));
    m_nDataStart = m_nBmpOffBits;
    m_iccProfile.clear();
}

void CImageFile::ReadBmpRow(BYTE* row) {
    const auto n = static_cast<std::size_t>(m_nDecodedRowBytes);
    const std::size_t got = ReadBuffered(row, n);
    // A short read marks the end of the data, and the missing part is zeroed so that a reused
    // buffer shows nothing of the row before.
    m_bEndOfData = got < n;
    std::memset(row + got, 0, n - got);
    SkipBuffered(static_cast<std::size_t>(m_nStoredRowBytes - m_nDecodedRowBytes));
    if (m_bInverted && m_nBits == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            row[i] = static_cast<BYTE>(~row[i]);
        }
    }
    --m_nRowsLeft;
}

void CImageFile::ReadBmpTail() {
    ReadTail(ReadLength(), false, true);
    m_iccProfile.clear();
    Close();
}

void CImageFile::LoadBmp(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) {
    image.FreeStorage();
    ResetAttributes();
    BeginBmpRead(path, true);
    int f = 1;
    int rw = 0;
    int rh = 0;
    ReduceAndPrepareRaster(raster, m_nWidth, m_nHeight, f, rw, rh);
    const bool reducing = m_options.keepRaster || m_options.reducedLoad;
    if (m_bShowProgress && (!reducing || m_options.keepRaster)) {
        StartProgress(m_nHeight, LoadCaption(path));
    }
    image.Create(rw, rh, m_nBits, 4);
    m_rowBuffer.assign(static_cast<std::size_t>(m_nStoredRowBytes) + 16, 0);
    int taken = 0;
    // File rows come bottom first, so the image fills from its last row to its first. With f = 3
    // and rh = 3, file rows 0, 3 and 6 go to image rows 2, 1 and 0 and the loop ends. Skipped rows
    // are still read, because ReadBmpRow is what moves the file on.
    for (int fileRow = 0; fileRow < m_nHeight && taken < rh; ++fileRow) {
        ReadBmpRow(m_rowBuffer.data());
        if (fileRow % f == 0) {
            PutLoadedRow(image, raster, m_rowBuffer.data(), rh - 1 - taken, f);
            ++taken;
        }
        StepProgress(fileRow);
        if (m_bEndOfData) {
            break;  // the rows the file does not hold stay blank
        }
    }
    m_pProgress.reset();
    ReadBmpTail();
    // The image's 1-bit palette is white and the ink colour; its 8-bit one the file's.
    if (m_nBits != 8) {
        m_pPalette.reset();
    }
    GiveImageAttributes(image);
}

void CImageFile::BeginBmpWrite(const std::filesystem::path& path) {
    // Checked before BeginWrite, so a picture of an unsupported size or depth fails before the
    // output is started.
    if (m_nWidth < 1 || m_nHeight < 1 || (m_nBits != 1 && m_nBits != 8 && m_nBits != 24)) {
        throw ErrorId(kErrFileBadData);
    }
    BeginWrite(path);
    m_nDecodedRowBytes = (static_cast<std::int64_t>(m_nBits) * m_nWidth + 7) / 8;
    m_nStoredRowBytes = DibRowBytes(m_nWidth, m_nBits);
    BITMAPINFO256 info;
    const int infoSize = SetBitmapInfo(info, m_pPaletteToWrite);
    BITMAPFILEHEADER fh;
    fh.bfOffBits = static_cast<DWORD>(sizeof fh + infoSize);
    // The size covers the headers and rows, not the tail that EndBmpWrite may add.
    fh.bfSize = static_cast<DWORD>(sizeof fh + infoSize +
                                   static_cast<std::uint64_t>(m_nStoredRowBytes) * m_nHeight);
    WriteOut(&fh, sizeof fh);
    WriteOut(&info, static_cast<std::size_t>(infoSize));
    m_nTransferMode = 1;
    m_nRowsLeft = m_nHeight;
}

void CImageFile::WriteBmpRow(const BYTE* row) {
    static constexpr BYTE kPad[4] = {};
    WriteOut(row, static_cast<std::size_t>(m_nDecodedRowBytes));
    WriteOut(kPad, static_cast<std::size_t>(m_nStoredRowBytes - m_nDecodedRowBytes));
    --m_nRowsLeft;
}

void CImageFile::EndBmpWrite() {
    m_nTransferMode = 0;
    // Mask lists and marked attributes go out just when a thumbnail follows them; without one the
    // file ends after its rows. CommitWrite comes last, once everything is written.
    if (!m_thumbnail.empty()) {
        WriteMaskLists();
        WriteMarkedAttributes();
        WriteOut(m_thumbnail.data(), m_thumbnail.size());
    }
    CommitWrite();
}

void CImageFile::SaveBmp(const std::filesystem::path& path, CTiledImage& image) {
    try {
        TakeImageAttributes(image);
        if (m_bShowProgress) {
            StartProgress(m_nHeight, SaveCaption(path));
        }
        m_rowBuffer.assign(static_cast<std::size_t>(DibRowBytes(m_nWidth, m_nBits)) + 16, 0);
        BeginBmpWrite(path);
        BYTE* row = m_rowBuffer.data();
        for (int y = m_nHeight - 1; y >= 0; --y) {
            if (m_nBits == 1) {
                image.GetBitRow(row, y);
            } else {
                image.GetRow(row, y);
            }
            WriteBmpRow(row);
            StepProgress(m_nHeight - 1 - y);
        }
        m_pProgress.reset();
        EndBmpWrite();
        // The image counts as saved once EndBmpWrite has returned. After a failure it keeps its
        // modified mark, the write is abandoned and the exception goes on to the caller.
        image.m_bModified = 0;
    } catch (...) {
        AbandonWrite();
        throw;
    }
}
