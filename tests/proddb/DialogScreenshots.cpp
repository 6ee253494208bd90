// Saves pictures of the colour and production-database dialogs for the
// developer to look at (scripts/screenshots), on a data.db of awkward jobs
// and a colour book written here.
#include <QApplication>
#include <QDir>
#include <QTabBar>
#include <cstdio>

#include <QHBoxLayout>
#include "../color/BookBytes.h"
#include "ProddbTestSupport.h"
#include "color/ColorSetup.h"
#include "color/ui/ColorBooksDlg.h"
#include "color/ui/ColorSetDlg.h"
#include "color/ui/ColorSetupDlg.h"
#include "color/ui/MappedColorWindows.h"
#include "color/ui/PickColorDlg.h"
#include "platform/Paths.h"
#include "proddb/ui/ProduceDbDlgs.h"
#include "widgets/ListCtrlEx.h"

namespace {

// Set once in main before the first Save, which builds each picture's path from it by adding the
// slash itself.
QString g_folder;

// The stream is a temporary, so it is flushed and closed when the statement ends and the book is
// on disk before a dialog is made. Binary mode keeps the bytes as they are.
void WriteBook(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Takes the picture from a widget that is really shown, then hides it again, so one dialog can be
// saved several times in different states. The name carries no extension and must differ between
// calls, or the later picture replaces the earlier one.
void Save(QWidget& widget, const char* name) {
    widget.show();
    // Runs the layout and paint events that show() queued, so that the grab sees the widget as it
    // appears on screen.
    QApplication::processEvents();
    const QString path = g_folder + "/" + name + ".png";
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
    widget.hide();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    g_folder = argc > 1 ? argv[1] : "build/screenshots";
    // Saving an image does not create missing folders, so the whole path is made here.
    QDir().mkpath(g_folder);
    orv::test::ProddbEnvironment env;
    orv::test::ProddbFolder folder;
    // The colour dialogs draw through the program's profiles: without them
    // every ink would show at full strength, which the program never does.
    const std::filesystem::path installed = orv::ProgramFolder();
    // With an error code the copy reports a failure here instead of throwing, and the run goes on
    // without profiles.
    std::error_code copied;
    std::filesystem::copy(
        installed / "profile", folder.dir.path() / "profile",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing,
        copied);
    if (copied) {
        std::printf("no profiles in %s: %s\n", installed.c_str(), copied.message().c_str());
    }
    // Must come after the installed folder was read above, as this changes what the program folder
    // is.
    orv::SetProgramFolder(folder.dir.path());
    // The last argument replaces a value already set, so the developer's own configuration folder
    // is not the one named during the run.
    setenv("XDG_CONFIG_HOME", (folder.dir.path() / "config").c_str(), 1);
    std::filesystem::create_directories(folder.dir.path() / "colorbooks");
    WriteBook(folder.dir.path() / "colorbooks" / "199.acb",
              orv::test::MakeBook(u"$$$/t=Demo", u"$$$/p=D ", u"", u"", 6, kBookSpaceLab,
                                  {{u"100", {230, 128, 128}},
                                   {u"110", {200, 150, 160}},
                                   {u"120", {170, 180, 170}},
                                   {u"130", {140, 200, 150}},
                                   {u"140", {120, 120, 200}},
                                   {u"150", {100, 90, 190}},
                                   {u"160", {90, 70, 100}},
                                   {u"170", {60, 150, 90}},
                                   {u"180", {40, 128, 128}},
                                   {u"190", {20, 140, 120}}}));
    // Opened before the inserts below, which need the tables to be there.
    auto db = folder.Open();
    // A new database already holds one operator, so Anna becomes 2 and Bo 3, the numbers the jobs
    // use. The jobs cover quotes and a comma in a print number, missing references and a run past
    // midnight.
    orv::test::Sqlite(
        folder.Db(),
        "INSERT INTO Operator (OperatorName, Pass) VALUES ('Anna', 'x'), ('Bo', NULL);"
        "INSERT INTO Meterial (MeterialName) VALUES ('Silk'), ('Cotton, fine');"
        "INSERT INTO StopReason (Reason) VALUES ('Head clogged'), ('Paper out');"
        "INSERT INTO CommonPrintNo (PrintNo) VALUES ('A-100'), ('B-200');"
        "INSERT INTO PrintRecord (PrintNo, OperatorID, MeterialID, StopReasonID, StartTime,"
        " EndTime, PrintFiles, PrintArea, PrintCopys, PrintParam) VALUES"
        " ('A-100', 2, 1, 1, '2024-03-01 08:00:00', '2024-03-01 09:10:00', 'flag.tif', 4.5, 2,"
        " '720x720'),"
        " ('He said \"hi\", ok', 3, NULL, NULL, '2024-03-02 12:00:00', '2024-03-02 12:30:00',"
        " 'b.tif', 1.25, 1, ''),"
        " ('B-200', NULL, 2, 3, '2024-03-03 23:59:59', '2024-03-04 00:20:00', 'c.tif', 2, 3, '');"
        "INSERT INTO InkUsed (PrintID, InkID, ChannelNo, InkUsed) VALUES (1, 1, 0, 0.25),"
        " (1, 2, 1, 0.5), (1, 7, 2, 0.125)");

    {
        CDatabaseManageDlg dialog(*db);
        Save(dialog, "db_manage_operators");
        dialog.m_tabs->setCurrentIndex(kTabMeterial);
        Save(dialog, "db_manage_materials");
    }
    {
        CRecordQueryDlg dialog(*db);
        // No mouse is involved: the row is selected and the click handler called directly.
        dialog.m_jobList->selectRow(0);
        dialog.OnJobListClick();
        Save(dialog, "db_record_query");
    }
    {
        CExportTablesDlg dialog(*db);
        Save(dialog, "db_export_tables");
    }
    {
        CStopReasonDlg dialog(*db);
        Save(dialog, "db_stop_reason");
    }
    {
        CPasswordDlg dialog(*db);
        Save(dialog, "db_password");
    }
    {
        CAdminPasswordSetDlg dialog(*db);
        Save(dialog, "db_admin_password_set");
    }
    {
        CColorSetDlg dialog;
        Save(dialog, "color_set");
    }
    {
        CColorSetupDlg dialog(*GetColorSetup());
        Save(dialog, "color_setup");
    }
    {
        CPickColorDlg dialog;
        // A COLORREF holds red in its lowest byte: 0xFF is red 255, 0x80 green 128, and blue is 0.
        const std::uint32_t orange = 0x000080FF;
        int model = 0;
        dialog.m_model.SetFromLayout(&orange, kLayoutColorRef, model);
        dialog.m_model.UpdateColor(model, 0);
        dialog.Refresh();
        Save(dialog, "color_pick");
        // The books open from the picker as its button opens them: on the
        // picker's colour, with the nearest book colour chosen.
        CColorBooksDlg books;
        books.m_model.m_lab = dialog.m_model.m_newLab;
        books.m_model.SetColor(kModelLab, 1);
        Save(books, "color_books");
    }
    {
        QWidget host;
        auto* list = new CMappedColorListCtrl(&host);
        auto* preview = new CMappingColorPreview(&host);
        // Both widgets are children of host, so the list the preview points to lives until host is
        // destroyed.
        preview->m_pList = list;
        preview->setMinimumSize(240, 240);
        auto* layout = new QHBoxLayout(&host);
        layout->addWidget(list, 1);
        layout->addWidget(preview);
        QImage image(64, 64, QImage::Format_RGB888);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Blue alternates in bands 16 pixels wide: x = 20 gives 20 / 16 = 1, so blue is
                // 255 and red is 80.
                image.setPixelColor(x, y, QColor(x * 4, y * 4, (x / 16) % 2 ? 255 : 0));
            }
        }
        preview->SetImage(image);
        // Both colours occur in the image: this one at x = 10, y = 30, the next at x = 50, y = 5,
        // where 50 / 16 = 3 is odd and gives blue 255.
        const BYTE a[3] = {40, 120, 0};
        const BYTE b[3] = {200, 20, 255};
        list->AddColor(a, 3);
        list->AddColor(b, 3);
        preview->SetHighlight(true, 200, 20, 255);
        host.resize(760, 260);
        Save(host, "color_mapped_list_and_preview");
    }
    // Done while the temporary folder still exists, as the locals are destroyed only after the
    // return.
    orv::SetProgramFolder({});
    return 0;
}
