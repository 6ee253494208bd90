/*
 * Reads the structuring comments of a PostScript document whose bytes arrive in pieces, and
 * records the byte ranges of its sections and pages together with the values the comments give.
 * The caller creates the parser with DscInit, sets the length if it is known, passes the pieces to
 * DscScanData, ends with a call of length 0 and then calls DscFixup. Inside, bytes are gathered in
 * a buffer, cut into lines, freed of embedded documents and data, and handed to a state machine
 * held in m_scan. Doubtful input is reported through Message, whose answer can decide how it is
 * treated.
 */
#include "imageio/postscript/DscParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/ByteOrder.h"

namespace orv::ps {

namespace {

// Limits the text values kept from a comment; a line longer than this is also reported once per
// document.
constexpr std::size_t kMaxValue = 255;
// A line without an end is handled once this many bytes have gathered, so binary data without line
// ends cannot make the buffer grow without limit.
constexpr std::size_t kLongLine = 4096;
// Also the number of bytes HandleFirstData waits for before it judges how the document starts.
constexpr std::size_t kDosEpsHeader = 30;

// Comment identifiers reported by ScanData.
enum : int {
    // These share the return value of ScanData with kDscNotDsc and kDscError, so the values must
    // stay distinct from those.
    kIdVersion = 100,
    kIdComment,
    kIdSectionStart,
    kIdPage,
    kIdTrailer,
    kIdEof,
};

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative values, which a char above 127 can
        // be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) {
        ++i;
    }
    return s.substr(i);
}

bool IsEmptyLine(std::string_view s) {
    return SkipBlanks(s).empty();
}

// The value after a keyword (which includes its colon).
std::string_view ValueOf(std::string_view line, std::string_view keyword) {
    // The min keeps substr from throwing should the line be shorter than the keyword.
    return SkipBlanks(line.substr(std::min(keyword.size(), line.size())));
}

// "blanks skipped, then a sign and digits"; false when no digit follows.
bool ReadInt(std::string_view& s, int& out) {
    s = SkipBlanks(s);
    std::size_t i = 0;
    std::string digits;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        digits += s[i++];
    }
    const std::size_t first = i;
    // Twelve characters, sign included, always fit into a long long, so strtoll cannot overflow.
    // Digits beyond that stay in s, which makes ReadIntWord refuse the word.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && digits.size() < 12) {
        digits += s[i++];
    }
    // A sign alone is no number. The caller's view has lost its leading blanks by now, but nothing
    // else.
    if (i == first) {
        return false;
    }
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    // Too large a number is held at the int limit instead of failing: 3000000000 gives 2147483647.
    out = static_cast<int>(std::clamp<long long>(v, -2147483647LL, 2147483647LL));
    s = s.substr(i);
    return true;
}

bool ReadReal(std::string_view& s, double& out) {
    s = SkipBlanks(s);
    std::size_t i = 0;
    while (i < s.size() && i < kMaxValue &&
           (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' ||
            s[i] == '.' || s[i] == 'E' || s[i] == 'e')) {
        ++i;
    }
    if (i == 0) {
        return false;
    }
    // strtod needs a terminated string, which a view into the line is not; the copy also stops it
    // from reading on into the text that follows.
    const std::string text(s.substr(0, i));
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Refuses runs that hold no number, such as a single point, and values that overflow a double,
    // such as 1e999.
    if (end == text.c_str() || !std::isfinite(v)) {
        return false;
    }
    out = v;
    s = s.substr(i);
    return true;
}

// A whole blank-separated word that is an integer.
bool ReadIntWord(std::string_view& s, int& out) {
    std::string_view t = SkipBlanks(s);
    std::size_t n = 0;
    while (n < t.size() && !IsBlank(t[n])) {
        ++n;
    }
    std::string_view word = t.substr(0, n);
    int v = 0;
    // The word must be used up completely: "612.5" reads as 612 but leaves ".5" and fails. s is
    // then untouched, so the caller can try the same text another way.
    if (!ReadInt(word, v) || !word.empty()) {
        return false;
    }
    out = v;
    s = t.substr(n);
    return true;
}

bool IsAtend(std::string_view value) {
    return StartsWith(value, "(atend)");
}
// The same word without its parentheses; callers report it and then treat the value as deferred
// too.
bool IsBareAtend(std::string_view value) {
    return StartsWith(value, "atend");
}

// Four numbers in a row, as a box or a viewing matrix gives them.
bool ReadFourReals(std::string_view s, DscRealBox& r) {
    // Stops at the first number that fails, leaving r partly filled, so r may be used only after a
    // true result.
    return ReadReal(s, r[0]) && ReadReal(s, r[1]) && ReadReal(s, r[2]) && ReadReal(s, r[3]);
}

// The comparison is case-sensitive. An unknown word gives the None value, which ReadWordValue
// tests as 0 to mean that nothing was read.
int OrientationOf(std::string_view word) {
    return word == "Portrait" ? kDscPortrait : word == "Landscape" ? kDscLandscape : kDscOrientNone;
}

int PageOrderOf(std::string_view word) {
    return word == "Ascend"    ? kDscAscend
           : word == "Descend" ? kDscDescend
           : word == "Special" ? kDscSpecial
                               : kDscOrderNone;
}

}  // namespace

// ---- Media ----------------------------------------------------------------------------

const std::vector<DscMedium>& KnownMediaTable() {
    // Sizes are in points of 1/72 inch: Letter is 8.5 by 11 inches, so 612 by 792. The table is
    // static because defaultMedium and the pages keep pointers to its entries.
    static const std::vector<DscMedium> table = {
        {"11x17", 792, 1224, 80, "", ""},  {"A3", 842, 1190, 80, "", ""},
        {"A4", 595, 842, 80, "", ""},      {"A5", 421, 595, 80, "", ""},
        {"B4", 709, 1002, 80, "", ""},     {"B5", 501, 709, 80, "", ""},
        {"Ledger", 1224, 792, 80, "", ""}, {"Legal", 612, 1008, 80, "", ""},
        {"Letter", 612, 792, 80, "", ""},  {"Note", 612, 792, 80, "", ""},
    };
    return table;
}

const DscMedium* FindKnownMedium(std::string_view name) {
    for (const DscMedium& m : KnownMediaTable()) {
        if (EqualNoCase(m.name, name)) {
            return &m;
        }
    }
    return nullptr;
}

