// The codec's services to its formats: the picture-size and load-size rules,
// closing, attributes, reading through the buffer, writing a save's
// temporary file, progress, and loading rows whole or reduced. Nothing here
// reaches a format, so that every format can stand on it.
#include "imageio/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/tiles/BitOps.h"
#include "imageio/TiffClient.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"

// Bound to the default context's own slot, so a change through this name and one through the
// context are the same change. The binding happens during static initialisation; initialisers in
// other source files must not rely on it.
std::atomic<int>& g_rasterLoadLimit = orv::Context::Default().RasterLoadLimitSlot();

namespace orv {

void SetDefaultImageFileOptions(const ImageFileOptions& options) {
    Context::Default().SetImageFileDefaults(options);
}

ImageFileOptions DefaultImageFileOptions() {
    return Context::Default().ImageFileDefaults();
}

}  // namespace orv

// Meant to run on header values before memory is reserved for the picture. The caller gives the
// best ratio its compression can reach, so a tiny file cannot claim an enormous row.
void CheckPictureSize(std::int64_t width, std::int64_t height, int bits, std::uint64_t fileLength,
                      std::uint64_t expansion) {
    constexpr std::int64_t kMaxTiles = std::int64_t{1} << 18;
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        throw ErrorId(kErrFileBadData);
    }
    // The tile sizes differ by depth but each holds about a quarter of a megabyte: 2880 x 720 bits
    // is 259200 bytes, 1024 x 256 is 262144 and 576 x 144 x 3 is 248832.
    const std::int64_t tw = bits == 1 ? 2880 : bits == 8 ? 1024 : 576;
    const std::int64_t th = bits == 1 ? 720 : bits == 8 ? 256 : 144;
    // Both sizes are rounded up to whole tiles and four tile rows are added. A 24-bit picture of
    // 5760 x 1440 counts as 10 x (10 + 4) = 140 tiles.
    const std::int64_t tiles = ((width + tw - 1) / tw) * ((height + th - 1) / th + 4);
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
    // The extra 65536 bytes let small files through. At an expansion of 1, a file of 10000 bytes
    // may have rows of up to 75536 bytes, which is 25178 pixels at 24 bits.
    if (tiles > kMaxTiles || rowBytes > expansion * fileLength + 65536) {
        throw ErrorId(kErrFileBadData);
    }
}

int ComputeLoadReduction(int width, int height, int bits, const ImageFileOptions& options) {
    return ComputeLoadReduction(width, height, bits, options, orv::Context::Default());
}

// The factor is the rounded square root of size over limit, as it divides both width and height. A
// 4096 x 4096 picture at 24 bits is 48 units, so a limit of 3 gives the root of 16, a factor of 4.
// Rounding can leave the result somewhat above the limit: twice the limit gives 1.41, hence no
// reduction. When both options are set, keepRaster decides the limit.
int ComputeLoadReduction(int width, int height, int bits, const ImageFileOptions& options,
                         const orv::Context& context) {
    if (!options.keepRaster && !options.reducedLoad) {
        return 1;
    }
    const double s = (width / 1024.0) * (height / 1024.0) * (bits == 24 ? 3 : 1);
    const double t = options.keepRaster ? static_cast<double>(context.RasterLoadLimit()) : 0.03;
    if (!(s > t)) {
        return 1;
    }
    // A limit of 0 (no print layout yet) would ask for an infinite factor:
    // reduce to a single pixel at most.
    const double largest = std::max(width, height);
    const double factor = t > 0 ? std::floor(std::sqrt(s / t) + 0.5) : largest;
    return static_cast<int>(std::clamp(factor, 1.0, std::max(largest, 1.0)));
}

// ---- Closing -------------------------------------------------------------------------------

void CImageFile::Close() {
    // A save still open at this point is dropped, never committed; only CommitWrite replaces the
    // target.
    if (m_writer) {
        m_writer->Abandon();
        m_writer.reset();
    }
    m_tiff.reset();
    // No strip has index -1, so a strip kept from this file cannot be taken for one of the next.
    // The read buffer itself stays allocated for reuse, and only its positions are cleared below.
    m_nTiffStripLoaded = -1;
    m_file.Close();
    m_nTransferMode = 0;
    m_nBufPos = 0;
    m_nBufFill = 0;
}

// ---- Attributes ----------------------------------------------------------------------------

