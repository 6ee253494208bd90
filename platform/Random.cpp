/*
 * Each thread draws from its own generator, so seeding one leaves others undisturbed.
 */
#include "platform/Random.h"

namespace orv {

namespace {
thread_local MsvcRandom t_random(1);
}

void SeedRand(std::uint32_t seed) {
    t_random.Seed(seed);
}
std::uint32_t RandState() {
    return t_random.State();
}
int Rand() {
    return t_random.Next();
}

}  // namespace orv
