#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/ImageToolkit.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace {

// A message sink whose boxes stay up until they are dismissed.
class ModelessSink : public IMessageSink, public IMessageBoxCloser {
public:
    int Show(std::string_view text, std::string_view caption, unsigned type) override {
        std::unique_lock lock(m_mutex);
        m_shown.push_back({std::string(text), std::string(caption), type});
        const std::size_t mine = m_shown.size();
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
    sink.WaitReturned(2);
}

}  // namespace
