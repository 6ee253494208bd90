#include "core/tiles/MemoryManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "CoreTestSupport.h"
#include "core/CoreGlobals.h"
#include "core/tiles/TiledImage.h"
#include "platform/Context.h"
#include "platform/Paths.h"

namespace {

using orv::test::PatternRow;
using orv::test::TestMemory;

constexpr std::uint64_t kMiB = 1048576;

TEST(MemoryManagerTest, InitKeepsAWholePercentOfMemoryFree) {
    const std::uint64_t total = 512 * kMiB;  // 536,870,912
    const struct {
        const char* freeMem;
        std::uint64_t kept;
    } cases[] = {
        {"64", 107374180},    // m = 87, limited to 80: a fifth stays free
        {"200", 214748360},   // m = 60
        {"10", 107374180},    // the 20 MB floor, then a fifth again
        {"abc", 107374180},   // not a number counts as 0
        {"5000", 268435450},  // at most half the memory
        {"150x", 161061270},  // leading digits: 150 MB, m = 70
    };
    for (const auto& c : cases) {
        TestMemory memory(total, 0, false);
        memory.profile.WriteProfileString("SystemSetUp", "FreeMem", c.freeMem);
        memory.manager.Init();
        EXPECT_EQ(memory.manager.KeptFree(), c.kept) << c.freeMem;
        EXPECT_EQ(memory.manager.PhysicalMemory(), total);
        EXPECT_EQ(memory.manager.ResidentLimit(), total - c.kept - CMemoryManager::kMarginBytes);
    }
}

TEST(MemoryManagerTest, ScratchFolderSetting) {
    {
        TestMemory memory(512 * kMiB, 64, false);
        memory.profile.WriteProfileString("SystemSetUp", "TmpDisk", "\\");
        memory.manager.Init();
        EXPECT_EQ(memory.manager.SwapFolder(), orv::SystemTempFolder());
        EXPECT_EQ(memory.profile.GetProfileString("SystemSetUp", "TmpDisk"),
                  orv::SystemTempFolder().string() + "/");
    }
    {
        TestMemory memory(512 * kMiB, 64, false);
        memory.profile.WriteProfileString("SystemSetUp", "TmpDisk",
                                          (memory.dir / "missing").string());
        memory.manager.Init();  // falls back to the system's temporary folder
        EXPECT_EQ(memory.manager.SwapFolder(), orv::SystemTempFolder());
    }
}

// The swap file lives in the scratch folder, already unlinked and private.
TEST(MemoryManagerTest, SwapFileIsUnlinkedAndPrivate) {
    TestMemory memory(512 * kMiB, 64);
    EXPECT_EQ(memory.manager.SwapFolder(), memory.dir.path());
    EXPECT_TRUE(std::filesystem::is_empty(memory.dir.path()));
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind(memory.dir.path().string(), 0) == 0) {
            struct stat st {};
            ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_nlink, 0u);
            ++found;
        }
    }
    EXPECT_EQ(found, 1);
}

TEST(MemoryManagerTest, SwapSlotSearch) {
    TestMemory memory(512 * kMiB, 64);
    CMemoryManager& mm = memory.manager;
    EXPECT_EQ(mm.FindSwapSlots(100), 0);
    EXPECT_EQ(mm.FindSwapSlots(CMemoryManager::kSlotSize), 1);
    EXPECT_EQ(mm.FindSwapSlots(1), 2);
    TileRecord middle;
    middle.nSwapSlot = 1;
    middle.nFlags = kTileInSwap;
    mm.FreeSwapSlots(middle);
    EXPECT_EQ(middle.nSwapSlot, -1);
    EXPECT_EQ(middle.nFlags, 0u);
    // Slots 0 and 2 used: a 262,144-byte tile needs two in a row, appended at 3.
    EXPECT_EQ(mm.FindSwapSlots(262144), 3);
    EXPECT_EQ(mm.SlotCount(), 5);
    EXPECT_EQ(mm.FindSwapSlots(5), 1);  // the hole is found again
    EXPECT_EQ(mm.UsedSlotCount(), 5);
}

