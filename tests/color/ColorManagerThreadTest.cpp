// Print threads convert rows while the user reloads the colour settings: every
// row must come out whole, converted entirely by one set of transforms.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ColorTestSupport.h"
#include "color/ColorManager.h"
#include "platform/Profile.h"

namespace {

constexpr unsigned kWidth = 2048;
constexpr int kThreads = 8;

// Both sums wrap at 256: with seed 2, x = 255 gives a red of 257, stored as 1. The seed shifts red
// and green, so each worker's row differs and pixels strayed in from another row can show up in
// the comparison.
std::vector<std::uint8_t> GradientRow(int seed) {
    std::vector<std::uint8_t> row(kWidth * 3);
    for (unsigned x = 0; x < kWidth; ++x) {
        row[x * 3] = static_cast<std::uint8_t>(x + seed);
        row[x * 3 + 1] = static_cast<std::uint8_t>(x / 8 + 3 * seed);
        row[x * 3 + 2] = static_cast<std::uint8_t>(255 - x % 256);
    }
    return row;
}

TEST(ColorManagerThreadTest, RowsStayWholeWhileSettingsReload) {
    orv::test::ScopedAppProfile settings;
    CColorManager engine;
    engine.LoadSettings();
    ASSERT_TRUE(engine.IsReady());

    // The expected rows are converted before any worker starts, so they come from one undisturbed
    // set of transforms. The reloads read the same settings and have to reproduce them byte for
    // byte.
    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<std::vector<std::uint8_t>> expected;
    for (int t = 0; t < kThreads; ++t) {
        sources.push_back(GradientRow(t));
        std::vector<std::uint8_t> cmyk(kWidth * 4);
        ASSERT_EQ(engine.TransformRow(sources.back().data(), kFormatRgb8, cmyk.data(), kFormatCmyk8,
                                      kWidth, -1),
                  1);
        expected.push_back(cmyk);
    }
    const auto srgb = orv::test::SrgbBytes();

    std::atomic<bool> reloading{true};
    std::atomic<int> torn{0};
    std::atomic<int> failed{0};
    std::atomic<long> rows{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the workers thanks to the joins below.
        workers.emplace_back([&, t] {
            std::vector<std::uint8_t> out(kWidth * 4);
            // The last worker also registers an image profile, as the print
            // engine's preparation does; sRGB converts like the working profile.
            const bool withSlot = t == kThreads - 1;
            int done = 0;
            // A worker converts at least 20 rows even if the reloads finish first, which is what
            // guarantees the final count of 8 x 20 = 160.
            while (reloading.load() || done < 20) {
                // Rows 0, 8, 16 and so on take a new slot; the others pass -1, to the release
                // below as well.
                const int slot = withSlot && done % 8 == 0 ? engine.AddEmbeddedProfile(srgb) : -1;
                if (engine.TransformRow(sources[t].data(), kFormatRgb8, out.data(), kFormatCmyk8,
                                        kWidth, slot) != 1) {
                    failed.fetch_add(1);
                } else if (out != expected[t]) {
                    torn.fetch_add(1);
                }
                engine.FreeEmbeddedProfile(slot);
                ++done;
            }
            rows.fetch_add(done);
        });
    }
    for (int reload = 0; reload < 4; ++reload) {
        engine.LoadSettings();
    }
    // Cleared before the joins: workers loop while the flag is set, so joining first would hang.
    reloading.store(false);
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_TRUE(engine.IsReady());
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(rows.load(), kThreads * 20);
}

}  // namespace
