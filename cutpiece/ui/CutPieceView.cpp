/*
 * Feeds Qt input to the cut-piece model and paints what the model holds, keeping no editing state
 * of its own. Each handled input goes to the model first, then a repaint is requested and the
 * owner's hook runs. A paint refreshes the cached picture only when the model's frame version or
 * the widget size has changed, then draws the outline, seed crosses and lasso over it from the
 * model's current state, so these can change without a new render.
 */
#include "cutpiece/ui/CutPieceView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWheelEvent>

#include "widgets/AppHost.h"

namespace {

POINT ToPoint(QPoint p) {
    return POINT{p.x(), p.y()};
}

QPoint ToQPoint(POINT p) {
    return QPoint(p.x, p.y);
}

bool Shift(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier) != 0;
}

bool Ctrl(Qt::KeyboardModifiers m) {
    return (m & Qt::ControlModifier) != 0;
}

// A 32 x 32 picture with a white-edged black drawing, hot spot at (x, y).
QCursor Drawn(int x, int y, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The wider white pass must come first: the 2-pixel black pass then covers its middle and
    // leaves about one pixel of white on each side, visible on dark and light pictures alike.
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 4}, {QColor(Qt::black), 2}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        draw(painter);
    }
    return QCursor(pixmap, x, y);
}

// The lasso's loop with a sign beside it.
QCursor Lasso(const char* sign) {
    // The hot spot (2, 30) is the free end of the line hanging from the loop, so that tip marks
    // the point clicked.
    return Drawn(2, 30, [sign](QPainter& p) {
        p.drawEllipse(QRectF(6, 4, 20, 12));
        p.drawLine(QPointF(12, 15), QPointF(2, 30));
        // Plus and minus share the horizontal stroke; plus also takes the next branch for its
        // vertical one.
        if (sign[0] == '+' || sign[0] == '-') {
            p.drawLine(QPointF(20, 24), QPointF(30, 24));
        }
        if (sign[0] == '+') {
            p.drawLine(QPointF(25, 19), QPointF(25, 29));
        }
        if (sign[0] == 'o') {
            p.drawEllipse(QRectF(20, 20, 8, 8));
        }
    });
}

}  // namespace

QCursor CutPieceCursorShape(CutPieceCursor cursor) {
    switch (cursor) {
        case CutPieceCursor::Move:
            return QCursor(Qt::SizeAllCursor);
        case CutPieceCursor::SetMark:
            return QCursor(Qt::CrossCursor);
        case CutPieceCursor::Wand: {
            // Built on first use, because a QPixmap needs the GUI application to exist; later
            // calls return copies of the same cursor.
            static const QCursor wand = Drawn(1, 1, [](QPainter& p) {
                p.drawLine(QPointF(8, 8), QPointF(28, 28));
                p.drawLine(QPointF(1, 5), QPointF(9, 5));
                p.drawLine(QPointF(5, 1), QPointF(5, 9));
            });
            return wand;
        }
        case CutPieceCursor::LassoAdd: {
            static const QCursor add = Lasso("+");
            return add;
        }
        case CutPieceCursor::LassoRemove: {
            static const QCursor remove = Lasso("-");
            return remove;
        }
        case CutPieceCursor::LassoClose: {
            static const QCursor close = Lasso("o");
            return close;
        }
        case CutPieceCursor::Arrow:
            break;
    }
    return QCursor(Qt::ArrowCursor);
}

CCutPieceView::CCutPieceView(CCutPieceModel& model, QWidget* parent)
    : QFrame(parent), m_model(model) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(0);
    // Without tracking, Qt reports moves only while a button is held, and neither the cursor nor
    // the rubber band would follow a hovering mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void CCutPieceView::Rendered() {
    if (m_paintedVersion == m_model.m_nFrameVersion && m_frame.width == width() &&
        m_frame.height == height()) {
        return;
    }
    m_model.DrawView(m_frame);
    // This QImage wraps m_frame's pixels without copying them, so it must be rebuilt after each
    // draw and m_frame must keep its buffer while the picture is in use.
    m_picture = QImage(m_frame.pixels.data(), m_frame.width, m_frame.height, m_frame.stride,
                       QImage::Format_BGR888);
    m_paintedVersion = m_model.m_nFrameVersion;
}

