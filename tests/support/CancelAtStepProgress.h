#pragma once
// Test double: counts every StepIt across all indicators it made and answers
// Esc once, at the Nth (1-based; 0 never). It remembers each indicator's
// caption and range.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Progress.h"

namespace orv {

class CancelAtStepProgress : public IProgressFactory {
public:
    explicit CancelAtStepProgress(long long cancelAtStep = 0) : m_cancelAt(cancelAtStep) {}
    std::unique_ptr<IProgressIndicator> Create(int range, std::string_view caption) override;

    long long Steps() const { return m_steps; }
    int Created() const { return m_created; }
    int LastPosition() const { return m_lastPosition; }
    std::vector<std::string> Captions() const;
    std::vector<int> Ranges() const;
    void SetCancelAt(long long step) { m_cancelAt = step; }

private:
    friend class CancelAtStepIndicator;
    int OnStep(int position);

    std::atomic<long long> m_cancelAt;
    std::atomic<long long> m_steps{0};
    std::atomic<int> m_created{0};
    std::atomic<int> m_lastPosition{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_captions;
    std::vector<int> m_ranges;
};

}  // namespace orv
