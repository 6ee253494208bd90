/*
 * Turns the end of a job into the lines shown to the user. PrintEndOf gathers the places the
 * output went from the engine's job choice and printer, and PrintEndLines formats them with texts
 * from the string table.
 */
#include "printengine/PrintEndNotice.h"

#include <filesystem>
#include <system_error>

#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "printers/PrinterBase.h"

namespace orv {

namespace {

constexpr int kStrRipFileWritten = 66010;  // "RIP file: %s"
constexpr int kStrPrintedOnAt = 66011;     // "Printed on %s: %s"
constexpr int kStrPrintedOn = 66012;       // "Printed on %s"
constexpr int kStrNotPrintedWhy = 66013;   // "%s: the job was not printed; ..."
constexpr int kStrNothingPrinted = 62311;  // "%s: nothing was printed: ..."
constexpr int kStrJobCancelled = 62312;    // "%s: the job was cancelled ..."

// When the system cannot make the path absolute, the path is shown as it was given rather than
// failing the notice.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

}  // namespace

// A completed job may give two lines, the RIP file before the printer, or none when both names are
// empty. Failed shares the last return with a value outside the enumeration.
std::vector<std::string> PrintEndLines(const PrintEnd& end) {
    switch (end.outcome) {
        case PrintOutcome::Completed: {
            std::vector<std::string> lines;
            if (!end.ripPath.empty()) {
                lines.push_back(
                    FormatC(LoadString(kStrRipFileWritten).c_str(), Absolute(end.ripPath).c_str()));
            }
            if (!end.printer.empty()) {
                lines.push_back(
                    end.destination.empty()
                        ? FormatC(LoadString(kStrPrintedOn).c_str(), end.printer.c_str())
                        : FormatC(LoadString(kStrPrintedOnAt).c_str(), end.printer.c_str(),
                                  end.destination.c_str()));
            }
            return lines;
        }
        case PrintOutcome::Nothing:
            return {FormatC(LoadString(kStrNothingPrinted).c_str(), end.job.c_str())};
        case PrintOutcome::Cancelled:
            return {FormatC(LoadString(kStrJobCancelled).c_str(), end.job.c_str())};
        case PrintOutcome::Failed:
            break;
    }
    return {FormatC(LoadString(kStrNotPrintedWhy).c_str(), end.job.c_str())};
}

// Reads the choice the engine still holds, so it has to be called before another job replaces it.
// A place the choice did not include stays empty, and PrintEndLines then leaves out its line.
PrintEnd PrintEndOf(const CPrintEngine& engine, PrintOutcome outcome, std::string job) {
    PrintEnd end;
    end.outcome = outcome;
    end.job = std::move(job);
    const PrintJobChoice& choice = engine.Choice();
    if (choice.toPrinter) {
        if (const CPrinterBase* p = engine.Printer()) {
            end.printer = p->Name();
            end.destination = p->Destination();
        }
    }
    if (choice.toRipFile) {
        end.ripPath = choice.ripPath;
    }
    return end;
}

}  // namespace orv
