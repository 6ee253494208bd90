#pragma once
// The picture frame of the cut-piece dialog: paints the model's rendered
// frame, then what the original drew straight onto the window (the moving
// outline, the lasso and its rubber band, the seed crosses), and hands mouse
// input to the model.

#include <QCursor>
#include <QFrame>
#include <QImage>
#include <functional>

#include "cutpiece/CutPieceModel.h"

class CCutPieceView : public QFrame {
    Q_OBJECT
public:
    CCutPieceView(CCutPieceModel& model, QWidget* parent = nullptr);

    // Sets the cursor for the point (frame coordinates) and modifiers.
    void UpdateCursor(QPoint at, Qt::KeyboardModifiers modifiers);
    // The picture as last rendered (the frame without what is drawn over it).
    const QImage& Picture() const { return m_picture; }

    // Called after each mouse action the model handled.
    std::function<void()> m_afterInput;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Rendered();
    void AfterInput();

    CCutPieceModel& m_model;
    FrameImage m_frame;
    QImage m_picture;
    int m_paintedVersion = -1;
};

// The cursor of one of the program's cursor numbers.
QCursor CutPieceCursorShape(CutPieceCursor cursor);