TEST(MemoryManagerTest, RunLengthCode) {
    std::vector<BYTE> equal(1000, 0x33), code(600);
    ASSERT_EQ(CMemoryManager::EncodeRuns(equal, 8, code, 502), 8u);
    EXPECT_EQ(code[0], 255);
    EXPECT_EQ(code[2], 255);
    EXPECT_EQ(code[4], 255);
    EXPECT_EQ(code[6], 231);  // 256 + 256 + 256 + 232
    EXPECT_EQ(code[7], 0x33);

    std::vector<BYTE> alternating(1000);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 ? 0xAA : 0x55;
    EXPECT_GT(CMemoryManager::EncodeRuns(alternating, 8, code, 502),
              500u);  // stopped: not worth it

    // 24 bits: each plane is coded on its own, runs never cross planes.
    std::vector<BYTE> grey(30, 0x80);
    ASSERT_EQ(CMemoryManager::EncodeRuns(grey, 24, code, 17), 6u);
    EXPECT_EQ(std::vector<BYTE>(code.begin(), code.begin() + 6),
              (std::vector<BYTE>{9, 0x80, 9, 0x80, 9, 0x80}));
    std::vector<BYTE> odd(31, 0x80);  // planes of 11, 10 and 10 bytes
    ASSERT_EQ(CMemoryManager::EncodeRuns(odd, 24, code, 100), 6u);
    EXPECT_EQ(code[0], 10);
    EXPECT_EQ(code[2], 9);

    // Never writes past the output.
    std::vector<BYTE> small(3);
    EXPECT_GT(CMemoryManager::EncodeRuns(alternating, 8, small, 1000), small.size());

    // Round trips.
    for (int bits : {8, 24}) {
        std::vector<BYTE> data(4099);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<BYTE>((i / 37) % 3 * 50 + (i % 3));
        std::vector<BYTE> coded(data.size() * 2 + 2), back(data.size());
        coded.resize(CMemoryManager::EncodeRuns(data, bits, coded, coded.size()));
        CMemoryManager::DecodeRuns(coded, bits, back);
        EXPECT_EQ(back, data) << bits;
        EXPECT_TRUE(CMemoryManager::RunsFill(coded, bits, data.size()));
        EXPECT_FALSE(CMemoryManager::RunsFill(coded, bits, data.size() + 1));
    }
}

TEST(MemoryManagerTest, DecodeRefusesCodeThatDoesNotFillTheOutputExactly) {
    const struct {
        std::vector<BYTE> code;
        int bits;
        std::size_t size;
    } bad[] = {
        {{3, 1, 2}, 8, 4},            // half a pair
        {{4, 1}, 8, 4},               // overruns
        {{2, 1}, 8, 4},               // short
        {{3, 1, 0, 9}, 8, 4},         // trailing pairs
        {{1, 7, 1, 7, 2, 7}, 24, 6},  // runs across a plane
        {{}, 8, 1},
    };
    for (const auto& b : bad) {
        std::vector<BYTE> out(b.size, 0xEE);
        try {
            CMemoryManager::DecodeRuns(b.code, b.bits, out);
            ADD_FAILURE() << "accepted";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), kErrFileBadData);
        }
    }
}

