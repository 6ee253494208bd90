// The codec functions nothing in the program calls yet: raw pixel buffers,
// the compacting layer-file save and the RGBA TIFF loader.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageIoTestSupport.h"

namespace orv::test {
namespace {

// Runs the raw-buffer, compacting and RGBA TIFF paths against pictures made in memory and compares
// whole byte arrays. Rows turns a tiled image into the packed form the buffer functions take: top
// row first as the image numbers them, each row rounded up to whole bytes and no further, so 29
// pixels need 4, 29 or 87 bytes at 1, 8 or 24 bits. One-bit images go through GetBitRow, the
// others through GetRow. The TIFF test also needs ImageMagick's convert on the machine.
std::vector<BYTE> Rows(const CTiledImage& image) {
    const std::size_t rowBytes = (static_cast<std::size_t>(image.m_nBits) * image.m_nWidth + 7) / 8;
    std::vector<BYTE> out(rowBytes * static_cast<std::size_t>(image.m_nHeight));
    for (int y = 0; y < image.m_nHeight; ++y) {
        if (image.m_nBits == 1) {
            image.GetBitRow(out.data() + rowBytes * static_cast<std::size_t>(y), y);
        } else {
            image.GetRow(out.data() + rowBytes * static_cast<std::size_t>(y), y);
        }
    }
    return out;
}

TEST(RawBuffers, SaveAndLoadInEveryRawFormat) {
    TempDir dir;
    for (const int bits : {1, 8, 24}) {
        CTiledImage source;
        MakePattern(source, 29, 13, bits);
        const std::vector<BYTE> pixels = Rows(source);
        for (const char* ext : {".pcx", ".tif", ".bmp", ".c08"}) {
            // C08 holds 8-bit pictures only, so the other depths are skipped for it.
            if (std::string(ext) == ".c08" && bits != 8) {
                continue;
            }
            // The depth is part of the name, so no pass reads a file left by another.
            const auto file = dir / ("raw" + std::to_string(bits) + ext);
            CImageFile writer;
            writer.m_bShowProgress = 0;
            writer.SaveBuffer(file, 0, pixels, bits == 8 ? source.m_pPalette : nullptr, 29, 13,
                              bits, 150);
            CImageFile reader;
            reader.m_bShowProgress = 0;
            reader.LoadBuffer(file, 0);
            // The reader must return the rows as tightly packed as they went in, although a BMP,
            // for one, pads its 29-byte rows to 32 in the file.
            EXPECT_EQ(reader.m_wholePicture, pixels) << file;
            // C08 is left out because it puts fixed colours at palette entries 240 to 255, so its
            // palette need not match the source. The 1024 bytes compared are 256 entries of four.
            if (bits == 8 && std::string(ext) != ".c08") {
                ASSERT_TRUE(reader.m_pPalette) << file;
                EXPECT_EQ(std::memcmp(reader.m_pPalette.get(), source.m_pPalette, 1024), 0);
            }
        }
    }
    CImageFile codec;
    const std::vector<BYTE> some(100, 0);
    // The 100 bytes are plenty for 5 x 5 at 8 bits, so only the file type can be the cause.
    EXPECT_EQ(ErrorOf([&] { codec.SaveBuffer(dir / "a.jpg", 0, some, nullptr, 5, 5, 8, 300); }),
              kErrFileType);
    // No such file was written, so the type has to be refused before the file is opened.
    EXPECT_EQ(ErrorOf([&] { codec.LoadBuffer(dir / "a.xjt", 0); }), kErrFileType);
    // A buffer shorter than the picture it claims is refused.
    EXPECT_EQ(ErrorOf([&] { codec.SaveBuffer(dir / "a.bmp", 0, some, nullptr, 50, 5, 24, 300); }),
              kErrFileBadData);
}

TEST(RawBuffers, ThumbnailFromABufferMatchesTheImagesOwn) {
    CTiledImage source;
    MakePattern(source, 230, 170, 24);
    CImageFile fromImage;
    fromImage.MakeThumbnail(source, nullptr);
    CImageFile fromBuffer;
    const std::vector<BYTE> pixels = Rows(source);
    fromBuffer.MakeThumbnailFromBuffer(pixels.data(), nullptr, 230, 170, 24);
    // The whole vectors are compared, so whatever is stored beside the pixels must agree too.
    EXPECT_EQ(fromBuffer.m_thumbnail, fromImage.m_thumbnail);
}

TEST(RawBuffers, SavesStoreTheThumbnailOfTheBuffer) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 600, 600, 24);
    const std::vector<BYTE> pixels = Rows(source);
    CImageFile made;
    made.MakeThumbnailFromBuffer(pixels.data(), nullptr, 600, 600, 24);
    const std::size_t bytes = 100 * 100 * 3;
    ASSERT_GE(made.m_thumbnail.size(), bytes);
    for (const char* ext : {".pcx", ".tif", ".bmp"}) {
        const auto file = dir / (std::string("thumb") + ext);
        CImageFile writer;
        writer.m_bShowProgress = 0;
        writer.SaveBuffer(file, 0, pixels, nullptr, 600, 600, 24, 150);
        CImageFile reader;
        reader.ReadInfo(file, 0);
        // The information readers keep width, height and the pixel bytes.
        ASSERT_EQ(reader.m_thumbnail.size(), bytes + 8) << ext;
        // The 8 bytes skipped are the width and height in front of the pixels. The freshly made
        // thumbnail has its pixels at the start, so it needs no offset.
        EXPECT_EQ(std::memcmp(reader.m_thumbnail.data() + 8, made.m_thumbnail.data(), bytes), 0)
            << ext;
    }
}

