/*
 * Writes small ink definition texts to a temporary folder, loads them through CInkDefine and
 * checks the return value, the messages shown and the tables left behind. No CInkDefine is shared
 * between tests. The fixture supplies the folder and a message sink, and that sink keeps adding up
 * messages over the loads of one test until it is cleared. The last two tests read files from disk
 * instead of texts built here.
 */
#include "halftone/InkDefine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Messages.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// Twelve raw bytes, so the tests do not depend on how this source file is encoded. TitleLine uses
// the first ten as an incomplete title.
const std::string kTitle = "\xC4\xAB\xCB\xAE\xB6\xA8\xD2\xE5\xCE\xC4\xBC\xFE";
const char kMessage[] = "Invalidate InkDefinition file!";

class InkDefineTest : public ::testing::Test {
protected:
    // Loads the text as an ink definition file; the messages shown are kept.
    int LoadText(CInkDefine& ink, const std::string& text) {
        const auto path = m_dir / "InkDefine.dat";
        // Binary mode keeps "\r\n" and "\n" apart as the cases wrote them. The temporary stream
        // closes at the end of this statement, so the text is on disk before Load opens it.
        std::ofstream(path, std::ios::binary) << text;
        return ink.Load(path);
    }
    int Messages() const { return static_cast<int>(m_sink.Messages().size()); }

    orv::test::TempDir m_dir;
    orv::RecordingMessageSink m_sink;
    // Takes the address of m_sink, so it must stay declared after it: members are destroyed in
    // reverse order, and the scope ends while the sink still exists.
    orv::ScopedMessageSink m_scope{&m_sink};
};

// Blank lines may precede the title, and tabs or a directly attached semicolon comment may follow
// it. A space after the title or a comment line before it fails the load.
TEST_F(InkDefineTest, TitleLine) {
    struct Case {
        std::string text;
        int result;
    };
    const Case cases[] = {
        {kTitle + "\r\n[DEFINE]\r\nK 1 1\r\n", 1},
        {kTitle + "\n[DEFINE]\nK 1 1", 1},
        {"\r\n\n" + kTitle + ";comment\n", 1},
        {kTitle + "\t\t\n", 1},
        {kTitle + " \n", 0},
        {kTitle + " ;comment\n", 0},
        {"; comment first\n" + kTitle + "\n", 0},
        {"", 0},
        {"INK DEFINE FILE\n", 0},
        {kTitle.substr(0, 10) + "\n", 0},
    };
    for (const Case& c : cases) {
        m_sink.Clear();
        CInkDefine ink;
        EXPECT_EQ(LoadText(ink, c.text), c.result) << c.text;
        // A failed load shows one message, a good one none. This is an assertion because the
        // checks below index the first message.
        ASSERT_EQ(Messages(), c.result == 1 ? 0 : 1) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(m_sink.Messages()[0].text, kMessage);
            EXPECT_EQ(m_sink.Messages()[0].type, MB_OK);
        }
    }
}

// A missing file and a wrong title must both leave K from the first load in place; C from the
// rejected text must not appear.
TEST_F(InkDefineTest, MissingFileFailsAndKeepsTheTables) {
    CInkDefine ink;
    ASSERT_EQ(LoadText(ink, kTitle + "\n[DEFINE]\nK 1 1\n"), 1);
    EXPECT_EQ(ink.Load(m_dir / "nothing.dat"), 0);
    EXPECT_EQ(LoadText(ink, "wrong title\n[DEFINE]\nC 2 1\n"), 0);
    EXPECT_EQ(Messages(), 2);
    EXPECT_EQ(ink.GetCount(), 1);
    EXPECT_EQ(ink.GetInkId("K"), 1);
    // A good load replaces the tables.
    ASSERT_EQ(LoadText(ink, kTitle + "\n[DEFINE]\nC 2 1\n"), 1);
    // Still 1, because C took the place of K. Appended rows would give 2.
    EXPECT_EQ(ink.GetCount(), 1);
    EXPECT_EQ(ink.GetInkId("K"), -1);
}