// ---- Values -----------------------------------------------------------------------------

std::string DscReadText(std::string_view in, std::string_view* rest) {
    // Reads either a string in parentheses, which may hold blanks, escapes and balanced inner
    // parentheses, or a single word up to the next blank. From "(A (b) c) 3" it returns "A (b) c"
    // and leaves " 3" in rest.
    std::string_view s = SkipBlanks(in);
    std::string out;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '(') {
        int depth = 1;
        i = 1;
        // A string that is never closed ends with the input, and one that is too long is cut at
        // kMaxValue, with rest starting at the cut.
        while (i < s.size() && out.size() < kMaxValue) {
            const char c = s[i++];
            // A backslash at the very end has nothing to escape and is kept as an ordinary
            // character.
            if (c == '\\' && i < s.size()) {
                const char e = s[i++];
                switch (e) {
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    default:
                        // Up to three octal digits make one byte: \101 gives 1 * 64 + 0 * 8 + 1 =
                        // 65, the letter A. Larger values keep their low eight bits, so \777 gives
                        // 255.
                        if (e >= '0' && e <= '7') {
                            int v = e - '0';
                            for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7';
                                 ++k) {
                                v = v * 8 + (s[i++] - '0');
                            }
                            out += static_cast<char>(v & 0xFF);
                        } else {
                            // The escaped character stands for itself. This path bypasses the
                            // depth count below, so \( and \) need no partner.
                            out += e;
                        }
                }
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) {
                    break;
                }
            }
            out += c;
        }
    } else {
        while (i < s.size() && !IsBlank(s[i]) && out.size() < kMaxValue) {
            out += s[i++];
        }
    }
    // The input view was taken by value, so a caller may pass the same variable as input and rest
    // to walk through a list, as eachWord does.
    if (rest != nullptr) {
        *rest = s.substr(std::min(i, s.size()));
    }
    return out;
}

// ---- Set-up -------------------------------------------------------------------------------

std::unique_ptr<CDscParser> DscInit() {
    auto parser = std::make_unique<CDscParser>();
    parser->pages.reserve(128);
    return parser;
}

// A length of 0 means unknown, and the checks for an early trailer or end comment are then left
// out. To have an effect it must be set before those lines are scanned.
void DscSetLength(CDscParser& parser, std::uint64_t length) {
    parser.fileLength = length;
}

int DscScanData(CDscParser& parser, const char* data, std::size_t length) {
    return parser.ScanData(data, length);
}

void DscFixup(CDscParser& parser) {
    parser.Fixup();
}

// Without a handler every question gets kDscLeaveAsWritten, so corrections that wait for
// kDscApplyFix are not made.
int CDscParser::Message(int explanation, std::string_view line) {
    return messages ? messages(explanation, line) : kDscLeaveAsWritten;
}

const DscPage* CDscParser::PageByOrder(int n) const {
    if (n < 1 || n > PageCount()) {
        return nullptr;
    }
    // n counts from 1 in reading order, while pages are stored in file order. In a descending
    // document of 5 pages, n = 1 is the last stored page, index 4.
    const int index = pageOrder == kDscDescend ? PageCount() - n : n - 1;
    return &pages[static_cast<std::size_t>(index)];
}

// ---- Scanning -------------------------------------------------------------------------------

int CDscParser::ScanData(const char* data, std::size_t length) {
    // Once the data has proved not to be a DSC document, further pieces are neither stored nor
    // looked at.
    if (m_notDsc) {
        return kDscNotDsc;
    }
    if (m_ended) {
        return m_lastComment;
    }
    try {
        // A call without data is the signal for the end: it lets the remaining text be handled as
        // a last line although no line end follows.
        const bool atEnd = length == 0;
        if (!atEnd) {
            m_buffer.append(data, length);
        }
        // False has two meanings here: too few bytes so far, in which case they wait in the
        // buffer, or a document that is refused.
        if (!m_started && !HandleFirstData(atEnd)) {
            return m_notDsc ? kDscNotDsc : m_lastComment;
        }
        ConsumeBuffer(atEnd);
        if (atEnd) {
            m_ended = true;
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as a result code, so bad_alloc does not leave the
        // parser.
        return kDscError;
    }
    return m_notDsc ? kDscNotDsc : m_lastComment;
}

// Skips the prefixes a document may carry before its first line. Returns
// false while more data is needed.
bool CDscParser::HandleFirstData(bool atEnd) {
    std::string_view b(m_buffer);
    b = b.substr(m_read);
    // The longest prefix that is read as a whole is the 30-byte binary header, so less than that
    // is judged only when no more data will come.
    if (!atEnd && b.size() < kDosEpsHeader) {
        return false;
    }
    // This escape sequence opens a printer job language header. Just the flag is set; HandleLine
    // then drops lines until one starts with a percent sign.
    if (StartsWith(b, "\x1b%-12345X")) {
        m_skipPjl = true;
    } else if (!b.empty() && b[0] == '\x04') {
        // The control byte is passed over by moving m_read, so later offsets still count it and
        // remain true file positions.
        ++m_read;
    } else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xC5 &&
               static_cast<unsigned char>(b[1]) == 0xD0 &&
               static_cast<unsigned char>(b[2]) == 0xD3 &&
               static_cast<unsigned char>(b[3]) == 0xC6) {
        // Fewer bytes than the header needs can be met here only at the end of the data, so the
        // rest of the header will not come.
        if (b.size() < kDosEpsHeader) {
            m_notDsc = true;
            return false;
        }
        const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(b.data()),
                                                 kDosEpsHeader);
        auto u32 = [head](std::size_t at) { return LoadU32(head, at, Endian::Little); };
        DscDosEps h;
        h.psBegin = u32(4);
        h.psLength = u32(8);
        h.wmfBegin = u32(12);
        h.wmfLength = u32(16);
        h.tiffBegin = u32(20);
        h.tiffLength = u32(24);
        h.checksum = LoadU16(head, 28, Endian::Little);
        dosEps = h;
        m_read += kDosEpsHeader;
        // The PostScript part need not follow the header directly: with psBegin 32, the 2 bytes
        // after the 30-byte header are skipped.
        if (h.psBegin > kDosEpsHeader) {
            m_skipBytes = h.psBegin - kDosEpsHeader;
        }
        // Widened to 64 bits before adding, as two 32-bit values could wrap. The scan stops at
        // this offset, which keeps previews stored behind the PostScript out of it; 0 means no
        // such limit.
        dosEpsEnd = static_cast<std::uint64_t>(h.psBegin) + h.psLength;
    }
    m_started = true;
    m_scan = Scan::start;
    return true;
}

