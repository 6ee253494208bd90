#pragma once
// CRasterImage: a picture held as the XJT raster file holds it (header,
// uncompressed rows top first, embedded ICC profile). The print path passes
// converted pictures around in this form, and the loaders make one beside the
// tiled image when the print layout asks for it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Context.h"
#include "platform/WinTypes.h"
#include "platform/ZeroedMemory.h"

class CTiledImage;

#pragma pack(push, 1)
// The 4148-byte header of an XJT file, little-endian.
struct XjtHeader {
    char signature[8] = {'X', 'J', 'T', '0', '0', '1', 0, 0};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 4;
    BYTE channelOrder[16] = {};
    std::int32_t dataOffset = 4148;
    std::int32_t indexed = 0;
    BYTE palette[256][16] = {};
    // 1: the channel values are colours to be colour-managed; 0: four channel
    // bytes are ink amounts (pages of colour cards).
    std::int32_t colourFlag = 1;
    std::int32_t profileLength = 0;
};
#pragma pack(pop)
static_assert(sizeof(XjtHeader) == 4148);

constexpr std::int32_t kXjtHeaderSize = 4148;

// Fills the channel order the file format gives a channel count.
void SetXjtChannelOrder(XjtHeader& header);

class CRasterImage {
public:
    CRasterImage();
    CRasterImage(const CRasterImage& other);
    CRasterImage& operator=(const CRasterImage&) = delete;
    virtual ~CRasterImage();

    void Clear();
    void SetFormat(int width, int height, int channels, int bytesPerChannel, int indexed);
    // SetFormat, then a zeroed pixel buffer (rows a short file leaves unread stay 0).
    BYTE* Allocate(int width, int height, int channels, int bytesPerChannel, int indexed);
    // Takes the header and the pixel buffer (which must hold
    // width x height x bytes per pixel bytes); the raster owns the buffer.
    void Attach(const XjtHeader& header, orv::ZeroedArray<BYTE> pixels);
    // Row y from a source row, taking every step-th source pixel.
    void PutRowSampled(const BYTE* source, int row, int step);
    void GetPixel(int x, int y, BYTE* out) const;
    std::unique_ptr<CRasterImage> Crop(int left, int top, int right, int bottom, int expand) const;
    void Mirror();
    // 0, or non-zero (and nothing changed) for an angle other than 90, 180, 270.
    int Rotate(int degrees);
    // 1, or 0 (image untouched) when the colour engine is not ready. The
    // colours go through the context's colour engine, on its executor.
    int ToTiledImage(CTiledImage& image,
                     const orv::Context& context = orv::Context::Default()) const;

    int Width() const { return m_header.width; }
    int Height() const { return m_header.height; }
    int Channels() const { return m_header.channels; }
    bool IsIndexed() const { return m_header.indexed != 0; }
    int BytesPerPixel() const { return m_header.indexed ? 1 : m_header.channels; }
    std::size_t RowBytes() const {
        return static_cast<std::size_t>(Width()) * static_cast<std::size_t>(BytesPerPixel());
    }
    std::size_t PixelBytes() const { return RowBytes() * static_cast<std::size_t>(Height()); }
    BYTE* Pixels() { return m_pPixels.get(); }
    const BYTE* Pixels() const { return m_pPixels.get(); }
    BYTE* Row(int y) { return m_pPixels.get() + RowBytes() * static_cast<std::size_t>(y); }
    const BYTE* Row(int y) const {
        return m_pPixels.get() + RowBytes() * static_cast<std::size_t>(y);
    }
    // The embedded ICC profile (empty when none); the header's length follows it.
    std::span<const BYTE> Profile() const { return m_profile; }
    void SetProfile(std::span<const BYTE> bytes);

    XjtHeader m_header;
    int m_nProfileSlot = -1;

private:
    orv::ZeroedArray<BYTE> m_pPixels;
    std::vector<BYTE> m_profile;
};
