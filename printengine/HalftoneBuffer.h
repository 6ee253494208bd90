#pragma once
// The check-bar pattern: a block of one uniform ink level error-diffused once
// per job, then handed out row after row, cycling through the block, so the
// stripes beside a job look printed and cost nothing per row.
#include <cstdint>
#include <vector>

namespace orv {
class Context;
}

class CHalftoneBuffer {
public:
    static constexpr int kBlocks = 31;
    static constexpr int kRowsPerBlock = 92;

    // The diffusion reads its parameter file through the context (the
    // default one unless given); the context outlives the buffer.
    CHalftoneBuffer();
    explicit CHalftoneBuffer(const orv::Context& context);
    virtual ~CHalftoneBuffer();
    CHalftoneBuffer(const CHalftoneBuffer&) = delete;
    CHalftoneBuffer& operator=(const CHalftoneBuffer&) = delete;

    // Builds the pattern for stripes of width values at the level (0 to 255)
    // and restarts the cycle.
    void Fill(int width, int level);
    // The next pattern row (Width() values); throws the text
    // "halftonedbuffer have not been initialed!" before the first Fill.
    const std::uint16_t* NextRows();

    int Width() const { return m_nWidth; }
    int Level() const { return m_nLevel; }
    bool IsFilled() const { return !m_pattern.empty(); }
    // The block and row the last NextRows handed out.
    int CurrentBlock() const { return m_nBlock; }
    int CurrentRow() const { return m_nRow; }
    // Value k of the pattern (tests read the diffused block through it).
    const std::vector<std::uint16_t>& Pattern() const { return m_pattern; }

private:
    const orv::Context& m_context;
    std::vector<std::uint16_t> m_pattern;
    int m_nLevel = 0;
    int m_nWidth = 1;
    // One buffer is in use at a time, so the cycle position belongs to it
    // rather than to the process.
    int m_nBlock = 0;
    int m_nRow = 0;
};
