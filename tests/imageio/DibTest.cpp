// The small bitmap of the dialogs and the Browse dialog's rules: pixel
// storage per depth, the stretch rectangles, files judged by ImageMagick, and
// how names are shortened and thumbnails placed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/Browse.h"
#include "imageio/Dib.h"
#include "imageio/ImageIoTestSupport.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::test::Quote;
using orv::test::Shell;

TEST(DibTest, PixelsAreStoredAsABottomUpBitmapHoldsThem) {
    CDib one;
    ASSERT_EQ(one.Create(20, 3, 1), 1);
    // Rows are padded to four bytes: 20 bits need 3 bytes and take 4, so three rows make the 12
    // bytes of biSizeImage.
    EXPECT_EQ(one.Stride(), 4);
    EXPECT_EQ(one.m_pInfo->bmiHeader.biSizeImage, 12u);
    one.SetPixel(9, 1, 5);
    // Pixel 9 is in byte 9 / 8 = 1 of its row, and the leftmost pixel has the highest bit, so it
    // is 0x80 >> 1 = 0x40. The 5 that was set reads back as 1.
    EXPECT_EQ(one.Bits()[1 * 4 + 1], 0x40);
    EXPECT_EQ(one.GetPixel(9, 1), 1u);
    one.SetPixel(9, 1, 0);
    EXPECT_EQ(one.Bits()[1 * 4 + 1], 0x00);

    CDib eight;
    ASSERT_EQ(eight.Create(5, 2, 8), 1);
    EXPECT_EQ(eight.Stride(), 8);
    // At 8 bits the value is an index and its low byte is kept, so 0x1234 is stored as 0x34, at
    // byte 4 of a second row that starts at 8.
    eight.SetPixel(4, 1, 0x1234);
    EXPECT_EQ(eight.Bits()[8 + 4], 0x34);
    EXPECT_EQ(eight.GetPixel(4, 1), 0x34u);

    CDib colour;
    ASSERT_EQ(colour.Create(3, 2, 24), 1);
    EXPECT_EQ(colour.Stride(), 12);
    // Red as a colour value lands as blue 0, green 0, red 255.
    colour.SetPixel(1, 0, 0x0000FF);
    EXPECT_EQ(colour.Bits()[3], 0x00);
    EXPECT_EQ(colour.Bits()[4], 0x00);
    EXPECT_EQ(colour.Bits()[5], 0xFF);
    // The two calls order the channels differently: SetPixel takes red in the low byte, as RGB()
    // builds it, and GetPixel returns red in the high byte. A value read must be swapped before it
    // is set again.
    EXPECT_EQ(colour.GetPixel(1, 0), 0xFF0000u);
    // SetRow takes a whole stored row, nine bytes of pixels and three of padding. Pixel 2 is the
    // bytes 7, 8, 9 as blue, green, red, hence 0x090807.
    const BYTE row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    colour.SetRow(1, row);
    EXPECT_EQ(colour.GetPixel(2, 1), 0x090807u);
    // Outside the bitmap nothing is touched.
    colour.SetPixel(3, 0, 0xFFFFFF);
    colour.SetPixel(0, -1, 0xFFFFFF);
    EXPECT_EQ(colour.GetPixel(3, 0), 0u);
}

TEST(DibTest, ANewBitmapIsZeroAndItsHeaderComplete) {
    CDib dib;
    EXPECT_EQ(dib.Bits(), nullptr);
    ASSERT_EQ(dib.Create(7, 4, 24), 1);
    const BITMAPINFOHEADER& h = dib.m_pInfo->bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 7);
    EXPECT_EQ(h.biHeight, 4);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    // Seven pixels take 21 bytes, padded to 24, times four rows. That is also the 96 bytes the
    // loop below checks, padding included.
    EXPECT_EQ(h.biSizeImage, 24u * 4u);
    EXPECT_EQ(h.biClrUsed, 0u);
    for (int i = 0; i < 96; ++i) {
        EXPECT_EQ(dib.Bits()[i], 0);
    }
}

TEST(DibTest, ABitmapThatCannotBeAllocatedSaysSo) {
    orv::RecordingMessageSink sink;
    // Declared after the sink, so it is destroyed first and never outlives the object it points
    // to.
    orv::ScopedMessageSink install(&sink);
    CDib dib;
    // The rows would need 210000 x 70000 = 14.7e9 bytes. Cut to 32 bits that is about 1.8e9, which
    // might well be allocated, so the size has to be refused before it can wrap.
    EXPECT_EQ(dib.Create(70000, 70000, 24), 0);
    EXPECT_EQ(dib.Bits(), nullptr);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Memory allocation error!");
}

