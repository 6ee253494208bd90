// The production database's dialogs driven as a user does, offscreen, on a
// data.db of their own; sqlite3 judges what they stored.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <thread>

#include "ProddbTestSupport.h"
#include "proddb/ProduceDbDialogs.h"
#include "proddb/ProductionCsv.h"
#include "proddb/ui/ProduceDbDlgs.h"
#include "support/QtTestApp.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/ListCtrlEx.h"

namespace {

using orv::RecordingMessageSink;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::ReadBytes;
using orv::test::Sqlite;

// Drives the dialogs with synthetic clicks and keys on a fresh data.db, then compares widgets,
// messages and what the sqlite3 tool reads from the same file. The fixture opens the database and
// installs its own sink process-wide, so tests can check exactly which messages were raised. A
// derived fixture adds two jobs for the query and export tests. Rows seeded into a new database
// shift the ids the tests expect: the first added operator is 2 and the first added stop reason is
// 3. The interface language and g_produceManageOn are process-wide, so tests that change them put
// them back.
class ProduceDbDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        db = folder.Open();
        // A fatal failure in SetUp keeps gtest from running the test body on a closed database.
        ASSERT_TRUE(db->m_connection.IsOpen());
        // The database was handed folder.sink when it opened, so anything it reports through that
        // pointer is not counted in messages.
        SetMessageSink(&messages);
    }
    // Runs before the members are destroyed, so the process-wide pointer does not outlive
    // messages.
    void TearDown() override { SetMessageSink(nullptr); }
    // The tool is a separate process and so sees committed data alone. Its error text is part of
    // the result, which is why a statement that must succeed silently is compared with "".
    std::string Sql(const std::string& sql) { return Sqlite(folder.Db(), sql); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }
    // Types into a cell of the list and commits with Enter.
    static void EditCell(CListCtrlEx* list, int row, int column, const QString& text) {
        ASSERT_TRUE(list->BeginEdit(row, column));
        // The cast is unchecked, so this helper suits columns whose editor is a QLineEdit.
        auto* edit = static_cast<QLineEdit*>(static_cast<QWidget*>(list->EditCell()));
        // With everything selected, the typed text replaces what the editor opened with instead of
        // being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Members are destroyed in reverse order: db goes first, while the profile and sink in folder
    // that it was given still exist, and env goes last and restores the language.
    ProddbEnvironment env;
    ProddbFolder folder;
    RecordingMessageSink messages;
    std::unique_ptr<CProduceDB> db;
};

