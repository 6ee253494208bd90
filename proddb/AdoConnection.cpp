/*
 * Opens one SQLite file and runs every statement on it through one path: PrepareInternal compiles
 * the text, BindAll attaches the values, ExecInternal steps it to the end. A failure goes through
 * NoteError into m_errors and comes back as 0 or -1. Open must succeed first; it sets m_db, which
 * the other calls test, and Configure then sets the handle's options. BeginTrans, CommitTrans and
 * RollbackTrans share m_level, the depth of nested transactions, and Close sets it back to 0.
 */
#include "proddb/AdoConnection.h"

#include <sqlite3.h>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "proddb/AdoRecordset.h"

// An empty or moved-from object holds null here, which sqlite3_finalize accepts and ignores.
SqlStatement::~SqlStatement() {
    sqlite3_finalize(m_stmt);
}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is finalized before the new one is taken, or it would leak.
        // The self test above keeps a self-move from finalizing the statement it is about to keep.
        sqlite3_finalize(m_stmt);
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

CAdoConnection::CAdoConnection() = default;

CAdoConnection::~CAdoConnection() {
    Close();
}

// Reopening closes the present handle first, so a failed Open leaves the connection closed even if
// it was open before. The path is stored before the attempt and a later call with an empty string
// tries it again.
BOOL CAdoConnection::Open(std::string_view connectionString, long /*options*/) {
    if (!connectionString.empty()) {
        m_connectionString.assign(connectionString);
    }
    if (m_connectionString.empty()) {
        return 0;
    }
    if (IsOpen()) {
        Close();
    }
    m_errors.clear();
    // Never SQLITE_OPEN_CREATE: whoever needs a new file makes it first with
    // the permissions it wants.
    const int flags = (m_mode == adModeRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_FULLMUTEX;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(m_connectionString.c_str(), &db, flags, nullptr);
    m_db = db;
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 usually hands back a handle even when it fails. The message is read from
        // it before it is closed, since it belongs to the handle.
        NoteError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
        sqlite3_close_v2(db);
        m_db = nullptr;
        return 0;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Absolute: the program may change its folder while the file is open.
    std::error_code ec;
    m_lockedFiles.emplace(std::filesystem::absolute(m_connectionString, ec),
                          std::vector<std::string>{"-wal", "-shm", "-journal"});
    if (!Configure()) {
        const std::vector<CAdoError> errors = m_errors;
        Close();
        m_errors = errors;
        return 0;
    }
    return 1;
}

BOOL CAdoConnection::Configure() {
    // Settings that change nothing in the file: a foreign or newer file must
    // stay untouched until its owner has looked at it.
    int on = 0;
    // Each call writes the setting now in force into on, so the last test sees only the
    // foreign-key result. SQLite can return OK and still leave that switch off, which is why on is
    // tested as well.
    if (sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) != SQLITE_OK ||
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &on) != SQLITE_OK ||
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &on) != SQLITE_OK || on != 1) {
        NoteError();
        return 0;
    }
    // SQLite wants milliseconds: the default 5 seconds become 5000, and the 3600 that
    // SetConnectionTimeOut allows become 3600000, which still fits an int.
    sqlite3_busy_timeout(m_db, static_cast<int>(m_timeoutSeconds * 1000));
    return ExecInternal("PRAGMA synchronous = FULL");
}

BOOL CAdoConnection::UseWriteAheadLog() {
    SqlStatement stmt = PrepareInternal("PRAGMA journal_mode = WAL");
    if (!stmt) {
        return 0;
    }
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        NoteError();
        return 0;
    }
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (mode == nullptr || std::string_view(mode) != "wal") {
        NoteError("The database cannot use a write-ahead log.", SQLITE_ERROR);
        return 0;
    }
    return 1;
}

BOOL CAdoConnection::OpenAccess(const std::filesystem::path& file, std::string_view password,
                                long options) {
    m_password.assign(password);
    return Open(file.string(), options);
}

// sqlite3_close_v2 puts off the real close until the last statement on the handle is finalized, so
// a statement still alive does not make the call fail. Calling Close twice does nothing more.
void CAdoConnection::Close() {
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_lockedFiles.reset();
    m_level = 0;
}

BOOL CAdoConnection::IsOpen() const {
    return m_db != nullptr ? 1 : 0;
}

