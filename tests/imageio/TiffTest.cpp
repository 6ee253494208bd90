// TIFF: our writer judged by libtiff's tools and ImageMagick, the directory
// and row readers, and the import of files others wrote, with embedded profiles.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "ImageIoTestSupport.h"
#include "color/ColorManager.h"
#include "imageio/formats/TiffReader.h"
#include "support/CancelAtStepProgress.h"

namespace orv::test {
namespace {

// These ICC profiles are read from disk by the convert commands below, so the tests that embed a
// profile need them installed at exactly these paths. kCmyk is also measured with file_size,
// because its length is part of an expected XJT offset.
const char* kAdobeRgb = "/usr/share/color/icc/ghostscript/a98.icc";
const char* kSrgb = "/usr/share/color/icc/ghostscript/srgb.icc";
const char* kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Writes rows through the codec's row writer without a thumbnail.
void WriteRows(const std::filesystem::path& path, int width, int bits, int compression,
               const std::vector<std::vector<BYTE>>& rows) {
    // The height is taken from the number of rows, and each row must already hold the bytes that
    // the width and bit depth call for, since only its pointer is passed on. The fixed 300 dpi is
    // what the layout test later looks for in tiffinfo's output.
    CImageFile codec;
    codec.m_nWidth = width;
    codec.m_nHeight = static_cast<int>(rows.size());
    codec.m_nBits = bits;
    codec.m_nDpi = 300;
    codec.m_nCompression = compression;
    codec.m_pPaletteToWrite = nullptr;
    codec.BeginTiffWrite(path);
    // Each row is copied, because WriteTiffRow gets a writable pointer. Whatever it does to that
    // buffer, the caller's rows stay as they were, and the round-trip tests compare against them
    // afterwards.
    for (auto row : rows) {
        codec.WriteTiffRow(row.data());
    }
    codec.EndTiffWrite();
}

// All fields start at zero and stay so when the file can't be opened. No test expects zero strips
// or compression 0 (uncompressed is 1), so a missing file fails the comparison instead of crashing
// the test.
struct TiffStrips {
    std::uint32_t rowsPerStrip = 0;
    std::uint32_t strips = 0;
    std::uint16_t compression = 0;
};

// Asks libtiff rather than our own reader, so the strip layout and the compression tag are judged
// by code that shares nothing with the writer under test.
TiffStrips StripsOf(const std::filesystem::path& path) {
    TiffStrips s;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t != nullptr) {
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &s.rowsPerStrip);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &s.compression);
        s.strips = TIFFNumberOfStrips(t);
        TIFFClose(t);
    }
    return s;
}

// Checks the bytes of the file by position first, then has tiffinfo read the same tags, so a
// directory that only our own reader could understand would fail.
TEST(TiffWriter, LayoutAndTagsOfAPlainFile) {
    TempDir dir;
    std::vector<std::vector<BYTE>> rows(10, std::vector<BYTE>(300));
    for (int y = 0; y < 10; ++y) {
        for (int i = 0; i < 300; ++i) {
            // The byte value is the column plus the row, modulo 256, so the first pixel of row 0
            // is blue 0, green 1, red 2. The swap to red first is therefore visible as 2 at the
            // start of the pixel data and 0 two bytes later.
            rows[y][i] = static_cast<BYTE>(i + y);
        }
    }
    WriteRows(dir / "p.tif", 100, 24, 1, rows);
    const std::vector<BYTE> bytes = ReadBytes(dir / "p.tif");
    // 216 is 8 bytes of header, 2 for the entry count, 15 entries of 12 bytes, 4 for the
    // next-directory link, 6 for three 16-bit BitsPerSample values and 16 for the two resolution
    // fractions. After that come 10 rows of 300 bytes with no padding.
    ASSERT_EQ(bytes.size(), 216u + 3000);
    EXPECT_EQ(bytes[8], 15);
    std::uint32_t offset = 0;
    // The directory starts at 8 and its entries at 10, 12 bytes each with the value in the last 4.
    // Entry 6 counted from zero thus has its value at 10 + 72 + 8 = 90. It holds the offset itself
    // only because there is one strip; with several it would point to a table of offsets.
    std::memcpy(&offset, bytes.data() + 10 + 6 * 12 + 8, 4);  // StripOffsets value
    EXPECT_EQ(offset, 216u);
    // Blue, green, red rows become red, green, blue.
    EXPECT_EQ(bytes[216], 2);
    EXPECT_EQ(bytes[218], 0);
    const std::string info = Shell("tiffinfo " + Quote(dir / "p.tif") + " 2>&1");
    for (const char* expected :
         {"Image Width: 100 Image Length: 10", "Resolution: 300, 300 pixels/inch", "Bits/Sample: 8",
          "Compression Scheme: None", "Photometric Interpretation: RGB color", "Samples/Pixel: 3",
          "Rows/Strip: 10", "Planar Configuration: single image plane"}) {
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
    }
}

// Strips are sized by bytes, not by a fixed number of rows. Rows of 1000 bytes go 30 to a strip,
// 30000 bytes, so 100 rows make three full strips and one of 10. A row of 60000 bytes is larger
// than that alone and must still get a strip of one row, never of none.
TEST(TiffWriter, StripsOfWideRows) {
    TempDir dir;
    WriteRows(dir / "w1.tif", 8000, 1, 1,
              std::vector<std::vector<BYTE>>(100, std::vector<BYTE>(1000)));
    TiffStrips s = StripsOf(dir / "w1.tif");
    EXPECT_EQ(s.rowsPerStrip, 30u);
    EXPECT_EQ(s.strips, 4u);
    WriteRows(dir / "w24.tif", 20000, 24, 1,
              std::vector<std::vector<BYTE>>(2, std::vector<BYTE>(60000)));
    s = StripsOf(dir / "w24.tif");
    EXPECT_EQ(s.rowsPerStrip, 1u);
    EXPECT_EQ(s.strips, 2u);
}

