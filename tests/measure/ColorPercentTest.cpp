// The colour-percentage count of an 8-bit image against a plain count of its
// pixels: flat runs counted a word at a time must give the same numbers as
// noise, runs that cross word boundaries and rows shorter than a word.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "measure/ColorPercent.h"
#include "measure/InkParamTables.h"

namespace {

struct Pattern {
    const char* name;
    int width;
    int height;
    int run;  // pixels of one value in a row; 1 is noise
};

TEST(ColorPercentOf, CountsEveryPixelWhateverTheRunsAndTheRowWidth) {
    // Enough decimals that a single miscounted pixel changes a line.
    const std::string format = "%d %.12lf";
    const Pattern patterns[] = {
        {"aligned fills", 640, 9, 64},
        {"runs across words", 203, 11, 13},
        {"noise", 333, 7, 1},
        {"one value", 96, 5, 100000},
        {"narrower than a word", 7, 13, 3},
        {"runs of nine", 1001, 3, 9},
    };
    for (const auto& p : patterns) {
        for (const int kind : {1, 2}) {
            CTiledImage image;
            image.CreateFilled(p.width, p.height, 8, 0);
            image.m_colorRanges.m_nRangeKind = kind;
            std::mt19937 rng(static_cast<unsigned>(p.width * 31 + p.run));
            std::array<double, 256> counts{};
            std::vector<BYTE> row(static_cast<std::size_t>(p.width));
            for (int y = 0; y < p.height; ++y) {
                BYTE value = 0;
                for (int x = 0; x < p.width; ++x) {
                    if (x % p.run == 0) {
                        // A few values, so runs of one value meet often.
                        value = static_cast<BYTE>(rng() % 6 * 51);
                    }
                    row[static_cast<std::size_t>(x)] = value;
                    counts[value] += 1;
                }
                image.PutRow(row.data(), y);
            }
            EXPECT_EQ(orv::ColorPercentOf(&image, format),
                      orv::ColorPercentLines(counts, double(p.width) * p.height, kind, format))
                << p.name << ", kind " << kind;
        }
    }
}

}  // namespace
