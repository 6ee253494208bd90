#pragma once
// CScreenProject: an ordered list of screen entries (a name, a tone curve and
// optionally a full set of screening parameters), saved to and loaded from a
// project file with the signature "MSTA".

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class CScreening;

struct ScreenProjectEntry {
    ScreenProjectEntry();

    std::string name;
    std::array<BYTE, 25> tag{};
    std::int32_t number = 0;
    std::array<BYTE, 8> value{};
    std::int32_t curvePointCount = 0;
    // (x, y) in percent, y = 100 - output.
    std::array<std::array<std::int32_t, 2>, 16> curvePoints{};
    std::array<BYTE, 256> curveTable{};
    // Copies of an entry share the screening object.
    std::shared_ptr<CScreening> screening;

    // The three-point identity curve.
    void SetDefaultCurve();
};

class CScreenProject {
public:
    static constexpr std::uint32_t kVersion2 = 0x20000;
    // Longest name and pattern-file name a load accepts.
    static constexpr std::uint32_t kMaxNameBytes = 1u << 20;
    static constexpr std::uint32_t kMaxPatternChars = 259;

    // Pauses between the save's progress steps; tests install a no-op.
    using Wait = std::function<void(int milliseconds)>;

    CScreenProject();

    void Clear();
    // Returns the new entry's index.
    int Append(ScreenProjectEntry entry);
    // The new count, or n (nothing removed) when n is not an index.
    int RemoveAt(int n);
    ScreenProjectEntry* GetAt(int n);
    const ScreenProjectEntry* GetAt(int n) const;
    void Move(int from, int to);
    // Copies the other project's entries (sharing their screening objects).
    CScreenProject& Assign(const CScreenProject& other);
    int GetCount() const { return static_cast<int>(m_entries.size()); }

    // 1 on success, 0 on any failure; never shows a message.
    int Save(const std::filesystem::path& path) const;
    int Load(const std::filesystem::path& path);
    // The load of a file's contents.
    int LoadBytes(std::span<const BYTE> bytes);

    void SetWait(Wait wait) { m_wait = std::move(wait); }

    std::uint32_t versionWord = kVersion2;
    std::int32_t headerValue = 0;
    std::array<BYTE, 21> slotTable{};

private:
    std::vector<ScreenProjectEntry> m_entries;
    Wait m_wait;
};
