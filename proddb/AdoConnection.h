#pragma once
// One connection to an SQLite database file, with the data-access wrapper's
// calls and failure values: no call throws; failures return their value and
// leave the database's own message for DumpErrors.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LockedFiles.h"
#include "platform/WinTypes.h"
#include "proddb/SqlText.h"
#include "proddb/Variant.h"

struct sqlite3;
struct sqlite3_stmt;
class IMessageSink;
class CAdoRecordset;

// Connection modes and schema kinds, with the data-access component's numbers.
constexpr long adModeUnknown = 0;
constexpr long adModeRead = 1;
constexpr long adModeReadWrite = 3;
constexpr long adStateClosed = 0;
constexpr long adStateOpen = 1;
constexpr long adSchemaColumns = 4;
constexpr long adSchemaIndexes = 12;
constexpr long adSchemaTables = 20;
constexpr long adSchemaForeignKeys = 27;
constexpr long adSchemaPrimaryKeys = 28;

// One entry of the connection's error list.
struct CAdoError {
    std::string description;  // the database's message
    std::string sqlState;     // "23000" for a refused constraint, "HYT00" busy, else "HY000"
    long nativeError = 0;     // the database's extended result code
    std::string source;       // "SQLite"
};

// Finalizes a prepared statement when it goes out of scope.
class SqlStatement {
public:
    SqlStatement() = default;
    explicit SqlStatement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept : m_stmt(other.m_stmt) { other.m_stmt = nullptr; }
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

class CAdoConnection {
public:
    CAdoConnection();
    virtual ~CAdoConnection();
    CAdoConnection(const CAdoConnection&) = delete;
    CAdoConnection& operator=(const CAdoConnection&) = delete;

    // The connection string is the database file's path; an empty one reuses
    // the held one. The file must exist: a connection never creates one.
    BOOL Open(std::string_view connectionString, long options = -1);
    // The database password is held only: SQLite files carry none.
    BOOL OpenAccess(const std::filesystem::path& file, std::string_view password,
                    long options = -1);
    void Close();
    BOOL IsOpen() const;
    // Switches the file to a write-ahead log. Not part of Open, because it
    // rewrites the header of a file that may not be ours.
    BOOL UseWriteAheadLog();

    // Runs one statement (rows it returns are dropped) with bound values.
    BOOL Execute(orv::SqlText sql, std::span<const CVariant> params = {}, long options = 1);
    BOOL Execute(orv::SqlText sql, std::initializer_list<CVariant> params, long options = 1) {
        return Execute(sql, std::span<const CVariant>(params.begin(), params.size()), options);
    }

    // Nested levels beyond the first are savepoints. The first level takes
    // the write lock at once, so a transaction never fails half-way for it.
    long BeginTrans();
    BOOL CommitTrans();
    BOOL RollbackTrans();
    long TransactionLevel() const { return m_level; }
    // Interrupts a running statement (from any thread).
    BOOL Cancel();

    long GetState() const;
    long GetMode() const;
    BOOL SetMode(long mode);  // takes effect at the next open
    long GetConnectionTimeOut() const;
    BOOL SetConnectionTimeOut(long seconds);
    std::string GetDefaultDatabase() const;
    std::string GetProvider() const;
    std::string GetVersion() const;

    // Opens a schema rowset (tables, columns, indexes, primary and foreign
    // keys) from the database's own catalogue into the recordset.
    BOOL OpenSchema(long schema, CAdoRecordset& rowset);

    const std::vector<CAdoError>& GetErrors() const { return m_errors; }
    const CAdoError* GetError(long index) const;
    std::string DumpErrors() const;

    // Where a recordset bound to this connection shows its one message box;
    // null shows it as every other message of the process.
    void SetMessageSink(IMessageSink* sink) { m_sink = sink; }
    IMessageSink* MessageSink() const;

    const std::string& ConnectionString() const { return m_connectionString; }
    std::int64_t LastInsertRowId() const;

    // Rows the last statement changed.
    long RowsAffected() const;
    // Records the connection's current error as the error list.
    void NoteError();
    void NoteError(std::string description, int code);
    void ClearErrors() { m_errors.clear(); }

private:
    // The recordset and the command build statements from identifiers the
    // database itself reported; values are still bound. Nothing else runs
    // text that is not a literal.
    friend class CAdoRecordset;
    friend class CAdoCommand;
    sqlite3* Handle() const { return m_db; }
    SqlStatement PrepareInternal(std::string_view sql);
    BOOL BindAll(sqlite3_stmt* stmt, std::span<const CVariant> params);
    BOOL ExecInternal(std::string_view sql, std::span<const CVariant> params = {});
    BOOL Configure();

    std::string m_connectionString;
    std::string m_password;
    sqlite3* m_db = nullptr;
    long m_mode = adModeUnknown;
    long m_timeoutSeconds = 5;
    long m_level = 0;
    std::vector<CAdoError> m_errors;
    IMessageSink* m_sink = nullptr;
    // While open: the file and its log files hold this connection's locks.
    std::optional<orv::LockedFileRegistration> m_lockedFiles;
};
