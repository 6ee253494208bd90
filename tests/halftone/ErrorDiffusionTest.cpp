#include "halftone/ErrorDiffusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "halftone/DiffusionTables.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "support/TempDir.h"

namespace {

using orv::halftone::kOstromoukhovWeights;
using orv::halftone::kSwitchMasks;
using orv::halftone::kZhouFangWeights;

constexpr int kLevels[3] = {850, 1700, 2550};

// A program folder of its own holding a switch table made from a fixed LCG,
// so results do not move when the shipped table is regenerated.
class ProgramFolderScope {
public:
    explicit ProgramFolderScope(std::size_t paramBytes = CErrorDiffusion::kSwitchTableSize,
                                bool writeParam = true) {
        if (writeParam) {
            std::string bytes(paramBytes, '\0');
            std::uint32_t state = 20240611;
            for (char& b : bytes) {
                state = state * 1103515245u + 12345u;
                b = static_cast<char>(state >> 24);
            }
            std::ofstream(m_dir / "EDPar.txt", std::ios::binary) << bytes;
        }
        orv::SetProgramFolder(m_dir.path());
    }
    ~ProgramFolderScope() { orv::SetProgramFolder({}); }
    const orv::test::TempDir& dir() const { return m_dir; }

private:
    orv::test::TempDir m_dir;
};

struct Image {
    int width;
    int height;
    std::vector<std::uint16_t> pixels;

    Image(int w, int h, std::uint16_t value)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value) {}
    std::uint16_t* data() { return pixels.data(); }
};

// The fraction of pixels equal to each of the given codes.
double Share(const std::vector<std::uint16_t>& pixels, std::uint16_t code) {
    return static_cast<double>(std::count(pixels.begin(), pixels.end(), code)) /
           static_cast<double>(pixels.size());
}

std::uint64_t Fnv1a(const std::vector<std::uint16_t>& values) {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint16_t v : values) {
        for (int b = 0; b < 2; ++b) {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 1099511628211ULL;
        }
    }
    return h;
}

TEST(DiffusionTablesTest, OstromoukhovTellingRows) {
    struct Row {
        int level, forward, downBack, down;
    };
    const Row rows[] = {
        {0, 47330, 0, 18205},  {5, 39489, 2520, 23526},    {10, 35288, 15123, 15124},
        {64, 34327, 31207, 1}, {127, 43690, 10922, 10923},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        for (int v : {r.level * 10, 2550 - r.level * 10, r.level * 10 + 9}) {
            if (std::min(v, 2550 - v) / 10 != r.level) {
                continue;
            }
            const auto w = kOstromoukhovWeights[static_cast<std::size_t>(v)];
            EXPECT_EQ(w.forward, r.forward) << v;
            EXPECT_EQ(w.downBack, r.downBack) << v;
            EXPECT_EQ(65535 - w.forward - w.downBack, r.down) << v;
        }
    }
}

TEST(DiffusionTablesTest, ZhouFangTellingRowsInterpolationAndMirror) {
    struct Row {
        int level, forward, downBack, down;
    };
    const Row rows[] = {
        {0, 47330, 0, 18205},      {1, 47353, 0, 18182},       {10, 35351, 14935, 15249},
        {64, 23862, 28323, 13350}, {127, 23113, 23636, 18786},
    };
    for (const Row& r : rows) {
        const auto w = kZhouFangWeights[static_cast<std::size_t>(r.level * 10)];
        EXPECT_EQ(w.forward, r.forward) << r.level;
        EXPECT_EQ(w.downBack, r.downBack) << r.level;
        EXPECT_EQ(65535 - w.forward - w.downBack, r.down) << r.level;
    }
    // Tenths of level 0 towards level 1, truncated.
    EXPECT_EQ(kZhouFangWeights[7].forward, 47330 + (47353 - 47330) * 7 / 10);
    // 1270..1279 hold level 127; the upper half mirrors blocks of ten.
    for (int v : {1270, 1279, 1280, 1289}) {
        EXPECT_EQ(kZhouFangWeights[static_cast<std::size_t>(v)].forward, 23113) << v;
    }
    for (int v : {1290, 1555, 2004, 2549, 2550}) {
        const int mirror = 10 * (255 - v / 10) + v % 10;
        EXPECT_EQ(kZhouFangWeights[static_cast<std::size_t>(v)].forward,
                  kZhouFangWeights[static_cast<std::size_t>(mirror)].forward)
            << v;
        EXPECT_EQ(kZhouFangWeights[static_cast<std::size_t>(v)].downBack,
                  kZhouFangWeights[static_cast<std::size_t>(mirror)].downBack)
            << v;
    }
}

