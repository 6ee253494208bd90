// A scanner's frame from arbitrary bytes: the parameters it reports (kept to
// sizes a test machine holds, signs and zero included), the sizes of its
// reads and the data it sends. The reader refuses or assembles, never more.
#include <sane/sane.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imageio/scan/ScanFrame.h"
#include "platform/Errors.h"

namespace {

class FuzzFrame : public orv::scan::IScanFrameSource {
public:
    FuzzFrame(const SANE_Parameters& p, std::vector<int> reads, const std::uint8_t* data,
              std::size_t size)
        : m_parameters(p), m_reads(std::move(reads)), m_data(data), m_size(size) {}
    SANE_Status GetParameters(SANE_Parameters& p) override {
        p = m_parameters;
        return SANE_STATUS_GOOD;
    }
    SANE_Status Read(SANE_Byte* out, SANE_Int max, SANE_Int* length) override {
        if (m_at >= m_size || m_reads.empty()) {
            *length = 0;
            return SANE_STATUS_EOF;
        }
        const int claim = m_reads[m_next++ % m_reads.size()];
        const std::size_t give = std::min({static_cast<std::size_t>(std::max(claim, 0)),
                                           static_cast<std::size_t>(max), m_size - m_at});
        std::memcpy(out, m_data + m_at, give);
        m_at += give;
        // The count told may differ from the bytes given, as a faulty device's does.
        *length = claim;
        return claim < 0 ? SANE_STATUS_IO_ERROR : SANE_STATUS_GOOD;
    }
    void Cancel() override {}

private:
    SANE_Parameters m_parameters;
    std::vector<int> m_reads;
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::size_t m_next = 0;
};

std::int32_t Word(const std::uint8_t* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 28) {
        return 0;
    }
    SANE_Parameters p{};
    // Any number as the format, as a faulty device may report it.
    std::memcpy(&p.format, data, sizeof p.format);
    p.last_frame = (data[4] & 1) != 0 ? SANE_TRUE : SANE_FALSE;
    p.depth = Word(data + 8) % 20;
    p.pixels_per_line = Word(data + 12) % 1500;
    p.bytes_per_line = Word(data + 16) % 6000;
    p.lines = Word(data + 20) % 1500;
    std::vector<int> reads;
    const int count = 1 + data[24] % 8;
    std::size_t at = 25;
    for (int i = 0; i < count && at + 2 <= size; ++i, at += 2) {
        reads.push_back(static_cast<std::int16_t>(data[at] | data[at + 1] << 8));
    }
    FuzzFrame frame(p, reads, data + at, size - at);
    try {
        orv::scan::ReadScan(frame, 300);
    } catch (const ErrorId&) {
    }
    return 0;
}
