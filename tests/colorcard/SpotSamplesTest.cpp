// Spot-colour samples: the list's rules with a real CMYK profile, and sample
// files read back, with and without the profile they name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "colorcard/ColorCardTestSupport.h"
#include "colorcard/SpotSamples.h"
#include "platform/Errors.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The fixture and the file tests all rest on this installed CMYK profile. They copy it under other
// names but never write to it, so it can also serve as the reference for the byte comparison
// further down.
const std::string kProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Member order matters: the scoped guard takes the address of the sink, so the sink is declared
// first and destroyed last. The list comes after both, so the sink is in place for its whole life.
class SpotSampleList : public ::testing::Test {
protected:
    void SetUp() override { list.SetProfile(kProfile, 3); }
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped{&sink};
    CSampleList list;
};

}  // namespace

TEST_F(SpotSampleList, AddingMatchesTheTargetAndNamesUnnamedSamplesByRow) {
    ASSERT_TRUE(list.ProfileLoaded());
    // An empty name is replaced by the row number counted from one, so the first row becomes "1".
    // A given name is kept, except that its blank turns into an underscore.
    ASSERT_TRUE(list.AddSample(50, 60, 30, ""));
    ASSERT_TRUE(list.AddSample(70, -20, 10, "Leaf green"));
    const auto& s = list.GetSamples();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "1");
    EXPECT_EQ(s[1].name, "Leaf_green");
    // The optimised recipe is no worse than the profile's own answer.
    EXPECT_LE(s[0].difference2, s[0].difference1 + 1e-9);
    EXPECT_LT(s[0].difference2, 10);
    EXPECT_GT(s[0].recipe2[1], 100);  // a red needs magenta
    // Adding selects the new row and drops the earlier selection. Rows are counted from zero here,
    // so the second sample is row 1 although an unnamed one would be called "2".
    EXPECT_EQ(list.Selection(), std::vector<int>{1});
}

TEST_F(SpotSampleList, MeasuredSamplesAreNumberedAfterTheListOrReplaceInUpdateMode) {
    for (int i = 0; i < 5; ++i) {
        list.AddSample(50, 0, 0, "");
    }
    EXPECT_EQ(list.AddMeasured({{40, 50, 20}}, "Red", false), "Red");
    EXPECT_EQ(list.GetSamples().back().name, "Red");
    // A single reading keeps the name as given. Several readings under one name get their list
    // position appended, and the call returns the last name. Five unnamed samples and the first
    // "Red" make six, so the three readings land on positions 7 to 9.
    EXPECT_EQ(list.AddMeasured({{40, 50, 20}, {41, 50, 20}, {42, 50, 20}}, "Red", false), "Red9");
    // Six samples before the three: Red7, Red8, Red9.
    EXPECT_EQ(list.GetSamples()[6].name, "Red7");
    EXPECT_EQ(list.GetSamples()[8].name, "Red9");
    const std::size_t before = list.GetSamples().size();
    EXPECT_EQ(list.AddMeasured({{95, 0, 0}}, "", true), "");  // paper white adds nothing
    EXPECT_EQ(list.GetSamples().size(), before);

    // In replace mode the reading overwrites the selected row instead of being appended. The size
    // stays at 9 and row 2 takes over both the new name and the new values.
    list.m_bReplaceMode = 1;
    list.Select(2);
    list.AddMeasured({{30, 10, 10}}, "Swap", false);
    EXPECT_EQ(list.GetSamples().size(), before);
    EXPECT_EQ(list.GetSamples()[2].name, "Swap");
    EXPECT_DOUBLE_EQ(list.GetSamples()[2].L, 30);
}

TEST_F(SpotSampleList, RefusesThe256thSampleAndAModifyWithoutSelection) {
    // The loop fills the list exactly to its limit, so the next addition through either entry
    // point is the first one refused.
    for (int i = 0; i < CSampleList::kMaxSamples; ++i) {
        SpotSample s;
        s.name = "s";
        ASSERT_TRUE(list.AppendSample(s, false));
    }
    EXPECT_FALSE(list.AddSample(50, 0, 0, "x"));
    EXPECT_FALSE(list.AppendSample(SpotSample{}, true));
    // The two entry points refuse with different texts, so the order of the messages shows which
    // call produced which. The size is asserted first because the next lines index into the
    // messages.
    ASSERT_EQ(sink.Messages().size(), 2u);
    EXPECT_EQ(sink.Messages()[0].text, "Max sample number should be little than 255!");
    EXPECT_EQ(sink.Messages()[1].text, "Max sample number should < 255!");
    // Adding leaves a row selected, so the selection must be cleared before a modify can fail for
    // want of one.
    list.SelectNone();
    EXPECT_FALSE(list.ModifySelected(1, 2, 3, "m"));
    EXPECT_EQ(sink.Messages().back().text, "Please select ONE item to be modify!");
}