// Gives an empty SqlStatement on failure, with the error already noted, so callers only test the
// result. The length is passed along, so sql need not end in a NUL.
SqlStatement CAdoConnection::PrepareInternal(std::string_view sql) {
    if (m_db == nullptr) {
        NoteError("The connection is not open.", SQLITE_MISUSE);
        return {};
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK || stmt == nullptr) {
        if (rc != SQLITE_OK) {
            NoteError();
        } else {
            // SQLite reports OK with a null statement for text that is empty or only a comment.
            NoteError("The SQL text holds no statement.", SQLITE_MISUSE);
        }
        sqlite3_finalize(stmt);
        return {};
    }
    // One statement per text: a second one would run without its parameters.
    for (const char* p = tail; p != nullptr && p < sql.data() + sql.size(); ++p) {
        // Blanks and semicolons may follow the statement: "DELETE FROM A; " passes, while "DELETE
        // FROM A; DELETE FROM B" stops at the second D.
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
            sqlite3_finalize(stmt);
            NoteError("The SQL text holds more than one statement.", SQLITE_MISUSE);
            return {};
        }
    }
    return SqlStatement(stmt);
}

namespace {

// SQLite's result codes are not negative, so -1 cannot be mistaken for one.
constexpr int kRefusedNul = -1;

// Picks the bind call from the variant's type code. SQLITE_TRANSIENT makes SQLite copy text and
// blobs at once, which the date text needs because it is a local that ends with this call.
int BindOne(sqlite3_stmt* stmt, int index, const CVariant& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return sqlite3_bind_null(stmt, index);
        case VT_I2:
        case VT_I4:
        case VT_BOOL:
        case VT_I1:
        case VT_INT:
        case VT_I8:
        case VT_CY:
            return sqlite3_bind_int64(stmt, index, v.intVal);
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UINT:
        case VT_VOID:
        case VT_UI8:
            return sqlite3_bind_int64(stmt, index, v.intVal);
        case VT_R4:
        case VT_R8:
        case VT_DECIMAL:
            return sqlite3_bind_double(stmt, index, v.dblVal);
        case VT_DATE: {
            // Dates are stored as text. One whose Format comes out empty is stored as NULL.
            const std::string text = COleDateTime(v.dblVal).Format();
            if (text.empty()) {
                return sqlite3_bind_null(stmt, index);
            }
            return sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
        }
        case VT_BSTR:
        case VT_LPSTR:
        case VT_LPWSTR:
            // The database would store the bytes after a NUL but compare,
            // measure and match the text only up to it.
            if (v.strVal.find('\0') != std::string::npos) {
                return kRefusedNul;
            }
            return sqlite3_bind_text(stmt, index, v.strVal.data(),
                                     static_cast<int>(v.strVal.size()), SQLITE_TRANSIENT);
        case VT_BLOB:
        case VT_BLOB_OBJECT:
        case VT_ARRAY_UI1:
            return sqlite3_bind_blob(stmt, index, v.blobVal.data(),
                                     static_cast<int>(v.blobVal.size()), SQLITE_TRANSIENT);
        default:
            return SQLITE_MISMATCH;
    }
}

}  // namespace

BOOL CAdoConnection::BindAll(sqlite3_stmt* stmt, std::span<const CVariant> params) {
    // SQLite would run with missing values taken as NULL, so a wrong count is refused before
    // anything is bound.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt)) {
        NoteError("The number of values does not match the statement's parameters.", SQLITE_RANGE);
        return 0;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] goes to index 1.
        const int rc = BindOne(stmt, static_cast<int>(i + 1), params[i]);
        if (rc != SQLITE_OK) {
            if (rc == kRefusedNul) {
                NoteError("A text holding a NUL character cannot be stored.", SQLITE_MISMATCH);
                return 0;
            }
            // The mismatch code comes from BindOne itself, not from SQLite, so the handle's
            // message would describe something else.
            NoteError(rc == SQLITE_MISMATCH ? "A value of this type cannot be bound."
                                            : sqlite3_errmsg(m_db),
                      rc);
            return 0;
        }
    }
    return 1;
}

BOOL CAdoConnection::ExecInternal(std::string_view sql, std::span<const CVariant> params) {
    SqlStatement stmt = PrepareInternal(sql);
    if (!stmt || !BindAll(stmt.get(), params)) {
        return 0;
    }
    int rc;
    // Rows are stepped over and dropped; a statement that returns rows has finished only when the
    // step gives SQLITE_DONE.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        NoteError();
        return 0;
    }
    return 1;
}

