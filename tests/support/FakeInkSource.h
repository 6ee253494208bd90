#pragma once
// Test doubles for the production database: an ink counter with fixed amounts
// per channel that records which channels were taken, and a fixed list of ink
// definitions.

#include <array>
#include <utility>
#include <vector>

#include "proddb/ProduceDB.h"

namespace orv::test {

class FakeInkSource : public IChannelInkSource {
public:
    // Channel -> (ink id, amount); channels not set have ink id -1 and no ink.
    void Set(int channel, int inkId, double amount) {
        m_channels[static_cast<std::size_t>(channel)] = {inkId, amount};
    }
    double TakeChannelInk(int channel, int& inkId) override {
        auto& c = m_channels.at(static_cast<std::size_t>(channel));
        ++m_taken[static_cast<std::size_t>(channel)];
        inkId = c.first;
        if (c.first == -1) {
            return 0.0;
        }
        const double amount = c.second;
        c.second = 0.0;
        return amount;
    }
    int Taken(int channel) const { return m_taken.at(static_cast<std::size_t>(channel)); }
    double Remaining(int channel) const {
        return m_channels.at(static_cast<std::size_t>(channel)).second;
    }

private:
    std::array<std::pair<int, double>, 10> m_channels{
        {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    std::array<int, 10> m_taken{};
};

class FixedInkDefinitions : public IInkDefinitionSource {
public:
    explicit FixedInkDefinitions(std::vector<InkDefinitionRow> rows) : m_rows(std::move(rows)) {}
    std::vector<InkDefinitionRow> InkDefinitions() const override { return m_rows; }

private:
    std::vector<InkDefinitionRow> m_rows;
};

}  // namespace orv::test
