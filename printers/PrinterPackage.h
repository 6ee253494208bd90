#pragma once
// Printer packages (".pkg"): everything a package printer needs on another
// computer (printer, model, driver library, channel count, ICC profiles and
// colour data files) in one file. Writes a package, and installs one into the
// program folder: the printer list and model file, "profile/output/" and "clr/".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {
class Context;
}

struct PrinterPackageInfo {
    std::string printerName;
    std::string modelName;
    std::string dllName;
    int channels = 0;
    int fileCount = 0;
    std::vector<std::string> filePaths;    // full paths
    std::vector<std::uint32_t> fileSizes;  // filled by Write
};

// A package as read and checked: every name usable, every body inside the file.
struct PrinterPackageContents {
    std::string version;
    std::string printerName;
    std::string modelName;
    std::string dllName;
    int channels = 0;
    struct Entry {
        std::string name;
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };
    std::vector<Entry> entries;
};

class CPrinterPackage {
public:
    static constexpr int kMaxEntries = 10000;

    // Receives every log line (the Install Printer dialog appends it).
    using LogSink = std::function<void(const std::string&)>;

    explicit CPrinterPackage(orv::Context* context = nullptr);
    virtual ~CPrinterPackage() = default;

    // Writes the package through a temporary file: on failure no package is
    // left and false is returned (an unreadable file is reported).
    bool Write(const std::filesystem::path& packagePath, PrinterPackageInfo& info);
    // Installs a package; false (after "File read error!") when it cannot be
    // read or fails its checks, and then nothing has changed.
    bool Install(const std::filesystem::path& packagePath, int replaceAll, int askBeforeOverwrite);
    void SetOwner(LogSink owner) { m_pOwner = std::move(owner); }

    // The reader over a package's bytes (Install and the fuzz target).
    static std::optional<PrinterPackageContents> Parse(std::string_view bytes);
    // The name an entry is packed under: the part after the last '/' or '\'
    // with every blank removed.
    static std::string EntryName(std::string_view path);
    // A packed entry name: a base name without control characters, not "." or "..".
    static bool IsValidEntryName(std::string_view name);

    std::string m_strMessage;

private:
    void Log(const std::string& line);
    void Report(const std::string& text) const;

    orv::Context* m_context;
    LogSink m_pOwner;
};
