// Band rendering: which source pixel each output dot takes, in every turn and
// mirror, across band boundaries; the coverage rows; the frames; the band
// sizes; and the check-bar pattern's cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "color/ColorManager.h"
#include "halftone/IdentityCalibration.h"
#include "imageio/RasterImage.h"
#include "platform/Context.h"
#include "platform/Executor.h"
#include "platform/Profile.h"
#include "printengine/BandRender.h"
#include "printengine/HalftoneBuffer.h"
#include "printengine/PrintEngine.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/SplitTableCalibration.h"

namespace {

// A band of `rows` rows of rowLength values per channel.
BandTarget TargetOver(std::span<std::uint16_t* const> channelRows, int rowLength, int rows) {
    BandTarget target;
    // The target only points at the caller's row pointers, so both the pointer array and the rows
    // behind it must outlive it. Callers here hand in one row more than a band fills.
    target.channelRows = channelRows;
    target.rowLength = rowLength;
    target.rows = rows;
    return target;
}

// Serves rectangles of one in-memory picture and records what was asked.
class PictureSource : public IBandImageSource {
public:
    // Keeps a reference, so the picture must outlive the source.
    explicit PictureSource(const CRasterImage& picture) : m_picture(picture) {}
    void Request(const std::string&) override {}
    std::unique_ptr<CRasterImage> GetImage(const std::string&, const PixelRect& r) override {
        rects.push_back(r);
        // Rectangle edges are inclusive, as in the block's crop: {0, 0, 3, 1} means four columns
        // and two rows. The rectangle is recorded before the crop, so a test can check what the
        // renderer asked for as well as what it drew.
        return m_picture.Crop(r.left, r.top, r.right, r.bottom, 0);
    }
    void Release(const std::string& path) override { released.push_back(path); }
    std::vector<PixelRect> rects;
    std::vector<std::string> released;

private:
    const CRasterImage& m_picture;
};

// Builds a one-channel picture by calling value(x, y) for each pixel. The result is cut to a byte,
// so callers keep it within 0 to 255.
std::unique_ptr<CRasterImage> GreyPicture(int w, int h, auto value) {
    auto p = std::make_unique<CRasterImage>();
    p->Allocate(w, h, 1, 1, 0);
    p->m_header.colourFlag = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p->Row(y)[x] = static_cast<BYTE>(value(x, y));
        }
    }
    return p;
}

struct Fixture {
    // Declared first, so that it exists before the printer that is built from it and is destroyed
    // after the calibration that owns that printer.
    orv::Context context;
    CIdentityCalibration calibration;
    orv::Executor executor{3};
    Fixture() { calibration.SetPrinter(std::make_unique<CRecordingPrinter>(context)); }
};

