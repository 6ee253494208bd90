#pragma once
// The production database's dialogs as the engine reaches them: the GUI
// installs an implementation; without one (no user to ask) every dialog
// ends at once with Cancel and a stop reason is not given (-1).

class CProduceDB;

// Where production logging is off, the Print Job dialog and the record query
// say that jobs are not recorded and where an administrator turns it on.
constexpr int kStrRecordsNotKept = 66050;

class IProduceDbDialogs {
public:
    virtual ~IProduceDbDialogs() = default;
    // The database management, record query and export dialogs, modal on
    // the database's connection; their results.
    virtual int RunParameterDialog(CProduceDB& db) = 0;
    virtual int RunRecordQueryDialog(CProduceDB& db) = 0;
    virtual int RunDataManageDialog(CProduceDB& db) = 0;
    // Asks why a job did not end normally, from any thread; the chosen
    // StopReasonID, or -1 when the user gave none.
    virtual int AskStopReason(CProduceDB& db) = 0;
};

// Not owned; null: no dialogs.
void SetProduceDbDialogs(IProduceDbDialogs* dialogs);
IProduceDbDialogs* GetProduceDbDialogs();

// The Stop Reason dialog on the database's connection (the caller's thread
// waits while the dialog runs on the GUI thread); -1 without a reason.
int AskStopReason(CProduceDB& db);
