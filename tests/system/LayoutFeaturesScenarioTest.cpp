// A user repeats, crops, frames and marks blocks in a saved job, saves it and
// prints it with orvane-print into a RIP file: every region of the file holds
// what its block asks for, in the inks it asks for, and the tool leaves no
// temporary block file behind. A job with all of these saves again byte for
// byte as it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "layout/CropRules.h"
#include "layout/LayoutColorCombine.h"
#include "layout/LayoutFraming.h"
#include "layout/LayoutRepeat.h"
#include "system/LayoutScenario.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;
using layout_scenario::EditHome;
using layout_scenario::OpenLayout;

// Binary mode keeps the CR LF line ends that Entries searches for and that the byte comparison
// must see. A file that cannot be opened reads as an empty string, so the caller first asserts
// that the save worked.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A job's text as its header and its entries without their numbers, sorted:
// the same for two saves that list the same blocks in another order.
std::vector<std::string> Entries(const std::string& job) {
    // The first part stays the header and later parts are entry bodies: "H\r\nImage:
    // 1\r\nA\r\nImage: 2\r\nB" gives "H", "\r\nA", "\r\nB". Text without an entry gives one part,
    // because substr with npos takes the whole string.
    std::vector<std::string> parts;
    const std::string mark = "\r\nImage: ";
    std::size_t at = job.find(mark);
    parts.push_back(job.substr(0, at));
    while (at != std::string::npos) {
        // The body starts at the line end after the number, which drops the number itself.
        const std::size_t body = job.find("\r\n", at + mark.size());
        const std::size_t next = job.find(mark, at + mark.size());
        // For the last entry next is npos, so the length is huge and substr cuts it at the end of
        // the text. An entry without a line end after its number becomes an empty part.
        parts.push_back(body == std::string::npos ? std::string() : job.substr(body, next - body));
        at = next;
    }
    // Sorting starts behind the header, which must stay first to be compared with the other
    // header.
    std::sort(parts.begin() + 1, parts.end());
    return parts;
}

