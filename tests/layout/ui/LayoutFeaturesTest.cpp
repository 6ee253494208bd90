// The layout window's Repeat, Image Margin, Picture Box and Display
// CheckBar commands run from the Edit and View menus, and Color Combine from
// the block's popup, with scripted dialogs.
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>

#include "LayoutWindowFixture.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/LayoutDialogCommands.h"

namespace {

namespace lc = LayoutCommandState;
namespace lv = LayoutViewMath;

// Runs layout commands as a user reaches them, from the menu bar or a block's popup, and checks
// the blocks, settings, files and painted pixels that result. MenuItem refreshes a menu before
// handing out an item, so tests fetch the item again after each change to see its new enabled and
// ticked state. Dialogs are commands put into m_registry: they check the values they are given and
// answer with new ones, or with an empty optional for Cancel. AddBlock gives a test its single
// picture, 1 cm square, which makes the expected sizes easy to follow.
class LayoutFeaturesTest : public orv::test::LayoutWindowTest {
protected:
    // The check bar flag is a global that outlives the window, so it is put back even when a test
    // stops halfway; the next test counts on finding it 0.
    void TearDown() override {
        g_bShowCheckBar = 0;
        LayoutWindowTest::TearDown();
    }

    // The item of a top-level menu of the menu bar, as a user reaches it.
    QAction* MenuItem(const QString& menu, unsigned id) {
        // Titles are compared with their ampersand, so callers pass "&Edit", not "Edit". The
        // result is null when no item carries the id.
        for (QAction* top : m_frame->menuBar()->actions()) {
            if (top->menu() == nullptr || top->text() != menu) {
                continue;
            }
            // Qt sends this signal just before a menu opens. Sending it by hand lets the menu
            // bring its items up to date without showing it.
            emit top->menu()->aboutToShow();
            for (QAction* item : top->menu()->actions()) {
                if (item->data().toUInt() == id) {
                    return item;
                }
            }
        }
        return nullptr;
    }

    // For an empty layout only, as the count check demands one block afterwards. At 254 dpi, 100
    // pixels are 100 / 254 x 2.54 = 1 cm.
    PrintBlock* AddBlock(CPrintInterfaceView& view) {
        CLayoutModel& m = view.Model();
        m.Files().AddImageFile(Picture("tile.tif", "-size 100x100 gradient:red-blue", 254), true);
        EXPECT_EQ(m.m_pBlocks.size(), 1u);
        return m.m_pBlocks.front();
    }
};

TEST_F(LayoutFeaturesTest, RepeatFromTheEditMenuLaysTheDialogsSet) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    PrintBlock* b = AddBlock(*view);
    view->Model().Editing().SelectBlock(b);
    QAction* repeat = MenuItem("&Edit", lc::ID_REPEAT);
    ASSERT_NE(repeat, nullptr);
    EXPECT_FALSE(repeat->isEnabled());  // no dialog

    std::optional<RepeatDialogValues> seen;
    m_registry.SetOwnedCommand<LayoutRepeatCommand>(
        ID_OWNED_LAYOUT_REPEAT, [&](QWidget*, const RepeatDialogValues& v) {
            // Keeps what the command offered the dialog for the checks below, then changes a copy,
            // so fields not set here go back as they came.
            seen = v;
            RepeatDialogValues chosen = v;
            chosen.dWidth = 2.5;  // 1 cm tiles: 2.5 x 2 of them, half-brick
            chosen.dHeight = 2;
            chosen.nDenominator = 2;
            return std::optional<RepeatDialogValues>(chosen);
        });
    // Fetched again because the item was grey before the dialog was registered.
    repeat = MenuItem("&Edit", lc::ID_REPEAT);
    ASSERT_TRUE(repeat->isEnabled());
    repeat->trigger();
    ASSERT_TRUE(seen.has_value());
    EXPECT_NEAR(seen->dTileWidth, 1, 1e-9);
    EXPECT_NEAR(seen->dUsableWidth, 162, 1e-9);
    CLayoutModel& m = view->Model();
    // Two rows of three pieces: one row is 1 + 1 + 0.5 cm wide, the row shifted by half a tile 0.5
    // + 1 + 1. The original block is among the six and becomes the selected group's block.
    EXPECT_EQ(m.m_pBlocks.size(), 6u);
    EXPECT_EQ(m.m_pSelGroup, b);
    EXPECT_EQ(m.m_bModified, 1);

