/*
 * Reads the result of a query into memory and lets callers move through it, filter, sort, search,
 * edit and save it. ReadSnapshot fills m_data with fields and rows; m_view lists row indexes in
 * shown order, and m_pos is a place in m_view, -1 before the first and the view's size after the
 * last. Writers change the row in memory, and Update or UpdateBatch sends it to the database by
 * rowid. Clones share m_data, whose generation counter tells each recordset when its cached count
 * is out of date.
 */
#include "proddb/AdoRecordset.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/CLocale.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "proddb/AdoConnection.h"

namespace {

// The sizes are compared first, so std::equal cannot run past the end of b. The casts are needed
// because tolower is undefined for negative values, which bytes of non-ASCII text have where char
// is signed.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// When one text is the start of the other, the shorter comes first: "Ab" and "abc" agree in two
// bytes, then length 2 against 3 gives -1.
int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return r;
}

// Names cannot be bound as parameters, so statements built here quote them instead. Inner quotes
// are doubled: a"b becomes "a""b", which SQLite reads as one identifier.
std::string QuoteIdent(std::string_view name) {
    std::string q = "\"";
    for (char c : name) {
        q += c;
        if (c == '"') {
            q += '"';
        }
    }
    return q + "\"";
}

// The kind steers two switches, the reported type in DescribeType and the variant code in
// ReadValue; a new kind has to be considered in both.
enum class Kind { None, Integer, Single, Double, Currency, Date, Bool, Text, LongText, Blob };

// Looks for known words anywhere in the declaration, so the order of the tests decides when
// several occur. "nvarchar(50)" is upper-cased, passes the earlier tests and stops at CHAR as
// Text; DECIMAL(10,2) holds none of the words and gives None.
Kind KindOf(std::string_view declared) {
    const std::string d = Upper(declared);
    if (d.empty()) {
        return Kind::None;
    }
    auto has = [&d](const char* s) { return d.find(s) != std::string::npos; };
    if (has("BIT") || has("BOOL") || has("YESNO")) {
        return Kind::Bool;
    }
    if (has("INT") || has("COUNTER")) {
        return Kind::Integer;
    }
    if (has("CURRENCY") || has("MONEY")) {
        return Kind::Currency;
    }
    if (has("DATE") || has("TIME")) {
        return Kind::Date;
    }
    if (has("FLOAT") || has("DOUBLE")) {
        return Kind::Double;
    }
    if (has("REAL") || has("SINGLE")) {
        return Kind::Single;
    }
    if (has("CHAR")) {
        return Kind::Text;
    }
    if (has("TEXT") || has("CLOB") || has("MEMO")) {
        return Kind::LongText;
    }
    if (has("BLOB") || has("BINARY") || has("OLE")) {
        return Kind::Blob;
    }
    return Kind::None;
}

void DescribeType(CAdoField& f) {
    switch (KindOf(f.declaredType)) {
        case Kind::Integer:
            f.type = adInteger;
            f.definedSize = 4;
            break;
        case Kind::Single:
            f.type = adSingle;
            f.definedSize = 4;
            break;
        case Kind::Double:
            f.type = adDouble;
            f.definedSize = 8;
            break;
        case Kind::Currency:
            f.type = adCurrency;
            f.definedSize = 8;
            break;
        case Kind::Date:
            f.type = adDate;
            f.definedSize = 8;
            break;
        case Kind::Bool:
            f.type = adBoolean;
            f.definedSize = 2;
            break;
        case Kind::Text: {
            f.type = adVarWChar;
            f.definedSize = 255;
            const auto open = f.declaredType.find('(');
            if (open != std::string::npos) {
                // For VARCHAR(50) the text after the parenthesis is "50)", whose leading number
                // becomes the size. Without a positive number the size stays 255.
                const int n = orv::AtoiLeading(std::string_view(f.declaredType).substr(open + 1));
                if (n > 0) {
                    f.definedSize = n;
                }
            }
            break;
        }
        case Kind::LongText:
            f.type = adLongVarWChar;
            f.definedSize = 536870910;
            f.attributes |= adFldLong;
            break;
        case Kind::Blob:
            f.type = adLongVarBinary;
            f.definedSize = 1073741823;
            f.attributes |= adFldLong;
            break;
        case Kind::None:
            f.type = adVariant;
            f.definedSize = 16;
            break;
    }
}

// 2147483647 still becomes VT_I4 and 2147483648 becomes VT_I8, so no stored integer is cut to 32
// bits.
CVariant IntegerValue(std::int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) {
        return CVariant::Of(VT_I4, v);
    }
    return CVariant::Of(VT_I8, v);
}

// The column's value with the code its declared type gives; values of another
// storage class than declared (a hand-edited file) keep their own form.
CVariant ReadValue(sqlite3_stmt* stmt, int col, const CAdoField& field) {
    // The storage class of this one value chooses the branch, and the declared kind only the code
    // within it. The class is asked before any read, because SQLite leaves it undefined once a
    // read has converted the value.
    const Kind kind = KindOf(field.declaredType);
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_NULL:
            return CVariant(nullptr);
        case SQLITE_INTEGER: {
            const std::int64_t v = sqlite3_column_int64(stmt, col);
            switch (kind) {
                case Kind::Single:
                    return CVariant::Real(VT_R4, static_cast<double>(v));
                case Kind::Double:
                case Kind::Date:
                    return CVariant::Real(VT_R8, static_cast<double>(v));
                case Kind::Currency:
                    // The integer is taken as the raw currency amount, the same form BindOne
                    // writes for VT_CY, so an amount survives a write and a reread.
                    return CVariant::Of(VT_CY, v);
                case Kind::Bool:
                    // True is -1, as PutCollectBool writes it, so a stored 1 and a stored -1 read
                    // alike.
                    return CVariant::Of(VT_BOOL, v != 0 ? -1 : 0);
                default:
                    return IntegerValue(v);
            }
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(stmt, col);
            return CVariant::Real(kind == Kind::Single ? VT_R4 : VT_R8, v);
        }
        case SQLITE_TEXT: {
            // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8
            // form this pointer refers to.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            std::string text(p != nullptr ? p : "",
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
            if (kind == Kind::Date) {
                // BindOne stores dates as text, so they are parsed back here. Text that is no
                // valid date falls through and is returned as plain text.
                const COleDateTime dt = COleDateTime::Parse(text);
                if (dt.GetStatus() == COleDateTime::valid) {
                    return CVariant(dt);
                }
            }
            return CVariant::Text(VT_BSTR, std::move(text));
        }
        default: {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
            const int n = sqlite3_column_bytes(stmt, col);
            // SQLite returns a null pointer for an empty blob, so the length is used only with a
            // real pointer.
            return CVariant::Bytes(std::vector<std::uint8_t>(p, p + (p != nullptr ? n : 0)));
        }
    }
}

// "SELECT [DISTINCT] * FROM <table> [WHERE ...|ORDER ...]": the only form
// whose rows can be edited, since each row is one row of the table.
std::optional<std::pair<std::string, std::string>> SingleTableForm(std::string_view sql) {
    // Reads the text word by word, with i as the place reached. "SELECT * FROM Jobs WHERE Qty > 1"
    // gives the table Jobs and "SELECT *, _rowid_ FROM Jobs WHERE Qty > 1". A column list, a join,
    // an alias, a quoted or schema-qualified table or a semicolon right after the table gives
    // nullopt, and ReadSnapshot then loads the rows without editing.
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        }
    };
    auto word = [&]() -> std::string_view {
        skipSpace();
        const std::size_t start = i;
        while (i < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_')) {
            ++i;
        }
        return sql.substr(start, i - start);
    };
    if (!EqualsNoCase(word(), "SELECT")) {
        return std::nullopt;
    }
    std::size_t star = i;
    // Looks one word ahead; when it is not DISTINCT, i goes back to star so the same place is read
    // again.
    std::string_view w = word();
    if (EqualsNoCase(w, "DISTINCT")) {
        star = i;
    } else {
        i = star;
    }
    skipSpace();
    if (i >= sql.size() || sql[i] != '*') {
        return std::nullopt;
    }
    star = i;
    ++i;
    if (!EqualsNoCase(word(), "FROM")) {
        return std::nullopt;
    }
    const std::string table(word());
    if (table.empty()) {
        return std::nullopt;
    }
    const std::size_t afterTable = i;
    skipSpace();
    if (i < sql.size()) {
        const std::string_view next = word();
        if (!EqualsNoCase(next, "WHERE") && !EqualsNoCase(next, "ORDER")) {
            return std::nullopt;
        }
    }
    // The rest of the text is kept as written, so its placeholders stay in order and the same
    // values bind. The rowid comes last, which lets ReadSnapshot leave it out by counting one
    // column fewer.
    std::string rewritten(sql.substr(0, star));
    rewritten += "*, _rowid_";
    rewritten += sql.substr(star + 1);
    (void)afterTable;
    return std::make_pair(table, rewritten);
}

// ---- filter and find criteria -------------------------------------------------

struct Criteria {
    // And and Or nodes use left and right; the other kinds compare one field with value. The field
    // is stored as an index, so a tree fits only the field list it was parsed against.
    enum class Op { And, Or, Eq, Ne, Lt, Gt, Le, Ge, Like };
    Op op = Op::Eq;
    long field = -1;
    CVariant value;
    std::unique_ptr<Criteria> left;
    std::unique_ptr<Criteria> right;
};

// A recursive-descent parser with one method for each level: ParseOr calls ParseAnd, which calls
// ParseTerm. So "a = 1 OR b = 2 AND c = 3" becomes Or(a = 1, And(b = 2, c = 3)). A null result
// means the text was refused. The text and the field list are only referred to and must outlive
// the parser.
class CriteriaParser {
public:
    CriteriaParser(std::string_view text, const std::vector<CAdoField>& fields)
        : m_text(text), m_fields(fields) {}

