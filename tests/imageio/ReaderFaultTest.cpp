// Small generated files that landed readers once read wrongly: TIFF tiles of
// the smallest legal size, 1-bit palettes, alpha and orientation, and 1-bit
// PCX palettes. Each must read as ImageMagick reads it, on every path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstring>

#include "ImageIoTestSupport.h"
#include "color/ColorManager.h"
#include "imageio/formats/TiffReader.h"
#include "platform/File.h"

namespace orv::test {
namespace {

// Describes one generated TIFF: WriteTiff turns it into tags and sample data, and SampleAt uses it
// to compute the values. The cases fill it by position, so a new field belongs at the end, with a
// default.
struct TiffShape {
    // Used for the file name and in failure messages. Only the pointer is kept, so the text must
    // outlive the shape.
    const char* name;
    int photometric = PHOTOMETRIC_RGB;
    int bits = 8;
    // Counts the alpha sample too: 4 for RGB with alpha, 2 for grey with alpha.
    int samples = 3;
    bool alpha = false;
    // True stores each sample in a plane of its own, false keeps the samples of a pixel together.
    bool separate = false;
    int tile = 0;  // 0: strips of 5 rows
    int orientation = 1;
    bool palette = false;
};

// The size avoids round numbers. With 16-pixel tiles the last column of tiles holds 5 picture
// pixels and the last row 13; strips of 5 rows end with one of 4; and a 1-bit row ends 5 bits into
// its last byte.
constexpr int kWidth = 37;
constexpr int kHeight = 29;

// Sample s of pixel (x, y), at most 2^bits - 1; alpha runs from 0 to 255.
int SampleAt(const TiffShape& t, int x, int y, int s) {
    const int max = (1 << t.bits) - 1;
    if (t.alpha && s == t.samples - 1) {
        return (x * 7 + y * 3) & 0xFF;
    }
    // At one bit, the masked sum alone would be the parity of x + y + s, a checkerboard that
    // shifts and turns can leave looking the same. Dividing by 13 first breaks that regularity:
    // along row 0, x = 1 gives 37 / 13 = 2, bit 0, and x = 2 gives 74 / 13 = 5, bit 1.
    return ((x * 37 + y * 11 + s * 71) / (t.bits == 1 ? 13 : 1)) & max;
}

void WriteTiff(const std::filesystem::path& path, const TiffShape& t) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 t.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, t.orientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (t.alpha) {
        // Marks the last sample as alpha that has not been multiplied into the colours. libtiff
        // takes a count and a pointer to 16-bit values here.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (t.palette) {
        // TIFF colour maps hold 16-bit values; multiplying by 257 repeats the byte, so 200 becomes
        // 0xC8C8 and reduces to 200 again. Entry 0 is (200, 0, 255) and entry 1 is (41, 31, 202),
        // so a reader that takes a 1-bit palette for plain black and white gives visibly wrong
        // colours.
        const int n = 1 << t.bits;
        std::vector<std::uint16_t> r(n), g(n), b(n);
        for (int i = 0; i < n; ++i) {
            r[i] = static_cast<std::uint16_t>(((i * 97 + 200) & 0xFF) * 257);
            g[i] = static_cast<std::uint16_t>(((i * 31) & 0xFF) * 257);
            b[i] = static_cast<std::uint16_t>(((255 - i * 53) & 0xFF) * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // Separate storage means one plane per sample with one value per pixel; otherwise a single
    // plane carries all samples.
    const int planes = t.separate ? t.samples : 1;
    const int perPlane = t.separate ? 1 : t.samples;
    // Packs n pixels of row y, starting at column x0, into out. Strips and tiles share it, so both
    // layouts hold the same picture.
    auto pack = [&](int plane, int x0, int y, int n, std::vector<BYTE>& out) {
        const std::size_t bytes = (static_cast<std::size_t>(n) * perPlane * t.bits + 7) / 8;
        // The row must start as zeros because samples smaller than a byte are combined into it
        // with OR.
        out.assign(bytes, 0);
        for (int i = 0; i < n; ++i) {
            for (int s = 0; s < perPlane; ++s) {
                // Tiles reach past the picture's edges; there the last column and row are
                // repeated.
                const int x = std::min(x0 + i, kWidth - 1);
                const int v = SampleAt(t, x, std::min(y, kHeight - 1), t.separate ? plane : s);
                const std::size_t bit = (static_cast<std::size_t>(i) * perPlane + s) * t.bits;
                if (t.bits == 8) {
                    out[bit / 8] = static_cast<BYTE>(v);
                } else {
                    // The first sample goes into the highest bits. At 4 bits, sample 1 starts at
                    // bit 4 and is shifted by 8 - 4 - 4 = 0, into the low half; at 1 bit, sample
                    // 10 lands in byte 1, shifted by 5.
                    out[bit / 8] |= static_cast<BYTE>(v << (8 - t.bits - bit % 8));
                }
            }
        }
    };
    std::vector<BYTE> line;
    if (t.tile == 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5);
        for (int p = 0; p < planes; ++p) {
            for (int y = 0; y < kHeight; ++y) {
                pack(p, 0, y, kWidth, line);
                ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), y, static_cast<std::uint16_t>(p)),
                          1);
            }
        }
    } else {
        // The tile dimensions must be set before TIFFTileSize, which computes its result from
        // them.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, t.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, t.tile);
        const std::size_t tileBytes = static_cast<std::size_t>(TIFFTileSize(tiff));
        std::vector<BYTE> tile(tileBytes);
        // With separate planes the tile size covers one plane only, so a row here is as long as
        // the one pack produces: a 16-pixel row at 1 bit takes 2 bytes.
        const std::size_t rowBytes = tileBytes / static_cast<std::size_t>(t.tile);
        for (int p = 0; p < planes; ++p) {
            // For 16-pixel tiles this visits x0 = 0, 16, 32 and y0 = 0, 16, six tiles in each
            // plane.
            for (int y0 = 0; y0 < kHeight; y0 += t.tile) {
                for (int x0 = 0; x0 < kWidth; x0 += t.tile) {
                    for (int r = 0; r < t.tile; ++r) {
                        pack(p, x0, y0 + r, t.tile, line);
                        std::memcpy(tile.data() + r * rowBytes, line.data(), rowBytes);
                    }
                    // libtiff returns the number of bytes written, or -1 on failure.
                    ASSERT_GE(TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(x0),
                                            static_cast<std::uint32_t>(y0), 0,
                                            static_cast<std::uint16_t>(p)),
                              0);
                }
            }
        }
    }
    // Closing writes the pending directory; until then the file cannot be read back.
    TIFFClose(tiff);
}