TEST(MemoryManagerTest, CompressAndExpandTilesInMemory) {
    TestMemory memory(512 * kMiB, 64);
    CMemoryManager& mm = memory.manager;
    CTiledImage image;
    image.CreateFilled(2048, 600, 8, 9);
    TileRecord& tile = image.Tile(0);
    const std::uint64_t plain = mm.PlainBytes();
    ASSERT_TRUE(mm.CompressBlock(tile));
    EXPECT_EQ(tile.nFlags & kTileCompressed, kTileCompressed);
    EXPECT_EQ(tile.nResidentSize, tile.nCompressedSize);
    EXPECT_EQ(mm.PlainBytes(), plain - tile.nDataSize);
    EXPECT_EQ(mm.CompressedBytes(), tile.nResidentSize);

    // The tile form codes plain data only: coded data is shorter than the tile.
    std::vector<BYTE> work(tile.nDataSize / 2 + 80);
    EXPECT_THROW(mm.EncodeRuns(tile, work), ErrorId);
    std::vector<BYTE> plainData(tile.nDataSize);
    mm.DecodeRuns(tile, plainData);
    EXPECT_TRUE(std::all_of(plainData.begin(), plainData.end(), [](BYTE b) { return b == 9; }));

    // Paged out and in coded; read back expanded.
    mm.PageOut(tile);
    EXPECT_EQ(tile.nFlags & (kTileInSwap | kTileSwapCompressed), kTileInSwap | kTileSwapCompressed);
    EXPECT_EQ(mm.CompressedBytes(), 0u);
    int v = 0;
    image.GetPixelRaw(v, 1, 0);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(tile.nFlags & kTileCompressed, 0u);
    EXPECT_EQ(mm.PlainBytes(), plain);
    EXPECT_NE(tile.nCompressedSize, 0u);
    EXPECT_FALSE(mm.CompressBlock(tile));  // unchanged since it was coded: not again
    EXPECT_EQ(mm.EncodeRuns(tile, work), tile.nCompressedSize);
    image.SetPixelRaw(9, 1, 0);
    EXPECT_EQ(tile.nCompressedSize, 0u);
    EXPECT_TRUE(mm.CompressBlock(tile));
    mm.ExpandBlock(tile);
    EXPECT_EQ(mm.CompressedBytes(), 0u);

    for (int y = 0; y < 600; ++y)
        image.PutRow(PatternRow(2048, 8, y).data(), y);
    EXPECT_FALSE(mm.CompressBlock(tile));  // noise does not halve
    EXPECT_EQ(tile.nFlags & kTileCompressed, 0u);
}

// Writing more than the budget pages out; paged tiles come back identical;
// once every tile has a swap copy, unchanged tiles are dropped, not written.
TEST(MemoryManagerTest, PagesThroughTheSwapFile) {
    TestMemory memory(64 * kMiB, 20);  // about 23.5 MiB for images
    CMemoryManager& mm = memory.manager;
    const std::uint64_t limit = mm.ResidentLimit();
    CTiledImage image;
    image.Create(4096, 8192, 8, 4);  // 32 MiB
    const std::uint64_t tile = image.Tile(0).nDataSize;
    for (int y = 0; y < 8192; ++y) {
        image.PutRow(PatternRow(4096, 8, y).data(), y);
        ASSERT_LE(mm.PlainBytes() + mm.CompressedBytes(), limit + tile);
    }
    EXPECT_GT(mm.UsedSlotCount(), 0);
    std::vector<BYTE> row(4096);
    for (int pass = 0; pass < 2; ++pass) {
        const int slots = mm.UsedSlotCount();
        for (int y = 0; y < 8192; y += 7) {
            image.GetRow(row.data(), y);
            ASSERT_EQ(row, PatternRow(4096, 8, y)) << y;
        }
        if (pass == 1) {
            EXPECT_EQ(mm.UsedSlotCount(), slots);
        }
    }
    image.FreeStorage();
    EXPECT_EQ(mm.UsedSlotCount(), 0);
    EXPECT_EQ(mm.BlockCount(), 0);
    EXPECT_EQ(mm.PlainBytes(), 0u);
}

