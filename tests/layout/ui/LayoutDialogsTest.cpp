// The layout's Position, Output Size, Image Block Information, Image Metric,
// Image Margin and Duplicate dialogs, opened by their commands in the layout
// window and driven by keys and clicks on the offscreen platform.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "LayoutWindowFixture.h"
#include "color/MappingColors.h"
#include "color/ui/MappedColorWindows.h"
#include "layout/LayoutCommandState.h"
#include "layout/ui/AlignDlg.h"
#include "layout/ui/CropDlg.h"
#include "layout/ui/LayoutDialogs.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "layout/ui/MappingColorDlg.h"
#include "layout/ui/PositionBar.h"
#include "layout/ui/PrintMarkDlg.h"
#include "layout/ui/PrintPaperDlg.h"
#include "layout/ui/TileDlg.h"
#include "support/FrameFixture.h"
#include "support/LayoutDump.h"
#include "widgets/ListCtrlEx.h"

namespace {

namespace lc = LayoutCommandState;
using orv::test::WhenModal;

// Checks that what is typed, clicked or dragged in the layout's dialogs ends up in the layout
// model, the profile or the message list, and that refused input leaves the layout as it was. The
// fixture installs the dialogs, creates the frame's windows and supplies helpers that type into a
// field or press OK or Cancel. A script for a modal dialog goes to WhenModal before the command
// runs, because ExecuteCommand returns only once that dialog has closed; the crop and tile dialogs
// stay open after it returns and are found as children of the frame. The model holds lengths in
// centimetres while the dialogs follow m_app.m_nUnit, so a test sets the unit before it opens one.
// Text dumps of the model taken before and after a step are compared to show that Undo or a
// refusal left nothing changed.
class LayoutDialogsTest : public orv::test::LayoutWindowTest {
protected:
    void SetUp() override {
        // The lambda reads m_frame when it is called, not here, so the registry can be filled
        // before the base SetUp runs and a dialog still gets the current frame as its parent.
        InstallLayoutDialogs(m_registry, [this]() -> QWidget* { return m_frame.get(); });
        LayoutWindowTest::SetUp();
        // This dereferences m_frame, so it has to follow the base SetUp; the two lookups below in
        // turn need the windows it creates.
        CreateLayoutFrameWindows(*m_frame);
        m_bar = m_frame->findChild<CPositionBar*>();
        m_align = m_frame->findChild<CAlignDlg*>();
    }

    // A job with one 254 x 127 pixel block at 254 dpi (2.54 x 1.27 cm), selected.
    PrintBlock* JobWithBlock() {
        CPrintInterfaceView* view = NewJob();
        // EXPECT with an early return stands in for ASSERT, which cannot be used in a function
        // that returns a value. Callers therefore test the result for null themselves.
        EXPECT_NE(view, nullptr);
        if (view == nullptr) {
            return nullptr;
        }
        CLayoutModel& m = view->Model();
        // 254 pixels at 254 dpi are one inch, 2.54 cm, so a centimetre is 100 pixels and the
        // expected sizes in the tests can be worked out by hand.
        m.Files().AddImageFile(Picture("block.tif", "-size 254x127 gradient:red-blue", 254), true);
        EXPECT_EQ(m.m_pBlocks.size(), 1u);
        PrintBlock* b = m.m_pBlocks.front();
        m.Editing().SelectBlock(b);
        return b;
    }

    // Needs an active layout, so call it only after a job has been opened.
    CLayoutModel& Model() { return ActiveLayout()->Model(); }

    // Both pointers are looked up in SetUp and belong to the frame; a test must not delete them.
    CPositionBar* m_bar = nullptr;
    CAlignDlg* m_align = nullptr;

    // Selecting the whole text first makes the first key replace the old value. The keys arrive
    // one by one, so a field that reacts while typing also sees the partial values: "10" passes
    // through "1". An empty text sends no key and leaves the old value standing.
    static void Type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // The dialog's button of the role (OK accepts, Cancel rejects).
    static void ClickRole(QDialog& dlg, QDialogButtonBox::ButtonRole role) {
        auto* box = dlg.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == role) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button of the role";
    }
    static void ClickOk(QDialog& dlg) { ClickRole(dlg, QDialogButtonBox::AcceptRole); }
    static void ClickCancel(QDialog& dlg) { ClickRole(dlg, QDialogButtonBox::RejectRole); }

    // Gives an empty string when there has been no message, so a comparison with the expected text
    // fails cleanly instead of reading from an empty list.
    std::string LastMessage() const {
        const std::vector<std::string> texts = MessageTexts();
        return texts.empty() ? std::string() : texts.back();
    }

    // Copies the texts out of the sink in the order it lists them. Messages pile up over a whole
    // test, which is why a test with several refusals looks at the last entry.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& msg : m_sink.Messages()) {
            texts.push_back(msg.text);
        }
        return texts;
    }
};

// Opens the dialog in millimetres, types a new place, changes the unit and accepts. The model must
// then hold the place in centimetres, and one Undo must bring back the dump taken before the
// dialog opened.
TEST_F(LayoutDialogsTest, PositionMovesTheBlockInTheChosenUnitAndUndoTakesItBack) {
    m_app.m_nUnit = 0x11;  // millimetres
    PrintBlock* b = JobWithBlock();
    ASSERT_NE(b, nullptr);
    // Moved by the model, so the pixel place agrees with the one Undo restores.
    ASSERT_TRUE(Model().Placement().SetBlockPosition(1.234, 2));
    const std::string before = orv::test::DumpLayout(Model());
    // Set inside the script and checked after the command. Without it a dialog that never opened
    // would skip every expectation in the lambda and the test would still pass.
    bool seen = false;
    WhenModal<CPositionDlg>([&](CPositionDlg& dlg) {
        seen = true;
        // 1.234 cm is shown as 12.34 mm, and 2 cm as 20 without trailing zeros.
        EXPECT_EQ(dlg.m_h->text(), "12.34");
        EXPECT_EQ(dlg.m_v->text(), "20");
        EXPECT_EQ(dlg.m_unit->currentIndex(), 0);
        EXPECT_EQ(dlg.focusWidget(), dlg.m_h);
        Type(dlg.m_h, "30");
        Type(dlg.m_v, "40");
        // Centimetres: the typed values follow, unrounded.
        dlg.m_unit->setCurrentIndex(1);
        EXPECT_EQ(dlg.m_h->text(), "3");
        EXPECT_EQ(dlg.m_v->text(), "4");
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_POSITION));
    ASSERT_TRUE(seen);
    // 30 mm became 3 cm when the unit changed, and the model takes the 3 as it stands. A second
    // conversion on OK would show up here as 0.3 or 30.
    EXPECT_NEAR(Model().m_pSel->m_dX, 3, 1e-9);
    EXPECT_NEAR(Model().m_pSel->m_dY, 4, 1e-9);
    Model().Undo().OnEditUndo();
    EXPECT_EQ(orv::test::DumpLayout(Model()), before);
}

