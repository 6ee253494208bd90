#pragma once
// CTiffReader: reads a TIFF through libtiff into a 24-bit tiled image, a
// raster copy or an XJT file, converting colour through the embedded ICC
// profile.

#include <lcms2.h>
#include <tiffio.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "color/LcmsHandle.h"
#include "imageio/ImageFile.h"
#include "imageio/TiffClient.h"
#include "platform/File.h"

class CImageFile;

class CTiffReader {
public:
    // Starts from the context's default options and reduces keep-raster
    // loads to its raster load limit (the default context unless given).
    CTiffReader();
    explicit CTiffReader(orv::Context& context);
    virtual ~CTiffReader();
    CTiffReader(const CTiffReader&) = delete;
    CTiffReader& operator=(const CTiffReader&) = delete;

    // Opens the file and builds the colour transform. Throws CFileException
    // when the file cannot be opened and 57367 when it is not a readable TIFF.
    void Open(const std::filesystem::path& path);
    void Close();
    std::uint32_t GetPixelFormat(TIFF* tiff);
    static std::uint32_t GetSpaceSignature(int colorSpace);

    // Both return the load-size reduction factor (1 when the picture was not reduced).
    int ReadImage(const std::filesystem::path& path, CTiledImage& image, std::uint32_t& width,
                  std::uint32_t& height, CRasterImage* raster);
    int ReadImageAndRaster(const std::filesystem::path& path, CTiledImage& image,
                           std::uint32_t& width, std::uint32_t& height, CRasterImage* raster);
    // 1 on success, 0 when the TIFF cannot be read; the XJT file is written
    // only when complete.
    int ConvertToXjt(const std::filesystem::path& tiffPath, const std::filesystem::path& xjtPath);

    // Rectangles read straight from the file, each exactly as the XJT file
    // ConvertToXjt makes would give it, so that no copy is needed. OpenRects
    // opens the file (errors as Open) and keeps it open until Close; a picture
    // stored turned (orientation 2-8) cannot be read so and returns false.
    bool OpenRects(const std::filesystem::path& path);
    // Inclusive source pixels; only the strips or tiles holding the rows are
    // decoded. Throws 57368 for a rectangle outside the picture.
    std::unique_ptr<CRasterImage> ReadRect(int left, int top, int right, int bottom);

    int m_bCmyk = 0;
    int m_bShowProgress = 1;
    double m_dResolution = 72;
    std::uint32_t m_nInputFormat = 0;
    int m_bNoTransform = 0;
    int m_bBilevel = 0;
    int m_bMinIsWhite = 0;
    std::uint32_t m_nWidth = 0;
    std::uint32_t m_nHeight = 0;
    int m_nIntent = 0;
    std::uint16_t m_nExtraSamples = 0;
    std::uint16_t m_nSamplesPerPixel = 1;
    std::uint16_t m_nBitsPerSample = 1;
    std::uint16_t m_nPlanar = 1;
    RGBQUAD m_colorMap[256] = {};
    int m_bColorMap = 0;
    std::vector<BYTE> m_embeddedProfile;
    ImageFileOptions m_options;
    orv::Context* m_pContext;
    // Rows of the other kind come as blue, green, red (for the tiled image).
    int m_bBgrRows = 0;
    std::uint16_t m_nPhotometric = 0;
    // The Orientation tag (1-8); every path turns the picture upright by it.
    std::uint16_t m_nOrientation = 1;
    // Separate 8-bit planes are read plane by plane and interleaved, so that
    // they convert as contiguous samples do.
    int m_bInterleave = 0;