    // Cancel changes nothing.
    m_registry.SetOwnedCommand<LayoutRepeatCommand>(
        ID_OWNED_LAYOUT_REPEAT,
        [](QWidget*, const RepeatDialogValues&) { return std::optional<RepeatDialogValues>(); });
    // Still six blocks: an empty answer must not lay the set again.
    MenuItem("&Edit", lc::ID_REPEAT)->trigger();
    EXPECT_EQ(m.m_pBlocks.size(), 6u);
}

TEST_F(LayoutFeaturesTest, ImageMarginFromTheEditMenu) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    PrintBlock* b = AddBlock(*view);
    view->Model().Editing().SelectBlock(b);
    m_registry.SetOwnedCommand<LayoutImageMarginCommand>(
        ID_OWNED_LAYOUT_IMAGE_MARGIN, [](QWidget*, const ImageMarginValues& now) {
            // A new block starts without a margin, and the dialog is shown the block's present
            // values.
            EXPECT_EQ(now.left, 0);
            return std::optional<ImageMarginValues>(ImageMarginValues{0.5, 0.25, 0.75, 1});
        });
    QAction* margin = MenuItem("&Edit", lc::ID_IMAGE_MARGIN);
    ASSERT_NE(margin, nullptr);
    ASSERT_TRUE(margin->isEnabled());
    margin->trigger();
    EXPECT_DOUBLE_EQ(b->m_dMarginLeft, 0.5);
    EXPECT_DOUBLE_EQ(b->m_dMarginBottom, 1);
    // With no block selected there is nothing to give a margin, so the item turns grey although
    // its dialog is still registered.
    view->Model().m_pSel = nullptr;
    EXPECT_FALSE(MenuItem("&Edit", lc::ID_IMAGE_MARGIN)->isEnabled());
}

TEST_F(LayoutFeaturesTest, PictureBoxFromTheEditMenuDrawsTheFrameInItsInk) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 800, 500);
    CLayoutModel& m = view->Model();
    auto& marks = m.Marks().Settings();
    // Half a centimetre on all four sides; the frame computed below uses the same distance.
    marks.m_dPictureBoxLeft = marks.m_dPictureBoxRight = marks.m_dPictureBoxTop =
        marks.m_dPictureBoxBottom = 0.5;
    marks.m_nPictureBoxInk = 3;
    marks.m_nPictureBoxInkValue = 40;
    PrintBlock* b = AddBlock(*view);
    b->m_dX = 5;
    b->m_dY = 5;
    // The position was written straight into the centimetre fields, so the block's pixel values
    // are brought into step before it is painted.
    m.Placement().SetBlockPixels(*b);
    m.Editing().SelectBlock(b);
    view->OnActualSize();

    QAction* box = MenuItem("&Edit", lc::ID_PICTURE_BOX);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    box->trigger();
    EXPECT_EQ(b->m_bPictureBox, 1);
    EXPECT_TRUE(MenuItem("&Edit", lc::ID_PICTURE_BOX)->isChecked());

    m.m_pSel = nullptr;  // no handles over the frame
    const QImage shown = Grab(*view);
    const lv::ViewGeometry g = view->Geometry();
    // The block's box grown by 0.5 cm on each side: a 1 cm block at 5, 5 gives a frame 2 cm wide
    // and high at 4.5, 4.5. The view's own geometry turns it into pixels, so it fits the grabbed
    // image.
    const lv::PixelBox frame =
        lv::BlockClientBox(g, m.Media().m_nLayoutDpi, m.Media().m_dMediaWidth, b->m_dX - 0.5,
                           b->m_dY - 0.5, b->m_dWidth + 1, b->m_dHeight + 1);
    // The frame's top edge is grey 153 (black ink at 40 %), the media beside it white.
    int grey = 0;
    for (int x = frame.x + 2; x < frame.x + frame.width - 2; ++x) {
        // The line may fall a pixel above or below the computed edge. The break counts each column
        // once, however many of the three rows match.
        for (int dy = -1; dy <= 1; ++dy) {
            if (shown.pixel(x, frame.y + dy) == qRgb(153, 153, 153)) {
                ++grey;
                break;
            }
        }
    }
    // The loop leaves out two columns at each end, so at most width - 4 can count; the check
    // allows three of those to miss.
    EXPECT_GT(grey, frame.width - 8);
    // Three pixels outside the left edge, halfway down, the media must still be white, so the
    // frame is a line and not a spreading fill.
    EXPECT_EQ(shown.pixel(frame.x - 3, frame.y + frame.height / 2), qRgb(255, 255, 255));
}

