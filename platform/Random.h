#pragma once
// The C runtime generator whose sequence some behaviour relies on: state x
// 214013 + 2531011, output (state >> 16) & 0x7FFF, one state per thread,
// seed 1 until seeded.

#include <cstdint>

namespace orv {

constexpr int kRandMax = 0x7FFF;

void SeedRand(std::uint32_t seed);
int Rand();
// The thread's state, for code that hands parts of the sequence to other
// threads (SeedRand restores it).
std::uint32_t RandState();

// The same generator as a value, for code that must not share the thread's state.
class MsvcRandom {
public:
    explicit MsvcRandom(std::uint32_t seed = 1) : m_state(seed) {}
    void Seed(std::uint32_t seed) { m_state = seed; }
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }
    std::uint32_t State() const { return m_state; }
    // The state after n draws is mul * state + add.
    struct LinearStep {
        std::uint32_t mul;
        std::uint32_t add;
    };
    static constexpr LinearStep StepOf(std::uint64_t draws) {
        LinearStep total{1u, 0u};
        LinearStep power{214013u, 2531011u};
        for (; draws != 0; draws >>= 1) {
            if ((draws & 1u) != 0) {
                total = {total.mul * power.mul, total.add * power.mul + power.add};
            }
            power = {power.mul * power.mul, power.add * power.mul + power.add};
        }
        return total;
    }
    // The state draws draws later, without drawing them.
    static constexpr std::uint32_t Jump(std::uint32_t state, std::uint64_t draws) {
        const LinearStep step = StepOf(draws);
        return step.mul * state + step.add;
    }

private:
    std::uint32_t m_state;
};

}  // namespace orv
