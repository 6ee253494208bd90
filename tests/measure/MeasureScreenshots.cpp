// Saves pictures of the measuring dialogs for the developer to look at
// (scripts/screenshots), with the simulated instrument connected.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <cstdio>

#include "core/tiles/TiledImage.h"
#include "measure/ui/ColorMeterSetupDlg.h"
#include "measure/ui/ColorPercentDlg.h"
#include "measure/ui/InkParamMeasureDlg.h"
#include "measure/ui/MeasureColorDlg.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/EyeOneSim.h"
#include "support/ScriptedInstrumentPrompter.h"
#include "widgets/QtPrinterPrompts.h"
#include "widgets/StringTableTranslator.h"

namespace {

// The widget is shown and its events processed before the grab, so that layout and state are
// settled. A failed save is only printed; it doesn't stop the run or change the exit code.
void Save(QWidget& widget, const QString& folder, const char* name) {
    widget.show();
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
}

// The program's context set to print on a four-channel recording printer,
// as Measure Color needs one.
orv::Context& WithFourChannelRecordingPrinter() {
    // This is the shared default context, not a local one. Each call gives it a new profile, so
    // nothing saved by an earlier dialog carries over.
    orv::Context& app = orv::Context::Default();
    auto profile = std::make_shared<CProfile>();
    profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
    profile->WriteProfileInt(CRecordingPrinter::kName, "Channels", 4);
    profile->WriteProfileInt(CRecordingPrinter::kName, "TextColorInkNo", 3);
    app.SetProfile(profile);
    app.SetProgramFolder(QDir::tempPath().toStdString());
    return app;
}

}  // namespace

// Each block below builds one dialog, saves its picture and closes it before the next begins. The
// target folder is the first argument, or build/screenshots.
int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(folder);
    // Like the simulated table installed next, this stays in place for all the blocks, so that a
    // message is answered by the script and no box waits for a user.
    orv::test::ScriptedInstrumentPrompter prompter;
    orv::InstallEyeOneTable(orv::test::EyeOneSimTable());
    orv::Context ctx;
    ctx.SetProfile(std::make_shared<CProfile>());
    // No instrument name is written, so the dialog falls back to Eye_One and reads the port from
    // that section.
    ctx.Profile()->WriteProfileString("Eye_One", "ColorMeterPort", "USB");
    {
        orv::CColorMeterSetupDlg dlg(ctx, [&ctx](const std::string& name, const std::string& port) {
            return orv::CreateColorMeterFromGui(name, port, ctx, nullptr);
        });
        Save(dlg, folder, "measure_colormeter_setup");
        // The click connects to the simulated instrument, so the second picture shows the same
        // dialog in its connected state.
        dlg.findChild<QPushButton*>("1488")->click();
        Save(dlg, folder, "measure_colormeter_setup_connected");
        // Leaves the dialog as Cancel does, while ctx, which its factory refers to, still exists.
        dlg.reject();
    }
    {
        // Measure Color on a four-channel recording printer.
        orv::Context& app = WithFourChannelRecordingPrinter();
        // Declared before the dialog, so the recording printer is there when the dialog is built
        // and goes only after it.
        ScopedRecordingPrinter recorder;
        orv::CMeasureColorDlg dlg(app, {}, {});
        Save(dlg, folder, "measure_color");
    }
    {
        orv::CardTables tables;
        // M falls from 0.9000 at 50 to 0.8500 at 100, a step that DensityCheckMarks would mark,
        // and K has no values yet. The picture thus covers rising, falling and unmeasured patches.
        tables.rows = {{"Paper", "", "  0.0700", "  95.00", "   0.50", "  -1.20"},
                       {"C  50.00", "", "  0.8000", "  60.000", "-20.000", "-30.000"},
                       {"C 100.00", "", "  1.2000", "  50.000", "-30.000", "-45.000"},
                       {"M  50.00", "", "  0.9000", "  55.000", " 50.000", "  0.000"},
                       {"M 100.00", "", "  0.8500", "  45.000", " 70.000", "  0.000"},
                       {"K 100.00", "", "", "", "", ""}};
        tables.inks = {{"C", 1.0, 0, 0}, {"M", 1.0, 0, 0}, {"K", 1.0, 0, 0}};
        // 0.07 is the paper density and agrees with the Paper row above.
        orv::CInkParamMeasureDlg dlg(tables, 0.07, {});
        dlg.findChild<QPushButton*>("1694")->click();
        Save(dlg, folder, "measure_ink_parameter");
    }
    {
        // Measure Color, its Ink Parameter Measure and its colour data file
        // dialog in Simplified Chinese.
        SetLanguage(Language::SimplifiedChinese);
        // The language and the translator are set before any dialog of this block is built, so
        // that texts set during construction are already in Chinese.
        InstallStringTableTranslator();
        orv::Context& app = WithFourChannelRecordingPrinter();
        ScopedRecordingPrinter recorder;
        orv::CMeasureColorDlg dlg(app, {}, {});
        Save(dlg, folder, "measure_color_zh_CN");
        orv::CardTables tables;
        tables.rows = {{"Paper", "", "  0.0700", "  95.00", "   0.50", "  -1.20"},
                       {"C  50.00", "", "  0.8000", "  60.000", "-20.000", "-30.000"},
                       {"C 100.00", "", "  1.2000", "  50.000", "-30.000", "-45.000"}};
        tables.inks = {{"C", 1.0, 0, 0}};
        orv::CInkParamMeasureDlg ink(tables, 0.07, {});
        Save(ink, folder, "measure_ink_parameter_zh_CN");
        // The dialog is a child of dlg but declared after it, so it is destroyed first and isn't
        // deleted a second time by its parent.
        QFileDialog files(&dlg);
        // A native file dialog isn't drawn by Qt, so grab() couldn't picture it.
        files.setOption(QFileDialog::DontUseNativeDialog, true);
        // The filter string holds pairs of description and pattern separated by bars and ends with
        // two bars; NameFilters turns it into the list Qt expects.
        files.setNameFilters(
            CQtPrinterPrompts::NameFilters("Color Data(*.clr)|*.clr|All Files(*.*)|*.*||"));
        files.resize(700, 420);
        Save(files, folder, "measure_color_load_file_zh_CN");
        // The language is global, so it is set back for the dialog that follows.
        SetLanguage(Language::English);
    }
    {
        CTiledImage image;
        image.CreateFilled(200, 100, 8, 3);
        image.FillRect(0, 0, 50, 100, 10);
        // One pixel of 200 x 100 = 20000 is 0.005 %, just at the bound below which a colour gets
        // no line. It overwrites a pixel of the left quarter filled before.
        image.FillRect(0, 0, 1, 1, 200);
        // Range kind 1 lists each colour value on its own line, where kind 2 would give a single
        // sum.
        image.m_colorRanges.m_nRangeKind = 1;
        orv::CColorPercentDlg dlg(&image);
        Save(dlg, folder, "measure_color_percent");
    }
    // Done after the last block, when no dialog is left that could still use the simulated
    // instrument.
    orv::InstallEyeOneTable(nullptr);
    return 0;
}