// Types a word into a length field and a fraction into a whole-number field. Both times OK must
// give a message and keep the dialog open, and the layout must not change.
TEST_F(LayoutDialogsTest, TextsThatAreNoNumbersAreRefusedAndTheDialogStaysOpen) {
    m_app.m_nUnit = 2;
    ASSERT_NE(JobWithBlock(), nullptr);
    const std::string before = orv::test::DumpLayout(Model());
    bool refused = false;
    WhenModal<CPositionDlg>([&](CPositionDlg& dlg) {
        Type(dlg.m_v, "abc");
        ClickOk(dlg);
        // Taken right after OK and before Cancel, as the dialog is closed by the time the command
        // returns.
        refused = dlg.isVisible();
        // The refused field gets the focus with its text selected, so the next key typed replaces
        // the wrong entry.
        EXPECT_EQ(dlg.focusWidget(), dlg.m_v);
        EXPECT_EQ(dlg.m_v->selectedText(), "abc");
        // The script has to close the dialog itself. After a refused OK its modal loop is still
        // running, and ExecuteCommand would not return.
        ClickCancel(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_POSITION));
    EXPECT_TRUE(refused);
    // Comparing the whole list, not just its last entry, also proves that the refusal gave exactly
    // one message.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please enter a number."});
    EXPECT_EQ(orv::test::DumpLayout(Model()), before);

    // Duplicate's count must be an integer.
    WhenModal<CDuplicateDlg>([&](CDuplicateDlg& dlg) {
        Type(dlg.m_count, "2.5");
        ClickOk(dlg);
        EXPECT_TRUE(dlg.isVisible());
        ClickCancel(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_DUPLICATE));
    EXPECT_EQ(LastMessage(), "Please enter an integer.");
    EXPECT_EQ(orv::test::DumpLayout(Model()), before);
}

// With the box ticked, a typed width sets the height from the block's 2:1 shape; with it unticked,
// each field stands alone. The second half opens the dialog again to try a width of 0.
TEST_F(LayoutDialogsTest, OutputSizeKeepsTheProportionWhileTyping) {
    m_app.m_nUnit = 2;
    ASSERT_NE(JobWithBlock(), nullptr);
    bool seen = false;
    WhenModal<COutputSizeDlg>([&](COutputSizeDlg& dlg) {
        seen = true;
        EXPECT_EQ(dlg.m_width->text(), "2.54");
        EXPECT_EQ(dlg.m_height->text(), "1.27");
        EXPECT_TRUE(dlg.m_constrain->isChecked());
        Type(dlg.m_width, "10");
        // 10 x 1.27 / 2.54 = 5. The calculated height is written with two decimals, so the text is
        // "5.00" and not "5".
        EXPECT_EQ(dlg.m_height->text(), "5.00");
        // Unticked, the typed height stays.
        orv::test::ClickIndicator(dlg.m_constrain);
        EXPECT_FALSE(dlg.m_constrain->isChecked());
        Type(dlg.m_height, "7");
        // The width typed earlier must survive the new height. Were the fields still linked, a
        // height of 7 would have turned it into 14.
        EXPECT_EQ(dlg.m_width->text(), "10");
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_SCALE));
    ASSERT_TRUE(seen);
    EXPECT_NEAR(Model().m_pSel->m_dWidth, 10, 1e-9);
    EXPECT_NEAR(Model().m_pSel->m_dHeight, 7, 1e-9);

    // A width of 0 is refused with its message; nothing changes.
    const std::string before = orv::test::DumpLayout(Model());
    WhenModal<COutputSizeDlg>([&](COutputSizeDlg& dlg) {
        Type(dlg.m_width, "0");
        ClickOk(dlg);
        EXPECT_TRUE(dlg.isVisible());
        ClickCancel(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_SCALE));
    EXPECT_EQ(LastMessage(), "Input a positive number please");
    EXPECT_EQ(orv::test::DumpLayout(Model()), before);
}

TEST_F(LayoutDialogsTest, InformationShowsThePathPositionAndSize) {
    m_app.m_nUnit = 1;
    PrintBlock* b = JobWithBlock();
    ASSERT_NE(b, nullptr);
    // Written straight into the block, in centimetres. The dialog only reads them, so no undo step
    // or placement call is needed.
    b->m_dX = 1;
    b->m_dY = 0.5;
    WhenModal<CImageBlockInfoDlg>([&](CImageBlockInfoDlg& dlg) {
        EXPECT_EQ(dlg.m_path->text().toStdString(), *b->m_pszFile);
        // These texts keep two decimals even for whole numbers: 1 cm reads "10.00" mm and 0.5 cm
        // reads "5.00". The Position dialog drops such zeros.
        EXPECT_EQ(dlg.m_position->text(), "x0:10.00   y0:5.00 mm");
        EXPECT_EQ(dlg.m_size->text(), "25.40 x 12.70 mm");
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_INFORMATION));
}

// Chooses the third radio with OK, then opens the dialog again, clicks the first radio and leaves
// with Esc. After Esc both the unit in use and the profile still have the value of the third
// radio.
TEST_F(LayoutDialogsTest, ImageMetricStoresTheChosenUnitEvenOnEsc) {
    m_app.m_nUnit = 0x10;  // unset: Cm is preselected
    ASSERT_NE(JobWithBlock(), nullptr);
    WhenModal<CImageMetricDlg>([&](CImageMetricDlg& dlg) {
        EXPECT_TRUE(dlg.m_radios[1]->isChecked());
        orv::test::ClickIndicator(dlg.m_radios[2]);
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_IMAGE_METRIC));
    // The stored number is the radio's index plus one, so index 2 gives 3. In m_nUnit the 0x10
    // that was set before stays beside it, giving 0x13, while the profile gets the bare 3.
    EXPECT_EQ(m_app.m_nUnit, 0x13);
    EXPECT_EQ(m_profile->GetProfileInt("PrintSetting", "Metric", 0), 3);

    WhenModal<CImageMetricDlg>([&](CImageMetricDlg& dlg) {
        // The dialog preselects from the unit just stored, so the choice made in the first round
        // has to be ticked here.
        EXPECT_TRUE(dlg.m_radios[2]->isChecked());
        orv::test::ClickIndicator(dlg.m_radios[0]);
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_IMAGE_METRIC));
    EXPECT_EQ(m_app.m_nUnit, 0x13);
    EXPECT_EQ(m_profile->GetProfileInt("PrintSetting", "Metric", 0), 3);
}

TEST_F(LayoutDialogsTest, ImageMarginShowsAndStoresInTheUnit) {
    m_app.m_nUnit = 1;
    PrintBlock* b = JobWithBlock();
    ASSERT_NE(b, nullptr);
    // Only the left margin is given a value, so the test can tell a field that was loaded and
    // written back untouched from one that was typed.
    b->m_dMarginLeft = 0.5;
    WhenModal<CImageMarginDlg>([&](CImageMarginDlg& dlg) {
        EXPECT_EQ(dlg.m_left->text(), "5");
        EXPECT_EQ(dlg.m_top->text(), "0");
        // The unit label has no member to reach it by and is found by its object name, "1582".
        EXPECT_EQ(dlg.findChild<QLabel*>("1582")->text(), "mm");
        Type(dlg.m_top, "12.5");
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_IMAGE_MARGIN));
    // The untouched left margin must come back as exactly 0.5 after being shown as 5 mm, and the
    // typed 12.5 mm must be stored as 1.25 cm.
    EXPECT_DOUBLE_EQ(Model().m_pSel->m_dMarginLeft, 0.5);
    EXPECT_DOUBLE_EQ(Model().m_pSel->m_dMarginTop, 1.25);
}

// For a block that is not a tile the tile box is disabled. The count field starts with the focus
// and its "1" selected, and the number typed is the number of copies added to the original.
TEST_F(LayoutDialogsTest, DuplicateOffersTheTileBoxOnlyForTiles) {
    m_app.m_nUnit = 2;
    ASSERT_NE(JobWithBlock(), nullptr);
    WhenModal<CDuplicateDlg>([&](CDuplicateDlg& dlg) {
        EXPECT_FALSE(dlg.m_tile->isEnabled());
        EXPECT_EQ(dlg.m_count->text(), "1");
        EXPECT_EQ(dlg.focusWidget(), dlg.m_count);
        // The keys are sent without selectAll on purpose. If the 1 were not selected, the 2 would
        // join it, as in "12", and the block count below would be far from 3.
        QTest::keyClicks(dlg.m_count, "2");  // replaces the selected 1
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_DUPLICATE));
    // One original and two copies make three.
    EXPECT_EQ(Model().m_pBlocks.size(), 3u);
}

// Follows the bar through a value applied with Enter, a value abandoned with Tab, a refused 0,
// hiding and showing, and an empty selection. The steps share one block, so each starts from the
// state the last one left.
TEST_F(LayoutDialogsTest, ThePositionBarFollowsTheSelectionAndAppliesEnter) {
    m_app.m_nUnit = 1;
    ASSERT_NE(JobWithBlock(), nullptr);
    // The block was selected through the model, so the bar is told to read the selection before
    // its fields are checked.
    ActiveLayout()->UpdatePositionBar();
    EXPECT_EQ(m_bar->m_width->text(), "25.4");
    EXPECT_EQ(m_bar->m_height->text(), "12.7");
    EXPECT_TRUE(m_bar->m_width->isEnabled());

    // 20 mm in Width and Enter: the height follows.
    m_bar->m_width->setFocus();
    m_bar->m_width->selectAll();
    QTest::keyClicks(m_bar->m_width, "20");
    QTest::keyClick(m_bar->m_width, Qt::Key_Return);
    // The bar keeps the 2:1 shape: 20 mm is 2 cm, the height becomes 2 x 1.27 / 2.54 = 1 cm, and
    // its field shows 10.
    EXPECT_NEAR(Model().m_pSel->m_dWidth, 2, 1e-9);
    EXPECT_NEAR(Model().m_pSel->m_dHeight, 1, 1e-9);
    EXPECT_EQ(m_bar->m_height->text(), "10");

    // A new X left with Tab is dropped.
    const double x = Model().m_pSel->m_dX;
    m_bar->m_x->setFocus();
    m_bar->m_x->selectAll();
    QTest::keyClicks(m_bar->m_x, "77");
    QTest::keyClick(m_bar->m_x, Qt::Key_Tab);
    // The field shows the old x again, in millimetres rounded to two decimals. The formula does
    // the same: for x = 1.2345 cm, 1234.5 + 0.5 truncates to 1235, and dividing by 100 gives 12.35
    // mm.
    EXPECT_EQ(m_bar->m_x->text().toDouble(), std::trunc(x * 1000 + 0.5) / 100);
    EXPECT_DOUBLE_EQ(Model().m_pSel->m_dX, x);

    // 0 in Height is refused; nothing changes.
    const std::string before = orv::test::DumpLayout(Model());
    m_bar->m_height->setFocus();
    m_bar->m_height->selectAll();
    QTest::keyClicks(m_bar->m_height, "0");
    QTest::keyClick(m_bar->m_height, Qt::Key_Return);
    EXPECT_EQ(LastMessage(), "Input a positive number please");
    EXPECT_EQ(orv::test::DumpLayout(Model()), before);

    // View > Display Block Info hides and shows the bar.
    ASSERT_TRUE(m_bar->isVisible());
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_BLOCK_INFO));
    EXPECT_FALSE(m_bar->isVisible());
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_BLOCK_INFO));
    EXPECT_TRUE(m_bar->isVisible());

    // Nothing selected: empty and disabled.
    Model().m_pSel = nullptr;
    ActiveLayout()->UpdatePositionBar();
    EXPECT_TRUE(m_bar->m_x->text().isEmpty());
    EXPECT_FALSE(m_bar->m_x->isEnabled());
}

