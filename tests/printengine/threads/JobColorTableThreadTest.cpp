// Rows converted by several threads at once through one colour table: every
// block of colours is converted once, and every thread reads the converted
// bytes, never a block half written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "printengine/JobColorTable.h"
#include "support/SplitTableCalibration.h"

namespace {

TEST(JobColorTableThreads, ThreadsShareEachBlockConvertedOnce) {
    orv::test::SplitTableCalibration calibration(2, [](int, int level) { return 10 * level; });
    const CJobColorTable::Route routes[] = {{0, 0}, {3, 1}};
    std::atomic<int> calls{0};
    const auto cyan = [](int r, int g, int b) { return static_cast<std::uint8_t>(r ^ g ^ b); };
    const CJobColorTable table(
        calibration, routes, {}, [&](const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n) {
            ++calls;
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
    EXPECT_EQ(calls.load(), static_cast<int>(blocks.size()));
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

}  // namespace
