#include "proddb/ProduceDB.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/CLocale.h"
#include "platform/LockedFiles.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"

std::atomic<int> g_produceManageOn{0};

namespace {

std::mutex g_inkSourceMutex;
std::shared_ptr<const IInkDefinitionSource> g_inkSource;

// The schema, in creation order. Text compares without regard to case as the
// earlier database engine did; the length checks keep its column widths.
constexpr orv::SqlText kSchema[] = {
    "CREATE TABLE Operator ("
    "OperatorID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "OperatorName VARCHAR(10) COLLATE NOCASE CHECK (length(OperatorName) <= 10), "
    "Pass VARCHAR(255) COLLATE NOCASE CHECK (length(Pass) <= 255))",
    "CREATE TABLE Ink ("
    "InkID INTEGER PRIMARY KEY, "
    "InkName VARCHAR(255) COLLATE NOCASE CHECK (length(InkName) <= 255))",
    "CREATE TABLE StopReason ("
    "StopReasonID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "Reason VARCHAR(255) COLLATE NOCASE CHECK (length(Reason) <= 255))",
    "CREATE TABLE Meterial ("
    "MeterialID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "MeterialName VARCHAR(255) COLLATE NOCASE CHECK (length(MeterialName) <= 255))",
    "CREATE TABLE PrintRecord ("
    "PrintID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "MeterialID INTEGER REFERENCES Meterial (MeterialID), "
    "OperatorID INTEGER REFERENCES Operator (OperatorID), "
    "StartTime DATETIME, "
    "EndTime DATETIME, "
    "StopReasonID INTEGER REFERENCES StopReason (StopReasonID), "
    "PrintNo VARCHAR(255) COLLATE NOCASE CHECK (length(PrintNo) <= 255), "
    "PrintFiles TEXT COLLATE NOCASE, "
    "PrintArea FLOAT, "
    "PrintParam TEXT COLLATE NOCASE, "
    "PrintCopys INTEGER)",
    "CREATE TABLE InkUsed ("
    "PrintID INTEGER NOT NULL REFERENCES PrintRecord (PrintID), "
    "InkID INTEGER NOT NULL REFERENCES Ink (InkID), "
    "ChannelNo INTEGER NOT NULL, "
    "InkUsed FLOAT NOT NULL)",
    "CREATE TABLE OtherParam ("
    "PrinterPrefixion VARCHAR(255) COLLATE NOCASE CHECK (length(PrinterPrefixion) <= 255), "
    "CleanInk INTEGER, "
    "Modulus REAL, "
    "ProduceManage INTEGER)",
    "CREATE TABLE CommonPrintNo ("
    "ID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "PrintNo VARCHAR(255) COLLATE NOCASE CHECK (length(PrintNo) <= 255))",
    "CREATE INDEX InkUsed_PrintID ON InkUsed (PrintID)",
    "CREATE INDEX PrintRecord_StartTime ON PrintRecord (StartTime)",
};

// The widest print number the schema's check lets in, in characters: a
// record with a wider one is refused before it is ever kept for later.
constexpr std::size_t kPrintNoChars = 255;

// The schema's check and the width above are one rule: changing either
// alone stops the build.
static_assert(kPrintNoChars == 255 &&
              std::string_view(kSchema[4].c_str()).find("CHECK (length(PrintNo) <= 255)") !=
                  std::string_view::npos);

void Show(IMessageSink* sink, const std::string& text, unsigned type) {
    if (sink != nullptr) {
        sink->Show(text, LoadString(128), type);
    } else {
        ShowMessageBox(text, type);
    }
}

// A descriptor closed when it goes out of scope; closing it also drops the
// journal lock taken on it.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// Every dialog and print opens its own object on the file: the operator
// hears of each of a file's troubles once in a run.
bool FirstReport(const std::filesystem::path& file, const std::string& what) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> reported;
    std::lock_guard lock(mutex);
    return reported.insert({file.string(), what}).second;
}

std::filesystem::path SwitchCopyPath(const std::filesystem::path& dataFile) {
    std::filesystem::path copy = dataFile;
    copy += ".switch";
    return copy;
}

constexpr std::string_view kSwitchCopyKey = "ProduceManage=";

}  // namespace

void SetInkDefinitionSource(std::shared_ptr<const IInkDefinitionSource> source) {
    std::lock_guard lock(g_inkSourceMutex);
    g_inkSource = std::move(source);
}

std::shared_ptr<const IInkDefinitionSource> GetInkDefinitionSource() {
    std::lock_guard lock(g_inkSourceMutex);
    return g_inkSource;
}

BOOL SaveInkRow(CAdoConnection& connection, int inkId, std::string_view inkName) {
    return connection.Execute(
        "INSERT INTO Ink (InkID, InkName) VALUES (?, ?) "
        "ON CONFLICT (InkID) DO UPDATE SET InkName = excluded.InkName",
        {inkId, CVariant(inkName)});
}

void RefreshInkTable(CAdoConnection& connection) {
    const auto source = GetInkDefinitionSource();
    if (!source) {
        return;
    }
    for (const InkDefinitionRow& row : source->InkDefinitions()) {
        SaveInkRow(connection, row.inkId, row.name);
    }
}

std::size_t StoredTextLength(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead >= 0xC0) {
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
                ++i;
            }
        }
    }
    return n;
}

