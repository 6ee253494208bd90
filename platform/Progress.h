#pragma once
// The progress indicator of long operations. An operation builds a
// CProgressWnd on its stack and calls StepIt once per row or item; StepIt
// returns 27 when the user pressed Esc and the operation then abandons itself.
// The GUI supplies the real indicator through a factory; without one the
// indicator is headless and never cancels.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

constexpr int kEscapeKey = 27;

// One visible indicator; implemented by the GUI and by test doubles.
class IProgressIndicator {
public:
    virtual ~IProgressIndicator() = default;
    // Records the position; returns 27 on Esc, else 0.
    virtual int Step(int position) = 0;
};

class IProgressFactory {
public:
    virtual ~IProgressFactory() = default;
    // range 0 means the largest int; caption may be empty.
    virtual std::unique_ptr<IProgressIndicator> Create(int range, std::string_view caption) = 0;
};

// Installs the factory every CProgressWnd uses from now on (not owned; null = headless).
void SetProgressFactory(IProgressFactory* factory);
IProgressFactory* GetProgressFactory();

class CProgressWnd {
public:
    explicit CProgressWnd(int range, const char* caption = nullptr);
    explicit CProgressWnd(int range, std::string_view caption);
    ~CProgressWnd();
    CProgressWnd(const CProgressWnd&) = delete;
    CProgressWnd& operator=(const CProgressWnd&) = delete;

    int StepIt(int position);
    int GetPos() const { return m_position; }
    int GetRange() const { return m_range; }

private:
    std::unique_ptr<IProgressIndicator> m_indicator;
    int m_range;
    int m_position = 0;
};

// Installs a factory for the lifetime of the guard, restoring the previous one.
class ScopedProgressFactory {
public:
    explicit ScopedProgressFactory(IProgressFactory* factory) : m_previous(GetProgressFactory()) {
        SetProgressFactory(factory);
    }
    ~ScopedProgressFactory() { SetProgressFactory(m_previous); }
    ScopedProgressFactory(const ScopedProgressFactory&) = delete;
    ScopedProgressFactory& operator=(const ScopedProgressFactory&) = delete;

private:
    IProgressFactory* m_previous;
};

namespace orv {

// Test double: counts every StepIt across all indicators it made and answers
// Esc once, at the Nth (1-based; 0 never). It remembers each indicator's caption and range.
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
