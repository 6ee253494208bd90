#pragma once
// CImageFile: the image codec. One object reads a picture file's information,
// loads it into a CTiledImage, saves an image in one of the writable formats,
// converts pictures into XJT raster files and reads rectangles of rasters.
// Each format is a reader and a writer under imageio/formats/, found through
// the format registry; the codec dispatches to them and its per-format
// functions forward. All share the object's members (open file, I/O buffer,
// geometry, palette, thumbnail and attributes).
//
// Failures are thrown: ErrorId (a string-table id), CFileException or
// std::bad_alloc. Every save goes to a temporary file beside the target that
// replaces it only when complete.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/tiles/ImageFileSeam.h"
#include "core/tiles/TiledImage.h"
#include "imageio/RasterImage.h"
#include "imageio/XjsCardArea.h"
#include "platform/Context.h"
#include "platform/DibHeaders.h"
#include "platform/File.h"
#include "platform/ImageFileOptions.h"
#include "platform/Progress.h"
#include "platform/SafeWrite.h"

namespace orv {
class TiffClient;
class ImageFormatRegistry;
class IJpegCompressionPrompt;
}  // namespace orv

// File types by extension.
constexpr int kFileTypeNone = 0;
constexpr int kFileTypePcx = 1;
constexpr int kFileTypeTiff = 2;
constexpr int kFileTypeBmp = 3;
constexpr int kFileTypeJpeg = 4;
constexpr int kFileTypeXjf = 5;
constexpr int kFileTypeC08 = 6;
constexpr int kFileTypePostScript = 8;
constexpr int kFileTypeXjt = 9;
constexpr int kFileTypeXjs = 10;
constexpr int kFileTypePsd = 11;

int GetImageFileType(const std::filesystem::path& path);

#pragma pack(push, 1)
// The image attributes in the codec's own (plain) layout, as PCX, TIFF and
// XJF files store them.
struct ImageAttributeBlock {
    std::int32_t nInkColour = -1;  // 0x00BBGGRR, -1 none
    ColorRangeBlock separation;
    std::int32_t nRepeatNumerator = 1;
    std::int32_t nRepeatDenominator = 1;
    std::int32_t nRepeatMode = 1;
    std::int32_t nMaskCount1 = 0;
    std::int32_t nMaskCount2 = 0;
    BYTE reserved[16] = {};
};

// The 20 bytes that end a thumbnail block.
struct ThumbnailTrailer {
    std::uint32_t nMagic = 0x87651234u;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::int32_t nZero = 0;
    std::int32_t nAttributeSize = 448;
};
#pragma pack(pop)
static_assert(sizeof(ImageAttributeBlock) == 448);
static_assert(sizeof(ThumbnailTrailer) == 20);

constexpr std::uint32_t kThumbnailMagic = 0x87651234u;
constexpr int kAttributeBlockSize = 448;
constexpr int kShortMarkedAttributeSize = 208;

// Bytes of the pixels of a w x h thumbnail (rows of 3-byte pixels padded to 4).
constexpr std::int64_t ThumbnailPixelBytes(std::int64_t w, std::int64_t h) {
    return h * ((3 * w + 3) / 4 * 4);
}

namespace orv {
// The prompt that codecs built from now on ask for a JPEG save's quality
// (the application's dialog; null: none, as a Cancel answers).
void SetDefaultJpegPrompt(IJpegCompressionPrompt* prompt);
// The default context's options for CImageFile objects built from now on
// (the application keeps its three flags there; a worker passes its own).
void SetDefaultImageFileOptions(const ImageFileOptions& options);
ImageFileOptions DefaultImageFileOptions();
}  // namespace orv

// The default context's limit of keep-raster loads in units of 2^20 samples;
// the print layout sets it.
extern std::atomic<int>& g_rasterLoadLimit;

// What a load reports: the type, the picture's full size and the size loaded.
struct ImageLoadResult {
    int type = 0;
    int fullWidth = 0;
    int fullHeight = 0;
    int width = 0;
    int height = 0;
    int reduction = 1;
};

// Throws 57368 unless a picture of this size can come from a file of this
// length: the tile table stays modest and one row is no more than the file
// could code (expansion = the best the format's compression does).
void CheckPictureSize(std::int64_t width, std::int64_t height, int bits, std::uint64_t fileLength,
                      std::uint64_t expansion);

// The load-size reduction factor for a picture (1 when no reduction applies),
// keep-raster loads reduced to the context's raster load limit.
int ComputeLoadReduction(int width, int height, int bits, const ImageFileOptions& options,
                         const orv::Context& context);
