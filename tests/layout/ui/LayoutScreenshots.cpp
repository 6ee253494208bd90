// Saves pictures of the print-layout window for the developer to look at
// (scripts/screenshots): a job of gradient pictures at fit zoom and at 100 %
// with rulers, check bar and handles, each popup menu, and File > Recent Images.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/TumbexView.h"
#include "color/ColorManager.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutColorCombine.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutFraming.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutRepeat.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"

namespace {

namespace lc = LayoutCommandState;

// The ".png" ending makes Qt pick the file format. The folder must exist already, since
// QPixmap::save does not create it; main does that with mkpath. The result goes to stdout and back
// to the caller, who adds it to the exit code.
bool Save(const QPixmap& picture, const QString& folder, const char* name) {
    const QString path = folder + "/" + name + ".png";
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
    return ok;
}

// Grabs the whole primary screen, because a popup menu is a window of its own and grabbing the
// frame widget would miss it. Pending events run first so that a menu just shown has been painted.
QPixmap Screen() {
    QApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(folder);
    auto profile = std::make_shared<CProfile>();
    // The profile is filled before it is installed, so whatever reads the application profile from
    // SetAppProfile on finds these values.
    profile->WriteProfileInt("PrintSetting", "TestBarPos", 3);
    // 5 mm stripes 1 cm beside the pictures (the lengths are kept in centimetres).
    profile->WriteProfileString("PrintSetting", "TestBarWidth", "0.5");
    profile->WriteProfileString("PrintSetting", "TestBarDis", "1");
    SetAppProfile(profile);
    orv::RegisterImageFileCodec();
    CurrentColorManager().LoadSettings();

    CTumbexApp app(false);
    g_theApp = &app;
    CCommandRegistry registry;
    FillMenuTable(registry);
    // Declared empty here because the commands are registered before the window exists. The parent
    // lambda holds a reference to this pointer, so it gives null until the frame is made below and
    // the real window after that.
    std::unique_ptr<CMainFrame> frame;
    const auto parent = [&]() -> QWidget* { return frame.get(); };
    RegisterAppCommands(registry, app, parent);
    RegisterLayerDocTemplate(app);
    RegisterLayerCommands(registry);
    RegisterLayoutDocTemplate(app);
    RegisterLayoutCommands(registry, app, parent);
    frame = std::make_unique<CMainFrame>(registry, app);
    frame->OnCreate();
    // Must run before OnFileNewJob, so that a child frame opened by a template has the main frame
    // to go into.
    for (const auto& t : app.Templates()) {
        t->SetFrameHost([&](CChildFrame* c) { frame->AddChildFrame(c); });
    }
    frame->resize(1380, 880);
    frame->show();

    // Gradient pictures, made by ImageMagick.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orv-layout-shots";
    std::filesystem::create_directories(dir);
    // Each entry holds a file name and the arguments for ImageMagick. At the 20 pixels per inch
    // set below, 500 x 300 pixels come to 25 x 15 inches, so small files still make large prints.
    const char* recipes[][2] = {{"sunset.tif", "-size 500x300 gradient:orange-purple"},
                                {"sea.tif", "-size 300x420 gradient:lightblue-navy"},
                                {"leaf.tif", "-size 600x200 radial-gradient:yellowgreen-darkgreen"},
                                {"stone.tif", "-size 260x260 plasma:grey-brown -seed 3"}};
    std::vector<std::string> pictures;
    for (const auto& s : recipes) {
        const std::string path = (dir / s[0]).string();
        const std::string command =
            std::string("convert ") + s[1] + " -units PixelsPerInch -density 20 " + path;
        // Only pictures that were really written join the list. A recipe that fails is left out
        // and does not count as a failure here.
        if (std::system(command.c_str()) == 0) {
            pictures.push_back(path);
        }
    }
    // The count has to match the File entries that follow, which are numbered from 1: pictures[0]
    // is stored as File1.
    profile->WriteProfileInt("Recent Images Count", "Images Count",
                             static_cast<int>(pictures.size()));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        profile->WriteProfileString("Recent Images List", "File" + std::to_string(i + 1),
                                    pictures[i]);
    }

    // Gathers the result of the whole run. It is combined with &=, which unlike && always calls
    // Save, so one failed picture makes the exit code 1 but does not stop the later ones.
    bool ok = true;
    OnFileNewJob(app);
    QApplication::processEvents();
    auto* view = dynamic_cast<CPrintInterfaceView*>(frame->ActiveView());
    if (view == nullptr) {
        std::printf("FAILED no layout window\n");
        return 1;
    }
    view->parentWidget()->showMaximized();
    CLayoutModel& m = view->Model();
    for (const std::string& p : pictures) {
        m.Files().AddImageFile(p, true);
    }
    g_bShowCheckBar = 1;
    app.m_bShowRulers = 1;
    view->OnAdaptToWidth();
    ok &= Save(frame->grab(), folder, "layout_fit");
    view->OnActualSize();
    view->ScrollToBlock(-1, -1);
    ok &= Save(frame->grab(), folder, "layout_100");

