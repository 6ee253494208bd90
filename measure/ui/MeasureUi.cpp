/*
 * Connects menu commands to modal measuring dialogs and owns the two objects that the measuring
 * code reaches through global pointers. Registration creates the prompter and the link, publishes
 * them and then sets the handlers; unregistration withdraws each pointer before deleting its
 * object. The dialogs live on the stack of their handler, so what they capture by reference lasts
 * until exec returns.
 */
#include "measure/ui/MeasureUi.h"

#include <QApplication>
#include <memory>

#include "core/ops/ImageToolkit.h"
#include "measure/EyeOneLink.h"
#include "measure/ui/ColorMeterSetupDlg.h"
#include "measure/ui/ColorPercentDlg.h"
#include "measure/ui/InkParamMeasureDlg.h"
#include "measure/ui/MeasureColorDlg.h"
#include "measure/ui/QtInstrumentPrompter.h"
#include "platform/Context.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"

namespace orv {

namespace {

constexpr unsigned ID_MEASURE_COLOR = 20041;
constexpr unsigned ID_COLORMETER_SETUP = 20043;
constexpr unsigned ID_COLOR_PERCENT = 32932;

// Holds the ownership; SetInstrumentPrompter and SetEyeOneLink are given plain pointers to these
// objects.
struct MeasureUiState {
    std::unique_ptr<CQtInstrumentPrompter> prompter;
    std::unique_ptr<CEyeOneLink> link;
};

MeasureUiState& State() {
    static MeasureUiState state;
    return state;
}

}  // namespace

void OpenMeasureColor(QWidget* parent, const std::function<void(QWidget*)>& blockParameter) {
    Context& ctx = Context::Default();
    CMeasureColorDlg dlg(
        ctx,
        [&ctx](CardTables& tables, double paperDensity) {
            // Looked up when the runner is called, not when the dialog is built, so the new dialog
            // is placed over whichever modal window is then open.
            QWidget* owner = QApplication::activeModalWidget();
            // Empty name and port: the profile names the instrument.
            return RunInkParamMeasureDialog(
                tables, paperDensity,
                [&ctx, owner] { return CreateColorMeterFromGui("", "", ctx, owner); }, owner);
        },
        blockParameter, nullptr, parent);
    dlg.exec();
}

void RegisterMeasureUi(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    MeasureUiState& state = State();
    state.prompter = std::make_unique<CQtInstrumentPrompter>();
    SetInstrumentPrompter(state.prompter.get());
    state.link = std::make_unique<CEyeOneLink>(Context::Default());
    SetEyeOneLink(state.link.get());
    // The parent is a function that is called when the command runs, so the window need not be
    // known at registration.
    SetDialogCommand(registry, ID_COLORMETER_SETUP, [parent] {
        Context& ctx = Context::Default();
        QWidget* owner = parent();
        CColorMeterSetupDlg dlg(
            ctx,
            [&ctx, owner](const std::string& name, const std::string& port) {
                return CreateColorMeterFromGui(name, port, ctx, owner);
            },
            owner);
        dlg.exec();
    });
    // The registry is captured by reference and must outlive this handler. The block command is
    // looked up at each use, so it may be registered later than this one.
    SetDialogCommand(registry, ID_MEASURE_COLOR, [parent, &registry] {
        OpenMeasureColor(parent(), [&registry](QWidget* owner) {
            if (const auto* block =
                    registry.FindOwnedCommand<void(QWidget*)>(ID_OWNED_BLOCK_PARAMETER)) {
                (*block)(owner);
            }
        });
    });
    registry.SetHandler(ID_COLOR_PERCENT, CmdLevel::MainFrame, [parent] {
        CColorPercentDlg dlg(ImageToolkit().GetActiveImage(), parent());
        dlg.exec();
    });
}

void UnregisterMeasureUi(CCommandRegistry& registry) {
    registry.RemoveHandler(ID_MEASURE_COLOR);
    registry.RemoveHandler(ID_COLORMETER_SETUP);
    MeasureUiState& state = State();
    // The global pointer is cleared before the object goes, so that it never refers to a deleted
    // link; the prompter below follows the same order.
    SetEyeOneLink(nullptr);
    state.link.reset();
    SetInstrumentPrompter(nullptr);
    state.prompter.reset();
}

}  // namespace orv
