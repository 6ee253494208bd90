// A box waits for the operator only where the operator's own input asked for
// it (a click, a thread's message or a call queued to an idle loop). Raised
// while a window is shown or resized, by a timer, by a close the program
// makes, or by start-up's own code, it opens no loop of its own: its caller
// gets the answer that changes nothing and the message shows after the
// delivery, once, in a box that holds nothing up. Equal notices make one box,
// however many callers raise them. A stop signal closes nothing while an
// inner loop runs: that loop is ended as its operator would end it, and the
// close follows in the outermost loop. Run under the program's own
// application class, which records what it delivers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/GuiApplication.h"
#include "app/QuitOnSignal.h"
#include "platform/StopSignals.h"
#include "support/QtTestEnvironment.h"
#include "widgets/QtMessageSink.h"

namespace {

// The program's application on the offscreen platform, for the whole test program.
const bool kRegistered = orv::test::RegisterQtTestEnvironment<CGuiApplication>();

constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION;

// Asks its question when the event named is delivered to it, once armed, or
// when told to.
class Asker : public QWidget {
public:
    Asker(CQtMessageSink& sink, QEvent::Type when) : m_sink(sink), m_when(when) { resize(60, 40); }

    void Ask() {
        asking = true;
        answer = m_sink.Show("Overwrite picture.tif?", "Orvane RIP", kQuestion);
        asking = false;
        asked = true;
    }

    bool armed = false;
    bool asking = false;
    bool asked = false;
    int answer = 0;

protected:
    bool event(QEvent* e) override {
        if (armed && e->type() == m_when) {
            armed = false;
            Ask();
        }
        return QWidget::event(e);
    }

private:
    CQtMessageSink& m_sink;
    QEvent::Type m_when;
};

// What the sink showed, and whether the asker was still waiting for it then.
struct Shown {
    std::string text;
    unsigned type = 0;
    bool whileAsking = false;
};

// A button the operator clicks; its handler is the row's.
class Clicked : public QPushButton {
public:
    Clicked() : QPushButton("Go") {
        resize(60, 30);
        show();
    }
};

bool WaitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 60000);
}

