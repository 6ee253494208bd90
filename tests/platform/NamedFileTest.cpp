// Readers of a named file take only a regular file and never wait on a pipe
// or a device named in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/File.h"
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
