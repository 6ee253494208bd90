// C08 reading and writing.
#include "imageio/formats/C08Format.h"

#include <algorithm>
#include <cstring>

#include "imageio/ImageFile.h"
#include "platform/ByteOrder.h"
#include "platform/Errors.h"

namespace orv {

namespace {

// Reads and writes C08 pictures: 8-bit palette indexes, top row first, with no padding between
// rows. FindPixels gets the size and the start of the pixels from the header; Open adds the
// palette and seeks there, after which ReadRow must be called in order. Load runs that whole
// sequence itself to fill a tiled image. Save prepares the preview and then hands the writer to
// SaveByRows, as Begin has to write header, preview and palette ahead of the rows.
constexpr std::int64_t kLowestPixelOffset = 24576;
// Fills the part of the preview the picture does not cover. It falls in the fixed range: 241 - 240
// = 1, which is black in kFixedColours.
constexpr BYTE kOutsideIndex = 241;

// Kinds whose pixels start at a fixed offset. The kind is signed: a file word of 45819 reads as
// 45819 - 65536 = -19717.
struct KnownKind {
    std::int16_t kind;
    std::int64_t pixelOffset;
};
constexpr KnownKind kKnownKinds[] = {
    {5043, 27510}, {6032, 30888}, {7242, 29724}, {11297, 26096}, {-19717, 28192},
};

// Entries 240 to 255 of every written file (red, green, blue).
constexpr BYTE kFixedColours[16][3] = {
    {123, 145, 171}, {0, 0, 0},       {85, 85, 85},   {164, 164, 164},
    {205, 205, 205}, {255, 255, 255}, {238, 30, 24},  {28, 182, 102},
    {43, 43, 255},   {255, 255, 0},   {100, 17, 17},  {12, 112, 12},
    {13, 13, 150},   {149, 45, 253},  {149, 45, 253}, {138, 197, 232},
};

}  // namespace

// ---- Reading ----------------------------------------------------------------------------------

void C08ImageReader::FindPixels(const std::filesystem::path& path) {
    // Leaves the file open for the caller. The 120 bytes read just reach the end of the last field
    // used, four bytes at 116.
    CImageFile& c = m_codec;
    c.OpenForRead(path);
    BYTE head[120] = {};
    if (c.ReadAt(head, sizeof head, 0) != sizeof head) {
        throw ErrorId(kErrFileBadData);
    }
    const auto kind = static_cast<std::int16_t>(LoadU16(head, 0, Endian::Little));
    c.m_nHeight = LoadU16(head, 4, Endian::Little);
    c.m_nWidth = LoadU16(head, 8, Endian::Little);
    if (c.m_nWidth < 1 || c.m_nHeight < 1) {
        throw ErrorId(kErrFileBadData);
    }
    const std::int64_t pixels = static_cast<std::int64_t>(c.m_nWidth) * c.m_nHeight;
    const std::uint64_t length = c.ReadLength();
    std::int64_t offset = -1;
    for (const KnownKind& k : kKnownKinds) {
        if (k.kind == kind) {
            offset = k.pixelOffset;
        }
    }
    if (offset < 0) {
        // For other kinds, the field at 116 names the end of the pixels, and the start is counted
        // back from it. A 1000 by 800 picture ending at 830000 starts at 30000. If the picture is
        // larger than the end allows, the difference is negative and fails the lower limit.
        const std::int64_t end = LoadU32(head, 116, Endian::Little);
        if (static_cast<std::uint64_t>(end) > length || end - pixels < kLowestPixelOffset) {
            throw ErrorId(kErrFileBadData);
        }
        offset = end - pixels;
    }
    CheckPictureSize(c.m_nWidth, c.m_nHeight, 8, length, 1);
    c.m_nDataStart = offset;
    c.m_nBits = 8;
    // The resolution is fixed, not read from the header.
    c.m_nDpi = 300;
}

// Gives size, depth and resolution only; the palette stays empty because just Open loads it.
void C08ImageReader::ReadInfo(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.ResetAttributes();
    c.m_thumbnail.clear();
    c.m_pPalette.reset();
    FindPixels(path);
    c.Close();
}

void C08ImageReader::Open(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.m_pPalette.reset();
    c.EnsureBuffer();
    FindPixels(path);
    c.m_nStoredRowBytes = c.m_nWidth;
    c.m_nDecodedRowBytes = c.m_nWidth;
    BYTE table[768];
    if (c.ReadAt(table, sizeof table, kC08PaletteOffset) != sizeof table) {
        throw ErrorId(kErrFileBadData);
    }
    c.m_pPalette = std::make_unique<RGBQUAD[]>(256);
    for (int i = 0; i < 256; ++i) {
        // The file stores red, green, blue, while RGBQUAD begins with blue.
        c.m_pPalette[i] = RGBQUAD{table[3 * i + 2], table[3 * i + 1], table[3 * i], 0};
    }
    c.m_nTransferMode = 2;
    c.m_nRowsLeft = c.m_nHeight;
    c.SeekRead(static_cast<std::uint64_t>(c.m_nDataStart));
}

void C08ImageReader::ReadRow(BYTE* row) {
    CImageFile& c = m_codec;
    const auto n = static_cast<std::size_t>(c.m_nWidth);
    const std::size_t got = c.ReadBuffered(row, n);
    c.m_bEndOfData = got < n;
    // Missing pixels become index 0, and m_bEndOfData tells Load to stop after this row.
    std::memset(row + got, 0, n - got);
    --c.m_nRowsLeft;
}

void C08ImageReader::Finish() {
    m_codec.m_nTransferMode = 0;
    m_codec.Close();
}

ImageLoadResult C08ImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                     CRasterImage* /*raster*/) {
    CImageFile& c = m_codec;
    // The old picture is released before the file is opened, so if opening fails the image has no
    // storage left.
    image.FreeStorage();
    Open(path);
    if (c.m_bShowProgress) {
        c.StartProgress(c.m_nHeight, CImageFile::LoadCaption(path));
    }
    image.Create(c.m_nWidth, c.m_nHeight, 8, 4);
    // The buffer is larger than the unpadded row: it has the padded DIB length plus 16 bytes,
    // zeroed so that PutRow finds no stale bytes behind the pixels.
    c.m_rowBuffer.assign(static_cast<std::size_t>(DibRowBytes(c.m_nWidth, 8)) + 16, 0);
    for (int y = 0; y < c.m_nHeight; ++y) {
        ReadRow(c.m_rowBuffer.data());
        image.PutRow(c.m_rowBuffer.data(), y);
        c.StepProgress(y);
        if (c.m_bEndOfData) {
            break;  // the rows the file does not hold stay blank
        }
    }
    c.m_pProgress.reset();
    Finish();
    // Only resolution, depth and palette come from the file; the image's
    // other attributes stay.
    image.m_nDpi = 300;
    image.m_nBits = 8;
    c.SetBitmapInfo(*image.m_pBitmapInfo, c.m_pPalette.get());
    image.UpdateBitmapInfo();
    ImageLoadResult result;
    result.fullWidth = c.m_nWidth;
    result.fullHeight = c.m_nHeight;
    result.width = image.m_nWidth;
    result.height = image.m_nHeight;
    return result;
}

