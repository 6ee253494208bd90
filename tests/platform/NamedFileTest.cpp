// Readers of a named file take only a regular file and never wait on a pipe
// or a device named in its place; no opener of a named file opens the files
// of a database the process has open, under whatever name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/LockedFiles.h"
#include "platform/SafeWrite.h"
#include "support/HeldLocks.h"
#include "support/TempDir.h"

namespace {

TEST(NamedFiles, PipesDevicesAndFoldersAreRefusedWithoutWaiting) {
    orv::test::TempDir dir;
    const auto pipe = dir / "pipe.tif";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::filesystem::path named[] = {pipe, "/dev/zero", dir.path()};
    for (const auto& path : named) {
        SCOPED_TRACE(path.string());
        CFile file;
        CFileException error(CFileException::none, 0, "");
        // A blocking open of the pipe would wait here for a writer for ever.
        EXPECT_FALSE(file.Open(path, CFile::modeRead, &error));
        EXPECT_EQ(error.m_cause, CFileException::accessDenied);
        EXPECT_EQ(error.m_strFileName, path.string());
        try {
            orv::ReadWholeFile(path);
            FAIL() << "read";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), orv::kErrNotRegularFile);
            EXPECT_NE(e.Text().find(path.string()), std::string::npos) << e.Text();
        }
    }
    // A regular file reads as before, and a missing one keeps its own cause.
    const auto plain = dir / "plain.txt";
    {
        CFile out(plain, CFile::modeWrite | CFile::modeCreate);
        out.Write("text", 4);
    }
    EXPECT_EQ(orv::ReadWholeFile(plain), "text");
    try {
        orv::ReadWholeFile(dir / "missing");
        FAIL() << "read";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A file a library holds record locks on, as SQLite holds its database and
// log files: a lock on each, a descriptor kept open, the file registered
// with its companions.
class HeldFiles {
public:
    explicit HeldFiles(const fs::path& folder)
        : m_db(folder / "data.db"),
          m_shm(folder / "data.db-shm"),
          m_registration(m_db, {"-wal", "-shm", "-journal"}) {
        for (const fs::path& file : {m_db, m_shm}) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::write(fd, "0123456789", 10), 10);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 2;
            lock.l_len = 3;
            EXPECT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
            m_fds.push_back(fd);
        }
    }
    ~HeldFiles() {
        for (const int fd : m_fds) {
            ::close(fd);
        }
    }
    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;

    const fs::path& Db() const { return m_db; }
    const fs::path& Shm() const { return m_shm; }
    bool LocksHeld() const {
        return !orv::test::LocksHeldOn(m_db).empty() && !orv::test::LocksHeldOn(m_shm).empty();
    }

private:
    fs::path m_db;
    fs::path m_shm;
    std::vector<int> m_fds;
    orv::LockedFileRegistration m_registration;
};

// What one opener makes of a name: the refusal it reports, or nothing when
// it opened the file.
std::optional<CFileException> Refusal(const std::function<void()>& open) {
    try {
        open();
    } catch (const CFileException& e) {
        return e;
    } catch (const ErrorId& e) {
        return CFileException(CFileException::genericException, 0, e.Text());
    }
    return std::nullopt;
}

std::optional<CFileException> FromResult(bool opened, const CFileException& error) {
    return opened ? std::nullopt : std::optional<CFileException>(error);
}

// Every way the program opens a file it was named, over one name.
const struct {
    const char* name;
    std::function<std::optional<CFileException>(const fs::path&)> open;
} kOpeners[] = {
    {"CFile read",
     [](const fs::path& p) {
         CFile f;
         CFileException error(CFileException::none, 0, "");
         return FromResult(f.Open(p, CFile::modeRead, &error), error);
     }},
    {"CFile read and write",
     [](const fs::path& p) {
         CFile f;
         CFileException error(CFileException::none, 0, "");
         return FromResult(
             f.Open(p, CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate, &error),
             error);
     }},
    {"CFile thrown",
     [](const fs::path& p) { return Refusal([&] { CFile f(p, CFile::modeRead); }); }},
    {"ReadWholeFile", [](const fs::path& p) { return Refusal([&] { orv::ReadWholeFile(p); }); }},
    {"CheckRegularFile",
     [](const fs::path& p) { return Refusal([&] { orv::CheckRegularFile(p); }); }},
    {"NamedFileStream",
     [](const fs::path& p) {
         orv::NamedFileStream in(p);
         return FromResult(static_cast<bool>(in), in.Error());
     }},
    {"OpenNamedStream",
     [](const fs::path& p) {
         CFileException error(CFileException::none, 0, "");
         return FromResult(orv::OpenNamedStream(p, "rb", &error) != nullptr, error);
     }},
    {"SafeFileWriter",
     [](const fs::path& p) { return Refusal([&] { orv::WriteFileAtomic(p, "replaced"); }); }},
};