// A group whose block has marks and a colour bar, moved by typing into the
// position bar: the group's box goes where typed, Undo brings every member
// back and Redo takes each where the move put it, none to the place of a mark
// or the bar, and Enter on the values shown moves nothing.
TEST_F(LayoutDialogsTest, AGroupMovedWithThePositionBarComesBackWholeOnUndoAndRedo) {
    m_app.m_nUnit = 2;
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    CLayoutModel& m = view->Model();
    auto& marks = m.Marks().Settings();
    marks.m_szHeadText = "{FileName}";
    marks.m_szFootText = "{FileName}";
    // Switched on for the first picture only, so that block gets its marks on being added. It is
    // switched off again before the second picture, which leaves the group with one marked and one
    // plain member.
    marks.m_bMarksForNew = 1;
    m.Files().AddImageFile(Picture("marked.tif", "-size 254x127 gradient:red-blue", 254), true);
    PrintBlock* marked = m.m_pSel;
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(marked->m_pHeadMark, nullptr);
    // The inks, combine items and bar sizes are set before RebuildColorBar, which works on this
    // block; the check after it makes sure a bar exists, or the group would not cover the case
    // under test.
    marked->m_pInks = {1, 2, 3, 4};
    marked->m_pCombineItems.resize(2);
    marked->m_pCombineItems[0].m_nInks[0] = 255;
    marked->m_pCombineItems[1].m_nInks[3] = 255;
    marked->m_nCombineMode = 1;
    marked->m_nBarPatchWidth = 5;
    marked->m_nBarPatchHeight = 3;
    marked->m_nBarFontSize = 2;
    marked->m_nBarSide = 1;
    marked->m_dBarDistance = 0.3;
    m.Marks().RebuildColorBar(*marked);
    ASSERT_NE(marked->m_pColorBar, nullptr);
    marks.m_bMarksForNew = 0;
    m.Files().AddImageFile(Picture("plain.tif", "-size 254x254 xc:gray", 254), true);
    // Level with the marked block: its head mark stands above the group's box.
    ASSERT_TRUE(m.Placement().SetBlockPosition(m.m_pSel->m_dX, marked->m_dY));
    // The single selection is dropped first, so that what is grouped comes from Select All alone.
    m.m_pSel = nullptr;
    m.Editing().OnSelectAll();
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_GROUP));
    ASSERT_NE(m.m_pSelGroup, nullptr);
    view->UpdatePositionBar();
    const std::string before = orv::test::DumpLayout(m);
    // Kept as text, since the later checks are about what the bar shows. A shift in Y caused by
    // the mark above the box would appear as a different string.
    const QString shownY = m_bar->m_y->text();

    m_bar->m_x->setFocus();
    m_bar->m_x->selectAll();
    // Adds 20 to the value shown, in centimetres, so the move is large enough to change the dump
    // wherever the group starts.
    const QString typedX = QString::number(m_bar->m_x->text().toDouble() + 20);
    QTest::keyClicks(m_bar->m_x, typedX);
    QTest::keyClick(m_bar->m_x, Qt::Key_Return);
    const std::string moved = orv::test::DumpLayout(m);
    ASSERT_NE(moved, before);
    // The values typed are the box the bar shows: the group went right and
    // no lower, its marks and bar with it.
    EXPECT_EQ(m_bar->m_x->text(), typedX);
    EXPECT_EQ(m_bar->m_y->text(), shownY);

    // Triggering a disabled QAction does nothing, so the enabled states are brought up to date
    // first. The same is needed again before Redo, which becomes available only through the Undo.
    m_frame->UpdateAllCommandUI();
    QAction* undo = m_frame->Action(lc::ID_LAYOUT_UNDO);
    QAction* redo = m_frame->Action(lc::ID_LAYOUT_REDO);
    ASSERT_TRUE(undo != nullptr && redo != nullptr);
    undo->trigger();
    QApplication::processEvents();
    EXPECT_EQ(orv::test::DumpLayout(m), before);
    m_frame->UpdateAllCommandUI();
    redo->trigger();
    QApplication::processEvents();
    EXPECT_EQ(orv::test::DumpLayout(m), moved);

    // Enter on the values shown, again and again, moves nothing.
    for (int i = 0; i < 2; ++i) {
        m_bar->m_y->setFocus();
        QTest::keyClick(m_bar->m_y, Qt::Key_Return);
        EXPECT_EQ(orv::test::DumpLayout(m), moved);
        EXPECT_EQ(m_bar->m_x->text(), typedX);
        EXPECT_EQ(m_bar->m_y->text(), shownY);
    }
}

