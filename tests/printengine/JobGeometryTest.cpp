// The job a layout becomes in printer dots: positions with the size
// adjustment, copies, channels with light partners, mapped-colour inks,
// frames and the check bar.

#include "printengine/JobGeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <stdexcept>

#include "halftone/IdentityCalibration.h"
#include "halftone/InkDefine.h"
#include "imageio/postscript/PsImport.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printers/testing/RecordingPrinter.h"

namespace {

using orv::CJobGeometry;
using orv::JobGeometryInputs;

// Position and size are in centimetres, while the crop is in pixels with inclusive edges: {0, 0,
// 99, 49} is 100 x 50 pixels. Tests that need another picture size overwrite the crop.
PrintBlock Block(double xCm, double yCm, double wCm, double hCm, const char* file = "pic.tif") {
    PrintBlock b;
    b.m_pszFile = std::make_shared<const std::string>(file);
    b.m_dX = xCm;
    b.m_dY = yCm;
    b.m_dWidth = wCm;
    b.m_dHeight = hCm;
    b.m_rcCrop = {0, 0, 99, 49};
    return b;
}

// Builds one replacement rule: the source colour 10, 20, 30 with a tolerance of 15 is printed with
// the named inks. Names are passed on exactly as written, so a test can vary their case.
MappedColor Mapped(std::initializer_list<const char*> inks) {
    MappedColor c;
    c.m_source = {10, 20, 30, 0};
    c.m_nTolerance = 15;
    for (const char* name : inks) {
        MappedInk ink;
        std::snprintf(ink.m_szName.data(), ink.m_szName.size(), "%s", name);
        ink.m_nValue = 0x1C8;  // only the low byte counts
        c.m_inks.push_back(ink);
    }
    return c;
}

// Gives a test its own application profile, a recording printer with ten named channels and
// default job inputs. A test changes `in` and then calls Build, which reads the inputs as they
// stand at that moment.
class JobGeometryTest : public ::testing::Test {
protected:
    // The profile in force is saved before the body replaces it. The printer section has to be
    // complete before the inks and calibrations are loaded below.
    JobGeometryTest() : previous(AppProfilePtr()), profile(std::make_shared<CProfile>()) {
        SetAppProfile(profile);
        profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
        // The position in this list is the calibration number that the channels report later: C is
        // 0, LC is 4, LK is 6.
        const char* names[] = {"C", "M", "Y", "K", "LC", "LM", "LK", "OR", "B", "R"};
        profile->WriteProfileInt(CRecordingPrinter::kName, "Channels", 10);
        for (int i = 0; i < 10; ++i) {
            profile->WriteProfileString(CRecordingPrinter::kName, orv::FormatC("InkName%d", i),
                                        names[i]);
        }
        EXPECT_EQ(inks.Load(orv::ProgramFolder() / CInkDefine::kFileName), 1);
        EXPECT_EQ(plain.LoadSettings(), 1);
        EXPECT_EQ(light.LoadSettings(), 1);
        // Both are plain pointers to fixture members, so they stay valid for the whole test. A
        // test that wants light partners points the calibration at `light` instead.
        in.inks = &inks;
        in.calibration = &plain;
    }
    // The application profile is shared by the whole process, so the next test must find the
    // earlier one again.
    ~JobGeometryTest() override { SetAppProfile(previous); }

    // Runs the whole geometry on the blocks in vector order. With `measure` false, the default,
    // the job is laid out as for printing, which applies the size adjustment and queues files.
    CJobGeometry Build(std::vector<PrintBlock>& blocks, bool measure = false,
                       CheckBarSettings bar = {}, orv::PictureBoxes boxes = {}) {
        // Holds addresses into the caller's vector, so that vector must not change while the job
        // is being built.
        std::vector<const PrintBlock*> list;
        for (const PrintBlock& b : blocks) {
            list.push_back(&b);
        }
        CJobGeometry g;
        g.Build(list, bar, boxes, measure, in);
        return g;
    }

