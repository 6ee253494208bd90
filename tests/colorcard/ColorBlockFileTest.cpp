// The colour block information reader and the card page generator, judged
// on the files it writes by tiffinfo and by the image codec reading them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "colorcard/ColorBlockFile.h"
#include "colorcard/ColorCardTestSupport.h"
#include "core/draw/Font.h"
#include "core/draw/TextRaster.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using orv::test::TempDir;

namespace {

// The odd spelling is part of the format: a file whose first line differs makes the reader ask
// before it goes on, so do not correct it.
const std::string kHead = "DAZEZEDE COLOR BLOCK INFOMATION FILE\n";

// Reads a file's pages without drawing them.
std::vector<ColorBlockPage> ReadPages(const std::string& text,
                                      ColorBlockOptions* options = nullptr) {
    // The folder lasts until the function returns, which is long enough because Load hands over
    // the pages while it runs.
    TempDir dir;
    orv::test::WriteText(dir / "card.cci", text);
    CColorBlockFile file;
    std::vector<ColorBlockPage> pages;
    // The pages are copied out here, since the reader object ends with this function.
    file.m_pageReader = [&](const ColorBlockPage& page) { pages.push_back(page); };
    file.Load(dir / "card.cci");
    if (options != nullptr) {
        *options = file.m_options;
    }
    return pages;
}

// Builds one page section. The number is fixed at 1, an empty title leaves the title key out
// altogether, and `values` must end with a line end because the closing tag follows it directly.
std::string Page(int rows, int columns, const std::string& title, const std::string& values) {
    std::string t = "[PAGE] 1\n";
    if (!title.empty()) {
        t += "STRPAGETITLE " + title + "\n";
    }
    return t + "NROW " + std::to_string(rows) + "\nNCOL " + std::to_string(columns) + "\n" +
           values + "[/PAGE]\n";
}

}  // namespace

