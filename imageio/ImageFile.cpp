// The codec object: construction, file-type dispatch, shared I/O, progress,
// attributes and the load-size reduction rule.
#include "imageio/ImageFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/tiles/BitOps.h"
#include "imageio/TiffReader.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"

std::atomic<int>& g_rasterLoadLimit = orv::Context::Default().RasterLoadLimitSlot();

namespace orv {

void SetDefaultImageFileOptions(const ImageFileOptions& options) {
    Context::Default().SetImageFileDefaults(options);
}

ImageFileOptions DefaultImageFileOptions() {
    return Context::Default().ImageFileDefaults();
}

}  // namespace orv

int GetImageFileType(const std::filesystem::path& path) {
    return orv::ImageFormatRegistry::Default().TypeOf(path);
}

void CheckPictureSize(std::int64_t width, std::int64_t height, int bits, std::uint64_t fileLength,
                      std::uint64_t expansion) {
    constexpr std::int64_t kMaxTiles = std::int64_t{1} << 18;
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        throw ErrorId(kErrFileBadData);
    }
    const std::int64_t tw = bits == 1 ? 2880 : bits == 8 ? 1024 : 576;
    const std::int64_t th = bits == 1 ? 720 : bits == 8 ? 256 : 144;
    const std::int64_t tiles = ((width + tw - 1) / tw) * ((height + th - 1) / th + 4);
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
    if (tiles > kMaxTiles || rowBytes > expansion * fileLength + 65536) {
        throw ErrorId(kErrFileBadData);
    }
}

int ComputeLoadReduction(int width, int height, int bits, const ImageFileOptions& options) {
    return ComputeLoadReduction(width, height, bits, options, orv::Context::Default());
}

int ComputeLoadReduction(int width, int height, int bits, const ImageFileOptions& options,
                         const orv::Context& context) {
    if (!options.keepRaster && !options.reducedLoad) {
        return 1;
    }
    const double s = (width / 1024.0) * (height / 1024.0) * (bits == 24 ? 3 : 1);
    const double t = options.keepRaster ? static_cast<double>(context.RasterLoadLimit()) : 0.03;
    if (!(s > t)) {
        return 1;
    }
    // A limit of 0 (no print layout yet) would ask for an infinite factor:
    // reduce to a single pixel at most.
    const double largest = std::max(width, height);
    const double factor = t > 0 ? std::floor(std::sqrt(s / t) + 0.5) : largest;
    return static_cast<int>(std::clamp(factor, 1.0, std::max(largest, 1.0)));
}

// ---- Construction ---------------------------------------------------------------------

CImageFile::CImageFile() : CImageFile(orv::Context::Default()) {}

namespace {
std::atomic<orv::IJpegCompressionPrompt*> g_defaultJpegPrompt{nullptr};
}  // namespace

void orv::SetDefaultJpegPrompt(IJpegCompressionPrompt* prompt) {
    g_defaultJpegPrompt.store(prompt);
}

CImageFile::CImageFile(orv::Context& context)
    : m_options(context.ImageFileDefaults()),
      m_pJpegPrompt(g_defaultJpegPrompt.load()),
      m_pContext(&context),
      m_pFormats(&orv::ImageFormatRegistry::Default()) {
    ResetAttributes();
}

CImageFile::~CImageFile() {
    FreeBuffers();
    Close();
}

void CImageFile::Close() {
    if (m_writer) {
        m_writer->Abandon();
        m_writer.reset();
    }
    m_tiff.reset();
    m_nTiffStripLoaded = -1;
    m_file.Close();
    m_nTransferMode = 0;
    m_nBufPos = 0;
    m_nBufFill = 0;
}

void CImageFile::ResetAttributes() {
    m_attributes.nInkColour = -1;
    m_attributes.separation.m_nRangeKind = 0;
    m_attributes.nRepeatNumerator = 1;
    m_attributes.nRepeatDenominator = 1;
    m_attributes.nRepeatMode = 1;
    m_attributes.nMaskCount1 = 0;
    m_attributes.nMaskCount2 = 0;
    std::memset(m_attributes.reserved, 0, sizeof m_attributes.reserved);
    m_maskRead1.clear();
    m_maskRead2.clear();
}

// ---- Dispatch ---------------------------------------------------------------------------

