#pragma once
// XJF layer files: the disk image of a paged tiled image. Loading reads only
// the directory and tile records; tile data is read on first use through the
// codec object, which the image keeps as its reader. A save writes a whole
// new file beside the target and replaces it only when complete, so an
// interrupted save leaves the old file (and the image backed by it) intact.

#include <vector>

#include "imageio/ImageFile.h"
#include "imageio/formats/ImageFormat.h"

namespace orv {

class XjfImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    void ReadInfo(const std::filesystem::path& path) override;
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;

private:
    std::vector<XjfDirEntry> ReadDirectory();
    // Tags both readers take: colour map, geometry, attributes and masking lists.
    void ReadCommonTag(const XjfDirEntry& entry);
};

// Layer files are written whole from the image's tiles, not from rows.
class XjfImageWriter : public ImageWriter {
public:
    using ImageWriter::ImageWriter;
    void Begin(const std::filesystem::path& path) override;
    void WriteRow(const BYTE* row) override;
    void End() override;
    // Through the generic save a layer file is not written (SaveLayerFile is the way).
    void Save(const std::filesystem::path& path, CTiledImage& image,
              const ImageFileOptions& options) override;
    // Mode 0 saves the image the codec backs, 1 makes the codec the image's
    // new backing file, 2 writes a separate copy.
    void SaveLayer(const std::filesystem::path& path, CTiledImage& image, int mode);

private:
    void WriteDirectory(std::uint64_t endOffset, const CTiledImage& image,
                        const std::vector<XjfTileRecord>& records);
};

}  // namespace orv
