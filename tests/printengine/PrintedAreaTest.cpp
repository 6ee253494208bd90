// The printed-area counter file, judged by od, and the record list the
// printed-area dialog shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "layout/LayoutModel.h"
#include "printengine/PrintedArea.h"
#include "support/TempDir.h"

namespace {

// Runs od through the shell and returns its text without the blanks and newlines around it, so one
// value compares as plain text such as "7". -A n drops the offset column. If the pipe cannot be
// opened, the result is empty.
std::string Od(const std::string& args, const std::filesystem::path& file) {
    std::string out;
    const std::string command = "od -A n " + args + " '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        out += buffer;
    }
    ::pclose(pipe);
    // For output that is all blank, npos erases everything here, and the next line computes npos +
    // 1 = 0, a valid position in an empty string.
    out.erase(0, out.find_first_not_of(" \n"));
    out.erase(out.find_last_not_of(" \n") + 1);
    return out;
}

TEST(PrintedArea, AddingTwiceToAMissingFileLeavesCountZeroAndTheSum) {
    orv::test::TempDir dir;
    const auto file = dir / "xjprtarea.sys";
    EXPECT_EQ(orv::ReadPrintedArea(nullptr, file), 0.0);
    EXPECT_FALSE(std::filesystem::exists(file)) << "reading creates nothing";
    orv::AddPrintedArea(1.5, file);
    orv::AddPrintedArea(1.5, file);
    // Four bytes of integer count come first, then the sum as a four-byte float, which -j 4 skips
    // to. 1.5 + 1.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(std::filesystem::file_size(file), 8u);
    EXPECT_EQ(Od("-t d4 -N 4", file), "0");
    EXPECT_EQ(Od("-t f4 -j 4", file), "3");
    double area = 0;
    EXPECT_EQ(orv::ReadPrintedArea(&area, file), 3.0);
    EXPECT_EQ(area, 3.0);

    orv::WritePrintedCount(7, file);
    EXPECT_EQ(Od("-t d4 -N 4", file), "7");
    orv::AddPrintedArea(0.25, file);
    EXPECT_EQ(Od("-t d4 -N 4", file), "7") << "adding keeps the count";
    // Resetting clears the sum, 3.25 by now, and must leave the count at 7.
    orv::ResetPrintedArea(file);
    EXPECT_EQ(Od("-t f4 -j 4", file), "0");
    EXPECT_EQ(Od("-t d4 -N 4", file), "7");

    // An empty layout adds nothing; the file in a missing folder is never made.
    CLayoutModel layout;
    orv::AddLayoutArea(layout.ReadView(), file);
    EXPECT_EQ(orv::ReadPrintedArea(nullptr, file), 0.0);
    orv::AddPrintedArea(1, dir / "no" / "such" / "xjprtarea.sys");
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(PrintedArea, TheRecordListShowsEachNonZeroRecordWithItsValue) {
    orv::test::TempDir dir;
    // A record is a non-zero byte and a little-endian signed 32-bit value, so FF FF FF FF shows as
    // -1. A zero byte is skipped alone, without a value after it.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one record and a zero", {5, 12, 0, 0, 0, 0}, {"5     12"}},
        {"zeros stand alone", {0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF}, {"3     -1"}},
        {"a value cut short ends the list", {2, 1, 0, 0, 0, 9, 1, 2}, {"2     1"}},
        {"empty", {}, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto file = dir / "records.sys";
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the list is read.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(tc.bytes.data()),
                   static_cast<std::streamsize>(tc.bytes.size()));
        EXPECT_EQ(orv::PrintedAreaRecordLines(file), tc.lines);
    }
    EXPECT_TRUE(orv::PrintedAreaRecordLines(dir / "missing.sys").empty());
}

}  // namespace
