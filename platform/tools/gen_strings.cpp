// Build tool: turns the string resources (resources/strings/<lang>/*.tsv, lines
// of "id<TAB>text" where the text uses C escapes) into sorted C++ tables.
// Usage: gen_strings <output.cpp> <en-files>... -- <zh_CN files>... -- <zh_TW files>...
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadTable(const std::vector<std::string>& files, std::map<int, std::string>& out) {
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << file << ": cannot open\n";
            return false;
        }
        std::string line;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.empty() || line[0] == '#') {
                continue;
            }
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) {
                std::cerr << file << ":" << lineNo << ": expected id<TAB>text\n";
                return false;
            }
            int id = 0;
            try {
                id = std::stoi(line.substr(0, tab));
            } catch (...) {
                std::cerr << file << ":" << lineNo << ": bad id\n";
                return false;
            }
            std::string text = line.substr(tab + 1);
            // Escape bare quotes; backslash escapes pass through as C escapes.
            std::string lit;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    lit += text[i];
                    lit += text[++i];
                } else if (text[i] == '"') {
                    lit += "\\\"";
                } else if (text[i] == '\\') {
                    lit += "\\\\";
                } else {
                    lit += text[i];
                }
            }
            if (!out.emplace(id, lit).second) {
                std::cerr << file << ":" << lineNo << ": duplicate id " << id << "\n";
                return false;
            }
        }
    }
    return true;
}

void Emit(std::ostream& os, const char* name, const std::map<int, std::string>& table) {
    os << "extern const StringEntry " << name << "[] = {\n";
    for (const auto& [id, text] : table) {
        os << "    {" << id << ", \"" << text << "\"},\n";
    }
    if (table.empty()) {
        os << "    {0, \"\"},\n";
    }
    os << "};\nextern const std::size_t " << name << "Count = " << table.size() << ";\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: gen_strings out.cpp en... -- zh_CN... -- zh_TW...\n";
        return 2;
    }
    std::vector<std::vector<std::string>> groups(1);
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            groups.emplace_back();
        } else {
            groups.back().push_back(argv[i]);
        }
    }
    groups.resize(3);
    std::map<int, std::string> tables[3];
    for (int g = 0; g < 3; ++g) {
        std::sort(groups[g].begin(), groups[g].end());
        if (!ReadTable(groups[g], tables[g])) {
            return 1;
        }
    }
    std::ostringstream os;
    os << "// Generated from resources/strings; do not edit.\n"
       << "#include \"platform/StringTableData.h\"\n\n";
    Emit(os, "kStringsEn", tables[0]);
    Emit(os, "kStringsZhCN", tables[1]);
    Emit(os, "kStringsZhTW", tables[2]);
    // Rewrite only on change so dependants are not rebuilt needlessly.
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream oldText;
    oldText << old.rdbuf();
    if (oldText.str() != os.str()) {
        std::ofstream out(argv[1], std::ios::binary);
        out << os.str();
    }
    return 0;
}
