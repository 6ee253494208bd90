// The layer editor in the real main frame on the offscreen platform: the
// Layers panel driven by clicks, keys and drags; the view's pointer, Alt,
// keys and what a tool hears; the view's commands and the clipboard; the
// repeat-tile picker.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <list>
#include <memory>
#include <thread>

#include "app/App.h"
#include "app/ClipboardImage.h"
#include "app/FetchRepeat.h"
#include "app/LayerDlg.h"
#include "app/MainFrame.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "core/undo/UndoManager.h"
#include "imageio/ImageFile.h"
#include "layerdoc/ClipboardDib.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "printers/PrintQueue.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterSetupHold.h"
#include "support/PrivateCupsd.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/StatusColorPart.h"

namespace {

// Fills the picture with a pattern that depends on the seed, so layers made with different seeds
// can be told apart. At 24 bits the red channel is x plus the seed. At other depths the pixel is a
// palette index in blocks of 4 by 4: with seed 1, pixel (8, 4) gets 2 + 1 + 1 = 4. The indices run
// from 0 to 19, so an indexed depth must be able to hold 19.
std::unique_ptr<CTiledImage> Picture(int w, int h, int bits, int seed) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(w, h, bits, RGB(255, 255, 255));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                image->SetPixel(x, y, RGB((x + seed) % 256, y % 256, 90));
            } else {
                image->SetPixelValue(x, y, (x / 4 + y / 4 + seed) % 20);
            }
        }
    }
    return image;
}

// Builds a complete main frame with one new document and its Layers panel for each test, then
// undoes the process-wide state in TearDown. Tests reach the program through m_view, m_doc and
// m_panel, which are plain pointers to objects this fixture does not delete itself. They are set
// by SetUp and hold nothing useful once TearDown has closed the windows.
class LayerEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The current profile is kept before ours replaces it, so that TearDown can put it back.
        // Tests therefore read and write settings in m_profile alone.
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        g_theApp = &m_app;
        orv::RegisterImageFileCodec();
        // These values must be set before OpenDocumentFile below. The tests count on a first layer
        // of 120 by 90 pixels with 8 bits, the same size and depth that AddLayers uses by default.
        m_app.m_nNewWidth = 120;
        m_app.m_nNewHeight = 90;
        m_app.m_nNewBits = 8;
        // The registry and the document template are filled before the frame is built, since the
        // frame gets both m_registry and m_app in its constructor.
        FillMenuTable(m_registry);
        RegisterAppCommands(m_registry, m_app, {});
        RegisterLayerCommands(m_registry);
        RegisterFetchRepeatCommand(m_registry, {});
        RegisterLayerDocTemplate(m_app);
        m_frame = std::make_unique<CMainFrame>(m_registry, m_app);
        ASSERT_TRUE(m_frame->OnCreate());
        // A document opened through the template hands its child frame to this lambda, which puts
        // it in the main frame. It must be installed before OpenDocumentFile, or ActiveView would
        // have no view to return.
        m_app.Templates().front()->SetFrameHost(
            [this](CChildFrame* c) { m_frame->AddChildFrame(c); });
        m_frame->resize(1000, 760);
        m_frame->show();
        m_frame->LayersDock()->show();
        // The empty path opens a new document instead of reading a file.
        ASSERT_NE(m_app.Templates().front()->OpenDocumentFile({}), nullptr);
        QApplication::processEvents();
        m_view = dynamic_cast<CTumbexView*>(m_frame->ActiveView());
        ASSERT_NE(m_view, nullptr);
        m_doc = m_view->GetLayerDoc();
        m_panel = m_frame->LayersPanel();
        // Key tests send events to the view and one compares the focus widget, so the window is
        // made active first and the view takes the focus after it.
        QApplication::setActiveWindow(m_frame.get());
        m_view->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The tool goes first, while the view and its document still exist.
        ImageToolkit().ReleaseTools();
        QApplication::processEvents();
        for (const auto& t : m_app.Templates()) {
            for (const auto& d : t->Documents()) {
                auto* doc = dynamic_cast<CTumbexDoc*>(d.get());
                // The changed marks on the layer set, on each layer and on the document are all
                // cleared, so that closing the windows below raises no question about unsaved
                // work.
                doc->Model().m_bLayerSetChanged = 0;
                for (int i = 0; i < doc->GetLayerCount(); ++i) {
                    doc->GetLayer(i)->m_bModified = 0;
                }
                d->SetModifiedFlag(false);
            }
        }
        // The child windows are closed and their pending events handled while the frame still
        // exists; only then is the frame destroyed.
        m_frame->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        m_frame.reset();
        // These globals outlive the fixture. A view pointer, a region flag or a busy printer left
        // behind would change the outcome of the next test in the same process.
        g_theApp = nullptr;
        g_appState.g_pActiveView = nullptr;
        g_appState.m_bRegionValid = 0;
        g_printerBusy = 0;
        SetAppProfile(m_previousProfile);
    }
    // Layers L1.. of the document's size; the first stays active.
    void AddLayers(int count, int bits = 8) {
        for (int i = 0; i < count; ++i) {
            // The seed is i + 1, so the added layers differ from each other. Passing false leaves
            // the active layer as it was; tests that want the new layer active pass true
            // themselves.
            m_doc->Model().AddLayer(Picture(120, 90, bits, i + 1), false);
        }
        // Adding a layer may leave changed marks, and a changed layer makes the panel ask before
        // deleting it. Clearing them lets a test decide which layer raises the question.
        for (int i = 0; i < m_doc->GetLayerCount(); ++i) {
            m_doc->GetLayer(i)->m_bModified = 0;
        }
        // The layers went straight into the model, so the panel has to be told to rebuild its
        // rows.
        m_panel->RefreshLayerList();
    }
    QPoint RowPoint(int row, int x) const {
        // Gives the vertical middle of a row in list coordinates; x chooses the column. The tests
        // use 5 for the eye, 25 for the active marker and 80 for the part that selects the row.
        return QPoint(x, row * CLayerListCtrl::kRowHeight + CLayerListCtrl::kRowHeight / 2);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < m_doc->GetLayerCount(); ++i) {
            names.push_back(m_doc->GetLayer(i)->m_pszName);
        }
        return names;
    }
    // Returns the texts the sink has recorded so far, in order. Questions such as "Are you sure?"
    // are included as well as plain notices.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& m : m_sink.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }
    bool Run(unsigned id) { return m_frame->ExecuteCommand(id); }
    // Asks by way of a CCmdUI, without running the command. A command that nobody handles makes
    // Route return false and so counts as disabled, which is how tests see that a handler is
    // absent.
    bool Enabled(unsigned id) {
        CCmdUI ui(id);
        return m_frame->Route(id, &ui) && ui.m_bEnabled;
    }
    // The client point over an image pixel of the active layer.
    QPoint ClientOf(int x, int y) const {
        POINT p{};
        // The conversion goes through the view, so it follows the current scroll position and
        // zoom. Compute the point again after either changes or after another layer becomes
        // active.
        m_view->ImageToClient(x, y, p, m_view->ActiveImage());
        return QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    void MoveTo(QPoint p) { QTest::mouseMove(m_view->Client(), p); }

    std::shared_ptr<CProfile> m_profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> m_previousProfile;
    // The sink is declared before the object that installs it. Members are destroyed in reverse
    // order, so it is uninstalled before the sink itself goes.
    orv::RecordingMessageSink m_sink;
    orv::ScopedMessageSink m_installSink{&m_sink};
    CCommandRegistry m_registry;
    CTumbexApp m_app{false};
    // Declared after the registry and the application it refers to, so it would also be destroyed
    // before them if SetUp stopped early and left it in place.
    std::unique_ptr<CMainFrame> m_frame;
    CTumbexView* m_view = nullptr;
    CTumbexDoc* m_doc = nullptr;
    CLayerDlg* m_panel = nullptr;
};

