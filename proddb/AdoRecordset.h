#pragma once
// The rows of one query as a snapshot taken when it opens: moved through,
// read and written field by field with the typed accessors, and edited,
// added to and deleted from by rowid when the query reads one table whole
// ("SELECT * FROM <table> ..."). Queries over several tables are read-only.
// Nothing throws; every call returns its failure value.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DibHeaders.h"
#include "platform/WinTypes.h"
#include "proddb/SqlText.h"
#include "proddb/Variant.h"

class CAdoConnection;

// Cursor types, lock types, edit modes, record states, positions and options,
// with the data-access component's numbers.
constexpr long adOpenForwardOnly = 0;
constexpr long adOpenKeyset = 1;
constexpr long adOpenDynamic = 2;
constexpr long adOpenStatic = 3;
constexpr long adLockReadOnly = 1;
constexpr long adLockPessimistic = 2;
constexpr long adLockOptimistic = 3;
constexpr long adLockBatchOptimistic = 4;
constexpr long adCmdText = 1;
constexpr long adEditNone = 0;
constexpr long adEditInProgress = 1;
constexpr long adEditAdd = 2;
constexpr long adRecOK = 0;
constexpr long adRecNew = 1;
constexpr long adRecModified = 2;
constexpr long adRecDeleted = 4;
constexpr long adAffectCurrent = 1;
constexpr long adAffectAll = 3;
constexpr long adSearchForward = 1;
constexpr long adSearchBackward = -1;
constexpr long adPosUnknown = -1;
constexpr long adPosBOF = -2;
constexpr long adPosEOF = -3;
constexpr long adUseServer = 2;
constexpr long adUseClient = 3;
// Field attributes.
constexpr long adFldUpdatable = 0x4;
constexpr long adFldIsNullable = 0x20;
constexpr long adFldMayBeNull = 0x40;
constexpr long adFldLong = 0x80;
constexpr long adFldKeyColumn = 0x8000;
// Field types.
constexpr long adSmallInt = 2;
constexpr long adInteger = 3;
constexpr long adSingle = 4;
constexpr long adDouble = 5;
constexpr long adCurrency = 6;
constexpr long adDate = 7;
constexpr long adBoolean = 11;
constexpr long adVariant = 12;
constexpr long adBigInt = 20;
constexpr long adVarWChar = 202;
constexpr long adLongVarWChar = 203;
constexpr long adLongVarBinary = 205;
// Supports() options.
constexpr long adHoldRecords = 0x100;
constexpr long adMovePrevious = 0x200;
constexpr long adBookmark = 0x2000;
constexpr long adApproxPosition = 0x4000;
constexpr long adUpdateBatch = 0x10000;
constexpr long adResync = 0x20000;
constexpr long adFind = 0x80000;
constexpr long adAddNew = 0x1000400;
constexpr long adDelete = 0x1000800;
constexpr long adUpdate = 0x1008000;

// What the recordset knows of one column.
struct CAdoField {
    std::string name;
    std::string declaredType;  // as the table declares it; empty for expressions
    std::string baseTable;
    std::string baseColumn;
    long type = adVariant;
    long attributes = 0;
    long definedSize = 0;
    bool autoIncrement = false;
};

// A device-independent bitmap taken from a BMP file image in a field.
struct CAdoBitmap {
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> colors;
    std::vector<std::uint8_t> bits;
};

// A field named by its name (any case) or by its position: the recordset's
// accessors take either, and one lookup turns a name into its position.
class CAdoFieldRef {
public:
    CAdoFieldRef(std::string_view name) : m_name(name), m_byName(true) {}
    CAdoFieldRef(const char* name) : CAdoFieldRef(std::string_view(name)) {}
    CAdoFieldRef(const std::string& name) : CAdoFieldRef(std::string_view(name)) {}
    template <std::integral Index>
    CAdoFieldRef(Index index) : m_index(static_cast<long>(index)) {}

    bool ByName() const { return m_byName; }
    std::string_view Name() const { return m_name; }
    long Index() const { return m_index; }

private:
    std::string_view m_name;
    long m_index = -1;
    bool m_byName = false;
};

class CAdoRecordset {
public:
    CAdoRecordset();
    explicit CAdoRecordset(CAdoConnection* connection);
    virtual ~CAdoRecordset();
    CAdoRecordset(const CAdoRecordset&) = delete;
    CAdoRecordset& operator=(const CAdoRecordset&) = delete;

    void SetConnection(CAdoConnection* connection) { m_connection = connection; }
    CAdoConnection* GetConnection() const { return m_connection; }

