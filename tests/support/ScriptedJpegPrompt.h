#pragma once
// Test double: answers the JPEG writers' compression question with a fixed
// choice (nullopt = Cancel) and counts the questions.

#include <optional>

#include "imageio/formats/JpegFormat.h"

namespace orv {

class ScriptedJpegPrompt : public IJpegCompressionPrompt {
public:
    explicit ScriptedJpegPrompt(std::optional<JpegCompressionChoice> answer) : m_answer(answer) {}
    std::optional<JpegCompressionChoice> AskCompression() override {
        ++asked;
        return m_answer;
    }
    int asked = 0;

private:
    std::optional<JpegCompressionChoice> m_answer;
};

}  // namespace orv