void CDscParser::ConsumeBuffer(bool atEnd) {
    // Each pass takes one step, an owed line feed, a stretch of skipped bytes or a line, and then
    // starts over, because handling a line can end the scan or set a new number of bytes to skip.
    for (;;) {
        if (m_scan == Scan::done || m_notDsc) {
            m_read = m_buffer.size();
            break;
        }
        std::uint64_t offset = m_bufferOffset + m_read;
        if (dosEpsEnd != 0 && offset >= dosEpsEnd) {
            m_read = m_buffer.size();
            break;
        }
        // A carriage return ended the last piece, so a line feed at the start of this one belongs
        // to the same line end. This comes before the byte skip, so that the count of a
        // %%BeginData starts after the complete line end.
        if (m_lastCr && m_read < m_buffer.size()) {
            m_lastCr = false;
            if (m_buffer[m_read] == '\n') {
                ++m_read;
                continue;
            }
        }
        if (m_skipBytes > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(m_skipBytes, m_buffer.size() - m_read);
            // The piece is used up while bytes are still to be skipped; m_skipBytes carries the
            // remainder over to the next call.
            if (n == 0) {
                break;
            }
            m_read += static_cast<std::size_t>(n);
            m_skipBytes -= n;
            continue;
        }
        if (m_read >= m_buffer.size()) {
            break;
        }
        std::string_view rest = std::string_view(m_buffer).substr(m_read);
        // Text beyond the PostScript part is cut off here, so that a line cannot run on into the
        // binary data behind it.
        if (dosEpsEnd != 0 && offset + rest.size() > dosEpsEnd) {
            rest = rest.substr(0, static_cast<std::size_t>(dosEpsEnd - offset));
        }
        // Bytes searched before without a line end are not searched again.
        const std::size_t eol = rest.find_first_of("\r\n", std::min(m_searched, rest.size()));
        std::size_t textLength = 0;
        std::size_t fullLength = 0;
        if (eol != std::string_view::npos) {
            textLength = eol;
            fullLength = eol + 1;
            // A line may end in CR, LF or both. textLength leaves the line end out and fullLength
            // includes it: "%%EOF" with CR and LF gives 5 and 7, and the offsets are built from
            // the latter.
            if (rest[eol] == '\r') {
                if (eol + 1 < rest.size()) {
                    if (rest[eol + 1] == '\n') {
                        ++fullLength;
                    }
                } else if (!atEnd) {
                    m_lastCr = true;
                }
            }
            ++m_lineNumber;
        } else if (atEnd || rest.size() >= kLongLine ||
                   (dosEpsEnd != 0 && offset + rest.size() >= dosEpsEnd) ||
                   rest.find('\x1a') != std::string_view::npos) {
            // Without a line end the text still counts as a line at the end of the data or of the
            // PostScript part, when it reaches kLongLine, or when it holds a Ctrl-Z. What follows
            // of a long line is then handled as a line of its own.
            textLength = rest.size();
            fullLength = rest.size();
        } else {
            // Otherwise the line waits for the next piece, and the search goes on from here, so a
            // line arriving in many small pieces is not searched from its start each time.
            m_searched = rest.size();
            break;
        }
        m_searched = 0;
        // A view into m_buffer, which must therefore stay unchanged while the line is handled; the
        // buffer is shortened after the loop.
        const std::string_view line = rest.substr(0, textLength);
        m_read += fullLength;
        HandleLine(offset, line, fullLength);
    }
    // Keep the unconsumed rest at the buffer's start.
    if (m_read > 4096 || m_read == m_buffer.size()) {
        // Erasing moves all remaining bytes, so it waits until enough has been consumed.
        // m_bufferOffset grows by the same amount, which keeps m_bufferOffset + m_read the file
        // position.
        m_buffer.erase(0, m_read);
        m_bufferOffset += m_read;
        m_read = 0;
    }
}

// Filters lines before the state machine sees them. A line dropped here does not move the end of
// the open section; a later line of that section does so, or Fixup when it joins the sections.
void CDscParser::HandleLine(std::uint64_t offset, std::string_view line, std::uint64_t fullLength) {
    if (m_skipPjl) {
        // Everything up to a line starting with "%" belongs to the job language.
        if (line.empty() || line[0] != '%') {
            return;
        }
        m_skipPjl = false;
    }
    // Set by a %%BeginData that counts in lines. It comes before the tests below, so data lines
    // that look like comments have no effect.
    if (m_skipLines > 0) {
        --m_skipLines;
        return;
    }
    if (line.size() > kMaxValue && !m_longLineReported) {
        m_longLineReported = true;
        Message(kDscMsgLineTooLong, line);
    }
    if (StartsWith(line, "%%BeginDocument:") || line == "%%BeginDocument") {
        // Embedded documents bring page and section comments of their own, which must not count
        // for the outer one. The depth is counted so that the end of an inner document does not
        // end the outer embedding.
        ++m_documentNesting;
        return;
    }
    if (StartsWith(line, "%%EndDocument")) {
        // A surplus end comment is ignored; the depth must not fall below zero, or the next
        // embedded document would be taken for part of this one.
        if (m_documentNesting > 0) {
            --m_documentNesting;
        }
        return;
    }
    if (m_documentNesting > 0) {
        return;
    }
    if (StartsWith(line, "%%BeginData:")) {
        std::string_view v = ValueOf(line, "%%BeginData:");
        int count = 0;
        if (!ReadInt(v, count)) {
            Message(kDscMsgUnreadable, line);
            return;
        }
        std::string_view after;
        (void)DscReadText(v, &after);  // the data type
        // "%%BeginData: 3 ASCII Lines" skips three lines, and "%%BeginData: 4096 Binary Bytes"
        // skips 4096 bytes. Any unit other than Lines, a missing one included, counts as bytes.
        const std::string unit = DscReadText(after, nullptr);
        if (count > 0) {
            if (unit == "Lines") {
                m_skipLines = static_cast<std::uint64_t>(count);
            } else {
                m_skipBytes = static_cast<std::uint64_t>(count);
            }
        }
        return;
    }
    if (StartsWith(line, "%%BeginBinary:")) {
        std::string_view v = ValueOf(line, "%%BeginBinary:");
        int count = 0;
        if (!ReadInt(v, count)) {
            Message(kDscMsgUnreadable, line);
            return;
        }
        // A zero or negative count skips nothing; converted to unsigned, a negative one would
        // swallow the rest of the document.
        if (count > 0) {
            m_skipBytes = static_cast<std::uint64_t>(count);
        }
        return;
    }
    if (StartsWith(line, "%%EndData") || StartsWith(line, "%%EndBinary")) {
        return;
    }
    // Declared out here because line may become a view of it and must stay valid until Dispatch
    // returns.
    std::string continued;
    if (StartsWith(line, "%%+")) {
        if (m_previousComment.empty()) {
            return;
        }
        // A continuation is turned into a full comment: after a %%DocumentMedia: line, "%%+ A4 595
        // 842 80" is handled as if it began with %%DocumentMedia: itself. The stored keyword
        // stays, so several continuations may follow each other.
        continued = m_previousComment + " " + std::string(line.substr(3));
        line = continued;
    } else if (StartsWith(line, "%%")) {
        // Keeps the keyword with its colon and not the value, as a continuation brings values of
        // its own. Without a colon, at most 64 characters are kept.
        const std::size_t colon = line.find(':');
        m_previousComment = std::string(line.substr(0, colon == std::string_view::npos
                                                           ? std::min<std::size_t>(line.size(), 64)
                                                           : colon + 1));
    }
    Dispatch(offset, line, fullLength);
}

