// The ColorSet dialog's rules over profile folders made with the colour
// library: what each list offers, what a stored name selects, "Open..."
// and what OK writes.

#include <gtest/gtest.h>

#include "ColorTestSupport.h"
#include "PickerTestSupport.h"
#include "color/ColorManager.h"
#include "color/ColorSetModel.h"
#include "support/RecordingMessageSink.h"

namespace {

using orv::test::GreyBytes;
using orv::test::ScopedOwnedCommands;
using orv::test::ScriptedProfileDialogs;
using orv::test::SrgbBytes;
using orv::test::TempDir;
using orv::test::WideRgbBytes;
using orv::test::WriteBytes;

// The braces pick the vector's iterator-pair constructor, because stream iterators don't convert
// to bytes. A file that can't be opened yields an empty vector.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ColorSetModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageSink(&sink);
        input = dir / "profile/input";
        output = dir / "profile/output";
        std::filesystem::create_directories(input);
        std::filesystem::create_directories(output);
        WriteBytes(input / "a-srgb.icm", SrgbBytes());
        WriteBytes(input / "b-wide.ICM", WideRgbBytes());  // upper-case extension
        WriteBytes(input / "c-grey.icm", GreyBytes());     // fits no list
        WriteBytes(input / "d-cmyk.icc", FileBytes(orv::test::BuiltinCmykPath()));
        WriteBytes(output / "e-cmyk.icm", FileBytes(orv::test::BuiltinCmykPath()));
        WriteBytes(output / "notes.txt", {'x'});
    }
    // The sink is a member of the fixture, so it is unhooked before the fixture is destroyed;
    // otherwise the global pointer would dangle.
    void TearDown() override { SetMessageSink(nullptr); }

    // Settings and profile files have to be in place before this call, since OnInitDialog fills
    // the lists and picks the selections from them.
    CColorSetModel Model() {
        CColorSetModel model(&settings, dir.path());
        model.OnInitDialog();
        return model;
    }
    // The marker text tells a key that was not written from one written as empty.
    std::string Written(const char* key) {
        return settings.GetProfileString(kIccProfileSection, key, "(absent)");
    }

    TempDir dir;
    std::filesystem::path input, output;
    CProfile settings;
    orv::RecordingMessageSink sink;
};

TEST_F(ColorSetModelTest, ListsProfilesByColourSpace) {
    CColorSetModel model = Model();
    const auto& rgb = model.Items(CColorSetModel::kInputRgb);
    // Four items: "default", the two RGB profiles and "Open...". The grey and CMYK files of the
    // same folder are left out.
    ASSERT_EQ(rgb.size(), 4u);
    EXPECT_EQ(rgb.front(), "default");
    EXPECT_EQ(rgb.back(), "Open...");
    // The table holds profiles only, so its indices lag behind the list's: entry 0 here is item 1,
    // after "default". In the input CMYK list "none" comes in between as well, and entry 0 is item
    // 2.
    EXPECT_EQ(model.Table(CColorSetModel::kInputRgb)[0].path, (input / "a-srgb.icm").string());
    EXPECT_EQ(model.Table(CColorSetModel::kInputRgb)[1].path, (input / "b-wide.ICM").string());
    const auto& inCmyk = model.Items(CColorSetModel::kInputCmyk);
    ASSERT_EQ(inCmyk.size(), 4u);
    EXPECT_EQ(inCmyk[1], "none");
    EXPECT_EQ(model.Table(CColorSetModel::kInputCmyk)[0].path, (input / "d-cmyk.icc").string());
    // "default", one profile and "Open...": this list has no "none", and notes.txt is passed over.
    EXPECT_EQ(model.Items(CColorSetModel::kOutputCmyk).size(), 3u);
    for (int l = 0; l < CColorSetModel::kListCount; ++l) {
        EXPECT_EQ(model.Selection(CColorSetModel::List(l)), 0);
    }
}

