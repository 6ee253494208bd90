// The model printers' set-ups without their windows: the list rules of each
// dialog, what it reads on opening and what it writes at OK.
#include "printers/ModelSetupModels.h"

#include <gtest/gtest.h>

#include "SetupTestSupport.h"

namespace {

using orv::test::SetupFolder;
using Model = CMutohVJPrinter::Model;

// Every test gets its own fixture and so its own folder object, but the rounds of a loop inside
// one test share a profile. Such loops delete sections or rewrite keys where an earlier round's
// values would disturb a later one.
class ModelSetupTest : public ::testing::Test {
protected:
    CProfile& P() { return folder.Profile(); }
    // Names the current printer. The Epson, Mimaki and Mutoh set-ups read and write the section of
    // that name, so it is stored before they load; the Mutoh8000 and VJ tests use fixed section
    // names and do without it.
    void Store(const std::string& name) {
        P().WriteProfileString("DigitalPrinter", "PrinterName", name);
    }
    // Gives nullopt for a key that is absent, which lets the tests tell a key that was not written
    // from one written with some value.
    std::optional<std::string> Key(const std::string& section, const std::string& key) {
        return P().Find(section, key);
    }

    SetupFolder folder;
};

// ---- Epson ----

TEST_F(ModelSetupTest, EpsonResolutionDecidesTheMicroWeave) {
    Store("Epson_Stylus_Photo_750");
    CEpsonSetupModel m(P());
    m.Load();
    const struct {
        const char* resolution;
        const char* weave;  // nullptr: free, as chosen
        bool enabled;
    } cases[] = {{"720", "On", false}, {"180", "Off", false}, {"360", nullptr, true}};
    // "Off" is chosen before the rule runs, so 720 has to turn it to "On", while 360 must leave
    // the choice alone.
    for (const auto& c : cases) {
        m.resolution.SelectPrefix(c.resolution);
        m.weave.SelectPrefix("Off");
        m.ResolutionClosed();
        EXPECT_EQ(m.weave.Text(), c.weave ? c.weave : "Off") << c.resolution;
        EXPECT_EQ(m.weave.enabled, c.enabled) << c.resolution;
    }
    // The loop ends on 360, the resolution that leaves the weave free, so this choice stands and
    // Save stores it as "1" under "Band".
    m.weave.SelectPrefix("On");
    ASSERT_TRUE(m.Save());
    EXPECT_EQ(Key("Epson_Stylus_Photo_750", "Band"), "1");
    EXPECT_EQ(Key("Epson_Stylus_Photo_750", "HorResolution"), "360");
}

TEST_F(ModelSetupTest, EpsonDirectionFiveShowsAutomaticAndIsStoredAsTwo) {
    Store("Epson_Stylus_Photo_750");
    P().WriteProfileInt("Epson_Stylus_Photo_750", "BiUniDirection", 5);
    P().WriteProfileInt("Epson_Stylus_Photo_750", "HorResolution", 720);
    P().WriteProfileInt("Epson_Stylus_Photo_750", "Band", 0);
    CEpsonSetupModel m(P());
    m.Load();
    // 5 and 2 both mean automatic on reading or writing, but Save knows only 2, so opening and
    // saving replaces a stored 5.
    EXPECT_EQ(m.direction, CEpsonSetupModel::Automatic);
    EXPECT_EQ(m.resolution.Text(), "720");
    EXPECT_EQ(m.weave.Text(), "On");  // 720 forces it whatever was stored
    EXPECT_TRUE(m.compression);
    ASSERT_TRUE(m.Save());
    // The direction was not touched between Load and Save, so the change from 5 to 2 comes from
    // the round trip alone.
    EXPECT_EQ(Key("Epson_Stylus_Photo_750", "BiUniDirection"), "2");
    EXPECT_EQ(Key("Epson_Stylus_Photo_750", "Media"), "Paper");
}

TEST_F(ModelSetupTest, EpsonWritesTheA4MediaOnlyForItsOwnPrinter) {
    for (const std::string name : {"Epson_Stylus_Photo_750", "ShopPrinter"}) {
        Store(name);
        CEpsonSetupModel m(P());
        m.Load();
        ASSERT_TRUE(m.Save());
        // The section follows the current printer's name, but the colour count and the media size
        // are written only if that name is the model's own. "ShopPrinter" still gets the general
        // keys, such as "Compression".
        const bool own = name == "Epson_Stylus_Photo_750";
        EXPECT_EQ(Key(name, "ColorCount"), own ? std::optional<std::string>("6") : std::nullopt);
        EXPECT_EQ(Key(name, "MediaWidth"), own ? std::optional<std::string>("210") : std::nullopt);
        EXPECT_EQ(Key(name, "MediaLength"), own ? std::optional<std::string>("297") : std::nullopt);
        EXPECT_EQ(Key(name, "Compression"), "1");
    }
    // Without a stored current printer there is no section to write.
    P().DeleteKey("DigitalPrinter", "PrinterName");
    CEpsonSetupModel m(P());
    m.Load();
    // Save reports the missing printer by its result instead of writing to a section without a
    // name.
    EXPECT_FALSE(m.Save());
}

// ---- File printer ----

TEST_F(ModelSetupTest, FilePrinterResolutionTextsGiveBothResolutions) {
    // A single number stands for both resolutions. A pair may have spaces around the separator or
    // none, in either case of the letter. Half a pair, text without a number and zero are refused.
    const struct {
        const char* text;
        bool ok;
        int hor;
        int ver;
    } cases[] = {{"360 X 370", true, 360, 370}, {"720", true, 720, 720},
                 {"180 X 185", true, 180, 185}, {"300x600", true, 300, 600},
                 {" 600 ", true, 600, 600},     {"abc", false, 0, 0},
                 {"360 X", false, 0, 0},        {"0", false, 0, 0}};
    for (const auto& c : cases) {
        int h = -1;
        int v = -1;
        EXPECT_EQ(CFilePrinterModel::ParseResolution(c.text, h, v), c.ok) << c.text;
        // The numbers are compared only after a successful parse, so a caller should not rely on
        // them when the result is false.
        if (c.ok) {
            EXPECT_EQ(h, c.hor) << c.text;
            EXPECT_EQ(v, c.ver) << c.text;
        }
    }
}

TEST_F(ModelSetupTest, FilePrinterOpensOnTheStoredPairAndWritesItsKeys) {
    Store("Group_File_Printer");
    P().WriteProfileInt("Group_File_Printer", "HorResolution", 360);
    P().WriteProfileInt("Group_File_Printer", "VerResolution", 370);
    CFilePrinterModel m(P());
    m.Load();
    // The two resolutions differ, so both appear in the text. This is the same form that
    // ParseResolution takes apart again at Save.
    EXPECT_EQ(m.resolutionText, "360 X 370");
    EXPECT_EQ(m.colorCount, 4);
    // One number, so Save must write 1440 to both keys and leave nothing of the old 360 and 370.
    m.resolutionText = "1440";
    m.colorCount = 6;
    ASSERT_EQ(m.Save(), CFilePrinterModel::SaveResult::Saved);
    const std::pair<const char*, const char*> expected[] = {
        {"Media", "Paper"},  {"HorResolution", "1440"}, {"VerResolution", "1440"},
        {"ColorCount", "6"}, {"MediaWidth", "2200"},    {"MediaLength", "10000"},
        {"Compression", "1"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(Key("Group_File_Printer", key), value) << key;
    }
}

TEST_F(ModelSetupTest, FilePrinterRefusesColourCountsOutsideOneToAHundred) {
    Store("Group_File_Printer");
    // The nearest values outside the range 1 to 100.
    for (const int count : {0, 101}) {
        CFilePrinterModel m(P());
        m.Load();
        m.colorCount = count;
        EXPECT_EQ(m.Save(), CFilePrinterModel::SaveResult::ColorCountOutOfRange);
        // The range is checked before the first key is written: a refused Save does not even
        // create the section. Store has written to "DigitalPrinter" alone, so it does not create
        // it either.
        EXPECT_FALSE(P().HasSection("Group_File_Printer"));
    }
}

// ---- Mimaki ----

TEST_F(ModelSetupTest, MimakiBandsOfferTheirResolutions) {
    Store("MiMaki_Tx_1600S");
    CMimakiSetupModel m(P(), "MiMaki_Tx_1600S", 7);
    m.Load();
    const struct {
        const char* band;
        std::vector<std::string> entries;
        bool enabled;
    } cases[] = {{"High Speed", {"180", "360", "720"}, true},
                 {"8 Division & Standard Speed", {"360", "720"}, true},
                 {"4 Division & Standard Speed", {"360", "720"}, true},
                 {"2 Division & Standard Speed", {"360"}, true},
                 {"Control Panel", {"360"}, false}};
    for (const auto& c : cases) {
        m.band.SelectPrefix(c.band);
        // Rebuilds the resolution list for the chosen band. A list with one entry is not the same
        // as a locked one: two divisions offer just 360 but stay enabled, while the control panel
        // disables the list.
        m.BandClosed();
        EXPECT_EQ(m.resolution.entries, c.entries) << c.band;
        EXPECT_EQ(m.resolution.enabled, c.enabled) << c.band;
    }
    // The kept resolution comes back where the band offers it.
    m.band.SelectPrefix("High Speed");
    m.BandClosed();
    m.resolution.SelectPrefix("720");
    // The start of the text is enough to select an entry, as long as no other entry begins the
    // same way.
    m.band.SelectPrefix("8 Division");
    m.BandClosed();
    EXPECT_EQ(m.resolution.Text(), "720");
    m.band.SelectPrefix("High Speed");
    // The list grows from two entries to three, and 720 moves from place 1 to place 2. The
    // selection therefore has to be kept by its text, since the old place would now show 360.
    m.BandClosed();
    EXPECT_EQ(m.resolution.Text(), "720");
    // A resolution the new band does not offer falls back to 360.
    m.resolution.SelectPrefix("180");
    m.band.SelectPrefix("4 Division");
    m.BandClosed();
    EXPECT_EQ(m.resolution.Text(), "360");
}

TEST_F(ModelSetupTest, MimakiOpensAStored720OnTwoDivisionsAs360) {
    Store("MiMaki_Tx_1600S");
    P().WriteProfileString("MiMaki_Tx_1600S", "Band", "2 Division & Standard Speed");
    // Two divisions offer 360 alone, so Load has to apply the band's list to the stored value as
    // well, not just when the user changes the band.
    P().WriteProfileInt("MiMaki_Tx_1600S", "HorResolution", 720);
    P().WriteProfileInt("MiMaki_Tx_1600S", "OverPrinting", -1);
    P().WriteProfileInt("MiMaki_Tx_1600S", "ScanDryTime", 35);
    CMimakiSetupModel m(P(), "MiMaki_Tx_1600S", 7);
    m.Load();
    EXPECT_EQ(m.resolution.Text(), "360");
    EXPECT_EQ(m.direction, CMimakiSetupModel::Panel);
    // A stored -1 means that the panel decides. The edit then shows 1, a value within its range,
    // rather than the -1.
    EXPECT_TRUE(m.overPrintingPanel);
    EXPECT_EQ(m.overPrinting, 1);
    EXPECT_FALSE(m.scanDryPanel);
    // The profile holds tenths: 35 is shown as 3.5.
    EXPECT_DOUBLE_EQ(m.scanDryTime, 3.5);
}

TEST_F(ModelSetupTest, MimakiStoresTenthsAndPanelsAndItsMediaOnlyForItsPrinter) {
    const struct {
        const char* modelName;
        int channels;
        const char* current;
        // Says whether the current printer is the one the set-up was made for. In the last case
        // the Tx set-up runs on the Tx2 printer's section, so its channel count and media must
        // stay out of it.
        bool own;
    } cases[] = {{"MiMaki_Tx_1600S", 7, "MiMaki_Tx_1600S", true},
                 {"MiMaki_Tx2_1600", 8, "MiMaki_Tx2_1600", true},
                 {"MiMaki_Tx_1600S", 7, "MiMaki_Tx2_1600", false}};
    for (const auto& c : cases) {
        // The second and third cases use the same section. Without this, the colour count and
        // media length written in the second round would still be there when the third expects
        // none.
        P().DeleteSection(c.current);
        Store(c.current);
        CMimakiSetupModel m(P(), c.modelName, c.channels);
        m.Load();
        m.scanDryTime = 2.35;
        m.fileDryTime = 120;
        m.fileDryPanel = true;  // the panel decides whatever the edit holds
        m.overPrinting = 4;
        m.direction = CMimakiSetupModel::Uni;
        ASSERT_TRUE(m.Save());
        // The tenths are cut off, not rounded: 2.35 is 23.5 tenths and is stored as 23.
        EXPECT_EQ(Key(c.current, "ScanDryTime"), "23");
        // The 120 in the edit is dropped, since -1 is what marks the panel's choice in the
        // profile.
        EXPECT_EQ(Key(c.current, "FileDryTime"), "-1");
        EXPECT_EQ(Key(c.current, "OverPrinting"), "4");
        EXPECT_EQ(Key(c.current, "BiUniDirection"), "1");
        EXPECT_EQ(Key(c.current, "Band"), "Control Panel");
        EXPECT_EQ(Key(c.current, "ColorCount"),
                  c.own ? std::optional<std::string>(std::to_string(c.channels)) : std::nullopt);
        EXPECT_EQ(Key(c.current, "MediaLength"),
                  c.own ? std::optional<std::string>("8388607") : std::nullopt);
    }
    // 0.3 has no exact binary form, so cutting off a product just below 3 would give 2. The slider
    // must still stand at 3.
    EXPECT_EQ(CMimakiSetupModel::ScanSliderPosition(0.3), 3);
}

TEST_F(ModelSetupTest, MimakiRefusesValuesOutsideTheirRanges) {
    Store("MiMaki_Tx_1600S");
    // Over-printing runs from 1 to 9, and the scan drying time ends at 9.9. The entered value is
    // what counts: 9.95 is refused, although cutting it to tenths would give 9.9. The file drying
    // time ends at 999.
    const struct {
        int over;
        double scan;
        int file;
        CMimakiSetupModel::Field field;
    } cases[] = {{0, 0, 0, CMimakiSetupModel::Field::OverPrinting},
                 {10, 0, 0, CMimakiSetupModel::Field::OverPrinting},
                 {9, 9.95, 0, CMimakiSetupModel::Field::ScanDryTime},
                 {9, -0.1, 0, CMimakiSetupModel::Field::ScanDryTime},
                 {1, 9.9, 1000, CMimakiSetupModel::Field::FileDryTime},
                 {1, 9.9, 999, CMimakiSetupModel::Field::None}};
    for (const auto& c : cases) {
        CMimakiSetupModel m(P(), "MiMaki_Tx_1600S", 7);
        m.Load();
        m.overPrinting = c.over;
        m.scanDryTime = c.scan;
        m.fileDryTime = c.file;
        EXPECT_EQ(m.CheckRanges(), c.field);
        // Save must succeed exactly when CheckRanges finds no field at fault, so a caller can use
        // the field to tell the user what to correct.
        EXPECT_EQ(m.Save(), c.field == CMimakiSetupModel::Field::None);
    }
}

// ---- Mutoh ----

TEST_F(ModelSetupTest, MutohWritesItsMediaOnlyWhenTheCurrentPrinterIsMutoh) {
    for (const std::string name : {"Mutoh", "ShopPrinter"}) {
        Store(name);
        // Upper case on purpose: the stored text is matched to the list without regard to case,
        // and Save writes the list's own spelling back.
        P().WriteProfileString(name, "Dot", "MICRO");
        P().WriteProfileInt(name, "BiUniDirection", 3);
        CMutohSetupModel m(P());
        m.Load();
        EXPECT_EQ(m.dot.Text(), "micro");
        // A stored 3 reads as one direction. Clearing the flag is written as 0 below, so the two
        // states do not go back as the number they were read from.
        EXPECT_TRUE(m.uni);
        m.uni = false;
        ASSERT_TRUE(m.Save());
        EXPECT_EQ(Key(name, "Dot"), "micro");
        EXPECT_EQ(Key(name, "Band"), "1");
        EXPECT_EQ(Key(name, "HorResolution"), "360");
        EXPECT_EQ(Key(name, "BiUniDirection"), "0");
        // The section is the current printer's, but the colour count and media belong to the model
        // and are written for its own name alone.
        EXPECT_EQ(Key(name, "ColorCount").has_value(), name == "Mutoh");
        EXPECT_EQ(Key(name, "MediaWidth").has_value(), name == "Mutoh");
    }
}

TEST_F(ModelSetupTest, Mutoh8000DotSizesFollowTheResolution) {
    P().WriteProfileInt("Mutoh8000", "HorResolution", 720);
    P().WriteProfileInt("Mutoh8000", "VerResolution", 360);
    // Dot mode 3 is not among the sizes for 720x360, so it tests what Load does with a stored mode
    // that the list cannot show.
    P().WriteProfileInt("Mutoh8000", "Dot", 3);
    CMutoh8000SetupModel m(P());
    m.Load();
    EXPECT_EQ(m.resolution.Text(), "720x360");
    EXPECT_EQ(m.dot.entries, std::vector<std::string>{"Normal"});
    EXPECT_EQ(m.dot.selected, -1);  // the stored dot mode is not offered
    // The full text is needed here, because "720" alone is also the start of "720x360".
    m.resolution.SelectPrefix("720x720");
    m.ResolutionChanged();
    EXPECT_EQ(m.dot.entries.size(), 5u);
    // With five sizes on offer the list goes from no selection to "Big_Dot", so ResolutionChanged
    // must choose an entry as well as refill the list.
    EXPECT_EQ(m.dot.Text(), "Big_Dot");
    m.resolution.SelectPrefix("1080");
    m.ResolutionChanged();
    // The larger dot is not kept at 1080, and Save then writes mode 1 over the stored 3.
    EXPECT_EQ(m.dot.Text(), "Normal");
    m.Save();
    // The text "1080" has one number, which goes to both resolution keys.
    EXPECT_EQ(Key("Mutoh8000", "HorResolution"), "1080");
    EXPECT_EQ(Key("Mutoh8000", "VerResolution"), "1080");
    EXPECT_EQ(Key("Mutoh8000", "Dot"), "1");
    EXPECT_EQ(Key("Mutoh8000", "ColorCount"), "8");
    EXPECT_EQ(Key("Mutoh8000", "MediaWidth"), "2400");
}

TEST_F(ModelSetupTest, Mutoh8000WithoutADotSelectionWritesTheFirstMode) {
    P().WriteProfileString("Mutoh8000", "HorResolution", "180");
    P().WriteProfileString("Mutoh8000", "VerResolution", "180");
    P().WriteProfileInt("Mutoh8000", "Dot", 4);
    P().WriteProfileInt("Mutoh8000", "Over_Printings", 12);
    CMutoh8000SetupModel m(P());
    m.Load();
    // -1 means that no entry is selected. Code that uses it as a place in the list must test for
    // it first, as Save has to below.
    EXPECT_EQ(m.dot.selected, -1);
    EXPECT_EQ(m.overlap.Text(), "1");
    m.Save();
    // Saving without a selection replaces the stored 4 by mode 1, so merely opening and confirming
    // the set-up changes the key.
    EXPECT_EQ(Key("Mutoh8000", "Dot"), "1");
    // An overlap of 12 is not in the list either, but this list falls back on its first entry,
    // "1", instead of showing nothing.
    EXPECT_EQ(Key("Mutoh8000", "Over_Printings"), "1");
}

// ---- Mutoh VJ ----

TEST_F(ModelSetupTest, VjListsReadTheirValuesOrTheirFirstEntry) {
    // The preheater takes 30 to 50: 29 and 51 lie just outside and show "OFF", while both limits
    // are shown as they are. A wave effect the list does not hold, such as 14, shows "None".
    const struct {
        Model model;
        int wave;
        const char* waveShown;
        int heater;
        const char* heaterShown;
    } cases[] = {{Model::VJ1604, 10, "Super Fine&Wave", 29, "OFF"},
                 {Model::VJ1604, 0, "None", 51, "OFF"},
                 {Model::VJ1618x4, 13, "Wow2", 30, "30"},
                 {Model::VJ1618x8, 14, "None", 50, "50"}};
    for (const auto& c : cases) {
        const char* s = CMutohVJPrinter::ModelName(c.model);
        // The first two cases share a model, so the keys saved in the first round are removed
        // before the second.
        P().DeleteSection(s);
        P().WriteProfileInt(s, "WaveEffect", c.wave);
        P().WriteProfileInt(s, "FHTemperature", c.heater);
        CMutohVJSetupModel m(P(), c.model);
        m.Load();
        EXPECT_EQ(m.wave.Text(), c.waveShown) << s << " " << c.wave;
        EXPECT_EQ(m.preheater.Text(), c.heaterShown) << s << " " << c.heater;
        m.Save();
        // "OFF" is written as 0, so an unusable 29 or 51 does not survive a Save.
        EXPECT_EQ(Key(s, "FHTemperature"),
                  std::string(c.heaterShown) == "OFF" ? "0" : std::to_string(c.heater));
    }
}

TEST_F(ModelSetupTest, VjModeIdsOutOfRangeSelectTheLastMode) {
    for (const Model model : {Model::VJ1604, Model::VJ1618x4, Model::VJ1618x8, Model::VJ1628x8}) {
        const char* s = CMutohVJPrinter::ModelName(model);
        const int count = static_cast<int>(CMutohVJPrinter::Modes(model).size());
        // -1 and count are the first ids outside the valid places 0 to count - 1, one on either
        // side. Id 1 is the counter-check that a valid id is kept.
        for (const int id : {-1, count, 1}) {
            P().WriteProfileInt(s, "PrinterModeId", id);
            CMutohVJSetupModel m(P(), model);
            m.Load();
            EXPECT_EQ(m.mode.selected, id == 1 ? 1 : count - 1) << s << " " << id;
        }
        P().DeleteSection(s);
        CMutohVJSetupModel m(P(), model);
        m.Load();
        // A missing id is a separate case from one out of range: it gives a fixed default of 8, or
        // 7 for the VJ1628-8.
        EXPECT_EQ(m.mode.selected, model == Model::VJ1628x8 ? 7 : 8) << s;
    }
}

TEST_F(ModelSetupTest, VjModeZeroHasNoDotChoiceAndWritesNormal) {
    for (const Model model : {Model::VJ1604, Model::VJ1618x4, Model::VJ1618x8}) {
        const char* s = CMutohVJPrinter::ModelName(model);
        P().WriteProfileInt(s, "PrinterModeId", 0);
        P().WriteProfileInt(s, "Dot", 4);
        CMutohVJSetupModel m(P(), model);
        m.Load();
        // The list is locked but still shows "normal", and Save writes what is shown: the stored 4
        // becomes 1.
        EXPECT_FALSE(m.dot.enabled) << s;
        EXPECT_EQ(m.dot.Text(), "normal") << s;
        m.Save();
        EXPECT_EQ(Key(s, "Dot"), "1") << s;
        // A mode with the choice takes the stored dot size again.
        m.mode.selected = 3;
        // Save has just put 1 into the profile, so "Medium" has to come from the 4 that the model
        // kept from Load. Reading the key again here would give "normal".
        m.ModeChanged();
        EXPECT_TRUE(m.dot.enabled);
        EXPECT_EQ(m.dot.Text(), "Medium");
    }
}

TEST_F(ModelSetupTest, Vj1618x8DirectionIsFreeOnlyInItsFreeModes) {
    const char* s = "Mutohvj1618-8";
    P().WriteProfileInt(s, "PrinterDirection", 2);
    // Modes 0 and 1 leave the direction to the user and show the stored 2. Mode 2 forces one
    // direction and mode 3 forces both, with the list locked in either case.
    const struct {
        int mode;
        bool enabled;
        const char* shown;
        const char* written;
    } cases[] = {{0, true, "Bi-Direction", "2"},
                 {1, true, "Bi-Direction", "2"},
                 {2, false, "Uni-Direction", "1"},
                 {3, false, "Bi-Direction", "2"}};
    for (const auto& c : cases) {
        P().WriteProfileInt(s, "PrinterModeId", c.mode);
        CMutohVJSetupModel m(P(), Model::VJ1618x8);
        m.Load();
        EXPECT_EQ(m.direction.enabled, c.enabled) << c.mode;
        EXPECT_EQ(m.direction.Text(), c.shown) << c.mode;
        m.Save();
        // A forced direction is written too, so passing through mode 2 overwrites the stored 2
        // with 1.
        EXPECT_EQ(Key(s, "PrinterDirection"), c.written) << c.mode;
        // Undoes that overwriting, so that the next mode starts from a stored 2 again.
        P().WriteProfileInt(s, "PrinterDirection", 2);
    }
}

TEST_F(ModelSetupTest, VjDialogsWriteTheirOwnKeysOnly) {
    const struct {
        Model model;
        bool heaters;
        bool shuffle;
        bool direction;
    } cases[] = {{Model::VJ1604, true, false, false},
                 {Model::VJ1618x4, true, false, false},
                 {Model::VJ1618x8, true, true, true},
                 {Model::VJ1628x8, false, true, false}};
    for (const auto& c : cases) {
        const char* s = CMutohVJPrinter::ModelName(c.model);
        // With an empty section, a key found after Save was written by Save. Load runs on defaults
        // alone here.
        P().DeleteSection(s);
        CMutohVJSetupModel m(P(), c.model);
        m.Load();
        m.Save();
        // Heaters are missing from the VJ1628-8 alone, the shuffle width belongs to the two
        // eight-colour models, and the direction to the VJ1618-8. Writing a key for a control the
        // dialog does not have would break these checks.
        EXPECT_EQ(Key(s, "PHTemperature").has_value(), c.heaters) << s;
        EXPECT_EQ(Key(s, "PrinterShuffleWidth").has_value(), c.shuffle) << s;
        EXPECT_EQ(Key(s, "PrinterDirection").has_value(), c.direction) << s;
        // Unlike the Mutoh8000 set-up, the VJ ones leave the colour count and media width out of
        // the profile.
        EXPECT_FALSE(Key(s, "ColorCount").has_value()) << s;
        EXPECT_FALSE(Key(s, "MediaWidth").has_value()) << s;
        // The default wave effect (VJ1604: 0, else 1) shows "None", written as place 1.
        EXPECT_EQ(Key(s, "WaveEffect"), "1") << s;
    }
}

}  // namespace
