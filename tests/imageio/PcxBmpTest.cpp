// PCX and BMP: run codes, files judged by ImageMagick both ways, resolution,
// bit sense, colour tables and the attribute tail.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageIoTestSupport.h"

namespace orv::test {
namespace {

// Counts the pixels in which a file differs from the reference, as the AE metric of compare. The
// result is 0 for equal pictures and -1 if nothing was printed.
int MagickDifference(const std::filesystem::path& file, const std::filesystem::path& reference,
                     bool monochromePcx = false) {
    // ImageMagick reads a monochrome PCX with 0 as white, against the format's
    // own convention (1 is white, as netpbm reads it): netpbm judges those.
    const std::string decode = monochromePcx ? "pcxtoppm " + Quote(file) + " 2>/dev/null"
                                             : "convert " + Quote(file) + " png:- 2>/dev/null";
    // compare prints its metric on the error stream, so that is joined to the output which Shell
    // returns.
    const std::string out =
        Shell(decode + " | compare -metric AE - " + Quote(reference) + " null: 2>&1");
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// Checks the encoded bytes themselves, since a wrong but self-consistent code would survive a
// round trip.
TEST(PcxCodec, RunCodes) {
    TempDir dir;
    CTiledImage image;
    image.Create(66, 1, 8, 4);
    std::vector<BYTE> row(66, 0x07);
    row[0] = 0xC5;
    row[1] = 0x41;
    image.PutRow(row.data(), 0);
    Save(dir / "r.pcx", image);
    std::vector<BYTE> bytes = ReadBytes(dir / "r.pcx");
    ASSERT_GT(bytes.size(), 134u);
    // The data starts at 128, after the header. 0xC5 would look like a run count, so it needs the
    // prefix 0xC1, a run of one, while 0x41 stands for itself. A run holds at most 63, so the 64
    // sevens become FF 07 and a single 07.
    const std::vector<BYTE> expected = {0xC1, 0xC5, 0x41, 0xFF, 0x07, 0x07};
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 128, bytes.begin() + 134), expected);
    // The grey image goes with palette info 2 and the grey ramp at the end.
    EXPECT_EQ(bytes[68], 2);
    // The palette ends the file: a marker byte of 12 and 256 entries of three bytes, 769 in all. A
    // reader finds it from the end, so the attribute tail cannot follow it.
    EXPECT_EQ(bytes[bytes.size() - 769], 12);
    EXPECT_EQ(bytes[bytes.size() - 768 + 3 * 200], 200);

    // A white 1-bit row is stored inverted: 126 bytes 0xFF as two runs of 63.
    CTiledImage white;
    // 1008 pixels are 126 bytes, exactly two full runs. The count byte 0xC0 + 63 and the value are
    // both 0xFF, which makes four equal bytes.
    white.Create(1008, 1, 1, 4);
    Save(dir / "w.pcx", white);
    bytes = ReadBytes(dir / "w.pcx");
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 128, bytes.begin() + 132),
              (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));
    // Byte 3 is the number of bits per plane and byte 65 the number of planes.
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(bytes[65], 1);
}

// The line length is a 16-bit header field: a 65536-pixel line fits it at one
// bit, but not at 8 or 24 bits, where a save must fail and keep the old file.
TEST(PcxCodec, WidestLinesTheHeaderCanName) {
    TempDir dir;
    const auto path = dir / "wide.pcx";
    // Stands for an earlier file at that path; its three bytes must still be there after the
    // refused save.
    WriteBytes(path, {1, 2, 3});
    for (int bits : {8, 24}) {
        CTiledImage image;
        // At 8 bits a line takes 65536 bytes, one more than the field can name. At 24 bits the
        // same holds for each of the three planes.
        image.Create(65536, 1, bits, 4);
        EXPECT_EQ(ErrorOf([&] { Save(path, image); }), kErrFileBadData) << bits;
        EXPECT_EQ(ReadBytes(path), (std::vector<BYTE>{1, 2, 3})) << bits;
    }
    // At one bit 65536 pixels need only 8192 bytes, and the header stores the last column, 65535,
    // instead of the width. At 8 bits 65535 is the widest line that fits.
    for (const auto& [width, bits] : {std::pair{65536, 1}, std::pair{65535, 8}}) {
        CTiledImage image;
        MakePattern(image, width, 2, bits);
        Save(path, image);
        CTiledImage back;
        ASSERT_EQ(ErrorOf([&] { Load(path, back); }), 0) << bits;
        EXPECT_EQ(back.m_nWidth, width);
        // The last pixel of the second row is right only if the line length was read back
        // correctly, as an error in it would shift that row.
        EXPECT_EQ(back.GetPixelColor(width - 1, 1), image.GetPixelColor(width - 1, 1)) << bits;
    }
}

