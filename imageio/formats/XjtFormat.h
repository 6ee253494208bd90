#pragma once
// XJT raster files: a 4148-byte header, an optional ICC profile and
// uncompressed rows top first. Read as information and as rectangles; written
// row by row from a header (pictures are converted into rasters, not saved as
// images).

#include <memory>
#include <span>

#include "imageio/RasterImage.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/SafeWrite.h"

namespace orv {

class XjtImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    void ReadInfo(const std::filesystem::path& path) override;
    // Reads the header and profile into the codec and keeps the file open
    // for rectangles (no-op while one is open).
    void Open(const std::filesystem::path& path) override;
    void Finish() override;
    std::unique_ptr<CRasterImage> ReadRect(const std::filesystem::path& path, int left, int top,
                                           int right, int bottom) override;
};

class XjtImageWriter : public ImageWriter {
public:
    using ImageWriter::ImageWriter;
    // The codec's raster header and profile.
    void Begin(const std::filesystem::path& path) override;
    void Begin(const std::filesystem::path& path, const XjtHeader& header,
               std::span<const BYTE> profile);
    // One row of width x bytes-per-pixel bytes.
    void WriteRow(const BYTE* row) override;
    void End() override;
    // Images are not saved as rasters.
    void Save(const std::filesystem::path& path, CTiledImage& image,
              const ImageFileOptions& options) override;
    void SaveRaster(const std::filesystem::path& path, const CRasterImage& raster);

private:
    std::unique_ptr<SafeFileWriter> m_file;
    std::size_t m_nRowBytes = 0;
};

}  // namespace orv
