/*
 * Keeps one bitmap as a header and a single block of rows, bottom row first. Create makes a blank
 * one and LoadFromMemory copies one out of a BMP file's bytes; both set the block, header and
 * stride together, and the pixel functions and Save work from those three. Without a block, pixel
 * writes do nothing, GetPixel gives 0 and Save returns false. Failures are shown in a message box,
 * except for arguments Create rejects and a Save without pixels.
 */
#include "imageio/Dib.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"

namespace {

// Largest side a loaded bitmap may have: far beyond any dialog's needs, and
// small enough that no size computed from it overflows.
constexpr std::int64_t kMaxLoadSide = 30000;

// Copying the bytes allows any address: the header fields read this way, at offsets 10 and 14,
// need not be aligned for a 32-bit load.
std::uint32_t U32(const BYTE* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void Say(int id, const std::filesystem::path& path = {}) {
    const orv::ErrorArg name(path.string());
    ShowMessageBox(orv::FormatArgs(LoadString(id), std::span<const orv::ErrorArg>(&name, 1)),
                   MB_OK | MB_ICONERROR);
}

}  // namespace

DibDrawRects ComputeDibDrawRects(int bitmapWidth, int bitmapHeight, int destX, int destY,
                                 int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                                 int srcHeight) {
    DibDrawRects r;
    r.destX = destX;
    r.destY = destY;
    r.destWidth = destWidth <= 0 ? destWidth + bitmapWidth : destWidth;
    r.destHeight = destHeight <= 0 ? destHeight + bitmapHeight : destHeight;
    r.srcX = srcX;
    r.srcY = srcY;
    r.srcWidth = srcWidth <= 0 ? srcWidth + bitmapWidth : srcWidth;
    r.srcHeight = srcHeight <= 0 ? srcHeight + bitmapHeight : srcHeight;
    // Uses the height already resolved above. In a bitmap 100 rows high, 30 rows from row 10 at
    // the top begin 100 - 10 - 30 = 60 rows above the bottom.
    r.srcYFromBottom = bitmapHeight - srcY - r.srcHeight;
    return r;
}

// m_pInfo points into this very object, so a member-wise copy would point at another bitmap's
// header; the class is therefore not copyable.
CDib::CDib() : m_pInfo(&m_info) {
    m_info = DibInfo{};
}

CDib::~CDib() = default;

int CDib::Create(int width, int height, int bits) {
    if (width < 1 || height < 1 || (bits != 1 && bits != 8 && bits != 24)) {
        return 0;
    }
    const std::int64_t stride = DibRowBytes(width, bits);
    const std::int64_t size = stride * height;
    // The old pixels go before the new ones are allocated, so both need not fit in memory at once.
    // The price is that a failed allocation leaves an empty bitmap, whereas rejected arguments
    // leave the old one as it was.
    m_bits.reset();
    m_stride = 0;
    // The header records the size in 32 bits: nothing larger is made.
    std::unique_ptr<BYTE[]> buffer(
        size > 0xFFFFFFFFll ? nullptr : new (std::nothrow) BYTE[static_cast<std::size_t>(size)]);
    if (!buffer) {
        ShowMessageBox(LoadString(IDS_DIB_NO_MEMORY), MB_OK | MB_ICONERROR);
        m_info = DibInfo{};
        return 0;
    }
    std::memset(buffer.get(), 0, static_cast<std::size_t>(size));
    m_info = DibInfo{};
    BITMAPINFOHEADER& h = m_info.bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(size);
    m_bits = std::move(buffer);
    m_stride = stride;
    return 1;
}

bool CDib::Inside(int x, int y) const {
    return m_bits && x >= 0 && y >= 0 && x < Width() && y < Height();
}

// Does no range check; SetPixel and GetPixel call Inside first. The division finds the byte
// holding the pixel: x = 13 at 1 bit is byte 1, x = 5 at 24 bits is byte 15.
BYTE* CDib::Pixel(int x, int y) {
    return m_bits.get() + y * m_stride + static_cast<std::int64_t>(x) * BitCount() / 8;
}

const BYTE* CDib::Pixel(int x, int y) const {
    return m_bits.get() + y * m_stride + static_cast<std::int64_t>(x) * BitCount() / 8;
}

void CDib::SetPixel(int x, int y, std::uint32_t value) {
    if (!Inside(x, y)) {
        return;
    }
    BYTE* p = Pixel(x, y);
    switch (BitCount()) {
        case 1: {
            // The leftmost pixel is the highest bit of its byte: x = 10 gives 0x80 >> 2 = 0x20.
            const auto mask = static_cast<BYTE>(0x80 >> (x % 8));
            *p = value != 0 ? static_cast<BYTE>(*p | mask) : static_cast<BYTE>(*p & ~mask);
            break;
        }
        case 8:
            *p = static_cast<BYTE>(value);
            break;
        case 16:
            // A 16-bit pixel holds two bytes: writing three ran past the row.
            p[0] = static_cast<BYTE>(value);
            p[1] = static_cast<BYTE>(value >> 8);
            break;
        // Covers 24 and 32 bits; the fourth byte of a 32-bit pixel is left as it was.
        default:
            p[0] = static_cast<BYTE>(value >> 16);
            p[1] = static_cast<BYTE>(value >> 8);
            p[2] = static_cast<BYTE>(value);
            break;
    }
}

std::uint32_t CDib::GetPixel(int x, int y) const {
    if (!Inside(x, y)) {
        return 0;
    }
    const BYTE* p = Pixel(x, y);
    switch (BitCount()) {
        case 1:
            return (*p >> (7 - x % 8)) & 1u;
        case 8:
            return *p;
        case 16:
            return p[0] | static_cast<std::uint32_t>(p[1]) << 8;
        default:
            // Byte 0 is blue and lands in the lowest bits, so the result has red and blue the
            // other way round from SetPixel's value: setting 0x00FF8000 stores FF, 80, 00 and
            // reads back as 0x000080FF.
            return p[0] | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16;
    }
}

void CDib::SetRow(int y, const BYTE* source) {
    if (m_bits && source != nullptr && y >= 0 && y < Height()) {
        // The whole stride is copied, so the source must hold the padding bytes too, not just the
        // pixels.
        std::memcpy(m_bits.get() + y * m_stride, source, static_cast<std::size_t>(m_stride));
    }
}

bool CDib::Load(const std::filesystem::path& path) {
    std::string data;
    try {
        data = orv::ReadWholeFile(path);
    } catch (const std::exception&) {
        Say(IDS_DIB_CANNOT_READ, path);
        return false;
    }
    if (!LoadFromMemory(
            std::span<const BYTE>(reinterpret_cast<const BYTE*>(data.data()), data.size()))) {
        return false;
    }
    return true;
}

// The members are touched once all checks and the allocation have succeeded, so a refused file
// leaves the current bitmap intact.
bool CDib::LoadFromMemory(std::span<const BYTE> file) {
    // 54 bytes are the 14 of the file header and the 40 of the info header, which keeps the
    // fixed-offset reads below inside the data.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || U32(file.data() + 14) < 40) {
        Say(IDS_DIB_NOT_BITMAP);
        return false;
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, file.data() + 14, sizeof h);
    const std::uint32_t offset = U32(file.data() + 10);
    if (h.biBitCount <= 8) {
        Say(IDS_DIB_TOO_FEW_BITS);
        return false;
    }
    const std::int64_t width = h.biWidth;
    // Widened before the sign is changed, because the smallest 32-bit value has no positive
    // counterpart in 32 bits.
    const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight)
                                               : static_cast<std::int64_t>(h.biHeight);
    const bool known = h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32;
    const bool plain =
        h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && h.biBitCount != 24);
    if (!known || !plain || width < 1 || height < 1 || width > kMaxLoadSide ||
        height > kMaxLoadSide || h.biPlanes != 1) {
        Say(IDS_DIB_NOT_BITMAP);
        return false;
    }
    const std::int64_t stride = DibRowBytes(width, h.biBitCount);
    // The offset is compared with the size first, since the unsigned subtraction would otherwise
    // wrap to a huge number. A 100 x 50 picture of 24 bits then needs 300 * 50 = 15000 bytes
    // behind the offset.
    if (offset < 54 || offset > file.size() ||
        static_cast<std::int64_t>(file.size() - offset) < stride * height) {
        Say(IDS_DIB_NOT_BITMAP);
        return false;
    }
    const std::int64_t size = stride * height;
    // Left uncleared, as the loop below fills every row to its full stride. At the largest sides
    // and 32 bits the size is 3,600,000,000 bytes, which still fits the header's 32-bit field.
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<std::size_t>(size)]);
    if (!buffer) {
        ShowMessageBox(LoadString(IDS_DIB_NO_MEMORY), MB_OK | MB_ICONERROR);
        return false;
    }
    const BYTE* rows = file.data() + offset;
    for (std::int64_t y = 0; y < height; ++y) {
        // A top-down file (negative height) is stored bottom-up here.
        const std::int64_t from = h.biHeight < 0 ? height - 1 - y : y;
        std::memcpy(buffer.get() + y * stride, rows + from * stride,
                    static_cast<std::size_t>(stride));
    }
    // The header is built afresh, not copied from the file, so that the height is positive and
    // matches the bottom-up rows just stored.
    m_info = DibInfo{};
    BITMAPINFOHEADER& mine = m_info.bmiHeader;
    mine.biSize = 40;
    mine.biWidth = static_cast<LONG>(width);
    mine.biHeight = static_cast<LONG>(height);
    mine.biPlanes = 1;
    mine.biBitCount = h.biBitCount;
    mine.biCompression = BI_RGB;
    mine.biSizeImage = static_cast<DWORD>(size);
    m_bits = std::move(buffer);
    m_stride = stride;
    return true;
}

bool CDib::Save(const std::filesystem::path& path) const {
    if (!m_bits) {
        return false;
    }
    try {
        orv::SafeFileWriter out(path);
        BITMAPFILEHEADER f;
        const std::int64_t size = m_stride * Height();
        f.bfSize = static_cast<DWORD>(54 + size);
        f.bfOffBits = 54;
        out.Write(&f, sizeof f);
        // The header goes out without the colour entry that follows it in DibInfo, so the rows
        // begin at 14 + 40 = 54, as bfOffBits says.
        out.Write(&m_info.bmiHeader, sizeof m_info.bmiHeader);
        out.Write(m_bits.get(), static_cast<std::size_t>(size));
        out.Commit();
    } catch (const CFileException& e) {
        ShowFileError(e);
        return false;
    }
    return true;
}
