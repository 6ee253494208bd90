// The print-layout window on the offscreen platform, driven through the main
// frame as a user drives it: New Job and the bars, what it paints (judged by
// ImageMagick), scrolling, the hover text, the zoom combo, the popups, the
// recent images, the close guard and the opening of bad files.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/TumbexView.h"
#include "color/ColorManager.h"
#include "core/ops/ViewAccess.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutStrings.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/LayoutDialogs.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/LayoutWindowFixture.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/PrinterBase.h"
#include "support/DamagedTiff.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"

namespace {

namespace lv = LayoutViewMath;
namespace lc = LayoutCommandState;

using orv::test::CompareRmse;
using orv::test::LayoutWindowTest;
using orv::test::Shell;

// ---- New Job, activation and the bars ----------------------------------------------------------

TEST_F(LayoutWindowTest, NewJobSwapsTheBarsAndALayerWindowRestoresThem) {
    QToolBar* mainBar = m_frame->Toolbar(kToolbarMain);
    QToolBar* layoutBar = m_frame->Toolbar(kToolbarLayout);
    QDockWidget* layers = m_frame->LayersDock();
    // Shown by hand first, so that finding the dock hidden later can only be the layout window's
    // doing.
    layers->show();
    ASSERT_TRUE(mainBar->isVisible());
    ASSERT_FALSE(layoutBar->isVisible());

    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDocument()->GetTitle(), "Job1");
    EXPECT_FALSE(mainBar->isVisible());
    EXPECT_FALSE(layers->isVisible());
    EXPECT_TRUE(layoutBar->isVisible());
    EXPECT_EQ(m_frame->MenuResource(), kMenuLayout);
    EXPECT_EQ(g_activeLayoutView, view);
    EXPECT_EQ(g_appState.g_pActiveView, nullptr);
    // The unit sits in the low four bits of m_nUnit; the mask keeps the other bits out of the
    // comparison.
    EXPECT_EQ(m_app.m_nUnit & 0xF, 2);  // a layout measures in centimetres
    // One window per job.
    EXPECT_FALSE(m_frame->Action(ID_WINDOW_NEW)->isEnabled());
    // The layout is two media widths long.
    const auto* doc = view->GetLayoutDoc();
    // One unit of tolerance allows for rounding: a surface 1000 wide may be 1999 to 2001 high.
    EXPECT_NEAR(doc->SurfaceHeight(), 2 * doc->SurfaceWidth(), 1);
    EXPECT_EQ(doc->Model().Media().m_nLayoutLength, doc->SurfaceHeight());

    // A layer window brings the layer bars back and hides the layout's.
    auto picture = std::make_unique<CTiledImage>();
    picture->CreateFilled(60, 40, 24, RGB(10, 200, 30));
    // The new layer document is made from m_pPendingImage. After release the unique_ptr no longer
    // owns the picture, so the raw pointer is the only hold on it.
    m_app.m_pPendingImage = picture.release();
    ASSERT_NE(m_app.CreateNewLayerDoc(), nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(mainBar->isVisible());
    EXPECT_TRUE(layers->isVisible());
    EXPECT_FALSE(layoutBar->isVisible());
    EXPECT_EQ(g_activeLayoutView, nullptr);
    EXPECT_TRUE(m_frame->Action(ID_WINDOW_NEW)->isEnabled());

    // And the layout window swaps them again.
    m_frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(view->parentWidget()));
    QApplication::processEvents();
    EXPECT_EQ(g_activeLayoutView, view);
    EXPECT_FALSE(mainBar->isVisible());
    EXPECT_TRUE(layoutBar->isVisible());
}

// However a job arrives (File > Open, the recent files, the command line, a
// later launch) it opens the way Open Job does: the layout's bar shows, and
// the bars a view hid for itself are saved as the user left them, so the
// next start has its toolbar.
TEST_F(LayoutWindowTest, AJobFromAnyWayShowsTheLayoutBarsAndTheSavedStateKeepsTheToolbar) {
    // The window that wrote the job is still open after this call; the loop below closes it before
    // the first way is tried.
    const std::string job = OneBlockJob("arrives.pjf");
    QToolBar* mainBar = m_frame->Toolbar(kToolbarMain);
    QToolBar* layoutBar = m_frame->Toolbar(kToolbarLayout);
    // Each way is a name for the failure trace and an action that runs only inside the loop, after
    // the bars and the unit have been set back.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"File > Open and the recent files", [&] { m_app.OpenDocumentFile(job); }},
        {"a later launch", [&] { EXPECT_EQ(m_app.RunHandedCommand("/", {job}).exitCode, 0); }},
    };
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        // Both modified marks are cleared on each open layout. Otherwise its window would ask
        // before closing and could stay, and the checks below might look at the old window instead
        // of the one just opened.
        for (const auto& t : m_app.Templates()) {
            for (const auto& doc : t->Documents()) {
                doc->SetModifiedFlag(false);
                if (auto* layout = dynamic_cast<CPrintInterfaceDoc*>(doc.get())) {
                    layout->Model().m_bModified = 0;
                }
            }
        }
        m_frame->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        // As the program starts: the layout's bar hidden, centimetres unset.
        layoutBar->hide();
        // Clears the unit bits, so that the 2 expected below must have been set by opening the job
        // and cannot be left over from the window before.
        m_app.m_nUnit &= ~0xF;
        open();
        QApplication::processEvents();
        ASSERT_NE(ActiveLayout(), nullptr);
        EXPECT_EQ(ActiveLayout()->GetDocument()->GetTitle(), job);
        EXPECT_TRUE(layoutBar->isVisible());
        EXPECT_FALSE(mainBar->isVisible());
        EXPECT_EQ(m_app.m_nUnit & 0xF, 2);
    }
    EXPECT_TRUE(m_sink.Messages().empty());

    // The main bar the layout hid is saved as shown and stays hidden now.
    m_frame->SaveBarState();
    EXPECT_FALSE(mainBar->isVisible());
    // Loading applies the stored state at once, even with the layout window still active. The main
    // bar coming into view therefore shows what was stored, not what was on screen when it was
    // saved.
    m_frame->LoadBarState();
    EXPECT_TRUE(mainBar->isVisible());
}

