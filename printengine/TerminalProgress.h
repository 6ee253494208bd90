#pragma once
// Progress of a print on a terminal: one line, rewritten in place, with the
// percent done and the time left estimated from the pace so far. The headless
// printing tool shows it while a job prints; Esc comes from a flag the tool
// raises (Ctrl+C).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Progress.h"

namespace orv {

// "Printing... 45 % (1200 of 2667 rows), about 1 min 12 s left" in the
// interface language, the engine's English captions with it; the time left
// is left out until some rows are done and when nothing is left.
std::string FormatProgressLine(std::string_view caption, int position, int range,
                               double elapsedSeconds);

class CTerminalProgress : public IProgressFactory {
public:
    // Lines go to out when show is set (a terminal); interrupted, when it
    // becomes nonzero, answers the next step with Esc once.
    CTerminalProgress(std::FILE* out, bool show, const volatile std::sig_atomic_t* interrupted)
        : m_out(out), m_show(show), m_interrupted(interrupted) {}
    std::unique_ptr<IProgressIndicator> Create(int range, std::string_view caption) override;

private:
    std::FILE* m_out;
    bool m_show;
    const volatile std::sig_atomic_t* m_interrupted;
};

}  // namespace orv
