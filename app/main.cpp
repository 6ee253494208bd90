// orvane: builds the program's objects in order, fills the command registry,
// runs start-up and the event loop, and shuts down in reverse order.

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/CommandLineHelp.h"
#include "app/FetchRepeat.h"
#include "app/FrameTwain.h"
#include "app/GuiApplication.h"
#include "app/MainFrame.h"
#include "app/QuitOnSignal.h"
#include "app/ShellDialogs.h"
#include "app/TumbexView.h"
#include "color/ColorManager.h"
#include "color/ui/ColorSetDlg.h"
#include "color/ui/ColorUi.h"
#include "colorcard/InkColour.h"
#include "colorcard/ui/ColorBlockParamDlg.h"
#include "colorcard/ui/ColorCardUi.h"
#include "colorcard/ui/LayoutColorDialogs.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"
#include "cutpiece/ui/CutPieceCamera.h"
#include "cutpiece/ui/CutPieceDlg.h"
#include "halftone/ErrorDiffusion.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "imageio/ImageFile.h"
#include "imageio/XjsCardArea.h"
#include "imageio/postscript/PsImport.h"
#include "imageio/ui/BrowseDlg.h"
#include "imageio/ui/PsImportDialogs.h"
#include "layout/TempBlockFiles.h"
#include "layout/ui/LayoutDialogCommands.h"
#include "layout/ui/LayoutDialogs.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceView.h"
#include "measure/ui/MeasureUi.h"
#include "platform/Context.h"
#include "platform/CrashReporter.h"
#include "platform/InterfaceLanguage.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/Strings.h"
#include "printengine/ColorBlockCard.h"
#include "printengine/PieceJob.h"
#include "printengine/PrintEndNotice.h"
#include "printengine/PrintJobFile.h"
#include "printengine/PrintMarkServices.h"
#include "printengine/ui/PrintJobDlg.h"
#include "printengine/ui/RipFileInfoDlg.h"
#include "printengine/ui/RipFilePrintDlg.h"
#include "printengine/ui/SizeDialogs.h"
#include "printers/PrintQueue.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterFactory.h"
#include "printers/ui/PrinterUi.h"
#include "proddb/ProduceDB.h"
#include "proddb/ui/ProduceDbDlgs.h"
#include "widgets/AppStrings.h"
#include "widgets/BrowseHook.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/CompressRatioDlg.h"
#include "widgets/DialogCommands.h"
#include "widgets/Dialogs.h"
#include "widgets/DocView.h"
#include "widgets/FilmCatalogDlg.h"
#include "widgets/QtMessageSink.h"
#include "widgets/QtPrinterPrompts.h"
#include "widgets/StatusProgress.h"
#include "widgets/StringTableTranslator.h"

namespace {

// The objects the program keeps for its whole run, built in this order and
// destroyed in reverse: the application object (its heartbeat joins in its
// destructor, before the memory manager goes), its ink definitions, the
// memory manager and the image toolkit. The ink definitions are shared with
// the print engine and the production database while the program runs.
struct ProgramObjects {
    CTumbexApp theApp;
    std::shared_ptr<CInkDefine> inkDefine = std::make_shared<CInkDefine>();
    CMemoryManager memoryManager;
    orv::ScopedMemoryManager installMemory{memoryManager};
    CImageToolkit imageToolkit;
    orv::ScopedImageToolkit installToolkit{imageToolkit};
};

// The shell's own reading of the command line decides: its flags are
// compared without case ("/PT" as "/pt").
bool WantsPrint(int argc, char** argv) {
    CCommandLineInfo info;
    info.Parse(std::vector<std::string>(argv + 1, argv + argc));
    return info.m_nShellCommand == CCommandLineInfo::FilePrint ||
           info.m_nShellCommand == CCommandLineInfo::FilePrintTo;
}

// The crash report of this program: "<program folder>/<program>.DBG".
std::string CrashReportPath() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        program = "orvane";
    }
    return (orv::ProgramFolder() / orv::CrashReportName(program.filename().string())).string();
}