void CImageFile::ReadInfo(const std::filesystem::path& path, int type) {
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    m_nLastInfoType = type;
    const std::unique_ptr<orv::ImageReader> reader = Formats().MakeReader(type, *this);
    if (!reader) {
        throw ErrorId(kErrNotSupportFormat);
    }
    reader->ReadInfo(path);
}

ImageLoadResult CImageFile::LoadImage(const std::filesystem::path& path, CTiledImage& image,
                                      std::unique_ptr<CRasterImage>* raster, int type) {
    return LoadImage(path, image, raster, type, m_options);
}

ImageLoadResult CImageFile::LoadImage(const std::filesystem::path& path, CTiledImage& image,
                                      std::unique_ptr<CRasterImage>* raster, int type,
                                      const ImageFileOptions& options) {
    if (raster != nullptr) {
        raster->reset();
    }
    // Every reader below would block on a pipe or device named here.
    orv::CheckRegularFile(path);
    m_options = options;
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    const std::unique_ptr<orv::ImageReader> reader = Formats().MakeReader(type, *this);
    if (!reader || !reader->LoadsImages()) {
        throw ErrorId(kErrFileType);
    }
    CRasterImage* copy = nullptr;
    if (options.keepRaster) {
        auto made = std::make_unique<CRasterImage>();
        copy = made.get();
        if (raster != nullptr) {
            *raster = std::move(made);
        } else {
            // Nobody takes it: keep it alive for the load only.
            m_keptRaster = std::move(made);
        }
    }
    ImageLoadResult result;
    try {
        result = reader->Load(path, image, copy);
    } catch (...) {
        m_keptRaster.reset();
        throw;
    }
    m_keptRaster.reset();
    // A reader that keeps no raster for its format leaves the copy empty;
    // an empty raster would be read as a picture of its header's size.
    if (raster != nullptr && *raster && (*raster)->Pixels() == nullptr) {
        raster->reset();
    }
    // A colour-card page is reported as no particular type.
    result.type = type == kFileTypeXjs ? kFileTypeNone : type;
    return result;
}

ImageLoadResult CImageFile::LoadImageNoRaster(const std::filesystem::path& path, CTiledImage& image,
                                              int type) {
    return LoadImage(path, image, nullptr, type, m_options);
}

int CImageFile::SaveImage(const std::filesystem::path& path, CTiledImage& image, int type) {
    return SaveImage(path, image, type, m_options);
}

int CImageFile::SaveImage(const std::filesystem::path& path, CTiledImage& image, int type,
                          const ImageFileOptions& options) {
    m_options = options;
    m_bGrayRamp = GrayRampFlag(image);
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    const std::unique_ptr<orv::ImageWriter> writer = Formats().MakeWriter(type, *this);
    if (!writer) {
        throw ErrorId(kErrFileType);
    }
    writer->Save(path, image, options);
    return type;
}

std::unique_ptr<CRasterImage> CImageFile::LoadRaster(const std::filesystem::path& path, int left,
                                                     int top, int right, int bottom) {
    const std::unique_ptr<orv::ImageReader> reader =
        Formats().MakeReader(Formats().TypeOf(path), *this);
    if (!reader) {
        throw ErrorId(kErrFileType);
    }
    return reader->ReadRect(path, left, top, right, bottom);
}

int CImageFile::SetBitmapInfo(BITMAPINFO256& info, const RGBQUAD* palette) const {
    BITMAPINFOHEADER& h = info.bmiHeader;
    h = BITMAPINFOHEADER{};
    h.biSize = 40;
    h.biWidth = m_nWidth;
    h.biHeight = m_nHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(m_nBits);
    h.biCompression = BI_RGB;
    // In floating point: a resolution read from a damaged file may be huge.
    h.biXPelsPerMeter = static_cast<LONG>(std::clamp(
        m_nDpi * 1000.0 / 25.4 + 0.5, static_cast<double>(std::numeric_limits<LONG>::min()),
        static_cast<double>(std::numeric_limits<LONG>::max())));
    h.biYPelsPerMeter = h.biXPelsPerMeter;
    if (m_nBits == 1) {
        info.bmiColors[0] = RGBQUAD{255, 255, 255, 0};
        const auto ink = static_cast<COLORREF>(m_attributes.nInkColour);
        info.bmiColors[1] = m_attributes.nInkColour == -1
                                ? RGBQUAD{0, 0, 0, 0}
                                : RGBQUAD{GetBValue(ink), GetGValue(ink), GetRValue(ink), 0};
        return 48;
    }
    if (m_nBits == 8) {
        for (int i = 0; i < 256; ++i) {
            info.bmiColors[i] =
                palette != nullptr
                    ? palette[i]
                    : RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        }
        return 1064;
    }
    return 40;
}

