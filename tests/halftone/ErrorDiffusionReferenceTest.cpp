// The engine's loops against the reference copy of the loops they replaced:
// every variant, dot description and range must give the same codes and the
// same error rows, call after call.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ReferenceDiffusion.h"
#include "halftone/ErrorDiffusion.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "support/TempDir.h"

namespace {

// Runs CErrorDiffusion and CReferenceDiffusion side by side on identical copies of generated rows
// and demands equal buffers and, in the tests that check them, equal error rows. The fixture
// invents a switch table, stores it as the engine's parameter file in a temporary program folder
// and hands the same bytes straight to the reference. Both sides draw from one random generator,
// so each test reseeds it before either side is set up; otherwise the second would start from a
// different point. Both then get the same sequence of calls, because state left by one call feeds
// the next.
class ErrorDiffusionReferenceTest : public ::testing::Test {
protected:
    ErrorDiffusionReferenceTest() : m_table(CErrorDiffusion::kSwitchTableSize) {
        std::uint32_t state = 777;
        for (std::uint8_t& b : m_table) {
            state = state * 1103515245u + 12345u;
            // Takes bits 23 to 30 of the state. In a generator modulo 2^32 the low bits repeat
            // after a few steps (the lowest one just alternates), so bytes cut from the bottom
            // would give a strongly patterned table.
            b = static_cast<std::uint8_t>(state >> 23);
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the program folder points at it. Binary mode keeps bytes
        // that happen to equal a newline from being translated on some platforms.
        std::ofstream(m_dir / CErrorDiffusion::kParamFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_table.data()),
                   static_cast<std::streamsize>(m_table.size()));
        orv::SetProgramFolder(m_dir.path());
    }
    // The body runs before the members are destroyed, so the program folder stops naming the
    // temporary directory while that directory still exists, and later tests in the process don't
    // inherit it.
    ~ErrorDiffusionReferenceTest() override { orv::SetProgramFolder({}); }