// L is scaled to a byte and truncated: 25 * 2.55 = 63.75 gives 63, and 80 gives 204. The a and b
// values are shifted by 128, so -20 becomes 108 and 127 becomes 255.
TEST_F(InkDefineTest, RowsAndColours) {
    CInkDefine ink;
    ASSERT_EQ(LoadText(ink, kTitle + "\r\n"
                                     "; ink table\r\n"
                                     "[DEFINE]\r\n"
                                     "K\t1\t1\t0\t0\t0\r\n"
                                     "Q 2 1 25 0 0 ; L* 25 truncates to 63\r\n"
                                     "LC 7 1 80 -20 -10\r\n"
                                     "W 12 0\r\n"
                                     "P4 20 1 100\r\n"
                                     "P5 21 1 50 -5\r\n"
                                     "X 1\r\n"
                                     "Y7 30 1 100 127 -128 extra tokens\r\n"),
              1);
    struct Expect {
        const char* name;
        int id, listed, l, a, b;
    };
    // L of 100 is expected as 254, not 255. A colour value missing from the row stays 0 instead of
    // the shifted zero 128, as P4 and P5 show. X has no listed flag and yields no row.
    const Expect rows[] = {
        {"K", 1, 1, 0, 128, 128},   {"Q", 2, 1, 63, 128, 128}, {"LC", 7, 1, 204, 108, 118},
        {"W", 12, 0, 0, 0, 0},      {"P4", 20, 1, 254, 0, 0},  {"P5", 21, 1, 127, 123, 0},
        {"Y7", 30, 1, 254, 255, 0},
    };
    ASSERT_EQ(ink.GetCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const InkDefineRow& r = ink.GetRows()[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(r.name, rows[i].name);
        EXPECT_EQ(r.inkId, rows[i].id);
        EXPECT_EQ(r.listed, rows[i].listed);
        EXPECT_EQ(r.labL, rows[i].l);
        EXPECT_EQ(r.labA, rows[i].a);
        EXPECT_EQ(r.labB, rows[i].b);
    }
    EXPECT_EQ(ink.GetListedCount(), 6);
    // Lookup by name ignores case and also finds unlisted rows, while the name lookup for id 12
    // gives nullptr because W is not listed.
    EXPECT_EQ(ink.GetInkId("w"), 12);
    EXPECT_EQ(ink.GetInkId("lc"), 7);
    // The whole name must match, so L is not found as the start of LC.
    EXPECT_EQ(ink.GetInkId("L"), -1);
    EXPECT_EQ(ink.GetInkName(12), nullptr);
    EXPECT_STREQ(ink.GetInkName(7), "LC");
    EXPECT_EQ(ink.GetInkName(99), nullptr);
}

// Rows count only inside a section. "[DEFINE] now" does not open one, "[define]" does, "[/option]"
// ends it and a second "[DEFINE]" opens it again.
TEST_F(InkDefineTest, SectionsAndDuplicates) {
    CInkDefine ink;
    ASSERT_EQ(LoadText(ink, kTitle + "\n"
                                     "OUT 9 1\n"
                                     "[DEFINE] now\n"
                                     "NOTA 10 1\n"
                                     "[define]\n"
                                     "A 3 1\n"
                                     "a 4 1\n"
                                     "B 3 1\n"
                                     "[/option]\n"
                                     "AFTER 11 1\n"
                                     "[DEFINE]\n"
                                     "C 5 0\n"),
              1);
    ASSERT_EQ(ink.GetCount(), 4);
    EXPECT_EQ(ink.GetInkId("OUT"), -1);
    EXPECT_EQ(ink.GetInkId("NOTA"), -1);
    EXPECT_EQ(ink.GetInkId("AFTER"), -1);
    // Rows with a repeated name or id are all kept, which makes the count 4, but lookups answer
    // with the first: a finds A with id 3, and id 3 gives A, not B.
    EXPECT_EQ(ink.GetInkId("a"), 3);
    EXPECT_STREQ(ink.GetInkName(3), "A");
    EXPECT_EQ(ink.GetInkId("C"), 5);
    EXPECT_EQ(ink.GetListedCount(), 3);
}

TEST_F(InkDefineTest, CapacityAndLongNames) {
    std::string text = kTitle + "\n[DEFINE]\n";
    for (int i = 0; i < 130; ++i) {
        text += "N" + std::to_string(i) + " " + std::to_string(i) + " 1\n";
    }
    CInkDefine ink;
    ASSERT_EQ(LoadText(ink, text), 1);
    // Of the 130 rows offered, N0 to N99 are kept; the surplus is dropped without failing the
    // load.
    EXPECT_EQ(ink.GetCount(), CInkDefine::kMaxRows);
    EXPECT_EQ(ink.GetListedCount(), CInkDefine::kMaxRows);
    EXPECT_EQ(ink.GetInkId("N99"), 99);
    EXPECT_EQ(ink.GetInkId("N100"), -1);

    // 11 single bytes and a double-byte character: the character does not fit.
    const std::string gbk = "\xC0\xB6";
    ASSERT_EQ(LoadText(ink, kTitle + "\n[DEFINE]\nABCDEFGHIJK" + gbk + " 1 1\n" +
                                "ABCDEFGHIJKLMNOP 2 1\n" + gbk + gbk + gbk + gbk + gbk + gbk + gbk +
                                " 3 1\n"),
              1);
    // Names are cut to 12 bytes without splitting a character: 11 + 2 bytes leave 11, 16 single
    // bytes leave 12, and seven double-byte characters leave six.
    EXPECT_STREQ(ink.GetRows()[0].name, "ABCDEFGHIJK");
    EXPECT_STREQ(ink.GetRows()[1].name, "ABCDEFGHIJKL");
    EXPECT_EQ(std::strlen(ink.GetRows()[2].name), 12u);
    EXPECT_EQ(ink.GetInkId("abcdefghijkl"), 2);
}

// A double-byte character whose trail byte is a letter is compared exactly.
TEST_F(InkDefineTest, NameCompareSkipsTrailBytes) {
    CInkDefine ink;
    ASSERT_EQ(LoadText(ink, kTitle + "\n[DEFINE]\n\x81\x61x 1 1\n\x81\x42 2 1\n"), 1);
    EXPECT_EQ(ink.GetInkId("\x81\x61X"), 1);
    // 0x61 and 0x41 are a and A as single bytes but different trail bytes, so this must miss. The
    // x after the character still folds, as the check above shows.
    EXPECT_EQ(ink.GetInkId("\x81\x41X"), -1);
    EXPECT_EQ(ink.GetInkId("\x81\x42"), 2);
    EXPECT_EQ(ink.GetInkId("\x81\x62"), -1);
}

// The shipped table, staged into the program folder by the build.
TEST_F(InkDefineTest, ShippedTableLoads) {
    CInkDefine ink;
    ASSERT_EQ(ink.Load(), 1);
    EXPECT_EQ(Messages(), 0);
    // These checks fix the ids of the shipped table, so renumbering its rows means changing them
    // too.
    EXPECT_EQ(ink.GetInkId("C"), 1);
    EXPECT_EQ(ink.GetInkId("M"), 2);
    EXPECT_EQ(ink.GetInkId("Y"), 3);
    EXPECT_EQ(ink.GetInkId("K"), 4);
    EXPECT_STREQ(ink.GetInkName(5), "LC");
}

// Hostile files: overlong lines, NUL bytes, broken double-byte characters,
// numbers beyond the int range, more rows than the table holds.
TEST_F(InkDefineTest, HostileFilesStayWithinBounds) {
    const std::filesystem::path dir = ORV_TEST_FIXTURES "/fuzz/inkdefine";
    CInkDefine many;
    ASSERT_EQ(many.Load(dir / "many_rows.dat"), 1);
    EXPECT_EQ(many.GetCount(), CInkDefine::kMaxRows);
    EXPECT_EQ(many.GetListedCount(), 50);
    // Numbers saturate at the int range; the bytes keep the low byte.
    EXPECT_EQ(many.GetRows()[0].labL, static_cast<std::uint8_t>(5476083299LL & 0xFF));
    // For L, 2147483647 * 2.55 truncates to 5476083299, whose low byte is 99. For b, 2147483647 +
    // 128 has the low byte 127.
    EXPECT_EQ(many.GetRows()[0].labA, 128);
    EXPECT_EQ(many.GetRows()[0].labB, 127);

    CInkDefine hostile;
    ASSERT_EQ(hostile.Load(dir / "hostile.dat"), 1);
    for (int i = 0; i < hostile.GetCount(); ++i) {
        EXPECT_LE(std::strlen(hostile.GetRows()[i].name), 12u);
    }
    EXPECT_EQ(hostile.GetInkId("AAAAAAAAAAAA"), 1);  // the tail of a 3000-byte line
    EXPECT_EQ(hostile.GetInkId(""), 2);              // a name starting with NUL
    EXPECT_EQ(hostile.GetInkId("\xff\xfe\xfd"), 3);

    CInkDefine bad;
    EXPECT_EQ(bad.Load(dir / "bad_title.dat"), 0);
    // With no earlier good load to keep, a failed one leaves the table empty.
    EXPECT_EQ(bad.GetCount(), 0);
}

}  // namespace
