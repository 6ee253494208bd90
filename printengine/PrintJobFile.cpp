#include "printengine/PrintJobFile.h"

#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace orv {

namespace {

constexpr int kIdsNeedsOperatorCheck = 61495;  // logging on: the operator check needs the dialog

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
    const auto profile = context.Profile();
    CNullLayoutHost host;
    CLayoutModel layout(&host, nullptr, profile.get());
    try {
        // A block whose image does not load ends the open: such a job never prints.
        layout.OpenJobFile(path, false);
    } catch (...) {
        context.ShowMessage(ErrorText(std::current_exception()), MB_OK | MB_ICONERROR);
        return PrintOutcome::Failed;
    }
    std::unique_ptr<CPrintEngine> engine;
    try {
        engine = std::make_unique<CPrintEngine>(
            context, options.makeCalibration ? options.makeCalibration() : nullptr);
    } catch (...) {
        context.ShowMessage(ErrorText(std::current_exception()), MB_OK | MB_ICONERROR);
        return PrintOutcome::Failed;
    }
    if (options.toPrinter && engine->Calibration().IsLoggingOn()) {
        context.ShowMessage(context.LoadString(kIdsNeedsOperatorCheck), MB_OK | MB_ICONERROR);
        return PrintOutcome::Failed;
    }
    engine->SetBandBudgetBytes(options.bandBudgetBytes);
    FixedPrintJobPrompt prompt(options);
    return engine->Print(layout, layout.m_checkBar, prompt);
}

}  // namespace orv
