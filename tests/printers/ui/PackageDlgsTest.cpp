// Install Printer and Printer Package Generator driven with the mouse: the
// log of an installation, the overwrite question asked through the real
// question dialog, the generator's lists and the package it writes, which
// then installs.
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "DialogTestSupport.h"
#include "printers/PrinterList.h"
#include "printers/ui/PackageDlgs.h"
#include "widgets/Dialogs.h"
#include "widgets/ListCtrlEx.h"
#include "widgets/QtPrinterPrompts.h"

namespace {

using orv::test::DialogTest;

// Drives the package generator and the installer with real mouse and key events, while the
// m_askFiles and m_askFile callbacks stand in for the file choosers and so must be set before the
// click that runs them. Files offered to the generator come from a temporary directory of the
// fixture's own. The two installation tests first write a package through MakePackage and then
// give that same file to CInstallPrinterDlg, so each part is checked against the other. Refusals
// are read from the inherited sink, results from the lists, the log and the files in the program
// folder.
class PackageDlgsTest : public DialogTest {
protected:
    // Two subfolders let a test offer files of the same name from different places, such as
    // one/a.icc and two/a.icc. The members are initialised before this body runs, so source can be
    // used here.
    PackageDlgsTest() {
        for (const char* sub : {"one", "two"}) {
            std::filesystem::create_directories(source / sub);
        }
    }
    // Returns the full path so that a call can stand inside the list a chooser callback gives
    // back. The temporary stream closes at the end of its statement, so the content is on disk
    // before the path is handed out. The subfolder must exist already, since a stream creates
    // none.
    std::string Source(const std::string& relative, const std::string& text) {
        std::ofstream(source / relative, std::ios::binary) << text;
        return (source / relative).string();
    }
    // A package of printer Corventa, model Wide, with a colour data file of
    // another printer and two profiles, made through the generator.
    std::string MakePackage(CPackageGeneratorDlg& dlg) {
        // The file names Elsewhere as its printer, so installing it for Corventa has to change the
        // name inside; the expected log further down has a line for that.
        const std::string clr =
            folder.PutColorFile("theirs.clr", "Elsewhere", {"C", "M", "Y", "K"});
        // The callback stays in the dialog after this function returns, so the local clr is
        // captured by copy. The package path below is copied for the same reason.
        dlg.m_askFiles = [&, clr] {
            return std::vector<std::string>{Source("one/wide.icc", std::string(200, 'w')), clr,
                                            Source("two/soft.icm", "soft")};
        };
        QTest::mouseClick(dlg.m_addFiles, Qt::LeftButton);
        Choose(dlg.m_comboName, "Corventa");
        Type(dlg.m_modelName, "Wide");
        Type(dlg.m_dll, "Wide.dll");
        // Six is chosen although the colour file has four inks, so the 6 read back after
        // installation can't come from counting the inks.
        Choose(dlg.m_comboChannel, "6");
        const std::string package = (folder / "wide.pkg").string();
        dlg.m_askFile = [package](const FileDialogRequest&) {
            return std::optional<std::string>(package);
        };
        // An assertion that fails in Choose leaves only Choose, so a caller can't take the
        // returned path as proof that a package was written.
        QTest::mouseClick(dlg.m_generate, Qt::LeftButton);
        return package;
    }

    orv::test::TempDir sourceDir;
    // Must stay below sourceDir, because members are initialised in the order of their
    // declaration.
    std::filesystem::path source = sourceDir.path();
};

TEST_F(PackageDlgsTest, TheGeneratorKeepsAProfileOnceAndPutsTheColourFilesFirst) {
    CPackageGeneratorDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.m_comboChannel->currentText(), "4");
    // A child of a hidden window is never visible, so this says something only because the dialog
    // has been shown.
    EXPECT_FALSE(dlg.m_checkFile->isVisible());
    dlg.m_askFiles = [&] {
        return std::vector<std::string>{Source("one/a.icc", "1"), Source("two/a.icc", "2"),
                                        Source("two/b.icm", "3"), Source("one/c.icc", "4"),
                                        Source("one/x.clr", "5"), Source("two/y.clr", "6")};
    };
    QTest::mouseClick(dlg.m_addFiles, Qt::LeftButton);
    // Of six files, two are .clr and go to the other list, and two/a.icc repeats a name already
    // listed: 6 - 2 - 1 = 3. The folder in row 0 shows that the first a.icc is the one kept.
    ASSERT_EQ(dlg.m_listIcm->RowCount(), 3);
    EXPECT_EQ(dlg.m_listIcm->CellText(0, 0), "a.icc");
    EXPECT_EQ(dlg.m_listIcm->CellText(0, 1), (source / "one").string() + "/");
    ASSERT_EQ(dlg.m_listClr->RowCount(), 2);

