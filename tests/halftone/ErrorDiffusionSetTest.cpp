#include "halftone/ErrorDiffusionSet.h"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Executor.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "printers/RowPacking.h"
#include "support/TempDir.h"

namespace {

constexpr int kWidth = 300;
constexpr int kStride = 310;
constexpr int kStart = 4;
constexpr int kEnd = 297;
const int kLevels[3] = {700, 1500, 2550};

// Different content per channel so a mix-up of channels shows.
std::vector<std::uint16_t> ChannelRows(int channel, int rows) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(rows) * kStride);
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < kStride; ++x) {
            v[static_cast<std::size_t>(r * kStride + x)] =
                static_cast<std::uint16_t>((x * 7 + r * 13 + channel * 311) % 2551);
        }
    }
    return v;
}

// Diffuses the bands one after another, all channels at a time; each
// channel's rows start `offset` values into its buffer.
void DiffuseBandsTogether(CErrorDiffusionSet& set, std::vector<std::vector<std::uint16_t>>& rows,
                          std::span<const int> bands, int offset) {
    int row = 0;
    for (int b : bands) {
        std::vector<std::uint16_t*> pointers;
        for (auto& v : rows) {
            pointers.push_back(v.data() + row * kStride + offset);
        }
        set.ProcessLines(pointers, kEnd, kStride, b, kStart);
        row += b;
    }
}

// The bands of a job, diffused by a set, equal one engine per channel fed
// the same bands of the channel's rows. In the two-level variants they also
// equal one call over all rows; the three-size variant restarts its running
// index at every call, so there the band boundaries count.
void ExpectSetEqualsEngines(int channels, int mode, int threeSize) {
    SCOPED_TRACE(testing::Message()
                 << channels << " channels, mode " << mode << ", three-size " << threeSize);
    const int bands[] = {3, 0, 5, 1, 7};
    int total = 0;
    for (int b : bands) {
        total += b;
    }
    // Keeps the shared tables alive, so both sides draw from the same sequence.
    CErrorDiffusion anchor;

    std::vector<std::vector<std::uint16_t>> viaSet;
    for (int c = 0; c < channels; ++c) {
        viaSet.push_back(ChannelRows(c, total));
    }
    auto viaEngines = viaSet;

    orv::SeedRand(31);
    CErrorDiffusionSet set;
    set.Start(kWidth, channels, mode, threeSize, 3, std::span<const std::uint16_t>{}, kLevels);
    ASSERT_EQ(set.ChannelCount(), channels);
    DiffuseBandsTogether(set, viaSet, bands, 2);
    set.Stop();
    EXPECT_FALSE(set.IsRunning());

    for (bool oneCall : {false, true}) {
        if (oneCall && mode != 1 && threeSize != 0) {
            continue;
        }
        auto rows = viaEngines;
        orv::SeedRand(31);
        std::vector<std::unique_ptr<CErrorDiffusion>> engines;
        for (int c = 0; c < channels; ++c) {
            engines.push_back(std::make_unique<CErrorDiffusion>());
        }
        for (int c = 0; c < channels; ++c) {
            CErrorDiffusion& engine = *engines[static_cast<std::size_t>(c)];
            std::uint16_t* first = rows[static_cast<std::size_t>(c)].data() + 2;
            engine.Init(kWidth, mode, threeSize, 3, std::span<const std::uint16_t>{}, kLevels);
            if (oneCall) {
                engine.DiffuseLine(first, kEnd, kStride, total, kStart);
                continue;
            }
            int at = 0;
            for (int b : bands) {
                engine.DiffuseLine(first + at * kStride, kEnd, kStride, b, kStart);
                at += b;
            }
        }
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(viaSet[static_cast<std::size_t>(c)], rows[static_cast<std::size_t>(c)])
                << "channel " << c << (oneCall ? ", one call" : ", same bands");
        }
    }
}

TEST(ErrorDiffusionSetTest, BandsEqualOneEnginePerChannel) {
    ExpectSetEqualsEngines(8, 1, 0);
    ExpectSetEqualsEngines(8, 2, 1);
    ExpectSetEqualsEngines(3, 2, 0);
}