// A few released tile buffers are kept for the next tiles, but only small
// ones: a large tile's memory is given back when it is paged out or freed.
TEST(MemoryManagerTest, OnlySmallReleasedTileBuffersAreKept) {
    TestMemory memory(512 * kMiB, 64);
    CMemoryManager& mm = memory.manager;
    CTiledImage small;
    small.CreateFilled(2048, 1024, 8, 1);  // 8 default tiles of 256 KiB
    ASSERT_EQ(small.TileCount(), 8);
    ASSERT_EQ(small.Tile(0).nDataSize, 262144u);
    small.FreeStorage();
    EXPECT_EQ(mm.SpareBytes(), 4 * 262144u);

    CTiledImage large;
    large.Create(2048, 2048, 8, 1, 2048, 1024);  // 2 MiB tiles
    large.FillRowSegment(1, 0, 0, 2048);
    large.FillRowSegment(1, 1024, 0, 2048);
    const std::uint64_t kept = mm.SpareBytes();
    mm.PageOut(large.Tile(0));
    EXPECT_EQ(large.Tile(0).nFlags & kTileResident, 0u);
    large.FreeStorage();
    EXPECT_EQ(mm.SpareBytes(), kept);
}

TEST(MemoryManagerTest, ARingOfOneTileNeverPages) {
    TestMemory memory(64 * kMiB, 20);
    CTiledImage image;
    image.Create(100, 100, 8, 4);
    image.SetPixelRaw(1, 0, 0);
    memory.manager.MakeRoom(~std::uint64_t{0} / 2);
    EXPECT_EQ(memory.manager.BlockCount(), 1);
    EXPECT_EQ(image.Tile(0).nFlags & kTileResident, kTileResident);
}

// Pinned tiles stay whatever the pressure.
TEST(MemoryManagerTest, PinnedTilesAreNotPagedOut) {
    TestMemory memory(64 * kMiB, 20);
    CTiledImage image;
    image.Create(4096, 8192, 8, 4);
    TileRecord& first = image.Tile(0);
    CTileLock pin(image, first, true);
    pin.PlainData()[0] = 42;
    for (int y = 0; y < 8192; ++y)
        image.FillRowSegment(y & 0xFF, y, 0, 4096);
    EXPECT_EQ(first.nFlags & kTileResident, kTileResident);
    EXPECT_EQ(first.pData, pin.PlainData());
    EXPECT_GT(memory.manager.UsedSlotCount(), 0);
}

