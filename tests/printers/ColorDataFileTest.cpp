/*
 * Checks reading and writing of colour data texts, and the density curves with their table and
 * their files. Texts are parsed into a ColorData and formatted again in one of three layouts, so
 * several tests compare formatted text instead of single fields. The return codes matter: 0 is
 * success, -2 a text that is refused, -1 a file or name that cannot be used. The curve tests set
 * points, build the table and look at its entries, or pass curves through files in a temporary
 * program folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Paths.h"
#include "printers/ColorDataFile.h"
#include "printers/DensityCurves.h"
#include "support/TempDir.h"

namespace {

// Two channels: K with two steps and C with one. After the paper line each channel gives its step
// count, its maximum and its steps, so "1 1.6 20 0 0" is the second step of K with density 1.6.
const char kVer3[] =
    "Ver3\nP750 2\nErrorDiffusion\nK y n\nC y y\n"
    "0.1 95 0 0\n"
    "2\n1.5\n0.5 0.8 60 0 0\n1 1.6 20 0 0\n"
    "1\n1.2\n1 1.1 55 -40 -40\n";

TEST(ColorDataFile, ReadsTheThreeForms) {
    ColorData d;
    ASSERT_EQ(ParseColorData(kVer3, d), 0);
    EXPECT_EQ(d.form, 3);
    EXPECT_EQ(d.printerName, "P750");
    EXPECT_DOUBLE_EQ(d.paperOffset, 0.1);
    ASSERT_EQ(d.channels.size(), 2u);
    EXPECT_EQ(d.channels[1].textColorFlag, "y");
    EXPECT_DOUBLE_EQ(d.channels[0].steps[1].density, 1.6);

    // The form tag is also recognised with a small first letter; otherwise "ver3" would be taken
    // for a printer name, as in the oldest form.
    std::string lower = kVer3;
    lower[0] = 'v';
    ASSERT_EQ(ParseColorData(lower, d), 0);
    EXPECT_EQ(d.form, 3);

    // This form has no paper offset. The same ColorData still held 0.1 from the text before, so
    // the 0.0 shows that parsing replaces old values.
    ASSERT_EQ(ParseColorData("Ver2 P 1 E K y n 90 0 0 1 0.5 1 0.4 50 0 0", d), 0);
    EXPECT_EQ(d.form, 2);
    EXPECT_DOUBLE_EQ(d.paperOffset, 0.0);
    EXPECT_DOUBLE_EQ(d.channels[0].maximum, 0.5);

    // The oldest form starts with the printer name; densities come from the
    // colour differences through the steps.
    ASSERT_EQ(ParseColorData("P 1 E K y n 90 0 0 1 1 50 0 0", d), 0);
    // The paper is 90 0 0 and the single step 50 0 0, a difference of 40, which becomes both the
    // density of the step and the maximum of the channel.
    EXPECT_EQ(d.form, 1);
    EXPECT_EQ(d.printerName, "P");
    EXPECT_DOUBLE_EQ(d.channels[0].steps[0].density, 40.0);
    EXPECT_DOUBLE_EQ(d.channels[0].maximum, 40.0);
}

TEST(ColorDataFile, LineBreaksBetweenTokensDoNotMatter) {
    ColorData a, b;
    ASSERT_EQ(ParseColorData(kVer3, a), 0);
    // Spaces become line feeds and line feeds become tabs, so every separator changes its kind
    // while the tokens and their order stay.
    std::string moved = kVer3;
    for (char& c : moved) {
        if (c == ' ') {
            c = '\n';
        } else if (c == '\n') {
            c = '\t';
        }
    }
    ASSERT_EQ(ParseColorData("\r\n" + moved + "\r\n", b), 0);
    EXPECT_EQ(FormatColorData(a, ColorDataLayout::Calibration),
              FormatColorData(b, ColorDataLayout::Calibration));
}

TEST(ColorDataFile, MalformedFilesAreRefusedWhole) {
    const std::string longWord(10000, 'w');
    // All 21 announced steps follow with five numbers each, so the refusal cannot come from a text
    // that ends too early.
    std::string steps21 = "Ver2 P 1 E K y n 90 0 0 21 1";
    for (int i = 0; i < 21; ++i) {
        steps21 += " 0.5 1 50 0 0";
    }
    std::string channels11 = "Ver2 P 11 E";
    for (int i = 0; i < 11; ++i) {
        channels11 += " K y n";
    }
    // Among the rest are a 10000-letter name, a second channel without its steps, a maximum that
    // is not a number and a number with a letter behind it. The last text is given its length of
    // 38, since a plain literal would end at the first NUL.
    const std::string cases[] = {
        steps21,
        channels11,
        "Ver3 " + longWord + " 1 E K y n 0 90 0 0 0 0",
        "Ver3\nP750 2\nErrorDiffusion\nK y n\nC y y\n0.1 95 0 0\n2\n1.5\n0.5 0.8 60 0 0\n1 1.6 20 "
        "0 0\n",
        "Ver2 P 1 E K y n 90 0 0 1 nan 1 0.4 50 0 0",
        "Ver2 P 1 E K y n 90 0 0 1 0.5 1 0.4x 50 0 0",
        "",
        "Ver3 P 0 E 0 90 0 0",
        // A NUL inside a name would cut it short when written again.
        std::string("Ver3\n P 1 E \0\0\0\0\0 60 0 0\n1 1.6 20 0 0\n", 38),
    };
    ColorData d;
    // The marker shows that a refused text leaves the caller's data as it was, with no half-read
    // values.
    d.printerName = "kept";
    for (const auto& text : cases) {
        EXPECT_EQ(ParseColorData(text, d), -2) << text.substr(0, 60);
        EXPECT_EQ(d.printerName, "kept");
    }
}

TEST(ColorDataFile, WritersUseTheirLayoutsAndRefuseSplitNames) {
    ColorData d;
    ASSERT_EQ(ParseColorData(kVer3, d), 0);
    const std::string calibration = FormatColorData(d, ColorDataLayout::Calibration);
    EXPECT_TRUE(calibration.starts_with("Ver3\nP750 2\nErrorDiffusion\nK y n\nC y y\n      0.1000"))
        << calibration;
    // The calibration layout ends lines with a bare line feed and puts an empty line after the
    // last step of K; the channel set layout uses CR LF and tabs.
    EXPECT_EQ(calibration.find('\r'), std::string::npos);
    EXPECT_NE(calibration.find("20.0000       0.0000       0.0000\n\n"), std::string::npos);
    const std::string channelSet = FormatColorData(d, ColorDataLayout::ChannelSet);
    EXPECT_TRUE(channelSet.starts_with("Ver3\r\nP750\t2\r\nErrorDiffusion\r\nK\ty\tn \r\n"))
        << channelSet;
    // Reading the channel set text back and formatting it as calibration must give the first text
    // again, so both layouts carry the same values.
    ColorData back;
    ASSERT_EQ(ParseColorData(channelSet, back), 0);
    EXPECT_EQ(FormatColorData(back, ColorDataLayout::Calibration), calibration);
    // The installer keeps the form of the file it rewrites.
    ASSERT_EQ(ParseColorData("P 1 E K y n 90 0 0 1 1 50 0 0", d), 0);
    d.printerName = "Other";
    const std::string installed = FormatColorData(d, ColorDataLayout::Installer);
    ASSERT_EQ(ParseColorData(installed, back), 0);
    EXPECT_EQ(back.form, 1);
    EXPECT_EQ(back.printerName, "Other");

    // Names are single tokens in the text: "Two words" would read back as "Two" with "words" in
    // the place of the channel count. The writer refuses before it creates the file.
    orv::test::TempDir dir;
    d.printerName = "Two words";
    EXPECT_EQ(WriteColorDataFile(dir / "a.clr", d, ColorDataLayout::Calibration), -1);
    d.printerName = "";
    EXPECT_EQ(WriteColorDataFile(dir / "a.clr", d, ColorDataLayout::Calibration), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.clr"));
    EXPECT_EQ(ReadColorDataFile(dir / "missing.clr", d), -1);
    EXPECT_EQ(ReadColorDataFile("", d), -1);
}

// ---- density curves -------------------------------------------------------------

TEST(DensityCurves, TheIdentityCurveGivesTheIdentityTable) {
    CDensityCurves curves;
    curves.ShowCurve(0);
    ASSERT_EQ(curves.BuildDensityTable(), 0);
    const auto& t = curves.DensityTable();
    ASSERT_EQ(t.size(), 2551u);
    // Every tenth entry must match exactly; the entries between them may be off by 2.
    for (int i = 0; i <= 2550; i += 10) {
        EXPECT_EQ(t[static_cast<std::size_t>(i)], i) << i;
    }
    for (int i = 0; i <= 2550; ++i) {
        EXPECT_NEAR(t[static_cast<std::size_t>(i)], i, 2) << i;
    }
}

TEST(DensityCurves, PointsAboveTheTopReadAsNoOutput) {
    CDensityCurves curves;
    // In curve points y runs downwards, from full output at 0 to none at 100, so 150 lies beyond
    // no output and is limited to 0.
    const POINT points[] = {{0, 150}, {100, 150}};
    curves.SetPoints(points, 2);
    ASSERT_EQ(curves.BuildDensityTable(), 0);
    EXPECT_EQ(curves.DensityTable()[0], 0);
    EXPECT_EQ(curves.DensityTable()[2550], 0);
    // The control keeps the first ten points.
    POINT many[12];
    for (int i = 0; i < 12; ++i) {
        many[i] = POINT{i * 9, 100 - i * 9};
    }
    curves.SetPoints(many, 12);
    EXPECT_EQ(curves.GetPoints().size(), 10u);
    curves.SetPoints(many, 0);
    EXPECT_EQ(curves.BuildDensityTable(), -1);
    EXPECT_EQ(curves.DensityTable()[2550], 0);  // the previous table stays
}

TEST(DensityCurves, CurveFilesRoundTripAndBadOnesAreIgnored) {
    orv::test::TempDir dir;
    orv::SetProgramFolder(dir.path());
    CDensityCurves curves;
    // An empty path selects the file named after the printer in the program folder, and later
    // saves with an empty path go there too.
    curves.LoadCurveFile("", "P750");
    EXPECT_EQ(curves.CurveFile(), dir.path() / "P750.cha");
    const POINT bent[] = {{0, 100}, {30, 40}, {100, 0}};
    curves.SetPoints(bent, 3);
    // Another channel is selected before saving, yet the file must still begin with the points of
    // channel 0.
    curves.SelectChannel(2);
    ASSERT_TRUE(curves.SaveCurveFile(""));
    std::ifstream in(dir.path() / "P750.cha");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with("5\n3\n0\t100\n30\t40\n100\t0\n")) << text;
    // Save As leaves the file Save writes.
    ASSERT_TRUE(curves.SaveCurveFile(dir.path() / "other.cha"));
    EXPECT_EQ(curves.CurveFile(), dir.path() / "P750.cha");

    CDensityCurves loaded;
    loaded.LoadCurveFile(dir.path() / "P750.cha", "P750");
    ASSERT_EQ(loaded.PointCount(0), 3);
    EXPECT_EQ(loaded.Points(0)[1].y, 40);

    std::string seventeen = "5\n17\n";
    for (int i = 0; i < 17; ++i) {
        seventeen += std::to_string(i * 6) + "\t50\n";
    }
    // Too many points, another first line and a text cut off inside a point each leave the default
    // curve, whose middle point has y 50.
    for (const std::string& bad : {seventeen, std::string("4\n"), std::string("5\n3\n0 100\n50")}) {
        std::ofstream(dir.path() / "bad.cha") << bad;
        CDensityCurves c;
        c.LoadCurveFile(dir.path() / "bad.cha", "P750");
        EXPECT_EQ(c.PointCount(0), 3);
        EXPECT_EQ(c.Points(0)[1].y, 50);
    }
    orv::SetProgramFolder({});
}

}  // namespace
