// The DSC parser and the document opening on small hand-written documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imageio/postscript/DscParser.h"
#include "imageio/postscript/PsDocument.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace orv::ps {
namespace {

// Owns the parser, so its results can be examined after the scan. The result is the code of the
// last DscScanData call made.
struct Scan {
    std::unique_ptr<CDscParser> parser;
    std::vector<int> messages;
    int result = 0;
};

// Scans text in blocks of the given size, the way the document opening does.
Scan ScanText(const std::string& text, std::size_t block = 4096) {
    Scan s;
    s.parser = DscInit();
    // Collects the number of each message and gives the same answer to all of them, so the tests
    // see what the parser does when nobody corrects the document.
    s.parser->messages = [&s](int n, std::string_view) {
        s.messages.push_back(n);
        return kDscLeaveAsWritten;
    };
    // The length is announced before the first block. The last block is shorter when the text is
    // no multiple of the block size.
    DscSetLength(*s.parser, text.size());
    for (std::size_t at = 0; at < text.size(); at += block) {
        s.result = DscScanData(*s.parser, text.data() + at, std::min(block, text.size() - at));
        // These two codes end the scan at once: no end of data is signalled and no fixup runs, and
        // the caller finds the code in result.
        if (s.result == kDscNotDsc || s.result == kDscError) {
            return s;
        }
    }
    // A null block of length zero marks the end of the data. It has to come before DscFixup, which
    // completes the sections once everything has been seen.
    s.result = DscScanData(*s.parser, nullptr, 0);
    DscFixup(*s.parser);
    // The callback refers to the local s, so it is taken out before s is handed to the caller.
    s.parser->messages = nullptr;
    return s;
}

bool Has(const std::vector<int>& v, int n) {
    return std::find(v.begin(), v.end(), n) != v.end();
}

// A well-formed document in which the announced page count matches the page comments. The document
// tests further down use it too and compare lengths and offsets with it.
const std::string kThreePages =
    "%!PS-Adobe-3.0\n"
    "%%Title: (three \\(pages\\))\n"
    "%%Pages: 3\n"
    "%%BoundingBox: 0 0 612 792\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "/box { 0 0 100 100 rectfill } def\n"
    "%%EndProlog\n"
    "%%BeginSetup\n"
    "%%EndSetup\n"
    "%%Page: 1 1\n"
    "box showpage\n"
    "%%Page: 2 2\n"
    "box showpage\n"
    "%%Page: 3 3\n"
    "box showpage\n"
    "%%Trailer\n"
    "%%EOF\n";

TEST(DscParser, SectionsAndPagesCoverTheFileWithoutGaps) {
    // The first size takes the document in one call; 7 and 1 split lines and keywords between
    // calls, so the parser has to carry an unfinished line over. Results and offsets must not
    // depend on the block size.
    for (const std::size_t block : {std::size_t{4096}, std::size_t{7}, std::size_t{1}}) {
        const Scan s = ScanText(kThreePages, block);
        ASSERT_GE(s.result, 0) << block;
        const CDscParser& p = *s.parser;
        EXPECT_EQ(p.title, "(three \\(pages\\))");
        ASSERT_EQ(p.PageCount(), 3);
        EXPECT_EQ(p.pagesAnnounced, 3);
        EXPECT_EQ(p.comments.begin, 0u);
        // Each part ends at the byte where the next one begins. Copying the parts one after
        // another therefore gives back the whole file, up to the length announced at the start.
        EXPECT_EQ(p.comments.end, p.prolog.begin);
        EXPECT_EQ(p.prolog.end, p.setup.begin);
        EXPECT_EQ(p.setup.end, p.pages[0].begin);
        EXPECT_EQ(p.pages[0].end, p.pages[1].begin);
        EXPECT_EQ(p.pages[2].end, p.trailer.begin);
        EXPECT_EQ(p.trailer.end, kThreePages.size());
        EXPECT_EQ(kThreePages.substr(p.pages[1].begin, p.pages[1].end - p.pages[1].begin),
                  "%%Page: 2 2\nbox showpage\n");
        EXPECT_EQ(kThreePages.substr(p.prolog.begin, 15), "%%BeginProlog\n/");
        // A correct document must cause no message, even when it arrives byte by byte.
        EXPECT_TRUE(s.messages.empty());
    }
}

TEST(DscParser, TheLargestPageOrdinalIsOnlyOutOfOrder) {
    // Both pages carry the largest 32-bit int. Working out the expected next ordinal as the
    // previous one plus 1 would overflow, yet the second page may cause nothing more than the
    // message about the order.
    const Scan s = ScanText(
        "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
        "%%Page: a 2147483647\nshowpage\n%%Page: b 2147483647\nshowpage\n%%EOF\n");
    ASSERT_GE(s.result, 0);
    ASSERT_EQ(s.parser->PageCount(), 2);
    EXPECT_EQ(s.parser->pages[1].ordinal, 2147483647);
    EXPECT_TRUE(Has(s.messages, kDscMsgPageOrdinal));
}

TEST(DscParser, NotDscWithoutTheAdobeLine) {
    EXPECT_EQ(ScanText("%!\n0 0 moveto showpage\n").result, kDscNotDsc);
    EXPECT_EQ(ScanText("garbage\n").result, kDscNotDsc);
}

TEST(DscParser, AtendValuesComeFromTheTrailer) {
    // The header defers both values with (atend). The trailer then supplies them without being
    // reported as a repetition, so the message list stays empty.
    const Scan s = ScanText(
        "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BoundingBox: (atend)\n%%EndComments\n"
        "%%Page: a 1\n%%Page: b 2\n%%Page: c 3\n"
        "%%Trailer\n%%Pages: 3\n%%BoundingBox: 1 2 30 40\n%%EOF\n");
    EXPECT_EQ(s.parser->pagesAnnounced, 3);
    ASSERT_TRUE(s.parser->bbox);
    EXPECT_EQ(s.parser->bbox->urx, 30);
    EXPECT_EQ(s.parser->bbox->ury, 40);
    EXPECT_TRUE(s.messages.empty());
}

TEST(DscParser, RepeatedBoxesKeepTheFirstInTheHeaderAndTakeTheTrailers) {
    const Scan header = ScanText(
        "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%BoundingBox: 0 0 300 300\n"
        "%%EndComments\n");
    ASSERT_TRUE(header.parser->bbox);
    // Within the header the first box wins: the second, with 300, is reported and ignored.
    EXPECT_EQ(header.parser->bbox->urx, 100);
    EXPECT_TRUE(Has(header.messages, kDscMsgRepeated));

    const Scan trailer = ScanText(
        "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n%%Page: 1 1\n"
        "%%Trailer\n%%BoundingBox: 0 0 200 200\n");
    ASSERT_TRUE(trailer.parser->bbox);
    // A box in the trailer replaces the one in the header, with a message number of its own.
    EXPECT_EQ(trailer.parser->bbox->urx, 200);
    EXPECT_TRUE(Has(trailer.messages, kDscMsgRepeatedInTrailer));
}

TEST(DscParser, ABoxOfRealsIsNoBox) {
    const Scan s =
        ScanText("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0.5 0.5 100.2 100.2\n%%EndComments\n");
    EXPECT_FALSE(s.parser->bbox);
    EXPECT_TRUE(Has(s.messages, kDscMsgBboxNotIntegers));
    // Without a box the file is no longer taken for EPS.
    EXPECT_FALSE(s.parser->eps);
}

TEST(DscParser, ContinuationLinesAddMedia) {
    // The line starting with %%+ continues %%DocumentMedia, so it defines a second medium.
    // %%PageMedia in the defaults then selects it by name without regard to case: big finds Big.
    const Scan s = ScanText(
        "%!PS-Adobe-3.0\n%%DocumentMedia: Plain 612 792 75 white ()\n"
        "%%+ Big 1000 2000 80 () ()\n%%EndComments\n"
        "%%BeginDefaults\n%%PageMedia: big\n%%EndDefaults\n");
    ASSERT_EQ(s.parser->media.size(), 2u);
    EXPECT_EQ(s.parser->media[1]->name, "Big");
    EXPECT_EQ(s.parser->media[1]->height, 2000);
    ASSERT_NE(s.parser->defaultMedium, nullptr);
    EXPECT_EQ(s.parser->defaultMedium->name, "Big");
}

TEST(DscParser, PaperSizeInSetupNamesAKnownMedium) {
    // The document declares no media itself, so the size comes from the sizes the parser knows by
    // name. Units are points: 842 x 1190 for a3.
    const Scan s = ScanText(
        "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%PaperSize: a3\n%%EndSetup\n"
        "%%Page: 1 1\n");
    ASSERT_NE(s.parser->defaultMedium, nullptr);
    EXPECT_EQ(s.parser->defaultMedium->width, 842);
    EXPECT_EQ(s.parser->defaultMedium->height, 1190);
}

TEST(DscParser, DescendOrderMakesPageOneTheLastEntryAndLabelsAreKept) {
    const Scan s = ScanText(
        "%!PS-Adobe-3.0\n%%PageOrder: Descend\n%%EndComments\n"
        "%%Page: (iii) 1\n%%Page: (ii) 2\n%%Page: 3\n%%Page:\n");
    ASSERT_EQ(s.parser->PageCount(), 4);
    EXPECT_EQ(s.parser->pageOrder, kDscDescend);
    // With descending order page 1 is the last in the file, entry 4 - 1 = 3. The pages vector
    // itself keeps the order of the file.
    EXPECT_EQ(s.parser->PageByOrder(1), &s.parser->pages[3]);
    EXPECT_EQ(s.parser->pages[0].label, "iii");
    EXPECT_EQ(s.parser->pages[0].ordinal, 1);
    // "%%Page: 3" has a label and no ordinal; an empty comment gets its position.
    EXPECT_EQ(s.parser->pages[3].label, "4");
    EXPECT_TRUE(Has(s.messages, kDscMsgPageOrdinal));
}

TEST(DscParser, PagesSecondNumberSetsTheOrder) {
    // The optional second number of %%Pages gives the order, -1 for descending and 1 for
    // ascending.
    EXPECT_EQ(ScanText("%!PS-Adobe-3.0\n%%Pages: 2 -1\n").parser->pageOrder, kDscDescend);
    EXPECT_EQ(ScanText("%!PS-Adobe-3.0\n%%Pages: 2 1\n").parser->pageOrder, kDscAscend);
}

TEST(DscParser, EmbeddedDocumentsAndDataAreNotInterpreted) {
    // Three ways to hide page comments. The embedded document runs to its %%EndDocument. The data
    // block has no end comment, so its count of two lines must end it. The binary block counts
    // bytes: 11 is exactly the text of the page 6 comment without its line end. What remains is
    // page 1 and page 2.
    const Scan s = ScanText(
        "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n"
        "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0\n%%Page: 9 9\n%%EndDocument\n"
        "%%BeginData: 2 Binary Lines\n%%Page: 8 8\n%%Page: 7 7\n"
        "%%BeginBinary: 11\n%%Page: 6 6\n%%Page: 2 2\n");
    ASSERT_EQ(s.parser->PageCount(), 2);
    EXPECT_EQ(s.parser->pages[1].ordinal, 2);
}

TEST(DscParser, PjlAndCtrlDPrefixesAreSkipped) {
    const std::string body = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n";
    // The printer job lines are passed over until the PostScript line is found.
    const Scan pjl = ScanText("\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n" + body);
    EXPECT_GE(pjl.result, 0);
    EXPECT_EQ(pjl.parser->PageCount(), 1);
    const Scan ctrlD = ScanText("\x04" + body);
    EXPECT_EQ(ctrlD.parser->PageCount(), 1);
    // The skipped byte still counts: offsets refer to the start of the file, not to the start of
    // the PostScript.
    EXPECT_EQ(ctrlD.parser->comments.begin, 1u);
}

// Builds a DOS EPS file: a 30-byte header, the PostScript, then the TIFF part. The caller chooses
// the TIFF range, so a test can let it point past the end. Header fields not set here stay zero.
std::string DosEps(const std::string& ps, std::uint32_t tiffStart, std::uint32_t tiffLength) {
    std::string h(30, '\0');
    // Stores a 32-bit number lowest byte first, as this header wants it on any host.
    auto put = [&h](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h[static_cast<std::size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    h[0] = static_cast<char>(0xC5);
    h[1] = static_cast<char>(0xD0);
    h[2] = static_cast<char>(0xD3);
    h[3] = static_cast<char>(0xC6);
    // The PostScript starts right behind the header, at byte 30, and its length follows.
    put(4, 30);
    put(8, static_cast<std::uint32_t>(ps.size()));
    put(20, tiffStart);
    put(24, tiffLength);
    // The eight bytes of TIFFDATA are followed by a page comment as bait: a parser that reads past
    // the PostScript length would count one page too many.
    return h + ps + "TIFFDATA%%Page: 5 5\n";
}

TEST(DscParser, DosEpsHeaderLeadsToThePostScriptPart) {
    const std::string ps =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n%%EndComments\n0 0 moveto\n";
    const Scan s = ScanText(DosEps(ps, 30 + static_cast<std::uint32_t>(ps.size()), 8));
    ASSERT_TRUE(s.parser->dosEps);
    EXPECT_TRUE(s.parser->eps);
    // Section offsets include the binary header, so they can be used on the file as it is.
    EXPECT_EQ(s.parser->comments.begin, 30u);
    EXPECT_EQ(s.parser->PageCount(), 0);  // the TIFF part is not read
}

TEST(DscParser, UnbalancedResourceInPrologIsReported) {
    // The resource is still open when %%EndProlog arrives, which the parser has to notice there.
    const Scan s = ScanText(
        "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%BeginResource: procset x\n"
        "%%EndProlog\n%%Page: 1 1\n");
    EXPECT_TRUE(Has(s.messages, kDscMsgUnbalanced));
}

TEST(DscParser, EpsWithSeveralPagesIsPlainPostScript) {
    // An EPS file describes a single page. With two pages announced and present the eps flag is
    // dropped, and a message says so.
    const Scan s = ScanText(
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%%Pages: 2\n%%EndComments\n"
        "%%Page: 1 1\n%%Page: 2 2\n");
    EXPECT_FALSE(s.parser->eps);
    EXPECT_TRUE(Has(s.messages, kDscMsgEpsManyPages));
}

TEST(DscParser, TextValuesHonourEscapes) {
    std::string_view rest;
    // The escaped parenthesis does not close the text, the inner pair is counted and kept, and the
    // octal escape 101 is 65, the letter A. The rest starts right after the closing parenthesis.
    EXPECT_EQ(DscReadText("(a\\)b (c) \\101)x", &rest), "a)b (c) A");
    EXPECT_EQ(rest, "x");
    EXPECT_EQ(DscReadText("  word next", &rest), "word");
    // A value is cut to 255 characters, and the pointer for the rest may be null.
    EXPECT_EQ(DscReadText(std::string(400, 'w'), nullptr).size(), 255u);
}

// ---- Opening documents ----------------------------------------------------------------

class PsDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is installed globally but belongs to the fixture, so TearDown takes it out
        // before the fixture is destroyed.
        SetMessageSink(&m_sink);
        // Unpacked copies get a folder of their own. The test's input files lie one level higher,
        // so they do not disturb TempFolderEmpty.
        m_settings.tempFolder = m_temp.path() / "tmp";
        std::filesystem::create_directories(m_settings.tempFolder);
    }
    void TearDown() override { SetMessageSink(nullptr); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const auto p = m_temp.path() / name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when its name is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    bool TempFolderEmpty() const { return std::filesystem::is_empty(m_settings.tempFolder); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : m_sink.Messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    orv::test::TempDir m_temp;
    RecordingMessageSink m_sink;
    PsDocumentSettings m_settings;
};

TEST_F(PsDocumentTest, GzipAndBzip2CopiesScanLikeThePlainFileAndLeaveNoCopy) {
    const std::string plain = Write("doc.ps", kThreePages);
    ASSERT_EQ(std::system(("gzip -c " + plain + " > " + plain + ".gz").c_str()), 0);
    ASSERT_EQ(std::system(("bzip2 -c " + plain + " > " + plain + ".bz2").c_str()), 0);
    // Packs the bzip2 file from the line before, so opening it takes two unpacking steps, and no
    // copy from either may stay behind.
    ASSERT_EQ(std::system(("gzip -c " + plain + ".bz2 > " + plain + ".bz2.gz").c_str()), 0);
    const auto reference = OpenPsDocument(plain, m_settings);
    ASSERT_TRUE(reference && reference->parser);
    for (const std::string suffix : {".gz", ".bz2", ".bz2.gz"}) {
        {
            // The document lives in this inner block. Its temporary copy is there while it is open
            // and must be gone when the block ends, which is checked right after it.
            const auto doc = OpenPsDocument(plain + suffix, m_settings);
            ASSERT_TRUE(doc) << suffix;
            ASSERT_TRUE(doc->parser);
            EXPECT_FALSE(doc->tempName.empty());
            EXPECT_EQ(doc->FileName(), doc->tempName);
            EXPECT_EQ(doc->length, kThreePages.size());
            EXPECT_EQ(doc->parser->PageCount(), 3);
            EXPECT_EQ(doc->parser->pages[2].begin, reference->parser->pages[2].begin);
            // The copy may hold a private document, so its owner alone may read and write it.
            EXPECT_EQ(
                std::filesystem::status(doc->tempName).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        EXPECT_TRUE(TempFolderEmpty()) << suffix;
    }
}

TEST_F(PsDocumentTest, TruncatedOrOversizedArchivesFailWithTheirMessage) {
    // The padding takes the unpacked size above 20000 bytes, well past the limit of 1000 set
    // further down.
    const std::string plain = Write("doc.ps", kThreePages + std::string(20000, '%'));
    // The shell reports the status of head, the last command of the pipe, so the cut does not make
    // the command fail.
    ASSERT_EQ(std::system(("gzip -c " + plain + " | head -c 100 > " + plain + ".gz").c_str()), 0);
    ASSERT_EQ(std::system(("bzip2 -c " + plain + " | head -c 100 > " + plain + ".bz2").c_str()), 0);
    EXPECT_FALSE(OpenPsDocument(plain + ".gz", m_settings));
    EXPECT_FALSE(OpenPsDocument(plain + ".bz2", m_settings));
    ASSERT_EQ(std::system(("gzip -c " + plain + " > " + plain + ".gz").c_str()), 0);
    // Lowered after the two truncated files, so those fail because of their damage. The intact
    // archive now fails because of its size, with the same message as a damaged one.
    m_settings.maxUnpackedBytes = 1000;
    EXPECT_FALSE(OpenPsDocument(plain + ".gz", m_settings));
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Failed to gunzip file", "Failed to uncompress bzip2 file",
                                        "Failed to gunzip file"}));
    // A failed opening has to remove its partly written copy as well.
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(PsDocumentTest, DosEpsHeaderPointingPastTheFileFails) {
    const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n%%EndComments\n";
    // Eight bytes from the end of the PostScript are really in the file, so this opens silently;
    // 5000 bytes are not.
    EXPECT_TRUE(OpenPsDocument(Write("good.eps", DosEps(ps, 30 + ps.size(), 8)), m_settings));
    EXPECT_FALSE(OpenPsDocument(Write("bad.eps", DosEps(ps, 30 + ps.size(), 5000)), m_settings));
    EXPECT_EQ(Texts(), std::vector<std::string>{"DOS EPS header is bad.  Ignoring DSC comments."});
}

TEST_F(PsDocumentTest, BadEpsBoxWarnsAndOpens) {
    const auto doc = OpenPsDocument(
        Write("bad.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 50 50\n"), m_settings);
    EXPECT_TRUE(doc);
    EXPECT_EQ(Texts(), std::vector<std::string>{"EPS BAD BOX"});
    // Without a box at all the file is plain PostScript and nothing is said.
    m_sink.Clear();
    EXPECT_TRUE(OpenPsDocument(Write("nobox.eps", "%!PS-Adobe-3.0 EPSF-3.0\n"), m_settings));
    EXPECT_TRUE(Texts().empty());
}

TEST_F(PsDocumentTest, PdfHasNoParserAndPclAsksFirst) {
    const auto pdf = OpenPsDocument(Write("a.pdf", "%PDF-1.4\n"), m_settings);
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->pdf);
    EXPECT_FALSE(pdf->parser);
    // The literal is split after the escape character because E is a hexadecimal digit and would
    // otherwise be taken into the \x escape. Without a queued answer the question is not answered
    // with yes, and the file is refused.
    EXPECT_FALSE(OpenPsDocument(Write("a.pcl",
                                      "\x1b"
                                      "E\x1b&l0O"),
                                m_settings));
    // The answer has to be queued before the call that asks the question.
    m_sink.QueueAnswer(IDYES);
    EXPECT_TRUE(OpenPsDocument(Write("b.pcl",
                                     "\x1b"
                                     "E\x1b&l0O"),
                               m_settings));
    EXPECT_FALSE(OpenPsDocument((m_temp.path() / "missing.ps").string(), m_settings));
    // Searching backwards from position 0 can match nowhere but at the start, so this tests how
    // the message begins.
    EXPECT_EQ(Texts().back().rfind("File '", 0), 0u);
}

TEST_F(PsDocumentTest, ShortPostScriptHasNoParser) {
    const auto doc = OpenPsDocument(Write("a.ps", "%!\nshowpage\n"), m_settings);
    ASSERT_TRUE(doc);
    // Without the Adobe line there is no structure to read, yet the document itself opens; callers
    // must expect a null parser.
    EXPECT_FALSE(doc->parser);
}

}  // namespace
}  // namespace orv::ps
