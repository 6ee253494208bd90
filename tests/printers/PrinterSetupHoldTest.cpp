// The printer kept for a set-up: jobs are refused or wait while it is held,
// the holding thread's test bar takes the printer through a loan, and the
// hold is not taken while a job prints.
#include "printers/PrinterSetupHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PrinterTestSupport.h"

namespace {

using orv::PrinterSetupHold;

class PrinterSetupHoldTest : public ::testing::Test {
protected:
    ~PrinterSetupHoldTest() override { g_printerBusy = 0; }
    orv::test::ScopedProfile profile;
};

TEST_F(PrinterSetupHoldTest, OnlyTheLoanOfTheHoldingThreadTakesTheHeldPrinter) {
    orv::test::RecordingPrinter mine;
    orv::test::RecordingPrinter other;
    {
        const PrinterSetupHold hold;
        ASSERT_TRUE(hold.Held());
        EXPECT_TRUE(PrinterSetupHold::IsHeld());
        EXPECT_EQ(mine.LockPrinter(), 0);
        int elsewhere = -1;
        std::thread([&] {
            const PrinterSetupHold::Loan loan;  // lends nothing: not the holder
            elsewhere = other.LockPrinter();
        }).join();
        EXPECT_EQ(elsewhere, 0);
        {
            const PrinterSetupHold::Loan loan;
            ASSERT_EQ(mine.LockPrinter(), 1);
            EXPECT_EQ(g_printerBusy.load(), 1);
            // The printer is taken now: nobody else gets it, the loan neither.
            EXPECT_EQ(other.LockPrinter(), 0);
            mine.UnlockPrinter();
            EXPECT_EQ(g_printerBusy.load(), 0);
        }
        // The loan has ended: the hold refuses again.
        EXPECT_EQ(mine.LockPrinter(), 0);
        EXPECT_TRUE(PrinterSetupHold::IsHeld());
    }
    EXPECT_FALSE(PrinterSetupHold::IsHeld());
    EXPECT_EQ(other.LockPrinter(), 1);
    other.UnlockPrinter();
}

TEST_F(PrinterSetupHoldTest, NoHoldWhileAJobPrintsOrAnotherSetupHolds) {
    orv::test::RecordingPrinter job;
    ASSERT_EQ(job.LockPrinter(), 1);
    {
        const PrinterSetupHold hold;
        EXPECT_FALSE(hold.Held());
        EXPECT_FALSE(PrinterSetupHold::IsHeld());
    }
    job.UnlockPrinter();
    const PrinterSetupHold first;
    ASSERT_TRUE(first.Held());
    {
        const PrinterSetupHold second;
        EXPECT_FALSE(second.Held());
    }
    // The second one's end leaves the first one's hold.
    EXPECT_TRUE(PrinterSetupHold::IsHeld());
}

TEST_F(PrinterSetupHoldTest, AJobOnAnotherThreadWaitsUntilTheSetupEnds) {
    std::atomic<bool> printed{false};
    std::thread job;
    {
        const PrinterSetupHold hold;
        ASSERT_TRUE(hold.Held());
        job = std::thread([&] {
            auto lock = PrinterSetupHold::LockWhenFree();
            printed = true;
        });
        while (PrinterSetupHold::Waiting() == 0) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(printed.load());
        // The holding thread itself does not wait for its own hold.
        EXPECT_TRUE(PrinterSetupHold::LockWhenFree().owns_lock());
    }
    job.join();
    EXPECT_TRUE(printed.load());
    EXPECT_EQ(PrinterSetupHold::Waiting(), 0);
}

}  // namespace