// A double-click on a job starts the program on it: the job opens before
// the main window shows, and once shown the window has the layout's bars
// (New Job, Import and the zoom box, the position bar), not the picture
// toolbar.
TEST_F(LayoutWindowTest, StartingOnAJobShowsTheLayoutBarsOnceTheWindowShows) {
    const std::string job = OneBlockJob("double-clicked.pjf");
    ASSERT_NE(ActiveLayout(), nullptr);
    // Clears both marks so that the window closes without a question; the start below must find no
    // trace of the window that wrote the job.
    ActiveLayout()->Model().m_bModified = 0;
    ActiveLayout()->GetDocument()->SetModifiedFlag(false);
    m_frame->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    m_frame.reset();
    // Globals that the old frame's views may have set are emptied, as they are in a process that
    // has just started.
    g_sharedBarFlags = {};
    g_activeLayoutView = nullptr;

    ASSERT_TRUE(Start({job}));
    ASSERT_TRUE(m_frame->isVisible());
    ASSERT_NE(ActiveLayout(), nullptr);
    EXPECT_EQ(ActiveLayout()->GetDocument()->GetTitle(), job);
    EXPECT_TRUE(m_frame->Toolbar(kToolbarLayout)->isVisible());
    EXPECT_TRUE(m_frame->findChild<QWidget*>(QStringLiteral("PositionBar"))->isVisible());
    EXPECT_FALSE(m_frame->Toolbar(kToolbarMain)->isVisible());
    EXPECT_TRUE(m_sink.Messages().empty());
    m_app.ExitInstance();
}

// The program starts with no document: the window shows neither toolbar
// nor the layout's position bar, and the toolbar hidden so is still saved as
// shown. The first picture's window brings its toolbar back; a layout window
// brings the layout's bar and the position bar, and each kind of window then
// hides what the other showed and brings back what it hid itself.
TEST_F(LayoutWindowTest, StartingWithNoDocumentShowsTheBarsAWindowNeedsOnlyWithIt) {
    // An empty argument list is a start without a document, so no child window exists to ask for
    // bars.
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(m_frame->isVisible());
    QToolBar* mainBar = m_frame->Toolbar(kToolbarMain);
    QToolBar* layoutBar = m_frame->Toolbar(kToolbarLayout);
    QWidget* position = m_frame->findChild<QWidget*>(QStringLiteral("PositionBar"));
    ASSERT_NE(position, nullptr);
    // Reads the three bars afresh on every call, so that one comparison at each stop covers them
    // together and a failure prints the whole combination.
    const auto shown = [&] {
        return std::vector<bool>{mainBar->isVisible(), layoutBar->isVisible(),
                                 position->isVisible()};
    };
    using Bars = std::vector<bool>;  // the toolbar, the layout's bar, the position bar
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(shown(), (Bars{false, false, false}));
    m_frame->SaveBarState();
    m_frame->LoadBarState();
    EXPECT_TRUE(mainBar->isVisible()) << "the saved state keeps the toolbar";
    // Loading the state has just shown the toolbar. It is hidden again so that its return below is
    // the work of the picture's window.
    mainBar->hide();

    auto picture = std::make_unique<CTiledImage>();
    picture->CreateFilled(60, 40, 24, RGB(10, 200, 30));
    m_app.m_pPendingImage = picture.release();
    ASSERT_NE(m_app.CreateNewLayerDoc(), nullptr);
    QApplication::processEvents();
    // Kept because NewJob makes another window active, and the test comes back to this one
    // afterwards.
    QWidget* pictureWindow = m_frame->ActiveView()->parentWidget();
    EXPECT_EQ(shown(), (Bars{true, false, false}));

    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(shown(), (Bars{false, true, true}));
    m_frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(pictureWindow));
    QApplication::processEvents();
    EXPECT_EQ(shown(), (Bars{true, false, false}));
    // The bars the picture's window hid for itself are saved as shown.
    m_frame->SaveBarState();
    // Saving must leave the screen alone: it records the bars the window hid as shown without
    // showing them.
    EXPECT_EQ(shown(), (Bars{true, false, false}));
    m_frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(view->parentWidget()));
    QApplication::processEvents();
    EXPECT_EQ(shown(), (Bars{false, true, true}));
    m_frame->LoadBarState();
    // The state was saved while the picture's window was active, with its toolbar visible and the
    // two layout bars hidden by that window. All three were therefore stored as shown, and loading
    // brings up all three whichever window is active.
    EXPECT_EQ(shown(), (Bars{true, true, true}));
    EXPECT_TRUE(m_sink.Messages().empty());
    m_app.ExitInstance();
}

TEST_F(LayoutWindowTest, NewTemplateMakesATemplateLayout) {
    // A template opens in the same view class as a job, so ActiveLayout finds it. What tells the
    // two apart is the flag in the model, which later decides the wording of the save items.
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_NEW_TEMPLATE));
    QApplication::processEvents();
    CPrintInterfaceView* view = ActiveLayout();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Model().m_bTemplate, 1);
    EXPECT_EQ(view->Model().Marks().Settings().m_bMarksForNew, 0);
}

// ---- Painting
// -------------------------------------------------------------------------------------

