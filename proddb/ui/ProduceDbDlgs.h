#pragma once
// The production database's dialogs: Database management, Produce Record
// Query, Export Tables, Stop Reason, Password and Admin Password Set. Each
// works on the connection of the CProduceDB its caller made; the rules and
// queries are the engine's (proddb/ProductionAdmin.h, ProductionQuery.h,
// ProductionCsv.h).

#include "proddb/ui/AdminPasswordSetDlg.h"
#include "proddb/ui/DatabaseManageDlg.h"
#include "proddb/ui/ExportTablesDlg.h"
#include "proddb/ui/PasswordDlg.h"
#include "proddb/ui/RecordQueryDlg.h"
#include "proddb/ui/StopReasonDlg.h"

class CCommandRegistry;

// Registers the dialogs behind CProduceDB's Run...Dialog and AskStopReason
// as owned commands, and the view commands 20199 to 20201 (each on a
// database made for it).
void RegisterProduceDbUi(CCommandRegistry& registry);
void UnregisterProduceDbUi(CCommandRegistry& registry);