// Each opener, handed the database or its log file under any name, refuses
// it before opening anything, says which database it is, and leaves the
// locks of the process on both.
TEST(NamedFiles, TheFilesOfAnOpenDatabaseAreRefusedUnderEveryNameAndKeepTheirLocks) {
    orv::test::TempDir dir;
    const HeldFiles held(dir.path());
    ASSERT_TRUE(held.LocksHeld());
    ASSERT_EQ(::symlink(held.Db().c_str(), (dir / "db-link.tif").c_str()), 0);
    ASSERT_EQ(::symlink(held.Shm().c_str(), (dir / "shm-link.pjf").c_str()), 0);
    ASSERT_EQ(::link(held.Db().c_str(), (dir / "db-hard.tif").c_str()), 0);
    ASSERT_EQ(::link(held.Shm().c_str(), (dir / "shm-hard.group").c_str()), 0);
    const fs::path names[] = {held.Db(),
                              held.Shm(),
                              dir / "db-link.tif",
                              dir / "shm-link.pjf",
                              dir / "db-hard.tif",
                              dir / "shm-hard.group",
                              dir / "." / "data.db"};
    for (const auto& opener : kOpeners) {
        for (const fs::path& name : names) {
            SCOPED_TRACE(std::string(opener.name) + " of " + name.string());
            const std::optional<CFileException> refused = opener.open(name);
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->Id(), kStrHeldByDatabase);
            EXPECT_EQ(refused->m_cause, CFileException::sharingViolation);
            EXPECT_NE(refused->Text().find(name.string()), std::string::npos) << refused->Text();
            EXPECT_NE(refused->Text().find(held.Db().string()), std::string::npos)
                << refused->Text();
            EXPECT_TRUE(held.LocksHeld()) << "the locks were dropped";
        }
    }
    EXPECT_EQ(orv::test::LocksHeldOn(held.Db()).size(), 1u);
    EXPECT_EQ(orv::test::LocksHeldOn(held.Shm()).size(), 1u);
}

// A name that turns between another file and the database while it is
// opened again and again opens the other file or is refused: the file
// opened is the file judged.
TEST(NamedFiles, ANameSwappedWhileItIsOpenedNeverOpensTheDatabase) {
    orv::test::TempDir dir;
    const HeldFiles held(dir.path());
    const fs::path plain = dir / "plain.tif";
    {
        CFile f(plain, CFile::modeWrite | CFile::modeCreate);
        f.Write("plain", 5);
    }
    struct stat plainStat {};
    ASSERT_EQ(::stat(plain.c_str(), &plainStat), 0);
    const fs::path name = dir / "picture.tif";
    const fs::path turning = dir / "turning";
    ASSERT_EQ(::link(plain.c_str(), name.c_str()), 0);
    std::jthread swapper([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const fs::path& file : {held.Db(), plain}) {
                ::unlink(turning.c_str());
                ::link(file.c_str(), turning.c_str());
                ::rename(turning.c_str(), name.c_str());
            }
        }
    });
    int wrong = 0;
    for (int i = 0; i < 5000 && wrong == 0; ++i) {
        CFile f;
        CFileException error(CFileException::none, 0, "");
        if (f.Open(name, CFile::modeRead, &error)) {
            struct stat st {};
            const bool plainOpened =
                ::fstat(f.GetHandle(), &st) == 0 && st.st_ino == plainStat.st_ino;
            wrong += plainOpened ? 0 : 1;
        } else {
            wrong += error.Id() == kStrHeldByDatabase ? 0 : 1;
        }
    }
    swapper.request_stop();
    swapper.join();
    EXPECT_EQ(wrong, 0) << "the database was opened, or refused for another reason";
    EXPECT_TRUE(held.LocksHeld()) << "the locks were dropped";
}

// Once the library lets the file go, it is a file like any other.
TEST(NamedFiles, AFileIsRefusedOnlyWhileItIsHeld) {
    orv::test::TempDir dir;
    const fs::path db = dir / "data.db";
    {
        CFile f(db, CFile::modeWrite | CFile::modeCreate);
        f.Write("db", 2);
    }
    {
        const orv::LockedFileRegistration held(db, {"-wal"});
        EXPECT_THROW(orv::ReadWholeFile(db), CFileException);
        EXPECT_TRUE(orv::HoldsRecordLocks(db));
    }
    EXPECT_EQ(orv::ReadWholeFile(db), "db");
    EXPECT_FALSE(orv::HoldsRecordLocks(db));
}

// The routine opens as open(2) does for everything else: a new file is made,
// an existing one with O_EXCL and a link with O_NOFOLLOW are refused as
// open(2) refuses them, and a link to nothing yet makes its target.
TEST(NamedFiles, TheRoutineOpensAsTheSystemDoes) {
    orv::test::TempDir dir;
    const fs::path existing = dir / "existing";
    {
        CFile f(existing, CFile::modeWrite | CFile::modeCreate);
        f.Write("old", 3);
    }
    ASSERT_EQ(::symlink(existing.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "dangling").c_str()), 0);
    const struct {
        const char* name;
        fs::path path;
        int flags;
        int error;  // 0: opens
    } cases[] = {
        {"a new file", dir / "new", O_WRONLY | O_CREAT | O_EXCL, 0},
        {"an existing file with O_EXCL", existing, O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {"an existing file truncated", existing, O_WRONLY | O_CREAT | O_TRUNC, 0},
        {"a link with O_NOFOLLOW", dir / "link", O_RDONLY | O_NOFOLLOW, ELOOP},
        {"a link followed", dir / "link", O_RDONLY, 0},
        {"a link to nothing yet", dir / "dangling", O_WRONLY | O_CREAT, 0},
        {"a missing file", dir / "missing", O_RDONLY, ENOENT},
        {"a folder to write", dir.path(), O_WRONLY, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFileException error(CFileException::none, 0, "");
        const int fd = orv::OpenNamedFile(c.path, c.flags | O_CLOEXEC, 0600, &error);
        if (c.error == 0) {
            EXPECT_GE(fd, 0) << error.Text();
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error.m_lOsError, c.error) << error.Text();
            EXPECT_EQ(error.m_strFileName, c.path.string());
        }
    }
    EXPECT_EQ(fs::file_size(existing), 0u);
    EXPECT_TRUE(fs::is_regular_file(dir / "target"));
}

}  // namespace
