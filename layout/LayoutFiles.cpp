// Job (.pjf) and template (.ptf) files: the writer, the readers, background
// templates and template images.
//
// A file is read whole and parsed into records before anything in the model
// changes, so a malformed file (57368) leaves the layout as it was. Loading
// images afterwards may still fail on a missing file; the blocks made until
// then stay, as the format's readers always did.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "imageio/RasterImage.h"
#include "layout/BlockFields.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutStrings.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"

namespace {

constexpr std::size_t kMaxPath = kMaxJobPathBytes;
constexpr std::size_t kMaxMarkText = 4095;
constexpr int kMaxItems = 256;
// ReadCombine fills m_nInks by an index below this, so the limit must not exceed that array's
// length; WriteCombine stops at the same 20.
constexpr int kMaxInks = 20;
constexpr int kMaxMappedColors = 65535;
constexpr int kMaxMappedInks = 32;
constexpr int kMaxPsPages = 500;
constexpr double kMaxValue = 1e6;
// With edges kept within 2^28 either way, a width is at most 2^29 = 536870912, so differences of
// edges and one more pixel still fit a 32-bit int.
constexpr std::int64_t kMaxRectValue = 1 << 28;
constexpr std::int64_t kMaxTemplatePixels = std::int64_t{1} << 28;

[[noreturn]] void BadData() {
    throw ErrorId(kErrFileBadData);
}

// The sizes are compared first because std::equal walks b for as long as a lasts. The casts are
// needed since tolower is undefined for negative char values, which bytes above 127 can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// scanf-style reading over the file's bytes: numbers and words after any
// white space; rest-of-line fields up to the line's end without its CR.
class Scanner {
public:
    // Only a view is kept: the text has to outlive the scanner, and the offsets that ParseRecord
    // stores are positions in this same text.
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool AtEnd() {
        SkipSpace();
        return m_pos >= m_text.size();
    }
    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_text.size() - m_pos; }
    std::string_view Text() const { return m_text; }
    void Seek(std::size_t pos) { m_pos = pos; }

    bool Word(std::string& out) {
        SkipSpace();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsSpace(m_text[m_pos])) {
            ++m_pos;
        }
        out.assign(m_text.substr(start, m_pos - start));
        return m_pos > start;
    }
    // A failed read leaves out alone and the position at the start of the number, so the caller
    // may read the same text as something else. Reading stops at the first character that does not
    // belong: "12.5" gives 12 and leaves ".5".
    bool Int(int& out) {
        SkipSpace();
        std::size_t p = m_pos;
        if (p < m_text.size() && m_text[p] == '+') {
            ++p;
        }
        long long v = 0;
        const char* first = m_text.data() + p;
        const char* last = m_text.data() + m_text.size();
        const auto [ptr, ec] = std::from_chars(first, last, v);
        // The number is read as 64 bits and then held to the int range, so 2147483648 fails
        // instead of wrapping; what overflows 64 bits is already an error in ec.
        if (ec != std::errc() || v < -2147483647LL - 1 || v > 2147483647LL) {
            return false;
        }
        m_pos = static_cast<std::size_t>(ptr - m_text.data());
        out = static_cast<int>(v);
        return true;
    }
    bool Double(double& out) {
        SkipSpace();
        std::size_t p = m_pos;
        if (p < m_text.size() && m_text[p] == '+') {
            ++p;
        }
        double v = 0;
        const char* first = m_text.data() + p;
        const char* last = m_text.data() + m_text.size();
        // The conversion ignores the locale, so the decimal sign is a point everywhere. It also
        // takes "inf" and "nan" as numbers, which is why HeaderDouble and NeedDouble test the
        // result.
        const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
        if (ec != std::errc()) {
            return false;
        }
        m_pos = static_cast<std::size_t>(ptr - m_text.data());
        out = v;
        return true;
    }
    // The rest of the current line (its CR dropped); the line break is consumed.
    std::string RestOfLine() {
        // Nothing is skipped first. Blanks at the start stay in the result, and a call right after
        // the last number of a line gives an empty string, not the next line.
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') {
            ++m_pos;
        }
        std::string_view line = m_text.substr(start, m_pos - start);
        if (m_pos < m_text.size()) {
            ++m_pos;
        }
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return std::string(line);
    }
    void SkipLine() { RestOfLine(); }
    std::string_view Take(std::size_t count) {
        if (count > Remaining()) {
            BadData();
        }
        const std::string_view part = m_text.substr(m_pos, count);
        m_pos += count;
        return part;
    }

    // Strict forms inside the records: a field that is not there is bad data.
    int NeedInt() {
        int v = 0;
        if (!Int(v)) {
            BadData();
        }
        return v;
    }
    double NeedDouble() {
        double v = 0;
        if (!Double(v) || !std::isfinite(v) || std::fabs(v) > kMaxValue) {
            BadData();
        }
        return v;
    }
    std::string NeedWord() {
        std::string w;
        if (!Word(w)) {
            BadData();
        }
        return w;
    }

private:
    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void SkipSpace() {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) {
            ++m_pos;
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// A header field: a value that does not convert keeps the old one; a number
// that converts but makes no sense is bad data.
void HeaderDouble(Scanner& s, double& field) {
    double v = 0;
    if (s.Double(v)) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxValue) {
            BadData();
        }
        field = v;
    }
}

void HeaderInt(Scanner& s, int& field) {
    int v = 0;
    if (s.Int(v)) {
        field = v;
    }
}

// The file holds left, right, top, bottom, the order WriteField puts them in. Whether the edges
// are the right way round is tested later, in ParseRecord, and there only for the full rectangle.
PixelRect NeedRect(Scanner& s) {
    PixelRect r;
    r.left = s.NeedInt();
    r.right = s.NeedInt();
    r.top = s.NeedInt();
    r.bottom = s.NeedInt();
    for (const std::int64_t v : {r.left, r.right, r.top, r.bottom}) {
        if (v < -kMaxRectValue || v > kMaxRectValue) {
            BadData();
        }
    }
    return r;
}

// Says where a picture lies in the file's text instead of holding its pixels. MakeEmbeddedImage
// needs the same text again, so the text must be kept until the blocks are built.
struct EmbeddedImage {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::size_t rows = 0;  // offset of the first row in the file
};

// One block as the file describes it. The block's own m_pszFile stays unset while parsing: the
// name waits in path until ReadJobEntries or ReadTemplateFile finds out whether another block's
// file can be shared. presence is 0 for a tile taken out of its set, and stays 1 where an entry
// has one record, since the file then has no such line.
struct ParsedRecord {
    PrintBlock block;
    std::optional<std::string> path;  // nullopt: "(null)"
    int presence = 1;
    std::optional<EmbeddedImage> image;
};

// One image of the file. Several records are tiles of one set and share its first record as head,
// unless postScript says that they are separate pages of a document, which ReadJobEntries imports
// together.
struct ParsedEntry {
    std::vector<ParsedRecord> records;
    bool postScript = false;
};

}  // namespace

// Holds everything ParseJob read, so that the model is touched only after the whole text has
// passed. It stands outside the unnamed namespace because members of CLayoutModel take it as a
// parameter. A header field that did not convert is zero here and ApplyJob stores that zero;
// boxInfo and textMark tell it which settings the file did not have at all.
struct ParsedLayoutFile {
    // Lines 1 to 5.
    double mediaWidth = 0, leftMargin = 0, rightMargin = 0, overlap = 0;
    double barDistance = 0, barWidth = 0;
    int barColor = 0, barPos = 0;
    // Line 6 on.
    int layoutLength = 0;
    bool boxInfo = false;
    double pbLeft = 0, pbRight = 0, pbTop = 0, pbBottom = 0;
    int pbPixel = 0, pbInk = 0, pbInkValue = 0;
    int mirror = 0;
    double imgLeft = 0, imgRight = 0, imgTop = 0, imgBottom = 0;
    bool textMark = false;
    int marksForNew = 0;
    std::string headText, footText;
    double markDistance = 0, markFontSize = 0, markLineGap = 0;
    int count = 0;
    int groupCount = 0;
    std::vector<ParsedEntry> entries;
    std::optional<std::string> templatePath;
};