// ---- Attributes ----------------------------------------------------------------------------

int CImageFile::GrayRampFlag(const CTiledImage& image) {
    if (image.m_nBits != 8) {
        return 0;
    }
    const RGBQUAD* palette = image.m_pPalette;
    for (int i = 0; palette != nullptr && i < 256; ++i) {
        if (palette[i].rgbBlue != i || palette[i].rgbGreen != i || palette[i].rgbRed != i) {
            return 0;
        }
    }
    return 1;
}

void CImageFile::TakeImageAttributes(const CTiledImage& image) {
    m_nWidth = image.m_nWidth;
    m_nHeight = image.m_nHeight;
    m_nDpi = image.m_nDpi;
    m_nBits = image.m_nBits;
    m_pPaletteToWrite = (m_bGrayRamp || image.m_nBits == 24 || image.m_pPalette == nullptr)
                            ? nullptr
                            : image.m_pPalette;
    m_attributes.nInkColour = static_cast<std::int32_t>(image.m_crInk);
    m_attributes.separation = image.m_colorRanges;
    m_attributes.nRepeatNumerator = image.m_nShiftNum;
    m_attributes.nRepeatDenominator = image.m_nShiftDen;
    m_attributes.nRepeatMode = image.m_nEdgeMode;
    m_attributes.nMaskCount1 = static_cast<std::int32_t>(image.m_colorRecords1.size());
    m_attributes.nMaskCount2 = static_cast<std::int32_t>(image.m_colorRecords2.size());
    std::memset(m_attributes.reserved, 0, sizeof m_attributes.reserved);
    m_pMaskWrite1 = &image.m_colorRecords1;
    m_pMaskWrite2 = &image.m_colorRecords2;
    if (!m_bThumbnailGiven) {
        MakeThumbnail(image, m_pPaletteToWrite);
    }
}

void CImageFile::GiveImageAttributes(CTiledImage& image) {
    image.m_nDpi = (m_nDpi < 10 || m_nDpi > 10000) ? 300 : m_nDpi;
    image.m_nBits = static_cast<std::uint16_t>(m_nBits);
    image.m_crInk = static_cast<COLORREF>(m_attributes.nInkColour);
    image.m_colorRanges = m_attributes.separation;
    image.m_nShiftNum = m_attributes.nRepeatNumerator;
    image.m_nShiftDen = m_attributes.nRepeatDenominator;
    image.m_nEdgeMode = m_attributes.nRepeatMode;
    image.m_colorRecords1 = std::move(m_maskRead1);
    image.m_colorRecords2 = std::move(m_maskRead2);
    m_maskRead1.clear();
    m_maskRead2.clear();
    BITMAPINFO256& info = *image.m_pBitmapInfo;
    const int saveWidth = m_nWidth;
    const int saveHeight = m_nHeight;
    m_nWidth = image.m_nWidth;
    m_nHeight = image.m_nHeight;
    SetBitmapInfo(info, m_pPalette.get());
    m_nWidth = saveWidth;
    m_nHeight = saveHeight;
    image.UpdateBitmapInfo();
}

// ---- Reading through the buffer ---------------------------------------------------------------

void CImageFile::OpenForRead(const std::filesystem::path& path) {
    Close();
    m_strFileName = path;
    m_file = CFile(path, CFile::modeRead);
    m_nBufPos = 0;
    m_nBufFill = 0;
    m_nFilePos = 0;
    m_bEndOfData = false;
}

void CImageFile::EnsureBuffer() {
    if (m_nBufferCapacity < m_nBufferSize) {
        m_buffer = std::make_unique_for_overwrite<BYTE[]>(m_nBufferSize);
        m_nBufferCapacity = m_nBufferSize;
    }
}

bool CImageFile::RefillBuffer() {
    EnsureBuffer();
    m_nBufPos = 0;
    m_nBufFill = m_file.Read(m_buffer.get(), m_nBufferCapacity);
    m_nFilePos += m_nBufFill;
    return m_nBufFill > 0;
}

std::size_t CImageFile::ReadBuffered(BYTE* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (m_nBufPos >= m_nBufFill && !RefillBuffer()) {
            break;
        }
        const std::size_t n = std::min(count - done, m_nBufFill - m_nBufPos);
        std::memcpy(out + done, m_buffer.get() + m_nBufPos, n);
        m_nBufPos += n;
        done += n;
    }
    return done;
}