TEST_F(LayoutWindowTest, ActualSizeShowsEachBlockAsImageMagickSamplesItsSource) {
    // Each block's rectangle is worked out from the view's geometry, cut from the grabbed client
    // and compared with the source file sampled by ImageMagick to the same size. -sample picks
    // pixels without blending, so a painter that smoothed or shifted the picture would drift away
    // from it.
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 1100, 700);
    CLayoutModel& m = view->Model();
    // Wide, upright and very flat sources, one of them turned by -rotate, so that an exchange of
    // width and height or an error in one direction shows up.
    const std::vector<std::string> sources = {
        Picture("down.tif", "-size 300x200 gradient:red-blue"),
        Picture("across.tif", "-size 200x300 gradient:yellow-navy -rotate 90"),
        Picture("round.tif", "-size 400x100 radial-gradient:white-darkgreen")};
    for (const std::string& s : sources) {
        m.Files().AddImageFile(s, true);
    }
    ASSERT_EQ(m.m_pBlocks.size(), 3u);
    m.m_pSel = nullptr;  // no handles over the pictures
    view->OnActualSize();
    const QImage shown = Grab(*view);
    const lv::ViewGeometry g = view->Geometry();
    for (const auto& b : m.m_pBlocks) {
        SCOPED_TRACE(*b->m_pszFile);
        const lv::PixelBox box =
            lv::BlockClientBox(g, m.Media().m_nLayoutDpi, m.Media().m_dMediaWidth, b->m_dX, b->m_dY,
                               b->m_dWidth, b->m_dHeight);
        // The block must lie wholly inside the client. QImage::copy fills whatever lies outside
        // with blank pixels, and the comparison would then judge those instead of the picture.
        ASSERT_TRUE(QRect(0, 0, 1100, 700).contains(QRect(box.x, box.y, box.width, box.height)));
        const std::string name = std::filesystem::path(*b->m_pszFile).stem().string();
        const std::string got = (m_dir / (name + "-shown.ppm")).string();
        const std::string want = (m_dir / (name + "-sample.ppm")).string();
        ASSERT_TRUE(
            shown.copy(box.x, box.y, box.width, box.height).save(QString::fromStdString(got)));
        // The "!" makes ImageMagick take both lengths as given. Without it the proportions are
        // kept, and a 300 by 200 source meant for a box of 301 by 200 would come out 300 wide and
        // could not be compared.
        ASSERT_EQ(Shell("convert " + *b->m_pszFile + " -sample " + std::to_string(box.width) + "x" +
                        std::to_string(box.height) + "! " + want),
                  0);
        const double rmse = CompareRmse(got, want);
        // CompareRmse gives -1 when it could not judge, and the upper limit alone would accept
        // that as a perfect match.
        EXPECT_GE(rmse, 0);
        EXPECT_LT(rmse, 0.02);
    }
}

TEST_F(LayoutWindowTest, PageDownPaintsOnlyTheUncoveredStrip) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    // A small client, so that the layout is longer than what shows and there is something to
    // scroll to.
    SizeClient(*view, 600, 300);
    view->Model().Files().AddImageFile(Picture("tall.tif", "-size 300x1200 gradient:red-blue"),
                                       true);
    view->Model().m_pSel = nullptr;
    view->OnActualSize();
    QApplication::processEvents();
    view->Client()->repaint();
    // The full repaint above is recorded too, so the list is emptied after it and holds only what
    // the key press paints.
    view->ClearPaintedAreas();
    const int before = view->ScrollPosition(false);
    QTest::keyClick(view, Qt::Key_PageDown);
    QApplication::processEvents();
    const int step = view->ScrollPosition(false) - before;
    ASSERT_GT(step, 0);
    // A step of a whole client height would keep no pixels, and the check for a partial paint
    // would then prove nothing.
    ASSERT_LT(step, 300);
    QRect painted;
    for (const QRect& r : view->PaintedAreas()) {
        painted |= r;
    }
    // A scroll down moves the lower rows up and uncovers the bottom. With a step of 270, the last
    // 30 rows move to the top and rows 30 to 299 are painted.
    EXPECT_EQ(painted, QRect(0, 300 - step, 600, step));
    // What the scroll kept and what it painted are what a full paint shows.
    const QImage scrolled = view->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Grab forces a full repaint, so it must run after the picture of the scrolled state has been
    // taken.
    EXPECT_EQ(scrolled, Grab(*view));

    // With the rulers shown the rulers are painted as well, not the rest.
    view->OnDisplayRuler();
    view->Client()->repaint();
    view->ClearPaintedAreas();
    QTest::keyClick(view, Qt::Key_PageUp);
    QApplication::processEvents();
    // A region instead of a united rectangle: with the rulers the painted area is L-shaped, and
    // the rectangle around it would cover the whole client and hide an excess of painting.
    QRegion region;
    for (const QRect& r : view->PaintedAreas()) {
        region += r;
    }
    // Page Up uncovers rows at the top, below the 16-pixel ruler, by the same step as before. With
    // a step of 100, rows 0 to 115 are painted across the full width, and below them only the 16
    // columns of the left ruler.
    EXPECT_EQ(region, QRegion(QRect(0, 0, 600, 16 + step)) + QRegion(QRect(0, 0, 16, 300)));
    const QImage withRulers =
        view->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(withRulers, Grab(*view));
}

// ---- Status texts -------------------------------------------------------------------------------

