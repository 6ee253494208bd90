// The file-preparation queue's readers: TIFF and BMP read straight from the
// source (nothing in the scratch folder), JPEG decoded in bands whose first
// rows are handed out before the last are decoded, rectangles equal to the
// XJT copy the queue used to make, and a source removed or changed while
// it is still read stops the job naming the file.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imageio/BandReadAhead.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "imageio/formats/TiffReader.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "printengine/FilePrepQueue.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::size_t Entries(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(folder)) {
        ++n;
    }
    return n;
}

// A noisy picture made by ImageMagick with the given options (and the
// output format's prefix, as "bmp3:").
fs::path Make(const fs::path& path, int w, int h, const std::string& options,
              const std::string& prefix = "") {
    const int rc = Shell(orv::FormatC("convert -size %dx%d xc: +noise Random %s %s'%s'", w, h,
                                      options.c_str(), prefix.c_str(), path.c_str()));
    EXPECT_EQ(rc, 0) << path;
    return path;
}

// The rectangle as the queue gave it before it read files in place: through
// an XJT copy of the whole file (a small picture loaded whole and cropped).
std::unique_ptr<CRasterImage> ThroughCopy(orv::Context& context, const fs::path& source,
                                          const fs::path& xjt, int left, int top, int right,
                                          int bottom, bool whole = false) {
    const std::string ext = source.extension().string();
    CImageFile reader(context);
    reader.m_bShowProgress = 0;
    if (ext == ".bmp") {
        // A BMP was always read in place.
        return reader.LoadRaster(source, left, top, right, bottom);
    }
    if (!fs::exists(xjt)) {
        CImageFile converter(context);
        converter.m_bShowProgress = 0;
        if (ext == ".tif") {
            CTiffReader tiff(context);
            tiff.m_bShowProgress = 0;
            EXPECT_EQ(tiff.ConvertToXjt(source, xjt), 1) << source;
        } else if (ext == ".jpg") {
            converter.ConvertJpegToXjt(source, xjt);
        } else {
            converter.ConvertPcxToXjt(source, xjt);
        }
    }
    if (whole) {
        CImageFile info(context);
        info.ReadXjtInfo(xjt);
        const auto all = reader.LoadRaster(xjt, 0, 0, info.m_nWidth - 1, info.m_nHeight - 1);
        return all->Crop(left, top, right, bottom, 1);
    }
    return reader.LoadRaster(xjt, left, top, right, bottom);
}

// Header fields the renderer reads, the profile and every pixel.
void ExpectSameRaster(const CRasterImage& got, const CRasterImage& want, const std::string& what) {
    ASSERT_EQ(got.Width(), want.Width()) << what;
    ASSERT_EQ(got.Height(), want.Height()) << what;
    ASSERT_EQ(got.Channels(), want.Channels()) << what;
    EXPECT_EQ(got.IsIndexed(), want.IsIndexed()) << what;
    EXPECT_EQ(got.m_header.colourFlag, want.m_header.colourFlag) << what;
    EXPECT_EQ(0, std::memcmp(got.m_header.channelOrder, want.m_header.channelOrder,
                             sizeof got.m_header.channelOrder))
        << what;
    EXPECT_TRUE(std::equal(got.Profile().begin(), got.Profile().end(), want.Profile().begin(),
                           want.Profile().end()))
        << what;
    ASSERT_EQ(got.PixelBytes(), want.PixelBytes()) << what;
    EXPECT_EQ(0, std::memcmp(got.Pixels(), want.Pixels(), got.PixelBytes())) << what;
}

// Writes 8-bit RGB rasters as a PPM for ImageMagick to judge.
void WritePpm(const CRasterImage& r, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << r.Width() << " " << r.Height() << "\n255\n";
    out.write(reinterpret_cast<const char*>(r.Pixels()),
              static_cast<std::streamsize>(r.PixelBytes()));
}

// A file decoded in bands hands out its last rows just before its worker
// finishes with it; a release before that keeps the file until the next one.
void WaitUntilPrepared(const CFilePrepQueue& queue, const std::string& path) {
    for (;;) {
        const auto state = queue.State(path);
        if (!state || state->ready || state->failed) {
            return;
        }
        std::this_thread::yield();
    }
}

class FilePrepReaderTest : public ::testing::Test {
protected:
    orv::Context context;
    orv::test::TempDir images;
    orv::test::TempDir scratch;
    orv::test::TempDir copies;
};