    std::shared_ptr<CProfile> previous;
    std::shared_ptr<CProfile> profile;
    ScopedRecordingPrinter registration;
    CInkDefine inks;
    CIdentityCalibration plain;
    CIdentityCalibration light{true};
    JobGeometryInputs in;
};

// 50 cm is 500 mm, and 500 x 1.01 gives 505. Only the horizontal ratio is set, so the top stays at
// 1000 mm while the width grows from 1000 to 1010 mm.
TEST_F(JobGeometryTest, SizeAdjustmentMovesBlocksWhenPrintingOnly) {
    std::vector<PrintBlock> blocks{Block(50, 100, 100, 100)};
    in.horRatio = 101.0 / 100.0;
    EXPECT_DOUBLE_EQ(Build(blocks, true).originX, 500.0);
    const CJobGeometry printed = Build(blocks, false);
    EXPECT_DOUBLE_EQ(printed.originX, 505.0);
    EXPECT_DOUBLE_EQ(printed.originY, 1000.0);
    EXPECT_DOUBLE_EQ(printed.blocks[0].width, 1010.0);
    // Dot positions count from the job's origin, not from the media edge, so the leftmost block
    // sits at 0. The width is cut, not rounded: 1010 mm at 360 dpi is 14314.96 dots and becomes
    // 14314.
    EXPECT_EQ(printed.blocks[0].xDots, 0);
    EXPECT_EQ(printed.blocks[0].widthDots, static_cast<int>(1010.0 * 360 / 25.4));
}

// The pitch goes through dots and back: 200 mm is 2834 whole dots, these are 199.95 mm, cut to
// 199, and the distance of 10 makes 209 mm. That is 2962.2 dots, stored as 2962.
TEST_F(JobGeometryTest, CopiesStackAtWholeMillimetres) {
    // The lowest image ends 200 mm below the media top.
    std::vector<PrintBlock> blocks{Block(0, 0, 10, 20)};
    in.verRes = 360;
    in.copies = 3;
    in.copyDistance = 10;
    const CJobGeometry g = Build(blocks);
    // First pitch 2834 dots, h = 199 mm: copies 209 mm apart; the last one
    // starts at 418 mm and is printed whole, to 618 mm.
    EXPECT_EQ(g.copyPitch, 2962);
    EXPECT_DOUBLE_EQ(g.jobHeight, 618.0);
    ASSERT_EQ(g.blocks.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // Copies are placed in millimetres and converted one by one: the third starts at 418 mm,
        // which is dot 5924.
        EXPECT_DOUBLE_EQ(g.blocks[static_cast<std::size_t>(k)].y, 209.0 * k);
        EXPECT_EQ(g.blocks[static_cast<std::size_t>(k)].yDots,
                  static_cast<int>(209.0 * k * 360 / 25.4));
    }
}

TEST_F(JobGeometryTest, EveryCopyFitsInsideTheJobsRows) {
    // Layouts whose height is no whole number of millimetres: the pitch
    // rounds down, the job must still hold the last copy's every row.
    struct Case {
        double topCm;
        double heightCm;
        int copies;
        // Millimetres, unlike the two lengths above, which are centimetres.
        double distance;
        double verRes;
    };
    // First case: 35.4 mm is 1003 dots, cut to 35 mm, so copies lie 45 mm apart. The last starts
    // at 90 mm, row 2551, and ends at row 3554. The job of 125.4 mm has exactly 3554 rows; cut to
    // 125 mm it would have 3543 and lose the end of the image.
    const Case cases[] = {{0, 3.54, 3, 10, 720},
                          {0, 3.54, 3, 10, 360},
                          {1.25, 7.77, 5, 0, 600},
                          {0, 20, 3, 10, 360},
                          {0.3, 0.95, 2, 3.5, 1440}};
    for (const Case& c : cases) {
        std::vector<PrintBlock> blocks{Block(0, c.topCm, 10, c.heightCm)};
        in.verRes = c.verRes;
        in.copies = c.copies;
        in.copyDistance = c.distance;
        const CJobGeometry g = Build(blocks);
        ASSERT_EQ(g.blocks.size(), static_cast<std::size_t>(c.copies)) << c.heightCm;
        const orv::JobBlock& last = g.blocks.back();
        EXPECT_DOUBLE_EQ(g.jobHeight, last.y + last.height) << c.heightCm << " at " << c.verRes;
        const int jobRows = static_cast<int>(std::trunc(g.jobHeight * c.verRes / 25.4));
        for (const orv::JobBlock& b : g.blocks) {
            // Start and height are each cut to whole dots, and two cut values never add up to more
            // than their cut sum, so equality is allowed but no row may lie beyond.
            EXPECT_LE(b.yDots + b.heightDots, jobRows) << c.heightCm << " at " << c.verRes;
        }
    }
}

// Four source channels become seven job channels. A light partner directly follows its full ink,
// and yellow has none, so its entry stands alone.
TEST_F(JobGeometryTest, CmykImageFeedsItsLightPartners) {
    in.calibration = &light;
    std::vector<PrintBlock> blocks{Block(0, 0, 10, 10)};
    const CJobGeometry g = Build(blocks);
    struct Expected {
        int ink;
        int calibration;
    };
    // Pairs of ink id and calibration number, in job channel order. The calibration is the
    // printer's channel index, which is why the partner of ink 1 has 4 and not 1.
    const Expected channels[] = {{1, 0}, {254, 4}, {2, 1}, {253, 5}, {3, 2}, {4, 3}, {251, 6}};
    ASSERT_EQ(g.channels.size(), std::size(channels));
    for (std::size_t j = 0; j < g.channels.size(); ++j) {
        EXPECT_EQ(g.channels[j].inkId, channels[j].ink) << j;
        EXPECT_EQ(g.channels[j].calibration, channels[j].calibration) << j;
    }
    // Source channel 0 (cyan) feeds job channels 0 and 1, each through its own curves.
    const auto& routes = g.blocks[0].routes;
    // Stops the test before the two routes are indexed. The full count, one route for each job
    // channel, is checked last.
    ASSERT_GE(routes.size(), 2u);
    EXPECT_EQ(routes[0].jobChannel, 0);
    EXPECT_EQ(routes[0].sourceChannel, 0);
    EXPECT_EQ(routes[0].calibration, 0);
    EXPECT_EQ(routes[1].jobChannel, 1);
    EXPECT_EQ(routes[1].sourceChannel, 0);
    EXPECT_EQ(routes[1].calibration, 4);
    EXPECT_EQ(routes.size(), 7u);
}

// The first four channels belong to CMYK, and mapped inks follow in the order they first appear.
// Names are matched without regard to case: "or" joins "OR", and the first spelling is kept, so
// three inks are added and not four.
TEST_F(JobGeometryTest, MappedColoursCollectTheirInks) {
    MappedColorList colors{Mapped({"OR", "b"}), Mapped({"or", "R"})};
    const auto table = orv::CollectBlockInks(colors);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->channelCount, 7);
    EXPECT_EQ(table->channelNames[4], "OR");
    EXPECT_EQ(table->channelNames[5], "b");
    EXPECT_EQ(table->channelNames[6], "R");
    EXPECT_EQ(table->count, 2);
    // The second colour uses OR and R. Its entry for "b" must be 0, because the columns are shared
    // by the colours of the block. The range holds a low and a high bound per source component, so
    // index 5 is the third one's upper bound, 30 + 15.
    const orv::ReplaceColorEntry& second = table->rows[1];
    EXPECT_EQ(second.inks[0], 0xC8);
    EXPECT_EQ(second.inks[1], 0);
    EXPECT_EQ(second.inks[2], 0xC8);
    EXPECT_EQ(second.range[0], 0);   // 10 - 15, at least 0
    EXPECT_EQ(second.range[1], 25);  // 10 + 15
    EXPECT_EQ(second.range[5], 45);
    // A block without mapped colours gets no table at all, so the result has to be tested before
    // use.
    EXPECT_EQ(orv::CollectBlockInks({}), nullptr);