    orv::test::TempDir m_dir;
    // The same bytes as the parameter file. Tests pass them to the reference, so both sides work
    // from one table.
    std::vector<std::uint8_t> m_table;
};

// Rows like a photograph's channel: smooth tones with noise, flat runs of
// paper white and full ink, and now and then a value above full ink.
std::vector<std::uint16_t> PhotoRows(int stride, int rows, std::uint32_t seed) {
    // Fills the whole stride, padding included, so a write outside the diffused columns shows up
    // when buffers are compared. Zero rows give an empty vector.
    std::vector<std::uint16_t> out(static_cast<std::size_t>(stride) * rows);
    std::uint32_t s = seed;
    // Drops the weak low 8 bits and returns 0 to 2^24 - 1. The sequence depends on the seed alone,
    // so a failing case can be repeated exactly.
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    int tone = static_cast<int>(next() % 2551);
    for (std::uint16_t& v : out) {
        const std::uint32_t r = next();
        // About one value in 97 jumps to a new tone, like an edge in a picture; between jumps the
        // tone only drifts.
        if (r % 97 == 0) {
            tone = static_cast<int>(next() % 2551);
        }
        // A random walk in steps of -20 to 20, held within 0 to 2550. With r = 2450 the step is
        // 2450 % 41 - 20 = 11, so a tone of 2545 would become 2556 and is clamped to 2550.
        tone = std::clamp(tone + static_cast<int>(r % 41) - 20, 0, 2550);
        // The same draw picks the kind of value, in thousandths: 5 for the large values, 35 for 0,
        // 30 for 2550, 330 for uniform noise and the remaining 600 for the drifting tone. The tone
        // moves on even when another kind is written.
        const int kind = static_cast<int>(r % 1000);
        v = kind < 5     ? static_cast<std::uint16_t>(2551 + next() % 63000)
            : kind < 40  ? 0
            : kind < 70  ? 2550
            : kind < 400 ? static_cast<std::uint16_t>(next() % 2551)
                         : static_cast<std::uint16_t>(tone);
    }
    return out;
}

// One set-up for both sides: the arguments of Init, plus which diffusion method to call.
struct Case {
    const char* name;
    int mode;
    int threeSize;
    // Chooses DiffuseFixedThreshold instead of DiffuseLine; it is not passed to Init.
    bool fixedThreshold;
    int selector;
    std::array<int, 3> levels;  // {-1, ..} for none
    std::array<std::uint16_t, 3> codes;
    // Needed because all-zero codes are a valid case of their own: "three-size tiny" passes {0, 0,
    // 0}, while other cases pass an empty span.
    bool withCodes;
};

// The tests below pick cases by index, for example 5 for "three-size" and 14 for "fixed
// threshold". Append new cases at the end, or update those indices when inserting or reordering.
const Case kCases[] = {
    {"two-level one", 1, 0, false, 1, {-1, 0, 0}, {}, false},
    {"two-level one, levels", 1, 1, false, 2, {850, 1700, 2550}, {}, false},
    {"two-level code", 2, 0, false, 1, {850, 1700, 2550}, {}, false},
    {"two-level code 3", 2, 0, false, 3, {-1, 0, 0}, {5, 6, 7}, true},
    {"two-level zero dot", 2, 0, false, 2, {-1, 0, 0}, {3, 0, 9}, true},
    {"three-size", 2, 1, false, 3, {850, 1700, 2550}, {}, false},
    {"three-size codes", 2, 1, false, 1, {700, 1500, 2550}, {0x11, 0x22, 0x33}, true},
    {"three-size equal", 2, 1, false, 3, {1280, 1280, 1280}, {}, false},
    {"three-size no small", 2, 1, false, 3, {0, 1280, 1280}, {}, false},
    {"three-size falling", 2, 1, false, 3, {600, 600, 0}, {}, false},
    {"three-size tiny", 2, 1, false, 3, {0, 1, 2}, {0, 0, 0}, true},
    {"three-size large levels", 2, 1, false, 3, {9000, 30000, 65535}, {1, 2, 3}, true},
    {"three-size low levels", 2, 1, false, 3, {300, 900, 1800}, {}, false},
    {"three-size no levels", 2, 1, false, 3, {-1, 0, 0}, {}, false},
    {"fixed threshold", 1, 0, true, 1, {850, 1700, 2550}, {}, false},
};

TEST_F(ErrorDiffusionReferenceTest, EveryVariantMatchesTheReferenceCallAfterCall) {
    struct Shape {
        int width, stride, start, end;
    };
    // A single column, a partial range with padding on both sides (columns 3 to 34 of a stride of
    // 40), and a full-width range in a longer stride.
    const Shape shapes[] = {{1, 1, 0, 1}, {37, 40, 3, 35}, {700, 703, 0, 700}};
    // Twenty rows in uneven portions, so the state carried between calls is tested after odd and
    // even counts. The call with 0 rows must change nothing that the reference doesn't change too.
    const int calls[] = {2, 0, 1, 5, 3, 9};
    std::uint32_t seed = 1;
    for (const Case& c : kCases) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << shape.width);
            ++seed;
            const std::span<const int> levels =
                c.levels[0] < 0 ? std::span<const int>{} : std::span<const int>(c.levels);
            const std::span<const std::uint16_t> codes =
                c.withCodes ? std::span<const std::uint16_t>(c.codes)
                            : std::span<const std::uint16_t>{};
            // Both draw their tables from the same point of the sequence; the
            // engine is the only one alive, so it draws the shared tables too.
            orv::SeedRand(seed);
            CErrorDiffusion engine;
            engine.Init(shape.width, c.mode, c.threeSize, c.selector, codes, levels);
            orv::SeedRand(seed);
            CReferenceDiffusion reference(m_table);
            reference.Init(shape.width, c.mode, c.threeSize, c.selector, codes, levels);