    Type(dlg.m_modelName, "Wide");
    Type(dlg.m_dll, "Wide.dll");
    const auto package = folder / "five.pkg";
    // Checks the request as well as answering it. The answer, five.pkg, differs from the suggested
    // name, so finding the package there shows that the answer is what counts.
    dlg.m_askFile = [&](const FileDialogRequest& r) {
        EXPECT_TRUE(r.save);
        EXPECT_TRUE(r.promptOverwrite);
        EXPECT_EQ(r.filter, "Package File(*.pkg)|*.*||");
        EXPECT_EQ(r.initialPath,
                  (folder / (dlg.m_comboName->currentText().toStdString() + "_Wide.pkg")).string());
        return std::optional<std::string>(package.string());
    };
    QTest::mouseClick(dlg.m_generate, Qt::LeftButton);
    const auto contents = CPrinterPackage::Parse(orv::ReadWholeFile(package));
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->entries.size(), 5u);
    // The colour files were picked last, yet they lead the package; within each kind the order of
    // picking holds.
    EXPECT_EQ(contents->entries[0].name, "x.clr");
    EXPECT_EQ(contents->entries[1].name, "y.clr");
    EXPECT_EQ(contents->entries[2].name, "a.icc");
    EXPECT_EQ(contents->channels, 4);
}

TEST_F(PackageDlgsTest, TheGeneratorRefusesWhatTheInstallerWouldRefuse) {
    CPackageGeneratorDlg dlg;
    dlg.show();
    const auto package = folder / "bad.pkg";
    // A usable path is ready if the dialog asks, so the absence of the file at the end is due to
    // the refusals and not to a cancelled chooser.
    dlg.m_askFile = [&](const FileDialogRequest&) {
        return std::optional<std::string>(package.string());
    };
    QTest::mouseClick(dlg.m_generate, Qt::LeftButton);
    Type(dlg.m_modelName, "Wide");
    Type(dlg.m_dll, "Wide.dll");
    // Typed into the box's edit field, as the keyboard can enter a number outside the accepted 1
    // to 10.
    Type(dlg.m_comboChannel->lineEdit(), "12");
    QTest::mouseClick(dlg.m_generate, Qt::LeftButton);
    ASSERT_EQ(sink.Messages().size(), 2u);
    EXPECT_EQ(sink.Messages()[0].text, "Please check the model name or dll name!");
    EXPECT_EQ(sink.Messages()[1].text, "The channel count must be a number from 1 to 10.");
    EXPECT_FALSE(std::filesystem::exists(package));
}

TEST_F(PackageDlgsTest, DeleteFileOfAListsMenuRemovesItsSelectedRow) {
    CPackageGeneratorDlg dlg;
    dlg.show();
    dlg.m_askFiles = [&] {
        return std::vector<std::string>{Source("one/a.icc", "1"), Source("one/b.icc", "2")};
    };
    QTest::mouseClick(dlg.m_addFiles, Qt::LeftButton);
    dlg.m_listIcm->selectRow(1);
    // The pop-up menu's only entry is chosen when it shows.
    auto* timer = new QTimer(&dlg);
    // An interval of zero polls on each pass of the event loop until a pop-up is active. The timer
    // has to be running before the signal below, since the menu is answered while that signal is
    // being handled.
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            timer->stop();
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), "Delete File");
            menu->setActiveAction(menu->actions()[0]);
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    timer->start();
    emit dlg.m_listIcm->customContextMenuRequested(QPoint(5, 5));
    ASSERT_EQ(dlg.m_listIcm->RowCount(), 1);
    EXPECT_EQ(dlg.m_listIcm->CellText(0, 0), "a.icc");
}

