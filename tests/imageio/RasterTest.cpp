// Raster images and XJT files: formatting, rotation, crops, conversions and
// rectangle reads (also far beyond 4 GiB in a sparse file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "ImageIoTestSupport.h"
#include "color/ColorManager.h"
#include "platform/Context.h"
#include "platform/Executor.h"

namespace orv::test {
namespace {

// Builds a w by h picture whose bytes count up from 1 in storage order, so a test can work out
// which source pixel a value came from. With one byte per pixel, pixel (x, y) holds y * w + x + 1;
// beyond 255 the count wraps to 0. The palette of an indexed picture is left for the caller to
// fill.
std::unique_ptr<CRasterImage> Numbered(int w, int h, int channels, bool indexed) {
    auto r = std::make_unique<CRasterImage>();
    BYTE* p = r->Allocate(w, h, channels, 1, indexed ? 1 : 0);
    for (std::size_t i = 0; i < r->PixelBytes(); ++i) {
        p[i] = static_cast<BYTE>(i + 1);
    }
    return r;
}

TEST(RasterImage, DefaultsAndFormat) {
    CRasterImage r;
    // The signature ends in two zero bytes, so all eight are compared as memory; a string
    // comparison would stop at the first zero.
    EXPECT_EQ(std::memcmp(r.m_header.signature, "XJT001\0\0", 8), 0);
    EXPECT_EQ(r.Channels(), 4);
    EXPECT_EQ(r.m_header.dataOffset, 4148);
    EXPECT_EQ(r.m_header.colourFlag, 1);
    EXPECT_EQ(r.m_nProfileSlot, -1);
    // Channel order entries count from 1, so the fifth channel of a five-channel picture has the
    // number 5 at position 4.
    r.Allocate(5, 2, 5, 1, 0);
    EXPECT_EQ(r.m_header.channelOrder[4], 5);
    // Allocating again on the same object must clear what the larger layout left: entry 4 goes
    // back to 0, while entry 3 stays 4 even with three channels. Being indexed, a pixel takes one
    // byte whatever the channel count.
    r.Allocate(5, 2, 3, 1, 1);
    EXPECT_EQ(r.BytesPerPixel(), 1);
    EXPECT_EQ(r.m_header.channelOrder[3], 4);
    EXPECT_EQ(r.m_header.channelOrder[4], 0);
}

TEST(RasterImage, RotationsAndMirror) {
    auto r = Numbered(3, 2, 1, false);  // rows: 1 2 3 / 4 5 6
    // Copies the whole pixel block, so the comparisons below also prove that rows follow each
    // other without padding.
    auto byRows = [](const CRasterImage& x) {
        return std::vector<BYTE>(x.Pixels(), x.Pixels() + x.PixelBytes());
    };
    // Rotate and Mirror change the picture in place, so each case starts from a new copy and r
    // stays the reference.
    CRasterImage a(*r);
    EXPECT_EQ(a.Rotate(90), 0);
    EXPECT_EQ(a.Width(), 2);
    EXPECT_EQ(a.Height(), 3);
    // Clockwise: the top row is the old left column read from the bottom up.
    EXPECT_EQ(byRows(a), (std::vector<BYTE>{4, 1, 5, 2, 6, 3}));
    CRasterImage b(*r);
    // Three quarter turns clockwise: the top row is the old right column read downwards, 3 then 6.
    b.Rotate(270);
    EXPECT_EQ(byRows(b), (std::vector<BYTE>{3, 6, 2, 5, 1, 4}));
    CRasterImage c(*r);
    c.Rotate(180);
    EXPECT_EQ(byRows(c), (std::vector<BYTE>{6, 5, 4, 3, 2, 1}));
    CRasterImage d(*r);
    // An angle that is no quarter turn returns non-zero and leaves the pixels alone, which is why
    // d can still serve for the mirror case.
    EXPECT_NE(d.Rotate(45), 0);
    EXPECT_EQ(byRows(d), byRows(*r));
    d.Mirror();
    EXPECT_EQ(byRows(d), (std::vector<BYTE>{3, 2, 1, 6, 5, 4}));
    // Mirroring moves whole pixels: the two swap places, but the three channels inside each keep
    // their order.
    auto rgb = Numbered(2, 1, 3, false);
    rgb->Mirror();
    EXPECT_EQ(byRows(*rgb), (std::vector<BYTE>{4, 5, 6, 1, 2, 3}));
}

TEST(RasterImage, CropsAndCopies) {
    auto r = Numbered(4, 3, 3, true);
    // Index i stands for the colour (i, 100, 255 - i), so the first and third channels both tell
    // which index was looked up.
    for (int i = 0; i < 256; ++i) {
        r->m_header.palette[i][0] = static_cast<BYTE>(i);
        r->m_header.palette[i][1] = 100;
        r->m_header.palette[i][2] = static_cast<BYTE>(255 - i);
    }
    const std::vector<BYTE> profile(123, 7);
    r->SetProfile(profile);
    r->m_nProfileSlot = 5;
    // With a last argument of 0 the crop stays indexed and keeps its palette. Its first pixel is
    // source pixel (1, 1), index 1 * 4 + 1 + 1 = 6.
    auto kept = r->Crop(1, 1, 2, 2, 0);
    EXPECT_TRUE(kept->IsIndexed());
    EXPECT_EQ(kept->Width(), 2);
    EXPECT_EQ(kept->Row(0)[0], 6);
    EXPECT_EQ(kept->m_header.palette[9][2], 246);
    // With a last argument of 1 the indices are replaced by their palette colours. Byte 3 of row 1
    // begins the second pixel there, source pixel (2, 2) with index 2 * 4 + 2 + 1 = 11, which
    // expands to 11, 100, 244.
    auto expanded = r->Crop(1, 1, 2, 2, 1);
    EXPECT_FALSE(expanded->IsIndexed());
    EXPECT_EQ(expanded->BytesPerPixel(), 3);
    EXPECT_EQ(expanded->Row(1)[3], 11);  // index 11's first channel
    EXPECT_EQ(expanded->Row(1)[5], 244);
    // The data offset follows the profile.
    EXPECT_EQ(expanded->m_header.dataOffset, 4148 + 123);
    EXPECT_EQ(expanded->Profile().size(), 123u);
    EXPECT_EQ(expanded->m_nProfileSlot, 5);
    // This request reaches past the last of the four columns and is refused with an error, not
    // clipped.
    EXPECT_EQ(ErrorOf([&] { r->Crop(2, 0, 4, 1, 0); }), kErrFileBadData);

    // The copy must own its pixels and profile: the original is destroyed before either is read.
    auto copy = std::make_unique<CRasterImage>(*r);
    r.reset();
    EXPECT_EQ(copy->Row(2)[3], 12);
    EXPECT_EQ(copy->Profile().size(), 123u);
}

TEST(XjtFile, PcxConversionHeaderAndRows) {
    TempDir dir;
    for (int bits : {1, 8, 24}) {
        CTiledImage image;
        MakePattern(image, 21, 9, bits);
        Save(dir / "p.pcx", image);
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.ConvertPcxToXjt(dir / "p.pcx", dir / "p.xjt");
        const std::vector<BYTE> bytes = ReadBytes(dir / "p.xjt");
        // Every source depth ends up as three bytes per pixel, 4148 + 567 = 4715 bytes in all. The
        // size is asserted because the header copy and the slice below rely on it.
        ASSERT_EQ(bytes.size(), 4148u + 21 * 9 * 3);
        XjtHeader h;
        std::memcpy(&h, bytes.data(), sizeof h);
        EXPECT_EQ(std::memcmp(h.signature, "XJT001\0\0", 8), 0);
        EXPECT_EQ(h.width, 21);
        EXPECT_EQ(h.channels, 3);
        EXPECT_EQ(h.channelOrder[3], 4);
        EXPECT_EQ(h.colourFlag, 1);
        EXPECT_EQ(h.dataOffset, 4148);
        const std::vector<BYTE> rgb = ImageRgb(image);
        // A row is 21 * 3 = 63 bytes, so this equality would fail if rows were padded to a
        // multiple of four.
        EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 4148, bytes.end()), rgb) << bits;
    }
}