// The same by the default context's limit.
int ComputeLoadReduction(int width, int height, int bits, const ImageFileOptions& options);

#pragma pack(push, 1)
struct XjfTileRecord {
    std::int32_t present = 0;
    std::int32_t storedBytes = 0;
    std::int32_t slotBytes = 0;
    std::int32_t compressed = 0;
    std::int32_t offset = 0;
    BYTE zero[16] = {};
};
#pragma pack(pop)
static_assert(sizeof(XjfTileRecord) == 36);

#pragma pack(push, 1)
struct XjfHeader {
    std::uint32_t magic = 0x08866679u;
    std::int32_t entryCount = 0;
    std::int32_t directoryOffset = 0;
    BYTE zero[80] = {};
};
struct XjfDirEntry {
    std::int32_t tag = 0;
    std::int32_t count = 0;
    std::int32_t offset = 0;
    std::int32_t param[4] = {};
};
#pragma pack(pop)
static_assert(sizeof(XjfHeader) == 92);
static_assert(sizeof(XjfDirEntry) == 28);

class CImageFile : public ILayerFileReader {
public:
    // Starts from the context's default options and reduces keep-raster
    // loads to its raster load limit (the default context unless given).
    CImageFile();
    explicit CImageFile(orv::Context& context);
    ~CImageFile() override;
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    void Close();
    void FreeBuffers() override;
    void ResetAttributes();

    // The formats this codec dispatches to (the process's registry unless set).
    const orv::ImageFormatRegistry& Formats() const { return *m_pFormats; }
    orv::Context& GetContext() const { return *m_pContext; }
    void SetFormats(const orv::ImageFormatRegistry& formats) { m_pFormats = &formats; }

    // ---- Dispatch -----------------------------------------------------------------
    void ReadInfo(const std::filesystem::path& path, int type);
    ImageLoadResult LoadImage(const std::filesystem::path& path, CTiledImage& image,
                              std::unique_ptr<CRasterImage>* raster, int type,
                              const ImageFileOptions& options);
    ImageLoadResult LoadImage(const std::filesystem::path& path, CTiledImage& image,
                              std::unique_ptr<CRasterImage>* raster, int type);
    ImageLoadResult LoadImageNoRaster(const std::filesystem::path& path, CTiledImage& image,
                                      int type);
    int SaveImage(const std::filesystem::path& path, CTiledImage& image, int type,
                  const ImageFileOptions& options);
    int SaveImage(const std::filesystem::path& path, CTiledImage& image, int type);
    int SetBitmapInfo(BITMAPINFO256& info, const RGBQUAD* palette) const;

    // ---- Thumbnail and attributes ---------------------------------------------------
    void MakeThumbnail(const CTiledImage& image, const RGBQUAD* palette);
    void TakeImageAttributes(const CTiledImage& image);
    void GiveImageAttributes(CTiledImage& image);

    // ---- PCX --------------------------------------------------------------------------
    void ReadPcxInfo(const std::filesystem::path& path);
    void LoadPcx(const std::filesystem::path& path, CTiledImage& image, CRasterImage* raster);
    void SavePcx(const std::filesystem::path& path, CTiledImage& image);
    void ConvertPcxToXjt(const std::filesystem::path& source, const std::filesystem::path& xjt);
    void BeginPcxRead(const std::filesystem::path& path, bool noBuffer);
    void ReadPcxRow(BYTE* row);
    void ReadPcxPlanes(BYTE* row);
    void ReadPcxTail();
    void BeginPcxWrite(const std::filesystem::path& path);
    void WritePcxRow(const BYTE* row);
    void WritePcxPlane(const BYTE* planeStart);
    void EndPcxWrite();

    // ---- BMP --------------------------------------------------------------------------
    void ReadBmpInfo(const std::filesystem::path& path);
    void LoadBmp(const std::filesystem::path& path, CTiledImage& image, CRasterImage* raster);
    void SaveBmp(const std::filesystem::path& path, CTiledImage& image);
    void BeginBmpRead(const std::filesystem::path& path, bool noBuffer);
    void ReadBmpRow(BYTE* row);
    void ReadBmpTail();
    void BeginBmpWrite(const std::filesystem::path& path);
    void WriteBmpRow(const BYTE* row);
    void EndBmpWrite();