    // The popups: on empty media, on a block, on a group, on two blocks.
    view->OnAdaptToWidth();
    QApplication::processEvents();
    // Gives the middle of a block in client pixels. Block lengths are in centimetres, so they are
    // divided by 2.54 and multiplied by the layout resolution first: x 2 and width 10 put the
    // centre at 7 cm, which is 700 units at 254 dpi. The answer holds only for the present zoom
    // and scroll position, so work it out again after changing either.
    const auto clientOf = [&](const PrintBlock& b) {
        double x = 0, y = 0;
        view->LayoutToClient((b.m_dX + b.m_dWidth / 2) * m.Media().m_nLayoutDpi / 2.54,
                             (b.m_dY + b.m_dHeight / 2) * m.Media().m_nLayoutDpi / 2.54, x, y);
        return QPoint(static_cast<int>(x), static_cast<int>(y));
    };
    // The popup runner reads this name at the moment a menu opens, so it must be set before each
    // right click.
    const char* shot = nullptr;
    // Stands in for the interactive menu. QMenu::popup returns at once, where exec would wait for
    // a user, so the picture can be taken and the menu hidden again. It returns 0 instead of
    // choosing an entry.
    CPrintInterfaceView::SetPopupRunner([&](QMenu& menu, QPoint screen) {
        menu.popup(screen);
        QApplication::processEvents();
        ok &= Save(Screen(), folder, shot);
        menu.hide();
        return 0u;
    });
    shot = "popup_layout";
    view->OnRButtonDown(QPoint(view->Client()->width() - 40, view->Client()->height() - 40));
    if (m.m_pBlocks.size() >= 3) {
        shot = "popup_block";
        view->OnRButtonDown(clientOf(*m.m_pBlocks.at(0)));
        // The selection is written straight into the model, so the list, its count and the single
        // selection have to be kept in step by hand.
        m.m_multiSel = {m.m_pBlocks.at(1), m.m_pBlocks.at(2)};
        m.m_nMultiSel = 2;
        m.m_pSel = nullptr;
        m.Placement().GroupSelection();
        shot = "popup_group";
        view->OnRButtonDown(clientOf(*m.m_pBlocks.at(1)));
        // Drops any single or group selection left from the popup before, so that the pair set
        // next is the only selection.
        m.m_pSel = nullptr;
        m.m_pSelGroup = nullptr;
        m.m_multiSel = {m.m_pBlocks.at(0), m.m_pBlocks.at(3)};
        m.m_nMultiSel = 2;
        shot = "popup_multiple";
        view->Client()->update();
        view->OnRButtonDown(clientOf(*m.m_pBlocks.at(0)));
    }
    // The runner refers to local variables of main and is held by a static setter, so it is
    // removed as soon as these popups are done.
    CPrintInterfaceView::SetPopupRunner({});

    // File > Recent Images.
    for (QAction* top : frame->menuBar()->actions()) {
        // Menus are found by their exact English text, including the & of the shortcut. If nothing
        // matches, no picture is taken and the result stays as it was.
        if (top->menu() == nullptr || top->text() != "&File") {
            continue;
        }
        QMenu* file = top->menu();
        file->popup(frame->mapToGlobal(QPoint(0, frame->menuBar()->height())));
        QApplication::processEvents();
        for (QAction* a : file->actions()) {
            if (a->menu() != nullptr && a->text() == "Recent Images") {
                // Opening the submenu by hand does not mark its entry, so that is done here. The
                // entry's position can be used because the File menu has already been shown and
                // laid out.
                file->setActiveAction(a);
                a->menu()->popup(file->mapToGlobal(file->actionGeometry(a).topRight()));
            }
        }
        ok &= Save(Screen(), folder, "file_recent_images");
        file->hide();
    }