// ---- The Layers panel ---------------------------------------------------------------------------

TEST_F(LayerEditorTest, PanelFollowsTheActiveViewAndTheEyeKeepsTheLastShownLayer) {
    AddLayers(2);
    EXPECT_EQ(m_panel->View(), m_view);
    EXPECT_EQ(m_panel->m_list->RowCount(), 3);
    m_view->m_visibleLayers = {0};
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(2, 5));
    // A layer that is switched on goes to the front of the list, which gives {2, 0} and not {0,
    // 2}.
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{2, 0}));
    // The first click hides layer 0 and leaves {2}. The second tries to hide layer 2, the only one
    // left.
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(0, 5));
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(2, 5));
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{2}));  // the last one stays
    // The marker of the other of two shown layers hides the previous active one.
    m_view->m_visibleLayers = {1, 0};
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(1, 25));
    EXPECT_EQ(m_doc->GetActiveLayerIndex(), 1);
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{1}));
}

// Press and release are sent separately so that the state in between can be checked. The starting
// list {3, 0, 2} is deliberately not sorted: rebuilding it by index would give {0, 2, 3} and fail.
TEST_F(LayerEditorTest, ShiftClickShowsOneLayerUntilReleasedThenTheSameOrder) {
    AddLayers(3);
    m_view->m_visibleLayers = {3, 0, 2};
    QTest::mousePress(m_panel->m_list, Qt::LeftButton, Qt::ShiftModifier, RowPoint(1, 80));
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{1}));
    EXPECT_TRUE(m_panel->m_list->IsSolo());
    QTest::mouseRelease(m_panel->m_list, Qt::LeftButton, Qt::ShiftModifier, RowPoint(1, 80));
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{3, 0, 2}));
}

TEST_F(LayerEditorTest, OpacityThumbDragRepaintsTheViewOnlyOnRelease) {
    AddLayers(1);
    m_view->m_visibleLayers = {1, 0};
    // The slider works on the selected row, so layer 1 is selected first, without being made
    // active.
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(1, 80));
    ASSERT_EQ(m_panel->SelectedLayer(), 1);
    ASSERT_TRUE(m_panel->m_slider->isEnabled());
    // Repaints are compared with this count because selecting the row and earlier set-up may
    // already have caused some.
    const int before = m_view->InvalidateCount();
    // Marks the thumb as held, so that setValue below is handled as part of a drag. Events are
    // processed after each value, to let any repaint that was queued show up in the count.
    m_panel->m_slider->setSliderDown(true);
    for (int v : {90, 70, 50}) {
        m_panel->m_slider->setValue(v);
        QApplication::processEvents();
    }
    EXPECT_EQ(m_panel->m_number->text(), "50");
    // The layer already has the new opacity during the drag; only the repaint is put off until the
    // thumb is let go.
    EXPECT_EQ(m_doc->GetLayer(1)->m_nOpacity, 50);
    EXPECT_EQ(m_view->InvalidateCount(), before);
    m_panel->m_slider->setSliderDown(false);
    EXPECT_EQ(m_view->InvalidateCount(), before + 1);
    // A step of the keyboard repaints at once.
    QTest::keyClick(m_panel->m_slider, Qt::Key_PageDown);
    EXPECT_EQ(m_view->InvalidateCount(), before + 2);
}

