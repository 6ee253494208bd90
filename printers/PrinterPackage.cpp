/*
 * Packs printer files into a single package file and installs such a package into the program
 * folder. Write lays down a text header, then the file bodies, then a table of their sizes; Parse
 * checks that layout and works out where each body lies. Install parses the whole package before
 * it changes anything, registers the printer and model through CPrinterList, clears old colour
 * files and profiles if asked, and then writes the entries. Parsed entries hold only offsets and
 * sizes, so the package's bytes have to stay in memory until the last one is written. Progress
 * goes to the owner callback, and read or generate errors to a message box.
 */
#include "printers/PrinterPackage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>

#include "platform/ByteOrder.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SafeWrite.h"
#include "printers/ColorDataFile.h"
#include "printers/PrinterList.h"
#include "printers/PrinterPrompts.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kReadError = "File read error!";
constexpr const char* kGenerateError = "Generate package error(open file eror)!";

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives the part after the last dot in lower case and without the dot, which is the form Install
// compares with: "Ink.v2.ICC" gives "icc". A name without a dot gives an empty string.
std::string Extension(std::string_view name) {
    const auto dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads the header word by word, as a text reader would.
class WordReader {
public:
    explicit WordReader(std::string_view text) : m_text(text) {}
    // At the end of the text it returns nullopt, and does so again on each further call. Parse
    // relies on this to take several words before testing one.
    std::optional<std::string_view> Next() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos == start) {
            return std::nullopt;
        }
        return m_text.substr(start, m_pos - start);
    }
    // Just past the last word returned; the blanks after that word are not yet skipped.
    std::size_t Position() const { return m_pos; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The whole word must be a number, so "6x" and a lone sign are refused. The limit of 12
// characters, sign included, keeps the sum far from overflowing a long long.
std::optional<long long> Integer(std::string_view word) {
    if (word.empty() || word.size() > 12) {
        return std::nullopt;
    }
    long long value = 0;
    std::size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
    if (i == word.size()) {
        return std::nullopt;
    }
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (word[i] - '0');
    }
    return word[0] == '-' ? -value : value;
}

std::optional<std::string> ReadWhole(const fs::path& path) {
    orv::NamedFileStream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    // Only the input stream is tested. An empty file sets the fail bit on s, since nothing was
    // inserted, yet it is a valid body of size 0.
    if (in.bad()) {
        return std::nullopt;
    }
    return s.str();
}

}  // namespace

CPrinterPackage::CPrinterPackage(orv::Context* context) : m_context(context) {}

// Without an owner the line is dropped and m_strMessage keeps its earlier text.
void CPrinterPackage::Log(const std::string& line) {
    if (m_pOwner) {
        m_strMessage = line;
        m_pOwner(m_strMessage);
    }
}

void CPrinterPackage::Report(const std::string& text) const {
    (m_context != nullptr ? *m_context : orv::Context::Default()).PostMessage(text, MB_OK);
}

// The header is read word by word, so a name may hold no blanks: "C:\a\My Ink.icc" becomes
// "MyInk.icc". Only spaces are removed; a tab stays and makes IsValidEntryName refuse the name.
std::string CPrinterPackage::EntryName(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
}

// Install joins the name to a target folder, so a separator or ".." would lead out of that folder.
bool CPrinterPackage::IsValidEntryName(std::string_view name) {
    if (name.empty() || name.size() > CPrinterList::kMaxName || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == ' ' || c == '/' || c == '\\';
    });
}

