#include "printengine/PrintJobFile.h"

#include <cctype>
#include <optional>
#include <vector>

#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/PrinterBase.h"

namespace orv {

namespace {

constexpr int kIdsNotAPrintJob = 66046;   // "%s is not a print job: ... (.pjf) ..."
constexpr int kIdsJobDidNotOpen = 66047;  // "%s did not open: %s ..."

// A print job is a ".pjf" (in any case); a picture or a RIP file named in
// its place would only fail as damaged data.
bool IsPrintJobName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".pjf";
}

// The printer is made from the settings (of the process's context, whichever
// context prints), so a named printer stands in for the configured one
// through an in-memory copy of the settings naming it, for this job only:
// the settings file keeps its printer.
class PrinterOverride {
public:
    PrinterOverride(Context& context, const std::string& printer) {
        for (Context* c : {&context, &Context::Default()}) {
            if (!m_saved.empty() && m_saved.front().first == c) {
                continue;
            }
            std::shared_ptr<CProfile> previous = c->Profile();
            auto copy = std::make_shared<CProfile>();
            if (previous) {
                copy->LoadText(previous->Serialize());
            }
            copy->WriteProfileString("DigitalPrinter", "PrinterName", printer);
            c->SetProfile(copy);
            m_saved.emplace_back(c, std::move(previous));
        }
    }
    ~PrinterOverride() {
        for (auto& [c, previous] : m_saved) {
            c->SetProfile(std::move(previous));
        }
    }
    PrinterOverride(const PrinterOverride&) = delete;
    PrinterOverride& operator=(const PrinterOverride&) = delete;

private:
    std::vector<std::pair<Context*, std::shared_ptr<CProfile>>> m_saved;
};

}  // namespace

bool FixedPrintJobPrompt::AskPrintJob(const PrintJobInfo& /*info*/, PrintJobChoice& choice) {
    choice = PrintJobChoice{};
    choice.toPrinter = m_options.toPrinter;
    choice.toRipFile = !m_options.ripPath.empty();
    choice.ripPath =
        m_options.ripPath.empty() ? std::string() : WithRipExtension(m_options.ripPath);
    choice.copies = m_options.copies;
    choice.copyDistance = m_options.copyDistance;
    return choice.toPrinter || choice.toRipFile;
}

PrintOutcome PrintJobFile(Context& context, const std::filesystem::path& path,
                          const PrintJobFileOptions& options) {
    std::optional<PrinterOverride> printer;
    if (!options.printer.empty()) {
        printer.emplace(context, options.printer);
    }
    if (!IsPrintJobName(path)) {
        context.ShowMessage(FormatC(context.LoadString(kIdsNotAPrintJob).c_str(), path.c_str()),
                            MB_OK | MB_ICONERROR);
        return PrintOutcome::Failed;
    }
    const auto profile = context.Profile();
    CWindowlessLayoutHost host;
    CLayoutModel layout(&host, nullptr, profile.get());
    try {
        // A block whose image does not load ends the open: such a job never prints.
        layout.Files().OpenJobFile(path, false);
    } catch (...) {
        context.ShowMessage(FormatC(context.LoadString(kIdsJobDidNotOpen).c_str(), path.c_str(),
                                    ErrorText(std::current_exception()).c_str()),
                            MB_OK | MB_ICONERROR);
        return PrintOutcome::Failed;
    }
    if (options.jobOpened) {
        options.jobOpened();
    }
    std::unique_ptr<CPrintEngine> engine;
    try {
        engine = std::make_unique<CPrintEngine>(
            context, options.makeCalibration ? options.makeCalibration() : nullptr);
    } catch (...) {
        context.ShowMessage(ErrorText(std::current_exception()), MB_OK | MB_ICONERROR);
        return PrintOutcome::Failed;
    }
    engine->SetBandBudgetBytes(options.bandBudgetBytes);
    // The check bars print where they fit this layout, whatever was drawn last.
    LayoutViewMath::FitCheckBarWord(layout);
    FixedPrintJobPrompt prompt(options);
    const PrintOutcome outcome = engine->Print(layout.ReadView(), prompt);
    if (const CPrinterBase* p = engine->Printer()) {
        if (options.printerName != nullptr) {
            *options.printerName = p->Name();
        }
        if (options.destination != nullptr) {
            *options.destination = p->Destination();
        }
    }
    // With no layout window to show it, a job that held nothing to print
    // would end with no word of why.
    if (outcome == PrintOutcome::Nothing && (options.toPrinter || !options.ripPath.empty())) {
        context.ShowMessage(context.LoadString(kIdsEmptyJob), MB_OK | MB_ICONERROR);
    }
    return outcome;
}

}  // namespace orv
