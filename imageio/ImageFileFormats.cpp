// The codec's per-format functions: each forwards to the format's reader or
// writer, which works on this codec's members.
#include <algorithm>

#include "imageio/ImageFile.h"
#include "imageio/TiffClient.h"
#include "imageio/formats/BmpFormat.h"
#include "imageio/formats/C08Format.h"
#include "imageio/formats/JpegFormat.h"
#include "imageio/formats/PcxFormat.h"
#include "imageio/formats/PsdFormat.h"
#include "imageio/formats/TiffFormat.h"
#include "imageio/formats/XjfFormat.h"
#include "imageio/formats/XjsFormat.h"
#include "imageio/formats/XjtFormat.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"

// ---- PCX --------------------------------------------------------------------------------------

void CImageFile::ReadPcxInfo(const std::filesystem::path& path) {
    orv::PcxImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadPcx(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) {
    orv::PcxImageReader(*this).Load(path, image, raster);
}

// One writer object serves the whole save here, whereas the row functions below build a new writer
// for each call.
void CImageFile::SavePcx(const std::filesystem::path& path, CTiledImage& image) {
    orv::PcxImageWriter writer(*this);
    orv::SaveByRows(writer, *this, path, image);
}

void CImageFile::ConvertPcxToXjt(const std::filesystem::path& source,
                                 const std::filesystem::path& xjt) {
    orv::PcxImageReader(*this).ConvertToXjt(source, xjt);
}

// The reader is a temporary that is gone when this call returns, so whatever a read in progress
// needs must live in the codec's members. That is why ReadPcxRow, ReadPcxPlanes and ReadPcxTail
// can each build another reader and carry on. It also means one codec can't interleave two such
// reads.
void CImageFile::BeginPcxRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    orv::PcxImageReader(*this).Open(path);
}

void CImageFile::ReadPcxRow(BYTE* row) {
    orv::PcxImageReader(*this).ReadLine(row);
}

void CImageFile::ReadPcxPlanes(BYTE* row) {
    orv::PcxImageReader(*this).ReadPlanes(row);
}

void CImageFile::ReadPcxTail() {
    orv::PcxImageReader(*this).Finish();
}

// Writing in steps follows the same pattern as reading: Begin, then the rows or planes, then End,
// each through a fresh writer that shares nothing with the previous one except this codec.
void CImageFile::BeginPcxWrite(const std::filesystem::path& path) {
    orv::PcxImageWriter(*this).Begin(path);
}

void CImageFile::WritePcxRow(const BYTE* row) {
    orv::PcxImageWriter(*this).WriteLine(row);
}

void CImageFile::WritePcxPlane(const BYTE* planeStart) {
    orv::PcxImageWriter(*this).WritePlane(planeStart);
}

void CImageFile::EndPcxWrite() {
    orv::PcxImageWriter(*this).End();
}

// ---- BMP --------------------------------------------------------------------------------------

void CImageFile::ReadBmpInfo(const std::filesystem::path& path) {
    orv::BmpImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadBmp(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) {
    orv::BmpImageReader(*this).Load(path, image, raster);
}

void CImageFile::SaveBmp(const std::filesystem::path& path, CTiledImage& image) {
    orv::BmpImageWriter writer(*this);
    orv::SaveByRows(writer, *this, path, image);
}

void CImageFile::BeginBmpRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    orv::BmpImageReader(*this).Open(path);
}

void CImageFile::ReadBmpRow(BYTE* row) {
    orv::BmpImageReader(*this).ReadRow(row);
}

void CImageFile::ReadBmpTail() {
    orv::BmpImageReader(*this).Finish();
}

void CImageFile::BeginBmpWrite(const std::filesystem::path& path) {
    orv::BmpImageWriter(*this).Begin(path);
}

void CImageFile::WriteBmpRow(const BYTE* row) {
    orv::BmpImageWriter(*this).WriteRow(row);
}

void CImageFile::EndBmpWrite() {
    orv::BmpImageWriter(*this).End();
}

