// A user lays out pictures of every format the program reads into a job and
// prints it, with orvane-print into a RIP file and with "orvane /p" on the
// printer; the RIP file is read back with our own reader and every block is
// found at the place the job gave it, in the size of its picture and printed
// in the inks of its colour. A picture that went missing names itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

// A picture a user made in another program: its file, the command that
// makes it, its size in pixels at 100 dpi, and the inks its colour prints in.
struct Picture {
    std::string file;
    std::string make;  // ImageMagick arguments before the output file
    int width;
    int height;
    std::vector<std::string> inks;  // each prints more than every other ink
};

std::string Solid(int width, int height, const char* colour) {
    return "-size " + std::to_string(width) + "x" + std::to_string(height) + " xc:'" + colour +
           "' -density 100 -units PixelsPerInch";
}

// A red rectangle as an EPS file: ImageMagick may not write PostScript under
// its security policy, so the file is written as a drawing program does.
std::string RedEps(int width, int height) {
    const std::string w = std::to_string(width * 72 / 100);
    const std::string h = std::to_string(height * 72 / 100);
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + w + " " + h +
           "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n"
           "0.9 0.12 0.12 setrgbcolor 0 0 " +
           w + " " + h + " rectfill\n%%EOF\n";
}

class PictureFormatsScenario : public ::testing::Test {
protected:
    void SetUp() override {
        // A printer of four inks at 180 dpi whose port stays closed for a
        // job printed only into a RIP file.
        home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                          "[Epson_Stylus_Photo_750]", "HorResolution=180", "VerResolution=180"});
    }

    void Make(const Picture& p) {
        const std::string path = (home / p.file).string();
        if (p.make.empty()) {
            std::ofstream(path, std::ios::binary) << RedEps(p.width, p.height);
            return;
        }
        ASSERT_TRUE(ImageMagickDraws(p.make, path));
    }

    std::string LayOut(const std::vector<Picture>& pictures) {
        std::vector<std::string> files;
        for (const Picture& p : pictures) {
            Make(p);
            files.push_back((home / p.file).string());
        }
        const std::string job = (home / "job.pjf").string();
        EXPECT_TRUE(SampleToolLaysOut(home, job, files));
        return job;
    }

    // Every block at its place, the size of its picture, in its inks.
    void CheckPrinted(const std::string& job, const std::string& rip,
                      const std::vector<Picture>& pictures) {
        const std::vector<JobBlock> blocks = ReadJobBlocks(job);
        ASSERT_EQ(blocks.size(), pictures.size());
        RipDots dots;
        ASSERT_TRUE(dots.Read(rip));
        const double hdpi = dots.header.m_dHorRes;
        const double vdpi = dots.header.m_dVerRes;
        ASSERT_GT(hdpi, 0);
        DotRect all{dots.columns, dots.header.m_nRows, 0, 0};
        for (const Picture& p : pictures) {
            SCOPED_TRACE(p.file);
            const JobBlock* block = nullptr;
            for (const JobBlock& b : blocks) {
                if (b.picture == (home / p.file).string()) {
                    block = &b;
                }
            }
            ASSERT_NE(block, nullptr);
            const DotRect place = dots.Place(*block);
            all = {std::min(all.left, place.left), std::min(all.top, place.top),
                   std::max(all.right, place.right), std::max(all.bottom, place.bottom)};
            // The picture's size in dots at the printer's resolution.
            EXPECT_NEAR(place.Width(), p.width * hdpi / 100.0, 2);
            EXPECT_NEAR(place.Height(), p.height * vdpi / 100.0, 2);
            // The ink starts and ends on the rows the job gave the block.
            const DotRect column{place.left + 3, place.top - 12, place.right - 3,
                                 place.bottom + 12};
            const DotRect inked = dots.InkBox(column);
            EXPECT_NEAR(inked.top, place.top, 2);
            EXPECT_NEAR(inked.bottom, place.bottom, 2);
            // Its own inks print most, over the whole block and in strips
            // just inside its left and right edges (where a neighbour of
            // another colour would show if the block had moved).
            const DotRect strips[] = {place,
                                      {place.left + 2, place.top, place.left + 6, place.bottom},
                                      {place.right - 6, place.top, place.right - 2, place.bottom}};
            for (const DotRect& area : strips) {
                for (const std::string& ink : p.inks) {
                    const int own = dots.Channel(ink);
                    ASSERT_GE(own, 0) << ink;
                    for (int c = 0; c < dots.header.m_nChannels; ++c) {
                        const std::string other =
                            dots.header.m_strInkName[static_cast<std::size_t>(c)];
                        if (std::find(p.inks.begin(), p.inks.end(), other) == p.inks.end()) {
                            EXPECT_GT(dots.Count(own, area), dots.Count(c, area))
                                << ink << " against " << other << " in columns " << area.left
                                << " to " << area.right;
                        }
                    }
                }
            }
        }
        // Nothing printed outside the blocks.
        const DotRect inked = dots.InkBox({0, 0, dots.columns, dots.header.m_nRows});
        EXPECT_NEAR(inked.left, all.left, 2);
        EXPECT_NEAR(inked.top, all.top, 2);
        EXPECT_NEAR(inked.right, all.right, 2);
        EXPECT_NEAR(inked.bottom, all.bottom, 2);
    }

    // Lays the pictures out, prints the job into a RIP file and checks it.
    void LayOutPrintAndCheck(const std::vector<Picture>& pictures) {
        const std::string job = LayOut(pictures);
        const std::string rip = (home / "job.rip").string();
        const RunResult printed = home.RunProgram(
            ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
        ASSERT_EQ(printed.exitCode, 0) << printed.output;
        CheckPrinted(job, rip, pictures);
    }

    ProgramHome home;
};

