/*
 * Reaches the production database's dialogs through commands looked up by id, so the database code
 * does not depend on the dialog code; where no command is registered, the caller gets a fixed
 * answer that means no choice was made.
 */
#include "proddb/ProduceDbDialogs.h"

#include "platform/Messages.h"
#include "platform/OwnedCommands.h"
#include "proddb/ProduceDB.h"

namespace {

// The registered dialog's answer, else the one of no user.
int Run(unsigned id, CProduceDB& db, int withoutDialog) {
    const auto* dialog = orv::FindOwnedCommand<ProduceDbDialogCommand>(id);
    return dialog != nullptr ? (*dialog)(db) : withoutDialog;
}

}  // namespace

int AskStopReason(CProduceDB& db) {
    return Run(ID_OWNED_DB_STOP_REASON, db, -1);
}

int CProduceDB::RunParameterDialog() {
    return Run(ID_OWNED_DB_PARAMETER, *this, IDCANCEL);
}

int CProduceDB::RunRecordQueryDialog() {
    return Run(ID_OWNED_DB_RECORD_QUERY, *this, IDCANCEL);
}

int CProduceDB::RunDataManageDialog() {
    return Run(ID_OWNED_DB_DATA_MANAGE, *this, IDCANCEL);
}