// Renders a block of w x h dots over the whole picture in bands of bandRows rows.
std::vector<std::uint16_t> Render(Fixture& f, const CRasterImage& picture, int rotation, int mirror,
                                  int w, int h, int bandRows, PictureSource* sourceOut = nullptr) {
    orv::CJobGeometry job;
    orv::JobBlock b;
    b.path = "picture";
    // The crop takes the whole picture, its right and bottom edges inclusive, hence the - 1.
    b.crop = {0, 0, picture.Width() - 1, picture.Height() - 1};
    b.rotation = rotation;
    b.mirror = mirror;
    b.widthDots = w;
    b.heightDots = h;
    b.routes = {{0, 0, 0}};
    job.blocks.push_back(b);
    CBandRenderer renderer(f.calibration, nullptr, f.executor);
    BandRenderSettings settings;
    settings.jobHeight = h;
    renderer.BeginJob(job, settings);
    PictureSource local(picture);
    // With sourceOut given, the pixels come from the picture that source holds; the picture
    // argument then only sets the crop, so both should be the same picture.
    PictureSource& source = sourceOut ? *sourceOut : local;
    // Filled with 0xFFFF, a value no test here expects, so a dot that no band delivered shows up
    // as a mismatch instead of passing for blank.
    std::vector<std::uint16_t> out(static_cast<std::size_t>(w) * h, 0xFFFF);
    std::vector<std::uint16_t> band(static_cast<std::size_t>(w) * (bandRows + 1));
    for (int first = 0; first < h; first += bandRows) {
        // The buffer is shared by all bands. Without clearing it, dots of the band before would
        // remain wherever this one writes nothing.
        std::fill(band.begin(), band.end(), 0);
        std::uint16_t* rows[1] = {band.data()};
        BandTarget target = TargetOver(rows, w, bandRows + 1);
        // The last band may be short: 9 rows in bands of 4 give rows 0-3, 4-7 and 8-8.
        const int last = std::min(first + bandRows, h) - 1;
        renderer.RenderBand(job, source, first, last, target);
        // The target is new for each band, so these values speak of this band alone. They are
        // EXPECT checks because the ASSERT ones return without a value and can't stand in a
        // function that returns one.
        EXPECT_TRUE(target.hasContent);
        EXPECT_EQ(target.firstContentColumn, 0);
        EXPECT_EQ(target.lastContentColumn, w - 1);
        // Copies just the rows the band covers; the spare row at the end of the buffer is left
        // out.
        std::copy_n(band.begin(), static_cast<std::size_t>(w) * (last - first + 1),
                    out.begin() + static_cast<std::ptrdiff_t>(first) * w);
    }
    return out;
}

// A photograph-like RGB picture: smooth shapes, fine texture and noise.
std::unique_ptr<CRasterImage> PhotoPicture(int w, int h) {
    auto p = std::make_unique<CRasterImage>();
    p->Allocate(w, h, 3, 1, 0);
    // A fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::uint32_t s = 7;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const double u = static_cast<double>(x) / w;
            const double v = static_cast<double>(y) / h;
            // Each base value lies between 8 and 248, for example 128 + 100 + 20 = 248 at most in
            // the third channel. The noise, s >> 28 less 8, runs from -8 to 7 and is shared by a
            // pixel's three values, so the sum stays within 0 to 255 and the clamp is only a guard
            // for changed constants.
            const double base[3] = {128 + 120 * std::sin(7 * u + 2 * v),
                                    128 + 120 * std::cos(5 * u * v + 3 * v),
                                    128 + 100 * std::sin(11 * u - 4 * v) + 20 * std::sin(x)};
            for (int k = 0; k < 3; ++k) {
                p->Row(y)[3 * x + k] = static_cast<BYTE>(
                    std::clamp(static_cast<int>(base[k]) + static_cast<int>(s >> 28) - 8, 0, 255));
            }
        }
    }
    return p;
}

// Renders one block into `channels` job channels in bands of bandRows rows;
// the result holds each channel's rows one after another.
std::vector<std::vector<std::uint16_t>> RenderChannels(const CCalibration& calibration,
                                                       const CColorManager& colors,
                                                       orv::Executor& executor,
                                                       const CRasterImage& picture,
                                                       const orv::JobBlock& block, int channels,
                                                       int bandRows, BandRenderSettings settings) {
    orv::CJobGeometry job;
    job.blocks.push_back(block);
    const int w = block.widthDots;
    const int h = block.heightDots;
    CBandRenderer renderer(calibration, &colors, executor);
    // The settings are a copy, so the job height set here does not reach the caller, who passes
    // the same settings for both runs.
    settings.jobHeight = h;
    renderer.BeginJob(job, settings);
    PictureSource source(picture);
    std::vector<std::vector<std::uint16_t>> out(static_cast<std::size_t>(channels),
                                                std::vector<std::uint16_t>(std::size_t{1} * w * h));
    std::vector<std::vector<std::uint16_t>> band(
        static_cast<std::size_t>(channels),
        std::vector<std::uint16_t>(static_cast<std::size_t>(w) * (bandRows + 1)));
    // These pointers are taken once and used for all bands. They stay valid because the buffers
    // are only refilled, never resized, below.
    std::vector<std::uint16_t*> rows;
    for (auto& b : band) {
        rows.push_back(b.data());
    }
    for (int first = 0; first < h; first += bandRows) {
        for (auto& b : band) {
            std::fill(b.begin(), b.end(), 0);
        }
        BandTarget target = TargetOver(rows, w, bandRows + 1);
        const int last = std::min(first + bandRows, h) - 1;
        renderer.RenderBand(job, source, first, last, target);
        for (std::size_t c = 0; c < band.size(); ++c) {
            std::copy_n(band[c].begin(), static_cast<std::size_t>(w) * (last - first + 1),
                        out[c].begin() + static_cast<std::ptrdiff_t>(first) * w);
        }
    }
    return out;
}

}  // namespace