    // ---- TIFF (own writer and directory reader) ---------------------------------------
    void SaveTiff(const std::filesystem::path& path, CTiledImage& image, int compression);
    void BeginTiffWrite(const std::filesystem::path& path);
    void WriteTiffRow(const BYTE* row);
    // With plane mode 3, one row of one plane of a 24-bit picture: every third
    // byte from planeStart (all rows of red, then green, then blue).
    void WriteTiffPlane(const BYTE* planeStart);
    void EndTiffWrite();
    void ReadTiffInfo(const std::filesystem::path& path);
    void BeginTiffRead(const std::filesystem::path& path, bool noBuffer);
    void ReadTiffRow(BYTE* row);
    void ReadTiffPlane(BYTE* planeStart);
    void EndTiffRead();
    // The whole picture: rows top first, unpadded, 24-bit pixels blue, green,
    // red; an 8-bit picture also gets a 256-entry palette.
    struct TiffImage {
        std::vector<BYTE> pixels;
        std::vector<RGBQUAD> palette;
        int width = 0;
        int height = 0;
        int bits = 0;
        int dpi = 0;
    };
    TiffImage ReadTiffImage(const std::filesystem::path& path);
    // An uncompressed or PackBits file read by the row reader into an image
    // (1, 8 or 24 bits as stored; three-plane files plane by plane).
    void LoadTiffRows(const std::filesystem::path& path, CTiledImage& image);
    // Any TIFF the library reads, through its RGBA reader, into a 24-bit image
    // (strip by strip, tile by tile, or whole).
    void LoadTiffRgba(const std::filesystem::path& path, CTiledImage& image);

    // ---- C08 ----------------------------------------------------------------------------
    void ReadC08Info(const std::filesystem::path& path);
    void LoadC08(const std::filesystem::path& path, CTiledImage& image);
    // Throws 57369 for an image other than 8 bits.
    void SaveC08(const std::filesystem::path& path, CTiledImage& image);
    void BeginC08Read(const std::filesystem::path& path);
    void ReadC08Row(BYTE* row);
    void EndC08Read();
    void BeginC08Write(const std::filesystem::path& path);
    void WriteC08Row(const BYTE* row);
    void EndC08Write();

    // ---- XJS colour-card pages -----------------------------------------------------------
    // Leaves the file open until the codec closes.
    void ReadXjsInfo(const std::filesystem::path& path);
    // Loads a page as a picture (direct-ink pages as 24 bits).
    void LoadXjs(const std::filesystem::path& path, CTiledImage& image);
    // Saves the image with the card area of this codec; compression 1 or 32773.
    void SaveXjs(const std::filesystem::path& path, CTiledImage& image, int compression);
    void BeginXjsRead(const std::filesystem::path& path, bool noBuffer);
    void ReadXjsRowRaw(BYTE* row);
    void ReadXjsRow(BYTE* row);
    void ReadXjsPlaneRow(BYTE* row);
    // A row of an indexed page as n ink amounts (x 2.55) per pixel.
    void ReadXjsRowInks(BYTE* row);
    void EndXjsRead();
    void BeginXjsWrite(const std::filesystem::path& path);
    void WriteXjsRow(const BYTE* row);
    void WriteXjsPlaneRow(const BYTE* row);
    void EndXjsWrite();
    // An XJT raster with one channel per ink of the page.
    void ConvertXjsToXjt(const std::filesystem::path& xjs, const std::filesystem::path& xjt);

    // ---- Photoshop ------------------------------------------------------------------------
    void LoadPsd(const std::filesystem::path& path, CTiledImage& image);
    // ---- JPEG -----------------------------------------------------------------------------
    void ReadJpegInfo(const std::filesystem::path& path);
    ImageLoadResult LoadJpeg(const std::filesystem::path& path, CTiledImage& image);
    ImageLoadResult LoadJpegEx(const std::filesystem::path& path, CTiledImage& image,
                               CRasterImage* raster);
    void ConvertJpegToXjt(const std::filesystem::path& jpeg, const std::filesystem::path& xjt);
    // The writers nothing in the program calls yet. pixels: rows top first,
    // width x 3 bytes of blue, green, red. Both throw 61451 for other depths.
    void SaveJpeg(const std::filesystem::path& path, std::span<const BYTE> pixels,
                  const RGBQUAD* palette, int width, int height, int bits, int dpi);
    void SaveJpegEx(const std::filesystem::path& path, CTiledImage& image);

