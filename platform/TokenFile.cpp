/*
 * Reads text lines into a caller's buffer and splits them in place. ReadLine fetches a line and
 * cuts it; SplitTokens then takes the same buffer and length and records where tokens start.
 * Separators and cut characters have to be added before the lines they are to affect. A line that
 * begins with a cut character also comes back from ReadLine with length 0, just as the end of the
 * file does.
 */
#include "platform/TokenFile.h"

CTokenFile::CTokenFile()
    : m_nSeparators(4), m_separators{' ', '\t', '\r', '\n'}, m_nCutChars(0), m_cutChars{} {}

CTokenFile::~CTokenFile() = default;

int CTokenFile::AddSeparators(const char* chars, int count) {
    for (int i = 0; chars && i < count && m_nSeparators < kMaxChars; ++i) {
        m_separators[m_nSeparators++] = chars[i];
    }
    return m_nSeparators;
}

int CTokenFile::AddCutChars(const char* chars, int count) {
    for (int i = 0; chars && i < count && m_nCutChars < kMaxChars; ++i) {
        m_cutChars[m_nCutChars++] = chars[i];
    }
    return m_nCutChars;
}

int CTokenFile::IsSeparator(char c) const {
    for (int i = 0; i < m_nSeparators; ++i) {
        if (static_cast<unsigned char>(m_separators[i]) == static_cast<unsigned char>(c)) {
            return 1;
        }
    }
    return 0;
}

int CTokenFile::ReadRawLine(FILE* file, char* buffer, int size) const {
    if (file == nullptr || buffer == nullptr || size <= 0 || std::feof(file)) {
        return 0;
    }
    int length = 0;
    while (length < size - 1) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            break;
        }
        if (c == '\r' || c == '\n') {
            if (length > 0) {
                break;
            }
            // A CR LF pair ends a line at its CR; the LF still in the file is skipped here by the
            // next call, as blank lines are.
            continue;
        }
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    return length;
}

void CTokenFile::CutLine(char* buffer, int& length) const {
    if (buffer == nullptr || length <= 0) {
        return;
    }
    if (m_nCutChars > 0) {
        for (int i = 0; i < length; ++i) {
            bool cut = buffer[i] == '\r';
            for (int k = 0; !cut && k < m_nCutChars; ++k) {
                cut = buffer[i] == m_cutChars[k];
            }
            if (cut) {
                buffer[i] = '\0';
                length = i;
                break;
            }
        }
    }
    // Runs after the cut, so tabs between the text and a comment go too. Trailing spaces stay.
    while (length > 0 && buffer[length - 1] == '\t') {
        buffer[--length] = '\0';
    }
}

int CTokenFile::ReadLine(FILE* file, char* buffer, int size) const {
    int length = ReadRawLine(file, buffer, size);
    CutLine(buffer, length);
    return length;
}

void CTokenFile::SplitTokens(char* buffer, int length, int* offsets, int capacity,
                             int& count) const {
    count = 0;
    if (buffer == nullptr || length <= 0 || offsets == nullptr) {
        return;
    }
    bool inToken = false;
    for (int i = 0; i < length; ++i) {
        if (IsSeparator(buffer[i])) {
            // The NUL ends the token before it. The last token of a line has no separator after it
            // and relies on the NUL at buffer[length].
            buffer[i] = '\0';
            inToken = false;
        } else if (!inToken) {
            inToken = true;
            // A full offsets array does not end the loop: later separators must still become NUL,
            // or the last stored token would run on into the dropped ones.
            if (count < capacity) {
                offsets[count++] = i;
            }
        }
    }
}
