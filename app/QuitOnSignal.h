#pragma once
// Ends the program the way a user closing its main window does when the
// desktop session or a terminal asks it to (SIGTERM, SIGHUP, SIGINT): the
// signal is carried to the GUI thread through a pipe, and the close runs
// there, with its questions about unsaved documents. A running print sees
// the signal itself and stops as a cancel does; the close waits for it.

#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

class CQuitOnSignal : public QObject {
public:
    // Installs the handlers; close runs on the GUI thread once the event loop
    // takes the signal and busy (a print or another long task running) is
    // false.
    CQuitOnSignal(std::function<void()> close, std::function<bool()> busy,
                  QObject* parent = nullptr);
    // Puts the default handlers back.
    ~CQuitOnSignal() override;
    // Turns readable once a signal came (-1 without one), for a wait that
    // runs before the event loop does and must end on the signal too.
    int StopDescriptor() const;
    CQuitOnSignal(const CQuitOnSignal&) = delete;
    CQuitOnSignal& operator=(const CQuitOnSignal&) = delete;

private:
    void Take();
    void CloseWhenIdle();

    std::function<void()> m_close;
    std::function<bool()> m_busy;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
};
