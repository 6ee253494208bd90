// The crash report: a helper program crashes in each way a program can, and
// its report, its exit status, its message and the report file's rights are
// judged from outside. The file naming and the segment arithmetic are tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CrashReporter.h"
#include "support/TempDir.h"

namespace orv {
namespace {

struct CrashRun {
    int status = -1;  // the exit status, -1 when killed by a signal
    std::string output;
};

// Runs the helper in a temporary directory of its own for each test. Within one test the report
// and the message log stay in place between crashes, unless the test removes them.
class CrashReportTest : public ::testing::Test {
protected:
    std::filesystem::path Report() const { return m_dir / "helper.DBG"; }

    // Runs the helper through the shell and waits for it to end. The words in how go into the
    // command unquoted, so they must be plain; the paths are in single quotes and must not contain
    // one. Standard error is merged into the output. If the pipe cannot be opened, the status
    // stays -1, which matches none of the statuses expected below.
    CrashRun Crash(const std::string& how) {
        const std::string command = "ORV_CRASH_MESSAGE_LOG='" + (m_dir / "messages").string() +
                                    "' '" ORV_CRASH_HELPER "' " + how + " '" + Report().string() +
                                    "' 2>&1";
        CrashRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buffer[4096];
        std::size_t n = 0;
        // Reads to the end of the pipe before pclose waits: a helper still writing into a full
        // pipe would otherwise never finish.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            run.output.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Opened as binary so that the report's carriage returns are kept for comparison. A report
    // that does not exist reads as an empty string.
    std::string ReadReport() const {
        std::ifstream in(Report(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Splits at the line feed and keeps the carriage return, which is why the pattern for code
    // lines ends in one.
    std::vector<std::string> Lines(const std::string& text) const {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Moves on by one character after each match, so overlapping matches would be counted too.
    static int Count(const std::string& text, const std::string& piece) {
        int n = 0;
        for (std::size_t at = text.find(piece); at != std::string::npos;
             at = text.find(piece, at + 1)) {
            ++n;
        }
        return n;
    }

    orv::test::TempDir m_dir;
};

// Stands once at the head of each report, so counting it counts the reports in a file.
const std::string kHeader = "\r\n//" + std::string(53, '=') + "\r\n";

// The table gives, for each way of crashing, the start of the exception line and a function that
// must appear in the call stack. The jump has no code at its target, so the function expected is
// the one that made it.
TEST_F(CrashReportTest, EachFaultWritesAReportNamingTheCrashingFunction) {
    struct Case {
        const char* how;
        const char* signal;
        const char* function;
    };
    const Case cases[] = {
        {"null", "0000000B SIGSEGV SEGV_MAPERR", "CrashByNullWrite"},
        {"divide", "00000008 SIGFPE FPE_INTDIV", "CrashByDivision"},
        {"abort", "00000006 SIGABRT", "CrashByAbort"},
        {"overflow", "0000000B SIGSEGV", "CrashByRecursion"},
        {"overflow-worker", "0000000B SIGSEGV", "CrashByRecursion"},
        {"jump", "0000000B SIGSEGV SEGV_MAPERR at 0000000000000010", "CrashByJump"},
    };
    // One row of the code dump: an address of 16 digits, then 16 bytes, each two hexadecimal
    // digits or question marks where memory could not be read.
    const std::regex codeLine("^[0-9A-F]{16}: ([0-9A-F?]{2} ){16}\r$");
    for (const Case& c : cases) {
        // Reports are appended to an existing file, so one left from the previous case would
        // double the code lines and could satisfy this case's searches.
        std::filesystem::remove(Report());
        const CrashRun run = Crash(c.how);
        EXPECT_EQ(run.status, 255) << c.how;
        EXPECT_NE(run.output.find("This program has performed an illegal operation"),
                  std::string::npos)
            << c.how;
        const std::string report = ReadReport();
        // Searching backwards from position 0 can match only at the very start, so nothing may
        // precede the header.
        EXPECT_EQ(report.rfind(kHeader, 0), 0u) << c.how;
        EXPECT_NE(report.find("//===============LIBUNWIND===="), std::string::npos) << c.how;
        EXPECT_NE(report.find("Exception code: " + std::string(c.signal)), std::string::npos)
            << c.how << "\n"
            << report;
        EXPECT_NE(report.find("Fault address:  "), std::string::npos) << c.how;
        const std::vector<std::string> lines = Lines(report);
        int codeLines = 0;
        for (const std::string& line : lines) {
            codeLines += std::regex_match(line, codeLine) ? 1 : 0;
        }
        // Eight rows of 16 bytes make 128 bytes of code, also for the jump, whose bytes are
        // unreadable.
        EXPECT_EQ(codeLines, 8) << c.how;
        const std::size_t stack = report.find("Call stack:");
        // The searches that follow start at this position, so that a function name found earlier
        // in the report does not count.
        ASSERT_NE(stack, std::string::npos) << c.how;
        EXPECT_NE(report.find(c.function, stack), std::string::npos) << c.how << "\n" << report;
        // The prefix match exempts both overflow cases: a deep recursion can push main out of a
        // stack listing, and a worker's stack does not contain it.
        if (std::string(c.how).rfind("overflow", 0) != 0) {
            EXPECT_NE(report.find("main+", stack), std::string::npos) << c.how;
        }
        // The report went to standard error as well.
        EXPECT_NE(run.output.find("Call stack:"), std::string::npos) << c.how;
    }
    // Each crash started the message program.
    std::ifstream messages(m_dir / "messages");
    int shown = 0;
    for (std::string line; std::getline(messages, line);) {
        shown += line == "message shown" ? 1 : 0;
    }
    // The message log is not removed between the cases, so it holds one line for each of the six.
    EXPECT_EQ(shown, 6);
}

// The crash exit starts the message program without the handlers that run
// before a fork: one that waits (as a lock held by the faulting thread makes
// it wait) would keep the crashed program from ever ending.
TEST_F(CrashReportTest, ACrashEndsWhereAForkHandlerWouldWait) {
    const CrashRun run = Crash("fork-handler-waits");
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(ReadReport().find("CrashByNullWrite"), std::string::npos);
    std::ifstream messages(m_dir / "messages");
    std::string line;
    EXPECT_TRUE(std::getline(messages, line) && line == "message shown");
}

TEST_F(CrashReportTest, ReportsAccumulateInAPrivateFileWithoutTheVariables) {
    Crash("null");
    Crash("divide");
    const std::string report = ReadReport();
    // The second crash adds its report after the first and does not replace it.
    EXPECT_EQ(Count(report, kHeader), 2);
    EXPECT_EQ(report.find("Secret-Passw0rd"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(Report().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A report file left readable by others (an earlier version made them
    // so) is closed again by the next report.
    ASSERT_EQ(::chmod(Report().c_str(), 0644), 0);
    // The jump's faulting bytes cannot be read.
    Crash("jump");
    ASSERT_EQ(::stat(Report().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The jump goes to address 0x10, but the dump begins before the faulting address, at 0, with
    // bytes that are shown as question marks.
    EXPECT_NE(ReadReport().find("0000000000000000: ?? ?? ??"), std::string::npos);
}

// When two threads fault, one report is written and the other thread adds nothing: the
// segmentation fault is named, the arithmetic fault is not, and the exit status is still that of a
// single crash.
TEST_F(CrashReportTest, TwoThreadsCrashingWriteOneReport) {
    const CrashRun run = Crash("two-threads");
    EXPECT_EQ(run.status, 255);
    const std::string report = ReadReport();
    EXPECT_EQ(Count(report, kHeader), 1);
    EXPECT_NE(report.find("SIGSEGV"), std::string::npos);
    EXPECT_EQ(report.find("SIGFPE"), std::string::npos);
}

TEST_F(CrashReportTest, TerminateEndsWithoutAReport) {
    // An exception that ends a worker thread gives the user the message and status 255, but it is
    // not a fault, so no report file is made.
    const CrashRun worker = Crash("terminate-worker");
    EXPECT_EQ(worker.status, 255);
    EXPECT_NE(worker.output.find("illegal operation"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Report()));
    // On the user-interface thread the application's handler runs; when it
    // returns (the user kept a document) the process ends with 3.
    const CrashRun ui = Crash("terminate-ui");
    EXPECT_EQ(ui.status, 3);
    EXPECT_NE(ui.output.find("save question"), std::string::npos);
    EXPECT_EQ(ui.output.find("illegal operation"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Report()));
}

// The report path is a symbolic link to another file. The file behind it must stay unchanged,
// while the report still reaches standard error.
TEST_F(CrashReportTest, ALinkedReportFileIsNotFollowed) {
    const auto target = m_dir / "elsewhere.txt";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the helper starts.
    std::ofstream(target) << "untouched";
    std::filesystem::create_symlink(target, Report());
    const CrashRun run = Crash("null");
    EXPECT_EQ(run.status, 255);
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    // Reading one line is enough: a report begins with a line break in \r\n form, so appending it
    // would turn this line into the old text plus a carriage return.
    EXPECT_EQ(text, "untouched");
    EXPECT_NE(run.output.find("Call stack:"), std::string::npos);
}

// In these cases an ending of three characters after the last dot is replaced, while shorter ones
// are kept: tool.x86 becomes tool.DBG, but tool.so becomes tool.so.DBG. Only the last ending goes,
// so my.app.bin keeps its .app.
TEST(CrashReportNames, TheReportSitsBesideTheProgramUnderItsName) {
    struct Case {
        const char* program;
        const char* report;
    };
    const Case cases[] = {
        {"orvane", "orvane.DBG"},
        {"orvane.exe", "orvane.DBG"},
        {"tool.x86", "tool.DBG"},
        {"tool.so", "tool.so.DBG"},
        {"a.b", "a.b.DBG"},
        {"my.app.bin", "my.app.DBG"},
        {"orvane-print", "orvane-print.DBG"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrashReportName(c.program), c.report) << c.program;
    }
}

TEST(CrashReportNames, AnAddressIsFoundInItsSegment) {
    struct Case {
        std::uint64_t offset;
        int segment;
        std::uint64_t within;
    };
    // Segments at 1000 (0x800 in the file, 0x900 in memory) and at 3000 (0x200).
    const CrashSegment segments[] = {{0x1000, 0x800, 0x900}, {0x3000, 0x200, 0x100}};
    // Segments are numbered from 1, and 0 means that none holds the address. A segment reaches as
    // far as the larger of its two sizes, end included: 0x1900 is 0x1000 + 0x900 and still belongs
    // to the first, 0x1901 does not. The second reaches 0x3200 by its size in the file.
    const Case cases[] = {
        {0x1234, 1, 0x234}, {0x1000, 1, 0}, {0x1900, 1, 0x900}, {0x1901, 0, 0},
        {0x3200, 2, 0x200}, {0x0FFF, 0, 0}, {0x5000, 0, 0},
    };
    for (const Case& c : cases) {
        const CrashLocation l = LocateInSegments(c.offset, segments);
        EXPECT_EQ(l.segment, c.segment) << std::hex << c.offset;
        EXPECT_EQ(l.offset, c.within) << std::hex << c.offset;
    }
    EXPECT_STREQ(CrashSignalName(SIGBUS), "SIGBUS");
    // Code numbers are reused between signals, so the name depends on the signal as well.
    EXPECT_STREQ(CrashCodeName(SIGILL, ILL_ILLOPC), "ILL_ILLOPC");
    // SI_USER is not tied to one signal and must be named under SIGSEGV too.
    EXPECT_STREQ(CrashCodeName(SIGSEGV, SI_USER), "SI_USER");
}

}  // namespace
}  // namespace orv
