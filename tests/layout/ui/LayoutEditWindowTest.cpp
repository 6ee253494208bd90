// The layout window's mouse and keys on real widgets (offscreen): clicks,
// drags and drops, Ctrl+click, rubber bands, the zoom rectangle, corner
// resizes, Delete, Shift+Z, and Ctrl+Z / Ctrl+Y through the menus' keys.
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "layout/LayoutDialogValues.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/LayoutDialogCommands.h"
#include "support/FrameFixture.h"
#include "tests/layout/ui/LayoutWindowFixture.h"
#include "widgets/MyFileDialog.h"

namespace {

namespace lv = LayoutViewMath;

// Drives one layout window with mouse and key events and checks the selection, block positions,
// zoom and undo state that follow. SetUp leaves two blocks of known size at actual size, so a test
// can name a place in centimetres, turn it into a client pixel with At or Centre, and hand it to
// Press, Move and Release. A block drag needs a timer tick between press and move, which Drag
// supplies; rubber bands, zoom rectangles and corner resizes go without one. Tests at the end run
// commands through the frame, with dialogs scripted in the registry.
class LayoutEditWindowTest : public orv::test::LayoutWindowTest {
protected:
    // The base SetUp comes first because NewJob needs its frame. A fatal failure here keeps the
    // test body from running, so tests may use the view and both blocks without checking them for
    // null.
    void SetUp() override {
        LayoutWindowTest::SetUp();
        view = NewJob();
        ASSERT_NE(view, nullptr);
        SizeClient(*view, 900, 600);
        a = AddBlock("a.tif", "-size 250x125 xc:red");   // 25.4 x 12.7 cm at 25 dpi
        b = AddBlock("b.tif", "-size 200x200 xc:blue");  // 20.3 cm square
        // Clears what adding the two blocks may have recorded, so a later CanUndo answers for the
        // test's own gesture alone.
        model().Undo().ClearUndoHistory();
        view->OnActualSize();
        view->ScrollToRect(0, 0, 0, 0);
        // Lets pending resize and paint events run before a test maps centimetres to pixels.
        QApplication::processEvents();
    }
    CLayoutModel& model() { return view->Model(); }

    // Relies on the import leaving the new block selected: m_pSel is how the caller gets its
    // pointer.
    PrintBlock* AddBlock(const std::string& name, const std::string& drawing) {
        model().Files().AddImageFile(Picture(name, drawing), false);
        return model().m_pSel;
    }

    // The client point of a layout position in cm.
    QPoint At(double xCm, double yCm) {
        // Two steps: centimetres become layout units at the layout's dpi, then client pixels at
        // the current zoom and scroll, so a point is good only until either changes. The casts cut
        // toward zero: 10.9 gives 10 and -10.9 gives -10.
        const int dpi = model().Media().m_nLayoutDpi;
        double cx = 0, cy = 0;
        view->LayoutToClient(lv::CmToLayout(xCm, dpi), lv::CmToLayout(yCm, dpi), cx, cy);
        return QPoint(static_cast<int>(cx), static_cast<int>(cy));
    }
    // Reads the block's present place, so after a move it gives the new centre: a block at 5 cm,
    // 10 cm wide, has its centre at 10 cm.
    QPoint Centre(const PrintBlock& blk) {
        return At(blk.m_dX + blk.m_dWidth / 2, blk.m_dY + blk.m_dHeight / 2);
    }

    void Press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mousePress(view->Client(), Qt::LeftButton, m, p);
    }
    // The event names no changed button but reports the left one as held, as Qt does during a
    // drag. That holds even when a test calls Move before Press. sendEvent returns after the view
    // has handled the event, so state can be checked at once.
    void Move(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, view->Client()->mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->Client(), &move);
    }
    void Release(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mouseRelease(view->Client(), Qt::LeftButton, m, p);
    }
    // The tick is given by hand between the press and the first move, so the drag does not depend
    // on real time; without it a release just selects. The stop halfway gives the view a move
    // before the one that reaches the target.
    void Drag(QPoint from, QPoint to) {
        Press(from);
        view->OnTimer(CPrintInterfaceView::kDragTimerId);
        Move(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        Move(to);
        Release(to);
    }

    // Blocks that merely touch do not overlap: with p from 0 to 10 and q starting at 10, the test
    // 10 < 10 - 1e-6 fails. The 1e-6 cm also forgives rounding in a computed edge.
    static bool Overlap(const PrintBlock& p, const PrintBlock& q) {
        return p.m_dX < q.m_dX + q.m_dWidth - 1e-6 && q.m_dX < p.m_dX + p.m_dWidth - 1e-6 &&
               p.m_dY < q.m_dY + q.m_dHeight - 1e-6 && q.m_dY < p.m_dY + p.m_dHeight - 1e-6;
    }

    CPrintInterfaceView* view = nullptr;
    PrintBlock* a = nullptr;
    PrintBlock* b = nullptr;
};