    // Editing feedback: a drag outline, a rubber band, a resize outline, a
    // multi-selection with its red reference handles and a group's frame.
    {
        view->OnAdaptToWidth();
        QApplication::processEvents();
        // Same conversion as clientOf above; a change to one belongs in the other too.
        const auto centre = [&](const PrintBlock& b) {
            double x = 0, y = 0;
            view->LayoutToClient((b.m_dX + b.m_dWidth / 2) * m.Media().m_nLayoutDpi / 2.54,
                                 (b.m_dY + b.m_dHeight / 2) * m.Media().m_nLayoutDpi / 2.54, x, y);
            return QPoint(static_cast<int>(x), static_cast<int>(y));
        };
        // Qt wants the button that caused the event and, apart from it, the buttons held
        // afterwards. A release therefore reports none held, while a press or a move reports the
        // left one. sendEvent delivers at once, so the view has handled the event when this
        // returns.
        const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button) {
            QMouseEvent e(type, p, view->Client()->mapToGlobal(p), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(view->Client(), &e);
        };
        const auto editShot = [&](const char* name) {
            view->Client()->repaint();
            QApplication::processEvents();
            ok &= Save(frame->grab(), folder, name);
        };
        PrintBlock* first = m.m_pBlocks.at(m.m_pBlocks.size() - 1);
        m.m_multiSel.clear();
        m.m_nMultiSel = 0;
        m.m_pSelGroup = nullptr;
        m.m_pSel = first;
        const QPoint c = centre(*first);
        send(QEvent::MouseButtonPress, c, Qt::LeftButton);
        // Calls the drag timer's handler directly, so the drag can start without waiting for the
        // timer to run out.
        view->OnTimer(CPrintInterfaceView::kDragTimerId);
        send(QEvent::MouseMove, c + QPoint(120, 60), Qt::NoButton);
        // Taken between move and release, while the outline is still on show. The release then
        // ends the drag and the undo takes the move back, so the next pictures start from the same
        // layout.
        editShot("layout_drag_outline");
        send(QEvent::MouseButtonRelease, c + QPoint(120, 60), Qt::LeftButton);
        m.Undo().OnEditUndo();

        const QRect client = view->ClientRect();
        const QPoint empty(client.right() - 40, client.bottom() - 40);
        m.m_pSel = nullptr;
        send(QEvent::MouseButtonPress, empty, Qt::LeftButton);
        send(QEvent::MouseMove, empty - QPoint(300, 200), Qt::NoButton);
        editShot("layout_rubber_band");
        // Released where it was pressed, not at the far end of the band. Whatever gets selected is
        // cleared just below.
        send(QEvent::MouseButtonRelease, empty, Qt::LeftButton);

        m.m_pSel = first;
        m.m_multiSel.clear();
        m.m_nMultiSel = 0;
        // Keep this order: select the block, repaint, then read the corner. repaint draws at once,
        // whereas update would only queue it and the corner could be that of an earlier state.
        view->Client()->repaint();
        const QPoint corner = view->m_ptCorners[3];
        send(QEvent::MouseMove, corner, Qt::NoButton);
        send(QEvent::MouseButtonPress, corner, Qt::LeftButton);
        send(QEvent::MouseMove, corner + QPoint(80, 0), Qt::NoButton);
        editShot("layout_resize_outline");
        send(QEvent::MouseButtonRelease, corner + QPoint(80, 0), Qt::LeftButton);
        m.Undo().OnEditUndo();

        m.m_pSel = nullptr;
        m.Editing().OnSelectAll();
        editShot("layout_multi_selection");
        m.Placement().OnGroup();
        for (const auto& b : m.m_pBlocks) {
            b->m_dMarginLeft = b->m_dMarginRight = b->m_dMarginTop = b->m_dMarginBottom = 0.5;
        }
        editShot("layout_group_frame");
    }

    // A half-brick repeat set framed in cyan.
    if (!m.m_pBlocks.empty()) {
        m.m_pSelGroup = nullptr;
        m.m_multiSel.clear();
        m.m_nMultiSel = 0;
        PrintBlock* smallest = m.m_pBlocks.front();
        // Compares areas with a strict less-than, so the first of several equal blocks is kept.
        for (const auto& b : m.m_pBlocks) {
            if (b->m_dWidth * b->m_dHeight < smallest->m_dWidth * smallest->m_dHeight) {
                smallest = b.get();
            }
        }
        m.Editing().SelectBlock(smallest);
        auto& marks = m.Marks().Settings();
        marks.m_dPictureBoxLeft = marks.m_dPictureBoxRight = marks.m_dPictureBoxTop =
            marks.m_dPictureBoxBottom = 1;
        marks.m_nPictureBoxInk = 0;
        // Without a value no repeat set is made, but the picture below is still saved.
        if (std::optional<RepeatDialogValues> v = LayoutRepeat::PrepareDialog(m)) {
            // The area is 3 tiles wide and 2.5 high: tiles of 10 x 8 give 30 x 20, so the height
            // ends in half a tile. The denominator 2 gives the half-brick shift.
            v->dWidth = 3 * v->dTileWidth;
            v->dHeight = 2.5 * v->dTileHeight;
            v->nDenominator = 2;
            LayoutRepeat::ApplyRepeat(m, *v);
            TogglePictureBox(m);
        }
        m.m_pSelGroup = nullptr;
        view->OnAdaptToWidth();
        view->ScrollToBlock(-1, -1);
        ok &= Save(frame->grab(), folder, "layout_repeat_frame");
    }

