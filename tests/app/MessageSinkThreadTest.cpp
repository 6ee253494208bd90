// The Qt message sink shows a worker's message on the GUI thread and hands
// the answer back to the worker; a message raised in a paint waits for its end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/QtTestApp.h"
#include "widgets/QtMessageSink.h"

TEST(QtMessageSink, WorkerMessageIsShownOnTheGuiThreadAndAnswered) {
    CQtMessageSink sink;
    QThread* shownOn = nullptr;
    std::string shownText;
    sink.SetPresenter([&](const std::string& text, const std::string&, unsigned) {
        shownOn = QThread::currentThread();
        shownText = text;
        return IDYES;
    });
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = sink.Show("Overwrite?", "Orvane RIP", MB_YESNO);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    worker.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(shownText, "Overwrite?");
}

TEST(QtMessageSink, GuiThreadMessageIsShownDirectly) {
    CQtMessageSink sink;
    int calls = 0;
    sink.SetPresenter([&](const std::string&, const std::string&, unsigned) {
        ++calls;
        return IDOK;
    });
    EXPECT_EQ(sink.Show("x", "y", MB_OK), IDOK);
    EXPECT_EQ(calls, 1);
}

namespace {

// Asks a question in its next paint once armed, as a paint that meets a
// failure would.
class AskingWidget : public QWidget {
public:
    explicit AskingWidget(CQtMessageSink& sink) : m_sink(sink) {}
    bool armed = false;
    int answer = 0;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (armed) {
            armed = false;
            answer = m_sink.Show("Overwrite?", "Orvane RIP", MB_YESNO | MB_ICONQUESTION);
        }
    }

private:
    CQtMessageSink& m_sink;
};

}  // namespace

// No box opens inside a paint: the question gets the answer that changes
// nothing, and its text is shown, with OK alone, once the paint is over.
TEST(QtMessageSink, AQuestionRaisedInAPaintIsAnsweredSafelyAndShownAfterIt) {
    CQtMessageSink sink;
    struct Shown {
        std::string text;
        unsigned type;
    };
    std::vector<Shown> shown;
    sink.SetPresenter([&](const std::string& text, const std::string&, unsigned type) {
        shown.push_back({text, type});
        return IDYES;
    });
    AskingWidget widget(sink);
    widget.resize(40, 30);
    widget.show();
    QCoreApplication::processEvents();
    widget.armed = true;
    widget.repaint();
    EXPECT_EQ(widget.answer, IDNO);
    EXPECT_TRUE(shown.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Overwrite?");
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONQUESTION);
}