void CImageFile::ResetAttributes() {
    m_attributes.nInkColour = -1;
    // Only the kind is reset; the other fields of the separation block keep their old values.
    m_attributes.separation.m_nRangeKind = 0;
    m_attributes.nRepeatNumerator = 1;
    m_attributes.nRepeatDenominator = 1;
    m_attributes.nRepeatMode = 1;
    // The counts and the lists at the end are cleared together, so that the block does not
    // announce records that are gone.
    m_attributes.nMaskCount1 = 0;
    m_attributes.nMaskCount2 = 0;
    std::memset(m_attributes.reserved, 0, sizeof m_attributes.reserved);
    m_maskRead1.clear();
    m_maskRead2.clear();
}

// Returns the bytes of header and colour table in use: 40 + 2 x 4 = 48 for 1 bit, 40 + 256 x 4 =
// 1064 for 8 bits, and 40 for the rest, which have no table. A null palette gives a grey ramp at 8
// bits. The resolution is converted to pixels per metre and rounded, so 300 dpi becomes 11811.
int CImageFile::SetBitmapInfo(BITMAPINFO256& info, const RGBQUAD* palette) const {
    BITMAPINFOHEADER& h = info.bmiHeader;
    h = BITMAPINFOHEADER{};
    h.biSize = 40;
    h.biWidth = m_nWidth;
    h.biHeight = m_nHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(m_nBits);
    h.biCompression = BI_RGB;
    // In floating point: a resolution read from a damaged file may be huge.
    h.biXPelsPerMeter = static_cast<LONG>(std::clamp(
        m_nDpi * 1000.0 / 25.4 + 0.5, static_cast<double>(std::numeric_limits<LONG>::min()),
        static_cast<double>(std::numeric_limits<LONG>::max())));
    h.biYPelsPerMeter = h.biXPelsPerMeter;
    if (m_nBits == 1) {
        info.bmiColors[0] = RGBQUAD{255, 255, 255, 0};
        // The ink is stored with red in its lowest byte while an RGBQUAD starts with blue, hence
        // the reversed order below.
        const auto ink = static_cast<COLORREF>(m_attributes.nInkColour);
        info.bmiColors[1] = m_attributes.nInkColour == -1
                                ? RGBQUAD{0, 0, 0, 0}
                                : RGBQUAD{GetBValue(ink), GetGValue(ink), GetRValue(ink), 0};
        return 48;
    }
    if (m_nBits == 8) {
        for (int i = 0; i < 256; ++i) {
            info.bmiColors[i] =
                palette != nullptr
                    ? palette[i]
                    : RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        }
        return 1064;
    }
    return 40;
}

int CImageFile::GrayRampFlag(const CTiledImage& image) {
    if (image.m_nBits != 8) {
        return 0;
    }
    const RGBQUAD* palette = image.m_pPalette;
    for (int i = 0; palette != nullptr && i < 256; ++i) {
        if (palette[i].rgbBlue != i || palette[i].rgbGreen != i || palette[i].rgbRed != i) {
            return 0;
        }
    }
    return 1;
}

// ---- Reading through the buffer ---------------------------------------------------------------

void CImageFile::OpenForRead(const std::filesystem::path& path) {
    // Closing first also abandons an unfinished save, so one codec cannot keep a save open across
    // the opening of a file to read.
    Close();
    m_strFileName = path;
    m_file = CFile(path, CFile::modeRead);
    m_nBufPos = 0;
    m_nBufFill = 0;
    m_nFilePos = 0;
    m_bEndOfData = false;
}

// Only ever grows, and growing discards the contents, so it must run when no unread bytes remain.
// A smaller m_nBufferSize set later leaves the larger buffer in use.
void CImageFile::EnsureBuffer() {
    if (m_nBufferCapacity < m_nBufferSize) {
        m_buffer = std::make_unique_for_overwrite<BYTE[]>(m_nBufferSize);
        m_nBufferCapacity = m_nBufferSize;
    }
}

// Overwrites the whole buffer, so callers first use up what it holds. Afterwards m_nFilePos is the
// position of the buffer's end, and the next unread byte lies at m_nFilePos - (m_nBufFill -
// m_nBufPos). False means that the file gave no more bytes.
bool CImageFile::RefillBuffer() {
    EnsureBuffer();
    m_nBufPos = 0;
    m_nBufFill = m_file.Read(m_buffer.get(), m_nBufferCapacity);
    m_nFilePos += m_nBufFill;
    return m_nBufFill > 0;
}

