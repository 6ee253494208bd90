#pragma once
// The production database: "data.db" in the program folder, created with its
// schema when missing, the production-management switch, the job records with
// their ink use, and the operator passwords (stored as salted hashes).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"
#include "proddb/AdoConnection.h"
#include "proddb/AdoRecordset.h"

class CProfile;
class IMessageSink;

// The production-management switch of the running program: 0 until start-up
// reads it, then changed only by the database management dialog.
extern std::atomic<int> g_produceManageOn;

// The copy of the switch kept beside the database file (data.db.switch),
// read when the file itself cannot be: a damaged file does not turn logging
// off. Nothing when there is no copy.
std::optional<int> ReadProduceManageCopy(const std::filesystem::path& dataFile);
// Writes the copy when it differs; a copy that cannot be written is left out.
void KeepProduceManageCopy(const std::filesystem::path& dataFile, int on);

// Gives the database's log files (-wal, -shm) that are read-only and this
// user's the database file's mode, while that is writable. They take the
// file's mode when they are made and stay while any connection is open:
// made while the file was read-only, they would keep every later connection
// from writing.
void MendLogModes(const std::filesystem::path& dataFile);

// String-table ids of the database layer.
constexpr int kStrFailAddJob = 63003;
constexpr int kStrFailAddInkUsage = 63004;
constexpr int kStrJobFinished = 63046;
constexpr int kStrSoftwareFailed = 63047;
constexpr int kStrIncorrectAdminPassword = 63048;
constexpr int kStrNewPasswordTwice = 63049;
constexpr int kStrDatabaseUnusable = 63051;
constexpr int kStrRecordsWaitInJournal = 63052;
constexpr int kStrRunRecordsNotKept = 67501;
constexpr int kStrJobKeptInJournal = 62305;
constexpr int kStrDatabaseDamaged = 62306;
constexpr int kStrDatabaseReadOnly = 62307;
constexpr int kStrJournalRecordsRefused = 66800;
constexpr int kStrJournalRefusedNotSetAside = 66820;
constexpr int kStrSeedPrefixShown = 64666;  // "Prefix", the seeded prefix in the window

// The stop reasons every database is made with, in this order (the texts of
// kStrJobFinished and kStrSoftwareFailed): a job that printed whole, and one
// that a failure ended.
constexpr int kStopReasonJobFinished = 1;
constexpr int kStopReasonSoftwareFailed = 2;

// The print-number prefix the database is seeded with, whatever the language.
inline constexpr const char* kSeedPrefix = "前缀";

// The texts the database is seeded with (the two stop reasons, made in the
// language running then, and the prefix) are data: they stay as stored, and
// only a window shows them in the running language. Any other text is shown
// as it is.
std::string SeededTextShown(std::string_view stored);
// The prefix to store for the text of an edit that showed SeededTextShown:
// the seed itself while its shown form is unchanged.
std::string PrefixToStore(std::string_view shown);

// The ink counter as the database takes a finished job's ink from it.
class IChannelInkSource {
public:
    virtual ~IChannelInkSource() = default;
    // Channel 0 to 9: the channel's ink id (-1: no ink) and its amount, which
    // is cleared as it is taken.
    virtual double TakeChannelInk(int channel, int& inkId) = 0;
};

// One row of the ink definitions: the ink id and its name in UTF-8.
struct InkDefinitionRow {
    std::int32_t inkId = 0;
    std::string name;
};

// Where the Ink table's rows come from; start-up installs one over the
// process's ink definitions.
class IInkDefinitionSource {
public:
    virtual ~IInkDefinitionSource() = default;
    virtual std::vector<InkDefinitionRow> InkDefinitions() const = 0;
};
void SetInkDefinitionSource(std::shared_ptr<const IInkDefinitionSource> source);
std::shared_ptr<const IInkDefinitionSource> GetInkDefinitionSource();

// Writes every definition row into Ink (rows of inks no longer defined stay).
void RefreshInkTable(CAdoConnection& connection);
// Adds the ink or renames it; FALSE when the database refuses the row.
BOOL SaveInkRow(CAdoConnection& connection, int inkId, std::string_view inkName);

// The text bound to "LIKE ? ESCAPE '\'" to find rows containing the text.
std::string LikeContains(std::string_view text);

// The characters of a text as the database's length() counts them, which is
// what the columns' width checks compare: a byte 0xC0 or above starts a
// character that takes the 0x80-0xBF bytes after it; every other byte, a
// stray 0x80-0xBF byte among them, is a character of its own. The count
// runs to the text's end, where length() stops at a NUL: a text holding one
// is never stored (the connection refuses it).
std::size_t StoredTextLength(std::string_view text);

// Passwords of the Operator table: salted Argon2id hashes.
constexpr int kMaxOperatorPasswordChars = 10;
// At most 10 characters; "" stores NULL. FALSE for a longer text or no such row.
BOOL SetOperatorPassword(CAdoConnection& connection, int operatorId, std::string_view password);
// The OperatorID of the operator with the name whose password is the text, or -1.
int CheckOperatorPassword(CAdoConnection& connection, std::string_view name,
                          std::string_view password);