// Pins the exact codes chosen for short runs. A lead byte n from 0 to 127 announces n + 1 literal
// bytes, and one from 0x81 to 0xFF repeats the next byte 257 - n times: 0x81 gives 128 copies, the
// longest run one code can hold, 0xFE gives 3 and 0xFF gives 2. A pair at the start of a row
// becomes a run, but a pair inside literals stays literal, since breaking the literal off would
// save nothing.
TEST(TiffWriter, PackBitsCodes) {
    TempDir dir;
    const struct {
        std::vector<BYTE> row;
        std::vector<BYTE> code;
    } cases[] = {
        {std::vector<BYTE>(128, 0), {0x81, 0x00}},
        {{'A', 'B', 'B', 'C'}, {0x03, 'A', 'B', 'B', 'C'}},
        {{'B', 'B', 'C'}, {0xFF, 'B', 0x00, 'C'}},
        {{'A', 'A', 'A', 'B'}, {0xFE, 'A', 0x00, 'B'}},
    };
    for (const auto& c : cases) {
        const auto path = dir / "pb.tif";
        WriteRows(path, static_cast<int>(c.row.size()), 8, 32773, {c.row});
        const std::vector<BYTE> bytes = ReadBytes(path);
        // The data starts at 210 here, 6 bytes earlier than in the 24-bit file, because a single
        // BitsPerSample value fits inside its directory entry. Only the code's own length is
        // compared, so bytes after it don't matter to this check.
        ASSERT_GE(bytes.size(), 210u + c.code.size());
        EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 210, bytes.begin() + 210 + c.code.size()),
                  c.code);
        // libtiff decodes it back to the row.
        CImageFile codec;
        const CImageFile::TiffImage picture = codec.ReadTiffImage(path);
        EXPECT_EQ(picture.pixels, c.row);
    }
}

// Feeds the packer a long mix of literals and runs, including runs above 128 bytes that need more
// than one code. The generator has a fixed seed and wraps in 32 bits, so each execution of the
// test packs the same rows.
TEST(TiffWriter, PackBitsRoundTripOfMixedRuns) {
    TempDir dir;
    std::uint32_t state = 7;
    std::vector<std::vector<BYTE>> rows(40, std::vector<BYTE>(999));
    for (auto& row : rows) {
        for (std::size_t i = 0; i < row.size();) {
            state = state * 1664525u + 1013904223u;
            // Runs of 1 to 300 bytes, many of length 1 and 2.
            const std::size_t run = (state >> 28) < 10 ? 1 + (state >> 30) : 1 + (state >> 8) % 300;
            const BYTE v = static_cast<BYTE>(state >> 16);
            // A run is cut at the end of its row, so rows are filled exactly and no run carries
            // over into the next one.
            for (std::size_t k = 0; k < run && i < row.size(); ++k) {
                row[i++] = v;
            }
        }
    }
    WriteRows(dir / "mix.tif", 999, 8, 32773, rows);
    CImageFile codec;
    const CImageFile::TiffImage picture = codec.ReadTiffImage(dir / "mix.tif");
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // Decoded rows lie back to back without padding, so row y starts at y * 999 even though
        // 999 is odd.
        EXPECT_EQ(std::memcmp(picture.pixels.data() + y * 999, rows[y].data(), 999), 0) << y;
    }
    // Rows stored uncompressed would also pass the comparison above. A file smaller than the 39960
    // raw bytes shows that packing really took place.
    EXPECT_LT(std::filesystem::file_size(dir / "mix.tif"), 40u * 999);
}

// The packBitsTiff option takes effect for 1-bit images alone; 8-bit and 24-bit images are stored
// uncompressed even with it set. Without the option, 1-bit images are uncompressed too. The pixels
// are checked at each depth because the two kinds of storage must give the same picture.
TEST(TiffWriter, PackBitsOnlyForOneBitWhenAsked) {
    TempDir dir;
    ImageFileOptions packBits;
    packBits.packBitsTiff = true;
    for (int bits : {1, 8, 24}) {
        CTiledImage image;
        MakePattern(image, 300, 40, bits);
        Save(dir / "a.tif", image, packBits);
        EXPECT_EQ(StripsOf(dir / "a.tif").compression,
                  bits == 1 ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
        Save(dir / "b.tif", image);
        EXPECT_EQ(StripsOf(dir / "b.tif").compression, COMPRESSION_NONE);
        WritePpm(dir / "ref.ppm", image);
        EXPECT_EQ(std::atoi(Shell("compare -metric AE " + Quote(dir / "a.tif") + " " +
                                  Quote(dir / "ref.ppm") + " null: 2>&1")
                                .c_str()),
                  0);
        CImageFile codec;
        const CImageFile::TiffImage picture = codec.ReadTiffImage(dir / "a.tif");
        EXPECT_EQ(picture.bits, bits);
        // Rows come back as the image holds them.
        std::vector<BYTE> row(static_cast<std::size_t>(image.GetRowBytes()));
        // The first, an inner and the last of the 40 rows. The offset y * row.size() works only
        // while the reader's rows have the same length as the image's, so a difference in row
        // padding would show from row 17 on.
        for (int y : {0, 17, 39}) {
            if (bits == 1) {
                image.GetBitRow(row.data(), y);
            } else {
                image.GetRow(row.data(), y);
            }
            EXPECT_EQ(std::memcmp(row.data(), picture.pixels.data() + y * row.size(), row.size()),
                      0)
                << bits << " " << y;
        }
        if (bits == 8) {
            // The palette survives the trip through the file: the pattern's entry 10 has green 255
            // - 10 = 245. TIFF stores colour map entries in 16 bits, so this also covers scaling
            // them up and back down to the same byte.
            EXPECT_EQ(picture.palette[10].rgbGreen, 245);
        }
    }
}

// The directory must be readable in either byte order and for compressions whose rows the row
// reader can't decode. Big-endian values taken the wrong way round would show at once, as a 16-bit
// width of 50 would become 12800.
TEST(TiffDirectoryReader, ByteOrdersAndCompressions) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 50, 20, 8);
    image.SetGrayPalette();
    Save(dir / "a.tif", image);
    int status = 0;
    Shell("tiffcp -B " + Quote(dir / "a.tif") + " " + Quote(dir / "be.tif"), &status);
    Shell("tiffcp -c lzw " + Quote(dir / "a.tif") + " " + Quote(dir / "lzw.tif"), &status);
    ASSERT_EQ(status, 0);
    CImageFile be;
    be.ReadInfo(dir / "be.tif", 0);
    EXPECT_EQ(be.m_nWidth, 50);
    EXPECT_EQ(be.m_nHeight, 20);
    EXPECT_EQ(be.m_nBits, 8);
    EXPECT_EQ(be.m_nDpi, 300);
    const CImageFile::TiffImage picture = be.ReadTiffImage(dir / "be.tif");
    std::vector<BYTE> row(50);
    image.GetRow(row.data(), 19);
    // Row 19 is the last one, so a wrong strip offset or row length in the big-endian file would
    // show here. The samples are single bytes and don't depend on the byte order.
    EXPECT_EQ(std::memcmp(row.data(), picture.pixels.data() + 19 * 50, 50), 0);

    CImageFile lzw;
    lzw.ReadInfo(dir / "lzw.tif", 0);
    // Compression 5 is LZW. ReadInfo succeeds on such a file and reports the value, while
    // ReadTiffImage refuses the same file with an error of its own. Pictures like this are loaded
    // through LoadImage instead, as the import tests do.
    EXPECT_EQ(lzw.m_nCompression, 5);
    EXPECT_EQ(ErrorOf([&] { lzw.ReadTiffImage(dir / "lzw.tif"); }), kErrNotSupportCompress);
}

