/*
 * Appends numbers and text, high byte first, to one growing vector, and uses that to lay out whole
 * files in memory. Each writer call returns the writer, so a record reads as one chain in file
 * order. The two Make functions fill a local writer and return its bytes. They check nothing,
 * which lets a test ask for a false count, too few components or another version.
 */
#pragma once
// Builds colour books and swatch files byte by byte, independently of the
// readers under test.

#include <cstdint>
#include <string>
#include <vector>

namespace orv::test {

class BigEndianWriter {
public:
    std::vector<std::uint8_t> bytes;

    BigEndianWriter& U16(unsigned v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    BigEndianWriter& U32(std::uint32_t v) {
        U16(v >> 16);
        return U16(v & 0xFFFF);
    }
    BigEndianWriter& Raw(std::initializer_list<unsigned> values) {
        for (unsigned v : values) {
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
        return *this;
    }
    BigEndianWriter& Units(const std::u16string& text) {
        for (char16_t c : text) {
            U16(c);
        }
        return *this;
    }
    // Length and units, as books store their strings.
    BigEndianWriter& BookString(const std::u16string& text) {
        // The length counts 16-bit units, not bytes: u"Ab" becomes 0 0 0 2, then 0 'A' 0 'b', with
        // no terminator.
        U32(static_cast<std::uint32_t>(text.size()));
        return Units(text);
    }
};

struct BookColor {
    std::u16string name;
    // Each value is written as one byte, and their number is not matched to the colour space.
    std::vector<unsigned> components;
};

inline std::vector<std::uint8_t> MakeBook(const std::u16string& title, const std::u16string& prefix,
                                          const std::u16string& postfix,
                                          const std::u16string& description, int pageSize,
                                          int space, const std::vector<BookColor>& colors,
                                          int declaredCount = -1) {
    BigEndianWriter w;
    w.Raw({'8', 'B', 'C', 'B'}).U16(1).U16(3012);
    w.BookString(title).BookString(prefix).BookString(postfix).BookString(description);
    // A negative count means the real number of colours; other values are written as given, even
    // if fewer records follow.
    w.U16(declaredCount < 0 ? static_cast<unsigned>(colors.size())
                            : static_cast<unsigned>(declaredCount));
    w.U16(static_cast<unsigned>(pageSize)).U16(2).U16(static_cast<unsigned>(space));
    for (const BookColor& c : colors) {
        w.BookString(c.name).Raw({'C', 'O', 'D', 'E', '0', '1'});
        for (unsigned v : c.components) {
            w.Raw({v});
        }
    }
    return w.bytes;
}

struct Swatch {
    unsigned space;
    unsigned words[4];
    std::u16string name;  // stored with its terminating zero unit
};

inline std::vector<std::uint8_t> MakeSwatches(const std::vector<Swatch>& swatches,
                                              unsigned version = 2) {
    BigEndianWriter w;
    w.U16(version).U16(static_cast<unsigned>(swatches.size()));
    for (const Swatch& s : swatches) {
        w.U16(s.space).U16(s.words[0]).U16(s.words[1]).U16(s.words[2]).U16(s.words[3]);
        // The length includes the zero unit: u"One" is stored as 4, three units and a 0.
        w.U32(static_cast<std::uint32_t>(s.name.size() + 1)).Units(s.name).U16(0);
    }
    return w.bytes;
}

}  // namespace orv::test
