// What a picture format can do is a row of the format registry
// (imageio/formats/ImageFormat.h): code outside the codec asks the row, so a
// format known by several names (".tif" and ".tiff") or added later is
// treated alike everywhere. No library source outside imageio/ decides by
// comparing a file's type number with a named type.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;

TEST(FileTypeRule, OnlyTheCodecDecidesByTheTypeNumber) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "imageio" / "formats" / "ImageFormat.h"));
    static const std::regex deciding(
        R"(((==|!=)\s*kFileType[A-Z]\w*)|(kFileType[A-Z]\w*\s*(==|!=))|(case\s+kFileType[A-Z]))");
    std::string report;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            if (relative.rfind("imageio/", 0) == 0) {
                return;
            }
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                if (std::regex_search(line, deciding)) {
                    report += relative + ":" + std::to_string(number) + ": " + line + "\n";
                }
            }
        });
    EXPECT_EQ(report, "") << "ask the format's registry row what the format can do";
}

}  // namespace