struct Depth {
    int bits;
    const char* magickOptions;
};

// The parameters are the file extension, which selects the writer, and the depth in bits.
class OurFilesInMagick : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(OurFilesInMagick, DecodeToTheSourcePixels) {
    const auto [ext, bits] = GetParam();
    TempDir dir;
    CTiledImage image;
    // At a width of 77 the last byte of a 1-bit row is only partly used, and a 24-bit BMP row of
    // 231 bytes needs one byte of padding.
    MakePattern(image, 77, 41, bits);
    const auto file = dir / (std::string("ours.") + ext);
    Save(file, image);
    WritePpm(dir / "ref.ppm", image);
    EXPECT_EQ(MagickDifference(file, dir / "ref.ppm", bits == 1 && std::string(ext) == "pcx"), 0);
    // And back through our own reader.
    CTiledImage back;
    EXPECT_EQ(Load(file, back).type, GetImageFileType(file));
    if (std::string(ext) == "tif") {
        // The TIFF import gives 24 bits through a colour transform.
        EXPECT_EQ(back.m_nBits, 24);
        EXPECT_LE(MaxDifference(ImageRgb(back), ImageRgb(image)), 1);
    } else {
        EXPECT_EQ(back.m_nBits, bits);
        EXPECT_EQ(ImageRgb(back), ImageRgb(image));
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, OurFilesInMagick,
                         ::testing::Combine(::testing::Values("pcx", "bmp", "tif"),
                                            ::testing::Values(1, 8, 24)));

// The parameters are the target name, optionally with an ImageMagick format prefix, and the
// options for convert.
class MagickFilesInOurs : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(MagickFilesInOurs, DecodeAsMagickDoes) {
    const auto [target, options] = GetParam();
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 61, 37, 24);
    WritePpm(dir / "src.ppm", source);
    const std::string name = std::string(target);
    // Without a colon find returns npos, and adding 1 wraps to 0, so the whole name is kept and
    // the prefix below is empty. BMP3:m.bmp splits into BMP3: and m.bmp.
    const auto file = dir / (name.substr(name.find(':') + 1));
    int status = 0;
    Shell("convert " + Quote(dir / "src.ppm") + " " + options + " " +
              name.substr(0, name.find(':') + 1) + Quote(file) + " 2>&1",
          &status);
    ASSERT_EQ(status, 0);
    CTiledImage image;
    Load(file, image);
    EXPECT_EQ(ImageRgb(image), MagickRgb(file)) << name << " " << options;
}

// The BMP3: prefix asks for the older header, so that more than one header version is read. The
// uncompressed palette cases turn compression off because the reader refuses run-length data.
INSTANTIATE_TEST_SUITE_P(
    Formats, MagickFilesInOurs,
    ::testing::Values(std::make_tuple("m.pcx", ""), std::make_tuple("m.pcx", "-type Palette"),
                      std::make_tuple("m.pcx", "-monochrome"), std::make_tuple("m.bmp", ""),
                      std::make_tuple("BMP3:m.bmp", "-type Palette -compress None"),
                      std::make_tuple("m.bmp", "-type Palette -compress None"),
                      std::make_tuple("BMP3:m.bmp", "-monochrome"),
                      std::make_tuple("m.bmp", "-monochrome")));

TEST(BmpCodec, ResolutionInPixelsPerMetre) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 3, 2, 24);
    image.m_nDpi = 300;
    Save(dir / "r.bmp", image);
    const std::vector<BYTE> bytes = ReadBytes(dir / "r.bmp");
    // 14 + 40 + two rows of 12 bytes (3 pixels padded) before the tail.
    std::int32_t ppm = 0;
    // The horizontal resolution is at 14 + 24 = 38. 300 dots per inch divided by 0.0254 is
    // 11811.02, stored as 11811.
    std::memcpy(&ppm, bytes.data() + 38, 4);
    EXPECT_EQ(ppm, 11811);
    EXPECT_EQ(bytes[10], 54);
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + 2, 4);
    // The size field covers the headers and the two rows, 78 bytes, and leaves out the tail that
    // follows them.
    EXPECT_EQ(size, 54u + 24);
    EXPECT_NE(Shell("identify -format '%x' " + Quote(dir / "r.bmp")).find("118.1"),
              std::string::npos);
    CImageFile codec;
    codec.ReadInfo(dir / "r.bmp", 0);
    // 11811 * 0.0254 is 299.9994, so the reader has to round; cutting it off would give 299.
    EXPECT_EQ(codec.m_nDpi, 300);
}