// Collects the first three channels of each pixel, row by row, in the layout of ImageMagick's rgb
// output. The 16-byte buffer leaves room for pixels with more channels.
std::vector<BYTE> RasterRgb(const CRasterImage& raster) {
    std::vector<BYTE> out;
    for (int y = 0; y < raster.Height(); ++y) {
        for (int x = 0; x < raster.Width(); ++x) {
            BYTE px[16] = {};
            raster.GetPixel(x, y, px);
            out.insert(out.end(), px, px + 3);
        }
    }
    return out;
}

class ReaderFaults : public ::testing::Test {
protected:
    void SetUp() override {
        g_colorManager.LoadSettings();
        // A fatal failure in SetUp skips the test body, so no case runs without a ready colour
        // engine.
        ASSERT_TRUE(g_colorManager.IsReady());
    }
    TempDir dir;
};

TEST_F(ReaderFaults, TiffReadsAsMagickReadsOnEveryPath) {
    std::vector<TiffShape> cases = {
        {"grey-tile16", PHOTOMETRIC_MINISBLACK, 8, 1, false, false, 16},
        {"palette-tile16", PHOTOMETRIC_PALETTE, 8, 1, false, false, 16, 1, true},
        {"bilevel-tile16", PHOTOMETRIC_MINISBLACK, 1, 1, false, false, 16},
        {"palette1-strips", PHOTOMETRIC_PALETTE, 1, 1, false, false, 0, 1, true},
        {"palette1-tile16", PHOTOMETRIC_PALETTE, 1, 1, false, false, 16, 1, true},
        {"palette4-tile16", PHOTOMETRIC_PALETTE, 4, 1, false, false, 16, 1, true},
        {"rgba-contig", PHOTOMETRIC_RGB, 8, 4, true, false, 0},
        {"rgba-separate", PHOTOMETRIC_RGB, 8, 4, true, true, 0},
        {"rgba-separate-tile16", PHOTOMETRIC_RGB, 8, 4, true, true, 16},
        {"grey-alpha", PHOTOMETRIC_MINISBLACK, 8, 2, true, false, 0},
        {"grey-orientation3", PHOTOMETRIC_MINISBLACK, 8, 1, false, false, 0, 3},
        {"grey-orientation6", PHOTOMETRIC_MINISBLACK, 8, 1, false, false, 16, 6},
        {"rgb-separate-orientation5", PHOTOMETRIC_RGB, 8, 3, false, true, 16, 5},
    };
    for (int o = 2; o <= 8; ++o) {
        // The shapes keep only a pointer to their name, so the strings are static and stay in
        // place when the vector grows.
        static std::string names[9];
        names[o] = "rgb-orientation" + std::to_string(o);
        cases.push_back({names[o].c_str(), PHOTOMETRIC_RGB, 8, 3, false, false, 0, o});
    }
    for (const TiffShape& t : cases) {
        const auto file = dir / (std::string(t.name) + ".tif");
        WriteTiff(file, t);
        const std::string magick =
            Shell("convert " + Quote(file) + " -auto-orient -depth 8 rgb:- 2>/dev/null");
        const std::vector<BYTE> expected(magick.begin(), magick.end());
        // Also catches a failed convert, whose output would be empty. Orientations 5 to 8 swap
        // width and height, but the byte count stays 37 * 29 * 3 = 3219.
        ASSERT_EQ(expected.size(), std::size_t{kWidth} * kHeight * 3) << t.name;
        // Mode 0 is a plain load, mode 1 keeps the raster and mode 2 is a reduced load; all must
        // show the same picture.
        for (int mode = 0; mode < 3; ++mode) {
            ImageFileOptions options;
            options.keepRaster = mode == 1;
            options.reducedLoad = mode == 2;
            // This limit is global and outlives a test, so each test that depends on it sets its
            // own value before loading.
            g_rasterLoadLimit = 10;
            CTiledImage image;
            std::unique_ptr<CRasterImage> raster;
            CImageFile codec;
            codec.m_bShowProgress = 0;
            ASSERT_EQ(ErrorOf([&] { codec.LoadImage(file, image, &raster, 0, options); }), 0)
                << t.name << " mode " << mode;
            const bool bilevel = t.photometric == PHOTOMETRIC_MINISBLACK && t.bits == 1;
            if (bilevel && mode != 0) {
                // The raster holds black ink, which the output profile shows
                // as its own black: compare light and dark.
                const std::vector<BYTE> shown = ImageRgb(image);
                ASSERT_EQ(shown.size(), expected.size());
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    EXPECT_EQ(shown[i] < 128, expected[i] < 128) << t.name << " at " << i;
                }
                continue;
            }
            EXPECT_LE(MaxDifference(ImageRgb(image), expected), 1) << t.name << " mode " << mode;
            // The raster is compared only if the load delivered one.
            if (raster) {
                EXPECT_LE(MaxDifference(RasterRgb(*raster), expected), 1) << t.name;
            }
        }
        // The print path's raster holds the same colours (its CMYK-free kinds).
        CTiffReader reader;
        reader.m_bShowProgress = 0;
        ASSERT_EQ(reader.ConvertToXjt(file, dir / "out.xjt"), 1) << t.name;
        CImageFile xjt;
        xjt.ReadXjtInfo(dir / "out.xjt");
        // The size comes from the converted file because a turned picture is 29 by 37. The right
        // and bottom edges are inclusive, hence the minus one.
        const int w = xjt.m_rasterHeader.width;
        const int h = xjt.m_rasterHeader.height;
        const auto rect = xjt.LoadRaster(dir / "out.xjt", 0, 0, w - 1, h - 1);
        // Reads stay with the open file until it is closed, and the next shape writes to the same
        // out.xjt.
        xjt.CloseXjt();
        ASSERT_TRUE(rect) << t.name;
        if (t.photometric == PHOTOMETRIC_MINISBLACK && t.bits == 1) {
            continue;  // bilevel rasters hold ink amounts, not colours
        }
        EXPECT_LE(MaxDifference(RasterRgb(*rect), expected), 1) << t.name;
    }
}