// Returns a new raster owned by the caller; no CTiledImage is involved.
std::unique_ptr<CRasterImage> CImageFile::LoadBmpRect(const std::filesystem::path& path, int left,
                                                      int top, int right, int bottom) {
    return orv::BmpImageReader(*this).ReadRect(path, left, top, right, bottom);
}

// ---- TIFF -------------------------------------------------------------------------------------

void CImageFile::SaveTiff(const std::filesystem::path& path, CTiledImage& image, int compression) {
    // The compression comes from the argument, not from m_options, so this route differs from a
    // TIFF save through SaveImage, which hands the writer a full set of options.
    orv::TiffImageWriter(*this).Save(path, image, compression);
}

void CImageFile::BeginTiffWrite(const std::filesystem::path& path) {
    orv::TiffImageWriter(*this).Begin(path);
}

void CImageFile::WriteTiffRow(const BYTE* row) {
    orv::TiffImageWriter(*this).WriteRow(row);
}

// Takes the address of the plane's first sample within a row of interleaved pixels, not the start
// of the row. SaveTiffPlanes shows the use: it passes the row start plus 2, 1 or 0.
void CImageFile::WriteTiffPlane(const BYTE* planeStart) {
    orv::TiffImageWriter(*this).WritePlane(planeStart);
}

void CImageFile::EndTiffWrite() {
    orv::TiffImageWriter(*this).End();
}

void CImageFile::ReadTiffInfo(const std::filesystem::path& path) {
    orv::TiffImageReader(*this).ReadInfo(path);
}

void CImageFile::BeginTiffRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    orv::TiffImageReader(*this).Open(path);
}

void CImageFile::ReadTiffRow(BYTE* row) {
    orv::TiffImageReader(*this).ReadRow(row);
}

void CImageFile::ReadTiffPlane(BYTE* planeStart) {
    orv::TiffImageReader(*this).ReadPlane(planeStart);
}

void CImageFile::EndTiffRead() {
    orv::TiffImageReader(*this).Finish();
}

// Hands the picture back by value, pixels and palette together, so the caller can move the pixels
// out. LoadBuffer relies on this to fill m_wholePicture without a second copy.
CImageFile::TiffImage CImageFile::ReadTiffImage(const std::filesystem::path& path) {
    return orv::TiffImageReader(*this).ReadImage(path);
}

void CImageFile::LoadTiffRows(const std::filesystem::path& path, CTiledImage& image) {
    orv::TiffImageReader(*this).LoadRows(path, image);
}

// ---- XJT --------------------------------------------------------------------------------------

void CImageFile::ReadXjtInfo(const std::filesystem::path& path) {
    orv::XjtImageReader(*this).ReadInfo(path);
}

void CImageFile::OpenXjt(const std::filesystem::path& path) {
    orv::XjtImageReader(*this).Open(path);
}

void CImageFile::CloseXjt() {
    orv::XjtImageReader(*this).Finish();
}

std::unique_ptr<CRasterImage> CImageFile::LoadXjtRect(const std::filesystem::path& path, int left,
                                                      int top, int right, int bottom) {
    return orv::XjtImageReader(*this).ReadRect(path, left, top, right, bottom);
}

void CImageFile::SaveRaster(const std::filesystem::path& path, const CRasterImage& raster) {
    orv::XjtImageWriter(*this).SaveRaster(path, raster);
}

// ---- XJF --------------------------------------------------------------------------------------

void CImageFile::ReadXjfInfo(const std::filesystem::path& path) {
    orv::XjfImageReader(*this).ReadInfo(path);
}

// The null raster asks for no raster copy, and the reader's load result is dropped. A caller that
// needs either must go through LoadImage.
void CImageFile::LoadXjf(const std::filesystem::path& path, CTiledImage& image) {
    orv::XjfImageReader(*this).Load(path, image, nullptr);
}

void CImageFile::SaveXjf(const std::filesystem::path& path, CTiledImage& image, int mode) {
    orv::XjfImageWriter(*this).SaveLayer(path, image, mode);
}

// ---- C08 ----------------------------------------------------------------------------------