// What the user is told after a crash: the program closes, and where the
// report went (to send it on).
std::string CrashMessageText() {
    return LoadString(IDS_ILLEGAL_OPERATION) + "\n" +
           FormatId(IDS_CRASH_REPORT_AT, CrashReportPath().c_str());
}

// The program started by a crash to tell the user: a message box when there
// is a screen to show it on.
int ShowCrashMessage(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        return 0;
    }
    QApplication qapp(argc, argv);
    SetLanguage(EnvironmentLanguage());
    InstallStringTableTranslator();
    CQtMessageSink().Show(CrashMessageText(), LoadString(128), MB_OK | MB_ICONERROR);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = AnswerHelpOrVersion(argc, argv, std::cout)) {
        return *answered;
    }
    if (argc == 2 && std::string(argv[1]) == orv::kCrashMessageArgument) {
        return ShowCrashMessage(argc, argv);
    }
    // Without a program folder of the user's own nothing can start: the
    // settings and plug-ins would come from wherever another user put them.
    if (!orv::ProgramFolderProblem().empty()) {
        SetLanguage(EnvironmentLanguage());
        const std::string refused = orv::ProgramFolderProblemText();
        std::cerr << refused << "\n";
        if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
            QApplication qapp(argc, argv);
            CQtMessageSink().Show(refused, LoadString(128), MB_OK | MB_ICONERROR);
        }
        return 1;
    }
    // Armed before anything else can fault.
    orv::InstallCrashReporter({CrashReportPath(), CrashMessageText()});
    // A print from the command line needs no window: without a display it
    // runs on the offscreen platform.
    if (WantsPrint(argc, argv) && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    CGuiApplication qapp(argc, argv);
    SetLanguage(EnvironmentLanguage());
    InstallStringTableTranslator();
    orv::SetCrashMessage(CrashMessageText());

    ProgramObjects objects;
    // Layer images load through the codec.
    orv::RegisterImageFileCodec();
    CTumbexApp& app = objects.theApp;

    // Without a screen to show boxes on, messages go to the log.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    CQtMessageSink sink;
    CQtPrinterPrompts prompts;
    if (!headless) {
        SetMessageSink(&sink);
        SetPrinterPrompts(&prompts);
    }

    std::unique_ptr<CMainFrame> frame;
    CRipFilePrintBar* ripBar = nullptr;
    CCommandRegistry registry;
    FillMenuTable(registry);
    // Dialogs run the owned commands registered below through it.
    const CDialogRegistryScope dialogRegistry(&registry);
    const auto parent = [&frame]() -> QWidget* { return frame.get(); };
    RegisterAppCommands(registry, app, parent);
    RegisterPrintEngineUi(registry, parent);
    RegisterRipPrintUi(registry, parent, [] { return std::make_unique<CInkCalibration>(); });
    registry.SetOwnedCommand<RipPrinterSetCommand>(ID_OWNED_RIP_PRINTER_SET, [](QWidget* owner) {
        return RunPrinterSetDialog(owner) == IDOK;
    });
    // GetPiece finds the garment piece on the table with the cut-piece dialog.
    registry.SetOwnedCommand<RipGetPieceCommand>(
        ID_OWNED_RIP_GET_PIECE, [](QWidget*, orv::CRipPrintController& controller) {
            orv::RunGetPiece(
                controller,
                [](orv::cutpiece::CutPieceHandOver& handOver) {
                    orv::cutpiece::RunCutPieceDialog(handOver);
                },
                []() -> std::unique_ptr<orv::cutpiece::ICutPieceCamera> {
                    return std::make_unique<orv::CCutPieceCamera>(
                        orv::CreateCameraSdk(orv::Context::Default()));
                });
        });
    // A window's Print asks the Print Job dialog; without a screen the
    // command line's answers stand.
    CPrintJobPrompt printJobPrompt(parent);
    registry.SetOwnedCommand<int(QWidget*, CAdoConnection*)>(
        ID_OWNED_STOP_REASON, [](QWidget* owner, CAdoConnection* connection) {
            if (connection == nullptr) {
                return -1;
            }
            CStopReasonDlg dlg(*connection, owner);
            return dlg.exec() == QDialog::Accepted ? dlg.m_nStopReasonID : -1;
        });
    struct PrintJobPromptSlot {
        ~PrintJobPromptSlot() { orv::Context::Default().SetPrintJobPrompt(nullptr); }
    } printJobPromptSlot;
    if (!headless) {
        orv::Context::Default().SetPrintJobPrompt(&printJobPrompt);
    }
    RegisterLayerDocTemplate(app);
    RegisterLayerCommands(registry);
    RegisterFetchRepeatCommand(registry, parent);
    RegisterLayoutDocTemplate(app);
    RegisterLayoutCommands(registry, app, parent);
    // Position, Output Size, Information, Duplicate, Image Margin, Image metric.
    InstallLayoutDialogs(registry, parent);
    // The layout's Repeat and Check Bar Set open the dialogs of the print
    // side and the printer set-up; the values cross in the layout's units.
    registry.SetOwnedCommand<LayoutRepeatCommand>(
        ID_OWNED_LAYOUT_REPEAT,
        [](QWidget*, const RepeatDialogValues& now) -> std::optional<RepeatDialogValues> {
            orv::RepeatDialogValues v;
            v.denominator = now.nDenominator;
            v.numerator = now.nNumerator;
            v.countDown = now.dVerticalCount;
            v.countAcross = now.dHorizontalCount;
            v.sizeDown = now.dHeight;
            v.sizeAcross = now.dWidth;
            v.vertical = now.bVertical;
            v.largestWidth = now.dUsableWidth;
            v.tileHeight = now.dTileHeight;
            v.tileWidth = now.dTileWidth;
            if (!RunRepeatDialog(v)) {
                return std::nullopt;
            }
            RepeatDialogValues chosen = now;
            chosen.nDenominator = v.denominator;
            chosen.nNumerator = v.numerator;
            chosen.dVerticalCount = v.countDown;
            chosen.dHorizontalCount = v.countAcross;
            chosen.dHeight = v.sizeDown;
            chosen.dWidth = v.sizeAcross;
            chosen.bVertical = v.vertical;
            return chosen;
        });
    // Color Combine, Print Color Sample and sample measurement.
    InstallLayoutColorDialogs(registry, parent);
    registry.SetOwnedCommand<LayoutCheckBarCommand>(
        ID_OWNED_LAYOUT_CHECK_BAR,
        [parent](QWidget* owner, const CheckBarValues& now) -> std::optional<CheckBarValues> {
            CheckBarValues v = now;
            if (RunCheckBarSetDialog(v, owner != nullptr ? owner : parent()) != IDOK) {
                return std::nullopt;
            }
            return v;
        });
    // Print marks read the clock, the unit, the printer's resolution (without
    // taking the printer) and the ink names and initials as orvane-print
    // does; none is rendered again while a print holds the printer. Block
    // files of ended runs are removed.
    orv::InstallPrintMarkServices();
    DeleteTempFiles();
    RegisterColorUi(registry, parent);
    // Card pages and the codec's direct-ink pages show recipes in the colour
    // engine's colours; Import ColorCard places its pages in the active layout.
    orv::InstallInkValuesToRgb();
    registry.SetOwnedCommand<ActiveLayoutCommand>(
        ID_OWNED_ACTIVE_LAYOUT, [](QWidget*) -> CLayoutModel* {
            return g_activeLayoutView != nullptr ? &g_activeLayoutView->Model() : nullptr;
        });
    registry.SetOwnedCommand<LayoutChangedCommand>(ID_OWNED_LAYOUT_CHANGED, [](QWidget*) {
        if (g_activeLayoutView != nullptr) {
            g_activeLayoutView->Invalidate();
        }
    });
    RegisterColorCardUi(registry, parent);
    RegisterProduceDbUi(registry);
    // The instrument dialogs, their prompter and the colour picker's link.
    registry.SetOwnedCommand<void(QWidget*)>(
        ID_OWNED_BLOCK_PARAMETER, [](QWidget* owner) { RunColorBlockParamDialog(owner); });
    orv::RegisterMeasureUi(registry, parent);
    struct MeasureUiSlot {
        CCommandRegistry& registry;
        ~MeasureUiSlot() { orv::UnregisterMeasureUi(registry); }
    } measureUiSlot{registry};
    registry.SetOwnedCommand<void(QWidget*)>(ID_OWNED_CLEAR_ALL_TOOLS, [&frame](QWidget*) {
        if (frame) {
            frame->ExecuteCommand(ID_CLEAR_ALL_TOOLS);
        }
    });
    registry.SetOwnedCommand<void(QWidget*)>(ID_OWNED_COLOR_SET,
                                             [](QWidget* owner) { RunColorSetDialog(owner); });
    // The channel set-up's test bar prints through the current printer's card base.
    registry.SetOwnedCommand<void(QWidget*)>(ID_OWNED_PRINT_TEST_BAR,
                                             [](QWidget*) { CColorBlockCard().PrintTestBar(); });
    RegisterPrinterUi(registry, parent);

    // Clear Print Jobs empties the user's own CUPS queues; JPEG saves ask
    // for their quality with the compression dialog.
    const std::unique_ptr<orv::IPrintQueue> printQueue = orv::MakeCupsPrintQueue();
    CTumbexView::SetPrintQueue(printQueue.get());
    CCompressRatioPrompt jpegPrompt;
    orv::SetDefaultJpegPrompt(&jpegPrompt);
    RegisterScannerCommands(registry, app, parent);
    RegisterFilmCatalog(registry, parent);
    // The PostScript import's dialogs and the file dialog's Browse.
    CQtPsImportPrompt psPrompt(parent);
    orv::ps::SetPsImportPrompt(&psPrompt);
    SetBrowseRunner(&RunBrowseDlg);

    CAppEventFilter filter;
    filter.m_activeView = [&frame]() -> const QWidget* {
        return frame ? static_cast<const QWidget*>(frame->ActiveView()) : nullptr;
    };
    filter.m_zoomComboHook = LayoutZoomComboHook;
    qapp.installEventFilter(&filter);

    StartupServices services;
    services.enableSplash = [](bool on) { CSplashWnd::EnableSplashScreen(on); };
    services.loadInkDefine = [&] {
        CInkDefine& inks = *objects.inkDefine;
        const int loaded = inks.Load();
        if (loaded) {
            // The print engine and the database's Ink table read them.
            SetProcessInkDefine(objects.inkDefine);
        }
        // Colour-card pages show their recipes in the inks' display colours.
        std::vector<orv::InkDisplayColour> colours;
        const InkDefineRow* rows = inks.GetListedRows();
        for (int i = 0; i < inks.GetListedCount(); ++i) {
            colours.push_back({rows[i].inkId, rows[i].labL, rows[i].labA, rows[i].labB});
        }
        orv::SetInkDisplayColours(std::move(colours));
        return loaded;
    };
    services.initMemoryManager = [&] { RunReported([&] { objects.memoryManager.Init(); }); };
    services.createMainFrame = [&] {
        frame = std::make_unique<CMainFrame>(registry, app);
        const bool made = frame->OnCreate([&] {
            CreateLayoutFrameWindows(*frame);
            // The RIP File Print bar lives with the window; after a printer
            // set-up it reads the printer again.
            ripBar =
                CreateRipFilePrintBar(*frame, [] { return std::make_unique<CInkCalibration>(); });
        });
        if (!made) {
            return false;
        }
        SetProgressFactory(&frame->ProgressFactory());
        for (const auto& t : app.Templates()) {
            t->SetFrameHost([&frame](CChildFrame* child) { frame->AddChildFrame(child); });
        }
        return true;
    };
    services.showMainWindow = [&] { frame->ShowAtStart(); };
    services.installTerminateHandler = [] {
        orv::SetUserInterfaceTerminateHandler(&FatalErrorHandler);
    };
    services.resetRandomTables = [] { CErrorDiffusion::ResetSharedTables(); };
    services.loadColorSettings = [] { g_colorManager.LoadSettings(); };
    services.produceManageOn = [] { return CProduceDB().IsProduceManageOn(); };
    services.printerExists = [](const std::string& name) { return IsKnownPrinterName(name); };
    services.screenWidth = [] {
        const QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->availableGeometry().width() : 1280;
    };
    services.printJobFile = [](const std::string& path, const std::string& printer,
                               std::ostream& out, std::ostream& err) {
        orv::PrintJobFileOptions options;
        options.printer = printer;
        orv::PrintEnd end;
        end.job = path;
        options.printerName = &end.printer;
        options.destination = &end.destination;
        end.outcome = orv::PrintJobFile(orv::Context::Default(), path, options);
        // As orvane-print does: where the job went, or that it did not print.
        for (const std::string& line : orv::PrintEndLines(end)) {
            (end.outcome == PrintOutcome::Completed ? out : err) << line << std::endl;
        }
        return end.outcome == PrintOutcome::Completed;
    };

    // A session that ends, a terminal that closes or Ctrl+C closes the main
    // window as the user would, once a running print has stopped; a print
    // from the command line keeping its boxes up ends.
    QEventLoop* keepingBoxesUp = nullptr;
    bool endedBySignal = false;
    CQuitOnSignal quitOnSignal(
        [&frame, &keepingBoxesUp, &endedBySignal] {
            if (keepingBoxesUp != nullptr) {
                keepingBoxesUp->quit();
            } else if (frame && frame->close()) {
                // Boxes the window left up do not keep the program.
                endedBySignal = true;
                QApplication::quit();
            }
        },
        [] { return g_printerBusy.load() != 0 || orv::IndicatorLive(); });
    // A launch waiting for the running instance's answer gives up on the
    // same signals.
    services.stopDescriptor = [&quitOnSignal] { return quitOnSignal.StopDescriptor(); };

    std::vector<std::string> args(argv + 1, argv + argc);
    int rc = 0;
    if (app.InitInstance(args, services)) {
        rc = quitOnSignal.RunOutermost([] { return QApplication::exec(); });
    } else {
        rc = app.ExitCode();
    }
    // Nothing new begins while the program ends: no printer is made again.
    orv::SetProgramEnding(true);
    UnregisterProduceDbUi(registry);
    UnregisterColorUi(registry);
    // The bar's threads end while the window is whole.
    if (ripBar != nullptr) {
        ripBar->StopThreads();
    }
    frame.reset();
    orv::SetDefaultJpegPrompt(nullptr);
    CTumbexView::SetPrintQueue(nullptr);
    app.ExitInstance();
    RemoveTempBlockFolder();
    orv::ps::SetPsImportPrompt(nullptr);
    SetBrowseRunner({});
    SetProgressFactory(nullptr);
    // What the program still has to say (why a print from the command line
    // did not print, which its terminal was told too; why start-up failed)
    // stays for an operator who started it without a terminal: it ends once
    // the boxes are closed, or when a stop signal comes. A window a stop
    // signal closed ends at once.
    if (!endedBySignal && sink.BoxesUp()) {
        QEventLoop boxesUp;
        QObject::connect(&sink, &CQtMessageSink::boxesClosed, &boxesUp, &QEventLoop::quit);
        keepingBoxesUp = &boxesUp;
        quitOnSignal.RunOutermost([&boxesUp] { return boxesUp.exec(); });
        keepingBoxesUp = nullptr;
    }
    SetMessageSink(nullptr);
    SetPrinterPrompts(nullptr);
    SetProcessInkDefine(nullptr);
    return rc;
}
