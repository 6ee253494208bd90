// The face text is drawn in decides the dots a job prints, so it is found
// in one place (core/draw/Font.cpp), the same under every locale: no other
// library source asks the font configuration or opens a font file, and no
// source puts a pattern through the configuration's substitutions, which
// add the user's languages and let a language's rules put its own faces
// first.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kThePlace = "core/draw/Font.cpp";

// The lines that break the rule, with where they are.
std::vector<std::string> Breaches(const fs::path& root) {
    // fontconfig's calls and types, and FreeType's opening of a font file.
    static const std::regex kFontCalls(R"((^|[^\w])(Fc[A-Z]\w*|FT_New_Face|FT_Open_Face)\b)");
    static const std::regex kSubstitution(R"(\bFcConfigSubstitute\w*)");
    std::vector<std::string> found;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const bool breach = relative == kThePlace
                                        ? std::regex_search(line, kSubstitution)
                                        : std::regex_search(line, kFontCalls) ||
                                              line.find("fontconfig/") != std::string::npos;
                if (breach) {
                    found.push_back(relative + ":" + std::to_string(number) + ": " + line);
                }
            }
        });
    return found;
}

TEST(FontRule, OnlyTheOnePlaceFindsTheFaceAndNoLocaleChoosesIt) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / kThePlace));
    std::string report;
    for (const std::string& line : Breaches(root)) {
        report += line + "\n";
    }
    EXPECT_EQ(report, "") << "find a face with CFont or orv::FontFilePath (core/draw/Font.h)";
}

}  // namespace
