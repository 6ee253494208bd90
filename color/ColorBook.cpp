/*
 * Reads colour books and swatch files into plain records and writes strings in the book format. A
 * file is first read whole into memory by ReadSmallFile, then a ByteReader walks it; its failure
 * flag is sticky, so the parsers can read several fields and test Ok() once. Both ReadMemory
 * methods empty the object first, parse into local variables and store them after the last record
 * has been read, so a refused file leaves no partial result. Text is narrowed to one byte per
 * character while reading and turned into UTF-8 before it is stored.
 */
#include "color/ColorBook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Iconv.h"
#include "platform/Paths.h"

// The position of an entry matters: colour names of the form "n*name" count these entries from 1.
// The number at the start of each text takes three characters, which BookTextOfName cuts off.
const std::array<ColorBookTableEntry, 20> g_colorBookTable = {{
    {199, " 1 PANTONE Textile paper (TPX)"},
    {1004, " 2 Munsell Atlas of Color (D65)"},
    {174, " 3 ANPA Color"},
    {175, " 4 DIC Color Guide"},
    {176, " 5 FOCOLTONE"},
    {177, " 6 HKS E"},
    {178, " 7 HKS K"},
    {179, " 8 HKS N"},
    {180, " 9 HKS Z"},
    {181, "10 PANTONE metallic coated"},
    {182, "11 PANTONE pastel coated"},
    {183, "12 PANTONE pastel uncoated"},
    {184, "13 PANTONE process coated"},
    {185, "14 PANTONE solid coated"},
    {186, "15 PANTONE solid matte"},
    {187, "16 PANTONE solid to process"},
    {188, "17 PANTONE solid uncoated"},
    {189, "18 TOYO Color Finder"},
    {190, "19 TRUMATCH"},
    {200, "20 PANTONE Textile Cotton (TCX)"},
}};

namespace {

// Books and swatch files are small; anything larger is not one.
constexpr std::uint64_t kMaxFileBytes = 64u << 20;

// Bounds-checked big-endian reading; once a read falls short every later
// read fails too.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    bool Ok() const { return m_ok; }
    std::size_t Remaining() const { return m_ok ? m_data.size() - m_pos : 0; }

    std::span<const std::uint8_t> Take(std::size_t count) {
        // Comparing with the bytes left, rather than adding count to m_pos, cannot overflow
        // because m_pos never passes the size. A failed read consumes nothing but sets the flag
        // for good.
        if (!m_ok || count > m_data.size() - m_pos) {
            m_ok = false;
            return {};
        }
        const auto bytes = m_data.subspan(m_pos, count);
        m_pos += count;
        return bytes;
    }
    std::uint16_t U16() {
        const auto b = Take(2);
        return b.empty() ? 0 : orv::LoadU16(b, 0, orv::Endian::Big);
    }
    std::uint32_t U32() {
        const auto b = Take(4);
        return b.empty() ? 0 : orv::LoadU32(b, 0, orv::Endian::Big);
    }

    // count UTF-16 big-endian units, each narrowed to its low byte; the text
    // ends at the first unit that narrows to zero.
    std::string Narrow(std::size_t count) {
        // Dividing the remaining bytes keeps 2 * count from overflowing and refuses a huge length
        // before any memory is reserved.
        if (count > Remaining() / 2) {
            m_ok = false;
            return {};
        }
        // All count units are consumed even if the text ends early at a zero, so the next field is
        // read from the right place.
        const auto b = Take(2 * count);
        std::string text;
        text.reserve(count);
        for (std::size_t i = 0; i + 1 < b.size() && b[i + 1] != 0; i += 2) {
            text.push_back(static_cast<char>(b[i + 1]));
        }
        return text;
    }

private:
    // A view only: the bytes must outlive the reader.
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// Narrowed texts hold characters 0..255; inside the program text is UTF-8.
std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Two bytes are enough for 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A book string is "key=value": the value is kept only when '=' follows a key.
std::string BookString(ByteReader& in) {
    // Only the low 16 bits of the length count. "k=a=b" gives "a=b", since the first '=' splits
    // the string; "=a" and "a" both give an empty string.
    const std::string text = in.Narrow(in.U32() & 0xFFFF);
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        return {};
    }
    return Latin1ToUtf8(text.substr(eq + 1));
}

std::optional<std::vector<std::uint8_t>> ReadSmallFile(const std::filesystem::path& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        return std::nullopt;
    }
    try {
        const std::uint64_t length = file.GetLength();
        // The size is checked before the buffer is allocated, so a huge file costs no memory.
        if (length > kMaxFileBytes) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
        // Read may deliver fewer bytes than the length promised; the buffer is cut to what
        // arrived, so the parsers never see filler zeros.
        data.resize(file.Read(data.data(), data.size()));
        return data;
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

}  // namespace

std::filesystem::path ColorBookResourcePath(std::uint16_t resourceId) {
    return orv::ProgramFolder() / "colorbooks" / (std::to_string(resourceId) + ".acb");
}

CColorBook::CColorBook() = default;

CColorBook::~CColorBook() = default;

void CColorBook::Clear() {
    m_strTitle.clear();
    m_strPrefix.clear();
    m_strPostfix.clear();
    m_strDescription.clear();
    m_nColorCount = 0;
    m_nPageSize = 0;
    m_nPageCount = 0;
    m_nColorSpace = 0;
    m_colors.clear();
}

int CColorBook::LoadResource(std::uint16_t resourceId) {
    const auto data = ReadSmallFile(ColorBookResourcePath(resourceId));
    // ReadMemory does the clearing, so returning before it keeps the book that is already loaded.
    if (!data) {
        return 0;
    }
    return ReadMemory(*data, true);
}

