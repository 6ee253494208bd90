// A 0..255 ramp screened into 4096 x 512 one-bit pixels by every screen
// kind, written as a two-level TIFF and a PBM and judged by libtiff's
// tiffinfo and ImageMagick. ORV_SCREEN_RAMP_DIR keeps the pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScreeningTestSupport.h"
#include "core/tiles/TiledImage.h"
#include "halftone/Screening.h"
#include "imageio/ImageFile.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// Each case builds one kind of screen, screens a grey ramp row by row into packed bits and writes
// the same bits as a TIFF through the codec and as a PBM directly. Outside tools then read both
// files, and the share of ink in vertical bands is compared with the tone expected there. The test
// therefore needs tiffinfo and convert on the path.
constexpr int kOutWidth = 4096;
constexpr int kOutRows = 512;
// Each band is 4096 / 16 = 256 pixels wide and covers 16 ramp levels of 16 pixels each.
constexpr int kBands = 16;

// Returns what the command writes to standard output, or an empty string if it cannot be started.
// The exit status is dropped, so callers have to judge by the text.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

struct RampCase {
    const char* name;
    int screenNo;
    double angle;
    int autoReverse;
    int rotated;  // 1: ScreenRowRotatedPacked
};

class ScreeningRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(ScreeningRamp, FallsInInkFromLeftToRight) {
    const RampCase& c = GetParam();
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    CScreening s;
    s.screenNo = c.screenNo;
    s.angle = c.angle;
    s.autoReverse = c.autoReverse;
    s.lpi = 50;
    s.dpiOut = 600;
    s.sandSizeMin = 3;
    s.sandSizeMax = 8;
    // A fixed clock gives each run the same time value to build from.
    s.SetClock([] { return 2026LL; });
    s.BuildMatrix(0);
    ASSERT_EQ(s.matrixReady, 1);

    // 256 source columns (the ramp) and 64 source rows.
    const int sourceRows = 64;
    std::vector<BYTE> ramp(256);
    for (int i = 0; i < 256; ++i) {
        ramp[static_cast<std::size_t>(i)] = static_cast<BYTE>(i);
    }
    // Each source pixel becomes 16 columns wide and each source row 8 output rows high.
    s.BeginScaledRows(256, sourceRows, kOutWidth, kOutRows, 1);
    CTiledImage image;
    image.Create(kOutWidth, kOutRows, 1, 4);
    // Index 0 paper white, 1 ink black.
    image.m_pPalette[0] = RGBQUAD{255, 255, 255, 0};
    image.m_pPalette[1] = RGBQUAD{0, 0, 0, 0};
    std::vector<BYTE> bits(kOutWidth / 8);
    std::ostringstream pbm;
    // A P4 body is rows of packed bits, highest bit first, with 1 for black. The screened rows
    // have that form already and are written unchanged.
    pbm << "P4\n" << kOutWidth << " " << kOutRows << "\n";
    // Starts at 1 for the row in hand before the loop; each 1 returned asks for the next, so 64
    // rows need 63 requests. The ramp is the same in all rows, so nothing is reloaded.
    int fetched = 1;
    for (int y = 0; y < kOutRows; ++y) {
        // Tile rows exist only for a screen built at an angle, and they decide which row function
        // fits.
        const bool angled = !s.tileRows.empty();
        fetched += c.rotated != 0 ? s.ScreenRowRotatedPacked(ramp.data(), bits.data())
                   : angled       ? s.ScreenRowAngledPacked(ramp.data(), bits.data())
                                  : s.ScreenRowPacked(ramp.data(), bits.data());
        image.PutBitRow(bits.data(), y);
        pbm.write(reinterpret_cast<const char*>(bits.data()),
                  static_cast<std::streamsize>(bits.size()));
    }
    EXPECT_EQ(fetched, sourceRows);

    orv::test::TempDir temp;
    const char* keep = std::getenv("ORV_SCREEN_RAMP_DIR");
    // A folder named in the variable must already exist, since the stream below creates none.
    const std::filesystem::path dir = keep != nullptr ? std::filesystem::path(keep) : temp.path();
    const auto tif = dir / (std::string("ramp_") + c.name + ".tif");
    const auto pbmPath = dir / (std::string("ramp_") + c.name + ".pbm");
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.SaveImage(tif, image, kFileTypeTiff);
    std::ofstream(pbmPath, std::ios::binary) << pbm.str();

    // Error output is merged in, so a missing tool or a bad file is explained in the failure
    // message.
    const std::string info = Shell("tiffinfo '" + tif.string() + "' 2>&1");
    EXPECT_NE(info.find("Image Width: 4096 Image Length: 512"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;

    // The PBM bypasses the codec, so a failure in the TIFF alone points to the codec and one in
    // both to the screening.
    for (const auto& file : {tif, pbmPath}) {
        // Ink per band as ImageMagick sees it: 1 - mean brightness.
        std::string command = "convert '" + file.string() + "' -crop " +
                              std::to_string(kOutWidth / kBands) + "x" + std::to_string(kOutRows) +
                              " -format '%[fx:1-mean]\\n' info: 2>/dev/null";
        // A crop size without an offset cuts the whole picture into tiles from left to right,
        // giving one line for each band.
        std::istringstream out(Shell(command));
        std::vector<double> ink;
        for (double v = 0; out >> v;) {
            ink.push_back(v);
        }
        ASSERT_EQ(ink.size(), static_cast<std::size_t>(kBands)) << file;
        for (int b = 0; b < kBands; ++b) {
            // Band b holds levels 16b .. 16b + 15, expected ink about (246.5 - 16b) / 255.
            const double expected = (254.0 - (16 * b + 7.5)) / 255.0;
            // Band 15 is expected at (254 - 247.5) / 255 = 0.025.
            EXPECT_NEAR(ink[static_cast<std::size_t>(b)], expected, 0.04) << file << " band " << b;
            if (b > 0) {
                // Bands differ by 16 / 255 = 0.063, but two errors of 0.04 could hide that, so the
                // order is checked separately.
                EXPECT_LT(ink[static_cast<std::size_t>(b)], ink[static_cast<std::size_t>(b - 1)])
                    << file << " band " << b;
            }
        }
    }
}

// The names serve as test suffixes and file names; they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ScreeningRamp,
    ::testing::Values(RampCase{"fm", 0, 0, 0, 0}, RampCase{"am", 1, 0, 0, 0},
                      RampCase{"am_reverse", 1, 0, 1, 0}, RampCase{"am_angled", 1, 30, 0, 0},
                      RampCase{"am_angled_reverse", 1, 30, 1, 0},
                      RampCase{"am_rotated", 1, 30, 0, 1}, RampCase{"hex", 2, 0, 0, 0},
                      RampCase{"hex_angled", 2, 20, 0, 0}, RampCase{"durozar", 3, 0, 0, 0},
                      RampCase{"durozar_angled", 3, 15, 0, 0}),
    [](const ::testing::TestParamInfo<RampCase>& p) { return std::string(p.param.name); });

}  // namespace
