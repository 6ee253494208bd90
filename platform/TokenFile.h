#pragma once
// Reads the system's small keyword text files line by line and splits each
// line into tokens; comment characters end a line early.

#include <cstdio>

class CTokenFile {
public:
    static constexpr int kMaxChars = 50;

    CTokenFile();
    virtual ~CTokenFile();

    // Each returns the new count; characters beyond the 50th are dropped.
    int AddSeparators(const char* chars, int count);
    int AddCutChars(const char* chars, int count);
    int IsSeparator(char c) const;

    // Next non-empty line (without its line end) into buffer; returns its
    // length, 0 at the end of the file. A line longer than size - 1 continues
    // as the next line.
    int ReadRawLine(FILE* file, char* buffer, int size) const;
    // Ends the line at its first cut character (or CR) and strips trailing tabs.
    void CutLine(char* buffer, int& length) const;
    int ReadLine(FILE* file, char* buffer, int size) const;
    // Turns separators into NUL bytes and stores the offset of each token, at
    // most capacity of them (further tokens are dropped); count receives how many.
    void SplitTokens(char* buffer, int length, int* offsets, int capacity, int& count) const;

private:
    int m_nSeparators;
    char m_separators[kMaxChars];
    int m_nCutChars;
    char m_cutChars[kMaxChars];
};
