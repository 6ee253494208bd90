#pragma once
// Message boxes and prompts from engine code. The GUI installs a sink that
// shows them on its own thread; headless runs log them and give the safe answer.
// Also the central error reporters that turn failures into one message each.

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
};

// Not owned; null restores the headless sink.
void SetMessageSink(IMessageSink* sink);
IMessageSink* GetMessageSink();

// Shows a message box; the caption defaults to the application title.
int ShowMessageBox(std::string_view text, unsigned type = MB_OK, std::string_view caption = {});

// The error reporters: one message box each, text from the string table.
void ShowSystemError();
void ShowResString(int id);
void ShowMemoryError();
void ShowFileError(const CFileException& e);
void ShowExceptionMessage(const std::exception& e);
// The standard catch sequence of a user action: memory, file, string id, anything else.
void ReportException(std::exception_ptr error);

namespace orv {

// The text a failure would be reported with (used by threads that record an
// error for the GUI thread to show later).
std::string ErrorText(std::exception_ptr error);

// Test double: records every message and answers from a script, then as the
// headless sink does (Cancel or No where offered, else OK).
class RecordingMessageSink : public IMessageSink {
public:
    struct Message {
        std::string text;
        std::string caption;
        unsigned type;
    };

    int Show(std::string_view text, std::string_view caption, unsigned type) override;
    void QueueAnswer(int answer);
    std::vector<Message> Messages() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::vector<int> m_answers;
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
