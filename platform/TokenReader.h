#pragma once
// Splits a card file into words, numbers and single symbols, skipping blanks
// and "//" comments, with one token of push-back. Bytes outside the printable
// range (and tab, CR, LF) are dropped wherever they stand.

#include <cstdio>
#include <filesystem>
#include <string>

class CTokenReader {
public:
    enum Type {
        kNoFile = -1,
        kEnd = 0,
        kWord = 1,
        kInteger = 2,
        kReal = 3,
        kSymbol = 4,
        kBadNumber = -2,
    };

    explicit CTokenReader(const std::filesystem::path& path);
    virtual ~CTokenReader();
    CTokenReader(const CTokenReader&) = delete;
    CTokenReader& operator=(const CTokenReader&) = delete;

    // The type of the next token and its text.
    int NextToken(std::string& text);
    // 2 when the next token is the keyword (ignoring case) and is consumed;
    // otherwise the token is pushed back and the answer is 1 for a token of
    // another text, or its type (0, -1, -2).
    int Expect(const char* keyword);
    // Hands the last token out again at the next NextToken (one step back).
    void PushBack() { m_pushedBack = true; }

private:
    int ReadChar();

    std::FILE* m_file = nullptr;
    int m_lookAhead = ' ';
    std::string m_lastText;
    int m_lastType = kEnd;
    bool m_pushedBack = false;
};
