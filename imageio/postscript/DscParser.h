#pragma once
// The DSC comment parser: scans a PostScript document for its structuring
// comments and records where its sections and pages lie, its bounding boxes,
// media, orientation and page order, and whether it is an EPS file. Data is
// fed in blocks of any size; nothing in it is trusted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ps {

struct DscBox {
    int llx = 0;
    int lly = 0;
    int urx = 0;
    int ury = 0;
};
using DscRealBox = std::array<double, 4>;

struct DscMedium {
    std::string name;
    double width = 595;
    double height = 842;
    double weight = 80;
    std::string colour;
    std::string type;
};

// The built-in paper sizes (names matched without regard to case).
const std::vector<DscMedium>& KnownMediaTable();
const DscMedium* FindKnownMedium(std::string_view name);

enum DscOrientation { kDscOrientNone = 0, kDscPortrait = 1, kDscLandscape = 2 };
enum DscPageOrder { kDscOrderNone = 0, kDscAscend = 1, kDscDescend = 2, kDscSpecial = 3 };

struct DscSection {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool Present() const { return end > begin; }
};

struct DscPage {
    int ordinal = 0;
    std::string label;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    int orientation = kDscOrientNone;
    const DscMedium* medium = nullptr;
    std::optional<DscBox> bbox;
    std::optional<DscRealBox> viewingOrientation;
    std::optional<DscRealBox> cropBox;
};

// The binary header that starts the DOS/Windows variant of EPS files.
struct DscDosEps {
    std::uint32_t psBegin = 0;
    std::uint32_t psLength = 0;
    std::uint32_t wmfBegin = 0;
    std::uint32_t wmfLength = 0;
    std::uint32_t tiffBegin = 0;
    std::uint32_t tiffLength = 0;
    std::uint16_t checksum = 0;
};

// Explanation numbers offered to the message function.
enum DscMessage {
    kDscMsgBboxNotIntegers = 0,
    kDscMsgTrailerEarly = 1,
    kDscMsgEofEarly = 2,
    kDscMsgPageInTrailer = 3,
    kDscMsgPageOrdinal = 4,
    kDscMsgPageCountDiffers = 5,
    kDscMsgEpsNoBbox = 6,
    kDscMsgEpsManyPages = 7,
    kDscMsgNoDefaultMedium = 8,
    kDscMsgAtendUnparenthesised = 9,
    kDscMsgRepeated = 10,
    kDscMsgRepeatedInTrailer = 11,
    kDscMsgUnbalanced = 12,
    kDscMsgLineTooLong = 14,
    kDscMsgUnreadable = 15,
};

// Answers of the message function.
enum DscAnswer { kDscApplyFix = 0, kDscLeaveAsWritten = 1, kDscIgnoreRest = 2 };

// (explanation number, the line) -> answer. Without one every answer is 1.
using DscMessageFunction = std::function<int(int explanation, std::string_view line)>;

// DscScanData results.
constexpr int kDscError = -1;
constexpr int kDscNotDsc = 1;

class CDscParser {
public:
    bool eps = false;
    std::string versionLine;
    DscSection comments, preview, defaults, prolog, setup, trailer;
    std::vector<DscPage> pages;
    int pagesAnnounced = 0;
    int pageOrder = kDscOrderNone;
    int orientation = kDscOrientNone;
    std::optional<DscRealBox> viewingOrientation;
    std::vector<std::unique_ptr<DscMedium>> media;
    const DscMedium* defaultMedium = nullptr;
    std::optional<DscBox> bbox;
    std::optional<DscBox> pageBbox;
    std::optional<DscRealBox> hiresBbox;
    std::optional<DscRealBox> cropBox;
    std::optional<DscDosEps> dosEps;
    std::string title, creator, creationDate, forWhom;
    std::uint64_t fileLength = 0;  // 0 = unknown
    // The end of the PostScript part of a DOS EPS file (0 when none).
    std::uint64_t dosEpsEnd = 0;

    DscMessageFunction messages;

    // Feeds data; length 0 marks the end. Returns kDscError, kDscNotDsc or
    // the identifier (>= 100) of the last comment recognised (0 before any).
    int ScanData(const char* data, std::size_t length);
    void Fixup();

