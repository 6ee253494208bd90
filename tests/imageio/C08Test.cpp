// C08 files: the written layout, the known kinds' pixel offsets, the preview
// rule and the refusal of other depths.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageIoTestSupport.h"
#include "imageio/formats/C08Format.h"

namespace orv::test {
namespace {

// Pins the C08 byte layout from two sides: one test lets the codec write a file and inspects its
// raw bytes, another builds files by hand and lets the codec read them. In the round trip a fresh
// codec object does the reading, so only the file carries data across. U32At copies four bytes in
// the machine's own byte order and checks no bounds, so a file's size must be asserted before its
// fields are read.
std::uint32_t U32At(const std::vector<BYTE>& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(C08File, WrittenLayoutHoldsItsOffsetsAndReadsBack) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 609, 655, 8);
    Save(dir / "a.c08", image);
    const std::vector<BYTE> file = ReadBytes(dir / "a.c08");
    // Pixels take one byte each with no row padding, so they end at e = 24994 + 398895 = 423889.
    // The 40988 bytes behind them make a file of 464877.
    const std::uint32_t e = 24994 + 609 * 655;
    ASSERT_EQ(file.size(), e + 40988u);
    EXPECT_EQ(U32At(file, 0), 16590u);
    EXPECT_EQ(U32At(file, 4), 655u);
    EXPECT_EQ(U32At(file, 8), 609u);
    EXPECT_EQ(U32At(file, 116), e);
    EXPECT_EQ(U32At(file, 108), e + 13340);
    EXPECT_EQ(U32At(file, 112), e + 14364);
    // The fixed colours stand at 240 to 255 of the palette.
    EXPECT_EQ(file[22756 + 3 * 240], 123);
    // Palette entries take three bytes each from 22756 on: entry 246 begins at 22756 + 738 =
    // 23494, and + 1 picks its second byte.
    EXPECT_EQ(file[22756 + 3 * 246 + 1], 30);
    EXPECT_EQ(file[22756 + 3 * 255 + 2], 232);

    CImageFile info;
    info.ReadInfo(dir / "a.c08", 0);
    EXPECT_EQ(info.m_nWidth, 609);
    EXPECT_EQ(info.m_nHeight, 655);
    EXPECT_EQ(info.m_nBits, 8);
    EXPECT_EQ(info.m_nDpi, 300);

    CTiledImage back;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    EXPECT_EQ(codec.LoadImage(dir / "a.c08", back, nullptr, 0).type, kFileTypeC08);
    ASSERT_EQ(back.m_nWidth, 609);
    ASSERT_EQ(back.m_nHeight, 655);
    EXPECT_EQ(back.m_nBits, 8);
    std::vector<BYTE> a(609 + 16);
    std::vector<BYTE> b(609 + 16);
    // Steps of 17 compare 39 of the 655 rows, from row 0 to row 646.
    for (int y = 0; y < 655; y += 17) {
        image.GetRow(a.data(), y);
        back.GetRow(b.data(), y);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 609)) << y;
    }
    // Colours below 240 come from the image's palette.
    EXPECT_EQ(back.m_pPalette[7].rgbRed, image.m_pPalette[7].rgbRed);
    EXPECT_EQ(back.m_pPalette[7].rgbBlue, image.m_pPalette[7].rgbBlue);
}

