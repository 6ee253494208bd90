/*
 * Converts PTP datasets between raw bytes and structs. The parsers run a Reader over the bytes.
 * Its failure flag latches, so they can read field after field and test Ok() once before they hand
 * out a result. The Write functions append the same fields in the same order through a Writer, so
 * a change of layout has to be made on both sides. Both classes reach the byte-order helpers
 * through LoadInt and StoreInt, which know just the four integer widths.
 */
#include "measure/PtpData.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace orv {

namespace {

// PTP's integers are little-endian, 1, 2, 4 or 8 bytes wide.
std::uint64_t LoadInt(std::span<const std::uint8_t> data, std::size_t at, std::size_t bytes) {
    // Does no bounds check of its own; Reader::Int has made it. Any width other than 1, 2 or 4 is
    // taken as 8, so the caller must pass one of the four.
    switch (bytes) {
        case 1:
            return data[at];
        case 2:
            return LoadU16(data, at, Endian::Little);
        case 4:
            return LoadU32(data, at, Endian::Little);
        default:
            return LoadU64(data, at, Endian::Little);
    }
}

// The casts keep the low bytes: 0x1234 stored with width 1 leaves 0x34.
void StoreInt(std::span<std::uint8_t> data, std::uint64_t v, std::size_t bytes) {
    switch (bytes) {
        case 1:
            data[0] = static_cast<std::uint8_t>(v);
            break;
        case 2:
            StoreU16(data, 0, static_cast<std::uint32_t>(v), Endian::Little);
            break;
        case 4:
            StoreU32(data, 0, static_cast<std::uint32_t>(v), Endian::Little);
            break;
        default:
            StoreU64(data, 0, v, Endian::Little);
            break;
    }
}

// A bounds-checked cursor. m_pos never passes the end of the data, so Left() cannot wrap around;
// every advance is checked against Left() first.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}

    bool Ok() const { return m_ok; }
    std::size_t Left() const { return m_data.size() - m_pos; }

    // A read that does not fit returns 0 and leaves the position alone, and every later read fails
    // too. With 3 bytes left, U32() fails rather than returning a partial value.
    std::uint64_t Int(std::size_t bytes) {
        if (!m_ok || Left() < bytes) {
            m_ok = false;
            return 0;
        }
        const std::uint64_t v = LoadInt(m_data, m_pos, bytes);
        m_pos += bytes;
        return v;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Int(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Int(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Int(4)); }

    // A PTP string: a character count (with the terminating zero) and UCS-2
    // characters; kept as Latin-1 with anything wider as '?'.
    std::string String() {
        const std::size_t count = U8();
        // The whole string is checked before the first character. A count of 0 is the empty string
        // and takes just its one count byte.
        if (!m_ok || Left() < count * 2) {
            m_ok = false;
            return {};
        }
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t c = U16();
            // A zero before the count is used up ends the text, but the rest must still be skipped
            // or the next field would start inside this one. With count 5 and the zero at i = 2,
            // (5 - 2 - 1) * 2 = 4 bytes are skipped.
            if (c == 0) {
                m_pos += (count - i - 1) * 2;
                break;
            }
            text.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        }
        return text;
    }

    std::vector<std::uint16_t> Array16() {
        const std::uint32_t count = U32();
        // Comparing by division keeps a huge count from overflowing a product, and the check comes
        // before the vector is allocated.
        if (!m_ok || count > Left() / 2) {
            m_ok = false;
            return {};
        }
        std::vector<std::uint16_t> v(count);
        for (auto& e : v) {
            e = U16();
        }
        return v;
    }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

class Writer {
public:
    void Int(std::uint64_t v, std::size_t bytes) {
        const std::size_t at = m_out.size();
        m_out.resize(at + bytes);
        StoreInt(std::span(m_out).subspan(at), v, bytes);
    }
    void String(const std::string& s) {
        if (s.empty()) {
            Int(0, 1);
            return;
        }
        // The count byte includes the terminating zero, so 255 leaves room for 254 characters;
        // longer text is cut.
        const std::size_t n = std::min<std::size_t>(s.size(), 254);
        Int(n + 1, 1);
        for (std::size_t i = 0; i < n; ++i) {
            // Going through unsigned char prevents sign extension: the character 0xE9 becomes
            // 0x00E9, not 0xFFE9.
            Int(static_cast<unsigned char>(s[i]), 2);
        }
        Int(0, 2);
    }
    void Array16(const std::vector<std::uint16_t>& v) {
        Int(v.size(), 4);
        for (const auto e : v) {
            Int(e, 2);
        }
    }
    std::vector<std::uint8_t> Take() { return std::move(m_out); }

private:
    std::vector<std::uint8_t> m_out;
};

// Bytes of an integer data type, 0 for any other.
std::size_t IntSize(std::uint16_t dataType) {
    // The two types of a pair share a width. Values are kept as raw unsigned bits, so a one-byte
    // -1 reads as 255.
    switch (dataType) {
        case 1:
        case 2:
            return 1;
        case 3:
        case 4:
            return 2;
        case 5:
        case 6:
            return 4;
        case 7:
        case 8:
            return 8;
        default:
            return 0;
    }
}

// A value of the property's type; strings are skipped (read as 0).
std::uint64_t Value(Reader& r, std::uint16_t dataType) {
    if (dataType == kPtpString) {
        // The string has to be consumed although its text is dropped, since the next field begins
        // behind it.
        r.String();
        return 0;
    }
    const std::size_t bytes = IntSize(dataType);
    if (bytes == 0) {
        // Asking for one byte more than is left cannot succeed, so this sets the failure flag
        // without a separate method for it.
        r.Int(r.Left() + 1);  // unsupported: fail
        return 0;
    }
    return r.Int(bytes);
}

bool TooLarge(std::span<const std::uint8_t> data) {
    return data.size() > kPtpBufferSize;
}

}  // namespace