void CImageFile::ReadC08Info(const std::filesystem::path& path) {
    orv::C08ImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadC08(const std::filesystem::path& path, CTiledImage& image) {
    orv::C08ImageReader(*this).Load(path, image, nullptr);
}

// Saves with the codec's current m_options. The LoadImage and SaveImage overloads that take
// options overwrite that member, so options given to an earlier load or save still apply here.
void CImageFile::SaveC08(const std::filesystem::path& path, CTiledImage& image) {
    orv::C08ImageWriter(*this).Save(path, image, m_options);
}

void CImageFile::BeginC08Read(const std::filesystem::path& path) {
    orv::C08ImageReader(*this).Open(path);
}

void CImageFile::ReadC08Row(BYTE* row) {
    orv::C08ImageReader(*this).ReadRow(row);
}

void CImageFile::EndC08Read() {
    orv::C08ImageReader(*this).Finish();
}

void CImageFile::BeginC08Write(const std::filesystem::path& path) {
    orv::C08ImageWriter(*this).Begin(path);
}

void CImageFile::WriteC08Row(const BYTE* row) {
    orv::C08ImageWriter(*this).WriteRow(row);
}

void CImageFile::EndC08Write() {
    orv::C08ImageWriter(*this).End();
}

// ---- XJS ----------------------------------------------------------------------------------

void CImageFile::ReadXjsInfo(const std::filesystem::path& path) {
    orv::XjsImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadXjs(const std::filesystem::path& path, CTiledImage& image) {
    orv::XjsImageReader(*this).Load(path, image, nullptr);
}

void CImageFile::SaveXjs(const std::filesystem::path& path, CTiledImage& image, int compression) {
    // SaveImage sets this flag before it calls a writer. This function goes to the XJS writer
    // directly, so it has to set the flag itself; otherwise the value from a previously saved
    // image would remain.
    m_bGrayRamp = GrayRampFlag(image);
    orv::XjsImageWriter(*this).Save(path, image, compression);
}

// Here noBuffer reaches the reader, while the PCX, BMP and TIFF counterparts accept the argument
// and ignore it.
void CImageFile::BeginXjsRead(const std::filesystem::path& path, bool noBuffer) {
    orv::XjsImageReader(*this).Begin(path, noBuffer);
}

void CImageFile::ReadXjsRowRaw(BYTE* row) {
    orv::XjsImageReader(*this).ReadRowRaw(row);
}

void CImageFile::ReadXjsRow(BYTE* row) {
    orv::XjsImageReader(*this).ReadRow(row);
}

void CImageFile::ReadXjsPlaneRow(BYTE* row) {
    orv::XjsImageReader(*this).ReadPlaneRow(row);
}

void CImageFile::ReadXjsRowInks(BYTE* row) {
    orv::XjsImageReader(*this).ReadRowInks(row);
}

void CImageFile::EndXjsRead() {
    orv::XjsImageReader(*this).Finish();
}

void CImageFile::BeginXjsWrite(const std::filesystem::path& path) {
    orv::XjsImageWriter(*this).Begin(path);
}

void CImageFile::WriteXjsRow(const BYTE* row) {
    orv::XjsImageWriter(*this).WriteRow(row);
}

void CImageFile::WriteXjsPlaneRow(const BYTE* row) {
    orv::XjsImageWriter(*this).WritePlaneRow(row);
}

void CImageFile::EndXjsWrite() {
    orv::XjsImageWriter(*this).End();
}

void CImageFile::ConvertXjsToXjt(const std::filesystem::path& xjs,
                                 const std::filesystem::path& xjt) {
    orv::XjsImageReader(*this).ConvertToXjt(xjs, xjt);
}

// ---- PSD ----------------------------------------------------------------------------------

void CImageFile::LoadPsd(const std::filesystem::path& path, CTiledImage& image) {
    orv::PsdImageReader(*this).Load(path, image, nullptr);
}

// ---- JPEG -------------------------------------------------------------------------------------

void CImageFile::ReadJpegInfo(const std::filesystem::path& path) {
    orv::JpegImageReader(*this).ReadInfo(path);
}

// Unlike the XJF, C08, XJS and PSD loads above, the JPEG loads pass the reader's result on to the
// caller.
ImageLoadResult CImageFile::LoadJpeg(const std::filesystem::path& path, CTiledImage& image) {
    return orv::JpegImageReader(*this).LoadJpeg(path, image);
}

ImageLoadResult CImageFile::LoadJpegEx(const std::filesystem::path& path, CTiledImage& image,
                                       CRasterImage* raster) {
    return orv::JpegImageReader(*this).LoadJpegEx(path, image, raster);
}

void CImageFile::ConvertJpegToXjt(const std::filesystem::path& jpeg,
                                  const std::filesystem::path& xjt) {
    orv::JpegImageReader(*this).ConvertToXjt(jpeg, xjt);
}

// Raw pixels bound for JPEG come in here, because SaveBuffer accepts only the four types that
// IsRawBufferType lists.
void CImageFile::SaveJpeg(const std::filesystem::path& path, std::span<const BYTE> pixels,
                          const RGBQUAD* palette, int width, int height, int bits, int dpi) {
    orv::JpegImageWriter(*this).SaveBuffer(path, pixels, palette, width, height, bits, dpi);
}

void CImageFile::SaveJpegEx(const std::filesystem::path& path, CTiledImage& image) {
    orv::JpegImageWriter(*this).SaveImage(path, image);
}

// ---- Raw pixel buffers --------------------------------------------------------------------------

namespace {

// Gate shared by SaveBuffer and LoadBuffer. Both resolve type 0 from the path before asking, so a
// path that resolves to another format is refused just like an explicit type.
bool IsRawBufferType(int type) {
    return type == kFileTypePcx || type == kFileTypeTiff || type == kFileTypeBmp ||
           type == kFileTypeC08;
}

}  // namespace

// Saves a caller's packed pixels by first building a CTiledImage from them and then running the
// ordinary SaveImage. The exception is a 24-bit TIFF in plane mode 3, which is written straight
// from the buffer. Rows are expected top to bottom without padding between them.
void CImageFile::SaveBuffer(const std::filesystem::path& path, int type,
                            std::span<const BYTE> pixels, const RGBQUAD* palette, int width,
                            int height, int bits, int dpi) {
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    if (!IsRawBufferType(type)) {
        throw ErrorId(kErrFileType);
    }
    // Must precede the size test below: a width of 0 would make rowBytes 0 and the division there
    // undefined. It also ensures that the casts to size_t see positive values only.
    if (width < 1 || height < 1 || (bits != 1 && bits != 8 && bits != 24)) {
        throw ErrorId(kErrFileBadData);
    }
    // Bits are rounded up to whole bytes, with no alignment to four. A row 10 pixels wide takes
    // (10 + 7) / 8 = 2 bytes at 1 bit, 10 bytes at 8 bits and (240 + 7) / 8 = 30 bytes at 24 bits.
    const std::size_t rowBytes = (static_cast<std::size_t>(bits) * width + 7) / 8;
    // Dividing the buffer size avoids the product rowBytes * height, which could overflow and let
    // a short buffer pass. With 30-byte rows, 299 bytes give 9 full rows, so a height of 10 is
    // rejected. Spare bytes at the end are accepted.
    if (pixels.size() / rowBytes < static_cast<std::size_t>(height)) {
        throw ErrorId(kErrFileBadData);
    }
    if (type == kFileTypeTiff && bits == 24 && m_nPlaneMode == 3) {
        SaveTiffPlanes(path, pixels, width, height, dpi);
        return;
    }
    // The buffer becomes an image of its own, which the format's writer saves.
    CTiledImage image;
    image.Create(width, height, bits, 4);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = pixels.data() + rowBytes * static_cast<std::size_t>(y);
        if (bits == 1) {
            image.PutBitRow(row, y);
        } else {
            image.PutRow(row, y);
        }
    }
    // The palette must hold 256 entries, however few colours the pixels use. A null palette leaves
    // the entries the image already has after Create.
    if (bits == 8 && palette != nullptr) {
        std::copy(palette, palette + 256, image.m_pPalette);
    }
    image.m_nDpi = dpi;
    image.m_crInk = static_cast<COLORREF>(m_attributes.nInkColour);
    image.UpdateBitmapInfo();
    // The thumbnail comes from the buffer itself, not from the image made of
    // it (whose overview would sample other pixels).
    MakeThumbnailFromBuffer(pixels.data(), bits == 8 ? palette : nullptr, width, height, bits);
    // Marks the thumbnail as already made for the save that follows. The flag must not outlive
    // that save, or a later one on this codec would run with it still set, so it is cleared on
    // both the normal and the throwing path.
    m_bThumbnailGiven = true;
    try {
        SaveImage(path, image, type);
    } catch (...) {
        m_bThumbnailGiven = false;
        throw;
    }
    m_bThumbnailGiven = false;
}

// Writes 24-bit pixels one colour plane after another. SaveBuffer has already checked the
// dimensions and the buffer length; nothing here checks them again, so another caller would have
// to do the same.
void CImageFile::SaveTiffPlanes(const std::filesystem::path& path, std::span<const BYTE> pixels,
                                int width, int height, int dpi) {
    // The TIFF writer takes its description of the picture from the codec's members, so they are
    // all set before BeginTiffWrite. Palette, mask pointers and mask counts are cleared so that
    // nothing from an earlier save is written with this picture.
    m_nWidth = width;
    m_nHeight = height;
    m_nBits = 24;
    m_nDpi = dpi;
    m_nCompression = 1;
    m_pPaletteToWrite = nullptr;
    m_pMaskWrite1 = nullptr;
    m_pMaskWrite2 = nullptr;
    m_attributes.nMaskCount1 = 0;
    m_attributes.nMaskCount2 = 0;
    MakeThumbnailFromBuffer(pixels.data(), nullptr, width, height, 24);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    BeginTiffWrite(path);
    // Red first: byte 2 of each pixel, then green, then blue.
    for (int plane = 2; plane >= 0; --plane) {
        // All rows of one plane go out before the next plane starts, so the buffer is walked three
        // times. With a width of 100, row 2 of the red plane starts at 300 * 2 + 2 = 602.
        for (int y = 0; y < height; ++y) {
            WriteTiffPlane(pixels.data() + rowBytes * static_cast<std::size_t>(y) +
                           static_cast<std::size_t>(plane));
        }
    }
    EndTiffWrite();
}

// Reads a whole picture into m_wholePicture as packed rows, the layout SaveBuffer accepts. TIFF
// comes straight from its reader; the other types are loaded into a temporary CTiledImage and
// copied out row by row.
void CImageFile::LoadBuffer(const std::filesystem::path& path, int type) {
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    if (!IsRawBufferType(type)) {
        throw ErrorId(kErrFileType);
    }
    // Swapping with an empty vector releases the old picture's memory, which clear() would keep.
    // The old and new pictures therefore need not be in memory together.
    std::vector<BYTE>().swap(m_wholePicture);
    if (type == kFileTypeTiff) {
        TiffImage whole = ReadTiffImage(path);
        m_wholePicture = std::move(whole.pixels);
        // Only 8-bit pictures bring a palette. The array is always 256 entries long, so the
        // reader's palette must not be longer than that.
        if (whole.bits == 8) {
            m_pPalette = std::make_unique<RGBQUAD[]>(256);
            std::copy(whole.palette.begin(), whole.palette.end(), m_pPalette.get());
        }
        return;
    }
    // Default options keep the caller's settings from affecting this load. LoadImage stores the
    // options it is given, so m_options holds these defaults afterwards.
    ImageFileOptions plain;
    CTiledImage image;
    LoadImage(path, image, nullptr, type, plain);
    // The local image disappears on return, so its size, depth and resolution are copied into the
    // codec, where they describe m_wholePicture.
    m_nWidth = image.m_nWidth;
    m_nHeight = image.m_nHeight;
    m_nBits = image.m_nBits;
    m_nDpi = image.m_nDpi;
    const std::size_t rowBytes = (static_cast<std::size_t>(m_nBits) * m_nWidth + 7) / 8;
    m_wholePicture.assign(rowBytes * static_cast<std::size_t>(m_nHeight), 0);
    for (int y = 0; y < m_nHeight; ++y) {
        BYTE* row = m_wholePicture.data() + rowBytes * static_cast<std::size_t>(y);
        // One-bit rows have their own accessor, just as SaveBuffer uses PutBitRow for them; 8-bit
        // and 24-bit rows share GetRow.
        if (m_nBits == 1) {
            image.GetBitRow(row, y);
        } else {
            image.GetRow(row, y);
        }
    }
    if (m_nBits == 8 && image.m_pPalette != nullptr) {
        m_pPalette = std::make_unique<RGBQUAD[]>(256);
        std::copy(image.m_pPalette, image.m_pPalette + 256, m_pPalette.get());
    }
}

// ---- XJF compaction
// -------------------------------------------------------------------------------

void CImageFile::SaveXjfCompacted(const std::filesystem::path& path, CTiledImage& image, int mode) {
    if (mode == 0 && image.m_pReader.get() == this && image.m_bStorageCreated) {
        const int count = image.TileCount();
        if (m_bShowProgress) {
            // extension() includes its dot, which the format string supplies as well, so it is
            // removed: "page.xjf" gives stem "page" and extension "xjf".
            std::string ext = path.extension().string();
            if (!ext.empty() && ext[0] == '.') {
                ext.erase(0, 1);
            }
            StartProgress(
                count, orv::FormatC("Prepare  %s.%s", path.stem().string().c_str(), ext.c_str()));
        }
        for (int i = 0; i < count; ++i) {
            TileRecord& tile = image.Tile(i);
            CTiledImage::FileCopy copy;
            // Tiles without a file copy are skipped. For the rest, the lock and unlock pair is
            // enough, with no pixel touched in between: locking with true is what makes the memory
            // version the current one.
            if (image.GetTileFileCopy(tile, copy)) {
                // Written once: the tile now lives in memory only.
                image.LockTile(tile, true);
                image.UnlockTile(tile);
            }
            StepProgress(i);
        }
        m_pProgress.reset();
    }
    SaveXjf(path, image, mode);
}

// ---- TIFF through the library's RGBA reader
// ------------------------------------------------------

void CImageFile::LoadTiffRgba(const std::filesystem::path& path, CTiledImage& image) {
    image.FreeStorage();
    OpenForRead(path);
    // libtiff works on the file this codec has just opened, so OpenForRead has to come first, and
    // a failed open must close that file before throwing.
    m_tiff = OpenTiffOnImageFile(*this, "r");
    if (!m_tiff) {
        Close();
        throw ErrorId(kErrNotSupportFormat);
    }
    TIFF* tiff = m_tiff->get();
    // TIFFGetField leaves its output untouched when a tag is absent, so a missing dimension
    // reaches the size check as 0 rather than as an undefined value. The check comes before the
    // image and the row buffers are sized from these numbers.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    CheckPictureSize(width, height, 24, ReadLength(), 1100);
    image.Create(static_cast<int>(width), static_cast<int>(height), 24, 4);
    std::vector<BYTE> row(static_cast<std::size_t>(width) * 3);
    // Unpacks libtiff's 32-bit pixels into blue, green, red byte order, the order the 24-bit rows
    // use here, and drops alpha. The output is the shared row buffer; its callers pass at most
    // width pixels, so it can't overrun.
    auto put = [&](const std::uint32_t* rgba, std::uint32_t count, BYTE* out) {
        for (std::uint32_t x = 0; x < count; ++x) {
            out[3 * x] = static_cast<BYTE>(TIFFGetB(rgba[x]));
            out[3 * x + 1] = static_cast<BYTE>(TIFFGetG(rgba[x]));
            out[3 * x + 2] = static_cast<BYTE>(TIFFGetR(rgba[x]));
        }
    };
    std::uint32_t rps = 0;
    std::uint32_t tw = 0;
    std::uint32_t tl = 0;
    if (TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rps)) {
        // A file may declare far more rows per strip than it has; TIFF's default is 2^32 - 1,
        // meaning a single strip. Clamping to the height keeps the strip buffer to the picture's
        // size, and the lower bound of 1 keeps the loop advancing.
        rps = std::clamp<std::uint32_t>(rps, 1, height);
        if (m_bShowProgress) {
            StartProgress(static_cast<int>(height), "Loading");
        }
        std::vector<std::uint32_t> strip(static_cast<std::size_t>(width) * rps);
        for (std::uint32_t r0 = 0; r0 < height; r0 += rps) {
            if (!TIFFReadRGBAStrip(tiff, r0, strip.data())) {
                break;
            }
            // The last strip may be short, and libtiff then fills only n rows, so the flip counts
            // from n and not from rps. With height 100 and rps 64, the second strip has n = 36 and
            // picture row 64 comes from buffer row 35.
            const std::uint32_t n = std::min(rps, height - r0);
            // The library's strips are bottom row first.
            for (std::uint32_t i = 0; i < n; ++i) {
                put(strip.data() + static_cast<std::size_t>(n - 1 - i) * width, width, row.data());
                image.PutRow(row.data(), static_cast<int>(r0 + i));
                StepProgress(static_cast<int>(r0 + i));
            }
        }
    } else if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw) &&
               TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tl) && tw > 0 && tl > 0 &&
               static_cast<std::uint64_t>(tw) * tl <= (std::uint64_t{1} << 26)) {
        if (m_bShowProgress) {
            StartProgress(static_cast<int>(height), "Loading...");
        }
        std::vector<std::uint32_t> tile(static_cast<std::size_t>(tw) * tl);
        bool failed = false;
        for (std::uint32_t y = 0; y < height && !failed; y += tl) {
            for (std::uint32_t x = 0; x < width; x += tw) {
                if (!TIFFReadRGBATile(tiff, x, y, tile.data())) {
                    // A failed tile doesn't end its row of tiles: the remaining ones across are
                    // still tried, and the outer loop stops after that. What has been stored stays
                    // in the image.
                    failed = true;
                    continue;
                }
                // Tiles at the right and bottom edges extend past the picture, so only the part
                // inside it is stored. A picture 300 wide with 256-wide tiles takes 44 columns
                // from the second tile.
                const std::uint32_t columns = std::min(tw, width - x);
                const std::uint32_t rows = std::min(tl, height - y);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    // Unlike a short strip, a partial tile is still laid out at full tile height,
                    // so the flip counts from tl and the stride is tw. With tl = 256 and height
                    // 300, the lower tile has 44 rows: r = 0 reads buffer row 255 and r = 43 reads
                    // row 212.
                    put(tile.data() + static_cast<std::size_t>(tl - 1 - r) * tw, columns,
                        row.data());
                    image.PutRowSegment(row.data(), static_cast<int>(y + r), static_cast<int>(x),
                                        static_cast<int>(columns));
                }
            }
            StepProgress(static_cast<int>(y));
        }
    } else {
        // Holds every pixel at 4 bytes, so a 5000 by 7000 picture needs 140 MB besides the image
        // itself. The final 0 tells libtiff not to stop at the first decoding error.
        std::vector<std::uint32_t> whole(static_cast<std::size_t>(width) * height);
        TIFFReadRGBAImage(tiff, width, height, whole.data(), 0);
        if (m_bShowProgress) {
            StartProgress(static_cast<int>(height), "Loading...");
        }
        for (std::uint32_t r = 0; r < height; ++r) {
            put(whole.data() + static_cast<std::size_t>(height - 1 - r) * width, width, row.data());
            image.PutRow(row.data(), static_cast<int>(r));
            StepProgress(static_cast<int>(r));
        }
    }
    m_pProgress.reset();
    // These tags are read before Close because tiff is only borrowed from m_tiff. Without a
    // resolution tag m_nDpi becomes 0. Values per centimetre are converted and the fraction is cut
    // off: 40 per cm gives 101.6, stored as 101.
    float xres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    m_nDpi = static_cast<int>(unit == RESUNIT_CENTIMETER ? xres * 2.54 : xres);
    m_nWidth = static_cast<int>(width);
    m_nHeight = static_cast<int>(height);
    m_nBits = 24;
    Close();
    // The result is 24-bit, so a palette left from an earlier read is dropped before the codec's
    // attributes are given to the image. The size, depth and resolution members are set by then
    // for the same reason.
    m_pPalette.reset();
    GiveImageAttributes(image);
}