TEST(ColorBlockReader, EdgeCasesOfTheFormat) {
    const std::string options = "[OPTION]\nNINKCOUNT=4\n[/OPTION]\n";
    // One input text with the check for its outcome. Each check gets both the pages and the
    // options, and leaves out the name of the one it does not use.
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const std::vector<ColorBlockPage>&, const ColorBlockOptions&)> check;
    };
    const std::vector<Case> cases = {
        {"no [OPTION]: the line after the signature is skipped with its page",
         kHead + "[PAGE] 1\nNROW 1\nNCOL 1\nVALUE 1 1 1 2 3 4 A\n[/PAGE]\n" + Page(1, 1, "T", ""),
         [](const auto& pages, const auto& o) {
             ASSERT_EQ(pages.size(), 1u);
             EXPECT_EQ(pages[0].title, "T");
             // Nothing in the file set these, so they are the defaults: four inks at 300 dpi.
             EXPECT_EQ(o.inkCount, 4);
             EXPECT_EQ(o.dpi, 300);
         }},
        {"[/PAGE] as the last line without a line end closes the page",
         kHead + options + "[PAGE] 3\nNROW 1\nNCOL 2\n[/PAGE]",
         [](const auto& pages, const auto&) {
             ASSERT_EQ(pages.size(), 1u);
             // The number comes from the page header, not from the page's position in the file.
             EXPECT_EQ(pages[0].number, 3);
         }},
        {"a page cut off by the end of the file is dropped",
         kHead + options + Page(1, 1, "A", "") + "[PAGE] 2\nNROW 1\nNCOL 1\n",
         [](const auto& pages, const auto&) { EXPECT_EQ(pages.size(), 1u); }},
        {"separators in a title become blanks and the line is upper-cased",
         kHead + options + Page(1, 1, "Red_Page=1 ; comment", ""),
         [](const auto& pages, const auto&) {
             ASSERT_EQ(pages.size(), 1u);
             // The underscore and the equals sign turn into blanks, and the text from the
             // semicolon on is dropped as a comment.
             EXPECT_EQ(pages[0].title, "RED PAGE 1");
         }},
        {"NVERSION 1 before NINKSORT adds 1 to every ink",
         kHead + "[OPTION]\nNVERSION 1\nNINKSORT 0 1 2 3\n[/OPTION]\n",
         [](const auto&, const auto& o) {
             // Only the first four entries are compared, as the file lists four: 0 1 2 3 becomes 1
             // 2 3 4.
             EXPECT_EQ(std::vector<int>(o.inkSort.begin(), o.inkSort.begin() + 4),
                       (std::vector<int>{1, 2, 3, 4}));
         }},
        {"NINKSORT before NVERSION 1 stays as written",
         kHead + "[OPTION]\nNINKSORT=0 1 2 3\nNVERSION=1\n[/OPTION]\n",
         [](const auto&, const auto& o) {
             // The same two keys in the other order: the shift depends on the version known when
             // NINKSORT is read, so a later NVERSION does not change the list.
             EXPECT_EQ(std::vector<int>(o.inkSort.begin(), o.inkSort.begin() + 4),
                       (std::vector<int>{0, 1, 2, 3}));
         }},
        {"font keys of a version 2 file are ignored",
         kHead + "[OPTION]\nNVERSION 2\nNCBFONTINK 40\nSTRCBFONTNAME \"Courier\"\n[/OPTION]\n",
         [](const auto&, const auto& o) {
             // 70 and Arial Narrow are the defaults, which shows that neither key got through.
             EXPECT_EQ(o.fontInk, 70);
             EXPECT_EQ(o.fontName, "Arial Narrow");
         }},
        {"font keys of a version 3 file are taken, quotes removed",
         kHead + "[OPTION]\nNVERSION 3\nNCBFONTINK 40\nSTRCBFONTNAME \"Courier\"\n[/OPTION]\n",
         [](const auto&, const auto& o) {
             EXPECT_EQ(o.fontInk, 40);
             // The name comes out in capitals because the whole line is upper-cased before its
             // value is taken.
             EXPECT_EQ(o.fontName, "COURIER");
         }},
        {"VALUE lines outside the grid or short are ignored; a later one replaces",
         kHead + options +
             Page(2, 2, "V",
                  "VALUE 0 1 1 1 1 1 ZERO\nVALUE 3 1 1 1 1 1 OUT\nVALUE 1 3 1 1 1 1 OUT\n"
                  "VALUE 1 1 5 5 5 SHORT\nVALUE 2 2 10 20 30 40 OLD\nVALUE 2 2 11 21 31 141 NEW\n"),
         [](const auto& pages, const auto&) {
             ASSERT_EQ(pages.size(), 1u);
             const auto& cells = pages[0].cells;
             // Cells are stored row by row, so row r, column c of this 2 by 2 grid is at (r - 1) *
             // 2 + (c - 1), and row 2, column 2 is index 3.
             ASSERT_EQ(cells.size(), 4u);
             // The only line for row 1, column 1 inside the grid carries three ink values instead
             // of four, so the cell stays empty.
             EXPECT_TRUE(cells[0].values.empty());
             EXPECT_TRUE(cells[1].values.empty());
             EXPECT_TRUE(cells[2].values.empty());
             EXPECT_EQ(cells[3].name, "NEW");
             // Ink values are percent: above 100 is clamped.
             EXPECT_EQ(cells[3].values, (std::vector<std::int16_t>{11, 21, 31, 100}));
         }},
        {"unknown keys and one-token lines are ignored",
         kHead + "[OPTION]\nNFOO 3\nNDPI\nNDPI=150\n[/OPTION]\n",
         [](const auto&, const auto& o) { EXPECT_EQ(o.dpi, 150); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColorBlockOptions o;
        const auto pages = ReadPages(c.text, &o);
        c.check(pages, o);
    }
}

// Ink counts of 0 and 21 are refused, and so is ink number 256. In the last case version 1 adds 1
// to every ink, which for 2147483647 would overflow an int, so the range has to be checked before
// the addition.
TEST(ColorBlockReader, RefusesInkCountsAndInkNumbersTheRecordCannotHold) {
    for (const std::string& option :
         {std::string("NINKCOUNT 21"), std::string("NINKCOUNT 0"),
          std::string("NINKCOUNT 4\nNINKSORT 1 2 3 256"),
          std::string("NVERSION 1\nNINKCOUNT 4\nNINKSORT 0 1 2 2147483647")}) {
        SCOPED_TRACE(option);
        orv::RecordingMessageSink sink;
        orv::ScopedMessageSink scoped(&sink);
        const auto pages =
            ReadPages(kHead + "[OPTION]\n" + option + "\n[/OPTION]\n" + Page(1, 1, "A", ""));
        // The page after the bad option is well formed, yet it is not delivered: a refused option
        // ends the whole load.
        EXPECT_TRUE(pages.empty());
        ASSERT_EQ(sink.Messages().size(), 1u);
        // The single message has to name the file, so that the user knows which card was refused.
        EXPECT_NE(sink.Messages()[0].text.find("card.cci"), std::string::npos);
    }
}

TEST(ColorBlockReader, AWrongSignatureAsksAndNoEndsTheLoad) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    // No answer is queued here, and the load ends without a page, just as after a No.
    EXPECT_TRUE(ReadPages("SOME OTHER FILE\n[OPTION]\n[/OPTION]\n" + Page(1, 1, "A", "")).empty());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(sink.Messages()[0].text.find("May be a invalidate information file!"),
              std::string::npos);
    // The answer must be queued before the load, because the question is put and answered inside
    // it. After Yes the same text gives its page.
    sink.QueueAnswer(IDYES);
    EXPECT_EQ(ReadPages("SOME OTHER FILE\n[OPTION]\n[/OPTION]\n" + Page(1, 1, "A", "")).size(), 1u);
}

