#pragma once
// PCX files: version 5, run-length coded, 1 bit, 8 bits with a 256-colour
// palette at the end, or 24 bits as three colour planes per row.

#include "imageio/formats/ImageFormat.h"

namespace orv {

class PcxImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    void ReadInfo(const std::filesystem::path& path) override;
    void Open(const std::filesystem::path& path) override;
    // A 24-bit row comes from its three planes.
    void ReadRow(BYTE* row) override;
    void Finish() override;
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;

    // One coded line as it is stored (1-bit rows inverted so that 1 is ink).
    void ReadLine(BYTE* row);
    // One line of three planes as blue, green, red pixels.
    void ReadPlanes(BYTE* row);
    // Writes the picture as an XJT raster (red, green, blue).
    void ConvertToXjt(const std::filesystem::path& source, const std::filesystem::path& xjt);

private:
    std::int64_t DecodeInto(BYTE* out, std::int64_t count);
};

class PcxImageWriter : public ImageWriter {
public:
    using ImageWriter::ImageWriter;
    void Begin(const std::filesystem::path& path) override;
    // A 24-bit row goes out as its three planes.
    void WriteRow(const BYTE* row) override;
    void End() override;

    void WriteLine(const BYTE* row);
    // One plane of a 24-bit row: every third byte from planeStart.
    void WritePlane(const BYTE* planeStart);

private:
    void EncodeRun(const BYTE* data, std::int64_t count, std::int64_t stride, bool invert);
};

}  // namespace orv