TEST_F(LayoutWindowTest, TwoHoverTicksShowTheBlocksNameSizeAndArea) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 1100, 700);
    CLayoutModel& m = view->Model();
    // 100 x 50 cm and 1 x 1 cm.
    m.Files().AddImageFile(Picture("name.tif", "-size 5000x2500 gradient:white-black", 127), true);
    // Centimetres are pixels / density * 2.54: the picture above is 5000 / 127 * 2.54 = 100 wide,
    // and this one 100 / 254 * 2.54 = 1.
    m.Files().AddImageFile(Picture("press.tif", "-size 100x100 xc:cyan -colorspace CMYK", 254),
                           true);
    ASSERT_EQ(m.m_pBlocks.size(), 2u);
    // Fits the surface into the client, so that the centres of both blocks lie where the cursor
    // can be put.
    view->OnAdaptToWidth();
    // Gives the middle of a block as a point on the screen, because the view asks m_cursorPosition
    // for a global position and not for one in its client.
    const auto centre = [&](const PrintBlock& b) {
        const lv::PixelBox box =
            lv::BlockClientBox(view->Geometry(), m.Media().m_nLayoutDpi, m.Media().m_dMediaWidth,
                               b.m_dX, b.m_dY, b.m_dWidth, b.m_dHeight);
        return view->Client()->mapToGlobal(QPoint(box.x + box.width / 2, box.y + box.height / 2));
    };
    // A new block goes to the front of the list, so the picture added first is at index 1.
    QPoint cursor = centre(*m.m_pBlocks.at(1));
    // Captures the variable by reference: a later assignment to cursor moves the pointer for the
    // view. The ticks are called by hand, so the test does not wait for a timer.
    view->m_cursorPosition = [&] { return cursor; };
    m_frame->SetMessageText("Ready");
    view->OnTimer(CPrintInterfaceView::kHoverTimerId);
    EXPECT_EQ(m_frame->statusBar()->currentMessage(), "Ready");  // it moved: wait a tick
    view->OnTimer(CPrintInterfaceView::kHoverTimerId);
    // The area is 1.00 * 0.50 = 0.50 square metres. The space after the bracket stands before the
    // colour label and stays when the picture has none.
    EXPECT_EQ(m_frame->statusBar()->currentMessage(), "name.tif  100.00 X 50.00 cm (0.50 m2) ");

    cursor = centre(*m.m_pBlocks.at(0));
    view->OnTimer(CPrintInterfaceView::kHoverTimerId);
    view->OnTimer(CPrintInterfaceView::kHoverTimerId);
    // The area of 0.01 * 0.01 = 0.0001 square metres rounds to 0.00 in the text.
    EXPECT_EQ(m_frame->statusBar()->currentMessage(), "press.tif  1.00 X 1.00 cm (0.00 m2) CMYK");

    // Off the blocks the text stays.
    cursor = view->Client()->mapToGlobal(QPoint(1090, 690));
    view->OnTimer(CPrintInterfaceView::kHoverTimerId);
    view->OnTimer(CPrintInterfaceView::kHoverTimerId);
    EXPECT_EQ(m_frame->statusBar()->currentMessage(), "press.tif  1.00 X 1.00 cm (0.00 m2) CMYK");

    // Moving over the client shows the cursor's layout point.
    QTest::mouseMove(view->Client(), QPoint(100, 100));
    QApplication::processEvents();
    double x = 0, y = 0;
    // The expected text starts from the view's own conversion of the same client point, so this
    // checks that the pane follows the mouse and shows centimetres, unit 2, not the conversion
    // itself.
    view->ClientToLayout(100, 100, x, y);
    EXPECT_EQ(m_frame->CursorPane()->text().toStdString(),
              lv::CursorPositionText(2, x, y, m.Media().m_nLayoutDpi));
}

// ---- Zoom
// --------------------------------------------------------------------------------------------

TEST_F(LayoutWindowTest, ZoomComboTakesTypedPercentagesOnEnter) {
    // The text field, the list, the loss of focus and the menu all set or show one value, the zoom
    // in the model's media, so each step below checks that value beside the text.
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    QComboBox* combo = m_frame->ZoomCombo();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "  100%");
    struct Case {
        const char* typed;
        // Enlargements are stored as the factor and reductions as the negative reciprocal: 200 %
        // is 2, 75 % is -4/3 and 40 % is -1 / 0.4 = -2.5.
        double zoom;
        // Whole percentages are padded with spaces to six characters, which is why the leading
        // spaces belong to the expected text.
        const char* shown;
    };
    // What is typed is taken as it stands, never finished into a step of
    // the list that starts the same way ("40" is not "400%").
    const Case cases[] = {{"0", -16, "  6.25%"},       {"5000", 16, " 1600%"},
                          {"nan", -16, "  6.25%"},     {"200", 2, "  200%"},
                          {"75", -4.0 / 3, "   75%"},  {"40", -1 / 0.4, "   40%"},
                          {"12", -1 / 0.12, "   12%"}, {"80", -1 / 0.8, "   80%"}};
    // The range ends at -16 and 16. So "0" and "nan" land on 6.25 %, the smallest zoom, and "5000"
    // on 1600 %; no input is refused or leaves the old zoom in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        combo->lineEdit()->setFocus();
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), c.typed);
        // The flag is set while typed text waits for Enter and falls back to 0 once the text has
        // been taken.
        EXPECT_EQ(m_app.m_bZoomComboEdit, 1);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(view->Model().Media().m_dZoom, c.zoom);
        EXPECT_EQ(combo->currentText().toStdString(), c.shown);
        EXPECT_EQ(m_app.m_bZoomComboEdit, 0);
    }
    // Choosing a step from the list zooms to it.
    const int half = combo->findText("50%");
    ASSERT_GE(half, 0);
    // Setting the index from code does not send this signal, so it is sent by hand as a choice by
    // the user would send it.
    emit combo->activated(half);
    EXPECT_DOUBLE_EQ(view->Model().Media().m_dZoom, -2);
    // Typed text that is left is discarded when the combo loses the focus.
    QTest::keyClicks(combo->lineEdit(), "333");
    // The event goes straight to the edit field, so the test does not depend on another widget
    // taking the focus.
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(combo->lineEdit(), &focusOut);
    EXPECT_EQ(combo->currentText(), "   50%");
    // The 333 was never taken as a zoom: the value is still the -2 that came from the list.
    EXPECT_DOUBLE_EQ(view->Model().Media().m_dZoom, -2);

    // The View menu's items check the zoom they stand for.
    EXPECT_TRUE(m_frame->ExecuteCommand(20104));  // 400 %
    EXPECT_DOUBLE_EQ(view->Model().Media().m_dZoom, 4);
    // The check marks are brought up to date by this pass, so they are read only after it.
    m_frame->UpdateAllCommandUI();
    EXPECT_TRUE(m_frame->Action(20104)->isChecked());
    EXPECT_FALSE(m_frame->Action(20108)->isChecked());
}