// ImageMagick pads its small tiles; the smallest legal ones load as it reads them.
TEST_F(ReaderFaults, MagickSixteenPixelTilesLoad) {
    CTiledImage source;
    // Neither side is a multiple of 16: 53 leaves 5 pixels for the last tile across and 41 leaves
    // 9 for the last one down.
    MakePattern(source, 53, 41, 24);
    WritePpm(dir / "src.ppm", source);
    // The options are held as std::string so that the comparison below compares text, not
    // pointers. They go into the command unquoted because the shell has to split them into words.
    for (const std::string kind : {"-colorspace Gray", "-type Palette", "-monochrome", ""}) {
        const auto file = dir / "t.tif";
        int status = 0;
        Shell("convert " + Quote(dir / "src.ppm") + " -depth 8 " + kind +
                  " -define tiff:tile-geometry=16x16 " + Quote(file),
              &status);
        ASSERT_EQ(status, 0);
        // The reference is read from the TIFF and not from the source picture, because the
        // conversion to grey, palette or black and white has already changed the colours.
        const std::vector<BYTE> expected = MagickRgb(file);
        for (const bool keep : {false, true}) {
            ImageFileOptions o;
            o.keepRaster = keep;
            g_rasterLoadLimit = 10;
            CTiledImage image;
            ASSERT_EQ(ErrorOf([&] { Load(file, image, o); }), 0) << kind << " " << keep;
            if (kind == "-monochrome" && keep) {
                continue;  // black ink through the output profile (see above)
            }
            EXPECT_LE(MaxDifference(ImageRgb(image), expected), 1) << kind << " " << keep;
        }
    }
}