// A hand-made BMP: 14 + 40 header bytes, a colour table and rows.
std::vector<BYTE> HandBmp(int width, int height, int bits, std::uint32_t compression,
                          const std::vector<RGBQUAD>& table, std::uint32_t used,
                          const std::vector<BYTE>& rows) {
    std::vector<BYTE> b(54);
    // The fields not set below, such as the signature and the header size, rely on the initial
    // values of the structs.
    BITMAPFILEHEADER fh;
    // The rows begin after the colour table: with 16 entries that is 54 + 64 = 118. The count in
    // the header is passed separately, so it can be 0 or differ from the table.
    fh.bfOffBits = static_cast<DWORD>(54 + table.size() * 4);
    fh.bfSize = static_cast<DWORD>(fh.bfOffBits + rows.size());
    BITMAPINFOHEADER ih;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biBitCount = static_cast<WORD>(bits);
    ih.biCompression = compression;
    ih.biClrUsed = used;
    ih.biXPelsPerMeter = 11811;
    std::memcpy(b.data(), &fh, 14);
    std::memcpy(b.data() + 14, &ih, 40);
    for (const RGBQUAD& q : table) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&q);
        b.insert(b.end(), p, p + 4);
    }
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

TEST(BmpCodec, BitSenseColourCountAndRefusals) {
    TempDir dir;
    // Black first: the file's 0 is black, so the loaded 1 bits are its 0 bits.
    WriteBytes(dir / "inv.bmp",
               HandBmp(8, 1, 1, 0, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 0, {0x0F, 0, 0, 0}));
    CTiledImage image;
    Load(dir / "inv.bmp", image);
    BYTE bits = 0;
    image.GetBitRow(&bits, 0);
    // The row 0x0F starts with four black pixels. Black is a set bit in the image, so 0xF0 comes
    // back.
    EXPECT_EQ(bits, 0xF0);

    std::vector<RGBQUAD> sixteen(16);
    for (int i = 0; i < 16; ++i) {
        // The first member is blue, which is the lowest byte of GetPixelColor: entry 3 reads as 48
        // and entry 15 as 240.
        sixteen[i] = RGBQUAD{static_cast<BYTE>(i * 16), 0, 0, 0};
    }
    WriteBytes(dir / "p16.bmp", HandBmp(4, 1, 8, 0, sixteen, 16, {3, 15, 16, 200}));
    Load(dir / "p16.bmp", image);
    EXPECT_EQ(image.GetPixelColor(0, 0), 48u);
    EXPECT_EQ(image.GetPixelColor(1, 0), 240u);
    EXPECT_EQ(image.GetPixelColor(2, 0), 0u);  // beyond the 16 entries: black
    EXPECT_EQ(image.GetPixelColor(3, 0), 0u);

    // Compression 1 is run-length coding for 8 bits. It is refused by its header field, whatever
    // the rows hold.
    WriteBytes(dir / "rle.bmp", HandBmp(4, 1, 8, 1, sixteen, 16, {0, 0, 0, 0}));
    EXPECT_EQ(ErrorOf([&] { Load(dir / "rle.bmp", image); }), kErrNotSupportCompress);
    // These depths are uncompressed but get the same error code as a compressed file, from the
    // load and from ReadInfo alike.
    for (int b : {4, 16, 32}) {
        WriteBytes(dir / "d.bmp", HandBmp(4, 1, b, 0, {}, 0, std::vector<BYTE>(16, 0)));
        EXPECT_EQ(ErrorOf([&] { Load(dir / "d.bmp", image); }), kErrNotSupportCompress) << b;
        CImageFile codec;
        EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / "d.bmp", 0); }), kErrNotSupportCompress);
    }
    // The wrong second letter makes this no BMP, and it is also shorter than the headers. The two
    // readers answer with different codes, and both are fixed here.
    WriteBytes(dir / "bad.bmp", {'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ErrorOf([&] { Load(dir / "bad.bmp", image); }), kErrNotSupportFormat);
    CImageFile codec;
    EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / "bad.bmp", 0); }), kErrFileBadData);
}

