// The spot-colour sample editor's handlers: the link state around the
// picker, files with and without their profile, and the settings on Return.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "color/EyeOneLink.h"
#include "colorcard/ColorCardTestSupport.h"
#include "colorcard/SampleMeasure.h"
#include "platform/Profile.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Has to be installed on the machine; the fixture's copy_file throws when it is missing.
const std::string kProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Stands in for the instrument: the commands do nothing, and only the m_nState inherited from the
// interface matters to the test.
class FakeLink : public IEyeOneLink {
public:
    void SetDefaultMode() override {}
    void Calibrate() override {}
    void SetAutoMeasure(int) override {}
};

class SampleMeasure : public ::testing::Test {
protected:
    // Each test gets its own copy, which it may delete without touching the installed profile.
    SampleMeasure() { fs::copy_file(kProfile, dir / "printer.icc"); }
    orv::test::TempDir dir;
    orv::RecordingMessageSink sink;
    // Holds a pointer to sink, so it must be declared after it; members are destroyed in reverse
    // order and the sink outlives its use.
    orv::ScopedMessageSink scoped{&sink};
    CProfile settings;
};

}  // namespace

// SelectColor sets the link state to 2 while the picker runs and puts the earlier value back
// afterwards. The state starts at 5 so that a missing restore would be noticed.
TEST_F(SampleMeasure, SelectColorGivesThePickerTheLinkAndRestoresItsState) {
    settings.WriteProfileString("ICCProfile", "OutputCMYKProfileName",
                                (dir / "printer.icc").string());
    CSampleMeasureModel m(settings, dir.path());
    m.Open();
    FakeLink link;
    link.m_nState = 5;
    int seen = -1;
    std::array<BYTE, 3> given{};
    m.SelectColor(link, [&](const std::array<BYTE, 3>& in, std::array<BYTE, 3>& out) {
        seen = link.m_nState.load();
        given = in;
        out = {200, 100, 160};
    });
    EXPECT_EQ(seen, 2);  // no instrument here: the picker may use the link
    EXPECT_EQ(link.m_nState.load(), 5);
    // Lab travels as bytes: L is scaled from 0..100 to 0..255, and a and b are shifted by 128. On
    // return, 200 x 100 / 255 = 78.4 is cut to 78, 100 - 128 gives -28 and 160 - 128 gives 32.
    EXPECT_EQ(given, (std::array<BYTE, 3>{127, 128, 128}));
    EXPECT_DOUBLE_EQ(m.m_dL, 78);
    EXPECT_DOUBLE_EQ(m.m_dA, -28);
    EXPECT_DOUBLE_EQ(m.m_dB, 32);
    // A cancelled picker leaves the start colour.
    m.SelectColor(link, nullptr);
    // The start colour is fixed, not the last pick: 127 x 100 / 255 = 49.8 is cut to 49, although
    // L was 78 before.
    EXPECT_DOUBLE_EQ(m.m_dL, 49);
}