    // ---- Raw pixel buffers (PCX, TIFF, BMP and C08) -------------------------------------
    // pixels: rows top first, unpadded ((bits x width + 7) / 8 bytes; 24-bit
    // pixels blue, green, red, 1-bit rows packed with 1 = ink); palette of 256
    // entries for 8 bits or null. Other types throw 57349. With plane mode 3
    // a 24-bit TIFF is written as three planes.
    void SaveBuffer(const std::filesystem::path& path, int type, std::span<const BYTE> pixels,
                    const RGBQUAD* palette, int width, int height, int bits, int dpi);
    // Loads the file's rows into the whole-picture buffer in the same layout
    // (the geometry, palette and resolution into the codec's members).
    void LoadBuffer(const std::filesystem::path& path, int type);
    // The thumbnail of a raw buffer in the layout above, by the direct sampling rule.
    void MakeThumbnailFromBuffer(const BYTE* pixels, const RGBQUAD* palette, int width, int height,
                                 int bits);
    void SaveTiffPlanes(const std::filesystem::path& path, std::span<const BYTE> pixels, int width,
                        int height, int dpi);

    // ---- XJT raster files -------------------------------------------------------------
    void ReadXjtInfo(const std::filesystem::path& path);
    void OpenXjt(const std::filesystem::path& path);
    void CloseXjt();
    std::unique_ptr<CRasterImage> LoadRaster(const std::filesystem::path& path, int left, int top,
                                             int right, int bottom);
    std::unique_ptr<CRasterImage> LoadBmpRect(const std::filesystem::path& path, int left, int top,
                                              int right, int bottom);
    std::unique_ptr<CRasterImage> LoadXjtRect(const std::filesystem::path& path, int left, int top,
                                              int right, int bottom);
    void SaveRaster(const std::filesystem::path& path, const CRasterImage& raster);

    // ---- XJF layer files --------------------------------------------------------------
    void ReadXjfInfo(const std::filesystem::path& path);
    void LoadXjf(const std::filesystem::path& path, CTiledImage& image);
    // Mode 0 saves the image this object backs, 1 makes this object the image's
    // new backing file, 2 writes a separate copy. Modes 0 and 1 need this
    // object to be the image's reader (SaveLayerFile arranges it).
    void SaveXjf(const std::filesystem::path& path, CTiledImage& image, int mode);
    // The same save, but in mode 0 every tile is first brought into memory
    // and its place in the old file dropped, so that the file is written
    // anew with each plain tile coded where that halves it.
    void SaveXjfCompacted(const std::filesystem::path& path, CTiledImage& image, int mode);

    // ---- The kept tile reader ----------------------------------------------------------
    void ReadTileBytes(std::uint64_t position, std::span<BYTE> out) const override;
    std::uint64_t FileLength() const override;

    // ---- Members ---------------------------------------------------------------------
    int m_bGrayRamp = 0;
    ImageAttributeBlock m_attributes;
    std::vector<ColorRecord> m_maskRead1;
    std::vector<ColorRecord> m_maskRead2;
    const std::vector<ColorRecord>* m_pMaskWrite1 = nullptr;
    const std::vector<ColorRecord>* m_pMaskWrite2 = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBits = 24;
    int m_nPlaneMode = 1;
    int m_nDpi = 300;
    int m_nCompression = 1;
    std::unique_ptr<RGBQUAD[]> m_pPalette;  // 256 entries, or null
    std::vector<BYTE> m_thumbnail;          // the thumbnail block; empty when none
    bool m_bThumbnailGiven = false;         // the next save keeps m_thumbnail as it is
    int m_bInverted = 0;
    std::vector<BYTE> m_wholePicture;
    const RGBQUAD* m_pPaletteToWrite = nullptr;
    int m_nLastInfoType = 0;
    std::int64_t m_nDataStart = 0;
    int m_nTransferMode = 0;  // 0 idle, 1 writing, 2 reading
    int m_nRowsLeft = 0;
    std::int64_t m_nStoredRowBytes = 0;
    std::int64_t m_nDecodedRowBytes = 0;
    std::size_t m_nBufferSize = 0x80000;
    XjtHeader m_rasterHeader;
    int m_bRasterOpen = 0;
    int m_nRasterBytesPerPixel = 0;
    int m_bShowProgress = 1;
    std::unique_ptr<CProgressWnd> m_pProgress;
    std::int64_t m_nBmpOffBits = 0;
    std::vector<BYTE> m_rowBuffer;
    std::vector<BYTE> m_iccProfile;
    ImageFileOptions m_options;
    XjsCardArea m_card;
    // Asks the JPEG writers' quality; null answers as Cancel does (75, with a preview).
    orv::IJpegCompressionPrompt* m_pJpegPrompt = nullptr;

