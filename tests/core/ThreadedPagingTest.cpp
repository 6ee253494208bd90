// Threads that read and write images while the memory manager pages their
// tiles in and out (run under ThreadSanitizer by scripts/test --tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CoreTestSupport.h"
#include "core/tiles/TiledImage.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr int kSize = 4096;  // 8-bit 4096 x 4096: 16 MiB per image

void FillRow(std::vector<BYTE>& row, int y, int seed) {
    for (int x = 0; x < kSize; ++x) {
        row[x] = static_cast<BYTE>(x * seed + y);
    }
}

// One thread writes the rows of one image while two threads read rows of
// another; together they hold more than the ~23.5 MiB that 64 MiB leaves.
TEST(ThreadedPagingTest, WriterAndReadersUnderMemoryPressure) {
    orv::test::TestMemory memory(64 * kMiB, 20);
    CMemoryManager& mm = memory.manager;
    CTiledImage source;
    source.Create(kSize, kSize, 8, 4);
    std::vector<BYTE> row(kSize);
    for (int y = 0; y < kSize; ++y) {
        FillRow(row, y, 3);
        source.PutRow(row.data(), y);
    }
    CTiledImage target;
    target.Create(kSize, kSize, 8, 4);

    std::atomic<int> readErrors{0};
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::vector<BYTE> r(kSize);
        for (int y = 0; y < kSize; ++y) {
            FillRow(r, y, 5);
            target.PutRow(r.data(), y);
        }
        writing = false;
    });
    auto reader = [&](int start) {
        std::vector<BYTE> r(kSize), expected(kSize);
        int y = start;
        int rows = 0;
        while (writing || rows < kSize / 2) {
            y = (y + 37) % kSize;
            source.GetRow(r.data(), y);
            FillRow(expected, y, 3);
            if (r != expected) {
                ++readErrors;
            }
            ++rows;
        }
    };
    std::thread reader1(reader, 0);
    std::thread reader2(reader, 1000);
    writer.join();
    reader1.join();
    reader2.join();
    EXPECT_EQ(readErrors.load(), 0);
    EXPECT_GT(mm.UsedSlotCount(), 0);
    for (int y = 0; y < kSize; y += 5) {
        std::vector<BYTE> expected(kSize);
        FillRow(expected, y, 5);
        target.GetRow(row.data(), y);
        ASSERT_EQ(row, expected) << y;
    }
}

// A reader that needs a tile's plain data waits while another thread holds
// the coded data (as the layer-file writer does), and then gets it expanded.
TEST(ThreadedPagingTest, CodedDataStaysValidWhileHeld) {
    orv::test::TestMemory memory(512 * kMiB, 64);
    CTiledImage image;
    image.CreateFilled(2048, 600, 8, 77);
    TileRecord& tile = image.Tile(0);
    ASSERT_TRUE(image.GetMemoryManager().CompressBlock(tile));
    const BYTE* coded = image.GetTileData(tile);
    const std::uint64_t codedSize = tile.nResidentSize;
    std::atomic<int> seen{-1};
    std::thread reader([&] {
        int v = 0;
        image.GetPixelRaw(v, 5, 0);
        seen = v;
    });
    std::vector<BYTE> plain(tile.nDataSize);
    CMemoryManager::DecodeRuns({coded, static_cast<std::size_t>(codedSize)}, 8, plain);
    EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](BYTE b) { return b == 77; }));
    image.UnlockTile(tile);
    reader.join();
    EXPECT_EQ(seen.load(), 77);
}