// A request may span several refills. The end of the file is no error here: the caller must
// compare the result with count.
std::size_t CImageFile::ReadBuffered(BYTE* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (m_nBufPos >= m_nBufFill && !RefillBuffer()) {
            break;
        }
        const std::size_t n = std::min(count - done, m_nBufFill - m_nBufPos);
        std::memcpy(out + done, m_buffer.get() + m_nBufPos, n);
        m_nBufPos += n;
        done += n;
    }
    return done;
}

// Skips by reading on, not by seeking, and stops silently at the end of the file; the caller is
// not told that bytes were missing.
void CImageFile::SkipBuffered(std::size_t count) {
    while (count > 0) {
        if (m_nBufPos >= m_nBufFill && !RefillBuffer()) {
            return;
        }
        const std::size_t n = std::min(count, m_nBufFill - m_nBufPos);
        m_nBufPos += n;
        count -= n;
    }
}

void CImageFile::SeekRead(std::uint64_t position) {
    m_file.Seek(static_cast<std::int64_t>(position), CFile::begin);
    // The buffer is emptied even if it held the target, so its end and the read position are now
    // the same place.
    m_nFilePos = position;
    m_nBufPos = 0;
    m_nBufFill = 0;
}

std::uint64_t CImageFile::ReadLength() const {
    return m_file.GetLength();
}

// ---- Writing ------------------------------------------------------------------------------------

void CImageFile::BeginWrite(const std::filesystem::path& path) {
    if (m_writer) {
        m_writer->Abandon();
        m_writer.reset();
    }
    m_strFileName = path;
    m_writer = std::make_unique<orv::SafeFileWriter>(path);
    // Sized once for each save; a change of m_nBufferSize takes effect at the next BeginWrite.
    m_writeBuffer.resize(m_nBufferSize);
    m_nWriteFill = 0;
}

// Needs an open save. Bytes waiting in the write buffer are not in this file yet, so call
// FlushWriteBuffer before seeking or writing through it.
CFile& CImageFile::WriteFile() {
    return m_writer->File();
}

void CImageFile::FlushWriteBuffer() {
    if (m_nWriteFill > 0) {
        m_writer->Write(m_writeBuffer.data(), m_nWriteFill);
        m_nWriteFill = 0;
    }
}

void CImageFile::WriteOut(const void* data, std::size_t count) {
    if (count == 0) {
        return;
    }
    // Flushing before the size test below keeps the bytes in order: a block as large as the buffer
    // goes straight to the file, and nothing older may still be waiting then. With a buffer of
    // 524288 bytes and 524000 waiting, 500 more force a flush and are then buffered.
    if (m_nWriteFill + count > m_writeBuffer.size()) {
        FlushWriteBuffer();
    }
    if (count >= m_writeBuffer.size()) {
        m_writer->Write(data, count);
        return;
    }
    std::memcpy(m_writeBuffer.data() + m_nWriteFill, data, count);
    m_nWriteFill += count;
}

// May be called when no save is open. The fill count is left alone because BeginWrite resets it.
void CImageFile::AbandonWrite() {
    if (m_writer) {
        m_writer->Abandon();
        m_writer.reset();
    }
    m_pProgress.reset();
    m_nTransferMode = 0;
}

// The flush must come first, or the tail of the data would be missing from the committed file. If
// either step throws, the writer stays until AbandonWrite, Close or the next BeginWrite drops it.
void CImageFile::CommitWrite() {
    FlushWriteBuffer();
    m_writer->Commit();
    m_writer.reset();
    m_nTransferMode = 0;
}

// ---- Progress
// ------------------------------------------------------------------------------------

std::string CImageFile::LoadCaption(const std::filesystem::path& path) {
    return orv::FormatC("Loading  %s%s", path.stem().string().c_str(),
                        path.extension().string().c_str());
}

// The dot is stripped and put back by the format, so a name without an extension is shown with a
// trailing dot, as in "Saving  plan.".
std::string CImageFile::SaveCaption(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.') {
        ext.erase(0, 1);
    }
    return orv::FormatC("Saving  %s.%s", path.stem().string().c_str(), ext.c_str());
}

void CImageFile::StartProgress(int range, const std::string& caption) {
    // The old window is destroyed before the new one is built; the assignment alone would let both
    // exist for a moment.
    m_pProgress.reset();
    m_pProgress = std::make_unique<CProgressWnd>(range, caption);
}

