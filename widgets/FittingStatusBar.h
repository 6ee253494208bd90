#pragma once
// The main window's status bar. Its message keeps clear of the panes on its
// right: a message wider than the room they leave (where a print went, with
// its long folders) is drawn with each of its lines keeping its beginning and
// end and losing its middle, and shows whole as the tool tip of its place.
// The message itself stays as it was set.

#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <string>
#include <vector>

// Several lines told at once stand side by side in the bar's message.
QString StatusBarLines(const std::vector<std::string>& lines);

class CFittingStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CFittingStatusBar(QWidget* parent = nullptr);

    // The permanent panes on the right, which the message keeps clear of.
    void SetPanes(std::vector<QWidget*> panes);
    // Where the message is drawn: from the left edge to the first pane.
    QRect MessageRect() const;
    // The message as drawn: whole when it fits, else each line with its
    // middle elided, in a share of the room as wide as its share of the message.
    QString ShownMessage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<QPointer<QWidget>> m_panes;
};