// RGB blocks go through the job's colour table; a replace-colour table with
// no rows sends every pixel through the colour engine one by one, as the
// renderer did before the table. Both agree dot for dot, with the ink limit
// on and off, one dot per pixel (or one short of it) and scaled, turned and mirrored, and with
// light and dark inks split along the coverage rows.
TEST(BandRenderTest, RgbBlocksThroughTheColourTableEqualTheExactPath) {
    CProfile settingsProfile;
    CColorManager colors(&settingsProfile);
    colors.LoadSettings();
    ASSERT_TRUE(colors.IsReady());
    orv::test::SplitTableCalibration calibration(6, [](int, int level) { return 10 * level; });
    // Tables 4 and 5 share one ink between them by coverage row. At row 50 and level 100 each
    // gives 500, together the 1000 a plain table gives; at row 0 table 5 carries it all, from row
    // 100 on table 4 does. The routes below name these tables in their third number.
    calibration.Fill(4, [](int row, int level) { return 10 * level * std::min(row, 100) / 100; });
    calibration.Fill(
        5, [](int row, int level) { return 10 * level * (100 - std::min(row, 100)) / 100; });
    orv::Executor executor(3);
    const auto picture = PhotoPicture(150, 40);
    auto noRows = std::make_shared<orv::ReplaceColorTable>();

    struct Case {
        int rotation, mirror, w, h, bandRows;
        bool limitOn;
    };
    const Case cases[] = {{0, 0, 150, 40, 7, true},
                          {0, 1, 149, 39, 6, true},
                          {0, 0, 361, 97, 16, false},
                          {90, 1, 101, 333, 9, true},
                          {180, 0, 97, 29, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " mirror " << c.mirror << " " << c.w << "x"
                                        << c.h << (c.limitOn ? " limited" : ""));
        // Made anew for each case, because the second run below sets its replace table, which must
        // not carry over into the next case's first run.
        orv::JobBlock block;
        block.path = "photo.tif";
        block.crop = {0, 0, picture->Width() - 1, picture->Height() - 1};
        block.rotation = c.rotation;
        block.mirror = c.mirror;
        block.widthDots = c.w;
        block.heightDots = c.h;
        // C dark and light, M, Y, K.
        block.routes = {{0, 0, 4}, {1, 0, 5}, {2, 1, 1}, {3, 2, 2}, {4, 3, 3}};
        BandRenderSettings settings;
        settings.adjustInk = c.limitOn;
        settings.inkLimit = 600;
        const auto table =
            RenderChannels(calibration, colors, executor, *picture, block, 5, c.bandRows, settings);
        block.replace = noRows;
        const auto exact =
            RenderChannels(calibration, colors, executor, *picture, block, 5, c.bandRows, settings);
        for (std::size_t ch = 0; ch < table.size(); ++ch) {
            // Differences are counted and checked once per channel, so a fault gives one line with
            // its extent instead of one for each dot.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < table[ch].size(); ++i) {
                differing += table[ch][i] != exact[ch][i] ? 1 : 0;
            }
            EXPECT_EQ(differing, 0U) << "channel " << ch;
        }
        // The picture reaches the light and the dark cyan at many levels.
        for (std::size_t ch : {std::size_t{0}, std::size_t{1}}) {
            // Two blank results would also be equal. Asking for more than 50 levels proves that
            // both halves of the split ink were really drawn.
            const std::set<std::uint16_t> levels(table[ch].begin(), table[ch].end());
            EXPECT_GT(levels.size(), 50U) << "channel " << ch;
        }
    }
}

