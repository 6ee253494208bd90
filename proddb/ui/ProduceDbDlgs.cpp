/*
 * Connects the command registry to the database dialogs. Owned commands get the CProduceDB of
 * their caller and run a dialog on it, while the view commands make a database of their own that
 * lives until the command ends. UnregisterProduceDbUi takes back both kinds.
 */
#include "proddb/ui/ProduceDbDlgs.h"

#include <QApplication>
#include <QThread>

#include "platform/Messages.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProduceDbDialogs.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"

namespace {

constexpr unsigned ID_PARAMETER = 20199;
constexpr unsigned ID_RECORD_QUERY = 20200;
constexpr unsigned ID_DATA_MANAGE = 20201;

}  // namespace

namespace {

// Passes on whether the user confirmed. The two functions below return IDCANCEL however their
// dialog was closed.
int RunParameterDialog(CProduceDB& db) {
    CDatabaseManageDlg dialog(db, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int RunRecordQueryDialog(CProduceDB& db) {
    CRecordQueryDlg dialog(db, QApplication::activeWindow());
    dialog.exec();
    return IDCANCEL;
}

int RunDataManageDialog(CProduceDB& db) {
    CExportTablesDlg dialog(db, QApplication::activeWindow());
    dialog.exec();
    return IDCANCEL;
}

// Returns the m_nStopReasonID of the dialog, or -1 if there is no application object to show it
// with.
int AskStopReasonOnGuiThread(CProduceDB& db) {
    auto ask = [&db] {
        CStopReasonDlg dialog(db, nullptr);
        dialog.exec();
        return dialog.m_nStopReasonID;
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return -1;
    }
    // Already on the GUI thread, the dialog has to run directly: a blocking queued call to the
    // caller's own thread would deadlock.
    if (QThread::currentThread() == app->thread()) {
        return ask();
    }
    // The caller waits while the dialog runs on the GUI thread; its
    // connection is not used by anyone else meanwhile.
    int id = -1;
    // The call returns only after the lambda has run, so it can write to the local id by
    // reference.
    QMetaObject::invokeMethod(
        app, [&] { id = ask(); }, Qt::BlockingQueuedConnection);
    return id;
}

// The administrator password first; then the dialog.
void BehindPassword(int (CProduceDB::*run)()) {
    // Declared before the password dialog, which refers to it; the same database then serves the
    // dialog that follows.
    CProduceDB db;
    CPasswordDlg password(db, QApplication::activeWindow());
    if (password.exec() == QDialog::Accepted) {
        (db.*run)();
    }
}

}  // namespace

void RegisterProduceDbUi(CCommandRegistry& registry) {
    registry.SetOwnedCommand<ProduceDbDialogCommand>(ID_OWNED_DB_PARAMETER, RunParameterDialog);
    registry.SetOwnedCommand<ProduceDbDialogCommand>(ID_OWNED_DB_RECORD_QUERY,
                                                     RunRecordQueryDialog);
    registry.SetOwnedCommand<ProduceDbDialogCommand>(ID_OWNED_DB_DATA_MANAGE, RunDataManageDialog);
    registry.SetOwnedCommand<ProduceDbDialogCommand>(ID_OWNED_DB_STOP_REASON,
                                                     AskStopReasonOnGuiThread);
    SetDialogCommand(registry, ID_PARAMETER,
                     [] { BehindPassword(&CProduceDB::RunParameterDialog); });
    SetDialogCommand(registry, ID_RECORD_QUERY, [] {
        CProduceDB db;
        db.RunRecordQueryDialog();
    });
    SetDialogCommand(registry, ID_DATA_MANAGE,
                     [] { BehindPassword(&CProduceDB::RunDataManageDialog); });
}

void UnregisterProduceDbUi(CCommandRegistry& registry) {
    for (unsigned id : {ID_PARAMETER, ID_RECORD_QUERY, ID_DATA_MANAGE}) {
        registry.RemoveHandler(id);
    }
    // Owned commands are cleared by storing a null function, where the view commands above lose
    // their handler.
    for (unsigned id : {ID_OWNED_DB_PARAMETER, ID_OWNED_DB_RECORD_QUERY, ID_OWNED_DB_DATA_MANAGE,
                        ID_OWNED_DB_STOP_REASON}) {
        registry.SetOwnedCommand<ProduceDbDialogCommand>(id, nullptr);
    }
}