namespace {

// Refuses a path that is too long; nothing is shortened.
std::string CutPath(std::string path) {
    if (path.size() > kMaxPath) {
        BadData();
    }
    return path;
}

// The parts of a record with a layout of their own.

void ReadBoxInfo(Scanner& s, PrintBlock& b) {
    // Two forms are read: the tag "BoxInfo1:" with the picture-box flag and the rotation, as
    // WriteField puts them, or the rotation alone, which leaves the flag at its default.
    const std::string word = s.NeedWord();
    if (word == "BoxInfo1:") {
        b.m_bPictureBox = s.NeedInt() == 1 ? 1 : 0;
        b.m_nDisplayRotation = s.NeedInt();
    } else {
        // The word is already taken from s, so it is scanned again on its own: "90" becomes a
        // display rotation of 90.
        Scanner w(word);
        int value = 0;
        if (!w.Int(value)) {
            BadData();
        }
        b.m_nDisplayRotation = value;
    }
}

void ReadEarlierGroups(Scanner& s, PrintBlock& b, int groupCount) {
    for (;;) {
        const int g = s.NeedInt();
        // A number of 0 or below ends the list; WriteEarlierGroups ends it with -1, so "3 1 -1"
        // gives groups 3 and 1.
        if (g <= 0) {
            break;
        }
        if (g > groupCount || static_cast<int>(b.m_pEarlierGroups.size()) >= groupCount) {
            BadData();
        }
        b.m_pEarlierGroups.push_back(g);
    }
}

void ReadCombine(Scanner& s, PrintBlock& b) {
    b.m_nCombineMode = s.NeedInt();
    if (b.m_nCombineMode == 1 || b.m_nCombineMode == 2) {
        const int m = s.NeedInt();
        const int c = s.NeedInt();
        if (m < 0 || m > kMaxItems || c < 0 || c > kMaxInks) {
            BadData();
        }
        for (int i = 0; i < c; ++i) {
            b.m_pInks.push_back(static_cast<BYTE>(s.NeedInt()));
        }
        for (int i = 0; i < m; ++i) {
            ColorCombineItem item;
            // A named item starts with its name; an unnamed one with the index.
            const std::size_t at = s.Position();
            int index = 0;
            const std::string token = s.NeedWord();
            Scanner t(token);
            // The whole token has to be a number to count as an index. "12" is index 12 with no
            // name; "Red 12" fails on "Red", so the scanner goes back and reads the name and then
            // the index. AtEnd makes "5a" a name too.
            if (t.Int(index) && t.AtEnd()) {
                item.m_nIndex = index;
            } else {
                s.Seek(at);
                std::string name = s.NeedWord();
                if (name.size() > kMaxPath) {
                    BadData();
                }
                item.m_pszName = std::move(name);
                item.m_nIndex = s.NeedInt();
            }
            for (int k = 0; k < c; ++k) {
                item.m_nInks[static_cast<std::size_t>(k)] = s.NeedInt();
            }
            b.m_pCombineItems.push_back(std::move(item));
        }
    }
}

void ReadMappedColors(Scanner& s, PrintBlock& b) {
    if (s.NeedInt() == 1) {
        const int n = s.NeedInt();
        if (n < 0 || n > kMaxMappedColors) {
            BadData();
        }
        for (int i = 0; i < n; ++i) {
            MappedColor mc;
            for (auto& v : mc.m_source) {
                v = static_cast<BYTE>(s.NeedInt());
            }
            mc.m_nTolerance = s.NeedInt();
            for (auto& v : mc.m_cmyk) {
                v = static_cast<BYTE>(s.NeedInt());
            }
            const int inks = s.NeedInt();
            if (inks < 0 || inks > kMaxMappedInks) {
                BadData();
            }
            for (int k = 0; k < inks; ++k) {
                MappedInk ink;
                const std::string name = s.NeedWord();
                // Names are copied without a terminator, and 19 bytes is the most taken;
                // WriteMappedColors measures a name within the array's bounds.
                if (name.size() > 19) {
                    BadData();
                }
                std::copy(name.begin(), name.end(), ink.m_szName.begin());
                ink.m_nValue = s.NeedInt();
                mc.m_inks.push_back(ink);
            }
            b.m_pMappedColors.push_back(std::move(mc));
        }
    }
}

// Reads one field of the block, chosen by its C++ type first and its job form second.
// ForEachBlockField drives this and WriteField over the same table, so for each form the two must
// agree on how many values stand in the file; a field that consumes one too few shifts everything
// after it.
template <class Owner, class T>
void ReadField(Scanner& s, ParsedRecord& r, int groupCount, const BlockField<Owner, T>& field) {
    PrintBlock& b = r.block;
    [[maybe_unused]] T& v = b.*field.member;
    if constexpr (std::is_same_v<T, double>) {
        if (field.job == JobForm::Double) {
            v = s.NeedDouble();
        }
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        switch (field.job) {
            case JobForm::Int:
                v = s.NeedInt();
                break;
            case JobForm::Flag:
            case JobForm::ZeroFlag:
            case JobForm::ColorBarFlag:
            case JobForm::MarksFlag:
                v = s.NeedInt() == 1 ? 1 : 0;
                break;
            case JobForm::NonZeroFlag:
                v = s.NeedInt() != 0 ? 1 : 0;
                break;
            case JobForm::Tenths:
                // The file has the value with decimals and the block has whole tenths: 12.5 is
                // kept as 125, and WriteField divides by 10 again. Further decimals are cut off,
                // so 12.59 also gives 125.
                v = static_cast<int>(s.NeedDouble() * 10);
                break;
            case JobForm::Recomputed:
                // The number is dropped but must be read, or the next field would get it.
                s.NeedInt();
                break;
            case JobForm::Zero:
                v = 0;
                s.NeedInt();
                break;
            case JobForm::BoxInfo:
                ReadBoxInfo(s, b);
                break;
            case JobForm::Combine:
                ReadCombine(s, b);
                break;
            default:
                break;
        }
    } else if constexpr (std::is_same_v<T, PixelRect>) {
        if (field.job == JobForm::Rect) {
            v = NeedRect(s);
        }
    } else if constexpr (std::is_same_v<T, PathRef>) {
        if (field.job == JobForm::Path) {
            // The first word and the rest of its line.
            const std::string first = s.NeedWord();
            std::string path = first + s.RestOfLine();
            if (path == "(null)") {
                r.path.reset();
            } else {
                r.path = CutPath(std::move(path));
            }
        }
    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
        if (field.job == JobForm::EarlierGroups) {
            ReadEarlierGroups(s, b, groupCount);
        }
    } else if constexpr (std::is_same_v<T, MappedColorList>) {
        if (field.job == JobForm::MappedColors) {
            ReadMappedColors(s, b);
        }
    }
}

// Reads one record: in a template first the stored picture, then the fields in table order, then
// the tests that need several fields at once. A throw leaves r half filled, which nobody sees
// because ParseJob then returns no result.
void ParseRecord(Scanner& s, ParsedRecord& r, bool isTemplate, int groupCount) {
    if (isTemplate) {
        const int w = s.NeedInt();
        if (w != 0) {
            const int h = s.NeedInt();
            const int bits = s.NeedInt();
            if (w < 0 || h <= 0 || (bits != 1 && bits != 8) ||
                static_cast<std::int64_t>(w) * h > kMaxTemplatePixels) {
                BadData();
            }
            // The pixels begin right after this line break. They cannot be reached by the number
            // readers, which would skip a pixel byte of 32 or 10 as white space.
            s.SkipLine();
            // A row is one byte per pixel, also at 1 bit, plus eight spare bytes: a picture 100
            // wide and 50 high takes 108 * 50 = 5400 bytes. The product is taken in 64 bits and
            // compared with the rest of the file before Take steps over it.
            const auto rowBytes = static_cast<std::uint64_t>(w) + 8;
            if (rowBytes * static_cast<std::uint64_t>(h) > s.Remaining()) {
                BadData();
            }
            r.image = EmbeddedImage{w, h, bits, s.Position()};
            s.Take(static_cast<std::size_t>(rowBytes * static_cast<std::uint64_t>(h)));
        } else if (w < 0) {
            BadData();
        }
    }
    ForEachBlockField([&](const auto& field) { ReadField(s, r, groupCount, field); });
    const PrintBlock& b = r.block;
    if (!(b.m_dResolution > 0) || b.m_nGroup < 0 || b.m_nGroup > groupCount) {
        BadData();
    }
    // A crop reaches at most one pixel past its full rectangle (an empty
    // crop ends just before it starts).
    const PixelRect& f = b.m_rcFull;
    const PixelRect& c = b.m_rcCrop;
    if (f.left > f.right || f.top > f.bottom || c.left < f.left - 1 || c.right > f.right + 1 ||
        c.top < f.top - 1 || c.bottom > f.bottom + 1) {
        BadData();
    }
}

// Parses from line 6 on (from line 1 when withHeader).
ParsedLayoutFile ParseJob(std::string_view text, bool isTemplate, bool withHeader) {
    Scanner s(text);
    ParsedLayoutFile job;
    if (withHeader) {
        job.mediaWidth = s.NeedDouble();
        if (!(job.mediaWidth > 0)) {
            BadData();
        }
        job.leftMargin = s.NeedDouble();
        job.rightMargin = s.NeedDouble();
        job.overlap = s.NeedDouble();
        job.barDistance = s.NeedDouble();
        job.barColor = s.NeedInt();
        job.barPos = s.NeedInt();
        job.barWidth = s.NeedDouble();
    }
    HeaderInt(s, job.layoutLength);
    if (job.layoutLength < 0 || job.layoutLength > 1000000000) {
        BadData();
    }
    std::string word;
    // The next word is either the tag of the picture-box part or, in a file without that part,
    // already the mirror value, which the else branch converts from the word.
    s.Word(word);
    if (word == "BoxInfo:") {
        job.boxInfo = true;
        HeaderDouble(s, job.pbLeft);
        HeaderDouble(s, job.pbRight);
        HeaderDouble(s, job.pbTop);
        HeaderDouble(s, job.pbBottom);
        HeaderInt(s, job.pbPixel);
        HeaderInt(s, job.pbInk);
        if (job.pbInk < 0 || job.pbInk >= kPictureBoxInks) {
            BadData();
        }
        HeaderInt(s, job.pbInkValue);
        HeaderInt(s, job.mirror);
    } else {
        Scanner w(word);
        HeaderInt(w, job.mirror);
    }
    HeaderDouble(s, job.imgLeft);
    HeaderDouble(s, job.imgRight);
    HeaderDouble(s, job.imgTop);
    HeaderDouble(s, job.imgBottom);
    word.clear();
    // FormatJob leaves the mark part out of templates, and then this word is the number of
    // entries.
    s.Word(word);
    if (word == "TextMark:") {
        job.textMark = true;
        HeaderInt(s, job.marksForNew);
        // The number before leaves the scanner in front of its line break. Without this step the
        // head text would read as empty and the foot text would get the head text.
        s.SkipLine();
        job.headText = s.RestOfLine().substr(0, kMaxMarkText);
        job.footText = s.RestOfLine().substr(0, kMaxMarkText);
        HeaderDouble(s, job.markDistance);
        HeaderDouble(s, job.markFontSize);
        HeaderDouble(s, job.markLineGap);
        s.SkipLine();
        HeaderInt(s, job.count);
    } else {
        Scanner w(word);
        HeaderInt(w, job.count);
    }
    // An entry takes far more than eight bytes: a larger count cannot be true.
    if (job.count < 0 || static_cast<std::size_t>(job.count) > s.Remaining() / 8) {
        BadData();
    }
    // FormatJob writes the group count, the entries and the template path only when there is at
    // least one entry, so nothing more is read.
    if (job.count == 0) {
        return job;
    }
    HeaderInt(s, job.groupCount);
    if (job.groupCount < 0 || job.groupCount > 1000000) {
        BadData();
    }
    job.entries.resize(static_cast<std::size_t>(job.count));
    for (ParsedEntry& entry : job.entries) {
        // The label and the running number must be there but are not compared: the order in the
        // file decides.
        s.NeedWord();  // "Image:"
        s.NeedInt();
        const int k = s.NeedInt();
        if (k < 1 || static_cast<std::size_t>(k) > s.Remaining() / 8) {
            BadData();
        }
        entry.records.resize(static_cast<std::size_t>(k));
        for (int j = 0; j < k; ++j) {
            ParsedRecord& r = entry.records[static_cast<std::size_t>(j)];
            s.NeedWord();  // "Block:"
            s.NeedInt();
            if (k > 1) {
                r.presence = s.NeedInt();
                if (r.presence != 0 && r.presence != 1) {
                    BadData();
                }
            }
            ParseRecord(s, r, isTemplate, job.groupCount);
        }
        // Pages of a document, each showing its own, are imported again as
        // a set. A page alone, or cut into strips, shows one image: its
        // entry reads as any other, its page imported once.
        const ParsedRecord& first = entry.records.front();
        const auto otherPage = [&first](const ParsedRecord& r) {
            return r.block.m_nPage != first.block.m_nPage;
        };
        // Pages 3, 4 and 5 of one document make a set for the import; three strips of page 3 do
        // not, since no record has another page than the first. The path test has to come before
        // *first.path is read.
        if (first.presence == 1 && first.block.m_nCombineMode != 2 && first.path &&
            IsDocumentFile(*first.path) && first.block.m_nPage >= 1 &&
            std::any_of(entry.records.begin(), entry.records.end(), otherPage)) {
            entry.postScript = true;
            if (k > kMaxPsPages) {
                BadData();
            }
        }
    }
    std::string last;
    if (s.Word(last)) {
        job.templatePath = CutPath(last + s.RestOfLine());
    }
    return job;
}

// Turns the rows that ParseRecord measured into an image. text must be the very text that was
// parsed, since e.rows is an offset in it and the size was checked against it. The palette is
// lightened before the rows are put in, and one byte per pixel goes to PutRow at either depth.
ImageRef MakeEmbeddedImage(std::string_view text, const EmbeddedImage& e) {
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(e.width, e.height, e.bits, 0xFFFFFF);
    CLayoutModel::LightenTemplatePalette(*image);
    const std::size_t rowBytes = static_cast<std::size_t>(e.width) + 8;
    for (int y = 0; y < e.height; ++y) {
        const auto* row = reinterpret_cast<const BYTE*>(text.data() + e.rows +
                                                        rowBytes * static_cast<std::size_t>(y));
        image->PutRow(row, y);
    }
    return image;
}

}  // namespace

