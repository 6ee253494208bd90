// JPEG reading and writing: files made by ImageMagick decode as it decodes
// them, markers give the profile and the resolution, damaged files fail
// cleanly, and the writers' files open elsewhere and carry their tail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ImageIoTestSupport.h"
#include "color/ColorManager.h"
#include "imageio/formats/JpegFormat.h"
#include "support/ScriptedJpegPrompt.h"

namespace orv::test {
namespace {

const char* kSrgb = "/usr/share/color/icc/ghostscript/srgb.icc";
// The payload opens with 12 bytes of identifier, counting its closing zero, then one byte for the
// sequence number and one for the count.
constexpr std::size_t kIccHeaderForTest = 14;

// Builds one marker segment: 0xFF, the code, a big-endian length and the payload. The length
// counts its own two bytes but not the two before it, so a payload of 14 bytes gives 00 10. The
// field has 16 bits, so the payload may hold at most 65533 bytes.
std::vector<BYTE> Marker(int code, const std::vector<BYTE>& payload) {
    std::vector<BYTE> m = {0xFF, static_cast<BYTE>(code),
                           static_cast<BYTE>((payload.size() + 2) >> 8),
                           static_cast<BYTE>(payload.size() + 2)};
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Builds an APP2 segment that carries one part of a profile. Nothing is checked here: a sequence
// of 0, a repeated one or a wrong count goes into the file as given, which the refusal cases need.
std::vector<BYTE> IccMarker(int sequence, int count, std::span<const BYTE> part) {
    std::vector<BYTE> payload(kIccHeaderForTest, 0);
    // Twelve bytes copy the eleven letters and the terminating zero, which belongs to the
    // identifier.
    std::memcpy(payload.data(), "ICC_PROFILE", 12);
    payload[12] = static_cast<BYTE>(sequence);
    payload[13] = static_cast<BYTE>(count);
    payload.insert(payload.end(), part.begin(), part.end());
    return Marker(0xE2, payload);
}

// The markers go straight after the start-of-image marker.
void InsertAfterSoi(const std::filesystem::path& file, const std::vector<std::vector<BYTE>>& add) {
    std::vector<BYTE> bytes = ReadBytes(file);
    // The file must hold at least these two bytes. The added segments come before the JFIF
    // segment, so the fixed offsets of the unit and the density no longer hold in a file changed
    // here.
    std::vector<BYTE> out(bytes.begin(), bytes.begin() + 2);
    for (const auto& m : add) {
        out.insert(out.end(), m.begin(), m.end());
    }
    out.insert(out.end(), bytes.begin() + 2, bytes.end());
    WriteBytes(file, out);
}

// Builds an APP13 segment with a single resolution resource. The value is 16.16 fixed point, so
// 300 dots per inch is 300 << 16. The size written into the resource can differ from the 16 bytes
// that really follow, which lets a test claim more data than the marker has.
std::vector<BYTE> PhotoshopResolution(std::uint32_t fixed, std::uint32_t declaredSize = 16) {
    std::vector<BYTE> p(14, 0);
    std::memcpy(p.data(), "Photoshop 3.0", 14);
    // The resource signature, the id 0x03ED and two zero bytes for an empty name padded to an even
    // length.
    const BYTE res[] = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0};
    p.insert(p.end(), std::begin(res), std::end(res));
    // Numbers go in high byte first: the default size of 16 becomes 00 00 00 10.
    for (int s = 24; s >= 0; s -= 8) {
        p.push_back(static_cast<BYTE>(declaredSize >> s));
    }
    // The horizontal and the vertical resolution have the same layout, four bytes of value and
    // four of units, so two rounds give the 16 bytes of the default size.
    for (int twice = 0; twice < 2; ++twice) {
        for (int s = 24; s >= 0; s -= 8) {
            p.push_back(static_cast<BYTE>(fixed >> s));
        }
        const BYTE units[] = {0, 1, 0, 1};
        p.insert(p.end(), std::begin(units), std::end(units));
    }
    return Marker(0xED, p);
}

// Gives each test a fresh directory with the same picture three ways: in memory, as a PPM for
// ImageMagick to read, and as rgb.jpg, which the tests copy and patch. At 97 x 70 neither side is
// a multiple of 8, so the last column and row of blocks are only partly used.
class Jpeg : public ::testing::Test {
protected:
    void SetUp() override {
        g_colorManager.LoadSettings();
        // A fatal failure here keeps the test body from running, so a missing colour setup does
        // not show up as wrong pixels.
        ASSERT_TRUE(g_colorManager.IsReady());
        MakePattern(source, 97, 70, 24);
        WritePpm(dir / "src.ppm", source);
        MakeJpeg("rgb.jpg", "-quality 90");
    }