// Save puts the profile's content into the .sam file as well as its path. When the path no longer
// leads anywhere, Load writes that content out as Sample.icm in the folder given to the
// constructor and uses it from there.
TEST_F(SampleMeasure, LoadingWithTheProfileGoneWritesSampleIcmBesideTheProgram) {
    settings.WriteProfileString("ICCProfile", "OutputCMYKProfileName",
                                (dir / "printer.icc").string());
    {
        CSampleMeasureModel m(settings, dir.path());
        m.Open();
        m.m_strName = "Brand red";
        m.m_dL = 45;
        m.m_dA = 65;
        m.m_dB = 40;
        m.Add();
        EXPECT_TRUE(m.Modified());
        ASSERT_TRUE(m.Save(dir / "brand.sam"));
        EXPECT_FALSE(m.Modified());
    }
    // From here on the path stored in brand.sam is dead, which forces Load to use the embedded
    // copy.
    fs::remove(dir / "printer.icc");
    CSampleMeasureModel m(settings, dir.path());
    m.Open();
    ASSERT_TRUE(m.Load(dir / "brand.sam"));
    EXPECT_EQ(m.m_strProfilePath, (dir / "Sample.icm").string());
    // cmp is silent when the files are equal, so "same" alone proves a byte-for-byte copy; any
    // difference would add text and suppress the echo.
    EXPECT_EQ(orv::test::Run("cmp " + orv::test::Quote(dir / "Sample.icm") + " " +
                             orv::test::Quote(kProfile) + " && echo same"),
              "same\n");
    int status = 0;
    // Needs transicc on the path. Its exit status shows that another program can open the written
    // profile too.
    orv::test::Run(
        "echo '0 0 0 0' | transicc -i " + orv::test::Quote(dir / "Sample.icm") + " -o '*Lab' -n",
        &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(m.List().GetSamples().size(), 1u);
    // Sample lines separate their fields by spaces, so a space inside a name is stored as an
    // underscore.
    EXPECT_EQ(m.List().GetSamples()[0].name, "Brand_red");
    EXPECT_TRUE(m.List().ProfileLoaded());
}

TEST_F(SampleMeasure, AMalformedFileLeavesTheListAndOversizedFilesSayItOnce) {
    settings.WriteProfileString("ICCProfile", "OutputCMYKProfileName",
                                (dir / "printer.icc").string());
    CSampleMeasureModel m(settings, dir.path());
    m.Open();
    m.Add();
    // The count line promises one sample, but its line ends after two numbers, so Load must fail
    // before it replaces the sample added above.
    orv::test::WriteText(dir / "bad.sam", "p\n400\n0\n3\n3\n1\nA 1 2\n");
    EXPECT_FALSE(m.Load(dir / "bad.sam"));
    EXPECT_EQ(m.List().GetSamples().size(), 1u);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(sink.Messages()[0].text.find("bad.sam"), std::string::npos);

    // The header names a profile that exists and announces 300 samples, matching the loop below.
    std::string big = (dir / "printer.icc").string() + "\n400\n0\n3\n3\n300\n";
    for (int i = 0; i < 300; ++i) {
        big += "S 50.0 0.0 0.0 1 2 3 4 50.0 0.0 0.0 0.1 1 2 3 4 50.0 0.0 0.0 0.1\n";
    }
    // The zero bytes are added by count because a plain string literal would end at the first one.
    orv::test::WriteText(dir / "big.sam", big + std::string(4, '\0'));
    // Drops the message about bad.sam, so the count below covers this load alone.
    sink.Clear();
    ASSERT_TRUE(m.Load(dir / "big.sam"));
    // Samples past 255 are dropped while the load still succeeds, with one message for all 45
    // rather than one each.
    EXPECT_EQ(m.List().GetSamples().size(), 255u);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Max sample number should < 255!");
}

// The file is judged by its content, since text.icc has the right extension. A refusal leaves the
// earlier path in place; only an accepted profile replaces it.
TEST_F(SampleMeasure, BrowseRefusesAnythingButAPrinterProfile) {
    settings.WriteProfileString("ICCProfile", "OutputCMYKProfileName",
                                (dir / "printer.icc").string());
    CSampleMeasureModel m(settings, dir.path());
    m.Open();
    orv::test::WriteText(dir / "text.icc", "hello");
    EXPECT_FALSE(m.Browse((dir / "text.icc").string()));
    EXPECT_EQ(sink.Messages().back().text, "Not a PRINTER profile!");
    EXPECT_EQ(m.m_strProfilePath, (dir / "printer.icc").string());
    EXPECT_TRUE(m.Browse(kProfile));
    EXPECT_EQ(m.m_strProfilePath, kProfile);
}

// The setters change the model, and Return writes the values to the profile. The fallbacks passed
// when reading differ from the expected values, so a key that was never written fails the check.
TEST_F(SampleMeasure, ReturnWritesTheSpotColorSettings) {
    CSampleMeasureModel m(settings, dir.path());
    m.Open();
    m.SetLimitInk(true, 280);
    m.SetFormula(1);
    m.SetSubPaper(false);
    m.Return();
    EXPECT_EQ(settings.GetProfileInt("SpotColor", "bMaxInkLimit", 0), 1);
    EXPECT_EQ(settings.GetProfileInt("SpotColor", "iMaxInkLimit", 0), 280);
    EXPECT_EQ(settings.GetProfileInt("SpotColor", "iDeltaEStyle", 0), 1);
    EXPECT_EQ(settings.GetProfileInt("SpotColor", "bSubSpectrum", 1), 0);
    // Not set in this test: 3 is the model's own value, written along with the rest.
    EXPECT_EQ(settings.GetProfileInt("SpotColor", "RenderingIntent", 0), 3);
}
