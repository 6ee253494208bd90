#pragma once
// CDib: a small device-independent bitmap in memory (one header and its
// bottom-up pixel rows) that dialogs fill pixel by pixel and stretch onto
// the screen; the colour picker draws its fields and sliders into it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/DibHeaders.h"

// The string shown when a bitmap's pixels cannot be allocated.
constexpr int IDS_DIB_NO_MEMORY = 62100;
// CDib::Load's messages: the file cannot be read, it is no bitmap, its depth is 8 bits or less.
constexpr int IDS_DIB_CANNOT_READ = 62101;
constexpr int IDS_DIB_NOT_BITMAP = 62102;
constexpr int IDS_DIB_TOO_FEW_BITS = 62103;

#pragma pack(push, 1)
// The header with the one (zero) colour entry that follows it.
struct DibInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
#pragma pack(pop)
static_assert(sizeof(DibInfo) == 44);

// The rectangles of one stretch: where on the device, and which part of the
// bitmap counted from its top and from its first (bottom) row.
struct DibDrawRects {
    int destX = 0;
    int destY = 0;
    int destWidth = 0;
    int destHeight = 0;
    int srcX = 0;
    int srcY = 0;  // from the top of the picture
    int srcWidth = 0;
    int srcHeight = 0;
    int srcYFromBottom = 0;  // what the bottom-up bitmap is given
};

// A width or height of 0 or less has the bitmap's width or height added
// (0: the whole extent); the source y counts from the top.
DibDrawRects ComputeDibDrawRects(int bitmapWidth, int bitmapHeight, int destX, int destY,
                                 int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                                 int srcHeight);

class CDib {
public:
    CDib();
    ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // 1 on success; 0 (after its message) when the pixels cannot be allocated.
    int Create(int width, int height, int bits);
    // Row y counted from the buffer's start, the bottom row of the picture.
    // 24 bits: a colour value 0x00BBGGRR is stored as blue, green, red.
    void SetPixel(int x, int y, std::uint32_t value);
    // The bit, the byte, the 16-bit word (byte 0 | byte 1 << 8), or
    // byte 0 | byte 1 << 8 | byte 2 << 16.
    std::uint32_t GetPixel(int x, int y) const;
    // Copies one row's stride from source.
    void SetRow(int y, const BYTE* source);
    // Reads a BMP of more than 8 bits per pixel; false after a message.
    bool Load(const std::filesystem::path& path);
    bool LoadFromMemory(std::span<const BYTE> file);
    // Writes the file header, the info header and the rows (offset 54).
    bool Save(const std::filesystem::path& path) const;

    DibInfo* m_pInfo;
    DibInfo m_info;

    const BYTE* Bits() const { return m_bits.get(); }
    BYTE* Bits() { return m_bits.get(); }
    std::int64_t Stride() const { return m_stride; }
    int Width() const { return m_info.bmiHeader.biWidth; }
    int Height() const { return m_info.bmiHeader.biHeight; }
    int BitCount() const { return m_info.bmiHeader.biBitCount; }

private:
    BYTE* Pixel(int x, int y);
    const BYTE* Pixel(int x, int y) const;
    bool Inside(int x, int y) const;

    std::unique_ptr<BYTE[]> m_bits;
    std::int64_t m_stride = 0;
};