// Comments that also close an open section whose own end comment is absent.
bool CDscParser::IsSectionStart(std::string_view line) const {
    return StartsWith(line, "%%BeginPreview") || StartsWith(line, "%%BeginDefaults") ||
           StartsWith(line, "%%BeginProlog") || StartsWith(line, "%%BeginSetup") ||
           StartsWith(line, "%%Page:") || StartsWith(line, "%%Trailer") ||
           StartsWith(line, "%%EOF");
}

// Handles one line according to m_scan. In the first switch, return means that the line is used
// up, while break means that it closed a section without belonging to it and goes on to the
// waiting states below. The state must not be done on entry; ConsumeBuffer sees to that.
void CDscParser::Dispatch(std::uint64_t offset, std::string_view line, std::uint64_t fullLength) {
    const std::uint64_t end = offset + fullLength;
    switch (m_scan) {
        case Scan::start:
            if (StartsWith(line, "%PDF-")) {
                comments.begin = offset;
                versionLine = std::string(line.substr(0, kMaxValue));
                m_scan = Scan::comments;
                m_lastComment = kIdVersion;
                return;
            }
            // The first line decides: without this start the whole document is refused, and
            // ScanData reports so from then on.
            if (!StartsWith(line, "%!PS-Adobe")) {
                m_notDsc = true;
                return;
            }
            versionLine = std::string(line.substr(0, kMaxValue));
            comments.begin = offset;
            comments.end = end;
            // "%!PS-Adobe-3.0" is 14 characters long, so in "%!PS-Adobe-3.0 EPSF-3.0" the mark for
            // an EPS file is looked for after them.
            if (line.size() > 14) {
                const std::string_view after = SkipBlanks(line.substr(14));
                if (StartsWith(after, "EPSF-")) {
                    eps = true;
                }
            }
            m_scan = Scan::comments;
            m_lastComment = kIdVersion;
            return;
        case Scan::comments:
            if (StartsWith(line, "%%EndComments")) {
                comments.end = end;
                m_scan = Scan::previewWait;
                return;
            }
            if (line.empty() || line[0] != '%' || line.size() == 1 || IsBlank(line[1]) ||
                StartsWith(line, "%%Begin") || IsSectionStart(line)) {
                // The header also ends without %%EndComments, at a line that is not a structuring
                // comment or that starts a section. Its end is then the start of this line, not
                // the end of it.
                comments.end = offset;
                m_scan = Scan::previewWait;
                break;  // the line belongs to what follows
            }
            comments.end = end;
            CommentsLine(line);
            return;
        case Scan::preview:
            if (StartsWith(line, "%%EndPreview")) {
                preview.end = end;
                m_scan = Scan::defaultsWait;
                return;
            }
            // The end comment is absent: the section stops in front of this line, which is then
            // examined as the possible start of the next one. Defaults, prolog and set-up do the
            // same.
            if (IsSectionStart(line)) {
                preview.end = offset;
                m_scan = Scan::defaultsWait;
                break;
            }
            preview.end = end;
            return;
        case Scan::defaults:
            if (StartsWith(line, "%%EndDefaults")) {
                defaults.end = end;
                m_scan = Scan::prologWait;
                return;
            }
            if (IsSectionStart(line)) {
                defaults.end = offset;
                m_scan = Scan::prologWait;
                break;
            }
            defaults.end = end;
            DefaultsLine(line);
            return;
        case Scan::prolog:
            if (StartsWith(line, "%%EndProlog")) {
                prolog.end = end;
                // Begin and end comments must balance within a section, so the counters are
                // checked as soon as it closes.
                CheckNesting(true);
                m_scan = Scan::setupWait;
                return;
            }
            if (IsSectionStart(line)) {
                prolog.end = offset;
                CheckNesting(true);
                m_scan = Scan::setupWait;
                break;
            }
            prolog.end = end;
            CountNesting(line, true);
            return;
        case Scan::setup:
            if (StartsWith(line, "%%EndSetup")) {
                setup.end = end;
                CheckNesting(false);
                m_scan = Scan::pages;
                return;
            }
            if (IsSectionStart(line)) {
                setup.end = offset;
                CheckNesting(false);
                m_scan = Scan::pages;
                break;
            }
            setup.end = end;
            // Fonts and procedure sets are not counted in the set-up, and CheckNesting is told the
            // same when this section closes; the two flags have to agree.
            CountNesting(line, false);
            SetupLine(line);
            return;
        case Scan::pages:
            if (StartsWith(line, "%%Page:")) {
                StartPage(offset, line);
                pages.back().end = end;
                return;
            }
            if (StartsWith(line, "%%Trailer") || StartsWith(line, "%%EOF")) {
                // The last page is closed and its nesting checked before the trailer begins.
                EndOpenPage(offset);
                StartTrailer(offset, line, fullLength);
                return;
            }
            // Text between the set-up and the first %%Page comment belongs to no page and is
            // passed over; PageLine relies on a page being there.
            if (!pages.empty()) {
                pages.back().end = end;
                CountNesting(line, true);
                PageLine(line);
            }
            return;
        case Scan::trailer:
            trailer.end = end;
            if (StartsWith(line, "%%Page:")) {
                // Reported but not added to pages, so the page list is final once the trailer has
                // begun.
                Message(kDscMsgPageInTrailer, line);
                return;
            }
            TrailerLine(line);
            return;
        default:
            break;
    }

    // The waiting states: a section begins only with its own start comment.
    for (;;) {
        // Each waiting state either takes the line or moves on to the next one with the same line,
        // so sections that are absent are passed over in a single call.
        switch (m_scan) {
            case Scan::previewWait:
                if (IsEmptyLine(line)) {
                    return;
                }
                if (StartsWith(line, "%%BeginPreview")) {
                    preview.begin = offset;
                    preview.end = end;
                    m_scan = Scan::preview;
                    m_lastComment = kIdSectionStart;
                    return;
                }
                m_scan = Scan::defaultsWait;
                continue;
            case Scan::defaultsWait:
                if (IsEmptyLine(line)) {
                    return;
                }
                if (StartsWith(line, "%%BeginDefaults")) {
                    defaults.begin = offset;
                    defaults.end = end;
                    m_scan = Scan::defaults;
                    m_lastComment = kIdSectionStart;
                    return;
                }
                m_scan = Scan::prologWait;
                continue;
            case Scan::prologWait:
                // A start comment of another section means that there is no prolog.
                if (IsSectionStart(line) && !StartsWith(line, "%%BeginProlog")) {
                    m_scan = Scan::setupWait;
                    continue;
                }
                // Unlike the other sections, the prolog needs no start comment: a definition that
                // follows %%EndComments directly opens it.
                prolog.begin = offset;
                prolog.end = end;
                m_nesting = {};
                m_scan = Scan::prolog;
                // Without %%BeginProlog the first line is already content and may itself be a
                // %%BeginProcSet that has to be counted.
                if (!StartsWith(line, "%%BeginProlog")) {
                    CountNesting(line, true);
                }
                return;
            case Scan::setupWait:
                if (IsEmptyLine(line)) {
                    return;
                }
                if (StartsWith(line, "%%BeginSetup")) {
                    setup.begin = offset;
                    setup.end = end;
                    m_nesting = {};
                    m_scan = Scan::setup;
                    m_lastComment = kIdSectionStart;
                    return;
                }
                m_scan = Scan::pages;
                // There is no set-up, so the line is judged again as part of the pages. Every path
                // of that state returns, so the call goes one level deep.
                Dispatch(offset, line, fullLength);
                return;
            default:
                // Reached when a start comment has just closed the set-up: m_scan is pages by now,
                // and the line, often the first %%Page, is handled there.
                Dispatch(offset, line, fullLength);
                return;
        }
    }
}