std::optional<PtpDeviceInfo> ParsePtpDeviceInfo(std::span<const std::uint8_t> data) {
    if (TooLarge(data)) {
        return std::nullopt;
    }
    Reader r(data);
    PtpDeviceInfo info;
    info.standardVersion = r.U16();
    info.vendorExtensionId = r.U32();
    info.vendorExtensionVersion = r.U16();
    info.vendorExtensionDesc = r.String();
    info.functionalMode = r.U16();
    info.operations = r.Array16();
    info.events = r.Array16();
    info.properties = r.Array16();
    info.captureFormats = r.Array16();
    info.imageFormats = r.Array16();
    info.manufacturer = r.String();
    info.model = r.String();
    info.deviceVersion = r.String();
    info.serialNumber = r.String();
    if (!r.Ok()) {
        return std::nullopt;
    }
    return info;
}

std::optional<PtpPropDesc> ParsePtpPropDesc(std::span<const std::uint8_t> data) {
    if (TooLarge(data)) {
        return std::nullopt;
    }
    Reader r(data);
    PtpPropDesc desc;
    desc.code = r.U16();
    // The type has to be known before the default and current values, because it decides how many
    // bytes each of them takes.
    desc.dataType = r.U16();
    desc.getSet = r.U8();
    desc.factoryDefault = Value(r, desc.dataType);
    desc.current = Value(r, desc.dataType);
    desc.formFlag = r.U8();
    if (desc.formFlag == 1) {
        for (int i = 0; i < 3; ++i) {
            desc.values.push_back(Value(r, desc.dataType));
        }
    } else if (desc.formFlag == 2) {
        const std::uint16_t count = r.U16();
        // A string element takes at least its count byte, so 1 is a lower bound for it and also
        // keeps the division below from dividing by zero.
        const std::size_t bytes = std::max<std::size_t>(IntSize(desc.dataType), 1);
        if (count > r.Left() / bytes) {
            return std::nullopt;
        }
        for (std::uint16_t i = 0; i < count && r.Ok(); ++i) {
            desc.values.push_back(Value(r, desc.dataType));
        }
    }
    if (!r.Ok()) {
        return std::nullopt;
    }
    return desc;
}

std::optional<PtpEvent> ParsePtpEvent(std::span<const std::uint8_t> data) {
    if (TooLarge(data)) {
        return std::nullopt;
    }
    Reader r(data);
    const std::uint32_t length = r.U32();
    const std::uint16_t type = r.U16();
    PtpEvent event;
    event.code = r.U16();
    event.transactionId = r.U32();
    // The container's own length decides how many parameters it holds (at
    // most three), never the bytes beyond it.
    if (!r.Ok() || type != kPtpEventContainer || length < 12 || length > data.size() ||
        (length - 12) % 4 != 0 || length - 12 > 12) {
        return std::nullopt;
    }
    // The fixed part is 12 bytes, so a length of 20 gives (20 - 12) / 4 = 2 parameters.
    for (std::uint32_t i = 0; i < (length - 12) / 4; ++i) {
        event.params.push_back(r.U32());
    }
    return event;
}

std::vector<std::uint8_t> WritePtpDeviceInfo(const PtpDeviceInfo& info) {
    Writer w;
    w.Int(info.standardVersion, 2);
    w.Int(info.vendorExtensionId, 4);
    w.Int(info.vendorExtensionVersion, 2);
    w.String(info.vendorExtensionDesc);
    w.Int(info.functionalMode, 2);
    w.Array16(info.operations);
    w.Array16(info.events);
    w.Array16(info.properties);
    w.Array16(info.captureFormats);
    w.Array16(info.imageFormats);
    w.String(info.manufacturer);
    w.String(info.model);
    w.String(info.deviceVersion);
    w.String(info.serialNumber);
    return w.Take();
}

std::vector<std::uint8_t> WritePtpPropDesc(const PtpPropDesc& desc) {
    Writer w;
    const std::size_t bytes = std::max<std::size_t>(IntSize(desc.dataType), 1);
    w.Int(desc.code, 2);
    w.Int(desc.dataType, 2);
    w.Int(desc.getSet, 1);
    w.Int(desc.factoryDefault, bytes);
    w.Int(desc.current, bytes);
    w.Int(desc.formFlag, 1);
    // Only an enumeration carries a count. A range is written as bare values, so desc.values must
    // hold exactly three for the parser to read it back.
    if (desc.formFlag == 2) {
        w.Int(desc.values.size(), 2);
    }
    if (desc.formFlag != 0) {
        for (const auto v : desc.values) {
            w.Int(v, bytes);
        }
    }
    return w.Take();
}

std::vector<std::uint8_t> WritePtpEvent(const PtpEvent& event) {
    Writer w;
    // The same limit of three that ParsePtpEvent accepts; further parameters are dropped. Two
    // parameters give a length of 12 + 4 * 2 = 20.
    const std::size_t params = std::min<std::size_t>(event.params.size(), 3);
    w.Int(12 + 4 * params, 4);
    w.Int(kPtpEventContainer, 2);
    w.Int(event.code, 2);
    w.Int(event.transactionId, 4);
    for (std::size_t i = 0; i < params; ++i) {
        w.Int(event.params[i], 4);
    }
    return w.Take();
}

bool PtpContains(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace orv
