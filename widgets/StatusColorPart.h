#pragma once
// The colour part of the status bar: a widget of its own at the bar's left
// on which the layer view shows the colour under the pointer (its texts,
// the pen-colour swatches while Alt is held, a swatch of the colour and, for
// 8-bit layers, the raw index), painted at the layer view's fixed places.

#include <QString>
#include <QWidget>

#include "platform/WinTypes.h"

class CStatusColorPart : public QWidget {
    Q_OBJECT
public:
    struct State {
        QString text;             // the colour texts
        bool sampling = false;    // Alt held: the two pen colours
        COLORREF foreground = 0;  // pen colours
        COLORREF background = 0;
        QRgb colour = 0;         // the sampled colour
        int rawValue = -1;       // 8-bit layers: the pixel's index, else -1
        bool whiteText = false;  // the index on a dark swatch
    };

    explicit CStatusColorPart(QWidget* parent = nullptr);
    void ShowColour(const State& state);
    void Clear();
    bool Showing() const { return m_showing; }
    const State& Current() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State m_state;
    bool m_showing = false;
};
