#pragma once
// The status-bar progress indicator behind CProgressWnd, the key filter that
// swallows typing while an operation runs (keeping Esc for it), the heartbeat
// that limits repaints to ten a second, and the busy dialog with its filter.

#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Progress.h"

class QStatusBar;

// Set every 100 ms by the heartbeat thread, taken back by the indicator.
extern std::atomic<int> g_bHeartbeat;

namespace orv {

// True while a status-bar indicator exists (commands and closing are refused).
bool IndicatorLive();

// The indicator's text: string 75 with a caption, 76 without.
std::string FormatProgressText(std::string_view caption, double percent, int elapsedSeconds);
// Percentage shown for a position of a range (range 0: the largest int).
double ProgressPercent(int position, int range);

}  // namespace orv

class CStatusProgress : public QWidget, public IProgressIndicator {
    Q_OBJECT
public:
    CStatusProgress(QStatusBar* bar, int range, std::string_view caption);
    ~CStatusProgress() override;

    int Step(int position) override;

    // For the status bar's users and tests.
    int Repaints() const { return m_repaints; }
    double Percent() const { return m_percent; }
    int ShownPercent() const { return m_shownPercent; }
    QString Text() const { return m_text; }
    // Width of the bar's filled part in pixels.
    int FilledWidth() const;
    // The bar in status-bar coordinates; the text may run past it over the panes.
    QRect BarRect() const { return m_barRect; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Recompute();

    QStatusBar* m_bar;
    QRect m_barRect;
    std::string m_caption;
    double m_scale;
    QElapsedTimer m_clock;
    std::atomic<int> m_position{0};
    double m_percent = 0;
    int m_shownPercent = 0;
    int m_elapsed = 0;
    int m_repaints = 0;
    QString m_text;
};

// Makes status-bar indicators on the GUI thread and headless ones elsewhere.
class CStatusProgressFactory : public IProgressFactory {
public:
    explicit CStatusProgressFactory(QStatusBar* bar) : m_bar(bar) {}
    std::unique_ptr<IProgressIndicator> Create(int range, std::string_view caption) override;

private:
    QStatusBar* m_bar;
};

// While it lives, swallows key presses aimed anywhere and remembers Esc.
class CProgressKeyFilter : public QObject {
    Q_OBJECT
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // True once after Esc was pressed.
    bool TakeEscape();

private:
    bool m_escape = false;
};

// The busy dialog: while visible, clicks and keys aimed elsewhere beep and
// are dropped. At most one exists.
class CBusyDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBusyDlg(QWidget* parent = nullptr);
    ~CBusyDlg() override;
    // Clears the active flag and closes the window.
    void DestroyWindow();
};

extern CBusyDlg* g_busyDlg;
extern int g_busyDlgActive;
void CloseBusyDlg();
// The application filter's busy step; true when the event was consumed.
bool BusyDlgFilterMessage(QObject* target, QEvent* event, const QWidget* activeView);
