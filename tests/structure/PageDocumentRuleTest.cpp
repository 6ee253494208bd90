// Whether a file is a document of pages (PostScript, EPS, PDF, in any case
// of its name) is asked of the format registry, through IsDocumentFile and
// IsDocumentBlock: an extension compared in place of it once took a PDF's
// page for a picture of its own, and undo brought it back showing another
// page. No library source names a page document's extension but the
// registry's own row; the layout import's PostScript mode, which maps a .ps
// page's pixels to its size in points, is the one other place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The lines outside the registry that hold a page document's extension as
// a string of its own.
std::vector<std::string> ExtensionsOutsideTheRegistry(const fs::path& root) {
    // ".prn" is a document's too, but also names a printer's output file.
    static const char* const kExtensions[] = {"\".ps\"", "\".eps\"", "\".epi\"", "\".pdf\"",
                                              "\"ps\"",  "\"eps\"",  "\"pdf\""};
    std::vector<std::string> found;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            if (relative == "imageio/formats/BuiltinFormats.cpp") {
                return;
            }
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string lower = Lower(line);
                const bool postScriptMode = relative == "layout/LayoutImport.cpp" &&
                                            lower.find("psmode = ") != std::string::npos;
                for (const char* extension : kExtensions) {
                    if (lower.find(extension) != std::string::npos && !postScriptMode) {
                        found.push_back(relative + ":" + std::to_string(number) + ": " + line);
                        break;
                    }
                }
            }
        });
    return found;
}

TEST(PageDocumentRule, OnlyTheFormatRegistryNamesADocumentsExtensions) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "imageio" / "formats" / "BuiltinFormats.cpp"));
    std::string report;
    for (const std::string& line : ExtensionsOutsideTheRegistry(root)) {
        report += line + "\n";
    }
    EXPECT_EQ(report, "") << "ask IsDocumentFile or IsDocumentBlock (layout/LayoutModel.h)";
}

}  // namespace
