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

bool IsIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the line holds the name as a word of its own.
bool Names(const std::string& line, const std::string& name) {
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
        const bool startsWord = at == 0 || !IsIdentifierChar(line[at - 1]);
        const std::size_t end = at + name.size();
        const bool endsWord = end == line.size() || !IsIdentifierChar(line[end]);
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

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
                    if (Names(line, lister)) {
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