TEST(C08File, KnownKindsReadRowsAtTheirFixedOffsets) {
    TempDir dir;
    const struct {
        std::int16_t kind;
        std::size_t offset;
    } kinds[] = {{5043, 27510}, {6032, 30888}, {7242, 29724}, {11297, 26096}, {-19717, 28192}};
    for (const auto& k : kinds) {
        // A header whose offset 116 says nothing sensible: the kind alone decides.
        std::vector<BYTE> file(k.offset + 6, 0);
        std::memcpy(file.data(), &k.kind, 2);
        file[4] = 2;  // height
        file[8] = 3;  // width
        std::memset(file.data() + 116, 0xFF, 4);
        // Two unpadded rows of three pixels: pixel (x, y) lies at y * 3 + x and holds 10 more than
        // that, so (2, 1) reads 15 and (2, 0) reads 12.
        for (int i = 0; i < 6; ++i) {
            file[k.offset + i] = static_cast<BYTE>(10 + i);
        }
        file[22756 + 3 * 12] = 200;  // index 12 is red
        WriteBytes(dir / "k.c08", file);
        CTiledImage image;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.LoadImage(dir / "k.c08", image, nullptr, 0);
        ASSERT_EQ(image.m_nWidth, 3) << k.kind;
        int v = 0;
        image.GetPixelRaw(v, 2, 1);
        EXPECT_EQ(v, 15) << k.kind;
        // Index 12 is looked up in the file's palette, where its first byte is red; 200 is 0xC8
        // and comes back in the high byte.
        EXPECT_EQ(image.GetPixelColor(2, 0), 0xC80000u) << k.kind;
    }
    // An unknown kind whose data would start inside the header blocks is damaged.
    std::vector<BYTE> forged(30000, 0);
    forged[0] = 1;
    forged[4] = 2;
    forged[8] = 3;
    // Field 116 says where the pixels end, so six pixels ending at 24000 would start at 23994,
    // short of the 24994 where written files begin theirs.
    const std::uint32_t end = 24000;
    std::memcpy(forged.data() + 116, &end, 4);
    WriteBytes(dir / "f.c08", forged);
    CImageFile codec;
    EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / "f.c08", 0); }), kErrFileBadData);
    // This end lies beyond the file's own 30000 bytes.
    const std::uint32_t past = 40000;
    std::memcpy(forged.data() + 116, &past, 4);
    WriteBytes(dir / "f.c08", forged);
    EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / "f.c08", 0); }), kErrFileBadData);
}

TEST(C08File, PreviewSamplesTheImageAndFillsTheRestWithIndex241) {
    CTiledImage wide;
    wide.Create(1000, 300, 8, 4);
    std::vector<BYTE> row(1000 + 16);
    for (int y = 0; y < 300; ++y) {
        // Values stay below 200, so a 241 in the preview can only be filler.
        std::fill(row.begin(), row.end(), static_cast<BYTE>(y % 200));
        wide.PutRow(row.data(), y);
    }
    // The longer side sets the scale, 1000 / 150 = 6.667, for both directions. Row 44 takes image
    // row 293, and row 45 would need row 300, one past the last.
    const std::vector<BYTE> p = C08ImageWriter::Preview(wide);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1 * 150], 7);   // row 1: image row int(6.667 + 0.5)
    EXPECT_EQ(p[2 * 150], 13);  // row 2: image row 13
    EXPECT_EQ(p[44 * 150 + 149], 293 % 200);
    for (int r = 45; r < 150; ++r) {
        ASSERT_EQ(p[static_cast<std::size_t>(r) * 150], 241) << r;
    }
    CTiledImage small;
    MakePattern(small, 100, 80, 8);
    const std::vector<BYTE> q = C08ImageWriter::Preview(small);
    int v = 0;
    small.GetPixelRaw(v, 99, 79);
    // A picture smaller than the 150 x 150 preview is not enlarged: its last pixel keeps its place
    // and the filler starts right beside and below it.
    EXPECT_EQ(q[79 * 150 + 99], v);
    EXPECT_EQ(q[79 * 150 + 100], 241);
    EXPECT_EQ(q[80 * 150], 241);
}

TEST(C08File, OtherDepthsAreRefusedAndLeaveNoFile) {
    TempDir dir;
    for (int bits : {1, 24}) {
        CTiledImage image;
        MakePattern(image, 20, 10, bits);
        EXPECT_EQ(ErrorOf([&] { Save(dir / "x.c08", image); }), kErrNotSupportCompress) << bits;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.c08"));
    }
}

}  // namespace
}  // namespace orv::test
