/*
 * Keeps an INI-style settings file in memory as a list of raw lines, each with its own ending, so
 * that comments, blank lines and order survive a change. Reads search those lines anew under
 * m_mutex and return copies. A write changes the lines and has Persist replace the whole file
 * while the lock is still held. Parse, Persist and the functions with Locked in their names expect
 * the caller to hold that lock. The free functions at the end work on the default context's
 * profile.
 */
#include "platform/Profile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"

namespace {

// The line-break string is formatted with section, key and path, the not-saved and not-read
// strings with path and cause, so a translation must keep the placeholders in that order. The
// not-a-file string is itself used as a cause.
constexpr int kStrProfileLineBreak = 62303;
constexpr int kStrProfileNotSaved = 62304;
constexpr int kStrProfileNotRead = 67640;
constexpr int kStrProfileNotAFile = 67641;

// A line break would start a section or key of its own in the file; a NUL
// would end the line for every reader.
bool HoldsLineBreak(std::string_view text) {
    // The length is given because the literal would otherwise end at its NUL, and that character
    // would never be looked for.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Folds only A to Z, whatever the locale; other bytes, such as those of accented letters, must
// match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// "[name]" with optional blanks around; the name is what lies between the brackets.
std::optional<std::string_view> SectionName(std::string_view raw) {
    // Text after the first closing bracket is ignored: "[ Main ] x" gives "Main", and "[]" gives
    // an empty name. The result points into raw and is good only while that line stays unchanged.
    std::string_view t = TrimBlanks(raw);
    if (t.size() < 2 || t.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimBlanks(t.substr(1, close - 1));
}

// A key line is "key=value"; comments (';') and lines without '=' are not keys.
bool SplitKey(std::string_view raw, std::string_view& key, std::string_view& value) {
    std::string_view t = TrimBlanks(raw);
    if (t.empty() || t.front() == ';' || t.front() == '[') {
        return false;
    }
    // Only the first equals sign splits, so "a=b=c" has the key "a" and the value "b=c". Both
    // views point into raw.
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = TrimBlanks(t.substr(0, eq));
    value = TrimBlanks(t.substr(eq + 1));
    return true;
}

// Windows drops one pair of matching quotes around a value.
std::string Unquote(std::string_view v) {
    // The size test keeps a value that is one lone quote, which would otherwise match itself as
    // both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

}  // namespace

CProfile::CProfile() = default;

CProfile::CProfile(std::filesystem::path path) : m_path(std::move(path)) {
    Reload();
}

void CProfile::Reload() {
    std::string cause;
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_unreadable = false;
        if (m_path.empty()) {
            return;
        }
        try {
            Parse(orv::ReadWholeFile(m_path));
            return;
        } catch (const CFileException& e) {
            if (e.m_cause == CFileException::fileNotFound) {
                // No file yet: the first write makes it.
                return;
            }
            cause = orv::FileErrorCause(e);
        } catch (const orv::Error&) {
            cause = LoadString(kStrProfileNotAFile);
        }
        // A file that is there but could not be read would be replaced, at the
        // first write, by one that holds only what was written since: every
        // other setting in it would be lost.
        m_unreadable = true;
        m_failureShown = true;
    }
    // The lock ended with the block above, so the message is posted without holding m_mutex.
    PostMessageBox(orv::FormatC(LoadString(kStrProfileNotRead).c_str(), m_path.string().c_str(),
                                cause.c_str()),
                   MB_OK | MB_ICONERROR);
}

void CProfile::LoadText(std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    Parse(text);
}

// Appends to m_lines, so callers clear it first.
void CProfile::Parse(std::string_view text) {
    std::size_t crlf = 0;
    std::size_t lf = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        Line line;
        // A last line without a line feed is given no ending, which tells WriteProfileString to
        // add one before it puts anything after that line.
        if (nl == std::string_view::npos) {
            line.raw = std::string(text);
            text = {};
        } else {
            std::string_view body = text.substr(0, nl);
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                line.ending = "\r\n";
                ++crlf;
            } else {
                line.ending = "\n";
                ++lf;
            }
            line.raw = std::string(body);
            text.remove_prefix(nl + 1);
        }
        m_lines.push_back(std::move(line));
    }
    // New lines take the ending that the text uses more often. Two of each, or none at all, gives
    // "\r\n".
    m_newline = lf > crlf ? "\n" : "\r\n";
}

// When a name occurs twice the first section wins, and keys that stand only in the later one are
// not found.
std::size_t CProfile::FindSectionLocked(std::string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = SectionName(m_lines[i].raw);
        if (name && EqualNoCase(*name, section)) {
            return i;
        }
    }
    return std::string::npos;
}

std::size_t CProfile::SectionEndLocked(std::size_t sectionLine) const {
    std::size_t i = sectionLine + 1;
    while (i < m_lines.size() && !SectionName(m_lines[i].raw)) {
        ++i;
    }
    return i;
}

