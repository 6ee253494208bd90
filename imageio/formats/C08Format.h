#pragma once
// C08 files: 8-bit palette pictures in a textile design layout: a 256-byte
// header, a 150 x 150 preview at 256, the palette at 22756, an intermediate
// block, the rows top first and a closing block. Several kinds are read
// (told apart by the header's first word); the system writes its own.

#include <cstdint>
#include <vector>

#include "imageio/formats/ImageFormat.h"

namespace orv {

// Where a C08 file's pieces lie.
constexpr std::int64_t kC08PreviewOffset = 256;
constexpr int kC08PreviewSide = 150;
constexpr std::int64_t kC08PaletteOffset = 22756;
constexpr std::int64_t kC08MiddleOffset = 23524;
constexpr std::int64_t kC08MiddleBytes = 1470;
constexpr std::int64_t kC08PixelOffset = 24994;  // of the files the system writes
constexpr std::int64_t kC08EndBytes = 40988;
constexpr std::int32_t kC08OwnKind = 16590;

class C08ImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    void ReadInfo(const std::filesystem::path& path) override;
    void Open(const std::filesystem::path& path) override;
    void ReadRow(BYTE* row) override;
    void Finish() override;
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;

private:
    // Opens the file and sets width, height and the pixel data offset.
    void FindPixels(const std::filesystem::path& path);
};

class C08ImageWriter : public ImageWriter {
public:
    using ImageWriter::ImageWriter;
    void Begin(const std::filesystem::path& path) override;
    void WriteRow(const BYTE* row) override;
    void End() override;
    // Only 8-bit images are written.
    void Save(const std::filesystem::path& path, CTiledImage& image,
              const ImageFileOptions& options) override;
    // The 150 x 150 preview of the image (palette indices, 241 outside the picture).
    static std::vector<BYTE> Preview(const CTiledImage& image);

private:
    std::vector<BYTE> m_preview;  // written by Begin; all 241 when empty
};

}  // namespace orv
