#include "printers/PrinterPrompts.h"

#include <atomic>

namespace {

class HeadlessPrompts : public IPrinterPrompts {
public:
    std::optional<std::string> AskFile(const FileDialogRequest&) override { return std::nullopt; }
};

HeadlessPrompts g_headlessPrompts;
std::atomic<IPrinterPrompts*> g_prompts{nullptr};

}  // namespace

void SetPrinterPrompts(IPrinterPrompts* prompts) {
    g_prompts = prompts;
}

IPrinterPrompts& PrinterPrompts() {
    IPrinterPrompts* p = g_prompts.load();
    return p ? *p : g_headlessPrompts;
}

namespace orv {

std::optional<std::string> ScriptedPrompts::AskFile(const FileDialogRequest& request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_answers.empty()) {
        return std::nullopt;
    }
    auto answer = m_answers.front();
    m_answers.erase(m_answers.begin());
    return answer;
}

void ScriptedPrompts::QueueAnswer(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(path));
}

int ScriptedPrompts::Asked() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

FileDialogRequest ScriptedPrompts::LastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? FileDialogRequest{} : m_requests.back();
}

ScopedPrinterPrompts::ScopedPrinterPrompts(IPrinterPrompts* prompts)
    : m_previous(&PrinterPrompts()) {
    SetPrinterPrompts(prompts);
}

ScopedPrinterPrompts::~ScopedPrinterPrompts() {
    SetPrinterPrompts(m_previous);
}

}  // namespace orv