// The search stops at the next header, so a key of the same name in another section is not taken.
// The first of two equal keys wins.
std::size_t CProfile::FindKeyLocked(std::size_t sectionLine, std::string_view key) const {
    const std::size_t end = SectionEndLocked(sectionLine);
    for (std::size_t i = sectionLine + 1; i < end; ++i) {
        std::string_view k;
        std::string_view v;
        if (SplitKey(m_lines[i].raw, k, v) && EqualNoCase(k, key)) {
            return i;
        }
    }
    return std::string::npos;
}

std::optional<std::string> CProfile::Find(std::string_view section, std::string_view key) const {
    std::lock_guard lock(m_mutex);
    const std::size_t s = FindSectionLocked(section);
    if (s == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t k = FindKeyLocked(s, key);
    if (k == std::string::npos) {
        return std::nullopt;
    }
    std::string_view name;
    std::string_view value;
    // FindKeyLocked gave only the index, so the line is split once more. Unquote copies the value
    // before the lock is released, since the view points into m_lines.
    SplitKey(m_lines[k].raw, name, value);
    return Unquote(value);
}

int CProfile::GetProfileInt(std::string_view section, std::string_view key,
                            int defaultValue) const {
    const auto v = Find(section, key);
    // The default stands in only for a missing key; a key that is there goes through AtoiLeading
    // even when its value is empty.
    return v ? orv::AtoiLeading(*v) : defaultValue;
}

std::string CProfile::GetProfileString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const {
    const auto v = Find(section, key);
    return v ? *v : std::string(defaultValue);
}

bool CProfile::HasSection(std::string_view section) const {
    std::lock_guard lock(m_mutex);
    return FindSectionLocked(section) != std::string::npos;
}

// Unlike Find, this lists a repeated section each time it occurs. Keys before the first header
// belong to no section and are left out.
std::vector<CProfile::SectionContent> CProfile::Sections() const {
    std::lock_guard lock(m_mutex);
    std::vector<SectionContent> sections;
    for (const Line& l : m_lines) {
        if (const auto n = SectionName(l.raw)) {
            sections.push_back({std::string(*n), {}});
            continue;
        }
        std::string_view key;
        std::string_view value;
        if (!sections.empty() && SplitKey(l.raw, key, value)) {
            sections.back().keys.emplace_back(std::string(key), Unquote(value));
        }
    }
    return sections;
}

std::vector<std::string> CProfile::SectionNames() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const Line& l : m_lines) {
        if (const auto n = SectionName(l.raw)) {
            names.emplace_back(*n);
        }
    }
    return names;
}

std::vector<std::string> CProfile::KeyNames(std::string_view section) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> keys;
    const std::size_t s = FindSectionLocked(section);
    if (s == std::string::npos) {
        return keys;
    }
    const std::size_t end = SectionEndLocked(s);
    for (std::size_t i = s + 1; i < end; ++i) {
        std::string_view k;
        std::string_view v;
        if (SplitKey(m_lines[i].raw, k, v)) {
            keys.emplace_back(k);
        }
    }
    return keys;
}

bool CProfile::WriteProfileInt(std::string_view section, std::string_view key, int value) {
    return WriteProfileString(section, key, std::to_string(value));
}

bool CProfile::WriteProfileString(std::string_view section, std::string_view key,
                                  std::string_view value) {
    if (!IsProfileText(section) || !IsProfileText(key) || !IsProfileText(value)) {
        // Blanks replace the forbidden characters because a line break would split the message and
        // a NUL would cut the text passed by c_str().
        auto printable = [](std::string_view t) {
            std::string out;
            for (char c : t) {
                out += c == '\r' || c == '\n' || c == '\0' ? ' ' : c;
            }
            return out;
        };
        ShowMessageBox(
            orv::FormatC(LoadString(kStrProfileLineBreak).c_str(), printable(section).c_str(),
                         printable(key).c_str(), m_path.string().c_str()),
            MB_OK | MB_ICONERROR);
        return false;
    }
    // Held until Persist returns, so that two writers to this profile cannot store their files in
    // the wrong order. When Persist returns false the new value still stands in memory, and reads
    // see it.
    std::lock_guard lock(m_mutex);
    std::string text = std::string(key) + "=" + std::string(value);
    std::size_t s = FindSectionLocked(section);
    if (s == std::string::npos) {
        // A new section goes at the end, after a final line ending.
        if (!m_lines.empty() && m_lines.back().ending.empty()) {
            m_lines.back().ending = m_newline;
        }
        m_lines.push_back({"[" + std::string(section) + "]", m_newline});
        m_lines.push_back({std::move(text), m_newline});
        return Persist();
    }
    const std::size_t k = FindKeyLocked(s, key);
    if (k != std::string::npos) {
        std::string_view oldKey;
        std::string_view oldValue;
        SplitKey(m_lines[k].raw, oldKey, oldValue);
        // The key keeps its old spelling, but blanks around it are dropped: writing 7 over "
        // Width = 5" gives "Width=7". The line's ending is untouched.
        m_lines[k].raw = std::string(oldKey) + "=" + std::string(value);
        return Persist();
    }
    // After the section's last non-blank line.
    std::size_t at = SectionEndLocked(s);
    while (at > s + 1 && TrimBlanks(m_lines[at - 1].raw).empty()) {
        --at;
    }
    if (m_lines[at - 1].ending.empty()) {
        m_lines[at - 1].ending = m_newline;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at),
                   Line{std::move(text), m_newline});
    return Persist();
}

