/*
 * Routes a message to a context's sink, or to a headless one on standard error when the context
 * has none. First a plain notice is offered to the taker that the innermost NoticeScope left in a
 * thread-local slot, which may keep it or have it posted. The error reporters turn failures into
 * text and go the same way through the default context. ThreadMessageSink crosses threads: Enqueue
 * puts a request on a mutex-guarded queue, Drain on the owner thread shows it, and one condition
 * variable signals new requests, answers and closing.
 */
#include "platform/Messages.h"

#include <cstdio>
#include <new>
#include <utility>

#include "platform/Context.h"
#include "platform/NoticeScope.h"
#include "platform/Paths.h"
#include "platform/Strings.h"

namespace {

// Headless: the message goes to standard error and the answer is the one that
// changes nothing (Cancel or No where offered).
class HeadlessSink : public IMessageSink {
public:
    int Show(std::string_view text, std::string_view caption, unsigned type) override {
        // A string_view need not end in a null, so each length is passed as the precision, which
        // printf takes as an int.
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return orv::SafeAnswer(type);
    }
};

// Never destroyed: messages raised while the process ends still have a sink.
HeadlessSink& Headless() {
    static HeadlessSink* const sink = new HeadlessSink;
    return *sink;
}

constexpr int kAppTitleId = 128;

IMessageSink& SinkOf(const orv::Context& context) {
    IMessageSink* sink = context.MessageSink();
    return sink != nullptr ? *sink : Headless();
}

// The taker of the work this thread runs.
thread_local std::shared_ptr<orv::NoticeTaker> t_noticeTaker;

// What the work running on this thread makes of a notice; questions are
// always shown.
orv::NoticeFate FateOf(std::string_view text, std::string_view caption, unsigned type) {
    // The icon bits are masked off first: MB_OK | MB_ICONERROR is 0x10, and 0x10 & 0xF gives
    // MB_OK, a plain notice, while MB_YESNO | MB_ICONQUESTION, 0x24, gives 4, a question.
    if ((type & MB_TYPEMASK) != MB_OK || !t_noticeTaker) {
        return orv::NoticeFate::Shown;
    }
    // Held for the call: the scope may end inside it (a nested event loop).
    const std::shared_ptr<orv::NoticeTaker> taker = t_noticeTaker;
    return taker->Take(text, caption, type);
}

}  // namespace

