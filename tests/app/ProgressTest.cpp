// The status-bar progress indicator: its text and bar at the edges, repaints
// only on heartbeats, Esc kept and other keys swallowed, its width for long
// captions; and the busy dialog's filter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include "platform/Strings.h"
#include "support/QtTestApp.h"
#include "widgets/StatusProgress.h"

namespace {

// Gives each test a shown main window with a laid-out status bar and a cleared heartbeat.
// g_bHeartbeat is global and outlives the fixture, so a flag left set by one test would cause a
// repaint in the next.
class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.resize(900, 300);
        m_window.statusBar()->showMessage("Ready");
        // Bar widths are checked against the status bar's own width, so the window is shown and
        // its pending events handled before a test measures anything.
        m_window.show();
        QApplication::processEvents();
        g_bHeartbeat = 0;
    }
    // Step repaints when it finds this flag set and clears it again, so one call pays for one
    // repaint.
    void Beat() { g_bHeartbeat = 1; }

    QMainWindow m_window;
};

}  // namespace

TEST(ProgressText, EdgesOfTheRange) {
    // Range 0 counts as the largest int: every step shows 0.0 %.
    EXPECT_NEAR(orv::ProgressPercent(1000, 0), 0.0, 0.0001);
    // 1000 of 2147483647 is about 0.00005 %, which prints as 0.0. The number fills six columns, so
    // 0.0 has three blanks before it and 50.0 below has two.
    EXPECT_EQ(orv::FormatProgressText("", orv::ProgressPercent(1000, 0), 0),
              "   0.0 %  00:00:00 Complete(remain 00:00:00)");
    EXPECT_DOUBLE_EQ(orv::ProgressPercent(150, 100), 150.0);
    // 3725 seconds are 1 h 2 min 5 s. At 50 % the work left takes as long as the work done, so
    // both times agree.
    EXPECT_EQ(orv::FormatProgressText("Saving", 50.0, 3725),
              "Saving  50.0 %  01:02:05 Complete(remain 01:02:05)");
}

TEST_F(ProgressTest, PositionsPastTheRangeShowAboveHundredWithAFullBar) {
    CStatusProgress indicator(m_window.statusBar(), 10, "Rotate");
    Beat();
    EXPECT_EQ(indicator.Step(15), 0);
    EXPECT_DOUBLE_EQ(indicator.Percent(), 150.0);
    // 15 of 10 is 150 %. The text keeps that figure, while the bar's own percentage stops at 100
    // so that the fill cannot run past BarRect.
    EXPECT_EQ(indicator.ShownPercent(), 100);
    EXPECT_EQ(indicator.FilledWidth(), indicator.BarRect().width());
    EXPECT_TRUE(indicator.Text().contains("150.0 %"));
}

TEST_F(ProgressTest, RepaintsOnlyWhenTheHeartbeatWasSet) {
    CStatusProgress indicator(m_window.statusBar(), 1000, {});
    for (int i = 0; i < 500; ++i) {
        indicator.Step(i);
    }
    EXPECT_EQ(indicator.Repaints(), 0);
    Beat();
    indicator.Step(500);
    indicator.Step(501);
    // Step(500) used up the beat, so Step(501) painted nothing and the text stays at 500 / 1000 =
    // 50.0 % instead of 50.1.
    EXPECT_EQ(indicator.Repaints(), 1);
    EXPECT_TRUE(indicator.Text().startsWith("  50.0 %"));
    Beat();
    indicator.Step(900);
    EXPECT_EQ(indicator.Repaints(), 2);
    EXPECT_EQ(g_bHeartbeat.load(), 0);
}

