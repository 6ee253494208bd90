// The file dialogs the set-up dialogs' choose buttons open, looked at in the
// real dialog: where it starts, what its file-name box shows, and whether it
// opens or saves.
#include <QFileDialog>

#include "DialogTestSupport.h"
#include "printers/ui/ChannelAdjustDlg.h"
#include "printers/ui/PackageDlgs.h"
#include "printers/ui/PrinterSetDlg.h"
#include "support/QtTestApp.h"

namespace {

using orv::test::DialogTest;

// What the file dialog showed when it opened.
struct Shown {
    QString name;
    QString folder;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QFileDialog::FileMode fileMode = QFileDialog::Directory;
    QString title;
    QStringList types;
};

class BrowseDialogsTest : public DialogTest {
protected:
    BrowseDialogsTest() { folder.PutPrinters({"RARAvododa", "Shop"}); }
    // Clicks the button, looks at the file dialog it opens and cancels it.
    static Shown ShownAfter(QPushButton* button);
};

Shown BrowseDialogsTest::ShownAfter(QPushButton* button) {
    Shown shown;
    WhenModal([&shown](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (files == nullptr) {
            ADD_FAILURE() << "no file dialog but " << modal->metaObject()->className();
            modal->close();
            return;
        }
        if (const auto* box = files->findChild<QLineEdit*>("fileNameEdit")) {
            shown.name = box->text();
        }
        shown.folder = files->directory().absolutePath();
        shown.mode = files->acceptMode();
        shown.fileMode = files->fileMode();
        shown.title = files->windowTitle();
        shown.types = files->nameFilters();
        files->reject();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    return shown;
}

// Density and Browse open in the program folder with their file pattern in
// the file-name box (the folder's own name there would be taken for a file);
// Select Curve opens the printer's curve file, which need not exist yet.
TEST_F(BrowseDialogsTest, EachChooseButtonOpensWhereItsDialogStarts) {
    const QString home = QString::fromStdString(std::filesystem::canonical(folder.path()).string());
    {
        CPrinterSetDlg dlg;
        dlg.show();
        const Shown shown = ShownAfter(dlg.m_density);
        EXPECT_EQ(shown.name, "*.clr");
        EXPECT_EQ(shown.folder, home);
        EXPECT_EQ(shown.mode, QFileDialog::AcceptOpen);
        EXPECT_EQ(shown.fileMode, QFileDialog::ExistingFile);
    }
    {
        CInstallPrinterDlg dlg;
        dlg.show();
        const Shown shown = ShownAfter(dlg.m_browse);
        EXPECT_EQ(shown.name, "*.pkg");
        EXPECT_EQ(shown.folder, home);
        EXPECT_EQ(shown.mode, QFileDialog::AcceptOpen);
        EXPECT_EQ(shown.fileMode, QFileDialog::ExistingFile);
    }
    {
        CChannelAdjustDlg dlg;
        dlg.SetPrinter("Shop");
        dlg.show();
        const Shown shown = ShownAfter(dlg.m_selectCurve);
        EXPECT_EQ(shown.name, "Shop.cha");
        EXPECT_EQ(shown.folder, home);
        EXPECT_EQ(shown.mode, QFileDialog::AcceptOpen);
        EXPECT_EQ(shown.fileMode, QFileDialog::AnyFile);
        EXPECT_EQ(shown.title, "Open");
    }
    EXPECT_TRUE(sink.Messages().empty());
}

// The generator's Add Files names each type with its patterns once.
TEST_F(BrowseDialogsTest, AddFilesNamesEachTypesPatternsOnce) {
    CPackageGeneratorDlg dlg;
    dlg.show();
    const Shown shown = ShownAfter(dlg.m_addFiles);
    EXPECT_EQ(shown.types, (QStringList{"ICC Files (*.icc *.icm)", "clr Files (*.clr)",
                                        "All Type (*.icc *.icm *.clr)"}));
    EXPECT_EQ(shown.mode, QFileDialog::AcceptOpen);
}

}  // namespace