// Moves each side outwards by the same number of dots, so width and height grow by twice that. The
// result is not cut at the page edges.
DotRect Grown(const DotRect& r, int by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// The smallest rectangle around both, including any gap between them.
DotRect Union(const DotRect& a, const DotRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Dots of a channel inside outer but outside inner.
long long RingCount(const RipDots& dots, int channel, const DotRect& outer, const DotRect& inner) {
    // Right only while inner lies wholly within outer; otherwise dots that outer never counted are
    // subtracted.
    return dots.Count(channel, outer) - dots.Count(channel, inner);
}

// Every file left under the program folder's temporary block folder.
std::vector<fs::path> TemporaryFiles(const EditHome& home) {
    // With the error code, a missing temporary folder gives an empty list instead of an exception,
    // and a failing step ends the walk with the files found so far.
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / "tmp", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    return files;
}

// Names stand in channel order, so a failure that reports only "channel 2" can be matched to its
// ink in the trace.
std::string Channels(const RipDots& dots) {
    std::string names;
    for (int c = 0; c < dots.header.m_nChannels; ++c) {
        names += dots.header.m_strInkName[static_cast<std::size_t>(c)] + " ";
    }
    return names;
}

TEST(LayoutFeaturesScenario, AFramedHalfBrickRepeatPrintsEqualTilesInsideAFrameOfOneInk) {
    EditHome home;
    const std::string grey = home.Picture("grey.bmp", "-size 100x80 xc:gray50");
    const std::string job = home.Job("job.pjf", {grey});
    const std::string repeated = (home / "repeated.pjf").string();
    // Used both as the ink setting of the frame and as the channel index in the printed file, so
    // the test needs both to number the inks alike.
    constexpr int kFrameInk = 3;
    {
        OpenLayout layout(job);
        CLayoutModel& m = layout.model;
        layout.Select(layout.Block(grey));
        // The reference is read only to size the area, before ApplyRepeat changes the blocks.
        const PrintBlock& tile = *m.m_pSel;
        // Starting from the dialog's own values leaves every field not set below as the dialog
        // would offer it.
        RepeatDialogValues v = *LayoutRepeat::PrepareDialog(m);
        v.dWidth = 2 * tile.m_dWidth;
        v.dHeight = 3 * tile.m_dHeight;
        v.nNumerator = 1;
        v.nDenominator = 2;  // every other row starts half a tile in
        v.bVertical = 0;
        ASSERT_TRUE(LayoutRepeat::ApplyRepeat(m, v));
        auto& marks = m.Marks().Settings();
        marks.m_dPictureBoxLeft = marks.m_dPictureBoxRight = 1;
        marks.m_dPictureBoxTop = marks.m_dPictureBoxBottom = 1;
        marks.m_nPictureBoxPixel = 3;
        marks.m_nPictureBoxInk = kFrameInk;
        marks.m_nPictureBoxInkValue = 100;
        // Select cleared the group, so a group here comes from the repeat. The frame is checked
        // around the whole set, not around one tile.
        ASSERT_NE(m.m_pSelGroup, nullptr);
        ASSERT_TRUE(TogglePictureBox(m));
        ASSERT_TRUE(m.Files().WriteJobFile(repeated));
    }
    const std::vector<JobBlock> blocks = ReadJobBlocks(repeated);
    ASSERT_EQ(blocks.size(), 7u);  // rows of 2, 1/2 + 1 + 1/2, 2
    const RipDots dots = home.Print(repeated);
    SCOPED_TRACE(Channels(dots));

    // The count asserted above guarantees a first block to start the union from.
    DotRect set = dots.Place(blocks.front());
    double full = 0;
    for (const JobBlock& b : blocks) {
        set = Union(set, dots.Place(b));
        full = std::max(full, b.width);
    }
    // Whole tiles hold the same dots of every ink, within 2 %.
    for (int c = 0; c < dots.header.m_nChannels; ++c) {
        std::vector<long long> counts;
        for (const JobBlock& b : blocks) {
            // The half tiles at the row ends are narrower and drop out; the small margin absorbs
            // rounding of widths in the job file.
            if (b.width > full - 1e-3) {
                counts.push_back(dots.Count(c, dots.Place(b)));
            }
        }
        // Whole tiles per row are 2, 1 and 2. The assertion also keeps minmax_element from running
        // on an empty list.
        ASSERT_EQ(counts.size(), 5u);
        const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
        // The floor of two dots matters for sparse inks: 1000 dots may differ by 20, but 50 dots
        // would otherwise allow only 1.
        EXPECT_LE(*high - *low, std::max(2LL, *high / 50)) << "channel " << c;
    }
    // The frame lies 1 cm around the set: only its ink prints there.
    const int cm = static_cast<int>(std::lround(dots.header.m_dHorRes / 2.54));
    // Six dots beyond the centimetre leave room for the line's thickness and for rounding, while
    // the inner edge two dots out keeps the tiles' own border dots from counting as frame.
    const DotRect outer = Grown(set, cm + 6);
    const DotRect inner = Grown(set, 2);
    for (int c = 0; c < dots.header.m_nChannels; ++c) {
        if (c == kFrameInk) {
            // Four times width plus height equals two closed lines of dots around the set, so a
            // thin or broken frame fails.
            EXPECT_GT(RingCount(dots, c, outer, inner), 4LL * (set.Width() + set.Height()));
        } else {
            EXPECT_EQ(RingCount(dots, c, outer, inner), 0) << "channel " << c;
        }
    }
}

TEST(LayoutFeaturesScenario, ABlockCroppedToTheBlackHalfPrintsOnlyThatHalfsDots) {
    EditHome home;
    const std::string halves =
        home.Picture("halves.bmp", "-size 120x60 xc:white -fill black -draw 'rectangle 0,0 59,59'");
    // The same size as the black half: the drawn rectangle includes its end points, giving 60
    // columns, and both pictures share one density, so they print equally large.
    const std::string black = home.Picture("black.bmp", "-size 60x60 xc:black");
    const std::string job = home.Job("job.pjf", {halves});
    const std::string cropped = (home / "cropped.pjf").string();
    {
        OpenLayout layout(job);
        PrintBlock* b = layout.Block(halves);
        layout.Select(b);
        ASSERT_EQ(CropRules::CropBlock(layout.model, 0, 0, b->m_dWidth / 2, b->m_dHeight),
                  CropRules::CropResult::Cropped);
        ASSERT_TRUE(layout.model.Files().WriteJobFile(cropped));
    }
    const std::vector<JobBlock> blocks = ReadJobBlocks(cropped);
    ASSERT_EQ(blocks.size(), 1u);
    const RipDots dots = home.Print(cropped);
    // The whole black picture, printed at the same place, gives the same dots.
    const std::string alone =
        layout_scenario::PlacedLike(home, "black", black, blocks[0].x, blocks[0].y);
    const RipDots expected = home.Print(alone);
    const DotRect place = dots.Place(blocks[0]);
    const DotRect all{0, 0, dots.columns, dots.header.m_nRows};
    long long total = 0;
    for (int c = 0; c < dots.header.m_nChannels; ++c) {
        EXPECT_EQ(dots.Count(c, all), dots.Count(c, place)) << "nothing outside the block";
        // Each print places the block by its own header, and both should cover the same dots.
        EXPECT_EQ(dots.Count(c, place), expected.Count(c, expected.Place(blocks[0])));
        total += dots.Count(c, place);
    }
    // Two blank prints would pass the comparisons above, so the dots of all inks together must
    // exceed half the block's area.
    EXPECT_GT(total, static_cast<long long>(place.Width()) * place.Height() / 2);
    const DotRect ink = dots.InkBox(all);
    // Ink must reach the right and bottom edges within a dot, which shows that the crop ends where
    // the black does.
    EXPECT_NEAR(ink.right, place.right, 1);
    EXPECT_NEAR(ink.bottom, place.bottom, 1);
}

// The recipes of the bar: C100, M50 Y50, K100.
ColorCombineResult ThreePatches() {
    ColorCombineResult r;
    r.items.resize(3);
    // Ink slots run C, M, Y, K with 255 as full strength, so 128 is about 50 %.
    r.items[0].m_nInks[0] = 255;
    r.items[1].m_nInks[1] = r.items[1].m_nInks[2] = 128;
    r.items[2].m_nInks[3] = 255;
    for (int i = 0; i < 3; ++i) {
        r.items[static_cast<std::size_t>(i)].m_nIndex = static_cast<BYTE>(i);
    }
    r.sample.print = true;
    // Patch width and space together give the 2.5 cm step, and with the height they set the areas
    // that the colour bar test measures; change them together.
    r.sample.patchWidth = 2;
    r.sample.patchHeight = 1.5;
    r.sample.fontSize = 0.4;
    r.sample.patchSpace = 0.5;
    r.sample.labelSpace = 0.2;
    r.sample.distance = 1;
    r.sample.side = 1;
    return r;
}

TEST(LayoutFeaturesScenario, HeadAndFootMarksPrintOnlyInBlackAndLeaveNoTemporaryFile) {
    EditHome home;
    const std::string white = home.Picture("white.bmp", "-size 200x100 xc:white");
    const std::string job = home.Job("job.pjf", {white});
    const std::string marked = (home / "marked.pjf").string();
    {
        OpenLayout layout(job);
        CLayoutModel& m = layout.model;
        // The texts and sizes must be set before OnPrintMarks makes the marks from them.
        auto& marks = m.Marks().Settings();
        marks.m_szHeadText = "HEAD {FileName}";
        marks.m_szFootText = "FOOT {Size}";
        marks.m_dMarkDistance = 1;
        marks.m_dMarkFontSize = 0.8;
        marks.m_dMarkLineGap = 0.2;
        layout.Select(layout.Block(white));
        m.Marks().OnPrintMarks();
        ASSERT_NE(m.m_pSel->m_pHeadMark, nullptr);
        ASSERT_TRUE(m.Files().WriteJobFile(marked));
    }
    const std::vector<JobBlock> blocks = ReadJobBlocks(marked);
    // The marks are not entries of the job, so the saved file still lists only the picture.
    ASSERT_EQ(blocks.size(), 1u);
    const RipDots dots = home.Print(marked);
    SCOPED_TRACE(Channels(dots));
    const int k = dots.Channel("K");
    // A missing black ink must stop the test here, since k is used as a channel index below.
    ASSERT_GE(k, 0);
    const DotRect place = dots.Place(blocks[0]);
    const DotRect all{0, 0, dots.columns, dots.header.m_nRows};
    const int cm = static_cast<int>(std::lround(dots.header.m_dVerRes / 2.54));
    // Above the block and below it, a cm away: text in black only.
    const DotRect above{place.left, 0, place.right, place.top - cm / 2};
    // Starting half a centimetre off, 14 dots at 72 dpi, skips the block's edge yet still takes in
    // text placed a centimetre away.
    const DotRect below{place.left, place.bottom + cm / 2, place.right, dots.header.m_nRows};
    EXPECT_GT(dots.Count(k, above), 20);
    EXPECT_GT(dots.Count(k, below), 20);
    for (int c = 0; c < dots.header.m_nChannels; ++c) {
        if (c != k) {
            EXPECT_EQ(dots.Count(c, all), 0) << "channel " << c;
        }
    }
    EXPECT_EQ(dots.Count(k, place), 0);  // the white picture prints nothing
    // Checked once the layout is closed and the tool has ended, so files left by either would
    // show.
    EXPECT_TRUE(TemporaryFiles(home).empty());
}

TEST(LayoutFeaturesScenario, ColourBarPatchesPrintOnlyTheirInksAtTheirStrength) {
    EditHome home;
    const std::string white = home.Picture("white.bmp", "-size 200x100 xc:white");
    const std::string job = home.Job("job.pjf", {white});
    const std::string barred = (home / "barred.pjf").string();
    {
        OpenLayout layout(job);
        layout.Select(layout.Block(white));
        ApplyColorCombineResult(layout.model, *layout.model.m_pSel, ThreePatches());
        ASSERT_NE(layout.model.m_pSel->m_pColorBar, nullptr);
        ASSERT_TRUE(layout.model.Files().WriteJobFile(barred));
    }
    const std::vector<JobBlock> blocks = ReadJobBlocks(barred);
    ASSERT_EQ(blocks.size(), 1u);
    const RipDots dots = home.Print(barred);
    SCOPED_TRACE(Channels(dots));
    const DotRect place = dots.Place(blocks[0]);
    // The search starts two dots below the block to leave out its edge. The corner found serves as
    // the corner of the first patch, so nothing may print further left or higher than the patches.
    const DotRect bar = dots.InkBox({0, place.bottom + 2, dots.columns, dots.header.m_nRows});
    ASSERT_GT(bar.Width(), 0);
    // Kept unrounded so that the error does not grow along the bar: the third patch starts 5 cm
    // in, 142 dots at 72 dpi, where a rounded 28 per cm would give 140.
    const double perCm = dots.header.m_dHorRes / 2.54;
    const int inset = 3;
    // C100, M50 Y50, K100 in the order of the recipes.
    const std::vector<std::vector<std::pair<std::string, double>>> wanted = {
        {{"C", 1.0}}, {{"M", 128 / 255.0}, {"Y", 128 / 255.0}}, {{"K", 1.0}}};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(i);
        const int left = bar.left + static_cast<int>(std::lround(i * 2.5 * perCm)) + inset;
        // Left already holds one inset, so taking off two leaves a margin on both sides: of 56
        // dots across, the middle 50 are measured.
        const DotRect patch{left, bar.top + inset, left + static_cast<int>(2 * perCm) - 2 * inset,
                            bar.top + static_cast<int>(1.5 * perCm) - 2 * inset};
        const double area = static_cast<double>(patch.Width()) * patch.Height();
        for (int c = 0; c < dots.header.m_nChannels; ++c) {
            const std::string& ink = dots.header.m_strInkName[static_cast<std::size_t>(c)];
            // An ink the recipe does not name is expected at zero, so stray ink in a patch fails
            // too.
            double strength = 0;
            for (const auto& [name, value] : wanted[i]) {
                strength = name == ink ? value : strength;
            }
            // The share of dots set stands for the strength: 128 of 255 is 0.502, so 0.482 to
            // 0.522 passes.
            EXPECT_NEAR(dots.Count(c, patch) / area, strength, 0.02) << ink;
        }
    }
}

TEST(LayoutFeaturesScenario, AJobWithEveryFeatureSavesAgainByteForByte) {
    EditHome home;
    const std::string grey = home.Picture("grey.bmp", "-size 100x80 xc:gray50");
    const std::string halves =
        home.Picture("halves.bmp", "-size 120x60 xc:white -fill black -draw 'rectangle 0,0 59,59'");
    const std::string combined = home.Picture("combined.bmp", "-size 90x60 xc:gray70");
    const std::string job = home.Job("job.pjf", {grey, halves, combined});
    const std::string first = (home / "first.pjf").string();
    {
        OpenLayout layout(job);
        CLayoutModel& m = layout.model;
        auto& marks = m.Marks().Settings();
        marks.m_szHeadText = "HEAD {FileName}";
        marks.m_szFootText = "FOOT {Size}";
        marks.m_dMarkDistance = 1;
        layout.Select(layout.Block(halves));
        ASSERT_EQ(CropRules::CropBlock(m, 0, 0, m.m_pSel->m_dWidth / 2, m.m_pSel->m_dHeight),
                  CropRules::CropResult::Cropped);
        // Marks go to the cropped block and the bar to another one, so each kind of addition is
        // saved on a block of its own.
        m.Marks().OnPrintMarks();
        layout.Select(layout.Block(combined));
        ApplyColorCombineResult(m, *m.m_pSel, ThreePatches());
        ASSERT_NE(m.m_pSel->m_pColorBar, nullptr);
        layout.Select(layout.Block(grey));
        RepeatDialogValues v = *LayoutRepeat::PrepareDialog(m);
        v.dWidth = 2 * m.m_pSel->m_dWidth;
        v.dHeight = 2 * m.m_pSel->m_dHeight;
        v.nDenominator = 2;
        ASSERT_TRUE(LayoutRepeat::ApplyRepeat(m, v));
        m.Marks().Settings().m_dPictureBoxLeft = m.Marks().Settings().m_dPictureBoxTop = 0.5;
        ASSERT_TRUE(TogglePictureBox(m));
        ASSERT_TRUE(m.Files().WriteJobFile(first));
    }
    // Opened and saved again, then once more: the same entries each time;
    // a save lists the blocks newest first and the reader puts each one in
    // front, so the second round brings back the first file byte for byte.
    const std::string second = (home / "second.pjf").string();
    const std::string third = (home / "third.pjf").string();
    for (const auto& [from, to] : {std::pair{first, second}, std::pair{second, third}}) {
        OpenLayout layout(from);
        // The three extra blocks are the head mark, the foot mark and the colour bar, which the
        // layout holds as blocks but the job does not list.
        EXPECT_EQ(layout.model.m_pBlocks.size(), ReadJobBlocks(from).size() + 3)
            << "the marks and the bar are made again, once";
        ASSERT_TRUE(layout.model.Files().WriteJobFile(to));
    }
    EXPECT_EQ(ReadAll(first), ReadAll(third));
    // The second file lists the blocks in reverse and numbers them anew, so it is compared by its
    // sorted entries instead of its bytes.
    EXPECT_EQ(Entries(ReadAll(first)), Entries(ReadAll(second)));
}

}  // namespace
}  // namespace orv::test::system
