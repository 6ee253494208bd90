// A save dialog asks whether to replace an existing file of the name it
// gives back. A caller that adds an extension to that name afterwards writes
// a file the operator was never asked about ("foo" asked, "foo.sam"
// overwritten). The name a save writes is made inside the dialog
// (CFileDialog::SetSaveName, a default suffix), so no source adds an
// extension to a name after asking for it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// Calls that ask the operator for a file name, and Qt's save mode.
const std::regex& Asking() {
    static const std::regex asking(
        R"((\b(GetSaveFileName|GetOpenFileName|RunSaveFileDialog|RunOpenFileDialog|AskFile|)"
        R"(m_askFile|m_chooseFile|chooseFile|Ask\w*Path|AskProfileSaveAs)\s*\()|\bAcceptSave\b)");
    return asking;
}

// An extension put onto a name: `+ ".sam"`, `+= ".rip"`, `append(".x")`,
// `replace_extension(`.
const std::regex& AddingExtension() {
    static const std::regex adding(
        R"((\+=?\s*"\.[A-Za-z0-9]{1,5}")|(append\s*\(\s*"\.[A-Za-z0-9]{1,5}")|(replace_extension\s*\())");
    return adding;
}

// Removes string and character literals (kept as "") and // comments, so
// that braces and brackets inside them are not counted.
std::string Code(const std::string& line, bool keepStrings) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        }
        if (c == '"' || c == '\'') {
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != c) {
                end += line[end] == '\\' ? 2 : 1;
            }
            if (keepStrings) {
                out += line.substr(i, std::min(end, line.size() - 1) - i + 1);
            } else {
                out += "\"\"";
            }
            i = end;
            continue;
        }
        out += c;
    }
    return out;
}

struct Finding {
    std::string where;
    std::string line;
};

// Where each line starts: how deep in braces, and whether inside the body
// of a function (not only in namespaces, classes or a constructor's
// initialiser list).
struct LineStart {
    int depth = 0;
    bool inCode = false;
};

std::vector<LineStart> LineStarts(const std::vector<std::string>& code) {
    static const std::regex declaring(R"(\b(namespace|class|struct|union|enum)\b|extern\s*""\s*$)");
    std::vector<LineStart> starts;
    std::vector<bool> codeBlocks;  // per open brace: a block of code
    std::string sinceLast;         // the text since the last ';', '{' or '}'
    for (const std::string& line : code) {
        starts.push_back(
            {static_cast<int>(codeBlocks.size()),
             std::find(codeBlocks.begin(), codeBlocks.end(), true) != codeBlocks.end()});
        for (const char c : line) {
            if (c == '{') {
                const bool inCode =
                    std::find(codeBlocks.begin(), codeBlocks.end(), true) != codeBlocks.end();
                codeBlocks.push_back(inCode || !std::regex_search(sinceLast, declaring));
                sinceLast.clear();
            } else if (c == '}') {
                if (!codeBlocks.empty()) {
                    codeBlocks.pop_back();
                }
                sinceLast.clear();
            } else if (c == ';') {
                sinceLast.clear();
            } else {
                sinceLast += c;
            }
        }
        sinceLast += ' ';
    }
    return starts;
}

// In one file: from each statement of a function that asks for a name to
// the end of the block holding it, the lines that add an extension.
std::vector<Finding> ExtensionsAddedAfterAsking(const std::string& relative, const fs::path& path) {
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
    }
    std::vector<std::string> code;
    for (const std::string& line : lines) {
        code.push_back(Code(line, false));
    }
    const std::vector<LineStart> starts = LineStarts(code);
    std::vector<Finding> found;
    for (std::size_t first = 0; first < lines.size(); ++first) {
        if (!starts[first].inCode || !std::regex_search(code[first], Asking())) {
            continue;
        }
        // Past the asking statement (its arguments propose a name), then on
        // to the close of the block it stands in.
        int round = 0;
        bool statementEnded = false;
        for (std::size_t n = first; n < lines.size() && starts[n].depth >= starts[first].depth;
             ++n) {
            const std::string where = relative + ":" + std::to_string(n + 1);
            if (statementEnded && std::regex_search(Code(lines[n], true), AddingExtension()) &&
                std::none_of(found.begin(), found.end(),
                             [&](const Finding& f) { return f.where == where; })) {
                found.push_back({where, lines[n]});
            }
            for (const char c : code[n]) {
                round += c == '(' ? 1 : c == ')' ? -1 : 0;
                statementEnded = statementEnded || (c == ';' && round <= 0);
            }
        }
    }
    return found;
}

std::vector<Finding> ExtensionsAddedAfterAsking(const fs::path& root) {
    std::vector<Finding> found;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            for (Finding& f : ExtensionsAddedAfterAsking(relative, path)) {
                found.push_back(std::move(f));
            }
        });
    return found;
}

TEST(SaveNameRule, NoNameGetsAnExtensionAfterTheDialogAskedAboutIt) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "widgets" / "FileDialog.cpp"));
    std::string report;
    for (const Finding& f : ExtensionsAddedAfterAsking(root)) {
        report += f.where + ": " + f.line + "\n";
    }
    EXPECT_EQ(report, "") << "give the dialog the rule the name is made by "
                             "(CFileDialog::SetSaveName, CFileDialog::WithSuffix, a default "
                             "extension), so that it asks about the name that is written";
}

// The rule finds what it is about, and leaves a proposed name alone.
TEST(SaveNameRule, TheCheckFindsAnExtensionAddedAfterASave) {
    const fs::path dir =
        fs::temp_directory_path() / ("orv_save_rule_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "Sample.cpp";
    std::ofstream(file) << "namespace orv {\n"
                           "Dlg::Dlg() : m_askFile(Default(this)) {\n"
                           "    m_name = m_base + \".cha\";\n"
                           "}\n"
                           "void Save() {\n"
                           "    auto name = Ask(proposed + \".sam\");\n"
                           "    const QString chosen = CFileDialog::GetSaveFileName(\n"
                           "        this, QString(), base + \".sam\", filter, {});\n"
                           "    std::string path = chosen.toStdString();\n"
                           "    if (!path.empty()) {\n"
                           "        path += \".sam\";\n"
                           "    }\n"
                           "    Write(path);\n"
                           "}\n"
                           "void Other() {\n"
                           "    name += \".bak\";\n"
                           "}\n"
                           "}  // namespace orv\n";
    const std::vector<Finding> found = ExtensionsAddedAfterAsking("Sample.cpp", file);
    fs::remove_all(dir);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].where, "Sample.cpp:11");
}

}  // namespace