// Gives the attributes values that follow from their index, so a shifted or swapped entry is
// noticed. All 50 ranges are filled although the count says 23, and the two record lists have
// different lengths so that they cannot be mistaken for each other.
void SetAttributes(CTiledImage& image) {
    image.m_crInk = RGB(200, 10, 20);
    image.m_colorRanges.m_nRangeKind = 2;
    image.m_colorRanges.m_nRangeCount = 23;
    for (int i = 0; i < 50; ++i) {
        image.m_colorRanges.m_aRanges[i][0] = i * 3;
        image.m_colorRanges.m_aRanges[i][1] = i + 1;
    }
    image.m_nShiftNum = 2;
    image.m_nShiftDen = 5;
    image.m_nEdgeMode = 7;
    image.m_colorRecords1.resize(3);
    image.m_colorRecords1[1].bytes[5] = 99;
    image.m_colorRecords2.resize(1);
    image.m_colorRecords2[0].bytes[11] = 42;
}

TEST(AttributeTail, SurvivesPcxBmpAndTiff) {
    TempDir dir;
    for (const char* name : {"a.pcx", "a.bmp", "a.tif"}) {
        CTiledImage image;
        MakePattern(image, 30, 20, 8);
        SetAttributes(image);
        Save(dir / name, image);
        CTiledImage back;
        Load(dir / name, back);
        // From here the same values are looked up in the codec: the edge mode 7 as nRepeatMode and
        // the two record lists as m_maskRead1 and m_maskRead2.
        if (GetImageFileType(name) == kFileTypeTiff) {
            // The TIFF import reads pixels only; the directory reader has the tail.
            CImageFile info;
            info.ReadInfo(dir / name, 0);
            EXPECT_EQ(info.m_attributes.nRepeatMode, 7);
            EXPECT_EQ(info.m_maskRead1.size(), 3u);
            EXPECT_EQ(info.m_maskRead2[0].bytes[11], 42);
            EXPECT_EQ(info.m_attributes.separation.m_nRangeCount, 23);
            EXPECT_FALSE(info.m_thumbnail.empty());
            continue;
        }
        EXPECT_EQ(back.m_crInk, RGB(200, 10, 20)) << name;
        EXPECT_EQ(back.m_colorRanges.m_aRanges[22][0], 66) << name;
        // Entry 49 lies beyond the count of 23, so the tail must carry the whole table and not
        // just the ranges in use.
        EXPECT_EQ(back.m_colorRanges.m_aRanges[49][1], 50) << name;
        EXPECT_EQ(back.m_nShiftNum, 2) << name;
        EXPECT_EQ(back.m_nShiftDen, 5) << name;
        EXPECT_EQ(back.m_nEdgeMode, 7) << name;
        ASSERT_EQ(back.m_colorRecords1.size(), 3u) << name;
        EXPECT_EQ(back.m_colorRecords1[1].bytes[5], 99) << name;
        ASSERT_EQ(back.m_colorRecords2.size(), 1u) << name;
        EXPECT_EQ(back.m_colorRecords2[0].bytes[11], 42) << name;
        CImageFile info;
        info.ReadInfo(dir / name, 0);
        EXPECT_EQ(info.m_nWidth, 30);
        // The thumbnail has the same 30008 bytes for this 30 x 20 image as for a larger one.
        ASSERT_EQ(info.m_thumbnail.size(), 8u + 100 * 300) << name;
    }
}

TEST(AttributeTail, TrailerWithSidesOutOfRangeMeansNoThumbnail) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 30, 20, 24);
    Save(dir / "t.bmp", image);
    std::vector<BYTE> bytes = ReadBytes(dir / "t.bmp");
    const std::int32_t w = 130;
    // The trailer is the last 20 bytes and its width follows the four bytes of the magic number.
    // That number stays intact, so it is the side of 130 alone that rules the thumbnail out.
    std::memcpy(bytes.data() + bytes.size() - 16, &w, 4);
    WriteBytes(dir / "t.bmp", bytes);
    CImageFile info;
    info.ReadInfo(dir / "t.bmp", 0);
    EXPECT_TRUE(info.m_thumbnail.empty());
    // A bad trailer costs only the thumbnail; the rest of the information is still read, without
    // an error.
    EXPECT_EQ(info.m_nWidth, 30);
}

