// Paging under a small injected memory: a 24-bit 8000 x 6000 image (137 MiB)
// fits the ~185 MiB that 256 MiB with FreeMem 20 leaves for images, but not
// with its copies (412 MiB for three), so the copies page through the swap file.
//
// The bound is checked two ways. The manager's own byte count of resident
// tiles is exact and is checked after every row. The process's resident set
// is checked loosely, because under AddressSanitizer freed blocks first wait
// in a quarantine (256 MiB by default) and the shadow memory adds an eighth:
// this program shrinks the quarantine (below), and the check allows a slack
// for shadow and allocator caches that is still far below the 412 MiB the
// three images would hold if nothing were paged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CoreTestSupport.h"
#include "core/tiles/TiledImage.h"

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8:thread_local_quarantine_size_kb=64";
}

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr int kWidth = 8000;
constexpr int kHeight = 6000;

std::uint64_t ResidentSetBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::uint64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Cheap, position-dependent bytes: blue, green, red of pixel x in row y.
void FillRow(std::vector<BYTE>& row, int y) {
    for (int x = 0; x < kWidth; ++x) {
        row[3 * x] = static_cast<BYTE>(x + y);
        row[3 * x + 1] = static_cast<BYTE>(x * 3 ^ y);
        row[3 * x + 2] = static_cast<BYTE>(y * 7 + (x >> 4));
    }
}

TEST(PagingTest, ImageAndCopyPageThroughTheBudget) {
    orv::test::TestMemory memory(256 * kMiB, 20);
    CMemoryManager& mm = memory.manager;
    const std::uint64_t limit = mm.ResidentLimit();
    ASSERT_EQ(limit, 268435456u - 53687080u - 20971520u);  // about 185 MiB
    const std::uint64_t baseline = ResidentSetBytes();
    std::uint64_t peakRss = baseline;
    std::uint64_t peakResident = 0;
    auto sample = [&](bool rss) {
        peakResident = std::max(peakResident, mm.PlainBytes() + mm.CompressedBytes());
        if (rss) {
            peakRss = std::max(peakRss, ResidentSetBytes());
        }
    };

    CTiledImage image;
    image.Create(kWidth, kHeight, 24, 4);
    const std::uint64_t tile = image.Tile(0).nDataSize;
    std::vector<BYTE> row(3 * kWidth), back(3 * kWidth);
    for (int y = 0; y < kHeight; ++y) {
        FillRow(row, y);
        image.PutRow(row.data(), y);
        sample(y % 64 == 0);
    }
    EXPECT_EQ(mm.UsedSlotCount(), 0);  // one image alone fits

    CTiledImage copy(image, false);
    sample(true);
    EXPECT_GT(mm.UsedSlotCount(), 0);
    CTiledImage second(copy, false);
    sample(true);
    for (int y = 0; y < kHeight; ++y) {
        FillRow(row, y);
        for (const CTiledImage* each : {&image, &copy, &second}) {
            each->GetRow(back.data(), y);
            ASSERT_EQ(back, row) << "row " << y;
        }
        sample(y % 64 == 0);
    }
    RecordProperty("PeakRssGrowthMiB", std::to_string((peakRss - baseline) / kMiB));
    RecordProperty("PeakResidentMiB", std::to_string(peakResident / kMiB));
    EXPECT_LE(peakResident, limit + tile);
    const std::uint64_t allImages = 3 * static_cast<std::uint64_t>(kWidth) * kHeight * 3;
    const std::uint64_t slack = 96 * kMiB;
    EXPECT_LT(peakRss - baseline, limit + slack)
        << "peak resident set grew by " << (peakRss - baseline) / kMiB << " MiB";
    EXPECT_LT(limit + slack, allImages - 100 * kMiB);  // the check above means something
}

}  // namespace
