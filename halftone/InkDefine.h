#pragma once
// The catalogue of inks: ink names to ink ids and back, and for the listed
// inks a display colour in 8-bit CIELAB, loaded at start-up from
// "InkDefine.dat" in the program folder.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/TokenFile.h"

struct InkDefineRow {
    std::int32_t listed;  // 1: the ink is listed
    std::int32_t inkId;
    std::uint8_t labL;  // L* x 2.55
    std::uint8_t labA;  // a* + 128
    std::uint8_t labB;  // b* + 128
    char name[13];      // the file's bytes (GBK), at most 12
};

class CInkDefine {
public:
    static constexpr int kMaxRows = 100;
    static constexpr int kMaxNameBytes = 12;
    static constexpr int kLineSize = 1024;
    static constexpr const char* kFileName = "InkDefine.dat";

    CInkDefine();
    virtual ~CInkDefine();
    CInkDefine(const CInkDefine&) = delete;
    CInkDefine& operator=(const CInkDefine&) = delete;

    // Reads "InkDefine.dat" from the program folder. 1 when the file was read
    // to its end; 0, after the message "Invalidate InkDefinition file!", when
    // it cannot be opened or its title line is wrong (the tables then stay as
    // they were). A successful load replaces both tables.
    int Load();
    // The same from a given file or an open stream.
    int Load(const std::filesystem::path& file);
    int Load(std::FILE* file);

    // Reads the rows of one section, up to "[/OPTION]" or the end of the file.
    int ReadDefineSection(std::FILE* file, char* line, int size);

    // The name of the first listed row with the id, or null.
    const char* GetInkName(int inkId) const;
    // The id of the first row whose name equals the given one without regard
    // to case (double-byte characters compared exactly), or -1.
    int GetInkId(std::string_view name) const;

    int GetListedCount() const { return m_nListed; }
    const InkDefineRow* GetListedRows() const { return m_listed; }
    int GetCount() const { return m_nRows; }
    const InkDefineRow* GetRows() const { return m_rows; }

private:
    void AddRow(char* line, int length);

    int m_nRows = 0;
    InkDefineRow m_rows[kMaxRows];
    int m_nListed = 0;
    InkDefineRow m_listed[kMaxRows];
    CTokenFile m_tokenFile;
};