TEST_F(LayerEditorTest, DeleteKeyBinDropAndRightDragReorder) {
    AddLayers(3);
    m_view->m_visibleLayers = {0, 2};
    // The active layer cannot go.
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(0, 80));
    QTest::keyClick(m_panel->m_list, Qt::Key_Delete);
    EXPECT_EQ(m_doc->GetLayerCount(), 4);
    // A right drag from row 0 to row 3 moves the layer; its view list follows.
    const std::string moved = m_doc->GetLayer(0)->m_pszName;
    QTest::mousePress(m_panel->m_list, Qt::RightButton, {}, RowPoint(0, 80));
    QTest::mouseMove(m_panel->m_list, RowPoint(2, 80));
    QTest::mouseMove(m_panel->m_list, RowPoint(3, 80));
    QTest::mouseRelease(m_panel->m_list, Qt::RightButton, {}, RowPoint(3, 80));
    // Layer 0 goes to the end and the others each move up by one: 0 becomes 3, 1 becomes 0, 2
    // becomes 1 and 3 becomes 2. The shown layers {0, 2} therefore become {3, 1}, and the active
    // layer is now 3.
    EXPECT_EQ(Names().back(), moved);
    EXPECT_EQ(m_doc->GetActiveLayerIndex(), 3);
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{3, 1}));
    // A changed layer asks first; Yes deletes it.
    m_doc->GetLayer(1)->m_bModified = 1;
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(1, 80));
    // The answer must be queued before the key is sent, since the question is asked and answered
    // while the key is being handled.
    m_sink.QueueAnswer(IDYES);
    QTest::keyClick(m_panel->m_list, Qt::Key_Delete);
    EXPECT_EQ(m_doc->GetLayerCount(), 3);
    // Layer 1 leaves the list and the old layer 3 moves down to index 2, so {3, 1} becomes {2}.
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{2}));
    // A row dropped on the waste bin deletes the selected row instead of moving.
    QTest::mouseClick(m_panel->m_list, Qt::LeftButton, {}, RowPoint(0, 80));
    // The bin lies outside the list, but a drag keeps sending its mouse events to the widget where
    // it began. The centre of the bin is therefore converted from panel to list coordinates.
    const QPoint bin = m_panel->m_list->mapFrom(m_panel, m_panel->m_bin->geometry().center());
    QTest::mousePress(m_panel->m_list, Qt::RightButton, {}, RowPoint(1, 80));
    QTest::mouseMove(m_panel->m_list, bin);
    QTest::mouseRelease(m_panel->m_list, Qt::RightButton, {}, bin);
    EXPECT_EQ(m_doc->GetLayerCount(), 2);
    // There is no third message for the drop on the bin: rows 0 and 1 are both unchanged, and the
    // active layer is 2 by then.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Can't delete active layer", "Are you sure?"}));
}

TEST_F(LayerEditorTest, LayerCommandsStopAtTwentyLayers) {
    // The document starts with one layer, so 18 more make 19, and the blank one is the twentieth
    // and last that is accepted.
    AddLayers(18);
    EXPECT_TRUE(Run(ID_LAYER_NEW_BLANK));
    EXPECT_EQ(m_doc->GetLayerCount(), 20);
    EXPECT_EQ(m_panel->m_list->RowCount(), 20);
    Run(ID_LAYER_DUPLICATE);
    Run(ID_LAYER_LOAD);
    EXPECT_EQ(m_doc->GetLayerCount(), 20);
    // Duplicate and load are each refused with the same text, which makes exactly two messages.
    EXPECT_EQ(Messages(), std::vector<std::string>(2, "Exceed 20 layers, stop!"));
}

// ---- The view's input ---------------------------------------------------------------------------

TEST_F(LayerEditorTest, PointerPositionAndColourReachTheStatusBar) {
    auto red = std::make_unique<CTiledImage>();
    // The picture is larger than the default layer so that pixel (300, 600) lies inside it.
    red->CreateFilled(700, 700, 24, RGB(255, 0, 0));
    m_doc->Model().AddLayer(std::move(red), true);
    m_view->m_visibleLayers = {1};
    m_app.m_nUnit = 0x11;
    m_view->ShowCursorStatus(0, ClientOf(300, 600).x(), ClientOf(300, 600).y());
    // At 300 pixels to the inch, x = 300 is one inch or 25.40 mm, and y = 600 is two inches or
    // 50.80 mm.
    EXPECT_EQ(m_frame->Pane130()->text(), " 25.40 x  50.80 mm");
    EXPECT_FALSE(m_frame->ColorPart()->Showing());  // no tool and no input mode
    // Holding Alt turns on colour sampling, so the same status call now fills the colour part as
    // well.
    QTest::keyPress(m_view, Qt::Key_Alt, Qt::AltModifier);
    m_view->ShowCursorStatus(0, ClientOf(10, 10).x(), ClientOf(10, 10).y());
    EXPECT_TRUE(m_frame->ColorPart()->Showing());
    EXPECT_EQ(m_frame->ColorPart()->Current().text, "RGB(  255,    0,    0), ");
    EXPECT_TRUE(m_frame->ColorPart()->Current().sampling);
    QTest::keyRelease(m_view, Qt::Key_Alt, Qt::NoModifier);
}

