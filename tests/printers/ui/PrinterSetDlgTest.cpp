// Printer Set driven as an operator drives it: printer, port, address and
// colour data file chosen, OK, and the settings file compared with a golden
// one; the package printer's set-up through the reference plug-in; every
// model printer's set-up reached from Setup, each writing its section.
#include "printers/ui/PrinterSetDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <cstdlib>

#include "DialogTestSupport.h"
#include "color/ColorManager.h"
#include "printers/PrinterSetupHold.h"
#include "printers/ui/ChannelAdjustDlg.h"
#include "printers/ui/ChannelSetDlg.h"
#include "printers/ui/ModelSetupDlgs.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/WorkingFolder.h"

namespace {

using orv::test::DialogTest;

// This printer is the one with a .pmg model list; the plug-in test chooses it by this constant, so
// renaming it also moves that file's name and its settings section.
const std::string kPackage = "Corventa";
// The order matters: with no printer stored the dialog shows the first entry, which the first test
// expects to be RARAvododa.
const std::vector<std::string> kPrinters = {
    "RARAvododa",         "ShopPrinter",     kPackage,          "Epson_Stylus_Photo_750",
    "Group_File_Printer", "MiMaki_Tx_1600S", "MiMaki_Tx2_1600", "Mutoh",
    "Mutoh8000",          "Mutohvj1604",     "Mutohvj1618-4",   "Mutohvj1618-8",
    "Mutohvj1628-8"};

class PrinterSetDlgTest : public DialogTest {
protected:
    // The printer list and the package's model list have to exist before a dialog is made. The
    // first line of the .pmg gives the number of model lines after it, here 2, and the fields of a
    // model line are parted by tabs.
    PrinterSetDlgTest() {
        folder.PutPrinters(kPrinters);
        folder.Put(kPackage + ".pmg", "2\r\nFast\tFast.dll\t4\r\nFine\tFine.dll\t6\r\n");
    }
    // The dialog is shown but not run modally, so control comes back to the test, which clicks and
    // checks it in turn. Being shown also matters to the isVisible checks, since Qt reports a
    // child of a hidden window as not visible. Settings a test wants shown have to be stored
    // before this call.
    std::unique_ptr<CPrinterSetDlg> Open() {
        auto dlg = std::make_unique<CPrinterSetDlg>();
        dlg->show();
        return dlg;
    }
};

TEST_F(PrinterSetDlgTest, AnOperatorsChoicesEndInTheSettingsFile) {
    const std::string clr =
        folder.PutColorFile("shop.clr", "ShopPrinter", {"C", "M", "Y", "K", "LC"}, 3, "K");
    auto dlg = Open();
    EXPECT_EQ(dlg->m_name->currentText(), "RARAvododa");  // nothing stored: the first
    EXPECT_FALSE(dlg->m_setup->isEnabled());
    EXPECT_FALSE(dlg->m_port->isEnabled());

    // The controls open up in steps: a printer with a port enables the port list, and only the NIC
    // port enables the address and its port number. The checks on either side of each choice hold
    // that order.
    Choose(dlg->m_name, "ShopPrinter");
    EXPECT_TRUE(dlg->m_port->isEnabled());
    EXPECT_EQ(dlg->m_setup->text(), "Properties");
    EXPECT_FALSE(dlg->m_ip->isEnabled());
    Choose(dlg->m_port, "NIC");
    EXPECT_TRUE(dlg->m_ip->isEnabled());
    EXPECT_TRUE(dlg->m_netPort->isEnabled());
    Type(dlg->m_ip, "10.1.2.3");
    Type(dlg->m_netPort, "9101");
    // The hook stands in for the file dialog, which would otherwise wait for an operator. It
    // checks the request as well as answering it: an open, not a save, with the filter string
    // exactly as given.
    dlg->m_askFile = [&clr](const FileDialogRequest& request) {
        EXPECT_FALSE(request.save);
        EXPECT_EQ(request.filter, "Color Data(*.clr)|*.clr|All Files(*.*)|*.*||");
        return std::optional<std::string>(clr);
    };
    QTest::mouseClick(dlg->m_density, Qt::LeftButton);
    EXPECT_EQ(dlg->m_colorFile->text().toStdString(), clr);
    EXPECT_TRUE(dlg->m_icc->isEnabled());
    // The golden comparison comes after OK because it covers the whole outcome: printer, port,
    // address and what was taken from the colour file.
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_EQ(DiffWithGolden("printer-set.ini"), "");
}

// A colour file can fail at two moments. One that exists but is refused gets through the choice
// and fails on OK, which leaves the dialog open; one that is missing fails as soon as it is
// chosen, without OK.
TEST_F(PrinterSetDlgTest, ARefusedColourFileShowsItsErrorAndKeepsTheDialog) {
    Store("ShopPrinter");
    folder.Put("eleven.clr", "Ver3\nShopPrinter 11\nErrorDiffusion\n");
    auto dlg = Open();
    dlg->m_askFile = [&](const FileDialogRequest&) {
        return std::optional<std::string>((folder / "eleven.clr").string());
    };
    QTest::mouseClick(dlg->m_density, Qt::LeftButton);
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Error indensity file");
    // What OK stored before it read the file stays.
    EXPECT_EQ(P().GetProfileString("ShopPrinter", "ColorFileDir", ""),
              (folder / "eleven.clr").string());
    EXPECT_FALSE(P().Find("ShopPrinter", "InkName0"));

    // Without the clearing, the message of the refused file would still be counted and the size
    // check below would see 2 instead of 1.
    sink.Clear();
    dlg->m_askFile = [&](const FileDialogRequest&) {
        return std::optional<std::string>((folder / "missing.clr").string());
    };
    QTest::mouseClick(dlg->m_density, Qt::LeftButton);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Open File Fail!");
}

TEST_F(PrinterSetDlgTest, AnEmptyPrinterListAsksForAPrinterAndStoresNothing) {
    // This replaces the list the fixture wrote with one whose count is 0, and has to be done
    // before the dialog is opened.
    folder.Put("PrinterList.txt", "0\r\n");
    auto dlg = Open();
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Please install printer!");
    EXPECT_TRUE(P().SectionNames().empty());
}

TEST_F(PrinterSetDlgTest, APackagePrintersSetupShowsThePluginsOwnSetup) {
    // The model line names Fine.dll while the plug-in is put here as libFine.so, so the test
    // passes only if the program gets from the one name to the other.
    std::filesystem::create_directories(folder / "plugins");
    std::filesystem::copy_file(ORV_DRIVER_PLUGIN, folder / "plugins" / "libFine.so");
    // The plug-in finds this file through the environment variable set next, which has to stay set
    // until the Printer Setup click has returned. The calls.log read further down lies in the
    // output folder named here.
    folder.Put("driver.ini", "OutputFolder=" + (folder / "out").string() + "\n");
    ::setenv("RARAVODODA_CONFIG", (folder / "driver.ini").c_str(), 1);
    auto dlg = Open();
    Choose(dlg->m_name, QString::fromStdString(kPackage));
    EXPECT_TRUE(dlg->m_modelList->isVisible());
    EXPECT_EQ(dlg->m_setup->text(), "Printer Setup");
    // The model has to be chosen before the set-up is clicked, because it decides which plug-in is
    // asked.
    Choose(dlg->m_modelList, "Fine");
    QTest::mouseClick(dlg->m_setup, Qt::LeftButton);
    ::unsetenv("RARAVODODA_CONFIG");
    EXPECT_NE(orv::ReadWholeFile(folder / "out" / "calls.log").find("XJPDriverSet"),
              std::string::npos);
    // These three values are in the settings as soon as the plug-in's set-up has run, before OK is
    // clicked; the model is checked only after OK.
    EXPECT_EQ(P().Find(kPackage, "ColorCount"), "8");
    EXPECT_EQ(P().Find(kPackage, "MediaWidth"), "600000");
    EXPECT_EQ(P().Find(kPackage, "MediaLength"), "8000000");
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_EQ(P().Find(kPackage, "Model"), "Fine");
}

TEST_F(PrinterSetDlgTest, EveryModelsSetupWritesItsSection) {
    // What the operator does in each set-up before OK.
    const std::map<std::string, std::function<void(QDialog&)>> edits = {
        {"Epson_Stylus_Photo_750",
         [](QDialog& d) {
             // The cast to a reference also checks the dialog's type: a set-up of another class
             // throws std::bad_cast instead of passing unedited. The other edits rely on the same
             // effect.
             auto& e = dynamic_cast<CEpsonSetupDlg&>(d);
             Choose(e.m_resolution, "720");
             EXPECT_FALSE(e.m_weave->isEnabled());
             Tick(e.m_uni);
         }},
        {"Group_File_Printer",
         [](QDialog& d) {
             auto& f = dynamic_cast<CFilePrinterDlg&>(d);
             // The text goes into the combo box's line edit, so the resolution is typed freely and
             // need not be one of the listed entries.
             Type(f.m_resolution->lineEdit(), "360 X 370");
             Type(f.m_colorCount, "6");
         }},
        {"MiMaki_Tx_1600S",
         [](QDialog& d) {
             auto& m = dynamic_cast<CMimakiSetupDlg&>(d);
             Choose(m.m_band, "High Speed");
             Choose(m.m_resolution, "720");
             Tick(m.m_scanValue);
             Type(m.m_scanEdit, "2.35");
             Tick(m.m_filePanel);
             EXPECT_FALSE(m.m_fileSlider->isEnabled());
         }},
        {"MiMaki_Tx2_1600", [](QDialog&) {}},
        {"Mutoh",
         [](QDialog& d) {
             auto& m = dynamic_cast<CMutohSetupDlg&>(d);
             Choose(m.m_dot, "micro");
             Tick(m.m_uni);
         }},
        {"Mutoh8000",
         [](QDialog& d) {
             auto& m = dynamic_cast<CMutoh8000SetupDlg&>(d);
             Choose(m.m_resolution, "720x720");
             Choose(m.m_dot, "Big_Dot");
         }},
        {"Mutohvj1604",
         [](QDialog& d) {
             auto& m = dynamic_cast<CMutohVJSetupDlg&>(d);
             Choose(m.m_wave, "Wave2");
             Choose(m.m_platen, "45");
         }},
        {"Mutohvj1618-4", [](QDialog&) {}},
        {"Mutohvj1618-8",
         [](QDialog& d) {
             auto& m = dynamic_cast<CMutohVJSetupDlg&>(d);
             // Choosing this mode takes the direction out of the operator's hands, so the control
             // must be disabled by the choice itself, before OK.
             Choose(m.m_mode, "Quality3(720x720_8pass_Uni)");
             EXPECT_FALSE(m.m_direction->isEnabled());
             Choose(m.m_shuffle, "Machine Width");
         }},
        {"Mutohvj1628-8", [](QDialog&) {}},
    };
    // A std::map runs in key order, not in the order written above, so the sections are made in
    // the same sequence on each run.
    for (const auto& [name, edit] : edits) {
        // The set-ups of the current printer work on the printer stored last.
        Store(name);
        auto dlg = Open();
        Choose(dlg->m_name, QString::fromStdString(name));
        int runs = 0;
        // The hook takes the place of the modal run: it shows the set-up, edits it, clicks its OK
        // and hands the result back to Printer Set as a modal run would.
        dlg->m_runDialog = [&, edit = edit](QDialog& d) {
            ++runs;
            d.show();
            edit(d);
            QTest::mouseClick(dynamic_cast<CModelSetupDlg&>(d).m_ok, Qt::LeftButton);
            EXPECT_EQ(d.result(), QDialog::Accepted) << name;
            return d.result();
        };
        QTest::mouseClick(dlg->m_setup, Qt::LeftButton);
        // Without this count a set-up that never opened would skip its edits and the checks inside
        // them unnoticed.
        EXPECT_EQ(runs, 1) << name;
    }
    // The current printer belongs to the loop, not to any set-up, so it is taken out before the
    // comparison.
    P().DeleteKey("DigitalPrinter", "PrinterName");
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_EQ(DiffWithGolden("model-setups.ini"), "");
}

TEST_F(PrinterSetDlgTest, ChannelSetOpensOnlyForAFileItCanRead) {
    Store("ShopPrinter");
    const std::string clr = folder.PutColorFile("shop.clr", "ShopPrinter", {"C", "M"});
    P().WriteProfileString("ShopPrinter", "ColorFileDir", clr);
    P().WriteProfileInt("ShopPrinter", "ColorCount", 2);
    auto dlg = Open();
    ASSERT_EQ(dlg->m_colorFile->text().toStdString(), clr);
    std::vector<std::string> opened;
    // Nothing is shown here; the hook only notes which dialog was asked for and on what. The
    // returned 0 equals QDialog::Rejected, so Printer Set sees a cancelled dialog.
    dlg->m_runDialog = [&](QDialog& d) {
        if (auto* c = dynamic_cast<CChannelSetDlg*>(&d)) {
            opened.push_back(c->Model().Path().string());
        } else if (auto* a = dynamic_cast<CChannelAdjustDlg*>(&d)) {
            opened.push_back("adjust " + a->Model().PrinterName());
        }
        return 0;
    };
    QTest::mouseClick(dlg->m_channelSet, Qt::LeftButton);
    QTest::mouseClick(dlg->m_colorAdjust, Qt::LeftButton);
    // The path is still in the dialog but the file is gone, so the next Channel Set click must add
    // no third entry to the list.
    std::filesystem::remove(clr);
    QTest::mouseClick(dlg->m_channelSet, Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{clr, "adjust ShopPrinter"}));
}