int CColorBook::ReadFile(const std::filesystem::path& path) {
    Clear();
    const auto data = ReadSmallFile(path);
    if (!data) {
        return 0;
    }
    return ReadMemory(*data, false);
}

int CColorBook::ReadMemory(std::span<const std::uint8_t> data, bool namesAfterEquals) {
    Clear();
    ByteReader in(data);
    const auto signature = in.Take(4);
    if (signature.empty() || std::memcmp(signature.data(), "8BCB", 4) != 0) {
        return 0;
    }
    in.Take(4);  // format version and book id: any value
    std::string title = BookString(in);
    std::string prefix = BookString(in);
    std::string postfix = BookString(in);
    std::string description = BookString(in);
    const int colorCount = in.U16();
    const int pageSize = in.U16();
    in.U16();  // page key offset
    const int colorSpace = in.U16();
    std::size_t componentBytes = 0;
    if (colorSpace == kBookSpaceRgb || colorSpace == kBookSpaceLab) {
        componentBytes = 3;
    } else if (colorSpace == kBookSpaceCmyk) {
        componentBytes = 4;
    }
    // Each record holds at least a name length, the catalogue code and the components.
    const std::size_t minRecord = 4 + 6 + componentBytes;
    // One test covers the whole header because a short read anywhere in it clears Ok(). Dividing
    // by the smallest record, 13 bytes for RGB and Lab or 14 for CMYK, bounds the count before the
    // vector is allocated: 130 bytes left allow at most 10 RGB colours.
    if (!in.Ok() || pageSize == 0 ||
        static_cast<std::size_t>(colorCount) > in.Remaining() / minRecord) {
        return 0;
    }

    std::vector<ColorBookColor> colors(static_cast<std::size_t>(colorCount));
    for (ColorBookColor& color : colors) {
        std::string name = in.Narrow(in.U32() & 0xFFFF);
        // Unlike BookString, a name without '=' is kept whole here, and one that begins with '='
        // loses just that sign.
        if (namesAfterEquals) {
            if (const std::size_t eq = name.find('='); eq != std::string::npos) {
                name.erase(0, eq + 1);
            }
        }
        color.name = Latin1ToUtf8(name);
        in.Take(6);  // catalogue code
        // In a colour space other than the three known ones componentBytes is 0, so nothing is
        // copied and the components stay 0.
        const auto components = in.Take(componentBytes);
        std::copy(components.begin(), components.end(), color.components);
        if (!in.Ok()) {
            return 0;
        }
    }

    // Nothing is stored before this point. A valid book with no colours also returns 0, but keeps
    // its texts and page size.
    m_strTitle = std::move(title);
    m_strPrefix = std::move(prefix);
    m_strPostfix = std::move(postfix);
    m_strDescription = std::move(description);
    m_nColorCount = colorCount;
    m_nPageSize = pageSize;
    // Counts full pages only: 20 colours at 7 a page give 2.
    m_nPageCount = colorCount / pageSize;
    m_nColorSpace = colorSpace;
    m_colors = std::move(colors);
    return colorCount;
}

CColorSwatches::CColorSwatches() = default;

CColorSwatches::~CColorSwatches() = default;

int CColorSwatches::ReadFile(const std::filesystem::path& path) {
    m_nCount = 0;
    m_entries.clear();
    const auto data = ReadSmallFile(path);
    if (!data) {
        return 0;
    }
    return ReadMemory(*data);
}

int CColorSwatches::ReadMemory(std::span<const std::uint8_t> data) {
    m_nCount = 0;
    m_entries.clear();
    ByteReader in(data);
    // Data too short for the version reads as 0 and is refused by the same test.
    if (in.U16() != 2) {
        return 0;
    }
    const int count = in.U16();
    // Each entry holds at least its 10 colour bytes and a name length.
    if (!in.Ok() || static_cast<std::size_t>(count) > in.Remaining() / 14) {
        return 0;
    }
    std::vector<ColorSwatchEntry> entries(static_cast<std::size_t>(count));
    for (ColorSwatchEntry& entry : entries) {
        entry.colorSpace = in.U16();
        std::uint16_t words[4];
        // All four words are read whatever the colour space, to stay in step with the file; Lab
        // uses the first three.
        for (std::uint16_t& w : words) {
            w = in.U16();
        }
        if (entry.colorSpace == kBookSpaceCmyk) {
            for (int i = 0; i < 4; ++i) {
                // Keeps the high byte, so 0x80FF becomes 0x80.
                entry.cmyk[i] = static_cast<std::uint8_t>(words[i] >> 8);
            }
        } else if (entry.colorSpace == kBookSpaceLab) {
            std::copy_n(words, 3, entry.lab);
        }
        // The length counts the terminating zero unit.
        entry.name = Latin1ToUtf8(in.Narrow(in.U32()));
        if (!in.Ok()) {
            return 0;
        }
    }
    m_entries = std::move(entries);
    m_nCount = count;
    return count;
}

void WriteBookString(CFile& file, std::string_view text) {
    // A text that cannot be converted is written as an empty string, with a count of 0.
    std::string units = orv::ConvertEncoding(text, "UTF-8", "UTF-16BE").value_or(std::string());
    if (units.size() > 2u * 0xFFFF) {
        // The limit is in bytes, two per unit, so the cut never leaves half a unit.
        units.resize(2u * 0xFFFF);
    }
    const std::size_t count = units.size() / 2;
    std::array<std::uint8_t, 4> length{};
    // The count fits 16 bits, so the upper half of this 32-bit field is the zero word: "Ab" is
    // written as 00 00 00 02 00 41 00 62.
    orv::StoreU32(length, 0, static_cast<std::uint32_t>(count), orv::Endian::Big);
    file.Write(length.data(), length.size());
    file.Write(units.data(), units.size());
}