// Takes the align window from its command through both spacings and an alignment to being hidden
// again. It is not modal, so the test works with the blocks and the window in turn.
TEST_F(LayoutDialogsTest, AlignWindowFromItsCommandSpacesThePickedBlocks) {
    m_app.m_nUnit = 2;
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(m_align, nullptr);
    EXPECT_FALSE(m_align->isVisible());
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_SHOW_ALIGN));
    EXPECT_TRUE(m_align->isVisible());
    EXPECT_FALSE(m_align->m_hDis->isEnabled());  // nothing picked

    // Two blocks of 100 cm on 164 cm media: no room for horizontal spacing.
    CLayoutModel& m = view->Model();
    for (const char* name : {"a.tif", "b.tif"}) {
        m.Files().AddImageFile(Picture(name, "-size 100x20 xc:gray", 254), true);
        // A picture 100 pixels wide at 254 dpi is only about 1 cm, so the block is enlarged to 100
        // x 20 cm. Two of them need 200 cm side by side, more than the 164 cm media has.
        m.Placement().SetBlockSize(100, 20);
    }
    m.m_pSel = nullptr;
    m.Editing().OnSelectAll();
    view->UpdatePositionBar();
    EXPECT_TRUE(m_align->m_hDis->isEnabled());
    EXPECT_TRUE(m_align->m_vertical->isEnabled());
    // The distance field is locked because the blocks do not fit across, yet the button beside it
    // stays enabled and reports the shortfall when clicked.
    EXPECT_FALSE(m_align->m_horizontal->isEnabled());
    const std::string before = orv::test::DumpLayout(m);
    // The first click only works out the gap: the negative value goes into the field and the
    // profile, and the blocks stay where they are. The second click finds that negative value in
    // the field and refuses it.
    QTest::mouseClick(m_align->m_hDis, Qt::LeftButton);
    EXPECT_EQ(m_align->m_horizontal->text(), "-380");
    EXPECT_EQ(m_profile->GetProfileString("ImagesAlign", "HorDis", ""), "-380.000000");
    EXPECT_EQ(orv::test::DumpLayout(m), before);
    // The shortfall is refused next time, with its message.
    QTest::mouseClick(m_align->m_hDis, Qt::LeftButton);
    EXPECT_EQ(LastMessage(), "Input a positive number please");

    // Vertical spacing stores the typed distance.
    m_align->m_vertical->setText("25");
    QTest::mouseClick(m_align->m_vDis, Qt::LeftButton);
    EXPECT_EQ(m_profile->GetProfileString("ImagesAlign", "VerDis", ""), "25.000000");
    EXPECT_EQ(m_align->m_vertical->text(), "25");

    // Align Left with its button: one undo step.
    const int steps = m.Undo().History().m_nUndo;
    QTest::mouseClick(m_align->m_left, Qt::LeftButton);
    EXPECT_EQ(m.Undo().History().m_nUndo, steps + 1);

    // Esc hides the window like its command.
    QTest::keyClick(m_align, Qt::Key_Escape);
    EXPECT_FALSE(m_align->isVisible());
    // The command toggles the window. Running it twice after Esc shows it and hides it again,
    // which proves that Esc left the command and the window in agreement.
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_SHOW_ALIGN));
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_SHOW_ALIGN));
    EXPECT_FALSE(m_align->isVisible());
}