TEST(ColorBlockReader, AnUnopenableFileIsNamed) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    CColorBlockFile file;
    file.Load("/nonexistent/folder/x.cci");
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(sink.Messages()[0].text.find("Open File Fail!"), std::string::npos);
    EXPECT_NE(sink.Messages()[0].text.find("x.cci"), std::string::npos);
    EXPECT_TRUE(file.m_generatedPages.empty());
}

// A band takes 254 / columns whole rows, and the last band takes what is left. For 17 columns that
// is 14 rows, so 15 rows give 14 and 1. An empty result means that the page cannot be cut.
TEST(ColorBlockBands, CutsRowsSoABandHoldsAtMost254Patches) {
    EXPECT_EQ(ColorBlockBands(2, 127), (std::vector<int>{2}));
    EXPECT_EQ(ColorBlockBands(15, 17), (std::vector<int>{14, 1}));
    EXPECT_EQ(ColorBlockBands(1, 254), (std::vector<int>{1}));
    // 254 / 255 is 0: not even one row fits into a band.
    EXPECT_TRUE(ColorBlockBands(1, 255).empty());
    EXPECT_TRUE(ColorBlockBands(0, 3).empty());
    // 25400 rows of one patch make exactly 100 bands, and one more row would need a 101st, which
    // is refused.
    EXPECT_EQ(ColorBlockBands(25400, 1).size(), 100u);
    EXPECT_TRUE(ColorBlockBands(25401, 1).empty());
    // Sizes whose product or band count an int cannot hold are refused, not wrapped.
    EXPECT_TRUE(ColorBlockBands(2147483647, 17).empty());
    EXPECT_TRUE(ColorBlockBands(2147483647, 1).empty());
    // 1073741824 * 4 is 2 to the power of 32, which in 32 bits would wrap to 0 and look like a
    // tiny page.
    EXPECT_TRUE(ColorBlockBands(1073741824, 4).empty());
}