    int PageCount() const { return static_cast<int>(pages.size()); }
    // The page entry of job page n (1-based) through the page order.
    const DscPage* PageByOrder(int n) const;

private:
    enum class Scan {
        start,
        comments,
        previewWait,
        preview,
        defaultsWait,
        defaults,
        prologWait,
        prolog,
        setupWait,
        setup,
        pages,
        trailer,
        done,
    };
    struct Nesting {
        int font = 0;
        int feature = 0;
        int resource = 0;
        int procset = 0;
    };

    int Message(int explanation, std::string_view line);
    void ConsumeBuffer(bool atEnd);
    void HandleLine(std::uint64_t offset, std::string_view line, std::uint64_t fullLength);
    bool HandleFirstData(bool atEnd);
    void Dispatch(std::uint64_t offset, std::string_view line, std::uint64_t fullLength);
    bool IsSectionStart(std::string_view line) const;
    void CommentsLine(std::string_view line);
    void DefaultsLine(std::string_view line);
    void SetupLine(std::string_view line);
    void PageLine(std::string_view line);
    void TrailerLine(std::string_view line);
    void CountNesting(std::string_view line, bool withFontAndProcSet);
    void CheckNesting(bool withFontAndProcSet);
    void StartPage(std::uint64_t offset, std::string_view line);
    void EndOpenPage(std::uint64_t offset);
    void StartTrailer(std::uint64_t offset, std::string_view line, std::uint64_t fullLength);

    // Values shared by the comments and trailer sections.
    bool CommonValue(std::string_view line, bool inTrailer);
    void ReadBox(std::string_view value, std::string_view line, bool inTrailer,
                 std::optional<DscBox>& box);
    void ReadRealBox(std::string_view value, std::string_view line, bool inTrailer,
                     std::optional<DscRealBox>& box);
    bool RepeatCheck(bool isSet, std::string_view line, bool inTrailer);
    // Whether a box comment's value is to be read: not deferred to the trailer
    // and not a repeat that is refused.
    bool BoxValueWanted(std::string_view value, std::string_view line, bool inTrailer, bool isSet);
    // A comment whose value is one of a few words; valueOf gives 0 for a word
    // it does not know, which changes nothing.
    void ReadWordValue(std::string_view value, std::string_view line, bool inTrailer,
                       int (*valueOf)(std::string_view word), int& field);
    // Where the defaults section or a page keeps what both may set.
    struct PageSettings {
        const DscMedium*& medium;
        int& orientation;
        std::optional<DscRealBox>& viewingOrientation;
        std::optional<DscRealBox>& cropBox;
    };
    bool PageSettingLine(std::string_view line, PageSettings to);
    DscMedium* MediumAt(std::size_t n);
    const DscMedium* MediumByName(std::string_view name) const;
    const DscMedium* PaperByName(std::string_view name) const;

    Scan m_scan = Scan::start;
    std::string m_buffer;
    std::uint64_t m_bufferOffset = 0;  // file offset of m_buffer[0]
    std::size_t m_read = 0;            // consumed bytes of m_buffer
    std::size_t m_searched = 0;        // bytes after m_read known to hold no line end
    bool m_lastCr = false;
    bool m_started = false;
    bool m_ended = false;
    bool m_notDsc = false;
    bool m_skipPjl = false;
    int m_documentNesting = 0;
    std::uint64_t m_skipBytes = 0;
    std::uint64_t m_skipLines = 0;
    bool m_longLineReported = false;
    int m_lineNumber = 0;
    int m_lastComment = 0;
    std::string m_previousComment;  // the keyword of the last "%%" comment
    Nesting m_nesting;
    int m_previousOrdinal = 0;
};

std::unique_ptr<CDscParser> DscInit();
void DscSetLength(CDscParser& parser, std::uint64_t length);
int DscScanData(CDscParser& parser, const char* data, std::size_t length);
void DscFixup(CDscParser& parser);

// Reads one text value: a PostScript string in parentheses (escapes and
// nesting honoured) or a word up to the next blank, at most 255 characters.
// Returns the text and sets rest to what follows.
std::string DscReadText(std::string_view in, std::string_view* rest);

}  // namespace orv::ps