namespace orv {

int SafeAnswer(unsigned type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

IMessageSink& HeadlessMessageSink() {
    return Headless();
}

// The slot belongs to the thread, so a scope must end on the thread that made it, and nested
// scopes in reverse order, or the wrong taker is put back.
NoticeScope::NoticeScope(std::shared_ptr<NoticeTaker> taker)
    : m_previous(std::exchange(t_noticeTaker, std::move(taker))) {}

NoticeScope::~NoticeScope() {
    t_noticeTaker = std::move(m_previous);
}

std::shared_ptr<NoticeTaker> CurrentNoticeTaker() {
    return t_noticeTaker;
}

int Context::ShowMessage(std::string_view text, unsigned type, std::string_view caption) const {
    // Declared outside the if because caption is only a view: it points into title until the sink
    // returns.
    std::string title;
    if (caption.empty()) {
        title = LoadString(kAppTitleId);
        caption = title;
    }
    switch (FateOf(text, caption, type)) {
        case NoticeFate::Kept:
            // Only a plain OK box can be kept or posted, so IDOK is the one answer it could have
            // had.
            return IDOK;
        case NoticeFate::Posted:
            SinkOf(*this).Post(text, caption, type);
            return IDOK;
        case NoticeFate::Shown:
            break;
    }
    return SinkOf(*this).Show(text, caption, type);
}

void Context::PostMessage(std::string_view text, unsigned type, std::string_view caption) const {
    std::string title;
    if (caption.empty()) {
        title = LoadString(kAppTitleId);
        caption = title;
    }
    if (FateOf(text, caption, type) != NoticeFate::Kept) {
        SinkOf(*this).Post(text, caption, type);
    }
}

}  // namespace orv

void SetMessageSink(IMessageSink* sink) {
    orv::Context::Default().SetMessageSink(sink);
}
IMessageSink* GetMessageSink() {
    return orv::Context::Default().MessageSink();
}

int ShowMessageBox(std::string_view text, unsigned type, std::string_view caption) {
    return orv::Context::Default().ShowMessage(text, type, caption);
}

void PostMessageBox(std::string_view text, unsigned type, std::string_view caption) {
    orv::Context::Default().PostMessage(text, type, caption);
}

void ShowSystemError() {
    ShowMessageBox(LoadString(kErrSystemError), MB_OK | MB_ICONERROR);
}

void ShowResString(int id) {
    ShowMessageBox(LoadString(id), MB_OK | MB_ICONERROR);
}

void ShowMemoryError() {
    ShowMessageBox(LoadString(kErrOutOfMemory), MB_OK | MB_ICONERROR);
}

void ShowFileError(const CFileException& e) {
    ShowMessageBox(e.Text(), MB_OK | MB_ICONERROR);
}

void ShowExceptionMessage(const std::exception& e) {
    const char* what = e.what();
    if (what == nullptr || *what == '\0') {
        ShowSystemError();
        return;
    }
    ShowMessageBox(what, MB_OK | MB_ICONERROR);
}

void ReportException(std::exception_ptr error) {
    ShowMessageBox(orv::ErrorText(error), MB_OK | MB_ICONERROR);
}

namespace orv {

std::string FileErrorCause(const CFileException& e) {
    // A file of the open database is refused by the program, not the system.
    if (e.Id() == kStrHeldByDatabase) {
        return e.Reason();
    }
    // Only a positive code counts as a system error number; zero or less falls back to the
    // exception's own text.
    return e.m_lOsError > 0 ? ErrnoText(static_cast<int>(e.m_lOsError)) : e.Text();
}

}  // namespace orv

namespace orv {

std::string ErrorText(std::exception_ptr error) {
    try {
        // Rethrown so that the catch clauses can sort the error by type; a thrown int is taken as
        // a string id.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return LoadString(kErrOutOfMemory);
    } catch (const Error& e) {
        std::string text = e.Text();
        return text.empty() ? LoadString(kErrSystemError) : text;
    } catch (int id) {
        return LoadString(id);
    } catch (...) {
        return LoadString(kErrSystemError);
    }
}

ThreadMessageSink::ThreadMessageSink(IMessageSink& target, std::function<void()> wake)
    : m_target(target), m_wake(std::move(wake)), m_owner(std::this_thread::get_id()) {}

ThreadMessageSink::~ThreadMessageSink() {
    Close();
}

int ThreadMessageSink::Show(std::string_view text, std::string_view caption, unsigned type) {
    // The owner must not queue and wait: it is the thread that drains the queue, so it would wait
    // for itself.
    if (std::this_thread::get_id() == m_owner) {
        return m_target.Show(text, caption, type);
    }
    return Enqueue(text, caption, type, true);
}

void ThreadMessageSink::Post(std::string_view text, std::string_view caption, unsigned type) {
    if (std::this_thread::get_id() == m_owner) {
        m_target.Post(text, caption, type);
        return;
    }
    Enqueue(text, caption, type, false);
}

int ThreadMessageSink::Enqueue(std::string_view text, std::string_view caption, unsigned type,
                               bool wait) {
    // The request is shared and holds copies: a posted one outlives this call and the caller's
    // views, and a waited one must still exist for its answer after Drain has popped it.
    auto request = std::make_shared<Request>();
    request->text = text;
    request->caption = caption;
    request->type = type;
    request->waited = wait;
    {
        std::unique_lock lock(m_mutex);
        // Checked under the same lock as the push, so a message is either queued before Close,
        // which answers it, or finds the sink closed here.
        if (m_closed) {
            std::fprintf(stderr, "[%s] %s\n", request->caption.c_str(), request->text.c_str());
            return SafeAnswer(type);
        }
        m_queue.push_back(request);
    }
    m_changed.notify_all();
    if (m_wake) {
        m_wake();
    }
    if (!wait) {
        return IDOK;
    }
    std::unique_lock lock(m_mutex);
    // The condition variable is shared, so each waiter tests its own request; a wake-up meant for
    // another changes nothing.
    m_changed.wait(lock, [&] { return request->answer.has_value(); });
    return *request->answer;
}

std::size_t ThreadMessageSink::Drain() {
    std::size_t shown = 0;
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                return shown;
            }
            request = m_queue.front();
            // Taken off before it is shown, so a nested Drain goes on with the next message and
            // does not show this one twice.
            m_queue.pop_front();
        }
        // Shown outside the lock: the box may run a nested event loop that
        // raises further messages.
        int answer = IDOK;
        if (request->waited) {
            answer = m_target.Show(request->text, request->caption, request->type);
        } else {
            m_target.Post(request->text, request->caption, request->type);
        }
        ++shown;
        {
            std::lock_guard lock(m_mutex);
            request->answer = answer;
        }
        m_changed.notify_all();
    }
}

std::size_t ThreadMessageSink::WaitAndDrain() {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_closed; });
    }
    return Drain();
}

void ThreadMessageSink::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // A request that Drain has already popped is not here; its waiter gets the answer of the
        // box.
        for (const auto& request : m_queue) {
            request->answer = SafeAnswer(request->type);
        }
        m_queue.clear();
    }
    m_changed.notify_all();
}

}  // namespace orv