// ---- Generation
// -----------------------------------------------------------------------------------

namespace {

// What one load produced, copied out so that it outlives the reader and the message sink.
struct Generated {
    std::vector<std::string> pages;
    std::vector<orv::RecordingMessageSink::Message> messages;
};

// Writes the text as a card file, loads it and thereby generates its pages. The caller owns the
// folder and must keep it while it still looks at the page files.
Generated Generate(const TempDir& dir, const std::string& text,
                   const std::string& name = "card.cci") {
    orv::test::WriteText(dir / name, text);
    orv::RecordingMessageSink sink;
    // The sink has to be in place before Load, or messages of the load would not be recorded.
    orv::ScopedMessageSink scoped(&sink);
    CColorBlockFile file;
    file.Load(dir / name);
    return {file.m_generatedPages, sink.Messages()};
}

// tiffinfo's report without the thumbnail's bytes.
std::string Info(const std::string& file) {
    // Runs through a shell and needs tiffinfo on the machine. Its error output is merged in, so a
    // failure shows up in the text that the checks search.
    return orv::test::Run("tiffinfo " + orv::test::Quote(file) + " 2>&1 | grep -v 'Tag 40001'");
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Gives every patch a recipe that tells its place: the first ink is the row, the second the
// column. The remainder by 101 keeps the row's amount within 0 to 100 percent, while columns above
// 100 rely on the reader's clamp.
std::string Values(int rows, int columns) {
    std::string v;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            v += "VALUE " + std::to_string(r) + " " + std::to_string(c) + " " +
                 std::to_string(r % 101) + " " + std::to_string(c) + " 0 0 P\n";
        }
    }
    return v;
}

}  // namespace

TEST(ColorBlockGenerator, A254PatchPageIsOneFileNamedAfterItsTitle) {
    TempDir dir;
    const Generated g =
        Generate(dir, kHead + "[OPTION]\n[/OPTION]\n" + Page(2, 127, "Wide", Values(2, 127)));
    ASSERT_EQ(g.pages.size(), 1u);
    // The folder is named after the card file without its extension. 2 * 127 patches fit into one
    // band, so the name gets no band numbers.
    EXPECT_EQ(g.pages[0], (dir / "card" / "WIDE.xjs").string());
    const std::string info = Info(g.pages[0]);
    // The left margin 59, 127 pitches of 295 + 24 = 319, less the gap after the last patch, plus
    // the right margin of 24, make 40572 pixels.
    EXPECT_TRUE(Has(info, "Image Width: " + std::to_string(59 + 127 * 319 - 24 + 24)));
}

