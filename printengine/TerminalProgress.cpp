/*
 * Shows progress as a single terminal line and turns an interrupt flag into an Esc answer. The
 * factory makes a new indicator for each call; its Step redraws when the whole percent changes,
 * then looks at the flag. The text is built apart from the drawing, from position, range and
 * elapsed time alone.
 */
#include "printengine/TerminalProgress.h"

#include <algorithm>
#include <cmath>
#include <csignal>

#include "platform/CLocale.h"
#include "platform/Strings.h"

namespace orv {

namespace {

constexpr int kIdsLine = 67441;      // "%s %d %% (%d of %d rows)"
constexpr int kIdsTimeLeft = 67442;  // ", about %s left"
constexpr int kIdsSeconds = 67443;   // "%ld s"
constexpr int kIdsMinutes = 67444;   // "%ld min %ld s"
constexpr int kIdsHours = 67445;     // "%ld h %ld min"

// Rounding comes before the unit is chosen, so 59.6 gives 1 min 0 s, not 60 s; the floor of 1
// avoids showing 0 s.
std::string Duration(double seconds) {
    const long s = std::lround(std::max(seconds, 1.0));
    if (s < 60) {
        return FormatC(LoadString(kIdsSeconds).c_str(), s);
    }
    if (s < 3600) {
        return FormatC(LoadString(kIdsMinutes).c_str(), s / 60, s % 60);
    }
    return FormatC(LoadString(kIdsHours).c_str(), s / 3600, (s % 3600) / 60);
}

class TerminalIndicator : public IProgressIndicator {
public:
    TerminalIndicator(std::FILE* out, bool show, const volatile std::sig_atomic_t* interrupted,
                      int range, std::string_view caption)
        : m_out(out),
          m_show(show),
          m_interrupted(interrupted),
          m_range(range),
          m_caption(caption.empty() ? std::string_view("Printing...") : caption),
          m_start(std::chrono::steady_clock::now()) {}

    // Ends the progress line so that later output starts on its own line; writes nothing if no
    // line was drawn.
    ~TerminalIndicator() override {
        if (m_shown) {
            std::fputc('\n', m_out);
            std::fflush(m_out);
        }
    }

    int Step(int position) override {
        if (m_show && m_range > 0) {
            const int percent =
                static_cast<int>(100LL * std::clamp(position, 0, m_range) / m_range);
            // m_percent starts at -1, so the first step draws even at 0 %; further steps within
            // the same percent write nothing.
            if (percent != m_percent) {
                m_percent = percent;
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start)
                        .count();
                const std::string line = FormatProgressLine(m_caption, position, m_range, elapsed);
                // The line is rewritten in place; spaces cover a longer line before it.
                std::fprintf(m_out, "\r%-*s", static_cast<int>(m_width), line.c_str());
                std::fflush(m_out);
                m_width = std::max(m_width, line.size());
                m_shown = true;
            }
        }
        // Kept outside the drawing branch so that an interrupt also works with no line shown.
        // m_asked limits Esc to one per indicator; the flag itself is not cleared here.
        if (m_interrupted != nullptr && *m_interrupted != 0 && !m_asked) {
            m_asked = true;
            return kEscapeKey;
        }
        return 0;
    }

private:
    std::FILE* m_out;
    bool m_show;
    const volatile std::sig_atomic_t* m_interrupted;
    int m_range;
    std::string m_caption;
    std::chrono::steady_clock::time_point m_start;
    int m_percent = -1;
    std::size_t m_width = 0;
    bool m_shown = false;
    bool m_asked = false;
};

}  // namespace

std::string FormatProgressLine(std::string_view caption, int position, int range,
                               double elapsedSeconds) {
    // The inner max keeps clamp's bounds in order for a negative range; reversed bounds are
    // undefined behaviour.
    const int done = std::clamp(position, 0, std::max(range, 0));
    const int percent = range > 0 ? static_cast<int>(100LL * done / range) : 0;
    std::string line = FormatC(LoadString(kIdsLine).c_str(),
                               ProgressCaptionInLanguage(caption).c_str(), percent, done, range);
    // Assumes the remaining rows keep the average pace so far: 300 of 1200 rows after 20 s gives
    // 20 * 900 / 300 = 60, shown as 1 min 0 s.
    if (done > 0 && done < range && elapsedSeconds > 0) {
        line += FormatC(LoadString(kIdsTimeLeft).c_str(),
                        Duration(elapsedSeconds * (range - done) / done).c_str());
    }
    return line;
}

std::unique_ptr<IProgressIndicator> CTerminalProgress::Create(int range, std::string_view caption) {
    return std::make_unique<TerminalIndicator>(m_out, m_show, m_interrupted, range, caption);
}

}  // namespace orv