// The first settings name the colour data inside the program folder, and
// the main frame moves the working folder elsewhere: the dialog still shows
// the file, Channel Set still opens it, and OK without a change keeps the
// setting as it stands and writes the file's inks.
TEST_F(PrinterSetDlgTest, AColourFileInTheProgramFolderHoldsInAnotherWorkingFolder) {
    Store("ShopPrinter");
    std::filesystem::create_directory(folder / "clr");
    const std::string clr =
        folder.PutColorFile("clr/shop.clr", "ShopPrinter", {"C", "M", "Y", "K"}, 3, "K");
    P().WriteProfileString("ShopPrinter", "ColorFileDir", "clr/shop.clr");
    P().WriteProfileInt("ShopPrinter", "ColorCount", 4);
    // Locals are destroyed in reverse order, so moved goes before elsewhere and the temporary
    // folder outlives the object that works in it.
    orv::test::TempDir elsewhere;
    const orv::test::ScopedWorkingFolder moved(elsewhere.path());

    auto dlg = Open();
    EXPECT_EQ(dlg->m_colorFile->text().toStdString(), clr);
    std::vector<std::string> opened;
    dlg->m_runDialog = [&](QDialog& d) {
        if (auto* c = dynamic_cast<CChannelSetDlg*>(&d)) {
            opened.push_back(c->Model().Path().string());
        }
        return 0;
    };
    QTest::mouseClick(dlg->m_channelSet, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{clr});

    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(sink.Messages().empty());
    // The dialog shows the full path, yet the relative text must be stored again unchanged.
    EXPECT_EQ(P().GetProfileString("ShopPrinter", "ColorFileDir", ""), "clr/shop.clr");
    // Inks count from 0, so K, the fourth of C, M, Y, K, is InkName3 and its number is 3. The
    // default of -1 makes a missing key fail.
    EXPECT_EQ(P().GetProfileString("ShopPrinter", "InkName3", ""), "K");
    EXPECT_EQ(P().GetProfileInt("ShopPrinter", "TextColorInkNo", -1), 3);
}

TEST_F(PrinterSetDlgTest, IccProfileRunsTheColourSetupThenReloadsTheEngine) {
    Store("ShopPrinter");
    P().WriteProfileInt("ShopPrinter", "DensitySelector", 1);
    int runs = 0;
    // The colour set-up stores another rendering intent.
    SetOwned(ID_OWNED_COLOR_SET, [&runs, this](QWidget*) {
        ++runs;
        P().WriteProfileInt("ICCProfile", "RendIntent", 2);
    });
    auto dlg = Open();
    EXPECT_TRUE(dlg->m_noColorManagement->isChecked());
    EXPECT_FALSE(dlg->m_icc->isEnabled());
    // The box starts checked because DensitySelector is 1, so this click clears it, which enables
    // the ICC button and makes OK store 0.
    Tick(dlg->m_noColorManagement);
    ASSERT_TRUE(dlg->m_icc->isEnabled());
    QTest::mouseClick(dlg->m_icc, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // The engine read its settings again.
    EXPECT_EQ(g_colorManager.GetProfileNames().intent, 2);
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_EQ(P().Find("ShopPrinter", "DensitySelector"), "0");
}

}  // namespace
