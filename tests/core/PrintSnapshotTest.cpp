// Printing an image while it is edited: bands read under the band read lock
// see every edit whole (run under ThreadSanitizer by scripts/test --tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "core/tiles/TiledImage.h"

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 240;
constexpr int kBand = 16;
constexpr int kEdits = 40;

// Each edit repaints every row with its own number, in an order that crosses
// the print path's bands; the print path reads band after band and checks
// that one band holds one edit and that edits only move forwards.
TEST(PrintSnapshotTest, BandsSeeEditsWholeWhileTheImageIsEdited) {
    orv::test::TestMemory memory(64 * 1048576ull, 20);
    CTiledImage image;
    image.Create(kWidth, kHeight, 8, 4, 64, 8);
    std::vector<BYTE> row(kWidth, 0);
    for (int y = 0; y < kHeight; ++y) {
        image.PutRow(row.data(), y);
    }

    std::atomic<bool> editing{true};
    std::thread editor([&] {
        std::vector<BYTE> r(kWidth);
        for (int edit = 1; edit <= kEdits; ++edit) {
            CImageEditLock lock(image);
            std::fill(r.begin(), r.end(), static_cast<BYTE>(edit));
            for (int k = 0; k < kHeight; ++k) {
                image.PutRow(r.data(), (k * 37) % kHeight);  // 37 is prime to 240
            }
        }
        editing = false;
    });

    const CTiledImage& printed = image;
    int torn = 0;
    int backwards = 0;
    int lastSeen = 0;
    int bands = 0;
    std::vector<BYTE> r(kWidth);
    do {
        for (int top = 0; top < kHeight; top += kBand) {
            CBandReadLock lock(printed);
            printed.GetRow(r.data(), top);
            const BYTE edit = r[0];
            for (int y = top; y < top + kBand; ++y) {
                printed.GetRow(r.data(), y);
                for (const BYTE b : r) {
                    torn += b != edit;
                }
            }
            backwards += edit < lastSeen;
            lastSeen = edit;
            ++bands;
        }
    } while (editing);
    editor.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(bands, 0);
    printed.GetRow(r.data(), kHeight - 1);
    EXPECT_EQ(r[0], kEdits);
}

}  // namespace