    // ---- Services of the format readers and writers (imageio/formats) ---------------
    // Reading through the I/O buffer.
    void OpenForRead(const std::filesystem::path& path);
    void EnsureBuffer();
    // Copies up to count bytes; fewer only at the end of the file.
    std::size_t ReadBuffered(BYTE* out, std::size_t count);
    // Skips count bytes of the buffered stream.
    void SkipBuffered(std::size_t count);
    bool RefillBuffer();
    void SeekRead(std::uint64_t position);
    std::uint64_t ReadLength() const;
    // Reads up to count bytes at a position of the open file.
    std::size_t ReadAt(void* out, std::size_t count, std::uint64_t position) const;

    // Writing to the temporary file of a save.
    void BeginWrite(const std::filesystem::path& path);
    void WriteOut(const void* data, std::size_t count);
    void FlushWriteBuffer();
    void CommitWrite();
    CFile& WriteFile();
    // Drops the temporary file of a save that did not finish.
    void AbandonWrite();

    // Progress: a window when shown; StepProgress throws 57370 on Esc.
    void StartProgress(int range, const std::string& caption);
    void StepProgress(int position);
    static std::string LoadCaption(const std::filesystem::path& path);
    static std::string SaveCaption(const std::filesystem::path& path);

    // Thumbnail tails.
    void ReadTail(std::uint64_t end, bool wantThumbnail, bool wantMasks);
    void TakeAttributeBlock(std::span<const BYTE> block);
    void WriteMarkedAttributes();
    void WriteMaskLists();
    void ReadMaskList(std::uint64_t position, int count, std::vector<ColorRecord>& list);

    // Row loads: the reduction factor and the reduced size, and a raster of
    // that size with the picture's palette; then one loaded row at a time.
    void ReduceAndPrepareRaster(CRasterImage* raster, int width, int height, int& f,
                                int& reducedWidth, int& reducedHeight);
    void FillRasterPalette(CRasterImage& raster) const;
    void PutLoadedRow(CTiledImage& image, CRasterImage* raster, const BYTE* row, int y, int f);

    // The savers' grey-ramp flag: 1 for an 8-bit image without a palette or
    // with the plain grey ramp.
    static int GrayRampFlag(const CTiledImage& image);

    CFile m_file;
    std::filesystem::path m_strFileName;
    std::unique_ptr<orv::SafeFileWriter> m_writer;
    // Reading. Not zero-filled: every byte is read from the file before use,
    // and a codec is made per file, so zeroing it cost more than small reads.
    std::unique_ptr<BYTE[]> m_buffer;
    std::size_t m_nBufferCapacity = 0;
    std::vector<BYTE> m_writeBuffer;
    std::size_t m_nWriteFill = 0;
    std::vector<BYTE> m_lineBuffer;    // one coded or decoded line
    std::vector<BYTE> m_sampleBuffer;  // a reduced row
    std::size_t m_nBufPos = 0;
    std::size_t m_nBufFill = 0;
    std::uint64_t m_nFilePos = 0;  // file position of the buffer's end while reading
    bool m_bEndOfData = false;     // a row reader met the end of the file

    // TIFF strip state.
    std::int64_t m_nStripIndex = 0;
    std::int64_t m_nStripCount = 0;
    std::vector<std::uint32_t> m_stripOffsets;
    std::vector<std::uint32_t> m_stripByteCounts;
    std::int64_t m_nRowsPerStrip = 0;
    std::int64_t m_nRowsInStrip = 0;
    std::int64_t m_nBytesInStrip = 0;
    int m_nTagCount = 0;
    std::uint64_t m_nTiffHeaderBytes = 0;
    std::uint64_t m_nTiffDataEnd = 0;
    std::unique_ptr<orv::TiffClient> m_tiff;
    std::vector<BYTE> m_tiffStrip;
    std::int64_t m_nTiffStripLoaded = -1;
    std::int64_t m_nTiffPlaneRow = 0;

private:
    orv::Context* m_pContext;
    const orv::ImageFormatRegistry* m_pFormats;
    std::unique_ptr<CRasterImage> m_keptRaster;  // a keep-raster copy nobody asked for
};

// Loads a picture into an image the way the image's own Load does, but with a
// raster copy and explicit options: keeps the codec as the image's tile reader
// for a layer file, records the reported type, and returns what was loaded.
ImageLoadResult LoadImageFile(CTiledImage& image, const std::filesystem::path& path,
                              std::unique_ptr<CRasterImage>* raster,
                              const ImageFileOptions& options);

// Saves the image as a layer file: mode 0 into the file that backs it, 1 as a
// new backing file, 2 as a separate copy.
void SaveLayerFile(const std::filesystem::path& path, CTiledImage& image, int mode);

namespace orv {
// Installs the codec as the loader of CTiledImage::Load and as the reader of
// whole TIFF pictures (call once at start-up).
void RegisterImageFileCodec();
}  // namespace orv
