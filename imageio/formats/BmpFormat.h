#pragma once
// BMP files: uncompressed 1, 8 or 24 bits, rows bottom first, padded to
// 4 bytes; files written here carry the thumbnail tail behind the rows.

#include "imageio/formats/ImageFormat.h"

namespace orv {

class BmpImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    void ReadInfo(const std::filesystem::path& path) override;
    void Open(const std::filesystem::path& path) override;
    void ReadRow(BYTE* row) override;
    void Finish() override;
    bool BottomUp() const override { return true; }
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;
    std::unique_ptr<CRasterImage> ReadRect(const std::filesystem::path& path, int left, int top,
                                           int right, int bottom) override;

private:
    // The headers and colour table (with the information reader's errors when forInfo).
    void ReadHeaders(bool forInfo);
};

class BmpImageWriter : public ImageWriter {
public:
    using ImageWriter::ImageWriter;
    void Begin(const std::filesystem::path& path) override;
    void WriteRow(const BYTE* row) override;
    void End() override;
    bool BottomUp() const override { return true; }
};

}  // namespace orv