TEST_F(ColorSetModelTest, StoredNamesSelectTheirEntries) {
    // Stored names are compared without regard to case: "NONE" finds "none", and OK writes it back
    // in the list's spelling.
    settings.WriteProfileString(kIccProfileSection, "InputCMYKProfileName", "NONE");
    settings.WriteProfileString(kIccProfileSection, "InputRGBProfileName",
                                (dir.path() / "PROFILE/input/B-WIDE.icm").string());
    // A stored path that matches no entry selects "default", and OK then replaces the stale path
    // with that word.
    settings.WriteProfileString(kIccProfileSection, "OutputCMYKProfileName", "/gone/x.icc");
    settings.WriteProfileInt(kIccProfileSection, "RendIntent", 2);
    CColorSetModel model = Model();
    EXPECT_EQ(model.Selection(CColorSetModel::kInputCmyk), 1);
    EXPECT_EQ(model.Selection(CColorSetModel::kInputRgb), 2) << "a path differing in case";
    EXPECT_EQ(model.Selection(CColorSetModel::kOutputCmyk), 0);
    EXPECT_EQ(model.m_nIntent, 2);
    model.m_nUseCmykEmbed = 0;
    model.OnOK();
    EXPECT_EQ(Written("InputCMYKProfileName"), "none");
    EXPECT_EQ(Written("InputRGBProfileName"), (input / "b-wide.ICM").string());
    EXPECT_EQ(Written("OutputCMYKProfileName"), "default");
    EXPECT_EQ(Written("UseCMYKEmbedProfile"), "0");
    EXPECT_EQ(Written("UseRGBEmbedProfile"), "1");
    EXPECT_EQ(Written("RendIntent"), "2");
}

TEST_F(ColorSetModelTest, OpenAddsOneCustomEntryAndRefusesWhatDoesNotFit) {
    TempDir elsewhere;
    WriteBytes(elsewhere / "one.icc", WideRgbBytes());
    WriteBytes(elsewhere / "two.icc", SrgbBytes());
    WriteBytes(elsewhere / "grey.icc", GreyBytes());
    ScopedOwnedCommands commands;
    ScriptedProfileDialogs files(commands);
    CColorSetModel model = Model();
    const auto rgb = CColorSetModel::kInputRgb;
    model.OnSelChange(rgb, 1);
    EXPECT_EQ(model.Selection(rgb), 1);

    // The scripted dialog hands out one path per opening. Once both are used up, the next opening
    // counts as a cancel.
    files.listed = {elsewhere / "one.icc", elsewhere / "two.icc"};
    model.OnSelChange(rgb, 3);  // "Open..."
    model.OnSelChange(rgb, 3);  // "Open..." again
    // The four original items plus one custom entry, which goes behind "Open..." at index 4. The
    // second file replaces the first, so "Open..." stays at index 3.
    ASSERT_EQ(model.Items(rgb).size(), 5u) << "one custom entry, the second";
    EXPECT_EQ(model.Selection(rgb), 4);
    EXPECT_EQ(model.Items(rgb)[3], "Open...");

    // Cancel after "Open..." goes back to the item chosen before.
    model.OnSelChange(rgb, 3);
    EXPECT_EQ(model.Selection(rgb), 4);

    // A file already listed is selected, not added.
    files.listed = {input / "a-srgb.icm"};
    model.OnSelChange(rgb, 3);
    EXPECT_EQ(model.Selection(rgb), 1);
    EXPECT_EQ(model.Items(rgb).size(), 5u);

    files.listed = {elsewhere / "grey.icc"};
    model.OnSelChange(rgb, 3);
    // The refused grey file leaves the selection on a-srgb.icm, chosen just before, and reports
    // one message.
    EXPECT_EQ(model.Selection(rgb), 1);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Not a RGB profile!");

    files.listed = {elsewhere / "two.icc"};
    // Item 2 is "Open..." here, after "default" and the single output profile. An sRGB file
    // doesn't fit a CMYK list.
    model.OnSelChange(CColorSetModel::kOutputCmyk, 2);
    EXPECT_EQ(sink.Messages().back().text, "Not a CMYK profile!");

    // The custom entry for two.icc outlived the re-selection and the refusals, so it can still be
    // chosen, and OK stores its full path.
    model.OnSelChange(rgb, 4);
    model.OnOK();
    EXPECT_EQ(Written("InputRGBProfileName"), (elsewhere / "two.icc").string());
}

TEST_F(ColorSetModelTest, AFolderOfManyProfilesListsTheFirstEighty) {
    const auto bytes = SrgbBytes();
    // With a-srgb.icm and b-wide.ICM these copies make 83 RGB profiles, three more than the table
    // takes. Two-digit numbers up to 80 keep name order equal to number order.
    for (int i = 0; i < 81; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "copy%02d.icc", i);
        WriteBytes(input / name, bytes);
    }
    CColorSetModel model = Model();
    EXPECT_EQ(model.Table(CColorSetModel::kInputRgb).size(), 80u);
    // The .icm files come first, then the .icc files in name order.
    EXPECT_EQ(model.Table(CColorSetModel::kInputRgb)[2].path, (input / "copy00.icc").string());
}

}  // namespace
