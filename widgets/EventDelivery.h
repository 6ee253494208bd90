#pragma once
// What a thread's event loops are delivering, for the rule that a box waits
// for the operator only where the operator's own input started the work. A
// box's loop opened inside any other delivery (a show, paint, resize, layout
// or close, a timer, a socket's read, a stop signal) delivers more events
// into work that is half done: a window half shown, a paint with its painter
// open, a timer that fires again. The program's application records every
// delivery; the message sink and the quit path read the record.

#include <cstddef>

class QEvent;

namespace orv {

// What one delivery is to the rule.
enum class DeliveryKind {
    // The operator's click, key, shortcut, wheel, menu, drop, or a window
    // closed from its frame.
    Operator,
    // A call queued to the loop (a thread's message, a later launch's
    // command, work put off) or a close the program asked for: nothing of
    // the loop's is half done around it; what it happens in decides.
    Passing,
    // Anything else: shows, paints, resizes, layouts, timers, sockets, ...
    Other,
};

DeliveryKind KindOf(const QEvent& event);

// Records a delivery on this thread while it lives.
class DeliveryScope {
public:
    explicit DeliveryScope(const QEvent& event);
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
    ~DeliveryScope();
};

// Work done for the operator from a delivery of the program's own that holds
// nothing half done (the close the quit path runs at the outermost loop): a
// box it raises waits for the operator as a click's would.
class OperatorScope {
public:
    OperatorScope();
    OperatorScope(const OperatorScope&) = delete;
    OperatorScope& operator=(const OperatorScope&) = delete;
    ~OperatorScope();
};

// The program's application records the deliveries of every thread while
// this is on; where it is off (a bare QApplication) only paints are seen.
void RecordDeliveries(bool on);

// Whether a box raised on this thread now may open a loop of its own and
// wait for the operator: no widget paints, and nothing but the operator's
// input and calls queued to the loop is being delivered. Code that runs
// outside every delivery (start-up, a print from the command line, the end)
// does not wait either: a loop of its own there would hold off every stop
// signal, which only the program's outermost loop takes.
bool OperatorMayAnswer();

// How many deliveries are in progress on this thread: 1 inside an event a
// loop delivered while nothing else was being delivered.
std::size_t DeliveryDepth();

}  // namespace orv