TEST_F(LayoutWindowTest, AdaptToWidthFitsTheSurfaceAndFollowsTheRuler) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 500, 400);
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_ADAPT_WIDTH));
    const int w = view->GetLayoutDoc()->SurfaceWidth();
    // The flag tells the formula whether the ruler takes its 16 pixels from the 500 of the client;
    // the last argument is the width of the surface to fit.
    EXPECT_DOUBLE_EQ(view->Model().Media().m_dZoom, lv::AdaptToWidthZoom(500, false, 16, w));
    EXPECT_EQ(view->m_bFitWidth, 1);
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_DISPLAY_RULER));
    // No new fit command was given: while m_bFitWidth is set, switching the ruler works the zoom
    // out again for the changed room.
    EXPECT_DOUBLE_EQ(view->Model().Media().m_dZoom, lv::AdaptToWidthZoom(500, true, 16, w));
    EXPECT_EQ(view->m_nOriginX, 20);
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_ZOOM_IN));
    // Zooming by hand ends the fit, so that later changes of the ruler or the window leave the
    // chosen zoom alone.
    EXPECT_EQ(view->m_bFitWidth, 0);
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_DISPLAY_RULER));
}

// ---- Popups -------------------------------------------------------------------------------------

struct SeenMenu {
    // The three lists run in step: one index means the same entry in each, with separators
    // counted, so the tests can name entries by position.
    std::vector<std::string> texts;  // "-" for a separator, ">" before a submenu
    std::vector<bool> enabled;
    std::vector<unsigned> ids;
};

// Copies texts, states and ids out of the menu, which the popup runner only borrows by reference,
// so that a test can look at them after the click has returned.
SeenMenu Look(QMenu& menu) {
    SeenMenu seen;
    for (QAction* a : menu.actions()) {
        seen.texts.push_back(a->isSeparator() ? "-"
                                              : (a->menu() ? ">" : "") + a->text().toStdString());
        seen.enabled.push_back(a->isEnabled());
        // An action without data, such as a separator, gives 0.
        seen.ids.push_back(a->data().toUInt());
    }
    return seen;
}

TEST_F(LayoutWindowTest, RightClickOnEmptyMediaShowsTheLayoutMenuWithTheRecentImages) {
    // Writes the list as an earlier session would have left it, a count and numbered entries,
    // before the job's window opens.
    m_profile->WriteProfileInt("Recent Images Count", "Images Count", 1);
    m_profile->WriteProfileString("Recent Images List", "File1", "/pictures/flower.tif");
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 600, 400);
    SeenMenu seen;
    // Takes the place of the menu's own loop, which would wait for a user. The returned number is
    // the chosen command, and 0 means that nothing was chosen.
    CPrintInterfaceView::SetPopupRunner([&](QMenu& menu, QPoint) {
        seen = Look(menu);
        return 0u;
    });
    QTest::mouseClick(view->Client(), Qt::RightButton, {}, QPoint(500, 350));
    const std::vector<std::string> expected = {"Select &All", "-",
                                               "&Save Job",   "Sa&ve Job As",
                                               "-",           "&Print",
                                               "-",           "&Check Bar Set...",
                                               "-",           "Print Marks Set",
                                               "-",           "Load Template",
                                               "-",           "&Import...",
                                               "-",           "/pictures/flower.tif"};
    EXPECT_EQ(seen.texts, expected);
    // What nothing answers is grey; Select All, Print and Save are answered.
    EXPECT_TRUE(seen.enabled[0]);
    // Positions count the separators: 2 is Save Job, 5 Print, 7 Check Bar Set and 11 Load
    // Template. An entry added to the menu moves the ones after it.
    EXPECT_FALSE(seen.enabled[7]);
    EXPECT_TRUE(seen.enabled[2]);
    EXPECT_TRUE(seen.enabled[5]);
    EXPECT_EQ(seen.ids.back(), 20079u);

    // A template renames the save items and greys Load Template.
    view->Model().m_bTemplate = 1;
    // A right click makes the popup's contents anew from the model, so the changed flag is enough
    // and the window need not be opened again.
    QTest::mouseClick(view->Client(), Qt::RightButton, {}, QPoint(500, 350));
    EXPECT_EQ(seen.texts[2], "&Save template");
    EXPECT_EQ(seen.texts[3], "Sa&ve Template As");
    EXPECT_FALSE(seen.enabled[11]);
}

// A text shows translated when it holds a character outside ASCII; zoom
// steps ("1600 %") read the same in every language.
bool ShowsTranslated(const std::string& text) {
    // Digits, points, spaces and percent signs alone make a text numeric. An empty text counts as
    // numeric too, since the search finds no other character in it.
    const bool numeric = text.find_first_not_of("0123456789. %") == std::string::npos;
    // In UTF-8 each byte of a character outside ASCII has its top bit set, so a single such byte
    // is enough; the Latin access letter in "全选(&A)" does no harm.
    return numeric || std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

void ExpectTranslated(const QMenu& menu) {
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            continue;
        }
        EXPECT_TRUE(ShowsTranslated(a->text().toStdString())) << a->text().toStdString();
        // Goes down into submenus by recursion. Failures are recorded without stopping, so one run
        // lists every text that is still untranslated.
        if (a->menu() != nullptr) {
            ExpectTranslated(*a->menu());
        }
    }
}

void ExpectTranslated(const std::vector<lc::PopupItem>& items) {
    for (const lc::PopupItem& item : items) {
        // Entries with neither an id nor a submenu are passed over, as there is nothing in them to
        // choose.
        if (item.id != 0 || !item.submenu.empty()) {
            EXPECT_TRUE(ShowsTranslated(item.text)) << item.text;
        }
        ExpectTranslated(item.submenu);
    }
}