void CDscParser::CountNesting(std::string_view line, bool withFontAndProcSet) {
    if (!StartsWith(line, "%%")) {
        return;
    }
    // Adds and subtracts without looking at the order, so an end comment may take a counter below
    // zero. CheckNesting therefore tests for any value other than zero.
    auto step = [&](std::string_view begin, std::string_view endKey, int& counter) {
        if (StartsWith(line, begin)) {
            ++counter;
        } else if (StartsWith(line, endKey)) {
            --counter;
        }
    };
    if (withFontAndProcSet) {
        step("%%BeginFont:", "%%EndFont", m_nesting.font);
        step("%%BeginProcSet:", "%%EndProcSet", m_nesting.procset);
    }
    step("%%BeginFeature:", "%%EndFeature", m_nesting.feature);
    step("%%BeginResource:", "%%EndResource", m_nesting.resource);
}

void CDscParser::CheckNesting(bool withFontAndProcSet) {
    auto check = [this](int counter, std::string_view name) {
        // The text passed on is made up from the kind of comment, not taken from the document,
        // since the imbalance has no single line to point at.
        if (counter != 0) {
            std::string text = "\n%%Begin";
            text += name;
            text += ": / %%End";
            text += name;
            text += "\n";
            Message(kDscMsgUnbalanced, text);
        }
    };
    if (withFontAndProcSet) {
        check(m_nesting.font, "Font");
        check(m_nesting.procset, "ProcSet");
    }
    check(m_nesting.feature, "Feature");
    check(m_nesting.resource, "Resource");
    m_nesting = {};
}

void CDscParser::EndOpenPage(std::uint64_t offset) {
    if (!pages.empty() && pages.back().end > offset) {
        pages.back().end = offset;
    }
    // Nesting is counted only while a page is open, so before the first page there is nothing to
    // check.
    if (!pages.empty()) {
        CheckNesting(true);
    }
}

void CDscParser::StartPage(std::uint64_t offset, std::string_view line) {
    // Must come before the new page is added, because it closes whichever page is last in the
    // list.
    EndOpenPage(offset);
    m_lastComment = kIdPage;
    std::string_view rest;
    DscPage page;
    const std::string_view value = ValueOf(line, "%%Page:");
    // "%%Page: iv 4" gives the label iv and the ordinal 4. A label with blanks has to be written
    // in parentheses.
    page.label = DscReadText(value, &rest);
    int ordinal = 0;
    if (!ReadInt(rest, ordinal)) {
        // An unreadable ordinal becomes 0, which the check below reports.
        ordinal = 0;
    }
    page.ordinal = ordinal;
    page.begin = offset;
    page.end = offset;
    // In 64 bits: an ordinal of INT_MAX must not overflow the comparison.
    if (ordinal == 0 || page.label.empty() ||
        static_cast<std::int64_t>(ordinal) != static_cast<std::int64_t>(m_previousOrdinal) + 1) {
        Message(kDscMsgPageOrdinal, line);
    }
    // The next page is compared with what was read, not with what was expected: of the ordinals 1,
    // 2, 5, 6 only the 5 is reported.
    m_previousOrdinal = ordinal;
    pages.push_back(std::move(page));
}

