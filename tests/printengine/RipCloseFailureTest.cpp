// A RIP file whose last bytes cannot reach the disk must fail the job: the
// file that was at the path stays byte for byte, and no temporary file is
// left beside it. A child process gets a small file-size limit (ulimit -f)
// so the close runs into a full "disk".

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "RipTestSupport.h"
#include "platform/Errors.h"
#include "printengine/RipFile.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/TempDir.h"

namespace {

using orv::test::Bytes;

// Runs the body in a child whose files may not grow beyond the limit; the
// child's exit code is the body's result.
int RunLimited(std::uint64_t limitBytes, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
        rlimit lim{limitBytes, limitBytes};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) {
            ::_exit(90);
        }
        int rc = 91;
        try {
            rc = body();
        } catch (...) {
            rc = 92;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rows that do not run-code to less than the limit.
std::vector<Bytes> NoisyRows(int rows, std::size_t bytes) {
    std::mt19937 rng(7);
    std::vector<Bytes> out(static_cast<std::size_t>(rows), Bytes(bytes));
    for (Bytes& r : out) {
        for (auto& b : r) {
            b = static_cast<std::uint8_t>(rng());
        }
    }
    return out;
}

std::size_t FilesIn(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

TEST(RipCloseFailure, AFullDiskAtCloseIsReportedAndKeepsTheOldFile) {
    orv::test::TempDir dir;
    const auto path = dir / "job.rip";
    const Bytes old(300, 0x5A);
    orv::test::WriteBytes(path, old);
    const auto rows = NoisyRows(16, 500);

    const int rc = RunLimited(4096, [&] {
        CRipFile file;
        if (!file.Open(path, orv::test::MakeHeader(16, 1, 4000))) {
            return 10;
        }
        for (const Bytes& r : rows) {
            file.WriteChunk(std::span<const std::uint8_t>(r));
        }
        const std::exception_ptr failure = file.CloseWrite();
        if (!failure) {
            return 11;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const CFileException&) {
            return 0;
        } catch (...) {
            return 12;
        }
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(orv::test::ReadBytes(path), old);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(RipCloseFailure, ThePrinterEndsTheJobWithTheCloseFailure) {
    orv::test::TempDir dir;
    const auto path = dir / "job.rip";
    const Bytes old(300, 0xA5);
    orv::test::WriteBytes(path, old);

    const int rc = RunLimited(4096, [&] {
        CRecordingPrinter printer;
        printer.SetOutputMode(1, 0);
        printer.Reopen();
        printer.BeginJob(16, 4000, 0, 0);
        if (!StartRipFileOutput(printer, path, orv::test::MakeHeader(16, 1, 4000))) {
            return 20;
        }
        std::mt19937 rng(3);
        std::vector<std::uint16_t> values(4000);
        for (int r = 0; r < 16; ++r) {
            for (auto& v : values) {
                v = static_cast<std::uint16_t>(rng() & 1);
            }
            printer.WriteLine({4000, r, 0, -1}, values.data());
        }
        try {
            printer.EndJob();
        } catch (const CFileException&) {
            return 0;
        }
        return 21;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(orv::test::ReadBytes(path), old);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(RipCloseFailure, ACompleteJobWithRoomIsKept) {
    orv::test::TempDir dir;
    const auto path = dir / "job.rip";
    const auto rows = NoisyRows(4, 500);
    CRipFile file;
    ASSERT_TRUE(file.Open(path, orv::test::MakeHeader(4, 1, 4000)));
    for (const Bytes& r : rows) {
        file.WriteChunk(std::span<const std::uint8_t>(r));
    }
    EXPECT_FALSE(file.CloseWrite());
    ASSERT_TRUE(file.Open(path));
    for (int r = 0; r < 4; ++r) {
        const std::uint8_t* row = file.ReadChunk(r, 0);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Bytes(row, row + 500), rows[static_cast<std::size_t>(r)]);
    }
}

// Every failure of a RIP file being written is told with its real cause and
// the path the user gave (never the hidden temporary file): a folder that is
// not there, a disk that fills with the header and preview, or later.
TEST(RipCloseFailure, FailuresNameTheUsersFileAndTheirCause) {
    orv::test::TempDir dir;
    const auto rows = NoisyRows(16, 500);
    const struct {
        const char* name;
        std::filesystem::path path;
        std::uint64_t limit;  // 0: none
        bool atOpen;
        int cause;
    } cases[] = {
        {"missing folder", dir / "gone" / "job.rip", 0, true, CFileException::badPath},
        {"full at the header", dir / "early.rip", 64, true, CFileException::diskFull},
        {"full later", dir / "late.rip", 4096, false, CFileException::diskFull},
    };
    for (const auto& c : cases) {
        const auto body = [&] {
            CRipFile file;
            std::exception_ptr failure;
            if (!file.Open(c.path, orv::test::MakeHeader(16, 1, 4000))) {
                if (!c.atOpen) {
                    return 30;
                }
                failure = file.OpenError();
            } else {
                if (c.atOpen) {
                    return 31;
                }
                for (const Bytes& r : rows) {
                    file.WriteChunk(std::span<const std::uint8_t>(r));
                }
                failure = file.CloseWrite();
            }
            if (!failure) {
                return 32;
            }
            try {
                std::rethrow_exception(failure);
            } catch (const CFileException& e) {
                if (e.m_strFileName != c.path.string()) {
                    return 33;
                }
                return e.m_cause == c.cause ? 0 : 34;
            }
        };
        EXPECT_EQ(c.limit > 0 ? RunLimited(c.limit, body) : body(), 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.name;
    }
    EXPECT_EQ(FilesIn(dir.path()), 0u);
}

}  // namespace
