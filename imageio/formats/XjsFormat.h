#pragma once
// XJS colour-card pages: a TIFF file (the codec's own writer and directory
// reader) whose palette indices are colour blocks, with private tags for the
// card's ink list (40013), every block's ink recipe (40014), block records
// (40015), kind (40016), flag (40017), an embedded raster (40018) and an
// extra block (40019). Pages convert into XJT rasters with one channel per ink.

#include "imageio/formats/TiffFormat.h"

namespace orv {

constexpr int kTagXjsInkList = 40013;
constexpr int kTagXjsColourTable = 40014;
constexpr int kTagXjsBlockRecords = 40015;
constexpr int kTagXjsKind = 40016;
constexpr int kTagXjsFlag = 40017;
constexpr int kTagXjsRaster = 40018;
constexpr int kTagXjsExtra = 40019;
// The XJT raster holds at most this many channels.
constexpr int kXjsMaxXjtChannels = 16;

class XjsImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    // The header, palette, thumbnail, attributes and card area into the
    // codec; the file stays open.
    void ReadInfo(const std::filesystem::path& path) override;
    void Open(const std::filesystem::path& path) override { Begin(path, true); }
    void Begin(const std::filesystem::path& path, bool noBuffer);
    // The row as the image holds it: 24-bit rows blue, green, red; a
    // direct-ink page's pixels as display colours.
    void ReadRow(BYTE* row) override;
    // The row as stored.
    void ReadRowRaw(BYTE* row);
    // One plane of a planar page's row into every third byte.
    void ReadPlaneRow(BYTE* row);
    void ReadRowInks(BYTE* row);
    void Finish() override;
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;
    void ConvertToXjt(const std::filesystem::path& xjs, const std::filesystem::path& xjt);

private:
    void DecodePackBits(BYTE* out, std::int64_t count);
};

class XjsImageWriter : public TiffImageWriter {
public:
    using TiffImageWriter::TiffImageWriter;
    void Begin(const std::filesystem::path& path) override;
    void WriteRow(const BYTE* row) override;
    // Every third byte of the row (one plane), raw or PackBits.
    void WritePlaneRow(const BYTE* row);
    // Saves uncompressed, as the page generator does.
    void Save(const std::filesystem::path& path, CTiledImage& image,
              const ImageFileOptions& options) override;
    using TiffImageWriter::Save;

protected:
    int ExtraTagCount() const override { return 4; }
    // Card pages carry the marked attribute block, as the other formats
    // with a thumbnail of the codec's own do.
    void WriteAttributeBlock() override;
    std::vector<TagEntry> WriteExtraData(std::uint64_t at) override;
};

}  // namespace orv
