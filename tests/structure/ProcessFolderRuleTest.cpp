// A private folder a process makes in a place other processes share (the
// system's temporary folder, the scratch folder, the program folder) is named
// after its process, so that a later start removes it once its process has
// ended and never a running one's. Such folders are made in one place: no
// other library source makes a folder of a random name itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// The sources that may make a folder of a random name, and why.
bool MayMakeFolders(const std::string& relative) {
    // The one place.
    return relative == "platform/ProcessFolders.cpp" ||
           // A print's staging folder beside the operator's own group file,
           // moved into place when the job ends: no place processes share.
           relative == "printers/GroupFilePrinter.cpp";
}

TEST(ProcessFolderRule, OnlyTheOnePlaceMakesPrivateFoldersInSharedPlaces) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "platform" / "ProcessFolders.cpp"));
    std::string report;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            if (MayMakeFolders(relative)) {
                return;
            }
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                if (orv::test::structure::NamesWord(line, "mkdtemp")) {
                    report += relative + ":" + std::to_string(number) + ": " + line + "\n";
                }
            }
        });
    EXPECT_EQ(report, "")
        << "make a private folder in a shared place with MakeProcessFolder "
           "(platform/ProcessFolders.h) and sweep with RemoveFoldersOfEndedProcesses";
}

}  // namespace