    // An empty text reopens the held one with its held values.
    BOOL Open(orv::SqlText sql, long options = adCmdText, long cursorType = adOpenDynamic,
              long lockType = adLockOptimistic);
    BOOL Open(orv::SqlText sql, std::span<const CVariant> params, long options = adCmdText,
              long cursorType = adOpenDynamic, long lockType = adLockOptimistic);
    BOOL Open(orv::SqlText sql, std::initializer_list<CVariant> params, long options = adCmdText,
              long cursorType = adOpenDynamic, long lockType = adLockOptimistic) {
        return Open(sql, std::span<const CVariant>(params.begin(), params.size()), options,
                    cursorType, lockType);
    }
    void Close();
    BOOL IsOpen() const { return m_open ? 1 : 0; }

    BOOL MoveFirst();
    BOOL MoveNext();
    BOOL MoveLast();
    BOOL MovePrevious();
    BOOL Move(long count, const CVariant& start = CVariant());
    long IsBOF() const;
    long IsEOF() const;

    // AddNew holds no lock while the row is filled in; Update inserts it in
    // one short transaction, after which an automatically numbered column
    // holds its id. CancelUpdate or Close drops the row.
    BOOL AddNew();
    BOOL Update();
    BOOL CancelUpdate();
    BOOL Delete(long affect = adAffectCurrent);
    BOOL UpdateBatch(long affect = adAffectAll);
    BOOL CancelBatch(long affect = adAffectAll);
    BOOL Requery(long options = 0);
    BOOL Resync(long affect = adAffectAll, long resyncValues = 2);
    BOOL Cancel();

    long GetRecordCount() const;
    long GetAbsolutePosition() const;
    BOOL SetAbsolutePosition(long position);
    long GetState() const { return m_open ? 1 : 0; }
    long GetStatus() const;
    long GetEditMode() const { return m_open ? m_editMode : 0; }
    long GetFieldsCount() const;
    long GetMaxRecords() const { return m_maxRecords; }
    BOOL SetMaxRecords(long count);
    long GetPageSize() const { return m_pageSize; }
    BOOL SetPageSize(long size);
    long GetPageCount() const;
    long GetAbsolutePage() const;
    BOOL SetAbsolutePage(long page);
    BOOL SetCacheSize(long size);
    long GetCursorLocation() const { return m_cursorLocation; }
    BOOL SetCursorLocation(long location);
    long GetCursorType() const { return m_cursorType; }
    BOOL SetCursorType(long type);

    const std::vector<CAdoField>* GetFields() const;
    const CAdoField* GetField(CAdoFieldRef field) const;
    std::string GetFieldName(long index) const;
    long GetFieldType(CAdoFieldRef field) const;
    long GetFieldAttributes(CAdoFieldRef field) const;
    long GetFieldDefinedSize(CAdoFieldRef field) const;
    long GetFieldActualSize(CAdoFieldRef field) const;
    BOOL IsFieldNull(CAdoFieldRef field) const;
    long Supports(long options) const;

    // Filter criteria: "Field op value" terms (op = <> < > <= >= LIKE; value
    // a number, 'text' or #date#) joined by AND and OR; "" removes the filter.
    // Sort: "Field [ASC|DESC], ...". Both work on the snapshot.
    BOOL SetFilter(std::string_view criteria);
    BOOL SetSort(std::string_view order);
    CVariant GetBookmark();
    BOOL SetBookmark(const CVariant& bookmark);
    BOOL FindFirst(std::string_view criteria, long direction = adSearchForward);
    BOOL FindNext();

    // A recordset file is a small SQLite file with one table "Recordset".
    BOOL Save(const std::filesystem::path& file, long format = 0);
    BOOL Load(const std::filesystem::path& file);

    BOOL AppendChunk(CAdoFieldRef field, std::span<const std::uint8_t> data);
    BOOL AppendChunk(std::string_view name, const std::filesystem::path& file);
    // The buffer must hold the field's actual size.
    BOOL GetChunk(CAdoFieldRef field, std::span<std::uint8_t> buffer) const;
    BOOL GetBitmap(CAdoFieldRef field, CAdoBitmap& bitmap) const;

    // The other recordset shares this one's rows and keeps its own position.
    BOOL Clone(CAdoRecordset& other) const;
    void Attach(const CAdoRecordset& source);
    std::string DumpErrors() const;

