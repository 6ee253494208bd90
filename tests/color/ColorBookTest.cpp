/*
 * Feeds the colour book and swatch readers byte vectors and small files, then checks what they
 * keep from good input and that malformed input leaves them empty. Good data comes from the byte
 * builders or from fixture files; bad data comes from changed signature, length and count bytes
 * and from cutting good data short at each length. The two tests of malformed data load something
 * good first, so that leftovers would show. Tests that depend on the program folder share a
 * fixture that points it at a temporary folder and clears it afterwards.
 */
#include "color/ColorBook.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "BookBytes.h"
#include "ColorTestSupport.h"
#include "platform/File.h"
#include "platform/Paths.h"

namespace {

using orv::test::BookColor;
using orv::test::MakeBook;
using orv::test::MakeSwatches;
using orv::test::TempDir;

// Seven Lab colours whose names cover the cases of '=': one after a key, none at all, an empty
// name, two in one name, and one at the very start.
std::vector<std::uint8_t> LabBook() {
    return MakeBook(u"$$$/colorbook/HKSE/title=HKS E", u"$$$/colorbook/HKSE/prefix=HKS ",
                    u"$$$/colorbook/HKSE/postfix= E", u"$$$/colorbook/HKSE/description=", 5,
                    kBookSpaceLab,
                    {{u"$$$/acb/HKS/Yellow012=Yellow 012", {240, 130, 200}},
                     {u"185", {120, 200, 170}},
                     {u"", {0, 128, 128}},
                     {u"\u0141odz \u00e9t\u00e9", {1, 2, 3}},
                     {u"a=b=c", {4, 5, 6}},
                     {u"=lead", {7, 8, 9}},
                     {u"x", {10, 11, 12}}});
}

TEST(ColorBookTest, ReadsStringsNamesAndComponents) {
    CColorBook book;
    ASSERT_EQ(book.ReadMemory(LabBook(), true), 7);
    EXPECT_EQ(book.GetTitle(), "HKS E");
    EXPECT_EQ(book.GetPrefix(), "HKS ");
    EXPECT_EQ(book.GetPostfix(), " E");
    EXPECT_EQ(book.GetDescription(), "");
    EXPECT_EQ(book.GetColorCount(), 7);
    EXPECT_EQ(book.GetPageSize(), 5);
    // Only full pages are counted: seven colours at five a page give 7 / 5 = 1.
    EXPECT_EQ(book.GetPageCount(), 1);
    EXPECT_EQ(book.GetColorSpace(), kBookSpaceLab);
    const auto& colors = book.GetColors();
    ASSERT_EQ(colors.size(), 7u);
    // Resource books keep the text after the first '='.
    EXPECT_EQ(colors[0].name, "Yellow 012");
    EXPECT_EQ(colors[1].name, "185");
    EXPECT_EQ(colors[2].name, "");
    // Units above 255 keep their low byte (U+0141 becomes 'A'); the rest is Latin-1.
    EXPECT_EQ(colors[3].name, "Aodz \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(colors[4].name, "b=c");
    EXPECT_EQ(colors[5].name, "lead");
    EXPECT_EQ(colors[0].components[0], 240);
    EXPECT_EQ(colors[0].components[2], 200);
    // A Lab record carries three component bytes, so the fourth component stays 0.
    EXPECT_EQ(colors[0].components[3], 0);
    EXPECT_EQ(colors[6].components[1], 11);

    // Files keep names whole.
    ASSERT_EQ(book.ReadMemory(LabBook(), false), 7);
    EXPECT_EQ(book.GetColors()[0].name, "$$$/acb/HKS/Yellow012=Yellow 012");
    EXPECT_EQ(book.GetColors()[4].name, "a=b=c");
}

TEST(ColorBookTest, BookStringsNeedAKeyBeforeTheirValue) {
    // Book strings are stricter than colour names. Text without '=' or with '=' in first place is
    // dropped here, while the colour names "185" and "=lead" are kept as "185" and "lead".
    struct Case {
        std::u16string text;
        std::string kept;
    } cases[] = {
        {u"$$$/colorbook/DIC/postfix=", ""},
        {u"no equals sign", ""},
        {u"=starts with it", ""},
        {u"k=v=w", "v=w"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        CColorBook book;
        ASSERT_EQ(book.ReadMemory(MakeBook(c.text, u"", u"", u"", 1, 0, {{u"n", {1, 2, 3}}}), true),
                  1);
        EXPECT_EQ(book.GetTitle(), c.kept);
    }
}

TEST(ColorBookTest, CmykBooksCarryFourBytesAndPagesDivideTheCount) {
    std::vector<BookColor> colors;
    for (int i = 0; i < 98; ++i) {
        colors.push_back({u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)),
                          {255u - i, 0, 10, static_cast<unsigned>(i)}});
    }
    CColorBook book;
    ASSERT_EQ(
        book.ReadMemory(MakeBook(u"t=T", u"p=P", u"q=", u"d=D", 5, kBookSpaceCmyk, colors), true),
        98);
    // 98 / 5 rounds down to 19, so the last three colours lie beyond the counted pages.
    EXPECT_EQ(book.GetPageCount(), 19);
    EXPECT_EQ(book.GetColors()[97].components[0], 255 - 97);
    EXPECT_EQ(book.GetColors()[97].components[3], 97);

    // Other colour spaces carry no component bytes.
    ASSERT_EQ(book.ReadMemory(MakeBook(u"", u"", u"", u"", 2, 5, {{u"a", {}}, {u"b", {}}}), true),
              2);
    EXPECT_EQ(book.GetColors()[1].name, "b");
    EXPECT_EQ(book.GetColors()[1].components[0], 0);
}

TEST(ColorBookTest, HostileBooksAreRefusedAndLeaveTheBookEmpty) {
    const auto good = LabBook();
    auto badSignature = good;
    badSignature[3] = 'X';
    std::vector<std::vector<std::uint8_t>> hostile = {
        badSignature,
        MakeBook(u"t=T", u"", u"", u"", 0, kBookSpaceLab, {{u"a", {1, 2, 3}}}),  // page size 0
        MakeBook(u"t=T", u"", u"", u"", 5, kBookSpaceLab, {{u"a", {1, 2, 3}}}, 65535),
        MakeBook(u"t=T", u"", u"", u"", 5, kBookSpaceCmyk, {{u"a", {1, 2, 3}}}),  // short record
        {},
        {'8', 'B', 'C', 'B'},
    };
    // A title that claims more units than the file holds.
    auto longTitle = good;
    // The title length fills bytes 8 to 11, after the 4-byte signature and two 16-bit words. The
    // title has 30 units (0x1E), so its low half becomes 0x7F1E, or 32542 units.
    longTitle[8] = 0x12;   // high bytes of the length are ignored...
    longTitle[10] = 0x7F;  // ...but 0x7Fxx units are far beyond the data
    hostile.push_back(longTitle);
    // Every truncation of a good book.
    for (std::size_t n = 0; n < good.size(); ++n) {
        hostile.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        CColorBook book;
        // A good read comes first, so the checks below prove that the refused read cleared the
        // earlier title and colours.
        ASSERT_EQ(book.ReadMemory(good, true), 7);
        EXPECT_EQ(book.ReadMemory(hostile[i], true), 0) << "case " << i;
        EXPECT_EQ(book.GetColorCount(), 0);
        EXPECT_EQ(book.GetPageCount(), 0);
        EXPECT_TRUE(book.GetColors().empty());
        EXPECT_EQ(book.GetTitle(), "");
    }
}

TEST(ColorBookTest, LengthsUseOnlyTheirLow16Bits) {
    auto book = MakeBook(u"t=T", u"", u"", u"", 1, kBookSpaceRgb, {{u"a", {1, 2, 3}}});
    // Only the top byte of the length changes, so the low half is still 3 and the title "t=T"
    // reads as before.
    book[8] = 0x01;  // title length 0x01000003: read as 3 units
    CColorBook b;
    ASSERT_EQ(b.ReadMemory(book, true), 1);
    EXPECT_EQ(b.GetTitle(), "T");
}

class ColorBookFileTest : public ::testing::Test {
protected:
    TempDir dir;
    // The program folder is global state, so TearDown clears it before the temporary folder is
    // removed and later tests do not inherit a dead path.
    void SetUp() override { orv::SetProgramFolder(dir.path()); }
    void TearDown() override { orv::SetProgramFolder({}); }
};

TEST_F(ColorBookFileTest, TableBooksComeFromTheProgramFolder) {
    EXPECT_EQ(g_colorBookTable.size(), 20u);
    EXPECT_EQ(g_colorBookTable[0].resourceId, 199);
    EXPECT_STREQ(g_colorBookTable[5].text, " 6 HKS E");
    EXPECT_EQ(ColorBookResourcePath(177), dir.path() / "colorbooks" / "177.acb");

    // No books installed: every entry loads as nothing, and a loaded book stays.
    CColorBook book;
    for (const auto& entry : g_colorBookTable) {
        EXPECT_EQ(book.LoadResource(entry.resourceId), 0);
    }
    std::filesystem::create_directories(dir / "colorbooks");
    orv::test::WriteBytes(dir.path() / "colorbooks" / "177.acb", LabBook());
    ASSERT_EQ(book.LoadResource(177), 7);
    EXPECT_EQ(book.GetColors()[0].name, "Yellow 012");
    // Here a missing file leaves the loaded book alone, unlike ReadFile, which empties the book
    // when the file is missing.
    EXPECT_EQ(book.LoadResource(178), 0);
    EXPECT_EQ(book.GetColorCount(), 7);

    // A malformed installed book empties the book.
    orv::test::WriteBytes(dir.path() / "colorbooks" / "178.acb", {'8', 'B', 'C', 'B', 0});
    EXPECT_EQ(book.LoadResource(178), 0);
    EXPECT_EQ(book.GetColorCount(), 0);
}

TEST_F(ColorBookFileTest, FileReaderEmptiesTheBookFirst) {
    const auto path = dir / "hks.acb";
    orv::test::WriteBytes(path, LabBook());
    CColorBook book;
    ASSERT_EQ(book.ReadFile(path), 7);
    EXPECT_EQ(book.GetColors()[0].name, "$$$/acb/HKS/Yellow012=Yellow 012");
    EXPECT_EQ(book.ReadFile(dir / "missing.acb"), 0);
    EXPECT_EQ(book.GetColorCount(), 0);
    EXPECT_EQ(book.ReadFile(dir.path()), 0);  // a folder
}

TEST_F(ColorBookFileTest, BookStringsAreWrittenInTheBookForm) {
    const auto path = dir / "s.bin";
    {
        CFile f(path, CFile::modeCreate | CFile::modeWrite);
        WriteBookString(f, "Ab");
        // Two UTF-8 bytes go in and one unit, 0x00E9, comes out: the stored length counts units of
        // the converted text.
        WriteBookString(f, "\xC3\xA9");
        WriteBookString(f, "");
    }
    const std::string bytes = orv::ReadWholeFile(path);
    // The explicit size is needed because the text contains zero bytes. The 18 bytes are 4 + 4 for
    // "Ab", 4 + 2 for the accented letter and 4 for the empty string's length.
    EXPECT_EQ(bytes, std::string("\0\0\0\2\0A\0b\0\0\0\1\0\xE9\0\0\0\0", 18));
}

// The fuzz targets' seed files double as fixtures of the file readers.
TEST(ColorBookFixtureTest, SeedFilesReadAndTheirTruncationsAreRefused) {
    const std::filesystem::path fuzz = std::filesystem::path(ORV_TEST_FIXTURES) / "fuzz";
    struct Case {
        const char* file;
        int count;
        bool book;
    } cases[] = {{"colorbook/lab.acb", 4, true},
                 {"colorbook/cmyk.acb", 12, true},
                 {"colorbook/rgb.acb", 2, true},
                 {"colorswatches/mixed.aco", 3, false},
                 {"colorswatches/cmyk.aco", 8, false}};
    for (const Case& c : cases) {
        const std::string bytes = orv::ReadWholeFile(fuzz / c.file);
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        CColorBook book;
        CColorSwatches swatches;
        // One lambda covers both readers so that the truncation loop below serves books and
        // swatches alike.
        auto read = [&](std::span<const std::uint8_t> d) {
            return c.book ? book.ReadMemory(d, true) : swatches.ReadMemory(d);
        };
        EXPECT_EQ(c.book ? book.ReadFile(fuzz / c.file) : swatches.ReadFile(fuzz / c.file), c.count)
            << c.file;
        for (std::size_t n = 0; n < data.size(); ++n) {
            // Any cut must give 0 rather than the colours read so far; a partial result counts as
            // a failure.
            ASSERT_EQ(read(std::span(data).first(n)), 0) << c.file << " cut at " << n;
        }
    }
}

TEST(ColorSwatchesTest, ReadsVersion2Swatches) {
    CColorSwatches swatches;
    const auto file = MakeSwatches({
        {2, {0x1234, 0xFF00, 0x00FF, 0x8000}, u"Process"},
        {7, {5000, 0xFF38, 300, 0}, u"Lab \u0141"},
        {0, {0xFFFF, 0, 0, 0}, u""},
    });
    ASSERT_EQ(swatches.ReadMemory(file), 3);
    const auto& e = swatches.GetEntries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "Process");
    EXPECT_EQ(e[0].colorSpace, 2);
    // Of each 16-bit CMYK word only the high byte is kept: 0x1234 gives 0x12 and 0x00FF gives 0.
    EXPECT_EQ(e[0].cmyk[0], 0x12);
    EXPECT_EQ(e[0].cmyk[1], 0xFF);
    EXPECT_EQ(e[0].cmyk[2], 0x00);
    EXPECT_EQ(e[0].cmyk[3], 0x80);
    EXPECT_EQ(e[1].name, "Lab A");
    EXPECT_EQ(e[1].lab[0], 5000);
    // Lab words are kept whole and unsigned, so 0xFF38 stays 65336 and is not turned into a
    // negative number. The CMYK fields of such an entry remain 0.
    EXPECT_EQ(e[1].lab[1], 0xFF38);
    EXPECT_EQ(e[1].lab[2], 300);
    EXPECT_EQ(e[1].cmyk[0], 0);
    EXPECT_EQ(e[2].colorSpace, 0);
    EXPECT_EQ(e[2].name, "");
    // The swatch has 0xFFFF as its first word, yet with colour space 0 nothing is put into the Lab
    // fields.
    EXPECT_EQ(e[2].lab[0], 0);
}

