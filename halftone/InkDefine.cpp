/*
 * Reads the ink definition file into two fixed tables, one of all rows and one of the rows marked
 * as listed, and looks inks up in them. Load checks the title line, empties both tables and hands
 * each "[DEFINE]" section to ReadDefineSection, which passes its lines on to AddRow. Names stay in
 * the file's GBK bytes from reading to lookup, so a name passed in for lookup must be GBK too.
 */
#include "halftone/InkDefine.h"

#include <cstring>
#include <string>

#include "halftone/HalftoneStrings.h"
#include "platform/CLocale.h"
#include "platform/File.h"
#include "platform/Iconv.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"

namespace {

// The first line every ink definition file carries, "ink definition file";
// the file stores it in GBK.
constexpr const char* kTitle = "墨水定义文件";

// Converted once, on first use. A failed conversion gives an empty title, which Load refuses
// outright, so a blank first line cannot pass for the title.
const std::string& TitleGbk() {
    static const std::string title = orv::Utf8ToGbk(kTitle).value_or(std::string());
    return title;
}
// Name, id, listed flag, L*, a* and b*, in that order.
constexpr int kMaxTokens = 6;

// GBK trail bytes can fall in the ASCII letter range, so a byte's role is known only by walking
// the text from its start.
bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Keyword comparisons work on an upper-cased copy; bytes above ASCII are kept.
std::string UpperCopy(const char* line, int length) {
    std::string out(line, static_cast<std::size_t>(length));
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive for single-byte characters; a double-byte character must
// match exactly, so a trail byte that happens to be a letter is not folded.
bool NameEquals(const char* stored, std::string_view name) {
    std::size_t i = 0;
    const std::size_t n = std::strlen(stored);
    // Equal lengths let one index serve both strings. Stored names are cut to 12 bytes, so a
    // longer name never matches.
    if (n != name.size()) {
        return false;
    }
    while (i < n) {
        const auto c = static_cast<unsigned char>(stored[i]);
        // A lead byte in last place has no partner and is compared as a single byte.
        if (IsLeadByte(c) && i + 1 < n) {
            if (stored[i] != name[i] || stored[i + 1] != name[i + 1]) {
                return false;
            }
            i += 2;
        } else {
            if (FoldAscii(stored[i]) != FoldAscii(name[i])) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

// At most 12 bytes, never ending inside a double-byte character.
void CopyName(char (&dest)[13], const char* token) {
    const auto* s = reinterpret_cast<const unsigned char*>(token);
    int length = 0;
    while (s[length] != 0) {
        // After 11 single bytes a double-byte character would reach 13, so the name ends at 11. A
        // lead byte right before the terminator counts as one byte, which keeps the walk from
        // stepping over the terminator.
        const int step = IsLeadByte(s[length]) && s[length + 1] != 0 ? 2 : 1;
        if (length + step > CInkDefine::kMaxNameBytes) {
            break;
        }
        length += step;
    }
    std::memcpy(dest, token, static_cast<std::size_t>(length));
    dest[length] = '\0';
}

// The low byte of the value, as a byte field keeps it.
std::uint8_t LowByte(long long value) {
    return static_cast<std::uint8_t>(static_cast<unsigned long long>(value) & 0xFFu);
}

// A read error counts as the end too, so the reading loops stop on a failing stream; Load then
// asks ferror to tell the two apart.
bool AtEnd(std::FILE* file) {
    return std::feof(file) != 0 || std::ferror(file) != 0;
}

}  // namespace

CInkDefine::CInkDefine() : m_rows{}, m_listed{} {
    m_tokenFile.AddCutChars(";", 1);
}

CInkDefine::~CInkDefine() = default;

int CInkDefine::Load() {
    return Load(orv::ProgramFolder() / kFileName);
}

int CInkDefine::Load(const std::filesystem::path& file) {
    const orv::NamedStream f = orv::OpenNamedStream(file, "rb");
    if (!f) {
        ShowMessageBox(LoadString(kIdsInvalidInkDefine), MB_OK);
        return 0;
    }
    return Load(f.get());
}

int CInkDefine::Load(std::FILE* file) {
    char line[kLineSize];
    const int length = m_tokenFile.ReadLine(file, line, kLineSize);
    if (std::ferror(file) != 0 || TitleGbk().empty() || UpperCopy(line, length) != TitleGbk()) {
        ShowMessageBox(LoadString(kIdsInvalidInkDefine), MB_OK);
        return 0;
    }

    // The old tables are set aside because a read error may show only after new rows have been
    // stored.
    const int oldRows = m_nRows;
    const int oldListed = m_nListed;
    InkDefineRow oldTable[kMaxRows];
    InkDefineRow oldListedTable[kMaxRows];
    std::memcpy(oldTable, m_rows, sizeof m_rows);
    std::memcpy(oldListedTable, m_listed, sizeof m_listed);
    m_nRows = 0;
    m_nListed = 0;

    // Lines outside a section are skipped, and several sections add to the same tables.
    while (!AtEnd(file)) {
        const int n = m_tokenFile.ReadLine(file, line, kLineSize);
        if (UpperCopy(line, n) == "[DEFINE]") {
            ReadDefineSection(file, line, kLineSize);
        }
    }
    if (std::ferror(file) != 0) {
        m_nRows = oldRows;
        m_nListed = oldListed;
        std::memcpy(m_rows, oldTable, sizeof m_rows);
        std::memcpy(m_listed, oldListedTable, sizeof m_listed);
        ShowMessageBox(LoadString(kIdsInvalidInkDefine), MB_OK);
        return 0;
    }
    return 1;
}

int CInkDefine::ReadDefineSection(std::FILE* file, char* line, int size) {
    while (!AtEnd(file)) {
        const int n = m_tokenFile.ReadLine(file, line, size);
        if (UpperCopy(line, n) == "[/OPTION]") {
            break;
        }
        AddRow(line, n);
    }
    return 1;
}

void CInkDefine::AddRow(char* line, int length) {
    int offsets[kMaxTokens];
    int count = 0;
    m_tokenFile.SplitTokens(line, length, offsets, kMaxTokens, count);
    // Name, id and listed flag are required. A shorter line, or a row beyond the first 100, is
    // dropped without a message.
    if (count < 3 || m_nRows >= kMaxRows) {
        return;
    }
    InkDefineRow& row = m_rows[m_nRows];
    row = InkDefineRow{};
    CopyName(row.name, line + offsets[0]);
    row.inkId = orv::AtoiLeading(line + offsets[1]);
    row.listed = orv::AtoiLeading(line + offsets[2]);
    // Missing colour tokens leave their bytes 0.
    if (count > 3) {
        // L* 50 gives 127.5, which is cut to 127.
        row.labL = LowByte(static_cast<long long>(orv::AtoiLeading(line + offsets[3]) * 2.55));
    }
    if (count > 4) {
        // The offset makes negative values fit a byte: a* -20 is stored as 108.
        row.labA = LowByte(static_cast<long long>(orv::AtoiLeading(line + offsets[4])) + 128);
    }
    if (count > 5) {
        row.labB = LowByte(static_cast<long long>(orv::AtoiLeading(line + offsets[5])) + 128);
    }
    ++m_nRows;
    if (row.listed == 1) {
        // Needs no bound of its own: a table row is copied here at most once, and both tables hold
        // kMaxRows.
        m_listed[m_nListed++] = row;
    }
}

// Searches the listed inks only, so an id that GetInkId found for an unlisted ink may give null
// here. The pointer leads into the table, and a later Load overwrites the name behind it.
const char* CInkDefine::GetInkName(int inkId) const {
    for (int i = 0; i < m_nListed; ++i) {
        if (m_listed[i].inkId == inkId) {
            return m_listed[i].name;
        }
    }
    return nullptr;
}

int CInkDefine::GetInkId(std::string_view name) const {
    for (int i = 0; i < m_nRows; ++i) {
        if (NameEquals(m_rows[i].name, name)) {
            return m_rows[i].inkId;
        }
    }
    return -1;
}