// Writes interleaved rows as three separate colour planes and reads them back in three ways: with
// ImageMagick, as one buffer and as an image. A plane stored in the wrong order would change the
// colours in ImageMagick's view, even if our own reader undid the mistake.
TEST(TiffWriter, ThreePlanesFromABufferAsTiffinfoAndMagickSeeThem) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 83, 41, 24);
    // The buffer is packed tightly, 83 * 3 = 249 bytes a row with no padding. LoadBuffer has to
    // return this same layout, since m_wholePicture is compared with it as a whole.
    std::vector<BYTE> pixels(83 * 3 * 41);
    for (int y = 0; y < 41; ++y) {
        source.GetRow(pixels.data() + static_cast<std::size_t>(y) * 83 * 3, y);
    }
    const auto file = dir / "planes.tif";
    CImageFile writer;
    writer.m_bShowProgress = 0;
    // Mode 3 makes the writer split the pixels into planes. It has to be set before SaveBuffer,
    // whose last arguments are the width, height, bits and dpi; the 200 given here is expected
    // back in m_nDpi below.
    writer.m_nPlaneMode = 3;
    writer.SaveBuffer(file, 0, pixels, nullptr, 83, 41, 24, 200);
    const std::string info = Shell("tiffinfo " + Quote(file) + " 2>&1");
    EXPECT_NE(info.find("Planar Configuration: separate image planes"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    EXPECT_EQ(MaxDifference(MagickRgb(file), ImageRgb(source)), 0);
    // Back through the codec's own row reader, as a buffer and as an image.
    CImageFile reader;
    reader.LoadBuffer(file, 0);
    EXPECT_EQ(reader.m_wholePicture, pixels);
    CTiledImage image;
    CImageFile rows;
    rows.LoadTiffRows(file, image);
    EXPECT_EQ(image.m_nBits, 24);
    EXPECT_EQ(image.m_nDpi, 200);
    EXPECT_EQ(ImageRgb(image), ImageRgb(source));
}

// Covers each bit depth with and without PackBits. The width of 70 isn't a multiple of 8, so a
// 1-bit row takes 9 bytes and uses only 6 bits of the last one.
TEST(TiffDirectoryReader, RowsLoadIntoAnImageAtEveryDepth) {
    TempDir dir;
    for (const int bits : {1, 8, 24}) {
        for (const int compression : {1, 32773}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, compression " +
                         std::to_string(compression));
            CTiledImage source;
            MakePattern(source, 70, 33, bits);
            const auto file = dir / "rows.tif";
            CImageFile writer;
            writer.m_bShowProgress = 0;
            writer.SaveTiff(file, source, compression);
            CTiledImage image;
            CImageFile reader;
            reader.LoadTiffRows(file, image);
            ASSERT_EQ(image.m_nBits, bits);
            ASSERT_EQ(image.m_nWidth, 70);
            ASSERT_EQ(image.m_nHeight, 33);
            EXPECT_EQ(ImageRgb(image), ImageRgb(source));
            // Comparing with the source alone would miss a mistake that writer and reader make in
            // the same way. ImageMagick's view of the same file rules that out.
            EXPECT_EQ(MaxDifference(ImageRgb(image), MagickRgb(file)), 0);
        }
    }
}

// Import converts colours through the global colour manager, so its settings are loaded before
// each test. The fatal assertion in SetUp makes GoogleTest skip the test body when the manager
// isn't ready, so that isn't mistaken for a fault in the import.
class ColourEngine : public ::testing::Test {
protected:
    void SetUp() override {
        g_colorManager.LoadSettings();
        ASSERT_TRUE(g_colorManager.IsReady());
    }
};

using TiffImport = ColourEngine;