TEST_F(LayoutWindowTest, TheLayoutMenusAndPopupsShowTheInterfaceLanguage) {
    struct EnglishAfter {
        // The language is process-wide. The destructor sets it back even when a fatal assertion
        // leaves the test early.
        ~EnglishAfter() { SetLanguage(Language::English); }
    } restore;
    // Set before the job is made, so that the menus the layout window brings are built in this
    // language.
    SetLanguage(Language::SimplifiedChinese);
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    int checked = 0;
    for (QAction* a : m_frame->menuBar()->actions()) {
        const QString title = a->text();
        if (a->menu() != nullptr &&
            (title == QString::fromUtf8("编辑(&E)") || title == QString::fromUtf8("视图(&V)"))) {
            ExpectTranslated(*a->menu());
            ++checked;
        }
    }
    // Without this count the test would pass on nothing if neither title matched, since the loop
    // would then check no menu at all.
    EXPECT_EQ(checked, 2);
    for (lc::PopupMenu menu :
         {lc::PopupMenu::Layout, lc::PopupMenu::Block, lc::PopupMenu::RepeatSet,
          lc::PopupMenu::Group, lc::PopupMenu::MultipleBlock}) {
        ExpectTranslated(lc::PopupTemplate(menu));
    }
    // The popup a right click opens is the translated one.
    SizeClient(*view, 600, 400);
    SeenMenu seen;
    CPrintInterfaceView::SetPopupRunner([&](QMenu& menu, QPoint) {
        seen = Look(menu);
        return 0u;
    });
    QTest::mouseClick(view->Client(), Qt::RightButton, {}, QPoint(500, 350));
    ASSERT_FALSE(seen.texts.empty());
    EXPECT_EQ(seen.texts[0], "全选(&A)");
}

TEST_F(LayoutWindowTest, ChoosingFromThePopupRunsTheCommand) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 600, 400);
    CLayoutModel& m = view->Model();
    m.Files().AddImageFile(Picture("card.tif", "-size 100x100 xc:orange"), true);
    // Starts with nothing selected, so that the selection and the signal checked below must come
    // from the click.
    m.m_pSel = nullptr;
    view->OnActualSize();
    const PrintBlock& b = *m.m_pBlocks.front();
    const lv::PixelBox box =
        lv::BlockClientBox(view->Geometry(), m.Media().m_nLayoutDpi, m.Media().m_dMediaWidth,
                           b.m_dX, b.m_dY, b.m_dWidth, b.m_dHeight);
    SeenMenu seen;
    CPrintInterfaceView::SetPopupRunner([&](QMenu& menu, QPoint) {
        seen = Look(menu);
        return 0u;
    });
    bool selectionSignal = false;
    QObject::connect(view, &CPrintInterfaceView::SelectionChanged, [&] { selectionSignal = true; });
    QTest::mouseClick(view->Client(), Qt::RightButton, {}, QPoint(box.x + 5, box.y + 5));
    EXPECT_EQ(m.m_pSel, m.m_pBlocks.front());  // the click selected the block
    EXPECT_TRUE(selectionSignal);
    ASSERT_FALSE(seen.texts.empty());
    EXPECT_EQ(seen.texts[0], "&Position...");
    EXPECT_EQ(seen.texts[3], ">&Rotate");

    // Save Job As from the layout menu asks for the name.
    std::string proposed;
    const std::string target = (m_dir / "chosen.pjf").string();
    // Takes the place of the save dialog: it receives the proposed name and returns the chosen
    // path, and an empty optional would mean cancelled.
    view->m_askSavePath = [&](const std::string& name, bool isTemplate) {
        proposed = name;
        EXPECT_FALSE(isTemplate);
        return std::optional<std::string>(target);
    };
    // This runner returns an id instead of 0, and the view runs that command as if the user had
    // picked it from the menu.
    CPrintInterfaceView::SetPopupRunner([](QMenu&, QPoint) { return lc::ID_SAVE_JOB_AS; });
    // A point in the far corner of the 600 by 400 client, off the block, so that the layout's menu
    // opens and not the block's.
    QTest::mouseClick(view->Client(), Qt::RightButton, {}, QPoint(590, 390));
    EXPECT_EQ(proposed, "card.pjf");  // the job took the first picture's name
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(view->GetDocument()->GetTitle(), target);
    EXPECT_EQ(RecentFiles(*m_profile).front(), target);
}

// ---- Recent images
// -------------------------------------------------------------------------------

