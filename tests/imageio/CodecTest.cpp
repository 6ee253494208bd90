// The codec object: file types, dispatch, the load-size reduction rule,
// bitmap headers, thumbnails, progress captions and safe saves.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageIoTestSupport.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/ImageFileSeam.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "support/CancelAtStepProgress.h"

namespace orv::test {
namespace {

// Exercises the codec object from the choice of a format to the finished load or save. A file
// name's extension gives a type number, the registry turns that into a format entry, and the
// entry's factories supply the reader or writer that works on the codec's fields. Several tests
// change process-wide state, such as the load limit, the default registry, the progress factory
// and the registered loaders, and put it back or set it again, so a new test must do the same.
// Some tests call ImageMagick's convert for reference files.
TEST(ImageFileType, ByLastExtensionIgnoringCase) {
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"a.bmp", 3}, {"a.Pcx", 1},   {"a.TIF", 2},     {"a.tiff", 2}, {"a.xjf", 5},
        {"a.c08", 6}, {"a.ps", 8},    {"a.EPS", 8},     {"a.epi", 8},  {"a.prn", 8},
        {"a.jpg", 4}, {"a.JPEG", 4},  {"a.xjt", 9},     {"a.XJS", 10}, {"a.psd", 11},
        {"noext", 0}, {"a.b.pcx", 1}, {"dir.bmp/x", 0}, {"a.txt", 0},  {"a.Pdf", 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetImageFileType(c.name), c.type) << c.name;
    }
}

TEST(ImageFileDispatch, TypesWithoutLoaderOrSaverAreRefused) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 20, 10, 24);
    for (const char* name : {"a.xjt", "a.txt", "a"}) {
        // The files exist, so a refusal comes from their type and not from a missing file.
        WriteBytes(dir / name, {1, 2, 3});
        EXPECT_EQ(ErrorOf([&] { Load(dir / name, image); }), kErrFileType) << name;
    }
    // No a.ps was written: the header reader refuses the type without needing the file.
    for (const char* name : {"a.ps", "a"}) {
        CImageFile codec;
        EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / name, 0); }), kErrNotSupportFormat) << name;
    }
    for (const char* name : {"s.jpg", "s.ps", "s.xjt", "s.txt"}) {
        EXPECT_EQ(ErrorOf([&] { Save(dir / name, image); }), kErrFileType) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
    CImageFile codec;
    // A layer file is the odd case: SaveImage reports its type without an error, yet writes
    // nothing.
    EXPECT_EQ(codec.SaveImage(dir / "s.xjf", image, 0), kFileTypeXjf);
    EXPECT_FALSE(std::filesystem::exists(dir / "s.xjf"));
}

// A format the tests add: its header is one byte, the picture's width.
class OneByteReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    // Results go straight into the codec's own fields, which is how the caller sees them. An empty
    // file makes at(0) throw.
    void ReadInfo(const std::filesystem::path& path) override {
        m_codec.m_nWidth = ReadBytes(path).at(0);
        m_codec.m_nHeight = 1;
    }
};

TEST(ImageFormatRegistry, TheCodecDispatchesToWhatIsRegistered) {
    TempDir dir;
    WriteBytes(dir / "a.one", {42});
    ImageFormatRegistry formats;
    CImageFile codec;
    // The registry is set while still empty and filled later, yet the codec finds the new entry.
    // It therefore refers to the caller's registry, which has to outlive the codec's use of it.
    codec.SetFormats(formats);
    EXPECT_EQ(ErrorOf([&] { codec.ReadInfo(dir / "a.one", 0); }), kErrNotSupportFormat);
    formats.Register({77,
                      "One",
                      {".one"},
                      [](CImageFile& c) { return std::make_unique<OneByteReader>(c); },
                      {}});
    EXPECT_EQ(formats.TypeOf("X.ONE"), 77);
    EXPECT_EQ(formats.TypeOf("x.bmp"), 0);
    codec.ReadInfo(dir / "a.one", 0);
    EXPECT_EQ(codec.m_nWidth, 42);
    // It reads information only: loads and saves of it are refused.
    CTiledImage image;
    // The format has a reader but that class overrides nothing for loading, and its writer factory
    // is empty, so both calls end in the file type error.
    EXPECT_EQ(ErrorOf([&] { codec.LoadImage(dir / "a.one", image, nullptr, 0); }), kErrFileType);
    EXPECT_EQ(ErrorOf([&] { codec.SaveImage(dir / "b.one", image, 0); }), kErrFileType);
    // The process's registry lists every type number once.
    for (int type : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11}) {
        ASSERT_TRUE(ImageFormatRegistry::Default().Find(type).has_value()) << type;
    }
}