void CDscParser::StartTrailer(std::uint64_t offset, std::string_view line,
                              std::uint64_t fullLength) {
    // The distance to the end is measured to the end of the PostScript part when there is a binary
    // header, as previews may follow it in the file.
    const std::uint64_t end = dosEpsEnd != 0 ? dosEpsEnd : fileLength;
    if (StartsWith(line, "%%Trailer")) {
        // A trailer comment more than 32768 bytes before the end is suspicious, but it is reported
        // and still obeyed.
        if (fileLength != 0 && end > offset && end - offset > 32768) {
            Message(kDscMsgTrailerEarly, line);
        }
        m_lastComment = kIdTrailer;
        trailer.begin = offset;
        trailer.end = offset + fullLength;
        m_scan = Scan::trailer;
        return;
    }
    m_lastComment = kIdEof;
    trailer.begin = offset;
    trailer.end = offset + fullLength;
    // More than 100 bytes after the end comment raise the question whether it is the real end. Any
    // answer but kDscApplyFix ends the scan here; with that answer the following lines are read as
    // trailer.
    if (fileLength != 0 && end > offset && end - offset > 100 &&
        Message(kDscMsgEofEarly, line) != kDscApplyFix) {
        // The scan ends here; what follows is not part of the document.
        m_scan = Scan::done;
        return;
    }
    m_scan = Scan::trailer;
}

// ---- Comment values ----------------------------------------------------------------------

bool CDscParser::RepeatCheck(bool isSet, std::string_view line, bool inTrailer) {
    // True means that the new value may be stored. In the header the first value stays and repeats
    // are reported; in the trailer the later value replaces it, unless the answer is kDscApplyFix.
    if (!isSet) {
        return true;
    }
    if (!inTrailer) {
        Message(kDscMsgRepeated, line);
        return false;
    }
    return Message(kDscMsgRepeatedInTrailer, line) != kDscApplyFix;
}

bool CDscParser::BoxValueWanted(std::string_view value, std::string_view line, bool inTrailer,
                                bool isSet) {
    // A deferred value leaves the box as it is, so that the trailer can still give one without
    // counting as a repeat.
    if (IsAtend(value)) {
        return false;
    }
    if (IsBareAtend(value)) {
        Message(kDscMsgAtendUnparenthesised, line);
        return false;
    }
    return RepeatCheck(isSet, line, inTrailer);
}

void CDscParser::ReadBox(std::string_view value, std::string_view line, bool inTrailer,
                         std::optional<DscBox>& box) {
    if (!BoxValueWanted(value, line, inTrailer, box.has_value())) {
        return;
    }
    std::string_view s = value;
    DscBox b;
    // Integers are tried on a copy of the view, so the text is still whole for the second attempt
    // with real numbers.
    if (ReadIntWord(s, b.llx) && ReadIntWord(s, b.lly) && ReadIntWord(s, b.urx) &&
        ReadIntWord(s, b.ury)) {
        box = b;
        return;
    }
    DscRealBox r{};
    const bool reals = ReadFourReals(value, r);
    if (reals && Message(kDscMsgBboxNotIntegers, line) == kDscApplyFix) {
        // The clamp comes before the cast, as converting a double outside the range of int is
        // undefined.
        auto clampInt = [](double v) {
            return static_cast<int>(std::clamp(v, -2147483647.0, 2147483647.0));
        };
        // The upper right corner is rounded up so that the box still holds the drawing: 611.5
        // becomes 612.499 and then 612, while 612.0 becomes 612.999 and stays 612.
        box =
            DscBox{clampInt(r[0]), clampInt(r[1]), clampInt(r[2] + 0.999), clampInt(r[3] + 0.999)};
        return;
    }
    // With readable real numbers the message has already gone out in the test above; this avoids
    // sending it twice.
    if (!reals) {
        Message(kDscMsgBboxNotIntegers, line);
    }
    // A box that cannot be read leaves none, also over an earlier value.
    box.reset();
}

void CDscParser::ReadRealBox(std::string_view value, std::string_view line, bool inTrailer,
                             std::optional<DscRealBox>& box) {
    if (!BoxValueWanted(value, line, inTrailer, box.has_value())) {
        return;
    }
    DscRealBox r{};
    // As with the integer box, unreadable numbers clear an earlier value; here no message is sent.
    if (ReadFourReals(value, r)) {
        box = r;
    } else {
        box.reset();
    }
}

void CDscParser::ReadWordValue(std::string_view value, std::string_view line, bool inTrailer,
                               int (*valueOf)(std::string_view word), int& field) {
    if (IsAtend(value)) {
        return;
    }
    const int read = valueOf(DscReadText(value, nullptr));
    // A word that valueOf does not know gives 0 and leaves the field alone, without a message. A
    // field of 0 counts as not yet set.
    if (read != 0 && RepeatCheck(field != 0, line, inTrailer)) {
        field = read;
    }
}