TEST_F(ProgressTest, EscIsReportedAndOtherKeysAreLost) {
    auto* edit = new QLineEdit(&m_window);
    m_window.setCentralWidget(edit);
    edit->setFocus();
    QApplication::processEvents();
    {
        // Keys are swallowed for as long as this object lives; the block ends it before the B is
        // posted.
        CStatusProgress indicator(m_window.statusBar(), 100, "Work");
        // Qt deletes a posted event itself, so it must come from new. It waits in the queue until
        // Step handles events.
        QCoreApplication::postEvent(
            edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        Beat();
        EXPECT_EQ(indicator.Step(1), 0);
        QCoreApplication::postEvent(
            edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        Beat();
        EXPECT_EQ(indicator.Step(2), kEscapeKey);
        EXPECT_EQ(indicator.Step(3), 0);  // reported once
    }
    EXPECT_TRUE(edit->text().isEmpty());
    QCoreApplication::postEvent(edit,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    QApplication::processEvents();
    // A lone "b", not "ab", shows that the A was thrown away and not merely held back.
    EXPECT_EQ(edit->text(), "b");
}

// The window's indicator says the engine's and the codecs' English captions
// in the interface language, as the terminal's line does.
TEST_F(ProgressTest, TheCaptionSpeaksTheInterfaceLanguage) {
    const Language before = CurrentLanguage();
    SetLanguage(Language::TraditionalChinese);
    CStatusProgress printing(m_window.statusBar(), 100, "Printing...");
    CStatusProgress saving(m_window.statusBar(), 100, "Saving  out.tif");
    // The language is global, so it is put back before any check. The steps below run in the old
    // language and still show Chinese, which means the caption is translated when the indicator is
    // built.
    SetLanguage(before);
    Beat();
    printing.Step(50);
    saving.Step(50);
    EXPECT_TRUE(printing.Text().startsWith(QString::fromUtf8("正在列印...")))
        << printing.Text().toStdString();
    EXPECT_TRUE(saving.Text().startsWith(QString::fromUtf8("正在儲存  out.tif")))
        << saving.Text().toStdString();
}

TEST_F(ProgressTest, ALongCaptionWidensTheIndicatorToItsTextAndForty) {
    const std::string caption(120, 'W');
    CStatusProgress wide(m_window.statusBar(), 100, caption);
    const int text = m_window.statusBar()->fontMetrics().horizontalAdvance(
        QString::fromStdString(caption + "   99.9 % Complete   "));
    // The case needs a text wider than a third of the status bar, since otherwise that third would
    // set the width, as it does for the caption "a" below.
    EXPECT_GT(text + 40, m_window.statusBar()->width() / 3);
    // QRect::right() is left + width - 1, so the added 1 gives the true edge.
    EXPECT_EQ(wide.BarRect().right() + 1, text + 40);

    CStatusProgress narrow(m_window.statusBar(), 100, "a");
    EXPECT_EQ(narrow.BarRect().right() + 1, m_window.statusBar()->width() / 3);
}

TEST_F(ProgressTest, OffTheGuiThreadTheFactoryMakesAHeadlessIndicator) {
    CStatusProgressFactory factory(m_window.statusBar());
    std::unique_ptr<IProgressIndicator> made;
    std::thread worker([&] { made = factory.Create(10, "x"); });
    // The join makes it safe to read what the worker stored in made.
    worker.join();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dynamic_cast<CStatusProgress*>(made.get()), nullptr);
    EXPECT_EQ(made->Step(5), 0);
    EXPECT_FALSE(orv::IndicatorLive());
}

TEST_F(ProgressTest, BusyDialogSwallowsClicksElsewhereButNotOnTheActiveView) {
    auto* view = new QWidget(&m_window);
    auto* other = new QWidget(&m_window);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // No busy dialog: nothing is consumed.
    EXPECT_FALSE(BusyDlgFilterMessage(other, &click, view));

    auto* busy = new CBusyDlg(&m_window);
    busy->show();
    // True means the event is swallowed. The active view and the dialog itself still get their
    // clicks.
    EXPECT_TRUE(BusyDlgFilterMessage(other, &click, view));
    EXPECT_TRUE(BusyDlgFilterMessage(other, &key, view));
    EXPECT_FALSE(BusyDlgFilterMessage(view, &click, view));
    EXPECT_FALSE(BusyDlgFilterMessage(busy, &click, view));
    QEvent move(QEvent::MouseMove);
    EXPECT_FALSE(BusyDlgFilterMessage(other, &move, view));

    // Hidden: the dialog gives up its claim at the next click.
    busy->hide();
    EXPECT_FALSE(BusyDlgFilterMessage(other, &click, view));
    // The filter call above drops the claim, so this check has to follow it.
    EXPECT_EQ(g_busyDlgActive, 0);

    // A second busy dialog replaces the first.
    auto* second = new CBusyDlg(&m_window);
    EXPECT_EQ(g_busyDlg, second);
    CloseBusyDlg();
    EXPECT_EQ(g_busyDlg, nullptr);
}