    // Lets ImageMagick turn src.ppm into a JPEG. The options go into the command unquoted, so that
    // one string can hold several arguments.
    std::filesystem::path MakeJpeg(const std::string& name, const std::string& options) {
        int status = 0;
        Shell("convert " + Quote(dir / "src.ppm") + " " + options + " " + Quote(dir / name),
              &status);
        // ASSERT_EQ would need a function returning void, so a failed conversion is only recorded
        // and the path is still returned.
        EXPECT_EQ(status, 0) << options;
        return dir / name;
    }

    TempDir dir;
    // Tests may change this image, since the fixture is built anew for each of them.
    CTiledImage source;
};

TEST_F(Jpeg, MagickMadeFilesDecodeAsMagickDecodesThem) {
    // The cases vary what the decoder has to handle: quality, halved chroma, a single component,
    // several scans, and extra metadata or a colour profile in front of the picture.
    const struct {
        const char* name;
        std::string options;
    } cases[] = {
        {"q90.jpg", "-quality 90"},
        {"q40.jpg", "-quality 40 -sampling-factor 2x2"},
        {"grey.jpg", "-colorspace Gray"},
        {"progressive.jpg", "-interlace Plane"},
        {"exif.jpg", "-quality 80 -set exif:Software x"},
        {"profile.jpg", std::string("-profile ") + kSrgb},
    };
    for (const auto& c : cases) {
        const auto file = MakeJpeg(c.name, c.options);
        const std::vector<BYTE> magick = MagickRgb(file);
        CTiledImage editor;
        EXPECT_EQ(Load(file, editor).type, kFileTypeJpeg);
        // The comparison is exact, without a tolerance, so a different rounding or another way of
        // upsampling chroma would already fail.
        EXPECT_EQ(ImageRgb(editor), magick) << c.name;
        EXPECT_EQ(editor.m_nBits, std::string(c.name) == "grey.jpg" ? 8 : 24) << c.name;

        // The same file goes through the second path, which hands out a raster beside the editor
        // image. Both results must match the direct load.
        ImageFileOptions keep;
        keep.keepRaster = true;
        // The limit is a global that another test lowers to 1, so each test that keeps a raster
        // sets it first. At 10 this small picture has to arrive unreduced, or the sizes below
        // would differ.
        g_rasterLoadLimit = 10;
        CTiledImage viaRaster;
        std::unique_ptr<CRasterImage> raster;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.LoadImage(file, viaRaster, &raster, 0, keep);
        ASSERT_TRUE(raster);
        EXPECT_EQ(ImageRgb(viaRaster), magick) << c.name;
        std::vector<BYTE> rasterRgb;
        for (int y = 0; y < raster->Height(); ++y) {
            for (int x = 0; x < raster->Width(); ++x) {
                // Room for four channels, of which the first three are compared, in red, green,
                // blue order.
                BYTE px[4];
                raster->GetPixel(x, y, px);
                rasterRgb.insert(rasterRgb.end(), px, px + 3);
            }
        }
        EXPECT_EQ(rasterRgb, magick) << c.name;
    }
}

// A reduced raster keeps every f-th row and column; the rows between are
// skipped, and those kept must still be the rows a full decode gives, also
// where chroma is upsampled across the skipped rows and in progressive files.
TEST_F(Jpeg, ReducedRasterRowsAreThoseOfAFullDecode) {
    CTiledImage big;
    MakePattern(big, 2400, 1600, 24);
    WritePpm(dir / "big.ppm", big);
    for (const std::string options :
         {"-quality 85 -sampling-factor 2x2", "-quality 90 -interlace Plane"}) {
        const auto file = dir / "big.jpg";
        int status = 0;
        Shell("convert " + Quote(dir / "big.ppm") + " " + options + " " + Quote(file), &status);
        ASSERT_EQ(status, 0) << options;
        const std::vector<BYTE> magick = MagickRgb(file);
        ASSERT_EQ(magick.size(), 2400u * 1600 * 3);

        ImageFileOptions keep;
        keep.keepRaster = true;
        // Lowering the limit is what forces the reduction here; no option asks for it.
        g_rasterLoadLimit = 1;
        CTiledImage reduced;
        std::unique_ptr<CRasterImage> raster;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        const ImageLoadResult r = codec.LoadImage(file, reduced, &raster, 0, keep);
        // With a factor of 3, 2400 columns become 800. The 1600 rows become 533, since 1600 / 3
        // leaves a remainder of 1 and the incomplete last group gives no row.
        ASSERT_EQ(r.reduction, 3) << options;
        ASSERT_EQ(reduced.m_nWidth, 800);
        ASSERT_EQ(reduced.m_nHeight, 533);
        std::vector<BYTE> expected;
        for (int y = 0; y < 533; ++y) {
            for (int x = 0; x < 800; ++x) {
                // Byte offset in the full decode of the pixel that must survive at x, y. For x =
                // 2, y = 1 it is (3 * 2400 + 6) * 3 = 21618, the pixel in column 6 of row 3.
                const auto at = (static_cast<std::size_t>(y) * 3 * 2400 + x * 3u) * 3;
                expected.insert(expected.end(), magick.begin() + static_cast<std::ptrdiff_t>(at),
                                magick.begin() + static_cast<std::ptrdiff_t>(at + 3));
            }
        }
        EXPECT_EQ(ImageRgb(reduced), expected) << options;
    }
    // The limit outlives the test, so it goes back to the value the other tests work with.
    g_rasterLoadLimit = 10;
}

TEST_F(Jpeg, CmykKeepsItsInkOnEveryPathAndShowsPositive) {
    const auto file = MakeJpeg("cmyk.jpg", "-colorspace CMYK -quality 95");
    // Raw CMYK from ImageMagick is the reference: four bytes per pixel and no header, 27160 bytes
    // for 97 x 70.
    const std::string cmyk = Shell("convert " + Quote(file) + " cmyk:- 2>/dev/null");
    ASSERT_EQ(cmyk.size(), 97u * 70 * 4);

    CImageFile converter;
    converter.m_bShowProgress = 0;
    converter.ConvertJpegToXjt(file, dir / "cmyk.xjt");
    CImageFile xjt;
    // The rectangle names its last column and row, not its size, so 96 and 69 take in the whole
    // picture.
    const auto rect = xjt.LoadRaster(dir / "cmyk.xjt", 0, 0, 96, 69);
    // The pixels are compared after the file is closed, so the returned raster must not depend on
    // the open file.
    xjt.CloseXjt();
    ASSERT_EQ(rect->Channels(), 4);
    // One comparison over the whole block also requires rows packed without padding. Inverted ink
    // would fail here.
    EXPECT_EQ(std::memcmp(rect->Pixels(), cmyk.data(), cmyk.size()), 0);

    ImageFileOptions keep;
    keep.keepRaster = true;
    g_rasterLoadLimit = 10;
    CTiledImage viaRaster;
    std::unique_ptr<CRasterImage> raster;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.LoadImage(file, viaRaster, &raster, 0, keep);
    // The kept raster must hold the ink itself, not the colours shown for it.
    EXPECT_EQ(std::memcmp(raster->Pixels(), cmyk.data(), cmyk.size()), 0);

    // The editor converts the same ink through the same engine, in R, G, B order.
    CTiledImage editor;
    Load(file, editor);
    EXPECT_EQ(ImageRgb(editor), ImageRgb(viaRaster));
    // A negative would be far from the picture it was made from.
    const std::vector<BYTE> original = ImageRgb(source);
    const std::vector<BYTE> shown = ImageRgb(editor);
    double sum = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The casts to int let the difference go below zero before its absolute value is taken.
        sum += std::abs(static_cast<int>(shown[i]) - static_cast<int>(original[i]));
    }
    // The mean difference per channel on a scale of 0 to 255. The way through CMYK and back is not
    // exact, so the bound is loose.
    EXPECT_LT(sum / static_cast<double>(shown.size()), 40.0);
}

TEST_F(Jpeg, ResolutionFromDensityAndPhotoshopResource) {
    // Unit 2 counts dots per centimetre: 28 * 2.54 = 71.12, cut to 71. Unit 1 is dots per inch,
    // where 0 and 6000 are out of range and become 300. With unit 0 the number is taken as dots
    // per inch as it stands, so 96 stays 96.
    const struct {
        int unit;
        int density;
        int dpi;
    } cases[] = {{2, 28, 71}, {1, 0, 300}, {1, 6000, 300}, {1, 150, 150}, {0, 96, 96}};
    for (const auto& c : cases) {
        const auto file = dir / "density.jpg";
        // Each round starts again from the untouched rgb.jpg, under the same name.
        std::filesystem::copy_file(dir / "rgb.jpg", file,
                                   std::filesystem::copy_options::overwrite_existing);
        // The JFIF segment ImageMagick writes first: unit at 13, density at 14.
        std::vector<BYTE> bytes = ReadBytes(file);
        // The patch below writes to fixed offsets, so the test stops if the JFIF segment is not
        // directly behind the start marker.
        ASSERT_EQ(std::memcmp(bytes.data() + 6, "JFIF", 4), 0);
        bytes[13] = static_cast<BYTE>(c.unit);
        // The density is stored high byte first: 6000 is 0x1770, written as 17 70. Only the
        // horizontal value is patched.
        bytes[14] = static_cast<BYTE>(c.density >> 8);
        bytes[15] = static_cast<BYTE>(c.density);
        WriteBytes(file, bytes);
        CImageFile info;
        // The header reader and the full load are separate ways to the resolution and must agree
        // on these cases.
        info.ReadInfo(file, 0);
        EXPECT_EQ(info.m_nDpi, c.dpi) << c.density;
        CTiledImage image;
        Load(file, image);
        EXPECT_EQ(image.m_nDpi, c.dpi) << c.density;
    }
    // ImageMagick's own pixels-per-centimetre file.
    CTiledImage cm;
    Load(MakeJpeg("cm.jpg", "-density 28 -units PixelsPerCentimeter"), cm);
    EXPECT_EQ(cm.m_nDpi, 71);

    // 299.9 dpi in the Photoshop resource wins over the JFIF density, truncated.
    const auto ps = dir / "ps.jpg";
    std::filesystem::copy_file(dir / "rgb.jpg", ps);
    // 299.9 * 65536 is cut to 19654246. Its upper 16 bits are 299, and the fraction of about 0.9
    // is dropped, not rounded up.
    InsertAfterSoi(ps, {PhotoshopResolution(static_cast<std::uint32_t>(299.9 * 65536))});
    CTiledImage image;
    Load(ps, image);
    EXPECT_EQ(image.m_nDpi, 299);
    // The information reader does not look at the resource (ImageMagick's
    // JFIF segment says 1 dot per unknown unit).
    CImageFile info;
    info.ReadInfo(ps, 0);
    EXPECT_EQ(info.m_nDpi, 1);

    // A resource claiming more bytes than its marker holds is not read.
    const auto forged = dir / "forged.jpg";
    std::filesystem::copy_file(dir / "rgb.jpg", forged);
    // The value itself is a plausible 150, so reading the resource in spite of its size would show
    // as 150. The expected 300 is what the editor puts in place of the JFIF density of 1.
    InsertAfterSoi(forged, {PhotoshopResolution(150u << 16, 0x7FFFFFF0)});
    CTiledImage other;
    Load(forged, other);
    EXPECT_EQ(other.m_nDpi, 300);
}

TEST_F(Jpeg, ProfileSplitOverMarkersIsReassembledInSequenceOrder) {
    const std::vector<BYTE> profile = ReadBytes(kSrgb);
    ASSERT_GT(profile.size(), 300u);
    // The last part takes the remainder of the division: 301 bytes would split into 100, 100 and
    // 101.
    const std::size_t third = profile.size() / 3;
    // The parts are views into profile, which must stay alive until IccMarker has copied them.
    const std::span<const BYTE> all(profile);
    const auto p1 = all.subspan(0, third);
    const auto p2 = all.subspan(third, third);
    const auto p3 = all.subspan(2 * third);
    // Only a complete set counts: each number from 1 to the count once, with the same count in
    // every marker. Otherwise the whole profile is dropped and no partial one is passed on, while
    // the picture still converts.
    const struct {
        const char* name;
        std::vector<std::vector<BYTE>> markers;
        bool found;
    } cases[] = {
        {"out-of-order", {IccMarker(2, 3, p2), IccMarker(3, 3, p3), IccMarker(1, 3, p1)}, true},
        {"duplicate", {IccMarker(2, 3, p2), IccMarker(2, 3, p3), IccMarker(1, 3, p1)}, false},
        {"missing", {IccMarker(3, 3, p3), IccMarker(1, 3, p1)}, false},
        {"counts differ", {IccMarker(2, 3, p2), IccMarker(3, 4, p3), IccMarker(1, 3, p1)}, false},
        {"sequence zero", {IccMarker(0, 3, p2), IccMarker(3, 3, p3), IccMarker(1, 3, p1)}, false},
    };
    for (const auto& c : cases) {
        const auto file = dir / (std::string(c.name) + ".jpg");
        std::filesystem::copy_file(dir / "rgb.jpg", file);
        InsertAfterSoi(file, c.markers);
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.ConvertJpegToXjt(file, dir / "out.xjt");
        CImageFile xjt;
        xjt.ReadXjtInfo(dir / "out.xjt");
        if (!c.found) {
            // Without a profile the pixel data starts directly after the header, at 4148.
            EXPECT_EQ(xjt.m_rasterHeader.profileLength, 0) << c.name;
            EXPECT_EQ(xjt.m_rasterHeader.dataOffset, 4148) << c.name;
            continue;
        }
        ASSERT_EQ(xjt.m_rasterHeader.profileLength, static_cast<std::int32_t>(profile.size()));
        const std::vector<BYTE> written = ReadBytes(dir / "out.xjt");
        // A profile takes the place right behind the header, so its bytes are cut out from 4148
        // on. cmp then checks both the length and the content against the installed file.
        WriteBytes(dir / "profile.icc",
                   std::vector<BYTE>(written.begin() + 4148,
                                     written.begin() + 4148 + static_cast<long>(profile.size())));
        // Starting at -1 makes the check fail if the command never sets a status.
        int status = -1;
        Shell("cmp -s " + Quote(dir / "profile.icc") + " " + kSrgb, &status);
        EXPECT_EQ(status, 0) << c.name;
    }
}

// The factor comes from the reduced load itself: 3000 / 29 is 103.4, so 103 rows and columns
// remain. The last one kept is number 102 * 29 = 2958 of the original.
TEST_F(Jpeg, ReducedLoadKeepsEveryTwentyNinthRowAndColumn) {
    int status = 0;
    Shell("convert -size 3000x3000 gradient:red-blue -quality 85 " + Quote(dir / "big.jpg"),
          &status);
    ASSERT_EQ(status, 0);
    ImageFileOptions reduced;
    reduced.reducedLoad = true;
    CTiledImage image;
    const ImageLoadResult r = Load(dir / "big.jpg", image, reduced);
    EXPECT_EQ(r.reduction, 29);
    EXPECT_EQ(r.fullWidth, 3000);
    EXPECT_EQ(image.m_nWidth, 103);
    EXPECT_EQ(image.m_nHeight, 103);
    const std::string full = Shell("convert " + Quote(dir / "big.jpg") + " rgb:- 2>/dev/null");
    ASSERT_EQ(full.size(), 3000u * 3000 * 3);
    // Samples the first, second, a middle and the last row, with the column varied by y % 7. For y
    // = 50 that is column 1, which stands for row 1450 and column 29 of the full picture.
    for (int y : {0, 1, 50, 102}) {
        const std::uint32_t c = image.GetPixelColor(y % 7, y);
        const std::size_t at = (static_cast<std::size_t>(y) * 29 * 3000 + (y % 7) * 29) * 3;
        // GetPixelColor has red in bits 16 to 23 and blue in the lowest byte, while the raw file
        // begins each pixel with red.
        EXPECT_EQ(static_cast<BYTE>(c >> 16), static_cast<BYTE>(full[at])) << y;
        EXPECT_EQ(static_cast<BYTE>(c), static_cast<BYTE>(full[at + 2])) << y;
    }
    // A raster load replaces an out-of-range resolution by 72, the editor's by 300.
    std::vector<BYTE> bytes = ReadBytes(dir / "rgb.jpg");
    // Unit 1 with a density of 5, which is too low for either kind of load.
    bytes[13] = 1;
    bytes[14] = 0;
    bytes[15] = 5;
    WriteBytes(dir / "dpi5.jpg", bytes);
    CTiledImage editor;
    Load(dir / "dpi5.jpg", editor);
    EXPECT_EQ(editor.m_nDpi, 300);
    CTiledImage preview;
    Load(dir / "dpi5.jpg", preview, reduced);
    EXPECT_EQ(preview.m_nDpi, 72);
}

TEST_F(Jpeg, DamagedFilesEndInTheirErrorAndTheNextLoadWorks) {
    const std::vector<BYTE> good = ReadBytes(dir / "rgb.jpg");
    // The entropy-coded data starts after the start-of-scan segment.
    std::size_t sos = 0;
    // Byte 2 is the first after the start marker. The search stops at the first FF DA, and the
    // assertion below guards the offsets computed from it.
    for (std::size_t i = 2; i + 1 < good.size(); ++i) {
        if (good[i] == 0xFF && good[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    }
    ASSERT_GT(sos, 0u);
    // Two bytes of marker plus the segment length, which counts itself: a length of 12 puts the
    // data at sos + 14.
    const std::size_t scan = sos + 2 + (good[sos + 2] << 8 | good[sos + 3]);
    std::vector<BYTE> corrupt = good;
    // A frame header in the middle of the scan: the decoder cannot go on.
    const BYTE frame[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03,
                          0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    // The bytes are overwritten, not inserted, so the file keeps its size. Everything before the
    // scan stays intact, which is why ReadInfo still accepts this file.
    std::memcpy(corrupt.data() + scan + 40, frame, sizeof frame);
    WriteBytes(dir / "entropy.jpg", corrupt);
    std::vector<BYTE> header = good;
    // Ends the file 40 bytes before the start-of-scan marker, so the headers are incomplete and
    // there is no picture data.
    header.resize(sos - 40);
    WriteBytes(dir / "header.jpg", header);
    WriteBytes(dir / "notjpeg.jpg", std::vector<BYTE>{'G', 'I', 'F', '8', '9', 'a'});
    WriteBytes(dir / "soi.jpg", std::vector<BYTE>{0xFF, 0xD8});
    // A frame header claiming 60000 x 60000 pixels in a file of a few kilobytes.
    std::vector<BYTE> huge = good;
    for (std::size_t i = 2; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // Height is at offsets 5 and 6 from the marker and width at 7 and 8, high byte first:
            // 0xEA60 is 60000. Three bytes per pixel would make 10.8 GB, so the load has to end in
            // an error.
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    }
    WriteBytes(dir / "huge.jpg", huge);
    std::vector<BYTE> truncated = good;
    truncated.resize(good.size() / 2);
    WriteBytes(dir / "truncated.jpg", truncated);

    // One codec object serves all the files on purpose: anything a failed load left behind in it
    // would disturb the good load that follows.
    CImageFile codec;
    codec.m_bShowProgress = 0;
    for (const char* name : {"entropy.jpg", "header.jpg", "notjpeg.jpg", "soi.jpg", "huge.jpg"}) {
        for (const bool reduced : {false, true}) {
            ImageFileOptions o;
            o.reducedLoad = reduced;
            CTiledImage image;
            EXPECT_EQ(ErrorOf([&] { codec.LoadImage(dir / name, image, nullptr, 0, o); }),
                      kErrFileBadData)
                << name;
            CTiledImage next;
            EXPECT_EQ(ErrorOf([&] { codec.LoadImage(dir / "rgb.jpg", next, nullptr, 0, o); }), 0);
            EXPECT_EQ(next.m_nWidth, reduced ? 97 : 97);
        }
        // ReadInfo needs only the headers. The files damaged in the scan or in the claimed size
        // therefore pass, while the other three fail.
        EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / name, 0); }),
                  std::string(name) == "entropy.jpg" || std::string(name) == "huge.jpg"
                      ? 0
                      : kErrFileBadData)
            << name;
        EXPECT_EQ(ErrorOf([&] { codec.ConvertJpegToXjt(dir / name, dir / "x.xjt"); }),
                  kErrFileBadData)
            << name;
    }
    // A file that ends early loads with what it has.
    CTiledImage half;
    // Unlike the damaged files, half a file is no error: the image has its full 70 rows even
    // though the data ends early.
    EXPECT_EQ(ErrorOf([&] { codec.LoadImage(dir / "truncated.jpg", half, nullptr, 0); }), 0);
    EXPECT_EQ(half.m_nHeight, 70);
    // A file that does not exist gives -2, distinct from the code for bad data.
    EXPECT_EQ(ErrorOf([&] { codec.LoadImage(dir / "none.jpg", half, nullptr, 0); }), -2);
}

