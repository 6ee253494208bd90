// A program that crashes on purpose, in the way its first argument names,
// with the crash reporter armed to write into its second argument. It is
// built without sanitizers, whose own handlers would answer first.
//   orv_crash_helper <null|divide|abort|overflow|overflow-worker|jump|
//                     two-threads|terminate-worker|terminate-ui|
//                     fork-handler-waits> <report>
// Started as "<program> --crash-message" it notes the call in the file
// named by ORV_CRASH_MESSAGE_LOG.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

#include "platform/CrashReporter.h"

namespace {

volatile int g_sink = 0;

[[gnu::noinline]] void CrashByNullWrite() {
    // A password held in a local while the program faults.
    volatile char password[] = "Secret-Passw0rd!";
    volatile int* volatile target = nullptr;
    *target = password[0];
    g_sink = password[1];
}

[[gnu::noinline]] int CrashByDivision() {
    volatile int zero = 0;
    const int result = 100 / zero;
    g_sink = result;
    return result + 1;
}

[[gnu::noinline]] void CrashByAbort() {
    std::abort();
}

volatile int g_deepest = 1 << 30;

[[gnu::noinline]] int CrashByRecursion(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Far deeper than any stack: the bound only keeps the compiler content.
    const int deeper = depth < g_deepest ? CrashByRecursion(depth + 1) : 0;
    return deeper + frame[0];
}

[[gnu::noinline]] void CrashByJump() {
    auto* code = reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(0x10));
    code();
    g_sink = 1;
}

void TerminateOnUserInterfaceThread() {
    std::fputs("save question\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], orv::kCrashMessageArgument) == 0) {
        if (const char* log = std::getenv("ORV_CRASH_MESSAGE_LOG")) {
            std::ofstream(log, std::ios::app) << "message shown\n";
        }
        return 0;
    }
    if (argc != 3) {
        return 2;
    }
    orv::InstallCrashReporter(
        {argv[2], "This program has performed an illegal operation and will be shut down."});
    const std::string what = argv[1];
    if (what == "null") {
        CrashByNullWrite();
    } else if (what == "divide") {
        CrashByDivision();
    } else if (what == "abort") {
        CrashByAbort();
    } else if (what == "overflow") {
        CrashByRecursion(0);
    } else if (what == "overflow-worker") {
        std::thread worker([] {
            orv::InstallCrashStack();
            CrashByRecursion(0);
        });
        worker.join();
    } else if (what == "jump") {
        CrashByJump();
    } else if (what == "two-threads") {
        // The second thread faults while the first one's report is written.
        const std::string report = argv[2];
        std::thread first([] { CrashByNullWrite(); });
        std::thread second([&report] {
            while (::access(report.c_str(), F_OK) != 0) {
            }
            CrashByDivision();
        });
        first.join();
        second.join();
    } else if (what == "terminate-worker") {
        std::thread worker([] { std::terminate(); });
        worker.join();
    } else if (what == "fork-handler-waits") {
        // A fork handler that never returns stands for a lock the crashing
        // thread holds, as when it faults inside the allocator. The alarm
        // ends the helper if the crash exit runs it.
        ::pthread_atfork(
            [] {
                for (;;) {
                    ::pause();
                }
            },
            nullptr, nullptr);
        ::alarm(20);
        CrashByNullWrite();
    } else if (what == "terminate-ui") {
        orv::SetUserInterfaceTerminateHandler(&TerminateOnUserInterfaceThread);
        std::terminate();
    }
    return 1;
}
