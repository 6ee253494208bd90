#pragma once
// A scripted printer-client library in process: answers come from a script
// (busy answers, failures, refusals, a task that takes a while to finish) and
// every row handed over is kept for the test to inspect.

#include <deque>
#include <string>
#include <vector>

#include "printers/XjmClientApi.h"

namespace orv::test {

struct FakeClientLibrary {
    // Script.
    int channels = 3;
    double horRes = 720;
    double verRes = 720;
    int mode = 4;
    std::string modeText = "720x720 4pass";
    int connect = 1;
    int prePrint = 0;
    bool hasDotCapacity = false;
    int dotCapacity = 1;
    int bitsPerDot = 1;
    int levels[4] = {0, 0, 0, 0};
    int codes[4] = {0, 0, 0, 0};
    bool hasModeTag = false;
    int modeTag = 7;
    std::deque<int> writeAnswers;  // answers before a row is taken (0)
    bool refuseLastRow = false;    // the task's last row fails (-1)
    int flushAnswer = 1;           // 0: the task's rows are not printed
    int cancelResult = 1;
    int statusPollsBeforeDone = 0;
    std::string lastError = "printer head jammed";
    bool dropRequired = false;  // leaves out a required function

    // What the library saw.
    int taskHeight = -1;
    int startWidth = -1;
    int startX = -1;
    int startY = -1;
    int writeCalls = 0;
    int flushes = 0;
    int cancels = 0;
    int disconnects = 0;
    int statusPolls = 0;
    bool lockHeldDuringCall = false;
    std::vector<std::vector<std::vector<unsigned char>>> rows;  // rows[i][channel]

    std::size_t RowBytes() const {
        return (static_cast<std::size_t>(startWidth) * static_cast<std::size_t>(bitsPerDot) + 7) /
               8;
    }
};

// Installs the fake as the library of every client-library printer made
// while it lives.
class ScopedFakeLibrary {
public:
    explicit ScopedFakeLibrary(FakeClientLibrary& fake);
    ~ScopedFakeLibrary();
    ScopedFakeLibrary(const ScopedFakeLibrary&) = delete;
    ScopedFakeLibrary& operator=(const ScopedFakeLibrary&) = delete;

private:
    XjmFunctionTable m_table{};
};

}  // namespace orv::test
