/*
 * Diffuses one flat level into long lines once, in Fill, after which NextRows only moves a block
 * and row position and returns a pointer into the stored result. Fill must succeed first, and the
 * next Fill invalidates those pointers.
 */
#include "printengine/HalftoneBuffer.h"

#include <stdexcept>

#include "halftone/ErrorDiffusion.h"
#include "platform/Context.h"
#include "platform/Errors.h"

CHalftoneBuffer::CHalftoneBuffer() : CHalftoneBuffer(orv::Context::Default()) {}

CHalftoneBuffer::CHalftoneBuffer(const orv::Context& context) : m_context(context) {}

CHalftoneBuffer::~CHalftoneBuffer() = default;

void CHalftoneBuffer::Fill(int width, int level) {
    m_nBlock = 0;
    m_nRow = 0;
    m_pattern.clear();
    // The old pattern is already cleared here, so after a refused width NextRows throws until a
    // Fill succeeds.
    if (width < 1) {
        throw std::invalid_argument("check-bar width below one dot");
    }
    m_nWidth = width;
    m_nLevel = level;
    // One diffused line holds a block's rows end to end: width 10 gives 920 values.
    const int lineWidth = kRowsPerBlock * width;
    const auto value = static_cast<std::uint16_t>(level * CErrorDiffusion::kMaxValue / 255);
    m_pattern.assign(static_cast<std::size_t>(lineWidth) * kBlocks, value);
    CErrorDiffusion engine(m_context);
    engine.Init(lineWidth, 1, 0, 1);
    engine.DiffuseLine(m_pattern.data(), lineWidth, lineWidth, kBlocks, 0);
}

const std::uint16_t* CHalftoneBuffer::NextRows() {
    if (m_pattern.empty()) {
        throw orv::ErrorAs<std::runtime_error>::Plain("halftonedbuffer have not been initialed!");
    }
    int row = m_nRow + 1;
    if (row >= kRowsPerBlock - 1) {
        // Block 30 wraps to 30 % 30 + 1 = 1, so block 0 is used only straight after Fill.
        m_nBlock = (m_nBlock % (kBlocks - 1)) + 1;
        row = 0;
    }
    m_nRow = row;
    const std::size_t start =
        (static_cast<std::size_t>(row) + static_cast<std::size_t>(kRowsPerBlock) * m_nBlock) *
        static_cast<std::size_t>(m_nWidth);
    return m_pattern.data() + start;
}