TEST(DibTest, StretchRectanglesCountFromTheBitmapAndFromItsTop) {
    struct Case {
        // The eight arguments in the order ComputeDibDrawRects takes them after the bitmap's size.
        int dx, dy, dw, dh, sx, sy, sw, sh;
        DibDrawRects want;
    };
    // A 40 x 30 bitmap.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 40, 30, 0, 0, 40, 30, 0}},
        {5, 6, 80, 60, 0, 0, 0, 0, {5, 6, 80, 60, 0, 0, 40, 30, 0}},
        {0, 0, -10, -5, 2, 3, 10, 5, {0, 0, 30, 25, 2, 3, 10, 5, 22}},
        {1, 2, 10, 10, 0, 20, 40, 10, {1, 2, 10, 10, 0, 20, 40, 10, 0}},
    };
    for (const Case& c : cases) {
        // A size of zero stands for the whole bitmap, and a negative target size is taken off it:
        // -10 gives 40 - 10 = 30 and -5 gives 30 - 5 = 25. srcYFromBottom is the height less the
        // source's top and height, as in 30 - 3 - 5 = 22.
        const DibDrawRects r =
            ComputeDibDrawRects(40, 30, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ((std::vector<int>{r.destX, r.destY, r.destWidth, r.destHeight, r.srcX, r.srcY,
                                    r.srcWidth, r.srcHeight, r.srcYFromBottom}),
                  (std::vector<int>{c.want.destX, c.want.destY, c.want.destWidth, c.want.destHeight,
                                    c.want.srcX, c.want.srcY, c.want.srcWidth, c.want.srcHeight,
                                    c.want.srcYFromBottom}));
    }
}

TEST(DibTest, SavedBitmapsAreWhatImageMagickReadsAndLoadBack) {
    orv::test::TempDir dir;
    CDib dib;
    ASSERT_EQ(dib.Create(13, 5, 24), 1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 13; ++x) {
            // The factors keep each channel within a byte for 13 x 5 pixels (red up to 228, green
            // up to 200, blue down to 80) and give every pixel its own colour, so swapped rows or
            // channels show.
            dib.SetPixel(x, y, static_cast<std::uint32_t>(RGB(x * 19, y * 50, 200 - x * 10)));
        }
    }
    const auto path = dir / "dib.bmp";
    ASSERT_TRUE(dib.Save(path));
    EXPECT_EQ(Shell("identify -format '%w %h %m' " + Quote(path)), "13 5 BMP3");
    // The bottom row of the bitmap is the picture's last row: pixel (4, 0) of
    // the bitmap is (4, 4) of the picture.
    EXPECT_EQ(Shell("convert " + Quote(path) + " -format '%[pixel:p{4,4}]' info:"),
              "srgb(76,0,160)");
    const auto reference = dir / "ref.ppm";
    Shell("convert " + Quote(path) + " " + Quote(reference));
    // The count of differing pixels goes to the error stream, which is why it is redirected to
    // where Shell can read it.
    EXPECT_EQ(Shell("compare -metric AE " + Quote(path) + " " + Quote(reference) + " null: 2>&1"),
              "0");

    CDib back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Width(), 13);
    EXPECT_EQ(back.Height(), 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 13; ++x) {
            EXPECT_EQ(back.GetPixel(x, y), dib.GetPixel(x, y));
        }
    }
    // A bitmap written by ImageMagick.
    const auto top = dir / "top.bmp";
    // Loading back one's own file would not reveal a mistake shared by Save and Load, so another
    // writer's file is read too.
    Shell(
        "convert -size 4x3 xc:'rgb(10,20,30)' -fill 'rgb(200,100,50)' -draw 'point 0,0' "
        "-define bmp:format=bmp3 -type truecolor " +
        Quote(top));
    CDib magick;
    ASSERT_TRUE(magick.Load(top));
    EXPECT_EQ(magick.BitCount(), 24);
    EXPECT_EQ(magick.GetPixel(0, 2), 0xC86432u);  // top-left: the last bitmap row
    EXPECT_EQ(magick.GetPixel(0, 0), 0x0A141Eu);
}

