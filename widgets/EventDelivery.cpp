#include "widgets/EventDelivery.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <vector>

namespace orv {
namespace {

struct Delivery {
    DeliveryKind kind = DeliveryKind::Other;
    // Stands for the operator's input whatever it happens in.
    bool standIn = false;
};

// The deliveries in progress on this thread, outermost first.
thread_local std::vector<Delivery> t_deliveries;
std::atomic<bool> g_recording{false};

// A paint is seen even where the application does not record deliveries.
bool PaintInProgress() {
    const QWidgetList widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) {
        return w->testAttribute(Qt::WA_WState_InPaintEvent);
    });
}

}  // namespace

DeliveryKind KindOf(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::Wheel:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return DeliveryKind::Operator;
        case QEvent::Close:
            // From the window's frame it is the operator's; asked for by the
            // program, it is whatever asked for it.
            return event.spontaneous() ? DeliveryKind::Operator : DeliveryKind::Passing;
        case QEvent::MetaCall:
            return DeliveryKind::Passing;
        default:
            return DeliveryKind::Other;
    }
}

DeliveryScope::DeliveryScope(const QEvent& event) {
    t_deliveries.push_back({KindOf(event), false});
}

DeliveryScope::~DeliveryScope() {
    t_deliveries.pop_back();
}

OperatorScope::OperatorScope() {
    t_deliveries.push_back({DeliveryKind::Operator, true});
}

OperatorScope::~OperatorScope() {
    t_deliveries.pop_back();
}

void RecordDeliveries(bool on) {
    g_recording = on;
}

bool OperatorMayAnswer() {
    if (PaintInProgress()) {
        return false;
    }
    for (auto it = t_deliveries.rbegin(); it != t_deliveries.rend(); ++it) {
        if (it->standIn) {
            return true;
        }
        if (it->kind == DeliveryKind::Other) {
            return false;
        }
    }
    return !t_deliveries.empty() || !g_recording;
}

std::size_t DeliveryDepth() {
    return static_cast<std::size_t>(std::count_if(t_deliveries.begin(), t_deliveries.end(),
                                                  [](const Delivery& d) { return !d.standIn; }));
}

}  // namespace orv