TEST(DiffusionTablesTest, SwitchMasksAtRangeEdges) {
    const std::pair<int, std::uint32_t> rows[] = {
        {0, 0x0000FFFF},    {400, 0x0000FFFF},  {401, 0x01010100},  {402, 0x0000FFFF},
        {459, 0x01010100},  {461, 0x02082080},  {799, 0x2AA54AA4},  {800, 0x0000FFFF},
        {801, 0x2AA54AA4},  {819, 0x2AA54AA4},  {820, 0x2AAAA554},  {1269, 0x7FFFFFFE},
        {1270, 0x7FFFFFFF}, {1275, 0x7FFFFFFF}, {1280, 0x7FFFFFFF}, {2149, 0x01010100},
        {2150, 0x0000FFFF}, {2550, 0x0000FFFF},
    };
    for (const auto& [v, mask] : rows) {
        EXPECT_EQ(kSwitchMasks[static_cast<std::size_t>(v)], mask) << v;
    }
}

class ErrorDiffusionTest : public ::testing::Test {
protected:
    ProgramFolderScope m_folder;
};

// Constant tones keep their ink: dot coverage within 1 % of the tone.
TEST_F(ErrorDiffusionTest, TwoLevelCoverageFollowsTheTone) {
    for (int mode : {1, 2}) {
        for (int tone : {0, 638, 1275, 1913, 2550}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " tone " << tone);
            CErrorDiffusion ed;
            ed.Init(256, mode, 0, 2);
            Image img(256, 256, static_cast<std::uint16_t>(tone));
            ed.DiffuseLine(img.data(), 256, 256, 256, 0);
            const std::uint16_t dot = mode == 1 ? 1 : 0x0001;
            EXPECT_EQ(Share(img.pixels, 0) + Share(img.pixels, dot), 1.0);
            EXPECT_NEAR(Share(img.pixels, dot), tone / 2550.0, 0.01);
            if (tone == 0 || tone == 2550) {
                EXPECT_EQ(Share(img.pixels, dot), tone / 2550.0);
            }
        }
    }
}

// Small dots in the highlights, large ones in the shadows, and in between
// the share of small dots falls and that of large dots rises with the tone.
TEST_F(ErrorDiffusionTest, ThreeSizesFollowTheLevels) {
    const std::uint16_t codes[3] = {0x11, 0x22, 0x33};
    double lastSmall = 1.0;
    double lastLarge = 0.0;
    for (int tone : {150, 500, 1000, 1500, 2000, 2300, 2550}) {
        SCOPED_TRACE(tone);
        CErrorDiffusion ed;
        ed.Init(256, 2, 1, 3, codes, kLevels);
        Image img(256, 256, static_cast<std::uint16_t>(tone));
        ed.DiffuseLine(img.data(), 256, 256, 256, 0);
        const double none = Share(img.pixels, 0);
        const double small = Share(img.pixels, 0x11);
        const double medium = Share(img.pixels, 0x22);
        const double large = Share(img.pixels, 0x33);
        ASSERT_DOUBLE_EQ(none + small + medium + large, 1.0);
        const double dots = 1.0 - none;
        ASSERT_GT(dots, 0.0);
        // The dots carry the tone's ink.
        const double ink = small * kLevels[0] + medium * kLevels[1] + large * kLevels[2];
        EXPECT_NEAR(ink / tone, 1.0, 0.01);
        if (tone < kLevels[0] / 4) {
            EXPECT_GE(small / dots, 0.99);
        }
        if (tone > kLevels[1] * 3 / 4) {
            EXPECT_GE(large / dots, 0.99);
        }
        EXPECT_LE(small / dots, lastSmall + 0.01);
        EXPECT_GE(large / dots, lastLarge - 0.01);
        lastSmall = small / dots;
        lastLarge = large / dots;
    }
    EXPECT_EQ(lastLarge, 1.0);
    CErrorDiffusion ed;
    ed.Init(64, 2, 1, 3, codes, kLevels);
    Image blank(64, 64, 0);
    ed.DiffuseLine(blank.data(), 64, 64, 64, 0);
    EXPECT_EQ(Share(blank.pixels, 0), 1.0);
}

