#include "printengine/JobColorTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "color/ColorManager.h"
#include "platform/Profile.h"
#include "support/SplitTableCalibration.h"

namespace {

using orv::test::SplitTableCalibration;

// The curves tell the row they were read from, times 10, plus the level.
int RowAndLevel(int row, int level) {
    return std::min(2550, row * 10 + level);
}

// Conversion of grid nodes does not matter for the exact steps.
void NoConversion(const std::uint8_t*, std::uint8_t* cmyk, unsigned n) {
    std::fill(cmyk, cmyk + 4 * std::size_t{n}, std::uint8_t{0});
}

// The limit, the coverage measure and the curve row for worked pixels: the
// limit scales every byte by limit / total (integer), the measure counts the
// limit, black above 100 and less yellow.
TEST(JobColorTableTest, ExactStepsLimitMeasureAndRow) {
    struct Case {
        std::uint8_t cmyk[4];
        bool limitOn;
        int limit;
        int start;
        std::uint8_t limited[4];
        int row;
    };
    // start 120: trunc(120 x 2.55) = 305 in floating point; range trunc(100 x 2.55) = 254.
    const Case cases[] = {
        // total 855 under 1020; t = 855 + 310 - 200 = 965, beyond the range: row 99.
        {{200, 200, 200, 255}, true, 1020, 120, {200, 200, 200, 255}, 99},
        // 1020 over 800: 255 x 800 / 1020 = 200; t = 800 + 310 - 200 = 910.
        {{255, 255, 255, 255}, true, 800, 120, {200, 200, 200, 200}, 99},
        // not limited when off.
        {{255, 255, 255, 255}, false, 800, 120, {255, 255, 255, 255}, 99},
        // t = 300: below the start, row 0.
        {{100, 100, 100, 0}, true, 1020, 120, {100, 100, 100, 0}, 0},
        // t = 400 - 50 = 350: (350 - 305) / 2.55 = 17.6 -> 17.
        {{150, 150, 50, 50}, false, 0, 120, {150, 150, 50, 50}, 17},
        // start 90: trunc(229.49..) = 229; t = 400 - 100 = 300 -> 71 / 2.55 = 27.8 -> 27.
        {{150, 150, 100, 0}, false, 0, 90, {150, 150, 100, 0}, 27},
        // K 200 adds 2 x 200 x 100 / 255 = 156: t = 356; start 60: 60 x 2.55
        // rounds to 153 -> 203 / 2.55 = 79.6 -> 79.
        {{0, 0, 0, 200}, false, 0, 60, {0, 0, 0, 200}, 79},
        // K 101 adds 2 x 101 / 255 = 0: t = 101; start trunc(76.5) = 76: 25 / 2.55 -> 9.
        {{0, 0, 0, 101}, false, 0, 30, {0, 0, 0, 101}, 9},
        // 367 over 300: 100 x 300 / 367 = 81, 67 x 300 / 367 = 54.
        {{100, 100, 100, 67}, true, 300, 120, {81, 81, 81, 54}, 0},
    };
    SplitTableCalibration calibration(4, RowAndLevel);
    const CJobColorTable::Route routes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.cmyk[0]} << " " << int{c.cmyk[1]} << " "
                                        << int{c.cmyk[2]} << " " << int{c.cmyk[3]});
        CJobColorTable table(calibration, routes, {c.limitOn, c.limit, c.start, 100}, NoConversion);
        std::uint16_t values[4];
        table.InksOfCmyk(c.cmyk, values);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(values[r], RowAndLevel(c.row, c.limited[r])) << "route " << r;
        }
        table.InksOfCmyk(c.cmyk, values, true);
        EXPECT_EQ(values[0], RowAndLevel(0, c.limited[0]));
    }
}

