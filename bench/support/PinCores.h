#pragma once
// Pins the calling thread to the first n CPUs the process may run on, so a
// benchmark measures n cores; threads started afterwards inherit the mask.

#include <sched.h>

namespace orv::bench {

// False when fewer than n CPUs are allowed or the mask cannot be set; saved
// receives the mask in force before, for the caller to restore.
inline bool RestrictToCores(int n, cpu_set_t& saved) {
    if (sched_getaffinity(0, sizeof saved, &saved) != 0 || CPU_COUNT(&saved) < n) {
        return false;
    }
    cpu_set_t mask;
    CPU_ZERO(&mask);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &mask);
            ++taken;
        }
    }
    return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

}  // namespace orv::bench
