#pragma once
// JPEG files through libjpeg: loads for the editor (colour through the
// file's embedded profile), loads through a raster (reduced, for the print
// layout and previews), header information, conversion into an XJT raster,
// and the two writers. The application markers are kept so that the embedded
// ICC profile (APP2) and the Photoshop resolution (APP13) can be read.
//
// libjpeg reports fatal errors by calling its error exit; ours jumps back
// into the one small function that made the library call, so no C++
// exception ever passes through the library's frames and no object with a
// destructor is skipped. The caller then destroys the decoder and throws.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "imageio/formats/ImageFormat.h"
#include "platform/DibHeaders.h"

struct jpeg_decompress_struct;
struct jpeg_marker_struct;

// String-table id of "Please trans to 24 bit!": the JPEG writers take 24-bit pictures only.
constexpr int kErrTransTo24Bit = 61451;

namespace orv {

class JpegDecoder;

// What the "Adjust compression ratio" dialog answers for a JPEG save.
struct JpegCompressionChoice {
    int quality = 75;
    bool noPreview = false;
};

// Asks the user for the quality and the preview choice of a JPEG save. The
// dialog lives with the application shell; the codec only sees this.
class IJpegCompressionPrompt {
public:
    virtual ~IJpegCompressionPrompt() = default;
    // Empty when the user cancelled (quality 75 with a preview is then used).
    virtual std::optional<JpegCompressionChoice> AskCompression() = 0;
};

// One saved marker as the profile and resolution readers see it.
struct JpegMarkerView {
    int marker = 0;  // 0xE0 + n for APPn
    std::span<const BYTE> data;
};

// The profile split over the "ICC_PROFILE" APP2 markers, in sequence order;
// empty when there is none or the markers contradict one another.
std::vector<BYTE> AssembleIccProfile(std::span<const JpegMarkerView> markers);

// Horizontal and vertical resolution (dpi, truncated) of a Photoshop
// resolution resource (0x03ED) in the image resources of an APP13 marker's
// data after its 14-byte signature; empty when there is none.
struct JpegResolution {
    int horizontal = 0;
    int vertical = 0;
};
std::optional<JpegResolution> ParsePhotoshopResources(std::span<const BYTE> resources);
// The first APP13 marker that carries Photoshop resources decides.
std::optional<JpegResolution> ReadPhotoshopResolution(std::span<const JpegMarkerView> markers);

// The dpi of the density rule: the horizontal density when it is non-zero and
// below 5000 (dots per centimetre turned into inches), else 300.
int JpegDensityDpi(int unit, int horizontalDensity);

// libjpeg-facing helpers on a decoder's saved markers.
bool IsIccMarker(const jpeg_marker_struct* marker);
void SaveIccMarkers(jpeg_decompress_struct* decoder);
bool ReadIccProfileFromJpeg(jpeg_decompress_struct* decoder, std::vector<BYTE>& profile);

class JpegImageReader : public ImageReader {
public:
    explicit JpegImageReader(CImageFile& codec);
    ~JpegImageReader() override;

    void ReadInfo(const std::filesystem::path& path) override;
    bool LoadsImages() const override { return true; }
    // The editor's load, or the raster load when the options ask for a raster
    // or a reduced picture.
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;

    ImageLoadResult LoadJpeg(const std::filesystem::path& path, CTiledImage& image);
    ImageLoadResult LoadJpegEx(const std::filesystem::path& path, CTiledImage& image,
                               CRasterImage* raster);
    void ConvertToXjt(const std::filesystem::path& jpeg, const std::filesystem::path& xjt);

private:
    // Opens the file, builds the decoder and reads the header (and, unless
    // info is set, the saved markers and the embedded profile), then starts it.
    void SetUp(const std::filesystem::path& path, bool info);
    void OpenJpegFile(const std::filesystem::path& path);
    int Resolution(bool withPhotoshop) const;
    // Reads one output row; throws 57368 (after destroying the decoder) on a
    // fatal decoder error.
    void ReadScanline(BYTE* row);
    // Passes over count output rows without colour-converting them.
    void SkipScanlines(int count);
    void FinishDecoding();
    // The thumbnail trailer behind the JPEG data: attributes and masking
    // lists, and the thumbnail block when asked. Closes the file.
    void ReadJpegTrailer(bool wantThumbnail);
    [[noreturn]] void Fail(int id);

    std::unique_ptr<JpegDecoder> m_decoder;
};

// The writers: rows of 24-bit pixels (blue, green, red) compressed at the
// quality the prompt gives, followed by the thumbnail tail or a bare trailer.
class JpegImageWriter {
public:
    explicit JpegImageWriter(CImageFile& codec) : m_codec(codec) {}
    // pixels: height rows top first, width x 3 bytes each.
    void SaveBuffer(const std::filesystem::path& path, std::span<const BYTE> pixels,
                    const RGBQUAD* palette, int width, int height, int bits, int dpi);
    void SaveImage(const std::filesystem::path& path, CTiledImage& image);

private:
    template <class RowSource>
    void Compress(const std::filesystem::path& path, int width, int height, int dpi,
                  RowSource&& rowAt);
    CImageFile& m_codec;
};

}  // namespace orv
