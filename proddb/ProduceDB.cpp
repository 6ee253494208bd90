#include "proddb/ProduceDB.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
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

std::size_t Utf8Chars(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

void Show(IMessageSink* sink, const std::string& text, unsigned type) {
    if (sink != nullptr) {
        sink->Show(text, LoadString(128), type);
    } else {
        ShowMessageBox(text, type);
    }
}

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
    if (Utf8Chars(password) > kMaxOperatorPasswordChars) {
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
    if (Utf8Chars(password) > kMaxOperatorPasswordChars) {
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

ProduceDbSettings ProduceDbSettings::Read(const CProfile& profile) {
    ProduceDbSettings s;
    s.databasePassword =
        profile.GetProfileString("ProduceManage", "DatabasePassword", "3071958246602817395");
    s.adminName = profile.GetProfileString("ProduceManage", "AdminName", "qorfe");
    s.adminPassword = profile.GetProfileString("ProduceManage", "AdminPassword", "qorfe");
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

void CProduceDB::ReportUnusable() {
    const CAdoError* e = m_connection.GetError(0);
    const std::string cause = e != nullptr ? e->description : std::string();
    Show(m_sink,
         orv::FormatC(LoadString(kStrDatabaseUnusable).c_str(), m_dataFile.string().c_str(),
                      cause.c_str()),
         MB_OK | MB_ICONERROR);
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

void CProduceDB::OpenOrCreate() {
    if (!OpenConnection()) {
        ReportUnusable();
        return;
    }
    switch (Inspect()) {
        case FileState::Ours:
            if (!m_connection.UseWriteAheadLog()) {
                m_connection.Close();
                ReportUnusable();
            }
            return;
        case FileState::Empty:
            CreateDatabase();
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
               "ProduceManage) VALUES ('前缀', 0, 30.0, 0)") &&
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
    if (!rs.Open("SELECT * FROM OtherParam") || !rs.MoveFirst()) {
        return 0;
    }
    int on = 0;
    if (!rs.GetCollectInt("ProduceManage", on)) {
        return 0;
    }
    return on != 0 ? 1 : 0;
}

void CProduceDB::BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) {
    m_startTime = COleDateTime::GetCurrentTime();
    m_materialId = materialId;
    m_printNo.assign(printNo);
    m_operatorId = operatorId;
}

int CProduceDB::EndPrintRecord(double printArea, std::string_view printFiles,
                               std::string_view printParam, IChannelInkSource* inkCounter,
                               int stopReasonId, int printCopies) {
    m_endTime = COleDateTime::GetCurrentTime();
    m_printArea = printArea;
    m_printFiles.assign(printFiles);
    m_printParam.assign(printParam);
    m_lastPrintId = -1;
    // The counters belong to this job whatever becomes of its record.
    auto takeAll = [inkCounter] {
        if (inkCounter != nullptr) {
            for (int channel = 0; channel < 10; ++channel) {
                int inkId = -1;
                inkCounter->TakeChannelInk(channel, inkId);
            }
        }
    };
    if (!m_connection.IsOpen() || m_connection.BeginTrans() < 0) {
        takeAll();
        return kStrFailAddJob;
    }
    // Ids that name no row (a cancelled Stop Reason choice gives -1) are
    // stored as NULL instead of losing the record.
    const CVariant values[] = {
        m_materialId,           m_operatorId,        CVariant(m_startTime),  CVariant(m_endTime),
        stopReasonId,           CVariant(m_printNo), CVariant(m_printFiles), m_printArea,
        CVariant(m_printParam), printCopies};
    if (!m_connection.Execute(
            "INSERT INTO PrintRecord (MeterialID, OperatorID, StartTime, EndTime, StopReasonID, "
            "PrintNo, PrintFiles, PrintArea, PrintParam, PrintCopys) VALUES ("
            "(SELECT MeterialID FROM Meterial WHERE MeterialID = ?), "
            "(SELECT OperatorID FROM Operator WHERE OperatorID = ?), ?, ?, "
            "(SELECT StopReasonID FROM StopReason WHERE StopReasonID = ?), ?, ?, ?, ?, ?)",
            values)) {
        m_connection.RollbackTrans();
        takeAll();
        return kStrFailAddJob;
    }
    const std::int64_t printId = m_connection.LastInsertRowId();
    bool inkRefused = false;
    for (int channel = 0; channel < 10 && inkCounter != nullptr; ++channel) {
        int inkId = -1;
        const double amount = inkCounter->TakeChannelInk(channel, inkId);
        if (amount > 0) {
            const CVariant ink[] = {CVariant::Of(VT_I8, printId), inkId, channel, amount};
            if (!m_connection.Execute(
                    "INSERT INTO InkUsed (PrintID, InkID, ChannelNo, InkUsed) VALUES (?, ?, ?, ?)",
                    ink)) {
                inkRefused = true;
            }
        }
    }
    if (!m_connection.CommitTrans()) {
        m_connection.RollbackTrans();
        return kStrFailAddJob;
    }
    m_lastPrintId = printId;
    return inkRefused ? kStrFailAddInkUsage : 0;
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
    const std::filesystem::path temp = m_programFolder / "tmp.db";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_connection.NoteError(orv::ErrnoText(errno), SQLITE_CANTOPEN);
        return 0;
    }
    ::close(fd);
    if (!m_connection.Execute("VACUUM INTO ?", {CVariant(temp.string())})) {
        std::filesystem::remove(temp, ec);
        return 0;
    }
    const int out = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = out >= 0 && ::fsync(out) == 0;
    if (out >= 0) {
        ::close(out);
    }
    m_connection.Close();
    // A log left behind means another connection still has the file open;
    // replacing the file under it would pair its log with the new file.
    std::filesystem::path wal = m_dataFile;
    wal += "-wal";
    bool ok = synced && !std::filesystem::exists(wal, ec);
    if (ok) {
        std::filesystem::rename(temp, m_dataFile, ec);
        ok = !ec;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
    }
    if (!m_connection.OpenAccess(m_dataFile, m_settings.databasePassword) ||
        Inspect() != FileState::Ours || !m_connection.UseWriteAheadLog()) {
        m_connection.Close();
        return 0;
    }
    return ok ? 1 : 0;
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