TEST(DibTest, SixteenBitPixelsAreReadAndWrittenAsTwoBytes) {
    orv::test::TempDir dir;
    const auto path = dir / "rgb555.bmp";
    // Red in the top row's last pixel: the last two bytes of the file.
    Shell(
        "convert -size 8x2 xc:black -fill 'rgb(255,0,0)' -draw 'point 7,0' "
        "-define bmp:subtype=RGB555 -type truecolor " +
        Quote(path));
    CDib dib;
    ASSERT_TRUE(dib.Load(path));
    ASSERT_EQ(dib.BitCount(), 16);
    // At 16 bits the stored word is returned as it is, not widened to 24: 0x7C00 is full red in
    // five bits, 0x03E0 full green. This pixel is bytes 30 and 31 of 32, so reading more than two
    // would pass the end.
    EXPECT_EQ(dib.GetPixel(7, 1), 0x7C00u);
    EXPECT_EQ(dib.GetPixel(7, 0), 0u);
    dib.SetPixel(7, 0, 0x03E0u);
    EXPECT_EQ(dib.GetPixel(7, 0), 0x03E0u);
    EXPECT_EQ(dib.GetPixel(7, 1), 0x7C00u);  // the next row is untouched
}

TEST(DibTest, LoadRefusesWhatIsNoDeepBitmap) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink install(&sink);
    orv::test::TempDir dir;
    const auto palette = dir / "p.bmp";
    Shell("convert -size 4x4 xc:red -type palette -define bmp:format=bmp3 " + Quote(palette));
    CDib dib;
    EXPECT_FALSE(dib.Load(palette));
    EXPECT_FALSE(dib.Load(dir / "missing.bmp"));
    // The signature is right but the 14 bytes of the file header are not there, so the length has
    // to be checked before any field is read.
    const std::vector<BYTE> shortFile = {'B', 'M', 0, 0};
    EXPECT_FALSE(dib.LoadFromMemory(shortFile));
    // Each refusal reports exactly once, in the order of the calls above.
    ASSERT_EQ(sink.Messages().size(), 3u);
    EXPECT_EQ(sink.Messages()[0].text, "Only bitmaps of more than 8 bits per pixel can be loaded.");
    EXPECT_NE(sink.Messages()[1].text.find("missing.bmp"), std::string::npos);
    EXPECT_EQ(sink.Messages()[2].text, "The file is not a bitmap this program can read.");
    EXPECT_EQ(dib.Bits(), nullptr);
}

TEST(BrowseTest, LongNamesAreShortened) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // Names of up to 19 characters stay whole. Longer ones lose their extension, and the longest
    // are cut to 16. Lengths count characters, not bytes: the last name keeps 16 characters, 48
    // bytes in UTF-8, and a cut by bytes could split one.
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz.pcx", "abcdefghijklmnop"},  // 30 characters
        {"abcdefghijklmnopqr.tif", "abcdefghijklmnopqr"},        // 22 with an extension
        {"short.tif", "short.tif"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},    // 20 without a point
        {"abcdefghijklmno.bmp", "abcdefghijklmno.bmp"},  // 19: whole
        {"abcdefghijklmnopqrstu.x", "abcdefghijklmnopqrstu"},
        {"图像图像图像图像图像图像图像图像图像图像图像图像.tif",
         "图像图像图像图像图像图像图像图像"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowseDisplayName(c.name), c.shown) << c.name;
    }
}

TEST(BrowseTest, ThumbnailsAreCentredInCellsOfTheLargestThumbnail) {
    std::vector<BrowseEntry> entries(3);
    entries[0].thumbnail = {100, 60, {}};
    entries[1].thumbnail = {40, 100, {}};
    entries[2].thumbnail = {70, 70, {}};
    const BrowseCell cell = BrowseCellSize(entries);
    // Width and height are maxima taken separately: 100 comes from the first entry and 100 from
    // the second, though no thumbnail is 100 x 100.
    EXPECT_EQ(cell.width, 100);
    EXPECT_EQ(cell.height, 100);
    const BrowseItemLayout small = BrowseLayout(cell, entries[2].thumbnail);
    EXPECT_EQ(small.thumbnailX, 20);
    EXPECT_EQ(small.thumbnailY, 20);
    const BrowseItemLayout tall = BrowseLayout(cell, entries[1].thumbnail);
    // Half the spare width, (100 - 40) / 2 = 30, plus a margin of 5. The height fills the cell, so
    // just the margin is left above.
    EXPECT_EQ(tall.thumbnailX, 35);
    EXPECT_EQ(tall.thumbnailY, 5);
    EXPECT_EQ(tall.infoY, 110);
    EXPECT_EQ(tall.nameY, 125);
    EXPECT_EQ(tall.itemWidth, 120);
    EXPECT_EQ(tall.itemHeight, 150);
    EXPECT_EQ(BrowseInfoText(1024, 768, 8), "1024 X 768  8 bit");
}

}  // namespace