TEST(ColorBlockGenerator, A15By17PageIsCutIntoTwoJoiningBands) {
    TempDir dir;
    // 15 * 17 is 255 patches, one more than a band can take. The inks are listed backwards so that
    // a mix-up of list order and ink order shows in the recipes read back below.
    const Generated g =
        Generate(dir, kHead + "[OPTION]\nNINKCOUNT 4\nNINKSORT 4 3 2 1\n[/OPTION]\n" +
                          Page(15, 17, "TITLE", Values(15, 17)));
    ASSERT_EQ(g.pages.size(), 2u) << (g.messages.empty() ? "" : g.messages[0].text);
    EXPECT_EQ(g.pages[0], (dir / "card" / "TITLE_1_2.xjs").string());
    EXPECT_EQ(g.pages[1], (dir / "card" / "TITLE_2_2.xjs").string());
    // 300 dpi: patches 295 x 177, gaps 24, left margin 59, other margins 24.
    const ColorBlockGeometry geometry = ComputeColorBlockGeometry(ColorBlockOptions{});
    EXPECT_EQ(geometry.blockWidth, 295);
    EXPECT_EQ(geometry.blockHeight, 177);
    EXPECT_EQ(geometry.gapX, 24);
    EXPECT_EQ(geometry.marginLeft, 59);
    EXPECT_EQ(geometry.marginBottom, 24);
    CBufferedTextRaster raster;
    const CFont title("Arial Narrow", -geometry.titleEm);
    const CFont label("ARIAL NARROW", -geometry.labelEm);
    // Text heights depend on the font found on the machine, so they are measured with the same
    // sizes that the generator uses instead of being written down as numbers.
    const int th = raster.MeasureText("TITLE", &title, 0).cy;
    const int lh = raster.MeasureText("P", &label, 295).cy;
    ASSERT_GT(th, 0);
    ASSERT_GT(lh, 0);
    const std::string first = Info(g.pages[0]);
    const std::string second = Info(g.pages[1]);
    // Picks the number after the 14 characters of the label. Without the label it gives -1, which
    // fails the checks below.
    const auto length = [](const std::string& info) {
        const std::size_t at = info.find("Image Length: ");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 14);
    };
    // 59 + 17 * 319 = 5482. The blank at the end keeps a longer number that begins with these
    // digits from matching.
    EXPECT_TRUE(Has(first, "Image Width: 5482 "));
    EXPECT_TRUE(Has(second, "Image Width: 5482 "));
    // The last band is one row pitch (its missing gap is the bottom margin);
    // the first adds the top margin, the title and its gap to 14 of them.
    const int py = length(second);
    // A row pitch is at least the patch, a gap, one label line and another gap.
    EXPECT_GE(py, 177 + 24 + lh + 24);
    EXPECT_EQ(length(first), 24 + th + 24 + 14 * py);
    for (const std::string& info : {first, second}) {
        EXPECT_TRUE(Has(info, "Resolution: 300, 300 pixels/inch"));
        EXPECT_TRUE(Has(info, "palette color"));
        for (const char* tag : {"40013", "40014", "40016: 2", "40017: 0"}) {
            EXPECT_TRUE(Has(info, std::string("Tag ") + tag)) << tag;
        }
    }
    // The attribute block behind the thumbnail is the marked one.
    {
        std::ifstream in(g.pages[0], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The length is given explicitly so that exactly these four bytes are searched for. The
        // next check counts its offset from where they are found.
        const std::size_t trailer = bytes.find(std::string("\x34\x12\x65\x87", 4));
        ASSERT_NE(trailer, std::string::npos);
        EXPECT_EQ(bytes.substr(trailer + 20 + 192, 3), std::string("ne\0", 3));
    }
    // The codec reads the recipes back: the ink list sorted, each patch its row's cyan.
    CImageFile codec;
    CTiledImage image;
    codec.LoadImage(g.pages[0], image, nullptr, 0);
    EXPECT_EQ(codec.m_card.kind, 2);
    // Element 0 is the number of inks, and the inks follow from element 1 in rising order,
    // although the card lists them as 4 3 2 1.
    EXPECT_EQ(codec.m_card.inkList[0], 4);
    EXPECT_EQ(codec.m_card.inkList[1], 1);
    EXPECT_EQ(codec.m_card.inkList[4], 4);
    // Patch 17 is row 2, column 1: inks 4,3,2,1 carry 2,1,0,0, so ink 1 is 0 and ink 4 is 2.
    EXPECT_EQ(codec.m_card.Amount(17, 0), 0);
    EXPECT_EQ(codec.m_card.Amount(17, 3), 2);
    // The text record: 70 % of the fourth ink; the paper none.
    EXPECT_EQ(codec.m_card.Amount(254, 3), 70);
    EXPECT_EQ(codec.m_card.Amount(255, 3), 0);
    int value = -1;
    // A point 10 pixels inside the patch at row 2, column 2: one column pitch right of the margin,
    // and one row pitch below the title and its gap.
    image.GetPixelValue(59 + 319 + 10, 24 + th + 24 + py + 10, value);
    // Patches are numbered from 0 along the rows, so row 2, column 2 is 1 * 17 + 1 = 18.
    EXPECT_EQ(value, 18);
}