TEST(BandRenderTest, OnePixelLinePrintsInItsOwnColumnsAndRowsAtEachScale) {
    Fixture f;
    const int k = 5;
    const auto column = GreyPicture(12, 9, [&](int x, int) { return x == k ? 200 : 0; });
    const auto row = GreyPicture(12, 9, [&](int, int y) { return y == k ? 200 : 0; });
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const int w = 12 * scale;
        const int h = 9 * scale;
        const auto byColumn = Render(f, *column, 0, 0, w, h, 4);
        const auto byRow = Render(f, *row, 0, 0, w, h, 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                // The calibration turns a grey of 200 into 2000. At scale 2 pixel 5 covers dots 10
                // and 11, and x / scale brings both back to 5.
                EXPECT_EQ(byColumn[i], x / scale == k ? 2000 : 0) << x << "," << y;
                EXPECT_EQ(byRow[i], y / scale == k ? 2000 : 0) << x << "," << y;
            }
        }
    }
}

TEST(BandRenderTest, EveryDotTakesTheTurnedPixelFloorOfItsPosition) {
    Fixture f;
    // Within a row the 13 values all differ, and so do the 7 within a column, so a dot taken one
    // pixel off in either direction is caught.
    const auto picture = GreyPicture(13, 7, [](int x, int y) { return (x * 17 + y * 29) % 25; });
    struct Case {
        int rotation, mirror, w, h, bandRows;
    };
    const Case cases[] = {{0, 0, 13, 7, 3},    {0, 1, 26, 14, 5}, {180, 0, 20, 11, 4},
                          {180, 1, 9, 5, 2},   {90, 0, 7, 13, 3}, {90, 1, 21, 30, 7},
                          {270, 0, 14, 26, 6}, {270, 1, 5, 9, 1}, {0, 0, 40, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rotation << " mirror " << c.mirror << " " << c.w << "x" << c.h);
        // The expected picture is mirrored first and turned second. The order matters: for a
        // quarter turn the other order gives another picture.
        CRasterImage turned(*picture);
        if (c.mirror) {
            turned.Mirror();
        }
        if (c.rotation) {
            turned.Rotate(c.rotation);
        }
        const auto out = Render(f, *picture, c.rotation, c.mirror, c.w, c.h, c.bandRows);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                // Integer division rounds down. Stretching 13 pixels to 20 dots, dot 19 takes 19 x
                // 13 / 20 = 12, the last pixel; shrinking 7 rows to 3 takes rows 0, 2 and 4.
                const int sx = x * turned.Width() / c.w;
                const int sy = y * turned.Height() / c.h;
                ASSERT_EQ(out[static_cast<std::size_t>(y) * c.w + x], 10 * turned.Row(sy)[sx])
                    << x << "," << y;
            }
        }
    }
}

TEST(BandRenderTest, SourceRectangleHoldsExactlyTheRowsTheBandTakes) {
    orv::JobBlock b;
    b.crop = {10, 20, 29, 59};  // 20 x 40 source pixels
    b.widthDots = 40;
    b.heightDots = 80;
    // The block starts at job row 100, and the rows asked for below are job rows, so row 103 is
    // the block's row 3.
    b.yDots = 100;
    struct Case {
        int rotation, mirror, first, last;
        PixelRect rect;
    };
    // Two dots cover one source pixel. Rows 103 to 110 are the block's rows 3 to 10, which take
    // source rows 1 to 5, so 21 to 25 with the crop's top of 20. Half a turn counts from the
    // bottom instead, and a mirror alone leaves the rows as they are.
    const Case cases[] = {
        {0, 0, 100, 101, {10, 20, 29, 20}},   {0, 0, 103, 110, {10, 21, 29, 25}},
        {180, 0, 100, 101, {10, 59, 29, 59}}, {0, 1, 170, 179, {10, 55, 29, 59}},
        {90, 0, 100, 103, {10, 20, 11, 59}},  {90, 1, 100, 103, {28, 20, 29, 59}},
        {270, 0, 100, 103, {28, 20, 29, 59}}, {270, 1, 136, 139, {28, 20, 29, 59}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.mirror << " " << c.first);
        b.rotation = c.rotation;
        b.mirror = c.mirror;
        // In a quarter turn the output rows run along the source columns. Swapping the sizes keeps
        // two dots per pixel both ways, so rows 100 to 103 take two columns at full height.
        if (c.rotation == 90 || c.rotation == 270) {
            b.widthDots = 80;
            b.heightDots = 40;
        } else {
            b.widthDots = 40;
            b.heightDots = 80;
        }
        EXPECT_EQ(SourceRectForRows(b, c.first, c.last), c.rect);
    }
}

