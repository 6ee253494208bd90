// SQLite keeps a connection's locks as record locks, which belong to the
// process: a descriptor the process opens and closes on the database or its
// log files outside SQLite drops every one of them, and another process then
// takes itself for the file's last user. The locks of an open connection, as
// the kernel lists them, survive another database object made beside it, a
// file dialog listing the database's folder with the database chosen in it,
// the preview of a picture file that is the database under another name, and
// a picture loaded from the database or its log file under any name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "ProddbTestSupport.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layerdoc/FilePreview.h"
#include "support/HeldLocks.h"
#include "support/ListedFolder.h"
#include "support/QtTestApp.h"
#include "widgets/MyFileDialog.h"

namespace {

namespace fs = std::filesystem;
using orv::test::LocksHeldOn;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;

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
        {"a picture loaded from the database or its log file under any name",
         [](ProddbFolder& f) {
             const fs::path shm = f.dir.path() / "data.db-shm";
             ASSERT_EQ(::symlink(f.Db().c_str(), (f.dir.path() / "db.tif").c_str()), 0);
             ASSERT_EQ(::link(shm.c_str(), (f.dir.path() / "shm.bmp").c_str()), 0);
             for (const fs::path& name :
                  {f.Db(), shm, f.dir.path() / "db.tif", f.dir.path() / "shm.bmp"}) {
                 SCOPED_TRACE(name.string());
                 CImageFile codec;
                 CTiledImage image;
                 try {
                     codec.LoadImage(name, image, nullptr, 0);
                     ADD_FAILURE() << "loaded";
                 } catch (const CFileException& e) {
                     EXPECT_EQ(e.Id(), kStrHeldByDatabase) << e.Text();
                     EXPECT_NE(e.Text().find(f.Db().string()), std::string::npos) << e.Text();
                 } catch (...) {
                     ADD_FAILURE() << orv::ErrorText(std::current_exception());
                 }
             }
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