// Every colour comes back as the conversion made it, whichever block and
// place in the block it has, and each block is converted once.
TEST(JobColorTableTest, EveryColourComesBackAsConverted) {
    SplitTableCalibration calibration(1, RowAndLevel);
    const CJobColorTable::Route routes[] = {{0, 0}};
    int calls = 0;
    const auto mix = [](int r, int g, int b) {
        return std::array<std::uint8_t, 4>{
            static_cast<std::uint8_t>(r ^ (g >> 1)), static_cast<std::uint8_t>(g + 3 * b),
            static_cast<std::uint8_t>(b ^ r), static_cast<std::uint8_t>(r + g + b)};
    };
    const CJobColorTable table(
        calibration, routes, {}, [&](const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n) {
            ++calls;
            for (unsigned i = 0; i < n; ++i) {
                const auto c = mix(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
                std::copy(c.begin(), c.end(), cmyk + 4 * i);
            }
        });
    for (int round = 0; round < 2; ++round) {
        for (int r = 0; r < 256; r += 5) {
            for (int g = 0; g < 256; g += 3) {
                for (int b = 0; b < 256; ++b) {
                    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(r),
                                                 static_cast<std::uint8_t>(g),
                                                 static_cast<std::uint8_t>(b)};
                    ASSERT_EQ(table.CmykOf(rgb), mix(r, g, b)) << r << " " << g << " " << b;
                }
            }
        }
    }
    std::set<int> redGroups;
    std::set<int> greenGroups;
    for (int r = 0; r < 256; r += 5) {
        redGroups.insert(r / 4);
    }
    for (int g = 0; g < 256; g += 3) {
        greenGroups.insert(g / 4);
    }
    EXPECT_EQ(calls, static_cast<int>(redGroups.size() * greenGroups.size() * 64));
}

// A row's new colours are converted many blocks to a call, and each comes
// back as converted alone.
TEST(JobColorTableTest, ARowsNewBlocksAreConvertedTogether) {
    SplitTableCalibration calibration(1, RowAndLevel);
    const CJobColorTable::Route routes[] = {{1, 0}};
    std::vector<unsigned> calls;
    const auto mix = [](int r, int g, int b) { return static_cast<std::uint8_t>((r * 7 + g) ^ b); };
    const CJobColorTable table(
        calibration, routes, {}, [&](const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n) {
            calls.push_back(n);
            for (unsigned i = 0; i < n; ++i) {
                cmyk[4 * i] = cmyk[4 * i + 2] = cmyk[4 * i + 3] = 0;
                cmyk[4 * i + 1] = mix(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            }
        });
    // 100 blocks, each met twice; pixels of one block apart in the row.
    constexpr int kBlocks = 100;
    std::vector<std::uint8_t> rgb;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kBlocks; ++k) {
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(4 * (k % 10) + pass),
                                   static_cast<std::uint8_t>(4 * (k / 10) + 2 * pass), 200});
        }
    }
    const std::size_t n = rgb.size() / 3;
    std::vector<std::uint16_t> plane(n);
    std::uint16_t* planes[1] = {plane.data()};
    table.ConvertRow(rgb.data(), n, planes);
    EXPECT_EQ(calls, (std::vector<unsigned>{64 * 64, 36 * 64}));
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint8_t* p = &rgb[3 * x];
        std::uint16_t exact = 0;
        const std::uint8_t cmyk[4] = {0, mix(p[0], p[1], p[2]), 0, 0};
        table.InksOfCmyk(cmyk, &exact);
        ASSERT_EQ(plane[x], exact) << x;
    }
    // Met again, nothing is converted.
    table.ConvertRow(rgb.data(), n, planes);
    EXPECT_EQ(calls.size(), 2u);
}

// Resident memory of the process, bytes.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A job of a few thousand colours scattered over the whole colour cube holds
// a table of about its own colours, not pages all over the cube: the table's
// pages are the job's memory and the system zeroes each one it hands out.
TEST(JobColorTableTest, TheTableHoldsTheColoursMetNotTheCube) {
    SplitTableCalibration calibration(1, RowAndLevel);
    const CJobColorTable::Route routes[] = {{0, 0}};
    // One colour in each of 4096 blocks spread over the cube: with a block
    // of 64 colours kept in 256 bytes, 1 MB of entries.
    std::vector<std::uint8_t> rgb;
    for (int r = 0; r < 16; ++r) {
        for (int g = 0; g < 16; ++g) {
            for (int b = 0; b < 16; ++b) {
                rgb.insert(rgb.end(), {static_cast<std::uint8_t>(16 * r + 5),
                                       static_cast<std::uint8_t>(16 * g + 9),
                                       static_cast<std::uint8_t>(16 * b + 2)});
            }
        }
    }
    const std::size_t n = rgb.size() / 3;
    std::vector<std::uint16_t> plane(n);
    std::uint16_t* planes[1] = {plane.data()};
    const std::size_t before = ResidentBytes();
    const CJobColorTable table(calibration, routes, {}, NoConversion);
    table.ConvertRow(rgb.data(), n, planes);
    const std::size_t grown = ResidentBytes() - std::min(before, ResidentBytes());
    EXPECT_LT(grown, std::size_t{8} << 20);
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](std::uint16_t v) { return v == 0; }));
}