// A PCX header of our own making for kinds the writer never produces.
std::vector<BYTE> PcxFile(int bitsPerPlane, int planes, int width, int height,
                          const std::vector<BYTE>& ega, const std::vector<BYTE>& data) {
    // Only the low bytes of the last column, last row and line length are set, so the width and
    // height must be small: 256 at most, and less than 2048 bits in a line. The colours go to 16
    // onwards and may take up to 48 bytes.
    std::vector<BYTE> b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = static_cast<BYTE>(bitsPerPlane);
    b[8] = static_cast<BYTE>(width - 1);
    b[10] = static_cast<BYTE>(height - 1);
    b[12] = b[14] = 72;
    std::copy(ega.begin(), ega.end(), b.begin() + 16);
    b[65] = static_cast<BYTE>(planes);
    b[66] = static_cast<BYTE>((width * bitsPerPlane + 7) / 8);
    b[68] = 1;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(PcxFile, PlaneLayoutsOtherThanOneAndThreeAreRefused) {
    TempDir dir;
    const struct {
        int bits;
        int planes;
    } kinds[] = {{1, 4}, {1, 2}, {8, 2}, {8, 4}};
    for (const auto& k : kinds) {
        // 0x55 is below 0xC0, so each byte is a plain value and the run codes are valid. The
        // refusal must come from the combination of bits and planes.
        WriteBytes(dir / "k.pcx", PcxFile(k.bits, k.planes, 8, 2, {}, std::vector<BYTE>(16, 0x55)));
        CTiledImage image;
        EXPECT_EQ(ErrorOf([&] { Load(dir / "k.pcx", image); }), kErrNotSupportCompress)
            << k.bits << "x" << k.planes;
        CImageFile codec;
        EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / "k.pcx", 0); }), kErrNotSupportCompress);
    }
}

TEST(RectangleReads, RowsPastTheEndOfAShortFileReadAsBlank) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 8, 4, 24);
    Save(dir / "s.bmp", image);
    std::vector<BYTE> bmp = ReadBytes(dir / "s.bmp");
    // Claim 1000 rows: the file's 4 rows are the bottom ones.
    const std::int32_t claimed = 1000;
    // The height is at offset 22 of the file. The image stays 8 pixels wide, so a row is 24 bytes
    // and needs no padding.
    std::memcpy(bmp.data() + 22, &claimed, 4);
    // Cuts off the attribute tail. Otherwise its bytes would be taken for further rows above the
    // real four.
    bmp.resize(54 + 4 * 24);
    WriteBytes(dir / "s.bmp", bmp);
    CImageFile codec;
    auto rect = codec.LoadRaster(dir / "s.bmp", 0, 0, 7, 999);
    ASSERT_EQ(rect->Height(), 1000);
    // BMP rows are stored from the bottom up, so the four that exist are 996 to 999. Row 995 is
    // the first one past the end of the file.
    for (int y : {0, 500, 995}) {
        EXPECT_EQ(rect->Row(y)[0], 0) << y;
        EXPECT_EQ(rect->Row(y)[23], 0) << y;
    }
    const std::uint32_t bottom = image.GetPixelColor(3, 3);
    // Byte 9 is the red of column 3, as the raster keeps red first while the BMP stores blue
    // first. Row 3 of the source has become row 999.
    EXPECT_EQ(rect->Row(999)[9], static_cast<BYTE>(bottom >> 16));

    CRasterImage raster;
    raster.Allocate(5, 3, 3, 1, 0);
    for (std::size_t i = 0; i < raster.PixelBytes(); ++i) {
        // The 45 bytes are numbered from 1, so no stored value is 0 and a blank byte cannot be
        // mistaken for data.
        raster.Pixels()[i] = static_cast<BYTE>(i + 1);
    }
    codec.SaveRaster(dir / "r.xjt", raster);
    std::vector<BYTE> xjt = ReadBytes(dir / "r.xjt");
    xjt.resize(kXjtHeaderSize + 15);  // the first row only
    WriteBytes(dir / "r.xjt", xjt);
    CImageFile reader;
    // Columns 1 to 3 of rows 0 to 2, nine bytes per row. Row 0 starts at byte 3 of the file's
    // data, which has the value 4, and the two rows that were cut off must read as zero.
    auto part = reader.LoadRaster(dir / "r.xjt", 1, 0, 3, 2);
    EXPECT_EQ(part->Row(0)[0], 4);
    EXPECT_EQ(part->Row(1)[0], 0);
    EXPECT_EQ(part->Row(2)[8], 0);
}

}  // namespace
}  // namespace orv::test