// Accepts the page setup once in millimetres and checks what was written, then opens it in
// centimetres and tries two values that are out of range. The profile must stay as the first round
// left it.
TEST_F(LayoutDialogsTest, PrintPaperSetWritesTheProfileOrRefusesATooWidePaper) {
    m_app.m_nUnit = 0x11;
    bool seen = false;
    WhenModal<CPrintPaperDlg>([&](CPrintPaperDlg& dlg) {
        seen = true;
        EXPECT_EQ(dlg.m_lengths[PaperSetRules::kMediaWidth]->text(), "1640");
        EXPECT_EQ(dlg.m_lengths[PaperSetRules::kTestBarDis]->text(), "80");
        EXPECT_EQ(dlg.findChild<QLabel*>("1582")->text(), "mm");
        // The pixel field depends on the box: it is disabled until the box is ticked, and that
        // tick is then stored as 1.
        EXPECT_FALSE(dlg.m_boxPixel->isEnabled());
        orv::test::ClickIndicator(dlg.m_box);
        EXPECT_TRUE(dlg.m_boxPixel->isEnabled());
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(20077));  // File > Page Setup
    ASSERT_TRUE(seen);
    // The whole profile as text serves twice: to look for the written width, and as the state that
    // the refused second round must reproduce.
    const std::string ini = m_profile->Serialize();
    EXPECT_NE(ini.find("MediaWidth=1640.000000"), std::string::npos) << ini;
    EXPECT_EQ(m_profile->GetProfileInt("PrintSetting", "MetricFlag", 0), 1);
    EXPECT_EQ(m_profile->GetProfileInt("PrintSetting", "MiaoBian", 0), 1);

    m_app.m_nUnit = 2;
    WhenModal<CPrintPaperDlg>([&](CPrintPaperDlg& dlg) {
        // The 1640 mm stored by the first round come back as 164 cm, so the width is converted
        // when the dialog is filled.
        EXPECT_EQ(dlg.m_lengths[PaperSetRules::kMediaWidth]->text(), "164");
        // 10000.01 cm is just over the limit of 100 m, which is 10000 cm, so it tests the edge and
        // not merely a huge number.
        Type(dlg.m_lengths[PaperSetRules::kMediaWidth], "10000.01");
        ClickOk(dlg);
        EXPECT_TRUE(dlg.isVisible());
        Type(dlg.m_barColor, "101");
        ClickOk(dlg);
        EXPECT_TRUE(dlg.isVisible());
        ClickCancel(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(20077));
    EXPECT_EQ(m_profile->Serialize(), ini);
    const std::vector<std::string> texts = MessageTexts();
    // ASSERT and not EXPECT, because the line below indexes from the end and needs at least two
    // entries.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Width of paper is too large,Width<=100m");
    EXPECT_EQ(texts.back(), "Please enter an integer between 0 and 100.");
}

// Drives the crop rectangle first with the mouse and then from the fields, checking that each side
// follows the other. A width of 0 must be refused before a proper crop is made and undone.
TEST_F(LayoutDialogsTest, CropByMouseAndByTypingCutsTheBlock) {
    m_app.m_nUnit = 2;
    PrintBlock* b = JobWithBlock();
    ASSERT_NE(b, nullptr);
    const std::string before = orv::test::DumpLayout(Model());
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_CROP));
    // Lets the dialog and its preview window finish showing, so that the preview has its final
    // size before pixel positions are taken from it.
    QApplication::processEvents();
    auto* dlg = m_frame->findChild<CCropDlg*>();
    ASSERT_NE(dlg, nullptr);
    CCropPreviewDlg* preview = dlg->Preview();
    ASSERT_TRUE(dlg->isVisible());
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(dlg->m_width->text(), "0");
    EXPECT_EQ(dlg->findChild<QLabel*>("1582")->text(), "cm");
    const int w = preview->width();
    const int h = preview->height();
    ASSERT_GT(w, 100);
    EXPECT_NEAR(static_cast<double>(h) / w, 0.5, 0.01);  // the block's proportions

    // A rectangle drawn by mouse fills the fields.
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(w / 10, h / 10));
    QTest::mouseMove(preview, QPoint(w / 2, h * 3 / 4));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(w / 2, h * 3 / 4));
    // A reference to the preview's own state, not a copy, so the checks further down see each
    // change made by the mouse or the fields.
    const CropRules::CCropPreviewState& s = preview->State();
    EXPECT_EQ(s.left, w / 10);
    EXPECT_EQ(s.bottom, h * 3 / 4);
    EXPECT_DOUBLE_EQ(dlg->m_x->text().toDouble(), s.ValuesCm()[0]);
    EXPECT_DOUBLE_EQ(dlg->m_width->text().toDouble(), s.ValuesCm()[2]);
    // The drag covers from 1/10 to 1/2 of the preview, 0.4 x 2.54 = about 1.02 cm; the bound of
    // 0.9 leaves room for whole-pixel rounding.
    EXPECT_GT(dlg->m_width->text().toDouble(), 0.9);

    // A typed X moves the rectangle, keeping its size.
    const int width = s.right - s.left;
    dlg->m_x->setFocus();
    dlg->m_x->selectAll();
    QTest::keyClicks(dlg->m_x, "0");
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right - s.left, width);

    // The left handle dragged onto the right edge: Width 0, OK refused.
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(s.left, (s.top + s.bottom) / 2));
    QTest::mouseMove(preview, QPoint(s.right, (s.top + s.bottom) / 2));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(s.right, (s.top + s.bottom) / 2));
    EXPECT_EQ(dlg->m_width->text(), "0");
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(LastMessage(), "Image is too small!");
    EXPECT_EQ(orv::test::DumpLayout(Model()), before);

    // Typed values cut the block.
    Type(dlg->m_x, "0.254");
    Type(dlg->m_y, "0");
    Type(dlg->m_width, "1.27");
    Type(dlg->m_height, "1.27");
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(preview->isVisible());
    ASSERT_NE(Model().m_pSel, nullptr);
    EXPECT_NEAR(Model().m_pSel->m_dWidth, 1.27, 1e-9);
    // The block has 100 pixels to the centimetre. 0.254 cm is 25.4 pixels, so left is 25; 1.27 cm
    // is 127 pixels. The right and bottom edges are inclusive: 25 + 127 - 1 = 151 and 0 + 127 - 1
    // = 126.
    EXPECT_EQ(Model().m_pSel->m_rcCrop, (PixelRect{25, 0, 151, 126}));
    Model().Undo().OnEditUndo();
    EXPECT_EQ(orv::test::DumpLayout(Model()), before);
}

