/*
 * Reads and rewrites the text lists of printers and of each printer's models, and answers lookups
 * from what was last loaded. A load passes the file's text through Words to a parse function,
 * which replaces the vectors and their count. The two Add functions load first, change the vectors
 * and write the whole file back, so entries already on disk survive unless replaceAll drops them.
 * The model, library and channel vectors share one index and have to change together.
 */
#include "printers/PrinterList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/SafeWrite.h"

namespace {

constexpr const char* kListFile = "PrinterList.txt";
constexpr const char* kBuiltInPrinter = "Epson_Stylus_Photo_750";

// The size test comes first because std::equal takes no end for b and would otherwise read past
// it. The casts matter too: std::tolower is undefined for a negative char.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The file's words, as the lists are read word by word.
std::vector<std::string_view> Words(std::string_view text) {
    // The views point into the caller's text, which has to outlive them.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i])) {
            ++i;
        }
        // Blanks at the end of the text leave i equal to start, so no empty word is stored.
        if (i > start) {
            words.push_back(text.substr(start, i - start));
        }
    }
    return words;
}

// False when the stream does not open, and text is then left as it was. An empty file still counts
// as read.
bool ReadFile(const std::filesystem::path& path, std::string& text) {
    orv::NamedFileStream in(path);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Commit comes last, so a write that throws never reaches it. A CFileException becomes false;
// other exceptions pass through.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
    try {
        orv::SafeFileWriter writer(path);
        writer.Write(text);
        writer.Commit();
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

// The suffix is appended to the string, so a dot in the name is kept: "A.1" gives "A.1.pmg".
// Callers check the name with IsValidName first.
std::filesystem::path ModelFile(const std::string& printerName) {
    return orv::ProgramFolder() / (printerName + ".pmg");
}

}  // namespace

bool CPrinterList::IsValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxName || name == "." || name == "..") {
        return false;
    }
    // Tabs and line breaks fall under 0x20 and are refused with the space, because the lists
    // separate their words by blanks. Bytes from 0x80 up are accepted.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == ' ' || c == '/' || c == '\\';
    });
}

void CPrinterList::ParsePrinterList(std::string_view text) {
    m_pNames.clear();
    m_nPrinterCount = 0;
    const auto words = Words(text);
    if (words.empty()) {
        return;
    }
    // The count is bounded by the names that are really there.
    const long long count = orv::AtoiLeading(words[0]);
    // An overlong name is skipped without using up the count: a count of 2 before one overlong
    // name, A and B yields A and B. The comparison is signed, so a negative count stores nothing.
    for (std::size_t i = 1; i < words.size() && static_cast<long long>(m_pNames.size()) < count;
         ++i) {
        if (words[i].size() <= kMaxName) {
            m_pNames.emplace_back(words[i]);
        }
    }
    // Taken from the names stored, not from the file's figure, as GetPrinterName uses it as its
    // bound.
    m_nPrinterCount = static_cast<int>(m_pNames.size());
}

void CPrinterList::ClearModels() {
    m_pModels.clear();
    m_pDlls.clear();
    m_pChannels.clear();
    m_nModelCount = 0;
}

void CPrinterList::ParseModelFile(std::string_view text) {
    ClearModels();
    const auto words = Words(text);
    if (words.empty()) {
        return;
    }
    const long long count = orv::AtoiLeading(words[0]);
    // Words come in threes after the count, and an incomplete last group is dropped. With 6 words
    // the group at 1 is read, but at 4 the test 6 < 6 fails.
    for (std::size_t i = 1;
         i + 2 < words.size() && static_cast<long long>(m_pModels.size()) < count; i += 3) {
        // Skips the whole group, which keeps the three vectors aligned.
        if (words[i].size() > kMaxName || words[i + 1].size() > kMaxName) {
            continue;
        }
        m_pModels.emplace_back(words[i]);
        m_pDlls.emplace_back(words[i + 1]);
        m_pChannels.push_back(orv::AtoiLeading(words[i + 2]));
    }
    m_nModelCount = static_cast<int>(m_pModels.size());
}

