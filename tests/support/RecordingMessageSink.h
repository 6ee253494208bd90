#pragma once
// Test double: records every message and answers from a script, then as the
// headless sink does (Cancel or No where offered, else OK).

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Messages.h"

namespace orv {

class RecordingMessageSink : public IMessageSink {
public:
    struct Message {
        std::string text;
        std::string caption;
        unsigned type;
        std::thread::id thread;  // where the message was shown
        bool posted = false;     // handed over without waiting for an answer
    };

    int Show(std::string_view text, std::string_view caption, unsigned type) override;
    void Post(std::string_view text, std::string_view caption, unsigned type) override;
    void QueueAnswer(int answer);
    std::vector<Message> Messages() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::vector<int> m_answers;
};

}  // namespace orv