            int total = 0;
            for (int n : calls) {
                total += n;
            }
            // The buffer holds the rows of all the calls, and each call below gets the next
            // portion. Multiplying the seed gives each case and shape different content.
            auto mine = PhotoRows(shape.stride, total, seed * 7919);
            auto theirs = mine;
            int row = 0;
            for (int n : calls) {
                std::uint16_t* a = mine.data() + static_cast<std::ptrdiff_t>(row) * shape.stride;
                std::uint16_t* b = theirs.data() + static_cast<std::ptrdiff_t>(row) * shape.stride;
                if (c.fixedThreshold) {
                    engine.DiffuseFixedThreshold(a, shape.end, shape.stride, n, shape.start);
                    reference.DiffuseFixedThreshold(b, shape.end, shape.stride, n, shape.start);
                } else {
                    engine.DiffuseLine(a, shape.end, shape.stride, n, shape.start);
                    reference.DiffuseLine(b, shape.end, shape.stride, n, shape.start);
                }
                row += n;
                // Compares the whole buffer, not just the rows of this call, so a stray write into
                // earlier rows, later rows or padding also fails.
                ASSERT_EQ(mine, theirs) << "after the call ending at row " << row;
                const auto e = engine.CurrentErrors();
                const auto r = reference.CurrentErrors();
                // Equal codes alone could hide a wrong error that would only show in a later row,
                // so the carried errors are compared after each call as well.
                ASSERT_EQ(std::vector<std::int32_t>(e.begin(), e.end()),
                          std::vector<std::int32_t>(r.begin(), r.end()))
                    << "after the call ending at row " << row;
            }
        }
    }
}

// Calls over different ranges of the same rows leave no error of an earlier
// range behind where the next one reads or the error rows show it.
TEST_F(ErrorDiffusionReferenceTest, ChangingRangesMatchTheReference) {
    constexpr int kWidth = 90;
    // Wide and narrow ranges alternate, with a single column (40 to 41) and an empty range (30 to
    // 30) among them, so columns left out by one call are often read by the next.
    const std::pair<int, int> ranges[] = {{0, 90}, {10, 50}, {5, 88}, {40, 41}, {30, 30},
                                          {0, 20}, {60, 90}, {1, 89}, {0, 90},  {45, 80}};
    // None of these cases has codes, which is why Init gets an empty span below. The list's copies
    // live as long as the loop, so the levels span into c stays valid.
    for (const Case& c : {kCases[0], kCases[2], kCases[5], kCases[14]}) {
        SCOPED_TRACE(c.name);
        const std::span<const int> levels =
            c.levels[0] < 0 ? std::span<const int>{} : std::span<const int>(c.levels);
        orv::SeedRand(808);
        CErrorDiffusion engine;
        engine.Init(kWidth, c.mode, c.threeSize, c.selector, {}, levels);
        orv::SeedRand(808);
        CReferenceDiffusion reference(m_table);
        reference.Init(kWidth, c.mode, c.threeSize, c.selector, {}, levels);
        // Ten ranges, each used for a call of 1 row and one of 2, take exactly 30 rows. Adding a
        // range means enlarging this buffer.
        auto mine = PhotoRows(kWidth, 3 * 10, 5);
        auto theirs = mine;
        int row = 0;
        for (const auto& [start, end] : ranges) {
            for (int n : {1, 2}) {
                std::uint16_t* a = mine.data() + row * kWidth;
                std::uint16_t* b = theirs.data() + row * kWidth;
                if (c.fixedThreshold) {
                    engine.DiffuseFixedThreshold(a, end, kWidth, n, start);
                    reference.DiffuseFixedThreshold(b, end, kWidth, n, start);
                } else {
                    engine.DiffuseLine(a, end, kWidth, n, start);
                    reference.DiffuseLine(b, end, kWidth, n, start);
                }
                row += n;
                ASSERT_EQ(mine, theirs) << start << ".." << end;
                const auto e = engine.CurrentErrors();
                const auto r = reference.CurrentErrors();
                ASSERT_EQ(std::vector<std::int32_t>(e.begin(), e.end()),
                          std::vector<std::int32_t>(r.begin(), r.end()))
                    << start << ".." << end;
            }
        }
    }
}

