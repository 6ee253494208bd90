#include "proddb/ProduceDbDialogs.h"

#include <atomic>

#include "platform/Messages.h"
#include "proddb/ProduceDB.h"

namespace {
std::atomic<IProduceDbDialogs*> g_dialogs{nullptr};
}  // namespace

void SetProduceDbDialogs(IProduceDbDialogs* dialogs) {
    g_dialogs.store(dialogs);
}

IProduceDbDialogs* GetProduceDbDialogs() {
    return g_dialogs.load();
}

int AskStopReason(CProduceDB& db) {
    IProduceDbDialogs* dialogs = GetProduceDbDialogs();
    return dialogs != nullptr ? dialogs->AskStopReason(db) : -1;
}

int CProduceDB::RunParameterDialog() {
    IProduceDbDialogs* dialogs = GetProduceDbDialogs();
    return dialogs != nullptr ? dialogs->RunParameterDialog(*this) : IDCANCEL;
}

int CProduceDB::RunRecordQueryDialog() {
    IProduceDbDialogs* dialogs = GetProduceDbDialogs();
    return dialogs != nullptr ? dialogs->RunRecordQueryDialog(*this) : IDCANCEL;
}

int CProduceDB::RunDataManageDialog() {
    IProduceDbDialogs* dialogs = GetProduceDbDialogs();
    return dialogs != nullptr ? dialogs->RunDataManageDialog(*this) : IDCANCEL;
}