TEST_F(LayerEditorTest, AltKeepsTheFocusAndShowsTheSamplingCursorUntilReleased) {
    m_view->setFocus();
    QApplication::processEvents();
    // The focus widget is remembered as found, since it may be a child of the view and not the
    // view itself.
    QWidget* before = QApplication::focusWidget();
    QTest::keyPress(m_view, Qt::Key_Alt, Qt::AltModifier);
    // The low four bits of m_nViewMode hold the input mode: 1 while Alt is down and 0 when there
    // is none. The mask keeps the other bits out of the comparison.
    EXPECT_EQ(m_view->m_nViewMode & 0xF, 1);
    EXPECT_EQ(CTumbexView::AltHeld(), 32);
    EXPECT_EQ(m_view->Client()->cursor().shape(), Qt::BitmapCursor);
    QTest::keyRelease(m_view, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(m_view->m_nViewMode & 0xF, 0);
    EXPECT_EQ(CTumbexView::AltHeld(), 0);
    EXPECT_EQ(m_view->Client()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::focusWidget(), before)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "none")
        << " " << (before ? before->metaObject()->className() : "none");
}

TEST_F(LayerEditorTest, AltXTurnsIndexSevenWhiteThenNineBlackAndRestores) {
    CTiledImage* layer = m_view->ActiveImage();
    // Index 7 fills columns 0 to 59 and index 9 fills columns 60 to 119, so client points over x =
    // 10 and x = 100 hit one of each.
    layer->FillRect(0, 0, 60, 90, 7);
    layer->FillRect(60, 0, 60, 90, 9);
    const RGBQUAD seven = layer->m_pPalette[7];
    const RGBQUAD nine = layer->m_pPalette[9];
    // The counter decides whether the next highlight is white or black and is shared by the whole
    // process. Starting from 0 makes the first one white whatever ran before.
    orv::CPaletteHighlight::SetBlinkCounter(0);
    QTest::keyPress(m_view, Qt::Key_Alt, Qt::AltModifier);
    m_view->OnHighlightIndex();
    m_view->ShowCursorStatus(0, ClientOf(10, 10).x(), ClientOf(10, 10).y());
    // The highlight changes the layer's own palette entry, not just the drawing. That is why each
    // way of ending it must put the old colour back.
    EXPECT_EQ(layer->m_pPalette[7].rgbGreen, 255);
    m_view->ShowCursorStatus(0, ClientOf(100, 10).x(), ClientOf(100, 10).y());
    // Moving to another index restores the entry of the previous one before the new one is
    // changed, so at most one entry is altered at a time.
    EXPECT_EQ(layer->m_pPalette[7].rgbGreen, seven.rgbGreen);
    EXPECT_EQ(layer->m_pPalette[9].rgbGreen, 0);
    QTest::keyRelease(m_view, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(layer->m_pPalette[9].rgbGreen, nine.rgbGreen);
    EXPECT_EQ(m_view->HighlightIndex(), -1);
    // Losing the focus gives the entry back as well.
    QTest::keyPress(m_view, Qt::Key_Alt, Qt::AltModifier);
    m_view->OnHighlightIndex();
    m_view->ShowCursorStatus(0, ClientOf(10, 10).x(), ClientOf(10, 10).y());
    // Without this check the restore below would also pass if nothing had been highlighted.
    ASSERT_NE(m_view->HighlightIndex(), -1);
    // Called directly here in place of a real change of focus.
    m_view->EndInputModes();
    EXPECT_EQ(layer->m_pPalette[7].rgbGreen, seven.rgbGreen);
}

TEST_F(LayerEditorTest, CKeyWritesTheRubberLineAtOnceAndTheSecondFFillsTheScreen) {
    m_app.m_nRubberLine = 6;
    QTest::keyClick(m_view, Qt::Key_C);
    // The value goes from 6 to 7 and then wraps to 0. The default of -1 in the profile lookup
    // keeps a missing entry from passing as the stored 0.
    EXPECT_EQ(m_app.m_nRubberLine, 7);
    QTest::keyClick(m_view, Qt::Key_C);
    EXPECT_EQ(m_profile->GetProfileInt("RubberLine", "m_nRubberLine", -1), 0);
    const QRect before = m_view->geometry();
    // The armed state is static and may be left over from an earlier F key. If it is already set,
    // the first F fills the screen and a second must not be sent.
    const bool armed = CTumbexView::FullViewArmed();
    QTest::keyClick(m_view, Qt::Key_F);
    if (!armed) {
        EXPECT_EQ(m_view->geometry(), before);
        QTest::keyClick(m_view, Qt::Key_F);
    }
    const QSize screen = m_view->screen()->size();
    // The view reaches 40 pixels past the screen on every side: a screen 800 pixels wide gives a
    // left edge of -40 and a width of 880.
    EXPECT_EQ(m_view->geometry(), QRect(-40, -40, screen.width() + 80, screen.height() + 80));
    EXPECT_FALSE(CTumbexView::FullViewArmed());
}

// Turns each call from the view into a short text in a log owned by the test, so that the order of
// events can be compared as a list. The log is held by reference, and the toolkit owns the tool
// itself.
class RecordingTool : public CViewToolWnd {
public:
    explicit RecordingTool(std::vector<std::string>& log) : m_log(log) {}
    void OnToolMouseMove(int, int x, int y) override {
        m_log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnToolKeyDown(int key, int, int) override {
        m_log.push_back("key " + std::to_string(key));
    }
    void OnToolKeyUp(int key, int, int) override { m_log.push_back("up " + std::to_string(key)); }
    void OnToolLButtonDown(int flags, int, int) override {
        // Only the lowest flag bit is logged, so other flags cannot change the expected text.
        m_log.push_back("ldown " + std::to_string(flags & 1));
    }
    void OnToolLButtonUp(int, int, int) override { m_log.push_back("lup"); }
    void OnToolRButtonDown(int, int, int) override { m_log.push_back("rdown"); }
    void OnCursorLeftView(CTumbexView&) override { m_log.push_back("left"); }

private:
    std::vector<std::string>& m_log;
};

TEST_F(LayerEditorTest, AToolHearsMovesKeysAndButtonsInOrder) {
    std::vector<std::string> log;
    ImageToolkit().SetTool(std::make_unique<RecordingTool>(log));
    MoveTo(QPoint(30, 40));
    QTest::keyClick(m_view, Qt::Key_Q);
    QTest::mousePress(m_view->Client(), Qt::LeftButton, {}, QPoint(31, 40));
    QTest::mouseRelease(m_view->Client(), Qt::LeftButton, {}, QPoint(31, 40));
    QTest::mouseClick(m_view->Client(), Qt::RightButton, {}, QPoint(31, 40));
    // Moves may come with every press; the rest arrives in order.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "move 30,40");
    std::vector<std::string> others;
    for (const std::string& e : log) {
        // rfind with position 0 tests whether the text starts with "move". Moves and "left" depend
        // on how the pointer events are delivered, so they are taken out before the order is
        // compared.
        if (e.rfind("move", 0) != 0 && e != "left") {
            others.push_back(e);
        }
    }
    // 81 is the code of the letter Q. The right click ends with "rdown" because this tool does not
    // record the release of that button.
    EXPECT_EQ(others, (std::vector<std::string>{"key 81", "up 81", "ldown 1", "lup", "rdown"}));
    // With an input mode the tool hears no moves.
    log.clear();
    QTest::keyPress(m_view, Qt::Key_Alt, Qt::AltModifier);
    MoveTo(QPoint(50, 50));
    QTest::keyRelease(m_view, Qt::Key_Alt, Qt::NoModifier);
    // Only moves are ruled out here; the Alt key itself may still appear in the log.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                             [](const std::string& e) { return e.rfind("move", 0) == 0; }));
}

TEST_F(LayerEditorTest, ArrowKeysScrollTheLayerViewOneLine) {
    auto big = std::make_unique<CTiledImage>();
    // The picture is far larger than the frame of 1000 by 760, so there is room to scroll to the
    // right.
    big->CreateFilled(3000, 3000, 8, RGB(255, 255, 255));
    m_doc->Model().AddLayer(std::move(big), true);
    m_view->m_visibleLayers = {1};
    // The layer was put into the model directly, so the view is set up again for its new size
    // before the scroll position is read.
    m_view->OnInitialUpdate();
    const int h = m_view->State().hpos;
    QTest::keyClick(m_view, Qt::Key_Right);
    EXPECT_EQ(m_view->State().hpos, h + 1);
}

// ---- The view's commands ----------------------------------------------------------------------

TEST_F(LayerEditorTest, DialogCommandsComeThroughTheRegistryWithTheirGuards) {
    EXPECT_FALSE(Enabled(20041));
    int opened = 0;
    SetDialogCommand(m_registry, 20041, [&opened] { ++opened; });
    SetDialogCommand(m_registry, 20199, [&opened] { opened += 10; });
    EXPECT_TRUE(Enabled(20041));
    g_printerBusy = 1;
    Run(20041);
    // A busy printer stops the command before its handler runs and leaves the message "Printing"
    // instead.
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Printing"});
    g_printerBusy = 0;
    Run(20041);
    Run(20199);
    // The handlers add 1 and 10, so 11 shows that each ran exactly once.
    EXPECT_EQ(opened, 11);
    // The handlers refer to the local counter, so they are removed before it goes out of scope.
    m_registry.RemoveHandler(20041);
    m_registry.RemoveHandler(20199);
    EXPECT_FALSE(Enabled(20199));
}

// The handler stands in for the dialog. While it runs, a second thread asks for the same hold and
// must be kept waiting; once Run returns, the thread gets the lock and can be joined. The
// follow-up command must then have run once.
TEST_F(LayerEditorTest, DigitalPrinterSetupKeepsThePrinterWhileItsDialogRuns) {
    EXPECT_FALSE(Enabled(20042));
    int refreshed = 0;
    m_registry.SetOwnedCommand<void(QWidget*)>(ID_OWNED_AFTER_PRINTER_SETUP,
                                               [&refreshed](QWidget*) { ++refreshed; });
    // Written by the job thread and read by the test thread, hence atomic.
    std::atomic<bool> jobDone{false};
    std::thread job;
    bool heldInside = false;
    SetDialogCommand(m_registry, 20042, [&] {
        heldInside = orv::PrinterSetupHold::IsHeld();
        // A RIP-file job started meanwhile waits for the set-up to end.
        job = std::thread([&jobDone] {
            const auto lock = orv::PrinterSetupHold::LockWhenFree();
            jobDone = true;
        });
        // Waits until the other thread is counted as waiting. Without this, jobDone could be false
        // merely because the thread had not started yet.
        while (orv::PrinterSetupHold::Waiting() == 0) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(jobDone.load());
    });
    ASSERT_TRUE(Enabled(20042));
    Run(20042);
    // Joining is possible only after Run has returned, because the job cannot finish while the
    // set-up holds the printer.
    job.join();
    EXPECT_TRUE(heldInside);
    EXPECT_TRUE(jobDone.load());
    EXPECT_FALSE(orv::PrinterSetupHold::IsHeld());
    EXPECT_EQ(refreshed, 1);
    // While a job prints there is nothing to set up.
    g_printerBusy = 1;
    heldInside = false;
    // Replaces the first handler, so no second thread is started.
    SetDialogCommand(m_registry, 20042, [&heldInside] { heldInside = true; });
    Run(20042);
    g_printerBusy = 0;
    EXPECT_FALSE(heldInside);
    EXPECT_EQ(refreshed, 1);
    // Unlike command 20041, this one is refused silently when the printer is busy.
    EXPECT_TRUE(Messages().empty());
    m_registry.RemoveHandler(20042);
}

TEST_F(LayerEditorTest, HairCrossTwiceLeavesNoCross) {
    Run(20018);
    EXPECT_EQ(m_app.m_bHairCross, 1);
    Run(20018);
    EXPECT_EQ(m_app.m_bHairCross, 0);
}

// A print queue in memory that records each attempt to cancel. It reports failure for job 3 but
// still notes the attempt, so the expected list {1, 3, 7} also proves that one refusal does not
// stop the remaining jobs.
class FakeQueue : public orv::IPrintQueue {
public:
    std::vector<orv::QueuedJob> MyJobs() override { return jobs; }
    bool Cancel(const orv::QueuedJob& job) override {
        cancelled.push_back(job.id);
        return job.id != 3;
    }
    std::vector<orv::QueuedJob> jobs{{1, "A"}, {3, "B"}, {7, "A"}};
    std::vector<int> cancelled;
};

TEST_F(LayerEditorTest, ClearPrintJobsCancelsTheUsersJobsAfterAYes) {
    FakeQueue queue;
    CTumbexView::SetPrintQueue(&queue);
    Run(20044);
    // No answer was queued, and the sink then answers No by itself.
    EXPECT_TRUE(queue.cancelled.empty());  // answered No
    m_sink.QueueAnswer(IDYES);
    Run(20044);
    EXPECT_EQ(queue.cancelled, (std::vector<int>{1, 3, 7}));
    // The view keeps a static pointer to the queue, which is a local object here, so it is cleared
    // before the test ends. Without a queue the command is disabled.
    CTumbexView::SetPrintQueue(nullptr);
    EXPECT_FALSE(Enabled(20044));
}

// The command over the real CUPS queue: a scheduler of the test's own holds
// jobs of this user on two printers and one of another user; after a Yes the
// user's jobs are cancelled on both and the other user's job waits on, as
// CUPS's own lpstat reports.
TEST_F(LayerEditorTest, ClearPrintJobsCancelsOnlyTheUsersJobsInACupsScheduler) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root: the scheduler runs as root and the other user's job is "
                        "submitted under that user's id";
    }
    orv::test::PrivateCupsd cups;
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    // The first argument is a command prefix that chooses the user: empty submits as root, and the
    // setpriv form submits under user id 65534.
    const auto submit = [&cups](const std::string& as, const char* queue) {
        const std::string out = cups.Client(as + "sh -c 'echo job | lp -d " + queue + "'");
        EXPECT_NE(out.find("request id is"), std::string::npos) << out;
    };
    // The scheduler numbers jobs in the order they are submitted, so these are 1, 2, 3 and 4. The
    // third belongs to the other user and is listed as "orvq-3".
    submit("", "orvq");
    submit("", "orvq2");
    submit("setpriv --reuid=65534 --regid=65534 --clear-groups ", "orvq");
    submit("", "orvq");
    // The blank after the name is part of the search text, so that only a complete word in the
    // lpstat output is counted.
    const std::string mine = "root ";
    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    ASSERT_EQ(count(cups.Client("lpstat -W not-completed -o"), mine), 3);

    // Points the CUPS client library at the test's own scheduler before the queue is created.
    // Passing null afterwards brings back the default server.
    cupsSetServer(cups.Socket().c_str());
    const std::unique_ptr<orv::IPrintQueue> queue = orv::MakeCupsPrintQueue();
    CTumbexView::SetPrintQueue(queue.get());
    m_sink.QueueAnswer(IDYES);
    Run(20044);
    CTumbexView::SetPrintQueue(nullptr);
    cupsSetServer(nullptr);

    const std::string waiting = cups.Client("lpstat -W not-completed -o");
    EXPECT_EQ(count(waiting, mine), 0) << waiting;
    EXPECT_EQ(count(waiting, "nobody "), 1) << waiting;
    EXPECT_EQ(count(waiting, "orvq-3 "), 1) << waiting;
    // Cancelled, not printed: the queues never started.
    const std::string done = cups.Client("lpstat -W completed -o");
    // CUPS lists cancelled jobs among the completed ones, so all three of the user's jobs are
    // found here.
    EXPECT_EQ(count(done, mine), 3) << done;
}

