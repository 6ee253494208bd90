// Rows converted by several threads at once through one colour table: every
// block of colours is converted once, and every thread reads the converted
// bytes, never a block half written; a thread that meets a block while
// another converts it converts its colour alone instead of waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "printengine/JobColorTable.h"
#include "support/SplitTableCalibration.h"

namespace {

TEST(JobColorTableThreads, ThreadsShareEachBlockConvertedOnce) {
    orv::test::SplitTableCalibration calibration(2, [](int, int level) { return 10 * level; });
    const CJobColorTable::Route routes[] = {{0, 0}, {3, 1}};
    std::atomic<int> blockCalls{0};
    const auto cyan = [](int r, int g, int b) { return static_cast<std::uint8_t>(r ^ g ^ b); };
    const CJobColorTable table(
        calibration, routes, {}, [&](const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n) {
            // Blocks of 64 colours, alone or several in one call.
            if (n >= 64) {
                blockCalls += static_cast<int>(n / 64);
            }
            for (unsigned i = 0; i < n; ++i) {
                cmyk[4 * i] = cyan(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
                cmyk[4 * i + 1] = 0;
                cmyk[4 * i + 2] = 0;
                cmyk[4 * i + 3] = rgb[3 * i + 1];
            }
        });
    // Colours from a small cube, so the threads meet the same blocks.
    constexpr int kPixels = 20000;
    std::vector<std::uint8_t> rgb(3 * kPixels);
    std::mt19937 random(3);
    std::set<int> blocks;
    for (int i = 0; i < kPixels; ++i) {
        for (int k = 0; k < 3; ++k) {
            rgb[static_cast<std::size_t>(3 * i + k)] = static_cast<std::uint8_t>(random() % 24);
        }
        blocks.insert((rgb[static_cast<std::size_t>(3 * i)] / 4) * 4096 +
                      (rgb[static_cast<std::size_t>(3 * i + 1)] / 4) * 64 +
                      rgb[static_cast<std::size_t>(3 * i + 2)] / 4);
    }
    constexpr int kThreads = 8;
    std::vector<std::vector<std::uint16_t>> out(2 * kThreads, std::vector<std::uint16_t>(kPixels));
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::uint16_t* planes[2] = {out[static_cast<std::size_t>(2 * t)].data(),
                                            out[static_cast<std::size_t>(2 * t + 1)].data()};
                table.ConvertRow(rgb.data(), kPixels, planes);
            });
        }
    }
    EXPECT_EQ(blockCalls.load(), static_cast<int>(blocks.size()));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPixels; ++i) {
            const std::uint8_t* p = &rgb[static_cast<std::size_t>(3 * i)];
            ASSERT_EQ(out[static_cast<std::size_t>(2 * t)][static_cast<std::size_t>(i)],
                      10 * cyan(p[0], p[1], p[2]));
            ASSERT_EQ(out[static_cast<std::size_t>(2 * t + 1)][static_cast<std::size_t>(i)],
                      10 * p[1]);
        }
    }
}

// The block's converter is held until the second thread has its colour, so
// the second thread meets the block half done whatever the machine's speed.
TEST(JobColorTableThreads, AColourMetWhileItsBlockIsConvertedIsConvertedAlone) {
    orv::test::SplitTableCalibration calibration(1, [](int, int level) { return 10 * level; });
    const CJobColorTable::Route routes[] = {{0, 0}};
    std::mutex mutex;
    std::condition_variable changed;
    int singles = 0;
    int blocks = 0;
    bool failNext = true;
    const CJobColorTable table(
        calibration, routes, {}, [&](const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n) {
            std::unique_lock lock(mutex);
            if (n == 64) {
                ++blocks;
                changed.notify_all();
                changed.wait(lock, [&] { return singles > 0; });
                if (failNext) {
                    failNext = false;
                    throw std::runtime_error("profile gone");
                }
            } else {
                ++singles;
                changed.notify_all();
            }
            for (unsigned i = 0; i < n; ++i) {
                cmyk[4 * i] = static_cast<std::uint8_t>(255 - rgb[3 * i + 2]);
                cmyk[4 * i + 1] = cmyk[4 * i + 2] = cmyk[4 * i + 3] = 0;
            }
        });
    const std::uint8_t first[3] = {40, 41, 42};
    const std::uint8_t second[3] = {41, 40, 43};  // the same block of 4 x 4 x 4
    std::uint16_t firstValue = 0;
    std::uint16_t secondValue = 0;
    {
        // The block's first converter fails: its thread reports the failure,
        // the other thread still has its colour.
        std::jthread converting([&] {
            std::uint16_t* plane[1] = {&firstValue};
            EXPECT_THROW(table.ConvertRow(first, 1, plane), std::runtime_error);
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return blocks == 1; });
        }
        std::uint16_t* plane[1] = {&secondValue};
        table.ConvertRow(second, 1, plane);
    }
    EXPECT_EQ(secondValue, 10 * (255 - 43));
    EXPECT_EQ(singles, 1);
    // The block is converted again by the next thread to meet it, and kept.
    std::uint16_t* plane[1] = {&firstValue};
    table.ConvertRow(first, 1, plane);
    EXPECT_EQ(firstValue, 10 * (255 - 42));
    table.ConvertRow(second, 1, plane);
    EXPECT_EQ(firstValue, 10 * (255 - 43));
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(singles, 1);
}

}  // namespace
