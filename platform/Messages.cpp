#include "platform/Messages.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "platform/Strings.h"

namespace {

// Headless: the message goes to standard error and the answer is the one that
// changes nothing (Cancel or No where offered).
class HeadlessSink : public IMessageSink {
public:
    int Show(std::string_view text, std::string_view caption, unsigned type) override {
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return SafeAnswer(type);
    }

    static int SafeAnswer(unsigned type) {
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
};

HeadlessSink g_headless;
std::atomic<IMessageSink*> g_sink{nullptr};

constexpr int kAppTitleId = 128;

}  // namespace

void SetMessageSink(IMessageSink* sink) {
    g_sink = sink;
}
IMessageSink* GetMessageSink() {
    return g_sink.load();
}

int ShowMessageBox(std::string_view text, unsigned type, std::string_view caption) {
    std::string title;
    if (caption.empty()) {
        title = LoadString(kAppTitleId);
        caption = title;
    }
    IMessageSink* sink = g_sink.load();
    return (sink ? sink : &g_headless)->Show(text, caption, type);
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
    ShowMessageBox(LoadString(e.StringId()), MB_OK | MB_ICONERROR);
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

std::string ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return LoadString(kErrOutOfMemory);
    } catch (const CFileException& e) {
        return LoadString(e.StringId());
    } catch (const ErrorId& e) {
        return LoadString(e.id());
    } catch (int id) {
        return LoadString(id);
    } catch (...) {
        return LoadString(kErrSystemError);
    }
}

int RecordingMessageSink::Show(std::string_view text, std::string_view caption, unsigned type) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back({std::string(text), std::string(caption), type});
    if (!m_answers.empty()) {
        const int a = m_answers.front();
        m_answers.erase(m_answers.begin());
        return a;
    }
    return HeadlessSink::SafeAnswer(type);
}

void RecordingMessageSink::QueueAnswer(int answer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<RecordingMessageSink::Message> RecordingMessageSink::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void RecordingMessageSink::Clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_answers.clear();
}

}  // namespace orv