    // Turns a picture stored with TIFF orientation 2-8 upright (5-8 swap
    // width and height); 1 and unknown values leave it as it is.
    static void Orient(CRasterImage& raster, int orientation);
    // ReadBilevel: a 1-bit TIFF into a 1-bit image (1 = ink); the full size
    // through the out-parameters. Throws 57369 for other depths.
    void ReadBilevel(const std::filesystem::path& path, CTiledImage& image, std::uint32_t& width,
                     std::uint32_t& height);

private:
    enum class Kind { Bilevel, ColorMap, Cmyk, Other };
    // Rows in the kind's raster layout: bilevel 0/1 and colour-map indices one
    // byte per pixel, CMYK 4 bytes, other 3 bytes red, green, blue.
    using RowSink = std::function<void(std::uint32_t row, const BYTE* data)>;
    using RowWanted = std::function<bool(std::uint32_t row)>;
    Kind KindOf() const;
    static int KindBytes(Kind kind);
    // The header (and profile) of the XJT raster of this picture.
    XjtHeader RasterHeader(Kind kind) const;
    std::span<const BYTE> RasterProfile(Kind kind) const;
    void ReadRows(Kind kind, const RowWanted& wanted, const RowSink& sink, bool progress,
                  bool tileCaptionDots);
    void ConvertRaw(Kind kind, const BYTE* raw, std::uint32_t pixels, BYTE* out) const;
    // Grey, palette and 8-bit RGB samples that need no colour transform are
    // turned into red, green, blue here rather than by the library's RGBA
    // reader, which premultiplies alpha and cannot read every small tile.
    bool OwnRgb() const;
    void ConvertOwnRgb(const BYTE* raw, std::uint32_t pixels, BYTE* out) const;
    // A strip or tile of every plane, interleaved when the planes are separate.
    tmsize_t ReadStripSamples(TIFF* tiff, std::uint32_t row0, BYTE* out, std::uint64_t size,
                              std::vector<BYTE>& scratch) const;
    // The wanted rows of the strip from row0 (rows rows) into out, scanline
    // bytes apart as the strip holds them, through the given handle: plain
    // strips give just those rows from the file at their own offsets (no
    // shared file position, so tasks may read side by side), a coded one (or
    // a plain one the file cuts short, for the library to name the fault) is
    // decoded only as far as the last of them.
    tmsize_t ReadStripRows(orv::TiffClient& client, bool plain, std::uint32_t row0,
                           std::uint32_t rows, const RowWanted& wanted, BYTE* out,
                           std::uint64_t scanline, std::vector<BYTE>& scratch) const;
    // Strips whose bytes are the samples as they stand (uncompressed, a byte
    // or less per sample, one plane).
    bool PlainStrips() const;
    // The file offset of the strip holding row0 when its first `bytes` lie
    // inside the strip and the file; 0 when they do not.
    std::uint64_t StripBytesAt(const orv::TiffClient& client, std::uint32_t row0,
                               std::uint64_t bytes) const;
    // Plain strips whose rows are already in the kind's layout.
    bool RowsAsStored(Kind kind) const;
    // Decoded samples (of any compression) already in the kind's layout.
    bool SamplesAsKind(Kind kind) const;
    // Such rows of a rectangle straight from the file into out, several
    // tasks at once; false (out partly written) when the picture is not so
    // stored or the file is shorter than its tables say.
    bool ReadStoredRows(Kind kind, int left, int top, int width, int height, BYTE* out);
    // Strips other than plain stored rows, decoded and converted a few
    // strips to a task, each task on a handle of its own, and those of the
    // next band while the caller uses this one; false when the picture is
    // not so read or a strip fails (the caller's own reading then names the
    // fault).
    struct StripCache;
    struct StripChunk;
    // The strips' layout and the handles tasks share, made on first use.
    StripCache& Strips(Kind kind);
    std::unique_ptr<orv::TiffClient> TakeHandle(StripCache& cache) const;
    void ReturnHandle(StripCache& cache, std::unique_ptr<orv::TiffClient> handle) const;
    // The strips holding rows first to first + rows - 1, decoded on the
    // task's own handle, each only as far as its last wanted row (all rows
    // when wanted is null), and the wanted rows converted into out (the
    // cache's rowBytes apart from first), strip being the cache's
    // stripStride and 16 bytes (unused for rows as stored, which go straight
    // into out). Throws when a strip fails.
    void DecodeStrips(Kind kind, const StripCache& cache, orv::TiffClient& client,
                      std::uint32_t first, std::uint32_t rows, const RowWanted* wanted, BYTE* out,
                      std::span<BYTE> strip, std::vector<BYTE>& scratch) const;
    bool ReadCachedRows(Kind kind, int left, int top, int width, int height, BYTE* out);
    void DecodeChunk(Kind kind, StripCache& cache, StripChunk& chunk) const;
    // Keeps the rows of a decoded chunk the cache lets go for a later chunk;
    // called under the cache's lock. A reader serves one rectangle at a time
    // (the preparation queue reads a file's bands under its read lock), so a
    // chunk let go is no longer being copied from.
    static void Recycle(StripCache& cache, StripChunk& chunk);
    // Chunks in flight are this band's and the next's: a few spares serve them.
    static constexpr std::size_t kSpareChunks = 16;
    // The wanted rows of strips, read (and decoded) by several tasks at once,
    // the calling thread taking its share and stepping the progress; the
    // sink takes distinct rows from several threads. False (the sink maybe
    // called for some rows) when the picture is not so read or a strip fails.
    bool ReadSampledRows(Kind kind, const RowWanted& wanted, const RowSink& sink, bool progress);
    // Decodes the chunk and marks it done or failed for those waiting.
    void SettleChunk(Kind kind, StripCache& cache, StripChunk& chunk) const;
    tmsize_t ReadTileSamples(std::uint32_t x, std::uint32_t y, BYTE* out, std::uint64_t size,
                             std::vector<BYTE>& scratch);
    void Step(int position);
    // Converts pixels through the transform on several threads.
    void ParallelTransform(const BYTE* in, std::uint64_t inPixelBytes, BYTE* out,
                           std::uint64_t pixels) const;
    void FinishImage(CTiledImage& image) const;

    std::unique_ptr<orv::TiffClient> m_tiff;
    orv::LcmsProfile m_inputProfile;
    orv::LcmsProfile m_outputProfile;
    orv::LcmsTransform m_transform;
    std::unique_ptr<CProgressWnd> m_pProgress;
    std::filesystem::path m_path;
    // Last, so that its tasks end before what they read goes away.
    std::unique_ptr<StripCache> m_strips;
};