int SwapDescriptor(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind(folder.string(), 0) == 0) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// A swap write that fails reaches the caller; the tile keeps its data and
// the image is whole once writing works again.
TEST(MemoryManagerTest, FailedSwapWriteKeepsTheData) {
    TestMemory memory(64 * kMiB, 20);
    CTiledImage image;
    image.Create(4096, 8192, 8, 4);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 8 * CMemoryManager::kSlotSize;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int failedAt = -1;
    for (int y = 0; y < 8192 && failedAt < 0; ++y) {
        try {
            image.PutRow(PatternRow(4096, 8, y).data(), y);
        } catch (const CFileException& e) {
            failedAt = y;
            EXPECT_EQ(e.m_lOsError, EFBIG);
        }
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_GT(failedAt, 0);
    for (int y = failedAt; y < 8192; ++y) {
        image.PutRow(PatternRow(4096, 8, y).data(), y);
    }
    std::vector<BYTE> row(4096);
    for (int y = 0; y < 8192; y += 3) {
        image.GetRow(row.data(), y);
        ASSERT_EQ(row, PatternRow(4096, 8, y)) << y;
    }
}

// A swap read that fails reaches the caller and the tile stays paged out.
TEST(MemoryManagerTest, FailedSwapReadLeavesTheTilePagedOut) {
    TestMemory memory(512 * kMiB, 64);  // no pressure: the page-in writes nothing
    CTiledImage image;
    image.Create(4096, 64, 8, 4);
    image.FillRowSegment(7, 0, 0, 4096);
    TileRecord& first = image.Tile(0);
    memory.manager.PageOut(first);
    ASSERT_EQ(first.nFlags & (kTileResident | kTileInSwap), kTileInSwap);
    const int fd = SwapDescriptor(memory.dir.path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    int v = 0;
    EXPECT_THROW(image.GetPixelRaw(v, 0, 0), CFileException);
    EXPECT_EQ(first.nFlags & (kTileResident | kTileInSwap), kTileInSwap);
    EXPECT_EQ(first.nPins.load(), 0);
    EXPECT_EQ(memory.manager.BlockCount(), 3);  // the row's other tiles
}

TEST(MemoryManagerTest, GuardedAllocatorIsStrictlyPaired) {
    CMemoryManager mm;
    const std::int64_t before = g_nAllocatedBytes.load();
    auto* p = static_cast<BYTE*>(mm.GuardedAlloc(nullptr, 0, 100, true, 0x5C));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0x5C);
    EXPECT_EQ(g_nAllocatedBytes.load(), before + 116);
    std::uint32_t header[4];
    std::memcpy(header, p - 16, 16);
    EXPECT_EQ(header[0], 0xFCFCFCFCu);
    EXPECT_EQ(header[2], 116u);
    EXPECT_EQ(header[3], 0xFCFCFCFCu);
    // A block it did not hand out is neither read nor freed (the sanitizer
    // would see a read in front of it).
    auto foreign = std::make_unique<BYTE[]>(8);
    EXPECT_FALSE(GuardedFree(foreign.get()));
    EXPECT_FALSE(GuardedFree(p + 1));
    EXPECT_FALSE(GuardedFree(nullptr));
    EXPECT_TRUE(GuardedFree(p));
    EXPECT_FALSE(GuardedFree(p));  // twice
    EXPECT_EQ(g_nAllocatedBytes.load(), before);
}

TEST(MemoryManagerTest, ImagesKeepTheManagerTheyWereBuiltWith) {
    CMemoryManager* const outer = g_memoryManager.load();
    CImageToolkit* const outerToolkit = g_imageToolkit;
    {
        orv::CoreGlobals globals(256 * kMiB);
        EXPECT_EQ(g_memoryManager.load(), &globals.MemoryManager());
        EXPECT_EQ(g_imageToolkit, &globals.Toolkit());
        CTiledImage image;
        EXPECT_EQ(&image.GetMemoryManager(), &globals.MemoryManager());
        {
            TestMemory memory(512 * kMiB, 64);
            CTiledImage inner;
            EXPECT_EQ(&inner.GetMemoryManager(), &memory.manager);
            inner.Create(10, 10, 8, 4);
            inner.SetPixelRaw(1, 0, 0);
            EXPECT_EQ(memory.manager.BlockCount(), 1);
        }
        EXPECT_EQ(g_memoryManager.load(), &globals.MemoryManager());
        image.Create(10, 10, 8, 4);
        image.SetPixelRaw(1, 0, 0);
        EXPECT_EQ(globals.MemoryManager().BlockCount(), 1);
        image.FreeStorage();
    }
    EXPECT_EQ(g_memoryManager.load(), outer);
    EXPECT_EQ(g_imageToolkit, outerToolkit);
    // Without an installed manager images still work; nothing is paged.
    CTiledImage unmanaged;
    EXPECT_FALSE(unmanaged.GetMemoryManager().IsInitialized());
}

}  // namespace

namespace {

// Built at static initialisation, before any manager exists, as a program's
// global image holder would be; destroyed after every function-local static.
std::unique_ptr<CTiledImage> g_keptImage;

// An image kept in a static object until the process ends releases its tiles
// to the process-wide manager, which is still there; the exit is clean.
TEST(MemoryManagerLifetime, AStaticImageIsReleasedCleanlyAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ASSERT_EQ(orv::Context::Default().MemoryManager(), nullptr);
            g_keptImage = std::make_unique<CTiledImage>();
            g_keptImage->Create(300, 200, 24, 4);
            std::vector<BYTE> row(300 * 3, 0x5A);
            for (int y = 0; y < 200; ++y) {
                g_keptImage->PutRow(row.data(), y);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