TEST_F(ErrorDiffusionTest, FullInkIsLargeEverywhereWithDefaultLevels) {
    CErrorDiffusion ed;
    ed.Init(128, 2, 1, 3, std::span<const std::uint16_t>{}, std::array{1280, 1280, 1280});
    Image img(128, 128, 2550);
    ed.DiffuseLine(img.data(), 128, 128, 128, 0);
    EXPECT_EQ(Share(img.pixels, 0x0101), 1.0);
    // Equal levels leave the size thresholds at the level, undrawn.
    int low = 1 << 30;
    int high = 0;
    for (int i = 0; i < CErrorDiffusion::kRandomCount; ++i) {
        ASSERT_EQ(ed.SmallThreshold(i), 1280);
        ASSERT_EQ(ed.MediumThreshold(i), 1280);
        low = std::min(low, ed.NoDotThreshold(i));
        high = std::max(high, ed.NoDotThreshold(i));
    }
    EXPECT_EQ(low, 480);
    EXPECT_EQ(high, 480 + 1279 / 4);
}

TEST_F(ErrorDiffusionTest, OnCodeFromSelectorAndCodes) {
    struct Case {
        int selector;
        bool withCodes;
        std::uint16_t expected;
    };
    const Case cases[] = {{1, false, 0x0100}, {2, false, 0x0001}, {3, false, 0x0101},
                          {9, false, 0x0101}, {1, true, 7},       {2, true, 8},
                          {3, true, 9}};
    const std::uint16_t codes[3] = {7, 8, 9};
    for (const Case& c : cases) {
        CErrorDiffusion ed;
        ed.Init(
            8, 2, 0, c.selector,
            c.withCodes ? std::span<const std::uint16_t>(codes) : std::span<const std::uint16_t>());
        EXPECT_EQ(ed.OnCode(), c.expected) << c.selector << " " << c.withCodes;
    }
}

// A dot value of 0 counts as a dot at every pixel: the error runs away and
// must stay inside its bounds; likewise for values above full ink.
TEST_F(ErrorDiffusionTest, RunawayErrorStaysBounded) {
    const std::uint16_t zeros[3] = {0, 0, 0};
    CErrorDiffusion ed;
    ed.Init(64, 2, 0, 1, zeros);
    Image img(64, 400, 100);
    ed.DiffuseLine(img.data(), 64, 64, 400, 0);
    EXPECT_EQ(Share(img.pixels, 0), 1.0);

    CErrorDiffusion tiny;
    tiny.Init(64, 2, 1, 3, std::span<const std::uint16_t>{}, std::array{0, 1, 2});
    Image over(64, 400, 65535);
    tiny.DiffuseLine(over.data(), 64, 64, 400, 0);
    EXPECT_EQ(Share(over.pixels, 0x0101), 1.0);
    for (std::int32_t e : tiny.CurrentErrors()) {
        ASSERT_LT(std::abs(e), 1 << 20);
    }
}

TEST_F(ErrorDiffusionTest, ZeroAndEqualLevelsDrawNothingUndefined) {
    for (auto levels : {std::array{0, 0, 0}, std::array{0, 1280, 1280}, std::array{600, 600, 0}}) {
        CErrorDiffusion ed;
        EXPECT_NO_THROW(ed.Init(16, 2, 1, 3, std::span<const std::uint16_t>{}, levels));
        Image img(16, 16, 1000);
        ed.DiffuseLine(img.data(), 16, 16, 16, 0);
    }
    CErrorDiffusion ed;
    EXPECT_THROW(ed.Init(16, 2, 1, 3, std::span<const std::uint16_t>{}, std::array{-1, 5, 6}),
                 std::invalid_argument);
    EXPECT_THROW(ed.Init(16, 2, 1, 3, std::span<const std::uint16_t>{}, std::array{1, 5, 70000}),
                 std::invalid_argument);
    EXPECT_THROW(ed.Init(-1, 1, 0, 1), std::invalid_argument);
}

