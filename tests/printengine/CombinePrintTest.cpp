// Colour-combined blocks printed through the recording printer and the
// identity calibration, judged from the RIP file region by region: an
// indexed picture whose colours print as ink recipes, a block of two grey
// ramps printed as cyan and magenta separations, a separation that is gone,
// and a recipe of an ink the printer lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "halftone/IdentityCalibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "printengine/JobGeometry.h"
#include "printengine/PrintEngine.h"
#include "printengine/PrintJobFile.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/CancelAtStepProgress.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "system/RipReading.h"

namespace {

namespace fs = std::filesystem;
using orv::test::TempDir;
using orv::test::system::DotRect;
using orv::test::system::ReadJobBlocks;
using orv::test::system::RipDots;

struct PrintServices {
    orv::Context& context = orv::Context::Default();
    std::shared_ptr<CProfile> previous = context.Profile();
    std::shared_ptr<CProfile> profile = std::make_shared<CProfile>();
    orv::RecordingMessageSink sink;
    orv::CancelAtStepProgress progress;
    std::unique_ptr<ScopedRecordingPrinter> registration;

    PrintServices() {
        if (!g_colorManager.IsReady()) {
            g_colorManager.LoadSettings();
        }
        auto inks = std::make_shared<CInkDefine>();
        EXPECT_EQ(inks->Load(fs::path(ORV_PROGRAM_DIR) / "InkDefine.dat"), 1);
        SetProcessInkDefine(inks);
        profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
        profile->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", 144);
        profile->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", 144);
        context.SetProfile(profile);
        context.SetMessageSink(&sink);
        context.SetProgressFactory(&progress);
        registration = std::make_unique<ScopedRecordingPrinter>(context);
    }
    ~PrintServices() {
        registration.reset();
        SetProcessInkDefine(nullptr);
        context.SetProgressFactory(nullptr);
        context.SetMessageSink(nullptr);
        context.SetProfile(previous);
    }
    // Prints the job into a RIP file only.
    PrintOutcome Print(const fs::path& job, const fs::path& rip) {
        orv::PrintJobFileOptions o;
        o.makeCalibration = [] { return std::make_unique<CIdentityCalibration>(); };
        o.toPrinter = false;
        o.ripPath = rip.string();
        return orv::PrintJobFile(context, job, o);
    }
};

void Convert(const std::string& args) {
    const std::string command = "convert " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

ColorCombineItem Recipe(int index, int c, int m, int y, int k, int fifth = 0) {
    ColorCombineItem item;
    item.m_nIndex = index;
    item.m_nInks = {c, m, y, k, fifth};
    return item;
}

// The share of dots of every channel inside a rectangle (a dot is set with
// probability v / 255 for an ink byte v under the identity calibration).
std::vector<double> Shares(const RipDots& dots, const DotRect& r) {
    std::vector<double> out;
    const double area = static_cast<double>(r.Width()) * r.Height();
    for (int c = 0; c < dots.header.m_nChannels; ++c) {
        out.push_back(dots.Count(c, r) / area);
    }
    return out;
}

// A rectangle shrunk by a few dots on every side, away from the edges.
DotRect Inner(DotRect r, int margin = 3) {
    return {r.left + margin, r.top + margin, r.right - margin, r.bottom - margin};
}

// Makes a job of one block of separations: the cyan ramp (dark on the left)
// and the magenta ramp (dark at the bottom), 200 x 100 pixels at 100 dpi.
struct SeparationJob {
    TempDir dir;
    std::string cyan = (dir / "cyan.tif").string();
    std::string magenta = (dir / "magenta.tif").string();
    fs::path job = dir / "separations.pjf";

    SeparationJob() {
        const std::string tail = " -depth 8 -type Grayscale -density 100 -units PixelsPerInch ";
        Convert("-size 100x200 gradient:white-black -rotate 90" + tail + "'" + cyan + "'");
        Convert("-size 200x100 gradient:white-black" + tail + "'" + magenta + "'");
        CNullLayoutHost host;
        CProfile profile;
        CLayoutModel layout(&host, nullptr, &profile);
        layout.Files().AddImageFile(cyan);
        PrintBlock& b = *layout.m_pSel;
        b.m_nCombineMode = 2;
        b.m_pInks = {1, 2, 3, 4, 5};
        b.m_pCombineItems = {Recipe(0, 255, 0, 0, 0), Recipe(0, 0, 255, 0, 0)};
        b.m_pCombineItems[0].m_pszName = cyan;
        b.m_pCombineItems[1].m_pszName = magenta;
        layout.Images().LoadCombineImages(b);
        layout.Images().CloneRotatedImage(b);
        b.m_pszFile.reset();
        b.m_pFile.reset();
        EXPECT_TRUE(layout.Files().WriteJobFile(job.string()));
    }
};

TEST(CombinePrint, PaletteIndicesPrintTheirRecipesInTheirInksOnly) {
    PrintServices services;
    TempDir dir;
    // Four stripes of 20 x 40 pixels: red, green, blue and white.
    const std::string picture = (dir / "patches.pcx").string();
    Convert(
        "-size 80x40 xc:white -fill red -draw 'rectangle 0,0 19,39' -fill lime "
        "-draw 'rectangle 20,0 39,39' -fill blue -draw 'rectangle 40,0 59,39' "
        "-type Palette -density 100 -units PixelsPerInch '" +
        picture + "'");
    const fs::path job = dir / "patches.pjf";
    {
        CNullLayoutHost host;
        CProfile profile;
        CLayoutModel layout(&host, nullptr, &profile);
        layout.Files().AddImageFile(picture);
        ASSERT_NE(layout.m_pSel, nullptr);
        PrintBlock& b = *layout.m_pSel;
        ASSERT_EQ(b.m_pImage->m_nBits, 8);
        // The palette indices of the red, green and blue stripes.
        int red = 0, green = 0, blue = 0;
        ASSERT_EQ(b.m_pImage->GetPixelValue(10, 20, red), 0);
        ASSERT_EQ(b.m_pImage->GetPixelValue(30, 20, green), 0);
        ASSERT_EQ(b.m_pImage->GetPixelValue(50, 20, blue), 0);
        b.m_nCombineMode = 1;
        b.m_pInks = {1, 2, 3, 4, 5};
        b.m_pCombineItems = {Recipe(red, 255, 0, 0, 0), Recipe(green, 0, 128, 128, 0),
                             Recipe(blue, 0, 0, 0, 255)};
        ASSERT_TRUE(layout.Files().WriteJobFile(job.string()));
    }
    const fs::path rip = dir / "patches.rip";
    ASSERT_EQ(services.Print(job, rip), PrintOutcome::Completed)
        << (services.sink.Messages().empty() ? "" : services.sink.Messages()[0].text);
    RipDots dots;
    ASSERT_TRUE(dots.Read(rip));
    ASSERT_EQ(dots.header.m_nChannels, 4);
    const auto blocks = ReadJobBlocks(job);
    ASSERT_EQ(blocks.size(), 1u);
    const DotRect place = dots.Place(blocks[0]);
    const int stripe = place.Width() / 4;
    struct Expect {
        const char* name;
        std::vector<double> shares;  // C, M, Y, K
    };
    const Expect expected[] = {{"C100", {1, 0, 0, 0}},
                               {"M50 Y50", {0, 128 / 255.0, 128 / 255.0, 0}},
                               {"K100", {0, 0, 0, 1}}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const DotRect r = Inner(
            {place.left + i * stripe, place.top, place.left + (i + 1) * stripe, place.bottom});
        const std::vector<double> got = Shares(dots, r);
        const char* inks[] = {"C", "M", "Y", "K"};
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(got[static_cast<std::size_t>(dots.Channel(inks[c]))],
                        expected[i].shares[static_cast<std::size_t>(c)], 0.02)
                << inks[c];
        }
    }
}

TEST(CombinePrint, SeparationsPrintTheirRampsInTheirInks) {
    PrintServices services;
    SeparationJob sample;
    const fs::path rip = sample.dir / "separations.rip";
    ASSERT_EQ(services.Print(sample.job, rip), PrintOutcome::Completed)
        << (services.sink.Messages().empty() ? "" : services.sink.Messages()[0].text);
    RipDots dots;
    ASSERT_TRUE(dots.Read(rip));
    const auto blocks = ReadJobBlocks(sample.job);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].picture, "(null)");
    const DotRect place = dots.Place(blocks[0]);
    const int c = dots.Channel("C");
    const int m = dots.Channel("M");
    ASSERT_GE(c, 0);
    ASSERT_GE(m, 0);
    EXPECT_EQ(dots.Count(dots.Channel("Y"), place), 0);
    EXPECT_EQ(dots.Count(dots.Channel("K"), place), 0);
    // Cyan falls from left to right, magenta rises from top to bottom; each
    // fifth of the block holds about its mean darkness of the ramp.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const DotRect column{place.left + place.Width() * i / 5, place.top,
                             place.left + place.Width() * (i + 1) / 5, place.bottom};
        const DotRect row{place.left, place.top + place.Height() * i / 5, place.right,
                          place.top + place.Height() * (i + 1) / 5};
        const double mid = (i + 0.5) / 5;
        EXPECT_NEAR(Shares(dots, column)[static_cast<std::size_t>(c)], 1 - mid, 0.02);
        EXPECT_NEAR(Shares(dots, row)[static_cast<std::size_t>(m)], mid, 0.02);
    }
}