// 1500 x 1500 x 3 bytes lies above the 6 MB a queue holds in memory, so
// every rectangle is read from the file; the small one is held whole.
TEST_F(FilePrepReaderTest, RectanglesEqualTheOldXjtCopyForEachFormat) {
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    struct Case {
        const char* name;
        int w, h;
        std::string options;
        bool inPlace;
        std::string prefix = "";
    };
    const Case cases[] = {
        {"rgb-strips.tif", 1500, 1500, "-depth 8 -type TrueColor -compress LZW", true},
        {"rgb-plain.tif", 1500, 1500, "-depth 8 -type TrueColor -compress None", true},
        {"rgb-zip.tif", 1500, 1500,
         "-depth 8 -type TrueColor -compress Zip -define tiff:predictor=2 "
         "-define tiff:rows-per-strip=40",
         true},
        {"rgb-profile-lzw.tif", 1500, 1500,
         "-depth 8 -type TrueColor -compress LZW -profile " + icc + "a98.icc", true},
        {"palette-lzw.tif", 1500, 1500, "-type Palette -colors 200 -compress LZW", true},
        {"bilevel-g4.tif", 1500, 1500, "-type Bilevel -depth 1 -compress Group4", true},
        {"rgb-tiles.tif", 1500, 1500, "-depth 8 -type TrueColor -define tiff:tile-geometry=128x128",
         true},
        {"rgb-profile.tif", 1500, 1500,
         "-depth 8 -type TrueColor -compress None -profile " + icc + "a98.icc", true},
        {"palette.tif", 1500, 1500, "-type Palette -colors 200 -compress None", true},
        {"bilevel.tif", 1500, 1500, "-type Bilevel -depth 1", true},
        {"cmyk-profile.tif", 1500, 1500,
         "-colorspace CMYK -depth 8 -profile " + icc + "default_cmyk.icc", true},
        {"grey16-tiles.tif", 1500, 1500,
         "-colorspace Gray -depth 16 -define tiff:tile-geometry=64x64", true},
        {"small.tif", 61, 47, "-depth 8 -type TrueColor", false},
        {"rgb.bmp", 1500, 1500, "-depth 8 -type TrueColor", true, "bmp3:"},
        {"photo.jpg", 1500, 1500, "-depth 8 -type TrueColor -quality 90", false},
        {"grey.jpg", 1500, 1500, "-colorspace Gray -quality 90", false},
        {"pic.pcx", 1500, 1500, "-depth 8 -type TrueColor", false},
    };
    CFilePrepQueue queue(context, scratch.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Make(images / c.name, c.w, c.h, c.options, c.prefix);
        const fs::path xjt = copies / (std::string(c.name) + ".XJT");
        queue.Add(file.string());
        queue.Request(file.string());
        // The whole, a band across strip and tile edges, the far corner.
        const int rects[][4] = {{0, 0, c.w - 1, c.h - 1},
                                {0, c.h / 3, c.w - 1, std::min(c.h - 1, c.h / 3 + 137)},
                                {7, 5, c.w / 2, c.h / 2},
                                {c.w - 5, c.h - 4, c.w - 1, c.h - 1}};
        for (const auto& r : rects) {
            SCOPED_TRACE(orv::FormatC("%d,%d", r[0], r[1]));
            std::unique_ptr<CRasterImage> got;
            try {
                got = queue.GetImage(file.string(), r[0], r[1], r[2], r[3]);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            ASSERT_NE(got, nullptr) << c.name;
            const auto want =
                ThroughCopy(context, file, xjt, r[0], r[1], r[2], r[3], c.w * c.h < 1000000);
            ExpectSameRaster(*got, *want, orv::FormatC("%s %d,%d", c.name, r[0], r[1]));
        }
        WaitUntilPrepared(queue, file.string());
        const auto state = queue.State(file.string());
        EXPECT_EQ(state->inPlace, c.inPlace) << c.name;
        if (c.inPlace) {
            EXPECT_EQ(state->preparedPath, file.string()) << c.name;
        }
        queue.Release(file.string());
    }
    EXPECT_EQ(Entries(queue.Folder()), 0u);
}

// Bands of coded strips are read ahead while the last one is used: bands
// going down, going up (a picture printed turned half round), two blocks of
// one file in turn, all equal to the copy; a band over a damaged strip still
// fails as before, and the bands before it do not.
TEST_F(FilePrepReaderTest, BandsOfCodedStripsReadAheadEqualTheCopyInAnyOrder) {
    const fs::path plain =
        Make(images / "plain.tif", 1600, 1400, "-depth 8 -type TrueColor -compress None");
    const fs::path lzw = images / "lzw.tif";
    const fs::path damaged = images / "damaged.tif";
    ASSERT_EQ(Shell("tiffcp -c lzw -r 16 '" + plain.string() + "' '" + lzw.string() + "'"), 0);
    ASSERT_EQ(Shell("tiffcp -c zip -r 16 '" + plain.string() + "' '" + damaged.string() + "'"), 0);
    const fs::path xjt = copies / "lzw.XJT";
    CFilePrepQueue queue(context, scratch.path());
    queue.Add(lzw.string());
    // Too large to be held whole: every band is read from the file.
    ASSERT_GT(1600 * 1400 * 3, CFilePrepQueue::kMemoryLimit);
    struct Band {
        int top, bottom;
    };
    std::vector<Band> bands;
    for (int y = 0; y < 1400; y += 97) {
        bands.push_back({y, std::min(1399, y + 97)});  // each shares a row with the next
    }
    for (int y = 1399; y >= 0; y -= 131) {
        bands.push_back({std::max(0, y - 131), y});
    }
    for (int i = 0; i < 6; ++i) {
        bands.push_back({40 * i, 40 * i + 50});
        bands.push_back({1000 + 40 * i, 1000 + 40 * i + 50});
    }
    for (const Band& b : bands) {
        SCOPED_TRACE(orv::FormatC("rows %d-%d", b.top, b.bottom));
        const auto got = queue.GetImage(lzw.string(), 3, b.top, 1590, b.bottom);
        ExpectSameRaster(*got, *ThroughCopy(context, lzw, xjt, 3, b.top, 1590, b.bottom),
                         "lzw band");
    }
    queue.Release(lzw.string());

    // Strip 40 (rows 640-655) loses its deflate checksum.
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        TIFF* t = TIFFOpen(damaged.c_str(), "r");
        ASSERT_NE(t, nullptr);
        const auto end =
            static_cast<std::streamoff>(TIFFGetStrileOffset(t, 40) + TIFFGetStrileByteCount(t, 40));
        TIFFClose(t);
        file.seekp(end - 4);
        file.write("\xA5\xA5\xA5\xA5", 4);
    }
    queue.Add(damaged.string());
    queue.Add(plain.string());
    for (int top = 0; top < 600; top += 150) {
        const auto got = queue.GetImage(damaged.string(), 0, top, 1599, top + 149);
        ExpectSameRaster(*got, *queue.GetImage(plain.string(), 0, top, 1599, top + 149),
                         orv::FormatC("damaged file, rows from %d", top));
    }
    try {
        queue.GetImage(damaged.string(), 0, 600, 1599, 749);
        ADD_FAILURE() << "no error for the damaged strip";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), 57368);
    }
}