TEST_F(ReaderFaults, BilevelTiffReadsIntoOneBitImage) {
    // Min-is-white makes a stored 1 black, and orientation 2 mirrors each row, so this covers both
    // the polarity and the turning of packed bits.
    const TiffShape t{"bilevel", PHOTOMETRIC_MINISWHITE, 1, 1, false, false, 0, 2};
    WriteTiff(dir / "b.tif", t);
    CTiffReader reader;
    reader.m_bShowProgress = 0;
    CTiledImage image;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    reader.ReadBilevel(dir / "b.tif", image, w, h);
    EXPECT_EQ(image.m_nBits, 1);
    EXPECT_EQ(w, static_cast<std::uint32_t>(kWidth));
    const std::string grey =
        Shell("convert " + Quote(dir / "b.tif") + " -auto-orient -depth 8 gray:- 2>/dev/null");
    ASSERT_EQ(grey.size(), std::size_t{kWidth} * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int v = 0;
            image.GetPixelRaw(v, x, y);
            // A set bit in the image must be a black pixel, which ImageMagick writes as grey 0.
            EXPECT_EQ(v != 0, static_cast<BYTE>(grey[y * kWidth + x]) == 0) << x << "," << y;
        }
    }
    // Eight-bit grey is not bilevel: the reader refuses it with an error.
    const TiffShape grey8{"grey", PHOTOMETRIC_MINISBLACK, 8, 1};
    WriteTiff(dir / "g.tif", grey8);
    EXPECT_EQ(ErrorOf([&] { reader.ReadBilevel(dir / "g.tif", image, w, h); }),
              kErrNotSupportCompress);
}

// A 1-bit PCX whose header palette is white, black: 1 is black.
TEST_F(ReaderFaults, OneBitPcxTakesItsOrderFromTheHeaderPalette) {
    // Without a limit a raster-keeping load reduces to one pixel.
    g_rasterLoadLimit = 2;
    CTiledImage source;
    MakePattern(source, 21, 9, 1);
    Save(dir / "own.pcx", source);
    // All cases patch the same saved bytes, so the pixel data stay identical and only the header
    // palette can change the result.
    std::vector<BYTE> bytes = ReadBytes(dir / "own.pcx");
    const struct {
        const char* name;
        BYTE first;
        BYTE second;
        bool invertedAgainstSource;
    } cases[] = {
        {"zero", 0, 0, false},           // our own files: 1 in the file is white
        {"black-white", 0, 255, false},  // the usual order
        {"white-black", 255, 0, true},   // 1 in the file is black
    };
    for (const auto& c : cases) {
        std::vector<BYTE> patched = bytes;
        // The PCX header palette starts at byte 16 with three bytes per entry: entry 0 takes bytes
        // 16 to 18, entry 1 bytes 19 to 21.
        std::memset(patched.data() + 16, c.first, 3);
        std::memset(patched.data() + 19, c.second, 3);
        WriteBytes(dir / "p.pcx", patched);
        for (const bool keep : {false, true}) {
            ImageFileOptions o;
            o.keepRaster = keep;
            CTiledImage image;
            Load(dir / "p.pcx", image, o);
            int same = 0;
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 21; ++x) {
                    int a = 0;
                    int b = 0;
                    image.GetPixelRaw(a, x, y);
                    source.GetPixelRaw(b, x, y);
                    same += (a != 0) == (b != 0) ? 1 : 0;
                }
            }
            // The result must be all or nothing: 189 equal pixels, or none when the palette is
            // reversed. One stray pixel fails either way.
            EXPECT_EQ(same, c.invertedAgainstSource ? 0 : 21 * 9) << c.name << " keep " << keep;
        }
    }
}

// Every format's reader would block on a pipe named like a picture: the
// codec refuses it, by name, before any reader opens it.
TEST(NamedPictures, APipeNamedLikeAPictureIsRefusedByName) {
    TempDir dir;
    for (const char* name : {"p.jpg", "p.tif", "p.bmp", "p.pcx", "p.psd", "p.eps"}) {
        const auto pipe = dir / name;
        // Opening a pipe for reading waits for a writer, and there is none here, so a reader that
        // got this far would hang the test.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        CImageFile codec;
        CTiledImage image;
        // The exception is caught here because its text is checked as well as its number: the
        // message must contain the path.
        try {
            codec.LoadImage(pipe, image, nullptr, 0);
            FAIL() << name;
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), orv::kErrNotRegularFile) << name;
            EXPECT_NE(e.Text().find(pipe.string()), std::string::npos) << e.Text();
        }
    }
}

}  // namespace
}  // namespace orv::test