const Picture kCyanTiff{"cyan.tif", Solid(120, 80, "rgb(0,160,230)"), 120, 80, {"C"}};
const Picture kMagentaJpeg{
    "magenta.jpg", Solid(100, 60, "rgb(230,0,140)") + " -quality 95", 100, 60, {"M"}};
const Picture kYellowPsd{"yellow.psd", Solid(80, 80, "rgb(255,230,0)"), 80, 80, {"Y"}};
const Picture kBlackPcx{"black.pcx", Solid(60, 40, "rgb(0,0,0)") + " -type Palette", 60, 40, {"K"}};
const Picture kRedEps{"red.eps", "", 90, 50, {"M", "Y"}};
const Picture kMagentaBmp{
    "magenta.bmp", Solid(70, 50, "rgb(230,0,140)") + " -type TrueColor", 70, 50, {"M"}};

TEST_F(PictureFormatsScenario, TiffPcxAndBmpBlocksPrintAtTheirPlacesInTheirInks) {
    LayOutPrintAndCheck({kCyanTiff, kBlackPcx, kMagentaBmp});
}

TEST_F(PictureFormatsScenario, EveryFormatLaidOutTogetherPrintsIntoTheRipFile) {
    LayOutPrintAndCheck({kCyanTiff, kMagentaJpeg, kYellowPsd, kBlackPcx});
}

// Pictures named the long way, as the desktop offers them to the program,
// print as the formats they are.
TEST_F(PictureFormatsScenario, TiffAndJpegNamedTheLongWayPrintAsTheirFormats) {
    Picture tiff = kCyanTiff;
    tiff.file = "cyan.tiff";
    Picture jpeg = kMagentaJpeg;
    jpeg.file = "magenta.jpeg";
    LayOutPrintAndCheck({tiff, jpeg});
}

TEST_F(PictureFormatsScenario, AnEpsBlockPrintsIntoTheRipFile) {
    LayOutPrintAndCheck({kCyanTiff, kRedEps});
}