    std::unique_ptr<Criteria> Parse() {
        auto node = ParseOr();
        SkipSpace();
        // Text left over after a complete condition is an error, so "Qty = 1 xyz" is refused as a
        // whole instead of being applied in part.
        if (!node || m_pos != m_text.size()) {
            return nullptr;
        }
        return node;
    }

private:
    void SkipSpace() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }
    // Moves past the keyword only when it matches; otherwise only blanks are skipped. The test of
    // the following character keeps a longer word such as ORDER from being read as OR.
    bool Keyword(std::string_view kw) {
        SkipSpace();
        if (m_text.size() - m_pos >= kw.size() &&
            EqualsNoCase(m_text.substr(m_pos, kw.size()), kw)) {
            const std::size_t end = m_pos + kw.size();
            if (end == m_text.size() || !std::isalnum(static_cast<unsigned char>(m_text[end]))) {
                m_pos = end;
                return true;
            }
        }
        return false;
    }
    // Terms of the next tighter kind joined by one keyword, grouped from the left.
    std::unique_ptr<Criteria> ParseJoined(std::string_view keyword, Criteria::Op op,
                                          std::unique_ptr<Criteria> (CriteriaParser::*next)()) {
        // Builds from the left: "a AND b AND c" becomes And(And(a, b), c). A keyword with no valid
        // term after it fails the whole parse.
        auto left = (this->*next)();
        while (left && Keyword(keyword)) {
            auto node = std::make_unique<Criteria>();
            node->op = op;
            node->left = std::move(left);
            node->right = (this->*next)();
            if (!node->right) {
                return nullptr;
            }
            left = std::move(node);
        }
        return left;
    }
    std::unique_ptr<Criteria> ParseOr() {
        return ParseJoined("OR", Criteria::Op::Or, &CriteriaParser::ParseAnd);
    }
    std::unique_ptr<Criteria> ParseAnd() {
        return ParseJoined("AND", Criteria::Op::And, &CriteriaParser::ParseTerm);
    }
    std::unique_ptr<Criteria> ParseTerm() {
        SkipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '(') {
            ++m_pos;
            // Goes back to the loosest level, so a parenthesis may hold any condition, including
            // further parentheses.
            auto inner = ParseOr();
            SkipSpace();
            if (!inner || m_pos >= m_text.size() || m_text[m_pos] != ')') {
                return nullptr;
            }
            ++m_pos;
            return inner;
        }
        auto node = std::make_unique<Criteria>();
        std::string name;
        // Brackets allow names with blanks or signs, such as [Job Name]. A bare name ends at the
        // first character that is not a letter, digit or underscore.
        if (m_pos < m_text.size() && m_text[m_pos] == '[') {
            const auto close = m_text.find(']', m_pos);
            if (close == std::string_view::npos) {
                return nullptr;
            }
            name = m_text.substr(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
        } else {
            const std::size_t start = m_pos;
            while (
                m_pos < m_text.size() &&
                (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_')) {
                ++m_pos;
            }
            name = m_text.substr(start, m_pos - start);
        }
        for (std::size_t f = 0; f < m_fields.size(); ++f) {
            // The first of several columns with the same name wins, as in FieldIndex. An unknown
            // name fails the parse.
            if (EqualsNoCase(m_fields[f].name, name)) {
                node->field = static_cast<long>(f);
                break;
            }
        }
        if (node->field < 0) {
            return nullptr;
        }
        SkipSpace();
        // The two-character operators come first; otherwise "<=" would match "<" and leave "=" to
        // be read as part of the value.
        static constexpr std::pair<std::string_view, Criteria::Op> kOps[] = {
            {"<>", Criteria::Op::Ne}, {"<=", Criteria::Op::Le}, {">=", Criteria::Op::Ge},
            {"=", Criteria::Op::Eq},  {"<", Criteria::Op::Lt},  {">", Criteria::Op::Gt}};
        bool found = false;
        for (const auto& [text, op] : kOps) {
            if (m_text.substr(m_pos, text.size()) == text) {
                node->op = op;
                m_pos += text.size();
                found = true;
                break;
            }
        }
        if (!found) {
            if (!Keyword("LIKE")) {
                return nullptr;
            }
            node->op = Criteria::Op::Like;
        }
        SkipSpace();
        if (m_pos >= m_text.size()) {
            return nullptr;
        }
        const char c = m_text[m_pos];
        if (c == '\'' || c == '"') {
            std::string value;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size()) {
                    return nullptr;
                }
                // A doubled quote stands for one quote inside the text: 'It''s' gives It's. A
                // single one ends the value, and text that ends before it is refused.
                if (m_text[m_pos] == c) {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == c) {
                        value += c;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                value += m_text[m_pos++];
            }
            node->value = CVariant::Text(VT_BSTR, value);
        } else if (c == '#') {
            const auto close = m_text.find('#', m_pos + 1);
            if (close == std::string_view::npos) {
                return nullptr;
            }
            const COleDateTime dt =
                COleDateTime::Parse(m_text.substr(m_pos + 1, close - m_pos - 1));
            if (dt.GetStatus() != COleDateTime::valid) {
                return nullptr;
            }
            node->value = CVariant(dt);
            m_pos = close + 1;
        } else {
            // Letters are collected too, so that an exponent such as 1e3 stays in one piece;
            // ParseDouble then decides whether it is a number. The value is stored as VT_R8 even
            // when whole, and Matches recognizes a number criterion by that code.
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                    m_text[m_pos] == '.' || m_text[m_pos] == '-' || m_text[m_pos] == '+')) {
                ++m_pos;
            }
            const auto number = orv::ParseDouble(m_text.substr(start, m_pos - start));
            if (!number) {
                return nullptr;
            }
            node->value = CVariant::Real(VT_R8, *number);
        }
        // Matches reads the pattern from strVal, so LIKE takes only a quoted text.
        if (node->op == Criteria::Op::Like && node->value.vt != VT_BSTR) {
            return nullptr;
        }
        return node;
    }

    std::string_view m_text;
    const std::vector<CAdoField>& m_fields;
    std::size_t m_pos = 0;
};

