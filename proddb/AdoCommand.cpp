/*
 * Builds a command from a text and a list of parameters and runs it on a connection. A
 * CAdoParameter keeps its description and value in an Object behind a shared pointer; its setters
 * report refusal with 0 and its typed getters convert the stored variant. CAdoCommand takes
 * parameters through Append, and Execute gathers their values in list order and passes them with
 * the text to the connection. Connection, text and parameters must therefore be set before
 * Execute.
 */
#include "proddb/AdoCommand.h"

#include <cctype>
#include <climits>

#include "proddb/AdoConnection.h"

CAdoParameter::CAdoParameter() : m_object(std::make_shared<Object>()) {}

CAdoParameter::CAdoParameter(long type, long size, long direction, std::string_view name)
    : m_object(std::make_shared<Object>()), m_strName(name) {
    m_object->direction = direction;
    m_object->name.assign(name);
    m_object->type = type;
    m_object->size = size;
}

BOOL CAdoParameter::SetName(std::string_view name) {
    m_object->name.assign(name);
    return 1;
}
std::string CAdoParameter::GetName() const {
    return m_object->name;
}
BOOL CAdoParameter::SetType(long type) {
    m_object->type = type;
    return 1;
}
long CAdoParameter::GetType() const {
    return m_object->type;
}
// A size of 0 is accepted and means unset: the next SetValue then fills in a size of its own.
BOOL CAdoParameter::SetSize(long size) {
    if (size < 0) {
        return 0;
    }
    m_object->size = size;
    return 1;
}
long CAdoParameter::GetSize() const {
    return m_object->size;
}
BOOL CAdoParameter::SetDirection(long direction) {
    // Statements here return no values through their parameters.
    if (direction != adParamInput) {
        return 0;
    }
    m_object->direction = direction;
    return 1;
}
long CAdoParameter::GetDirection() const {
    return m_object->direction;
}
BOOL CAdoParameter::SetPrecision(BYTE precision) {
    m_object->precision = precision;
    return 1;
}
BOOL CAdoParameter::SetNumericScale(BYTE scale) {
    m_object->scale = scale;
    return 1;
}

// All SetValue forms end here. The size is filled in only while it is 0, so an explicit one
// survives: after SetValue(7) it is 4, and a later text of ten characters leaves it at 4. The
// value itself is stored whole.
BOOL CAdoParameter::Store(CVariant value, long sizeWhenUnset) {
    if (m_object->size == 0) {
        m_object->size = sizeWhenUnset;
    }
    m_object->value = std::move(value);
    return 1;
}

BOOL CAdoParameter::SetValue(const CVariant& value) {
    return Store(value, 16);
}
BOOL CAdoParameter::SetValue(bool value) {
    return Store(CVariant(value), 2);
}
BOOL CAdoParameter::SetValue(int value) {
    return Store(CVariant(value), 4);
}
// The value is kept as a 32-bit int, so where long is wider, 3000000000 is refused and the earlier
// value stays.
BOOL CAdoParameter::SetValue(long value) {
    if (value < INT_MIN || value > INT_MAX) {
        return 0;
    }
    return Store(CVariant(static_cast<int>(value)), 4);
}
BOOL CAdoParameter::SetValue(double value) {
    return Store(CVariant(value), 8);
}
BOOL CAdoParameter::SetValue(float value) {
    return Store(CVariant(value), 4);
}
BOOL CAdoParameter::SetValue(std::string_view value) {
    return Store(CVariant(value), static_cast<long>(value.size()));
}
BOOL CAdoParameter::SetValue(const COleDateTime& value) {
    return Store(CVariant::Real(VT_DATE, value.m_dt), 8);
}
BOOL CAdoParameter::SetValue(BYTE value) {
    return Store(CVariant::Of(VT_UI1, value), 1);
}
BOOL CAdoParameter::SetValue(std::int16_t value) {
    return Store(CVariant::Of(VT_I2, value), 2);
}

namespace {

// The conversion runs before the assignment, so on a VariantConversionError the caller's variable
// keeps its old value and the result is 0. Exceptions of other types pass through.
template <typename Out, typename Fn>
BOOL Convert(const CVariant& v, Out& out, Fn convert) {
    try {
        out = static_cast<Out>(convert(v));
        return 1;
    } catch (const VariantConversionError&) {
        return 0;
    }
}

}  // namespace

BOOL CAdoParameter::GetValue(bool& out) const {
    // Compared with 0 because a variant's true need not be 1.
    return Convert(m_object->value, out, [](const CVariant& v) { return VariantToBool(v) != 0; });
}
BOOL CAdoParameter::GetValue(BYTE& out) const {
    return Convert(m_object->value, out, VariantToByte);
}
BOOL CAdoParameter::GetValue(std::int16_t& out) const {
    return Convert(m_object->value, out, VariantToShort);
}
BOOL CAdoParameter::GetValue(int& out) const {
    return Convert(m_object->value, out, VariantToLong);
}
BOOL CAdoParameter::GetValue(long& out) const {
    return Convert(m_object->value, out, VariantToLong);
}
BOOL CAdoParameter::GetValue(double& out) const {
    return Convert(m_object->value, out, VariantToDouble);
}
BOOL CAdoParameter::GetValue(std::string& out) const {
    return Convert(m_object->value, out, VariantToText);
}
BOOL CAdoParameter::GetValue(COleDateTime& out) const {
    return Convert(m_object->value, out, VariantToDateTime);
}