// The rows read ahead of a band: the next band's, from the edge row the two
// may share, in the direction the bands go, no more than one band and 64 MiB.
TEST(ReadAheadRows, NextBandFromTheSharedRowBoundedByTheBandAnd64MiB) {
    const struct {
        int top, bottom, lastTop, height;
        std::uint64_t rowBytes;
        orv::RowSpan want;
    } cases[] = {
        {0, 99, -1, 1000, 4800, {99, 199}},         // the first band, downwards
        {100, 199, 0, 1000, 4800, {199, 299}},      // downwards
        {900, 950, 800, 1000, 4800, {950, 999}},    // cut at the last row
        {951, 999, 900, 1000, 4800, {0, -1}},       // the last band: nothing
        {500, 599, 600, 1000, 4800, {400, 500}},    // upwards
        {0, 99, 100, 1000, 4800, {0, -1}},          // the top band upwards: nothing
        {0, 999, -1, 4000, 1u << 20, {999, 1063}},  // 64 MiB of rows
        {0, 9, -1, 100, 1ull << 30, {9, 10}},       // one row at least
        {5, 3, -1, 100, 10, {0, -1}},               // no band
    };
    for (const auto& c : cases) {
        const orv::RowSpan got =
            orv::ReadAheadRows(c.top, c.bottom, c.lastTop, c.height, c.rowBytes);
        EXPECT_EQ(got.first, c.want.first) << c.top << "-" << c.bottom;
        EXPECT_EQ(got.last, c.want.last) << c.top << "-" << c.bottom;
    }
}

