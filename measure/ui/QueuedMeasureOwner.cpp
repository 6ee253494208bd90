/*
 * Forwards measuring results and scan mismatches to handlers that run in the receiver widget's
 * thread. Both methods check that the widget still exists, queue a call to it and return without
 * waiting for the handler.
 */
#include "measure/ui/QueuedMeasureOwner.h"

namespace orv {

CQueuedMeasureOwner::CQueuedMeasureOwner(QWidget* receiver, ResultHandler onResult,
                                         MismatchHandler onMismatch)
    : m_receiver(receiver),
      m_onResult(std::make_shared<ResultHandler>(std::move(onResult))),
      m_onMismatch(std::make_shared<MismatchHandler>(std::move(onMismatch))) {}

// The batch is captured by value because the caller's reference may no longer be valid when the
// queued call runs.
void CQueuedMeasureOwner::OnMeasureResult(const MeasurementBatch& batch) {
    QPointer<QWidget> receiver = m_receiver;
    if (receiver == nullptr) {
        return;
    }
    // The call is queued to the receiver: Qt drops it when the receiver is
    // deleted before it runs.
    QMetaObject::invokeMethod(
        receiver.data(),
        [handler = m_onResult, batch] {
            // An empty handler is allowed; calling one would throw std::bad_function_call.
            if (*handler) {
                (*handler)(batch);
            }
        },
        Qt::QueuedConnection);
}

// Works like OnMeasureResult, with the two counts carried along by value.
void CQueuedMeasureOwner::OnScanMismatch(int delivered, int expected) {
    QPointer<QWidget> receiver = m_receiver;
    if (receiver == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        receiver.data(),
        [handler = m_onMismatch, delivered, expected] {
            if (*handler) {
                (*handler)(delivered, expected);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace orv
