#pragma once
// The printer kept for a set-up dialog. While the operator sets the printer
// up no job may take it, but the set-up is modal and may stay open for
// minutes, so it cannot keep g_printerLock locked. The hold is a mark, set
// and cleared under g_printerLock and only while nothing prints, that makes
// every LockPrinter refuse. A Loan lets the holding thread itself take the
// printer from inside the set-up (the ink test bar of the channel set-up).

#include <mutex>

namespace orv {

class PrinterSetupHold {
public:
    // Marks the printer held when it is neither busy nor held already.
    PrinterSetupHold();
    // Clears the mark this object set and wakes the jobs waiting for it.
    ~PrinterSetupHold();
    PrinterSetupHold(const PrinterSetupHold&) = delete;
    PrinterSetupHold& operator=(const PrinterSetupHold&) = delete;

    // False when a job printed or another set-up held the printer.
    bool Held() const { return m_held; }

    // While a Loan made on the holding thread lives, LockPrinter on that
    // thread takes the printer over from the hold (and UnlockPrinter gives
    // it back). Made on any other thread, or without a hold, it changes nothing.
    class Loan {
    public:
        Loan();
        ~Loan();
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;

    private:
        bool m_lent = false;
    };

    // Whether a set-up holds the printer now.
    static bool IsHeld();
    // With g_printerLock locked by the caller: whether a job on the calling
    // thread may take the printer as far as the hold goes.
    static bool AdmitsLocked();
    // Locks g_printerLock once no set-up of another thread holds the printer:
    // a job that would have waited for the lock of a modal set-up waits here.
    static std::unique_lock<std::mutex> LockWhenFree();
    // How many threads wait in LockWhenFree.
    static int Waiting();

private:
    bool m_held = false;
};

}  // namespace orv
