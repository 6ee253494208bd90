// A preview window's rows set from a print thread while the GUI thread
// paints and sets new pictures (run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "layerdoc/FilePreview.h"

namespace {

TEST(PreviewCopiesThreads, RowsFromAPrintThreadMeetPaintingAndNewPictures) {
    std::vector<BYTE> pixels(8 * 64 * 3, 100);
    orv::CPreviewCopies copies;
    std::atomic<int> repaints{0};
    copies.m_requestRepaint = [&repaints] { ++repaints; };
    copies.SetImage(pixels.data(), 8, 64, true, 80, 80);
    std::thread printer([&copies] {
        for (int round = 0; round < 20; ++round) {
            for (int row : {10, 40, 25}) {
                copies.SetProgressRow(row);
            }
        }
    });
    orv::PreviewPicture shown;
    RECT rect{};
    bool frame = false;
    for (int i = 0; i < 200; ++i) {
        copies.Snapshot(shown, rect, frame);
        if (i % 50 == 0) {
            copies.SetImage(pixels.data(), 8, 64, true, 80, 80);
        }
    }
    printer.join();
    copies.SetProgressRow(25);
    ASSERT_TRUE(copies.Snapshot(shown, rect, frame));
    for (int y = 0; y < 64; ++y) {
        // Rows above the progress row inverted, the rest as set.
        if (copies.ProgressRow() == 25) {
            EXPECT_EQ(shown.pixels[static_cast<std::size_t>(y) * 24], y < 25 ? 155 : 100) << y;
        }
    }
    EXPECT_GT(repaints.load(), 0);
}

}  // namespace