TEST_F(PackageDlgsTest, OptionalOverwriteAsksThroughTheQuestionDialogAndLogsTheInstallation) {
    CPackageGeneratorDlg generator;
    generator.show();
    const std::string package = MakePackage(generator);
    ASSERT_TRUE(std::filesystem::exists(package));
    // One profile is there already: the installer asks about it.
    std::filesystem::create_directories(folder / "profile" / "output");
    // Only soft.icm is put there, not wide.icc, so a single question is expected. Its content
    // differs from the new file's, which lets the comparison at the end prove the overwrite.
    std::ofstream(folder / "profile" / "output" / "soft.icm") << "older";

    CQtPrinterPrompts prompts;
    // Declared after prompts, so it is destroyed first and the registered object outlives its
    // registration.
    orv::ScopedPrinterPrompts promptsScope(&prompts);
    CInstallPrinterDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.m_optional->isChecked());
    QTest::mouseClick(dlg.m_install, Qt::LeftButton);  // no package: nothing
    EXPECT_EQ(dlg.LogText(), "");

    Type(dlg.m_packageEdit, QString::fromStdString(package));
    std::string asked;
    // Set up before the click, because the modal question holds up the click until it is answered.
    // If no question comes, asked stays empty and the search for soft.icm fails.
    WhenModal([&asked](QWidget* modal) {
        auto* question = dynamic_cast<COverwriteDlg*>(modal);
        ASSERT_NE(question, nullptr);
        asked = question->m_message->text().toStdString();
        question->Answer(IPrinterPrompts::kOverwriteYes);
    });
    QTest::mouseClick(dlg.m_install, Qt::LeftButton);
    EXPECT_NE(asked.find("soft.icm"), std::string::npos) << asked;

    const std::string out = (folder / "profile" / "output").string();
    const std::string clr = (folder / "clr").string();
    const std::string expected =
        "\r\nCorventa added.\r\n"
        "\r\nWide added.\r\n"
        "\r\n" +
        clr +
        "/theirs.clr added.\r\n"
        "\r\nChanged Printer Name in theirs.clr from Elsewhere to Corventa .\r\n"
        "\r\n" +
        out +
        "/wide.icc added.\r\n"
        "\r\n" +
        out +
        "/soft.icm added.\r\n"
        "\r\nCorventa Wide has been installed on your computer .\r\n";
    EXPECT_EQ(dlg.LogText(), expected);
    // The log begins with a carriage return and a line feed, but the edit's plain text has one
    // line break there, so the name starts at index 1 and not 2.
    EXPECT_EQ(dlg.m_editLog->toPlainText().toStdString().find("Corventa added."), 1u);
    // The installed profiles are the files that went in.
    for (const std::string name : {"one/wide.icc", "two/soft.icm"}) {
        const std::string installed = out + "/" + std::filesystem::path(name).filename().string();
        // cmp exits with 0 only when both files have the same bytes.
        EXPECT_EQ(
            std::system(("cmp -s '" + (source / name).string() + "' '" + installed + "'").c_str()),
            0)
            << name;
    }
    CPrinterList list;
    ASSERT_EQ(list.LoadPackageInfo("Corventa"), 1);
    EXPECT_EQ(list.GetChannelCount("Wide"), 6);
}

TEST_F(PackageDlgsTest, DeleteAndAddReplacesThePrinterListAndTheFiles) {
    CPackageGeneratorDlg generator;
    generator.show();
    const std::string package = MakePackage(generator);
    // Corventa is not among these printers, so its line in the final list can come only from the
    // installation. Old disappears and Epson_Stylus_Photo_750 stays, which leaves the count at 2.
    folder.PutPrinters({"Old", "Epson_Stylus_Photo_750"});
    std::filesystem::create_directories(folder / "clr");
    std::ofstream(folder / "clr" / "old.clr") << "old";
    CInstallPrinterDlg dlg;
    dlg.show();
    Tick(dlg.m_deleteAdd);
    dlg.m_askFile = [&](const FileDialogRequest& r) {
        EXPECT_FALSE(r.save);
        EXPECT_EQ(r.filter, "Package File(*.pkg)|*.*||");
        return std::optional<std::string>(package);
    };
    QTest::mouseClick(dlg.m_browse, Qt::LeftButton);
    // Browsing only fills in the path field; the installation starts with the separate click
    // below.
    EXPECT_EQ(dlg.m_packageEdit->text().toStdString(), package);
    QTest::mouseClick(dlg.m_install, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(folder / "clr" / "old.clr"));
    EXPECT_TRUE(std::filesystem::exists(folder / "clr" / "theirs.clr"));
    EXPECT_EQ(orv::ReadWholeFile(folder / "PrinterList.txt"),
              "2\r\nCorventa\r\nEpson_Stylus_Photo_750\r\n");
    EXPECT_NE(dlg.LogText().find("old.clr deleted."), std::string::npos);
}

}  // namespace
