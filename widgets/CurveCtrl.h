#pragma once
// CCurveCtrl: the curve editor window. The user shapes a transfer curve by
// dragging up to ten control points (Shift+click adds one, Ctrl+release
// removes the dragged one, a right click drops the nearest to output 0).
// The points and their rules are CCurvePoints (core/draw); this window
// draws them and turns the mouse into their calls.
//
// For the owner: SetPoints / GetPoints in percent (y downwards, so the
// output for an input x is 100 - y); mouseMoved(x, y) on every move over
// the control in client coordinates (message 1133); curveChanged() after
// every drag step. The control itself puts its hint in the main frame's
// status bar.

#include <QWidget>

#include "core/draw/CurvePoints.h"

class CCurveCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CCurveCtrl(QWidget* parent = nullptr);

    // Does not repaint: the owner repaints the control.
    void SetPoints(const POINT* points, int count) { m_points.SetPoints(points, count); }
    int GetPoints(POINT* points, int& count) const { return m_points.GetPoints(points, count); }
    const CCurvePoints& Points() const { return m_points; }
    // The plot: the client area less a 1-pixel frame.
    int PlotWidth() const { return std::max(0, width() - 2); }
    int PlotHeight() const { return std::max(0, height() - 2); }

signals:
    void mouseMoved(int x, int y);
    void curveChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CCurvePoints m_points;
    bool m_bDragging = false;
};
