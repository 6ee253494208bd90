#pragma once
// The source files of the libraries, as the structure rules walk them: every
// C and C++ file below the root outside the folders that are no library.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

namespace orv::test::structure {

inline bool IsSource(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".hpp";
}

// Folders that are not libraries: they may include any level.
inline bool IsOutsideTheLevels(const std::string& relative) {
    static const char* const kFree[] = {"tests/", "bench/",  "fuzz/",  "build/",  "build-",
                                        ".git/",  ".cache/", "cmake/", "scripts/"};
    return std::any_of(std::begin(kFree), std::end(kFree),
                       [&](const char* f) { return relative.rfind(f, 0) == 0; });
}

// Every source file of the libraries, by its path below the root.
template <class Visit>
void ForEachLibrarySource(const std::filesystem::path& root, Visit visit) {
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->is_directory()) {
            if (IsOutsideTheLevels(relative + "/"))
                it.disable_recursion_pending();
            continue;
        }
        if (IsSource(it->path()) && !IsOutsideTheLevels(relative))
            visit(relative, it->path());
    }
}

inline bool IsIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the line holds the name as a word of its own.
inline bool NamesWord(const std::string& line, const std::string& name) {
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !IsIdentifierChar(line[at - 1])) &&
            (end == line.size() || !IsIdentifierChar(line[end]))) {
            return true;
        }
    }
    return false;
}

}  // namespace orv::test::structure