// ---- Writing ------------------------------------------------------------------------------

int CLayoutModel::CountJobEntries() {
    // Counts the entries FormatJob will write and, while doing so, moves the further blocks of
    // each tile set to the front. This changes the order of m_pBlocks itself. A block without a
    // tile head is one entry, a whole set is one entry, and attachments are none.
    std::list<PrintBlock*> order;
    for (const auto& b : m_pBlocks) {
        order.push_back(b.get());
    }
    int count = 0;
    for (auto it = order.begin(); it != order.end(); ++it) {
        PrintBlock* b = *it;
        if (b->IsAttachment()) {
            continue;
        }
        ++count;
        if (b->m_pTileHead == nullptr) {
            continue;
        }
        // Blocks already moved lie behind the walk, so a set is not counted twice: A1 B A2 becomes
        // A2 A1 B, where B is the second and last entry. A std::list is used because erase and
        // push_front leave the iterator of the outer loop valid.
        for (auto j = std::next(it); j != order.end();) {
            if ((*j)->m_pTileHead == b->m_pTileHead) {
                order.push_front(*j);
                j = order.erase(j);
            } else {
                ++j;
            }
        }
    }
    // Three tiles A1 A2 A3 leave here as A3 A2 A1; FormatJob's own walk turns them round once
    // more, so a save ends with A1 A2 A3.
    m_pBlocks.Reorder(order);
    return count;
}