// The selection is cleared first, so finding a selected afterwards proves that the press did it.
// Unlike Drag, no tick is given, and the 40 pixel move must leave both the position and the undo
// history alone.
TEST_F(LayoutEditWindowTest, AReleaseBeforeTheFirstTickSelectsAndMovesNothing) {
    const double x = a->m_dX, y = a->m_dY;
    model().m_pSel = nullptr;
    const QPoint c = Centre(*a);
    Press(c);
    EXPECT_TRUE(view->DragTimerActive());
    Move(c + QPoint(40, 40));
    Release(c + QPoint(40, 40));
    EXPECT_EQ(model().m_pSel, a);
    EXPECT_DOUBLE_EQ(a->m_dX, x);
    EXPECT_DOUBLE_EQ(a->m_dY, y);
    EXPECT_FALSE(model().Undo().History().CanUndo());
}

// The drop aims at b's very centre, so a has to be pushed aside. Which side it lands on is left
// open: a change in either coordinate will do. Undo must then give the first position and Redo the
// pushed one, not the raw drop point.
TEST_F(LayoutEditWindowTest, ADropOntoABlockLandsBesideItAndCtrlZTakesItBack) {
    const double x = a->m_dX, y = a->m_dY;
    Drag(Centre(*a), Centre(*b));
    EXPECT_FALSE(Overlap(*a, *b));
    EXPECT_TRUE(a->m_dX != x || a->m_dY != y);
    const double movedX = a->m_dX, movedY = a->m_dY;
    ASSERT_TRUE(model().Undo().History().CanUndo());
    // The 406 menu set's Ctrl+Z and Ctrl+Y carry Undo and Redo.
    m_frame->UpdateAllCommandUI();
    QAction* undo = m_frame->Action(LayoutCommandState::ID_LAYOUT_UNDO);
    QAction* redo = m_frame->Action(LayoutCommandState::ID_LAYOUT_REDO);
    ASSERT_TRUE(undo != nullptr && redo != nullptr);
    EXPECT_TRUE(undo->shortcuts().contains(QKeySequence("Ctrl+Z")));
    EXPECT_TRUE(redo->shortcuts().contains(QKeySequence("Ctrl+Y")));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(a->m_dX, x);
    EXPECT_DOUBLE_EQ(a->m_dY, y);
    // The enabled states are refreshed again, since Redo was grey at the last update and the undo
    // has changed the history since.
    m_frame->UpdateAllCommandUI();
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(a->m_dX, movedX);
    EXPECT_DOUBLE_EQ(a->m_dY, movedY);
}

TEST_F(LayoutEditWindowTest, ADragPastThePrintableWidthShowsAndDropsTheClampedPlace) {
    const QPoint from = Centre(*b);
    Press(from);
    view->OnTimer(CPrintInterfaceView::kDragTimerId);
    // 200 cm across is meant to pass the right margin, and 60 cm below b's middle is farther than
    // either block is tall.
    const QPoint far = At(200, b->m_dY + b->m_dHeight / 2 + 60);
    Move(far);
    auto& media = model().Media();
    // The largest left edge b may have: its right edge then stands exactly on the right margin.
    const double limit = media.m_dMediaWidth - media.m_dMediaRightMargin - b->m_dWidth;
    // The preview shows the limit rounded to hundredths: 12.346 gives 1234.6 + 0.5, cut to 1235,
    // so 12.35.
    EXPECT_NEAR(view->m_previewBar.x, static_cast<int>(limit * 100 + 0.5) / 100.0, 1e-9);
    Release(far);
    // Rounding can put the preview up to 0.005 cm past the limit, so the dropped block must not
    // take the rounded value: here the slack is 1e-9.
    EXPECT_LE(b->m_dX + b->m_dWidth, media.m_dMediaWidth - media.m_dMediaRightMargin + 1e-9);
}