void CImageFile::SkipBuffered(std::size_t count) {
    while (count > 0) {
        if (m_nBufPos >= m_nBufFill && !RefillBuffer()) {
            return;
        }
        const std::size_t n = std::min(count, m_nBufFill - m_nBufPos);
        m_nBufPos += n;
        count -= n;
    }
}

void CImageFile::SeekRead(std::uint64_t position) {
    m_file.Seek(static_cast<std::int64_t>(position), CFile::begin);
    m_nFilePos = position;
    m_nBufPos = 0;
    m_nBufFill = 0;
}

std::uint64_t CImageFile::ReadLength() const {
    return m_file.GetLength();
}

// ---- Writing ------------------------------------------------------------------------------------

void CImageFile::BeginWrite(const std::filesystem::path& path) {
    if (m_writer) {
        m_writer->Abandon();
        m_writer.reset();
    }
    m_strFileName = path;
    m_writer = std::make_unique<orv::SafeFileWriter>(path);
    m_writeBuffer.resize(m_nBufferSize);
    m_nWriteFill = 0;
}

CFile& CImageFile::WriteFile() {
    return m_writer->File();
}

void CImageFile::FlushWriteBuffer() {
    if (m_nWriteFill > 0) {
        m_writer->Write(m_writeBuffer.data(), m_nWriteFill);
        m_nWriteFill = 0;
    }
}

void CImageFile::WriteOut(const void* data, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (m_nWriteFill + count > m_writeBuffer.size()) {
        FlushWriteBuffer();
    }
    if (count >= m_writeBuffer.size()) {
        m_writer->Write(data, count);
        return;
    }
    std::memcpy(m_writeBuffer.data() + m_nWriteFill, data, count);
    m_nWriteFill += count;
}

void CImageFile::AbandonWrite() {
    if (m_writer) {
        m_writer->Abandon();
        m_writer.reset();
    }
    m_pProgress.reset();
    m_nTransferMode = 0;
}

void CImageFile::CommitWrite() {
    FlushWriteBuffer();
    m_writer->Commit();
    m_writer.reset();
    m_nTransferMode = 0;
}

// ---- Progress
// ------------------------------------------------------------------------------------

std::string CImageFile::LoadCaption(const std::filesystem::path& path) {
    return orv::FormatC("Loading  %s%s", path.stem().string().c_str(),
                        path.extension().string().c_str());
}

std::string CImageFile::SaveCaption(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.') {
        ext.erase(0, 1);
    }
    return orv::FormatC("Saving  %s.%s", path.stem().string().c_str(), ext.c_str());
}

void CImageFile::StartProgress(int range, const std::string& caption) {
    m_pProgress.reset();
    m_pProgress = std::make_unique<CProgressWnd>(range, caption);
}

void CImageFile::StepProgress(int position) {
    if (m_pProgress && m_pProgress->StepIt(position) == kEscapeKey) {
        m_pProgress.reset();
        std::vector<BYTE>().swap(m_rowBuffer);
        throw ErrorId(kErrUserBreak);
    }
}

// ---- Loading into an image and the image's loader
// -------------------------------------------------

ImageLoadResult LoadImageFile(CTiledImage& image, const std::filesystem::path& path,
                              std::unique_ptr<CRasterImage>* raster,
                              const ImageFileOptions& options) {
    image.m_pReader.reset();
    auto codec = std::make_unique<CImageFile>();
    ImageLoadResult result;
    try {
        result = codec->LoadImage(path, image, raster, 0, options);
    } catch (...) {
        // Tiles may name places in a file that is going away with the codec.
        if (GetImageFileType(path) == kFileTypeXjf) {
            image.FreeStorage();
        }
        throw;
    }
    if (result.type == kFileTypeXjf) {
        codec->FreeBuffers();
        image.m_pReader = std::move(codec);
    }
    image.m_nLoadStatus = result.type;
    image.ValidateColorRanges();
    return result;
}