TEST(ColorSwatchesTest, RefusesOtherVersionsAndShortFiles) {
    const auto good = MakeSwatches({{2, {1, 2, 3, 4}, u"One"}, {7, {1, 2, 3, 4}, u"Two"}});
    auto hugeCount = good;
    // The count sits in bytes 2 and 3, so 2 becomes 0xFF02, or 65282 swatches.
    hugeCount[2] = 0xFF;
    auto hugeName = good;
    // Byte 14 follows the 4-byte header and the five words of the first swatch. The low half of
    // the length is still the correct 4, so the refusal shows that swatch names, unlike book
    // strings, use all 32 bits.
    hugeName[14] = 0x7F;  // first name length 0x7F000004
    std::vector<std::vector<std::uint8_t>> hostile = {
        MakeSwatches({{2, {1, 2, 3, 4}, u"One"}}, 1), hugeCount, hugeName, {}, {0, 2}};
    for (std::size_t n = 0; n < good.size(); ++n) {
        hostile.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        CColorSwatches swatches;
        ASSERT_EQ(swatches.ReadMemory(good), 2);
        EXPECT_EQ(swatches.ReadMemory(hostile[i]), 0) << "case " << i;
        EXPECT_EQ(swatches.GetCount(), 0);
        EXPECT_TRUE(swatches.GetEntries().empty());
    }

    TempDir dir;
    orv::test::WriteBytes(dir / "s.aco", good);
    CColorSwatches swatches;
    EXPECT_EQ(swatches.ReadFile(dir / "s.aco"), 2);
    EXPECT_EQ(swatches.GetEntries()[1].name, "Two");
    // A missing file empties the swatches as well, so the two read just before are gone.
    EXPECT_EQ(swatches.ReadFile(dir / "missing.aco"), 0);
    EXPECT_EQ(swatches.GetCount(), 0);
}

}  // namespace