TEST_F(LayoutEditWindowTest, CtrlClickRemovesAGroupsEntry) {
    PrintBlock* c = AddBlock("c.tif", "-size 100x100 xc:green");
    // m_nMultiSel is a count kept apart from the list, so both are set together. OnGroup takes a
    // and b from this list.
    model().m_multiSel = {a, b};
    model().m_nMultiSel = 2;
    model().m_pSel = nullptr;
    model().Placement().OnGroup();
    model().m_pSelGroup = nullptr;
    // The list now holds c and a, with a standing for its whole group. Ctrl+click on b must find
    // that entry through the group and drop it, not add b as a third.
    model().m_multiSel = {c, a};
    model().m_nMultiSel = 2;
    Press(Centre(*b), Qt::ControlModifier);  // b stands in a's group
    Release(Centre(*b), Qt::ControlModifier);
    EXPECT_EQ(model().m_multiSel, std::vector<PrintBlock*>{c});
}

TEST_F(LayoutEditWindowTest, RubberBandsPickWholeBlocksOnly) {
    PrintBlock* c = AddBlock("c.tif", "-size 100x100 xc:green");
    model().m_multiSel = {a, b};
    model().m_nMultiSel = 2;
    model().m_pSel = nullptr;
    model().Placement().OnGroup();
    model().m_pSelGroup = nullptr;
    // Empties all four selection fields first, so each band's result is its own. No timer tick is
    // given: the move after a press on free ground is enough to start a band.
    const auto band = [&](double x0, double y0, double x1, double y1) {
        model().m_pSel = nullptr;
        model().m_pSelGroup = nullptr;
        model().m_multiSel.clear();
        model().m_nMultiSel = 0;
        Press(At(x0, y0));
        Move(At(x1, y1));
        EXPECT_EQ(view->m_bRubberBand, 1);
        Release(At(x1, y1));
    };
    const auto far = [](const PrintBlock& p) { return p.m_dX + p.m_dWidth; };
    const auto low = [](const PrintBlock& p) { return p.m_dY + p.m_dHeight; };
    // Everything: two grouped blocks stand as one entry.
    const double right = std::max({far(*a), far(*b), far(*c)}) + 0.5;
    // Half a centimetre past the farthest edges, so that the band encloses each block whole.
    const double bottom = std::max({low(*a), low(*b), low(*c)}) + 0.5;
    band(0.2, 0.01, right, bottom);
    EXPECT_EQ(model().m_nMultiSel, 2);
    // One free block alone: the single selection.
    band(c->m_dX - 0.3, c->m_dY - 0.3, far(*c) + 0.3, low(*c) + 0.3);
    EXPECT_EQ(model().m_pSel, c);
    // A lone block goes to m_pSel and the list stays empty; it is not a list of one.
    EXPECT_EQ(model().m_nMultiSel, 0);
    // Partly covered: nothing (the band starts outside the block).
    band(far(*c) + 0.3, low(*c) + 0.3, c->m_dX + 1, c->m_dY + 1);
    // This band runs backwards, from below right of c up to 1 cm inside its top-left corner, so a
    // strip along c's left and top stays uncovered.
    EXPECT_EQ(model().m_pSel, nullptr);
    EXPECT_EQ(model().m_nMultiSel, 0);
}

TEST_F(LayoutEditWindowTest, ASmallZoomRectangleZoomsOneStep) {
    view->OnZoomInTool();
    const double zoom = model().Media().m_dZoom;
    const QPoint p(400, 300);
    Press(p);
    // Being narrow in one direction is enough: the rectangle is 40 pixels high but 4 wide. Fitting
    // it to the 900 x 600 client would give the smaller of 225 and 15 times, far more than one
    // step.
    Move(p + QPoint(4, 40));
    Release(p + QPoint(4, 40));
    // Shows that a further step exists; at the top of the scale the next check could pass with the
    // zoom unchanged.
    EXPECT_GT(lv::ZoomIn(zoom), zoom);
    EXPECT_DOUBLE_EQ(model().Media().m_dZoom, lv::ZoomIn(zoom));
}

// The dragged rectangle fills the client as far as its shape allows, and its
// centre comes to the client's middle.
TEST_F(LayoutEditWindowTest, AZoomRectangleBringsItsCentreToTheMiddle) {
    view->OnZoomInTool();
    ASSERT_DOUBLE_EQ(model().Media().m_dZoom, 1);
    const QPoint from(100, 100), to(400, 300);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The corners are turned into layout units before the drag, because the zoom changes what a
    // client pixel means.
    view->ClientToLayout(from.x(), from.y(), x0, y0);
    view->ClientToLayout(to.x(), to.y(), x1, y1);
    Press(from);
    Move(to);
    Release(to);
    EXPECT_DOUBLE_EQ(model().Media().m_dZoom, 3);  // the smaller of 900 / 300 and 600 / 200
    double cx = 0, cy = 0;
    // The same layout point is mapped back with the new zoom and scroll and must land at half of
    // 900 x 600. The 1.5 pixels leave room for whole-pixel rounding.
    view->LayoutToClient((x0 + x1) / 2, (y0 + y1) / 2, cx, cy);
    EXPECT_NEAR(cx, 450, 1.5);
    EXPECT_NEAR(cy, 300, 1.5);
}

