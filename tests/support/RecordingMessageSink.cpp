/*
 * Each shown or posted message is stored with the calling thread's id under one mutex, so other
 * threads may report while a test reads. Show takes the oldest queued answer, whatever the message
 * type, and Post leaves the queue alone.
 */
#include "support/RecordingMessageSink.h"

namespace orv {

int RecordingMessageSink::Show(std::string_view text, std::string_view caption, unsigned type) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back(
        {std::string(text), std::string(caption), type, std::this_thread::get_id(), false});
    if (!m_answers.empty()) {
        const int a = m_answers.front();
        m_answers.erase(m_answers.begin());
        return a;
    }
    return SafeAnswer(type);
}

void RecordingMessageSink::Post(std::string_view text, std::string_view caption, unsigned type) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back(
        {std::string(text), std::string(caption), type, std::this_thread::get_id(), true});
}

void RecordingMessageSink::QueueAnswer(int answer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<RecordingMessageSink::Message> RecordingMessageSink::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

// Leftover answers go too, so the next Show falls back to SafeAnswer unless QueueAnswer is called
// again.
void RecordingMessageSink::Clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_answers.clear();
}

}  // namespace orv
