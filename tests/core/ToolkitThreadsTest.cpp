#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "support/RecordingMessageSink.h"

namespace {

// A message sink whose notices stay up until they are dismissed, as the
// GUI's do.
class ModelessSink : public IMessageSink, public IMessageBoxCloser {
public:
    int Show(std::string_view text, std::string_view caption, unsigned type) override {
        Post(text, caption, type);
        return IDOK;
    }

    void Post(std::string_view text, std::string_view caption, unsigned type) override {
        std::lock_guard lock(m_mutex);
        m_showing.push_back({std::string(text), std::string(caption), type});
    }

    void DismissMessageBox(std::string_view caption) override {
        std::lock_guard lock(m_mutex);
        dismissCaptions.emplace_back(caption);
        std::erase_if(m_showing, [&](const Box& box) { return box.caption == caption; });
    }

    struct Box {
        std::string text;
        std::string caption;
        unsigned type;
    };

    std::vector<Box> Showing() {
        std::lock_guard lock(m_mutex);
        return m_showing;
    }

    std::vector<std::string> dismissCaptions;

private:
    std::mutex m_mutex;
    std::vector<Box> m_showing;
};

// A second error notice replaces the first one that is still showing, and
// neither call waits for the user.
TEST(ToolkitLastError, OnlyTheNewestNoticeStays) {
    ModelessSink sink;
    orv::ScopedMessageSink guard(&sink);
    CAppState app;
    app.m_pMessageBoxCloser = &sink;
    CImageToolkit toolkit(app);

    errno = EACCES;
    toolkit.ShowLastError(0);  // returns at once
    ASSERT_EQ(sink.Showing().size(), 1u);
    EXPECT_EQ(sink.Showing()[0].text, orv::ErrnoText(EACCES));
    errno = ENOENT;
    toolkit.ShowLastError(0);

    const auto shown = sink.Showing();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, orv::ErrnoText(ENOENT));
    EXPECT_EQ(shown[0].caption, "Message:");
    EXPECT_EQ(shown[0].type & 0xF0u, MB_ICONWARNING);
    EXPECT_EQ(sink.dismissCaptions, (std::vector<std::string>{"Message:", "Message:"}));
}

// Raised on a worker, the notice still reaches the sink once and is shown on
// the thread that owns it.
TEST(ToolkitLastError, NoticeFromAWorkerIsShownOnTheOwningThread) {
    orv::RecordingMessageSink target;
    orv::ThreadMessageSink marshal(target);
    orv::ScopedMessageSink guard(&marshal);
    CImageToolkit toolkit;

    std::thread worker([&] {
        errno = ENOSPC;
        toolkit.ShowLastError(0);
    });
    worker.join();
    EXPECT_TRUE(target.Messages().empty());
    EXPECT_EQ(marshal.Drain(), 1u);

    const auto messages = target.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, orv::ErrnoText(ENOSPC));
    EXPECT_EQ(messages[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(messages[0].posted);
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
    int repeatFailures = 0, mirrorFailures = 0;
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) {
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