TEST(BandRenderTest, DoneBlockReleasesItsFileAtTheNextBand) {
    Fixture f;
    const auto picture = GreyPicture(4, 4, [](int, int) { return 1; });
    PictureSource source(*picture);
    Render(f, *picture, 0, 0, 4, 8, 3, &source);
    // Bands 0-2, 3-5, 6-7: the last band holds the block's last row, so the
    // release would come with a following band.
    EXPECT_TRUE(source.released.empty());
    ASSERT_EQ(source.rects.size(), 3U);
    // Eight rows over four pixels: rows 0 to 2 take source rows 0 and 1, and rows 6 and 7 take
    // source row 3 alone.
    EXPECT_EQ(source.rects[0], (PixelRect{0, 0, 3, 1}));
    EXPECT_EQ(source.rects[2], (PixelRect{0, 3, 3, 3}));
}

TEST(BandRenderTest, CoverageRowFollowsSummedInkKAndY) {
    Fixture f;
    CBandRenderer renderer(f.calibration, nullptr, f.executor);
    orv::CJobGeometry job;
    renderer.BeginJob(job, {});
    // Light-usage row 2 starts at 120 % (306); N = 100 spans trunc(100 x 2.55),
    // which is 254 in binary floating point, so the last row is 99.
    struct Case {
        int total, k, y, row;
    };
    // A sum of 400 lies 94 above 306, and 94 / 2.55 gives row 36. With K at 99 the sum of 500
    // stands as it is, 194 / 2.55 giving row 76; with K and Y both 100 it lands on row 36, as 400
    // does. A sum below 306 gives row 0.
    const Case cases[] = {
        {855, 255, 200, 99},  // t = 855 + 310 - 200 = 965, beyond the span
        {306, 0, 0, 0},      {400, 0, 0, 36},     {560, 0, 0, 99},
        {500, 99, 0, 76},    {500, 100, 100, 36}, {0, 0, 255, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderer.CoverageRow(c.total, c.k, c.y), c.row) << c.total << " " << c.k;
    }
}

TEST(BandRenderTest, FrameEdgesOfAnEarlierBandLeaveOnlyTheSides) {
    Fixture f;
    CBandRenderer renderer(f.calibration, nullptr, f.executor);
    orv::CJobGeometry job;
    job.frameChannel = 0;
    job.frameLevel = 1234;
    // The outer edges come first, left 2, top 3, right 12, bottom 20, then the inner ones, 4, 5,
    // 10 and 18.
    job.frames.push_back({2, 3, 12, 20, 4, 5, 10, 18});
    BandRenderSettings settings;
    settings.jobHeight = 30;
    renderer.BeginJob(job, settings);
    std::vector<std::uint16_t> band(16 * 11, 0);
    std::uint16_t* rows[1] = {band.data()};
    BandTarget target = TargetOver(rows, 16, 11);
    // Rows 6 to 15 lie between the inner top 5 and the inner bottom 18, so neither horizontal edge
    // falls in this band. They fill ten of the buffer's eleven rows.
    renderer.DrawFrames(job, 6, 15, target);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 16; ++c) {
            const bool side = (c >= 2 && c < 4) || (c >= 10 && c < 12);
            EXPECT_EQ(band[static_cast<std::size_t>(r) * 16 + c], side ? 1234 : 0) << r << "," << c;
        }
    }
    EXPECT_TRUE(target.hasContent);
    EXPECT_EQ(target.firstContentColumn, 2);
    // This is the frame's right edge, one past column 11, the last one drawn.
    EXPECT_EQ(target.lastContentColumn, 12);
}