TEST_F(SpotSampleList, DeletingTheLastRowSelectsTheNewLastRow) {
    list.AddSample(50, 0, 0, "a");
    list.AddSample(60, 0, 0, "b");
    list.AddSample(70, 0, 0, "c");
    list.Select(2);
    list.DeleteSelected();
    EXPECT_EQ(list.GetSamples().size(), 2u);
    EXPECT_EQ(list.Selection(), std::vector<int>{1});
    // Deleting row 0 of two moves the other sample up to row 0. The second delete follows without
    // a new Select, so it empties the list only if the first one left that sample selected.
    list.Select(0);
    list.DeleteSelected();
    list.DeleteSelected();
    EXPECT_TRUE(list.GetSamples().empty());
    EXPECT_TRUE(list.Selection().empty());
    EXPECT_EQ(list.GetSelected(), nullptr);
}

TEST_F(SpotSampleList, AnotherFormulaRecomputesOnlyTheDifferences) {
    list.AddSample(50, 60, 30, "a");
    // This has to be a copy. The formula change updates the samples in place, and a reference
    // would compare the new values with themselves.
    const SpotSample before = list.GetSamples()[0];
    list.SetDeltaEFormula(0);
    const SpotSample& after = list.GetSamples()[0];
    EXPECT_EQ(after.recipe2, before.recipe2);
    const double t[3] = {50, 60, 30};
    // The expected difference is computed from the colour stored before the change. A match shows
    // that only the measure changed and that no new recipe was searched for.
    EXPECT_DOUBLE_EQ(after.difference2, CColorMatcher::Difference(t, before.lab2.data(), 0));
    list.SetIntent(5);  // modulo 4
    EXPECT_EQ(list.Intent(), 1);
}

// ---- Files
// ------------------------------------------------------------------------------------------

TEST(SampleFile, RoundTripsToTheWrittenPrecisionWithTheProfile) {
    orv::test::TempDir dir;
    fs::copy_file(kProfile, dir / "my printer.icc");
    CSampleList list;
    list.SetProfile(kProfile, 1);
    // The numbers are chosen to round at one decimal: 50.04 comes back as 50.0, 60.06 as 60.1 and
    // -30.01 as -30.0.
    list.AddSample(50.04, 60.06, -30.01, "Red");
    list.AddSample(80, -5, 70, "Yellow");
    // The fields are given by position: path, ink limit, limit switch, formula, intent. All the
    // numbers but the last two ones differ, so most mix-ups between reader and writer show below.
    SampleFileHeader header{(dir / "my printer.icc").string(), 280, 1, 2, 1};
    bool embedded = false;
    WriteSampleFile(dir / "a.sam", header, list.GetSamples(), embedded);
    EXPECT_TRUE(embedded);
    const SampleFileContents back = ReadSampleFile(dir / "a.sam");
    // Blanks leave the path, so it names no file and the embedded copy serves.
    EXPECT_EQ(back.header.profilePath, (dir / "myprinter.icc").string());
    EXPECT_EQ(back.header.inkLimit, 280);
    EXPECT_EQ(back.header.limitInk, 1);
    EXPECT_EQ(back.header.formula, 2);
    EXPECT_EQ(back.header.intent, 1);
    ASSERT_EQ(back.samples.size(), 2u);
    const SpotSample& s = back.samples[0];
    EXPECT_EQ(s.name, "Red");
    EXPECT_DOUBLE_EQ(s.L, 50.0);
    EXPECT_DOUBLE_EQ(s.a, 60.1);
    EXPECT_DOUBLE_EQ(s.b, -30.0);
    // Recipes survive the file exactly, while the difference is stored with one decimal and can be
    // off by up to 0.05.
    EXPECT_EQ(s.recipe1, list.GetSamples()[0].recipe1);
    EXPECT_EQ(s.recipe2, list.GetSamples()[0].recipe2);
    EXPECT_NEAR(s.difference2, list.GetSamples()[0].difference2, 0.05);
    // The embedded profile is the file, byte for byte: transicc opens it.
    std::ofstream(dir / "Sample.icm", std::ios::binary)
        .write(reinterpret_cast<const char*>(back.profile.data()),
               static_cast<std::streamsize>(back.profile.size()));
    // cmp prints nothing and succeeds only on identical files, so "same" appears only then. The
    // temporary stream above closed at the end of its statement, so the bytes are already on disk.
    EXPECT_EQ(orv::test::Run("cmp " + orv::test::Quote(dir / "Sample.icm") + " " +
                             orv::test::Quote(kProfile) + " && echo same"),
              "same\n");
    // The exit status tells whether transicc accepted the profile. Its error output is merged into
    // the captured text, so a failure shows the reason.
    int status = 0;
    const std::string out =
        orv::test::Run("echo '0 0 0 0' | transicc -i " + orv::test::Quote(dir / "Sample.icm") +
                           " -o '*Lab' -n 2>&1",
                       &status);
    EXPECT_EQ(status, 0) << out;
}