TEST_F(ErrorDiffusionTest, WarmUpRunsOnceAndLeavesItsErrors) {
    CErrorDiffusion ed;
    ed.Init(32, 1, 0, 1);
    EXPECT_TRUE(ed.FirstRowPending());
    const auto errors = ed.CurrentErrors();
    EXPECT_TRUE(std::all_of(errors.begin(), errors.end(), [](int e) { return e == 0; }));

    // Invalid ranges touch nothing and keep the warm-up pending.
    Image img(32, 2, 700);
    const auto before = img.pixels;
    ed.DiffuseLine(img.data(), 33, 32, 2, 0);
    ed.DiffuseLine(img.data(), 10, 32, 2, 11);
    ed.DiffuseLine(img.data(), 10, 32, 2, -1);
    ed.DiffuseLine(nullptr, 32, 32, 2, 0);
    EXPECT_EQ(img.pixels, before);
    EXPECT_TRUE(ed.FirstRowPending());

    // No rows: only the warm-up runs, writing nothing.
    ed.DiffuseLine(img.data(), 32, 32, 0, 0);
    EXPECT_EQ(img.pixels, before);
    EXPECT_FALSE(ed.FirstRowPending());
    EXPECT_EQ(ed.ScanDirection(), 1);  // 20 passes: back where it started
    const auto warmed = ed.CurrentErrors();
    EXPECT_TRUE(std::any_of(warmed.begin(), warmed.end(), [](int e) { return e != 0; }));

    // The warm-up's state feeds the rows: warming up on another first row
    // changes the result, a separate warm-up call does not.
    auto run = [](std::uint16_t warmTone, bool separate) {
        orv::SeedRand(5);
        CErrorDiffusion e;
        e.Init(32, 1, 0, 1);
        Image rows(32, 4, 700);
        Image warm(32, 1, warmTone);
        if (separate) {
            e.DiffuseLine(warm.data(), 32, 32, 0, 0);
        }
        e.DiffuseLine(rows.data(), 32, 32, 4, 0);
        return rows.pixels;
    };
    EXPECT_EQ(run(700, false), run(700, true));
    EXPECT_NE(run(700, false), run(2000, true));
}

TEST_F(ErrorDiffusionTest, FixedThresholdHasNoWarmUp) {
    CErrorDiffusion ed;
    ed.Init(200, 1, 0, 1);
    Image img(200, 200, 1275);
    ed.DiffuseFixedThreshold(img.data(), 200, 200, 200, 0);
    EXPECT_TRUE(ed.FirstRowPending());
    EXPECT_NEAR(Share(img.pixels, 1), 0.5, 0.01);
}