TEST(PipelineSizeTest, BandsFollowTheBudgetAndTheMemoryAvailable) {
    // 6 x 1048576 / 10000 is 629, and a third of that, rounded down, is 209.
    EXPECT_EQ(CPrintEngine::RowsPerBand(6 * 1048576, 10000), 209);
    const int rows = CPrintEngine::RowsPerBand(6 * 1048576, 10000);
    // A job of 1000 rows then takes five bands: four full ones make 836 rows, and the last holds
    // 164.
    EXPECT_EQ((1000 + rows - 1) / rows, 5);
    EXPECT_EQ(1000 - 4 * rows, 164);
    // A budget too small for a single row still gives one; a loop that steps by the band's rows
    // would not advance with zero.
    EXPECT_EQ(CPrintEngine::RowsPerBand(10, 10000), 1);
    // Both ends of each step are listed, so a limit moved by one shows up.
    const std::map<std::int64_t, int> budgets = {{0, 3},    {99, 3},   {100, 4},  {199, 4},
                                                 {200, 6},  {499, 6},  {500, 8},  {699, 8},
                                                 {700, 10}, {999, 10}, {1000, 15}};
    for (const auto& [available, mb] : budgets) {
        EXPECT_EQ(CPrintEngine::BandBudgetMBFor(available), mb) << available;
    }
    // This value depends on the machine the test runs on, so only its range can be checked.
    const int own = CPrintEngine::BandBudgetMB();
    EXPECT_GE(own, 3);
    EXPECT_LE(own, 15);
}

TEST(HalftoneBufferTest, RowsCycleThroughBlocksOneToThirty) {
    CHalftoneBuffer buffer;
    // Asking for rows before the first Fill throws, as there is no pattern yet.
    EXPECT_THROW(buffer.NextRows(), std::runtime_error);
    buffer.Fill(8, 255);
    // 2852 rows are 31 blocks of 92, here 8 values wide.
    ASSERT_EQ(buffer.Pattern().size(), 2852U * 8);
    const std::uint16_t* base = buffer.Pattern().data();
    auto at = [&](int block, int row) { return base + (row + 92 * block) * 8; };
    // The first pass begins at row 1 of block 0, not row 0, so that block gives 90 rows where the
    // later ones give 91, rows 0 to 90.
    for (int r = 1; r <= 90; ++r) {
        ASSERT_EQ(buffer.NextRows(), at(0, r)) << r;
    }
    EXPECT_EQ(buffer.NextRows(), at(1, 0));  // the 91st call
    // 90 calls finish block 1, whose row 0 was just taken, and 29 x 91 go through blocks 2 to 30.
    // The next call returns to block 1, so block 0 is used only once after a Fill.
    for (int i = 0; i < 90 + 29 * 91; ++i) {
        buffer.NextRows();
    }
    EXPECT_EQ(buffer.CurrentBlock(), 30);
    EXPECT_EQ(buffer.CurrentRow(), 90);
    EXPECT_EQ(buffer.NextRows(), at(1, 0));
    // A full level diffuses to a dot everywhere.
    for (std::uint16_t v : buffer.Pattern()) {
        ASSERT_NE(v, 0);
    }
    // A new Fill takes a new width and starts the cycle over at row 1 of block 0, four values in.
    // The pattern's address is read again here, since the one in base may no longer hold.
    buffer.Fill(4, 0);
    EXPECT_EQ(buffer.NextRows(), buffer.Pattern().data() + 4);
}