// A drag repaints only the bands its outline leaves and enters; what the
// window shows after drawing and moving a rectangle is what a whole repaint
// of the same state draws.
TEST_F(LayoutDialogsTest, CropPreviewRepaintsOnlyTheOutlineBandsAndShowsTheWholeState) {
    ASSERT_NE(JobWithBlock(), nullptr);
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_CROP));
    QApplication::processEvents();
    auto* dlg = m_frame->findChild<CCropDlg*>();
    ASSERT_NE(dlg, nullptr);
    CCropPreviewDlg* preview = dlg->Preview();
    const int w = preview->width();
    const int h = preview->height();
    // Reads the window from the screen, where the partial repaints have piled up, so a band that
    // was missed shows as a leftover outline. Events are processed first to let the pending
    // repaint happen.
    const auto shown = [&] {
        QApplication::processEvents();
        return preview->screen()
            ->grabWindow(preview->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // Renders the preview afresh as a whole, giving the picture to compare with. Both images are
    // brought to one format, since QImage treats different formats as unequal.
    const auto drawn = [&] {
        return preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Draw a rectangle through several moves, then move it about.
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(w / 10, h / 10));
    // The targets make the rectangle grow, then widen while its bottom rises, then narrow while it
    // deepens, so its edges move both outward and inward.
    for (const QPoint p :
         {QPoint(w / 2, h / 2), QPoint(w * 3 / 4, h / 3), QPoint(w / 3, h * 3 / 4)}) {
        QTest::mouseMove(preview, p);
        ASSERT_EQ(shown(), drawn());
    }
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(w / 3, h * 3 / 4));
    ASSERT_EQ(shown(), drawn());
    const CropRules::CCropPreviewState& s = preview->State();
    // Pressing in the middle moves the finished rectangle, where a press away from it would start
    // a new one.
    const QPoint inside((s.left + s.right) / 2, (s.top + s.bottom) / 2);
    QTest::mousePress(preview, Qt::LeftButton, {}, inside);
    // Each step is measured from the point pressed, not from the last position, so the rectangle
    // jumps back and forth across its starting place.
    for (const QPoint step : {QPoint(15, 9), QPoint(-40, 20), QPoint(3, -30)}) {
        QTest::mouseMove(preview, inside + step);
        EXPECT_EQ(shown(), drawn());
    }
    QTest::mouseRelease(preview, Qt::LeftButton, {}, inside + QPoint(3, -30));
    EXPECT_EQ(shown(), drawn());
    QTest::keyClick(dlg, Qt::Key_Escape);
}

