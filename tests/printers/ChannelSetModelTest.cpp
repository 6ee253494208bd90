// The Printer Channel Set dialog's rules without its window: the slots a
// file shows, the entry each slot's text takes, and the "Ver3" file written.
#include "printers/ChannelSetModel.h"

#include <gtest/gtest.h>

#include "SetupTestSupport.h"
#include "platform/File.h"

namespace {

using orv::test::SetupFolder;
using Texts = std::array<std::string, CChannelSetModel::kSlots>;

// A new fixture is made for each test, so the tests can use the same file names again.
class ChannelSetModelTest : public ::testing::Test {
protected:
    SetupFolder folder;
};

TEST_F(ChannelSetModelTest, AFourChannelFileShowsFourSlotsOfItsNamesAndNone) {
    CChannelSetModel m;
    ASSERT_TRUE(m.SetPathAndRead(folder.PutColorFile("a.clr", "P", {"C", "M", "C", "K"})));
    const auto slots = m.Slots();
    // Slots() answers for every slot, and those past the file's channels are only marked as not
    // visible.
    for (int k = 0; k < CChannelSetModel::kSlots; ++k) {
        EXPECT_EQ(slots[static_cast<std::size_t>(k)].visible, k < 4) << k;
    }
    // A name twice in the file appears once; the slot of the second shows it.
    EXPECT_EQ(slots[0].items, (std::vector<std::string>{"C", "M", "K", "None"}));
    // The selection is an index into the items, not a channel number. The third channel is the
    // second C, so it selects item 0, and the fourth, K, selects item 2 because the repeated C
    // takes no item of its own.
    EXPECT_EQ(slots[2].selected, 0);
    EXPECT_EQ(slots[3].selected, 2);
}

TEST_F(ChannelSetModelTest, FilesThatCannotBeShownAreRefused) {
    CChannelSetModel m;
    EXPECT_FALSE(m.SetPathAndRead(""));
    EXPECT_FALSE(m.SetPathAndRead(folder / "missing.clr"));
    // This file exists, but its header announces 11 channels and no channel data follows.
    folder.Put("bad.clr", "Ver3\nP 11\n");
    EXPECT_FALSE(m.SetPathAndRead(folder / "bad.clr"));
}

TEST_F(ChannelSetModelTest, SlotTextsChooseTheirEntries) {
    CChannelSetModel m;
    ASSERT_TRUE(m.SetPathAndRead(folder.PutColorFile("a.clr", "P", {"C", "M", "Y", "K", "C"})));
    const ColorData& in = m.Data();
    // Slot 1 takes M, slot 2 "none" (any case), slot 3 an empty text keeps its
    // own channel, slot 4 "c" the first C, slot 5 C as shown.
    const ColorData out = m.Compose(Texts{"M", "none", "", "c", "C"});
    // A slot set to none keeps its place as an emptied channel, so the count stays 5 and the later
    // channels do not move up.
    ASSERT_EQ(out.channels.size(), 5u);
    EXPECT_EQ(out.channels[0].inkName, "M");
    EXPECT_EQ(out.channels[0].steps.size(), in.channels[1].steps.size());
    EXPECT_DOUBLE_EQ(out.channels[0].maximum, in.channels[1].maximum);
    EXPECT_EQ(out.channels[1].inkName, "N");
    EXPECT_EQ(out.channels[1].usedFlag, "n");
    EXPECT_EQ(out.channels[1].textColorFlag, "n");
    EXPECT_TRUE(out.channels[1].steps.empty());
    EXPECT_EQ(out.channels[1].maximum, 0.0);
    EXPECT_EQ(out.channels[2].inkName, "Y");
    // The text decides, not the slot's own channel: slot 4 held K and now takes the data of the
    // first C. Slot 5 held the second C, but its text also finds the first one, so both maxima
    // come from channel 0.
    EXPECT_DOUBLE_EQ(out.channels[3].maximum, in.channels[0].maximum);
    EXPECT_DOUBLE_EQ(out.channels[4].maximum, in.channels[0].maximum);
}

TEST_F(ChannelSetModelTest, TheSameChannelInTwoSlotsIsWrittenTwice) {
    CChannelSetModel m;
    ASSERT_TRUE(m.SetPathAndRead(folder.PutColorFile("a.clr", "P", {"C", "M", "Y", "K"})));
    // The texts left out are empty strings, and the file has no channels for those slots.
    m.WriteColorDataFile(folder / "b.clr", Texts{"K", "M", "Y", "K"});
    ColorData back;
    ASSERT_EQ(ReadColorDataFile(folder / "b.clr", back), 0);
    ASSERT_EQ(back.channels.size(), 4u);
    EXPECT_EQ(back.channels[0].inkName, "K");
    EXPECT_EQ(back.channels[3].inkName, "K");
    // Both channels were written from the same K, so they read back almost equal. The comparison
    // with the model below is looser because the densities have been through the text file.
    EXPECT_NEAR(back.channels[0].maximum, back.channels[3].maximum, 1e-9);
    EXPECT_NEAR(back.channels[0].steps[0].density, m.Data().channels[3].steps[0].density, 1e-4);
}

TEST_F(ChannelSetModelTest, SavingUnchangedTurnsOlderFormsIntoVer3WithTheSameData) {
    for (const int form : {1, 2, 3}) {
        CChannelSetModel m;
        const std::string path = folder.PutColorFile("f.clr", "P", {"C", "M", "Y"}, form);
        ASSERT_TRUE(m.SetPathAndRead(path));
        const Texts shown{"C", "M", "Y"};
        // The save goes over the file that was just read. The model still holds what it read
        // before, and the file is compared with that below.
        m.WriteColorDataFile(path, shown);
        const std::string text = orv::ReadWholeFile(path);
        // Searching backwards from position 0 can match only at the start of the text, so this
        // checks that the file begins with these lines.
        EXPECT_EQ(text.rfind("Ver3\r\nP\t3\r\nErrorDiffusion\r\n", 0), 0u) << text;
        ColorData back;
        ASSERT_EQ(ReadColorDataFile(path, back), 0);
        EXPECT_EQ(back.form, 3);
        // Only the form 3 file brings a paper offset, 0.05; the older forms come out with 0.
        EXPECT_NEAR(back.paperOffset, form == 3 ? 0.05 : 0.0, 1e-4) << form;
        for (std::size_t c = 0; c < 3; ++c) {
            // The sizes must agree before the steps are compared by index, so a mismatch ends the
            // test here.
            ASSERT_EQ(back.channels[c].steps.size(), m.Data().channels[c].steps.size());
            EXPECT_NEAR(back.channels[c].maximum, m.Data().channels[c].maximum, 1e-4);
            for (std::size_t s = 0; s < back.channels[c].steps.size(); ++s) {
                // Form 1's derived densities are kept as they were derived.
                EXPECT_NEAR(back.channels[c].steps[s].density,
                            m.Data().channels[c].steps[s].density, 1e-4);
            }
        }
    }
}

TEST_F(ChannelSetModelTest, ChannelsNineAndTenAreWrittenAsRead) {
    CChannelSetModel m;
    ASSERT_TRUE(m.SetPathAndRead(folder.PutColorFile(
        "ten.clr", "P", {"C", "M", "Y", "K", "LC", "LM", "OR", "B", "G", "R"})));
    // There are eight texts for ten channels. Index 7, which was B, is the last one a slot can
    // empty; indexes 8 and 9 have no slot and keep G and R.
    const ColorData out =
        m.Compose(Texts{"None", "None", "None", "None", "None", "None", "None", "None"});
    ASSERT_EQ(out.channels.size(), 10u);
    EXPECT_EQ(out.channels[7].inkName, "N");
    EXPECT_EQ(out.channels[8].inkName, "G");
    EXPECT_EQ(out.channels[9].inkName, "R");
}

TEST_F(ChannelSetModelTest, AFileThatCannotBeWrittenThrowsTheFileError) {
    CChannelSetModel m;
    ASSERT_TRUE(m.SetPathAndRead(folder.PutColorFile("a.clr", "P", {"C"})));
    // A folder stands where the file should go, so it cannot be opened for writing. The second
    // case fails because the folders above the file do not exist and the write does not make them.
    std::filesystem::create_directories(folder / "dir.clr");
    EXPECT_THROW(m.WriteColorDataFile(folder / "dir.clr", Texts{"C"}), CFileException);
    EXPECT_THROW(m.WriteColorDataFile(folder / "no" / "such" / "x.clr", Texts{"C"}),
                 CFileException);
}

}  // namespace
