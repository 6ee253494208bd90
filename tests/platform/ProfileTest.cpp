/*
 * Drives CProfile, a store of sections, keys and values kept in a text file, against real files in
 * a temporary folder. Most tests put raw bytes on disk, build a profile from the path, read or
 * write through it and compare the file byte for byte, so line endings and the order of lines are
 * part of the contract. Other tests make loading or saving fail and check what survives in memory
 * and on disk. The last one goes through the free functions, which share a single installed
 * profile for the whole process.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/Messages.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "support/WithoutOverridingFileModes.h"

namespace {

// Binary mode keeps \r\n as it stands, which the byte comparisons rely on. A file that cannot be
// opened gives an empty string.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole file. The unnamed stream closes at the end of the statement, so the bytes are
// on disk before the caller goes on.
void Spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

class ProfileTest : public ::testing::Test {
protected:
    orv::test::TempDir dir;
    // Built from dir, so it has to be declared after it. The path is only a name: no file exists
    // until a test or a profile writes one.
    std::filesystem::path ini = dir / "Orvane.ini";
};

TEST_F(ProfileTest, SectionsAndKeysIgnoreCaseAndDefaultsApplyAtPointOfUse) {
    Spit(ini, "[SystemSetUp]\r\nFreeMem=200\r\n[General]\r\nCurPath=/home/x\r\n");
    CProfile p(ini);
    EXPECT_EQ(p.GetProfileInt("systemsetup", "FREEMEM", 64), 200);
    EXPECT_EQ(p.GetProfileString("GENERAL", "curpath", "?"), "/home/x");
    EXPECT_EQ(p.GetProfileInt("SystemSetUp", "Missing", 64), 64);
    EXPECT_EQ(p.GetProfileString("NoSuch", "Key", "dflt"), "dflt");
}

TEST_F(ProfileTest, IntegersAreReadFromLeadingDigits) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {"  17abc", 17}, {"-5", -5},
                 {"abc", 0}, {"", 0},         {"3.9", 3},
                 {"+8", 8},  {"0x10", 0},     {"99999999999", 2147483647}};
    for (const Case& c : cases) {
        Spit(ini, std::string("[S]\nK=") + c.text + "\n");
        CProfile p(ini);
        // The default -77 is no expected result, so it tells a key read as 0 ("abc" or an empty
        // value) from a key not found. Reading stops at the first character that does not fit, so
        // "0x10" gives 0, and 99999999999 is held at the largest int instead of wrapping.
        EXPECT_EQ(p.GetProfileInt("S", "K", -77), c.expected) << c.text;
    }
}

TEST_F(ProfileTest, ValueMayContainEqualsAndQuotesArePeeled) {
    // The first equals sign ends the key and the blanks around key and value go, leaving a=b=c.
    // Quotes are the way to keep outer blanks.
    Spit(ini, "[S]\nFormula = a=b=c \nQuoted=\"  padded  \"\n");
    CProfile p(ini);
    EXPECT_EQ(p.GetProfileString("S", "Formula"), "a=b=c");
    EXPECT_EQ(p.GetProfileString("S", "Quoted"), "  padded  ");
}

TEST_F(ProfileTest, WritesKeepUnknownLinesByteForByte) {
    const std::string original =
        "; a comment line\r\n"
        "[General]\r\n"
        "junk without equals\r\n"
        "Key=old\r\n"
        "\r\n"
        "[Other]\n"
        "X=1\n"
        "trailing garbage";
    Spit(ini, original);
    CProfile p(ini);
    ASSERT_TRUE(p.WriteProfileString("general", "KEY", "new"));
    std::string expected = original;
    // 7 is the length of "Key=old". The key is written as KEY but the file keeps its own spelling,
    // and the mixed line endings and the unended last line stay too.
    expected.replace(expected.find("Key=old"), 7, "Key=new");
    EXPECT_EQ(Slurp(ini), expected);
}

TEST_F(ProfileTest, NewKeysGoAfterTheSectionsLastLineAndNewSectionsAtTheEnd) {
    Spit(ini, "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n");
    CProfile p(ini);
    ASSERT_TRUE(p.WriteProfileInt("a", "Z", 3));
    ASSERT_TRUE(p.WriteProfileString("General", "CurDrive", "/"));
    // Z lands straight after X=1, ahead of the blank line that parts the sections, and [General]
    // is added without a blank line before it.
    EXPECT_EQ(Slurp(ini), "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n[General]\r\nCurDrive=/\r\n");
    CProfile reread(ini);
    EXPECT_EQ(reread.GetProfileInt("A", "Z", 0), 3);
    EXPECT_EQ(reread.GetProfileString("general", "curdrive"), "/");
}

TEST_F(ProfileTest, FileWithoutFinalNewlineGetsOneBeforeAppendedLines) {
    Spit(ini, "[A]\nX=1");
    CProfile p(ini);
    ASSERT_TRUE(p.WriteProfileInt("A", "Y", 2));
    EXPECT_EQ(Slurp(ini), "[A]\nX=1\nY=2\n");
}

// Lines added after a reload end the way the file read last ends its lines.
TEST_F(ProfileTest, ReloadTakesTheLineEndingsOfTheFileAsItIsNow) {
    Spit(ini, "[A]\nX=1\n");
    CProfile p(ini);
    Spit(ini, "[A]\r\nX=1\r\n");
    p.Reload();
    ASSERT_TRUE(p.WriteProfileInt("A", "Y", 2));
    EXPECT_EQ(Slurp(ini), "[A]\r\nX=1\r\nY=2\r\n");
}

TEST_F(ProfileTest, FirstOccurrenceWinsAndDeletesWork) {
    Spit(ini, "[S]\nK=first\nK=second\n[s]\nK=third\n");
    CProfile p(ini);
    EXPECT_EQ(p.GetProfileString("S", "K"), "first");
    // Only the first K goes, which uncovers the second. DeleteSection likewise removes just the
    // first block of that name, so the later [s] block then answers.
    ASSERT_TRUE(p.DeleteKey("S", "K"));
    EXPECT_EQ(p.GetProfileString("S", "K"), "second");
    ASSERT_TRUE(p.DeleteSection("S"));
    EXPECT_EQ(p.GetProfileString("S", "K"), "third");
}

TEST_F(ProfileTest, RewriteIsAtomicAndLeavesNoTemporaryFiles) {
    CProfile p(ini);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(p.WriteProfileInt("Loop", "N", i));
    }
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    // Twenty saves leave the settings file as the folder's one entry, so no save may leave a
    // working file behind.
    EXPECT_EQ(files, 1);
    EXPECT_EQ(CProfile(ini).GetProfileInt("Loop", "N", -1), 19);
}

TEST_F(ProfileTest, WriteIntoMissingFolderFailsButKeepsValueInMemory) {
    CProfile p(dir / "missing" / "x.ini");
    // The folder is not created on the way, so the save fails, yet the new value still answers
    // later reads.
    EXPECT_FALSE(p.WriteProfileInt("S", "K", 5));
    EXPECT_EQ(p.GetProfileInt("S", "K", 0), 5);
}

// A settings file that is there but cannot be read is said once, naming it,
// and never written over: writing the few settings changed since would lose
// every other one it holds.
TEST_F(ProfileTest, AFileThatCannotBeReadIsSaidOnceAndNeverWrittenOver) {
    const std::string kept = "[SystemSetUp]\r\nFreeMem=200\r\n";
    const struct {
        const char* name;
        // Puts the unreadable thing at the ini path; unchanged then tells whether it is still
        // there as it was made.
        std::function<void()> spoil;
        std::function<bool()> unchanged;
    } cases[] = {
        {"its mode forbids reading",
         [&] {
             Spit(ini, kept);
             std::filesystem::permissions(ini, std::filesystem::perms::owner_write);
         },
         [&] {
             // The mode has to be opened up again before Slurp can see the bytes.
             std::filesystem::permissions(ini, std::filesystem::perms::owner_all);
             return Slurp(ini) == kept;
         }},
        {"a folder in its place",
         [&] {
             std::filesystem::create_directory(ini);
             Spit(ini / "inside", kept);
         },
         [&] { return std::filesystem::is_directory(ini) && Slurp(ini / "inside") == kept; }},
        {"a pipe in its place", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
         [&] { return std::filesystem::is_fifo(ini); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the case before left, be it file, folder or pipe; on the first round
        // there is nothing to remove, which is no error.
        std::filesystem::remove_all(ini);
        c.spoil();
        orv::RecordingMessageSink sink;
        const orv::ScopedMessageSink install(&sink);
        {
            // Root may read a file whatever its mode, which would defeat the first case. The guard
            // covers just the profile's calls and ends before unchanged runs.
            const orv::test::WithoutOverridingFileModes operatorsRights;
            CProfile p(ini);
            // The file says 200 in the first case, so getting the default 64 shows that nothing
            // was taken from it.
            EXPECT_EQ(p.GetProfileInt("SystemSetUp", "FreeMem", 64), 64);
            EXPECT_FALSE(p.WriteProfileInt("SystemSetUp", "Metric", 1));
            EXPECT_FALSE(p.WriteProfileString("General", "BarState", "x"));
            // What was written stays in memory for this run.
            EXPECT_EQ(p.GetProfileInt("SystemSetUp", "Metric", 0), 1);
        }
        EXPECT_TRUE(c.unchanged());
        const auto messages = sink.Messages();
        // One failed load and two refused writes together give a single message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find(ini.string()), std::string::npos) << messages[0].text;
    }
    std::filesystem::remove_all(ini);
}

TEST(AppProfileTest, FreeFunctionsUseTheInstalledProfile) {
    orv::test::TempDir dir;
    SetAppProfile(std::make_shared<CProfile>(dir / "app.ini"));
    EXPECT_TRUE(WriteProfileString("PenColor", "Pen1", "255"));
    EXPECT_EQ(GetProfileInt("pencolor", "pen1", 0), 255);
    // The installed profile outlives this test unless it is taken out, and its folder goes with
    // dir. Afterwards the default 7 comes back, not the stored 255.
    SetAppProfile(nullptr);
    EXPECT_EQ(GetProfileInt("pencolor", "pen1", 7), 7);
}

}  // namespace
