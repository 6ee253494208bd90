#pragma once
// Message boxes and prompts from engine code. The GUI installs a sink that
// shows them on its own thread; headless runs log them and give the safe answer.
// Also the central error reporters that turn failures into one message each.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Errors.h"

// Button sets and icons, with the Windows values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_TYPEMASK = 0xF;

// Answers, with the Windows values.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    // Shows the message and returns the answer; may be called from any thread.
    virtual int Show(std::string_view text, std::string_view caption, unsigned type) = 0;
    // Shows a notice without waiting for it to be closed. A sink whose Show
    // blocks until the user answers overrides this.
    virtual void Post(std::string_view text, std::string_view caption, unsigned type) {
        Show(text, caption, type);
    }
};

// The sink of the default context. Not owned; null restores the headless sink.
void SetMessageSink(IMessageSink* sink);
IMessageSink* GetMessageSink();

// Shows a message box through the default context; the caption defaults to
// the application title.
int ShowMessageBox(std::string_view text, unsigned type = MB_OK, std::string_view caption = {});
// Hands a notice to the default context's sink without waiting for the user.
void PostMessageBox(std::string_view text, unsigned type = MB_OK, std::string_view caption = {});

// The error reporters: one message box each, text from the string table.
void ShowSystemError();
void ShowResString(int id);
void ShowMemoryError();
void ShowFileError(const CFileException& e);
void ShowExceptionMessage(const std::exception& e);
// The standard catch sequence of a user action: memory, file, string id, anything else.
void ReportException(std::exception_ptr error);

namespace orv {

// What went wrong with a file, for a message that names the file itself: the
// system's own text of the error when there is one, else the cause's text.
std::string FileErrorCause(const CFileException& e);

// The text a failure would be reported with (used by threads that record an
// error for the GUI thread to show later).
std::string ErrorText(std::exception_ptr error);

// The answer the headless sink gives: Cancel or No where offered, else OK.
int SafeAnswer(unsigned type);

// The sink a context without one uses: standard error and SafeAnswer. For a
// sink that stands in front of whatever was installed before it, when that
// was none.
IMessageSink& HeadlessMessageSink();

// Carries messages raised on any thread to the thread that owns the real
// sink (the GUI thread). On the owner a message goes straight to the sink; on
// any other thread it is queued, the owner is woken and shows it when it
// drains the queue, and Show waits for the answer (Post does not). Each
// message is shown once, on the owner. A sink closed with messages still
// queued answers them as the headless sink would.
class ThreadMessageSink : public IMessageSink {
public:
    // The calling thread becomes the owner. wake, when given, is called (on
    // the raising thread) each time a message is queued, so the owner's event
    // loop can schedule a Drain.
    explicit ThreadMessageSink(IMessageSink& target, std::function<void()> wake = {});
    ~ThreadMessageSink() override;
    ThreadMessageSink(const ThreadMessageSink&) = delete;
    ThreadMessageSink& operator=(const ThreadMessageSink&) = delete;

    int Show(std::string_view text, std::string_view caption, unsigned type) override;
    void Post(std::string_view text, std::string_view caption, unsigned type) override;

    // On the owner: shows every queued message; returns how many were shown.
    std::size_t Drain();
    // On the owner: waits until a message is queued or the sink is closed, then drains.
    std::size_t WaitAndDrain();
    // Answers every queued and later message headlessly and wakes waiting threads.
    void Close();

private:
    struct Request {
        std::string text;
        std::string caption;
        unsigned type = 0;
        bool waited = false;
        std::optional<int> answer;
    };

    int Enqueue(std::string_view text, std::string_view caption, unsigned type, bool wait);

    IMessageSink& m_target;
    std::function<void()> m_wake;
    const std::thread::id m_owner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Request>> m_queue;
    bool m_closed = false;
};

class ScopedMessageSink {
public:
    explicit ScopedMessageSink(IMessageSink* sink) : m_previous(GetMessageSink()) {
        SetMessageSink(sink);
    }
    ~ScopedMessageSink() { SetMessageSink(m_previous); }
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

private:
    IMessageSink* m_previous;
};

}  // namespace orv
