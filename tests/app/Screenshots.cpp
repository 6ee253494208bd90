// Saves pictures of the main frame with a document window and of each dialog
// to a folder, for the developer to look at (scripts/screenshots).

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/ShellDialogs.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ui/BrowseDlg.h"
#include "imageio/ui/PsImportDialogs.h"
#include "printengine/RipTestSupport.h"
#include "printengine/ui/RipFileInfoDlg.h"
#include "support/SaneTestConfig.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/Dialogs.h"
#include "widgets/DocView.h"
#include "widgets/FilmCatalogDlg.h"
#include "widgets/ScanDialogs.h"
#include "widgets/StatusProgress.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>

#include "app/FetchRepeat.h"
#include "app/LayerDlg.h"
#include "core/ops/ImageToolkit.h"
#include "imageio/ImageFile.h"
#include "widgets/CompressRatioDlg.h"
#include "widgets/CurveCtrl.h"
#include "widgets/ListCtrlEx.h"
#include "widgets/MyFileDialog.h"
#include "widgets/PreviewWnd.h"
#include "widgets/StatusColorPart.h"

// tests/cutpiece/CutPieceScreens.cpp
bool SaveCutPieceScreens(const std::function<bool(QWidget&, const char*)>& save);
// tests/printers/ui/PrinterScreens.cpp
bool SavePrinterScreens(const std::function<bool(QWidget&, const char*)>& save);

namespace {

// A picture for the layer view: colour bars over a grey ramp.
std::unique_ptr<CTiledImage> SamplePicture() {
    // The picture is 480 by 320 at 24 bits. Above row 200, x * 4 / 480 splits a row into four bars
    // of 120 pixels: x 119 gives bar 0 and x 120 gives bar 1. From row 200 down, x * 255 / 479
    // runs from 0 at the left edge to exactly 255 at x 479.
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(480, 320, 24, RGB(255, 255, 255));
    const COLORREF bars[] = {RGB(0, 255, 255), RGB(255, 0, 255), RGB(255, 255, 0), RGB(0, 0, 0)};
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 480; ++x) {
            const int v = x * 255 / 479;
            image->SetPixel(x, y, y < 200 ? bars[x * 4 / 480] : RGB(v, v, v));
        }
    }
    return image;
}

// Shows the widget without entering a dialog loop, so no user has to close it, then grabs it into
// folder/name.png. adjustSize comes after show and fits the widget to its size hint where it has
// one, so a size the caller set beforehand can be replaced. The result is false when the picture
// could not be written, for instance into a folder that does not exist.
bool Save(QWidget& w, const QString& folder, const char* name) {
    w.show();
    w.adjustSize();
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
    return ok;
}

}  // namespace