void SaveLayerFile(const std::filesystem::path& path, CTiledImage& image, int mode) {
    if (mode == 2) {
        CImageFile copy;
        copy.SaveXjf(path, image, 2);
        return;
    }
    auto* reader = dynamic_cast<CImageFile*>(image.m_pReader.get());
    if (reader == nullptr) {
        if (mode == 0) {
            throw ErrorId(kErrFileType);  // nothing backs the image
        }
        // The image's tiles are all in memory or swap: a fresh codec backs it
        // (until the save succeeds no tile refers to its file).
        auto made = std::make_unique<CImageFile>();
        CImageFile* codec = made.get();
        image.m_pReader = std::move(made);
        codec->SaveXjf(path, image, 1);
        return;
    }
    reader->SaveXjf(path, image, mode);
}

namespace orv {

void RegisterImageFileCodec() {
    SetTiffPictureReader([](const std::filesystem::path& path) {
        CImageFile codec;
        codec.m_bShowProgress = 0;
        CImageFile::TiffImage whole = codec.ReadTiffImage(path);
        TiffPicture picture;
        picture.pixels = std::move(whole.pixels);
        picture.width = whole.width;
        picture.height = whole.height;
        picture.bits = whole.bits;
        return picture;
    });
    SetImageFileLoader([](const std::filesystem::path& path, CTiledImage& image) {
        auto codec = std::make_unique<CImageFile>();
        LoadedImageFile loaded;
        loaded.type = codec->LoadImage(path, image, nullptr, 0).type;
        if (loaded.type == kFileTypeXjf) {
            loaded.reader = std::move(codec);
        }
        return loaded;
    });
}

}  // namespace orv

// ---- Loading rows, whole or reduced ------------------------------------------------------------

void CImageFile::ReduceAndPrepareRaster(CRasterImage* raster, int width, int height, int& f,
                                        int& reducedWidth, int& reducedHeight) {
    f = 1;
    reducedWidth = width;
    reducedHeight = height;
    if (m_options.keepRaster || m_options.reducedLoad) {
        f = ComputeLoadReduction(width, height, m_nBits, m_options, *m_pContext);
        reducedWidth = std::max(1, width / f);
        reducedHeight = std::max(1, height / f);
    }
    if (raster != nullptr) {
        raster->Allocate(reducedWidth, reducedHeight, 3, 1, m_nBits == 24 ? 0 : 1);
        if (m_nBits != 24) {
            FillRasterPalette(*raster);
        }
    }
}

void CImageFile::FillRasterPalette(CRasterImage& raster) const {
    for (int i = 0; i < 256; ++i) {
        BYTE* entry = raster.m_header.palette[i];
        if (m_pPalette) {
            const RGBQUAD& q = m_pPalette[i];
            entry[0] = q.rgbRed;
            entry[1] = q.rgbGreen;
            entry[2] = q.rgbBlue;
        } else if (m_nBits == 1) {
            const BYTE v = i == 0 ? 255 : 0;
            entry[0] = entry[1] = entry[2] = v;
        } else {
            entry[0] = entry[1] = entry[2] = static_cast<BYTE>(i);
        }
    }
    if (m_nBits == 1 && m_pPalette && m_bInverted) {
        // The rows were inverted so that 1 is the dark entry; the table follows.
        for (int c = 0; c < 16; ++c) {
            std::swap(raster.m_header.palette[0][c], raster.m_header.palette[1][c]);
        }
    }
}

void CImageFile::PutLoadedRow(CTiledImage& image, CRasterImage* raster, const BYTE* row, int y,
                              int f) {
    const int w = image.m_nWidth;
    if (f == 1) {
        if (m_nBits == 1) {
            image.PutBitRow(row, y);
        } else {
            image.PutRow(row, y);
        }
    } else if (m_nBits == 1) {
        m_sampleBuffer.resize(static_cast<std::size_t>(w) / 8 + 8);
        GatherBits(m_sampleBuffer.data(), row, 0, f, w);
        image.PutBitRow(m_sampleBuffer.data(), y);
    } else {
        image.PutRowStrided(row, y, f);
    }
    if (raster == nullptr) {
        return;
    }
    BYTE* out = raster->Row(y);
    const int rw = raster->Width();
    if (m_nBits == 24) {
        for (int x = 0; x < rw; ++x) {
            const BYTE* p = row + static_cast<std::size_t>(x) * f * 3;
            out[3 * x] = p[2];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[0];
        }
    } else if (m_nBits == 8) {
        raster->PutRowSampled(row, y, f);
    } else {
        for (int x = 0; x < rw; ++x) {
            const std::int64_t bit = static_cast<std::int64_t>(x) * f;
            out[x] = static_cast<BYTE>((row[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
    }
}
