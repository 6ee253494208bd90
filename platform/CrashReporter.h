#pragma once
// The crash report: when a thread faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) a plain-text report is appended to "<program folder>/<program>.DBG"
// (the time, the signal, the faulting address in its module and segment, the
// registers, the code bytes around the instruction and the call stack by
// name), the user is told that the program will close, and the process ends
// with -1. A call of std::terminate ends the program the same way without a
// report; on the user-interface thread the application's own handler runs
// instead (it offers to save the documents first).
//
// Everything the handler does is async-signal-safe: the file path and the
// message are made at installation, numbers are formatted by hand, and the
// report goes out by write(2) with nothing allocated. This file depends on
// nothing else of the program, so that a helper built without sanitizers
// can test it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// The report file's name for a program file name: the text after the last
// "." becomes "DBG" when it is longer than 2 characters; otherwise ".DBG" is
// appended (a name without one, or with a short one, is never the program's own).
std::string CrashReportName(std::string_view programName);

// One loadable segment of a module, relative to the module's base.
struct CrashSegment {
    std::uint64_t address = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t memorySize = 0;
};
struct CrashLocation {
    int segment = 0;  // counted from 1; 0 when none holds the address
    std::uint64_t offset = 0;
};
// The first segment whose range from its address to its address plus the
// larger of its two sizes (both ends included) holds the offset from the base.
CrashLocation LocateInSegments(std::uint64_t offsetFromBase,
                               std::span<const CrashSegment> segments);

// The names of a signal and of its si_code ("SIGSEGV", "SEGV_MAPERR").
const char* CrashSignalName(int signal);
const char* CrashCodeName(int signal, int code);

struct CrashReporterSettings {
    std::string reportPath;  // "<program folder>/<program>.DBG"
    std::string message;     // shown on standard error and by the message program
};

// Arms the handlers of the five signals (with SA_SIGINFO, SA_ONSTACK and
// SA_RESETHAND), gives the calling thread its signal stack and installs the
// process-wide terminate handler. Installing again replaces the settings.
void InstallCrashReporter(const CrashReporterSettings& settings);
// Puts the previous signal actions and terminate handler back.
void UninstallCrashReporter();
// The message in the running language (the interface may change it after start).
void SetCrashMessage(std::string_view message);
// The application's terminate handler, run when std::terminate is called on
// the calling thread (the user-interface thread). When it returns the process
// ends with exit code 3.
void SetUserInterfaceTerminateHandler(void (*handler)());

// A 64 KiB signal stack for the calling thread, so that a stack overflow can
// still be reported; released when the thread ends.
void InstallCrashStack();

// Tells the user the program will close (standard error, and a message box
// from "<this program> --crash-message") and ends the process with -1.
[[noreturn]] void CrashExit();

// The argument that makes the program show the crash message and end.
inline constexpr const char* kCrashMessageArgument = "--crash-message";

}  // namespace orv
