/*
 * Keeps a running dot count per channel in two int parts and turns it into ink on request. Reset
 * comes first, as it sets the ids and volumes; AddDots then fills the counts until TakeChannelInk
 * reads and clears one channel.
 */
#include "printers/InkCounter.h"

#include <algorithm>

void CInkCounter::Reset(const int* inkIds, int count, const double volumes[3]) {
    count = std::clamp(count, 0, kChannels);
    for (int i = 0; i < kChannels; ++i) {
        Channel& c = m_channels[static_cast<std::size_t>(i)];
        c = Channel{};
        c.inkId = i < count ? inkIds[i] : -1;
    }
    for (std::size_t s = 0; s < 3; ++s) {
        m_volumes[s] = volumes[s];
    }
}

void CInkCounter::AddDots(int channel, const int dots[3]) {
    if (channel < 0 || channel >= kChannels) {
        return;
    }
    Channel& c = m_channels[static_cast<std::size_t>(channel)];
    for (std::size_t s = 0; s < 3; ++s) {
        // Added in 64 bits so a large row count cannot overflow before the carry.
        long long total = static_cast<long long>(c.counts[s]) + dots[s];
        // With 99,999,999 already counted, 2 more dots add 1 to carried and leave 1 in counts.
        c.carried[s] += static_cast<int>(total / kCarry);
        c.counts[s] = static_cast<int>(total % kCarry);
    }
}

double CInkCounter::TakeChannelInk(int channel, int& inkId) {
    if (channel < 0 || channel >= kChannels) {
        inkId = -1;
        return 0;
    }
    Channel& c = m_channels[static_cast<std::size_t>(channel)];
    inkId = c.inkId;
    if (inkId == -1) {
        return 0;
    }
    double amount = 0;
    for (std::size_t s = 0; s < 3; ++s) {
        // A carried unit is 10^8 dots, a tenth of the 10^9 a volume stands for: volume 4, carried
        // 2 and counts 50,000,000 give 0.8 + 0.2 = 1.0.
        amount += c.carried[s] * m_volumes[s] / 10.0 + c.counts[s] * m_volumes[s] / 1000000000.0;
        c.carried[s] = 0;
        c.counts[s] = 0;
    }
    return amount;
}
