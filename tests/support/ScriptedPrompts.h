#pragma once
// Test double: answers the printers' file dialogs from a queue of paths
// (nullopt = Cancel), then Cancel, and remembers what was asked.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "printers/PrinterPrompts.h"

namespace orv {

class ScriptedPrompts : public IPrinterPrompts {
public:
    std::optional<std::string> AskFile(const FileDialogRequest& request) override {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (m_answers.empty()) {
            return std::nullopt;
        }
        auto answer = m_answers.front();
        m_answers.erase(m_answers.begin());
        return answer;
    }

    void QueueAnswer(std::optional<std::string> path) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(path));
    }

    int Asked() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_requests.size());
    }

    FileDialogRequest LastRequest() const {
        std::lock_guard lock(m_mutex);
        return m_requests.empty() ? FileDialogRequest{} : m_requests.back();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::optional<std::string>> m_answers;
    std::vector<FileDialogRequest> m_requests;
};

}  // namespace orv