// Long rows run the loops' steady state over every tone many times.
TEST_F(ErrorDiffusionReferenceTest, LongPhotoBandsMatchTheReference) {
    constexpr int kWidth = 6000;
    constexpr int kRows = 24;
    for (const Case& c : {kCases[0], kCases[2], kCases[5], kCases[6]}) {
        SCOPED_TRACE(c.name);
        const std::span<const int> levels =
            c.levels[0] < 0 ? std::span<const int>{} : std::span<const int>(c.levels);
        const std::span<const std::uint16_t> codes = c.withCodes
                                                         ? std::span<const std::uint16_t>(c.codes)
                                                         : std::span<const std::uint16_t>{};
        orv::SeedRand(4711);
        CErrorDiffusion engine;
        engine.Init(kWidth, c.mode, c.threeSize, c.selector, codes, levels);
        orv::SeedRand(4711);
        CReferenceDiffusion reference(m_table);
        reference.Init(kWidth, c.mode, c.threeSize, c.selector, codes, levels);
        auto mine = PhotoRows(kWidth, kRows, 99);
        auto theirs = mine;
        // All 24 rows go in one call, 144000 values, so the loops run long without being restarted
        // by a new call.
        engine.DiffuseLine(mine.data(), kWidth, kWidth, kRows, 0);
        reference.DiffuseLine(theirs.data(), kWidth, kWidth, kRows, 0);
        ASSERT_EQ(mine, theirs);
    }
}

// Three sizes move the random index on by up to four entries per dot and
// read three entries past it: a long band wraps the table many times, and
// every wrap must read the table's first entries again, as the reference's
// wrapped index does, never what lies past the table.
TEST_F(ErrorDiffusionReferenceTest, ThreeSizeRandomIndexWrapsLikeTheReference) {
    constexpr int kWidth = 6000;
    constexpr int kRows = 400;
    for (const Case& c : {kCases[5], kCases[6], kCases[12]}) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint16_t> codes = c.withCodes
                                                         ? std::span<const std::uint16_t>(c.codes)
                                                         : std::span<const std::uint16_t>{};
        orv::SeedRand(99);
        CErrorDiffusion engine;
        // The levels are passed without the check for -1, so only cases with real levels belong in
        // the list above.
        engine.Init(kWidth, c.mode, c.threeSize, c.selector, codes, c.levels);
        orv::SeedRand(99);
        CReferenceDiffusion reference(m_table);
        reference.Init(kWidth, c.mode, c.threeSize, c.selector, codes, c.levels);
        auto mine = PhotoRows(kWidth, kRows, 12345);
        auto theirs = mine;
        engine.DiffuseLine(mine.data(), kWidth, kWidth, kRows, 0);
        reference.DiffuseLine(theirs.data(), kWidth, kWidth, kRows, 0);
        // Unlike ASSERT_EQ, a failure here prints no values from the 2.4 million compared.
        ASSERT_TRUE(mine == theirs);
    }
}