// Walks from the front until either b or another block of the same path turns up. Paths are
// compared by text, so two blocks need not share one string object. A block that is not in the
// list counts as first if no listed block has its path.
bool CLayoutModel::IsFirstBlockOfFile(const PrintBlock& b) const {
    if (!b.m_pszFile) {
        return false;
    }
    for (const auto& o : m_pBlocks) {
        if (o.get() == &b) {
            return true;
        }
        if (o->m_pszFile && *o->m_pszFile == *b.m_pszFile) {
            return false;
        }
    }
    return true;
}

namespace {

// Appends the format's fields: "%d", "%lf" (six decimals) and "%s" only, in
// the C locale whatever the process locale is.
class JobWriter {
public:
    // crlf: every line break is written as CR LF (a job); else LF (a template).
    explicit JobWriter(bool crlf) : m_crlf(crlf) {}
    // Line breaks in here become CR LF in a job. Picture rows go through Raw instead, where a
    // pixel byte of 10 must not gain a byte before it, because the reader finds rows by their
    // fixed length.
    void Put(std::string_view text) { Literal(text); }
    // Bytes as they are (template image rows).
    void Raw(std::string_view bytes) { m_out.append(bytes); }
    // Each argument takes the next directive: Field moves p on, the comma fold runs the arguments
    // from left to right, and what remains of the format is written last. F("%s%d\n", "Image: ",
    // 3) gives "Image: 3" and a line break.
    template <class... Args>
    void F(const char* format, const Args&... args) {
        const char* p = format;
        (Field(p, args), ...);
        Literal(p);
    }
    std::string& Out() { return m_out; }
    void Reserve(std::size_t bytes) { m_out.reserve(bytes); }

private:
    void Literal(std::string_view text) {
        if (!m_crlf) {
            m_out.append(text);
            return;
        }
        for (const char c : text) {
            if (c == '\n') {
                m_out += '\r';
            }
            m_out += c;
        }
    }
    // The argument's type chooses the output; the letter after the percent sign is only stepped
    // over, with one l before it. Widths, flags and a doubled percent sign are not understood, so
    // formats must not use them. Where the format has no directive left, the argument is ignored.
    template <class T>
    void Field(const char*& p, const T& value) {
        const char* start = p;
        while (*p != '\0' && *p != '%') {
            ++p;
        }
        Literal(std::string_view(start, static_cast<std::size_t>(p - start)));
        if (*p == '\0') {
            return;
        }
        ++p;
        if (*p == 'l') {
            ++p;
        }
        ++p;
        Append(value);
    }
    void Append(int v) {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        m_out.append(buf, r.ptr);
    }
    void Append(double v) {
        // Fixed notation of the largest double needs 309 digits before the point; with a sign, the
        // point and six decimals that is 317 characters, so the buffer is long enough for it.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
        m_out.append(buf, r.ptr);
    }
    void Append(const char* v) { m_out.append(v); }