std::string HashPassword(std::string_view password);
bool VerifyPassword(std::string_view hash, std::string_view password);

// The settings the database object reads (section "ProduceManage").
struct ProduceDbSettings {
    std::string databasePassword;  // held only: SQLite files carry none
    std::string adminName;
    std::string adminPassword;
    // How long a job record waits for other writers ("RecordTimeOut"): as
    // long as a print may take.
    long recordTimeoutSeconds = 120;
    static ProduceDbSettings Read(const CProfile& profile);
};

class CProduceDB {
public:
    static constexpr const char* kFileName = "data.db";

    // The process's profile, message sink and program folder.
    CProduceDB();
    // A null sink shows messages as the process does; an empty folder is the
    // program folder.
    CProduceDB(const CProfile& profile, IMessageSink* sink, std::filesystem::path programFolder);
    virtual ~CProduceDB();
    CProduceDB(const CProduceDB&) = delete;
    CProduceDB& operator=(const CProduceDB&) = delete;

    // Non-zero when the file was created (or found created by another object
    // at the same moment) and the connection is open.
    BOOL CreateDatabase();
    // 1 when OtherParam.ProduceManage is non-zero, else 0; when the file
    // cannot be read, what it said last (ReadProduceManageCopy), else 0.
    int IsProduceManageOn();

    void BeginPrintRecord(int materialId, std::string_view printNo, int operatorId);
    // Writes the job and its ink rows in one transaction. 0, 63004 (some ink
    // rows refused), 62305 (the database could not take the record: it was
    // kept in the journal beside the file, which the next open adds) or 63003
    // (a record the file can never take, or not even the journal could be
    // written). 0 too for a record kept in the journal of a file that could
    // not be opened, when the operator was told then that records wait there.
    // The counters are taken in every case. Runs on print threads: it shows
    // nothing of its own, only what opening the file again after it was
    // read-only has to say, through the sink.
    int EndPrintRecord(double printArea, std::string_view printFiles, std::string_view printParam,
                       IChannelInkSource* inkCounter, int stopReasonId, int printCopies);
    // PrintID of the record the last EndPrintRecord wrote, or -1.
    std::int64_t LastPrintId() const { return m_lastPrintId; }

    // The three management dialogs on this object's connection (see
    // proddb/ProduceDbDialogs.h); IDCANCEL without a GUI.
    int RunParameterDialog();
    int RunRecordQueryDialog();
    int RunDataManageDialog();

    double GetModulus();
    // InkID of the ink with the name, or -1.
    int GetInkId(std::string_view inkName);
    // Rewrites the file without free pages, in place on the open connection,
    // so other connections to the file never lose what they write.
    BOOL Compact();

    // The journal of job records the database could not take.
    std::filesystem::path JournalPath() const;

    BOOL SetOperatorPassword(int operatorId, std::string_view password);
    int CheckOperatorPassword(std::string_view name, std::string_view password);
    BOOL CheckAdminPassword(std::string_view password);

    const std::filesystem::path& DataFilePath() const { return m_dataFile; }
    const ProduceDbSettings& Settings() const { return m_settings; }

    // The open connection; recordsets of the dialogs and print paths bind to it.
    CAdoConnection m_connection;

private:
    enum class FileState { Empty, Ours, Unusable };

    void OpenOrCreate();
    BOOL OpenConnection();
    FileState Inspect();
    BOOL CreateSchema(const std::string& adminHash);
    void ReportUnusable();
    void ReportOnce(int causeId, const std::string& detail);
    // "cannot be used" with the cause, once a run for each what; with
    // logging on, and unless the cause says it, where the records wait.
    void SayUnusable(const std::string& what, const std::string& cause, bool sayRecordsWait);
    // Damaged pages or a file that cannot be written: said once, naming the file.
    bool CheckHealth();
    // Whether the file and its folder take records from this process now.
    bool Writable() const;
    struct JobRecord;
    // The job's rows without a transaction of their own.
    BOOL InsertJobRows(const JobRecord& job, bool& inkRefused, std::int64_t& printId);
    BOOL WriteJobRecord(const JobRecord& job, bool& inkRefused);
    static std::string JournalRecord(const JobRecord& job);
    static std::vector<JobRecord> ParseJournal(std::string_view text);
    bool KeepInJournal(const JobRecord& job);
    void ReplayJournal();
    // The marks in data.db of journal claims whose records are in the file.
    bool ClaimAdded(const std::string& name, bool& added);
    bool ForgetRemovedClaims(std::string_view claimPrefix);

    IMessageSink* m_sink = nullptr;
    std::filesystem::path m_programFolder;
    std::filesystem::path m_dataFile;
    ProduceDbSettings m_settings;
    int m_materialId = -1;
    std::string m_printNo;
    int m_operatorId = -1;
    COleDateTime m_startTime{0.0};
    COleDateTime m_endTime{0.0};
    double m_printArea = 0.0;
    std::string m_printFiles;
    std::string m_printParam;
    std::int64_t m_lastPrintId = -1;
    // The file or its folder cannot be written: job records go to the journal.
    bool m_readOnly = false;
    // The file could not be used with logging on: the operator was told that
    // the records wait in the journal.
    bool m_recordsWaitSaid = false;
};
