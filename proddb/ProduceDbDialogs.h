#pragma once
// The production database's dialogs as the engine reaches them: owned
// commands (platform/OwnedCommands.h) the database's dialogs register;
// without them (no user to ask) every dialog ends at once with Cancel and a
// stop reason is not given (-1).

class CProduceDB;

// Where production logging is off, the Print Job dialog and the record query
// say that jobs are not recorded and where an administrator turns it on.
constexpr int kStrRecordsNotKept = 66050;
// Where logging is on but the file cannot be used, the Print Job dialog says
// that the job's record waits beside it.
constexpr int kStrRecordsWait = 63053;

// Each runs with the database whose connection it works on.
using ProduceDbDialogCommand = int(CProduceDB& db);
// The database management, record query and export dialogs, modal over the
// active window; their results.
constexpr unsigned ID_OWNED_DB_PARAMETER = 19133;
constexpr unsigned ID_OWNED_DB_RECORD_QUERY = 19134;
constexpr unsigned ID_OWNED_DB_DATA_MANAGE = 19135;
// Asks why a job did not end normally, from any thread; the chosen
// StopReasonID, or -1 when the user gave none.
constexpr unsigned ID_OWNED_DB_STOP_REASON = 19136;

// The Stop Reason dialog on the database's connection (the caller's thread
// waits while the dialog runs on the GUI thread); -1 without a reason.
int AskStopReason(CProduceDB& db);
