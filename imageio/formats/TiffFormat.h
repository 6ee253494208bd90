#pragma once
// TIFF: loads go through the libtiff import (CTiffReader, with colour
// conversion); the codec's own baseline reader reads the first directory for
// previews and rows of uncompressed or PackBits strips, and its own writer
// writes 1, 8 and 24-bit pictures with the thumbnail tail under a private tag.

#include <vector>

#include "imageio/ImageFile.h"
#include "imageio/formats/ImageFormat.h"

namespace orv {

class TiffImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    void ReadInfo(const std::filesystem::path& path) override;
    void Open(const std::filesystem::path& path) override;
    void ReadRow(BYTE* row) override;
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;

    // The next row of one plane of a planar 24-bit picture: every third byte
    // from planeStart (the planes in turn, each top row first).
    void ReadPlane(BYTE* planeStart);
    CImageFile::TiffImage ReadImage(const std::filesystem::path& path);
    // The picture, row by row (plane by plane for three planes), into an image.
    void LoadRows(const std::filesystem::path& path, CTiledImage& image);

private:
    void ReadScanline(int plane, std::uint32_t row, BYTE* out, std::int64_t stride,
                      std::int64_t count);
};

class TiffImageWriter : public ImageWriter {
public:
    using ImageWriter::ImageWriter;
    void Begin(const std::filesystem::path& path) override;
    void WriteRow(const BYTE* row) override;
    void End() override;
    // 1-bit pictures use PackBits when the options ask for it.
    void Save(const std::filesystem::path& path, CTiledImage& image,
              const ImageFileOptions& options) override;
    // Compression 1 (none) or 32773 (PackBits).
    void Save(const std::filesystem::path& path, CTiledImage& image, int compression);
    // With plane mode 3, a 24-bit picture is written as three planes: every
    // third byte from planeStart, one row at a time, all rows of red (byte 2
    // of a blue, green, red row), then green, then blue.
    void WritePlane(const BYTE* planeStart);

protected:
    // A directory entry a derived format adds behind the standard ones.
    struct TagEntry {
        std::uint32_t tag = 0;
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        std::uint32_t value = 0;
    };
    // How many entries the derived format adds (their tags above the thumbnail's).
    virtual int ExtraTagCount() const { return 0; }
    // The attribute block behind the thumbnail: TIFF keeps the plain layout.
    virtual void WriteAttributeBlock();
    // Writes the added entries' data at the end of the file (at its offset)
    // and returns the entries, in ascending tag order.
    virtual std::vector<TagEntry> WriteExtraData(std::uint64_t /*at*/) { return {}; }
    void PackBitsRow(const BYTE* row, std::int64_t count);

private:
    bool Planar() const;
    void CloseStrip();
};

}  // namespace orv