// Splits one block into two columns, first by typing a width and then by dragging the boundary. It
// then tries an overlap that is too large and a text that is no number, and finally accepts and
// takes the tiling back.
TEST_F(LayoutDialogsTest, TileByTypingAndDraggingCutsTheBlockAndUndoRestoresIt) {
    m_app.m_nUnit = 2;
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    CLayoutModel& m = view->Model();
    // 400 x 200 pixels at 10 dpi: 101.6 x 50.8 cm, inside the printable width.
    m.Files().AddImageFile(Picture("wide.tif", "-size 400x200 gradient:red-blue", 10), true);
    ASSERT_EQ(m.m_pBlocks.size(), 1u);
    m.Editing().SelectBlock(m.m_pBlocks.front());
    const std::string before = orv::test::DumpLayout(m);
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_TILE));
    QApplication::processEvents();
    auto* dlg = m_frame->findChild<CTileDlg*>();
    ASSERT_NE(dlg, nullptr);
    CTilePreviewDlg* preview = dlg->Preview();
    ASSERT_TRUE(dlg->isVisible());
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), dlg);  // the main window is blocked
    EXPECT_EQ(dlg->m_totalWidth->text(), "101.6");
    EXPECT_EQ(dlg->m_colLabel->text(), "Column 1:");
    EXPECT_EQ(dlg->m_colWidth->text(), "101.6");
    EXPECT_EQ(dlg->findChild<QLabel*>("1590")->text(), "cm");
    EXPECT_EQ(dlg->focusWidget(), dlg->m_colWidth);
    EXPECT_NEAR(static_cast<double>(preview->height()) / preview->width(), 0.5, 0.01);

    // 60 and Enter: a second column takes the rest.
    Type(dlg->m_colWidth, "60");
    QTest::keyClick(dlg->m_colWidth, Qt::Key_Return);
    ASSERT_EQ(dlg->Grid().columns.size(), 2u);
    // The second column is what is left over: 101.6 - 60 = 41.6 cm.
    EXPECT_NEAR(dlg->Grid().columns[1], 41.6, 1e-9);
    EXPECT_EQ(dlg->m_colList->Store().Text(1, 1), "  41.60");
    EXPECT_EQ(dlg->m_colWidth->text(), "60.00");
    // Enter in the field applies the width and must not count as pressing OK.
    EXPECT_TRUE(dlg->isVisible());

    // A click on the strip's second row selects column 2.
    QTest::mouseClick(dlg->m_colList, Qt::LeftButton, {},
                      QPoint(20, CLabelStrip::kRowHeight + CLabelStrip::kRowHeight / 2));
    EXPECT_EQ(dlg->m_colLabel->text(), "Column 2:");
    EXPECT_EQ(dlg->m_colWidth->text(), "41.60");
    EXPECT_EQ(dlg->focusWidget(), dlg->m_colWidth);

    // The boundary dragged 20 pixels to the right in the preview.
    const int w = preview->width();
    // The pixel where the preview draws the 60 cm boundary. In a preview 508 pixels wide it would
    // be 60 x 508 / 101.6 = 300, and a 20 pixel drag would be worth 4 cm.
    const int hot = static_cast<int>(std::lround(60.0 * w / 101.6));
    const int y = preview->height() / 2;
    // A hover without buttons: delivered to the window directly.
    QMouseEvent hover(QEvent::MouseMove, QPointF(hot, y), preview->mapToGlobal(QPointF(hot, y)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &hover);
    EXPECT_EQ(preview->cursor().shape(), Qt::SplitHCursor);
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(hot, y));
    QTest::mouseMove(preview, QPoint(hot + 20, y));
    // The index is that of the column left of the boundary, and -1 means that nothing is being
    // dragged.
    EXPECT_EQ(preview->DraggedColumn(), 0);
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(hot + 20, y));
    EXPECT_EQ(preview->DraggedColumn(), -1);
    const double moved = 20 * 101.6 / w;
    // The width grows by the distance dragged, not to the place of the mouse. That is why the
    // rounding of hot does not matter and a tolerance as small as 1e-9 holds.
    EXPECT_NEAR(dlg->Grid().columns[0], 60 + moved, 1e-9);
    EXPECT_NEAR(dlg->Grid().columns[0] + dlg->Grid().columns[1], 101.6, 1e-9);

    // An overlap as wide as the block disables OK; a text is refused at OK.
    Type(dlg->m_overlapX, "101.6");
    EXPECT_FALSE(dlg->m_ok->isEnabled());
    Type(dlg->m_overlapX, "2");
    EXPECT_TRUE(dlg->m_ok->isEnabled());
    Type(dlg->m_rowHeight, "abc");
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_EQ(LastMessage(), "Please enter a number.");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(orv::test::DumpLayout(m), before);

    // Puts a proper number back into the field just refused; the overlap of 2 and the dragged
    // columns are still in place.
    Type(dlg->m_rowHeight, "50.8");
    QTest::mouseClick(dlg->m_ok, Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(preview->isVisible());
    ASSERT_EQ(m.m_pBlocks.size(), 2u);
    ASSERT_NE(m.m_pSel, nullptr);
    // The selected first tile is the head of its own set.
    EXPECT_EQ(m.m_pSel->m_pTileHead, m.m_pSel);
    EXPECT_NEAR(m.m_pSel->m_dWidth, 60 + moved + 1, 1e-9);  // half the overlap beyond
    m.Undo().OnEditUndo();
    EXPECT_EQ(orv::test::DumpLayout(m), before);
}

// The layer view's View menu reaches Image Information in each language.
TEST_F(LayoutDialogsTest, ImageInformationReportsTheActiveLayersImage) {
    // 300 x 200 pixels, 24 bits, 100 dpi, opened in the layer editor.
    const std::string path =
        Picture("info.tif", "-size 300x200 gradient:white-blue -type TrueColor", 100);
    ASSERT_NE(m_app.OpenDocumentFile(path), nullptr);
    QApplication::processEvents();
    ASSERT_EQ(m_frame->MenuResource(), kMenuLayer);
    // The language is global, so it is put back by a destructor. That also covers a failed ASSERT,
    // which leaves the test early.
    struct EnglishAfter {
        ~EnglishAfter() { SetLanguage(Language::English); }
    } restore;
    const struct {
        Language language;
        const char* view;
        const char* item;
    } menus[] = {
        {Language::English, "&View", "&Image information"},
        {Language::SimplifiedChinese, "\u89c6\u56fe(&V)", "\u56fe\u50cf\u4fe1\u606f(&I)"},
        {Language::TraditionalChinese, "\u6aa2\u8996(&V)", "\u5f71\u50cf\u8cc7\u8a0a(&I)"}};
    for (const auto& menu : menus) {
        SCOPED_TRACE(menu.item);
        SetLanguage(menu.language);
        m_frame->RebuildMenus();
        QAction* item = nullptr;
        for (QAction* top : m_frame->menuBar()->actions()) {
            if (top->menu() != nullptr && top->text() == QString::fromUtf8(menu.view)) {
                // The menu is not really opened, so its signal is sent by hand to let the enabled
                // states update before the item is checked.
                emit top->menu()->aboutToShow();
                for (QAction* a : top->menu()->actions()) {
                    if (a->text() == QString::fromUtf8(menu.item)) {
                        item = a;
                    }
                }
            }
        }
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        bool seen = false;
        WhenModal<CImageInfoDlg>([&](CImageInfoDlg& dlg) {
            seen = true;
            if (menu.language == Language::English) {
                EXPECT_EQ(dlg.m_lines[2]->text(), "Resolution: 100 (DPI)");
                EXPECT_EQ(dlg.m_lines[3]->text(), "Bit Count: 24 bits");
                // At 100 dpi, 300 pixels are 3 inches or 76.2 mm, and 200 pixels are 2 inches or
                // 50.8 mm.
                EXPECT_EQ(dlg.m_lines[4]->text(),
                          "Size: \t300 x 200 (pixel), \n\t76.200 x 50.800 (mm), \n\t3.0000 x "
                          "2.0000 (Inch)");
                // 300 x 200 pixels of 3 bytes are 180000 bytes, and the whole-number division,
                // which rounds up, gives 176.
                EXPECT_EQ(dlg.m_lines[5]->text(), "Memory: 176 (KB)");  // (180000 + 1023) / 1024
                EXPECT_EQ(dlg.m_lines[6]->text(), "RepeatMode: Normal");
                EXPECT_EQ(dlg.m_lines[7]->text(), "No Masking.");
                EXPECT_TRUE(dlg.m_lines[0]->text().startsWith("File Name: "));
            }
            dlg.accept();
        });
        item->trigger();
        EXPECT_TRUE(seen);
    }
}