// The comments that may appear in the header and again in the trailer.
bool CDscParser::CommonValue(std::string_view line, bool inTrailer) {
    // The result tells whether the keyword was recognised, not whether a value was stored, so
    // CommentsLine does not test a line with a bad value any further.
    if (StartsWith(line, "%%Pages:")) {
        m_lastComment = kIdComment;
        const std::string_view v = ValueOf(line, "%%Pages:");
        if (IsAtend(v)) {
            return true;
        }
        if (IsBareAtend(v)) {
            Message(kDscMsgAtendUnparenthesised, line);
            return true;
        }
        std::string_view s = v;
        int n = 0;
        if (!ReadInt(s, n)) {
            Message(kDscMsgUnreadable, line);
            return true;
        }
        if (!RepeatCheck(pagesAnnounced != 0, line, inTrailer)) {
            return true;
        }
        // A negative number counts as 0, which is also the mark for no number given, so a later
        // %%Pages comment is then not seen as a repeat.
        pagesAnnounced = std::max(n, 0);
        int order = 0;
        // The optional second number is an older way to give the page order: "%%Pages: 12 -1"
        // means 12 pages in descending order. It does not override an order that is already known.
        if (ReadInt(s, order) && pageOrder == kDscOrderNone) {
            pageOrder = order == 1 ? kDscAscend : order == -1 ? kDscDescend : kDscSpecial;
        }
        return true;
    }
    if (StartsWith(line, "%%BoundingBox:")) {
        m_lastComment = kIdComment;
        ReadBox(ValueOf(line, "%%BoundingBox:"), line, inTrailer, bbox);
        return true;
    }
    if (StartsWith(line, "%%HiResBoundingBox:")) {
        m_lastComment = kIdComment;
        ReadRealBox(ValueOf(line, "%%HiResBoundingBox:"), line, inTrailer, hiresBbox);
        return true;
    }
    if (StartsWith(line, "%%CropBox:")) {
        m_lastComment = kIdComment;
        ReadRealBox(ValueOf(line, "%%CropBox:"), line, inTrailer, cropBox);
        return true;
    }
    if (StartsWith(line, "%%Orientation:")) {
        m_lastComment = kIdComment;
        ReadWordValue(ValueOf(line, "%%Orientation:"), line, inTrailer, OrientationOf, orientation);
        return true;
    }
    if (StartsWith(line, "%%PageOrder:")) {
        m_lastComment = kIdComment;
        ReadWordValue(ValueOf(line, "%%PageOrder:"), line, inTrailer, PageOrderOf, pageOrder);
        return true;
    }
    if (StartsWith(line, "%%DocumentMedia:")) {
        m_lastComment = kIdComment;
        std::string_view s;
        DscMedium m;
        m.name = DscReadText(ValueOf(line, "%%DocumentMedia:"), &s);
        std::string_view after;
        // The name and all three numbers are needed; otherwise the medium is dropped, while the
        // comment still counts as recognised. Colour and type may be absent and are then empty.
        if (m.name.empty() || !ReadReal(s, m.width) || !ReadReal(s, m.height) ||
            !ReadReal(s, m.weight)) {
            return true;
        }
        m.colour = DscReadText(s, &after);
        m.type = DscReadText(after, nullptr);
        // Media are allocated one by one, so pointers to them in defaultMedium and the pages
        // remain valid when the list grows.
        media.push_back(std::make_unique<DscMedium>(std::move(m)));
        return true;
    }
    if (StartsWith(line, "%%DocumentNeededFonts:") ||
        StartsWith(line, "%%DocumentSuppliedFonts:")) {
        m_lastComment = kIdComment;
        return true;
    }
    return false;
}

DscMedium* CDscParser::MediumAt(std::size_t n) {
    if (n < media.size()) {
        return media[n].get();
    }
    // Limits what a document can make the parser allocate. Callers get null beyond it and ignore
    // the further words.
    if (media.size() >= 1000) {
        return nullptr;
    }
    // One new entry is enough because callers count n up from 0 without gaps, so n is at most the
    // current size.
    media.push_back(std::make_unique<DscMedium>());
    return media.back().get();
}

const DscMedium* CDscParser::MediumByName(std::string_view name) const {
    for (const auto& m : media) {
        if (EqualNoCase(m->name, name)) {
            return m.get();
        }
    }
    return nullptr;
}

const DscMedium* CDscParser::PaperByName(std::string_view name) const {
    // The document's own media come first, so its definition of a name such as Letter wins over
    // the built-in sizes.
    const DscMedium* m = MediumByName(name);
    return m != nullptr ? m : FindKnownMedium(name);
}

void CDscParser::CommentsLine(std::string_view line) {
    if (CommonValue(line, false)) {
        return;
    }
    // The value is kept as written, parentheses and escapes included, and cut at kMaxValue. A
    // repeated comment replaces the earlier value.
    auto text = [&](std::string_view key, std::string& out) {
        if (!StartsWith(line, key)) {
            return false;
        }
        std::string v(ValueOf(line, key).substr(0, kMaxValue));
        out = v;
        m_lastComment = kIdComment;
        return true;
    };
    if (text("%%Creator:", creator) || text("%%CreationDate:", creationDate) ||
        text("%%Title:", title) || text("%%For:", forWhom)) {
        return;
    }
    // The position of a word ties the separate lists together: the second paper size, form, colour
    // and weight all describe the medium with index 1.
    auto eachWord = [&](std::string_view key, auto&& apply) {
        std::string_view s = ValueOf(line, key);
        for (std::size_t n = 0; !SkipBlanks(s).empty(); ++n) {
            std::string word = DscReadText(s, &s);
            // An empty string, written as (), ends the list.
            if (word.empty()) {
                break;
            }
            apply(n, word);
        }
        m_lastComment = kIdComment;
    };
    if (StartsWith(line, "%%DocumentPaperSizes:")) {
        eachWord("%%DocumentPaperSizes:", [&](std::size_t n, const std::string& word) {
            // Has to be found out before MediumAt, which may add the entry. Sizes from the table
            // go into new entries only, so those given by %%DocumentMedia are kept.
            const bool isNew = n >= media.size();
            DscMedium* m = MediumAt(n);
            if (m == nullptr) {
                return;
            }
            m->name = word;
            if (isNew) {
                if (const DscMedium* known = FindKnownMedium(word)) {
                    m->width = known->width;
                    m->height = known->height;
                }
            }
        });
        return;
    }
    if (StartsWith(line, "%%DocumentPaperForms:")) {
        eachWord("%%DocumentPaperForms:", [&](std::size_t n, const std::string& word) {
            if (DscMedium* m = MediumAt(n)) {
                m->type = word;
            }
        });
        return;
    }
    if (StartsWith(line, "%%DocumentPaperColors:")) {
        eachWord("%%DocumentPaperColors:", [&](std::size_t n, const std::string& word) {
            if (DscMedium* m = MediumAt(n)) {
                m->colour = word;
            }
        });
        return;
    }
    if (StartsWith(line, "%%DocumentPaperWeights:")) {
        eachWord("%%DocumentPaperWeights:", [&](std::size_t n, const std::string& word) {
            if (DscMedium* m = MediumAt(n)) {
                std::string_view w = word;
                double v = 0;
                // An unreadable weight leaves the medium's present one, but the word still uses up
                // its place in the list.
                if (ReadReal(w, v)) {
                    m->weight = v;
                }
            }
        });
        return;
    }
    // Recognised for the result of ScanData only; their values are not stored.
    if (StartsWith(line, "%%LanguageLevel:") || StartsWith(line, "%%DocumentData:") ||
        StartsWith(line, "%%Requirements:")) {
        m_lastComment = kIdComment;
    }
}