// Each file is derived from one 97 x 70 picture but differs in compression, strips or tiles, plane
// layout, sample size or colour type. Whatever the storage, the import has to deliver a 24-bit
// image within one step per channel of what ImageMagick shows.
TEST_F(TiffImport, FilesOthersWroteReadAsMagickReadsThem) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 97, 70, 24);
    WritePpm(dir / "src.ppm", source);
    Shell("convert " + Quote(dir / "src.ppm") + " " + Quote(dir / "rgb.tif"));
    const struct {
        const char* name;
        // Ends in a space, because the loop appends the quoted output path to it.
        std::string command;
    } cases[] = {
        {"lzw.tif", "tiffcp -c lzw " + Quote(dir / "rgb.tif") + " "},
        {"zip.tif", "tiffcp -c zip " + Quote(dir / "rgb.tif") + " "},
        {"pb.tif", "tiffcp -c packbits " + Quote(dir / "rgb.tif") + " "},
        {"tiled.tif", "tiffcp -t -w 32 -l 16 " + Quote(dir / "rgb.tif") + " "},
        {"sep.tif", "tiffcp -p separate " + Quote(dir / "rgb.tif") + " "},
        {"pal.tif", "convert " + Quote(dir / "src.ppm") + " -type Palette "},
        {"grey.tif", "convert " + Quote(dir / "src.ppm") + " -colorspace Gray "},
        {"mono.tif", "convert " + Quote(dir / "src.ppm") + " -monochrome "},
        {"tiledpal.tif",
         "convert " + Quote(dir / "src.ppm") + " -type Palette -define tiff:tile-geometry=32x32 "},
        // 97 columns: the last column of 16-pixel tiles is cut short.
        {"grey16.tif", "convert " + Quote(dir / "src.ppm") + " -colorspace Gray -depth 16 "},
        {"grey16tiles.tif", "convert " + Quote(dir / "src.ppm") +
                                " -colorspace Gray -depth 16 -define tiff:tile-geometry=16x16 "},
        {"grey8tiles.tif", "convert " + Quote(dir / "src.ppm") +
                               " -colorspace Gray -define tiff:tile-geometry=16x16 "},
        {"rgb16tiles.tif",
         "convert " + Quote(dir / "src.ppm") + " -depth 16 -define tiff:tile-geometry=16x16 "},
    };
    for (const auto& c : cases) {
        int status = 0;
        Shell(c.command + Quote(dir / c.name) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << c.name;
        // Both load paths are exercised on each file. The raster must be filled in when keepRaster
        // is set and stay null otherwise, and the display image has to be right in both cases.
        for (bool keepRaster : {false, true}) {
            CTiledImage image;
            ImageFileOptions options;
            options.keepRaster = keepRaster;
            g_rasterLoadLimit = 10;  // nothing this small is reduced
            std::unique_ptr<CRasterImage> raster;
            CImageFile codec;
            codec.m_bShowProgress = 0;
            const ImageLoadResult r = codec.LoadImage(dir / c.name, image, &raster, 0, options);
            EXPECT_EQ(r.type, kFileTypeTiff);
            EXPECT_EQ(r.fullWidth, 97);
            EXPECT_EQ(image.m_nBits, 24);
            EXPECT_LE(MaxDifference(ImageRgb(image), MagickRgb(dir / c.name)), 1)
                << c.name << " keep-raster " << keepRaster;
            EXPECT_EQ(raster != nullptr, keepRaster);
        }
    }
}

TEST_F(TiffImport, EmbeddedProfileConvertsToSrgb) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 64, 48, 24);
    WritePpm(dir / "src.ppm", source);
    int status = 0;
    Shell("convert " + Quote(dir / "src.ppm") + " -profile " + kAdobeRgb + " " +
              Quote(dir / "a98.tif"),
          &status);
    ASSERT_EQ(status, 0);
    const std::string reference =
        Shell("convert " + Quote(dir / "a98.tif") + " -intent Perceptual -profile " + kSrgb +
              " -depth 8 rgb:-");
    for (bool keepRaster : {false, true}) {
        CTiledImage image;
        ImageFileOptions options;
        options.keepRaster = keepRaster;
        g_rasterLoadLimit = 10;
        std::unique_ptr<CRasterImage> raster;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.LoadImage(dir / "a98.tif", image, &raster, 0, options);
        EXPECT_LE(
            MaxDifference(ImageRgb(image), std::vector<BYTE>(reference.begin(), reference.end())),
            1);
        // The samples are sRGB now: the raster carries no profile.
        if (raster) {
            EXPECT_TRUE(raster->Profile().empty());
        }
    }
    // So does the XJT file.
    CTiffReader reader;
    reader.m_bShowProgress = 0;
    ASSERT_EQ(reader.ConvertToXjt(dir / "a98.tif", dir / "a98.xjt"), 1);
    CImageFile info;
    info.ReadInfo(dir / "a98.xjt", 0);
    EXPECT_EQ(info.m_rasterHeader.profileLength, 0);
    // Without a profile the rows start at 4148. The CMYK test expects the same number plus the
    // profile's length, as the profile lies in front of the rows.
    EXPECT_EQ(info.m_rasterHeader.dataOffset, 4148);
    EXPECT_EQ(info.m_rasterHeader.channels, 3);
}

// CMYK samples are kept as they are together with the profile that gives them meaning, unlike RGB
// samples, which are converted on import. Both the raster in memory and the XJT file must carry
// the four channels.
TEST_F(TiffImport, CmykKeepsItsProfileInRasterAndXjt) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 40, 30, 24);
    WritePpm(dir / "src.ppm", source);
    int status = 0;
    Shell("convert " + Quote(dir / "src.ppm") + " -colorspace CMYK -profile " + kCmyk + " " +
              Quote(dir / "cmyk.tif"),
          &status);
    ASSERT_EQ(status, 0);
    const auto profileSize = static_cast<std::int32_t>(std::filesystem::file_size(kCmyk));
    ImageFileOptions options;
    options.keepRaster = true;
    g_rasterLoadLimit = 10;
    CTiledImage image;
    std::unique_ptr<CRasterImage> raster;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.LoadImage(dir / "cmyk.tif", image, &raster, 0, options);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->Channels(), 4);
    EXPECT_EQ(static_cast<std::int32_t>(raster->Profile().size()), profileSize);
    CTiffReader reader;
    reader.m_bShowProgress = 0;
    ASSERT_EQ(reader.ConvertToXjt(dir / "cmyk.tif", dir / "cmyk.xjt"), 1);
    CImageFile xjt;
    // The rectangle's bounds are inclusive, so 0, 0, 39, 29 is the whole 40 x 30 picture. The call
    // also fills m_rasterHeader, which is why the offset is checked after it.
    const auto rect = xjt.LoadRaster(dir / "cmyk.xjt", 0, 0, 39, 29);
    EXPECT_EQ(xjt.m_rasterHeader.dataOffset, 4148 + profileSize);
    xjt.CloseXjt();
    // The XJT rows are the file's own CMYK samples.
    EXPECT_EQ(std::memcmp(rect->Pixels(), raster->Pixels(), raster->PixelBytes()), 0);
}

