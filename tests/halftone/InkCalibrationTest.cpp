/*
 * Feeds the ink calibration small synthetic colour files and profile entries and checks the
 * tables, ink pairings and job records that come out. The fixture writes a six-ink colour file to
 * a temporary folder, points a fresh profile at it and makes that the application's profile. Make
 * then builds a calibration on the profile, and LoadSettings reads both, so a test must change
 * entries or files before it loads. Tests that need only the file reader call CreateChannels and
 * then LoadColorFile or ReadColorFile. The application profile, the logging switch and the ink
 * definitions are process-wide, so TearDown puts them back after each test.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printers/PrinterBase.h"
#include "proddb/ProduceDB.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// Serves as the printer name, as the profile section holding its settings and as the name inside
// the colour file. The file's name must match the profile's exactly, including case, or loading
// fails.
constexpr const char* kPrinter = "Epson_Stylus_Photo_750";

// One ink's full colour in Lab, its highest density and its number of measured steps. ColorFile
// derives the steps in between.
struct Ink {
    const char* name;
    double L, a, b, dmax;
    int steps;
    // Any negative value means dmax is written. Zero is a real maximum and is written as it
    // stands.
    double fileMaximum = -1.0;  // the maximum written, when not dmax
};

// Five steps per ink from paper white (95, 0, 0) to its full colour, densities
// rising evenly to its maximum. LM and LC end within a few units of the
// second step of M and C.
const Ink kInks[6] = {{"K", 20, 0, 0, 1.5, 5},     {"M", 45, 75, -10, 1.4, 5},
                      {"C", 55, -40, -50, 1.3, 5}, {"Y", 85, -5, 90, 1.0, 5},
                      {"LM", 76, 29, -4, 0.5, 5},  {"LC", 80, -15, -19, 0.45, 5}};

// Builds the text of a colour file: version, printer and ink count, description, one line per ink,
// paper white, then each ink's step count, maximum and step rows. A row holds the tone fraction,
// the density and the Lab colour. K's third of five steps has f = 0.6, density 1.5 * 0.6 = 0.9 and
// L* 95 - 75 * 0.6 = 50. The steps start from L* 95 whatever paperL says, so a test can falsify
// the paper line alone.
std::string ColorFile(const Ink (&inks)[6], const char* version = "Ver2", double offset = 0.0,
                      const char* printer = kPrinter, double paperL = 95.0) {
    std::string s = std::string(version) + "\n" + printer + " 6\nErrorDiffusion\n";
    for (const Ink& ink : inks) {
        s += std::string(ink.name) + " y n\n";
    }
    // Only Ver3 carries the paper's own density, on the same line as paper white. With any other
    // version a nonzero offset would still raise the densities below, with nothing in the file to
    // tell the reader.
    if (std::string(version) == "Ver3") {
        s += orv::FormatC("%f ", offset);
    }
    s += orv::FormatC("%f 0 0\n", paperL);
    for (const Ink& ink : inks) {
        // The maximum is raised by the offset just like the step densities, so a reader has to
        // subtract it from both. With zero steps the ink has only these two lines and no rows.
        s += orv::FormatC("%d\n%f\n", ink.steps,
                          (ink.fileMaximum >= 0 ? ink.fileMaximum : ink.dmax) + offset);
        for (int k = 1; k <= ink.steps; ++k) {
            const double f = static_cast<double>(k) / ink.steps;
            s += orv::FormatC("%f %f %f %f %f\n", f, ink.dmax * f + offset, 95 + (ink.L - 95) * f,
                              ink.a * f, ink.b * f);
        }
    }
    return s;
}

// Gives every test its own folder, profile and message sink. A calibration made here refers to all
// three, so it must not outlive the fixture.
class InkCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        profile = std::make_shared<CProfile>();
        // Must be read before the next line replaces it, since TearDown hands this profile back.
        previous = AppProfilePtr();
        SetAppProfile(profile);
        profile->WriteProfileString("DigitalPrinter", "PrinterName", kPrinter);
        // The model's ink table is shared and keeps what a profile last set,
        // so every test names its inks.
        for (int c = 0; c < 6; ++c) {
            profile->WriteProfileString(kPrinter, orv::FormatC("InkName%d", c), kInks[c].name);
            profile->WriteProfileInt(kPrinter, orv::FormatC("InkUsed%d", c), 1);
        }
        // Comes after the ink names so that the profile and the file agree. Tests that reorder
        // inks have to rewrite both.
        UseColorFile(ColorFile(kInks));
    }
    void TearDown() override {
        SetAppProfile(previous);
        // Some tests switch logging on. Left on, it would make later tests in the process record
        // jobs too.
        g_produceManageOn = 0;
        SetProcessInkDefine(nullptr);
    }
    void UseColorFile(const std::string& text) {
        // The stream is a temporary, so the file is complete and closed at the end of this
        // statement. Binary mode keeps line ends as single newlines on every platform.
        std::ofstream(dir / "p.clr", std::ios::binary) << text;
        profile->WriteProfileString(kPrinter, "ColorFileDir", (dir / "p.clr").string());
    }
    std::unique_ptr<CInkCalibration> Make() {
        // LoadSettings is left to the caller, because tests still change the profile or the file
        // first, and some check that loading fails.
        return std::make_unique<CInkCalibration>(*profile, &sink, dir.path());
    }

    orv::test::TempDir dir;
    std::shared_ptr<CProfile> profile;
    std::shared_ptr<CProfile> previous;
    orv::RecordingMessageSink sink;
};

// Densities that rise evenly must give straight tone curves: entry i is i / 255. Without a
// LightInkUsage entry the usage row is 2, which means 80 steps.
TEST_F(InkCalibrationTest, IdentityCurvesGiveLinearTonesAndPlainSplits) {
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    ASSERT_EQ(cal->ChannelCount(), 6);
    EXPECT_EQ(cal->GetLightUsageRow(), 2);
    EXPECT_EQ(cal->GetLightUsageSteps(), 80);
    for (int c = 0; c < 6; ++c) {
        for (int i = 0; i < 256; ++i) {
            ASSERT_DOUBLE_EQ(cal->Record(c).toneCurve[static_cast<std::size_t>(i)], i / 255.0)
                << c << " " << i;
        }
    }
    for (const char* name : {"K", "Y"}) {
        const ChannelRecord& r = cal->Record(cal->FindChannel(name));
        EXPECT_EQ(r.lightPartner, -1);
        // Inks without a light partner have the same table in each split row. The stride of 37
        // samples the rows instead of comparing them all.
        for (int k = 0; k < CCalibration::kSplitRows; k += 37) {
            EXPECT_EQ(r.splitTable[static_cast<std::size_t>(k)], r.linearTable) << name << k;
        }
    }
    // Looked up in lower case: FindChannel ignores case. Tables run in tenths of a level, so input
    // 255 gives 2550.
    const ChannelRecord& k = cal->Record(cal->FindChannel("k"));
    EXPECT_EQ(k.linearTable[0], 0);
    EXPECT_EQ(k.linearTable[255], 2550);
}

TEST_F(InkCalibrationTest, AChannelCurveFileBendsItsChannelsTone) {
    // Curve 0 applies to every ink, curves 1-4 to C, M, Y and K; y counts from
    // the top, so (50, 25) lifts the middle tone to 75 %.
    const auto write = [&](const char* all, const char* cyan) {
        // Each curve is a point count followed by that many points. The loop adds three straight
        // curves for M, Y and K, which makes the five that the first line announces. The stream
        // closes when the lambda returns, before LoadSettings reads the file.
        std::ofstream out(dir / "p.cha");
        out << "5\n3\n0\t100\n" << all << "\n100\t0\n3\n0\t100\n" << cyan << "\n100\t0\n";
        for (int c = 2; c < 5; ++c) {
            out << "3\n0\t100\n50\t50\n100\t0\n";
        }
    };
    profile->WriteProfileString(kPrinter, "ChannelCurveFile", (dir / "p.cha").string());
    struct Case {
        const char* all;
        const char* cyan;
        double cyanMiddle, magentaMiddle;
    };
    // The first case bends cyan alone, so magenta stays at 0.5. The second bends the common curve
    // to (100 - 75) / 100 = 0.25 and leaves cyan's own curve straight, so both inks drop alike.
    for (const Case& t :
         {Case{"50\t50", "50\t25", 0.75, 0.5}, Case{"50\t75", "50\t50", 0.25, 0.25}}) {
        write(t.all, t.cyan);
        auto cal = Make();
        ASSERT_EQ(cal->LoadSettings(), 1);
        const auto& cyan = cal->Record(cal->FindChannel("C")).toneCurve;
        const auto& magenta = cal->Record(cal->FindChannel("M")).toneCurve;
        // Entry 128 stands for 128 / 255 = 0.502, slightly past the middle point, and the
        // tolerance covers that shift.
        EXPECT_NEAR(cyan[128], t.cyanMiddle, 0.02) << t.cyan;
        EXPECT_NEAR(magenta[128], t.magentaMiddle, 0.02) << t.all;
        EXPECT_NEAR(cyan[0], 0.0, 0.002);
        EXPECT_NEAR(cyan[255], 1.0, 0.002);
        // A bent curve must still never fall, otherwise a darker input could print lighter.
        for (int i = 1; i < 256; ++i) {
            ASSERT_GE(cyan[static_cast<std::size_t>(i)], cyan[static_cast<std::size_t>(i - 1)])
                << i;
        }
    }
}

TEST_F(InkCalibrationTest, LightInksPairWithTheirDarkInksAndShareTheTone) {
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    const int c = cal->FindChannel("C"), lc = cal->FindChannel("lc");
    const int m = cal->FindChannel("M"), lm = cal->FindChannel("LM");
    EXPECT_EQ(cal->GetLightPartner(c), lc);
    EXPECT_EQ(cal->GetLightPartner(m), lm);
    EXPECT_EQ(cal->Record(lc).darkPartner, c);
    for (int light : {lc, lm}) {
        // The equivalence is the amount of dark ink that one unit of light ink stands for, hence
        // between 0 and 1. SplitLightInk divides by it, so zero would be unusable.
        EXPECT_GT(cal->Record(light).equivalence, 0.0);
        EXPECT_LT(cal->Record(light).equivalence, 1.0);
    }
    EXPECT_EQ(cal->Record(cal->FindChannel("K")).kind, 1);
    // LM and LC do not count as main inks, which leaves K, M, C and Y. C sits in channel 2 but is
    // main ink 3, the third of them.
    EXPECT_EQ(cal->CountMainInks(), 4);
    EXPECT_EQ(cal->GetMainInkName(3), "C");
    const int n = cal->GetLightUsageSteps();
    const auto& dark = cal->Record(c).splitTable;
    const auto& light = cal->Record(lc).splitTable;
    for (int i = 0; i < 256; ++i) {
        const auto u = static_cast<std::size_t>(i);
        EXPECT_EQ(light[static_cast<std::size_t>(n)][u], 0) << i;  // all dark at k = N
        // 0.8 is reached from i = 204 on. From there the dark ink prints alone in every row from k
        // = 0 to N, so deep tones use no light ink whatever the row.
        if (i / 255.0 >= 0.8) {
            for (int k = 0; k <= n; ++k) {
                EXPECT_EQ(light[static_cast<std::size_t>(k)][u], 0);
            }
        }
    }
    // At k = 0 the lowest tones go to the light ink alone.
    for (int i = 1; i < 20; ++i) {
        EXPECT_EQ(dark[0][static_cast<std::size_t>(i)], 0) << i;
        EXPECT_GT(light[0][static_cast<std::size_t>(i)], 0) << i;
    }
    // Rows past N repeat row N.
    EXPECT_EQ(dark[299], dark[static_cast<std::size_t>(n)]);
}

// Usage rows are limited to 0 to 4, so -3 becomes 0 and 9 becomes 4. The same calibration is
// loaded three times, which also shows that LoadSettings reads the profile afresh and rebuilds its
// pairings.
TEST_F(InkCalibrationTest, TheUsageRowIsLimitedAndTwinsShareTheirPartner) {
    profile->WriteProfileInt(kPrinter, "LightInkUsage", -3);
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    EXPECT_EQ(cal->GetLightUsageRow(), 0);
    EXPECT_EQ(cal->GetLightUsageSteps(), 90);
    profile->WriteProfileInt(kPrinter, "LightInkUsage", 9);
    ASSERT_EQ(cal->LoadSettings(), 1);
    EXPECT_EQ(cal->GetLightUsageRow(), 4);

    // Channel 3 prints cyan too: it becomes C's twin and takes its light partner.
    profile->WriteProfileString(kPrinter, "InkName3", "c");
    ASSERT_EQ(cal->LoadSettings(), 1);
    const int lc = cal->FindChannel("LC");
    EXPECT_EQ(cal->GetTwin(2), 3);
    EXPECT_EQ(cal->GetTwin(3), 2);
    EXPECT_EQ(cal->GetLightPartner(3), lc);
    EXPECT_EQ(cal->GetSplitTable(3)[0], cal->GetSplitTable(2)[0]);
    // K and M have no twin, so not all channels are twinned, but the C pair is enough for the
    // second flag.
    EXPECT_EQ(cal->Printer()->AllChannelsTwinned(), 0);
    EXPECT_EQ(cal->Printer()->TwinnedInk(), 1);
}

// The two flags treat unused names differently. At first K and k are the only real pair, and they
// set TwinnedInk. Once those are unused too, every channel still has a namesake, so
// AllChannelsTwinned stays 1 while TwinnedInk falls to 0.
TEST_F(InkCalibrationTest, TwinFlagsCountEveryChannelAndIgnoreNone) {
    const char* names[6] = {"n", "N", "none", "NONE", "K", "k"};
    for (int c = 0; c < 6; ++c) {
        profile->WriteProfileString(kPrinter, orv::FormatC("InkName%d", c), names[c]);
    }
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    EXPECT_EQ(cal->Printer()->AllChannelsTwinned(), 1);
    EXPECT_EQ(cal->Printer()->TwinnedInk(), 1);
    profile->WriteProfileString(kPrinter, "InkName4", "none");
    profile->WriteProfileString(kPrinter, "InkName5", "None");
    ASSERT_EQ(cal->LoadSettings(), 1);
    EXPECT_EQ(cal->Printer()->AllChannelsTwinned(), 1);
    EXPECT_EQ(cal->Printer()->TwinnedInk(), 0);
}

// An ink with a step count of 0 must not make the whole load fail. Its curve, its density
// conversion and its tables all give 0, for full input as well.
TEST_F(InkCalibrationTest, AChannelWithoutStepsGetsZeroTables) {
    Ink inks[6];
    std::copy(std::begin(kInks), std::end(kInks), inks);
    inks[5].steps = 0;
    UseColorFile(ColorFile(inks));
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    const ChannelRecord& r = cal->Record(5);
    EXPECT_EQ(cal->EvalCurve(5, 0.5), 0.0);
    EXPECT_EQ(cal->MapChannelValue(5, 0.5), 0.0);
    EXPECT_EQ(cal->DensityToRelative(5, 1.0), 0.0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(r.linearTable[static_cast<std::size_t>(i)], 0);
        EXPECT_EQ(r.splitTable[0][static_cast<std::size_t>(i)], 0);
    }
}

TEST_F(InkCalibrationTest, ColorFilesOfOtherPrintersAreRefused) {
    auto cal = Make();
    // LoadSettings is bypassed here, so the channels have to be created before a colour file is
    // read into them.
    ASSERT_EQ(cal->CreateChannels(), 1);
    for (const char* printer : {"Other", "epson_stylus_photo_750"}) {
        UseColorFile(ColorFile(kInks, "Ver2", 0.0, printer));
        EXPECT_EQ(cal->LoadColorFile((dir / "p.clr").string()), -2) << printer;
    }
    EXPECT_EQ(cal->LoadColorFile(""), -1);
    // The profile still points at the last file written, the one with the lower-case printer name.
    // The single message comes from this call, so the direct loads above reported only through
    // their return values.
    EXPECT_EQ(cal->LoadSettings(), 0);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Error indensity file");
}

TEST_F(InkCalibrationTest, ColorFilesRoundTripByteForByte) {
    for (double offset : {0.0, 0.12}) {
        SCOPED_TRACE(offset);
        UseColorFile(ColorFile(kInks, "Ver3", offset));
        auto cal = Make();
        ASSERT_EQ(cal->CreateChannels(), 1);
        std::string description;
        std::vector<std::string> headers;
        // The headers come back as one flat list with five fields per ink and the name in field 1,
        // so index 4 * 5 + 1 is the name of channel 4.
        ASSERT_EQ(cal->ReadColorFile((dir / "p.clr").string(), description, &headers), 0);
        EXPECT_EQ(description, "ErrorDiffusion");
        EXPECT_EQ(headers[4 * 5 + 1], "LM");
        // The paper's density is taken off on reading. With an offset of 0.12 the file says 1.62
        // for K's maximum and 0.42 for its first step, which become 1.5 and 0.3.
        EXPECT_NEAR(cal->Record(0).maximum[0], 1.5, 1e-9);
        EXPECT_NEAR(cal->Record(0).scale[0][0], 0.3, 1e-9);
        ASSERT_EQ(cal->WriteColorFile((dir / "a.clr").string(), description, headers), 0);
        ASSERT_EQ(cal->LoadColorFile((dir / "a.clr").string()), 0);
        // The comparison is between two files the writer made, with a load in between. The
        // generated p.clr is not compared, as its layout is this test's own.
        ASSERT_EQ(cal->WriteColorFile((dir / "b.clr").string(), description, headers), 0);
        std::ifstream a(dir / "a.clr", std::ios::binary), b(dir / "b.clr", std::ios::binary);
        const std::string first((std::istreambuf_iterator<char>(a)),
                                std::istreambuf_iterator<char>());
        const std::string second((std::istreambuf_iterator<char>(b)),
                                 std::istreambuf_iterator<char>());
        EXPECT_EQ(first, second);
        EXPECT_EQ(first.substr(0, 5), "Ver3\n");
        // A file we wrote with P = 0 is reproduced exactly.
        ASSERT_EQ(cal->LoadColorFile((dir / "b.clr").string()), 0);
        ASSERT_EQ(cal->WriteColorFile((dir / "c.clr").string(), description, headers), 0);
        std::ifstream c(dir / "c.clr", std::ios::binary);
        EXPECT_EQ(
            std::string((std::istreambuf_iterator<char>(c)), std::istreambuf_iterator<char>()),
            second);
        // Blanks the name of channel 1. A colour file without an ink's name must be refused on
        // writing.
        headers[4 * 1 + 1] = "";
        EXPECT_EQ(cal->WriteColorFile((dir / "d.clr").string(), description, headers), -1);
    }
}

TEST_F(InkCalibrationTest, MaximumBelowThePaperAndDarkPaperWhite) {
    Ink inks[6];
    std::copy(std::begin(kInks), std::end(kInks), inks);
    // Written as 0.1 + 0.4 = 0.5 and read back as 0.1, although K's steps still rise to 1.5. The
    // maximum therefore comes from its own line and not from the steps.
    inks[0].fileMaximum = 0.1;
    UseColorFile(ColorFile(inks, "Ver3", 0.4, kPrinter, 0.0));
    auto cal = Make();
    ASSERT_EQ(cal->CreateChannels(), 1);
    ASSERT_EQ(cal->LoadColorFile((dir / "p.clr").string()), 0);
    EXPECT_NEAR(cal->Record(0).maximum[0], 0.1, 1e-9);
    // Paper L* 0: the lightest first step (Y's, L* 93, a* -1, b* 18) moved 30 % toward 100.
    EXPECT_NEAR(cal->m_paperWhite[0], 93 + 7 * 0.3, 1e-9);
    EXPECT_NEAR(cal->m_paperWhite[1], -1.0, 1e-9);
    EXPECT_NEAR(cal->m_paperWhite[2], 18.0, 1e-9);
    // A maximum below the paper's own density counts as 0.
    std::string text = ColorFile(inks, "Ver3", 0.4, kPrinter, 0.0);
    const std::string kLine = orv::FormatC("%f\n", 0.5);  // K's written maximum, 0.1 + P
    // Replaces the first match only, which is K's maximum because K's block comes first. The new
    // value gives 0.3 - 0.4 = -0.1, which is raised to 0.
    text.replace(text.find(kLine), kLine.size(), orv::FormatC("%f\n", 0.3));
    UseColorFile(text);
    ASSERT_EQ(cal->LoadColorFile((dir / "p.clr").string()), 0);
    EXPECT_EQ(cal->Record(0).maximum[0], 0.0);
}

TEST_F(InkCalibrationTest, LightInkSplitsAndHueOrder) {
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    const int c = cal->FindChannel("C"), lc = cal->FindChannel("LC");
    const int m = cal->FindChannel("M"), lm = cal->FindChannel("LM");
    // Headroom for everything: dark amounts move to the light inks times 1/equivalence.
    double a[6] = {0.1, 0.2, 0.1, 0.0, 0.0, 0.0};
    // The amounts are in channel order K, M, C, Y, LM, LC and are changed in place. The last two
    // arguments are the ink limit and the drop limit. K has no light partner here, so only M and C
    // move.
    ASSERT_EQ(cal->SplitLightInk(a, nullptr, 10.0, 10.0), 1);
    EXPECT_EQ(a[m], 0.0);
    EXPECT_EQ(a[c], 0.0);
    EXPECT_NEAR(a[lm], 0.2 / cal->Record(lm).equivalence, 1e-12);
    EXPECT_NEAR(a[lc], 0.1 / cal->Record(lc).equivalence, 1e-12);
    // Limit below the total, total below the drop limit: nothing changes.
    double b[6] = {0.5, 0.5, 0.5, 0.0, 0.0, 0.0};
    const double before[6] = {0.5, 0.5, 0.5, 0.0, 0.0, 0.0};
    // The total of 1.5 lies over the limit of 1.0 but under the drop limit of 2.0.
    EXPECT_EQ(cal->SplitLightInk(b, nullptr, 1.0, 2.0), 0);
    EXPECT_TRUE(std::equal(std::begin(b), std::end(b), std::begin(before)));
    // Over the drop limit: the amounts are dropped.
    EXPECT_EQ(cal->SplitLightInk(b, nullptr, 1.0, 1.2), 0);
    EXPECT_EQ(b[0], 0.0);

    int gray[3] = {-1, -1, -1};
    ASSERT_EQ(cal->FindGrayMixInks(gray), 0);
    EXPECT_EQ(std::vector<int>(gray, gray + 3), (std::vector<int>{m, c, cal->FindChannel("Y")}));
    int list[11] = {};
    int count = 0;
    // The black ink goes to entry 0 and is not counted. The chromatic inks follow from entry 1 by
    // rising hue angle, and light inks are left out.
    cal->SortInksByHue(list, count);
    EXPECT_EQ(list[0], cal->FindChannel("K"));
    ASSERT_EQ(count, 3);
    // Hues: C about -128 degrees, M about -8, Y about 93.
    EXPECT_EQ(std::vector<int>(list + 1, list + 4),
              (std::vector<int>{c, m, cal->FindChannel("Y")}));
}

TEST_F(InkCalibrationTest, OfTwoAchromaticInksTheLighterIsTheLightOne) {
    // Whatever the nearest-step search pairs, the achromatic rule has the
    // last word, in either channel order.
    for (const bool lightFirst : {false, true}) {
        // LK ends at L* 70, near K's second step at 95 - 75 * 0.4 = 65.
        const Ink lk{"LK", 70, 0, 0, 0.4, 5};
        const Ink k = kInks[0];
        Ink inks[6] = {
            lightFirst ? lk : k, lightFirst ? k : lk, kInks[2], kInks[3], kInks[1], kInks[5]};
        for (int c = 0; c < 6; ++c) {
            profile->WriteProfileString(kPrinter, orv::FormatC("InkName%d", c), inks[c].name);
        }
        UseColorFile(ColorFile(inks));
        auto cal = Make();
        ASSERT_EQ(cal->LoadSettings(), 1);
        const int dark = cal->FindChannel("K"), light = cal->FindChannel("LK");
        EXPECT_EQ(cal->Record(dark).kind, 1);
        EXPECT_EQ(cal->Record(light).kind, 1);
        EXPECT_EQ(cal->Record(light).darkPartner, dark) << lightFirst;
        EXPECT_EQ(cal->Record(light).lightPartner, -1);
        EXPECT_EQ(cal->Record(dark).lightPartner, light) << lightFirst;
        EXPECT_EQ(cal->Record(dark).darkPartner, -1);
        // A light grey ink rules out mixing grey from three colours.
        int gray[3] = {-1, -1, -1};
        EXPECT_EQ(cal->FindGrayMixInks(gray), -1);
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0].text, "Having Light Gray Ink.");
        // Both passes share the fixture's sink, so the second would otherwise count two messages.
        sink.Clear();
    }
}

TEST_F(InkCalibrationTest, TwoChromaticInksSortByHueToo) {
    // Y before C in channel order; only K, Y and C are used.
    const Ink inks[6] = {kInks[3], kInks[0], kInks[2], kInks[1], kInks[4], kInks[5]};
    for (int c = 0; c < 6; ++c) {
        profile->WriteProfileString(kPrinter, orv::FormatC("InkName%d", c), inks[c].name);
        // M is switched off along with the light inks, which leaves black and two colours. That is
        // one too few for a grey mix, so FindGrayMixInks returns -1 below.
        profile->WriteProfileInt(kPrinter, orv::FormatC("InkUsed%d", c), c < 3 ? 1 : 0);
    }
    UseColorFile(ColorFile(inks));
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    int list[11] = {};
    int count = 0;
    cal->SortInksByHue(list, count);
    EXPECT_EQ(list[0], cal->FindChannel("K"));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[1], cal->FindChannel("C"));  // about -128 degrees
    EXPECT_EQ(list[2], cal->FindChannel("Y"));  // about 93 degrees
    int gray[3] = {-1, -1, -1};
    EXPECT_EQ(cal->FindGrayMixInks(gray), -1);  // no triple
}

// LM's last step (76, 29, -4) is about 1.4 Lab units from M's second step (75, 30, -4), so by
// colour alone the two would pair. Only the shared name, compared without case, prevents it.
TEST_F(InkCalibrationTest, TwoHeadsOfOneInkNeverPair) {
    // LM renamed M: its last step is close to M's second step, but it is the same ink.
    profile->WriteProfileString(kPrinter, "InkName4", "m");
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    EXPECT_EQ(cal->GetLightPartner(1), -1);
    EXPECT_EQ(cal->Record(4).darkPartner, -1);
}

TEST_F(InkCalibrationTest, InkParamsTakeTheModulusAndTheInkIds) {
    const std::string text = std::string("\xC4\xAB\xCB\xAE\xB6\xA8\xD2\xE5\xCE\xC4\xBC\xFE") +
                             "\n[DEFINE]\nK 11 1\nM 12 1\nC 13 1\nY 14 1\nLM 15 1\nLC 16 1\n";
    std::ofstream(dir / "InkDefine.dat", std::ios::binary) << text;
    auto inks = std::make_shared<CInkDefine>();
    ASSERT_EQ(inks->Load(dir / "InkDefine.dat"), 1);
    SetProcessInkDefine(inks);
    auto cal = Make();
    ASSERT_EQ(cal->LoadSettings(), 1);
    // The modulus has to be in the database before SetPrinterInkParams runs, since that call
    // passes it on to the ink counter along with the ink ids.
    ASSERT_TRUE(
        cal->ProduceDatabase().m_connection.Execute("UPDATE OtherParam SET Modulus = ?", {25.0}));
    cal->SetPrinterInkParams();
    // Counts for small, medium and large dots. Only the 1000000 large ones enter the amount,
    // giving 1000000 * 25 / 1e9 = 0.025.
    const int dots[3] = {4000000, 2000000, 1000000};
    cal->Printer()->InkCounter().AddDots(2, dots);
    int id = 0;
    const double amount = cal->Printer()->InkCounter().TakeChannelInk(2, id);
    EXPECT_EQ(id, 13);
    EXPECT_NEAR(amount, 1000000 * 25.0 / 1e9, 1e-12);  // no variable dots: only large dots count

    // With logging on, the job reaches the database with those ids.
    g_produceManageOn = 1;
    cal->BeginPrintRecord(-1, "J1", 1);
    cal->Printer()->InkCounter().AddDots(0, dots);
    EXPECT_EQ(cal->EndPrintRecord(2.0, "a.tif", "", 1), 0);
    CAdoRecordset rs(&cal->ProduceDatabase().m_connection);
    ASSERT_TRUE(rs.Open("SELECT * FROM InkUsed"));
    // Only channel 0, with ink id 11, has a row. The dots taken from channel 2 above do not turn
    // up in this job.
    ASSERT_EQ(rs.GetRecordCount(), 1);
    int ink = 0;
    rs.GetCollectInt("InkID", ink);
    EXPECT_EQ(ink, 11);
}

// A database file that cannot be used has no operators or media to offer
// with logging on: the print goes on without them and its record waits in
// the journal beside the file.
TEST_F(InkCalibrationTest, ADatabaseThatCannotBeUsedOffersNoListsAndTheRecordWaits) {
    // Must be written before Make, which hands this folder to the calibration. The filler bytes
    // form no usable database.
    std::ofstream(dir / "data.db", std::ios::binary) << std::string(8192, '\xA5');
    auto cal = Make();
    // Calibration data comes from the profile and the colour file, so the load succeeds despite
    // the broken database.
    ASSERT_EQ(cal->LoadSettings(), 1);
    g_produceManageOn = 1;
    EXPECT_EQ(cal->Database(), nullptr);
    cal->BeginPrintRecord(-1, "J1", -1);
    // The journal message is returned instead of 0, so the caller can tell a record that waits
    // from one that was stored.
    EXPECT_EQ(cal->EndPrintRecord(2.0, "a.tif", "", 1), kStrJobKeptInJournal);
    std::ifstream journal(cal->ProduceDatabase().JournalPath());
    std::string text((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("J1"), std::string::npos) << text;
}

// The table maps tones 0 to 2550 to 16-bit values as 65535 * (i / 2550) ^ gamma. Tone 1275 is one
// half: 0.5 ^ 1.5 = 0.35355, times 65535 gives 23170.
TEST(CalibrationGamma, TheTableMatchesTheColourEngine) {
    const auto g = CInkCalibration::GammaTable(1.5);
    EXPECT_EQ(g[1275], 23170);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.5);
    ASSERT_NE(curve, nullptr);
    for (int i = 0; i <= 2550; ++i) {
        const double lcms =
            cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(i / 2550.0)) * 65535.0;
        // The table holds whole numbers and the engine returns a float, so a difference of up to
        // one unit is accepted.
        ASSERT_NEAR(g[static_cast<std::size_t>(i)], lcms, 1.0) << i;
    }
    cmsFreeToneCurve(curve);
}

}  // namespace