// ---- Writing ----------------------------------------------------------------------------------

void C08ImageWriter::Begin(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.Close();
    if (c.m_nBits != 8) {
        throw ErrorId(kErrNotSupportCompress);
    }
    // Width and height are read back as 16-bit values, and e + 14364, the largest position stored
    // in the header, must fit 32 bits.
    if (c.m_nWidth < 1 || c.m_nHeight < 1 || c.m_nWidth > 0xFFFF || c.m_nHeight > 0xFFFF ||
        kC08PixelOffset + static_cast<std::int64_t>(c.m_nWidth) * c.m_nHeight + 14364 >
            0xFFFFFFFFll) {
        throw ErrorId(kErrFileBadData);  // beyond what the header's fields can name
    }
    c.BeginWrite(path);
    // The template blocks of the layout are not ours to carry: zero blocks
    // stand in for them, with the fields this system gives meaning to.
    std::vector<BYTE> head(kC08PreviewOffset, 0);
    StoreU32(head, 0, kC08OwnKind, Endian::Little);
    StoreU32(head, 4, static_cast<std::uint32_t>(c.m_nHeight), Endian::Little);
    StoreU32(head, 8, static_cast<std::uint32_t>(c.m_nWidth), Endian::Little);
    const auto e = static_cast<std::uint32_t>(kC08PixelOffset +
                                              static_cast<std::int64_t>(c.m_nWidth) * c.m_nHeight);
    StoreU32(head, 108, e + 13340, Endian::Little);
    StoreU32(head, 112, e + 14364, Endian::Little);
    // The end of the pixels, the field FindPixels uses for kinds it does not know: subtracting
    // width times height gives kC08PixelOffset again.
    StoreU32(head, 116, e, Endian::Little);
    c.WriteOut(head.data(), head.size());
    // A preview set by Save already has this size and stays as it is. If Begin is used without
    // Save, the empty vector becomes a plain block of index 241.
    m_preview.resize(static_cast<std::size_t>(kC08PreviewSide) * kC08PreviewSide, kOutsideIndex);
    c.WriteOut(m_preview.data(), m_preview.size());
    BYTE palette[768];
    for (int i = 0; i < 256; ++i) {
        BYTE* p = palette + 3 * i;
        // The top 16 entries replace the picture's own, so a pixel with index 245 gets entry 5 of
        // the fixed colours, white. Without a palette, the lower 240 form a grey ramp.
        if (i >= 240) {
            std::memcpy(p, kFixedColours[i - 240], 3);
        } else if (c.m_pPaletteToWrite != nullptr) {
            p[0] = c.m_pPaletteToWrite[i].rgbRed;
            p[1] = c.m_pPaletteToWrite[i].rgbGreen;
            p[2] = c.m_pPaletteToWrite[i].rgbBlue;
        } else {
            p[0] = p[1] = p[2] = static_cast<BYTE>(i);
        }
    }
    c.WriteOut(palette, sizeof palette);
    // Fills the gap between palette and pixels, so that the rows start where the header says.
    const std::vector<BYTE> middle(kC08MiddleBytes, 0);
    c.WriteOut(middle.data(), middle.size());
    c.m_nStoredRowBytes = c.m_nWidth;
    c.m_nDecodedRowBytes = c.m_nWidth;
    c.m_nTransferMode = 1;
    c.m_nRowsLeft = c.m_nHeight;
}

