/*
 * Installs itself as the instrument's prompter on construction and sets the prompter to null on
 * destruction, so instances should not overlap. Questions arrive through Ask on the asking thread,
 * while the test scripts the replies with Hold and QueueAnswer and follows progress with WaitFor,
 * Count and Texts. One mutex guards this shared state, and each recorded question wakes WaitFor.
 */
#pragma once
// Test double of the instrument's prompter: records every question and
// answers OK or Yes, or holds a question whose text contains a marker until
// the instrument stops.

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "measure/MeasureTypes.h"
#include "platform/Messages.h"

namespace orv::test {

class ScriptedInstrumentPrompter : public IInstrumentPrompter {
public:
    ScriptedInstrumentPrompter() { SetInstrumentPrompter(this); }
    ~ScriptedInstrumentPrompter() override { SetInstrumentPrompter(nullptr); }

    int Ask(std::string_view text, unsigned type, std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        m_texts.emplace_back(text);
        m_cv.notify_all();
        if (!m_holdMarker.empty() && text.find(m_holdMarker) != std::string_view::npos) {
            m_held = true;
            m_cv.notify_all();
            std::condition_variable_any cv;
            // Nothing notifies this local variable and its predicate stays false, so only a stop
            // request ends the wait. The mutex is released meanwhile, which lets the test call
            // WaitFor, Count or Texts while the question is held. A held question uses up no
            // queued answer.
            cv.wait(lock, stop, [] { return false; });
            return StoppedAnswer(type);
        }
        if (!m_answers.empty()) {
            const int answer = m_answers.front();
            m_answers.erase(m_answers.begin());
            return answer;
        }
        return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    }

    // Applies to questions asked from now on: an empty marker turns holding off, but a question
    // already held still waits for its stop.
    void Hold(std::string marker) {
        std::lock_guard lock(m_mutex);
        m_holdMarker = std::move(marker);
    }
    void QueueAnswer(int answer) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(answer);
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    int Count(const std::string& part) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto& t : m_texts) {
            n += t.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // Waits until `count` questions contain `part` (false after a minute).
    bool WaitFor(const std::string& part, int count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [&] {
            int n = 0;
            for (const auto& t : m_texts) {
                n += t.find(part) != std::string::npos ? 1 : 0;
            }
            return n >= count;
        });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_texts;
    std::vector<int> m_answers;
    std::string m_holdMarker;
    bool m_held = false;
};

}  // namespace orv::test
