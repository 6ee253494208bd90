/*
 * Drives the instrument setup dialog, the GUI prompter and the queued owner through real Qt
 * widgets and events, with a simulated Eye-One in place of the device. The dialog tests share one
 * fixture, which resets the simulator and gives each test a fresh profile. They find widgets by
 * object name and then check the device, the profile and the messages shown. The last two tests
 * cross threads: a worker asks or reports, and the test thread must process events before anything
 * appears or arrives.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <future>

#include "measure/ui/ColorMeterSetupDlg.h"
#include "measure/ui/QtInstrumentPrompter.h"
#include "measure/ui/QueuedMeasureOwner.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "support/EyeOneSim.h"
#include "support/QtTestApp.h"
#include "support/ScriptedInstrumentPrompter.h"

namespace orv {
namespace {

using test::EyeOneSim;

// A missing widget is reported by its name and null is returned, so a caller that goes on to use
// it will crash. The check is an EXPECT because ASSERT can't be used in a function that returns a
// value.
template <typename T>
T* Child(QWidget& parent, const char* name) {
    T* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class ColorMeterSetupDlgTest : public ::testing::Test {
protected:
    // The simulator is one object for the whole process, so calls and faults from an earlier test
    // must be cleared before this one counts or connects.
    void SetUp() override {
        EyeOneSim::Get().Reset();
        InstallEyeOneTable(test::EyeOneSimTable());
        m_ctx.SetProfile(std::make_shared<CProfile>());
    }
    // The installed table is global and would otherwise stay in place for tests outside this
    // fixture.
    void TearDown() override { InstallEyeOneTable(nullptr); }

    // The factory captures this and uses m_ctx, so a dialog must not outlive the fixture; each
    // test keeps it in a local pointer.
    std::unique_ptr<CColorMeterSetupDlg> Dialog() {
        return std::make_unique<CColorMeterSetupDlg>(
            m_ctx, [this](const std::string& name, const std::string& port) {
                return CreateColorMeterFromGui(name, port, m_ctx, nullptr);
            });
    }

    Context m_ctx;
    // No test passes this to the dialog, yet its counts reflect the messages the dialog raises. It
    // therefore has to exist for the whole test.
    test::ScriptedInstrumentPrompter m_prompter;
};

TEST_F(ColorMeterSetupDlgTest, OpeningShowsTheProfilesInstrumentAndPort) {
    struct Case {
        const char* meter;
        const char* portSection;
        const char* port;
        int meterRow;
        int portRow;
    };
    // With no instrument named in the profile, the port comes from the Eye_One section. Otherwise
    // it comes from the section of the named instrument, as with Com2 in row 1. A port that isn't
    // in the list, LPT9, selects row 0.
    const Case cases[] = {
        {nullptr, "Eye_One", "USB", 0, 3},
        {"Minolta_CR-10", "Minolta_CR-10", "Com2", 0, 1},
        {"Eye_One", "Eye_One", "LPT9", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meter ? c.meter : "-");
        m_ctx.SetProfile(std::make_shared<CProfile>());
        if (c.meter != nullptr) {
            m_ctx.Profile()->WriteProfileString("ColorMeter", "ColorMeterName", c.meter);
        }
        m_ctx.Profile()->WriteProfileString(c.portSection, "ColorMeterPort", c.port);
        auto dlg = Dialog();
        EXPECT_EQ(Child<QComboBox>(*dlg, "1484")->currentIndex(), c.meterRow);
        EXPECT_EQ(Child<QComboBox>(*dlg, "1487")->currentIndex(), c.portRow);
        // Calibrating needs a connected device, so its button starts disabled.
        EXPECT_FALSE(Child<QPushButton>(*dlg, "1486")->isEnabled());
        EXPECT_EQ(Child<QPushButton>(*dlg, "1488")->text(), "Connect");
    }
}

TEST_F(ColorMeterSetupDlgTest, ConnectCalibrateAndCancelLeaveTheProfileAlone) {
    auto dlg = Dialog();
    dlg->show();
    auto* connectButton = Child<QPushButton>(*dlg, "1488");
    QTest::mouseClick(connectButton, Qt::LeftButton);
    ASSERT_NE(dlg->Model().Device(), nullptr);
    EXPECT_EQ(connectButton->text(), "Disconnect");
    EXPECT_TRUE(Child<QPushButton>(*dlg, "1486")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*dlg, "1485")->isEnabled());
    // The count is taken after connecting, so that only calls caused by the button are compared;
    // one click makes two.
    const int before = EyeOneSim::Get().CountCalls("Calibrate");
    QTest::mouseClick(Child<QPushButton>(*dlg, "1486"), Qt::LeftButton);
    EXPECT_EQ(EyeOneSim::Get().CountCalls("Calibrate"), before + 2);

    // Serializing the whole profile catches any entry that Cancel might write, not just the
    // instrument and port. Cancel also has to let go of the connected device.
    const std::string profileBefore = m_ctx.Profile()->Serialize();
    QTest::mouseClick(Child<QPushButton>(*dlg, "2"), Qt::LeftButton);
    EXPECT_EQ(dlg->Model().Device(), nullptr);
    EXPECT_EQ(m_ctx.Profile()->Serialize(), profileBefore);
}

TEST_F(ColorMeterSetupDlgTest, AFailedConnectionChangesNothing) {
    EyeOneSim::Get().SetConnected(false);
    auto dlg = Dialog();
    QTest::mouseClick(Child<QPushButton>(*dlg, "1488"), Qt::LeftButton);
    EXPECT_EQ(dlg->Model().Device(), nullptr);
    EXPECT_EQ(Child<QPushButton>(*dlg, "1488")->text(), "Connect");
    // The user is told exactly once. The next test expects a different text for a timeout and none
    // of this one.
    EXPECT_EQ(m_prompter.Count(m_ctx.LoadString(61481)), 1);
}

TEST_F(ColorMeterSetupDlgTest, AListingThatTimedOutSaysSoWithThePlugInsLastError) {
    // The text given here must come back in the brackets of the message, which shows that the
    // reason is passed on to the user.
    EyeOneSim::Get().TimeOutConnect("listing the instruments did not end in time");
    auto dlg = Dialog();
    QTest::mouseClick(Child<QPushButton>(*dlg, "1488"), Qt::LeftButton);
    EXPECT_EQ(dlg->Model().Device(), nullptr);
    EXPECT_EQ(m_prompter.Count(m_ctx.LoadString(61481)), 0);
    EXPECT_EQ(
        m_prompter.Count("The instrument did not answer (listing the instruments did not end "
                         "in time).\nCheck the instrument and its cable, then connect again."),
        1);
}

TEST_F(ColorMeterSetupDlgTest, OkKeepsTheInstrumentAndItsPort) {
    auto dlg = Dialog();
    dlg->show();
    auto* port = Child<QComboBox>(*dlg, "1487");
    // Row 3 is USB. No connection is made: OK saves the selection by itself, with the port under
    // the instrument's own section.
    port->setCurrentIndex(3);
    QTest::mouseClick(Child<QPushButton>(*dlg, "1"), Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_ctx.Profile()->GetProfileString("ColorMeter", "ColorMeterName"), "Eye_One");
    EXPECT_EQ(m_ctx.Profile()->GetProfileString("Eye_One", "ColorMeterPort"), "USB");
}

// A box of the GUI prompter, once it is shown. The question comes from a
// worker thread: events are processed until its box shows, for as long as a
// loaded machine may need to run that thread.
QMessageBox* WaitForBox() {
    QMessageBox* found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&found] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                    found = box;
                    return true;
                }
            }
            return false;
        },
        60000);
    return shown ? found : nullptr;
}

TEST(QtInstrumentPrompterTest, AWorkersQuestionIsAnsweredOnTheGuiOrWithdrawnByAStop) {
    CQtInstrumentPrompter prompter;
    {
        std::stop_source stop;
        // A future from std::async waits for its thread when it is destroyed. Leaving the block
        // early with the worker still asking would hang, which is why a stop is requested before
        // the ASSERT.
        auto answer = std::async(std::launch::async, [&] {
            return prompter.Ask("Calibrate again?", MB_YESNO, stop.get_token());
        });
        QMessageBox* box = WaitForBox();
        if (box == nullptr) {
            stop.request_stop();  // so the worker ends and the test fails instead of hanging
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Calibrate again?");
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        // Events are kept running while waiting for the answer; calling get() at once would block
        // the GUI thread for good if the click had no effect.
        EXPECT_TRUE(QTest::qWaitFor(
            [&answer] {
                return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            60000));
        stop.request_stop();  // an unanswered question ends as Cancel instead of hanging
        EXPECT_EQ(answer.get(), IDYES);
    }
    {
        std::stop_source stop;
        auto answer = std::async(std::launch::async, [&] {
            return prompter.Ask("Place it on the paper", MB_OKCANCEL, stop.get_token());
        });
        // The box must be on screen before the stop, so that the case covers withdrawing a visible
        // question and not one that was never shown.
        const QMessageBox* box = WaitForBox();
        stop.request_stop();
        ASSERT_NE(box, nullptr);
        // get() blocks the GUI thread here, so the worker has to return on the stop alone, without
        // waiting for the box to close.
        EXPECT_EQ(answer.get(), IDCANCEL);
        QApplication::processEvents();
        // processEvents outside an event loop doesn't carry out deleteLater, so deferred deletions
        // are sent explicitly before looking for leftover boxes.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible());
        }
    }
}

TEST(QueuedMeasureOwnerTest, AClosedDialogGetsNothing) {
    int delivered = 0;
    auto receiver = std::make_unique<QWidget>();
    CQueuedMeasureOwner owner(
        receiver.get(),
        [&](const MeasurementBatch& b) { delivered += static_cast<int>(b.samples.size()); },
        [&](int, int) { delivered += 100; });
    MeasurementBatch batch;
    batch.samples.resize(3);
    std::thread([&] { owner.OnMeasureResult(batch); }).join();
    // The worker has finished, but its result is only queued for the receiver's thread; delivery
    // happens in this call.
    QApplication::processEvents();
    EXPECT_EQ(delivered, 3);
    std::thread([&] {
        owner.OnMeasureResult(batch);
        owner.OnScanMismatch(19, 20);
    }).join();
    // Destroying the receiver between posting and processing is the point of the test. Both queued
    // calls must be dropped; had they arrived, the sum would be 106.
    receiver.reset();
    QApplication::processEvents();
    EXPECT_EQ(delivered, 3);
}

}  // namespace
}  // namespace orv
