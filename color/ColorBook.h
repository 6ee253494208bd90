#pragma once
// Colour books (ACB: signature "8BCB", big-endian numbers, UTF-16 big-endian
// texts) and swatch files (ACO). CColorBook holds one book of named catalogue
// colours; g_colorBookTable lists the books the picker offers. Books come from
// the user: a book the table names is read from the program folder's
// "colorbooks" folder, and a missing one loads as nothing.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CFile;

// Book colour spaces.
constexpr int kBookSpaceRgb = 0;
constexpr int kBookSpaceCmyk = 2;
constexpr int kBookSpaceLab = 7;

// One colour of a book. Components by the book's space: Lab: L x 255 / 100,
// a + 128, b + 128; CMYK: 255 - ink x 255 / 100 per ink (255 = no ink);
// RGB: R, G, B. Unused bytes are 0.
struct ColorBookColor {
    std::string name;
    std::uint8_t components[4] = {0, 0, 0, 0};
};

struct ColorBookTableEntry {
    std::uint16_t resourceId;
    const char* text;  // as the book list shows it
};

// The books the picker offers, in its order; entry 0 is the default book.
extern const std::array<ColorBookTableEntry, 20> g_colorBookTable;

// Where the book of a table entry is looked for.
std::filesystem::path ColorBookResourcePath(std::uint16_t resourceId);

class CColorBook {
public:
    CColorBook();
    virtual ~CColorBook();
    CColorBook(const CColorBook&) = delete;
    CColorBook& operator=(const CColorBook&) = delete;

    // Reads the book of a table entry; colour names keep the text after '='.
    // The colour count, or 0: a missing book leaves this book as it was, a
    // malformed one leaves it empty.
    int LoadResource(std::uint16_t resourceId);
    // Reads an .acb file, names whole. The number of colours read, or 0 (the
    // book is emptied first in every case).
    int ReadFile(const std::filesystem::path& path);
    // Reads a book from memory. Refuses (0, empty book) a wrong signature, a
    // page size of 0 and data shorter than its counts promise.
    int ReadMemory(std::span<const std::uint8_t> data, bool namesAfterEquals);

    const std::string& GetTitle() const { return m_strTitle; }
    const std::string& GetPrefix() const { return m_strPrefix; }
    const std::string& GetPostfix() const { return m_strPostfix; }
    const std::string& GetDescription() const { return m_strDescription; }
    int GetColorCount() const { return m_nColorCount; }
    int GetPageSize() const { return m_nPageSize; }
    int GetPageCount() const { return m_nPageCount; }
    int GetColorSpace() const { return m_nColorSpace; }
    const std::vector<ColorBookColor>& GetColors() const { return m_colors; }

private:
    void Clear();

    std::string m_strTitle;
    std::string m_strPrefix;
    std::string m_strPostfix;
    std::string m_strDescription;
    int m_nColorCount = 0;
    int m_nPageSize = 0;
    int m_nPageCount = 0;
    int m_nColorSpace = 0;
    std::vector<ColorBookColor> m_colors;
};

// One swatch of an ACO file: Lab words for space 7, the high bytes of the
// four CMYK words for space 2; other spaces keep only their code.
struct ColorSwatchEntry {
    std::string name;
    std::uint16_t colorSpace = 0;
    std::uint16_t lab[3] = {0, 0, 0};
    std::uint8_t cmyk[4] = {0, 0, 0, 0};
};

// The swatches of an ACO file that begins with its version 2 section.
class CColorSwatches {
public:
    CColorSwatches();
    virtual ~CColorSwatches();
    CColorSwatches(const CColorSwatches&) = delete;
    CColorSwatches& operator=(const CColorSwatches&) = delete;

    // The swatch count, or 0 (and no swatches) for a file that does not open,
    // is not version 2 first or is shorter than its count promises.
    int ReadFile(const std::filesystem::path& path);
    int ReadMemory(std::span<const std::uint8_t> data);

    int GetCount() const { return m_nCount; }
    const std::vector<ColorSwatchEntry>& GetEntries() const { return m_entries; }

private:
    int m_nCount = 0;
    std::vector<ColorSwatchEntry> m_entries;
};

// Writes a text in the book format's string form: a zero 16-bit word, the
// big-endian count of UTF-16 units (at most 65535), then the units big-endian.
void WriteBookString(CFile& file, std::string_view text);