// The whole text has to fit the pattern. A star tries every possible length, including none: for
// "a*c" and "abc" the a fits, the star takes b and the c fits. The marks _ and ? stand for one
// byte, and other characters match without regard to case.
bool LikeMatch(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) {
        return text.empty();
    }
    const char p = pattern[0];
    if (p == '*' || p == '%') {
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (LikeMatch(text.substr(i), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    if (text.empty()) {
        return false;
    }
    if (p == '_' || p == '?' ||
        std::tolower(static_cast<unsigned char>(p)) ==
            std::tolower(static_cast<unsigned char>(text[0]))) {
        return LikeMatch(text.substr(1), pattern.substr(1));
    }
    return false;
}

bool IsNumeric(const CVariant& v) {
    switch (v.vt) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_BOOL:
        case VT_DECIMAL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_INT:
            return true;
        default:
            return false;
    }
}

// Order of two values for sorting and comparisons: nulls first, numbers by
// value, dates by time, anything else as text without regard to case.
int CompareValues(const CVariant& a, const CVariant& b) {
    const bool an = a.vt == VT_NULL || a.vt == VT_EMPTY;
    const bool bn = b.vt == VT_NULL || b.vt == VT_EMPTY;
    if (an || bn) {
        // Two nulls count as equal, so rows with null keys keep their order among themselves when
        // sorted.
        return an == bn ? 0 : (an ? -1 : 1);
    }
    try {
        if (a.vt == VT_DATE && b.vt == VT_DATE) {
            return a.dblVal < b.dblVal ? -1 : (a.dblVal > b.dblVal ? 1 : 0);
        }
        if ((IsNumeric(a) || a.vt == VT_DATE) && (IsNumeric(b) || b.vt == VT_DATE)) {
            const double x = a.vt == VT_DATE ? a.dblVal : VariantToDouble(a);
            const double y = b.vt == VT_DATE ? b.dblVal : VariantToDouble(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return CompareNoCase(VariantToText(a), VariantToText(b));
    } catch (const VariantConversionError&) {
        // A value that cannot be converted counts as equal, which keeps the exception from
        // escaping through std::stable_sort in RebuildView.
        return 0;
    }
}

bool Matches(const Criteria& c, const std::vector<CVariant>& values) {
    switch (c.op) {
        case Criteria::Op::And:
            return Matches(*c.left, values) && Matches(*c.right, values);
        case Criteria::Op::Or:
            return Matches(*c.left, values) || Matches(*c.right, values);
        default:
            break;
    }
    const CVariant& v = values[static_cast<std::size_t>(c.field)];
    // As in SQL, a null fits no comparison, not even <>: "Qty <> 5" leaves out the rows whose Qty
    // is null.
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
        return false;
    }
    if (c.op == Criteria::Op::Like) {
        return LikeMatch(VariantToText(v), c.value.strVal);
    }
    // A date or number criterion matches only values of that kind.
    if ((c.value.vt == VT_DATE && v.vt != VT_DATE) || (c.value.vt == VT_R8 && !IsNumeric(v))) {
        return false;
    }
    CVariant left = v;
    // A quoted criterion on a field of another type compares as text. "Qty < '9'" therefore holds
    // for 10, since "10" comes before "9" in text order.
    if (c.value.vt == VT_BSTR && left.vt != VT_BSTR) {
        left = CVariant::Text(VT_BSTR, VariantToText(v));
    }
    const int r = CompareValues(left, c.value);
    switch (c.op) {
        case Criteria::Op::Eq:
            return r == 0;
        case Criteria::Op::Ne:
            return r != 0;
        case Criteria::Op::Lt:
            return r < 0;
        case Criteria::Op::Gt:
            return r > 0;
        case Criteria::Op::Le:
            return r <= 0;
        case Criteria::Op::Ge:
            return r >= 0;
        default:
            return false;
    }
}

// Positions are long because -1 is a valid one, while containers count in size_t. Capping the size
// keeps a huge one from turning negative and looking like the place before the first row.
long Clamp(std::size_t n) {
    return n > static_cast<std::size_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(n);
}

}  // namespace

// ---- construction, open and close ----------------------------------------------

CAdoRecordset::CAdoRecordset() = default;

CAdoRecordset::CAdoRecordset(CAdoConnection* connection) : m_connection(connection) {}

CAdoRecordset::~CAdoRecordset() {
    Close();
}

BOOL CAdoRecordset::Open(orv::SqlText sql, long options, long cursorType, long lockType) {
    return Open(sql, std::span<const CVariant>(), options, cursorType, lockType);
}

// The text and its values are stored before the connection is tested, so they are kept even when
// this call fails. An empty text runs the held statement with the held values, and params passed
// along with it are ignored.
BOOL CAdoRecordset::Open(orv::SqlText sql, std::span<const CVariant> params, long options,
                         long cursorType, long lockType) {
    if (!sql.empty()) {
        m_sql = sql.c_str();
        m_params.assign(params.begin(), params.end());
    }
    if (m_connection == nullptr || !m_connection->IsOpen() || m_sql[0] == '\0') {
        return 0;
    }
    // The old rows are released before the new ones are read, so a failed read leaves the
    // recordset closed.
    if (m_open) {
        Close();
    }
    m_options = options;
    m_cursorType = cursorType;
    m_lockType = lockType;
    return ReadSnapshot(*m_connection, m_sql, m_params, lockType != adLockReadOnly);
}

// Fills a local Data object and moves it into m_data only at the end, so a failure leaves the
// members as they were. The order is prepare, bind, describe the columns, read the rows. The
// connection is a parameter because Load reads through a temporary one.
BOOL CAdoRecordset::ReadSnapshot(CAdoConnection& connection, const char* sql,
                                 std::span<const CVariant> params, bool editable) {
    auto data = std::make_shared<Data>();
    SqlStatement stmt;
    bool hasRowid = false;
    if (editable) {
        if (auto form = SingleTableForm(sql)) {
            sqlite3_stmt* raw = nullptr;
            // Quietly falls back to a read-only snapshot (a view, a table
            // without rowid) when the rewritten text does not prepare.
            if (sqlite3_prepare_v2(connection.Handle(), form->second.c_str(), -1, &raw, nullptr) ==
                    SQLITE_OK &&
                raw != nullptr) {
                stmt = SqlStatement(raw);
                hasRowid = true;
                data->table = form->first;
            } else {
                sqlite3_finalize(raw);
            }
        }
    }
    if (!stmt) {
        stmt = connection.PrepareInternal(sql);
        if (!stmt) {
            return 0;
        }
    }
    if (!connection.BindAll(stmt.get(), params)) {
        return 0;
    }
    // The added _rowid_ is the last column and is not a field. The count is fixed here, so that
    // column stays left out even if hasRowid turns false below.
    const int columns = sqlite3_column_count(stmt.get()) - (hasRowid ? 1 : 0);
    for (int c = 0; c < columns; ++c) {
        CAdoField f;
        const char* name = sqlite3_column_name(stmt.get(), c);
        const char* decl = sqlite3_column_decltype(stmt.get(), c);
        const char* table = sqlite3_column_table_name(stmt.get(), c);
        const char* origin = sqlite3_column_origin_name(stmt.get(), c);
        f.name = name != nullptr ? name : "";
        f.declaredType = decl != nullptr ? decl : "";
        f.baseTable = table != nullptr ? table : "";
        f.baseColumn = origin != nullptr ? origin : "";
        DescribeType(f);
        int notNull = 0, primaryKey = 0, autoInc = 0;
        if (table != nullptr && origin != nullptr &&
            sqlite3_table_column_metadata(
                connection.Handle(), sqlite3_column_database_name(stmt.get(), c), table, origin,
                nullptr, nullptr, &notNull, &primaryKey, &autoInc) == SQLITE_OK) {
            // A column counts as nullable only if it is neither NOT NULL nor part of the primary
            // key. Computed columns have no table or origin, take the other branch and are marked
            // only as possibly null.
            if (!notNull && !primaryKey) {
                f.attributes |= adFldIsNullable | adFldMayBeNull;
            }
            if (primaryKey) {
                f.attributes |= adFldKeyColumn;
            }
            f.autoIncrement = autoInc != 0;
        } else {
            f.attributes |= adFldMayBeNull;
        }
        // The columns of a view report the table behind it, not the view's own name, so this test
        // also keeps rows of a view from being edited.
        if (hasRowid && !EqualsNoCase(f.baseTable, data->table)) {
            hasRowid = false;  // a column from elsewhere: keep it read-only
        }
        data->fields.push_back(std::move(f));
    }
    // An empty table name is the sign Editable goes by, so clearing it turns off all writes for
    // this snapshot.
    if (!hasRowid) {
        data->table.clear();
    }
    // A second loop is needed because hasRowid is settled only after the last column has been
    // checked.
    for (std::size_t c = 0; c < data->fields.size(); ++c) {
        if (hasRowid) {
            data->fields[c].attributes |= adFldUpdatable;
            if (data->fields[c].autoIncrement) {
                data->autoIncrementField = static_cast<int>(c);
            }
        }
    }
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // A limit of 0 means all rows. Stopping here leaves rc at SQLITE_ROW, which is why the
        // test after the loop accepts that code as well as SQLITE_DONE.
        if (m_maxRecords > 0 && Clamp(data->rows.size()) >= m_maxRecords) {
            break;
        }
        Row row;
        row.values.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            row.values.push_back(
                ReadValue(stmt.get(), c, data->fields[static_cast<std::size_t>(c)]));
        }
        if (hasRowid) {
            // Columns count from 0, so with three fields the rowid is column 3, which is the value
            // of columns.
            row.rowid = sqlite3_column_int64(stmt.get(), columns);
        }
        data->rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        connection.NoteError();
        return 0;
    }
    m_data = std::move(data);
    m_cacheGeneration = ~std::uint64_t{0};
    m_open = true;
    // The old filter and sort do not carry over to new rows; Requery saves them beforehand and
    // puts them back.
    m_filter.clear();
    m_sort.clear();
    m_editMode = adEditNone;
    RebuildView();
    // In an empty view 0 equals the size, so the recordset starts at both BOF and EOF.
    m_pos = 0;
    return 1;
}

// An unsaved edit is dropped, not written. CancelUpdate has to run while m_open is still true,
// since it does nothing on a closed recordset. Resetting m_data gives up only this recordset's
// share, so clones keep the rows. The connection, text and values stay for a later Open.
void CAdoRecordset::Close() {
    if (!m_open) {
        return;
    }
    if (m_editMode != adEditNone) {
        CancelUpdate();
    }
    m_open = false;
    m_data.reset();
    m_view.clear();
    m_pos = 0;
}

// ---- positions ------------------------------------------------------------------

bool CAdoRecordset::Visible(std::size_t rowIndex) const {
    // Takes an index into the rows, not a position in m_view. Deleted rows are only marked and
    // stay in both lists, so the indexes held by views and bookmarks remain right.
    return !m_data->rows[rowIndex].deleted;
}

// Starts again from all rows: filter first, then sort. It does not touch m_pos, so each caller has
// to set a position afterwards.
void CAdoRecordset::RebuildView() {
    // The view can change while the shared generation does not, so the cached count is made stale
    // by a number the counter does not reach in practice.
    m_cacheGeneration = ~std::uint64_t{0};
    m_view.clear();
    if (!m_data) {
        return;
    }
    std::unique_ptr<Criteria> filter;
    if (!m_filter.empty()) {
        // A filter that does not parse gives null here, and then every row is shown.
        filter = CriteriaParser(m_filter, m_data->fields).Parse();
    }
    for (std::size_t i = 0; i < m_data->rows.size(); ++i) {
        if (!filter || Matches(*filter, m_data->rows[i].values)) {
            m_view.push_back(i);
        }
    }
    if (!m_sort.empty()) {
        std::vector<std::pair<long, bool>> keys;
        std::size_t start = 0;
        // For "Name DESC, Id" the first part gives Name descending and the second, once trimmed,
        // Id ascending. The last part sets end to the size, so start becomes size + 1 and the loop
        // stops.
        while (start <= m_sort.size()) {
            std::size_t end = m_sort.find(',', start);
            if (end == std::string::npos) {
                end = m_sort.size();
            }
            std::string part = m_sort.substr(start, end - start);
            bool descending = false;
            std::string_view p = part;
            while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) {
                p.remove_suffix(1);
            }
            if (p.size() > 4 && EqualsNoCase(p.substr(p.size() - 4), "DESC")) {
                descending = true;
                p.remove_suffix(4);
            } else if (p.size() > 3 && EqualsNoCase(p.substr(p.size() - 3), "ASC")) {
                p.remove_suffix(3);
            }
            while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) {
                p.remove_suffix(1);
            }
            while (!p.empty() && std::isspace(static_cast<unsigned char>(p.front()))) {
                p.remove_prefix(1);
            }
            const long f = FieldIndex(p);
            // An unknown name is left out, and the remaining keys still sort.
            if (f >= 0) {
                keys.emplace_back(f, descending);
            }
            start = end + 1;
        }
        // Rows equal in all keys keep the order in which they were read, because m_view was just
        // filled in that order and the sort is stable.
        std::stable_sort(m_view.begin(), m_view.end(), [&](std::size_t a, std::size_t b) {
            for (const auto& [f, desc] : keys) {
                const int r = CompareValues(m_data->rows[a].values[static_cast<std::size_t>(f)],
                                            m_data->rows[b].values[static_cast<std::size_t>(f)]);
                if (r != 0) {
                    return desc ? r > 0 : r < 0;
                }
            }
            return false;
        });
    }
}

// Goes from position in the direction of step to the first row not deleted; position itself
// counts. With entry 2 of 5 deleted, MoveNext from 1 tries 2 and lands on 3. When nothing is left
// it ends on -1 or on the view's size.
void CAdoRecordset::SeekFirstFrom(long position, long step) {
    const long n = Clamp(m_view.size());
    while (position >= 0 && position < n && !Visible(m_view[static_cast<std::size_t>(position)])) {
        position += step;
    }
    m_pos = position < 0 ? -1 : (position >= n ? n : position);
}