// Builds the application much as a normal start would, opens one sample document, then pictures
// the frame and the dialogs one after another. The first argument names the output folder, and the
// exit code is 0 when ok stayed true to the end.
int main(int argc, char** argv) {
    // Qt needs the application object before the first widget or pixmap is made, so this stays the
    // first statement.
    QApplication qapp(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(folder);
    // A newly made profile is installed before the application object, the frame and the dialogs
    // exist, so it is already in place for whichever of them reads settings.
    SetAppProfile(std::make_shared<CProfile>());

    CTumbexApp app(false);
    CCommandRegistry registry;
    FillMenuTable(registry);
    std::unique_ptr<CMainFrame> frame;
    // The frame's constructor takes the registry, while the commands need the frame. The callbacks
    // therefore capture the empty pointer by reference and read it only when called, which means
    // no command that needs the frame may run before the frame is made below. Being declared after
    // app and registry, the frame is also destroyed before them.
    RegisterAppCommands(registry, app, [&] { return frame.get(); });
    RegisterPrintEngineUi(registry, [&] { return frame.get(); });
    g_theApp = &app;
    RegisterLayerDocTemplate(app);
    RegisterLayerCommands(registry);
    RegisterFetchRepeatCommand(registry, [&] { return frame.get(); });
    frame = std::make_unique<CMainFrame>(registry, app);
    frame->OnCreate();
    // The template passes its child frames to this callback, which places them in the main frame.
    // It has to be set before OpenDocumentFile, or the first document's window would have no host.
    app.Templates().front()->SetFrameHost([&](CChildFrame* c) { frame->AddChildFrame(c); });
    frame->resize(1280, 800);
    frame->show();
    // The picture travels as a raw pointer: release gives up ownership and main never deletes it.
    // It is put in place before OpenDocumentFile, which is called with an empty path and so has no
    // file to load a picture from.
    app.m_pPendingImage = SamplePicture().release();
    CDocument* doc = app.Templates().front()->OpenDocumentFile({});
    doc->SetTitle("Sample");
    frame->LayersDock()->show();
    frame->UpdateToolbarsAndPanes();
    frame->SetMessageText("Ready");
    QApplication::processEvents();
    // Results are gathered with &=, which does not short-circuit: one picture that fails leaves ok
    // false for good, yet the later ones are still taken.
    bool ok = true;
    {
        const QString path = folder + "/frame.png";
        ok &= frame->grab().save(path);
        std::printf("saved %s\n", path.toUtf8().constData());
    }
    {
        // The progress object lives until the end of this block, so the frame is grabbed while it
        // still exists, and it is gone before the next picture.
        CStatusProgress progress(frame->statusBar(), 100, "Rotate 90 degree clockwise");
        g_bHeartbeat = 1;
        progress.Step(42);
        const QString path = folder + "/progress.png";
        ok &= frame->grab().save(path);
        std::printf("saved %s\n", path.toUtf8().constData());
    }
    {
        // Where a print went, in a window 1066 pixels wide.
        frame->resize(1066, 700);
        frame->SetMessageText(
            "RIP file: /home/operator/prints/2024/october/banner.rip   Printed on RARAvododa: "
            "/home/operator/.local/share/orvane/plugins/VEDEzozerAvu-output");
        // The resize and the new message reach the layout through events, so these are processed
        // before the grab.
        QApplication::processEvents();
        const QString path = folder + "/frame_end_line.png";
        ok &= frame->grab().save(path);
        std::printf("saved %s\n", path.toUtf8().constData());
        // Puts back the earlier size and text, so that the narrow window does not carry over into
        // the pictures that follow.
        frame->resize(1280, 800);
        frame->SetMessageText("Ready");
    }
    for (QAction* top : frame->menuBar()->actions()) {
        if (top->menu() != nullptr && top->text() == "&View") {
            // Handlers that fill or refresh the menu on this signal run here. popup emits
            // aboutToShow again by itself, so they have to bear running twice in a row.
            emit top->menu()->aboutToShow();
            // actionGeometry is relative to the menu bar. Adding the bar's own position makes the
            // point relative to the frame, and mapToGlobal turns it into the screen position that
            // popup expects. Unlike exec, popup returns at once, so the code goes on to take the
            // picture.
            top->menu()->popup(frame->mapToGlobal(
                frame->menuBar()->actionGeometry(top).bottomLeft() + frame->menuBar()->pos()));
            QApplication::processEvents();
            ok &= Save(*top->menu(), folder, "view_menu");
            top->menu()->hide();
        }
    }
    {
        // The dialog is a local with the frame as its Qt parent. The end of the block destroys it
        // and takes it off the parent's child list, so the frame never tries to delete an object
        // on the stack. The dialog blocks below follow the same pattern.
        CNewPictureDlg dlg(frame.get());
        ok &= Save(dlg, folder, "new_picture");
    }
    {
        GridSettings grid;
        CGridParamDlg dlg(
            grid, [] {}, frame.get());
        ok &= Save(dlg, folder, "grid_parameter");
    }
    {
        COverwriteDlg dlg(frame.get());
        dlg.SetFileName("/home/user/printers/model.ini");
        ok &= Save(dlg, folder, "overwrite");
    }
    {
        CMemorySetupDlg dlg(frame.get());
        dlg.m_nFreeMemory = 256;
        ok &= Save(dlg, folder, "memory_setup");
    }
    {
        CAboutDlg dlg(frame.get());
        ok &= Save(dlg, folder, "about");
    }
    {
        const auto rip = std::filesystem::temp_directory_path() / "orvane-screenshot.rip";
        std::vector<std::vector<orv::test::Bytes>> rows;
        unsigned state = 12345;
        auto next = [&state] {
            // A small generator with a fixed seed, so each run draws the same dots. Unsigned
            // overflow wraps by definition. From 12345 the first state is 2644521496; shifted
            // right by 16 that is 40352, whose low byte is 160.
            state = state * 214013 + 2531011;
            return static_cast<std::uint8_t>((state >> 16) & 0xFF);
        };
        for (int r = 0; r < 64; ++r) {
            orv::test::Bytes a(32), b(32);
            for (int i = 0; i < 32; ++i) {
                // A bit survives the AND only when it is set in both bytes, so the first ink
                // covers about a quarter of the dots. The order in which the two calls run is
                // unspecified, but AND gives the same byte either way.
                a[static_cast<std::size_t>(i)] = next() & next();
                // Bytes 0, 3, 6 and so on get their upper four bits forced on, the others stay as
                // drawn. That leaves the second ink clearly denser than the first, at somewhat
                // over half of its dots.
                b[static_cast<std::size_t>(i)] = next() | (i % 3 ? 0x00 : 0xF0);
            }
            rows.push_back({a, b});
        }
        // The header has to agree with the rows built above: 64 rows, two inks, and 256 dots per
        // row, which is 32 bytes of eight dots.
        orv::test::WriteRip(rip, orv::test::MakeHeader(64, 2, 256), rows);
        CRipFileInfoDlg dlg(frame.get());
        dlg.m_path->setText(QString::fromStdString(rip.string()));
        dlg.OnCount();
        ok &= Save(dlg, folder, "rip_file_info");
        std::filesystem::remove(rip);
    }
    // The layer editor: three layers in the panel, the colour under the
    // pointer in the status bar while Alt is held.
    auto* view = dynamic_cast<CTumbexView*>(frame->ActiveView());
    auto* layerDoc = dynamic_cast<CTumbexDoc*>(doc);
    if (view != nullptr && layerDoc != nullptr) {
        // The ink colour is set before the move, because second is empty once AddLayer has taken
        // the picture.
        auto second = SamplePicture();
        second->m_crInk = RGB(200, 30, 60);
        layerDoc->Model().AddLayer(std::move(second), false);
        auto third = std::make_unique<CTiledImage>();
        third->CreateFilled(480, 320, 8, RGB(255, 255, 255));
        layerDoc->Model().AddLayer(std::move(third), false);
        // Layers 0 and 1 are shown in the view. The third layer, index 2, is left out of this list
        // but still belongs to the document.
        view->m_visibleLayers = {0, 1};
        // The layers went straight into the model, so the panel's list is rebuilt before a row in
        // it is selected.
        frame->LayersPanel()->RefreshLayerList();
        frame->LayersPanel()->SelectRow(1);
        // A temporary message hides the ordinary widgets of a Qt status bar, so it is cleared
        // before the colour readout is pictured.
        frame->statusBar()->clearMessage();
        // Alt goes down before ShowCursorStatus is called for the middle of the view and comes up
        // only after the grab, so the key counts as held for the whole picture.
        QTest::keyPress(view, Qt::Key_Alt, Qt::AltModifier);
        view->ShowCursorStatus(0, view->ClientRect().center().x(), view->ClientRect().center().y());
        QApplication::processEvents();
        ok &= frame->grab().save(folder + "/layers_panel.png");
        std::printf("saved %s/layers_panel.png\n", folder.toUtf8().constData());
        QTest::keyRelease(view, Qt::Key_Alt, Qt::NoModifier);
        ok &= Save(*frame->LayersPanel(), folder, "layers_panel_alone");

        // The repeat-tile picker with its preview bands.
        view->GetLayerDoc()->GetLayer(0)->m_nEdgeMode = 1;
        view->GetLayerDoc()->GetLayer(0)->m_nShiftNum = 1;
        view->GetLayerDoc()->GetLayer(0)->m_nShiftDen = 2;
        frame->ExecuteCommand(CFetchRepeatWnd::kCommandId);
        if (auto* tool = dynamic_cast<CFetchRepeatWnd*>(CurrentViewTool())) {
            CFetchRepeatDlg* dlg = tool->Dialog();
            // The first entry spells out std::pair so that the list's element type can be deduced;
            // the other three are then converted to it.
            for (auto [edit, text] : {std::pair{dlg->m_left, "180"},
                                      {dlg->m_top, "120"},
                                      {dlg->m_width, "80"},
                                      {dlg->m_height, "60"}}) {
                edit->setText(text);
                // setText does not emit editingFinished, so it is sent by hand after each value,
                // as if the user had left the box.
                emit edit->editingFinished();
            }
            QApplication::processEvents();
            ok &= Save(*dlg, folder, "fetch_repeat");
            ok &= view->Client()->grab().save(folder + "/fetch_repeat_preview.png");
            std::printf("saved %s/fetch_repeat_preview.png\n", folder.toUtf8().constData());
        }
        ImageToolkit().ReleaseTools();
    }
    {
        QMenu* menu = frame->LayersPanel()->BuildLayerMenu();
        ok &= Save(*menu, folder, "layer_menu");
        menu->hide();
        menu->deleteLater();
    }
    {
        CListCtrlEx list;
        list.SetColumns("Job ID,70;RIP file name,200;Copy number,100;Status,80");
        list.AddRow({"3", "/jobs/towels.rip", "2", "Waiting"});
        list.AddRow({"1", "/jobs/banner.rip", "10", "Printing"});
        list.AddRow({"2", "/jobs/flags.rip", "1", "Done"});
        list.SetCellColors(1, 3, RGB(255, 255, 255), RGB(0, 128, 0));
        // Sorting by column 0 upwards reorders the jobs from 3, 1, 2 to 1, 2, 3. The edit opened
        // below in row 0 therefore belongs to job 1 and its copy number 10.
        list.Sort(0, 1);
        list.resize(480, 140);
        list.EnableEdit(true);
        list.show();
        QApplication::processEvents();
        list.SetRowHeight(20);
        list.BeginEdit(0, 2);
        QApplication::processEvents();
        // Grabbed directly and not through Save, whose adjustSize could change the 480 by 140 set
        // above.
        ok &= list.grab().save(folder + "/list_ctrl.png");
        std::printf("saved %s/list_ctrl.png\n", folder.toUtf8().constData());
    }
    {
        CCurveCtrl curve;
        const POINT points[4] = {{0, 100}, {30, 55}, {70, 20}, {100, 0}};
        curve.SetPoints(points, 4);
        curve.resize(202, 202);
        ok &= Save(curve, folder, "curve_ctrl");
    }
    {
        CCompressRatioDlg dlg(frame.get());
        ok &= Save(dlg, folder, "compress_ratio");
    }
    {
        CImagePreviewWnd wnd;
        wnd.resize(240, 160);
        wnd.show();
        const auto picture = SamplePicture();
        // Rows are packed without gaps: 480 * 3 = 1440 bytes each, 460800 in total, and GetRow
        // fills them one by one. The buffer stays alive until the end of the block, past the last
        // use of the window.
        std::vector<BYTE> pixels(480 * 320 * 3);
        for (int y = 0; y < 320; ++y) {
            picture->GetRow(pixels.data() + y * 480 * 3, y);
        }
        wnd.SetImage(pixels.data(), 480, 320, true);
        wnd.SetProgressRow(120);
        QApplication::processEvents();
        ok &= Save(wnd, folder, "image_preview_wnd");
        CPictureWnd pic;
        pic.resize(200, 200);
        pic.SetImage(SamplePicture());
        ok &= Save(pic, folder, "picture_wnd");
    }
    {
        const auto dir = std::filesystem::temp_directory_path() / "orvane-screens";
        std::filesystem::create_directories(dir);
        orv::RegisterImageFileCodec();
        CImageFile codec;
        auto picture = SamplePicture();
        codec.SaveImage(dir / "sample.pcx", *picture, kFileTypePcx);
        CMyFileDialog dlg(true, frame.get());
        dlg.setDirectory(QString::fromStdString(dir.string()));
        // The filter index counts from one, so 2 selects the PCX entry, which matches the sample
        // file written above.
        dlg.SetFilters(LoadLayerFilters(), 2);
        dlg.resize(820, 460);
        dlg.show();
        dlg.selectFile("sample.pcx");
        // Called directly so that the preview and the info line are made for the sample, with its
        // full path.
        dlg.OnFileNameChange(QString::fromStdString((dir / "sample.pcx").string()));
        QApplication::processEvents();
        ok &= Save(dlg, folder, "file_dialog");
        std::filesystem::remove_all(dir);
    }
    ok &= SaveCutPieceScreens([&](QWidget& w, const char* name) { return Save(w, folder, name); });
    ok &= SavePrinterScreens([&](QWidget& w, const char* name) { return Save(w, folder, name); });
    {
        CSelectSourceDlg dlg({{"test:0", "Noname", "frontend-tester", "virtual device"},
                              {"test:1", "Noname", "frontend-tester", "virtual device"}},
                             "test:1", frame.get());
        ok &= Save(dlg, folder, "select_source");
    }
    {
        // The scan dialog over SANE's test device.
        orv::test::WriteSaneConfig({});
        SANE_Int version = 0;
        SANE_Handle handle = nullptr;
        // The && matters: a device is opened only after sane_init has succeeded. SANE wants each
        // open handle closed before sane_exit, hence the order of the calls below.
        if (sane_init(&version, nullptr) == SANE_STATUS_GOOD &&
            sane_open("test:0", &handle) == SANE_STATUS_GOOD) {
            CScanSourceDlg dlg(handle, "test:0", {}, {}, frame.get());
            ok &= Save(dlg, folder, "scan_source");
            sane_close(handle);
        }
        sane_exit();
    }
    {
        WriteProfileString("PLTADD", "Source1", "/films/cyan.tif");
        WriteProfileString("PLTADD", "Source2", "/films/logo.tif");
        WriteProfileString("PLTADD", "DestFile", "/films/merged.tif");
        WriteProfileInt("PLTADD", "CenterY", 0);
        WriteProfileInt("PLTADD", "OffsetY", 120);
        CFilmCatalogDlg dlg(frame.get());
        // The profile entries are written first and the dialog's set-up is called by hand, because
        // Save only shows the window.
        dlg.OnInitDialog();
        ok &= Save(dlg, folder, "film_catalogue");
    }
    {
        CBrowseDlg dlg(frame.get());
        const char* names[] = {"poster.tif", "a-rather-long-file-name-of-a-picture.pcx", "logo.bmp",
                               "fabric-repeat.xjf"};
        for (int i = 0; i < 4; ++i) {
            BrowseEntry e;
            e.name = names[i];
            // The four thumbnails go from wide to tall: 100 by 60, 80 by 72, 60 by 84 and 40 by
            // 96.
            const int w = 100 - i * 20;
            const int h = 60 + i * 12;
            e.info = BrowseInfoText(w * 30, h * 30, i == 2 ? 8 : 24);
            e.thumbnail.width = w;
            e.thumbnail.height = h;
            // Rounds a row of three-byte pixels up to a multiple of four. A width of 100 needs 300
            // bytes and stays at 300, and the other three widths need no padding either; a width
            // of 50 would go from 150 to 152.
            const int stride = (3 * w + 3) / 4 * 4;
            e.thumbnail.pixels.assign(static_cast<std::size_t>(stride * h), 0);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    BYTE* p = e.thumbnail.pixels.data() + y * stride + 3 * x;
                    p[0] = static_cast<BYTE>(x * 255 / w);
                    p[1] = static_cast<BYTE>(y * 255 / h);
                    p[2] = static_cast<BYTE>(60 * i);
                }
            }
            dlg.m_entries.push_back(std::move(e));
        }
        dlg.m_nSelection = 1;
        dlg.OnInitDialog();
        ok &= Save(dlg, folder, "browse");
    }
    {
        CScaleDlg dlg(72, 72, 3, frame.get());
        dlg.m_data.pageWidth = 595;
        dlg.m_data.pageHeight = 842;
        dlg.m_dpiX->setText("72");
        dlg.m_dpiY->setText("72");
        dlg.OnChangeDpiX();
        ok &= Save(dlg, folder, "scale");
    }
    {
        CPagesDlg dlg(frame.get());
        dlg.m_data.pageCount = 12;
        dlg.m_data.choice = 1;
        dlg.m_data.pageText = "2,5,7";
        // Prompt builds its text from m_data, so the page count is filled in first.
        dlg.m_prompt->setText(QString::fromStdString(dlg.m_data.Prompt()));
        dlg.m_following->setChecked(true);
        dlg.m_pages->setText("2,5,7");
        ok &= Save(dlg, folder, "pages");
    }
    {
        QPixmap splash = CSplashWnd::Picture();
        const QString path = folder + "/splash.png";
        ok &= splash.save(path);
        std::printf("saved %s\n", path.toUtf8().constData());
    }
    // Nothing to save: the picture is the tool's own.
    if (auto* layers = dynamic_cast<CTumbexDoc*>(doc)) {
        // The flag on the layer set and the flag on each layer are separate, and the layers added
        // above changed the document. Both kinds are cleared before the frame closes, so that
        // closing does not stop at a question.
        layers->Model().m_bLayerSetChanged = 0;
        for (int i = 0; i < layers->GetLayerCount(); ++i) {
            layers->GetLayer(i)->m_bModified = 0;
        }
    }
    frame->close();
    // The application object is a local of main, so the global pointer to it is cleared before it
    // goes out of scope.
    g_theApp = nullptr;
    return ok ? 0 : 1;
}