TEST_F(LayoutWindowTest, FileMenuListsTheRecentImagesAndOpensThem) {
    const std::string a = Picture("a.tif", "-size 50x50 xc:red");
    const std::string b = Picture("b.tif", "-size 60x50 xc:blue");
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    QMenu* file = nullptr;
    for (QAction* top : m_frame->menuBar()->actions()) {
        if (top->menu() && top->text() == "&File") {
            file = top->menu();
        }
    }
    ASSERT_NE(file, nullptr);
    // Searches the File menu on each call and keeps no pointer, because updating the recent images
    // may replace the entry.
    const auto recentEntry = [&]() -> QAction* {
        for (QAction* item : file->actions()) {
            if (item->menu() && item->text() == "Recent Images") {
                return item;
            }
        }
        return nullptr;
    };
    ASSERT_NE(recentEntry(), nullptr);
    EXPECT_FALSE(recentEntry()->isEnabled());  // an empty list

    m_profile->WriteProfileInt("Recent Images Count", "Images Count", 2);
    m_profile->WriteProfileString("Recent Images List", "File1", a);
    m_profile->WriteProfileString("Recent Images List", "File2", b);
    // The list was written straight to the profile, which the menu does not notice by itself.
    UpdateRecentImagesMenu();
    QAction* entry = recentEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    ASSERT_EQ(entry->menu()->actions().size(), 2);
    EXPECT_EQ(entry->menu()->actions()[1]->text().toStdString(), b);

    // Opening the second moves it to the front and adds its picture.
    m_frame->UpdateAllCommandUI();
    // A disabled action ignores trigger, so the command states had to be refreshed first.
    entry->menu()->actions()[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(m_profile->GetProfileString("Recent Images List", "File1"), b);
    // The order a, b has become b, a: the opened picture moved up and the other one moved down,
    // with no second entry for b.
    EXPECT_EQ(m_profile->GetProfileString("Recent Images List", "File2"), a);
    ASSERT_EQ(view->Model().m_pBlocks.size(), 1u);
    EXPECT_EQ(*view->Model().m_pBlocks.front()->m_pszFile, b);
    EXPECT_EQ(view->Model().m_bModified, 1);
    EXPECT_EQ(recentEntry()->menu()->actions()[0]->text().toStdString(), b);
}

// ---- Opening and closing ------------------------------------------------------------------------

TEST_F(LayoutWindowTest, AJobThatDoesNotReadOpensNoWindow) {
    const std::string bad = (m_dir / "bad.pjf").string();
    std::ofstream(bad) << "not a job\n";
    const std::string missing = (m_dir / "missing.pjf").string();
    // Only the missing file is put on the recent list, so that the check after the loop shows its
    // removal.
    AddRecentFile(*m_profile, missing);
    for (const std::string& path : {bad, missing}) {
        SCOPED_TRACE(path);
        m_sink.Clear();
        const int windows = static_cast<int>(m_frame->MdiArea()->subWindowList().size());
        EXPECT_EQ(m_app.OpenDocumentFile(path), nullptr);
        QApplication::processEvents();
        EXPECT_EQ(static_cast<int>(m_frame->MdiArea()->subWindowList().size()), windows);
        // Each failed opening reports exactly once: neither silence nor a second message from
        // another layer is accepted.
        ASSERT_EQ(m_sink.Messages().size(), 1u);
    }
    // A file that is not there leaves the recent jobs.
    EXPECT_TRUE(RecentFiles(*m_profile).empty());

    // A job whose picture is damaged in one strip names that picture, in the
    // words the headless print uses.
    const std::string damagedJob = (m_dir / "damaged.pjf").string();
    // Four rows to a strip cut the 40 rows into ten strips, so one can be damaged while the others
    // stay whole. LZW matters as well: in an uncompressed strip overwritten bytes would still be
    // valid pixels.
    const std::string damaged = Picture(
        "d.tif", "-size 40x40 gradient:red-blue -compress lzw -define tiff:rows-per-strip=4");
    {
        CPrintInterfaceView* view = NewJob();
        ASSERT_NE(view, nullptr);
        view->Model().Files().AddImageFile(damaged, true);
        ASSERT_TRUE(view->Model().Files().WriteJobFile(damagedJob));
    }
    // Done after the job is written, so that adding the picture still succeeds and only the
    // opening meets the damaged strip.
    ASSERT_TRUE(orv::test::DamageStrip(damaged, 3, orv::test::StripDamage::Overwritten));
    m_sink.Clear();
    EXPECT_EQ(m_app.OpenDocumentFile(damagedJob), nullptr);
    QApplication::processEvents();
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0].text,
              orv::FormatC(LoadString(kStrPictureUnreadable).c_str(), damaged.c_str(),
                           LoadString(kErrFileBadData).c_str()));

    // A good job opens through Open Job, and becomes the first recent job.
    const std::string good = (m_dir / "good.pjf").string();
    {
        CPrintInterfaceView* view = NewJob();
        ASSERT_NE(view, nullptr);
        view->Model().Files().AddImageFile(Picture("g.tif", "-size 40x40 xc:green"), true);
        ASSERT_TRUE(view->Model().Files().WriteJobFile(good));
    }
    // Takes the place of the dialog that asks for a job file, and answers with the good one as if
    // the user had chosen it.
    m_registry.SetOwnedCommand<OpenJobFileCommand>(ID_OWNED_OPEN_JOB_FILE,
                                                   [&](QWidget*, bool isTemplate) {
                                                       EXPECT_FALSE(isTemplate);
                                                       return good;
                                                   });
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_OPEN_JOB));
    QApplication::processEvents();
    CPrintInterfaceView* opened = ActiveLayout();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetDocument()->GetTitle(), good);
    EXPECT_EQ(opened->Model().m_pBlocks.size(), 1u);
    EXPECT_EQ(RecentFiles(*m_profile).front(), good);
}