TEST_F(LayoutEditWindowTest, ACornerDragKeepsTheAspectAndStopsAtTheTop) {
    model().m_pSel = a;
    // repaint paints at once, unlike update, so m_ptCorners is filled before it is read below.
    view->Client()->repaint();  // the handles' corners
    const double ratio = a->m_dFullHeight / a->m_dFullWidth;
    const QPoint corner = view->m_ptCorners[1];  // top-left
    // Hovering over the handle arms the resize, so this move must come before the press. Index 1
    // in m_ptCorners goes with corner number 2 in m_nResizeCorner.
    Move(corner);
    ASSERT_EQ(view->m_bResizeArmed, 1);
    EXPECT_EQ(view->m_nResizeCorner, 2);
    Press(corner);
    const QPoint up = At(0.5, -50);  // far above the layout
    Move(up);
    Release(up);
    // For a the ratio is 12.7 / 25.4 = 0.5, and it must survive the stop at the top edge, so the
    // width has to be held back along with the height.
    EXPECT_NEAR(a->m_dHeight / a->m_dWidth, ratio, 1e-6);
    EXPECT_GE(a->m_dY, 0);
    EXPECT_TRUE(model().Undo().History().CanUndo());
}

TEST_F(LayoutEditWindowTest, DeleteTakesATileAndEditDeleteTheWholeGroup) {
    AddBlock("wide.tif", "-size 2000x20 xc:gray");  // 203 cm: two strips
    PrintBlock* head = model().m_pSel;
    ASSERT_NE(head->m_pTileHead, nullptr);
    PrintBlock* tile = nullptr;
    for (const auto& blk : model().m_pBlocks) {
        // The head also has m_pTileHead set, so it is left out by its address.
        if (blk->m_pTileHead == head && blk.get() != head) {
            tile = blk.get();
        }
    }
    ASSERT_NE(tile, nullptr);
    const std::size_t count = model().m_pBlocks.size();
    model().m_pSel = tile;
    QTest::keyClick(view->Client(), Qt::Key_Delete);
    // The key takes the one strip. The menu's Delete then takes what remains of the set, the head,
    // which makes two fewer in all; the list of removed tiles must be empty once the set is gone.
    EXPECT_EQ(model().m_pBlocks.size(), count - 1);
    model().m_pSel = head;
    ASSERT_TRUE(m_frame->ExecuteCommand(LayoutCommandState::ID_DELETE));
    EXPECT_EQ(model().m_pBlocks.size(), count - 2);
    EXPECT_TRUE(model().m_pRemovedTiles.empty());
}