TEST_F(LayoutFeaturesTest, DisplayCheckBarTogglesFromTheViewMenu) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    QAction* item = MenuItem("&View", lc::ID_DISPLAY_CHECK_BAR);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    // The item changes a global flag, not a setting of this view's model. The tick is then read
    // from a fresh item, and a second trigger must take the flag back to 0.
    EXPECT_EQ(g_bShowCheckBar, 1);
    EXPECT_TRUE(MenuItem("&View", lc::ID_DISPLAY_CHECK_BAR)->isChecked());
    MenuItem("&View", lc::ID_DISPLAY_CHECK_BAR)->trigger();
    EXPECT_EQ(g_bShowCheckBar, 0);
}

TEST_F(LayoutFeaturesTest, CheckBarSetKeepsTheUsualMarginAndMakesRoomForTheBar) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    CLayoutModel& m = view->Model();
    m_registry.SetOwnedCommand<LayoutCheckBarCommand>(
        ID_OWNED_LAYOUT_CHECK_BAR, [](QWidget*, const CheckBarValues& now) {
            EXPECT_DOUBLE_EQ(now.widthMm, 80);  // the default 8 cm
            return std::optional<CheckBarValues>(CheckBarValues{10, 50, 1, 20});
        });
    // The command goes straight to the view here, without a menu item.
    view->OnCmdMsg(lc::ID_CHECK_BAR_SET, nullptr);
    EXPECT_DOUBLE_EQ(m.Media().m_dMediaLeftMargin, 8);  // 0.6 x 10 mm + 20 mm, in cm
    // The bar takes its room on the left; the right margin keeps its usual 1 cm.
    EXPECT_DOUBLE_EQ(m.Media().m_dMediaRightMargin, 1);
    EXPECT_EQ(m.Marks().Settings().m_checkBar.nColor, 50);
    EXPECT_EQ(m.Marks().Settings().m_checkBar.nPosition, 1);
    m_registry.SetOwnedCommand<LayoutCheckBarCommand>(
        ID_OWNED_LAYOUT_CHECK_BAR, [](QWidget*, const CheckBarValues&) {
            return std::optional<CheckBarValues>(CheckBarValues{8, 100, 0, 8});
        });
    view->OnCmdMsg(lc::ID_CHECK_BAR_SET, nullptr);
    // The first bar had moved this margin to 8. With position 0 it returns to 1, so the room for a
    // bar is worked out afresh and does not add up from one setting to the next.
    EXPECT_DOUBLE_EQ(m.Media().m_dMediaLeftMargin, 1);
}

}  // namespace

namespace {

TEST_F(LayoutFeaturesTest, PrintMarksFromTheEditMenuAddsAndRemovesTheMarks) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    CLayoutModel& m = view->Model();
    auto& markSettings = m.Marks().Settings();
    // The texts and distance are set before the command runs, as the marks are made from them at
    // that moment.
    markSettings.m_szHeadText = "{FileName}";
    markSettings.m_szFootText = "{Size}";
    markSettings.m_dMarkDistance = 0.5;
    PrintBlock* b = AddBlock(*view);
    m.Editing().SelectBlock(b);
    QAction* marks = MenuItem("&Edit", lc::ID_PRINT_MARKS);
    ASSERT_NE(marks, nullptr);
    ASSERT_TRUE(marks->isEnabled());
    EXPECT_FALSE(marks->isChecked());
    marks->trigger();
    ASSERT_NE(b->m_pHeadMark, nullptr);
    ASSERT_NE(b->m_pFootMark, nullptr);
    EXPECT_TRUE(MenuItem("&Edit", lc::ID_PRINT_MARKS)->isChecked());
    // The head mark's text lies above the block, at the mark distance.
    EXPECT_NEAR(b->m_pHeadMark->m_dY + b->m_pHeadMark->m_dHeight + 0.5, b->m_dY, 1e-9);
    EXPECT_NEAR(b->m_pHeadMark->m_dResolution, 300, 1e-9);
    // A copy of the name, because the mark that holds it is gone after the next trigger and the
    // file is looked for once more.
    const std::string file = *b->m_pHeadMark->m_pszFile;
    EXPECT_TRUE(std::filesystem::exists(file));