// Flat paper white, flat full ink, every value from 0 to full ink and back,
// values above full ink and white noise: the tones where the loops' bounds,
// the switch masks and the table ends are met, for every dot description.
TEST_F(ErrorDiffusionReferenceTest, EdgeTonesMatchTheReference) {
    // One column for each tone from 0 to 2550, so the rising and falling rows below hold every
    // tone once.
    constexpr int kWidth = 2551;
    constexpr int kRows = 6;
    std::vector<std::uint16_t> tones(static_cast<std::size_t>(kWidth) * kRows);
    std::uint32_t s = 31;
    for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        const auto at = [&](int r) -> std::uint16_t& {
            return tones[static_cast<std::size_t>(r) * kWidth + static_cast<std::size_t>(x)];
        };
        at(0) = 0;
        at(1) = 2550;
        at(2) = static_cast<std::uint16_t>(x);
        at(3) = static_cast<std::uint16_t>(2550 - x);
        // Every seventh column holds the largest 16-bit value; the rest step through 2550, 2551
        // and 2552, at full ink and just above it. Column 7 gets 65535, column 8 gets 2552.
        at(4) = static_cast<std::uint16_t>(x % 7 == 0 ? 65535 : 2550 + x % 3);
        at(5) = static_cast<std::uint16_t>((s >> 8) % 2551);
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::span<const int> levels =
            c.levels[0] < 0 ? std::span<const int>{} : std::span<const int>(c.levels);
        const std::span<const std::uint16_t> codes = c.withCodes
                                                         ? std::span<const std::uint16_t>(c.codes)
                                                         : std::span<const std::uint16_t>{};
        orv::SeedRand(2024);
        CErrorDiffusion engine;
        engine.Init(kWidth, c.mode, c.threeSize, c.selector, codes, levels);
        orv::SeedRand(2024);
        CReferenceDiffusion reference(m_table);
        reference.Init(kWidth, c.mode, c.threeSize, c.selector, codes, levels);
        // Each tone row twice over, so both scan directions meet it.
        for (int r = 0; r < kRows; ++r) {
            std::vector<std::uint16_t> mine;
            for (int twice = 0; twice < 2; ++twice) {
                // The engine isn't set up again between tone rows, so each pair starts with the
                // errors of the pair before, as on the reference side.
                mine.insert(mine.end(), tones.begin() + static_cast<std::ptrdiff_t>(r) * kWidth,
                            tones.begin() + static_cast<std::ptrdiff_t>(r + 1) * kWidth);
            }
            auto theirs = mine;
            if (c.fixedThreshold) {
                engine.DiffuseFixedThreshold(mine.data(), kWidth, kWidth, 2, 0);
                reference.DiffuseFixedThreshold(theirs.data(), kWidth, kWidth, 2, 0);
            } else {
                engine.DiffuseLine(mine.data(), kWidth, kWidth, 2, 0);
                reference.DiffuseLine(theirs.data(), kWidth, kWidth, 2, 0);
            }
            ASSERT_EQ(mine, theirs) << "tone row " << r;
            const auto e = engine.CurrentErrors();
            const auto f = reference.CurrentErrors();
            ASSERT_EQ(std::vector<std::int32_t>(e.begin(), e.end()),
                      std::vector<std::int32_t>(f.begin(), f.end()))
                << "tone row " << r;
        }
    }
}

// An engine set up again for wider rows reads its switch bytes past the
// table's end mid-row (the counter wraps there) in both scan directions, and
// still matches the reference.
TEST_F(ErrorDiffusionReferenceTest, WiderRowsAfterASecondInitMatchTheReference) {
    const Case& c = kCases[5];
    const std::span<const int> levels(c.levels);
    orv::SeedRand(99);
    // Both objects outlive the loop, so the Init for width 3001 meets the state left by 3 diffused
    // rows of width 50. Building them inside the loop would lose the second set-up this test is
    // about.
    CErrorDiffusion engine;
    orv::SeedRand(99);
    CReferenceDiffusion reference(m_table);
    int row = 0;
    for (const int width : {50, 3001}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        // Seeded again because the construction above and the previous round may have moved the
        // generator on.
        orv::SeedRand(static_cast<std::uint32_t>(width));
        engine.Init(width, c.mode, c.threeSize, c.selector, {}, levels);
        orv::SeedRand(static_cast<std::uint32_t>(width));
        reference.Init(width, c.mode, c.threeSize, c.selector, {}, levels);
        // The warm-up and these rows take the counter past 65536 twice.
        const int rows = width < 100 ? 3 : 25;
        auto mine = PhotoRows(width, rows, static_cast<std::uint32_t>(width));
        auto theirs = mine;
        engine.DiffuseLine(mine.data(), width, width, rows, 0);
        reference.DiffuseLine(theirs.data(), width, width, rows, 0);
        row += rows;
        ASSERT_EQ(mine, theirs) << "after row " << row;
        const auto e = engine.CurrentErrors();
        const auto r = reference.CurrentErrors();
        ASSERT_EQ(std::vector<std::int32_t>(e.begin(), e.end()),
                  std::vector<std::int32_t>(r.begin(), r.end()));
    }
}

}  // namespace
