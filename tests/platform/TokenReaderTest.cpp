// The card-file token reader on small files: token kinds, comments, dropped
// bytes, push-back by Expect, and a missing file.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/TokenReader.h"
#include "support/TempDir.h"

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

// Collects tokens up to and including the one that ends the reading: 0 at the end of the file or
// -1 for a missing one. A bad number is negative too, but reading goes on after it. The limit of
// 50 stops a reader that would never end.
Tokens ReadAll(const std::filesystem::path& path) {
    CTokenReader reader(path);
    Tokens out;
    std::string text;
    for (int i = 0; i < 50; ++i) {
        const int type = reader.NextToken(text);
        out.emplace_back(type, text);
        if (type <= 0 && type != CTokenReader::kBadNumber) {
            break;
        }
    }
    return out;
}

class TokenReaderTest : public ::testing::Test {
protected:
    // The counter gives each call its own file, so one test can write several without overwriting
    // an earlier one.
    std::filesystem::path Write(const std::string& content) {
        const auto path = dir / ("f" + std::to_string(++m_count) + ".txt");
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    orv::test::TempDir dir;

private:
    int m_count = 0;
};

TEST_F(TokenReaderTest, SplitsWordsNumbersAndSymbols) {
    struct Case {
        const char* input;
        Tokens expected;
    };
    // Types as the cases show them: 1 word, 2 whole number, 3 number with a point, 4 symbol, 0
    // end, -2 malformed number. A minus is a symbol of its own, and an underscore belongs to a
    // word only after its start. Control and non-ASCII bytes vanish without splitting the word, so
    // the pieces join to ABC. That literal is written in parts because a hex escape would swallow
    // the B or C after it.
    const Case cases[] = {
        {"INPUT COLOR // note\r\n", {{1, "INPUT"}, {1, "COLOR"}, {0, ""}}},
        {"-12", {{4, "-"}, {2, "12"}, {0, ""}}},
        {"1.5 .5 5. .", {{3, "1.5"}, {3, ".5"}, {3, "5."}, {3, "."}, {0, ""}}},
        {"1.2.3 x", {{-2, "1.2.3"}, {1, "x"}, {0, ""}}},
        {"abc_1 _abc", {{1, "abc_1"}, {4, "_"}, {1, "abc"}, {0, ""}}},
        {"3x", {{2, "3"}, {1, "x"}, {0, ""}}},
        {"/a", {{4, "/"}, {1, "a"}, {0, ""}}},
        {"a/", {{1, "a"}, {4, "/"}, {0, ""}}},
        {"// one\n// two\n", {{0, ""}}},
        {"// no line end", {{0, ""}}},
        {"A\x01"
         "B\xC3\xA9"
         "C{",
         {{1, "ABC"}, {4, "{"}, {0, ""}}},
        {"\t\r\n", {{0, ""}}},
        {"a//c\nb", {{1, "a"}, {1, "b"}, {0, ""}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.input);
        EXPECT_EQ(ReadAll(Write(tc.input)), tc.expected);
    }
}

TEST_F(TokenReaderTest, ExpectConsumesAMatchAndPushesBackAnythingElse) {
    CTokenReader reader(Write("INPUT OUTPUT 1.2.3"));
    // Case counts here: "input" does not match INPUT, so 2 comes back and the token stays for the
    // next call, which matches and consumes it.
    EXPECT_EQ(reader.Expect("input"), 2);
    EXPECT_EQ(reader.Expect("INPUT"), 1);
    std::string text;
    EXPECT_EQ(reader.NextToken(text), 1);
    EXPECT_EQ(text, "OUTPUT");
    // A malformed number is reported as -2 and still pushed back, so NextToken meets it again with
    // its full text.
    EXPECT_EQ(reader.Expect("x"), -2);
    EXPECT_EQ(reader.NextToken(text), -2);
    EXPECT_EQ(text, "1.2.3");
    EXPECT_EQ(reader.Expect("x"), 0);
    EXPECT_EQ(reader.NextToken(text), 0);
}

TEST_F(TokenReaderTest, AMissingFileAnswersMinusOneForEveryRead) {
    CTokenReader reader(dir / "missing.txt");
    std::string text;
    // Opening a missing file does not throw; the failure shows at each read as -1, apart from the
    // 0 that an empty file gives.
    EXPECT_EQ(reader.NextToken(text), -1);
    EXPECT_EQ(reader.NextToken(text), -1);
    EXPECT_EQ(reader.Expect("INPUT"), -1);
}

}  // namespace