TEST(XjfCompacted, SavesEveryTileAnewAndReadsBackTheSame) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 700, 300, 24);
    SaveLayerFile(dir / "a.xjf", image, 1);
    // Taken before the row changes, to prove at the end that the change was real.
    const std::vector<BYTE> before = ImageRgb(image);
    // A changed tile and untouched tiles still in the file.
    std::vector<BYTE> row(700 * 3, 0x40);
    image.PutRow(row.data(), 5);
    // Saving the layer file leaves a codec attached to the image as its reader; the compacting
    // save must run on that object.
    auto* codec = dynamic_cast<CImageFile*>(image.m_pReader.get());
    ASSERT_NE(codec, nullptr);
    codec->m_bShowProgress = 0;
    codec->SaveXjfCompacted(dir / "a.xjf", image, 0);
    // Read after the save on purpose: the image must still deliver its pixels once the file it was
    // attached to has been rewritten.
    const std::vector<BYTE> after = ImageRgb(image);
    CTiledImage back;
    LoadImageFile(back, dir / "a.xjf", nullptr, {});
    EXPECT_EQ(ImageRgb(back), after);
    EXPECT_NE(after, before);
}

TEST(TiffRgba, LoadsWhatTheLibraryReads) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 61, 33, 24);
    WritePpm(dir / "src.ppm", source);
    const std::vector<BYTE> expected = ImageRgb(source);
    // Neither tile size divides 61 x 33, so the tiles at the right and bottom are only partly
    // covered: with 16 x 16 the last column holds 13 pixels and the last row 1.
    for (const std::string options : {"", "-define tiff:tile-geometry=16x16",
                                      "-define tiff:tile-geometry=48x48", "-compress LZW"}) {
        Shell("convert " + Quote(dir / "src.ppm") + " " + options + " " + Quote(dir / "a.tif"));
        CImageFile codec;
        codec.m_bShowProgress = 0;
        CTiledImage image;
        codec.LoadTiffRgba(dir / "a.tif", image);
        EXPECT_EQ(ImageRgb(image), expected) << options;
    }
    // A valid little-endian TIFF header pointing to a directory at byte 8 that has no entries and
    // ends after its count. Any nonzero error will do.
    WriteBytes(dir / "bad.tif", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
    CImageFile codec;
    CTiledImage image;
    EXPECT_NE(ErrorOf([&] { codec.LoadTiffRgba(dir / "bad.tif", image); }), 0);
}

}  // namespace
}  // namespace orv::test