// Covers how the resolution tags turn into whole dpi. Unit 3 is centimetres: 118.11 * 2.54 =
// 299.9994 is cut to 299, not rounded, while 118.12 * 2.54 = 300.02 gives 300. With unit 1 the
// value has no physical meaning, so 72 is used, and the implausible inch values 0.5, 5 and 20000
// fall back to 72 as well.
TEST_F(TiffImport, ResolutionFromUnitAndValue) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 8, 8, 24);
    WritePpm(dir / "src.ppm", source);
    const struct {
        const char* value;
        int unit;
        int dpi;
    } cases[] = {{"118.11", 3, 299}, {"118.12", 3, 300}, {"300", 1, 72}, {"0.5", 2, 72},
                 {"5", 2, 72},       {"20000", 2, 72},   {"600", 2, 600}};
    for (const auto& c : cases) {
        const auto file = dir / "r.tif";
        Shell("convert " + Quote(dir / "src.ppm") + " " + Quote(file));
        // Tag 282 is XResolution and 296 is ResolutionUnit. They are patched into a file that
        // convert writes anew for each case, so nothing is left over from the case before.
        Shell("tiffset -s 282 " + std::string(c.value) + " " + Quote(file) + " && tiffset -s 296 " +
              std::to_string(c.unit) + " " + Quote(file));
        CTiledImage image;
        Load(file, image);
        EXPECT_EQ(image.m_nDpi, c.dpi) << c.value << " unit " << c.unit;
    }
}

TEST_F(TiffImport, ReducedLoadTakesEveryFthRowAndColumn) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 600, 500, 24);
    Save(dir / "big.tif", source);
    ImageFileOptions options;
    options.reducedLoad = true;
    CTiledImage image;
    const ImageLoadResult r = Load(dir / "big.tif", image, options);
    // S = 0.858; f = trunc(sqrt(28.6) + 0.5) = 5.
    EXPECT_EQ(r.reduction, 5);
    EXPECT_EQ(r.fullWidth, 600);
    EXPECT_EQ(image.m_nWidth, 120);
    EXPECT_EQ(image.m_nHeight, 100);
    for (int y : {0, 1, 99}) {
        for (int x : {0, 5, 119}) {
            const std::uint32_t a = image.GetPixelColor(x, y);
            // Reduction picks pixels and doesn't average them: pixel (119, 99) of the small image
            // is pixel (595, 495) of the source. Each of the three colour bytes may differ by one
            // step.
            const std::uint32_t b = source.GetPixelColor(5 * x, 5 * y);
            for (int s = 0; s < 24; s += 8) {
                EXPECT_LE(
                    std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)),
                    1);
            }
        }
    }
}

// A reduced load (the display raster a job keeps) reads only the rows it
// samples: of each coded strip only as far as its last sampled row is
// decoded, so strips whose checksums at their ends are broken load, and the
// rows kept are the ones ImageMagick sees in the sound file.
TEST_F(TiffImport, ReducedLoadsDecodeStripsOnlyAsFarAsTheRowsTheyKeep) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 1600, 1000, 24);
    WritePpm(dir / "src.ppm", source);
    const auto plain = dir / "plain.tif";
    const auto file = dir / "zip.tif";
    int status = 0;
    Shell("convert " + Quote(dir / "src.ppm") + " -compress None " + Quote(plain) +
              " && tiffcp -c zip -r 16 " + Quote(plain) + " " + Quote(file),
          &status);
    ASSERT_EQ(status, 0);
    // Every strip's deflate stream ends in the checksum of all its rows.
    std::vector<BYTE> bytes = ReadBytes(file);
    {
        TIFF* t = TIFFOpen(file.c_str(), "r");
        ASSERT_NE(t, nullptr);
        // 1000 rows in strips of 16 make 62 full strips and one of 8 rows.
        ASSERT_EQ(TIFFNumberOfStrips(t), 63u);
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            const std::uint64_t end = TIFFGetStrileOffset(t, s) + TIFFGetStrileByteCount(t, s);
            ASSERT_LE(end, bytes.size());
            // A zlib stream closes with a 4-byte Adler-32 checksum. The XOR changes each of these
            // bytes for certain, while the compressed rows before them stay intact, so only a
            // reader that goes on to the end of the stream notices.
            for (std::uint64_t i = end - 4; i < end; ++i) {
                bytes[i] ^= 0xA5;
            }
        }
        TIFFClose(t);
    }
    WriteBytes(file, bytes);
    const std::vector<BYTE> magick = MagickRgb(plain);
    ASSERT_EQ(magick.size(), 1600u * 1000 * 3);

    const int savedLimit = g_rasterLoadLimit;
    struct Case {
        bool keepRaster;
        int limit;
        int reduction;
    } cases[] = {{true, 1, 2}, {false, 0, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepRaster ? "keep raster" : "reduced load");
        ImageFileOptions options;
        options.keepRaster = c.keepRaster;
        options.reducedLoad = !c.keepRaster;
        g_rasterLoadLimit = c.limit;
        CTiledImage image;
        ImageLoadResult r;
        EXPECT_EQ(ErrorOf([&] { r = Load(file, image, options); }), 0);
        ASSERT_EQ(r.reduction, c.reduction);
        ASSERT_EQ(image.m_nWidth, 1600 / c.reduction);
        ASSERT_EQ(image.m_nHeight, 1000 / c.reduction);
        // Every kept pixel is the source's pixel at f x, f y.
        std::vector<BYTE> sampled;
        for (int y = 0; y < image.m_nHeight; ++y) {
            for (int x = 0; x < image.m_nWidth; ++x) {
                // Byte index of the sampled pixel in the full RGB picture. With reduction 2, pixel
                // (1, 1) is found at (1 * 2 * 1600 + 1 * 2) * 3 = 9606.
                const std::size_t at =
                    (static_cast<std::size_t>(y) * c.reduction * 1600 + x * c.reduction) * 3;
                sampled.insert(sampled.end(), magick.begin() + static_cast<long>(at),
                               magick.begin() + static_cast<long>(at + 3));
            }
        }
        EXPECT_LE(MaxDifference(ImageRgb(image), sampled), 1);
    }
    g_rasterLoadLimit = savedLimit;
    // A whole load still decodes every strip and meets the damage.
    CTiledImage whole;
    // Without reduction each strip is decoded down to its last row, so the altered checksums are
    // reached. This also proves that the damage above is real and that the reduced loads passed
    // because they stopped early.
    EXPECT_EQ(ErrorOf([&] { Load(file, whole); }), kErrFileBadData);
}

