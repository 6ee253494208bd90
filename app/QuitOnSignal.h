#pragma once
// Ends the program the way a user closing its main window does when the
// desktop session or a terminal asks it to (SIGTERM, SIGINT): the signal is
// carried to the GUI thread through a pipe, and the close runs there, with
// its questions about unsaved documents and running prints.

#include <QObject>
#include <functional>

class QSocketNotifier;

class CQuitOnSignal : public QObject {
public:
    // Installs the handlers; close runs on the GUI thread once the event loop
    // takes the signal.
    explicit CQuitOnSignal(std::function<void()> close, QObject* parent = nullptr);
    // Puts the default handlers back.
    ~CQuitOnSignal() override;
    CQuitOnSignal(const CQuitOnSignal&) = delete;
    CQuitOnSignal& operator=(const CQuitOnSignal&) = delete;

private:
    static void OnSignal(int signal);
    void Take();

    std::function<void()> m_close;
    QSocketNotifier* m_notifier = nullptr;
};
