/*
 * Checks CTokenFile, which reads lines from a C FILE into the caller's buffer, cuts them at chosen
 * characters and splits them into tokens. A line is read first and the length returned is handed
 * to SplitTokens, which ends the tokens inside that same buffer and reports where they start. The
 * buffer must therefore be writable, and the offsets hold only until the next line is read into
 * it.
 */
#include "platform/TokenFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// An in-memory FILE over the given bytes.
struct MemFile {
    // The stream reads straight from the data member, so the text must live as long as f and the
    // struct must not be copied. The size leaves out the closing NUL, so the file ends after the
    // last character.
    explicit MemFile(const std::string& text) : data(text) {
        f = fmemopen(data.data(), data.size(), "r");
    }
    ~MemFile() {
        if (f) {
            std::fclose(f);
        }
    }
    std::string data;
    FILE* f;
};

// Each token is read as a C string from its offset, which works because SplitTokens has put a NUL
// behind it. At most 64 tokens are returned.
std::vector<std::string> Tokens(const CTokenFile& tf, char* line, int length) {
    int offsets[64];
    int count = -1;
    tf.SplitTokens(line, length, offsets, 64, count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.emplace_back(line + offsets[i]);
    }
    return out;
}

TEST(TokenFileTest, BlankLinesAndCrLfAreSkipped) {
    MemFile m("\r\n\r\nfirst line\r\n\n\r\nsecond\r\nlast without end");
    CTokenFile tf;
    char buf[64];
    EXPECT_EQ(tf.ReadRawLine(m.f, buf, sizeof buf), 10);
    EXPECT_STREQ(buf, "first line");
    EXPECT_EQ(tf.ReadRawLine(m.f, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "second");
    EXPECT_EQ(tf.ReadRawLine(m.f, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "last without end");
    // 0 means that no line is left; a null FILE gives the same answer.
    EXPECT_EQ(tf.ReadRawLine(m.f, buf, sizeof buf), 0);
    EXPECT_EQ(tf.ReadRawLine(nullptr, buf, sizeof buf), 0);
}

TEST(TokenFileTest, CommentCutsTheLineAndTokensSplit) {
    MemFile m("K  1\t1  0 0 0 ; black ink\n;whole comment\nLC,7\n");
    CTokenFile tf;
    tf.AddCutChars(";", 1);
    char buf[128];
    int n = tf.ReadLine(m.f, buf, sizeof buf);
    EXPECT_EQ(Tokens(tf, buf, n), (std::vector<std::string>{"K", "1", "1", "0", "0", "0"}));
    n = tf.ReadLine(m.f, buf, sizeof buf);
    // A line that is all comment comes back with length 0 although more lines follow, so 0 from
    // ReadLine does not prove the end of the file.
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(Tokens(tf, buf, n).empty());
    // Blank and tab separate without being added; the comma does so only from here on.
    tf.AddSeparators(",", 1);
    n = tf.ReadLine(m.f, buf, sizeof buf);
    EXPECT_EQ(Tokens(tf, buf, n), (std::vector<std::string>{"LC", "7"}));
}

TEST(TokenFileTest, LongLinesComeInPiecesAndTrailingTabsGo) {
    MemFile m("abcdefghij\n");
    CTokenFile tf;
    // Room for four characters and the NUL, so ten letters arrive as 4, 4 and 2.
    char buf[5];
    EXPECT_EQ(tf.ReadRawLine(m.f, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(tf.ReadRawLine(m.f, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "efgh");
    EXPECT_EQ(tf.ReadRawLine(m.f, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ij");

    char line[] = "a b\t\t";
    int len = 5;
    tf.CutLine(line, len);
    EXPECT_EQ(len, 3);
    char spaced[] = "a b  ";
    len = 5;
    tf.CutLine(spaced, len);
    EXPECT_EQ(len, 5);  // spaces are not stripped
}

TEST(TokenFileTest, SeparatorRunsGiveNoEmptyTokensAndCapacityIsKept) {
    CTokenFile tf;
    char line[] = "   a  b\t\tc ";
    // sizeof counts the closing NUL, which is not part of the line.
    EXPECT_EQ(Tokens(tf, line, static_cast<int>(sizeof line - 1)),
              (std::vector<std::string>{"a", "b", "c"}));
    char many[] = "1 2 3 4 5";
    int offsets[2];
    int count = 0;
    tf.SplitTokens(many, 9, offsets, 2, count);
    // Five tokens meet room for two: splitting stops there and does not write past the array.
    EXPECT_EQ(count, 2);
    // A null line sets the count to 0 instead of leaving the earlier 2.
    tf.SplitTokens(nullptr, 9, offsets, 2, count);
    EXPECT_EQ(count, 0);
}

TEST(TokenFileTest, SeparatorAndCutListsHoldFifty) {
    CTokenFile tf;
    std::string sixty(60, ',');
    // The same comma takes a new place each time, so repeats use up the list, and the ten beyond
    // fifty are not taken.
    EXPECT_EQ(tf.AddSeparators(sixty.data(), 60), 50);
    EXPECT_EQ(tf.AddCutChars(sixty.data(), 60), 50);
    EXPECT_EQ(tf.IsSeparator(','), 1);
    EXPECT_EQ(tf.IsSeparator('x'), 0);
}

}  // namespace