std::string LikeContains(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

std::string HashPassword(std::string_view password) {
    if (sodium_init() < 0) {
        return {};
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {};
    }
    return hash;
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
    if (sodium_init() < 0 || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    const std::string copy(hash);
    return crypto_pwhash_str_verify(copy.c_str(), password.data(), password.size()) == 0;
}

BOOL SetOperatorPassword(CAdoConnection& connection, int operatorId, std::string_view password) {
    if (StoredTextLength(password) > kMaxOperatorPasswordChars) {
        return 0;
    }
    CVariant value(nullptr);
    if (!password.empty()) {
        std::string hash = HashPassword(password);
        if (hash.empty()) {
            return 0;  // never store an empty value: it would read as no password
        }
        value = CVariant(hash);
    }
    if (!connection.Execute("UPDATE Operator SET Pass = ? WHERE OperatorID = ?",
                            {value, operatorId})) {
        return 0;
    }
    return connection.RowsAffected() == 1 ? 1 : 0;
}

int CheckOperatorPassword(CAdoConnection& connection, std::string_view name,
                          std::string_view password) {
    if (StoredTextLength(password) > kMaxOperatorPasswordChars) {
        return -1;
    }
    CAdoRecordset rs(&connection);
    if (!rs.Open("SELECT OperatorID, Pass FROM Operator WHERE OperatorName = ? ORDER BY OperatorID",
                 {CVariant::Text(VT_BSTR, std::string(name))}, adCmdText, adOpenStatic,
                 adLockReadOnly)) {
        return -1;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        int id = -1;
        CVariant pass;
        if (!rs.GetCollectInt("OperatorID", id) || !rs.GetCollect("Pass", pass)) {
            continue;
        }
        bool match = false;
        bool rehash = false;
        if (pass.vt == VT_NULL) {
            match = password.empty();
        } else if (pass.vt == VT_BSTR && !password.empty()) {
            match = VerifyPassword(pass.strVal, password);
            rehash = match && crypto_pwhash_str_needs_rehash(
                                  pass.strVal.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                  crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
        }
        if (match) {
            if (rehash) {
                SetOperatorPassword(connection, id, password);
            }
            return id;
        }
    }
    return -1;
}

std::string SeededTextShown(std::string_view stored) {
    if (stored == kSeedPrefix) {
        return LoadString(kStrSeedPrefixShown);
    }
    for (const int id : {kStrJobFinished, kStrSoftwareFailed}) {
        for (const Language language :
             {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese}) {
            if (stored == LoadStringIn(id, language)) {
                return LoadString(id);
            }
        }
    }
    return std::string(stored);
}

std::string PrefixToStore(std::string_view shown) {
    return shown == SeededTextShown(kSeedPrefix) ? kSeedPrefix : std::string(shown);
}

ProduceDbSettings ProduceDbSettings::Read(const CProfile& profile) {
    ProduceDbSettings s;
    s.databasePassword =
        profile.GetProfileString("ProduceManage", "DatabasePassword", "3071958246602817395");
    s.adminName = profile.GetProfileString("ProduceManage", "AdminName", "qorfe");
    s.adminPassword = profile.GetProfileString("ProduceManage", "AdminPassword", "qorfe");
    s.recordTimeoutSeconds =
        std::clamp(profile.GetProfileInt("ProduceManage", "RecordTimeOut", 120), 1, 3600);
    return s;
}

CProduceDB::CProduceDB() : CProduceDB(*AppProfile(), nullptr, {}) {}

CProduceDB::CProduceDB(const CProfile& profile, IMessageSink* sink,
                       std::filesystem::path programFolder)
    : m_sink(sink),
      m_programFolder(programFolder.empty() ? orv::ProgramFolder() : std::move(programFolder)),
      m_settings(ProduceDbSettings::Read(profile)) {
    m_dataFile = m_programFolder / kFileName;
    m_connection.SetMessageSink(m_sink);
    OpenOrCreate();
}

CProduceDB::~CProduceDB() = default;

std::optional<int> ReadProduceManageCopy(const std::filesystem::path& dataFile) {
    // Only a small regular file of the program's making is read: a link is
    // not followed, a pipe is not waited on, a device is not read without
    // end, and a name for the database's own files is not opened at all.
    constexpr std::size_t kLimit = 4096;
    const int fd = orv::OpenNamedFile(SwitchCopyPath(dataFile),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0,
                                      nullptr, true);
    const FileHandle copy(fd);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > kLimit) {
        return std::nullopt;
    }
    char bytes[kLimit];
    std::size_t got = 0;
    while (got < kLimit) {
        const ssize_t n = ::read(fd, bytes + got, kLimit - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    const std::string_view text(bytes, got);
    const std::string_view line = text.substr(0, text.find('\n'));
    if (line.rfind(kSwitchCopyKey, 0) != 0 || line.size() != kSwitchCopyKey.size() + 1) {
        return std::nullopt;
    }
    const char value = line.back();
    if (value != '0' && value != '1') {
        return std::nullopt;
    }
    return value - '0';
}

void KeepProduceManageCopy(const std::filesystem::path& dataFile, int on) {
    const int value = on != 0 ? 1 : 0;
    if (ReadProduceManageCopy(dataFile) == value) {
        return;
    }
    // The copy keeps its own mode; one made anew, or put in the place of a
    // link, is as private as the database file.
    const std::filesystem::path copy = SwitchCopyPath(dataFile);
    struct stat st {};
    const mode_t mode =
        ::lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0600;
    try {
        orv::WriteFileAtomic(
            copy, std::string(kSwitchCopyKey) + static_cast<char>('0' + value) + "\n", mode);
    } catch (const CFileException&) {
        // Without the copy a file that cannot be read later reads as off, as before.
    }
}

void CProduceDB::SayUnusable(const std::string& what, const std::string& cause,
                             bool sayRecordsWait) {
    // The switch lives in the file, which cannot be read: its copy says
    // whether this run records jobs, which then wait in the journal.
    const std::optional<int> copy = ReadProduceManageCopy(m_dataFile);
    m_recordsWaitSaid = sayRecordsWait && copy == 1;
    if (!FirstReport(m_dataFile, what)) {
        return;
    }
    // The message ends the cause's sentence itself.
    std::string sentence = cause;
    while (!sentence.empty() && (sentence.back() == ' ' || sentence.back() == '.')) {
        sentence.pop_back();
    }
    if (sentence.ends_with("\xE3\x80\x82")) {  // the Chinese full stop
        sentence.resize(sentence.size() - 3);
    }
    std::string text = orv::FormatC(LoadString(kStrDatabaseUnusable).c_str(),
                                    m_dataFile.string().c_str(), sentence.c_str());
    if (m_recordsWaitSaid) {
        text += " " + orv::FormatC(LoadString(kStrRecordsWaitInJournal).c_str(),
                                   JournalPath().string().c_str());
    } else if (sayRecordsWait && !copy) {
        // Nothing says whether logging is on: this run takes it as off.
        text += " " + orv::FormatC(LoadString(kStrRunRecordsNotKept).c_str(),
                                   SwitchCopyPath(m_dataFile).string().c_str());
    }
    Show(m_sink, text, MB_OK | MB_ICONERROR);
}

void CProduceDB::ReportUnusable() {
    const CAdoError* e = m_connection.GetError(0);
    const std::string cause = e != nullptr ? e->description : std::string();
    SayUnusable(cause, cause, true);
}

BOOL CProduceDB::OpenConnection() {
    // A new file gets its permissions here: SQLite itself never creates it,
    // and the log files it adds take the same mode.
    const int fd = ::open(m_dataFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        m_connection.NoteError(orv::ErrnoText(errno), SQLITE_CANTOPEN);
        return 0;
    }
    return m_connection.OpenAccess(m_dataFile, m_settings.databasePassword);
}

CProduceDB::FileState CProduceDB::Inspect() {
    CAdoRecordset rs(&m_connection);
    if (!rs.Open("SELECT (SELECT count(*) FROM sqlite_schema), "
                 "(SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                 "('Operator', 'Ink', 'StopReason', 'Meterial', 'PrintRecord', 'InkUsed', "
                 "'OtherParam', 'CommonPrintNo')), "
                 "(SELECT user_version FROM pragma_user_version)",
                 adCmdText, adOpenStatic, adLockReadOnly)) {
        return FileState::Unusable;
    }
    int objects = 0, tables = 0, version = 0;
    rs.GetCollectInt(0L, objects);
    rs.GetCollectInt(1L, tables);
    rs.GetCollectInt(2L, version);
    if (objects == 0 && version == 0) {
        return FileState::Empty;
    }
    if (version == 1 && tables == 8) {
        return FileState::Ours;
    }
    m_connection.NoteError(version > 1 ? orv::FormatC("The file was written by a newer version "
                                                      "of the program (schema %d).",
                                                      version)
                                       : std::string("The file is not a production database."),
                           SQLITE_NOTADB);
    return FileState::Unusable;
}

void CProduceDB::ReportOnce(int causeId, const std::string& detail) {
    // A file that cannot be written says itself where its records wait.
    SayUnusable(std::to_string(causeId), orv::FormatC(LoadString(causeId).c_str(), detail.c_str()),
                causeId != kStrDatabaseReadOnly);
}

bool CProduceDB::CheckHealth() {
    CAdoRecordset rs(&m_connection);
    std::string verdict;
    if (!rs.Open("SELECT quick_check FROM pragma_quick_check", adCmdText, adOpenStatic,
                 adLockReadOnly)) {
        const CAdoError* e = m_connection.GetError(0);
        verdict = e != nullptr ? e->description : std::string("quick_check");
    } else if (!rs.IsEOF()) {
        CVariant v;
        rs.GetCollect(0L, v);
        verdict = v.vt == VT_BSTR ? v.strVal : std::string();
    }
    if (verdict != "ok") {
        m_connection.Close();
        // The check lists every damaged page: the box says the first, the
        // log keeps them all.
        const std::size_t lineEnd = verdict.find('\n');
        if (lineEnd != std::string::npos) {
            std::fprintf(stderr, "%s: %s\n", m_dataFile.c_str(), verdict.c_str());
            verdict.resize(lineEnd);
        }
        ReportOnce(kStrDatabaseDamaged, verdict);
        return false;
    }
    m_readOnly = !Writable();
    if (m_readOnly) {
        ReportOnce(kStrDatabaseReadOnly, JournalPath().string());
        return false;
    }
    return true;
}

bool CProduceDB::Writable() const {
    // Root is not stopped by the mode, but the file's owner marked it read-only.
    struct stat st {};
    const std::filesystem::path folder = m_dataFile.parent_path();
    return ::stat(m_dataFile.c_str(), &st) == 0 && (st.st_mode & 0222) != 0 &&
           ::access(m_dataFile.c_str(), W_OK) == 0 &&
           ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

void MendLogModes(const std::filesystem::path& dataFile) {
    struct stat db {};
    if (::stat(dataFile.c_str(), &db) != 0 || (db.st_mode & 0222) == 0) {
        return;
    }
    // The connections of this process hold their locks on these files, and
    // closing a descriptor opened on one would drop them all: each is looked
    // at and changed through a path-only descriptor, whose closing drops
    // none, so the file changed is the file looked at, whatever the name
    // comes to mean in between.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path log = dataFile;
        log += suffix;
        const FileHandle file(::open(log.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (file.get() >= 0 && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && (st.st_mode & 0222) == 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(file.get());
            const int mended = ::chmod(self.c_str(), db.st_mode & 0777);
            static_cast<void>(mended);  // unmended, a connection works as it did before
        }
    }
}

void CProduceDB::OpenOrCreate() {
    if (Writable()) {
        MendLogModes(m_dataFile);
    }
    if (!OpenConnection()) {
        ReportUnusable();
        return;
    }
    switch (Inspect()) {
        case FileState::Ours:
            if (!m_connection.UseWriteAheadLog()) {
                m_connection.Close();
                ReportUnusable();
                return;
            }
            if (CheckHealth()) {
                ReplayJournal();
            }
            return;
        case FileState::Empty:
            if (CreateDatabase()) {
                ReplayJournal();
            }
            return;
        case FileState::Unusable: {
            const std::vector<CAdoError> errors = m_connection.GetErrors();
            m_connection.Close();
            if (!errors.empty()) {
                m_connection.NoteError(errors.front().description,
                                       static_cast<int>(errors.front().nativeError));
            }
            ReportUnusable();
            return;
        }
    }
}

BOOL CProduceDB::CreateSchema(const std::string& adminHash) {
    if (adminHash.empty() && !m_settings.adminPassword.empty()) {
        m_connection.NoteError("The administrator password cannot be hashed.", SQLITE_NOMEM);
        return 0;
    }
    for (const orv::SqlText& sql : kSchema) {
        if (!m_connection.Execute(sql)) {
            return 0;
        }
    }
    return m_connection.Execute("INSERT INTO Operator (OperatorName, Pass) VALUES (?, ?)",
                                {CVariant(m_settings.adminName), CVariant(adminHash)}) &&
           m_connection.Execute("INSERT INTO StopReason (Reason) VALUES (?)",
                                {CVariant(LoadString(kStrJobFinished))}) &&
           m_connection.Execute("INSERT INTO StopReason (Reason) VALUES (?)",
                                {CVariant(LoadString(kStrSoftwareFailed))}) &&
           m_connection.Execute(
               "INSERT INTO OtherParam (PrinterPrefixion, CleanInk, Modulus, "
               "ProduceManage) VALUES (?, 0, 30.0, 0)",
               {CVariant(kSeedPrefix)}) &&
           (RefreshInkTable(m_connection), true) && m_connection.Execute("PRAGMA user_version = 1");
}

BOOL CProduceDB::CreateDatabase() {
    if (!m_connection.IsOpen() && !OpenConnection()) {
        ReportUnusable();
        return 0;
    }
    // Nothing is written to a file that is not ours or empty.
    const FileState found = Inspect();
    // The administrator's password is hashed before the write lock is taken:
    // the hash takes long on purpose, and another object starting meanwhile
    // would wait for it under the lock until its busy time-out runs out.
    const std::string adminHash =
        found == FileState::Empty ? HashPassword(m_settings.adminPassword) : std::string();
    if (found == FileState::Unusable || !m_connection.UseWriteAheadLog() ||
        m_connection.BeginTrans() < 0) {
        m_connection.Close();
        ReportUnusable();
        return 0;
    }
    // Checked again under the write lock: another object may have created
    // the file since this one looked.
    const FileState state = Inspect();
    BOOL ok = state == FileState::Ours ||
              (state == FileState::Empty &&
               CreateSchema(found == FileState::Empty ? adminHash
                                                      : HashPassword(m_settings.adminPassword)));
    if (ok) {
        ok = m_connection.CommitTrans();
    }
    if (!ok) {
        const std::vector<CAdoError> errors = m_connection.GetErrors();
        m_connection.RollbackTrans();
        m_connection.Close();
        if (!errors.empty()) {
            m_connection.NoteError(errors.front().description,
                                   static_cast<int>(errors.front().nativeError));
        }
        ReportUnusable();
        return 0;
    }
    return 1;
}

int CProduceDB::IsProduceManageOn() {
    CAdoRecordset rs(&m_connection);
    if (!m_connection.IsOpen() || !rs.Open("SELECT * FROM OtherParam")) {
        // Not off: unknown. The switch is what the file said last.
        return ReadProduceManageCopy(m_dataFile).value_or(0);
    }
    int on = 0;
    if (rs.MoveFirst() && rs.GetCollectInt("ProduceManage", on)) {
        on = on != 0 ? 1 : 0;
    }
    KeepProduceManageCopy(m_dataFile, on);
    return on;
}

void CProduceDB::BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) {
    m_startTime = COleDateTime::GetCurrentTime();
    m_materialId = materialId;
    m_printNo.assign(printNo);
    m_operatorId = operatorId;
}

struct CProduceDB::JobRecord {
    struct Ink {
        int inkId = -1;
        int channel = 0;
        double amount = 0;
    };
    int materialId = -1;
    int operatorId = -1;
    double startTime = 0;
    double endTime = 0;
    int stopReasonId = -1;
    std::string printNo;
    std::string printFiles;
    double printArea = 0;
    std::string printParam;
    int printCopies = 0;
    std::vector<Ink> inks;
};

namespace {

// One job a line: tab-separated fields with tabs, line breaks and
// backslashes escaped, so any text the job carries reads back as it was.
std::string EscapeField(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string UnescapeField(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

constexpr std::string_view kJournalTitle = "ORVANE JOB JOURNAL 1";

}  // namespace

std::filesystem::path CProduceDB::JournalPath() const {
    std::filesystem::path p = m_dataFile;
    p += ".pending";
    return p;
}

BOOL CProduceDB::InsertJobRows(const JobRecord& job, bool& inkRefused, std::int64_t& printId) {
    inkRefused = false;
    // Ids that name no row (a cancelled Stop Reason choice gives -1) are
    // stored as NULL instead of losing the record.
    const CVariant values[] = {job.materialId,
                               job.operatorId,
                               CVariant(COleDateTime(job.startTime)),
                               CVariant(COleDateTime(job.endTime)),
                               job.stopReasonId,
                               CVariant(job.printNo),
                               CVariant(job.printFiles),
                               job.printArea,
                               CVariant(job.printParam),
                               job.printCopies};
    if (!m_connection.Execute(
            "INSERT INTO PrintRecord (MeterialID, OperatorID, StartTime, EndTime, StopReasonID, "
            "PrintNo, PrintFiles, PrintArea, PrintParam, PrintCopys) VALUES ("
            "(SELECT MeterialID FROM Meterial WHERE MeterialID = ?), "
            "(SELECT OperatorID FROM Operator WHERE OperatorID = ?), ?, ?, "
            "(SELECT StopReasonID FROM StopReason WHERE StopReasonID = ?), ?, ?, ?, ?, ?)",
            values)) {
        return 0;
    }
    printId = m_connection.LastInsertRowId();
    for (const JobRecord::Ink& ink : job.inks) {
        const CVariant row[] = {CVariant::Of(VT_I8, printId), ink.inkId, ink.channel, ink.amount};
        if (!m_connection.Execute(
                "INSERT INTO InkUsed (PrintID, InkID, ChannelNo, InkUsed) VALUES (?, ?, ?, ?)",
                row)) {
            inkRefused = true;
        }
    }
    return 1;
}

BOOL CProduceDB::WriteJobRecord(const JobRecord& job, bool& inkRefused) {
    inkRefused = false;
    if (!m_connection.IsOpen() || m_readOnly || m_connection.BeginTrans() < 0) {
        return 0;
    }
    std::int64_t printId = -1;
    if (!InsertJobRows(job, inkRefused, printId)) {
        m_connection.RollbackTrans();
        return 0;
    }
    if (!m_connection.CommitTrans()) {
        m_connection.RollbackTrans();
        return 0;
    }
    m_lastPrintId = printId;
    return 1;
}

namespace {

bool LockFile(int fd, int how) {
    while (::flock(fd, how) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The locked descriptor still names the file at the path: a replay that
// claimed the journal meanwhile renamed it away, and what is written to it
// then would never be read.
bool StillNamed(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool WriteAllAt(int fd, std::string_view data, off_t offset) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

// Opens the file at the path with the lock every writer and replay of the
// journal takes; an empty handle when it is missing (errno ENOENT) or cannot
// be opened.
FileHandle OpenLocked(const std::filesystem::path& path, int flags) {
    for (;;) {
        FileHandle fd(::open(path.c_str(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 || !LockFile(fd.get(), LOCK_EX)) {
            return FileHandle();
        }
        if (StillNamed(fd.get(), path)) {
            return fd;
        }
    }
}

// Appends whole records to the file whose lock the caller holds: the first
// writer gives the file its title, a record left cut short by an earlier
// failure is ended first, and a failed write is taken back so the next record
// starts on a line of its own. 0, or the errno of what failed.
int AppendToLocked(int fd, std::string_view records) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    std::string text;
    if (st.st_size == 0) {
        text = std::string(kJournalTitle) + "\n";
    } else {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) != 1) {
            return EIO;
        }
        if (last != '\n') {
            text = "\n";
        }
    }
    text.append(records);
    errno = EIO;
    if (!WriteAllAt(fd, text, st.st_size) || ::fdatasync(fd) != 0) {
        const int cause = errno;
        const int failed = ::ftruncate(fd, st.st_size);
        static_cast<void>(failed);
        return cause;
    }
    return 0;
}

bool AppendLocked(const std::filesystem::path& path, std::string_view records) {
    const FileHandle fd = OpenLocked(path, O_CREAT);
    return fd.get() >= 0 && AppendToLocked(fd.get(), records) == 0;
}

// The whole file through the descriptor its reader holds: the name may
// meanwhile stand for another file.
bool ReadAllFrom(int fd, std::string& text) {
    text.clear();
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

// A claim is the journal renamed to its name, this mark and 32 random hex
// digits, so that no two replays anywhere pick one name: pids are reused on
// a host, and in a container every process may be pid 1. Earlier versions
// named claims after the pid and a count.
constexpr std::string_view kClaimMark = ".claim-";
constexpr std::size_t kClaimDigits = 32;

bool RandomClaimName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kClaimDigits || name.rfind(prefix, 0) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Renames the file to a claim name of its own. Never onto an existing name:
// the claim replaced that way would lose its records, and both replays would
// read the one left.
bool RenameToClaim(const std::filesystem::path& from, const std::filesystem::path& journal,
                   std::filesystem::path& claimed) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char bytes[kClaimDigits / 2];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        std::string name = journal.filename().string() + std::string(kClaimMark);
        for (unsigned char b : bytes) {
            name += "0123456789abcdef"[b >> 4];
            name += "0123456789abcdef"[b & 15];
        }
        claimed = journal.parent_path() / name;
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, claimed.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Appends each claim's refused records, closed by a line that names the
// claim, except a claim's whose line is there already: a replay ended before
// its commit set the same records aside, and they are set aside once.
int SetAsideRefused(const std::filesystem::path& file,
                    const std::vector<std::pair<std::string, std::string>>& byClaim) {
    errno = EIO;
    const FileHandle fd = OpenLocked(file, O_CREAT);
    std::string held;
    if (fd.get() < 0 || !ReadAllFrom(fd.get(), held)) {
        return errno;
    }
    std::string records;
    for (const auto& [claim, text] : byClaim) {
        const std::string end = "C\t" + claim + "\n";
        if (held.find("\n" + end) == std::string::npos) {
            records += text + end;
        }
    }
    return records.empty() ? 0 : AppendToLocked(fd.get(), records);
}

// A claim this replay holds: locked until the replay ends, and read through
// its descriptor, since its name may meanwhile stand for another file.
struct HeldClaim {
    FileHandle fd;
    std::filesystem::path path;
    std::string name;
    std::string text;
};

// Claims the journal by renaming it under its lock: writers after that start
// a new one, and no other replay reads it. A claim stays locked until its
// records are in the file; one whose lock nobody holds was left by a replay
// that ended early and is taken over. None when a claim cannot be read: all
// are left for the next open.
std::vector<HeldClaim> TakeClaims(const std::filesystem::path& journal,
                                  std::string_view claimPrefix) {
    std::vector<HeldClaim> claims;
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(journal.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(claimPrefix, 0) == 0) {
            found.push_back(entry.path());
        }
    }
    for (const std::filesystem::path& p : found) {
        FileHandle fd(::open(p.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0 || !LockFile(fd.get(), LOCK_EX | LOCK_NB) || !StillNamed(fd.get(), p)) {
            continue;
        }
        // A claim named by an earlier version gets a name of its own first:
        // its name is what marks its records as added.
        std::filesystem::path named = p;
        if (RandomClaimName(p.filename().string(), claimPrefix) ||
            RenameToClaim(p, journal, named)) {
            claims.push_back({std::move(fd), named, {}, {}});
        }
    }
    if (FileHandle fd = OpenLocked(journal, 0); fd.get() >= 0) {
        std::filesystem::path claimed;
        if (RenameToClaim(journal, journal, claimed)) {
            claims.push_back({std::move(fd), claimed, {}, {}});
        }
    }
    for (HeldClaim& claim : claims) {
        claim.name = claim.path.filename().string();
        if (!ReadAllFrom(claim.fd.get(), claim.text)) {
            return {};
        }
    }
    return claims;
}

bool HoldsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The database cannot take a record now, but will later: the record waits in
// the journal. Any other failure would repeat at every replay.
bool PassingFailure(const CAdoError* error) {
    if (error == nullptr) {
        return true;
    }
    switch (error->nativeError & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_NOMEM:
        case SQLITE_INTERRUPT:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string CProduceDB::JournalRecord(const JobRecord& job) {
    std::string text = orv::FormatC("J\t%d\t%d\t%.17g\t%.17g\t%d\t", job.materialId, job.operatorId,
                                    job.startTime, job.endTime, job.stopReasonId);
    text += EscapeField(job.printNo) + "\t" + EscapeField(job.printFiles) + "\t";
    text += orv::FormatC("%.17g\t", job.printArea);
    text += EscapeField(job.printParam) + orv::FormatC("\t%d\n", job.printCopies);
    for (const JobRecord::Ink& ink : job.inks) {
        text += orv::FormatC("I\t%d\t%d\t%.17g\n", ink.inkId, ink.channel, ink.amount);
    }
    text += "E\n";
    return text;
}

bool CProduceDB::KeepInJournal(const JobRecord& job) {
    // Several processes keep records at once: each appends under the lock,
    // so a record acknowledged here is never overwritten by another.
    return AppendLocked(JournalPath(), JournalRecord(job));
}

std::vector<CProduceDB::JobRecord> CProduceDB::ParseJournal(std::string_view text) {
    std::vector<JobRecord> jobs;
    if (text.rfind(kJournalTitle, 0) != 0) {
        return jobs;
    }
    JobRecord job;
    bool open = false;
    std::size_t pos = text.find('\n');
    while (pos != std::string::npos && pos + 1 < text.size()) {
        const std::size_t end = text.find('\n', pos + 1);
        if (end == std::string::npos) {
            break;  // a last line cut short: that job was never acknowledged
        }
        const std::vector<std::string_view> f = SplitTabs(text.substr(pos + 1, end - pos - 1));
        pos = end;
        if (f[0] == "J" && f.size() == 11) {
            job = JobRecord{};
            job.materialId = std::atoi(std::string(f[1]).c_str());
            job.operatorId = std::atoi(std::string(f[2]).c_str());
            job.startTime = orv::AtofC(std::string(f[3]));
            job.endTime = orv::AtofC(std::string(f[4]));
            job.stopReasonId = std::atoi(std::string(f[5]).c_str());
            job.printNo = UnescapeField(f[6]);
            job.printFiles = UnescapeField(f[7]);
            job.printArea = orv::AtofC(std::string(f[8]));
            job.printParam = UnescapeField(f[9]);
            job.printCopies = std::atoi(std::string(f[10]).c_str());
            open = true;
        } else if (f[0] == "I" && f.size() == 4 && open) {
            job.inks.push_back({std::atoi(std::string(f[1]).c_str()),
                                std::atoi(std::string(f[2]).c_str()),
                                orv::AtofC(std::string(f[3]))});
        } else if (f[0] == "E" && open) {
            jobs.push_back(job);
            open = false;
        } else {
            open = false;  // a record broken off: none of it is added
        }
    }
    return jobs;
}

bool CProduceDB::ClaimAdded(const std::string& name, bool& added) {
    CAdoRecordset rs(&m_connection);
    if (!rs.Open("SELECT Claim FROM JournalClaim WHERE Claim = ?", {CVariant(name)}, adCmdText,
                 adOpenStatic, adLockReadOnly)) {
        return false;
    }
    added = !rs.IsEOF();
    return true;
}

bool CProduceDB::ForgetRemovedClaims(std::string_view claimPrefix) {
    // A removed claim's name never comes back, so its mark has done its work.
    CAdoRecordset rs(&m_connection);
    if (!rs.Open("SELECT Claim FROM JournalClaim", adCmdText, adOpenStatic, adLockReadOnly)) {
        return false;
    }
    const std::filesystem::path folder = JournalPath().parent_path();
    std::vector<std::string> removed;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        CVariant name;
        if (!rs.GetCollect(0L, name) || name.vt != VT_BSTR ||
            !RandomClaimName(name.strVal, claimPrefix)) {
            continue;
        }
        struct stat st {};
        if (::lstat((folder / name.strVal).c_str(), &st) != 0 && errno == ENOENT) {
            removed.push_back(name.strVal);
        }
    }
    return std::all_of(removed.begin(), removed.end(), [this](const std::string& name) {
        return m_connection.Execute("DELETE FROM JournalClaim WHERE Claim = ?", {CVariant(name)});
    });
}

void CProduceDB::ReplayJournal() {
    if (!m_connection.IsOpen() || m_readOnly) {
        return;
    }
    const std::filesystem::path journal = JournalPath();
    const std::string claimPrefix = journal.filename().string() + std::string(kClaimMark);
    const std::vector<HeldClaim> claims = TakeClaims(journal, claimPrefix);
    if (claims.empty()) {
        return;
    }
    // All or nothing, and once: a claim is marked as added in the transaction
    // that adds its records, so one left behind by a replay that ended after
    // its commit is removed without being added again. Records the file
    // takes later stay claimed and are added by the next open.
    if (m_connection.BeginTrans() < 0) {
        return;
    }
    if (!m_connection.Execute("CREATE TABLE IF NOT EXISTS JournalClaim (Claim TEXT PRIMARY KEY)")) {
        m_connection.RollbackTrans();
        return;
    }
    std::vector<std::pair<std::string, std::string>> refused;
    std::string firstRefused;
    std::string firstCause;
    std::filesystem::path firstClaim;
    int refusedCount = 0;
    for (const HeldClaim& claim : claims) {
        bool added = false;
        if (!ClaimAdded(claim.name, added)) {
            m_connection.RollbackTrans();
            return;
        }
        if (added) {
            continue;
        }
        std::string refusedHere;
        for (const JobRecord& job : ParseJournal(claim.text)) {
            bool inkRefused = false;
            std::int64_t printId = -1;
            if (InsertJobRows(job, inkRefused, printId)) {
                continue;
            }
            const CAdoError* error = m_connection.GetError(0);
            if (PassingFailure(error)) {
                m_connection.RollbackTrans();
                return;
            }
            // A record the file refuses for good would stop every record behind it.
            if (refusedCount++ == 0) {
                firstRefused = job.printNo;
                firstCause = error->description;
                firstClaim = claim.path;
            }
            refusedHere += JournalRecord(job);
        }
        if (!refusedHere.empty()) {
            refused.emplace_back(claim.name, std::move(refusedHere));
        }
        if (!m_connection.Execute("INSERT INTO JournalClaim (Claim) VALUES (?)",
                                  {CVariant(claim.name)})) {
            m_connection.RollbackTrans();
            return;
        }
    }
    if (!ForgetRemovedClaims(claimPrefix)) {
        m_connection.RollbackTrans();
        return;
    }
    // The refused records are set aside, where the operator can read them,
    // before the commit: once their claims are marked as added they are
    // kept nowhere else.
    std::filesystem::path refusedFile = journal;
    refusedFile += ".refused";
    if (!refused.empty()) {
        if (const int cause = SetAsideRefused(refusedFile, refused); cause != 0) {
            m_connection.RollbackTrans();
            if (FirstReport(m_dataFile, std::to_string(kStrJournalRefusedNotSetAside))) {
                const std::string text =
                    orv::FormatC(LoadString(kStrJournalRefusedNotSetAside).c_str(), refusedCount,
                                 firstRefused.c_str(), firstCause.c_str(), refusedFile.c_str(),
                                 orv::ErrnoText(cause).c_str(), firstClaim.c_str());
                std::fprintf(stderr, "%s\n", text.c_str());
                Show(m_sink, text, MB_OK | MB_ICONWARNING);
            }
            return;
        }
    }
    if (!m_connection.CommitTrans()) {
        m_connection.RollbackTrans();
        return;
    }
    for (const HeldClaim& claim : claims) {
        // Only the holder of a claim's lock removes it, and nothing is renamed
        // onto a claim, so the name checked here is the name removed.
        if (StillNamed(claim.fd.get(), claim.path)) {
            ::unlink(claim.path.c_str());
        }
    }
    if (refusedCount > 0) {
        const std::string text =
            orv::FormatC(LoadString(kStrJournalRecordsRefused).c_str(), refusedCount,
                         firstRefused.c_str(), firstCause.c_str(), refusedFile.c_str());
        std::fprintf(stderr, "%s\n", text.c_str());
        Show(m_sink, text, MB_OK | MB_ICONWARNING);
    }
}

int CProduceDB::EndPrintRecord(double printArea, std::string_view printFiles,
                               std::string_view printParam, IChannelInkSource* inkCounter,
                               int stopReasonId, int printCopies) {
    m_endTime = COleDateTime::GetCurrentTime();
    m_printArea = printArea;
    m_printFiles.assign(printFiles);
    m_printParam.assign(printParam);
    m_lastPrintId = -1;
    JobRecord job;
    job.materialId = m_materialId;
    job.operatorId = m_operatorId;
    job.startTime = m_startTime.m_dt;
    job.endTime = m_endTime.m_dt;
    job.stopReasonId = stopReasonId;
    job.printNo = m_printNo;
    job.printFiles = m_printFiles;
    job.printArea = m_printArea;
    job.printParam = m_printParam;
    job.printCopies = printCopies;
    // The counters belong to this job whatever becomes of its record.
    for (int channel = 0; channel < 10 && inkCounter != nullptr; ++channel) {
        int inkId = -1;
        const double amount = inkCounter->TakeChannelInk(channel, inkId);
        if (amount > 0) {
            job.inks.push_back({inkId, channel, amount});
        }
    }
    // A record the database can never store would be said to be kept, wait
    // in the journal for ever and hold up every record behind it: refused at
    // once, whatever state the file is in.
    if (HoldsNul(job.printNo) || HoldsNul(job.printFiles) || HoldsNul(job.printParam) ||
        StoredTextLength(job.printNo) > kPrintNoChars) {
        return kStrFailAddJob;
    }
    // The file may take records again since this object found it read-only
    // (an object lives as long as its printer's calibration): the connection
    // is opened anew, so the record and those kept meanwhile reach the file.
    if (m_readOnly && Writable()) {
        m_connection.Close();
        m_readOnly = false;
        OpenOrCreate();
    }
    // Wait for other writers as long as a print may take.
    const long timeout = m_connection.GetConnectionTimeOut();
    m_connection.SetConnectionTimeOut(m_settings.recordTimeoutSeconds);
    bool inkRefused = false;
    const BOOL written = WriteJobRecord(job, inkRefused);
    m_connection.SetConnectionTimeOut(timeout);
    if (written) {
        return inkRefused ? kStrFailAddInkUsage : 0;
    }
    // A record the schema refuses would be refused again: only one the file
    // cannot take now is kept for later.
    const CAdoError* error = m_connection.GetError(0);
    if (m_connection.IsOpen() && !m_readOnly && error != nullptr && error->sqlState == "23000") {
        return kStrFailAddJob;
    }
    if (!KeepInJournal(job)) {
        return kStrFailAddJob;
    }
    // The operator was told when the file could not be opened that the
    // records wait: each print need not say it again.
    return m_recordsWaitSaid && !m_connection.IsOpen() ? 0 : kStrJobKeptInJournal;
}

double CProduceDB::GetModulus() {
    CAdoRecordset rs(&m_connection);
    double modulus = 0.0;
    if (rs.Open("SELECT * FROM OtherParam") && rs.MoveFirst()) {
        rs.GetCollectDouble("Modulus", modulus);
    }
    return modulus;
}

int CProduceDB::GetInkId(std::string_view inkName) {
    CAdoRecordset rs(&m_connection);
    int id = -1;
    if (rs.Open("SELECT InkID FROM Ink WHERE InkName = ? ORDER BY InkID",
                {CVariant::Text(VT_BSTR, std::string(inkName))}, adCmdText, adOpenStatic,
                adLockReadOnly) &&
        !rs.IsEOF()) {
        rs.GetCollectInt("InkID", id);
    }
    return id;
}

BOOL CProduceDB::Compact() {
    if (!m_connection.IsOpen()) {
        return 0;
    }
    // In place: a copy renamed over the file would leave every other open
    // connection writing into the old one, and their records would be lost.
    const long timeout = m_connection.GetConnectionTimeOut();
    m_connection.SetConnectionTimeOut(m_settings.recordTimeoutSeconds);
    const BOOL ok = m_connection.Execute("VACUUM");
    if (ok) {
        m_connection.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    m_connection.SetConnectionTimeOut(timeout);
    return ok;
}

BOOL CProduceDB::SetOperatorPassword(int operatorId, std::string_view password) {
    return ::SetOperatorPassword(m_connection, operatorId, password);
}

int CProduceDB::CheckOperatorPassword(std::string_view name, std::string_view password) {
    return ::CheckOperatorPassword(m_connection, name, password);
}

BOOL CProduceDB::CheckAdminPassword(std::string_view password) {
    return ::CheckOperatorPassword(m_connection, m_settings.adminName, password) >= 0 ? 1 : 0;
}
