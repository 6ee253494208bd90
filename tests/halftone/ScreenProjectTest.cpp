// Screen project files: list operations, save and load, damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "halftone/ScreenProject.h"
#include "halftone/Screening.h"
#include "platform/File.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"
#include "support/TempDir.h"

namespace {

// The tests build projects from Entry, save them into a temporary folder, and load the same,
// hand-made or damaged bytes back. Several of them rely on the byte layout: a 37-byte header of
// signature, version, header value, 21 slot bytes and entry count, then the entries one after
// another. A change to that layout must be followed in the offsets used here. The last test works
// on the list in memory and touches no file.
ScreenProjectEntry Entry(const std::string& name, int number) {
    ScreenProjectEntry e;
    e.name = name;
    e.number = number;
    // The first and last of the 25 tag bytes are set, so a tag written short or shifted shows up
    // in the file comparison.
    e.tag[0] = 'T';
    e.tag[24] = 0x7F;
    e.value = {1, 2, 3, 4, 5, 6, 7, 8};
    return e;
}

std::vector<std::string> Names(const CScreenProject& p) {
    std::vector<std::string> out;
    for (int i = 0; i < p.GetCount(); ++i) {
        out.push_back(p.GetAt(i)->name);
    }
    return out;
}

class ScreenProjectFile : public ::testing::Test {
protected:
    // The empty wait function replaces the default one, so these tests run without pauses.
    CScreenProject Quiet() {
        CScreenProject p;
        p.SetWait({});
        return p;
    }
    std::string Bytes(const std::filesystem::path& path) { return orv::ReadWholeFile(path); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be loaded right after. Binary mode keeps bytes that look like line ends unchanged.
    void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    orv::test::TempDir dir;
};

TEST_F(ScreenProjectFile, SaveLoadSaveIsByteIdentical) {
    CScreenProject p = Quiet();
    p.Append(Entry("first", 1));
    ScreenProjectEntry screened = Entry("screened", 2);
    screened.curvePointCount = 4;
    screened.curvePoints[3] = {75, 10};
    screened.curveTable[10] = 99;
    auto s = std::make_shared<CScreening>();
    s->screenNo = 4;
    s->angle = 15.5;
    s->patternFile = "patterns/dots.tif";
    s->rowCorrection = -1;
    screened.screening = s;
    p.Append(screened);
    // One character of three UTF-8 bytes; the stored name length counts bytes, not characters.
    p.Append(Entry(std::string("\xE4\xB8\xAD", 3), 3));
    orv::CancelAtStepProgress progress;
    ScopedProgressFactory factory(&progress);
    int waits = 0;
    p.SetWait([&waits](int ms) {
        EXPECT_EQ(ms, 50);
        ++waits;
    });
    ASSERT_EQ(p.Save(dir / "a.msta"), 1);
    EXPECT_EQ(waits, 4 + 3 + 1);
    EXPECT_EQ(progress.Captions(), std::vector<std::string>{"Saving project..."});
    EXPECT_EQ(progress.LastPosition(), 100);
    const std::string a = Bytes(dir / "a.msta");
    EXPECT_EQ(a.substr(0, 4), "MSTA");
    // The version is a little-endian 0x00020000 at offset 4, stored as 00 00 02 00, so byte 6
    // holds the 2.
    EXPECT_EQ(static_cast<unsigned char>(a[6]), 2);  // version 2 in the high half

    CScreenProject q = Quiet();
    ASSERT_EQ(q.Load(dir / "a.msta"), 1);
    ASSERT_EQ(q.GetCount(), 3);
    ASSERT_TRUE(q.GetAt(1)->screening);
    EXPECT_EQ(q.GetAt(1)->screening->patternFile, "patterns/dots.tif");
    EXPECT_DOUBLE_EQ(q.GetAt(1)->screening->angle, 15.5);
    // dpiOut was not set above, so 600 is the value a new CScreening starts with.
    EXPECT_EQ(q.GetAt(1)->screening->dpiOut, 600);
    EXPECT_FALSE(q.GetAt(0)->screening);
    // Saving the loaded project again also catches a field lost on loading that no check above
    // looks at.
    ASSERT_EQ(q.Save(dir / "b.msta"), 1);
    EXPECT_EQ(Bytes(dir / "b.msta"), a);
}

// Writes a version 1 file by hand. Its entry ends after the eight value bytes, with no curve and
// no screening flag, so Load has to supply the curve.
TEST_F(ScreenProjectFile, VersionOneEntriesGetTheDefaultCurve) {
    std::string file = "MSTA";
    const auto u32 = [&file](std::uint32_t v) {
        file.append(reinterpret_cast<const char*>(&v), 4);
    };
    // Version 1 in the high half, followed by the header value, the 21 slot bytes and the entry
    // count.
    u32(0x10000);
    u32(7);
    file.append(21, '\x05');
    u32(1);
    // The entry: name length, name, 25 tag bytes, number and eight value bytes.
    u32(3);
    file += "old";
    file.append(25, 'g');
    u32(42);
    file.append(8, '\x01');
    WriteBytes(dir / "v1.msta", file);
    CScreenProject p = Quiet();
    ASSERT_EQ(p.Load(dir / "v1.msta"), 1);
    ASSERT_EQ(p.GetCount(), 1);
    const ScreenProjectEntry& e = *p.GetAt(0);
    EXPECT_EQ(e.name, "old");
    EXPECT_EQ(e.number, 42);
    EXPECT_EQ(e.curvePointCount, 3);
    EXPECT_EQ(e.curvePoints[1], (std::array<std::int32_t, 2>{50, 50}));
    EXPECT_EQ(e.curvePoints[2], (std::array<std::int32_t, 2>{100, 0}));
    // Points past the count of 3 must be zero and not left over.
    for (std::size_t i = 3; i < 16; ++i) {
        EXPECT_EQ(e.curvePoints[i], (std::array<std::int32_t, 2>{0, 0}));
    }
    EXPECT_EQ(e.curveTable[200], 200);
    EXPECT_FALSE(e.screening);
    EXPECT_EQ(p.headerValue, 7);
    EXPECT_EQ(p.slotTable[20], 5);
}

TEST_F(ScreenProjectFile, OtherVersionsLoadNothingAndDoubleLoadsDouble) {
    CScreenProject p = Quiet();
    p.Append(Entry("a", 1));
    p.Append(Entry("b", 2));
    ASSERT_EQ(p.Save(dir / "p.msta"), 1);
    std::string bytes = Bytes(dir / "p.msta");
    // Byte 6 turns the version into 0x30000 or 0. Load still returns 1 for these, so success does
    // not mean that entries were read.
    for (char version : {'\x03', '\x00'}) {
        bytes[6] = version;
        WriteBytes(dir / "v.msta", bytes);
        CScreenProject q = Quiet();
        EXPECT_EQ(q.Load(dir / "v.msta"), 1);
        EXPECT_EQ(q.GetCount(), 0);
    }
    CScreenProject twice = Quiet();
    EXPECT_EQ(twice.Load(dir / "p.msta"), 1);
    // Load appends to the list and does not clear it first.
    EXPECT_EQ(twice.Load(dir / "p.msta"), 1);
    EXPECT_EQ(Names(twice), (std::vector<std::string>{"a", "b", "a", "b"}));
}

TEST_F(ScreenProjectFile, DamagedFilesEndTheLoadKeepingWhatWasRead) {
    CScreenProject p = Quiet();
    p.Append(Entry("a", 1));
    p.Append(Entry(std::string(600, 'b'), 2));
    ASSERT_EQ(p.Save(dir / "p.msta"), 1);
    const std::string good = Bytes(dir / "p.msta");
    struct Case {
        const char* what;
        std::string bytes;
        int entries;
    };
    std::string hugeName = good;
    // Still positive as a signed 32-bit number, so a check for negative lengths would not stop it.
    const std::uint32_t huge = 0x7FFFFFF0u;
    // Offset 37 is the end of the header (4 + 4 + 4 + 21 + 4) and holds the name length of the
    // first entry.
    std::memcpy(hugeName.data() + 37, &huge, 4);
    std::string badFlag = good;
    // Skips name length, one-byte name, tag, number, value, point count, 16 points of 8 bytes and
    // the 256-byte table, which leads to the flag at offset 467.
    badFlag[static_cast<std::size_t>(37 + 4 + 1 + 25 + 4 + 8 + 4 + 128 + 256)] = 2;
    std::string badCurve = good;
    // The low byte of the point count; 17 is one more than the 16 points an entry holds.
    badCurve[static_cast<std::size_t>(37 + 4 + 1 + 25 + 4 + 8)] = 17;
    std::string count = good;
    // The low byte of the entry count, at 4 + 4 + 4 + 21 = 33.
    count[33] = 100;
    // Damage in the first entry leaves none, even though the second is intact, because the load
    // stops at the first bad entry.
    const Case cases[] = {
        {"cut in the second entry", good.substr(0, good.size() - 10), 1},
        {"huge name length", hugeName, 0},
        {"screening flag 2", badFlag, 0},
        {"17 curve points", badCurve, 0},
        {"count beyond the file keeps the whole entries", count, 2},
        {"short header", good.substr(0, 7), 0},
        {"wrong signature", "MSTB" + good.substr(4), 0},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / "bad.msta", c.bytes);
        CScreenProject q = Quiet();
        // A return of 0 does not mean an empty project; entries read before the damage stay in the
        // list.
        EXPECT_EQ(q.Load(dir / "bad.msta"), 0) << c.what;
        EXPECT_EQ(q.GetCount(), c.entries) << c.what;
    }
    CScreenProject q = Quiet();
    EXPECT_EQ(q.Load(dir / "missing.msta"), 0);
}

TEST_F(ScreenProjectFile, AFileCutShortKeepsItsCompleteEntries) {
    CScreenProject p = Quiet();
    p.Append(Entry("a", 1));
    p.Append(Entry("b", 2));
    p.Append(Entry("c", 3));
    ASSERT_EQ(p.Save(dir / "p.msta"), 1);
    const std::string good = Bytes(dir / "p.msta");
    WriteBytes(dir / "cut.msta", good.substr(0, good.size() - 10));
    CScreenProject q = Quiet();
    EXPECT_EQ(q.Load(dir / "cut.msta"), 0);
    EXPECT_EQ(Names(q), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ScreenProjectFile, AFailedSaveLeavesTheOldFile) {
    CScreenProject p = Quiet();
    p.Append(Entry("a", 1));
    EXPECT_EQ(p.Save(dir / "no-such-folder" / "p.msta"), 0);
    WriteBytes(dir / "keep.msta", "old contents");
    // Without write permission on the folder no new file can be created in it, though the existing
    // file could still be opened for writing.
    std::filesystem::permissions(
        dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const int result = p.Save(dir / "keep.msta");
    // Restored before any check, so the temporary folder can be removed whatever the outcome.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    // Root is not bound by the permissions, so the save may succeed there.
    if (::geteuid() != 0) {
        EXPECT_EQ(result, 0);
    }
    if (result == 0) {
        EXPECT_EQ(Bytes(dir / "keep.msta"), "old contents");
    }
}

TEST(ScreenProject, ListOperations) {
    CScreenProject p;
    EXPECT_EQ(p.Append(Entry("A", 0)), 0);
    EXPECT_EQ(p.Append(Entry("B", 0)), 1);
    EXPECT_EQ(p.Append(Entry("C", 0)), 2);
    // The entry is taken out and put in at the target index while the others close up. A swap
    // would give C, B, A here.
    p.Move(0, 2);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"B", "C", "A"}));
    p.Move(2, 0);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"A", "B", "C"}));
    p.Move(2, 0);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"C", "A", "B"}));
    // With three entries the valid indices are 0 to 2, so both moves change nothing.
    p.Move(1, 3);
    p.Move(-1, 0);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"C", "A", "B"}));
    // RemoveAt returns the count that remains, which for an index out of range is the unchanged 3.
    EXPECT_EQ(p.RemoveAt(3), 3);
    EXPECT_EQ(p.GetCount(), 3);
    EXPECT_EQ(p.GetAt(3), nullptr);
    EXPECT_EQ(p.RemoveAt(0), 2);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"A", "B"}));

    p.GetAt(0)->screening = std::make_shared<CScreening>();
    CScreenProject copy;
    copy.headerValue = 9;
    copy.Append(Entry("old", 0));
    // Assign replaces the entries but leaves the target's own headerValue.
    copy.Assign(p);
    EXPECT_EQ(Names(copy), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(copy.GetAt(0)->screening, p.GetAt(0)->screening);  // shared
    EXPECT_EQ(copy.headerValue, 9);
    // Clearing the source drops only its own references; the copy keeps the screening alive.
    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_TRUE(copy.GetAt(0)->screening);
}

}  // namespace