std::optional<PrinterPackageContents> CPrinterPackage::Parse(std::string_view bytes) {
    PrinterPackageContents out;
    WordReader words(bytes);
    const auto version = words.Next();
    const auto printer = words.Next();
    const auto model = words.Next();
    const auto dll = words.Next();
    const auto channelsWord = words.Next();
    const auto countWord = words.Next();
    // A sixth word proves that the five before it exist, so they can be dereferenced below.
    if (!countWord) {
        return std::nullopt;
    }
    const auto channels = Integer(*channelsWord);
    const auto count = Integer(*countWord);
    // The three names become file names and profile sections.
    if (!CPrinterList::IsValidName(*printer) || !CPrinterList::IsValidName(*model) ||
        !CPrinterList::IsValidName(*dll) || !channels || *channels < 1 || *channels > 10 ||
        !count || *count < 0 || *count > kMaxEntries) {
        return std::nullopt;
    }
    // The version is kept as read and not compared with anything.
    out.version = std::string(*version);
    out.printerName = std::string(*printer);
    out.modelName = std::string(*model);
    out.dllName = std::string(*dll);
    out.channels = static_cast<int>(*channels);
    const auto n = static_cast<std::size_t>(*count);
    for (std::size_t i = 0; i < n; ++i) {
        const auto name = words.Next();
        if (!name || !IsValidEntryName(*name)) {
            return std::nullopt;
        }
        out.entries.push_back({std::string(*name), 0, 0});
    }
    // The size table ends the file; every body lies between the header and it.
    const std::uint64_t size = bytes.size();
    const std::uint64_t header = words.Position();
    // Position never exceeds the size, so the subtraction cannot wrap. The test has to come before
    // the table's start is computed from the end of the file.
    if (4 * static_cast<std::uint64_t>(n) > size - header) {
        return std::nullopt;
    }
    const std::uint64_t table = size - 4 * static_cast<std::uint64_t>(n);
    // Summed in 64 bits, as two 32-bit sizes can already exceed 32 bits.
    std::uint64_t total = 0;
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t s = orv::LoadU32(raw, table + 4 * i, orv::Endian::Little);
        out.entries[i].size = s;
        total += s;
    }
    // This bound also keeps end from dropping below the header in the loop that follows.
    if (total > table - header) {
        return std::nullopt;
    }
    // Located from the end: the last body ends where the table begins.
    std::uint64_t end = table;
    // Going backwards avoids having to know how many blanks follow the last name. Say the header
    // ends at 60 in a file of 100 bytes, with bodies of 10 and 20: the table starts at 92, the
    // second body at 72 and the first at 62, which leaves bytes 60 and 61 for the line break.
    for (std::size_t i = n; i-- > 0;) {
        end -= out.entries[i].size;
        out.entries[i].offset = end;
    }
    return out;
}

bool CPrinterPackage::Write(const fs::path& packagePath, PrinterPackageInfo& info) {
    // The smaller of the stated count and the paths present is used, and a negative count becomes
    // 0.
    const std::size_t n = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(info.fileCount, 0)), info.filePaths.size());
    if (!CPrinterList::IsValidName(info.printerName) ||
        !CPrinterList::IsValidName(info.modelName) || !CPrinterList::IsValidName(info.dllName) ||
        n > static_cast<std::size_t>(kMaxEntries)) {
        return false;
    }
    std::string header = "001\r\n" + info.printerName + "\r\n" + info.modelName + "\r\n" +
                         info.dllName + "\r\n" + orv::FormatC("%d\r\n", info.channels) +
                         orv::FormatC("%d\r\n", static_cast<int>(n));
    // Every name is checked before the writer is created, so a bad one returns false with the
    // package path untouched and no message shown.
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = EntryName(info.filePaths[i]);
        if (!IsValidEntryName(name)) {
            return false;
        }
        header += name + "\r\n";
    }
    // Sized up front because the loop stores by index. After a failure it holds the sizes of the
    // bodies written so far, and 0 for the rest.
    info.fileSizes.assign(n, 0);
    try {
        orv::SafeFileWriter writer(packagePath);
        writer.Write(header);
        // Gathered while the bodies are written and put after them, where Parse looks for it.
        std::string table;
        for (std::size_t i = 0; i < n; ++i) {
            const auto body = ReadWhole(info.filePaths[i]);
            // The table has 4 bytes for each size, so a larger body could not be described.
            if (!body || body->size() > std::numeric_limits<std::uint32_t>::max()) {
                writer.Abandon();
                Report(kGenerateError);
                return false;
            }
            writer.Write(*body);
            const auto s = static_cast<std::uint32_t>(body->size());
            info.fileSizes[i] = s;
            std::array<std::uint8_t, 4> bytes{};
            orv::StoreU32(bytes, 0, s, orv::Endian::Little);
            table.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        writer.Write(table);
        writer.Commit();
    } catch (const CFileException&) {
        Report(kGenerateError);
        return false;
    }
    return true;
}