TEST(SampleFile, EmbedsOnlyACmykProfile) {
    orv::test::TempDir dir;
    orv::test::WriteText(dir / "secret.txt", "not a profile");
    // The flag starts at the opposite of the expected result, so the test passes only if the
    // writer really sets it.
    bool embedded = true;
    WriteSampleFile(dir / "b.sam", SampleFileHeader{(dir / "secret.txt").string()}, {}, embedded);
    EXPECT_FALSE(embedded);
    const auto size = fs::file_size(dir / "b.sam");
    std::ifstream in(dir / "b.sam", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("not a profile"), std::string::npos);
    // With nothing embedded the file still ends in a four-byte profile length of zero, which the
    // reader turns into an empty profile.
    EXPECT_EQ(bytes.substr(size - 4), std::string(4, '\0'));
    EXPECT_TRUE(ReadSampleFile(dir / "b.sam").profile.empty());
}

TEST(SampleFile, MalformedFilesAreRefused) {
    orv::test::TempDir dir;
    // One line each holds the path, ink limit, limit switch, formula, intent and sample count. The
    // sample line has a name and a target, then twice over four inks, a Lab colour and a
    // difference.
    const std::string good =
        "p\n400\n0\n3\n3\n1\nA\t 50.0\t 1.0\t 2.0\t 1\t 2\t 3\t 4\t 50.0\t 1.0\t 2.0\t 0.5\t "
        "1\t 2\t 3\t 4\t 50.0\t 1.0\t 2.0\t 0.4\t \n";
    // The length is given explicitly because a string built from a literal would stop at the first
    // zero byte.
    const std::string zero(4, '\0');
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    // Errors in the header or in the sample count refuse the whole file. A profile length that
    // runs past the end costs only the profile: the sample before it is still returned, so that
    // case counts as good.
    const Case cases[] = {
        {"a good file", good + zero, true},
        {"a number that is not one", "p\n4x0\n0\n3\n3\n0\n" + zero, false},
        {"fewer samples than counted",
         "p\n400\n0\n3\n3\n2\n" + good.substr(good.find("A\t")) + zero, false},
        {"a negative count", "p\n400\n0\n3\n3\n-1\n" + zero, false},
        {"a profile length beyond the file", good + std::string("\xff\xff\x00\x00", 4), true},
        {"an empty file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orv::test::WriteText(dir / "c.sam", c.text);
        if (c.ok) {
            const auto contents = ReadSampleFile(dir / "c.sam");
            EXPECT_EQ(contents.samples.size(), 1u);
            EXPECT_TRUE(contents.profile.empty());
        } else {
            EXPECT_THROW(ReadSampleFile(dir / "c.sam"), ErrorId);
        }
    }
}

TEST(SampleFile, TheDefaultProfileIsFoundIgnoringCase) {
    orv::test::TempDir dir;
    fs::create_directories(dir / "profile" / "output");
    fs::copy_file(kProfile, dir / "profile" / "output" / "DefaultCMYK.icm");
    const std::string found = (dir / "profile" / "output" / "DefaultCMYK.icm").string();
    // Both the word "default" and a path to a missing file lead to the default profile below the
    // given directory. A path that exists is returned unchanged, as the last check shows.
    EXPECT_EQ(ResolveSampleProfilePath("default", dir.path()), found);
    EXPECT_EQ(ResolveSampleProfilePath((dir / "gone.icc").string(), dir.path()), found);
    EXPECT_EQ(ResolveSampleProfilePath(kProfile, dir.path()), kProfile);
}
