// The Qt message sink shows a worker's message on the GUI thread and hands
// the answer back to the worker.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>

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