    PrintBlock b = Block(0, 0, 10, 10);
    b.m_pMappedColors = colors;
    std::vector<PrintBlock> blocks{b};
    // The same colours through a whole job: 4 + 3 source channels, and as the plain calibration
    // adds no light partners, also seven job channels. The lower-case "b" still finds the
    // printer's B.
    const CJobGeometry g = Build(blocks);
    EXPECT_EQ(g.blocks[0].sourceChannels, 7);
    EXPECT_EQ(g.blocks[0].sourceInk[4], inks.GetInkId("OR"));
    EXPECT_EQ(g.channels.size(), 7u);
}

// Six extra inks and fifty colours are the most one block takes. The inks are counted over the
// whole block: three in one colour and four in the next make seven and are refused.
TEST_F(JobGeometryTest, MappedColourLimits) {
    // Returns the error text, or an empty string when the list is accepted.
    const auto message = [](const MappedColorList& list) -> std::string {
        try {
            orv::CollectBlockInks(list);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    };
    EXPECT_EQ(message({Mapped({"a", "b", "c", "d", "e", "f"})}), "");
    EXPECT_EQ(message({Mapped({"a", "b", "c"}), Mapped({"d", "e", "f", "g"})}),
              "too many Inks of define color in image block!");
    // The same ink repeated counts once, so here the number of colours alone decides.
    EXPECT_EQ(message(MappedColorList(50, Mapped({"OR"}))), "");
    EXPECT_EQ(message(MappedColorList(51, Mapped({"OR"}))),
              "too many replace color in one image block!");
}

TEST_F(JobGeometryTest, RefusedJobs) {
    struct Case {
        const char* name;
        PrintBlock block;
        bool light;
        int id;
    };
    PrintBlock unknownInk = Block(0, 0, 10, 10);
    unknownInk.m_pMappedColors = {Mapped({"G"})};  // defined, but no printer channel
    // LC counts as a mapped ink of its own although the light calibration also adds a light cyan:
    // 4 + 4 source channels and 3 light partners make 11, one above the limit.
    PrintBlock eleven = Block(0, 0, 10, 10);
    eleven.m_pMappedColors = {Mapped({"OR", "B", "R", "LC"})};
    PrintBlock noFile = Block(0, 0, 10, 10);
    noFile.m_pszFile.reset();
    // Differs from an accepted block in its file name alone, so the name is what refuses it.
    PrintBlock card = Block(0, 0, 10, 10, "page.xjs");
    const Case cases[] = {
        {"unknown ink", unknownInk, false, 215},
        {"eleven channels", eleven, true, orv::kIdsTooManyJobChannels},
        {"no file", noFile, false, orv::kIdsBlockWithoutFile},
        {"card page", card, false, 57349},
    };
    for (const Case& c : cases) {
        in.calibration = c.light ? &light : &plain;
        std::vector<PrintBlock> blocks{c.block};
        try {
            Build(blocks);
            // Records the failure without ending the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), c.id) << c.name;
        }
    }
    // Ten channels still print.
    in.calibration = &light;
    PrintBlock ten = Block(0, 0, 10, 10);
    ten.m_pMappedColors = {Mapped({"OR", "B", "R"})};
    std::vector<PrintBlock> blocks{ten};
    // Seven channels with the light partners and three mapped inks make ten, the largest job
    // accepted.
    EXPECT_EQ(Build(blocks).channels.size(), 10u);
}

TEST_F(JobGeometryTest, LeftCheckBarNeedsRoomLeftOfTheImages) {
    // 4 channels of 5 mm and 10 mm distance: 30 mm left of the leftmost image.
    struct Case {
        double xMm;
        bool left;
    };
    // A shortfall of 0.005 mm is still accepted, one of 0.02 mm is not: the comparison leaves a
    // small tolerance for rounding.
    const Case cases[] = {{30.0, true}, {29.995, true}, {29.98, false}, {100, true}};
    CheckBarSettings bar;
    bar.dWidth = 5;
    bar.nColor = 50;
    // Asks for both sides. In the result, bit 1 stands for the left bar and bit 2 for the right,
    // and the left one can be dropped on its own.
    bar.nPosition = 3;
    bar.dDistance = 10;
    for (const Case& c : cases) {
        std::vector<PrintBlock> blocks{Block(c.xMm / 10, 0, 10, 10)};
        const CJobGeometry g = Build(blocks, false, bar);
        EXPECT_EQ((g.checkBar.sides & 1) != 0, c.left) << c.xMm;
        EXPECT_EQ(g.checkBar.sides & 2, 2);
        // 50 percent of 255 is 127.5, cut to 127.
        EXPECT_EQ(g.checkBar.level, 127);
        EXPECT_EQ(g.checkBar.widthDots, static_cast<int>(5 * 360 / 25.4));
        // One strip of 5 mm is 70.87 dots, cut to 70 before it is multiplied by the four channels;
        // the distance of 10 mm is 141 dots. The images therefore move right by 421 dots, or by
        // nothing when the left bar is dropped.
        EXPECT_EQ(g.checkBar.leftOffset, c.left ? 4 * 70 + 141 : 0) << c.xMm;
        EXPECT_EQ(g.checkBar.rightBarWidth, 4 * 70);
        // The right bar and its distance widen the job by whole millimetres.
        EXPECT_NEAR(g.jobWidth, 100 + 30 + 1.0, 1e-9) << c.xMm;
    }
}

// Dots are twice as dense across as down here, so a line of 2 takes 2 dots at the sides but 1 at
// top and bottom, and looks equally thick on paper.
TEST_F(JobGeometryTest, FrameThicknessFollowsTheResolutions) {
    in.horRes = 720;
    in.verRes = 360;
    orv::PictureBoxes boxes;
    boxes.rects = {{1.0, 2.0, 5.0, 7.0}};
    boxes.lineWidth = 2;
    boxes.ink = 2;
    boxes.inkValue = 50;
    CJobGeometry g;
    const orv::FrameExtent e = g.BuildPictureBoxes(boxes, 1, 0, in);
    ASSERT_EQ(g.frames.size(), 1u);
    // A copy, not a reference: the second call below fills the frame list anew, and this frame is
    // still compared afterwards.
    const orv::PictureBoxFrame f = g.frames[0];
    EXPECT_EQ(f.outerLeft, static_cast<int>(720 * 1.0 / 2.54));
    EXPECT_EQ(f.outerTop, static_cast<int>(360 * 2.0 / 2.54));
    EXPECT_EQ(f.innerTop, f.outerTop + 1);
    EXPECT_EQ(f.innerLeft, f.outerLeft + 2);
    EXPECT_EQ(f.innerRight, f.outerRight - 2);
    EXPECT_EQ(f.innerBottom, f.outerBottom - 1);
    // Ten times finer than the check bar's level: 50 percent gives 1275 here, where the bar has
    // 127.
    EXPECT_EQ(g.frameLevel, 1275);
    EXPECT_EQ(e.bottom, f.outerBottom);

    // Three copies at a pitch of 1000 dots: the last frame lies 2 x 1000 lower. Three frames and
    // not four show that the call replaces the earlier ones.
    const orv::FrameExtent three = g.BuildPictureBoxes(boxes, 3, 1000, in);
    EXPECT_EQ(g.frames.size(), 3u);
    EXPECT_EQ(three.bottom, f.outerBottom + 2000);
}

TEST_F(JobGeometryTest, FramesOfAnInkOutsideTheJobAreLeftOut) {
    orv::PictureBoxes boxes;
    boxes.rects = {{0.5, 0.5, 5.0, 5.0}};
    boxes.lineWidth = 2;
    boxes.inkValue = 100;
    // The block starts at 10 mm but the frame at 5 mm, so the frame sets the origin. It is first
    // cut to 70 whole dots, which makes 4.94 mm and not 5.
    std::vector<PrintBlock> blocks{Block(1, 1, 3, 3)};
    boxes.ink = 2;  // magenta: a job channel
    CJobGeometry g = Build(blocks, false, {}, boxes);
    // An index into the job's channels, not an ink id: ink 2 is the second channel.
    EXPECT_EQ(g.frameChannel, 1);
    EXPECT_EQ(g.frames.size(), 1u);
    EXPECT_FALSE(g.framesDropped);
    // The frame reaches further than the block and widens the job.
    EXPECT_NEAR(g.originX, static_cast<int>(360 * 0.5 / 2.54) * 25.4 / 360, 1e-9);
    boxes.ink = 8;  // an ink no block prints
    g = Build(blocks, false, {}, boxes);
    // Without a channel to print in, the frames are removed and the job still builds; the flag
    // tells this from a layout that had no frames.
    EXPECT_EQ(g.frameChannel, -1);
    EXPECT_TRUE(g.frames.empty());
    EXPECT_TRUE(g.framesDropped);
}

TEST_F(JobGeometryTest, FilesAreQueuedForPrintingOnlyAndTinyBlocksSkipped) {
    // The middle block is 0.01 mm wide, 0.14 dots at 360 dpi, so it has no whole dot to print. It
    // is skipped when measuring as well.
    std::vector<PrintBlock> blocks{Block(0, 0, 10, 10, "a.tif"), Block(12, 0, 0.001, 10, "b.tif"),
                                   Block(0, 12, 10, 10, "a.tif")};
    std::vector<std::string> queued;
    in.queueFile = [&](const std::string& p) { queued.push_back(p); };
    const CJobGeometry measured = Build(blocks, true);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(measured.blocks.size(), 2u);
    Build(blocks, false);
    // A file used by two blocks is queued twice, in block order; the geometry does not merge
    // repeats.
    EXPECT_EQ(queued, (std::vector<std::string>{"a.tif", "a.tif"}));
}

// Each page of a document prints the page its block shows at the resolution
// it was laid out at, over the whole page (a crop reads a part of it): the
// same page at the same resolution and size is one raster to prepare.
TEST_F(JobGeometryTest, DocumentPagesAreQueuedWithTheirPageResolutionAndSize) {
    PrintBlock page1 = Block(0, 0, 10, 10, "/doc/two.pdf");
    page1.m_nPage = 1;
    page1.m_dResolution = 72;
    // Inclusive edges again: 0 to 611 and 0 to 791 are 612 x 792 pixels.
    page1.m_rcFull = page1.m_rcCrop = {0, 0, 611, 791};
    PrintBlock page2 = page1;
    page2.m_dY = 12;
    page2.m_nPage = 2;
    PrintBlock cropped = page2;  // the same page cut to its middle
    cropped.m_dY = 24;
    // Both rectangles now hold just the cut part, 200 x 300 pixels. The page's size has to come
    // from the uncropped rectangle below, or the same page would be prepared a second time at
    // another size.
    cropped.m_rcCrop = cropped.m_rcFull = {100, 100, 299, 399};
    cropped.m_rcUncropped = {0, 0, 611, 791};
    cropped.m_dUncroppedWidth = 10;
    // The page number is left unset and must arrive as page 1. The capital extension must be
    // recognised too.
    PrintBlock eps = Block(12, 0, 5, 5, "/doc/box.EPS");  // a single page: -1
    eps.m_dResolution = 150;
    eps.m_rcFull = {0, 0, 416, 207};
    std::vector<PrintBlock> blocks{page1, page2, cropped, eps};
    std::vector<std::pair<std::string, orv::ps::PsPrintPage>> pages;
    std::vector<std::string> files;
    in.queuePostScriptPage = [&](const std::string& key,
                                 std::shared_ptr<const orv::ps::PsPrintPage> page) {
        pages.emplace_back(key, *page);
    };
    in.queueFile = [&](const std::string& p) { files.push_back(p); };
    const CJobGeometry g = Build(blocks);
    ASSERT_EQ(pages.size(), 4u);
    const struct {
        const char* path;
        int page;
        double resolution;
        int width;
        int height;
    } expected[] = {{"/doc/two.pdf", 1, 72, 612, 792},
                    {"/doc/two.pdf", 2, 72, 612, 792},
                    {"/doc/two.pdf", 2, 72, 612, 792},
                    {"/doc/box.EPS", 1, 150, 417, 208}};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const orv::ps::PsPrintPage& p = pages[i].second;
        EXPECT_EQ(p.path, expected[i].path);
        EXPECT_EQ(p.page, expected[i].page);
        EXPECT_DOUBLE_EQ(p.resolution, expected[i].resolution);
        EXPECT_EQ(p.width, expected[i].width);
        EXPECT_EQ(p.height, expected[i].height);
        // The block reads its rectangles, and the preparation its page, by the key.
        EXPECT_EQ(g.blocks[i].path, pages[i].first);
        EXPECT_EQ(files[i], pages[i].first);
        // The crop stays in pixels of the whole page, because the prepared raster holds the whole
        // page.
        EXPECT_EQ(g.blocks[i].crop, blocks[i].m_rcCrop);
    }
    // The key separates the two pages but is shared by the full and the cropped view of page 2. It
    // also differs from the bare path, which could not tell the pages apart.
    EXPECT_NE(pages[0].first, pages[1].first);
    EXPECT_EQ(pages[1].first, pages[2].first);
    EXPECT_NE(pages[0].first, "/doc/two.pdf");
}