TEST(JobColorTableTest, RoutesOutsideTheCalibrationAreRefused) {
    SplitTableCalibration calibration(2, RowAndLevel);
    const CJobColorTable::Route badChannel[] = {{0, 2}};
    const CJobColorTable::Route badByte[] = {{4, 0}};
    EXPECT_THROW(CJobColorTable(calibration, badChannel, {}, NoConversion), std::invalid_argument);
    EXPECT_THROW(CJobColorTable(calibration, badByte, {}, NoConversion), std::invalid_argument);
}

// The table against the exact path (the colour engine's conversion of every
// pixel, then the same steps) over a dense random sample and the levels at
// and beside the block boundaries and the cube's edges: equal in every
// channel. The curves split cyan into a light and a dark ink along the
// coverage rows, as a light partner does, so a byte off would show many
// levels off.
TEST(JobColorTableTest, TableEqualsTheExactPath) {
    CProfile settings;
    CColorManager colors(&settings);
    colors.LoadSettings();
    ASSERT_TRUE(colors.IsReady());

    SplitTableCalibration calibration(6, [](int, int level) { return 10 * level; });
    calibration.Fill(4, [](int row, int level) { return 10 * level * std::min(row, 100) / 100; });
    calibration.Fill(
        5, [](int row, int level) { return 10 * level * (100 - std::min(row, 100)) / 100; });
    const CJobColorTable::Route routes[] = {{0, 4}, {0, 5}, {1, 1}, {2, 2}, {3, 3}};
    for (const bool limitOn : {false, true}) {
        SCOPED_TRACE(limitOn ? "limited to 700" : "no limit");
        const CJobColorTable table(calibration, routes, {limitOn, 700, 120, 100},
                                   CJobColorTable::ColorEngine(colors, -1));

        std::vector<std::uint8_t> rgb;
        std::mt19937 random(11);
        for (int i = 0; i < 300000; ++i) {
            for (int k = 0; k < 3; ++k) {
                rgb.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        std::vector<int> edges;
        for (int node = 0; node <= 256; node += 4) {
            for (int d : {-1, 0, 1}) {
                if (node + d >= 0 && node + d <= 255) {
                    edges.push_back(node + d);
                }
            }
        }
        for (int r : edges) {
            for (int g : edges) {
                for (int b : {0, 1, 127, 254, 255}) {
                    for (const auto& p :
                         {std::array{r, g, b}, std::array{b, r, g}, std::array{g, b, r}}) {
                        for (int v : p) {
                            rgb.push_back(static_cast<std::uint8_t>(v));
                        }
                    }
                }
            }
        }
        const std::size_t n = rgb.size() / 3;
        std::vector<std::uint8_t> exactCmyk(4 * n);
        ASSERT_EQ(colors.TransformRow(rgb.data(), kFormatRgb8, exactCmyk.data(), kFormatCmyk8,
                                      static_cast<unsigned>(n), -1),
                  1);
        std::vector<std::vector<std::uint16_t>> planes(5, std::vector<std::uint16_t>(n));
        std::vector<std::uint16_t*> pointers;
        for (auto& p : planes) {
            pointers.push_back(p.data());
        }
        table.ConvertRow(rgb.data(), n, pointers);

        int largest = 0;
        std::size_t worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t exact[5];
            table.InksOfCmyk(&exactCmyk[4 * i], exact);
            for (int r = 0; r < 5; ++r) {
                const int d = std::abs(planes[static_cast<std::size_t>(r)][i] - exact[r]);
                if (d > largest) {
                    largest = d;
                    worst = i;
                }
            }
        }
        EXPECT_EQ(largest, 0) << "at RGB " << int{rgb[3 * worst]} << " " << int{rgb[3 * worst + 1]}
                              << " " << int{rgb[3 * worst + 2]};
    }
}

}  // namespace