TEST_F(ProduceDbDialogs, ManagementAddsRenamesDeletesAndSetsPasswords) {
    // These rows go in before the dialog exists, because its list is checked right after show().
    Sql("INSERT INTO Operator (OperatorName) VALUES ('Anna');"
        "INSERT INTO Meterial (MeterialName) VALUES ('Silk'), ('Vinyl')");
    CDatabaseManageDlg dialog(*db);
    dialog.show();
    // The administrator is never listed.
    ASSERT_EQ(dialog.m_list->RowCount(), 1);
    EXPECT_EQ(dialog.m_list->CellText(0, 1), "Anna");

    QTest::mouseClick(dialog.m_add, Qt::LeftButton);
    ASSERT_EQ(dialog.m_list->RowCount(), 2);
    // The new operator is named after its id, not its row: the administrator has 1, Anna 2, so row
    // 1 of the list is Op3.
    EXPECT_EQ(dialog.m_list->CellText(1, 1), "Op3");
    EXPECT_EQ(Sql("SELECT OperatorName FROM Operator WHERE OperatorID = 3"), "Op3\n");

    // A masked password: the column shows the mask, the table a hash that checks.
    EditCell(dialog.m_list, 1, 2, "s3cret");
    EXPECT_EQ(dialog.m_list->CellText(1, 2), kPasswordMask);
    // A match gives the operator's id, here 3, and a mismatch a negative number; one letter in the
    // other case is enough to fail.
    EXPECT_EQ(db->CheckOperatorPassword("Op3", "s3cret"), 3);
    EXPECT_LT(db->CheckOperatorPassword("Op3", "S3cret"), 0);

    // Materials: a rename to another row's name (the database ignores case) is refused.
    dialog.m_tabs->setCurrentIndex(kTabMeterial);
    // The tabs share m_list, so the same widget now holds Silk in row 0 and Vinyl in row 1.
    ASSERT_EQ(dialog.m_list->RowCount(), 2);
    EditCell(dialog.m_list, 1, 1, "SILK");
    EXPECT_EQ(dialog.m_list->CellText(1, 1), "Vinyl");
    EditCell(dialog.m_list, 1, 1, "Mesh");
    EXPECT_EQ(Sql("SELECT group_concat(MeterialName, '|') FROM Meterial"), "Silk|Mesh\n");

    // Delete twice without a click between deletes one row.
    const QRect first = dialog.m_list->visualRect(dialog.m_list->model()->index(0, 1));
    // An item view takes its mouse events on the viewport, and visualRect gives coordinates
    // relative to it.
    QTest::mouseClick(dialog.m_list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(dialog.m_nClickedRow, 0);
    QTest::mouseClick(dialog.m_delete, Qt::LeftButton);
    // Mesh has moved up to row 0 by now. If the first delete left the clicked row at 0, this click
    // would remove Mesh as well.
    QTest::mouseClick(dialog.m_delete, Qt::LeftButton);
    EXPECT_EQ(Sql("SELECT group_concat(MeterialName, '|') FROM Meterial"), "Mesh\n");
    // The refused rename is silent too: the cell returns to its old text and no message is raised.
    EXPECT_TRUE(messages.Messages().empty());
}

// One bad number must hold back the whole form: the prefix and the check box are changed and
// valid, yet neither the table nor the process-wide flag may take them.
TEST_F(ProduceDbDialogs, ManagementChecksNumbersBeforeWritingAnything) {
    CDatabaseManageDlg dialog(*db);
    dialog.show();
    dialog.m_prefix->setText("P-");
    dialog.m_washingInk->setText("12x");
    dialog.m_produceManage->setChecked(true);
    const int before = g_produceManageOn.load();
    QTest::keyClick(&dialog, Qt::Key_Return);  // Enter does not close it
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("12x"), std::string::npos);
    EXPECT_EQ(g_produceManageOn.load(), before);
    // These are still the seeded values, not P- and 1.
    EXPECT_EQ(Sql("SELECT PrinterPrefixion, ProduceManage FROM OtherParam"), "前缀|0\n");

    // 4000000000 is above the signed 32-bit limit of 2147483647, so it shows that the amount is
    // not cut to an int on its way to the table.
    dialog.m_washingInk->setText("4000000000");
    dialog.m_nozzleSize->setText("12.5");
    QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The washing ink edit is stored in CleanInk and the nozzle size edit in Modulus.
    EXPECT_EQ(Sql("SELECT PrinterPrefixion, CleanInk, Modulus, ProduceManage FROM OtherParam"),
              "P-|4000000000|12.5|1\n");
    // The flag outlives this test's database, so later tests would otherwise inherit what OK set.
    g_produceManageOn.store(before);
}

// The seeded prefix is data: the edit shows it in the interface's language,
// and OK without a change stores it as the database was seeded.
TEST_F(ProduceDbDialogs, TheSeededPrefixShowsInTheInterfacesLanguageAndStaysStored) {
    const struct {
        Language language;
        const char* shown;
    } cases[] = {{Language::English, "Prefix"},
                 {Language::SimplifiedChinese, "前缀"},
                 {Language::TraditionalChinese, "前綴"}};
    // The passes share one database, so each also depends on the OK before it having left the
    // seeded text alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Set before the dialog is built, so that its texts are taken in this language.
        SetLanguage(c.language);
        CDatabaseManageDlg dialog(*db);
        dialog.show();
        EXPECT_EQ(dialog.m_prefix->text().toStdString(), c.shown);
        QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The edit showed Prefix in the first pass, but the stored text is unchanged; writing back
        // what was shown would replace the seeded data with a translation.
        EXPECT_EQ(Sql("SELECT PrinterPrefixion FROM OtherParam"), "前缀\n");
    }
    SetLanguage(Language::English);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(ProduceDbDialogs, StopReasonOffersOnlyAddedReasonsAndCancelGivesNone) {
    Sql("INSERT INTO StopReason (Reason) VALUES ('Paper out'), ('Head clogged')");
    {
        CStopReasonDlg dialog(*db);
        dialog.show();
        // The seeded reasons exist in the table but are not offered, so the count is that of the
        // two rows added above.
        ASSERT_EQ(dialog.m_reason->count(), 2);
        EXPECT_EQ(dialog.m_reason->itemText(0), "Paper out");
        QTest::keyClick(&dialog, Qt::Key_Return);  // no reason chosen
        EXPECT_EQ(Texts(), std::vector<std::string>{LoadString(kStrSelectReason)});
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);  // does nothing
        EXPECT_TRUE(dialog.isVisible());
        dialog.m_reason->setCurrentIndex(1);
        QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
        // The result is the row's id, not its index: ids 1 and 2 are seeded, so index 1, the
        // second added reason, is 4.
        EXPECT_EQ(dialog.m_nStopReasonID, 4);
    }
    CStopReasonDlg cancelled(*db);
    cancelled.show();
    // A reason is chosen first to show that Cancel discards it and gives -1.
    cancelled.m_reason->setCurrentIndex(0);
    QTest::mouseClick(cancelled.m_cancel, Qt::LeftButton);
    EXPECT_EQ(cancelled.m_nStopReasonID, -1);
}