// ---- Clipboard
// -----------------------------------------------------------------------------------

TEST_F(LayerEditorTest, AOneBitBmpPastesAsAOneBitLayer) {
    CTiledImage bits;
    // At one bit per pixel a width of 9 needs a second byte in each row. Pixel 8 is the first in
    // that byte, so a mistake in row length or bit order would lose it.
    bits.CreateFilled(9, 4, 1, 0);
    bits.SetPixelValue(8, 0, 1);
    std::uint32_t marker = 0;
    const std::vector<BYTE> dib = orv::CreateClipboardDib(bits, ~std::uint64_t{0}, 0, marker);
    // A clipboard DIB has no file header; the conversion makes it a complete BMP file, as the
    // "image/bmp" type needs.
    const std::vector<BYTE> bmp = orv::DibToBmpFile(dib);
    auto* mime = new QMimeData;
    mime->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(bmp.data()),
                                          static_cast<qsizetype>(bmp.size())));
    // The clipboard takes ownership of the mime data, so it is not deleted here. The byte array
    // holds its own copy of the file.
    QApplication::clipboard()->setMimeData(mime);
    ASSERT_TRUE(Enabled(20010));
    ASSERT_TRUE(Run(20010));
    ASSERT_EQ(m_doc->GetLayerCount(), 2);
    const CTiledImage* pasted = m_doc->GetLayer(1);
    EXPECT_EQ(pasted->m_nBits, 1);
    int v = 0;
    pasted->GetPixelRaw(v, 8, 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(m_doc->GetActiveLayerIndex(), 1);
    EXPECT_TRUE(m_frame->LayersDock()->isVisible());
}