// An open edit is saved first, and a failed save stops the move; the other moves do the same. With
// no visible row the result is 0 and the position is EOF.
BOOL CAdoRecordset::MoveFirst() {
    if (!m_open || (m_editMode != adEditNone && !Update())) {
        return 0;
    }
    SeekFirstFrom(0, 1);
    return m_pos < Clamp(m_view.size()) ? 1 : 0;
}

BOOL CAdoRecordset::MoveLast() {
    if (!m_open || (m_editMode != adEditNone && !Update())) {
        return 0;
    }
    SeekFirstFrom(Clamp(m_view.size()) - 1, -1);
    // The backward search ended before the first row, so there is no visible one. The position
    // becomes EOF, the same as MoveFirst leaves.
    if (m_pos < 0) {
        m_pos = Clamp(m_view.size());
        return 0;
    }
    return 1;
}

// Stepping from the last row onto EOF still returns 1; only a call made at EOF returns 0. A loop
// should therefore test IsEOF rather than this result.
BOOL CAdoRecordset::MoveNext() {
    if (!m_open || m_pos >= Clamp(m_view.size()) || (m_editMode != adEditNone && !Update())) {
        return 0;
    }
    SeekFirstFrom(m_pos + 1, 1);
    return 1;
}

BOOL CAdoRecordset::MovePrevious() {
    if (!m_open || m_pos < 0 || (m_editMode != adEditNone && !Update())) {
        return 0;
    }
    SeekFirstFrom(m_pos - 1, -1);
    return 1;
}

// Counts visible rows from the bookmark, or from the current row when start is empty or null. With
// three rows and the position on the first, Move(3) ends on EOF and returns 1, while Move(4) also
// ends there but returns 0.
BOOL CAdoRecordset::Move(long count, const CVariant& start) {
    if (!m_open || (m_editMode != adEditNone && !Update())) {
        return 0;
    }
    if (start.vt != VT_EMPTY && start.vt != VT_NULL && !SetBookmark(start)) {
        return 0;
    }
    const long step = count >= 0 ? 1 : -1;
    for (long k = 0; k != count; k += step) {
        if ((step > 0 && m_pos >= Clamp(m_view.size())) || (step < 0 && m_pos < 0)) {
            return 0;
        }
        SeekFirstFrom(m_pos + step, step);
    }
    return 1;
}

long CAdoRecordset::IsBOF() const {
    if (!m_open) {
        return 0;
    }
    // True is -1. Without visible rows both IsBOF and IsEOF are true, whatever m_pos holds.
    return m_pos < 0 || GetRecordCount() == 0 ? -1 : 0;
}

long CAdoRecordset::IsEOF() const {
    if (!m_open) {
        return 0;
    }
    return m_pos >= Clamp(m_view.size()) || GetRecordCount() == 0 ? -1 : 0;
}

long CAdoRecordset::GetRecordCount() const {
    if (!m_open) {
        return -1;
    }
    SyncCache();
    return m_cachedCount;
}

// Count and ordinal depend on m_view and on the deleted marks. Code that adds, removes or marks
// rows must raise the generation, and code that rebuilds m_view must reset m_cacheGeneration, or
// old numbers are returned. The start values mean: before the first entry, nothing counted yet.
void CAdoRecordset::SyncCache() const {
    if (m_cacheGeneration == m_data->generation) {
        return;
    }
    long n = 0;
    for (std::size_t i : m_view) {
        n += Visible(i) ? 1 : 0;
    }
    m_cachedCount = n;
    m_cachedPos = -1;
    m_cachedOrdinal = 0;
    m_cacheGeneration = m_data->generation;
}

long CAdoRecordset::GetAbsolutePosition() const {
    if (!m_open) {
        return -1;
    }
    if (m_pos < 0) {
        return adPosBOF;
    }
    if (m_pos >= Clamp(m_view.size())) {
        return adPosEOF;
    }
    // Walks from the last position asked about: a loop moving row by row
    // pays one step a call.
    SyncCache();
    // m_cachedOrdinal is the number of visible rows up to and including m_cachedPos. With entry 1
    // of the view deleted, positions 0 to 3 give 1, 1, 2 and 3. Walking back subtracts an entry
    // before leaving it, the reverse of the forward walk.
    while (m_cachedPos < m_pos) {
        ++m_cachedPos;
        m_cachedOrdinal += Visible(m_view[static_cast<std::size_t>(m_cachedPos)]) ? 1 : 0;
    }
    while (m_cachedPos > m_pos) {
        m_cachedOrdinal -= Visible(m_view[static_cast<std::size_t>(m_cachedPos)]) ? 1 : 0;
        --m_cachedPos;
    }
    return m_cachedOrdinal;
}

// Takes a number from 1 that counts visible rows only, the inverse of GetAbsolutePosition. With
// entry 1 deleted, 3 leads to entry 3 of the view.
BOOL CAdoRecordset::SetAbsolutePosition(long position) {
    if (!m_open || position < 1 || position > GetRecordCount()) {
        return 0;
    }
    long ordinal = 0;
    for (long i = 0; i < Clamp(m_view.size()); ++i) {
        if (Visible(m_view[static_cast<std::size_t>(i)]) && ++ordinal == position) {
            m_pos = i;
            return 1;
        }
    }
    return 0;
}

BOOL CAdoRecordset::SetMaxRecords(long count) {
    if (count < 0) {
        return 0;
    }
    m_maxRecords = count;
    return 1;
}

BOOL CAdoRecordset::SetPageSize(long size) {
    if (size < 1) {
        return 0;
    }
    m_pageSize = size;
    return 1;
}

long CAdoRecordset::GetPageCount() const {
    if (!m_open) {
        return -1;
    }
    // Rounds up: 21 records with a page size of 10 give (21 + 9) / 10 = 3, and no records give 0.
    return (GetRecordCount() + m_pageSize - 1) / m_pageSize;
}

// A position below 1, such as the BOF and EOF codes, is passed on as it is. Row 11 with a page
// size of 10 gives (11 - 1) / 10 + 1 = 2.
long CAdoRecordset::GetAbsolutePage() const {
    const long position = GetAbsolutePosition();
    if (position < 1) {
        return position == -1 ? -1 : position;
    }
    return (position - 1) / m_pageSize + 1;
}

BOOL CAdoRecordset::SetAbsolutePage(long page) {
    if (page < 1) {
        return 0;
    }
    // Page 3 with a size of 10 starts at row 21. A page past the end is refused by the range test
    // in SetAbsolutePosition.
    return SetAbsolutePosition((page - 1) * m_pageSize + 1);
}

BOOL CAdoRecordset::SetCacheSize(long size) {
    if (size < 1) {
        return 0;
    }
    m_cacheSize = size;
    return 1;
}

BOOL CAdoRecordset::SetCursorLocation(long location) {
    if (m_open || (location != adUseServer && location != adUseClient)) {
        return 0;
    }
    m_cursorLocation = location;
    return 1;
}

BOOL CAdoRecordset::SetCursorType(long type) {
    if (m_open || type < adOpenForwardOnly || type > adOpenStatic) {
        return 0;
    }
    m_cursorType = type;
    return 1;
}

long CAdoRecordset::GetStatus() const {
    const Row* row = CurrentRow();
    return row != nullptr ? row->status : -1;
}

// Returns -1 only when all the requested bits are supported. The editing bits depend on this
// snapshot, not just on the lock type, because Editable also needs a single source table.
long CAdoRecordset::Supports(long options) const {
    if (!m_open) {
        return 0;
    }
    long supported = adHoldRecords | adMovePrevious | adBookmark | adApproxPosition | adFind |
                     adResync | adUpdateBatch;
    if (Editable()) {
        supported |= adAddNew | adDelete | adUpdate;
    }
    return (supported & options) == options ? -1 : 0;
}

// ---- fields -------------------------------------------------------------------

