#pragma once
// What the document views share in their client: a scroll area that only
// hands painting and input to its view, the scroll code of a scroll bar's
// action, and the text of ruler labels.

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <functional>
#include <optional>
#include <string>

class QPainter;
class QResizeEvent;

// The scroll area whose viewport is a view's client: no frame and no focus
// of its own, scroll bars always shown, an opaque viewport that tracks the
// mouse. It hands its scroll bars' actions and its size changes to the view
// and never scrolls by itself; each view's area adds painting and the mouse.
class CViewClientArea : public QAbstractScrollArea {
public:
    CViewClientArea(QWidget& view, std::function<void(bool horizontal, int action)> scrollAction,
                    std::function<void()> resized);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int, int) override {}

private:
    std::function<void()> m_resized;
};

// The view's scroll code (ScrollCode names LineBack .. End and ThumbTrack)
// of a scroll bar's action; none for an action the views leave alone.
template <class ScrollCode>
std::optional<ScrollCode> ScrollCodeOfAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return ScrollCode::LineForward;
        case QAbstractSlider::SliderSingleStepSub:
            return ScrollCode::LineBack;
        case QAbstractSlider::SliderPageStepAdd:
            return ScrollCode::PageForward;
        case QAbstractSlider::SliderPageStepSub:
            return ScrollCode::PageBack;
        case QAbstractSlider::SliderToMinimum:
            return ScrollCode::Start;
        case QAbstractSlider::SliderToMaximum:
            return ScrollCode::End;
        case QAbstractSlider::SliderMove:
            return ScrollCode::ThumbTrack;
        default:
            return std::nullopt;
    }
}

// Text with its top-left corner at (x, y) in the painter's font; a vertical
// ruler's label stands one character a line.
void DrawRulerText(QPainter& painter, int x, int y, const std::string& text, bool vertical);
