#pragma once
// Brings an instrument's results to the GUI thread: the worker's call posts a
// copy and returns at once; once the receiving widget is gone nothing is
// delivered.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "measure/MeasureTypes.h"

namespace orv {

class CQueuedMeasureOwner : public IMeasureOwner {
public:
    using ResultHandler = std::function<void(const MeasurementBatch&)>;
    using MismatchHandler = std::function<void(int delivered, int expected)>;

    CQueuedMeasureOwner(QWidget* receiver, ResultHandler onResult, MismatchHandler onMismatch);

    void OnMeasureResult(const MeasurementBatch& batch) override;
    void OnScanMismatch(int delivered, int expected) override;

private:
    QPointer<QWidget> m_receiver;
    // Shared with the queued calls, which may run after this adapter is gone.
    std::shared_ptr<ResultHandler> m_onResult;
    std::shared_ptr<MismatchHandler> m_onMismatch;
};

}  // namespace orv
