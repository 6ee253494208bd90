#pragma once
// Photoshop documents: the composite (merged) image of greyscale, duotone,
// indexed, RGB, CMYK, Lab and multichannel files of 8 or 16 bits per channel,
// raw or run-length coded, converted to 24-bit blue, green, red with fixed
// formulas; or, on request, the first layer instead. Only loads: there is no
// information reader and no writer.

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/formats/ImageFormat.h"

// Largest accepted document: beyond it a header is taken for damaged.
constexpr std::int64_t kPsdMaxSide = 30000;
constexpr int kPsdMaxChannels = 56;

// The colour formulas: each result is red, green, blue before the caller
// limits it to 0..255. Ink fractions 0..1 (1 = full ink); L 0..100, a and b
// -128..127; X, Y, Z on the 0..100 scale.
void PsdCmykToRgb(double c, double m, double y, double k, int& red, int& green, int& blue);
void PsdLabToRgb(int l, int a, int b, int& red, int& green, int& blue);
void PsdXyzToRgb(double x, double y, double z, int& red, int& green, int& blue);

// One read of a document's composite image into a 24-bit image.
struct CPsdReader {
    int m_nRowStep = 1;
    std::int16_t m_nChannels = -1;
    std::int32_t m_nHeight = -1;
    std::int32_t m_nWidth = -1;
    std::int16_t m_nDepth = -1;
    std::int16_t m_nMode = -1;
    int m_nColourDataLength = -1;
    std::vector<BYTE> m_colourData;
    // The image resource being read.
    int m_nResourceSectionLength = -1;
    char m_signature[4] = {};
    std::int16_t m_nResourceId = -1;
    std::string m_resourceName;
    int m_nResourceDataSize = -1;
    std::int16_t m_nIndexedColours = -1;
    BYTE m_bResolutionPresent = 0;
    std::int16_t m_nHorizontalDpi = -1;
    std::int16_t m_nVerticalDpi = -1;

    void Reset();
    void Free();
    // Reads the file into the image (its storage freed first by the caller);
    // the full size goes to width and height. Throws a text error per stage,
    // 57368 for implausible header values, 57367 for damaged samples and
    // 57370 on Esc. Returns 0.
    int Read(CImageFile& codec, const std::filesystem::path& path, CTiledImage& image, int& width,
             int& height, bool progress);
    // As Read, but a document with at least one layer gives its first
    // (bottom) layer's colour channels, placed at the layer's position on a
    // white picture of the document's size. Returns 0.
    int ReadFromLayers(CImageFile& codec, const std::filesystem::path& path, CTiledImage& image,
                       bool progress);

private:
    struct Stream;
    int ReadDocument(CImageFile& codec, const std::filesystem::path& path, CTiledImage& image,
                     int& width, int& height, bool progress, bool fromLayers);
    // Reads the layer records and builds the image from the first layer;
    // false when the document has no layers (the composite is read then).
    bool ReadFirstLayer(CImageFile& codec, Stream& in, std::uint64_t sectionEnd, CTiledImage& image,
                        bool progress);
    bool ReadResources(Stream& in);
    int ReadImageData(CImageFile& codec, Stream& in, CTiledImage& image, bool progress);
    void CreateImage(CImageFile& codec, CTiledImage& image);
    void ReadRawData(CImageFile& codec, Stream& in, CTiledImage& image, bool progress);
    void ReadRleData(CImageFile& codec, Stream& in, CTiledImage& image, bool progress);
    // Converts one row given as planes (plane c at planes[c], samples of
    // depth / 8 bytes) into blue, green, red; false when the mode gives none.
    bool ConvertRow(const BYTE* const* planes, BYTE* out, int width) const;
    // The channels the conversion reads.
    int ChannelsUsed() const;
};

namespace orv {

class PsdImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    // Photoshop files give no information without loading.
    void ReadInfo(const std::filesystem::path& path) override;
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;
};

}  // namespace orv
