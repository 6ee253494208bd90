#pragma once
// Ends the program the way a user closing its main window does when the
// desktop session or a terminal asks it to (SIGTERM, SIGHUP, SIGINT): the
// signal is carried to the GUI thread through a pipe, and the close runs
// there, with its questions about unsaved documents. A running print sees
// the signal itself and stops as a cancel does; the close waits for it. The
// close runs only in the outermost event loop: a box or a dialog that runs a
// loop of its own inside other work is first ended as its operator would
// end it (Escape), and the close follows once that work has returned, so
// nothing it still holds is closed under it.

#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

class CQuitOnSignal : public QObject {
public:
    // Installs the handlers; close runs on the GUI thread once the event loop
    // takes the signal, busy (a print or another long task running) is false
    // and the loop that runs is the one RunOutermost runs.
    CQuitOnSignal(std::function<void()> close, std::function<bool()> busy,
                  QObject* parent = nullptr);
    // Puts the default handlers back.
    ~CQuitOnSignal() override;
    // Turns readable once a signal came (-1 without one), for a wait that
    // runs before the event loop does and must end on the signal too.
    int StopDescriptor() const;
    // Runs the program's outermost event loop (the window's, or the one a
    // print from the command line keeps its boxes up in) and returns its
    // result; a signal that came earlier is taken in it.
    int RunOutermost(const std::function<int()>& loop);
    CQuitOnSignal(const CQuitOnSignal&) = delete;
    CQuitOnSignal& operator=(const CQuitOnSignal&) = delete;

private:
    void Take();
    void CloseWhenIdle();

    std::function<void()> m_close;
    std::function<bool()> m_busy;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    bool m_outermost = false;
    bool m_pending = false;
};
