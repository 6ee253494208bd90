/*
 * Holds the decisions behind two package dialogs, free of any window code. AddFiles sorts chosen
 * paths into two lists, the remove calls take rows out again, and Generate checks the typed fields
 * and then joins both lists into one package description for CPrinterPackage to write. Generate is
 * const, so a refused or failed attempt leaves the lists as they were and can be repeated.
 */
#include "printers/PackageDialogModels.h"

#include <algorithm>

#include "platform/CLocale.h"
#include "platform/Paths.h"
#include "printers/PrinterPackage.h"
#include "printers/PrinterSetModel.h"
#include "printers/SetupLists.h"

// The pairs are in the order of the struct: replaceAll, then askBeforeOverwrite. A value outside
// the enum gives both as 0, the same as Overwrite.
InstallFlags FlagsOf(InstallOption option) {
    switch (option) {
        case InstallOption::DeleteAndAdd:
            return {1, 0};
        case InstallOption::Overwrite:
            return {0, 0};
        case InstallOption::OptionalOverwrite:
            return {0, 1};
    }
    return {};
}

std::string AppendLogLine(const std::string& log, const std::string& line) {
    return log + "\r\n" + line + "\r\n";
}

namespace {

// Takes what follows the last dot, in lower case: "a.b.ICC" gives "icc", and a name without a dot
// gives an empty string. The unsigned char parameter is needed because tolower is undefined for
// negative values.
std::string ExtensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// A row outside the list, such as -1, changes nothing, so callers need not check the index first.
void RemoveRow(std::vector<CPackageGeneratorModel::FileRow>& rows, int row) {
    if (row >= 0 && row < static_cast<int>(rows.size())) {
        rows.erase(rows.begin() + row);
    }
}

}  // namespace

void CPackageGeneratorModel::AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::filesystem::path p(path);
        FileRow row{p.filename().string(), p.parent_path().string()};
        // A path that ends in a separator has no file name and is passed over.
        if (row.name.empty()) {
            continue;
        }
        // The separator is added here so that Generate can join folder and name by plain
        // concatenation.
        row.folder += '/';
        const std::string ext = ExtensionOf(row.name);
        std::vector<FileRow>* list = ext == "clr"                   ? &m_colorFiles
                                     : ext == "icc" || ext == "icm" ? &m_profiles
                                                                    : nullptr;
        // The list also holds rows added earlier in this call, so the first of two equal names
        // wins: after "/a/X.icc", "/b/x.ICC" is dropped.
        if (list == nullptr || std::any_of(list->begin(), list->end(), [&row](const FileRow& r) {
                return orv::EqualsNoCase(r.name, row.name);
            })) {
            continue;
        }
        list->push_back(std::move(row));
    }
}

void CPackageGeneratorModel::RemoveColorFile(int row) {
    RemoveRow(m_colorFiles, row);
}

void CPackageGeneratorModel::RemoveProfile(int row) {
    RemoveRow(m_profiles, row);
}

int CPackageGeneratorModel::InitialNameIndex(const std::string& currentPrinter) {
    const auto names = CPrinterSetModel::PackagePrinterNames();
    const std::vector<std::string> entries(names.begin(), names.end());
    // A negative result, meaning no match, becomes 0, the first entry.
    return std::max(orv::FindPrefix(entries, currentPrinter), 0);
}

std::filesystem::path CPackageGeneratorModel::SuggestedPath(const std::string& name,
                                                            const std::string& model) {
    return orv::ProgramFolder() / (name + "_" + model + ".pkg");
}

CPackageGeneratorModel::Result CPackageGeneratorModel::Generate(
    const std::filesystem::path& path, const std::string& name, const std::string& model,
    const std::string& dll, const std::string& channelText) const {
    // The checks run before anything is written, and the first that fails decides the result. The
    // printer name is not checked here.
    if (dll.empty() || model.empty()) {
        return Result::MissingModelOrDll;
    }
    // The installer refuses a package whose channel count is not 1 to 10.
    const int channels = orv::AtoiLeading(channelText);
    if (channels < 1 || channels > 10) {
        return Result::BadChannelCount;
    }
    PrinterPackageInfo info;
    info.printerName = name;
    info.modelName = model;
    info.dllName = dll;
    info.channels = channels;
    for (const auto* list : {&m_colorFiles, &m_profiles}) {
        for (const FileRow& row : *list) {
            info.filePaths.push_back(row.folder + row.name);
        }
    }
    // The count is taken from the joined list, so it agrees with the paths: two colour files and
    // three profiles give 5.
    info.fileCount = static_cast<int>(info.filePaths.size());
    CPrinterPackage package;
    return package.Write(path, info) ? Result::Written : Result::WriteFailed;
}
