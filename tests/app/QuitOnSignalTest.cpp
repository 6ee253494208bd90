// The desktop session ends (SIGTERM), the terminal closes (SIGHUP) or Ctrl+C
// comes while a print runs: the print sees the request at once and stops as
// a cancel does; the main window closes only once the print has ended, and
// a close the user refuses leaves the next print free to run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <csignal>

#include "app/QuitOnSignal.h"
#include "platform/StopSignals.h"

namespace {

TEST(QuitOnSignal, TheCloseWaitsUntilTheRunningPrintHasStopped) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        bool printing = true;
        int asked = 0;
        int closes = 0;
        {
            CQuitOnSignal quit([&] { ++closes; },
                               [&] {
                                   ++asked;
                                   return printing;
                               });
            // The window's own loop, the outermost one.
            quit.RunOutermost([&] {
                [&] {
                    ASSERT_EQ(::raise(signal), 0);
                    EXPECT_TRUE(orv::StopRequested());
                    // The event loop takes the signal while the print runs: no close.
                    ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 60000));
                    EXPECT_EQ(closes, 0);
                    EXPECT_TRUE(orv::StopRequested());
                    printing = false;
                    ASSERT_TRUE(QTest::qWaitFor([&] { return closes > 0; }, 60000));
                    EXPECT_EQ(closes, 1);
                    EXPECT_FALSE(orv::StopRequested());
                }();
                return 0;
            });
        }
        // The handlers are gone with the object: the request stays clear.
        EXPECT_FALSE(orv::StopRequested());
    }
}

}  // namespace