// With no zoom tool active the key does nothing; with zoom-out active it changes to zoom-in.
TEST_F(LayoutEditWindowTest, ShiftZSwapsAnActiveZoomTool) {
    QTest::keyClick(view->Client(), Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(view->m_bZoomInTool, 0);
    EXPECT_EQ(view->m_bZoomOutTool, 0);
    view->OnZoomOutTool();
    QTest::keyClick(view->Client(), Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(view->m_bZoomInTool, 1);
    EXPECT_EQ(view->m_bZoomOutTool, 0);
}

TEST_F(LayoutEditWindowTest, DialogCommandsAskTheirSlotsAndAreGreyWithout) {
    model().m_pSel = a;
    m_frame->UpdateAllCommandUI();
    QAction* position = m_frame->Action(LayoutCommandState::ID_POSITION);
    ASSERT_NE(position, nullptr);
    EXPECT_FALSE(position->isEnabled());
    m_registry.SetOwnedCommand<LayoutValuePairCommand>(
        ID_OWNED_LAYOUT_POSITION, [](QWidget*, CLayoutModel&) {
            return std::optional<DialogValuePair>(DialogValuePair{300, 200, 0});  // mm
        });
    m_frame->UpdateAllCommandUI();
    EXPECT_TRUE(position->isEnabled());
    ASSERT_TRUE(m_frame->ExecuteCommand(LayoutCommandState::ID_POSITION));
    // The dialog answers in millimetres and the block stands in centimetres: 300 and 200 become 30
    // and 20.
    EXPECT_DOUBLE_EQ(a->m_dX, 30);
    EXPECT_DOUBLE_EQ(a->m_dY, 20);
    std::vector<std::string> imported;
    m_registry.SetOwnedCommand<LayoutImportFilesCommand>(
        ID_OWNED_LAYOUT_IMPORT_FILES, [&](QWidget*, const ImportRequest& r) {
            EXPECT_EQ(r.filters.size(), 7u);
            EXPECT_EQ(r.caption, "Import File");
            ImportChoice c;
            c.paths = {Picture("i1.tif", "-size 50x50 xc:white"),
                       Picture("i2.tif", "-size 50x50 xc:black")};
            c.filterIndex = 3;
            return std::optional<ImportChoice>(c);
        });
    const std::size_t count = model().m_pBlocks.size();
    ASSERT_TRUE(m_frame->ExecuteCommand(LayoutCommandState::ID_IMPORT));
    EXPECT_EQ(model().m_pBlocks.size(), count + 2);
    // The chosen filter is kept in the profile. The fallback is 1, so reading 3 proves that it was
    // written.
    EXPECT_EQ(m_profile->GetProfileInt("MyFileDialog", "LoadLayer", 1), 3);
}

// A command that opens a dialog runs only while its dialog is registered.
TEST(LayoutDialogCommands, ACommandRunsWhileItsDialogIsRegistered) {
    CCommandRegistry registry;
    // Makes this registry the one LayoutDialogCanRun asks. The registry is declared first so that
    // it outlives the scope.
    const CDialogRegistryScope scope(&registry);
    EXPECT_FALSE(LayoutDialogCanRun(20050));
    registry.SetOwnedCommand<LayoutValuePairCommand>(
        ID_OWNED_LAYOUT_POSITION,
        [](QWidget*, CLayoutModel&) { return std::optional<DialogValuePair>(); });
    // The command returns an empty answer, but being registered is what counts, and for its own id
    // alone.
    EXPECT_TRUE(LayoutDialogCanRun(20050));
    EXPECT_FALSE(LayoutDialogCanRun(20054));
    EXPECT_TRUE(LayoutDialogCanRun(20055));  // Delete opens no dialog
}

// Import's own dialog previews and takes several files at once; it opens on
// every kind a job holds.
TEST_F(LayoutEditWindowTest, ImportTakesSeveralFilesInThePreviewingDialog) {
    // Empties the slot, so the dialog that opens is the one installed on the next line.
    m_registry.SetOwnedCommand<LayoutImportFilesCommand>(ID_OWNED_LAYOUT_IMPORT_FILES, nullptr);
    InstallDefaultImportDialog(m_registry, [this]() -> QWidget* { return m_frame.get(); });
    const std::string one = Picture("m1.tif", "-size 40x40 xc:white");
    Picture("m2.tif", "-size 40x40 xc:black");
    bool previewing = false;
    // Set up before the command runs, because a modal dialog holds ExecuteCommand until it closes.
    // A dialog of another class is rejected so that the test ends instead of hanging.
    orv::test::WhenModal<QFileDialog>([&](QFileDialog& d) {
        auto* dialog = qobject_cast<CMyFileDialog*>(&d);
        previewing = dialog != nullptr;
        if (dialog == nullptr) {
            d.reject();
            return;
        }
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->FilterIndex(), 1);
        EXPECT_TRUE(dialog->selectedNameFilter().startsWith("All Type"));
        dialog->setDirectory(
            QString::fromStdString(std::filesystem::path(one).parent_path().string()));
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Quoted names with a space between are how QFileDialog takes several files; they are
        // looked up in the folder set above.
        name->setText("\"m1.tif\" \"m2.tif\"");
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::size_t count = model().m_pBlocks.size();
    ASSERT_TRUE(m_frame->ExecuteCommand(LayoutCommandState::ID_IMPORT));
    EXPECT_TRUE(previewing);
    EXPECT_EQ(model().m_pBlocks.size(), count + 2);
}

// In the layout Ctrl+V is Copy Selected; the layer window's Paste does not
// hold the key meanwhile.
TEST_F(LayoutEditWindowTest, CtrlVCopiesTheSelectedBlock) {
    model().m_pSel = a;
    m_frame->UpdateAllCommandUI();
    QAction* copy = m_frame->Action(LayoutCommandState::ID_COPY_SELECTED);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->shortcut(), QKeySequence("Ctrl+V"));
    // The action may be absent. If present it must give up the key, since Qt runs neither of two
    // active actions that share a shortcut.
    if (QAction* paste = m_frame->Action(57637)) {
        EXPECT_TRUE(paste->shortcut().isEmpty());
    }
    ASSERT_TRUE(copy->isEnabled());
    const std::size_t count = model().m_pBlocks.size();
    copy->trigger();
    QApplication::processEvents();
    EXPECT_EQ(model().m_pBlocks.size(), count + 1);
}

}  // namespace