TEST(ColorBlockGenerator, OneLineLabelsAreCutAtTheWidthOfCMYKBR) {
    TempDir dir;
    // With automatic new lines off, twenty wide letters cannot wrap and must be cut to stay in the
    // label box.
    const std::string text = kHead + "[OPTION]\nBAUTONEWLINE 0\n[/OPTION]\n" +
                             Page(1, 1, "Cut", "VALUE 1 1 0 0 0 100 MMMMMMMMMMMMMMMMMMMM\n");
    const Generated g = Generate(dir, text);
    ASSERT_EQ(g.pages.size(), 1u);
    CTiledImage image;
    CImageFile codec;
    codec.LoadImage(g.pages[0], image, nullptr, 0);
    const ColorBlockGeometry geometry = ComputeColorBlockGeometry(ColorBlockOptions{});
    CBufferedTextRaster raster;
    const CFont label("Arial Narrow", -geometry.labelEm);
    // The width of this sample text is the limit that the label is held to.
    const int lw = raster.MeasureText("CMYKBR", &label, 0).cx;
    // Text pixels (254) lie left of the box's right edge and reach close to it.
    int rightmost = -1;
    for (int y = 0; y < image.m_nHeight; ++y) {
        for (int x = 0; x < image.m_nWidth; ++x) {
            int v = 0;
            image.GetPixelValue(x, y, v);
            // 254 is the pixel value of text. Rows down to 24 + 30 + 177 = 231 are left out so
            // that the title at the top of the page does not count as part of the label.
            if (v == 254 && y > 24 + 30 + 177) {
                rightmost = std::max(rightmost, x);
            }
        }
    }
    EXPECT_LT(rightmost, 59 + lw);
    // The upper bound alone would also hold for a page without a label, where `rightmost` stays
    // -1, so this lower bound proves that text was drawn.
    EXPECT_GT(rightmost, 59 + lw / 2);
}

TEST(ColorBlockGenerator, APageCarriesItsResolutionAndStaysInTheFolder) {
    TempDir dir;
    const Generated g =
        Generate(dir, kHead + "[OPTION]\nNDPI 150\n[/OPTION]\n" + Page(1, 2, "../x", Values(1, 2)) +
                          Page(1, 1, "", Values(1, 1)));
    ASSERT_EQ(g.pages.size(), 2u);
    EXPECT_EQ(fs::path(g.pages[0]).parent_path(), dir / "card");
    // The title would lead out of the card's folder if it were used as a path. The file name keeps
    // no separator and no leading dots.
    EXPECT_EQ(fs::path(g.pages[0]).filename(), "_X.xjs");
    // A page without a title is named after its page number.
    EXPECT_EQ(fs::path(g.pages[1]).filename(), "PAGE 1.xjs");
    const std::string info = Info(g.pages[0]);
    EXPECT_TRUE(Has(info, "Resolution: 150, 150 pixels/inch"));
    EXPECT_FALSE(fs::exists(dir / "x.xjs"));
}

TEST(ColorBlockGenerator, PagesWithoutAGridAreReportedAndSkipped) {
    TempDir dir;
    // Page 7 has rows but no column count, so it has no grid. The page after it must still be
    // generated.
    const Generated g = Generate(dir, kHead + "[OPTION]\n[/OPTION]\n[PAGE] 7\nNROW 2\n[/PAGE]\n" +
                                          Page(1, 1, "Good", Values(1, 1)));
    EXPECT_EQ(g.pages.size(), 1u);
    ASSERT_EQ(g.messages.size(), 1u);
    // The page has no title, so the message identifies it by the number in its header.
    EXPECT_TRUE(Has(g.messages[0].text, "page 7")) << g.messages[0].text;
}