// Bytes the process has read through system calls so far.
std::uint64_t BytesReadByProcess() {
    // The kernel lists pairs of a name and a number here. The rchar value counts bytes returned by
    // read calls even when they came from the page cache, but not access through a memory map. It
    // covers the whole process, so callers use the difference between two readings, which includes
    // the small cost of reading this file.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// A picture in strips is read, not mapped whole (a map keeps every page read
// counted against the process); a rectangle of uncompressed rows reads its
// own bytes of the file and no more, and a reduced load its sampled rows.
TEST_F(TiffImport, PlainStripsAreReadWhereNeededWithoutMappingTheFile) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 1600, 1000, 24);
    WritePpm(dir / "src.ppm", source);
    const auto file = dir / "strips.tif";
    int status = 0;
    Shell("convert " + Quote(dir / "src.ppm") + " -compress None " + Quote(dir / "one.tif") +
              " && tiffcp -r 16 " + Quote(dir / "one.tif") + " " + Quote(file),
          &status);
    ASSERT_EQ(status, 0);
    const std::uint64_t length = std::filesystem::file_size(file);

    const std::vector<BYTE> magick = MagickRgb(file);
    ASSERT_EQ(magick.size(), 1600u * 1000 * 3);
    // The rectangle as ImageMagick sees it.
    auto expected = [&](int left, int top, int right, int bottom) {
        std::vector<BYTE> out;
        for (int y = top; y <= bottom; ++y) {
            const auto at = magick.begin() + (static_cast<long>(y) * 1600 + left) * 3;
            out.insert(out.end(), at, at + (right - left + 1) * 3);
        }
        return out;
    };
    auto pixels = [](const CRasterImage& r) {
        return std::vector<BYTE>(r.Pixels(), r.Pixels() + r.PixelBytes());
    };

    CTiffReader reader;
    reader.m_bShowProgress = 0;
    ASSERT_TRUE(reader.OpenRects(file));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // The check must run while the reader has the file open, since a mapping would be listed here
    // only as long as it exists.
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find(file.string()), std::string::npos) << line;
    }
    // A band across strips (several tasks read it) and a narrow column of
    // 64 rows, 30 bytes each, within five strips of 76800 bytes.
    EXPECT_EQ(pixels(*reader.ReadRect(0, 100, 1599, 963)), expected(0, 100, 1599, 963));
    std::uint64_t before = BytesReadByProcess();
    const std::unique_ptr<CRasterImage> column = reader.ReadRect(100, 100, 109, 163);
    std::uint64_t read = BytesReadByProcess() - before;
    EXPECT_EQ(pixels(*column), expected(100, 100, 109, 163));
    // The column needs 64 * 30 = 1920 bytes. The limit is the length of a single picture row,
    // which leaves room for the counter's own reads but not for even one whole strip.
    EXPECT_LT(read, 4800u);
    reader.Close();

    ImageFileOptions options;
    options.reducedLoad = true;
    CTiledImage image;
    before = BytesReadByProcess();
    const ImageLoadResult r = Load(file, image, options);
    read = BytesReadByProcess() - before;
    ASSERT_EQ(r.reduction, 12);
    // 83 rows of 4800 bytes and the file's header and tables.
    EXPECT_LT(read, length / 8);
    // The lower bound shows that the counter works: if /proc/self/io gave nothing, both readings
    // would be 0 and the upper bound alone would pass. The sampled rows make 398400 bytes, against
    // an upper limit of about 600000.
    EXPECT_GT(read, 83u * 4800);
}

// Bands of one size follow each other in memory a band before gave back,
// its bytes still there: every way a band is read writes all of it.
TEST_F(TiffImport, EachBandIsReadWholeIntoMemoryAnEarlierBandGaveBack) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 1600, 1000, 24);
    WritePpm(dir / "src.ppm", source);
    const std::vector<BYTE> magick = MagickRgb(dir / "src.ppm");
    ASSERT_EQ(magick.size(), 1600u * 1000 * 3);
    auto expected = [&](int top, int bottom) {
        return std::vector<BYTE>(magick.begin() + static_cast<long>(top) * 1600 * 3,
                                 magick.begin() + static_cast<long>(bottom + 1) * 1600 * 3);
    };
    // Plain strips read as stored, coded strips through the strip cache,
    // tiles row by row.
    for (const char* storage :
         {"-compress None", "-compress LZW", "-compress LZW -define tiff:tile-geometry=128x128"}) {
        SCOPED_TRACE(storage);
        const auto file = dir / "bands.tif";
        int status = 0;
        Shell("convert " + Quote(dir / "src.ppm") + " " + storage + " " + Quote(file), &status);
        ASSERT_EQ(status, 0);
        CTiffReader reader;
        reader.m_bShowProgress = 0;
        ASSERT_TRUE(reader.OpenRects(file));
        const BYTE* first = nullptr;
        // Each band is freed at the end of its pass, before the next is read, and this is what
        // lets the next one take the same memory. Holding on to a band would defeat the test. The
        // 250 rows are no multiple of the 128-row tiles, so bands also begin and end inside tiles.
        for (int top = 0; top < 1000; top += 250) {
            // 1.2 MB a band: each in large pages of its own.
            const std::unique_ptr<CRasterImage> band = reader.ReadRect(0, top, 1599, top + 249);
            ASSERT_EQ(std::vector<BYTE>(band->Pixels(), band->Pixels() + band->PixelBytes()),
                      expected(top, top + 249))
                << "band at row " << top;
            if (first == nullptr) {
                first = band->Pixels();
            } else {
                // Only the address is compared; the memory behind first has been given back and
                // isn't read through it. Equal addresses show that old pixels were lying there, so
                // bytes a read had failed to write would have appeared as the earlier band's in
                // the comparison above.
                EXPECT_EQ(band->Pixels(), first) << "band at row " << top << " took fresh pages";
            }
        }
        reader.Close();
    }
}