// Rows alternate direction across calls; Init keeps the direction and the
// counters, so a job's bands read as one image.
TEST_F(ErrorDiffusionTest, SerpentineCarriesAcrossCallsAndInit) {
    CErrorDiffusion ed;
    ed.Init(40, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
    Image img(40, 3, 900);
    ed.DiffuseLine(img.data(), 40, 40, 1, 0);
    EXPECT_EQ(ed.ScanDirection(), -1);  // the first row runs right to left
    ed.DiffuseLine(img.data() + 40, 40, 40, 1, 0);
    EXPECT_EQ(ed.ScanDirection(), 1);
    ed.DiffuseLine(img.data() + 80, 40, 40, 1, 0);
    EXPECT_EQ(ed.ScanDirection(), -1);
    ed.Init(40, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
    EXPECT_EQ(ed.ScanDirection(), -1);
    ed.DiffuseLine(img.data(), 40, 40, 1, 0);  // 20 warm-up passes, then one row
    EXPECT_EQ(ed.ScanDirection(), 1);

    // In the two-level variants many calls of one row each equal one call over
    // all rows. (The three-size variant restarts its running index per call.)
    for (int mode : {1, 2}) {
        orv::SeedRand(99);
        CErrorDiffusion whole;
        whole.Init(50, mode, 0, 1, std::span<const std::uint16_t>{}, kLevels);
        orv::SeedRand(99);
        CErrorDiffusion split;
        split.Init(50, mode, 0, 1, std::span<const std::uint16_t>{}, kLevels);
        Image x(60, 30, 0);
        for (std::size_t i = 0; i < x.pixels.size(); ++i) {
            x.pixels[i] = static_cast<std::uint16_t>((i * 37) % 2551);
        }
        Image y = x;
        whole.DiffuseLine(x.data() + 5, 48, 60, 30, 3);
        for (int r = 0; r < 30; ++r) {
            split.DiffuseLine(y.data() + 5 + r * 60, 48, 60, 1, 3);
        }
        EXPECT_EQ(x.pixels, y.pixels) << mode;
    }
}

TEST(ErrorDiffusionParamFileTest, MissingOrShortFileFailsInit) {
    for (std::size_t size : {std::size_t{0}, std::size_t{131069}}) {
        ProgramFolderScope folder(size, size != 0);
        CErrorDiffusion ed;
        try {
            ed.Init(16, 2, 1, 3);
            FAIL() << "Init accepted a switch table of " << size << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("EDPar.txt"), std::string::npos) << e.what();
        }
        Image img(16, 4, 1200);
        const auto before = img.pixels;
        ed.DiffuseLine(img.data(), 16, 16, 4, 0);
        EXPECT_EQ(img.pixels, before);
    }
}

// Any change of the arithmetic shows here. The random tables come from the
// generator seeded before the engine is built.
TEST_F(ErrorDiffusionTest, RampFollowsItsToneAndStaysBitForBit) {
    constexpr int kWidth = 510;
    constexpr int kRows = 48;
    struct Case {
        int mode, threeSize;
        std::uint64_t checksum;
    };
    const Case cases[] = {
        {1, 0, 0x6fc86f898fbabda2ULL},
        {2, 0, 0x88f8172919d74568ULL},
        {2, 1, 0x5fc9e4e6c81736b5ULL},
    };
    for (const Case& c : cases) {
        orv::SeedRand(4242);
        CErrorDiffusion ed;
        ed.Init(kWidth, c.mode, c.threeSize, 1, std::span<const std::uint16_t>{}, kLevels);
        Image img(kWidth, kRows, 0);
        for (int r = 0; r < kRows; ++r) {
            for (int x = 0; x < kWidth; ++x) {
                img.pixels[static_cast<std::size_t>(r * kWidth + x)] =
                    static_cast<std::uint16_t>(x * 5);
            }
        }
        ed.DiffuseLine(img.data(), kWidth, kWidth, kRows / 2, 0);
        ed.DiffuseLine(img.data() + kWidth * (kRows / 2), kWidth, kWidth, kRows / 2, 0);
        EXPECT_EQ(Fnv1a(img.pixels), c.checksum)
            << "mode " << c.mode << " three-size " << c.threeSize << ": 0x" << std::hex
            << Fnv1a(img.pixels);
        // Cheap statistics: the ink of every band of 30 columns follows the ramp.
        for (int band = 0; band < kWidth / 30; ++band) {
            double ink = 0;
            double tone = 0;
            for (int r = 0; r < kRows; ++r) {
                for (int x = band * 30; x < band * 30 + 30; ++x) {
                    const std::uint16_t o = img.pixels[static_cast<std::size_t>(r * kWidth + x)];
                    ink += c.threeSize == 0 ? (o != 0 ? 2550 : 0)
                           : o == 0x0100    ? kLevels[0]
                           : o == 0x0001    ? kLevels[1]
                           : o == 0x0101    ? kLevels[2]
                                            : 0;
                    tone += x * 5;
                }
            }
            EXPECT_NEAR(ink / (kRows * 30), tone / (kRows * 30), 80) << "band " << band;
        }
    }
}

// The engines of a process share one set of threshold tables, drawn by the
// first. A reset counts the engines alive out: the next engine draws its own
// set from where the generator stands, while those alive keep theirs; once
// every engine ended, the next one draws again.
TEST(SharedTablesTest, AResetMakesTheNextEngineDrawItsOwnTables) {
    const auto first = std::make_unique<CErrorDiffusion>();
    const auto sharing = std::make_unique<CErrorDiffusion>();
    EXPECT_EQ(&first->Thresholds(), &sharing->Thresholds());
    const std::vector<std::uint32_t> firstTable(first->Thresholds().firstTable.begin(),
                                                first->Thresholds().firstTable.end());
    const std::uint32_t beforeReset = orv::RandState();
    CErrorDiffusion::ResetSharedTables();
    EXPECT_EQ(orv::RandState(), beforeReset) << "a reset draws nothing";
    auto drawn = std::make_unique<CErrorDiffusion>();
    EXPECT_NE(&drawn->Thresholds(), &first->Thresholds());
    EXPECT_EQ(drawn->Thresholds().firstTable[0], orv::MsvcRandom::Jump(beforeReset, 1));
    EXPECT_NE(orv::RandState(), beforeReset);
    const auto sharingDrawn = std::make_unique<CErrorDiffusion>();
    EXPECT_EQ(&sharingDrawn->Thresholds(), &drawn->Thresholds());
    // The first set stays whole for the engines that read it.
    EXPECT_TRUE(
        std::equal(firstTable.begin(), firstTable.end(), first->Thresholds().firstTable.begin()));
}

// Every threshold kernel the processor runs gives, for every input value in
// both scan directions, runs of any length and counters on either side of the
// wrap, the threshold worked out step by step: 1280 + t (r mod 1280) / 100
// with t the value's strength and r the table's draw.
TEST(ThresholdKernelTest, EveryKernelGivesTheDrawnThresholds) {
    CErrorDiffusion engine;
    const CErrorDiffusion::ThresholdSource& source = engine.Thresholds();
    const auto expected = [&](std::uint16_t value, std::uint16_t counter, std::int32_t alwaysDot) {
        const unsigned t = orv::halftone::kModulationStrength[std::min<std::size_t>(value, 2550)];
        const std::uint32_t r =
            ((source.stepMul[t] * source.firstTable[counter] + source.stepAdd[t]) >> 16) & 0x7FFF;
        return static_cast<std::int32_t>(1280 + t * (r % 1280) / 100) | alwaysDot;
    };
    // Every 16-bit value once, neighbours far apart so each vector group
    // mixes strengths, then a plain ramp over the tone range.
    std::vector<std::uint16_t> row(65536 + 2551);
    for (std::size_t i = 0; i < 65536; ++i) {
        row[i] = static_cast<std::uint16_t>(i * 40503u);
    }
    std::iota(row.begin() + 65536, row.end(), std::uint16_t{0});
    const int rowLength = static_cast<int>(row.size());

    struct Case {
        int dir;
        int count;
        std::uint16_t counter;
        std::int32_t alwaysDot;
    };
    constexpr std::int32_t kAlways = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {1, CErrorDiffusion::kThresholdRun, 0, 0},
        {-1, CErrorDiffusion::kThresholdRun, 65535, 0},
        {1, CErrorDiffusion::kThresholdRun, 65536 - 100, kAlways},
        {-1, 255, 65536 - 255, 0},
        {1, 31, 65530, 0},
        {-1, 17, 12345, kAlways},
        {1, 7, 65533, 0},
        {-1, 1, 65535, 0},
    };
    const CErrorDiffusion::ThresholdKernel kernels[] = {CErrorDiffusion::ThresholdKernel::Plain,
                                                        CErrorDiffusion::ThresholdKernel::Avx2,
                                                        CErrorDiffusion::ThresholdKernel::Avx512};
    // Room past the longest run shows a kernel that writes too far.
    std::vector<std::int32_t> out(CErrorDiffusion::kThresholdRun + 16);
    for (const auto kernel : kernels) {
        if (!CErrorDiffusion::Supports(kernel)) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "kernel " << static_cast<int>(kernel) << " dir " << c.dir << " count "
                         << c.count << " counter " << c.counter);
            int mismatches = 0;
            for (int runStart = 0; runStart + c.count <= rowLength; runStart += c.count) {
                const int first = c.dir > 0 ? runStart : runStart + c.count - 1;
                // The counter moves on with every run, as in a scan.
                const auto counter = static_cast<std::uint16_t>(c.counter + runStart);
                std::fill(out.begin(), out.end(), -1);
                CErrorDiffusion::ModulatedThresholds(
                    kernel, source, row, first, c.dir, counter, c.alwaysDot,
                    std::span<std::int32_t>(out).first(static_cast<std::size_t>(c.count)));
                for (int i = 0; i < c.count; ++i) {
                    const std::uint16_t value = row[static_cast<std::size_t>(first + i * c.dir)];
                    const std::int32_t want =
                        expected(value, static_cast<std::uint16_t>(counter + i), c.alwaysDot);
                    if (out[static_cast<std::size_t>(i)] != want && ++mismatches <= 5) {
                        ADD_FAILURE() << "pixel " << first + i * c.dir << " value " << value << ": "
                                      << out[static_cast<std::size_t>(i)] << ", not " << want;
                    }
                }
                EXPECT_TRUE(std::all_of(out.begin() + c.count, out.end(), [](std::int32_t e) {
                    return e == -1;
                })) << "written past the run";
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
    // A run that would read past either end of its row, or write more than
    // a run, is refused before any kernel reads or writes.
    const std::span<const std::uint16_t> shortRow(row.data(), 40);
    const std::span<std::int32_t> sixteen = std::span<std::int32_t>(out).first(16);
    for (const auto kernel : kernels) {
        EXPECT_THROW(
            CErrorDiffusion::ModulatedThresholds(kernel, source, shortRow, 30, 1, 0, 0, sixteen),
            std::out_of_range);
        EXPECT_THROW(
            CErrorDiffusion::ModulatedThresholds(kernel, source, shortRow, 10, -1, 0, 0, sixteen),
            std::out_of_range);
        EXPECT_THROW(CErrorDiffusion::ModulatedThresholds(kernel, source, row, 0, 1, 0, 0, out),
                     std::out_of_range);
    }
}

}  // namespace