bool CPrinterPackage::Install(const fs::path& packagePath, int replaceAll, int askBeforeOverwrite) {
    const auto bytes = ReadWhole(packagePath);
    // An unreadable file and a malformed one both end up as nullopt and give the same message.
    const auto package = bytes ? Parse(*bytes) : std::nullopt;
    if (!package) {
        Report(kReadError);
        return false;
    }
    // P and M refer into package, so it has to live until the last log line.
    const std::string& P = package->printerName;
    const std::string& M = package->modelName;
    const fs::path folder = orv::ProgramFolder();

    CPrinterList list;
    // Registration does not decide the outcome: if it fails, only the log line is left out and the
    // installation goes on.
    if (list.AddPrinter(P, replaceAll)) {
        Log(orv::FormatC("%s added.", P.c_str()));
    }
    if (list.AddPackageModel(P, M, package->dllName, package->channels, replaceAll)) {
        Log(orv::FormatC("%s added.", M.c_str()));
    }

    const fs::path profiles = folder / "profile" / "output";
    const fs::path colours = folder / "clr";
    if (replaceAll) {
        auto removeAll = [this](const fs::path& dir, auto keep) {
            std::error_code ec;
            // Paths are collected first, since deleting while a directory iterator runs may change
            // what it still returns. Sorting then gives the deletions and their log lines a fixed
            // order. A missing folder sets ec and leaves the list empty.
            std::vector<fs::path> doomed;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_regular_file(ec) && !keep(it->path())) {
                    doomed.push_back(it->path());
                }
            }
            std::sort(doomed.begin(), doomed.end());
            for (const auto& path : doomed) {
                if (fs::remove(path, ec)) {
                    Log(orv::FormatC("%s deleted.", path.string().c_str()));
                }
            }
        };
        // The callback answers true for files to leave alone. Here .icc files go, and .icm files
        // except DefaultCMYK.icm; other extensions stay.
        removeAll(profiles, [](const fs::path& p) {
            const std::string ext = Extension(p.filename().string());
            return !(ext == "icc" ||
                     (ext == "icm" && !EqualsNoCase(p.filename().string(), "DefaultCMYK.icm")));
        });
        removeAll(colours,
                  [](const fs::path& p) { return Extension(p.filename().string()) != "clr"; });
    }
    // The printer and model are already registered at this point, so a package without files
    // succeeds, though without the closing log line.
    if (package->entries.empty()) {
        return true;
    }

    IPrinterPrompts& prompts =
        PrinterPrompts(m_context != nullptr ? *m_context : orv::Context::Default());
    // The two flags carry an answer over to later entries. Yes to all clears ask, so existing
    // files are replaced without a prompt. No to all leaves ask set and skips existing files
    // silently, while files not yet there are still written.
    bool ask = askBeforeOverwrite != 0;
    bool noToAll = false;
    for (const auto& entry : package->entries) {
        const std::string ext = Extension(entry.name);
        fs::path dir;
        if (ext == "clr") {
            dir = colours;
        } else if (ext == "icc" || ext == "icm") {
            dir = profiles;
        } else {
            // Entries with other extensions are passed over without a log line.
            continue;
        }
        const fs::path target = dir / entry.name;
        std::error_code ec;
        if (ask && fs::exists(target, ec)) {
            if (noToAll) {
                continue;
            }
            const int answer = prompts.AskOverwrite(target.string());
            if (answer == IPrinterPrompts::kOverwriteNoToAll) {
                noToAll = true;
                continue;
            }
            if (answer == IPrinterPrompts::kOverwriteYesToAll) {
                // This entry is written too, as control falls through to the code below. An answer
                // that is none of the yes values skips the entry.
                ask = false;
            } else if (answer != IPrinterPrompts::kOverwriteYes) {
                continue;
            }
        }
        // Parse has checked that the sizes fit between header and table, so this range lies inside
        // bytes.
        std::string_view body(bytes->data() + entry.offset, entry.size);
        // A colour data file names the printer it measures: installed, it
        // names the package's printer. Other content stays as packed.
        std::string renamed;
        // Both strings are declared outside the block because they are used after it: body may
        // point into renamed until the write is done, and the log needs oldName.
        std::string oldName;
        if (ext == "clr") {
            ColorData data;
            if (ParseColorData(body, data) == 0 && !EqualsNoCase(data.printerName, P)) {
                oldName = data.printerName;
                data.printerName = P;
                renamed = FormatColorData(data, ColorDataLayout::Installer);
                body = renamed;
            }
        }
        try {
            fs::create_directories(dir, ec);
            orv::SafeFileWriter writer(target);
            writer.Write(body);
            writer.Commit();
        } catch (const CFileException&) {
            continue;  // a target that cannot be created is skipped
        }
        Log(orv::FormatC("%s added.", target.string().c_str()));
        // A non-empty renamed marks a colour file whose printer name was replaced.
        if (!renamed.empty()) {
            Log(orv::FormatC("Changed Printer Name in %s from %s to %s .", entry.name.c_str(),
                             oldName.c_str(), P.c_str()));
        }
    }
    // Also reached when some entries were skipped or could not be written.
    Log(orv::FormatC("%s %s has been installed on your computer .", P.c_str(), M.c_str()));
    return true;
}