TEST_F(LayoutWindowTest, CloseGuardAsksTheClosingJobAndSavesOnlyToAWholeJobPath) {
    struct Case {
        const char* name;
        bool modified;
        bool isTemplate;
        bool printing;
        std::string title;  // relative to the test folder when it starts with '@'
        // The reply queued for the question about saving: IDYES saves, IDNO closes without saving
        // and IDCANCEL keeps the window open.
        int answer;
        std::optional<std::string> dialog;  // what the save dialog answers
        bool closes;
        bool asksDialog;
        bool writes;  // the title's file or the dialog's
    };
    const std::string abs = (m_dir / "A.pjf").string();
    const std::string caps = (m_dir / "B.PJF").string();
    const std::string chosen = (m_dir / "chosen.pjf").string();
    // Traced through the rows, a save goes straight to the title only when it is a full path with
    // a lower-case extension. "Job1", "A.pjf" and the path ending in ".PJF" lead to the dialog
    // first, and cancelling that dialog cancels the closing too.
    const Case cases[] = {
        {"unchanged", false, false, false, "Job1", IDYES, std::nullopt, true, false, false},
        {"whole job path", true, false, false, abs, IDYES, std::nullopt, true, false, true},
        {"untitled", true, false, false, "Job1", IDYES, chosen, true, true, true},
        {"capital extension", true, false, false, caps, IDYES, chosen, true, true, true},
        {"bare name", true, false, false, "A.pjf", IDYES, chosen, true, true, true},
        {"dialog cancelled", true, false, false, "Job1", IDYES, std::nullopt, false, true, false},
        {"no", true, false, false, abs, IDNO, std::nullopt, true, false, false},
        {"cancel", true, false, false, abs, IDCANCEL, std::nullopt, false, false, false},
        {"printing", false, false, true, "Job1", IDYES, std::nullopt, false, false, false},
        {"template", true, true, false, (m_dir / "T.ptf").string(), IDYES, std::nullopt, true,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the row before are removed, so that a file found at the end was written by
        // this row.
        std::filesystem::remove(abs);
        std::filesystem::remove(chosen);
        std::filesystem::remove(m_dir / "T.ptf");
        CPrintInterfaceView* view = NewJob();
        ASSERT_NE(view, nullptr);
        auto* doc = view->GetLayoutDoc();
        doc->SetTitle(c.title);
        doc->Model().m_bModified = c.modified ? 1 : 0;
        doc->Model().m_bTemplate = c.isTemplate ? 1 : 0;
        // In the printing row the job is unmodified, so its refusal to close can only come from
        // the busy mark.
        g_printerBusy = c.printing ? 1 : 0;
        bool asked = false;
        view->m_askSavePath = [&](const std::string& proposed, bool isTemplate) {
            asked = true;
            EXPECT_EQ(proposed, c.title);
            EXPECT_EQ(isTemplate, c.isTemplate);
            return c.dialog;
        };
        m_sink.Clear();
        // Queued for every row, including those that put no question; the checks on the messages
        // below tell whether one was shown.
        m_sink.QueueAnswer(c.answer);
        // Called directly instead of closing the window, so that the decision itself can be read:
        // true lets the window close.
        const bool closes = doc->SaveModified();
        // Set back before the checks, because a printer still marked busy would also keep the
        // window from closing at the end of the row.
        g_printerBusy = 0;
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(asked, c.asksDialog);
        if (c.printing) {
            ASSERT_EQ(m_sink.Messages().size(), 1u);
            EXPECT_EQ(m_sink.Messages()[0].text, LoadString(IDS_NOTPERMIT_CLOSE));
        } else if (c.modified) {
            ASSERT_FALSE(m_sink.Messages().empty());
            EXPECT_EQ(m_sink.Messages()[0].text,
                      FormatId(c.isTemplate ? 61488 : 61453, c.title.c_str()));
        } else {
            EXPECT_TRUE(m_sink.Messages().empty());
        }
        // The dialog's path is looked for when there is one, otherwise the title. A title like
        // "Job1" is then a relative name, which must not have appeared in the working folder.
        const std::string written = c.dialog ? *c.dialog : c.title;
        EXPECT_EQ(std::filesystem::exists(written), c.writes);
        // After a refused closing the job is still modified and would ask again here, so the mark
        // is cleared first.
        doc->Model().m_bModified = 0;
        view->parentWidget()->close();
        QApplication::processEvents();
    }
}

TEST_F(LayoutWindowTest, PrintIsGreyAndRefusedWhilePrinting) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    m_frame->UpdateAllCommandUI();
    EXPECT_TRUE(m_frame->Action(lc::ID_PRINT)->isEnabled());
    // Raised by hand, as if a print were running. The menu item turns grey only with the next
    // update of the command states.
    g_printerBusy = 1;
    m_frame->UpdateAllCommandUI();
    EXPECT_FALSE(m_frame->Action(lc::ID_PRINT)->isEnabled());
    m_sink.Clear();
    // Calls the view directly, past the grey menu item, to show that it refuses on its own account
    // and says why.
    view->OnPrint();
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0].text, "Printing");
    g_printerBusy = 0;
}

}  // namespace

namespace {

// Every action the menu bar reaches, through its submenus.
void CollectMenuActions(const QList<QAction*>& actions, std::vector<QAction*>& into) {
    for (QAction* a : actions) {
        // A submenu's own entry goes into the list before its children, so entries at every depth
        // can be found by one flat search.
        into.push_back(a);
        if (a->menu() != nullptr) {
            CollectMenuActions(a->menu()->actions(), into);
        }
    }
}

}  // namespace

// The printer set-up, printer packages, instruments, RIP-file commands and
// production records are reached from the print layout's own menus in every
// language, and its view answers them as the layer view does.
TEST_F(LayoutWindowTest, ThePrintLayoutMenuOffersThePrinterAndInstrumentCommands) {
    struct EnglishAfter {
        ~EnglishAfter() { SetLanguage(Language::English); }
    } restore;
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    const unsigned everywhere[] = {20041, 20042, 20043, 20147, 20148,
                                   20187, 20188, 20199, 20200, 20201};
    const struct {
        Language language;
        // Whether this language's menu holds ID_RIP_FILE_INFO: the Traditional Chinese one does
        // not, while the ids above must appear in all three.
        bool ripFileInfo;
    } cases[] = {{Language::English, true},
                 {Language::SimplifiedChinese, true},
                 {Language::TraditionalChinese, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        SetLanguage(c.language);
        // The menu is set again after each change of language, so that the bar is built from that
        // language's menu. The actions are then collected afresh and not carried over from the
        // round before.
        m_frame->SetMenuResource(kMenuLayout);
        std::vector<QAction*> shown;
        CollectMenuActions(m_frame->menuBar()->actions(), shown);
        const auto inMenu = [&](unsigned id) {
            // Compares action pointers, so an entry counts only when it is the frame's own action
            // for the id; an entry that merely has the same text would not.
            return std::find(shown.begin(), shown.end(), m_frame->Action(id)) != shown.end();
        };
        for (unsigned id : everywhere) {
            EXPECT_TRUE(inMenu(id)) << id;
        }
        EXPECT_EQ(inMenu(ID_RIP_FILE_INFO), c.ripFileInfo);
    }
    // The two handlers add different amounts, 1 and 10, so a total of 11 shows that each ran once;
    // one of them run twice would give 2 or 20.
    int opened = 0;
    SetDialogCommand(m_registry, 20187, [&opened] { ++opened; });
    SetDialogCommand(m_registry, 20043, [&opened] { opened += 10; });
    m_frame->UpdateAllCommandUI();
    EXPECT_TRUE(m_frame->Action(20187)->isEnabled());
    EXPECT_TRUE(m_frame->ExecuteCommand(20187));
    EXPECT_TRUE(m_frame->ExecuteCommand(20043));
    EXPECT_EQ(opened, 11);
    // The handlers capture a local variable by reference, and the registry outlives this test
    // body, so they are removed before the variable goes.
    m_registry.RemoveHandler(20187);
    m_registry.RemoveHandler(20043);
}
