// Photoshop documents: ImageMagick's files decode as ImageMagick decodes
// them, the colour formulas, the resolution, the print layout's decimation
// and the refusal of damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ImageIoTestSupport.h"
#include "imageio/formats/PsdFormat.h"

namespace orv::test {
namespace {

// A hand-made document: header, no colour data unless given, resources, no
// layers, then the image data as given.
struct PsdBuilder {
    // The defaults describe a 1 x 1 RGB document with raw 8-bit samples, so a test sets just the
    // fields it is about. Nothing checks the fields against each other; the tests for damaged
    // files depend on being able to contradict them.
    int channels = 3;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int depth = 8;
    // The colour mode numbers of the format: 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 7
    // multichannel, 9 Lab.
    int mode = 3;
    int version = 1;
    std::vector<BYTE> colourData;
    std::vector<BYTE> resources;
    // Samples are planar: the whole first channel, then the whole second, and so on. With
    // compression 1 a table of 16-bit byte counts, one per row of each channel, has to come first;
    // the builder does not make it.
    std::vector<BYTE> data;  // after the compression field
    // 0 is raw, 1 is run-length, 2 is zip. The value is only written to the file; data is never
    // packed to match it.
    int compression = 0;

    // Photoshop files are big-endian. The cast keeps the low 16 bits of v, so a larger value is
    // cut without notice.
    static void Be16(std::vector<BYTE>& b, std::uint32_t v) {
        b.push_back(static_cast<BYTE>(v >> 8));
        b.push_back(static_cast<BYTE>(v));
    }
    static void Be32(std::vector<BYTE>& b, std::uint32_t v) {
        Be16(b, v >> 16);
        Be16(b, v & 0xFFFF);
    }
    // Appends one resource block; the 16 given as its length counts the two 8-byte halves after
    // it, horizontal then vertical. Each resolution is a 16.16 fixed-point number, hence the
    // shift: 300 dpi is stored as 0x012C0000.
    void Resolution(int dpi) {
        const std::string sig = "8BIM";
        resources.insert(resources.end(), sig.begin(), sig.end());
        Be16(resources, 1005);
        resources.push_back(0);  // empty name, padded
        resources.push_back(0);
        Be32(resources, 16);
        Be32(resources, static_cast<std::uint32_t>(dpi) << 16);
        Be16(resources, 1);
        Be16(resources, 1);
        Be32(resources, static_cast<std::uint32_t>(dpi) << 16);
        Be16(resources, 1);
        Be16(resources, 1);
    }
    // The order of the writes is the file layout, and height comes before width. Each section's
    // length is taken from its vector, so an empty one still leaves its four zero bytes. With all
    // three vectors empty the result is 40 bytes: 26 of header, three lengths of 4 and the
    // compression field of 2.
    std::vector<BYTE> Bytes() const {
        std::vector<BYTE> b = {'8', 'B', 'P', 'S'};
        Be16(b, static_cast<std::uint32_t>(version));
        b.insert(b.end(), 6, 0);
        Be16(b, static_cast<std::uint32_t>(channels));
        Be32(b, height);
        Be32(b, width);
        Be16(b, static_cast<std::uint32_t>(depth));
        Be16(b, static_cast<std::uint32_t>(mode));
        Be32(b, static_cast<std::uint32_t>(colourData.size()));
        b.insert(b.end(), colourData.begin(), colourData.end());
        Be32(b, static_cast<std::uint32_t>(resources.size()));
        b.insert(b.end(), resources.begin(), resources.end());
        Be32(b, 0);
        Be16(b, static_cast<std::uint32_t>(compression));
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// Returns red, green, blue in that order, the order in which the tests write their planes, so
// expected values can be compared directly.
std::vector<BYTE> Pixel(const CTiledImage& image, int x, int y) {
    const std::uint32_t c = image.GetPixelColor(x, y);
    return {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c)};
}

TEST(PsdFile, ImageMagickDocumentsDecodeAsImageMagickDecodesThem) {
    TempDir dir;
    const std::string source = Quote(dir / "in.ppm");
    // The fixed seed makes the plasma repeatable. Two hundred colours fit a 256-entry palette, so
    // the indexed cases lose nothing and can be held to the source with tolerance 0. The odd width
    // of 61 makes a row of 183 bytes, which shows up any confusion between packed and padded rows.
    Shell("convert -seed 7 -size 61x37 plasma: -colors 200 -depth 8 " + source);
    struct Case {
        const char* name;
        const char* options;
        int tolerance = 0;  // a 16-bit grey takes its high byte, ImageMagick rounds
    };
    const Case cases[] = {
        {"rgb-raw", "-compress None"},
        {"rgb-rle", "-compress RLE"},
        {"grey-raw", "-colorspace Gray -compress None"},
        {"grey-rle", "-colorspace Gray -compress RLE"},
        {"indexed", "-type Palette -compress None"},
        {"indexed-rle", "-type Palette -compress RLE"},
        {"rgb16-rle", "-depth 16 -compress RLE"},
        {"rgb16-raw", "-depth 16 -compress None"},
        {"grey16-rle", "-colorspace Gray -depth 16 -compress RLE", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path psd = dir / (std::string(c.name) + ".psd");
        int status = 0;
        Shell("convert " + source + " " + c.options + " " + Quote(psd), &status);
        ASSERT_EQ(status, 0);
        CTiledImage image;
        const ImageLoadResult r = Load(psd, image);
        EXPECT_EQ(r.type, kFileTypePsd);
        ASSERT_EQ(image.m_nWidth, 61);
        ASSERT_EQ(image.m_nHeight, 37);
        // Grey, indexed and 16-bit documents also have to arrive as 24-bit images.
        EXPECT_EQ(image.m_nBits, 24);
        // ImageMagick does not read back its own indexed documents: their
        // colours are the source's, which has fewer than 256.
        const bool indexed = std::string(c.name).starts_with("indexed");
        EXPECT_LE(MaxDifference(ImageRgb(image), MagickRgb(indexed ? dir / "in.ppm" : psd)),
                  c.tolerance);
    }
}

TEST(PsdFile, ReadFromLayersTakesTheFirstLayerAtItsPlace) {
    TempDir dir;
    // Two layers, a cyan one and a red one, over a grey composite.
    const std::string layered = Quote(dir / "layered.psd");
    int status = 0;
    // The flattened copy is inserted at index 0 because a PSD keeps its composite there and the
    // layers after it. The blue layer covers x 10 to 39 and y 5 to 24, the red one x 40 to 49 and
    // y 25 to 34, so they do not overlap.
    Shell(
        "convert \\( -size 30x20 xc:'rgb(0,160,230)' -repage 60x40+10+5 \\) "
        "\\( -size 10x10 xc:'rgb(230,20,20)' -repage 60x40+40+25 \\) "
        "\\( -clone 0--1 -background 'rgb(120,120,120)' -flatten \\) -insert 0 -depth 8 "
        "-compress RLE " +
            layered,
        &status);
    ASSERT_EQ(status, 0);
    // Index 2 exists only if the composite and both layers were written; a flattened file would
    // make the rest of the test meaningless.
    ASSERT_NE(Shell("identify " + layered).find("layered.psd[2]"), std::string::npos)
        << "a document with two layers";
    // The first layer alone on white, at its place.
    Shell(
        "convert -size 60x40 xc:white \\( -size 30x20 xc:'rgb(0,160,230)' \\) "
        "-geometry +10+5 -composite " +
        Quote(dir / "first.ppm"));
    // The run-length file goes first as it already exists; the raw one is converted from it.
    for (const bool rle : {true, false}) {
        SCOPED_TRACE(rle ? "run-length" : "raw");
        const auto file = dir / (rle ? "layered.psd" : "layered-raw.psd");
        if (!rle) {
            Shell("convert " + layered + " -compress None " + Quote(file), &status);
            ASSERT_EQ(status, 0);
        }
        CImageFile codec;
        codec.m_bShowProgress = 0;
        CTiledImage image;
        CPsdReader reader;
        reader.Reset();
        ASSERT_EQ(reader.ReadFromLayers(codec, file, image, false), 0);
        // The pixels are compared after Free, so the image must not depend on buffers the reader
        // releases here.
        reader.Free();
        ASSERT_EQ(image.m_nWidth, 60);
        ASSERT_EQ(image.m_nHeight, 40);
        // A reader that fell back to the composite would leave grey 120 where white is expected,
        // and one that drew the second layer too would leave red at its place.
        EXPECT_EQ(MaxDifference(ImageRgb(image), MagickRgb(dir / "first.ppm")), 0);
    }
    // Without layers the composite is what there is.
    const auto flat = dir / "flat.psd";
    Shell("convert -size 20x10 xc:'rgb(10,200,30)' " + Quote(flat), &status);
    ASSERT_EQ(status, 0);
    CImageFile codec;
    codec.m_bShowProgress = 0;
    CTiledImage image;
    CPsdReader reader;
    reader.Reset();
    ASSERT_EQ(reader.ReadFromLayers(codec, flat, image, false), 0);
    EXPECT_EQ(MaxDifference(ImageRgb(image), MagickRgb(flat)), 0);
}

TEST(PsdFile, CmykAndLabSamplesFollowTheFixedFormulas) {
    TempDir dir;
    struct Case {
        int mode;
        int channels;
        std::vector<BYTE> samples;  // one per channel
        BYTE expected;
    };
    // CMYK samples are stored inverted, 255 meaning no ink. In Lab, 128 is the zero of a and b.
    // Each case comes out neutral, so one expected byte serves for red, green and blue.
    const Case cases[] = {
        {4, 4, {255, 255, 255, 255}, 253},  // no ink at all
        {9, 3, {255, 128, 128}, 253},       // L 99, a = b = 0
        {9, 3, {0, 128, 128}, 0},           // black
        {4, 4, {0, 0, 0, 0}, 0},            // full ink
        {7, 3, {255, 255, 255}, 254},       // raw multichannel: three inks, no black
        {7, 4, {255, 255, 255, 255}, 253},  // the fourth channel is black
    };
    for (const Case& c : cases) {
        PsdBuilder b;
        b.mode = c.mode;
        b.channels = c.channels;
        b.data = c.samples;
        WriteBytes(dir / "v.psd", b.Bytes());
        CTiledImage image;
        Load(dir / "v.psd", image);
        EXPECT_EQ(Pixel(image, 0, 0), std::vector<BYTE>(3, c.expected)) << c.mode;
    }
    int r = 0;
    int g = 0;
    int bl = 0;
    PsdLabToRgb(100, 0, 0, r, g, bl);
    // The results are not confined to a byte. Cast straight to BYTE, 256 would wrap to 0 and turn
    // white into black, so a caller has to clamp first.
    EXPECT_EQ(r, 256);
    EXPECT_EQ(g, 256);
    EXPECT_EQ(bl, 255);
}

TEST(PsdFile, ResolutionResourceGivesTheDpiElseNinetySix) {
    TempDir dir;
    // Here 0 stands for a document without the resource, not for a resource that says 0 dpi.
    for (const int dpi : {300, 0}) {
        PsdBuilder b;
        if (dpi != 0) {
            b.Resolution(dpi);
        }
        b.data = {10, 20, 30};
        WriteBytes(dir / "r.psd", b.Bytes());
        CTiledImage image;
        Load(dir / "r.psd", image);
        EXPECT_EQ(image.m_nDpi, dpi != 0 ? 300 : 96);
        // Pixels per metre are dpi / 0.0254, rounded: 300 gives 11811.02 and so 11811, 96 gives
        // 3779.53 and so 3780.
        EXPECT_EQ(image.m_pBitmapInfo->bmiHeader.biXPelsPerMeter, dpi != 0 ? 11811 : 3780);
        EXPECT_EQ(Pixel(image, 0, 0), (std::vector<BYTE>{10, 20, 30}));
    }
}

TEST(PsdFile, PrintLayoutLoadOfALargeRawFileTakesEverySixthRowAndColumn) {
    TempDir dir;
    PsdBuilder b;
    b.width = 6000;
    b.height = 4000;
    // With data left empty the bytes end at the compression field, so head.size() is the offset of
    // the first red sample.
    const std::vector<BYTE> head = b.Bytes();
    const std::filesystem::path path = dir / "big.psd";
    WriteBytes(path, head);
    const std::uint64_t plane = 6000ull * 4000ull;
    // Growing the file fills it with zeros, which makes 72,000,000 bytes of black planes without
    // building them in memory.
    std::filesystem::resize_file(path, head.size() + 3 * plane);
    {
        // Red of pixel (6, 12) and green of pixel (5, 6), which is skipped.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // A sample lies at plane start + row * 6000 + column. The stream is opened for input as
        // well because output alone would truncate the file, and the enclosing block closes it
        // before the load.
        f.seekp(static_cast<std::streamoff>(head.size() + 12 * 6000 + 6));
        f.put(static_cast<char>(200));
        f.seekp(static_cast<std::streamoff>(head.size() + plane + 6 * 6000 + 5));
        f.put(static_cast<char>(100));
    }
    g_rasterLoadLimit = 2;
    ImageFileOptions keep;
    keep.keepRaster = true;
    CTiledImage image;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    std::unique_ptr<CRasterImage> raster;
    const ImageLoadResult r = codec.LoadImage(path, image, &raster, 0, keep);
    // The limit is a global, so it is put back before any check can leave the test.
    g_rasterLoadLimit = 0;
    EXPECT_EQ(r.reduction, 6);
    EXPECT_EQ(r.fullWidth, 6000);
    ASSERT_EQ(image.m_nWidth, 1000);
    // 4000 / 6 is 666.67; the incomplete last step gives no row.
    ASSERT_EQ(image.m_nHeight, 666);
    // Source pixel (6, 12) lands on (6 / 6, 12 / 6) = (1, 2). Row 6 is taken as well, but column 5
    // is not a multiple of 6, so the green sample must show nowhere; averaging instead of skipping
    // would tint a pixel.
    EXPECT_EQ(Pixel(image, 1, 2), (std::vector<BYTE>{200, 0, 0}));
    EXPECT_EQ(Pixel(image, 1, 1), (std::vector<BYTE>{0, 0, 0}));
}

TEST(PsdFile, DamagedDocumentsEndInTheirErrors) {
    TempDir dir;
    struct Case {
        const char* name;
        PsdBuilder doc;
        int error;
    };
    std::vector<Case> cases;
    {
        PsdBuilder b;
        b.version = 2;
        b.data = {1, 2, 3};
        cases.push_back({"version 2", b, Error::kPlainText});
    }
    {
        PsdBuilder b;
        // One more than the 30000 pixels the format allows per side.
        b.width = 30001;
        cases.push_back({"too wide", b, kErrFileBadData});
    }
    {
        PsdBuilder b;
        // Read as a signed 32-bit number this is -2147483648, which a check against the upper
        // limit alone would let through.
        b.width = 0x80000000u;
        cases.push_back({"negative width", b, kErrFileBadData});
    }
    {
        PsdBuilder b;
        // The format allows 1 to 56 channels.
        b.channels = 57;
        cases.push_back({"57 channels", b, kErrFileBadData});
    }
    {
        PsdBuilder b;
        b.channels = 2;  // RGB needs three
        cases.push_back({"too few channels", b, kErrFileBadData});
    }
    {
        PsdBuilder b;
        b.mode = 2;
        b.channels = 1;
        b.data = {0};
        cases.push_back({"indexed without a table", b, kErrFileBadData});
    }
    {
        PsdBuilder b;
        b.compression = 2;
        cases.push_back({"zip", b, Error::kPlainText});
    }
    {
        PsdBuilder b;
        b.depth = 1;
        b.mode = 0;
        b.channels = 1;
        cases.push_back({"bitmap", b, Error::kPlainText});
    }
    {
        // A literal run of 5 bytes in a row of 4.
        PsdBuilder b;
        b.width = 4;
        b.compression = 1;
        // Three row counts of 6, one per channel, then the first row's packet. Header 4 means 4 +
        // 1 = 5 literal bytes, and with the header that is the promised 6, so the count is
        // consistent and only the row width is exceeded.
        b.data = {0, 6, 0, 6, 0, 6, 4, 1, 2, 3, 4, 5};
        cases.push_back({"run past its row", b, kErrNotSupportFormat});
    }
    {
        // A repeat run of 9 in a row of 4.
        PsdBuilder b;
        b.width = 4;
        b.compression = 1;
        // A header above 128 repeats the next byte 257 - header times: 257 - 0xF8 (248) = 9.
        b.data = {0, 2, 0, 2, 0, 2, 0xF8, 7};
        cases.push_back({"repeat past its row", b, kErrNotSupportFormat});
    }
    {
        PsdBuilder b;
        b.width = 4;
        b.compression = 1;
        // 257 - 0xFD (253) = 4 copies would fill the row exactly, but the byte to repeat is
        // missing although the count promises 2.
        b.data = {0, 2, 0, 2, 0, 2, 0xFD};
        cases.push_back({"truncated runs", b, kErrNotSupportFormat});
    }
    {
        // 30000 x 30000 claimed by a few bytes of run-length data.
        PsdBuilder b;
        b.width = 30000;
        b.height = 30000;
        b.compression = 1;
        // The row counts alone would take 3 * 30000 * 2 = 180,000 bytes and only 2 are there. The
        // pixels claimed come to 2.7 GB at three bytes each.
        b.data = {0xFF, 0};
        cases.push_back({"huge claim", b, kErrFileBadData});
    }
    for (const Case& c : cases) {
        WriteBytes(dir / "bad.psd", c.doc.Bytes());
        CTiledImage image;
        EXPECT_EQ(ErrorOf([&] { Load(dir / "bad.psd", image); }), c.error) << c.name;
    }
    // The header text is the stage's.
    PsdBuilder b;
    b.version = 2;
    WriteBytes(dir / "bad.psd", b.Bytes());
    try {
        CTiledImage image;
        Load(dir / "bad.psd", image);
        // Reached only if Load returned without throwing.
        FAIL();
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.Text(), "Failed in Read Header!");
    }
    // The reader has no information side.
    CImageFile codec;
    EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / "bad.psd", 0); }), kErrNotSupportFormat);
}

TEST(PsdFile, RunLengthRowsOfSixteenBitsAreTwiceTheWidth) {
    TempDir dir;
    PsdBuilder b;
    b.mode = 1;
    b.channels = 1;
    b.depth = 16;
    b.width = 2;
    b.height = 1;
    b.compression = 1;
    // One row: a literal run of 4 bytes, two big-endian samples.
    b.data = {0, 5, 3, 0x12, 0x34, 0xAB, 0xCD};
    WriteBytes(dir / "g16.psd", b.Bytes());
    CTiledImage image;
    Load(dir / "g16.psd", image);
    EXPECT_EQ(Pixel(image, 0, 0), std::vector<BYTE>(3, 0x12));
    EXPECT_EQ(Pixel(image, 1, 0), std::vector<BYTE>(3, 0xAB));
}

}  // namespace
}  // namespace orv::test
