#pragma once
// The application profile: an INI file read and written with the semantics of
// the Windows profile functions. Sections and keys compare without regard to
// case, the default is given at the point of use, integers are read from their
// leading digits, lines this class does not understand are kept byte for byte,
// and every change rewrites the file atomically.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CProfile {
public:
    // An in-memory profile with no file behind it.
    CProfile();
    // Reads the file if it exists; writes create it. A file that is there
    // but cannot be read (its mode, a folder or a pipe in its place) is said
    // once and never written over: its settings stay in it.
    explicit CProfile(std::filesystem::path path);
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Reads the file again, dropping the in-memory state.
    void Reload();

    // Replaces the in-memory state with the given text, as if read from a
    // file; for texts read and checked elsewhere.
    void LoadText(std::string_view text);

    int GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue = {}) const;
    // Nullopt when the key is absent (its value may be empty).
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;

    // Every section with its keys and (unquoted) values in file order, read in
    // one pass: a reader of a whole file uses it where one Find per key would
    // scan the text again for each key.
    struct SectionContent {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    std::vector<SectionContent> Sections() const;
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

    // False when the file could not be rewritten (said once in a message
    // naming the file and the cause; the in-memory value is kept), or when the
    // section, key or value holds CR, LF or NUL (said in a message; nothing
    // is changed).
    bool WriteProfileInt(std::string_view section, std::string_view key, int value);
    bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    // A byte block in the framework's text form: every byte as two capital
    // letters, "A" + its low four bits, then "A" + its high four bits.
    // Nullopt when the key is absent or its text is not such a block.
    std::optional<std::vector<unsigned char>> GetProfileBinary(std::string_view section,
                                                               std::string_view key) const;
    bool WriteProfileBinary(std::string_view section, std::string_view key,
                            std::span<const unsigned char> bytes);

    // The file's text as it would be written now.
    std::string Serialize() const;

private:
    struct Line {
        std::string raw;  // the line as read, without its ending
        std::string ending;
    };

    void Parse(std::string_view text);
    std::string SerializeLocked() const;
    bool Persist();
    // Index of the section header line, or npos.
    std::size_t FindSectionLocked(std::string_view section) const;
    std::size_t FindKeyLocked(std::size_t sectionLine, std::string_view key) const;
    std::size_t SectionEndLocked(std::size_t sectionLine) const;

    std::filesystem::path m_path;
    std::vector<Line> m_lines;
    std::string m_newline = "\r\n";
    bool m_failureShown = false;
    // The file is there but could not be read: it is never written over.
    bool m_unreadable = false;
    mutable std::mutex m_mutex;
};

// False for a text that holds CR, LF or NUL: such a text cannot be a
// section, key or value of the file.
bool IsProfileText(std::string_view text);

// The profile of a context as one caller holds it: it keeps that profile
// alive while the caller uses it, even when SetAppProfile installs another on
// a different thread (a settings reload beside a print thread). Reads and
// writes go to the profile it was taken from.
class AppProfileSnapshot {
public:
    explicit AppProfileSnapshot(std::shared_ptr<CProfile> profile)
        : m_profile(std::move(profile)) {}

    CProfile* operator->() const { return m_profile.get(); }
    CProfile& operator*() const { return *m_profile; }
    const std::shared_ptr<CProfile>& Ptr() const { return m_profile; }

    const std::filesystem::path& Path() const { return m_profile->Path(); }
    void Reload() { m_profile->Reload(); }
    int GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const {
        return m_profile->GetProfileInt(section, key, defaultValue);
    }
    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue = {}) const {
        return m_profile->GetProfileString(section, key, defaultValue);
    }
    std::optional<std::string> Find(std::string_view section, std::string_view key) const {
        return m_profile->Find(section, key);
    }
    bool HasSection(std::string_view section) const { return m_profile->HasSection(section); }
    std::vector<std::string> SectionNames() const { return m_profile->SectionNames(); }
    std::vector<std::string> KeyNames(std::string_view section) const {
        return m_profile->KeyNames(section);
    }
    bool WriteProfileInt(std::string_view section, std::string_view key, int value) {
        return m_profile->WriteProfileInt(section, key, value);
    }
    bool WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) {
        return m_profile->WriteProfileString(section, key, value);
    }
    bool DeleteKey(std::string_view section, std::string_view key) {
        return m_profile->DeleteKey(section, key);
    }
    bool DeleteSection(std::string_view section) { return m_profile->DeleteSection(section); }
    std::string Serialize() const { return m_profile->Serialize(); }

private:
    std::shared_ptr<CProfile> m_profile;
};

// The program's own profile (the default context's). Until one is installed
// an in-memory profile answers. The snapshot stays valid however long it is held.
AppProfileSnapshot AppProfile();
std::shared_ptr<CProfile> AppProfilePtr();
void SetAppProfile(std::shared_ptr<CProfile> profile);

int GetProfileInt(std::string_view section, std::string_view key, int defaultValue);
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue = {});
bool WriteProfileInt(std::string_view section, std::string_view key, int value);
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);
std::optional<std::vector<unsigned char>> GetProfileBinary(std::string_view section,
                                                           std::string_view key);
bool WriteProfileBinary(std::string_view section, std::string_view key,
                        std::span<const unsigned char> bytes);