void CImageFile::StepProgress(int position) {
    // Esc is noticed only here, so without a progress window a transfer cannot be broken off this
    // way.
    if (m_pProgress && m_pProgress->StepIt(position) == kEscapeKey) {
        m_pProgress.reset();
        // Swapping with an empty vector releases the memory, which clear would not promise. An
        // open save is not dropped here; that is left to whoever handles the exception.
        std::vector<BYTE>().swap(m_rowBuffer);
        throw ErrorId(kErrUserBreak);
    }
}

// ---- Loading rows, whole or reduced ------------------------------------------------------------

void CImageFile::ReduceAndPrepareRaster(CRasterImage* raster, int width, int height, int& f,
                                        int& reducedWidth, int& reducedHeight) {
    f = 1;
    reducedWidth = width;
    reducedHeight = height;
    if (m_options.keepRaster || m_options.reducedLoad) {
        f = ComputeLoadReduction(width, height, m_nBits, m_options, *m_pContext);
        // The division drops the remainder, and a thin picture keeps at least one pixel: 5000 x 2
        // with a factor of 6 becomes 833 x 1.
        reducedWidth = std::max(1, width / f);
        reducedHeight = std::max(1, height / f);
    }
    if (raster != nullptr) {
        raster->Allocate(reducedWidth, reducedHeight, 3, 1, m_nBits == 24 ? 0 : 1);
        // Below 24 bits the raster's pixels are palette indexes, so its table has to be filled
        // before it can be shown.
        if (m_nBits != 24) {
            FillRasterPalette(*raster);
        }
    }
}

void CImageFile::FillRasterPalette(CRasterImage& raster) const {
    for (int i = 0; i < 256; ++i) {
        BYTE* entry = raster.m_header.palette[i];
        // A palette must have all 256 entries, even for a 1-bit picture. Its colours are stored
        // blue first and the raster's table red first, so they are reordered. Without a palette,
        // 1-bit pictures get white for 0 and black for 1, and others a grey ramp.
        if (m_pPalette) {
            const RGBQUAD& q = m_pPalette[i];
            entry[0] = q.rgbRed;
            entry[1] = q.rgbGreen;
            entry[2] = q.rgbBlue;
        } else if (m_nBits == 1) {
            const BYTE v = i == 0 ? 255 : 0;
            entry[0] = entry[1] = entry[2] = v;
        } else {
            entry[0] = entry[1] = entry[2] = static_cast<BYTE>(i);
        }
    }
    if (m_nBits == 1 && m_pPalette && m_bInverted) {
        // The rows were inverted so that 1 is the dark entry; the table follows.
        for (int c = 0; c < 16; ++c) {
            std::swap(raster.m_header.palette[0][c], raster.m_header.palette[1][c]);
        }
    }
}

// The row is a full-width source row, while y counts rows of the reduced image; the caller chooses
// which source rows to pass. The raster must have been prepared with the same f, since the loops
// below read pixel x * f: 1000 pixels with a factor of 3 give a width of 333, and the last one
// read is 332 * 3 = 996.
void CImageFile::PutLoadedRow(CTiledImage& image, CRasterImage* raster, const BYTE* row, int y,
                              int f) {
    const int w = image.m_nWidth;
    if (f == 1) {
        if (m_nBits == 1) {
            image.PutBitRow(row, y);
        } else {
            image.PutRow(row, y);
        }
    } else if (m_nBits == 1) {
        // Room for the packed row and some spare bytes: 333 pixels need 42 bytes and get 49.
        m_sampleBuffer.resize(static_cast<std::size_t>(w) / 8 + 8);
        GatherBits(m_sampleBuffer.data(), row, 0, f, w);
        image.PutBitRow(m_sampleBuffer.data(), y);
    } else {
        image.PutRowStrided(row, y, f);
    }
    if (raster == nullptr) {
        return;
    }
    BYTE* out = raster->Row(y);
    const int rw = raster->Width();
    if (m_nBits == 24) {
        for (int x = 0; x < rw; ++x) {
            const BYTE* p = row + static_cast<std::size_t>(x) * f * 3;
            // Source pixels are blue, green, red; the raster wants red first.
            out[3 * x] = p[2];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[0];
        }
    } else if (m_nBits == 8) {
        raster->PutRowSampled(row, y, f);
    } else {
        for (int x = 0; x < rw; ++x) {
            // Bits are packed from the highest down and become one byte of 0 or 1 each. With x = 5
            // and f = 3 the bit is 15, the lowest bit of byte 1. The product is taken in 64 bits
            // so that it cannot overflow.
            const std::int64_t bit = static_cast<std::int64_t>(x) * f;
            out[x] = static_cast<BYTE>((row[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
    }
}
