#pragma once
// A process of the test that has ended, named as private folders name their
// owner, for the sweeps of such folders.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/ProcessFolders.h"

namespace orv::test {

// A child's owner name, taken while it ran, and its number, once it has
// ended: collected by its parent, or not yet (as when a killed program's
// parent has not looked).
inline std::pair<std::string, pid_t> EndedProcess(bool collect) {
    int gate[2];
    EXPECT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char c;
        ::close(gate[1]);
        (void)!::read(gate[0], &c, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    const std::string owner = ProcessFolderOwner(child);
    ::close(gate[1]);
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | (collect ? 0 : WNOWAIT)),
              0);
    return {owner, child};
}

}  // namespace orv::test