TEST(XjtFile, RectanglesFollowTheProfileAndThePalette) {
    TempDir dir;
    auto r = Numbered(10, 6, 3, true);
    for (int i = 0; i < 256; ++i) {
        r->m_header.palette[i][0] = static_cast<BYTE>(i);
        r->m_header.palette[i][2] = 9;
    }
    const std::vector<BYTE> profile(77, 0xAB);
    r->SetProfile(profile);
    CImageFile writer;
    writer.SaveRaster(dir / "r.xjt", *r);
    const std::vector<BYTE> bytes = ReadBytes(dir / "r.xjt");
    // An indexed picture is stored as its 60 index bytes, not as 180 bytes of colour.
    EXPECT_EQ(bytes.size(), 4148u + 77 + 60);
    EXPECT_EQ(bytes[4148 + 77], 1);  // the first pixel lies behind the profile

    CImageFile codec;
    codec.ReadInfo(dir / "r.xjt", 0);
    EXPECT_EQ(codec.m_nWidth, 10);
    EXPECT_EQ(codec.m_rasterHeader.dataOffset, 4148 + 77);
    // The four numbers are the left, top, right and bottom edges, the last two inclusive, so
    // columns 2 to 4 give a width of 3. The indices come back as palette colours: (2, 1) has index
    // 13 and reads as 13 in the first channel and 9 in the third.
    auto rect = codec.LoadRaster(dir / "r.xjt", 2, 1, 4, 3);
    EXPECT_FALSE(rect->IsIndexed());
    EXPECT_EQ(rect->Channels(), 3);
    EXPECT_EQ(rect->Width(), 3);
    EXPECT_EQ(rect->Row(0)[0], 13);  // index of (2, 1)
    EXPECT_EQ(rect->Row(0)[2], 9);
    EXPECT_EQ(rect->Profile().size(), 77u);
    EXPECT_EQ(rect->m_header.dataOffset, 4148 + 77);
    // Later reads use the open file until it is closed.
    auto again = codec.LoadRaster(dir / "gone.xjt", 9, 5, 9, 5);
    EXPECT_EQ(again->Row(0)[0], 60);
    // Once the file is closed the path counts again, and this one is refused for its type.
    codec.CloseXjt();
    EXPECT_EQ(ErrorOf([&] { codec.LoadRaster(dir / "r.pcx", 0, 0, 0, 0); }), kErrFileType);
}