// The settings of the defaults section that a page may set again for itself.
bool CDscParser::PageSettingLine(std::string_view line, PageSettings to) {
    if (StartsWith(line, "%%PageMedia:")) {
        // Looks only among the media the document itself declares, unlike %%PaperSize, which also
        // accepts the built-in names. An unknown name keeps the present medium.
        if (const DscMedium* m =
                MediumByName(DscReadText(ValueOf(line, "%%PageMedia:"), nullptr))) {
            to.medium = m;
        }
    } else if (StartsWith(line, "%%PageOrientation:")) {
        const int read = OrientationOf(DscReadText(ValueOf(line, "%%PageOrientation:"), nullptr));
        if (read != kDscOrientNone) {
            to.orientation = read;
        }
    } else if (StartsWith(line, "%%ViewingOrientation:")) {
        DscRealBox r{};
        if (ReadFourReals(ValueOf(line, "%%ViewingOrientation:"), r)) {
            to.viewingOrientation = r;
        }
    } else if (StartsWith(line, "%%PageCropBox:")) {
        // Passed as not being in the trailer, so the first crop box stays and a second one is
        // reported.
        ReadRealBox(ValueOf(line, "%%PageCropBox:"), line, false, to.cropBox);
    } else {
        return false;
    }
    return true;
}

// Orientation and crop box are the same fields that the header comments fill. An orientation given
// here replaces the header's, whereas a crop box from the header stays and this one is reported as
// a repeat.
void CDscParser::DefaultsLine(std::string_view line) {
    if (StartsWith(line, "%%PageBoundingBox:")) {
        ReadBox(ValueOf(line, "%%PageBoundingBox:"), line, false, pageBbox);
    } else if (!PageSettingLine(line, {defaultMedium, orientation, viewingOrientation, cropBox})) {
        return;
    }
    m_lastComment = kIdComment;
}

void CDscParser::SetupLine(std::string_view line) {
    if (StartsWith(line, "%%PaperSize:")) {
        if (const DscMedium* m = PaperByName(DscReadText(ValueOf(line, "%%PaperSize:"), nullptr))) {
            // An unknown paper name leaves the default open, so that Fixup can still fill it in.
            defaultMedium = m;
        }
        m_lastComment = kIdComment;
    }
}

void CDscParser::PageLine(std::string_view line) {
    DscPage& page = pages.back();
    if (StartsWith(line, "%%PaperSize:")) {
        if (const DscMedium* m = PaperByName(DscReadText(ValueOf(line, "%%PaperSize:"), nullptr))) {
            page.medium = m;
        }
    } else if (StartsWith(line, "%%PageBoundingBox:")) {
        // The first readable box of the page stays, and later ones are passed over without a
        // message. After (atend) the box is still empty, so one at the end of the page is taken.
        if (!page.bbox) {
            ReadBox(ValueOf(line, "%%PageBoundingBox:"), line, false, page.bbox);
        }
    } else if (!PageSettingLine(
                   line, {page.medium, page.orientation, page.viewingOrientation, page.cropBox})) {
        return;
    }
    m_lastComment = kIdComment;
}

void CDscParser::TrailerLine(std::string_view line) {
    CommonValue(line, true);
}

// ---- Fixup ----------------------------------------------------------------------------------

void CDscParser::Fixup() {
    // A section still open when the data ended has not had its nesting checked. The trailer needs
    // nothing here, since the last page was checked before it began.
    if (m_scan == Scan::prolog) {
        CheckNesting(true);
    } else if (m_scan == Scan::setup) {
        CheckNesting(false);
    } else if (m_scan == Scan::pages && !pages.empty()) {
        CheckNesting(true);
    }
    m_scan = Scan::done;

    if (!pages.empty()) {
        if (setup.Present() && setup.end > pages.front().begin) {
            setup.end = pages.front().begin;
        }
        if (trailer.Present()) {
            pages.back().end = trailer.begin;
        }
    }
    // Join each present section and page to the one before it.
    std::uint64_t* previousEnd = nullptr;
    // Moves the end of the previous part to the start of this one, closing gaps left by blank or
    // skipped lines: comments 0 to 200 and a prolog from 230 give comments 0 to 230. The pointer
    // refers into pages, so that list must not change size meanwhile.
    auto join = [&](std::uint64_t begin, std::uint64_t& end) {
        if (previousEnd != nullptr) {
            *previousEnd = begin;
        }
        previousEnd = &end;
    };
    // Listed in file order, which the joining depends on. Absent sections are left out, so their
    // neighbours are joined directly.
    for (DscSection* s : {&comments, &preview, &defaults, &prolog, &setup}) {
        if (s->Present()) {
            join(s->begin, s->end);
        }
    }
    for (DscPage& p : pages) {
        join(p.begin, p.end);
    }
    if (trailer.Present() && previousEnd != nullptr) {
        *previousEnd = trailer.begin;
    }

    // A single page without an announced count is taken as correct and not reported as a
    // difference.
    if (pagesAnnounced == 0 && pages.size() == 1) {
        pagesAnnounced = 1;
    }
    if (pagesAnnounced != PageCount()) {
        Message(kDscMsgPageCountDiffers, {});
    }
    bool fixupDone = false;
    if (eps && !bbox) {
        // An EPS file needs a bounding box. Only the answer kDscIgnoreRest lets the document
        // remain one; otherwise the checks in the next block are left out as well.
        if (Message(kDscMsgEpsNoBbox, {}) != kDscIgnoreRest) {
            eps = false;
            fixupDone = true;
        }
    }
    if (!fixupDone) {
        // An EPS file holds at most one page, and either the pages found or the number announced
        // can break that rule. The handler is asked only if one of them does.
        if (eps && (PageCount() > 1 || pagesAnnounced > 1) &&
            Message(kDscMsgEpsManyPages, {}) != kDscIgnoreRest) {
            eps = false;
        }
        // A single declared medium is clearly the one meant. With several and no choice made in
        // the defaults or set-up, none is picked and the handler is told.
        if (media.size() == 1 && defaultMedium == nullptr) {
            defaultMedium = media.front().get();
        } else if (media.size() > 1 && defaultMedium == nullptr) {
            Message(kDscMsgNoDefaultMedium, {});
        }
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].label.empty()) {
            // Pages without a label are named after their place in the file, counted from 1, so
            // the third page becomes "3".
            pages[i].label = std::to_string(i + 1);
        }
    }
}

}  // namespace orv::ps