// AskStopReason blocks its calling thread until the dialog is answered, so this test needs three
// parts: a print thread that asks, a GUI thread that keeps handling events, and a timer that plays
// the user.
TEST_F(ProduceDbDialogs, StopReasonAskedFromAPrintThreadRunsOnTheGuiThread) {
    Sql("INSERT INTO StopReason (Reason) VALUES ('Paper out')");
    CCommandRegistry registry;
    const CDialogRegistryScope scope(&registry);
    RegisterProduceDbUi(registry);
    std::atomic<Qt::HANDLE> dialogThread{nullptr};
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The timer also fires before the dialog is up; the cast then gives null and the tick does
        // nothing.
        if (auto* dialog = qobject_cast<CStopReasonDlg*>(QApplication::activeModalWidget())) {
            dialogThread = QThread::currentThreadId();
            dialog->m_reason->setCurrentIndex(0);
            QTest::mouseClick(dialog->m_ok, Qt::LeftButton);
        }
    });
    // A zero interval fires on each turn of the event loop, including the nested loop of a modal
    // dialog, which is how the answer gets in while the dialog is open.
    answer.start(0);
    // -2 means no answer yet; it has to differ from -1, which a cancelled dialog gives, and from
    // every id.
    std::atomic<int> id{-2};
    std::thread printThread([&] {
        id = AskStopReason(*db);
        // Wakes the waiting loop below.
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    });
    // The GUI thread must handle events until the answer is there. Joining the thread first would
    // deadlock: the print thread would wait for a dialog that this thread could no longer run.
    while (id.load() == -2) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    printThread.join();
    // Done after the join, when the print thread can no longer ask, and before the registry is
    // destroyed.
    UnregisterProduceDbUi(registry);
    EXPECT_EQ(id.load(), 3);
    EXPECT_EQ(dialogThread.load(), QThread::currentThreadId());
}