// BMP and XJT bands (the XJT of a PCX here) read while the one before is
// used: bands going down sharing a row, going up, two blocks of one file in
// turn and two side by side, each equal to a read of it alone; those that
// follow on from the band before are taken from the rows read ahead.
TEST_F(FilePrepReaderTest, BandsOfBmpAndXjtReadAheadEqualTheirOwnReads) {
    const fs::path bmp = Make(images / "rgb.bmp", 800, 700, "-depth 8 -type TrueColor", "bmp3:");
    const fs::path pcx = Make(images / "pic.pcx", 800, 700, "-depth 8 -type TrueColor");
    const fs::path xjt = copies / "pic.XJT";
    {
        CImageFile converter(context);
        converter.m_bShowProgress = 0;
        converter.ConvertPcxToXjt(pcx, xjt);
    }
    struct Band {
        int top, bottom;
    };
    std::vector<Band> bands;
    for (int y = 0; y < 700; y += 49) {
        bands.push_back({y, std::min(699, y + 49)});  // each shares a row with the next
    }
    for (int y = 699; y >= 0; y -= 65) {
        bands.push_back({std::max(0, y - 65), y});
    }
    for (int i = 0; i < 4; ++i) {
        bands.push_back({20 * i, 20 * i + 25});
        bands.push_back({500 + 20 * i, 500 + 20 * i + 25});
    }
    for (const fs::path& file : {bmp, xjt}) {
        SCOPED_TRACE(file.filename().string());
        orv::CBandReadAhead reader(context, file);
        for (const Band& b : bands) {
            const auto got = reader.ReadRect(2, b.top, 790, b.bottom, true);
            CImageFile alone(context);
            alone.m_bShowProgress = 0;
            ExpectSameRaster(*got, *alone.LoadRaster(file, 2, b.top, 790, b.bottom),
                             orv::FormatC("rows %d-%d", b.top, b.bottom));
        }
        // All but the first band of each direction; none of the blocks in turn.
        EXPECT_EQ(reader.TakenFromAhead(), 14 + 10);

        // Two blocks of the picture side by side ask for each band twice:
        // the second asking keeps the rows read ahead for the next band.
        orv::CBandReadAhead twice(context, file);
        for (int y = 0; y < 700; y += 49) {
            for (int block = 0; block < 2; ++block) {
                const auto got = twice.ReadRect(0, y, 799, std::min(699, y + 49), true);
                CImageFile alone(context);
                alone.m_bShowProgress = 0;
                ExpectSameRaster(*got, *alone.LoadRaster(file, 0, y, 799, std::min(699, y + 49)),
                                 orv::FormatC("block %d, rows from %d", block, y));
            }
        }
        EXPECT_EQ(twice.TakenFromAhead(), 14);
    }
}

TEST_F(FilePrepReaderTest, TiffAndBmpJobsLeaveTheScratchFolderEmpty) {
    const fs::path tif =
        Make(images / "big.tif", 2000, 1600, "-depth 8 -type TrueColor -compress LZW");
    const fs::path bmp = Make(images / "big.bmp", 1800, 1500, "-depth 8 -type TrueColor", "bmp3:");
    CFilePrepQueue queue(context, scratch.path());
    for (const fs::path& file : {tif, bmp}) {
        queue.Add(file.string());
        queue.Request(file.string());
    }
    for (int band = 0; band < 1500; band += 250) {
        for (const fs::path& file : {tif, bmp}) {
            const auto part = queue.GetImage(file.string(), 0, band, 1799, band + 249);
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->Height(), 250);
            EXPECT_EQ(Entries(queue.Folder()), 0u) << file;
        }
    }
    // ImageMagick judges a band of the TIFF read in place.
    const auto band = queue.GetImage(tif.string(), 100, 700, 1099, 899);
    WritePpm(*band, copies / "band.ppm");
    const std::string metric = orv::FormatC(
        "compare -metric AE '%s' '(' '%s' -crop 1000x200+100+700 +repage ')' null: "
        "2>&1",
        (copies / "band.ppm").c_str(), tif.c_str());
    std::string out;
    if (FILE* pipe = ::popen(metric.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
            out += buf;
        }
        ::pclose(pipe);
    }
    EXPECT_EQ(out.substr(0, 1), "0") << out;
    for (const fs::path& file : {tif, bmp}) {
        EXPECT_TRUE(queue.State(file.string())->inPlace);
        EXPECT_FALSE(queue.State(file.string())->inMemory);
        queue.Release(file.string());
    }
    EXPECT_EQ(Entries(scratch.path()), 1u);  // the private folder alone
}

