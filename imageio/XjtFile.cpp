// XJT raster files: information, rectangle reads (of XJT and BMP files) and
// writing a raster.
#include <algorithm>
#include <cstring>
#include <limits>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace {

// A header is usable when its sizes are sane, the profile lies inside the file
// and every pixel lies at a position a file can have (a short file is fine:
// its missing rows read as zeros).
void CheckXjtHeader(const XjtHeader& h, std::uint64_t fileLength) {
    // The profile length is tested for a negative value before it is cast. Pixel data may start
    // after a gap but not inside the header or profile.
    if (h.width <= 0 || h.height <= 0 || h.channels < 1 || h.channels > 16 ||
        (h.indexed != 0 && h.indexed != 1) || h.profileLength < 0 ||
        static_cast<std::uint64_t>(kXjtHeaderSize) + static_cast<std::uint64_t>(h.profileLength) >
            fileLength ||
        h.dataOffset < std::int64_t{kXjtHeaderSize} + h.profileLength) {
        throw ErrorId(kErrFileBadData);
    }
    // An indexed raster stores one byte per pixel whatever its channel count; the channels then
    // describe the palette entries.
    const auto pixelBytes = static_cast<std::uint64_t>(h.indexed ? 1 : h.channels);
    // Two positive 32-bit sizes multiply to less than 2^62, so this product cannot wrap.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
    constexpr auto kLargestOffset =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Dividing the room left avoids a multiplication by up to 16 that could wrap. The row
    // positions computed in LoadXjtRect depend on this check.
    if (pixels > (kLargestOffset - static_cast<std::uint64_t>(h.dataOffset)) / pixelBytes) {
        throw ErrorId(kErrFileBadData);
    }
}

// Right and bottom are inclusive: in a width of 100 the largest right is 99, and left equal to
// right selects one column.
bool RectInside(int left, int top, int right, int bottom, int width, int height) {
    return left >= 0 && top >= 0 && left <= right && top <= bottom && right < width &&
           bottom < height;
}

}  // namespace

// Takes only the header and closes the file. The profile is not loaded and the raster does not
// count as open afterwards.
void CImageFile::ReadXjtInfo(const std::filesystem::path& path) {
    OpenForRead(path);
    XjtHeader header;
    if (ReadAt(&header, sizeof header, 0) != sizeof header) {
        Close();
        throw ErrorId(kErrFileBadData);
    }
    CheckXjtHeader(header, ReadLength());
    m_rasterHeader = header;
    m_nWidth = header.width;
    m_nHeight = header.height;
    Close();
}

void CImageFile::OpenXjt(const std::filesystem::path& path) {
    // While a raster is open the path is not looked at, so CloseXjt must be called before reading
    // from a different file.
    if (m_bRasterOpen) {
        return;
    }
    OpenForRead(path);
    XjtHeader header;
    if (ReadAt(&header, sizeof header, 0) != sizeof header) {
        throw ErrorId(kErrFileBadData);
    }
    CheckXjtHeader(header, ReadLength());
    m_rasterHeader = header;
    // The profile lies directly after the header, and unlike the pixels it must be complete.
    m_iccProfile.assign(static_cast<std::size_t>(header.profileLength), 0);
    if (!m_iccProfile.empty() &&
        ReadAt(m_iccProfile.data(), m_iccProfile.size(), kXjtHeaderSize) != m_iccProfile.size()) {
        throw ErrorId(kErrFileBadData);
    }
    m_nRasterBytesPerPixel = header.indexed ? 1 : header.channels;
    // Set last, so that after a failure above the next call opens the file afresh.
    m_bRasterOpen = 1;
}

void CImageFile::CloseXjt() {
    if (!m_bRasterOpen) {
        return;
    }
    m_iccProfile.clear();
    m_bRasterOpen = 0;
    Close();
}

std::unique_ptr<CRasterImage> CImageFile::LoadRaster(const std::filesystem::path& path, int left,
                                                     int top, int right, int bottom) {
    switch (GetImageFileType(path)) {
        case kFileTypeBmp:
            return LoadBmpRect(path, left, top, right, bottom);
        case kFileTypeXjt:
            return LoadXjtRect(path, left, top, right, bottom);
        default:
            throw ErrorId(kErrFileType);
    }
}