TEST(CombinePrint, AGoneSeparationFailsThePrintBeforeAnyOutput) {
    PrintServices services;
    SeparationJob sample;
    fs::remove(sample.magenta);
    const fs::path rip = sample.dir / "gone.rip";
    EXPECT_EQ(services.Print(sample.job, rip), PrintOutcome::Failed);
    EXPECT_FALSE(fs::exists(rip));
    ASSERT_FALSE(services.sink.Messages().empty());
}

TEST(CombinePrint, ARecipeOfAnInkThePrinterLacksIsAnInkError) {
    PrintServices services;
    SeparationJob sample;
    // The same job with a fifth ink in the magenta recipe.
    CNullLayoutHost host;
    CProfile profile;
    CLayoutModel layout(&host, nullptr, &profile);
    layout.Files().OpenJobFile(sample.job, false);
    PrintBlock& b = *layout.m_pBlocks.front();
    b.m_pCombineItems[1].m_nInks[4] = 100;
    ASSERT_TRUE(layout.Files().WriteJobFile(sample.job.string()));
    const fs::path rip = sample.dir / "fifth.rip";
    EXPECT_EQ(services.Print(sample.job, rip), PrintOutcome::Failed);
    EXPECT_FALSE(fs::exists(rip));
    ASSERT_EQ(services.sink.Messages().size(), 1u);
    EXPECT_NE(services.sink.Messages()[0].text.find(
                  orv::Context::Default().LoadString(orv::kIdsInkConfigureError)),
              std::string::npos)
        << services.sink.Messages()[0].text;
}

}  // namespace
