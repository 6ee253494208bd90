#pragma once
// Counts the dots a printer sent per ink channel and dot size, and turns them
// into ink amounts when a job is logged. Counts carry into a high part every
// 100,000,000 dots so long jobs do not overflow.

#include <array>

class CInkCounter {
public:
    static constexpr int kChannels = 10;
    static constexpr int kCarry = 100000000;

    // Clears every count, stores the volumes (ink of 10^9 dots of each size) and
    // gives channels 0 .. count - 1 the ink ids, the rest -1. count <= 10.
    void Reset(const int* inkIds, int count, const double volumes[3]);
    void AddDots(int channel, const int dots[3]);
    // The channel's ink amount; clears its counts. A channel with ink id -1
    // gives 0 and keeps its counts.
    double TakeChannelInk(int channel, int& inkId);

    int InkId(int channel) const { return m_channels.at(static_cast<std::size_t>(channel)).inkId; }
    int Count(int channel, int size) const {
        return m_channels.at(static_cast<std::size_t>(channel))
            .counts.at(static_cast<std::size_t>(size));
    }
    int Carried(int channel, int size) const {
        return m_channels.at(static_cast<std::size_t>(channel))
            .carried.at(static_cast<std::size_t>(size));
    }

private:
    struct Channel {
        int inkId = 0;
        std::array<int, 3> carried{};
        std::array<int, 3> counts{};
    };
    std::array<Channel, kChannels> m_channels{};
    std::array<double, 3> m_volumes{};
};