// The hook holds the decoder after its first band until the renderer has
// had that band: a queue that waited for the whole file would still be
// waiting, and the decoder would go on only when the hold gives up.
TEST_F(FilePrepReaderTest, FirstBandOfAJpegComesBeforeTheLastIsDecoded) {
    const fs::path jpeg =
        Make(images / "photo.jpg", 1600, 1500, "-depth 8 -type TrueColor -quality 90");
    auto owned = std::make_unique<CFilePrepQueue>(context, scratch.path());
    CFilePrepQueue& queue = *owned;
    std::promise<void> firstBandTaken;
    std::shared_future<void> taken = firstBandTaken.get_future().share();
    std::vector<int> announced;
    std::mutex announcedLock;
    queue.SetBandHook([&](const std::string& path, int rows, int height) {
        EXPECT_EQ(path, jpeg.string());
        {
            std::lock_guard lock(announcedLock);
            announced.push_back(rows);
        }
        if (rows < height) {
            (void)taken.wait_for(std::chrono::minutes(2));
        }
    });
    queue.Add(jpeg.string());
    queue.Request(jpeg.string());
    const auto first = queue.GetImage(jpeg.string(), 0, 0, 1599, 19);
    ASSERT_NE(first, nullptr);
    const auto state = queue.State(jpeg.string());
    EXPECT_FALSE(state->ready);
    EXPECT_GT(state->rowsReady, 19);
    EXPECT_LT(state->rowsReady, 1500);
    firstBandTaken.set_value();
    const auto last = queue.GetImage(jpeg.string(), 0, 1480, 1599, 1499);
    ASSERT_NE(last, nullptr);
    const fs::path xjt = copies / "photo.XJT";
    ExpectSameRaster(*first, *ThroughCopy(context, jpeg, xjt, 0, 0, 1599, 19), "first band");
    ExpectSameRaster(*last, *ThroughCopy(context, jpeg, xjt, 0, 1480, 1599, 1499), "last band");
    WaitUntilPrepared(queue, jpeg.string());
    queue.Release(jpeg.string());
    EXPECT_EQ(Entries(queue.Folder()), 0u);
    // The worker has ended with the queue: every band it announced is seen.
    owned.reset();
    std::lock_guard lock(announcedLock);
    ASSERT_GE(announced.size(), 2u);
    EXPECT_EQ(announced.back(), 1500);
}

TEST_F(FilePrepReaderTest, ASourceRemovedOrReplacedMidJobIsNamed) {
    const std::string options = "-depth 8 -type TrueColor -compress None";
    const fs::path gone = Make(images / "gone.tif", 1500, 1500, options);
    const fs::path swapped = Make(images / "swapped.tif", 1500, 1500, options);
    const fs::path other = Make(images / "other.tif", 1500, 1500, options);
    CFilePrepQueue queue(context, scratch.path());
    for (const fs::path& file : {gone, swapped}) {
        queue.Add(file.string());
        ASSERT_NE(queue.GetImage(file.string(), 0, 0, 1499, 99), nullptr);
    }
    fs::remove(gone);
    fs::rename(other, swapped);
    try {
        queue.GetImage(gone.string(), 0, 100, 1499, 199);
        ADD_FAILURE() << "no error for the removed file";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_strFileName, gone.string());
        EXPECT_NE(e.Text().find(gone.string()), std::string::npos) << e.Text();
    }
    try {
        queue.GetImage(swapped.string(), 0, 100, 1499, 199);
        ADD_FAILURE() << "no error for the replaced file";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), 62250);
        EXPECT_NE(e.Text().find(swapped.string()), std::string::npos) << e.Text();
    }
}

TEST_F(FilePrepReaderTest, AJpegReplacedWhileDecodedIsNamed) {
    const std::string options = "-depth 8 -type TrueColor -quality 90";
    const fs::path jpeg = Make(images / "photo.jpg", 1600, 1500, options);
    const fs::path other = Make(images / "other.jpg", 1600, 1500, options);
    CFilePrepQueue queue(context, scratch.path());
    std::promise<void> replaced;
    std::shared_future<void> done = replaced.get_future().share();
    queue.SetBandHook([&](const std::string&, int rows, int height) {
        if (rows < height) {
            (void)done.wait_for(std::chrono::minutes(2));
        }
    });
    queue.Add(jpeg.string());
    ASSERT_NE(queue.GetImage(jpeg.string(), 0, 0, 99, 9), nullptr);
    fs::rename(other, jpeg);
    replaced.set_value();
    try {
        queue.GetImage(jpeg.string(), 0, 1490, 99, 1499);
        ADD_FAILURE() << "no error for the replaced file";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), 62250);
        EXPECT_NE(e.Text().find(jpeg.string()), std::string::npos) << e.Text();
    }
    // Asked again, the file is refused again (by the finished decoder's
    // check or by the reader's own).
    try {
        queue.GetImage(jpeg.string(), 0, 0, 99, 9);
        ADD_FAILURE() << "no error when asked again";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), 62250);
    }
}

}  // namespace
