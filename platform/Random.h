#pragma once
// The C runtime generator whose sequence some behaviour relies on: state x
// 214013 + 2531011, output (state >> 16) & 0x7FFF, one state per thread,
// seed 1 until seeded.

#include <cstdint>

namespace orv {

constexpr int kRandMax = 0x7FFF;

void SeedRand(std::uint32_t seed);
int Rand();

// The same generator as a value, for code that must not share the thread's state.
class MsvcRandom {
public:
    explicit MsvcRandom(std::uint32_t seed = 1) : m_state(seed) {}
    void Seed(std::uint32_t seed) { m_state = seed; }
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state;
};

}  // namespace orv