TEST(ImageFormatRegistry, TheDefaultContextsRegistryServesNewCodecs) {
    ImageFormatRegistry& builtin = ImageFormatRegistry::Default();
    EXPECT_EQ(orv::Context::Default().ImageFormats(), &builtin);
    ImageFormatRegistry own;
    own.Register({77, "One", {".one"}, {}, {}});
    // From here to the restoring call below, new codecs in the whole process see only the test's
    // registry. The checks between are EXPECT, not ASSERT, because an early return would leave the
    // context pointing at a destroyed local object.
    orv::Context::Default().SetImageFormats(&own);
    EXPECT_EQ(CImageFile().Formats().TypeOf("a.one"), 77);
    EXPECT_EQ(CImageFile().Formats().TypeOf("a.bmp"), 0);
    orv::Context::Default().SetImageFormats(&builtin);
    EXPECT_NE(CImageFile().Formats().TypeOf("a.bmp"), 0);
}

// What the print path, the previews, the layout and the colour combine
// decided by file type before they asked the registry: a changed row here
// changes what one of them does with that type.
TEST(ImageFormatRegistry, EachBuiltinFormatSaysWhatItCanDo) {
    using S = PrintSource;
    using Convert =
        void (CImageFile::*)(const std::filesystem::path&, const std::filesystem::path&);
    // One row per built-in format. A null convertToXjt means the format has no band conversion,
    // and an empty layerExtension is expected even for some formats that can be written, such as
    // C08.
    const struct {
        int type;
        bool readsHeader;
        bool pageDocument;
        S printSource;
        Convert convertToXjt;
        const char* layerExtension;
        bool writes;
    } rows[] = {
        {kFileTypePcx, true, false, S::Bands, &CImageFile::ConvertPcxToXjt, ".pcx", true},
        {kFileTypeTiff, true, false, S::TiffInPlace, nullptr, ".tif", true},
        {kFileTypeBmp, true, false, S::InPlace, nullptr, ".bmp", true},
        {kFileTypeJpeg, true, false, S::Bands, &CImageFile::ConvertJpegToXjt, "", false},
        {kFileTypeXjf, true, false, S::Picture, nullptr, ".xjf", true},
        {kFileTypeC08, true, false, S::Picture, nullptr, "", true},
        {kFileTypePostScript, false, true, S::Picture, nullptr, "", false},
        {kFileTypeXjt, true, false, S::Picture, nullptr, "", true},
        {kFileTypeXjs, true, false, S::Bands, &CImageFile::ConvertXjsToXjt, "", true},
        {kFileTypePsd, false, false, S::Picture, nullptr, "", false},
    };
    const ImageFormatRegistry& formats = ImageFormatRegistry::Default();
    for (const auto& row : rows) {
        const std::optional<ImageFormat> f = formats.Find(row.type);
        ASSERT_TRUE(f.has_value()) << row.type;
        EXPECT_EQ(f->readsHeader, row.readsHeader) << f->name;
        EXPECT_EQ(f->pageDocument, row.pageDocument) << f->name;
        EXPECT_EQ(f->printSource, row.printSource) << f->name;
        EXPECT_TRUE(f->convertToXjt == row.convertToXjt) << f->name;
        EXPECT_EQ(f->layerExtension, row.layerExtension) << f->name;
        EXPECT_EQ(static_cast<bool>(f->makeWriter), row.writes) << f->name;
        // A reader factory is required of every row, including PostScript and PSD, which do not
        // read headers.
        EXPECT_TRUE(static_cast<bool>(f->makeReader)) << f->name;
        // A band conversion is what printing by bands runs.
        EXPECT_EQ(f->convertToXjt != nullptr, f->printSource == S::Bands) << f->name;
    }
    EXPECT_FALSE(formats.FindFile("a.txt").has_value());
    EXPECT_FALSE(formats.FindFile("noext").has_value());
    EXPECT_EQ(formats.FindFile("A.Eps")->type, kFileTypePostScript);
}