TEST(XjtFile, RectangleBeyondFourGigabytes) {
    TempDir dir;
    const auto path = dir / "huge.xjt";
    XjtHeader h;
    h.width = 100000;
    h.height = 50000;
    h.channels = 1;
    h.indexed = 0;
    // The factor is widened before multiplying because 100000 * 50000 does not fit in 32 bits.
    const std::uint64_t size = 4148 + std::uint64_t{100000} * 50000;
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing pixels; whatever is not written afterwards reads as zero.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    // Pixel (70000, 45000) lies at byte 4500074148, above 2^32. An offset cut to 32 bits would
    // land at 205106852, where the file holds only zeros, so the marks would not be found.
    const std::uint64_t at = 4148 + std::uint64_t{45000} * 100000 + 70000;
    const BYTE marks[] = {11, 22, 33};
    ASSERT_EQ(::pwrite(fd, marks, 3, static_cast<off_t>(at)), 3);
    ASSERT_EQ(::pwrite(fd, marks, 3, static_cast<off_t>(at + 100000)), 3);
    ::close(fd);
    CImageFile codec;
    auto rect = codec.LoadRaster(path, 70000, 45000, 70002, 45001);
    EXPECT_EQ(rect->Row(0)[0], 11);
    EXPECT_EQ(rect->Row(0)[2], 33);
    EXPECT_EQ(rect->Row(1)[1], 22);
    codec.CloseXjt();
}

