/*
 * Scans a file byte by byte with one character of look-ahead. NextToken skips blanks, chooses the
 * kind of token by m_lookAhead and leaves the scan ready to go on after it. Each token is also
 * kept in m_lastText and m_lastType, from which a push-back is served without reading; Expect is
 * built on that.
 */
#include "platform/TokenReader.h"

#include <strings.h>
#include <cctype>

#include "platform/File.h"

namespace {

constexpr int kEof = -1;

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

}  // namespace

CTokenReader::CTokenReader(const std::filesystem::path& path) {
    // The reader takes over the raw stream and closes it in the destructor. When it is null,
    // NextToken answers kNoFile.
    m_file = orv::OpenNamedStream(path, "rb").release();
}

CTokenReader::~CTokenReader() {
    if (m_file) {
        std::fclose(m_file);
    }
}

int CTokenReader::ReadChar() {
    for (;;) {
        const int c = std::fgetc(m_file);
        if (c == EOF) {
            return kEof;
        }
        // A dropped byte does not end a token: letters on both sides of it join into one word.
        if ((c >= 32 && c <= 126) || c == '\t' || c == '\r' || c == '\n') {
            return c;
        }
    }
}

int CTokenReader::NextToken(std::string& text) {
    if (m_pushedBack) {
        m_pushedBack = false;
        text = m_lastText;
        return m_lastType;
    }
    if (!m_file) {
        m_lastType = kNoFile;
        text.clear();
        return kNoFile;
    }
    for (;;) {
        while (IsBlank(m_lookAhead)) {
            m_lookAhead = ReadChar();
        }
        std::string out;
        int type = kEnd;
        if (IsLetter(m_lookAhead)) {
            do {
                out += static_cast<char>(m_lookAhead);
                m_lookAhead = ReadChar();
            } while (IsLetter(m_lookAhead) || IsDigit(m_lookAhead) || m_lookAhead == '_');
            type = kWord;
        } else if (IsDigit(m_lookAhead) || m_lookAhead == '.') {
            int dots = 0;
            do {
                dots += m_lookAhead == '.' ? 1 : 0;
                out += static_cast<char>(m_lookAhead);
                m_lookAhead = ReadChar();
            } while (IsDigit(m_lookAhead) || m_lookAhead == '.');
            // "12" is an integer, "1.5" a real and "1.2.3" a bad number; a lone "." counts as a
            // real. A sign is no part of a number, so "-5" gives the symbol "-" and then the
            // integer 5.
            type = dots == 0 ? kInteger : dots == 1 ? kReal : kBadNumber;
        } else if (m_lookAhead == '/') {
            m_lookAhead = ReadChar();
            if (m_lookAhead == '/') {
                while (m_lookAhead != '\r' && m_lookAhead != '\n') {
                    m_lookAhead = ReadChar();
                    // The end of the file has to be caught inside the loop, since kEof is neither
                    // CR nor LF and the loop would never finish.
                    if (m_lookAhead == kEof) {
                        m_lastText.clear();
                        m_lastType = kEnd;
                        text.clear();
                        return kEnd;
                    }
                }
                continue;
            }
            out = "/";
            type = kSymbol;
        } else if (m_lookAhead == kEof) {
            type = kEnd;
        } else {
            out = static_cast<char>(m_lookAhead);
            // A blank stands in for the used character, so the next call reads on from the file.
            // The "/" branch needs none, having already read the character after it.
            m_lookAhead = ' ';
            type = kSymbol;
        }
        m_lastText = out;
        m_lastType = type;
        text = std::move(out);
        return type;
    }
}

int CTokenReader::Expect(const char* keyword) {
    std::string text;
    const int type = NextToken(text);
    if (type > 0 && ::strcasecmp(text.c_str(), keyword) == 0) {
        return 2;
    }
    // NextToken has cleared the flag, so setting it again hands out the same token, however many
    // keywords are tried in turn.
    m_pushedBack = true;
    return type > 0 ? 1 : type;
}