// Raised in a delivery the operator's input did not start, the question
// opens no loop: the asker gets No at once, and the text shows afterwards,
// once, with OK alone.
TEST(BoxRule, AQuestionRaisedWhereNoOperatorAsksIsAnsweredSafelyAndShownAfter) {
    const struct {
        const char* name;
        QEvent::Type when;  // QEvent::None: the row asks itself
        std::function<void(Asker&, Clicked&)> raise;
    } rows[] = {
        {"the window shown by a click", QEvent::Show,
         [](Asker& asker, Clicked& button) {
             QObject::connect(&button, &QPushButton::clicked, &asker, [&asker] { asker.show(); });
             QTest::mouseClick(&button, Qt::LeftButton);
         }},
        {"the window resized by a click", QEvent::Resize,
         [](Asker& asker, Clicked& button) {
             asker.armed = false;
             asker.show();
             asker.armed = true;
             QObject::connect(&button, &QPushButton::clicked, &asker,
                              [&asker] { asker.resize(asker.width() + 10, asker.height()); });
             QTest::mouseClick(&button, Qt::LeftButton);
         }},
        {"a close the program makes in a timer", QEvent::Close,
         [](Asker& asker, Clicked&) {
             asker.armed = false;
             asker.show();
             asker.armed = true;
             QTimer::singleShot(1, &asker, [&asker] { asker.close(); });
         }},
        {"a timer of the window's own", QEvent::None,
         [](Asker& asker, Clicked&) { QTimer::singleShot(1, &asker, [&asker] { asker.Ask(); }); }},
        {"start-up's own code", QEvent::None, [](Asker& asker, Clicked&) { asker.Ask(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CQtMessageSink sink;
        Asker asker(sink, row.when);
        std::vector<Shown> shown;
        sink.SetPresenter([&](const std::string& text, const std::string&, unsigned type) {
            shown.push_back({text, type, asker.asking});
            return IDYES;
        });
        Clicked button;
        asker.armed = row.when != QEvent::None;
        row.raise(asker, button);
        ASSERT_TRUE(WaitFor([&] { return asker.asked; }));
        EXPECT_EQ(asker.answer, IDNO);
        ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].whileAsking) << "a loop opened inside the delivery";
        EXPECT_EQ(shown[0].text, "Overwrite picture.tif?");
        EXPECT_EQ(shown[0].type, MB_OK | MB_ICONQUESTION);
    }
}

// The operator's click, a thread's message and a call queued to the loop (a
// later launch's command) are asked as they come, and the answer is theirs.
TEST(BoxRule, AQuestionTheOperatorOrTheLoopAsksForWaitsForItsAnswer) {
    const struct {
        const char* name;
        std::function<int(CQtMessageSink&, Asker&, Clicked&)> ask;
    } rows[] = {
        {"the operator's click",
         [](CQtMessageSink&, Asker& asker, Clicked& button) {
             QObject::connect(&button, &QPushButton::clicked, &asker, [&asker] { asker.Ask(); });
             QTest::mouseClick(&button, Qt::LeftButton);
             return asker.answer;
         }},
        {"a call queued to the loop",
         [](CQtMessageSink&, Asker& asker, Clicked&) {
             QMetaObject::invokeMethod(
                 &asker, [&asker] { asker.Ask(); }, Qt::QueuedConnection);
             WaitFor([&] { return asker.asked; });
             return asker.answer;
         }},
        {"a thread's message",
         [](CQtMessageSink& sink, Asker&, Clicked&) {
             std::atomic<int> answer{0};
             std::thread worker([&] { answer = sink.Show("Overwrite?", "Orvane RIP", kQuestion); });
             WaitFor([&] { return answer != 0; });
             worker.join();
             return answer.load();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CQtMessageSink sink;
        Asker asker(sink, QEvent::None);
        std::vector<Shown> shown;
        sink.SetPresenter([&](const std::string& text, const std::string&, unsigned type) {
            shown.push_back({text, type, true});
            return IDYES;
        });
        Clicked button;
        EXPECT_EQ(row.ask(sink, asker, button), IDYES);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].type, kQuestion);
    }
}

// The message boxes up now with the text.
std::vector<QMessageBox*> BoxesSaying(const QString& text) {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box != nullptr && box->isVisible() && box->text() == text) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// Five launches handed the same failing job, and threads saying the same,
// raise one box; the operator's click raising it once more while it is up
// adds none. Once closed, the next one shows again.
TEST(BoxRule, EqualNoticesMakeOneBox) {
    CQtMessageSink sink;
    const std::string said = "gone.pjf did not open: The file could not be located.";
    const QString text = QString::fromStdString(said);
    for (int launch = 0; launch < 5; ++launch) {
        QMetaObject::invokeMethod(
            &sink, [&] { sink.Post(said, "Orvane RIP", MB_OK | MB_ICONERROR); },
            Qt::QueuedConnection);
    }
    std::thread([&] { sink.Post(said, "Orvane RIP", MB_OK | MB_ICONERROR); }).join();
    ASSERT_TRUE(WaitFor([&] { return !BoxesSaying(text).empty(); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(BoxesSaying(text).size(), 1u);

    int presented = 0;
    sink.SetPresenter([&](const std::string&, const std::string&, unsigned) {
        ++presented;
        return IDOK;
    });
    Clicked button;
    int answer = 0;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     [&] { answer = sink.Show(said, "Orvane RIP", MB_OK | MB_ICONERROR); });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(presented, 0);
    sink.SetPresenter({});

    ASSERT_EQ(BoxesSaying(text).size(), 1u);
    BoxesSaying(text)[0]->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitFor([&] { return BoxesSaying(text).empty() && !sink.BoxesUp(); }));
    sink.Post(said, "Orvane RIP", MB_OK | MB_ICONERROR);
    ASSERT_TRUE(WaitFor([&] { return BoxesSaying(text).size() == 1u; }));
    BoxesSaying(text)[0]->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(WaitFor([&] { return !sink.BoxesUp(); }));
}

// A stop signal that comes while an inner loop runs (a box's, inside work
// that still holds the window) closes nothing there, whatever the loop
// delivers meanwhile; the program is ending, so nothing new begins. The
// close comes once the inner loop has returned, in the outermost loop.
TEST(QuitRule, AStopDuringAnInnerLoopClosesNothingUntilItReturns) {
    int closes = 0;
    int asked = 0;
    bool closedInside = false;
    bool endingInside = false;
    QEventLoop outer;
    CQuitOnSignal quit(
        [&] {
            ++closes;
            outer.quit();
        },
        [&] {
            ++asked;
            return false;
        });
    QTimer::singleShot(0, &outer, [&] {
        QEventLoop inner;
        ASSERT_EQ(::raise(SIGTERM), 0);
        // The stop is taken and looked at again and again while this loop runs.
        EXPECT_TRUE(WaitFor([&] { return asked >= 3; }));
        closedInside = closes != 0;
        endingInside = orv::ProgramEnding();
        QTimer::singleShot(0, &inner, [&] { inner.quit(); });
        inner.exec();
    });
    quit.RunOutermost([&] { return outer.exec(); });
    EXPECT_FALSE(closedInside);
    EXPECT_TRUE(endingInside);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(orv::StopRequested());
    EXPECT_FALSE(orv::ProgramEnding());
}

// A stop that comes while a question is up in work that runs before the
// outermost loop (a box the operator was asked in start-up) answers it as
// Escape does; the close waits for the outermost loop.
TEST(QuitRule, AStopAtAQuestionOutsideTheOutermostLoopAnswersItAndClosesLater) {
    int closes = 0;
    QEventLoop outer;
    CQuitOnSignal quit(
        [&] {
            ++closes;
            outer.quit();
        },
        [] { return false; });
    QMessageBox box(QMessageBox::Question, "Orvane RIP", "Print on?",
                    QMessageBox::Yes | QMessageBox::No);
    QTimer::singleShot(0, &box, [] { ::raise(SIGINT); });
    // Only keep a stop that answers nothing, or closes nothing, from
    // hanging the test.
    QTimer::singleShot(std::chrono::minutes(1), &box, [&box] { box.done(QMessageBox::Yes); });
    const int answer = box.exec();
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(closes, 0);
    QTimer::singleShot(std::chrono::minutes(1), &outer, [&outer] { outer.quit(); });
    quit.RunOutermost([&] { return outer.exec(); });
    EXPECT_EQ(closes, 1);
}

}  // namespace
