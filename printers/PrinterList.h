#pragma once
// The installed printers and the models of the package printers, kept in
// plain text files in the program folder: "PrinterList.txt" names the
// printers, "<printer>.pmg" lists a printer's models with the driver library
// and channel count of each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CPrinterList {
public:
    static constexpr std::size_t kMaxName = 259;

    CPrinterList() = default;
    virtual ~CPrinterList() = default;

    // 1 when the printer list was read with at least one printer, else 0
    // (the list is then empty).
    int LoadPrinterList();
    // 1 when the printer's model file was read with at least one model.
    int LoadPackageInfo(const std::string& printerName);

    // Registers a printer (first in the list when new); with replaceAll the
    // list keeps only the built-in printer besides it. False when the name is
    // not a valid printer name or the list cannot be written.
    bool AddPrinter(const std::string& printerName, int replaceAll);
    // Registers or updates a model of the printer (a new one first).
    bool AddPackageModel(const std::string& printerName, const std::string& model,
                         const std::string& dll, int channels, int replaceAll);

    std::string GetPrinterName(int index) const;
    int GetModelCount() const { return m_nModelCount; }
    std::string GetModel(int index) const;
    // Of the first entry with the model name (case-insensitive).
    std::string GetDllName(const std::string& model) const;
    int GetChannelCount(const std::string& model) const;

    // A single word of at most 259 characters that can serve as a file name
    // and a profile section: no blanks, separators, control characters, and
    // not "." or "..".
    static bool IsValidName(std::string_view name);

    // The readers over a file's text (the loaders and the fuzz target).
    void ParsePrinterList(std::string_view text);
    void ParseModelFile(std::string_view text);

    std::vector<std::string> m_pNames;
    std::vector<std::string> m_pModels;
    std::vector<std::string> m_pDlls;
    std::vector<std::int32_t> m_pChannels;
    int m_nModelCount = 0;
    int m_nPrinterCount = 0;

private:
    void ClearModels();
};