// A profile length that fits a file beyond 2 GB still leaves no room for a
// data offset: the header is refused.
TEST(XjtFile, ProfileLengthNearTheIntegerLimit) {
    TempDir dir;
    const auto path = dir / "long-profile.xjt";
    XjtHeader h;
    h.width = 10;
    h.height = 10;
    h.channels = 3;
    // Added to the 4148 header bytes this gives 2147487780, which is 4133 more than a signed
    // 32-bit integer can hold.
    h.profileLength = 0x7FFFFFF0;
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(4148 + std::uint64_t{0x7FFFFFF0})), 0);
    ASSERT_EQ(::pwrite(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    ::close(fd);
    CImageFile codec;
    EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(path, 0); }), kErrFileBadData);
}

TEST(BmpRectangle, PixelsInRedGreenBlue) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 30, 12, 24);
    Save(dir / "a.bmp", image);
    CImageFile codec;
    // Equal corners ask for a single pixel, here the last column of the last row.
    auto one = codec.LoadRaster(dir / "a.bmp", 29, 11, 29, 11);
    const std::uint32_t c = image.GetPixelColor(29, 11);
    EXPECT_EQ(one->Row(0)[0], static_cast<BYTE>(c >> 16));
    EXPECT_EQ(one->Row(0)[2], static_cast<BYTE>(c));
    EXPECT_EQ(one->m_header.colourFlag, 1);
    EXPECT_TRUE(one->Profile().empty());

    CTiledImage mono;
    MakePattern(mono, 40, 5, 1);
    Save(dir / "m.bmp", mono);
    // Column 13 lies inside a byte of the packed row, so the reader has to shift bits. Columns 13
    // to 30 make 18 pixels, each returned as three bytes.
    auto rect = codec.LoadRaster(dir / "m.bmp", 13, 1, 30, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 18; ++x) {
            int v = 0;
            mono.GetPixelRaw(v, 13 + x, 1 + y);
            // A raw value of 1 is black in the one-bit image, so it must read as 0 here.
            EXPECT_EQ(rect->Row(y)[3 * x], v ? 0 : 255) << x << "," << y;
        }
    }
}

TEST(RasterToImage, IndexedAndDirectThroughTheColourEngine) {
    g_colorManager.LoadSettings();
    ASSERT_TRUE(g_colorManager.IsReady());
    auto r = Numbered(6, 4, 3, true);
    for (int i = 0; i < 256; ++i) {
        // Makes entry i the grey (i, i, i). Pixel (1, 0) has index 2, hence the expected 0x020202.
        std::memset(r->m_header.palette[i], i, 3);
    }
    CTiledImage image;
    ASSERT_EQ(r->ToTiledImage(image), 1);
    EXPECT_EQ(image.m_nBits, 24);
    EXPECT_EQ(image.GetPixelColor(1, 0), 0x020202u);
    auto direct = Numbered(6, 4, 3, false);
    ASSERT_EQ(direct->ToTiledImage(image), 1);
    EXPECT_EQ(image.GetPixelColor(0, 0), 0x010203u);
}

// A picture converted for a context of its own (a print's, a test's) does
// its work on that context's executor, which may be held to fewer cores, not
// on the process-wide one.
TEST(RasterToImage, WorksOnTheExecutorOfItsContext) {
    g_colorManager.LoadSettings();
    ASSERT_TRUE(g_colorManager.IsReady());
    orv::Context context;
    orv::Executor own(4);
    context.SetExecutor(&own);
    // Earlier tests may have used the shared executor, so its count is compared with this starting
    // value and not with zero.
    const std::uint64_t shared = orv::DefaultExecutor().TasksQueued();
    auto direct = Numbered(300, 64, 3, false);
    CTiledImage image;
    ASSERT_EQ(direct->ToTiledImage(image, context), 1);
    EXPECT_GT(own.TasksQueued(), 0u);
    EXPECT_EQ(orv::DefaultExecutor().TasksQueued(), shared);
    EXPECT_EQ(image.GetPixelColor(0, 0), 0x010203u);
    // Locals are destroyed in reverse order, so the executor goes before the context; detaching it
    // first keeps the context from holding a dangling pointer.
    context.SetExecutor(nullptr);
}

}  // namespace
}  // namespace orv::test
