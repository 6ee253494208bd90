#pragma once
// Ties the notices a piece of work raises to that work, wherever they are
// raised: on the thread that runs it and on the executor's workers that run
// its tasks. A later launch's command hears its own notices this way without
// the process-wide message sink changing hands.

#include <memory>
#include <string_view>

namespace orv {

// What becomes of a plain notice (OK alone) raised inside a notice scope.
enum class NoticeFate {
    Shown,   // shown by the sink as usual
    Posted,  // shown by the sink without holding the work up
    Kept,    // taken by the scope's taker; the sink shows nothing
};

// Wants the plain notices one piece of work raises: on the thread that runs
// the work, and on the executor's workers that run its tasks. Questions are
// never offered: they are answered where they are shown. Take runs on the
// raising thread, and may run after the work has ended for as long as a
// worker still holds the taker.
class NoticeTaker {
public:
    virtual ~NoticeTaker() = default;
    virtual NoticeFate Take(std::string_view text, std::string_view caption, unsigned type) = 0;
};

// Makes the taker the one of the work this thread runs while the scope lives,
// and the one before it again afterwards. A scope of none stands for work of
// nobody's in particular: an event loop delivers the operator's events inside
// a scope of none, so that what they raise is not taken for the work's.
// Only the innermost taker is offered a notice.
class NoticeScope {
public:
    explicit NoticeScope(std::shared_ptr<NoticeTaker> taker);
    ~NoticeScope();
    NoticeScope(const NoticeScope&) = delete;
    NoticeScope& operator=(const NoticeScope&) = delete;

private:
    std::shared_ptr<NoticeTaker> m_previous;
};

// The taker of the work this thread runs now; null outside every scope.
std::shared_ptr<NoticeTaker> CurrentNoticeTaker();

}  // namespace orv
