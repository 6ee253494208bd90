/*
 * Keeps one tally of steps for all indicators of a factory, so the cancel point can fall in any of
 * them; each indicator only forwards to its factory, which must outlive it.
 */
#include "support/CancelAtStepProgress.h"

namespace orv {

class CancelAtStepIndicator : public IProgressIndicator {
public:
    explicit CancelAtStepIndicator(CancelAtStepProgress& owner) : m_owner(owner) {}
    int Step(int position) override { return m_owner.OnStep(position); }

private:
    CancelAtStepProgress& m_owner;
};

std::unique_ptr<IProgressIndicator> CancelAtStepProgress::Create(int range,
                                                                 std::string_view caption) {
    {
        std::lock_guard lock(m_mutex);
        m_captions.emplace_back(caption);
        m_ranges.push_back(range);
    }
    ++m_created;
    return std::make_unique<CancelAtStepIndicator>(*this);
}

int CancelAtStepProgress::OnStep(int position) {
    m_lastPosition = position;
    // The atomic increment gives each step its own number: with m_cancelAt 3, steps 1 and 2 return
    // 0, step 3 returns kEscapeKey and step 4 returns 0 again.
    const long long n = ++m_steps;
    const long long at = m_cancelAt;
    return (at > 0 && n == at) ? kEscapeKey : 0;
}

std::vector<std::string> CancelAtStepProgress::Captions() const {
    std::lock_guard lock(m_mutex);
    return m_captions;
}

std::vector<int> CancelAtStepProgress::Ranges() const {
    std::lock_guard lock(m_mutex);
    return m_ranges;
}

}  // namespace orv