TEST_F(Jpeg, WritersSaveWhatMagickReadsWithTheirTail) {
    // Quality 75 loses no more than ImageMagick's own writer at that quality.
    const auto reference = MakeJpeg("ref75.jpg", "-quality 75");
    // These values differ from one another, so that swapped or defaulted attributes show when the
    // file is loaded again.
    source.m_nDpi = 150;
    source.m_nShiftNum = 3;
    source.m_nShiftDen = 7;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.SaveJpegEx(dir / "ours.jpg", source);
    const std::vector<BYTE> original = ImageRgb(source);
    // Mean absolute difference per channel between a file, as ImageMagick decodes it, and the
    // source. The loop is bounded by both sizes, because the EXPECT above it does not stop a
    // mismatch from reaching it.
    auto meanError = [&](const std::filesystem::path& file) {
        const std::vector<BYTE> decoded = MagickRgb(file);
        EXPECT_EQ(decoded.size(), original.size());
        double sum = 0;
        for (std::size_t i = 0; i < decoded.size() && i < original.size(); ++i) {
            sum += std::abs(static_cast<int>(decoded[i]) - static_cast<int>(original[i]));
        }
        return sum / static_cast<double>(original.size());
    };
    // Allows a tenth more than the reference plus half a level: a reference error of 3.0 permits
    // 3.8.
    EXPECT_LE(meanError(dir / "ours.jpg"), meanError(reference) * 1.1 + 0.5);
    EXPECT_EQ(Shell("identify -format '%w %h %x' " + Quote(dir / "ours.jpg")), "97 70 150");

    // The tail: the thumbnail trailer, and the attributes come back on load.
    std::vector<BYTE> bytes = ReadBytes(dir / "ours.jpg");
    ThumbnailTrailer trailer;
    // The trailer is the last 20 bytes of the file. It is copied out because that position need
    // not be aligned for the struct.
    std::memcpy(&trailer, bytes.data() + bytes.size() - 20, 20);
    EXPECT_EQ(trailer.nMagic, kThumbnailMagic);
    EXPECT_EQ(trailer.nWidth, 100);
    EXPECT_EQ(trailer.nHeight, 100);
    CImageFile info;
    info.ReadInfo(dir / "ours.jpg", 0);
    // 100 rows of 300 bytes, three for each pixel, and 8 bytes besides: 30008 in all.
    EXPECT_EQ(info.m_thumbnail.size(), 8u + 100 * 300);
    CTiledImage back;
    Load(dir / "ours.jpg", back);
    EXPECT_EQ(back.m_nShiftNum, 3);
    EXPECT_EQ(back.m_nShiftDen, 7);
    EXPECT_EQ(back.m_nDpi, 150);

    // "No preview image": a bare trailer; a lower quality makes a smaller file.
    ScriptedJpegPrompt bare(JpegCompressionChoice{20, true});
    // The codec gets a bare pointer to a local object, so the prompt must outlive the save that
    // asks it.
    codec.m_pJpegPrompt = &bare;
    codec.SaveJpegEx(dir / "bare.jpg", source);
    EXPECT_EQ(bare.asked, 1);
    bytes = ReadBytes(dir / "bare.jpg");
    // The initialiser leaves the other 16 bytes zero, so the bare trailer must have the magic
    // number and nothing else.
    const BYTE expected[20] = {0x34, 0x12, 0x65, 0x87};
    EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 20, expected, 20), 0);
    EXPECT_LT(bytes.size(), std::filesystem::file_size(dir / "ours.jpg"));
    EXPECT_EQ(MagickRgb(dir / "bare.jpg").size(), 97u * 70 * 3);

    // The buffer writer takes rows of blue, green, red, top row first.
    std::vector<BYTE> pixels;
    for (int y = 0; y < 70; ++y) {
        // Rows are packed at 291 bytes, without padding to a multiple of four.
        std::vector<BYTE> row(97 * 3);
        source.GetRow(row.data(), y);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    codec.m_pJpegPrompt = nullptr;
    // Without a prompt both writers must use the same quality, so the decoded pixels agree
    // exactly. The resolution differs, 300 here against 150, but does not touch them.
    codec.SaveJpeg(dir / "buffer.jpg", pixels, nullptr, 97, 70, 24, 300);
    EXPECT_EQ(MagickRgb(dir / "buffer.jpg"), MagickRgb(dir / "ours.jpg"));

    CTiledImage grey;
    MakePattern(grey, 10, 10, 8);
    // Only 24 bits can be written. The refusal comes without leaving a file behind, as the check
    // below shows.
    EXPECT_EQ(ErrorOf([&] { codec.SaveJpegEx(dir / "grey.jpg", grey); }), kErrTransTo24Bit);
    EXPECT_EQ(ErrorOf([&] { codec.SaveJpeg(dir / "g.jpg", pixels, nullptr, 97, 70, 8, 300); }),
              kErrTransTo24Bit);
    EXPECT_FALSE(std::filesystem::exists(dir / "grey.jpg"));
    // The codec's save dispatch has no JPEG writer.
    EXPECT_EQ(ErrorOf([&] { codec.SaveImage(dir / "x.jpg", source, 0); }), kErrFileType);
}

