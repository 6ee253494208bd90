/*
 * Lets one thread reserve the printer for its set-up, using one shared state guarded by
 * g_printerLock. A hold is granted only while the printer is not busy and no other hold exists.
 * During it AdmitsLocked, whose caller must already have the lock, accepts only the owner with an
 * open Loan, while LockWhenFree makes other threads wait for the release.
 */
#include "printers/PrinterSetupHold.h"

#include <condition_variable>
#include <thread>

#include "printers/PrinterBase.h"

namespace orv {

namespace {

// Every member is read and written under g_printerLock.
struct HoldState {
    bool held = false;
    std::thread::id owner;
    int loans = 0;
    int waiting = 0;
    std::condition_variable released;
};

HoldState& State() {
    static HoldState state;
    return state;
}

}  // namespace

PrinterSetupHold::PrinterSetupHold() {
    std::lock_guard lock(g_printerLock);
    HoldState& s = State();
    if (g_printerBusy.load() == 0 && !s.held) {
        s.held = true;
        s.owner = std::this_thread::get_id();
        s.loans = 0;
        m_held = true;
    }
}

PrinterSetupHold::~PrinterSetupHold() {
    if (!m_held) {
        return;
    }
    {
        std::lock_guard lock(g_printerLock);
        HoldState& s = State();
        s.held = false;
        s.owner = {};
        s.loans = 0;
    }
    State().released.notify_all();
}

PrinterSetupHold::Loan::Loan() {
    std::lock_guard lock(g_printerLock);
    HoldState& s = State();
    if (s.held && s.owner == std::this_thread::get_id()) {
        ++s.loans;
        m_lent = true;
    }
}

PrinterSetupHold::Loan::~Loan() {
    if (!m_lent) {
        return;
    }
    std::lock_guard lock(g_printerLock);
    HoldState& s = State();
    // The hold may have ended before its loan and reset the count, which must not fall below zero.
    if (s.held && s.owner == std::this_thread::get_id() && s.loans > 0) {
        --s.loans;
    }
}

bool PrinterSetupHold::IsHeld() {
    std::lock_guard lock(g_printerLock);
    return State().held;
}

bool PrinterSetupHold::AdmitsLocked() {
    const HoldState& s = State();
    return !s.held || (s.owner == std::this_thread::get_id() && s.loans > 0);
}

std::unique_lock<std::mutex> PrinterSetupHold::LockWhenFree() {
    std::unique_lock lock(g_printerLock);
    HoldState& s = State();
    ++s.waiting;
    // The owner passes at once, as it would otherwise wait for itself. The lock is returned still
    // held, so no new hold can begin before the caller acts.
    s.released.wait(lock, [&s] { return !s.held || s.owner == std::this_thread::get_id(); });
    --s.waiting;
    return lock;
}

int PrinterSetupHold::Waiting() {
    std::lock_guard lock(g_printerLock);
    return State().waiting;
}

}  // namespace orv
