// The Qt message sink shows a worker's message on the GUI thread and hands
// the answer back to the worker; a message raised in a paint waits for its
// end, and one box says what every paint raises. A posted notice's box stays
// up while its caller goes on.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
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

namespace {

// Raises the same notice in every paint, as a paint that cannot reach what
// it draws does.
class ComplainingWidget : public QWidget {
public:
    explicit ComplainingWidget(CQtMessageSink& sink) : m_sink(sink) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        m_sink.Show("The database cannot be used.", "Orvane RIP", MB_OK | MB_ICONERROR);
    }

private:
    CQtMessageSink& m_sink;
};

// The message boxes up now, oldest first.
std::vector<QMessageBox*> BoxesUp() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

QMessageBox* BoxSaying(const std::string& text) {
    for (QMessageBox* box : BoxesUp()) {
        if (box->text() == QString::fromStdString(text)) {
            return box;
        }
    }
    return nullptr;
}

}  // namespace

// A message raised at every paint is said by one box: while it waits to be
// shown or is up, the same message from the paints after it is dropped; once
// the box is closed, the next paint's is shown again.
TEST(QtMessageSink, AMessageEveryPaintRaisesIsOneBoxAtATime) {
    CQtMessageSink sink;
    int shown = 0;
    ComplainingWidget widget(sink);
    sink.SetPresenter([&](const std::string&, const std::string&, unsigned) {
        ++shown;
        // The window repaints behind the box.
        widget.repaint();
        return IDOK;
    });
    widget.resize(40, 30);
    widget.show();
    QCoreApplication::processEvents();
    shown = 0;
    for (int i = 0; i < 5; ++i) {
        widget.repaint();
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
    widget.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 2);
}

// Posted notices, from the GUI thread or a worker, open boxes that stay up
// while the callers go on, and the operator closes them in any order.
TEST(QtMessageSink, PostedNoticesStayUpWhileTheirCallersGoOn) {
    CQtMessageSink sink;
    sink.Post("a.pjf did not open", "Orvane RIP", MB_OK | MB_ICONERROR);
    sink.Post("b.pjf did not open", "Orvane RIP", MB_OK | MB_ICONERROR);
    std::thread([&] { sink.Post("c.pjf did not open", "Orvane RIP", MB_OK); }).join();
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (BoxesUp().size() < 3 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(BoxesUp().size(), 3u);
    for (QMessageBox* box : BoxesUp()) {
        EXPECT_FALSE(box->isModal()) << box->text().toStdString();
    }
    // The middle one first, then the last, then the first.
    for (const std::string text :
         {"b.pjf did not open", "c.pjf did not open", "a.pjf did not open"}) {
        SCOPED_TRACE(text);
        QMessageBox* box = BoxSaying(text);
        ASSERT_NE(box, nullptr);
        const std::size_t before = BoxesUp().size();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        EXPECT_EQ(BoxSaying(text), nullptr);
        EXPECT_EQ(BoxesUp().size(), before - 1);
    }
}