// The display raster of coded strips is decoded by several tasks at once;
// it is the raster the serial read of the same picture in plain strips
// gives, byte for byte, for every kind of sample and every reduction. A
// damaged strip fails the load only where a kept row lies in it.
TEST_F(TiffImport, CodedStripsSampledBySeveralTasksGiveTheSerialRaster) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 800, 1000, 24);
    WritePpm(dir / "src.ppm", source);
    const std::string src = Quote(dir / "src.ppm");
    const struct {
        const char* name;
        std::string convert;
    } kinds[] = {
        {"rgb", ""},
        {"a98", std::string(" -profile ") + kAdobeRgb},
        {"cmyk", std::string(" -colorspace CMYK -profile ") + kCmyk},
        {"mono", " -monochrome"},
    };
    const int savedLimit = g_rasterLoadLimit;
    // Keep-raster loads whole and halved, and a job's reduced load.
    const struct {
        bool keepRaster;
        int limit;
        int reduction;
    } loads[] = {{true, 10, 1}, {true, 1, 2}, {false, 0, 9}};
    auto load = [](const std::filesystem::path& file, bool keepRaster, int& reduction) {
        ImageFileOptions options;
        options.keepRaster = keepRaster;
        options.reducedLoad = !keepRaster;
        CTiledImage image;
        std::unique_ptr<CRasterImage> raster;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        reduction = codec.LoadImage(file, image, &raster, 0, options).reduction;
        // With keepRaster the raster's own samples are compared, so CMYK is checked in four
        // channels. A reduced load has no raster, and its display pixels are compared instead.
        return raster ? std::vector<BYTE>(raster->Pixels(), raster->Pixels() + raster->PixelBytes())
                      : ImageRgb(image);
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const auto one = dir / (std::string(k.name) + ".tif");
        const auto plain = dir / (std::string(k.name) + "-plain.tif");
        const auto coded = dir / (std::string(k.name) + "-lzw.tif");
        int status = 0;
        Shell("convert " + src + k.convert + " -compress None " + Quote(one) + " && tiffcp -r 8 " +
                  Quote(one) + " " + Quote(plain) + " && tiffcp -c lzw -r 8 " + Quote(one) + " " +
                  Quote(coded),
              &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(StripsOf(coded).compression, COMPRESSION_LZW);
        for (const auto& l : loads) {
            g_rasterLoadLimit = l.limit;
            int serialReduction = 0;
            int tasksReduction = 0;
            const std::vector<BYTE> serial = load(plain, l.keepRaster, serialReduction);
            const std::vector<BYTE> tasks = load(coded, l.keepRaster, tasksReduction);
            EXPECT_EQ(tasksReduction, l.reduction);
            EXPECT_EQ(serialReduction, l.reduction);
            // Two loads that both came back empty would count as equal in the next check.
            EXPECT_FALSE(serial.empty());
            EXPECT_TRUE(tasks == serial) << "reduction " << l.reduction;
        }
    }

    // Deflate streams with their first bytes broken, in a strip of rows
    // 600-607 (each reduction keeps one of them) and of rows 496-503 (none a
    // multiple of 9).
    Shell("tiffcp -c zip -r 8 " + Quote(dir / "rgb.tif") + " " + Quote(dir / "zip.tif"));
    const std::vector<BYTE> zip = ReadBytes(dir / "zip.tif");
    std::vector<std::uint64_t> offsets;
    {
        TIFF* t = TIFFOpen((dir / "zip.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            offsets.push_back(TIFFGetStrileOffset(t, s));
        }
        TIFFClose(t);
    }
    ASSERT_EQ(offsets.size(), 125u);
    // With 8 rows to a strip, strip 75 starts at row 600 and strip 62 at row 496. Reduction 9
    // keeps row 603 of the first, but goes from 495 to 504 past the second, so that load alone
    // must succeed despite the damage. The bytes are copied afresh for each strip, so a file has
    // only one broken strip.
    for (const std::uint32_t strip : {75u, 62u}) {
        std::vector<BYTE> bytes = zip;
        std::fill_n(bytes.begin() + static_cast<long>(offsets[strip]), 16, BYTE{0xFF});
        const auto damaged = dir / ("damaged" + std::to_string(strip) + ".tif");
        WriteBytes(damaged, bytes);
        for (const auto& l : loads) {
            g_rasterLoadLimit = l.limit;
            ImageFileOptions options;
            options.keepRaster = l.keepRaster;
            options.reducedLoad = !l.keepRaster;
            CTiledImage image;
            const bool kept = strip == 75 || l.reduction < 9;
            EXPECT_EQ(ErrorOf([&] { Load(damaged, image, options); }), kept ? kErrFileBadData : 0)
                << "strip " << strip << " reduction " << l.reduction;
        }
    }
    g_rasterLoadLimit = savedLimit;
}

// The display raster of uncompressed strips is read by several tasks, each
// reading its rows at their own offsets in the file: it holds the pixels of
// the whole picture's raster at every reduced row and column, for every kind
// of sample, odd sizes and strips that do not divide the height (or one strip
// taller than the picture). A file cut short still fails the load with the
// library's fault, and Esc still breaks it.
TEST_F(TiffImport, PlainStripsSampledBySeveralTasksGiveTheWholeRastersPixels) {
    // The sizes are chosen to leave remainders: 251 rows in strips of 7 make 35 full strips and
    // one of 6 rows, and a 1-bit row of 303 pixels ends inside its 38th byte. At reduction 3 the
    // height 251 / 3 is cut to 83, so the last sampled row is 246.
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 303, 251, 24);
    WritePpm(dir / "src.ppm", source);
    const std::string src = Quote(dir / "src.ppm");
    // Each kind in strips that do not divide the height, and some in strips
    // of one row and in one strip taller than the picture.
    const struct {
        const char* name;
        std::string convert;
        std::vector<const char*> rows;
    } kinds[] = {
        {"rgb", "", {"7", "1", "4096"}},
        {"cmyk", std::string(" -colorspace CMYK -profile ") + kCmyk, {"7", "4096"}},
        {"mono", " -monochrome", {"7", "1"}},
        {"grey", " -colorspace Gray", {"7"}},
        {"palette", " -colors 64 -type Palette", {"7"}},
    };
    struct Loaded {
        int width = 0;
        int height = 0;
        int reduction = 0;
        std::vector<BYTE> pixels;
    };
    // The whole picture as the layout keeps it, or the reduced one a job
    // opens with.
    auto load = [](const std::filesystem::path& file, bool whole) {
        ImageFileOptions options;
        options.keepRaster = whole;
        options.reducedLoad = !whole;
        CTiledImage image;
        Loaded l;
        l.reduction = Load(file, image, options).reduction;
        l.width = image.m_nWidth;
        l.height = image.m_nHeight;
        l.pixels = ImageRgb(image);
        return l;
    };
    const int savedLimit = g_rasterLoadLimit;
    for (const auto& k : kinds) {
        const auto one = dir / (std::string(k.name) + ".tif");
        int status = 0;
        Shell("convert " + src + k.convert + " -compress None " + Quote(one), &status);
        ASSERT_EQ(status, 0) << k.name;
        for (const char* rows : k.rows) {
            SCOPED_TRACE(std::string(k.name) + " in strips of " + rows + " rows");
            const auto file = dir / (std::string(k.name) + "-" + rows + ".tif");
            Shell("tiffcp -r " + std::string(rows) + " " + Quote(one) + " " + Quote(file), &status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(StripsOf(file).compression, COMPRESSION_NONE);
            g_rasterLoadLimit = 10;
            const Loaded whole = load(file, true);
            const Loaded reduced = load(file, false);
            ASSERT_EQ(whole.reduction, 1);
            ASSERT_EQ(whole.width, 303);
            ASSERT_EQ(whole.height, 251);
            ASSERT_EQ(reduced.reduction, 3);
            ASSERT_EQ(reduced.width, 101);
            ASSERT_EQ(reduced.height, 83);
            std::vector<BYTE> sampled;
            for (int y = 0; y < reduced.height; ++y) {
                for (int x = 0; x < reduced.width; ++x) {
                    // Takes the pixel at (3x, 3y) from the whole picture, for example (1 * 3 * 303
                    // + 3) * 3 = 2736 for x = y = 1. The match must be exact, so reduced and whole
                    // loads have to convert a given sample to the same colour.
                    const auto at =
                        whole.pixels.begin() + static_cast<long>((3u * y * 303u + 3u * x) * 3);
                    sampled.insert(sampled.end(), at, at + 3);
                }
            }
            EXPECT_TRUE(reduced.pixels == sampled);
        }
    }
    g_rasterLoadLimit = savedLimit;

    // Our own writer puts the tables first: the file cut short keeps them.
    const auto own = dir / "own.tif";
    Save(own, source);
    std::vector<BYTE> bytes = ReadBytes(own);
    // Two fifths of the file are cut from its end. The directory can still be read, so the load
    // gets as far as the rows, and it fails there because it needs samples from the part that is
    // gone.
    bytes.resize(bytes.size() * 3 / 5);
    WriteBytes(dir / "short.tif", bytes);
    {
        ImageFileOptions options;
        options.reducedLoad = true;
        CTiledImage image;
        EXPECT_EQ(ErrorOf([&] { Load(dir / "short.tif", image, options); }), kErrFileBadData);
    }

    CancelAtStepProgress cancel(1);
    // The guard is declared after the progress object it points to, so it is destroyed first and
    // the object outlives it. The codec's m_bShowProgress is deliberately left alone here, unlike
    // in the other tests, as the break comes in through the progress.
    ScopedProgressFactory guard(&cancel);
    ImageFileOptions options;
    options.keepRaster = true;
    CTiledImage image;
    CImageFile codec;
    std::unique_ptr<CRasterImage> raster;
    EXPECT_EQ(ErrorOf([&] { codec.LoadImage(own, image, &raster, 0, options); }), kErrUserBreak);
    // Must be a fatal assertion, because calling back() on an empty list is undefined.
    ASSERT_FALSE(cancel.Captions().empty());
    EXPECT_EQ(cancel.Captions().back(), "Loading");
}

// The library's decoding errors come back as 57368 through every import path;
// a conversion that fails leaves the old XJT file, and a file that is no TIFF
// converts to nothing.
TEST_F(TiffImport, DamagedStripsAreCleanErrors) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 64, 40, 24);
    WritePpm(dir / "src.ppm", source);
    const auto file = dir / "zip.tif";
    int status = 0;
    Shell("convert " + Quote(dir / "src.ppm") + " " + Quote(dir / "plain.tif") +
              " && tiffcp -c zip " + Quote(dir / "plain.tif") + " " + Quote(file),
          &status);
    ASSERT_EQ(status, 0);
    std::uint64_t stripAt = 0;
    {
        TIFF* t = TIFFOpen(file.c_str(), "r");
        ASSERT_NE(t, nullptr);
        std::uint64_t* offsets = nullptr;
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets), 1);
        // The offsets array belongs to libtiff and goes away with TIFFClose, so the value needed
        // is copied out first.
        stripAt = offsets[0];
        TIFFClose(t);
    }
    std::vector<BYTE> bytes = ReadBytes(file);
    ASSERT_LT(stripAt + 16, bytes.size());
    // Overwriting the start of the first strip breaks its zlib header, so decoding fails at once,
    // while the directory remains readable and the file still opens as a TIFF.
    std::fill_n(bytes.begin() + static_cast<long>(stripAt), 16, BYTE{0xFF});
    WriteBytes(file, bytes);

    for (bool keepRaster : {false, true}) {
        ImageFileOptions options;
        options.keepRaster = keepRaster;
        CTiledImage image;
        EXPECT_EQ(ErrorOf([&] { Load(file, image, options); }), kErrFileBadData) << keepRaster;
    }
    const auto xjt = dir / "old.xjt";
    // Three arbitrary bytes stand for an earlier conversion's result. They must survive the failed
    // one, so the target may be replaced only after all rows have been decoded.
    WriteBytes(xjt, {7, 7, 7});
    CTiffReader reader;
    reader.m_bShowProgress = 0;
    EXPECT_EQ(ErrorOf([&] { reader.ConvertToXjt(file, xjt); }), kErrFileBadData);
    EXPECT_EQ(ReadBytes(xjt), (std::vector<BYTE>{7, 7, 7}));

    WriteBytes(dir / "text.tif", {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
    CTiffReader other;
    other.m_bShowProgress = 0;
    // A file that isn't a TIFF is reported by the return value 0 and not by an error, unlike a
    // TIFF with damaged data. No target file may be created for it.
    EXPECT_EQ(other.ConvertToXjt(dir / "text.tif", dir / "text.xjt"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "text.xjt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              5);  // src.ppm, plain.tif, zip.tif, old.xjt, text.tif: no temporary left
}

}  // namespace
}  // namespace orv::test