    MenuItem("&Edit", lc::ID_PRINT_MARKS)->trigger();
    EXPECT_EQ(b->m_pHeadMark, nullptr);
    // The marks must leave the block list as well as the block's own pointers, and their image
    // files are deleted with them.
    EXPECT_EQ(m.m_pBlocks.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file));
    m.m_pSel = nullptr;
    EXPECT_FALSE(MenuItem("&Edit", lc::ID_PRINT_MARKS)->isEnabled());
}

TEST_F(LayoutFeaturesTest, ColorCombineFromTheBlockPopupGivesTheBlockItsRecipesAndBar) {
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 600, 400);
    CLayoutModel& m = view->Model();
    PrintBlock* b = AddBlock(*view);
    view->OnActualSize();
    // The block's rectangle in client pixels, so that the right click surely lands on it.
    const lv::PixelBox box =
        lv::BlockClientBox(view->Geometry(), m.Media().m_nLayoutDpi, m.Media().m_dMediaWidth,
                           b->m_dX, b->m_dY, b->m_dWidth, b->m_dHeight);
    // Which popup item the user sees for Color Combine, and whether it is live.
    struct Seen {
        bool present = false;
        bool enabled = false;
    } seen;
    unsigned choose = 0;
    // Stands in for showing the popup, which would wait for a user: it gets the finished menu and
    // returns the chosen id, or 0 for none. The finding is reset for each popup, and a grey item
    // is never chosen.
    CPrintInterfaceView::SetPopupRunner([&](QMenu& menu, QPoint) {
        seen = {};
        for (QAction* a : menu.actions()) {
            if (a->data().toUInt() == lc::ID_COLOR_COMBINE) {
                seen = {true, a->isEnabled()};
            }
        }
        return seen.enabled ? choose : 0u;
    });
    const QPoint inside(box.x + box.width / 2, box.y + box.height / 2);

    // A plain picture is no separation: the item is there but grey.
    QTest::mouseClick(view->Client(), Qt::RightButton, {}, inside);
    EXPECT_TRUE(seen.present);
    EXPECT_FALSE(seen.enabled);

    // A combined block opens the dialog; its OK lays the recipes and a bar.
    b->m_nCombineMode = 1;
    // Together with the combine mode, these inks and two items make the picture one that Color
    // Combine accepts. They are written straight into the block.
    b->m_pInks = {1, 2, 3, 4, 5};
    b->m_pCombineItems.resize(2);
    int asked = 0;
    m_registry.SetOwnedCommand<LayoutColorCombineCommand>(
        ID_OWNED_LAYOUT_COLOR_COMBINE,
        [&](QWidget*, const PrintBlock& on,
            std::vector<ColorCombineItem>) -> std::optional<ColorCombineResult> {
            ++asked;
            EXPECT_EQ(&on, b);
            ColorCombineResult r;
            // Two recipes, to match the block's two items.
            r.items.resize(2);
            r.items[0].m_nInks[0] = 255;
            r.items[1].m_nIndex = 1;
            r.items[1].m_nInks[3] = 255;
            r.sample = {true, 1, 1, 0.3, 0.2, 0.1, 0.5, 1};
            return r;
        });
    choose = lc::ID_COLOR_COMBINE;
    QTest::mouseClick(view->Client(), Qt::RightButton, {}, inside);
    EXPECT_TRUE(seen.enabled);
    // One call over both right clicks: the grey item on the first did not open the dialog.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(b->m_pCombineItems[0].m_nInks[0], 255);
    ASSERT_NE(b->m_pColorBar, nullptr);
    // The bar starts half a centimetre under the block: one at 2 cm, 1 cm high, has its bar at
    // 3.5.
    EXPECT_NEAR(b->m_pColorBar->m_dY, b->m_dY + b->m_dHeight + 0.5, 1e-9);
    EXPECT_TRUE(std::filesystem::exists(*b->m_pColorBar->m_pszFile));
    // The runner is static and refers to this test's local variables, so it must be taken out
    // before they go.
    CPrintInterfaceView::SetPopupRunner({});
}

}  // namespace