TEST_F(LayerEditorTest, CopyPutsOurTypeABmpAndAnImageAndItsOwnBitmapKeepsThePicture) {
    CTiledImage* layer = m_view->ActiveImage();
    m_doc->Model().m_pRegionImage = std::make_unique<CTiledImage>();
    m_doc->Model().m_pRegionImage->CreateFilled(20, 10, 8, 0);
    // The rectangle is left, top, right and bottom, with the last two outside it: 25 - 5 = 20 wide
    // and 16 - 6 = 10 high, the size of the region image.
    const int rect[4] = {5, 6, 25, 16};
    std::copy_n(rect, 4, m_doc->Model().m_regionRect);
    // The region is marked valid in the document and in the global state, since it is set up by
    // hand here and not drawn with a tool.
    m_doc->Model().m_bRegionValid = 1;
    g_appState.m_bRegionValid = 1;
    ASSERT_TRUE(Enabled(57634));
    ASSERT_TRUE(Run(57634));
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(mime->hasFormat(kClipboardDibType));
    EXPECT_TRUE(mime->hasFormat("image/bmp"));
    EXPECT_TRUE(mime->hasImage());
    ASSERT_TRUE(m_app.m_pClipboardImage);
    const CTiledImage* kept = m_app.m_pClipboardImage.get();
    EXPECT_EQ(kept->m_nWidth, 20);
    // The copy starts at the corner of the region, so its pixel (0, 0) comes from pixel (5, 6) of
    // the layer.
    EXPECT_EQ(kept->GetPixelColor(0, 0), layer->GetPixelColor(5, 6));
    // Pasting our own bitmap keeps the picture copied.
    ASSERT_TRUE(Run(20010));
    // Comparing the address shows that the stored picture was not replaced by one read back from
    // the clipboard.
    EXPECT_EQ(m_app.m_pClipboardImage.get(), kept);
    EXPECT_EQ(m_doc->GetLayer(1)->m_nWidth, 20);
}

