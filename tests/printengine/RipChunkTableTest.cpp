// The chunk-size table of a RIP file being written: the same bytes whether
// it stayed in memory or went to the scratch folder, and no file left there.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/Errors.h"
#include "printengine/RipChunkTable.h"
#include "support/TempDir.h"

using orv::test::TempDir;

namespace {

std::vector<std::uint8_t> Collect(const CRipChunkTable& table) {
    std::vector<std::uint8_t> out;
    table.WriteTo([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

}  // namespace

TEST(RipChunkTableTest, SpilledTableGivesTheSameBytesAndLeavesNoFile) {
    TempDir dir;
    CRipChunkTable memory(dir.path());
    CRipChunkTable spilled(dir.path(), 64);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const std::uint32_t size = i * 2654435761U;
        memory.Append(size);
        spilled.Append(size);
        for (int b = 0; b < 4; ++b) {
            expected.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
        }
    }
    EXPECT_FALSE(memory.Spilled());
    EXPECT_TRUE(spilled.Spilled());
    EXPECT_LE(spilled.BytesInMemory(), 64U);
    EXPECT_EQ(spilled.Count(), 1000U);
    EXPECT_EQ(Collect(memory), expected);
    EXPECT_EQ(Collect(spilled), expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RipChunkTableTest, UnwritableScratchFolderIsAFileError) {
    CRipChunkTable table("/nonexistent/orvane-scratch", 8);
    table.Append(1);
    table.Append(2);
    EXPECT_THROW(table.Append(3), CFileException);
}
