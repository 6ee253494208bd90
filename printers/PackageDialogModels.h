#pragma once
// The rules of the Install Printer and Printer Package Generator dialogs
// without their windows: the install options and the running log, and the
// generator's two file lists (colour data files and ICC profiles) with the
// package they make.

#include <filesystem>
#include <string>
#include <vector>

// The Install Printer dialog's three options and the flags they give the installer.
enum class InstallOption { DeleteAndAdd, Overwrite, OptionalOverwrite };

struct InstallFlags {
    int replaceAll = 0;
    int askBeforeOverwrite = 0;
};

InstallFlags FlagsOf(InstallOption option);

// The log: every line follows the old text after CR LF and ends with CR LF,
// so an empty line separates the entries.
std::string AppendLogLine(const std::string& log, const std::string& line);

class CPackageGeneratorModel {
public:
    struct FileRow {
        std::string name;    // the file name
        std::string folder;  // its folder, ending with the separator
    };

    // Sorts each path by its extension: "clr" to the colour data files, "icc"
    // and "icm" to the profiles, anything else away; a name a list holds
    // already (letter case aside, folder not compared) is not added again.
    void AddFiles(const std::vector<std::string>& paths);
    void RemoveColorFile(int row);
    void RemoveProfile(int row);

    // The entry of the printer names the dialog opens on: the first that
    // begins with the current printer, else the first.
    static int InitialNameIndex(const std::string& currentPrinter);
    // "<program folder>/<name>_<model>.pkg".
    static std::filesystem::path SuggestedPath(const std::string& name, const std::string& model);

    enum class Result { Written, MissingModelOrDll, BadChannelCount, WriteFailed };
    // Writes the package: the colour data files first, then the profiles.
    Result Generate(const std::filesystem::path& path, const std::string& name,
                    const std::string& model, const std::string& dll,
                    const std::string& channelText) const;

    const std::vector<FileRow>& ColorFiles() const { return m_colorFiles; }
    const std::vector<FileRow>& Profiles() const { return m_profiles; }

private:
    std::vector<FileRow> m_colorFiles;
    std::vector<FileRow> m_profiles;
};