TEST_F(Jpeg, GreyConvertsToAnIndexedRasterWithAGreyPalette) {
    const auto file = MakeJpeg("grey.jpg", "-colorspace Gray");
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.ConvertJpegToXjt(file, dir / "grey.xjt");
    CImageFile xjt;
    xjt.ReadXjtInfo(dir / "grey.xjt");
    const XjtHeader& h = xjt.m_rasterHeader;
    EXPECT_EQ(h.indexed, 1);
    EXPECT_EQ(h.channels, 3);
    EXPECT_EQ(h.colourFlag, 1);
    // Entry i of the palette is the grey i, so the stored index is also the grey value.
    EXPECT_EQ(h.palette[200][0], 200);
    EXPECT_EQ(h.palette[200][2], 200);
    const std::string grey = Shell("convert " + Quote(file) + " gray:- 2>/dev/null");
    const std::vector<BYTE> written = ReadBytes(dir / "grey.xjt");
    // One byte per pixel right after the header: 4148 + 97 * 70 = 10938. The exact size also rules
    // out a profile or a tail.
    ASSERT_EQ(written.size(), 4148 + grey.size());
    EXPECT_EQ(std::memcmp(written.data() + 4148, grey.data(), grey.size()), 0);
}

TEST(JpegMarkers, PhotoshopWalkStaysInsideItsMarker) {
    const std::vector<BYTE> marker = PhotoshopResolution(300u << 16);
    // Skips the marker, its code and its length, since the view holds the payload alone: 14 + 12 +
    // 16 = 42 bytes.
    const std::span<const BYTE> data(marker.begin() + 4, marker.end());
    const JpegMarkerView view{0xED, data};
    const auto r = ReadPhotoshopResolution(std::span(&view, 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->horizontal, 300);
    // Every shorter marker ends the walk without reading past it.
    for (std::size_t n = 0; n < data.size(); ++n) {
        const JpegMarkerView cut{0xED, data.subspan(0, n)};
        EXPECT_FALSE(ReadPhotoshopResolution(std::span(&cut, 1))) << n;
    }
}

}  // namespace
}  // namespace orv::test
