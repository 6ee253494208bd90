/*
 * Serves file paths and overwrite answers from two separate first-in, first-out queues that a test
 * fills before the printer code asks. Each question is recorded before its answer is chosen, so
 * one that falls back to the default is remembered too. One mutex guards both queues and both
 * records, so the test may read them from another thread.
 */
#pragma once
// Test double: answers the printers' file dialogs from a queue of paths
// (nullopt = Cancel), then Cancel, and the overwrite question from a queue of
// answers, then No; remembers what was asked.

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
        // A queued nullopt returns the same value as an empty queue but takes a turn: queueing
        // nullopt and then a path cancels the first dialog and answers the second.
        if (m_answers.empty()) {
            return std::nullopt;
        }
        auto answer = m_answers.front();
        m_answers.erase(m_answers.begin());
        return answer;
    }

    int AskOverwrite(const std::string& path) override {
        std::lock_guard lock(m_mutex);
        m_overwriteQuestions.push_back(path);
        if (m_overwriteAnswers.empty()) {
            return kOverwriteNo;
        }
        const int answer = m_overwriteAnswers.front();
        m_overwriteAnswers.erase(m_overwriteAnswers.begin());
        return answer;
    }

    void QueueOverwriteAnswer(int answer) {
        std::lock_guard lock(m_mutex);
        m_overwriteAnswers.push_back(answer);
    }

    std::vector<std::string> OverwriteQuestions() const {
        std::lock_guard lock(m_mutex);
        return m_overwriteQuestions;
    }

    void QueueAnswer(std::optional<std::string> path) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(path));
    }

    // Counts file dialogs only; overwrite questions are kept in their own list.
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
    std::vector<int> m_overwriteAnswers;
    std::vector<std::string> m_overwriteQuestions;
};

}  // namespace orv
