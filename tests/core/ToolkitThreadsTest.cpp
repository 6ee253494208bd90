/*
 * Checks two things that involve more than one thread: a newer error box must replace the one
 * still up, and two threads must be able to draw one image at once. In the first test a single
 * ModelessSink is both the message sink and the box closer, so each box blocks its thread in Show
 * until enough dismissals are counted, while the test thread waits on the same counters. The
 * second test draws reference results on one thread, then repeats the draws concurrently and
 * compares the bytes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace {

// A message sink whose boxes stay up until they are dismissed.
class ModelessSink : public IMessageSink, public IMessageBoxCloser {
public:
    int Show(std::string_view text, std::string_view caption, unsigned type) override {
        std::unique_lock lock(m_mutex);
        m_shown.push_back({std::string(text), std::string(caption), type});
        // The box's own number, counted from one. Dismissals are matched by count and not by
        // caption: box 1 leaves after the first, box 2 only after a second.
        const std::size_t mine = m_shown.size();
        // Boxes and the test thread wait on one condition variable with different predicates, so a
        // change has to wake them all; notify_one could pick a waiter whose condition still fails.
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_dismissed >= mine; });
        ++m_returned;
        m_changed.notify_all();
        return IDOK;
    }

    void DismissMessageBox(std::string_view caption) override {
        std::lock_guard lock(m_mutex);
        dismissCaptions.emplace_back(caption);
        ++m_dismissed;
        m_changed.notify_all();
    }

    void WaitShown(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_shown.size() >= count; });
    }

    void WaitReturned(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_returned >= count; });
    }

    std::vector<orv::RecordingMessageSink::Message> Shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

    std::vector<std::string> dismissCaptions;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<orv::RecordingMessageSink::Message> m_shown;
    std::size_t m_dismissed = 0;
    std::size_t m_returned = 0;
};

// A second error box replaces the first one that is still showing.
TEST(ToolkitMessageThread, OnlyTheNewestBoxStays) {
    ModelessSink sink;
    orv::ScopedMessageSink guard(&sink);
    CAppState app;
    app.m_pMessageBoxCloser = &sink;
    CImageToolkit toolkit(app);

    errno = EACCES;
    toolkit.ShowLastError(0);  // returns at once
    // Fixes the order of the records: shown[0] has to be the EACCES box before the second call
    // starts.
    sink.WaitShown(1);
    errno = ENOENT;
    toolkit.ShowLastError(0);
    sink.WaitShown(2);

    const auto shown = sink.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, orv::ErrnoText(EACCES));
    EXPECT_EQ(shown[1].text, orv::ErrnoText(ENOENT));
    EXPECT_EQ(shown[1].caption, "Message:");
    EXPECT_EQ(shown[1].type & 0xF0u, MB_ICONWARNING);
    EXPECT_EQ(sink.dismissCaptions, std::vector<std::string>{"Message:"});

    sink.DismissMessageBox("Message:");  // the user closes the second box
    // The sink is a local of this test, so both Show calls must have stopped waiting on it before
    // the scope ends.
    sink.WaitReturned(2);
}

// Two threads draw the same image with different edge modes at once: the
// mode is each call's own, so neither sees the other's and the image is
// only read.
TEST(StretchThreads, ConcurrentDrawsOfOneImage) {
    CTiledImage source;
    source.Create(64, 48, 24, 4);
    std::vector<BYTE> row(64 * 3);
    for (int y = 0; y < 48; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<BYTE>(i * 7 + y * 13);
        }
        source.PutRow(row.data(), y);
    }
    BITMAPINFOHEADER header;
    header.biWidth = 128;
    header.biHeight = 96;
    header.biBitCount = 24;
    const std::size_t size = static_cast<std::size_t>(DibRowBytes(128, 24)) * 96;
    const auto draw = [&](int edgeMode, std::vector<BYTE>& bits) {
        return StretchToDC(source, header, bits, 0, 0, 128, 96, 0, 0, 128, 96, edgeMode, 0);
    };
    std::vector<BYTE> expectedRepeat(size), expectedMirror(size);
    ASSERT_EQ(draw(1, expectedRepeat), 0);
    ASSERT_EQ(draw(3, expectedMirror), 0);

    std::vector<BYTE> repeat(size), mirror(size);
    // Each counter is written by one thread and read after the joins, so neither needs to be
    // atomic.
    int repeatFailures = 0, mirrorFailures = 0;
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) {
            // The || runs the draw before the comparison and adds at most 1 per round, whether the
            // call failed or the pixels differ.
            repeatFailures += draw(1, repeat) != 0 || repeat != expectedRepeat;
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) {
            mirrorFailures += draw(3, mirror) != 0 || mirror != expectedMirror;
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(repeatFailures, 0);
    EXPECT_EQ(mirrorFailures, 0);
    EXPECT_EQ(source.m_bEdgeEnable, 0);
}

}  // namespace