void CCutPieceView::paintEvent(QPaintEvent* /*event*/) {
    Rendered();
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
    // Outline pixels are already in view coordinates; seeds and lasso points are image
    // coordinates, converted at each paint.
    for (const OutlinePixel& p : m_model.m_outline) {
        painter.setPen(p.black ? Qt::black : Qt::white);
        painter.drawPoint(p.x, p.y);
    }
    if (m_model.m_bShowSeedCrosses) {
        painter.setPen(QPen(Qt::red, 1));
        for (const POINT& seed : m_model.m_seeds) {
            const QPoint v = ToQPoint(m_model.ImageToView(seed));
            // The arms are fixed in view pixels whatever the scale: a seed shown at (50, 40) gets
            // lines from (40, 40) to (60, 40) and from (50, 30) to (50, 50).
            painter.drawLine(v + QPoint(-10, 0), v + QPoint(10, 0));
            painter.drawLine(v + QPoint(0, -10), v + QPoint(0, 10));
        }
    }
    if (!m_model.m_lasso.empty()) {
        painter.setPen(QPen(RubberLineColor(), 1));
        QPolygon line;
        for (const POINT& p : m_model.m_lasso) {
            line << ToQPoint(m_model.ImageToView(p));
        }
        painter.drawPolyline(line);
        // The band starts at the last lasso point, which exists because the lasso is not empty
        // here; it shows even with a single point, when the polyline has no segment.
        if (m_model.m_bRubberBand) {
            painter.drawLine(line.back(), ToQPoint(m_model.m_lastMouse));
        }
    }
}

void CCutPieceView::AfterInput() {
    // update() only schedules the paint, so model changes made by the hook below appear in the
    // same repaint.
    update();
    if (m_afterInput) {
        m_afterInput();
    }
}

void CCutPieceView::UpdateCursor(QPoint at, Qt::KeyboardModifiers modifiers) {
    // Qt keeps sending moves to the widget while a button is held, so the point can lie outside
    // it.
    const bool inside = rect().contains(at);
    setCursor(CutPieceCursorShape(
        m_model.OnSetCursor(ToPoint(at), inside, Shift(modifiers), Ctrl(modifiers))));
}

void CCutPieceView::mousePressEvent(QMouseEvent* event) {
    const POINT at = ToPoint(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        m_model.OnLButtonDown(at, Shift(event->modifiers()), Ctrl(event->modifiers()));
    } else if (event->button() == Qt::RightButton) {
        m_model.OnRButtonDown(at);
    }
    AfterInput();
}

void CCutPieceView::mouseMoveEvent(QMouseEvent* event) {
    UpdateCursor(event->position().toPoint(), event->modifiers());
    m_model.OnMouseMove(ToPoint(event->position().toPoint()), Shift(event->modifiers()),
                        Ctrl(event->modifiers()));
    AfterInput();
}

void CCutPieceView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_model.OnLButtonUp(ToPoint(event->position().toPoint()), Shift(event->modifiers()),
                            Ctrl(event->modifiers()));
        AfterInput();
    }
}

void CCutPieceView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a double click here instead of to mousePressEvent, so the model
    // has already had one full press and release.
    if (event->button() == Qt::LeftButton) {
        m_model.OnLButtonDblClk(ToPoint(event->position().toPoint()), Shift(event->modifiers()),
                                Ctrl(event->modifiers()));
        AfterInput();
    }
}

void CCutPieceView::wheelEvent(QWheelEvent* event) {
    // The delta is in eighths of a degree, 120 for a usual wheel notch, positive when turned away
    // from the user.
    m_model.OnMouseWheel(event->angleDelta().y());
    AfterInput();
}