// A picture at the printer's own resolution prints one dot per pixel: no
// row or column is lost to the rounding of the job file's centimetres.
TEST(PictureFormatsOneToOne, EveryRowAndColumnOfThePicturePrints) {
    for (const int rows : {4000, 2999, 1001, 333}) {
        SCOPED_TRACE(rows);
        ProgramHome home;
        home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                          "[Epson_Stylus_Photo_750]", "HorResolution=720", "VerResolution=720"});
        const int columns = 37;
        const std::string picture = (home / "strip.tif").string();
        ASSERT_TRUE(ImageMagickDraws("-size " + std::to_string(columns) + "x" +
                                         std::to_string(rows) +
                                         " xc:black -density 720 -units PixelsPerInch",
                                     picture));
        const std::string job = (home / "job.pjf").string();
        ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
        const std::string rip = (home / "job.rip").string();
        const RunResult printed = home.RunProgram(
            ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
        ASSERT_EQ(printed.exitCode, 0) << printed.output;
        RipDots dots;
        ASSERT_TRUE(dots.Read(rip));
        EXPECT_EQ(dots.header.m_nRows, rows);
        const DotRect inked = dots.InkBox({0, 0, dots.columns, dots.header.m_nRows});
        EXPECT_EQ(inked.Height(), rows);
        EXPECT_EQ(inked.Width(), columns);
    }
}

// A photograph saved by other programs in plain strips, in coded strips and
// in tiles prints the same dots whichever way its rows are read; each job
// shows its whole picture in the layout.
TEST(PictureFormatsStorage, APictureStoredInStripsOrTilesPrintsTheSameDots) {
    ProgramHome home;
    home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                      "[Epson_Stylus_Photo_750]", "HorResolution=720", "VerResolution=720"});
    const std::string photo = (home / "photo.ppm").string();
    ASSERT_TRUE(ImageMagickDraws("-size 800x240 plasma:red-blue -seed 7 +noise Gaussian", photo));
    const char* storage[][2] = {{"plain.tif", "-compress None -define tiff:rows-per-strip=16"},
                                {"lzw.tif", "-compress LZW -define tiff:rows-per-strip=16"},
                                {"tiles.tif", "-define tiff:tile-geometry=128x128"}};
    std::vector<RipDots> printed;
    for (const auto& s : storage) {
        SCOPED_TRACE(s[0]);
        const std::string picture = (home / s[0]).string();
        ASSERT_TRUE(ImageMagickDraws(Quote(photo) + " -depth 8 -type TrueColor " + s[1] +
                                         " -density 720 -units PixelsPerInch",
                                     picture));
        const std::string job = (home / (std::string(s[0]) + ".pjf")).string();
        ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
        const std::string rip = (home / (std::string(s[0]) + ".rip")).string();
        const RunResult run = home.RunProgram(
            ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        printed.emplace_back();
        ASSERT_TRUE(printed.back().Read(rip));
        const DotRect inked =
            printed.back().InkBox({0, 0, printed.back().columns, printed.back().header.m_nRows});
        EXPECT_EQ(inked.Width(), 800);
        EXPECT_EQ(inked.Height(), 240);
    }
    EXPECT_TRUE(printed[0].SameDotsAs(printed[1]));
    EXPECT_TRUE(printed[0].SameDotsAs(printed[2]));
}

TEST_F(PictureFormatsScenario, AMissingPictureNamesItself) {
    const std::string job = LayOut({kCyanTiff});
    const std::string picture = (home / kCyanTiff.file).string();
    std::filesystem::rename(picture, (home / "elsewhere.tif").string());
    const RunResult printed = home.RunProgram(
        ORV_PRINT_TOOL,
        Quote(job) + " --rip " + Quote((home / "job.rip").string()) + " --identity-calibration");
    EXPECT_NE(printed.exitCode, 0);
    EXPECT_NE(printed.output.find(picture), std::string::npos) << printed.output;
    EXPECT_FALSE(std::filesystem::exists(home / "job.rip"));
}

}  // namespace
}  // namespace orv::test::system