TEST_F(ProduceDbDialogs, PasswordsAreCheckedExactlyAndChangedOnlyWhenTypedTwice) {
    CPasswordDlg check(*db);
    check.show();
    EXPECT_EQ(check.m_password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(check.m_password->maxLength(), 10);
    QTest::keyClicks(check.m_password, "QORFE");
    QTest::mouseClick(check.m_ok, Qt::LeftButton);
    EXPECT_TRUE(check.isVisible());
    check.m_password->setText("qorfe");
    QTest::mouseClick(check.m_ok, Qt::LeftButton);
    EXPECT_EQ(check.result(), QDialog::Accepted);

    CAdminPasswordSetDlg set(*db);
    set.show();
    set.m_old->setText("qorfe");
    set.m_new->setText("abc");
    set.m_again->setText("abd");
    QTest::mouseClick(set.m_ok, Qt::LeftButton);
    EXPECT_TRUE(set.isVisible());
    // The two new passwords differed, so the old one must still be valid.
    EXPECT_TRUE(db->CheckAdminPassword("qorfe"));
    set.m_again->setText("abc");
    QTest::mouseClick(set.m_ok, Qt::LeftButton);
    EXPECT_EQ(set.result(), QDialog::Accepted);
    EXPECT_TRUE(db->CheckAdminPassword("abc"));
    EXPECT_FALSE(db->CheckAdminPassword("qorfe"));
    // Exactly two messages in this order: one for the wrong password in the first dialog, one for
    // the mismatch in the second. The accepted attempts add none.
    EXPECT_EQ(Texts(), (std::vector<std::string>{LoadString(kStrIncorrectAdminPassword),
                                                 LoadString(kStrNewPasswordTwice)}));
}

// Jobs of two days, one without a material row and one by no operator.
class ProduceDbJobs : public ProduceDbDialogs {
protected:
    void SetUp() override {
        // Comes first because it creates the tables that the inserts below fill.
        ProduceDbDialogs::SetUp();
        // The comma and the quote in the print numbers exercise CSV quoting. Job 2 starts in the
        // last second of 2 March and ends on the 3rd, so it shows that a job belongs to the day it
        // started. Its NULLs check that a job without operator, material or reason is still
        // listed.
        Sql("INSERT INTO Operator (OperatorName) VALUES ('Anna');"
            "INSERT INTO Meterial (MeterialName) VALUES ('Silk');"
            "INSERT INTO PrintRecord (PrintNo, OperatorID, MeterialID, StopReasonID, StartTime,"
            " EndTime, PrintFiles, PrintArea, PrintCopys) VALUES"
            " ('A,1', 2, 1, 1, '2024-03-01 00:00:00', '2024-03-01 01:00:00', 'a.tif', 1.5, 2),"
            " ('B\"2', NULL, NULL, NULL, '2024-03-02 23:59:59', '2024-03-03 00:10:00', 'b.tif',"
            " 2.0, 1);"
            "INSERT INTO InkUsed (PrintID, InkID, ChannelNo, InkUsed) VALUES (1, 1, 0, 0.25),"
            " (1, 2, 1, 0.5), (2, 1, 0, 1.0)");
    }
};

TEST_F(ProduceDbJobs, RecordQueryListsShowsInksAndTotalsAndExports) {
    {
        // Logging off (as a new database has it): the window says no job is
        // being recorded and where to turn logging on; on, it says nothing.
        CRecordQueryDlg off(*db);
        off.show();
        EXPECT_TRUE(off.m_notKept->isVisible());
        EXPECT_EQ(off.m_notKept->text().toStdString(), LoadString(kStrRecordsNotKept));
        EXPECT_EQ(Sql("UPDATE OtherParam SET ProduceManage = 1"), "");
        // A second dialog is opened because the changed setting is expected in a newly opened
        // window.
        CRecordQueryDlg on(*db);
        on.show();
        EXPECT_FALSE(on.m_notKept->isVisible());
    }
    CRecordQueryDlg dialog(*db);
    dialog.show();
    EXPECT_EQ(dialog.m_operator->itemText(0), QString::fromStdString(LoadString(63045)));
    EXPECT_EQ(dialog.m_from->date(), QDate(2024, 3, 1));
    // The range ends at the last start date; job 2 ends on 3 March, which does not extend it.
    EXPECT_EQ(dialog.m_to->date(), QDate(2024, 3, 2));
    ASSERT_EQ(dialog.m_jobList->RowCount(), 2);

    const QRect first = dialog.m_jobList->visualRect(dialog.m_jobList->model()->index(0, 1));
    QTest::mouseClick(dialog.m_jobList->viewport(), Qt::LeftButton, {}, first.center());
    // Job 1 used two inks, one row each; the second is the 0.5 of channel 1.
    ASSERT_EQ(dialog.m_inkList->RowCount(), 2);
    EXPECT_EQ(dialog.m_inkList->CellText(1, 2), "0.50000");
    const QRect second = dialog.m_jobList->visualRect(dialog.m_jobList->model()->index(1, 1));
    // Control adds job 2 to the selection. With two jobs selected the ink list is emptied and the
    // text gives totals instead.
    QTest::mouseClick(dialog.m_jobList->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      second.center());
    EXPECT_EQ(dialog.m_inkList->RowCount(), 0);
    // The areas add up as 1.5 + 2.0 = 3.5; the two copies of job 1 do not multiply its area, which
    // would give 5.
    EXPECT_NE(dialog.m_jobText->text().indexOf("3.5"), -1)
        << dialog.m_jobText->text().toStdString();

    // One operator: the other job goes.
    dialog.m_operator->setCurrentIndex(dialog.m_operator->findText("Anna"));
    QTest::mouseClick(dialog.m_query, Qt::LeftButton);
    ASSERT_EQ(dialog.m_jobList->RowCount(), 1);
    dialog.OnExport(QString::fromStdString(folder.dir.path().string()));
    const auto anna = folder.dir.path() / "QueryResult_Anna_(20240301-20240302)_.csv";
    // Compared byte for byte: texts are quoted, times and numbers are not, and the line ends in
    // CRLF. The last number is the job's ink total, 0.25 + 0.5 = 0.7500.
    EXPECT_EQ(ReadBytes(anna),
              std::string(kProductionCsvHeader) + "\"Anna\",\"A,1\",\"Silk\",\"" +
                  LoadString(kStrJobFinished) +
                  "\",2024-03-01 00:00:00,2024-03-01 01:00:00,\"a.tif\",1.5000,0.7500\r\n");

    // Reset clears the operator filter, but the query has to be run again before job 2 is expected
    // back.
    QTest::mouseClick(dialog.m_reset, Qt::LeftButton);
    QTest::mouseClick(dialog.m_query, Qt::LeftButton);
    ASSERT_EQ(dialog.m_jobList->RowCount(), 2);
    dialog.OnExport(QString::fromStdString(folder.dir.path().string()));
    EXPECT_TRUE(std::filesystem::exists(folder.dir.path() /
                                        "QueryResult_All operators_(20240301-20240302)_.csv"));
}

// A database made in English, read under a Chinese interface: the list
// shows the seeded reason in that language, the export what is stored.
TEST_F(ProduceDbJobs, RecordQueryShowsTheSeededReasonInTheInterfacesLanguage) {
    // Read while English, the language this database was seeded in, is still set.
    const std::string stored = LoadString(kStrJobFinished);
    ASSERT_EQ(Sql("SELECT Reason FROM StopReason WHERE StopReasonID = 1"), stored + "\n");
    for (const Language language : {Language::SimplifiedChinese, Language::TraditionalChinese}) {
        SetLanguage(language);
        CRecordQueryDlg dialog(*db);
        dialog.show();
        ASSERT_EQ(dialog.m_jobList->RowCount(), 2);
        EXPECT_EQ(dialog.m_jobList->CellText(0, 4), LoadStringIn(kStrJobFinished, language));
        // Job 2 has no stop reason, and its cell stays empty rather than borrowing the seeded one.
        EXPECT_EQ(dialog.m_jobList->CellText(1, 4), "");
        dialog.OnExport(QString::fromStdString(folder.dir.path().string()));
    }
    SetLanguage(Language::English);
    // The file name carries the all-operators text of the language at export time, so it is looked
    // up in Traditional Chinese, the last pass, although English is set again.
    const std::string exported = ReadBytes(
        folder.dir.path() / ("QueryResult_" + LoadStringIn(63045, Language::TraditionalChinese) +
                             "_(20240301-20240302)_.csv"));
    EXPECT_NE(exported.find("\"" + stored + "\""), std::string::npos) << exported;
}

TEST_F(ProduceDbJobs, ExportTablesRemovesExactlyTheExportedJobs) {
    CExportTablesDlg dialog(*db);
    dialog.show();
    EXPECT_EQ(dialog.m_from->date(), QDate(2024, 3, 1));
    // An unwritable folder: a message and nothing deleted.
    dialog.m_folder->setText(QString::fromStdString((folder.dir.path() / "missing").string()));
    // Stays checked for both attempts, so the first one proves that a failed export deletes
    // nothing.
    dialog.m_deleteExported->setChecked(true);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(Sql("SELECT count(*) FROM PrintRecord"), "2\n");

    // Narrowed to one day, which leaves job 2 outside the export and therefore in the table.
    dialog.m_to->setDate(QDate(2024, 3, 1));
    dialog.m_folder->setText(QString::fromStdString(folder.dir.path().string()));
    QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
    EXPECT_EQ(dialog.m_lastExported, std::vector<std::int64_t>{1});
    EXPECT_EQ(Sql("SELECT group_concat(PrintID) FROM PrintRecord"), "2\n");
    // Ink rows go with their job: both rows of job 1 are gone and the single row of job 2 remains;
    // leftovers would read 1,1,2.
    EXPECT_EQ(Sql("SELECT group_concat(PrintID) FROM InkUsed"), "2\n");
    EXPECT_TRUE(std::filesystem::exists(folder.dir.path() / "20240301_20240301data.csv"));
    EXPECT_EQ(dialog.m_progress->value(), 100);
}

}  // namespace
