#include "measure/ui/MeasureUi.h"

#include <memory>

#include "app/TumbexView.h"
#include "measure/EyeOneLink.h"
#include "measure/ui/ColorMeterSetupDlg.h"
#include "measure/ui/QtInstrumentPrompter.h"
#include "platform/Context.h"

namespace orv {

namespace {

constexpr unsigned ID_COLORMETER_SETUP = 20043;

struct MeasureUiState {
    std::unique_ptr<CQtInstrumentPrompter> prompter;
    std::unique_ptr<CEyeOneLink> link;
};

MeasureUiState& State() {
    static MeasureUiState state;
    return state;
}

}  // namespace

void RegisterMeasureUi(std::function<QWidget*()> parent) {
    MeasureUiState& state = State();
    state.prompter = std::make_unique<CQtInstrumentPrompter>();
    SetInstrumentPrompter(state.prompter.get());
    state.link = std::make_unique<CEyeOneLink>(Context::Default());
    SetEyeOneLink(state.link.get());
    CTumbexView::SetViewDialog(ID_COLORMETER_SETUP, [parent] {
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
}

void UnregisterMeasureUi() {
    CTumbexView::SetViewDialog(ID_COLORMETER_SETUP, {});
    MeasureUiState& state = State();
    SetEyeOneLink(nullptr);
    state.link.reset();
    SetInstrumentPrompter(nullptr);
    state.prompter.reset();
}

}  // namespace orv