BOOL CAdoConnection::Execute(orv::SqlText sql, std::span<const CVariant> params, long /*options*/) {
    return ExecInternal(sql.c_str(), params);
}

// Returns the new depth or -1. The first call runs BEGIN IMMEDIATE and returns 1; a second runs
// "SAVEPOINT level2" and returns 2. m_level rises only on success, so it matches what the database
// has open.
long CAdoConnection::BeginTrans() {
    if (m_db == nullptr) {
        NoteError("The connection is not open.", SQLITE_MISUSE);
        return -1;
    }
    const BOOL ok = m_level == 0 ? ExecInternal("BEGIN IMMEDIATE")
                                 : ExecInternal(orv::FormatC("SAVEPOINT level%ld", m_level + 1));
    if (!ok) {
        return -1;
    }
    return ++m_level;
}

// Only the outermost level writes to the file; an inner one just releases its savepoint. A failed
// commit, for example on a busy file, leaves m_level as it was, so the caller can try again or
// roll back.
BOOL CAdoConnection::CommitTrans() {
    if (m_level <= 0) {
        NoteError("No transaction is running.", SQLITE_MISUSE);
        return 0;
    }
    const BOOL ok = m_level == 1 ? ExecInternal("COMMIT")
                                 : ExecInternal(orv::FormatC("RELEASE level%ld", m_level));
    if (ok) {
        --m_level;
    }
    return ok;
}

BOOL CAdoConnection::RollbackTrans() {
    if (m_level <= 0) {
        NoteError("No transaction is running.", SQLITE_MISUSE);
        return 0;
    }
    // A rollback follows a failure: that failure (a full disk, say) is the
    // one to report, not what the rollback itself then says.
    const std::vector<CAdoError> cause = m_errors;
    BOOL ok;
    if (m_level == 1) {
        ok = ExecInternal("ROLLBACK");
        // A failed ROLLBACK after an I/O error still ends the transaction.
        if (!ok && sqlite3_get_autocommit(m_db)) {
            ok = 1;
        }
    } else {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow to
        // remove it. Without that, m_level and the database's own nesting would drift apart.
        ok = ExecInternal(orv::FormatC("ROLLBACK TO level%ld", m_level)) &&
             ExecInternal(orv::FormatC("RELEASE level%ld", m_level));
    }
    if (ok) {
        --m_level;
    }
    if (!cause.empty()) {
        m_errors = cause;
    }
    return ok;
}

BOOL CAdoConnection::Cancel() {
    if (m_db == nullptr) {
        return 0;
    }
    sqlite3_interrupt(m_db);
    return 1;
}

long CAdoConnection::GetState() const {
    return m_db != nullptr ? adStateOpen : adStateClosed;
}

// With no mode set, the open handle is asked, because SQLite may open a write-protected file
// read-only although read-write was requested.
long CAdoConnection::GetMode() const {
    if (m_db != nullptr && m_mode == adModeUnknown) {
        return sqlite3_db_readonly(m_db, "main") == 1 ? adModeRead : adModeReadWrite;
    }
    return m_mode;
}

BOOL CAdoConnection::SetMode(long mode) {
    if (mode < adModeUnknown || mode > adModeReadWrite) {
        return 0;
    }
    m_mode = mode;
    return 1;
}

long CAdoConnection::GetConnectionTimeOut() const {
    return m_timeoutSeconds;
}

BOOL CAdoConnection::SetConnectionTimeOut(long seconds) {
    if (seconds < 0 || seconds > 3600) {
        return 0;
    }
    m_timeoutSeconds = seconds;
    // An open handle gets the new limit at once; otherwise Configure applies it at the next Open.
    if (m_db != nullptr) {
        sqlite3_busy_timeout(m_db, static_cast<int>(seconds * 1000));
    }
    return 1;
}

std::string CAdoConnection::GetDefaultDatabase() const {
    return m_db != nullptr ? "main" : "";
}

std::string CAdoConnection::GetProvider() const {
    return "SQLite";
}

std::string CAdoConnection::GetVersion() const {
    return sqlite3_libversion();
}