// A scale is printed dots per source pixel. Upright, 360 dots over 180 pixels give 2 and 720 over
// 90 give 8; turned by 90 degrees the crop's sides change places and both become 4.
TEST_F(JobGeometryTest, ScalesFollowTheTurn) {
    PrintBlock b = Block(0, 0, 2.54, 5.08);  // 360 x 720 dots
    b.m_rcCrop = {0, 0, 179, 89};            // 180 x 90 pixels
    std::vector<PrintBlock> blocks{b};
    CJobGeometry g = Build(blocks);
    EXPECT_DOUBLE_EQ(g.blocks[0].hScale, 360.0 / 180);
    EXPECT_DOUBLE_EQ(g.blocks[0].vScale, 720.0 / 90);
    // Built from the crop's last column, 179, plus 100, not from the pixel count. Turned, the last
    // row takes its place.
    EXPECT_EQ(g.largestSourceExtent, 179 + 100);
    blocks[0].m_nDisplayRotation = 90;
    g = Build(blocks);
    EXPECT_DOUBLE_EQ(g.blocks[0].hScale, 360.0 / 90);
    EXPECT_DOUBLE_EQ(g.blocks[0].vScale, 720.0 / 180);
    EXPECT_EQ(g.largestSourceExtent, 89 + 100);
}