    bool m_crlf;
    std::string m_out;
};

// Writes the picture part of a template record, the counterpart of the first half of ParseRecord.
// Pictures of another depth than 8 or 1 bit, and empty ones, are written as a record without a
// picture.
void WriteImageSection(JobWriter& w, const PrintBlock& b, bool embed) {
    w.Put("\n\n");
    const CTiledImage* image = b.m_pImage.get();
    if (embed && image != nullptr && (image->m_nBits == 8 || image->m_nBits == 1) &&
        image->m_nWidth > 0 && image->m_nHeight > 0) {
        w.F("%d\t%d\t%d\n", image->m_nWidth, image->m_nHeight, static_cast<int>(image->m_nBits));
        const auto width = static_cast<std::size_t>(image->m_nWidth);
        std::vector<BYTE> row(width + 8, 0);
        for (int y = 0; y < image->m_nHeight; ++y) {
            image->GetRow(row.data(), y);
            if (image->m_nBits == 1) {
                for (std::size_t i = 0; i < width; ++i) {
                    row[i] = row[i] != 0 ? 1 : 0;
                }
            }
            std::fill(row.begin() + static_cast<std::ptrdiff_t>(width), row.end(), 0);
            w.Raw(std::string_view(reinterpret_cast<const char*>(row.data()), row.size()));
        }
    } else {
        w.Put("0\n");
    }
    w.Put("\n\n");
}

// The parts of a record with a layout of their own.

void WriteEarlierGroups(JobWriter& w, const PrintBlock& b) {
    for (std::size_t i = 0; i < b.m_pEarlierGroups.size(); ++i) {
        if (i > 0 && i % 5 == 0) {
            w.Put("\n");
        }
        w.F("%d\t", b.m_pEarlierGroups[i]);
    }
    w.F("%d\n", -1);
}

void WriteCombine(JobWriter& w, const PrintBlock& b) {
    w.F("%d\n", b.m_nCombineMode);
    if (b.m_nCombineMode == 1 || b.m_nCombineMode == 2) {
        const int c = static_cast<int>(std::min<std::size_t>(b.m_pInks.size(), 20));
        w.F("%d\n", static_cast<int>(b.m_pCombineItems.size()));
        w.F("%d\n", c);
        for (int i = 0; i < c; ++i) {
            w.F("%d\t", static_cast<int>(b.m_pInks[static_cast<std::size_t>(i)]));
        }
        w.Put("\n");
        for (const ColorCombineItem& item : b.m_pCombineItems) {
            if (item.m_pszName) {
                w.F("%s\t%d\n", item.m_pszName->c_str(), item.m_nIndex);
            } else {
                w.F("%d\n", item.m_nIndex);
            }
            for (int i = 0; i < c; ++i) {
                w.F("%d\t", item.m_nInks[static_cast<std::size_t>(i)]);
            }
            w.Put("\n");
        }
    }
}

void WriteMappedColors(JobWriter& w, const PrintBlock& b) {
    w.F("%d\n", b.m_pMappedColors.empty() ? 0 : 1);
    if (!b.m_pMappedColors.empty()) {
        w.F("%d\n", static_cast<int>(b.m_pMappedColors.size()));
        for (const MappedColor& mc : b.m_pMappedColors) {
            w.F("%d\t%d\t%d\t%d\t%d\n", mc.m_source[0], mc.m_source[1], mc.m_source[2],
                mc.m_source[3], mc.m_nTolerance);
            w.F("%d\t%d\t%d\t%d\n", mc.m_cmyk[0], mc.m_cmyk[1], mc.m_cmyk[2], mc.m_cmyk[3]);
            w.F("%d\n", static_cast<int>(mc.m_inks.size()));
            for (const MappedInk& ink : mc.m_inks) {
                // An ink name that fills its array has no terminator, so the length is sought
                // within the array and a proper string is made for %s.
                const std::string name(ink.m_szName.data(),
                                       ::strnlen(ink.m_szName.data(), ink.m_szName.size()));
                w.F("%s\t%d\n", name.c_str(), ink.m_nValue);
            }
        }
    }
}

template <class Owner, class T>
void WriteField(JobWriter& w, const PrintBlock& b, const BlockField<Owner, T>& field) {
    if (field.job == JobForm::None || field.job == JobForm::InBoxInfo ||
        field.job == JobForm::InCombine) {
        return;
    }
    [[maybe_unused]] const T& v = b.*field.member;
    if constexpr (std::is_same_v<T, double>) {
        w.F("%lf", v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        switch (field.job) {
            case JobForm::Tenths:
                w.F("%lf", v / 10.0);
                break;
            case JobForm::Zero:
            case JobForm::ZeroFlag:
                w.F("%d", 0);
                break;
            case JobForm::BoxInfo:
                w.F("%s\n", "BoxInfo1: ");
                w.F("%d\t", b.m_bPictureBox);
                w.F("%d", v);
                break;
            case JobForm::Combine:
                WriteCombine(w, b);
                break;
            case JobForm::ColorBarFlag:
                // The block is asked whether it has the flag; the field's own value is not what is
                // written, here and for the marks.
                w.F("%d", b.HasColorBarFlag() ? 1 : 0);
                break;
            case JobForm::MarksFlag:
                w.F("%d", b.HasMarksFlag() ? 1 : 0);
                break;
            default:  // Int, Flag, NonZeroFlag and Recomputed: the value as it is
                w.F("%d", v);
                break;
        }
    } else if constexpr (std::is_same_v<T, PixelRect>) {
        w.F("%d\t%d\t%d\t%d", v.left, v.right, v.top, v.bottom);
    } else if constexpr (std::is_same_v<T, PathRef>) {
        w.F("%s\n", v ? v->c_str() : "(null)");
    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
        WriteEarlierGroups(w, b);
    } else if constexpr (std::is_same_v<T, MappedColorList>) {
        WriteMappedColors(w, b);
    }
    if (field.after != 0) {
        w.Put(std::string_view(&field.after, 1));
    }
}

void WriteRecord(JobWriter& w, const PrintBlock& b) {
    ForEachBlockField([&](const auto& field) { WriteField(w, b, field); });
}

}  // namespace

// Builds the whole file as text. It is not a read-only step: the block list is reordered twice,
// and removed tiles take over their set's path. The order of the lines is the order ParseJob reads
// them in, so a change on one side needs the same change on the other.
std::string CLayoutModel::FormatJob() {
    const bool tmpl = m_bTemplate != 0;
    // Has to come before order is filled below, because it rearranges the list, and before the
    // count is written.
    const int n = CountJobEntries();
    JobWriter w(!tmpl);
    w.Reserve(1024 + (m_pBlocks.size() + m_pRemovedTiles.size()) * 512);
    w.F("%lf\n", m_media.m_dMediaWidth);
    w.F("%lf\n", m_media.m_dMediaLeftMargin);
    w.F("%lf\n", m_media.m_dMediaRightMargin);
    w.F("%lf\n", m_media.m_dAutoTileOverlap);
    auto& marks = m_markSettings;
    w.F("%lf\t%d\t%d\t%lf\n", marks.m_dTestBarDis, marks.m_nTestBarColor, marks.m_nTestBarPos,
        marks.m_dTestBarWidth);
    w.F("%d\n", m_media.m_nLayoutLength);
    w.F("%s\n", "BoxInfo: ");
    w.F("%lf\t%lf\t%lf\t%lf\t%d\n", marks.m_dPictureBoxLeft, marks.m_dPictureBoxRight,
        marks.m_dPictureBoxTop, marks.m_dPictureBoxBottom, marks.m_nPictureBoxPixel);
    w.F("%d\t%d\n", marks.m_nPictureBoxInk, marks.m_nPictureBoxInkValue);
    w.F("%d\n", m_media.m_bMirrorNew);
    w.F("%lf\t%lf\t%lf\t%lf\n", m_media.m_dImageMarginLeft, m_media.m_dImageMarginRight,
        m_media.m_dImageMarginTop, m_media.m_dImageMarginBottom);
    if (!tmpl) {
        w.F("%s%d\n", "TextMark: ", marks.m_bMarksForNew);
        w.F("%s\n%s\n", marks.m_szHeadText.c_str(), marks.m_szFootText.c_str());
        w.F("%lf\t%lf\t%lf\n", marks.m_dMarkDistance, marks.m_dMarkFontSize, marks.m_dMarkLineGap);
    }
    w.F("%d\n", n);
    if (n > 0) {
        w.F("%d\n", m_nGroupCount);
        std::list<PrintBlock*> order;
        for (const auto& b : m_pBlocks) {
            order.push_back(b.get());
        }
        // The first block of a file in the list as it stands at this record.
        auto firstOfFile = [&](const PrintBlock* b) {
            if (!b->m_pszFile) {
                return false;
            }
            // Searches order and not m_pBlocks, because moving tiles to the front during the walk
            // changes which block comes first.
            for (const PrintBlock* o : order) {
                if (o == b) {
                    return true;
                }
                if (o->m_pszFile && *o->m_pszFile == *b->m_pszFile) {
                    return false;
                }
            }
            return true;
        };
        auto record = [&](PrintBlock* b, int number, int k, int presence) {
            w.F("%s%d\n", "      Block: ", number);
            if (k > 1) {
                w.F("%d\n", presence);
            }
            if (tmpl) {
                // A picture used by several blocks is stored once, with the first of them; the
                // other records get a 0 and find it again by path when the file is read.
                WriteImageSection(w, *b, presence == 1 && firstOfFile(b));
            }
            WriteRecord(w, *b);
        };
        int entry = 0;
        for (auto it = order.begin(); it != order.end(); ++it) {
            PrintBlock* b = *it;
            if (b->IsAttachment()) {
                continue;
            }
            w.F("\n%s%d\n", "Image: ", ++entry);
            if (b->m_pTileHead == nullptr) {
                w.F("%d\n", 1);
                record(b, 1, 1, 1);
                continue;
            }
            // The reader takes exactly k records, so this count has to equal what follows: b, its
            // other tiles in the layout, and its removed tiles.
            const int k = CountTileGroupBlocks(*b);
            w.F("%d\n", k);
            int number = 1;
            record(b, number++, k, 1);
            for (auto j = std::next(it); j != order.end();) {
                PrintBlock* t = *j;
                if (t->m_pTileHead == b->m_pTileHead && !t->IsAttachment()) {
                    record(t, number++, k, 1);
                    // Moved behind the walk, so that the outer loop does not begin another entry
                    // for the same set.
                    order.push_front(t);
                    j = order.erase(j);
                } else {
                    ++j;
                }
            }
            for (const auto& t : m_pRemovedTiles) {
                if (t->m_pTileHead == b->m_pTileHead) {
                    // A removed tile takes the path of its set before it is written, so all
                    // records of the entry name the same file.
                    t->m_pszFile = b->m_pszFile;
                    record(t.get(), number++, k, 0);
                }
            }
        }
        m_pBlocks.Reorder(order);
        if (!m_pTemplateBlocks.empty()) {
            w.F("\n%s\n", m_szTemplatePath.c_str());
        }
    }
    return std::move(w.Out());
}

bool CLayoutModel::WriteJobFile(const std::string& path) {
    try {
        // The whole text exists before the writer is made, so an error while forming it comes
        // before the file is touched.
        const std::string bytes = FormatJob();
        orv::SafeFileWriter writer(path);
        writer.Write(bytes);
        writer.Commit();
    } catch (const CFileException& e) {
        // A file error is told with the path and its cause; any other goes to ReportException.
        // Both return false with m_bModified unchanged, so unsaved changes still count as unsaved.
        ShowMessageBox(orv::FormatC(LoadString(kStrJobNotSaved).c_str(), path.c_str(),
                                    orv::FileErrorCause(e).c_str()),
                       MB_OK | MB_ICONERROR);
        return false;
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
    if (!m_bTemplate) {
        m_host->AddRecentFile(path);
    }
    m_bModified = 0;
    return true;
}

void CLayoutModel::OnSaveJob() {
    const std::string title = m_host->GetDocumentTitle();
    // A title that is a full path is the file to write to; any other title has no file yet and
    // leads to the question for one.
    if (std::filesystem::path(title).is_absolute()) {
        WriteJobFile(title);
        return;
    }
    OnSaveJobAs();
}

void CLayoutModel::OnSaveJobAs() {
    const std::optional<std::string> chosen =
        m_host->AskSavePath(m_host->GetDocumentTitle(), m_bTemplate != 0);
    // The title changes only after the file was written, so a cancel or a failed write leaves the
    // document under its old name.
    if (chosen && WriteJobFile(*chosen)) {
        m_host->SetDocumentTitle(*chosen);
    }
}

// ---- Reading ------------------------------------------------------------------------------

void CLayoutModel::OpenJobFile(const std::filesystem::path& path, bool isTemplate) {
    const std::string text = Loader().ReadFile(path.string());
    const ParsedLayoutFile job = ParseJob(text, isTemplate, true);
    m_media.m_dMediaWidth = job.mediaWidth;
    m_media.m_dMediaLeftMargin = job.leftMargin;
    m_media.m_dMediaRightMargin = job.rightMargin;
    m_media.m_dAutoTileOverlap = job.overlap;
    auto& marks = m_markSettings;
    marks.m_dTestBarDis = job.barDistance;
    marks.m_nTestBarColor = job.barColor;
    marks.m_nTestBarPos = job.barPos;
    marks.m_dTestBarWidth = job.barWidth;
    SyncCheckBar();
    m_media.m_nLayoutDpi = ComputeLayoutDpi(m_host->FullScreenWidth(), m_media.m_dMediaWidth);
    // Title and template flag are set before the blocks are built, because LoadBlockImage looks at
    // m_bTemplate and FindEmbeddedImage reads the file that the title names.
    m_host->SetDocumentTitle(path.string());
    m_bTemplate = isTemplate ? 1 : 0;
    ApplyJob(job, text, isTemplate);
    m_host->UpdateRecentImagesMenu();
}

void CLayoutModel::LoadJob(std::string_view text, bool isTemplate) {
    ApplyJob(ParseJob(text, isTemplate, true), text, isTemplate);
}

// Takes the parsed settings into the model, builds the blocks, then their marks and bars, then the
// background, and selects a block last. New blocks are added to those already there; the old
// layout is not cleared here.
void CLayoutModel::ApplyJob(const ParsedLayoutFile& job, std::string_view text, bool isTemplate) {
    m_media.m_nLayoutLength = job.layoutLength;
    m_host->UpdateScrollRanges();
    if (job.boxInfo) {
        auto& marks = m_markSettings;
        marks.m_dPictureBoxLeft = job.pbLeft;
        marks.m_dPictureBoxRight = job.pbRight;
        marks.m_dPictureBoxTop = job.pbTop;
        marks.m_dPictureBoxBottom = job.pbBottom;
        marks.m_nPictureBoxPixel = job.pbPixel;
        marks.m_nPictureBoxInk = job.pbInk;
        marks.m_nPictureBoxInkValue = job.pbInkValue;
    }
    m_media.m_bMirrorNew = job.mirror;
    m_media.m_dImageMarginLeft = job.imgLeft;
    m_media.m_dImageMarginRight = job.imgRight;
    m_media.m_dImageMarginTop = job.imgTop;
    m_media.m_dImageMarginBottom = job.imgBottom;
    if (job.textMark) {
        auto& marks = m_markSettings;
        marks.m_bMarksForNew = job.marksForNew;
        marks.m_szHeadText = job.headText;
        marks.m_szFootText = job.footText;
        marks.m_dMarkDistance = job.markDistance;
        marks.m_dMarkFontSize = job.markFontSize;
        marks.m_dMarkLineGap = job.markLineGap;
    }
    if (job.count > 0) {
        m_nGroupCount = job.groupCount;
    }

    // Marks and bars are made once every block is read: a repeat set's marks
    // are as wide as the set and stand above and below all of it, which only
    // the whole set shows. A read that stops keeps the marks of the blocks it
    // read.
    std::vector<ReadBlock> read;
    const auto makeAttachments = [&] {
        for (const ReadBlock& r : read) {
            RecreateAttachments(*r.block, r.marksFlag, r.colorBarFlag, isTemplate, m_pBlocks);
        }
    };
    try {
        ReadJobEntries(job, text, isTemplate, read);
    } catch (...) {
        makeAttachments();
        // The blocks read so far already have their marks when the error goes on to the caller;
        // the steps below, background and selection, are then not reached.
        throw;
    }
    makeAttachments();

    if (job.templatePath) {
        m_szTemplatePath = *job.templatePath;
        ReadTemplateFile(m_szTemplatePath);
    }
    PrintBlock* first = FirstSelectable();
    // The selection is held either as a group or as a single block, with the other pointer null.
    // An empty layout leaves both null.
    if (first != nullptr && first->m_nGroup > 0) {
        m_pSelGroup = first;
        m_pSel = nullptr;
    } else {
        m_pSel = first;
        m_pSelGroup = nullptr;
    }
    m_host->UpdatePositionBar();
    m_host->Invalidate();
}

// Builds the blocks of the parsed entries, each put at the front of its list. Three ways lead
// through it: pages of a document are imported together, removed tiles are only stored, and other
// blocks get their picture from the head of their set, the file itself, another block or the disk.
// read collects the blocks whose marks the caller makes afterwards.
void CLayoutModel::ReadJobEntries(const ParsedLayoutFile& job, std::string_view text,
                                  bool isTemplate, std::vector<ReadBlock>& read) {
    for (const ParsedEntry& entry : job.entries) {
        const int k = static_cast<int>(entry.records.size());
        if (entry.postScript) {
            // The pages are rendered anew by the import, at the size they
            // were laid out at; the records give each page its placement.
            m_import.m_nPages = 0;
            for (const ParsedRecord& r : entry.records) {
                if (m_import.m_nPages < static_cast<int>(m_import.m_nPageNumbers.size())) {
                    m_import.m_nPageNumbers[static_cast<std::size_t>(m_import.m_nPages++)] =
                        r.block.m_nPage;
                }
            }
            m_import.m_dLaidOutWidth = entry.records.front().block.m_dPsPageWidth;
            m_import.m_dLaidOutHeight = entry.records.front().block.m_dPsPageHeight;
            const int pages = m_import.m_nPages;
            const std::size_t before = m_pBlocks.size();
            AddImageFile(*entry.records.front().path, false, AddedBlock::Restored);
            // The import said why; a job without these pages would print
            // as if whole.
            if (m_pBlocks.size() == before) {
                m_import.m_nPages = 0;
                throw ErrorId(kStrPagesNotImported, {*entry.records.front().path});
            }
            // The walk counts on the new pages standing at the front of the list. Records are
            // matched by page number and not by position, so the order of the blocks and that of
            // the records need not agree.
            for (int i = 0; i < pages && i < static_cast<int>(m_pBlocks.size()); ++i) {
                PrintBlock& b = *m_pBlocks.at(static_cast<std::size_t>(i));
                const auto found = std::find_if(
                    entry.records.begin(), entry.records.end(),
                    [&](const ParsedRecord& r) { return r.block.m_nPage == b.m_nPage; });
                if (found == entry.records.end()) {
                    break;
                }
                // A record without a page size (a job written elsewhere)
                // keeps the size the import laid the set out at, its first
                // page's, as the window shows the page: the print and the
                // preview take the same.
                const double laidOutWidth = b.m_dPsPageWidth;
                const double laidOutHeight = b.m_dPsPageHeight;
                CopyBlockProperties(found->block, b);
                if (!(b.m_dPsPageWidth > 0) || !(b.m_dPsPageHeight > 0)) {
                    b.m_dPsPageWidth = laidOutWidth;
                    b.m_dPsPageHeight = laidOutHeight;
                }
                b.m_nGroup = found->block.m_nGroup;
                b.m_pEarlierGroups = found->block.m_pEarlierGroups;
                b.m_bKeptColorBarFlag = b.m_bKeptMarksFlag = 0;
                SetBlockPixels(b);
                ApplyBlockRotation(b);
            }
            // Ends the request, so that a later import does not find this set's pages still asked
            // for.
            m_import.m_nPages = 0;
            continue;
        }
        PrintBlock* head = nullptr;
        for (int j = 0; j < k; ++j) {
            const ParsedRecord& r = entry.records[static_cast<std::size_t>(j)];
            auto owned = std::make_unique<PrintBlock>(r.block);
            PrintBlock& b = *owned;
            SetBlockPixels(b);
            if (k > 1) {
                b.m_pTileHead = head != nullptr ? head : &b;
            }
            if (r.presence == 0) {
                // A removed tile has no picture loaded but can still be the head. owned is empty
                // after the move, so the returned pointer is used.
                PrintBlock* p = m_pRemovedTiles.PushFront(std::move(owned));
                if (head == nullptr) {
                    head = p;
                }
                continue;
            }
            if (isTemplate && r.image) {
                b.m_pImage = MakeEmbeddedImage(text, *r.image);
            }
            // Further tiles share the head's file, image and raster through its pointers; nothing
            // is loaded again for them, and their own paths from the file are not used.
            if (j > 0 && head != nullptr) {
                b.m_pszFile = head->m_pszFile;
                b.m_pFile = head->m_pFile;
                b.m_pImage = head->m_pImage;
                b.m_pRaster = head->m_pRaster;
                // A strip of a page shows its head's picture, at its size.
                if (!(b.m_dPsPageWidth > 0) || !(b.m_dPsPageHeight > 0)) {
                    b.m_dPsPageWidth = head->m_dPsPageWidth;
                    b.m_dPsPageHeight = head->m_dPsPageHeight;
                }
                if (b.m_nCombineMode == 2) {
                    b.m_pCombineImages = head->m_pCombineImages;
                }
            } else {
                const PrintBlock* same = nullptr;
                if (r.path) {
                    for (const auto& o : m_pBlocks) {
                        if (ShowsPictureOf(*o, *r.path, r.block)) {
                            same = o.get();
                            break;
                        }
                    }
                }
                if (isTemplate) {
                    // In a template the record's own stored picture wins, then that of a block
                    // with the same picture; failing both, only the path is kept and nothing is
                    // loaded from disk.
                    if (r.image) {
                        b.m_pszFile =
                            r.path ? std::make_shared<const std::string>(*r.path) : nullptr;
                    } else if (same != nullptr) {
                        b.m_pszFile = same->m_pszFile;
                        AcquireBlockImage(b, *same, 0);
                    } else {
                        b.m_pszFile =
                            r.path ? std::make_shared<const std::string>(*r.path) : nullptr;
                    }
                } else if (same != nullptr) {
                    b.m_pszFile = same->m_pszFile;
                    b.m_pFile = same->m_pFile;
                    AcquireBlockImage(b, *same, 0);
                } else {
                    // The block joins the layout first: a load failure stops
                    // the open with the blocks read until then.
                    PrintBlock* p = m_pBlocks.PushFront(std::move(owned));
                    if (head == nullptr) {
                        head = p;
                    }
                    std::string path;
                    if (r.path) {
                        path = *r.path;
                    }
                    LoadBlockImage(*p, path);
                    ApplyBlockRotation(*p);
                    // Entered only after the load succeeded: a block whose picture failed stays in
                    // the layout but gets no marks.
                    read.push_back({p, r.block.m_bKeptMarksFlag, r.block.m_bKeptColorBarFlag});
                    continue;
                }
            }
            ApplyBlockRotation(b);
            PrintBlock* p = m_pBlocks.PushFront(std::move(owned));
            if (head == nullptr) {
                head = p;
            }
            read.push_back({p, r.block.m_bKeptMarksFlag, r.block.m_bKeptColorBarFlag});
        }
    }
}

// Gets the picture of a block that shares none: from disk, from a document's page, or, in a
// template whose picture cannot be opened, from the template file itself. In combine mode 2 the
// names of the items replace the block's path, which is cleared.
void CLayoutModel::LoadBlockImage(PrintBlock& b, const std::string& path) {
    ImageRef stored;
    if (m_bTemplate) {
        std::string check = path;
        if (b.m_nCombineMode == 2 && !b.m_pCombineItems.empty() &&
            b.m_pCombineItems.front().m_pszName) {
            check = *b.m_pCombineItems.front().m_pszName;
        }
        bool readable = true;
        CFileException failure(CFileException::fileNotFound, 0, check);
        try {
            // Opened only to learn whether it can be; the result is not kept. The error is copied
            // to failure, because it is to be thrown only if the template holds no picture either.
            Loader().Open(check);
        } catch (const CFileException& e) {
            readable = false;
            failure = e;
        }
        if (!readable && FindEmbeddedImage(check, stored) == 0) {
            throw failure;
        }
    }
    auto loadImage = [&](const std::string& file) {
        LayoutImage loaded;
        try {
            loaded = Loader().Load(file);
        } catch (...) {
            RethrowNamingPicture(file);
        }
        if (m_bTemplate) {
            ToTemplateImage(loaded.image);
            loaded.raster.reset();
        }
        return loaded;
    };
    if (b.m_nCombineMode == 2) {
        b.m_pszFile.reset();
        if (stored) {
            b.m_pImage = stored;
        } else if (!b.m_pCombineItems.empty() && b.m_pCombineItems.front().m_pszName) {
            b.m_pImage = loadImage(*b.m_pCombineItems.front().m_pszName).image;
        }
        b.m_pRaster.reset();
        b.m_pCombineImages.clear();
        if (b.m_pImage) {
            LoadCombineImages(b);
            CloneRotatedImage(b);
        }
        return;
    }
    if (stored) {
        // The stored image is the block's image as it was shown: already
        // mirrored and turned.
        b.m_pImage = stored;
        b.m_pRaster.reset();
    } else {
        LayoutImage loaded = IsDocumentFile(path) ? ImportBlockPage(b, path) : loadImage(path);
        b.m_pImage = loaded.image;
        b.m_pRaster = loaded.raster;
        b.m_pFile = Loader().Open(path);
    }
    b.m_pszFile = std::make_shared<const std::string>(path);
    if (!stored && b.m_pImage) {
        // Mirror comes before rotation, and the order matters: a quarter turn and a mirror do not
        // give the same picture the other way round. Image and raster go through the same steps,
        // so that they stay alike.
        if (b.m_bMirror) {
            ImageToolkit().MirrorImage(b.m_pImage.get(), 0);
            if (b.m_pRaster) {
                b.m_pRaster->Mirror();
            }
        }
        if (b.m_nRotation != 0) {
            const int angle = b.m_nRotation == 90 ? 90 : b.m_nRotation == 180 ? 180 : 270;
            ImageRef turned = angle == 90    ? RotateImage90(b)
                              : angle == 180 ? RotateImage180(b)
                                             : RotateImage270(b);
            // The turned image is made from the block's current one, so that is released only now,
            // before the new one takes its place.
            ReleaseSourceImage(b, false);
            b.m_pImage = std::move(turned);
            if (b.m_pRaster) {
                b.m_pRaster->Rotate(angle);
            }
        }
    }
    b.m_pCombineImages.clear();
}

LayoutImage CLayoutModel::ImportBlockPage(PrintBlock& b, const std::string& path) {
    // The block shows one page of the document: that page is imported
    // again, with no question, at the size it was laid out at.
    m_import.m_nPages = 1;
    m_import.m_nPageNumbers[0] = b.m_nPage > 0 ? b.m_nPage : 1;
    m_import.m_dLaidOutWidth = b.m_dPsPageWidth;
    m_import.m_dLaidOutHeight = b.m_dPsPageHeight;
    LayoutImage loaded;
    try {
        loaded = m_host->ImportPostScript(*this, path);
    } catch (...) {
        m_import.m_pageImages.clear();
        m_import.m_nPages = 0;
        // Why the page did not render, as a set's import tells it, before
        // what that means for the job.
        ReportLoadFailure(std::current_exception(), path);
        throw ErrorId(kStrPagesNotImported, {path});
    }
    m_import.m_pageImages.clear();
    m_import.m_nPages = 0;
    // A block without a page size (a job written elsewhere) keeps the size
    // its page was imported at, its own, for its print and the next save.
    if (!(b.m_dPsPageWidth > 0) || !(b.m_dPsPageHeight > 0)) {
        b.m_dPsPageWidth = m_import.m_dImportWidth;
        b.m_dPsPageHeight = m_import.m_dImportHeight;
    }
    if (m_bTemplate) {
        ToTemplateImage(loaded.image);
    }
    return loaded;
}

// Adds the blocks of a template file to m_pTemplateBlocks, apart from the job's own. Errors in
// reading it are told to the user here and do not go on to the caller, and blocks read before an
// error stay. Unlike ReadJobEntries it does not load pictures from their own files: they come from
// the template or from another background block.
void CLayoutModel::ReadTemplateFile(const std::string& path) {
    std::string text;
    try {
        text = Loader().ReadFile(path);
    } catch (...) {
        ShowResString(kStrOpenFileFail);
        return;
    }
    std::vector<ReadBlock> read;
    try {
        const ParsedLayoutFile job = ParseJob(text, true, true);
        // The background may lengthen the layout but never shortens it.
        if (job.layoutLength > m_media.m_nLayoutLength) {
            m_media.m_nLayoutLength = job.layoutLength;
            m_host->UpdateScrollRanges();
        }
        for (const ParsedEntry& entry : job.entries) {
            PrintBlock* head = nullptr;
            for (std::size_t j = 0; j < entry.records.size(); ++j) {
                const ParsedRecord& r = entry.records[j];
                auto owned = std::make_unique<PrintBlock>(r.block);
                PrintBlock& b = *owned;
                SetBlockPixels(b);
                b.m_pCombineItems.clear();
                b.m_pInks.clear();
                if (entry.records.size() > 1) {
                    b.m_pTileHead = head != nullptr ? head : &b;
                }
                if (r.presence == 0) {
                    PrintBlock* p = m_pRemovedTiles.PushFront(std::move(owned));
                    head = head != nullptr ? head : p;
                    continue;
                }
                if (r.image) {
                    b.m_pImage = MakeEmbeddedImage(text, *r.image);
                }
                if (j > 0 && head != nullptr) {
                    b.m_pszFile = head->m_pszFile;
                    b.m_pImage = head->m_pImage;
                    b.m_pRaster = head->m_pRaster;
                } else if (!r.image && r.path) {
                    const PrintBlock* same = nullptr;
                    // A record without its own picture borrows from a background block of the same
                    // path; the job's blocks are not searched.
                    for (const auto& o : m_pTemplateBlocks) {
                        if (o->m_pszFile && *o->m_pszFile == *r.path) {
                            same = o.get();
                            break;
                        }
                    }
                    if (same != nullptr) {
                        b.m_pszFile = same->m_pszFile;
                        AcquireBlockImage(b, *same, 1);
                    } else {
                        b.m_pszFile = std::make_shared<const std::string>(*r.path);
                    }
                } else if (r.path) {
                    b.m_pszFile = std::make_shared<const std::string>(*r.path);
                }
                b.m_pRaster.reset();
                PrintBlock* p = m_pTemplateBlocks.PushFront(std::move(owned));
                head = head != nullptr ? head : p;
                if (r.block.m_bKeptMarksFlag == 1 || r.block.m_bKeptColorBarFlag == 1) {
                    read.push_back({p, r.block.m_bKeptMarksFlag, r.block.m_bKeptColorBarFlag});
                }
            }
        }
    } catch (...) {
        ReportException(std::current_exception());
    }
    // Outside the try, so blocks read before an error get their marks as well.
    MakeBackgroundAttachments(read);
    m_host->Invalidate();
}

void CLayoutModel::MakeBackgroundAttachments(const std::vector<ReadBlock>& read) {
    // The marks and bars of the background's blocks are background too:
    // made among the template's blocks and placed around their owners, as a
    // job read makes its own among the job's, they are drawn with the
    // template and never printed. The layout's own blocks, its selection
    // and its groups stay as they are, also while a failure is being told.
    const int modified = m_bModified;
    try {
        for (const ReadBlock& r : read) {
            RecreateAttachments(*r.block, r.marksFlag, r.colorBarFlag, false, m_pTemplateBlocks);
        }
    } catch (...) {
        m_bModified = modified;
        ReportException(std::current_exception());
        return;
    }
    // Nothing of the layout changed that would need saving.
    m_bModified = modified;
}

// Looks for a picture stored in the document that the title names, by reading and parsing that
// file anew on each call. Returns 1 with image set for the first record that has both a picture
// and this path; a file that cannot be read or is malformed gives 0 and leaves image alone.
int CLayoutModel::FindEmbeddedImage(const std::string& path, ImageRef& image) const {
    std::string text;
    try {
        text = Loader().ReadFile(m_host->GetDocumentTitle());
    } catch (...) {
        return 0;
    }
    try {
        const ParsedLayoutFile job = ParseJob(text, true, true);
        for (const ParsedEntry& entry : job.entries) {
            for (const ParsedRecord& r : entry.records) {
                if (r.image && r.path && EqualsNoCase(*r.path, path)) {
                    image = MakeEmbeddedImage(text, *r.image);
                    return 1;
                }
            }
        }
    } catch (const ErrorId&) {
        return 0;
    }
    return 0;
}

void CLayoutModel::OnLoadTemplate(const std::string& chosenPath) {
    // Choosing the template that is already shown does nothing; if its blocks are gone it is read
    // again, even with the same path.
    if (!m_pTemplateBlocks.empty() && EqualsNoCase(m_szTemplatePath, chosenPath)) {
        return;
    }
    FreeBlockList(m_pTemplateBlocks, false);
    ReadTemplateFile(chosenPath);
    m_szTemplatePath = chosenPath;
}