BOOL CAdoConnection::OpenSchema(long schema, CAdoRecordset& rowset) {
    rowset.SetConnection(this);
    switch (schema) {
        case adSchemaTables:
            return rowset.Open(
                "SELECT NULL AS TABLE_CATALOG, NULL AS TABLE_SCHEMA, name AS TABLE_NAME, "
                "CASE WHEN type = 'view' THEN 'VIEW' WHEN name LIKE 'sqlite\\_%' ESCAPE '\\' "
                "THEN 'SYSTEM TABLE' ELSE 'TABLE' END AS TABLE_TYPE "
                "FROM sqlite_schema WHERE type IN ('table', 'view') ORDER BY name",
                1, 3, 1);
        case adSchemaColumns:
            return rowset.Open(
                "SELECT m.name AS TABLE_NAME, p.name AS COLUMN_NAME, p.cid + 1 AS "
                "ORDINAL_POSITION, p.type AS DATA_TYPE, NOT p.\"notnull\" AS IS_NULLABLE, "
                "p.dflt_value AS COLUMN_DEFAULT FROM sqlite_schema AS m, pragma_table_info(m.name) "
                "AS p WHERE m.type = 'table' ORDER BY m.name, p.cid",
                1, 3, 1);
        case adSchemaIndexes:
            // SQLite keeps no text for the indexes it makes itself for UNIQUE and PRIMARY KEY, so
            // a null sql marks those.
            return rowset.Open(
                "SELECT tbl_name AS TABLE_NAME, name AS INDEX_NAME, sql IS NULL AS AUTOMATIC "
                "FROM sqlite_schema WHERE type = 'index' ORDER BY tbl_name, name",
                1, 3, 1);
        case adSchemaPrimaryKeys:
            return rowset.Open(
                "SELECT m.name AS TABLE_NAME, p.name AS COLUMN_NAME, p.pk AS ORDINAL "
                "FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
                "WHERE m.type = 'table' AND p.pk > 0 ORDER BY m.name, p.pk",
                1, 3, 1);
        case adSchemaForeignKeys:
            return rowset.Open(
                "SELECT f.\"table\" AS PK_TABLE_NAME, f.\"to\" AS PK_COLUMN_NAME, m.name AS "
                "FK_TABLE_NAME, f.\"from\" AS FK_COLUMN_NAME, f.seq + 1 AS ORDINAL "
                "FROM sqlite_schema AS m, pragma_foreign_key_list(m.name) AS f "
                "WHERE m.type = 'table' ORDER BY m.name, f.id, f.seq",
                1, 3, 1);
        default:
            NoteError("This schema rowset is not offered.", SQLITE_MISUSE);
            return 0;
    }
}

// The pointer leads into m_errors and goes stale at the next noted or cleared error.
const CAdoError* CAdoConnection::GetError(long index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_errors.size()) {
        return nullptr;
    }
    return &m_errors[static_cast<std::size_t>(index)];
}

std::string CAdoConnection::DumpErrors() const {
    std::string text;
    for (const CAdoError& e : m_errors) {
        text += orv::FormatC("Description: %s\r\nState: %s, Native: %ld, Source: %s\r\n",
                             e.description.c_str(), e.sqlState.c_str(), e.nativeError,
                             e.source.c_str());
    }
    return text;
}

IMessageSink* CAdoConnection::MessageSink() const {
    return m_sink;
}

long CAdoConnection::RowsAffected() const {
    return m_db != nullptr ? sqlite3_changes(m_db) : 0;
}

std::int64_t CAdoConnection::LastInsertRowId() const {
    return m_db != nullptr ? sqlite3_last_insert_rowid(m_db) : 0;
}

void CAdoConnection::NoteError() {
    if (m_db == nullptr) {
        NoteError("The connection is not open.", SQLITE_MISUSE);
        return;
    }
    // Reads the handle's latest error, so it has to run before another SQLite call on the same
    // handle replaces it.
    NoteError(sqlite3_errmsg(m_db), sqlite3_extended_errcode(m_db));
}

void CAdoConnection::NoteError(std::string description, int code) {
    CAdoError e;
    e.description = std::move(description);
    // The low byte of an extended code is the basic code: 2067, a UNIQUE violation, gives 2067 &
    // 255 = 19, which is SQLITE_CONSTRAINT, so the state is 23000.
    switch (code & 0xFF) {
        case SQLITE_CONSTRAINT:
            e.sqlState = "23000";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            e.sqlState = "HYT00";
            break;
        default:
            e.sqlState = "HY000";
            break;
    }
    e.nativeError = code;
    e.source = "SQLite";
    // Replaces the list rather than adding to it, so it holds one entry at most.
    m_errors.assign(1, std::move(e));
}