std::unique_ptr<CRasterImage> CImageFile::LoadBmpRect(const std::filesystem::path& path, int left,
                                                      int top, int right, int bottom) {
    // Sets the size, depth, row length and palette that the rest of this method works from.
    BeginBmpRead(path, true);
    if (!RectInside(left, top, right, bottom, m_nWidth, m_nHeight)) {
        Close();
        throw ErrorId(kErrFileBadData);
    }
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    auto result = std::make_unique<CRasterImage>();
    // The result has three channels in red, green, blue order whatever the depth of the file.
    result->Allocate(w, h, 3, 1, 0);
    // Only the bytes covering the rectangle are read from each row. At 1 bit, left 13 and right 20
    // give first byte 1 and a span of 2 - 1 + 1 = 2 bytes. At 24 bits, left 2 and right 4 give 12
    // - 6 + 3 = 9 bytes.
    const std::int64_t firstByte = static_cast<std::int64_t>(left) * m_nBits / 8;
    const std::int64_t spanBytes =
        static_cast<std::int64_t>(right) * m_nBits / 8 - firstByte + (m_nBits == 24 ? 3 : 1);
    std::vector<BYTE> span(static_cast<std::size_t>(spanBytes));
    for (int y = 0; y < h; ++y) {
        // The rows are stored bottom up: in a height of 100, picture row 0 is file row 99.
        const std::int64_t fileRow = m_nHeight - 1 - (top + y);
        const auto position =
            static_cast<std::uint64_t>(m_nBmpOffBits + fileRow * m_nStoredRowBytes + firstByte);
        const std::size_t got = ReadAt(span.data(), span.size(), position);
        // Clears what a short read left over from the previous row, as the span is reused. In
        // palette files those pixels then take the colour of entry 0.
        std::memset(span.data() + got, 0, span.size() - got);
        BYTE* out = result->Row(y);
        for (int x = 0; x < w; ++x) {
            BYTE* p = out + 3 * x;
            if (m_nBits == 24) {
                // The file holds blue, green, red, so the outer two bytes change places.
                p[0] = span[3 * x + 2];
                p[1] = span[3 * x + 1];
                p[2] = span[3 * x];
            } else {
                int index = 0;
                if (m_nBits == 8) {
                    index = span[x];
                } else {
                    const int column = left + x;
                    // The highest bit is the leftmost pixel. With left 13, column 13 is in span
                    // byte 1 - 1 = 0 and is shifted down by 7 - 5 = 2.
                    index = (span[column / 8 - left / 8] >> (7 - column % 8)) & 1;
                }
                p[0] = m_pPalette[index].rgbRed;
                p[1] = m_pPalette[index].rgbGreen;
                p[2] = m_pPalette[index].rgbBlue;
            }
        }
    }
    ReadBmpTail();
    return result;
}

std::unique_ptr<CRasterImage> CImageFile::LoadXjtRect(const std::filesystem::path& path, int left,
                                                      int top, int right, int bottom) {
    // The file stays open after the read, so further rectangles can be taken without loading
    // header and profile again; CloseXjt ends this.
    OpenXjt(path);
    const XjtHeader& source = m_rasterHeader;
    if (!RectInside(left, top, right, bottom, source.width, source.height)) {
        throw ErrorId(kErrFileBadData);
    }
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    const auto b = static_cast<std::uint64_t>(m_nRasterBytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * b;
    // make_unique zeroes the array, which is what gives missing rows their zeros.
    auto pixels = std::make_unique<BYTE[]>(rowBytes * static_cast<std::size_t>(h));
    for (int i = 0; i < h; ++i) {
        // Rows are stored top first without padding. With width 1000, 4 bytes per pixel, row 2 and
        // left 5, the offset into the pixel data is 2005 * 4 = 8020.
        const std::uint64_t position =
            static_cast<std::uint64_t>(source.dataOffset) +
            (static_cast<std::uint64_t>(top + i) * static_cast<std::uint64_t>(source.width) +
             static_cast<std::uint64_t>(left)) *
                b;
        // Past the end of a short file the row stays zero.
        (void)ReadAt(pixels.get() + rowBytes * static_cast<std::size_t>(i), rowBytes, position);
    }
    const auto channels = static_cast<std::size_t>(source.channels);
    // Each index is replaced by its palette entry, so callers get direct channel values from both
    // kinds of file. The new header is marked as not indexed to match.
    if (source.indexed) {
        auto direct = std::make_unique<BYTE[]>(static_cast<std::size_t>(w) * h * channels);
        const std::size_t count = static_cast<std::size_t>(w) * h;
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(direct.get() + k * channels, source.palette[pixels[k]], channels);
        }
        pixels = std::move(direct);
    }
    XjtHeader header;
    header.width = w;
    header.height = h;
    header.channels = source.channels;
    std::memcpy(header.channelOrder, source.channelOrder, sizeof header.channelOrder);
    header.colourFlag = source.colourFlag;
    header.indexed = 0;
    auto result = std::make_unique<CRasterImage>();
    // The raster takes over the pixel array here, so it must not be used afterwards.
    result->Attach(header, std::move(pixels));
    result->SetProfile(m_iccProfile);
    return result;
}

void CImageFile::SaveRaster(const std::filesystem::path& path, const CRasterImage& raster) {
    orv::SafeFileWriter writer(path);
    // Works on a copy, so the raster's own header keeps its values while the signature, profile
    // length and data offset are set for the file.
    XjtHeader header = raster.m_header;
    std::memcpy(header.signature, "XJT001\0\0", 8);
    header.profileLength = static_cast<std::int32_t>(raster.Profile().size());
    // Pixels follow the profile without a gap, the smallest offset CheckXjtHeader accepts.
    header.dataOffset = kXjtHeaderSize + header.profileLength;
    writer.Write(&header, sizeof header);
    writer.Write(raster.Profile().data(), raster.Profile().size());
    // A raster without pixels yields a file of header and profile only.
    if (raster.Pixels() != nullptr) {
        writer.Write(raster.Pixels(), raster.PixelBytes());
    }
    // Reached only when all the writes went through without throwing.
    writer.Commit();
}