TEST_F(LayerEditorTest, CutFillsWithTheBackgroundIndexAndUndoRedoWorkInOneStep) {
    CTiledImage* layer = m_view->ActiveImage();
    m_app.m_nBackgroundIndex = 0;
    m_doc->Model().m_pRegionImage = std::make_unique<CTiledImage>();
    m_doc->Model().m_pRegionImage->CreateFilled(10, 10, 8, 0);
    const int rect[4] = {20, 20, 30, 30};
    std::copy_n(rect, 4, m_doc->Model().m_regionRect);
    m_doc->Model().m_bRegionValid = 1;
    g_appState.m_bRegionValid = 1;
    int before = -1;
    layer->GetPixelRaw(before, 25, 25);
    // If the pixel already had the background index 0, neither the cut nor the undo could be seen
    // in it.
    ASSERT_NE(before, 0);
    ASSERT_TRUE(Run(57635));
    int v = -1;
    layer->GetPixelRaw(v, 25, 25);
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(Enabled(ID_REDO));
    ASSERT_TRUE(Run(57643));
    // A single undo restores the pixel, and only after it does redo become available.
    layer->GetPixelRaw(v, 25, 25);
    EXPECT_EQ(v, before);
    EXPECT_TRUE(Enabled(ID_REDO));
    ASSERT_TRUE(Run(ID_REDO));
    layer->GetPixelRaw(v, 25, 25);
    EXPECT_EQ(v, 0);
}

TEST_F(LayerEditorTest, UndoAfterTheCutLayerWasDeletedTouchesNothingFreed) {
    AddLayers(1);
    m_doc->SetActiveLayer(1, true);
    m_view->m_visibleLayers = {1, 0};
    m_doc->Model().m_pRegionImage = std::make_unique<CTiledImage>();
    m_doc->Model().m_pRegionImage->CreateFilled(10, 10, 8, 0);
    const int rect[4] = {0, 0, 10, 10};
    std::copy_n(rect, 4, m_doc->Model().m_regionRect);
    g_appState.m_bRegionValid = 1;
    ASSERT_TRUE(Run(57635));
    // The cut left an undo record for layer 1. The panel refuses to delete the active layer, so
    // layer 0 is made active first.
    m_doc->SetActiveLayer(0, true);
    m_panel->RefreshLayerList();
    m_panel->SelectRow(1);
    // The cut marked the layer as changed. With the mark left on, the panel would ask, get No from
    // the sink and keep the layer.
    m_doc->GetLayer(1)->m_bModified = 0;
    m_panel->DeleteSelectedLayer();
    ASSERT_EQ(m_doc->GetLayerCount(), 1);
    Run(57643);  // nothing of the freed layer is left to restore
    EXPECT_EQ(m_app.m_pUndoManager->RecordCount(), 0);
}

// ---- The repeat-tile picker ---------------------------------------------------------------------

