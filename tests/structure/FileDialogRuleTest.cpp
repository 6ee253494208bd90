// Qt's file dialog and its file-system model read a file to tell its type;
// closing that descriptor drops the record locks the production database's
// connections hold on it. The program's file dialogs are made in one place,
// which reads no file: no other library source names Qt's dialog or model,
// so no dialog added later can list a folder another way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;
using orv::test::structure::NamesWord;

// The lines outside the one place that name one of Qt's listing classes.
std::vector<std::string> NamingsOutsideThePlace(const fs::path& root) {
    static const char* const kListers[] = {"QFileDialog", "QFileSystemModel"};
    std::vector<std::string> found;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            if (relative == "widgets/FileDialog.h" || relative == "widgets/FileDialog.cpp") {
                return;
            }
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                for (const char* lister : kListers) {
                    if (NamesWord(line, lister)) {
                        found.push_back(relative + ":" + std::to_string(number) + ": " + line);
                    }
                }
            }
        });
    return found;
}

TEST(FileDialogRule, OnlyTheOnePlaceMakesFileDialogs) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "widgets" / "FileDialog.cpp"));
    std::string report;
    for (const std::string& line : NamingsOutsideThePlace(root)) {
        report += line + "\n";
    }
    EXPECT_EQ(report, "") << "make file dialogs with CFileDialog (widgets/FileDialog.h)";
}

}  // namespace