TEST_F(LayoutDialogsTest, MappingColorAddsByClickBlinksEditsAndKeepsOnlyOnOk) {
    PrintBlock* b = JobWithBlock();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->m_pRaster, nullptr);
    // Cancel after a click keeps the block's list as it was.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        bool seen = false;
        WhenModal<CMappingColorDlg>([&](CMappingColorDlg& dlg) {
            seen = true;
            CMappingColorPreview* preview = dlg.m_preview;
            QTest::mouseClick(preview, Qt::LeftButton, {},
                              QPoint(preview->width() / 2, preview->height() / 2));
            // Holds in both rounds, so the colour clicked in the cancelled round does not turn up
            // when the dialog opens again.
            ASSERT_EQ(g_mappedColors.Count(), 1);
            EXPECT_EQ(g_mappedColors.m_nSel, 0);
            // The blink marks the selected colour every other step.
            dlg.Tick();
            EXPECT_TRUE(dlg.Marking());
            dlg.Tick();
            EXPECT_FALSE(dlg.Marking());
            if (!ok) {
                dlg.reject();
                return;
            }
            // A double-click on the row opens ModifyMapping; OK stores C = 50.
            bool modified = false;
            // This second script is set up from inside the first, and before the double-click,
            // because the inner dialog is modal too and holds up the click until it closes.
            WhenModal<CModifyMappingDlg>([&](CModifyMappingDlg& modify) {
                modified = true;
                ASSERT_EQ(modify.m_grid->CellText(1, 0), "C");
                modify.m_grid->SetCellText(1, 1, "50");
                modify.m_grid->SetCellText(0, 1, "9");
                modify.accept();
            });
            // The row's rectangle is in the coordinates of the viewport, so the double-click is
            // sent there and not to the list itself.
            const QRect row = dlg.m_list->visualRect(dlg.m_list->model()->index(0, 1));
            QTest::mouseDClick(dlg.m_list->viewport(), Qt::LeftButton, {}, row.center());
            EXPECT_TRUE(modified);
            EXPECT_EQ(g_mappedColors.m_colors[0].m_cmyk[0], 50);
            EXPECT_EQ(g_mappedColors.m_colors[0].m_nTolerance, 9);
            dlg.accept();
        });
        ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_COLOR_MATCH));
        EXPECT_TRUE(seen);
        // The selection is still the same block object, so b may be used for the checks that
        // follow.
        ASSERT_EQ(Model().m_pSel, b);
        if (!ok) {
            EXPECT_TRUE(b->m_pMappedColors.empty());
        } else {
            ASSERT_EQ(b->m_pMappedColors.size(), 1u);
            EXPECT_EQ(b->m_pMappedColors[0].m_cmyk[0], 50);
            EXPECT_EQ(b->m_pMappedColors[0].m_nTolerance, 9);
        }
    }
}

// Opens the same dialog twice: from the main frame, where OK writes to the profile, and from the
// layout, where it edits the settings of the open job.
TEST_F(LayoutDialogsTest, PrintMarksSetInBothRoles) {
    // The main frame's role: the profile's defaults, no Default Setting.
    bool seen = false;
    WhenModal<CPrintMarkDlg>([&](CPrintMarkDlg& dlg) {
        seen = true;
        // With printing off, the header and its field button are disabled; ticking the box enables
        // the header.
        EXPECT_FALSE(dlg.m_print->isChecked());
        EXPECT_FALSE(dlg.m_header->isEnabled());
        EXPECT_FALSE(dlg.m_headerField->isEnabled());
        EXPECT_EQ(dlg.m_distance->text(), "2");
        EXPECT_EQ(dlg.m_gap->text(), "0.2");
        EXPECT_EQ(dlg.m_fontSize->text(), "0.6");
        EXPECT_FALSE(dlg.m_default->isVisible());
        orv::test::ClickIndicator(dlg.m_print);
        EXPECT_TRUE(dlg.m_header->isEnabled());
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(20167));
    ASSERT_TRUE(seen);
    EXPECT_EQ(m_profile->GetProfileInt("PrintMarkSet", "Print", 0), 1);

    // The layout's role: the Field menu inserts at the caret.
    ASSERT_NE(JobWithBlock(), nullptr);
    CLayoutModel& m = Model();
    m.Marks().Settings().m_bMarksForNew = 1;
    m.Marks().Settings().m_szHeadText = "AB";
    seen = false;
    WhenModal<CPrintMarkDlg>([&](CPrintMarkDlg& dlg) {
        seen = true;
        EXPECT_TRUE(dlg.m_default->isVisible());
        EXPECT_EQ(dlg.m_header->toPlainText(), "AB");
        QTextCursor caret = dlg.m_header->textCursor();
        // Places the caret between A and B, so an insertion at the start, at the end or over the
        // whole text would give a different result.
        caret.setPosition(1);
        dlg.m_header->setTextCursor(caret);
        // The popup of the header's Field>> button: General > Date.
        QTimer::singleShot(0, [&dlg] {
            QMenu* general = nullptr;
            for (QAction* a : dlg.FieldMenu()->actions()) {
                if (a->menu() != nullptr && a->text() == "General") {
                    general = a->menu();
                }
            }
            ASSERT_NE(general, nullptr);
            for (QAction* a : general->actions()) {
                // The entry is found by the command number it carries, not by its caption.
                if (a->data().toUInt() == 20173) {
                    a->trigger();
                }
            }
            // Closing the popup lets the waiting mouse click return.
            dlg.FieldMenu()->close();
        });
        QTest::mouseClick(dlg.m_headerField, Qt::LeftButton);
        EXPECT_EQ(dlg.m_header->toPlainText(), "A{Date}B");
        ClickOk(dlg);
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(LayoutCommandState::ID_PRINT_MARKS_SET));
    ASSERT_TRUE(seen);
    EXPECT_EQ(m.Marks().Settings().m_szHeadText, "A{Date}B");
    EXPECT_EQ(m.Marks().Settings().m_nHeadFields, 2);
    EXPECT_FALSE(m.Undo().History().CanUndo());  // the marks were rebuilt
}

}  // namespace