long CAdoRecordset::FieldIndex(std::string_view name) const {
    if (!m_data) {
        return -1;
    }
    for (std::size_t i = 0; i < m_data->fields.size(); ++i) {
        if (EqualsNoCase(m_data->fields[i].name, name)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// An index given as a number is passed on unchecked, and an unknown name gives -1. Callers have to
// test the range before using the result, as GetField, Current and Write do.
long CAdoRecordset::IndexOf(CAdoFieldRef field) const {
    return field.ByName() ? FieldIndex(field.Name()) : field.Index();
}

long CAdoRecordset::GetFieldsCount() const {
    return m_open ? Clamp(m_data->fields.size()) : -1;
}

const std::vector<CAdoField>* CAdoRecordset::GetFields() const {
    return m_open ? &m_data->fields : nullptr;
}

// The pointer leads into the shared snapshot and goes stale when that is released, for example by
// Close or Requery.
const CAdoField* CAdoRecordset::GetField(CAdoFieldRef field) const {
    const long index = IndexOf(field);
    if (!m_open || index < 0 || index >= Clamp(m_data->fields.size())) {
        return nullptr;
    }
    return &m_data->fields[static_cast<std::size_t>(index)];
}

std::string CAdoRecordset::GetFieldName(long index) const {
    const CAdoField* f = GetField(index);
    return f != nullptr ? f->name : std::string();
}

long CAdoRecordset::GetFieldType(CAdoFieldRef field) const {
    const CAdoField* f = GetField(field);
    return f != nullptr ? f->type : 0;
}

// The failure value -1 has every bit set, so a test for a flag would succeed on it. Callers check
// the field first, as GetBitmap does.
long CAdoRecordset::GetFieldAttributes(CAdoFieldRef field) const {
    const CAdoField* f = GetField(field);
    return f != nullptr ? f->attributes : -1;
}

long CAdoRecordset::GetFieldDefinedSize(CAdoFieldRef field) const {
    const CAdoField* f = GetField(field);
    return f != nullptr ? f->definedSize : -1;
}

// Text and blobs give their size in bytes, null gives 0 and the fixed-size types give their
// defined size. GetBitmap uses the result to size the buffer for GetChunk.
long CAdoRecordset::GetFieldActualSize(CAdoFieldRef field) const {
    const CVariant* v = Current(field);
    if (v == nullptr) {
        return -1;
    }
    switch (v->vt) {
        case VT_NULL:
        case VT_EMPTY:
            return 0;
        case VT_BSTR:
            return Clamp(v->strVal.size());
        case VT_ARRAY_UI1:
            return Clamp(v->blobVal.size());
        default:
            return GetFieldDefinedSize(field);
    }
}

// Also gives 0 when there is no current row or no such field, so 0 does not prove that a value is
// there.
BOOL CAdoRecordset::IsFieldNull(CAdoFieldRef field) const {
    const CVariant* v = Current(field);
    return v != nullptr && v->vt == VT_NULL ? 1 : 0;
}

// Goes from m_pos through m_view to the row, and gives null at BOF, at EOF and on a deleted row.
// The pointer leads into a vector: AddNew, or cancelling an added row, can make it invalid.
CAdoRecordset::Row* CAdoRecordset::CurrentRow() {
    if (!m_open || m_pos < 0 || m_pos >= Clamp(m_view.size())) {
        return nullptr;
    }
    Row& row = m_data->rows[m_view[static_cast<std::size_t>(m_pos)]];
    return row.deleted ? nullptr : &row;
}

const CAdoRecordset::Row* CAdoRecordset::CurrentRow() const {
    // The non-const form changes nothing and its result goes out as const, so one lookup serves
    // both.
    return const_cast<CAdoRecordset*>(this)->CurrentRow();
}

const CVariant* CAdoRecordset::Current(CAdoFieldRef field) const {
    const long index = IndexOf(field);
    const Row* row = CurrentRow();
    if (row == nullptr || index < 0 || index >= Clamp(row->values.size())) {
        return nullptr;
    }
    return &row->values[static_cast<std::size_t>(index)];
}

// ---- typed readers --------------------------------------------------------------

namespace {

// Turns a missing value or a failed conversion into the failure value and 0. Out is deduced from
// both out and failure, so the failure argument must have exactly the type of out: 0L for a long,
// BYTE{0} for a BYTE.
template <typename Out, typename Convert>
BOOL ReadWith(const CVariant* v, Out& out, Out failure, Convert convert) {
    if (v == nullptr) {
        out = failure;
        return 0;
    }
    try {
        out = convert(*v);
        return 1;
    } catch (const VariantConversionError&) {
        out = failure;
        return 0;
    }
}

}  // namespace

BOOL CAdoRecordset::GetCollect(CAdoFieldRef field, CVariant& out) const {
    const CVariant* v = Current(field);
    if (v == nullptr) {
        return 0;
    }
    out = *v;
    return 1;
}
BOOL CAdoRecordset::GetCollectBool(CAdoFieldRef field, BOOL& out) const {
    return ReadWith(Current(field), out, 0, VariantToBool);
}
BOOL CAdoRecordset::GetCollectByte(CAdoFieldRef field, BYTE& out) const {
    return ReadWith(Current(field), out, BYTE{0}, VariantToByte);
}
BOOL CAdoRecordset::GetCollectShort(CAdoFieldRef field, std::int16_t& out) const {
    return ReadWith(Current(field), out, std::int16_t{0}, VariantToShort);
}
BOOL CAdoRecordset::GetCollectInt(CAdoFieldRef field, int& out) const {
    return ReadWith(Current(field), out, 0,
                    [](const CVariant& v) { return static_cast<int>(VariantToLong(v)); });
}
BOOL CAdoRecordset::GetCollectLong(CAdoFieldRef field, long& out) const {
    return ReadWith(Current(field), out, 0L,
                    [](const CVariant& v) { return static_cast<long>(VariantToLong(v)); });
}
// VariantToDword fills out and returns its own result, so ReadWith is not used and only the
// missing value is handled here. GetCollectFloat works the same way.
BOOL CAdoRecordset::GetCollectDword(CAdoFieldRef field, DWORD& out) const {
    const CVariant* v = Current(field);
    if (v == nullptr) {
        out = 0;
        return 0;
    }
    return VariantToDword(*v, out);
}
BOOL CAdoRecordset::GetCollectFloat(CAdoFieldRef field, float& out) const {
    const CVariant* v = Current(field);
    if (v == nullptr) {
        out = 0.0f;
        return 0;
    }
    return VariantToFloat(*v, out);
}
BOOL CAdoRecordset::GetCollectDouble(CAdoFieldRef field, double& out) const {
    return ReadWith(Current(field), out, 0.0, VariantToDouble);
}
// Returns 1 whenever a current value exists. How the conversion went is not part of the result, so
// callers look at the status of out. GetCollectCurrency follows the same rule.
BOOL CAdoRecordset::GetCollectDate(CAdoFieldRef field, COleDateTime& out) const {
    const CVariant* v = Current(field);
    if (v == nullptr) {
        out.SetStatus(COleDateTime::null);
        return 0;
    }
    out = VariantToDateTime(*v);
    return 1;
}
BOOL CAdoRecordset::GetCollectCurrency(CAdoFieldRef field, COleCurrency& out) const {
    const CVariant* v = Current(field);
    if (v == nullptr) {
        out.SetStatus(COleCurrency::null);
        return 0;
    }
    out = VariantToCurrency(*v);
    return 1;
}

// On a closed recordset the user is told to reconnect and try again, through the connection's sink
// if it has one. Unlike the ReadWith readers, a failure leaves out as it was.
BOOL CAdoRecordset::GetCollectString(CAdoFieldRef field, std::string& out) const {
    if (!m_open) {
        static constexpr std::string_view kText = "数据库可能已经断开,\r\n请重新连接、然后重试.";
        static constexpr std::string_view kCaption = "提示";
        IMessageSink* sink = m_connection != nullptr ? m_connection->MessageSink() : nullptr;
        if (sink != nullptr) {
            sink->Show(kText, kCaption, MB_OK | MB_ICONINFORMATION);
        } else {
            ShowMessageBox(kText, MB_OK | MB_ICONINFORMATION, kCaption);
        }
        return 0;
    }
    const CVariant* v = Current(field);
    if (v == nullptr) {
        return 0;
    }
    try {
        out = VariantToText(*v);
        return 1;
    } catch (const VariantConversionError&) {
        return 0;
    }
}

// ---- typed writers and edits ------------------------------------------------------

bool CAdoRecordset::Editable() const {
    // The table name is set only when ReadSnapshot obtained rowids. Without one, no UPDATE or
    // DELETE could address the row.
    return m_open && !m_data->table.empty() && m_lockType != adLockReadOnly;
}

// The PutCollect methods and AppendChunk all end here. Only the row in memory changes; the
// database sees it at Update or UpdateBatch. Refusals come before the edit starts, so a refused
// write leaves no edit open.
BOOL CAdoRecordset::Write(CAdoFieldRef field, const CVariant& value) {
    const long index = IndexOf(field);
    if (!Editable() || index < 0 || index >= Clamp(m_data->fields.size())) {
        return 0;
    }
    const CAdoField& column = m_data->fields[static_cast<std::size_t>(index)];
    // Operator passwords are stored hashed, by the password functions alone.
    if (EqualsNoCase(m_data->table, "Operator") && EqualsNoCase(column.baseColumn, "Pass")) {
        return 0;
    }
    Row* row = CurrentRow();
    if (row == nullptr) {
        return 0;
    }
    // Only the first write to a row takes the backup that CancelUpdate restores; later writes
    // belong to the same edit. During AddNew the mode is already adEditAdd, so no backup is taken.
    if (m_editMode == adEditNone) {
        m_editBackup = row->values;
        m_changed.assign(m_data->fields.size(), false);
        m_editMode = adEditInProgress;
    }
    row->values[static_cast<std::size_t>(index)] = value;
    m_changed[static_cast<std::size_t>(index)] = true;
    return 1;
}

BOOL CAdoRecordset::PutCollect(CAdoFieldRef field, const CVariant& value) {
    return Write(field, value);
}
BOOL CAdoRecordset::PutCollectBool(CAdoFieldRef field, BOOL value) {
    return Write(field, CVariant::Of(VT_BOOL, value ? -1 : 0));
}
BOOL CAdoRecordset::PutCollectByte(CAdoFieldRef field, BYTE value) {
    return Write(field, CVariant::Of(VT_UI1, value));
}
BOOL CAdoRecordset::PutCollectShort(CAdoFieldRef field, std::int16_t value) {
    return Write(field, CVariant::Of(VT_I2, value));
}
BOOL CAdoRecordset::PutCollectInt(CAdoFieldRef field, int value) {
    return Write(field, CVariant::Of(VT_I4, value));
}
BOOL CAdoRecordset::PutCollectLong(CAdoFieldRef field, long value) {
    // A long has 64 bits on some platforms. A value that VT_I4 cannot hold is refused rather than
    // cut.
    if (value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    return Write(field, CVariant::Of(VT_I4, value));
}
BOOL CAdoRecordset::PutCollectDword(CAdoFieldRef field, DWORD value) {
    return Write(field, CVariant::Of(VT_UI4, value));
}
BOOL CAdoRecordset::PutCollectFloat(CAdoFieldRef field, float value) {
    return Write(field, CVariant::Real(VT_R4, value));
}
BOOL CAdoRecordset::PutCollectDouble(CAdoFieldRef field, double value) {
    return Write(field, CVariant::Real(VT_R8, value));
}
BOOL CAdoRecordset::PutCollectDate(CAdoFieldRef field, const COleDateTime& value) {
    return Write(field, CVariant::Real(VT_DATE, value.m_dt));
}
BOOL CAdoRecordset::PutCollectCurrency(CAdoFieldRef field, const COleCurrency& value) {
    if (value.GetStatus() == COleCurrency::invalid) {
        return 0;
    }
    return Write(field, CVariant::Of(VT_CY, value.m_cur));
}
BOOL CAdoRecordset::PutCollectString(CAdoFieldRef field, std::string_view value) {
    return Write(field, CVariant(value));
}

// Saves an open edit, then adds a row of nulls at the end and makes it current. The row shows
// there even if the filter or sort would place it elsewhere, until the view is next rebuilt.
BOOL CAdoRecordset::AddNew() {
    if (!Editable() || m_connection == nullptr || !m_connection->IsOpen()) {
        return 0;
    }
    if (m_editMode != adEditNone && !Update()) {
        return 0;
    }
    // No lock is taken here: the user may type for minutes between AddNew
    // and Update, and a job ending meanwhile must still be recorded. The
    // database numbers the row when Update inserts it.
    Row row;
    row.values.assign(m_data->fields.size(), CVariant(nullptr));
    row.status = adRecNew;
    m_data->rows.push_back(std::move(row));
    ++m_data->generation;
    m_view.push_back(m_data->rows.size() - 1);
    m_pos = Clamp(m_view.size()) - 1;
    m_editBackup.clear();
    // No column is marked yet, so Update names only the ones the caller fills in and the others
    // take the table's defaults.
    m_changed.assign(m_data->fields.size(), false);
    m_editMode = adEditAdd;
    return 1;
}

// Writes the marked columns and rereads the row. With Name and Qty marked in Jobs, an insert runs
// INSERT INTO "Jobs" ("Name", "Qty") VALUES (?, ?), and an update runs UPDATE "Jobs" SET "Name" =
// ?, "Qty" = ? WHERE _rowid_ = ?. Values are collected in the same loop as the names, so their
// order agrees.
BOOL CAdoRecordset::WriteRow(Row& row, bool insert, const std::vector<bool>& changed) {
    std::vector<CVariant> values;
    std::string sql;
    if (insert) {
        std::string names;
        std::string marks;
        for (std::size_t i = 0; i < m_data->fields.size(); ++i) {
            if (changed[i]) {
                names += (names.empty() ? "" : ", ") + QuoteIdent(m_data->fields[i].baseColumn);
                marks += marks.empty() ? "?" : ", ?";
                values.push_back(row.values[i]);
            }
        }
        // With no marked column the statement uses DEFAULT VALUES, as SQLite does not accept an
        // empty column list.
        sql = "INSERT INTO " + QuoteIdent(m_data->table) +
              (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")");
    } else {
        std::string sets;
        for (std::size_t i = 0; i < m_data->fields.size(); ++i) {
            if (changed[i]) {
                sets +=
                    (sets.empty() ? "" : ", ") + QuoteIdent(m_data->fields[i].baseColumn) + " = ?";
                values.push_back(row.values[i]);
            }
        }
        // An update with nothing marked succeeds without running a statement.
        if (sets.empty()) {
            return 1;
        }
        sql = "UPDATE " + QuoteIdent(m_data->table) + " SET " + sets + " WHERE _rowid_ = ?";
        // The rowid goes last because its placeholder stands in the WHERE part, after those of the
        // columns.
        values.push_back(CVariant::Of(VT_I8, row.rowid));
    }
    if (!m_connection->ExecInternal(sql, values)) {
        return 0;
    }
    if (insert) {
        row.rowid = m_connection->LastInsertRowId();
    } else if (sqlite3_changes(m_connection->Handle()) == 0) {
        m_connection->NoteError("The row to update no longer exists.", SQLITE_NOTFOUND);
        return 0;
    }
    // The reread brings in what the database decided itself, such as the new key, defaults and the
    // work of triggers, and gives the values the codes ReadValue uses.
    return RereadRow(row);
}

BOOL CAdoRecordset::RereadRow(Row& row) {
    const std::string sql = "SELECT * FROM " + QuoteIdent(m_data->table) + " WHERE _rowid_ = ?";
    SqlStatement stmt = m_connection->PrepareInternal(sql);
    const CVariant id = CVariant::Of(VT_I8, row.rowid);
    if (!stmt || !m_connection->BindAll(stmt.get(), std::span(&id, 1))) {
        return 0;
    }
    const int rc = sqlite3_step(stmt.get());
    // A row that is gone is marked deleted and reported as success, so Resync goes on with the
    // remaining rows.
    if (rc == SQLITE_DONE) {
        row.deleted = true;
        ++m_data->generation;
        return 1;
    }
    // Values are matched to fields by position, so a table that has gained or lost a column since
    // the snapshot cannot be read into it.
    if (rc != SQLITE_ROW || sqlite3_column_count(stmt.get()) != Clamp(m_data->fields.size())) {
        m_connection->NoteError();
        return 0;
    }
    for (std::size_t c = 0; c < m_data->fields.size(); ++c) {
        row.values[c] = ReadValue(stmt.get(), static_cast<int>(c), m_data->fields[c]);
    }
    return 1;
}

void CAdoRecordset::EndEdit() {
    m_editMode = adEditNone;
    m_editBackup.clear();
    m_changed.clear();
}

// Ends the open edit in one of three ways: batch mode keeps it in memory, a new row is inserted
// within a transaction, and a changed row is written with a single UPDATE. When a write fails, the
// edit is cancelled, so the typed values are lost.
BOOL CAdoRecordset::Update() {
    if (!m_open) {
        return 0;
    }
    if (m_editMode == adEditNone) {
        return 1;
    }
    Row* row = CurrentRow();
    if (row == nullptr) {
        CancelUpdate();
        return 0;
    }
    if (m_lockType == adLockBatchOptimistic) {
        // Kept until UpdateBatch writes every change in one transaction.
        if (m_editMode == adEditInProgress && row->status == adRecOK) {
            row->original = m_editBackup;
            row->status = adRecModified;
        }
        EndEdit();
        return 1;
    }
    const bool insert = m_editMode == adEditAdd;
    if (insert) {
        // One short transaction: the insert and the reread of the new row.
        if (m_connection->BeginTrans() < 0) {
            CancelUpdate();
            return 0;
        }
        m_editTransaction = true;
    }
    const BOOL ok = WriteRow(*row, insert, m_changed);
    if (m_editTransaction) {
        m_editTransaction = false;
        if (ok && m_connection->CommitTrans()) {
            row->status = adRecOK;
            EndEdit();
            return 1;
        }
        // The errors are copied before the rollback and put back after it, so that DumpErrors
        // reports why the insert or commit failed.
        const std::vector<CAdoError> errors = m_connection->GetErrors();
        m_connection->RollbackTrans();
        m_connection->ClearErrors();
        for (const CAdoError& e : errors) {
            m_connection->NoteError(e.description, static_cast<int>(e.nativeError));
        }
        m_editTransaction = false;
        CancelUpdate();
        return 0;
    }
    // A single UPDATE is undone by SQLite itself when it fails, so only the values in memory need
    // restoring.
    if (!ok) {
        CancelUpdate();
        return 0;
    }
    row->status = adRecOK;
    EndEdit();
    return 1;
}

// Undoes the edit in memory: an added row is removed, a changed one gets its backup back. Without
// an open edit it returns 1 and does nothing.
BOOL CAdoRecordset::CancelUpdate() {
    if (!m_open) {
        return 0;
    }
    if (m_editMode == adEditNone) {
        return 1;
    }
    if (m_editTransaction) {
        m_connection->RollbackTrans();
        m_editTransaction = false;
    }
    if (m_editMode == adEditAdd) {
        // The added row is always the last of the rows and of the view.
        if (!m_view.empty() && m_view.back() == m_data->rows.size() - 1) {
            m_view.pop_back();
        }
        m_data->rows.pop_back();
        ++m_data->generation;
        // The row the position stood on no longer exists, so the recordset is left at EOF.
        m_pos = Clamp(m_view.size());
    } else if (Row* row = CurrentRow()) {
        row->values = m_editBackup;
    }
    EndEdit();
    return 1;
}

// The number of deleted rows is not tested, so removing a row that is already gone counts as
// success, unlike in WriteRow.
BOOL CAdoRecordset::DeleteRow(const Row& row) {
    const CVariant id = CVariant::Of(VT_I8, row.rowid);
    return m_connection->ExecInternal(
        "DELETE FROM " + QuoteIdent(m_data->table) + " WHERE _rowid_ = ?", std::span(&id, 1));
}

// An open edit is dropped first. If that was an AddNew, the new row disappears, no row is current
// and the result is 0. After a delete the position stays on the marked row, and the readers find
// nothing there until the caller moves.
BOOL CAdoRecordset::Delete(long affect) {
    if (!Editable() || affect != adAffectCurrent) {
        return 0;
    }
    if (m_editMode != adEditNone) {
        CancelUpdate();
    }
    Row* row = CurrentRow();
    if (row == nullptr) {
        return 0;
    }
    if (m_lockType == adLockBatchOptimistic) {
        // A row already modified has its original from Update, and taking it again would store the
        // changed values as the old ones.
        if (row->status == adRecOK) {
            row->original = row->values;
        }
        // The flag is added to the earlier status. New and deleted together tell UpdateBatch that
        // the database never had this row.
        row->status |= adRecDeleted;
        row->deleted = true;
        ++m_data->generation;
        return 1;
    }
    if (!DeleteRow(*row)) {
        return 0;
    }
    row->status = adRecDeleted;
    row->deleted = true;
    ++m_data->generation;
    return 1;
}

// Writes the pending rows in one transaction, so either all of them are stored or none. An open
// edit is first turned into a row status by Update; with nothing pending the result is 1 and no
// transaction starts.
BOOL CAdoRecordset::UpdateBatch(long affect) {
    if (!m_open) {
        return 0;
    }
    if (m_editMode != adEditNone && !Update()) {
        return 0;
    }
    if (affect != adAffectAll && affect != adAffectCurrent) {
        return 0;
    }
    std::vector<std::size_t> pending;
    if (affect == adAffectCurrent) {
        // The row is taken through m_view because CurrentRow hides deleted rows, and a pending
        // delete at the current position has to be found.
        if (m_pos >= 0 && m_pos < Clamp(m_view.size())) {
            pending.push_back(m_view[static_cast<std::size_t>(m_pos)]);
        }
    } else {
        for (std::size_t i = 0; i < m_data->rows.size(); ++i) {
            pending.push_back(i);
        }
    }
    bool any = false;
    for (std::size_t i : pending) {
        any = any || m_data->rows[i].status != adRecOK;
    }
    if (!any) {
        return 1;
    }
    if (!Editable() || m_connection == nullptr || m_connection->BeginTrans() < 0) {
        return 0;
    }
    std::vector<Row> saved;
    // WriteRow changes the rowid and values of each row as it goes. If a later row fails, these
    // copies bring the earlier ones back in line with the rolled-back database.
    for (std::size_t i : pending) {
        saved.push_back(m_data->rows[i]);
    }
    bool ok = true;
    for (std::size_t i : pending) {
        Row& row = m_data->rows[i];
        const std::vector<bool> all(m_data->fields.size(), true);
        if (row.status & adRecDeleted) {
            // A row added and deleted before any batch ran needs no statement.
            ok = (row.status & adRecNew) || DeleteRow(row);
        } else if (row.status == adRecNew) {
            // Unlike Update, every column is written, nulls included. Only an empty automatic
            // number is left out, so that the database assigns it.
            std::vector<bool> set(m_data->fields.size(), true);
            if (m_data->autoIncrementField >= 0 &&
                row.values[static_cast<std::size_t>(m_data->autoIncrementField)].vt == VT_NULL) {
                set[static_cast<std::size_t>(m_data->autoIncrementField)] = false;
            }
            ok = WriteRow(row, true, set);
        } else if (row.status == adRecModified) {
            std::vector<bool> set(m_data->fields.size(), false);
            for (std::size_t c = 0; c < set.size(); ++c) {
                // Only columns that differ from the original are written. If a value was changed
                // and then changed back, nothing is marked and WriteRow returns without a
                // statement.
                set[c] = !(row.values[c] == row.original[c]);
            }
            ok = WriteRow(row, false, set);
        }
        if (!ok) {
            break;
        }
    }
    if (ok && m_connection->CommitTrans()) {
        for (std::size_t i : pending) {
            m_data->rows[i].status = m_data->rows[i].deleted ? adRecDeleted : adRecOK;
            m_data->rows[i].original.clear();
        }
        return 1;
    }
    const std::vector<CAdoError> errors = m_connection->GetErrors();
    m_connection->RollbackTrans();
    m_connection->ClearErrors();
    for (const CAdoError& e : errors) {
        m_connection->NoteError(e.description, static_cast<int>(e.nativeError));
    }
    // saved[k] was copied from rows[pending[k]], so the two lists run in step.
    for (std::size_t k = 0; k < pending.size(); ++k) {
        m_data->rows[pending[k]] = saved[k];
    }
    return 0;
}

// Works in memory only, since nothing pending has reached the database. An added row is marked
// deleted rather than removed, because removing it would shift the indexes kept in m_view and in
// bookmarks.
BOOL CAdoRecordset::CancelBatch(long affect) {
    if (!m_open) {
        return 0;
    }
    if (m_editMode != adEditNone) {
        CancelUpdate();
    }
    for (std::size_t i = 0; i < m_data->rows.size(); ++i) {
        // With adAffectCurrent all rows but the one at m_pos are skipped. The index comes from
        // m_view, so a current row that is marked deleted can be brought back too.
        if (affect == adAffectCurrent && (m_pos < 0 || m_pos >= Clamp(m_view.size()) ||
                                          m_view[static_cast<std::size_t>(m_pos)] != i)) {
            continue;
        }
        Row& row = m_data->rows[i];
        if (row.status & adRecNew) {
            row.deleted = true;
            ++m_data->generation;
            row.status = adRecOK;
        } else if (row.status & (adRecModified | adRecDeleted)) {
            if (!row.original.empty()) {
                row.values = row.original;
            }
            row.original.clear();
            row.deleted = false;
            ++m_data->generation;
            row.status = adRecOK;
        }
    }
    return 1;
}

// Runs the held statement again. ReadSnapshot clears the filter and sort, so copies are taken
// first and applied to the new rows. Changes not yet written by UpdateBatch are lost, and if the
// read fails the recordset stays closed.
BOOL CAdoRecordset::Requery(long /*options*/) {
    if (!m_open) {
        return 0;
    }
    const std::string filter = m_filter;
    const std::string sort = m_sort;
    const long cursor = m_cursorType;
    const long lock = m_lockType;
    const std::vector<CVariant> params = m_params;
    Close();
    if (m_connection == nullptr || !m_connection->IsOpen() ||
        !ReadSnapshot(*m_connection, m_sql, params, lock != adLockReadOnly)) {
        return 0;
    }
    m_cursorType = cursor;
    m_lockType = lock;
    m_filter = filter;
    m_sort = sort;
    RebuildView();
    SeekFirstFrom(0, 1);
    return 1;
}

// With a known table the rows are read again one by one by rowid, keeping their places; rows added
// by others do not appear. Without a table there are no rowids, so the whole query runs again.
BOOL CAdoRecordset::Resync(long affect, long /*resyncValues*/) {
    if (!m_open || m_connection == nullptr) {
        return 0;
    }
    if (m_data->table.empty()) {
        const long position = m_pos;
        if (!Requery()) {
            return 0;
        }
        // The old position is kept as a number, so it may name another row if the data has
        // changed. If fewer rows came back it ends at EOF.
        m_pos = std::min(position, Clamp(m_view.size()));
        return 1;
    }
    if (affect == adAffectCurrent) {
        Row* row = CurrentRow();
        return row != nullptr && RereadRow(*row) ? 1 : 0;
    }
    for (Row& row : m_data->rows) {
        // Rows with unwritten changes are skipped, so a resync of all rows does not overwrite
        // them.
        if (!row.deleted && row.status == adRecOK && !RereadRow(row)) {
            return 0;
        }
    }
    return 1;
}

BOOL CAdoRecordset::Cancel() {
    return m_open && m_connection != nullptr ? m_connection->Cancel() : 0;
}

// ---- bookmarks, filter, sort and find --------------------------------------------

CVariant CAdoRecordset::GetBookmark() {
    if (!m_open || m_pos < 0 || m_pos >= Clamp(m_view.size())) {
        return CVariant::Of(VT_I4, 1);
    }
    // The bookmark is the row's index in the snapshot plus 1, not its place in the view, so it
    // survives a new filter or sort: row index 4 gives 5. It is also kept in m_bookmark, where
    // FindNext starts, so calling this moves that start.
    m_bookmark =
        CVariant::Of(VT_I4, static_cast<std::int64_t>(m_view[static_cast<std::size_t>(m_pos)]) + 1);
    return m_bookmark;
}

// Searches the view for the row index. A row that is deleted or filtered out is not found; the
// result is then 0 and the position stays.
BOOL CAdoRecordset::SetBookmark(const CVariant& bookmark) {
    if (!m_open || bookmark.vt == VT_EMPTY || bookmark.vt == VT_NULL) {
        return 0;
    }
    long row = 0;
    try {
        row = VariantToLong(bookmark) - 1;
    } catch (const VariantConversionError&) {
        return 0;
    }
    for (std::size_t i = 0; i < m_view.size(); ++i) {
        if (static_cast<long>(m_view[i]) == row && Visible(m_view[i])) {
            m_pos = static_cast<long>(i);
            return 1;
        }
    }
    return 0;
}

BOOL CAdoRecordset::SetFilter(std::string_view criteria) {
    if (!m_open) {
        return 0;
    }
    // The criteria are parsed once here only to check them, so a bad text leaves the old filter
    // and position in place. RebuildView parses them again to apply them. An empty text removes
    // the filter.
    if (!criteria.empty() && !CriteriaParser(criteria, m_data->fields).Parse()) {
        return 0;
    }
    m_filter.assign(criteria);
    RebuildView();
    SeekFirstFrom(0, 1);
    return 1;
}

// The order text is not checked: names that match no field are skipped in RebuildView. An empty
// text returns to the order in which the rows were read.
BOOL CAdoRecordset::SetSort(std::string_view order) {
    if (!m_open) {
        return 0;
    }
    m_sort.assign(order);
    RebuildView();
    SeekFirstFrom(0, 1);
    return 1;
}

// Tests rows from position onwards, position included. Without a match it ends on EOF, or on BOF
// when searching backward; criteria that do not parse leave the position alone.
BOOL CAdoRecordset::FindFrom(long position, long direction) {
    auto criteria = CriteriaParser(m_criteria, m_data->fields).Parse();
    if (!criteria) {
        return 0;
    }
    const long n = Clamp(m_view.size());
    const long step = direction == adSearchBackward ? -1 : 1;
    for (long i = position; i >= 0 && i < n; i += step) {
        const std::size_t r = m_view[static_cast<std::size_t>(i)];
        if (Visible(r) && Matches(*criteria, m_data->rows[r].values)) {
            m_pos = i;
            return 1;
        }
    }
    m_pos = step > 0 ? n : -1;
    return 0;
}

// Empty criteria repeat the last ones. The current row is tested as well, so calling this again on
// a match finds the same row; FindNext is the call that goes on.
BOOL CAdoRecordset::FindFirst(std::string_view criteria, long direction) {
    if (!criteria.empty()) {
        m_criteria.assign(criteria);
    }
    if (m_criteria.empty() || !m_open) {
        return 0;
    }
    // Brings BOF and EOF back onto a row: with 10 rows, -1 becomes 0 and 10 becomes 9, so a
    // backward search from EOF starts at the last row. In an empty view the start is 0 and
    // FindFrom ends at once.
    const long start = std::clamp(m_pos, 0L, std::max(0L, Clamp(m_view.size()) - 1));
    if (!FindFrom(start, direction)) {
        return 0;
    }
    m_direction = direction;
    GetBookmark();
    return 1;
}

BOOL CAdoRecordset::FindNext() {
    if (m_criteria.empty() || !m_open) {
        return 0;
    }
    // Resumes from the last match, not from the current position, so moves made in between do not
    // matter.
    if (!SetBookmark(m_bookmark)) {
        return 0;
    }
    // One step past the last match; starting on it would find it again.
    if (!FindFrom(m_pos + (m_direction == adSearchBackward ? -1 : 1), m_direction)) {
        return 0;
    }
    GetBookmark();
    return 1;
}

// ---- clone, save, load ---------------------------------------------------------

BOOL CAdoRecordset::Clone(CAdoRecordset& other) const {
    if (!m_open || &other == this) {
        return 0;
    }
    other.Attach(*this);
    return 1;
}

// Shares the source's rows rather than copying them: changed values and deletions show in both at
// once. Position, filter and sort are separate, and a row added through one is not in the other's
// view until that view is rebuilt.
void CAdoRecordset::Attach(const CAdoRecordset& source) {
    Close();
    if (!source.m_open) {
        return;
    }
    m_connection = source.m_connection;
    m_data = source.m_data;
    m_cacheGeneration = ~std::uint64_t{0};
    m_sql = source.m_sql;
    m_params = source.m_params;
    m_cursorType = source.m_cursorType;
    m_lockType = source.m_lockType;
    m_open = true;
    m_filter.clear();
    m_sort.clear();
    RebuildView();
    SeekFirstFrom(0, 1);
}

std::string CAdoRecordset::DumpErrors() const {
    return m_connection != nullptr ? m_connection->DumpErrors() : std::string();
}

namespace {

// A declared type fit to repeat in a CREATE TABLE: letters, digits, blanks,
// parentheses and commas only.
std::string SafeDeclaredType(std::string_view declared) {
    std::string r;
    for (char c : declared) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '(' || c == ')' ||
            c == ',') {
            r += c;
        }
    }
    return r;
}

}  // namespace

// Writes the visible rows, in view order, into an SQLite file with one table named Recordset,
// which Load reads back. The data goes to a temporary file that is renamed at the end, so a
// failure leaves an existing target as it was.
BOOL CAdoRecordset::Save(const std::filesystem::path& file, long /*format*/) {
    if (!m_open || file.empty()) {
        return 0;
    }
    const std::filesystem::path target = file;
    m_saveFile = target;
    std::string pattern =
        (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
        (target.filename().string() + ".XXXXXX");
    // The temporary file lies in the target's folder because a rename cannot cross file systems.
    // mkstemp also creates it, which is needed since a connection opens only existing files;
    // SQLite takes an empty file as an empty database.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return 0;
    }
    ::close(fd);
    const std::filesystem::path temp = pattern;
    bool ok = false;
    {
        // The block ends before the rename so that the connection is closed and its file complete
        // by then.
        CAdoConnection out;
        if (out.Open(temp.string())) {
            std::string create = "CREATE TABLE Recordset (";
            std::string marks;
            for (std::size_t i = 0; i < m_data->fields.size(); ++i) {
                create += (i ? ", " : "") + QuoteIdent(m_data->fields[i].name) + " " +
                          SafeDeclaredType(m_data->fields[i].declaredType);
                marks += i ? ", ?" : "?";
            }
            create += ")";
            // One transaction for all rows; otherwise every insert would be committed and synced
            // to disk by itself. If a step fails, closing the connection discards the transaction.
            ok = out.ExecInternal(create) && out.ExecInternal("BEGIN");
            const std::string insert = "INSERT INTO Recordset VALUES (" + marks + ")";
            for (std::size_t r : m_view) {
                if (!ok) {
                    break;
                }
                if (Visible(r)) {
                    ok = out.ExecInternal(insert, m_data->rows[r].values);
                }
            }
            ok = ok && out.ExecInternal("COMMIT");
        }
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        return 0;
    }
    return 1;
}

// Reads a file made by Save through a connection that lives only for this call; the snapshot does
// not need it afterwards. m_connection stays as it was. With editable false no table name is kept,
// so the rows cannot be changed.
BOOL CAdoRecordset::Load(const std::filesystem::path& file) {
    Close();
    CAdoConnection in;
    in.SetMode(adModeRead);
    if (!in.Open(file.string())) {
        return 0;
    }
    if (!ReadSnapshot(in, "SELECT * FROM Recordset", {}, false)) {
        return 0;
    }
    m_lockType = adLockReadOnly;
    m_cursorType = adOpenStatic;
    return 1;
}

// ---- long fields -----------------------------------------------------------------

BOOL CAdoRecordset::AppendChunk(CAdoFieldRef field, std::span<const std::uint8_t> data) {
    const CAdoField* column = GetField(field);
    if (column == nullptr || !(column->attributes & adFldLong)) {
        return 0;
    }
    const CVariant* current = Current(field);
    if (current == nullptr) {
        return 0;
    }
    // Works on a copy and hands the longer value to Write, so the chunk becomes part of the open
    // edit and CancelUpdate can undo it.
    CVariant value = *current;
    if (column->type == adLongVarWChar) {
        if (value.vt != VT_BSTR) {
            value = CVariant::Text(VT_BSTR, VariantToText(value));
        }
        value.strVal.append(reinterpret_cast<const char*>(data.data()), data.size());
    } else {
        // A blob column that holds something else, such as null in a new row, starts from an empty
        // blob.
        if (value.vt != VT_ARRAY_UI1) {
            value = CVariant::Bytes({});
        }
        value.blobVal.insert(value.blobVal.end(), data.begin(), data.end());
    }
    return Write(field, value);
}

BOOL CAdoRecordset::AppendChunk(std::string_view name, const std::filesystem::path& file) {
    const CAdoField* column = GetField(name);
    if (column == nullptr || !(column->attributes & adFldLong)) {
        return 0;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // SQLite's own limit on one value.
    if (ec || size > 1000000000u) {
        return 0;
    }
    orv::NamedFileStream in(file);
    if (!in) {
        return 0;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Fewer bytes than the measured size mean a read error or a file that has shrunk, and then
    // nothing is written to the field.
    if (static_cast<std::uint64_t>(in.gcount()) != size) {
        return 0;
    }
    return AppendChunk(name, bytes);
}

// Copies the whole value or nothing. A buffer that is too small is refused, and in a larger one
// the rest is left untouched. A null value succeeds with no bytes copied; the length comes from
// GetFieldActualSize.
BOOL CAdoRecordset::GetChunk(CAdoFieldRef field, std::span<std::uint8_t> buffer) const {
    const CAdoField* column = GetField(field);
    const CVariant* v = Current(field);
    if (column == nullptr || v == nullptr || !(column->attributes & adFldLong)) {
        return 0;
    }
    std::span<const std::uint8_t> bytes;
    if (v->vt == VT_ARRAY_UI1) {
        bytes = v->blobVal;
    } else if (v->vt == VT_BSTR) {
        bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(v->strVal.data()), v->strVal.size());
    } else if (v->vt != VT_NULL) {
        return 0;
    }
    if (buffer.size() < bytes.size()) {
        return 0;
    }
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return 1;
}

// Fetches the field's bytes and checks them as a BMP file: file header, info header, colour table,
// pixel rows. The bitmap is filled only after the last check, so a refused value leaves it
// unchanged.
BOOL CAdoRecordset::GetBitmap(CAdoFieldRef field, CAdoBitmap& bitmap) const {
    const long size = GetFieldActualSize(field);
    if (GetField(field) == nullptr || !(GetFieldAttributes(field) & adFldLong) || size < 1) {
        return 0;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (!GetChunk(field, data)) {
        return 0;
    }
    constexpr std::size_t kFileHeader = sizeof(BITMAPFILEHEADER);
    if (data.size() < kFileHeader + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M') {
        return 0;
    }
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    // Copied rather than cast, because a position in a byte buffer need not be aligned for the
    // structure.
    std::memcpy(&fh, data.data(), sizeof fh);
    std::memcpy(&ih, data.data() + kFileHeader, sizeof ih);
    // Height may be negative, which in a BMP means rows stored from the top down. The limits on
    // width and height also keep the size computed below within 64 bits.
    if (ih.biSize < sizeof(BITMAPINFOHEADER) || ih.biSize > data.size() - kFileHeader ||
        ih.biWidth <= 0 || ih.biWidth > 1000000 || ih.biHeight == 0 || ih.biHeight < -1000000 ||
        ih.biHeight > 1000000 || ih.biCompression != BI_RGB ||
        (ih.biBitCount != 1 && ih.biBitCount != 4 && ih.biBitCount != 8 && ih.biBitCount != 16 &&
         ih.biBitCount != 24 && ih.biBitCount != 32)) {
        return 0;
    }
    std::size_t colors = ih.biClrUsed;
    // A count of 0 stands for the full table of the depth: 4 bits per pixel give 1 << 4 = 16
    // colours. Above 8 bits a table is not required, and 0 stays 0.
    if (colors == 0 && ih.biBitCount <= 8) {
        colors = std::size_t{1} << ih.biBitCount;
    }
    const std::size_t colorStart = kFileHeader + ih.biSize;
    if (colors > 256 || colorStart + colors * sizeof(RGBQUAD) > data.size()) {
        return 0;
    }
    // Each row is padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes.
    const std::uint64_t stride =
        (static_cast<std::uint64_t>(ih.biWidth) * ih.biBitCount + 31) / 32 * 4;
    const std::uint64_t bytes =
        stride * static_cast<std::uint64_t>(std::abs(static_cast<long>(ih.biHeight)));
    // The offset is tested against the data size before it is subtracted; these are unsigned
    // numbers, and the difference would otherwise wrap to a huge value and let the length test
    // pass.
    if (fh.bfOffBits < colorStart || fh.bfOffBits > data.size() ||
        bytes > data.size() - fh.bfOffBits) {
        return 0;
    }
    bitmap.header = ih;
    bitmap.colors.resize(colors);
    if (colors > 0) {
        std::memcpy(bitmap.colors.data(), data.data() + colorStart, colors * sizeof(RGBQUAD));
    }
    bitmap.bits.assign(data.begin() + fh.bfOffBits,
                       data.begin() + fh.bfOffBits + static_cast<std::ptrdiff_t>(bytes));
    return 1;
}