// Channels diffused each on a thread of its own, at its own pace, give the
// bands a set diffuses all channels at a time: only each channel's order of
// bands counts.
TEST(ErrorDiffusionSetTest, ChannelsAtTheirOwnPaceEqualBandsTogether) {
    constexpr int kChannels = 6;
    const int bands[] = {3, 0, 5, 1, 7};
    constexpr int kTotal = 16;
    CErrorDiffusion anchor;  // the shared tables stay drawn
    std::vector<std::vector<std::uint16_t>> together;
    for (int c = 0; c < kChannels; ++c) {
        together.push_back(ChannelRows(c, kTotal));
    }
    auto apart = together;

    orv::SeedRand(47);
    CErrorDiffusionSet set;
    set.Start(kWidth, kChannels, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
    DiffuseBandsTogether(set, together, bands, 0);
    set.Stop();

    orv::SeedRand(47);
    CErrorDiffusionSet own;
    own.Start(kWidth, kChannels, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
    std::vector<std::vector<int>> handed(kChannels);
    {
        std::vector<std::jthread> threads;
        for (int c = 0; c < kChannels; ++c) {
            threads.emplace_back([&, c] {
                const auto i = static_cast<std::size_t>(c);
                int at = 0;
                for (int b : bands) {
                    own.ProcessChannel(c, apart[i].data() + at * kStride, kEnd, kStride, b, kStart,
                                       [&, at](int r) { handed[i].push_back(at + r); });
                    at += b;
                }
            });
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        EXPECT_EQ(apart[i], together[i]) << "channel " << c;
        ASSERT_EQ(handed[i].size(), static_cast<std::size_t>(kTotal));
        for (int r = 0; r < kTotal; ++r) {
            EXPECT_EQ(handed[i][static_cast<std::size_t>(r)], r);
        }
    }
    EXPECT_THROW(own.ProcessChannel(kChannels, apart[0].data(), kEnd, kStride, 1, kStart, {}),
                 std::invalid_argument);
}

// The engines set up side by side take the same stretches of the thread's
// generator as engines set up one after another, and leave it at the same
// place, for every way the dot levels draw.
TEST(ErrorDiffusionSetTest, ParallelSetUpDrawsTheSequentialSequence) {
    CErrorDiffusion anchor;  // the shared tables stay drawn
    const std::array<int, 3> levelSets[] = {
        {700, 1500, 2550}, {0, 1280, 1280}, {1280, 1280, 1280}, {0, 0, 0}, {600, 600, 0}};
    for (const auto& levels : levelSets) {
        SCOPED_TRACE(testing::Message() << levels[0] << " " << levels[1] << " " << levels[2]);
        orv::SeedRand(77);
        CErrorDiffusionSet set;
        set.Start(64, 5, 2, 1, 3, std::span<const std::uint16_t>{}, levels);
        const int afterSet = orv::Rand();
        orv::SeedRand(77);
        std::vector<std::unique_ptr<CErrorDiffusion>> engines;
        for (int c = 0; c < 5; ++c) {
            engines.push_back(std::make_unique<CErrorDiffusion>());
            engines.back()->Init(64, 2, 1, 3, std::span<const std::uint16_t>{}, levels);
        }
        EXPECT_EQ(orv::Rand(), afterSet);
        std::vector<std::vector<std::uint16_t>> viaSet;
        std::vector<std::uint16_t*> pointers;
        for (int c = 0; c < 5; ++c) {
            viaSet.push_back(ChannelRows(c, 6));
        }
        auto viaEngines = viaSet;
        for (auto& v : viaSet) {
            pointers.push_back(v.data());
        }
        set.ProcessLines(pointers, 64, kStride, 6, 0);
        for (int c = 0; c < 5; ++c) {
            engines[static_cast<std::size_t>(c)]->DiffuseLine(
                viaEngines[static_cast<std::size_t>(c)].data(), 64, kStride, 6, 0);
        }
        EXPECT_EQ(viaSet, viaEngines);
    }
}

// Engines set up in the background, while the caller goes on and changes
// what it handed over, equal engines set up by Start, and leave the thread's
// generator at the same place; so does a set-up that fails.
TEST(ErrorDiffusionSetTest, SetUpInTheBackgroundEqualsStart) {
    CErrorDiffusion anchor;  // the shared tables stay drawn
    orv::Executor executor(1);
    struct Case {
        std::array<int, 3> levels;
        bool fails;
    };
    const Case cases[] = {
        {{700, 1500, 2550}, false}, {{0, 1280, 1280}, false}, {{700, 70000, 2550}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels[0] << " " << c.levels[1] << " " << c.levels[2]);
        ToneTable tone{};
        for (int i = 0; i < 256; ++i) {
            tone[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(2550 - i * 9);
        }
        const ToneTable original = tone;
        // Channel 1 keeps the engine's own table.
        const ToneTable* tones[] = {&tone, nullptr, &tone};

        orv::SeedRand(91);
        CErrorDiffusionSet started(executor);
        const std::array<const ToneTable*, 3> originals = {&original, nullptr, &original};
        if (c.fails) {
            EXPECT_THROW(started.Start(64, 3, 2, 1, 3, {}, c.levels, originals),
                         std::invalid_argument);
        } else {
            started.Start(64, 3, 2, 1, 3, {}, c.levels, originals);
        }
        const int afterStart = orv::Rand();

        // The one worker is held, so the set-up can only wait in the queue.
        std::latch taken(1);
        std::latch release(1);
        orv::TaskGroup hold(executor);
        hold.Run([&] {
            taken.count_down();
            release.wait();
        });
        taken.wait();
        orv::SeedRand(91);
        CErrorDiffusionSet background(executor);
        background.StartInBackground(64, 3, 2, 1, 3, {}, c.levels, tones);
        EXPECT_EQ(executor.QueuedCount(), 3U);
        EXPECT_FALSE(background.IsRunning());
        tone.fill(7);
        release.count_down();
        hold.Wait();
        if (c.fails) {
            EXPECT_THROW(background.WaitStarted(), std::invalid_argument);
            EXPECT_FALSE(background.IsRunning());
            EXPECT_EQ(orv::Rand(), afterStart);
            continue;
        }
        background.WaitStarted();
        EXPECT_EQ(orv::Rand(), afterStart);
        ASSERT_TRUE(background.IsRunning());
        std::vector<std::vector<std::uint16_t>> viaStart;
        for (int ch = 0; ch < 3; ++ch) {
            viaStart.push_back(ChannelRows(ch, 6));
        }
        auto viaBackground = viaStart;
        DiffuseBandsTogether(started, viaStart, std::array{6}, 0);
        DiffuseBandsTogether(background, viaBackground, std::array{6}, 0);
        EXPECT_EQ(viaBackground, viaStart);
    }
}

// Each row is handed on by its channel's task as soon as it is diffused, in
// order, so the packing sees the finished row.
TEST(ErrorDiffusionSetTest, RowDoneSeesEachFinishedRowInOrder) {
    constexpr int kChannels = 6;
    constexpr int kRows = 4;
    std::vector<std::vector<std::uint16_t>> bands;
    std::vector<std::uint16_t*> pointers;
    for (int c = 0; c < kChannels; ++c) {
        bands.push_back(ChannelRows(c, kRows));
    }
    for (auto& v : bands) {
        pointers.push_back(v.data());
    }
    std::vector<std::vector<std::uint8_t>> packed(kChannels);
    std::vector<int> calls(kChannels, 0);
    CErrorDiffusionSet set;
    set.Start(kWidth, kChannels, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
    set.ProcessLines(pointers, kWidth, kStride, kRows, 0, [&](int channel, int r) {
        const auto c = static_cast<std::size_t>(channel);
        // Rows come in order, each once.
        EXPECT_EQ(r, calls[c]);
        ++calls[c];
        std::uint8_t row[(kWidth + 3) / 4];
        orv::PackDotValuesTwoBits(bands[c].data() + r * kStride, kWidth, row);
        packed[c].insert(packed[c].end(), row, row + sizeof row);
    });
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        EXPECT_EQ(calls[i], kRows);
        std::vector<std::uint8_t> after;
        for (int r = 0; r < kRows; ++r) {
            std::uint8_t row[(kWidth + 3) / 4];
            orv::PackDotValuesTwoBits(bands[i].data() + r * kStride, kWidth, row);
            after.insert(after.end(), row, row + sizeof row);
        }
        EXPECT_EQ(packed[i], after) << "channel " << c;
    }
    // A failing hand-on ends the band with its error.
    EXPECT_THROW(set.ProcessLines(pointers, kWidth, kStride, 1, 0,
                                  [](int channel, int) {
                                      if (channel == 2) {
                                          throw std::runtime_error("disk full");
                                      }
                                  }),
                 std::runtime_error);
}

TEST(ErrorDiffusionSetTest, NoRowsLeavesTheBandUntouched) {
    CErrorDiffusionSet set;
    set.Start(kWidth, 4, 2, 1, 3);
    std::vector<std::vector<std::uint16_t>> data;
    std::vector<std::uint16_t*> pointers;
    for (int c = 0; c < 4; ++c) {
        data.push_back(ChannelRows(c, 2));
    }
    for (auto& v : data) {
        pointers.push_back(v.data());
    }
    const auto before = data;
    set.ProcessLines(pointers, kWidth, kStride, 0, 0);
    EXPECT_EQ(data, before);
    // Too few row pointers is refused before any worker runs.
    EXPECT_THROW(set.ProcessLines(std::span(pointers).first(3), kWidth, kStride, 1, 0),
                 std::invalid_argument);
}

TEST(ErrorDiffusionSetTest, StartRefusals) {
    CErrorDiffusionSet set;
    set.Stop();  // idle: harmless
    EXPECT_THROW(set.Start(10, 33, 1, 0, 1), std::invalid_argument);
    EXPECT_THROW(set.Start(10, 0, 1, 0, 1), std::invalid_argument);
    EXPECT_FALSE(set.IsRunning());
    set.Start(10, 32, 1, 0, 1);
    EXPECT_THROW(set.Start(10, 2, 1, 0, 1), std::logic_error);
    EXPECT_EQ(set.ChannelCount(), 32);
    // The destructor stops and joins the running workers.
}

TEST(ErrorDiffusionSetTest, MissingParamFileStopsTheSet) {
    orv::test::TempDir empty;
    orv::SetProgramFolder(empty.path());
    CErrorDiffusionSet set;
    EXPECT_THROW(set.Start(10, 4, 2, 1, 3), std::runtime_error);
    orv::SetProgramFolder({});
    EXPECT_FALSE(set.IsRunning());
    set.Start(10, 4, 2, 1, 3);
    EXPECT_TRUE(set.IsRunning());
}

// A set whose fourth worker cannot be created, once.
class FailingSet : public CErrorDiffusionSet {
protected:
    void StartWorker(int channel) override {
        if (channel == 3 && !m_failed) {
            m_failed = true;
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        CErrorDiffusionSet::StartWorker(channel);
    }

private:
    bool m_failed = false;
};

TEST(ErrorDiffusionSetTest, FailedThreadStartStopsCleanly) {
    FailingSet set;
    try {
        set.Start(kWidth, 6, 1, 0, 1);
        FAIL() << "Start succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("thread"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(set.IsRunning());
    set.Start(kWidth, 6, 1, 0, 1);
    std::vector<std::vector<std::uint16_t>> data;
    std::vector<std::uint16_t*> pointers;
    for (int c = 0; c < 6; ++c) {
        data.push_back(std::vector<std::uint16_t>(kWidth, 2550));
    }
    for (auto& v : data) {
        pointers.push_back(v.data());
    }
    set.ProcessLines(pointers, kWidth, kWidth, 1, 0);
    for (const auto& v : data) {
        EXPECT_EQ(v, std::vector<std::uint16_t>(kWidth, 1));
    }
}

}  // namespace
