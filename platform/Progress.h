#pragma once
// The progress indicator of long operations. An operation builds a
// CProgressWnd on its stack and calls StepIt once per row or item; StepIt
// returns 27 when the user pressed Esc and the operation then abandons itself.
// The GUI supplies the real indicator through a factory; without one the
// indicator is headless and never cancels.

#include <memory>
#include <string>
#include <string_view>

namespace orv {
class Context;
}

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

// The captions the engine and the codecs give their indicators are fixed
// English words, some followed by a file's name ("Loading  name.ext"); an
// indicator says them in the interface language, the name as it is. Other
// captions come back unchanged.
std::string ProgressCaptionInLanguage(std::string_view caption);

// Installs the factory of the default context, which every CProgressWnd built
// without a context uses from now on (not owned; null = headless).
void SetProgressFactory(IProgressFactory* factory);
IProgressFactory* GetProgressFactory();

class CProgressWnd {
public:
    explicit CProgressWnd(int range, const char* caption = nullptr);
    explicit CProgressWnd(int range, std::string_view caption);
    // An indicator from the given context's factory (code running on a worker).
    CProgressWnd(orv::Context& context, int range, std::string_view caption = {});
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