TEST(LoadReduction, FactorGrowsOnlyPastTheLimit) {
    // The limit counts units of 1048576 bytes, so 2 allows 2097152. It is a global, and the last
    // line of the test sets it back to 2.
    g_rasterLoadLimit = 2;
    ImageFileOptions reduced;
    reduced.reducedLoad = true;
    ImageFileOptions keep;
    keep.keepRaster = true;
    EXPECT_EQ(ComputeLoadReduction(3000, 2000, 24, reduced), 24);
    // The picture takes 18000000 bytes. Dividing both sides by 2 leaves 4500000, still too much;
    // dividing by 3 leaves 2000000, which fits.
    EXPECT_EQ(ComputeLoadReduction(3000, 2000, 24, keep), 3);
    // Without either option the size does not matter and the picture loads in full.
    EXPECT_EQ(ComputeLoadReduction(3000, 2000, 24, {}), 1);
    // Exactly at the limit: not reduced (the test is strictly greater).
    EXPECT_EQ(ComputeLoadReduction(2048, 1024, 8, keep), 1);
    // One row more makes 2099200 bytes, slightly past the limit, and the factor must still be 1.
    EXPECT_EQ(ComputeLoadReduction(2048, 1025, 8, keep), 1);
    EXPECT_EQ(ComputeLoadReduction(3000, 3000, 24, reduced), 29);
    g_rasterLoadLimit = 10;
    // Here 72000000 bytes meet a limit of 10485760: a factor of 2 leaves 18000000, a factor of 3
    // leaves 8000000.
    EXPECT_EQ(ComputeLoadReduction(6000, 4000, 24, keep), 3);
    // No print layout yet (limit 0): a finite factor, never past the picture.
    g_rasterLoadLimit = 0;
    // The factor stops at the longer side, 300.
    EXPECT_EQ(ComputeLoadReduction(300, 200, 24, keep), 300);
    g_rasterLoadLimit = 2;
}

TEST(LoadReduction, ReducedLoadOfALargePictureKeepsBothSizes) {
    TempDir dir;
    CTiledImage big;
    MakePattern(big, 3000, 2000, 24);
    Save(dir / "big.bmp", big);
    for (bool keepRaster : {false, true}) {
        // Set in the test itself, because the factors 3 and 24 below hold only for this limit.
        g_rasterLoadLimit = 2;
        ImageFileOptions options;
        options.keepRaster = keepRaster;
        options.reducedLoad = !keepRaster;
        CTiledImage image;
        std::unique_ptr<CRasterImage> raster;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        const ImageLoadResult r = codec.LoadImage(dir / "big.bmp", image, &raster, 0, options);
        const int f = keepRaster ? 3 : 24;
        EXPECT_EQ(r.reduction, f);
        EXPECT_EQ(r.fullWidth, 3000);
        EXPECT_EQ(r.fullHeight, 2000);
        // Sizes round down: 2000 / 3 gives 666 rows and 2000 / 24 gives 83.
        EXPECT_EQ(image.m_nWidth, keepRaster ? 1000 : 125);
        EXPECT_EQ(image.m_nHeight, keepRaster ? 666 : 83);
        // A raster pointer is passed both times, but it is filled only when keepRaster asks for
        // it.
        ASSERT_EQ(raster != nullptr, keepRaster);
        // Reduced pixel (x, y) is picture pixel (x f, y f), rows counted from the bottom.
        for (int y : {0, image.m_nHeight - 1}) {
            for (int x : {0, 7, image.m_nWidth - 1}) {
                // Sampling is anchored at the bottom row, so rows left over by the division are
                // lost at the top. With f = 3 the last reduced row, 665, is picture row 1999 and
                // row 0 is 1999 - 665 * 3 = 4.
                const int sy = 2000 - 1 - (image.m_nHeight - 1 - y) * f;
                EXPECT_EQ(image.GetPixelColor(x, y), big.GetPixelColor(x * f, sy)) << x << "," << y;
                if (raster) {
                    BYTE rgb[3];
                    raster->GetPixel(x, y, rgb);
                    const std::uint32_t c = big.GetPixelColor(x * f, sy);
                    // The raster gives red first and blue last, while the packed colour has red in
                    // its high byte.
                    EXPECT_EQ(rgb[0], static_cast<BYTE>(c >> 16));
                    EXPECT_EQ(rgb[2], static_cast<BYTE>(c));
                }
            }
        }
    }
}

