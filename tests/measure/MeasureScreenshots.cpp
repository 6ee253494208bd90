// Saves pictures of the measuring dialogs for the developer to look at
// (scripts/screenshots), with the simulated instrument connected.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <cstdio>

#include "measure/ui/ColorMeterSetupDlg.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "support/EyeOneSim.h"
#include "support/ScriptedInstrumentPrompter.h"

namespace {

void Save(QWidget& widget, const QString& folder, const char* name) {
    widget.show();
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(folder);
    orv::test::ScriptedInstrumentPrompter prompter;
    orv::InstallEyeOneTable(orv::test::EyeOneSimTable());
    orv::Context ctx;
    ctx.SetProfile(std::make_shared<CProfile>());
    ctx.Profile()->WriteProfileString("Eye_One", "ColorMeterPort", "USB");
    {
        orv::CColorMeterSetupDlg dlg(ctx, [&ctx](const std::string& name, const std::string& port) {
            return orv::CreateColorMeterFromGui(name, port, ctx, nullptr);
        });
        Save(dlg, folder, "measure_colormeter_setup");
        dlg.findChild<QPushButton*>("1488")->click();
        Save(dlg, folder, "measure_colormeter_setup_connected");
        dlg.reject();
    }
    orv::InstallEyeOneTable(nullptr);
    return 0;
}