bool CProfile::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(m_mutex);
    const std::size_t s = FindSectionLocked(section);
    if (s == std::string::npos) {
        return true;
    }
    const std::size_t k = FindKeyLocked(s, key);
    if (k == std::string::npos) {
        return true;
    }
    // Only the first match goes; a later key of the same name in the section is what Find returns
    // from then on.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(k));
    return Persist();
}

bool CProfile::DeleteSection(std::string_view section) {
    std::lock_guard lock(m_mutex);
    const std::size_t s = FindSectionLocked(section);
    if (s == std::string::npos) {
        return true;
    }
    const std::size_t end = SectionEndLocked(s);
    // Comments and blank lines up to the next header go with the section.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(s),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    return Persist();
}

std::optional<std::vector<unsigned char>> CProfile::GetProfileBinary(std::string_view section,
                                                                     std::string_view key) const {
    // Two letters from A to P hold one byte, the low four bits first: "PB" is 15 and 1, so 0x1F.
    // An odd length or one wrong letter rejects the whole value, while an empty value gives an
    // empty vector.
    const std::optional<std::string> text = Find(section, key);
    if (!text || text->size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(text->size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char low = (*text)[2 * i];
        const char high = (*text)[2 * i + 1];
        if (low < 'A' || low > 'P' || high < 'A' || high > 'P') {
            return std::nullopt;
        }
        bytes[i] = static_cast<unsigned char>((low - 'A') | ((high - 'A') << 4));
    }
    return bytes;
}

bool CProfile::WriteProfileBinary(std::string_view section, std::string_view key,
                                  std::span<const unsigned char> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        text += static_cast<char>('A' + (b & 0xF));
        text += static_cast<char>('A' + (b >> 4));
    }
    return WriteProfileString(section, key, text);
}

std::string CProfile::Serialize() const {
    std::lock_guard lock(m_mutex);
    return SerializeLocked();
}

std::string CProfile::SerializeLocked() const {
    std::string out;
    // Joining each line with its own ending gives back the loaded text unchanged until something
    // is written.
    for (const Line& l : m_lines) {
        out += l.raw;
        out += l.ending;
    }
    return out;
}

bool CProfile::Persist() {
    if (m_path.empty()) {
        return true;
    }
    if (m_unreadable) {
        // Said when the file was read: the change is kept in memory only.
        return false;
    }
    try {
        // The whole text goes out each time. SerializeLocked is used because the caller already
        // holds m_mutex, which Serialize would take again.
        orv::WriteFileAtomic(m_path, SerializeLocked());
        // A success re-arms the message, so the next failure is reported again.
        m_failureShown = false;
        return true;
    } catch (const CFileException& e) {
        // Once until a write succeeds again: one change writes several keys.
        if (!m_failureShown) {
            m_failureShown = true;
            const std::string cause = orv::FileErrorCause(e);
            PostMessageBox(orv::FormatC(LoadString(kStrProfileNotSaved).c_str(),
                                        m_path.string().c_str(), cause.c_str()),
                           MB_OK | MB_ICONERROR);
        }
        return false;
    }
}

bool IsProfileText(std::string_view text) {
    return !HoldsLineBreak(text);
}

std::shared_ptr<CProfile> AppProfilePtr() {
    return orv::Context::Default().Profile();
}

AppProfileSnapshot AppProfile() {
    return AppProfileSnapshot(AppProfilePtr());
}

void SetAppProfile(std::shared_ptr<CProfile> profile) {
    orv::Context::Default().SetProfile(std::move(profile));
}

// The temporary shared pointer keeps the profile alive until the call returns, even if
// SetAppProfile installs another one meanwhile. It is not checked, so the context must hold a
// profile; the same goes for the functions below.
int GetProfileInt(std::string_view section, std::string_view key, int defaultValue) {
    return AppProfilePtr()->GetProfileInt(section, key, defaultValue);
}

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue) {
    return AppProfilePtr()->GetProfileString(section, key, defaultValue);
}

bool WriteProfileInt(std::string_view section, std::string_view key, int value) {
    return AppProfilePtr()->WriteProfileInt(section, key, value);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value) {
    return AppProfilePtr()->WriteProfileString(section, key, value);
}

std::optional<std::vector<unsigned char>> GetProfileBinary(std::string_view section,
                                                           std::string_view key) {
    return AppProfilePtr()->GetProfileBinary(section, key);
}

bool WriteProfileBinary(std::string_view section, std::string_view key,
                        std::span<const unsigned char> bytes) {
    return AppProfilePtr()->WriteProfileBinary(section, key, bytes);
}
