#pragma once
// A statement with its parameters, and one parameter: the typed-value side of
// the data-access wrappers. Parameters bind by position ("?" in the text).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"
#include "proddb/SqlText.h"
#include "proddb/Variant.h"

class CAdoConnection;

constexpr long adParamInput = 1;

class CAdoParameter {
public:
    CAdoParameter();
    CAdoParameter(long type, long size, long direction, std::string_view name);
    virtual ~CAdoParameter() = default;
    // A copy shares the same parameter, as the component's references do.
    CAdoParameter(const CAdoParameter&) = default;
    CAdoParameter& operator=(const CAdoParameter&) = default;

    BOOL SetName(std::string_view name);
    std::string GetName() const;
    BOOL SetType(long type);
    long GetType() const;
    BOOL SetSize(long size);
    long GetSize() const;
    BOOL SetDirection(long direction);
    long GetDirection() const;
    BOOL SetPrecision(BYTE precision);
    BOOL SetNumericScale(BYTE scale);

    BOOL SetValue(const CVariant& value);
    BOOL SetValue(bool value);
    BOOL SetValue(int value);
    BOOL SetValue(long value);
    BOOL SetValue(double value);
    BOOL SetValue(float value);
    BOOL SetValue(std::string_view value);
    // Text: without these a literal would pick the bool form.
    BOOL SetValue(const char* value) { return SetValue(std::string_view(value)); }
    BOOL SetValue(const std::string& value) { return SetValue(std::string_view(value)); }
    BOOL SetValue(const COleDateTime& value);
    BOOL SetValue(BYTE value);
    BOOL SetValue(std::int16_t value);

    BOOL GetValue(bool& out) const;  // yes/no
    BOOL GetValue(BYTE& out) const;
    BOOL GetValue(std::int16_t& out) const;
    BOOL GetValue(int& out) const;
    BOOL GetValue(long& out) const;
    BOOL GetValue(double& out) const;
    BOOL GetValue(std::string& out) const;
    BOOL GetValue(COleDateTime& out) const;

    const CVariant& Value() const { return m_object->value; }
    // Two parameters are the same when they share one parameter object.
    bool SameAs(const CAdoParameter& other) const { return m_object == other.m_object; }

private:
    struct Object {
        std::string name;
        long type = 0;
        long size = 0;
        long direction = adParamInput;
        BYTE precision = 0;
        BYTE scale = 0;
        CVariant value;
    };
    BOOL Store(CVariant value, long sizeWhenUnset);

    std::shared_ptr<Object> m_object;
    std::string m_strName;
};

class CAdoCommand {
public:
    CAdoCommand();
    CAdoCommand(CAdoConnection* connection, orv::SqlText text, long type = 1);
    virtual ~CAdoCommand() = default;
    CAdoCommand(const CAdoCommand&) = delete;
    CAdoCommand& operator=(const CAdoCommand&) = delete;

    BOOL SetConnection(CAdoConnection* connection);
    BOOL SetCommandText(orv::SqlText text);
    // Only text commands (1) exist here: SQLite has no stored queries.
    BOOL SetCommandType(long type);
    BOOL SetCommandTimeOut(long seconds);
    long GetState() const;
    // Runs the text with the parameters' values bound in order.
    BOOL Execute(long options = 1);
    BOOL Cancel();

    CAdoParameter CreateParameter(std::string_view name, long type, long direction, long size,
                                  const CVariant& value);
    BOOL Append(const CAdoParameter& parameter);
    const std::vector<CAdoParameter>& GetParameters() const { return m_parameters; }
    // Null when there is no such parameter.
    CAdoParameter* GetParameter(std::string_view name);
    CAdoParameter* GetParameter(long index);
    CVariant GetParameterValue(std::string_view name);
    CVariant GetParameterValue(long index);
    CAdoParameter GetAdoParameter(std::string_view name);
    CAdoParameter GetAdoParameter(long index);

private:
    CAdoConnection* m_connection = nullptr;
    const char* m_text = "";
    long m_type = 1;
    long m_timeoutSeconds = 30;
    std::vector<CAdoParameter> m_parameters;
};