// Values a job file can carry, far outside any page: every count saturates
// instead of overflowing (the sanitizers stop the test at any overflow).
TEST_F(JobGeometryTest, ExtremeJobValuesSaturateInsteadOfOverflowing) {
    // Together the blocks span 2e6 cm, about 2.27e9 dots at 2880 dpi, which is more than an int
    // holds.
    std::vector<PrintBlock> blocks{Block(0, 0, 1e6, 1e6), Block(-1e6, 9e5, 1e6, 1e6)};
    // The width, right minus left plus one, does not fit an int. The next crop is also reversed,
    // with its right edge far left of its left one.
    blocks[0].m_rcCrop = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    blocks[1].m_rcCrop = {INT_MAX, 0, INT_MIN, 5};
    blocks[1].m_nDisplayRotation = 90;
    MappedColor wide = Mapped({"OR"});
    // Adding this to a source component of 10 would overflow the upper bound of the range.
    wide.m_nTolerance = INT_MAX;
    blocks[0].m_pMappedColors.push_back(wide);
    CheckBarSettings bar;
    bar.dWidth = 1e6;
    bar.nColor = INT_MAX;
    bar.nPosition = 3;
    bar.dDistance = 1e6;
    orv::PictureBoxes boxes;
    boxes.rects.push_back({-1e6, 1e6, -1e6, 1e6});
    boxes.lineWidth = INT_MAX;
    boxes.ink = 1;
    boxes.inkValue = INT_MAX;
    in.copies = 500;
    in.copyDistance = 1e6;
    in.horRes = 2880;
    in.verRes = 2880;
    const CJobGeometry g = Build(blocks, false, bar, boxes);
    // The last column is already INT_MAX, so the added 100 must leave it there instead of wrapping
    // to a negative extent.
    EXPECT_EQ(g.largestSourceExtent, INT_MAX);
    EXPECT_EQ(g.checkBar.level, INT_MAX);
    for (const auto& f : g.frames) {
        EXPECT_LE(f.outerTop, f.outerBottom);
    }
}

}  // namespace