TEST_F(LayerEditorTest, FetchRepeatPreviewsBandsAndCutsTheBoxIntoALayer) {
    CTiledImage* layer = m_view->ActiveImage();
    // Sets a repeat with a shift of 1/2, so neighbouring tiles in the preview are offset from each
    // other and leave part of the band uncovered.
    layer->m_nEdgeMode = 1;
    layer->m_nShiftNum = 1;
    layer->m_nShiftDen = 2;
    ASSERT_TRUE(Run(CFetchRepeatWnd::kCommandId));
    auto* tool = dynamic_cast<CFetchRepeatWnd*>(CurrentViewTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(m_profile->GetProfileInt("Command", "ID", 0), 32852);
    CFetchRepeatDlg* dlg = tool->Dialog();
    // setText does not emit editingFinished, so the signal is sent by hand, as leaving the field
    // would do.
    const auto type = [](QLineEdit* e, const QString& text) {
        e->setText(text);
        emit e->editingFinished();
    };
    type(dlg->m_left, "40");
    type(dlg->m_top, "30");
    type(dlg->m_width, "2a0");
    type(dlg->m_height, "0");
    // The letter in "2a0" is dropped, which leaves 20, and a height of 0 is raised to 1, so the
    // box cannot be empty.
    EXPECT_EQ(dlg->m_width->text(), "20");
    EXPECT_EQ(dlg->m_height->text(), "1");
    type(dlg->m_height, "16");
    QApplication::processEvents();
    const QImage shot = m_view->Client()->grab().toImage();
    // The band below the box is grey where no tile covers it, at the client's left.
    const QPoint below = ClientOf(40, 46 + 2);
    EXPECT_EQ(shot.pixelColor(0, below.y()), QColor(127, 127, 127));
    // With Preview off the band is gone and Display Box is forced on.
    QTest::mouseClick(dlg->m_preview, Qt::LeftButton);
    EXPECT_FALSE(dlg->m_displayBox->isEnabled());
    EXPECT_TRUE(dlg->m_displayBox->isChecked());
    QApplication::processEvents();
    EXPECT_NE(m_view->Client()->grab().toImage().pixelColor(0, below.y()), QColor(127, 127, 127));
    // OK closes the tool, so neither tool nor dlg is used after this line.
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(m_doc->GetLayerCount(), 2);
    const CTiledImage* tile = m_doc->GetLayer(1);
    EXPECT_EQ(tile->m_nWidth, 20);
    EXPECT_EQ(tile->m_nHeight, 16);
    EXPECT_EQ(tile->GetPixelColor(0, 0), layer->GetPixelColor(40, 30));
    EXPECT_EQ(m_view->m_visibleLayers, (std::list<int>{1}));
    EXPECT_EQ(CurrentViewTool(), nullptr);  // the tool closed itself
}

TEST_F(LayerEditorTest, FetchRepeatBoxByTheMouseThroughTheView) {
    ASSERT_TRUE(Run(CFetchRepeatWnd::kCommandId));
    auto* tool = dynamic_cast<CFetchRepeatWnd*>(CurrentViewTool());
    ASSERT_NE(tool, nullptr);
    const QPoint a = ClientOf(10, 12);
    const QPoint b = ClientOf(50, 40);
    QTest::mousePress(m_view->Client(), Qt::LeftButton, {}, a);
    QTest::mouseMove(m_view->Client(), b);
    QTest::mouseRelease(m_view->Client(), Qt::LeftButton, {}, b);
    const orv::RepeatBox box = tool->Dialog()->Box();
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 12);
    // Both end pixels belong to the box: 50 - 10 + 1 = 41 wide and 40 - 12 + 1 = 29 high.
    EXPECT_EQ(box.width, 41);
    EXPECT_EQ(box.height, 29);
    EXPECT_EQ(tool->Dialog()->m_width->text(), "41");
    // A right click resets the box.
    QTest::mouseClick(m_view->Client(), Qt::RightButton, {}, b);
    EXPECT_FALSE(tool->Dialog()->BoxDefined());
}

TEST_F(LayerEditorTest, FetchRepeatLetsGoOfItsLayerWhenThePanelDeletesIt) {
    AddLayers(1);
    CTiledImage* picked = m_view->ActiveImage();
    ASSERT_TRUE(Run(CFetchRepeatWnd::kCommandId));
    auto* tool = dynamic_cast<CFetchRepeatWnd*>(CurrentViewTool());
    ASSERT_NE(tool, nullptr);
    CFetchRepeatDlg* dlg = tool->Dialog();
    ASSERT_EQ(dlg->Image(), picked);
    dlg->m_width->setText("20");
    dlg->m_height->setText("16");
    // One signal is enough here, since it takes in both fields that were filled above.
    emit dlg->m_height->editingFinished();
    ASSERT_TRUE(dlg->BoxDefined());
    // Another layer becomes active and the picker's own layer is deleted.
    m_doc->SetActiveLayer(1, true);
    // The list is rebuilt after the change of active layer and before a row is selected. Row 0 is
    // now inactive and unchanged, so it is deleted without a question.
    m_panel->RefreshLayerList();
    m_panel->SelectRow(0);
    m_panel->DeleteSelectedLayer();
    ASSERT_EQ(m_doc->GetLayerCount(), 1);
    EXPECT_EQ(dlg->Image(), nullptr);
    EXPECT_FALSE(dlg->BoxDefined());
    // The repaint and OK read nothing freed; OK asks for a picture and stays.
    m_view->Client()->grab();
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(m_doc->GetLayerCount(), 1);
    EXPECT_EQ(Messages().back(), "Please Choose Picture.");
    EXPECT_EQ(CurrentViewTool(), tool);
    // A box drawn on the layer that is there works as before.
    const QPoint a = ClientOf(10, 12);
    // Gives 29 - 10 + 1 = 20 columns and 27 - 12 + 1 = 16 rows.
    const QPoint b = ClientOf(29, 27);
    QTest::mousePress(m_view->Client(), Qt::LeftButton, {}, a);
    QTest::mouseMove(m_view->Client(), b);
    QTest::mouseRelease(m_view->Client(), Qt::LeftButton, {}, b);
    // Drawing the box also makes the dialog pick up the active layer again, which is what lets OK
    // succeed this time.
    EXPECT_EQ(dlg->Image(), m_view->ActiveImage());
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(m_doc->GetLayerCount(), 2);
    EXPECT_EQ(m_doc->GetLayer(1)->m_nWidth, 20);
}

}  // namespace
