// The library levels are a rule of the code base, not a convention: every
// quoted include of another folder must point to a level below the including
// file's own. The table the rule is read from is the README's layout table,
// so the documentation and the check cannot drift apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "structure/SourceTree.h"

namespace fs = std::filesystem;
using orv::test::structure::ForEachLibrarySource;

namespace {

struct LevelEntry {
    std::string prefix;  // "core/ops/", "app/main.cpp", or "*/ui/" for every UI folder
    double level;
};

struct LevelTable {
    std::vector<LevelEntry> entries;

    // The entry whose prefix matches the longest part of the path; a "*/ui/"
    // entry matches a "ui" folder anywhere below a top-level folder.
    std::optional<LevelEntry> Find(const std::string& path) const {
        std::optional<LevelEntry> best;
        size_t bestLength = 0;
        for (const LevelEntry& e : entries) {
            size_t length = 0;
            if (e.prefix.rfind("*/", 0) == 0) {
                const std::string inner = "/" + e.prefix.substr(2);
                const size_t at = path.find(inner);
                if (at != std::string::npos && path.find('/') == at)
                    length = at + inner.size();
            } else if (path.rfind(e.prefix, 0) == 0) {
                length = e.prefix.size();
            }
            if (length > bestLength) {
                bestLength = length;
                best = e;
            }
        }
        return best;
    }
};

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Rows look like "| 1.1 | `core/ops/`, `core/draw/` | what they hold |".
LevelTable ReadLevelTable(const fs::path& readme) {
    LevelTable table;
    std::ifstream in(readme);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("|", 0) != 0)
            continue;
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        std::string cell;
        while (std::getline(row, cell, '|'))
            cells.push_back(Trim(cell));
        if (cells.size() < 2)
            continue;
        char* end = nullptr;
        const double level = std::strtod(cells[0].c_str(), &end);
        if (cells[0].empty() || end == nullptr || *end != '\0')
            continue;
        // Every `quoted` word of the second cell is a folder (or a file).
        const std::string& names = cells[1];
        for (size_t open = names.find('`'); open != std::string::npos;) {
            const size_t close = names.find('`', open + 1);
            if (close == std::string::npos)
                break;
            table.entries.push_back({names.substr(open + 1, close - open - 1), level});
            open = names.find('`', close + 1);
        }
    }
    return table;
}

// The target of `#include "folder/file.h"`, or nothing for other lines.
std::optional<std::string> QuotedInclude(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return std::nullopt;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"')
        return std::nullopt;
    const size_t end = line.find('"', i + 1);
    if (end == std::string::npos)
        return std::nullopt;
    std::string target = line.substr(i + 1, end - i - 1);
    if (target.find('/') == std::string::npos)
        return std::nullopt;
    return target;
}

std::string Describe(const LevelEntry& e) {
    std::ostringstream s;
    s << e.prefix << " (level " << e.level << ")";
    return s.str();
}

// Every quoted include of the file that names a file below the root (not a
// path relative to the file, nor a system header), with its line number.
template <class Visit>
void ForEachInclude(const fs::path& root, const fs::path& file, Visit visit) {
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::optional<std::string> quoted = QuotedInclude(line);
        if (quoted && fs::exists(root / *quoted))
            visit(number, *quoted);
    }
}

std::string Report(const std::vector<std::string>& violations) {
    std::string report;
    for (const std::string& v : violations)
        report += v + "\n";
    return report;
}

TEST(LevelRuleTest, EveryIncludePointsToALowerLevel) {
    const fs::path root = ORV_SOURCE_DIR;
    const LevelTable table = ReadLevelTable(root / "README.md");
    ASSERT_FALSE(table.entries.empty()) << "the README has no layout table";

    std::vector<std::string> violations;
    size_t checked = 0;
    ForEachLibrarySource(root, [&](const std::string& relative, const fs::path& path) {
        const std::optional<LevelEntry> own = table.Find(relative);
        if (!own) {
            violations.push_back(relative + ": its folder has no row in the README's level table");
            return;
        }
        ForEachInclude(root, path, [&](int number, const std::string& target) {
            ++checked;
            const std::optional<LevelEntry> theirs = table.Find(target);
            if (!theirs) {
                violations.push_back(relative + ":" + std::to_string(number) + " includes " +
                                     target + ", whose folder has no level");
                return;
            }
            if (theirs->prefix == own->prefix)
                return;
            if (theirs->level >= own->level)
                violations.push_back(relative + ":" + std::to_string(number) + " in " +
                                     Describe(*own) + " includes " + target + " in " +
                                     Describe(*theirs));
        });
    });
    EXPECT_GT(checked, 0u);
    EXPECT_TRUE(violations.empty()) << Report(violations);
}

// The shell stands alone on top: no dialog reaches it, and it reaches the
// dialogs only where main() wires them in (through the command registry
// everywhere else). Checked by name, so that no edit of the table's numbers
// lets either way back in.
TEST(LevelRuleTest, TheShellAndTheUiFoldersMeetOnlyInMain) {
    const fs::path root = ORV_SOURCE_DIR;
    const auto isUi = [](const std::string& path) {
        const size_t at = path.find("/ui/");
        return at != std::string::npos && path.find('/') == at;
    };
    std::vector<std::string> violations;
    ForEachLibrarySource(root, [&](const std::string& relative, const fs::path& path) {
        const bool fromUi = isUi(relative);
        const bool fromShell = relative.rfind("app/", 0) == 0 && relative != "app/main.cpp";
        if (!fromUi && !fromShell)
            return;
        ForEachInclude(root, path, [&](int number, const std::string& target) {
            if ((fromUi && target.rfind("app/", 0) == 0) || (fromShell && isUi(target)))
                violations.push_back(relative + ":" + std::to_string(number) + " includes " +
                                     target);
        });
    });
    EXPECT_TRUE(violations.empty()) << Report(violations);
}

TEST(LevelRuleTest, TheTableNamesOnlyFoldersThatExist) {
    const fs::path root = ORV_SOURCE_DIR;
    for (const LevelEntry& e : ReadLevelTable(root / "README.md").entries) {
        if (e.prefix.rfind("*/", 0) == 0)
            continue;
        EXPECT_TRUE(fs::exists(root / e.prefix)) << e.prefix;
    }
}

}  // namespace
