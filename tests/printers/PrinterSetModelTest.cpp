// The Printer Set dialog's rules without its window: control states by
// printer kind, what opening reads, the colour data file's header, Density,
// OK's writes, and the package printer's set-up through the reference plug-in.
#include "printers/PrinterSetModel.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "SetupTestSupport.h"
#include "platform/File.h"
#include "printers/PrinterList.h"

namespace {

using orv::test::SetupFolder;
using Caption = CPrinterSetModel::SetupCaption;

// Taken from the model's own table, so the tests hold no brand name of their own. Index 3 needs at
// least four entries; the names test below expects twelve.
const std::string kPackage = CPrinterSetModel::PackagePrinterNames()[3];

// Gives each test a printer list with at least one printer of each kind. Epson_Stylus_Photo_750
// stands first and is thus the one selected when no printer is stored. The package printer has two
// models, Fast before Fine, and that order decides which one is the fallback.
class PrinterSetModelTest : public ::testing::Test {
protected:
    PrinterSetModelTest() {
        folder.PutPrinters({"Epson_Stylus_Photo_750", "RARAvododa", "Group_File_Printer", kPackage,
                            "Mutoh", "ShopPrinter"});
        folder.Put(kPackage + ".pmg", "2\r\nFast\tFast.dll\t4\r\nFine\tFine.dll\t6\r\n");
    }
    CProfile& P() { return folder.Profile(); }
    // Makes a printer the current one. It has to be called before Init, which reads this key; a
    // later change goes unnoticed until Init runs again.
    void Store(const std::string& name) {
        P().WriteProfileString("DigitalPrinter", "PrinterName", name);
    }
    // Looks the name up in the model's own list, since nameIndex counts there. A name that is not
    // listed gives -1, the same value the model uses for no selection.
    int IndexOf(const CPrinterSetModel& m, const std::string& name) {
        for (std::size_t i = 0; i < m.names.size(); ++i) {
            if (m.names[i] == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    SetupFolder folder;
};

TEST(PrinterSetNames, TheTwelvePackageBrandsAreDistinctValidNamesOfTheirKind) {
    const auto names = CPrinterSetModel::PackagePrinterNames();
    ASSERT_EQ(names.size(), 12u);
    std::set<std::string> distinct;
    for (const char* n : names) {
        // The name also forms the printer's .pmg file name, so a brand that failed this check
        // could not have a model file.
        EXPECT_TRUE(CPrinterList::IsValidName(n)) << n;
        EXPECT_EQ(CPrinterSetModel::KindOf(n), PrinterKind::Package) << n;
        distinct.insert(n);
    }
    // A set drops duplicates, so twelve elements here mean that no brand occurs twice in the
    // table.
    EXPECT_EQ(distinct.size(), 12u);
    // Kinds compare with letter case.
    EXPECT_EQ(CPrinterSetModel::KindOf("raravododa"), PrinterKind::Other);
    // The kind and the set-up dialog are looked up separately: a printer without a dialog of its
    // own, such as ShopPrinter, gives None instead of an error.
    EXPECT_EQ(CPrinterSetModel::ModelSetupOf("Mutohvj1618-8"), ModelSetup::MutohVJ1618x8);
    EXPECT_EQ(CPrinterSetModel::ModelSetupOf("Group_File_Printer"), ModelSetup::FilePrinter);
    EXPECT_EQ(CPrinterSetModel::ModelSetupOf("ShopPrinter"), ModelSetup::None);
}

TEST_F(PrinterSetModelTest, EachKindSetsItsControlsOnOpeningAndAfterAChange) {
    // The caption has two expected values because opening and changing the name do not agree for
    // printers with a port: opening shows Template, while choosing the same printer afterwards
    // shows Properties. For the other kinds both are equal.
    struct Case {
        std::string name;
        bool port;
        bool model;
        bool setup;
        Caption opening;
        Caption changed;
        CPrinterSetModel::SetupAction action;
    };
    const Case cases[] = {
        {kPackage, false, true, true, Caption::PrinterSetup, Caption::PrinterSetup,
         CPrinterSetModel::SetupAction::DriverLibrary},
        {"RARAvododa", false, false, false, Caption::Template, Caption::Template,
         CPrinterSetModel::SetupAction::DriverLibrary},
        {"Group_File_Printer", false, false, true, Caption::Template, Caption::Template,
         CPrinterSetModel::SetupAction::ModelDialog},
        {"Epson_Stylus_Photo_750", true, false, true, Caption::Template, Caption::Properties,
         CPrinterSetModel::SetupAction::ModelDialog},
        {"ShopPrinter", true, false, true, Caption::Template, Caption::Properties,
         CPrinterSetModel::SetupAction::None},
    };
    for (const Case& c : cases) {
        Store(c.name);
        CPrinterSetModel opened(P());
        opened.Init();
        EXPECT_EQ(opened.SelectedName(), c.name);
        EXPECT_EQ(opened.controls.portEnabled, c.port) << c.name;
        EXPECT_EQ(opened.controls.modelShown, c.model) << c.name;
        EXPECT_EQ(opened.controls.setupEnabled, c.setup) << c.name;
        EXPECT_EQ(opened.controls.setupCaption, c.opening) << c.name;
        EXPECT_TRUE(opened.controls.densityEnabled) << c.name;
        EXPECT_EQ(opened.SetupFor(), c.action) << c.name;

        // The second half starts from Mutoh, which is not among the cases, so each selection is a
        // real change and not the printer that was already shown.
        Store("Mutoh");
        CPrinterSetModel changed(P());
        changed.Init();
        // Setting the index alone does not update the controls. As in the dialog, the selection is
        // stored first and NameClosed then works from it.
        changed.nameIndex = IndexOf(changed, c.name);
        changed.NameClosed();
        EXPECT_EQ(changed.controls.portEnabled, c.port) << c.name;
        EXPECT_EQ(changed.controls.setupCaption, c.changed) << c.name;
        EXPECT_EQ(changed.controls.modelShown, c.model) << c.name;
    }
}

TEST_F(PrinterSetModelTest, APackagePrintersModelsComeFromItsModelFile) {
    Store(kPackage);
    // The stored model is matched without letter case, but the selection shows the spelling of the
    // model file: FINE gives Fine.
    P().WriteProfileString(kPackage, "Model", "FINE");
    CPrinterSetModel m(P());
    m.Init();
    EXPECT_EQ(m.models, (std::vector<std::string>{"Fast", "Fine"}));
    EXPECT_EQ(m.SelectedModel(), "Fine");
    P().WriteProfileString(kPackage, "Model", "Gone");
    // NameClosed reads the stored model again although the name is the same. Gone is not in the
    // list, so the selection falls back to the first model, Fast.
    m.NameClosed();
    EXPECT_EQ(m.SelectedModel(), "Fast");
}

TEST_F(PrinterSetModelTest, WithoutAStoredPrinterTheFirstIsCurrentAndOkStoresIt) {
    // Nothing is stored beforehand, so the values checked here are the model's defaults. Ok then
    // writes them out, with port index 0 becoming the text LPT1.
    CPrinterSetModel m(P());
    m.Init();
    EXPECT_EQ(m.SelectedName(), "Epson_Stylus_Photo_750");
    EXPECT_TRUE(m.controls.portEnabled);
    EXPECT_EQ(m.portIndex, 0);
    EXPECT_EQ(m.ipAddress, "192.168.1.100");
    EXPECT_EQ(m.portNumber, 9100);
    EXPECT_TRUE(m.noColorManagement == false);
    ASSERT_EQ(m.Ok(), CPrinterSetModel::OkResult::Closed);
    EXPECT_EQ(P().GetProfileString("DigitalPrinter", "PrinterName", ""), "Epson_Stylus_Photo_750");
    EXPECT_EQ(P().GetProfileString("Epson_Stylus_Photo_750", "PrinterPortName", ""), "LPT1");
}

TEST_F(PrinterSetModelTest, AStoredPortSelectsTheFirstEntryItBegins) {
    // The stored text only has to be the beginning of an entry, in any letter case, and the first
    // such entry wins: LPT gives 0, com2 gives 6, nic gives 9. USB begins no entry, and for it and
    // for an empty text the selection is 0.
    const struct {
        const char* stored;
        int index;
    } cases[] = {{"nic", 9}, {"LPT", 0}, {"com2", 6}, {"Card", 4}, {"USB", 0}, {"", 0}};
    Store("ShopPrinter");
    for (const auto& c : cases) {
        P().WriteProfileString("ShopPrinter", "PrinterPortName", c.stored);
        CPrinterSetModel m(P());
        m.Init();
        EXPECT_EQ(m.portIndex, c.index) << c.stored;
    }
}

TEST_F(PrinterSetModelTest, TheNetworkFieldsServeThePortNicOnly) {
    // Opening with a stored NIC enables the network fields even for the package printer, whose
    // port list is disabled. Only RARAvododa goes without them.
    for (const std::string& name :
         {std::string("ShopPrinter"), kPackage, std::string("RARAvododa")}) {
        Store(name);
        P().WriteProfileString(name, "PrinterPortName", "NIC");
        CPrinterSetModel m(P());
        m.Init();
        EXPECT_EQ(m.controls.networkEnabled, name != "RARAvododa") << name;
    }
    // The model is built before the printer is stored and still picks it up, because the profile
    // is read in Init and not in the constructor.
    CPrinterSetModel m(P());
    Store("ShopPrinter");
    m.Init();
    m.portIndex = 0;
    // The network fields follow the port only through this call; assigning portIndex leaves them
    // as they were.
    m.PortChanged();
    EXPECT_FALSE(m.controls.networkEnabled);
    m.portIndex = CPrinterSetModel::kNicPort;
    m.PortChanged();
    EXPECT_TRUE(m.controls.networkEnabled);
    // A name whose port list is disabled takes the network away.
    m.nameIndex = IndexOf(m, "RARAvododa");
    m.NameClosed();
    EXPECT_FALSE(m.controls.networkEnabled);
}

TEST_F(PrinterSetModelTest, TheColourFileStaysOnlyWhileItsChannelCountIsThePrinters) {
    Store("ShopPrinter");
    // The file has four inks, so it fits only a stored ColorCount of 4.
    const std::string file = folder.PutColorFile("shop.clr", "ShopPrinter", {"C", "M", "Y", "K"});
    P().WriteProfileString("ShopPrinter", "ColorFileDir", file);
    const struct {
        int colorCount;  // -1: none stored
        bool kept;
    } cases[] = {{4, true}, {6, false}, {-1, false}};
    for (const auto& c : cases) {
        // The key must really be deleted here, as the case before has left a 6 in it. A missing
        // count is treated like one that differs, and the file is dropped.
        if (c.colorCount < 0) {
            P().DeleteKey("ShopPrinter", "ColorCount");
        } else {
            P().WriteProfileInt("ShopPrinter", "ColorCount", c.colorCount);
        }
        CPrinterSetModel m(P());
        m.Init();
        EXPECT_EQ(m.colorFile, c.kept ? file : "") << c.colorCount;
    }
    // A set-up that changes the count drops the file.
    P().WriteProfileInt("ShopPrinter", "ColorCount", 4);
    CPrinterSetModel m(P());
    m.Init();
    // Stands in for a set-up dialog that writes the count while the model is open. AfterModelSetup
    // has to read the key again: it now finds 8 against the file's 4 and clears the file.
    P().WriteProfileInt("ShopPrinter", "ColorCount", 8);
    m.AfterModelSetup();
    EXPECT_EQ(m.colorFile, "");
}

TEST_F(PrinterSetModelTest, TheHeaderIsReadWithOrWithoutAVersionLine) {
    // A first word beginning with Ver, in any letter case, is skipped, and the printer and the
    // count follow after any white space. "vEr2 Shop" on a single line therefore reads as well as
    // two lines. A count that is missing or not a number makes the header unreadable; the last two
    // columns are not compared then.
    const struct {
        const char* text;
        HeaderRead result;
        const char* printer;
        int channels;
    } cases[] = {
        {"Ver3\nShop 4\n", HeaderRead::Ok, "Shop", 4},
        {"vEr2 Shop\t6", HeaderRead::Ok, "Shop", 6},
        {"Shop 3\nErrorDiffusion\n", HeaderRead::Ok, "Shop", 3},
        {"Ver3\nShop four\n", HeaderRead::Unreadable, "", 0},
        {"Ver3\nShop\n", HeaderRead::Unreadable, "", 0},
        {"", HeaderRead::Unreadable, "", 0},
    };
    for (const auto& c : cases) {
        folder.Put("h.clr", c.text);
        ColorFileHeader h;
        ASSERT_EQ(ReadColorFileHeader(folder / "h.clr", false, h), c.result) << c.text;
        if (c.result == HeaderRead::Ok) {
            EXPECT_EQ(h.printerName, c.printer);
            EXPECT_EQ(h.channels, c.channels);
        }
    }
    ColorFileHeader h;
    // A file that cannot be opened has a result of its own, apart from one that opens but makes no
    // sense, so that the caller can report the two differently.
    EXPECT_EQ(ReadColorFileHeader(folder / "missing.clr", false, h), HeaderRead::CannotOpen);
}

TEST_F(PrinterSetModelTest, DensitySwitchesToTheFilesPrinterAndWritesAtOnce) {
    Store("ShopPrinter");
    CPrinterSetModel m(P());
    m.Init();
    // The file names the package printer while ShopPrinter is selected. Its six inks differ from
    // any count stored so far, so the 6 found below must have come from this file.
    const std::string file =
        folder.PutColorFile("pkg.clr", kPackage, {"C", "M", "Y", "K", "LC", "LM"});
    // Choosing the file also moves the selection to the printer it names, and the controls follow
    // as after a change of name: the port is disabled and the model list appears.
    ASSERT_EQ(m.ChooseColorFile(file), CPrinterSetModel::DensityResult::Chosen);
    EXPECT_EQ(m.SelectedName(), kPackage);
    EXPECT_EQ(m.colorFile, file);
    EXPECT_FALSE(m.controls.portEnabled);
    EXPECT_TRUE(m.controls.modelShown);
    // Written before OK: a Cancel now keeps them.
    EXPECT_EQ(P().GetProfileInt(kPackage, "ColorCount", -1), 6);
    EXPECT_EQ(P().GetProfileString(kPackage, "ColorFileDir", ""), file);

    // The file itself is readable, but its printer is not in the list. No section may appear for
    // it in the profile, and the selection stays as it was.
    const std::string stranger = folder.PutColorFile("x.clr", "Unlisted", {"C"});
    EXPECT_EQ(m.ChooseColorFile(stranger), CPrinterSetModel::DensityResult::PrinterNotListed);
    EXPECT_FALSE(P().HasSection("Unlisted"));
    EXPECT_EQ(m.ChooseColorFile((folder / "none.clr").string()),
              CPrinterSetModel::DensityResult::OpenFailed);
    // Checked after both failures: neither the unlisted printer nor the missing file may replace
    // the choice made before.
    EXPECT_EQ(m.colorFile, file);
}

TEST_F(PrinterSetModelTest, OkWritesThePrinterAndTheInkKeysOfTheFilesPrinter) {
    Store("ShopPrinter");
    CPrinterSetModel m(P());
    m.Init();
    const std::string file =
        folder.PutColorFile("other.clr", "Mutoh", {"C", "M", "Y", "K", "OR"}, 2, "Y");
    // Assigned directly instead of through ChooseColorFile, so the selection stays on ShopPrinter
    // while the file names Mutoh. This is what separates the two sections written below.
    m.colorFile = file;
    m.portIndex = CPrinterSetModel::kNicPort;
    m.ipAddress = "10.0.0.7";
    m.portNumber = 9101;
    m.noColorManagement = true;
    ASSERT_EQ(m.Ok(), CPrinterSetModel::OkResult::Closed);
    EXPECT_EQ(P().GetProfileString("ShopPrinter", "PrinterPortName", ""), "NIC");
    EXPECT_EQ(P().GetProfileString("ShopPrinter", "ColorFileDir", ""), file);
    EXPECT_EQ(P().GetProfileInt("ShopPrinter", "DensitySelector", -1), 1);
    // The address and the port number go into the shared DigitalPrinter section, so they hold for
    // whichever printer is current, while the port name belongs to the printer.
    EXPECT_EQ(P().GetProfileString("DigitalPrinter", "PrinterIPAddress", ""), "10.0.0.7");
    EXPECT_EQ(P().GetProfileInt("DigitalPrinter", "PrinterPortNumber", 0), 9101);
    // ShopPrinter has no models, so no Model key may be written for it, not even an empty one.
    EXPECT_FALSE(P().Find("ShopPrinter", "Model"));
    // The file names the printer whose ink keys are written.
    const char* names[] = {"C", "M", "Y", "K", "OR"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(P().GetProfileString("Mutoh", "InkName" + std::to_string(i), ""), names[i]);
        // Among the indexes 0 to 4 only 2 leaves the remainder 2, so Y is expected as the one
        // unused ink and the other four as used.
        EXPECT_EQ(P().GetProfileInt("Mutoh", "InkUsed" + std::to_string(i), -1),
                  i % 3 == 2 ? 0 : 1);
    }
    // The text ink is stored as its position counted from 0: Y stands third among C, M, Y, K, OR,
    // which gives 2.
    EXPECT_EQ(P().GetProfileInt("Mutoh", "TextColorInkNo", -1), 2);
    EXPECT_FALSE(P().Find("ShopPrinter", "InkName0"));
}

TEST_F(PrinterSetModelTest, TenChannelsAreAcceptedAndElevenKeepTheDialogOpen) {
    Store("ShopPrinter");
    // Ten is the highest accepted count, so the two values stand on either side of the limit.
    for (const int n : {10, 11}) {
        std::string text = "Ver3\nShopPrinter " + std::to_string(n) + "\nErrorDiffusion\n";
        for (int i = 0; i < n; ++i) {
            text += "I" + std::to_string(i) + " y n\n";
        }
        folder.Put("n.clr", text);
        // Without this the InkName9 written in the pass with ten inks would still be there in the
        // pass with eleven, and the last check would find it.
        P().DeleteSection("ShopPrinter");
        CPrinterSetModel m(P());
        m.Init();
        m.colorFile = (folder / "n.clr").string();
        const auto result = m.Ok();
        EXPECT_EQ(result, n == 10 ? CPrinterSetModel::OkResult::Closed
                                  : CPrinterSetModel::OkResult::ColorFileRefused);
        // The printer's keys are written either way; the ink keys only for 10.
        EXPECT_EQ(P().GetProfileString("ShopPrinter", "ColorFileDir", ""), m.colorFile);
        EXPECT_EQ(P().Find("ShopPrinter", "InkName9").has_value(), n == 10);
    }
    // Three inks are announced, but the second line lacks its last field and the third line is
    // missing, so the header is fine and the refusal comes from the ink lines.
    folder.Put("bad.clr", "Ver3\nShopPrinter 3\nErrorDiffusion\nC y n\nM y\n");
    CPrinterSetModel m(P());
    m.Init();
    m.colorFile = (folder / "bad.clr").string();
    EXPECT_EQ(m.Ok(), CPrinterSetModel::OkResult::ColorFileRefused);
    // The same model is used again: a refused Ok leaves it open and usable, and a missing file
    // gives a result different from a malformed one.
    m.colorFile = (folder / "gone.clr").string();
    EXPECT_EQ(m.Ok(), CPrinterSetModel::OkResult::ColorFileCannotOpen);
}

TEST_F(PrinterSetModelTest, NoColorManagementDisablesTheProfilesAndIsStored) {
    Store("ShopPrinter");
    // A stored 1 means no colour management: opening ticks the box and disables the profile
    // fields.
    P().WriteProfileInt("ShopPrinter", "DensitySelector", 1);
    CPrinterSetModel m(P());
    m.Init();
    EXPECT_TRUE(m.noColorManagement);
    EXPECT_FALSE(m.controls.iccEnabled);
    m.noColorManagement = false;
    // Clearing the box takes effect on the controls only through this call, as with the name and
    // the port. Ok then stores the cleared state as 0, overwriting the 1 instead of deleting the
    // key.
    m.NoColorManagementChanged();
    EXPECT_TRUE(m.controls.iccEnabled);
    ASSERT_EQ(m.Ok(), CPrinterSetModel::OkResult::Closed);
    EXPECT_EQ(P().GetProfileInt("ShopPrinter", "DensitySelector", -1), 0);
}

TEST_F(PrinterSetModelTest, AnEmptyPrinterListStoresNothing) {
    // Replaces the list that the fixture wrote. With a count of 0 there is no name to select, and
    // the index is -1.
    folder.Put("PrinterList.txt", "0\r\n");
    CPrinterSetModel m(P());
    m.Init();
    EXPECT_TRUE(m.names.empty());
    EXPECT_EQ(m.nameIndex, -1);
    EXPECT_EQ(m.Ok(), CPrinterSetModel::OkResult::NoPrinter);
    // Ok has to stop before its first write: without a printer name there is no section that the
    // keys could belong to.
    EXPECT_TRUE(P().SectionNames().empty());
}

TEST_F(PrinterSetModelTest, APackagePrintersSetupRunsThePluginsOwnAndWritesTheMediaKeys) {
    std::filesystem::create_directories(folder / "plugins");
    // The model file gives Fine.dll as the library, and the plug-in is stored as libFine.so, the
    // form in which the lookup finds it. Nothing is stored for Fast, which the last part relies
    // on.
    std::filesystem::copy_file(ORV_DRIVER_PLUGIN, folder / "plugins" / "libFine.so");
    // The output folder is set here so that the test knows where to find calls.log.
    folder.Put("driver.ini", "Channels=6\nOutputFolder=" + (folder / "out").string() + "\n");
    ::setenv("RARAVODODA_CONFIG", (folder / "driver.ini").c_str(), 1);
    Store(kPackage);
    P().WriteProfileString(kPackage, "Model", "Fine");
    CPrinterSetModel m(P());
    m.Init();
    ASSERT_EQ(m.SelectedModel(), "Fine");
    // The set-up uses the model selected at this moment, so the selection is confirmed as Fine
    // just before.
    EXPECT_TRUE(m.RunDriverSetup());
    EXPECT_NE(orv::ReadWholeFile(folder / "out" / "calls.log").find("XJPDriverSet"),
              std::string::npos);
    // Both the model file and driver.ini say 6 channels, so the 8 can only have come from the
    // plug-in's set-up.
    EXPECT_EQ(P().Find(kPackage, "ColorCount"), "8");
    EXPECT_EQ(P().Find(kPackage, "MediaWidth"), "600000");
    EXPECT_EQ(P().Find(kPackage, "MediaLength"), "8000000");

    // A model whose library is not installed: nothing happens.
    P().DeleteSection(kPackage);
    // Index 0 is Fast, whose Fast.dll has no library in the plugins folder. The section was
    // deleted just before, so a single key written on this path would bring it back and fail the
    // last check.
    m.modelIndex = 0;  // "Fast"
    EXPECT_FALSE(m.RunDriverSetup());
    EXPECT_FALSE(P().HasSection(kPackage));
    ::unsetenv("RARAVODODA_CONFIG");
}

}  // namespace
