#pragma once
// Prints a saved job file with no window: the job opens in a layout model of
// its own and prints, only when every block loaded, with fixed answers in
// place of the Print Job dialog. The shell's "/p" and orvane-print use it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "printengine/PrintEngine.h"

class CCalibration;
namespace orv {
class Context;

struct PrintJobFileOptions {
    bool toPrinter = true;
    std::string ripPath;  // empty: no RIP file
    int copies = 1;
    double copyDistance = 0;  // mm
    // The printer the job prints on (the shell's "/pt"); empty: the
    // configured one ("DigitalPrinter", "PrinterName").
    std::string printer;
    // 0: the band budget follows the memory available.
    std::size_t bandBudgetBytes = 0;
    // Makes the calibration the engine prints through; empty: the process's.
    std::function<std::unique_ptr<CCalibration>()> makeCalibration;
    // When set, receives the printer's name and where its rows went, so a
    // tool can tell its user.
    std::string* printerName = nullptr;
    std::string* destination = nullptr;
    // Runs once the job has opened, before the engine is made: work the
    // caller began beside the open ends there, ahead of the print.
    std::function<void()> jobOpened;
};

// Messages go to the context's sink, one for every outcome but Completed and
// Cancelled. Completed only when every row reached the printer and the RIP file.
PrintOutcome PrintJobFile(Context& context, const std::filesystem::path& path,
                          const PrintJobFileOptions& options);

// Answers the Print Job dialog with the options.
class FixedPrintJobPrompt : public IPrintJobPrompt {
public:
    explicit FixedPrintJobPrompt(const PrintJobFileOptions& options) : m_options(options) {}
    bool AskPrintJob(const PrintJobInfo& info, PrintJobChoice& choice) override;

private:
    const PrintJobFileOptions& m_options;
};

}  // namespace orv
