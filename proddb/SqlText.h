#pragma once
// SQL text that can only come from a literal in the program, so no text from
// outside ever becomes part of a statement: values travel as bound parameters.

namespace orv {

class SqlText {
public:
    // An empty text: the recordset reopens its previous statement.
    constexpr SqlText() = default;
    // consteval: a string built at run time does not convert.
    consteval SqlText(const char* text) : m_text(text) {}  // NOLINT(google-explicit-constructor)

    constexpr const char* c_str() const { return m_text; }
    constexpr bool empty() const { return m_text[0] == '\0'; }

private:
    const char* m_text = "";
};

}  // namespace orv