CAdoCommand::CAdoCommand() = default;

// The setters' refusals are not reported here: with a null connection or a type other than 1 the
// member keeps its initial value. GetState and Execute return 0 as long as there is no connection.
CAdoCommand::CAdoCommand(CAdoConnection* connection, orv::SqlText text, long type) {
    SetConnection(connection);
    if (!text.empty()) {
        SetCommandText(text);
    }
    SetCommandType(type);
}

// Only the pointer is kept, so the connection must outlive the command. Null is refused and leaves
// an earlier connection in place.
BOOL CAdoCommand::SetConnection(CAdoConnection* connection) {
    if (connection == nullptr) {
        return 0;
    }
    m_connection = connection;
    return 1;
}

BOOL CAdoCommand::SetCommandText(orv::SqlText text) {
    m_text = text.c_str();
    return 1;
}

BOOL CAdoCommand::SetCommandType(long type) {
    if (type != 1) {
        return 0;
    }
    m_type = type;
    return 1;
}

BOOL CAdoCommand::SetCommandTimeOut(long seconds) {
    if (seconds < 0) {
        return 0;
    }
    m_timeoutSeconds = seconds;
    return 1;
}

// Asks the connection on each call, so the answer follows its opening and closing.
long CAdoCommand::GetState() const {
    return m_connection != nullptr && m_connection->IsOpen() ? 1 : 0;
}

// Only the text and the values reach the connection; parameter names, types and sizes are not
// passed. The order of the Append calls therefore decides which value comes first.
BOOL CAdoCommand::Execute(long /*options*/) {
    if (m_connection == nullptr || m_text[0] == '\0') {
        return 0;
    }
    std::vector<CVariant> values;
    values.reserve(m_parameters.size());
    for (const CAdoParameter& p : m_parameters) {
        values.push_back(p.Value());
    }
    return m_connection->ExecInternal(m_text, values);
}

BOOL CAdoCommand::Cancel() {
    return m_connection != nullptr ? m_connection->Cancel() : 0;
}

// Does not add the parameter to the command; the caller still has to Append it. A size of 0
// becomes 16 through SetValue, while any other size is kept.
CAdoParameter CAdoCommand::CreateParameter(std::string_view name, long type, long direction,
                                           long size, const CVariant& value) {
    CAdoParameter p(type, size, direction, name);
    p.SetValue(value);
    return p;
}

// Refuses a parameter that SameAs finds already in the list. Names are not compared here, so two
// parameters may carry the same one.
BOOL CAdoCommand::Append(const CAdoParameter& parameter) {
    for (const CAdoParameter& p : m_parameters) {
        if (p.SameAs(parameter)) {
            return 0;
        }
    }
    m_parameters.push_back(parameter);
    return 1;
}

// Points into the command's own list, so a change made through it reaches the next Execute. Do not
// keep the pointer across an Append, which may move the elements.
CAdoParameter* CAdoCommand::GetParameter(long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_parameters.size()) {
        return nullptr;
    }
    return &m_parameters[static_cast<std::size_t>(index)];
}

// Ignores case and returns the first match when a name occurs twice.
CAdoParameter* CAdoCommand::GetParameter(std::string_view name) {
    for (CAdoParameter& p : m_parameters) {
        const std::string own = p.GetName();
        // The lengths must be compared first, since std::equal reads as many characters from name
        // as own has. The casts keep negative char values away from tolower, which is undefined
        // for them.
        if (own.size() == name.size() &&
            std::equal(own.begin(), own.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return &p;
        }
    }
    return nullptr;
}

// A missing index gives CVariant(nullptr) instead of an error; GetParameter shows whether the
// parameter exists.
CVariant CAdoCommand::GetParameterValue(long index) {
    const CAdoParameter* p = GetParameter(index);
    return p != nullptr ? p->Value() : CVariant(nullptr);
}

CVariant CAdoCommand::GetParameterValue(std::string_view name) {
    const CAdoParameter* p = GetParameter(name);
    return p != nullptr ? p->Value() : CVariant(nullptr);
}

// A missing index gives a new default parameter that does not belong to the command, so setting it
// changes nothing in Execute.
CAdoParameter CAdoCommand::GetAdoParameter(long index) {
    const CAdoParameter* p = GetParameter(index);
    return p != nullptr ? *p : CAdoParameter();
}

CAdoParameter CAdoCommand::GetAdoParameter(std::string_view name) {
    const CAdoParameter* p = GetParameter(name);
    return p != nullptr ? *p : CAdoParameter();
}
