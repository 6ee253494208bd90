#pragma once
// XJT raster files: a 4148-byte header, an optional ICC profile and
// uncompressed rows top first. Read as information and as rectangles; written
// row by row from a header (pictures are converted into rasters, not saved as
// images).

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "imageio/RasterImage.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/SafeWrite.h"

// Takes the rows of a conversion into a raster as they are made, in place of
// the XJT file the conversion would write: the print path reads the first
// rows while the last are still being decoded.
class IRasterRowSink {
public:
    virtual ~IRasterRowSink() = default;
    // The header and profile as the file would hold them.
    virtual void Begin(const XjtHeader& header, std::span<const BYTE> profile) = 0;
    // One row of width x bytes-per-pixel bytes, top first.
    virtual void Row(const BYTE* row) = 0;
    // The conversion is complete (a short source may have given fewer rows).
    virtual void End() = 0;
};

// The rectangle of a raster as the XJT reader gives it: pixels holds
// width x height pixels in the source's layout (palette indices when the
// source is indexed), which are expanded to the source's channels.
std::unique_ptr<CRasterImage> MakeRectRaster(const XjtHeader& source, std::span<const BYTE> profile,
                                             orv::ZeroedArray<BYTE> pixels, int width, int height);

namespace orv {

class Context;

// Runs read(first, end) over the rows [0, rows) of a band, split among the
// context's executor tasks in shares of about a megabyte of rowBytes rows
// (the caller reads the first); rethrows the first failure of a share.
void ReadBandInShares(Context& context, int rows, std::size_t rowBytes,
                      const std::function<void(int first, int end)>& read);

// While it lives, the conversions into XJT rasters (PCX, JPEG, XJS) that run
// on this thread hand their rows to the sink instead of writing the file.
class ScopedRasterRowSink {
public:
    explicit ScopedRasterRowSink(IRasterRowSink& sink);
    ~ScopedRasterRowSink();
    ScopedRasterRowSink(const ScopedRasterRowSink&) = delete;
    ScopedRasterRowSink& operator=(const ScopedRasterRowSink&) = delete;
    // The sink of this thread, or null.
    static IRasterRowSink* Current();

private:
    IRasterRowSink* m_previous;
};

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
    // The codec's row sink, when it takes the rows in place of the file.
    IRasterRowSink* m_pSink = nullptr;
    std::size_t m_nRowBytes = 0;
};

}  // namespace orv
