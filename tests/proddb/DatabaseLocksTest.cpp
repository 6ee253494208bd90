// SQLite keeps a connection's locks as record locks, which belong to the
// process: a descriptor the process opens and closes on the database or its
// log files outside SQLite drops every one of them, and another process then
// takes itself for the file's last user. The locks of an open connection, as
// the kernel lists them, survive another database object made beside it, a
// file dialog listing the database's folder with the database chosen in it,
// and the preview of a picture file that is the database under another name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "ProddbTestSupport.h"
#include "imageio/ImageFile.h"
#include "layerdoc/FilePreview.h"
#include "support/ListedFolder.h"
#include "support/QtTestApp.h"
#include "widgets/MyFileDialog.h"

namespace {

namespace fs = std::filesystem;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;

// The locks this process holds on the file, as /proc/locks lists them
// ("1: POSIX  ADVISORY  READ 1234 fe:00:5678 100 200" is "READ 100 200").
std::set<std::string> LocksHeldOn(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return {};
    }
    std::ostringstream id;
    id << std::hex;
    id.width(2);
    id.fill('0');
    id << major(st.st_dev) << ':';
    id.width(2);
    id << minor(st.st_dev) << ':' << std::dec << st.st_ino;
    std::set<std::string> held;
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, place, start, end;
        fields >> number >> kind;
        if (kind == "->") {
            continue;  // a lock waited for, not held
        }
        fields >> advisory >> mode >> pid >> place >> start >> end;
        if (pid == std::to_string(::getpid()) && place == id.str()) {
            held.insert(mode + " " + start + " " + end);
        }
    }
    return held;
}

class DatabaseLocks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orv::RegisterImageFileCodec(); }

    ProddbEnvironment env;
};

TEST_F(DatabaseLocks, AnOpenConnectionKeepsItsLocksWhateverTheProcessDoesBesideIt) {
    const struct {
        const char* name;
        std::function<void(ProddbFolder&)> act;
    } cases[] = {
        {"another database object on the file",
         [](ProddbFolder& f) { ASSERT_TRUE(f.Open()->m_connection.IsOpen()); }},
        {"a file dialog on the database's folder",
         [](ProddbFolder& f) {
             CMyFileDialog dialog(true);
             ASSERT_TRUE(
                 orv::test::ShowListed(dialog, QString::fromStdString(f.dir.path().string()))
                     .isValid());
             dialog.selectFile(QStringLiteral("data.db"));
             dialog.reject();
         }},
        {"the preview of a picture that is the database",
         [](ProddbFolder& f) {
             const fs::path alias = f.dir.path() / "data.bmp";
             ASSERT_EQ(::link(f.Db().c_str(), alias.c_str()), 0);
             EXPECT_FALSE(orv::ReadFilePreview(alias).ok);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProddbFolder here;
        auto db = here.Open();
        ASSERT_TRUE(db->m_connection.IsOpen());
        // A record puts the log files to use.
        ASSERT_TRUE(db->m_connection.Execute("INSERT INTO Meterial (MeterialName) VALUES ('m')"));
        const fs::path shm = here.dir.path() / "data.db-shm";
        const std::set<std::string> fileLocks = LocksHeldOn(here.Db());
        const std::set<std::string> shmLocks = LocksHeldOn(shm);
        ASSERT_FALSE(fileLocks.empty());
        ASSERT_FALSE(shmLocks.empty());

        c.act(here);
        const std::set<std::string> afterFile = LocksHeldOn(here.Db());
        const std::set<std::string> afterShm = LocksHeldOn(shm);
        EXPECT_TRUE(
            std::includes(afterFile.begin(), afterFile.end(), fileLocks.begin(), fileLocks.end()));
        EXPECT_TRUE(
            std::includes(afterShm.begin(), afterShm.end(), shmLocks.begin(), shmLocks.end()));
    }
}

}  // namespace