int CPrinterList::LoadPrinterList() {
    std::string text;
    m_pNames.clear();
    m_nPrinterCount = 0;
    if (!ReadFile(orv::ProgramFolder() / kListFile, text)) {
        return 0;
    }
    ParsePrinterList(text);
    return m_nPrinterCount > 0 ? 1 : 0;
}

int CPrinterList::LoadPackageInfo(const std::string& printerName) {
    // Cleared before the name is checked, so a refused name or a missing file leaves no models
    // from an earlier printer.
    ClearModels();
    std::string text;
    // The name becomes a file name: only a plain word is looked up.
    if (!IsValidName(printerName) || !ReadFile(ModelFile(printerName), text)) {
        return 0;
    }
    ParseModelFile(text);
    return m_nModelCount > 0 ? 1 : 0;
}

bool CPrinterList::AddPrinter(const std::string& printerName, int replaceAll) {
    if (!IsValidName(printerName)) {
        return false;
    }
    // The result is ignored: without a readable file the list simply starts empty.
    LoadPrinterList();
    if (replaceAll) {
        m_pNames = {kBuiltInPrinter};
    }
    // A known name keeps its place and spelling. With replaceAll, adding "X" writes a count of 2,
    // then X and the built-in printer; adding the built-in printer itself writes just one name.
    const bool known = std::any_of(m_pNames.begin(), m_pNames.end(), [&](const std::string& n) {
        return EqualsNoCase(n, printerName);
    });
    if (!known) {
        m_pNames.insert(m_pNames.begin(), printerName);
    }
    m_nPrinterCount = static_cast<int>(m_pNames.size());
    std::string text = orv::FormatC("%d\r\n", m_nPrinterCount);
    for (const std::string& n : m_pNames) {
        text += n + "\r\n";
    }
    return WriteFile(orv::ProgramFolder() / kListFile, text);
}

bool CPrinterList::AddPackageModel(const std::string& printerName, const std::string& model,
                                   const std::string& dll, int channels, int replaceAll) {
    if (!IsValidName(printerName) || !IsValidName(model) || !IsValidName(dll)) {
        return false;
    }
    LoadPackageInfo(printerName);
    if (replaceAll) {
        ClearModels();
    }
    bool replaced = false;
    // An existing model keeps its place and its stored spelling; its library and channel count are
    // overwritten.
    for (std::size_t i = 0; i < m_pModels.size(); ++i) {
        if (EqualsNoCase(m_pModels[i], model)) {
            m_pDlls[i] = dll;
            m_pChannels[i] = channels;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        m_pModels.insert(m_pModels.begin(), model);
        m_pDlls.insert(m_pDlls.begin(), dll);
        m_pChannels.insert(m_pChannels.begin(), channels);
    }
    m_nModelCount = static_cast<int>(m_pModels.size());
    std::string text = orv::FormatC("%d\r\n", m_nModelCount);
    for (std::size_t i = 0; i < m_pModels.size(); ++i) {
        // Tabs and line ends both count as blanks in Words, so ParseModelFile reads this line back
        // as one group of three.
        text += m_pModels[i] + "\t" + m_pDlls[i] + "\t" + orv::FormatC("%d\r\n", m_pChannels[i]);
    }
    return WriteFile(ModelFile(printerName), text);
}

std::string CPrinterList::GetPrinterName(int index) const {
    if (index < 0 || index >= m_nPrinterCount) {
        return {};
    }
    return m_pNames[static_cast<std::size_t>(index)];
}

std::string CPrinterList::GetModel(int index) const {
    if (index < 0 || index >= m_nModelCount) {
        return {};
    }
    return m_pModels[static_cast<std::size_t>(index)];
}

std::string CPrinterList::GetDllName(const std::string& model) const {
    for (std::size_t i = 0; i < m_pModels.size(); ++i) {
        if (EqualsNoCase(m_pModels[i], model)) {
            return m_pDlls[i];
        }
    }
    return {};
}

int CPrinterList::GetChannelCount(const std::string& model) const {
    for (std::size_t i = 0; i < m_pModels.size(); ++i) {
        if (EqualsNoCase(m_pModels[i], model)) {
            return m_pChannels[i];
        }
    }
    // A model that is not in the list is treated as having 4 channels.
    return 4;
}