TEST(BitmapInfo, HeaderAndColourTableByDepth) {
    CImageFile codec;
    codec.m_nWidth = 7;
    codec.m_nHeight = 5;
    codec.m_nDpi = 300;
    BITMAPINFO256 info;
    codec.m_nBits = 1;
    codec.m_attributes.nInkColour = static_cast<std::int32_t>(RGB(10, 20, 30));
    // The return value is the header plus its colour table: 40 + 2 * 4 = 48 here, 40 + 256 * 4 =
    // 1064 at 8 bits, and 40 alone at 24 bits.
    EXPECT_EQ(codec.SetBitmapInfo(info, nullptr), 48);
    // Pixels per metre: 300 / 0.0254 is 11811 after rounding.
    EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 11811);
    EXPECT_EQ(info.bmiHeader.biHeight, 5);
    // In a one-bit picture, entry 0 is white paper and entry 1 takes the ink colour from the
    // attributes.
    EXPECT_EQ(info.bmiColors[0].rgbRed, 255);
    EXPECT_EQ(info.bmiColors[1].rgbRed, 10);
    EXPECT_EQ(info.bmiColors[1].rgbBlue, 30);
    codec.m_nBits = 8;
    EXPECT_EQ(codec.SetBitmapInfo(info, nullptr), 1064);
    // With no palette given, an 8-bit picture gets a grey ramp in which each entry equals its
    // index.
    EXPECT_EQ(info.bmiColors[77].rgbGreen, 77);
    codec.m_nBits = 24;
    EXPECT_EQ(codec.SetBitmapInfo(info, nullptr), 40);
}

TEST(Thumbnail, SizesFromOverviewAndDirectSampling) {
    CImageFile codec;
    CTiledImage large;
    large.Create(3000, 2000, 24, 4);
    codec.MakeThumbnail(large, nullptr);
    ThumbnailTrailer t;
    ASSERT_GE(codec.m_thumbnail.size(), sizeof t);
    // The trailer sits behind the pixels, so it is found by counting back from the end. Copying it
    // out avoids relying on its alignment.
    std::memcpy(&t, codec.m_thumbnail.data() + codec.m_thumbnail.size() - sizeof t, sizeof t);
    EXPECT_EQ(t.nMagic, kThumbnailMagic);
    EXPECT_EQ(t.nWidth, 100);
    // The longer side becomes 100 and the other follows: 2000 / 30 = 66.7, rounded to 67.
    EXPECT_EQ(t.nHeight, 67);
    EXPECT_EQ(t.nAttributeSize, 448);
    // 67 rows of 300 bytes, then a trailer of 20.
    EXPECT_EQ(codec.m_thumbnail.size(), 67u * 300 + 20);

    CTiledImage small;
    MakePattern(small, 50, 30, 24);
    codec.MakeThumbnail(small, nullptr);
    std::memcpy(&t, codec.m_thumbnail.data() + codec.m_thumbnail.size() - sizeof t, sizeof t);
    // A picture smaller than the thumbnail is neither enlarged nor left with a border; it fills
    // the full 100 x 100.
    EXPECT_EQ(t.nWidth, 100);
    EXPECT_EQ(t.nHeight, 100);
    // The picture repeats: thumbnail pixel (c, r) is picture pixel (c mod 50, r mod 30).
    const BYTE* px = codec.m_thumbnail.data();
    // Positions 31, 53 and 99 fall in a repeated copy: column 53 is picture column 3 and row 31 is
    // picture row 1.
    for (int r : {0, 31, 99}) {
        for (int c : {0, 53, 99}) {
            const std::uint32_t colour = small.GetPixelColor(c % 50, r % 30);
            // Thumbnail pixels are stored blue first, so byte 0 is matched with the low byte of
            // the colour and byte 2 with the high one.
            EXPECT_EQ(px[(r * 100 + c) * 3], static_cast<BYTE>(colour));
            EXPECT_EQ(px[(r * 100 + c) * 3 + 2], static_cast<BYTE>(colour >> 16));
        }
    }
}

TEST(Progress, CaptionsAndEscDuringSaveKeepTheOldFile) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 40, 30, 24);
    for (const char* name : {"pic.pcx", "pic.bmp", "pic.tif"}) {
        const auto path = dir / name;
        // This first save runs before the cancelling progress is installed, so a complete file is
        // in place to be kept.
        Save(path, image);
        const std::vector<BYTE> before = ReadBytes(path);
        CTiledImage other;
        MakePattern(other, 40, 30, 24, 99);
        CancelAtStepProgress cancel(5);
        // Declared after the progress object and so destroyed before it; the factory never
        // outlives what it points to.
        ScopedProgressFactory guard(&cancel);
        CImageFile codec;
        EXPECT_EQ(ErrorOf([&] { codec.SaveImage(path, other, 0); }), kErrUserBreak) << name;
        // A cancelled save must leave the old bytes untouched, so the new picture may not be
        // written over them while the save can still be broken off.
        EXPECT_EQ(ReadBytes(path), before) << name;
        ASSERT_FALSE(cancel.Captions().empty());
        // The caption has two spaces after the verb and the bare file name without its folder.
        EXPECT_EQ(cancel.Captions().back(),
                  std::string("Saving  pic.") +
                      std::filesystem::path(name).extension().string().substr(1));
    }
    // Nothing but the three pictures is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3);
    CancelAtStepProgress cancel(3);
    ScopedProgressFactory guard(&cancel);
    CTiledImage loaded;
    CImageFile codec;
    // Loading can be broken off as well. It reads the pic.pcx that survived the cancelled save
    // above.
    EXPECT_EQ(ErrorOf([&] { codec.LoadImage(dir / "pic.pcx", loaded, nullptr, 0); }),
              kErrUserBreak);
    EXPECT_EQ(cancel.Captions().back(), "Loading  pic.pcx");
}