// Several threads read one image larger than the budget, paging its tiles.
TEST(ThreadedPagingTest, ReadersShareOneImage) {
    orv::test::TestMemory memory(64 * kMiB, 20);
    CTiledImage image;
    image.Create(kSize, 2 * kSize, 8, 4);
    std::vector<BYTE> row(kSize);
    for (int y = 0; y < 2 * kSize; ++y) {
        FillRow(row, y, 7);
        image.PutRow(row.data(), y);
    }
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::vector<BYTE> r(kSize), expected(kSize);
            for (int k = 0; k < 2 * kSize; k += 3) {
                const int y = (k * 7 + t * 1301) % (2 * kSize);
                image.GetRow(r.data(), y);
                FillRow(expected, y, 7);
                errors += r != expected;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(memory.manager.UsedSlotCount(), 0);
}

// Threads that need the same layer-file tiles at once each read them; one
// copy of each tile is kept and the rest are let go.
TEST(ThreadedPagingTest, ThreadsReadLayerFileTilesTogether) {
    orv::test::TestMemory memory(512 * kMiB, 64);
    constexpr int kWidth = 300;
    constexpr int kHeight = 64;
    CTiledImage image;
    image.Create(kWidth, kHeight, 8, 4, 32, 4);
    std::vector<BYTE> file(16, 0);
    std::vector<std::uint64_t> places;
    std::uint64_t plainBytes = 0;
    for (int i = 0; i < image.TileCount(); ++i) {
        const TileRecord& tile = image.Tile(i);
        places.push_back(file.size());
        for (int r = 0; r < tile.nRows; ++r) {
            std::vector<BYTE> row(static_cast<std::size_t>(tile.nRowBytes));
            for (int x = 0; x < tile.nWidth; ++x) {
                row[x] = static_cast<BYTE>(tile.nFirstColumn + x + tile.nFirstRow + r * 4);
            }
            file.insert(file.end(), row.begin(), row.end());
        }
        plainBytes += tile.nDataSize;
    }
    auto reader = std::make_unique<orv::test::MemoryLayerFile>(file);
    const orv::test::MemoryLayerFile& kept = *reader;
    for (int i = 0; i < image.TileCount(); ++i) {
        TileRecord& tile = image.Tile(i);
        image.SetTileFileCopy(tile, places[i], tile.nDataSize, tile.nDataSize, false, file.size());
    }
    image.m_pReader = std::move(reader);

    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<BYTE> r(kWidth);
            for (int k = 0; k < kHeight; ++k) {
                const int y = t % 2 ? k : kHeight - 1 - k;
                image.GetRow(r.data(), y);
                for (int x = 0; x < kWidth; ++x) {
                    errors += r[x] != static_cast<BYTE>(x + y);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GE(kept.reads.load(), image.TileCount());
    EXPECT_EQ(memory.manager.BlockCount(), image.TileCount());
    EXPECT_EQ(memory.manager.PlainBytes(), plainBytes);
    for (int i = 0; i < image.TileCount(); ++i) {
        EXPECT_EQ(image.Tile(i).nPins.load(), 0) << i;
    }
}

// One thread marks tiles changed and pages them out, so every page-out writes
// the swap file without the lock, while three threads pin the same tiles and
// read them: a reader that meets a tile on its way out waits for that tile.
TEST(ThreadedPagingTest, PageOutsWriteWhileOtherThreadsPinAndRead) {
    orv::test::TestMemory memory(512 * kMiB, 64);
    CMemoryManager& mm = memory.manager;
    constexpr int kWidth = 1024;
    constexpr int kHeight = 512;
    CTiledImage image;
    image.Create(kWidth, kHeight, 8, 4, 128, 16);
    auto fill = [](std::vector<BYTE>& out, int y) {
        for (int x = 0; x < kWidth; ++x) {
            out[x] = static_cast<BYTE>(x * 9 + y);
        }
    };
    std::vector<BYTE> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        fill(row, y);
        image.PutRow(row.data(), y);
    }
    const CTiledImage& shared = image;
    const int tiles = image.TileCount();

    std::atomic<bool> paging{true};
    std::atomic<int> pageOuts{0};
    std::thread pager([&] {
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < tiles; ++i) {
                TileRecord& tile = image.Tile(i);
                {
                    // A write pin that changes nothing still drops the swap
                    // copy, so the next page-out writes again.
                    CTileLock mark(image, tile, true);
                }
                mm.PageOut(tile);
                ++pageOuts;
            }
        }
        paging = false;
    });
    std::atomic<int> errors{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            int i = t * 17;
            do {
                i = (i + 7) % tiles;
                TileRecord& tile = image.Tile(i);
                CTileLock pin(shared, tile);
                for (int r = 0; r < tile.nRows; ++r) {
                    const int y = tile.nFirstRow + r * 4;
                    const BYTE* p = pin.PlainData() + static_cast<std::int64_t>(r) * tile.nRowBytes;
                    for (int x = 0; x < tile.nWidth; ++x) {
                        errors += p[x] != static_cast<BYTE>((tile.nFirstColumn + x) * 9 + y);
                    }
                }
                ++reads;
            } while (paging);
        });
    }
    pager.join();
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(pageOuts.load(), 6 * tiles);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(mm.UsedSlotCount(), 0);
    std::uint64_t resident = 0;
    for (int i = 0; i < tiles; ++i) {
        const TileRecord& tile = image.Tile(i);
        EXPECT_EQ(tile.nPins.load(), 0) << i;
        EXPECT_EQ(tile.nFlags & kTilePagingOut, 0u) << i;
        if (tile.nFlags & kTileResident) {
            resident += tile.nResidentSize;
        }
    }
    EXPECT_EQ(mm.PlainBytes() + mm.CompressedBytes(), resident);
    for (int y = 0; y < kHeight; y += 3) {
        std::vector<BYTE> expected(kWidth);
        fill(expected, y);
        image.GetRow(row.data(), y);
        ASSERT_EQ(row, expected) << y;
    }
}

}  // namespace