void C08ImageWriter::WriteRow(const BYTE* row) {
    m_codec.WriteOut(row, static_cast<std::size_t>(m_codec.m_nWidth));
    --m_codec.m_nRowsLeft;
}

void C08ImageWriter::End() {
    CImageFile& c = m_codec;
    const std::vector<BYTE> end(kC08EndBytes, 0);
    c.WriteOut(end.data(), end.size());
    c.CommitWrite();
}

// Picks the nearest pixel and keeps the proportions by using one scale for both directions. A
// picture whose longer side is twice the preview side has e = 2, so column 10 shows x = 20.
// Smaller pictures keep e at 1 and are not enlarged.
std::vector<BYTE> C08ImageWriter::Preview(const CTiledImage& image) {
    const int w = image.m_nWidth;
    const int h = image.m_nHeight;
    double e = std::max(w, h) / static_cast<double>(kC08PreviewSide);
    if (e < 1.0) {
        e = 1.0;
    }
    std::vector<BYTE> preview(static_cast<std::size_t>(kC08PreviewSide) * kC08PreviewSide,
                              kOutsideIndex);
    std::vector<BYTE> row(static_cast<std::size_t>(DibRowBytes(w, 8)) + 16);
    for (int r = 0; r < kC08PreviewSide; ++r) {
        const auto y = static_cast<int>(r * e + 0.5);
        // Rows below the picture keep the outside index; the test also catches a rounded position
        // that reaches h.
        if (y >= h) {
            continue;
        }
        image.GetRow(row.data(), y);
        for (int col = 0; col < kC08PreviewSide; ++col) {
            const auto x = static_cast<int>(col * e + 0.5);
            if (x < w) {
                preview[static_cast<std::size_t>(r) * kC08PreviewSide + col] = row[x];
            }
        }
    }
    return preview;
}

void C08ImageWriter::Save(const std::filesystem::path& path, CTiledImage& image,
                          const ImageFileOptions& /*options*/) {
    CImageFile& c = m_codec;
    // Refused, not reported as done: the document must not be marked saved.
    if (image.m_nBits != 8) {
        throw ErrorId(kErrNotSupportCompress);
    }
    // Must come after the depth check, since Preview takes one byte per pixel, and before
    // SaveByRows, since Begin writes m_preview.
    m_preview = Preview(image);
    SaveByRows(*this, c, path, image);
}

}  // namespace orv