TEST(ImageFileSeam, TheImagesOwnLoadGoesThroughTheCodec) {
    TempDir dir;
    CTiledImage source;
    MakePattern(source, 33, 21, 8);
    Save(dir / "a.bmp", source);
    // The current loader is taken before registration replaces it, so the two lines cannot change
    // places.
    ScopedImageFileLoader keep(GetImageFileLoader());
    RegisterImageFileCodec();
    CTiledImage image;
    image.Load(dir / "a.bmp");
    EXPECT_EQ(image.m_nLoadStatus, kFileTypeBmp);
    EXPECT_EQ(ImageRgb(image), ImageRgb(source));
    // A bitmap is loaded completely, so no reader stays attached, unlike the image saved as a
    // layer file.
    EXPECT_EQ(image.m_pReader, nullptr);
}

TEST(ImageFileSeam, PatternBitmapsComeFromRealOneBitTiffs) {
    TempDir dir;
    ScopedTiffPictureReader keep(GetTiffPictureReader());
    RegisterImageFileCodec();
    CAppState app;
    CImageToolkit toolkit{app};
    // Plain and PackBits, min-is-black as ImageMagick writes them.
    for (const char* compress : {"none", "RLE"}) {
        const auto tif = dir / (std::string("pattern-") + compress + ".tif");
        const auto pbm = dir / "pattern.pbm";
        // Error output is thrown away here, so the existence check that follows is what reports a
        // failed conversion.
        Shell("convert -size 37x5 pattern:gray25 -depth 1 -type bilevel -compress " +
              std::string(compress) + " " + Quote(tif) + " 2>/dev/null");
        ASSERT_TRUE(std::filesystem::exists(tif)) << compress;
        Shell("convert " + Quote(tif) + " " + Quote(pbm));
        // The PBM's rows are packed like ours with 1 for black, behind a short header.
        const std::vector<BYTE> reference = ReadBytes(pbm);
        // Five rows of (37 + 7) / 8 = 5 bytes. Taking the last 25 bytes of the PBM avoids parsing
        // its header.
        const std::size_t bytes = 5 * 5;
        ASSERT_GE(reference.size(), bytes);
        const std::vector<BYTE> expected(reference.end() - bytes, reference.end());

        ASSERT_EQ(toolkit.LoadBitmapPattern(tif), 1) << compress;
        EXPECT_EQ(toolkit.m_nPatternWidth, 37);
        EXPECT_EQ(toolkit.m_nPatternHeight, 5);
        std::vector<BYTE> pattern = toolkit.m_patternBitmap;
        for (std::size_t row = 0; row < 5; ++row) {
            // The fifth byte of a row holds only 37 - 32 = 5 pixels, in its high bits. The mask
            // clears the other three, which carry no picture and could spoil the comparison.
            pattern[row * 5 + 4] &= 0xF8;  // the bits past the picture's edge
        }
        EXPECT_EQ(pattern, expected) << compress;

        std::vector<BYTE> pixels;
        int w = 0;
        int h = 0;
        EXPECT_EQ(toolkit.ReadBitmapFile(tif, pixels, w, h), 1);
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 5);
    }
    // A grey TIFF is no pattern; the loaded one stays.
    const auto grey = dir / "grey.tif";
    Shell("convert -size 8x8 gradient: -depth 8 -type grayscale " + Quote(grey));
    // The failed load returns 0 and must not disturb the pattern already held, so the width is
    // still 37.
    EXPECT_EQ(toolkit.LoadBitmapPattern(grey), 0);
    EXPECT_EQ(toolkit.m_nPatternWidth, 37);
}

}  // namespace
}  // namespace orv::test