    // Typed readers, by name and by index.
    BOOL GetCollectBool(CAdoFieldRef field, BOOL& out) const;
    BOOL GetCollectByte(CAdoFieldRef field, BYTE& out) const;
    BOOL GetCollectShort(CAdoFieldRef field, std::int16_t& out) const;
    BOOL GetCollectInt(CAdoFieldRef field, int& out) const;
    BOOL GetCollectLong(CAdoFieldRef field, long& out) const;
    BOOL GetCollectDword(CAdoFieldRef field, DWORD& out) const;
    BOOL GetCollectFloat(CAdoFieldRef field, float& out) const;
    BOOL GetCollectDouble(CAdoFieldRef field, double& out) const;
    BOOL GetCollectDate(CAdoFieldRef field, COleDateTime& out) const;
    BOOL GetCollectCurrency(CAdoFieldRef field, COleCurrency& out) const;
    BOOL GetCollectString(CAdoFieldRef field, std::string& out) const;
    BOOL GetCollect(CAdoFieldRef field, CVariant& out) const;

    // Typed writers, by name and by index; they edit the current row (or the
    // row AddNew began) and Update writes it.
    BOOL PutCollect(CAdoFieldRef field, const CVariant& value);
    BOOL PutCollectBool(CAdoFieldRef field, BOOL value);
    BOOL PutCollectByte(CAdoFieldRef field, BYTE value);
    BOOL PutCollectShort(CAdoFieldRef field, std::int16_t value);
    BOOL PutCollectInt(CAdoFieldRef field, int value);
    BOOL PutCollectLong(CAdoFieldRef field, long value);
    BOOL PutCollectDword(CAdoFieldRef field, DWORD value);
    BOOL PutCollectFloat(CAdoFieldRef field, float value);
    BOOL PutCollectDouble(CAdoFieldRef field, double value);
    BOOL PutCollectDate(CAdoFieldRef field, const COleDateTime& value);
    BOOL PutCollectCurrency(CAdoFieldRef field, const COleCurrency& value);
    BOOL PutCollectString(CAdoFieldRef field, std::string_view value);

    struct Row {
        std::vector<CVariant> values;
        std::vector<CVariant> original;  // before a batch change
        std::int64_t rowid = 0;
        long status = adRecOK;
        bool deleted = false;
    };
    struct Data {
        std::vector<CAdoField> fields;
        std::vector<Row> rows;
        std::string table;  // the table rows are edited in; empty: read-only
        int autoIncrementField = -1;
        // Changes whenever a row is added, dropped, deleted or brought back,
        // so that counts kept by the recordsets sharing the rows go stale.
        std::uint64_t generation = 0;
    };

private:
    long FieldIndex(std::string_view name) const;
    long IndexOf(CAdoFieldRef field) const;
    const CVariant* Current(CAdoFieldRef field) const;
    Row* CurrentRow();
    const Row* CurrentRow() const;
    bool Editable() const;
    BOOL Write(CAdoFieldRef field, const CVariant& value);
    BOOL ReadSnapshot(CAdoConnection& connection, const char* sql, std::span<const CVariant> params,
                      bool editable);
    BOOL RereadRow(Row& row);
    BOOL WriteRow(Row& row, bool insert, const std::vector<bool>& changed);
    BOOL DeleteRow(const Row& row);
    void RebuildView();
    void SeekFirstFrom(long position, long step);
    bool Visible(std::size_t rowIndex) const;
    BOOL FindFrom(long position, long direction);
    void EndEdit();

    CAdoConnection* m_connection = nullptr;
    std::shared_ptr<Data> m_data;
    std::vector<std::size_t> m_view;  // rows in filter and sort order
    long m_pos = 0;                   // into m_view; -1 before the first, size after the last
    // The visible-row count and the ordinal of one position, kept so that a
    // loop over the rows asking for them is not quadratic; valid while
    // m_cacheGeneration equals the rows' generation.
    mutable std::uint64_t m_cacheGeneration = ~std::uint64_t{0};
    mutable long m_cachedCount = 0;
    mutable long m_cachedPos = -1;
    mutable long m_cachedOrdinal = 0;
    void SyncCache() const;
    bool m_open = false;
    const char* m_sql = "";
    std::vector<CVariant> m_params;
    std::string m_criteria;
    std::string m_filter;
    std::string m_sort;
    std::filesystem::path m_saveFile;
    long m_direction = adSearchForward;
    CVariant m_bookmark;
    long m_editMode = adEditNone;
    std::vector<CVariant> m_editBackup;
    std::vector<bool> m_changed;
    bool m_editTransaction = false;
    long m_options = adCmdText;
    long m_cursorType = adOpenForwardOnly;
    long m_lockType = adLockReadOnly;
    long m_cursorLocation = adUseServer;
    long m_maxRecords = 0;
    long m_pageSize = 10;
    long m_cacheSize = 1;
};