    // Beside the framed repeat set, a block with head and foot marks and a
    // bar of three recipes below them.
    if (!m.m_pBlocks.empty()) {
        PrintBlock* plain = nullptr;
        // The loop does not stop at the first match, so the last block that is neither part of a
        // repeat nor an attachment is taken. If there is none, this picture is skipped.
        for (const auto& b : m.m_pBlocks) {
            if (b->m_bRepeat == 0 && b->m_pTileHead == nullptr && !b->IsAttachment()) {
                plain = b.get();
            }
        }
        if (plain != nullptr) {
            auto& marks = m.Marks().Settings();
            marks.m_szHeadText = "{FileName}  {Size}";
            marks.m_szFootText = "{Date} {Time}";
            marks.m_dMarkDistance = 0.5;
            // OnPrintMarks takes no block, so the one meant has to be selected first, with the
            // texts and distance already set.
            m.Editing().SelectBlock(plain);
            m.Marks().OnPrintMarks();
            ColorCombineResult r;
            r.items.resize(3);
            // The first recipe uses one ink at 255, the second mixes inks 1 and 2 at 128 each, and
            // the third uses ink 3 at 255.
            r.items[0].m_nInks[0] = 255;
            r.items[1].m_nInks[1] = r.items[1].m_nInks[2] = 128;
            r.items[2].m_nInks[3] = 255;
            for (int i = 0; i < 3; ++i) {
                r.items[static_cast<std::size_t>(i)].m_nIndex = static_cast<BYTE>(i);
            }
            // These values are matched to the fields by position, so reordering the fields of
            // ColorSampleSettings can change their meaning without a compile error.
            r.sample = ColorSampleSettings{true, 2, 1.5, 0.4, 0.5, 0.2, 0.5, 1};
            ApplyColorCombineResult(m, *plain, r);
            // Deselected so that no handles cover the marks and the bar.
            m.m_pSel = nullptr;
            view->OnAdaptToWidth();
            view->ScrollToBlock(-1, -1);
            ok &= Save(frame->grab(), folder, "layout_marks_bar_repeat_frame");
        }
    }

    // The Edit menu and a block's popup in Simplified Chinese.
    SetLanguage(Language::SimplifiedChinese);
    // The menu bar is set again after the language change, because the search below looks for the
    // Chinese title.
    frame->SetMenuResource(kMenuLayout);
    QApplication::processEvents();
    for (QAction* top : frame->menuBar()->actions()) {
        if (top->menu() == nullptr || top->text() != QString::fromUtf8("编辑(&E)")) {
            continue;
        }
        // The title's rectangle is relative to the menu bar, so the bar's own position is added
        // before mapping from the frame to the screen.
        top->menu()->popup(frame->mapToGlobal(frame->menuBar()->actionGeometry(top).bottomLeft() +
                                              frame->menuBar()->pos()));
        QApplication::processEvents();
        ok &= Save(Screen(), folder, "layout_edit_menu_zh_CN");
        top->menu()->hide();
    }
    if (!m.m_pBlocks.empty()) {
        m.m_pSelGroup = nullptr;
        m.m_multiSel.clear();
        m.m_nMultiSel = 0;
        CPrintInterfaceView::SetPopupRunner([&](QMenu& menu, QPoint screen) {
            menu.popup(screen);
            QApplication::processEvents();
            ok &= Save(Screen(), folder, "popup_block_zh_CN");
            menu.hide();
            return 0u;
        });
        // clientOf reads the view as it is now, so the click still lands on the block although the
        // zoom has been fitted again since the first popups.
        view->OnRButtonDown(clientOf(*m.m_pBlocks.at(m.m_pBlocks.size() - 1)));
        CPrintInterfaceView::SetPopupRunner({});
    }
    SetLanguage(Language::English);

    // Marks the job as unchanged, so that closing its window has no edits to ask about and the run
    // can end unattended.
    m.m_bModified = 0;
    frame->MdiArea()->closeAllSubWindows();
    // The window goes before g_theApp is cleared, so code that runs while it is being destroyed
    // can still reach the application object.
    frame.reset();
    g_theApp = nullptr;
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
