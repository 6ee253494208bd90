// When the layout window offers its commands: the main menu's block commands,
// the right click's selection change and popup, the popups' adjustments, and
// the recent-images list.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imageio/RasterImage.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/LayoutFakes.h"

namespace {

namespace lc = LayoutCommandState;
using lc::PopupMenu;

// Fixture for the tests below: a layout model wired to a null host, a fake image loader and an
// in-memory profile. Tests place blocks with Add, set the selection, group count and media by
// hand, then ask the command-state functions what they offer. The model gets raw pointers to the
// other three members, so it is declared last: members are destroyed in reverse order, and the
// model goes before what it points to.
struct Layout {
    Layout() {
        model = std::make_unique<CLayoutModel>(&host, &loader, &profile);
        model->Media().m_nLayoutDpi = 254;
    }
    // A copy would share a model whose pointers still lead to the first fixture's members, so
    // copying is ruled out.
    Layout(const Layout&) = delete;
    // A block of w x h cm at (x, y); layout resolution 254, so a cm is 100 pixels.
    PrintBlock* Add(double x, double y, double w, double h, int group = 0) {
        // The size is also stored as the full size, so a new block counts as unscaled until a test
        // changes one of the two. Passing a group number does not raise m_nGroupCount; a test that
        // uses groups sets that itself.
        auto b = std::make_unique<PrintBlock>();
        b->m_dX = x;
        b->m_dY = y;
        b->m_dWidth = b->m_dFullWidth = w;
        b->m_dHeight = b->m_dFullHeight = h;
        b->m_rcFull = b->m_rcCrop = {0, 0, 99, 99};
        b->m_nGroup = group;
        b->m_nPage = -1;
        b->m_pszFile = std::make_shared<const std::string>("/pictures/p.tif");
        // The model takes ownership and the caller gets a plain pointer that is good while the
        // block stays in the model. Blocks go in at the front, so the list runs opposite to the
        // order of the Add calls.
        return model->m_pBlocks.PushFront(std::move(b));
    }
    CLayoutModel& m() { return *model; }
    CProfile profile;
    CNullLayoutHost host;
    orv::test::FakeImageLoader loader;
    std::unique_ptr<CLayoutModel> model;
};

// An id the main menu state does not cover gives no value and reads as not enabled here. To tell
// the two apart, a test must look at MainMenuState itself, as is done for ID_PRINT.
bool Enabled(const CLayoutModel& m, unsigned id) {
    const auto ui = lc::MainMenuState(m, id);
    return ui && ui->enabled;
}

// ---- Main menu ------------------------------------------------------------------------------

TEST(LayoutMainMenu, BlockCommandsFollowTheSelection) {
    Layout f;
    PrintBlock* a = f.Add(1, 1, 10, 10);
    PrintBlock* tile = f.Add(20, 1, 10, 10);
    // A block that is its own tile head is enough to count as a tile; no second tile is needed.
    tile->m_pTileHead = tile;
    PrintBlock* g1 = f.Add(40, 1, 10, 10, 1);
    f.Add(60, 1, 10, 10, 1);
    PrintBlock* r1 = f.Add(80, 1, 10, 10, 2);
    PrintBlock* r2 = f.Add(100, 1, 10, 10, 2);
    r1->m_bRepeat = r2->m_bRepeat = 1;
    f.m().m_nGroupCount = 2;

    struct Case {
        const char* name;
        PrintBlock* sel;
        PrintBlock* group;
        std::set<unsigned> enabled;
    };
    // Each case is checked against this whole list, so a command that is enabled by mistake fails
    // as surely as one that is missing. ID_USE_EMBED_PROFILE is in no case's set, because none of
    // these blocks has a raster.
    const std::set<unsigned> all = {
        lc::ID_POSITION,   lc::ID_SCALE,       lc::ID_ROTATE_90,         lc::ID_ROTATE_180,
        lc::ID_ROTATE_270, lc::ID_ROTATE_PART, lc::ID_DUPLICATE,         lc::ID_DELETE_TILE,
        lc::ID_DELETE,     lc::ID_MIRROR,      lc::ID_USE_EMBED_PROFILE, lc::ID_INFORMATION,
        lc::ID_TILE};
    const std::set<unsigned> anySelection = {lc::ID_POSITION,   lc::ID_ROTATE_90, lc::ID_ROTATE_180,
                                             lc::ID_ROTATE_270, lc::ID_DUPLICATE, lc::ID_DELETE};
    // The set is taken by value, so anySelection stays as it is for the next case.
    auto with = [](std::set<unsigned> s, std::initializer_list<unsigned> more) {
        s.insert(more);
        return s;
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr, {}},
        {"block", a, nullptr,
         with(anySelection, {lc::ID_SCALE, lc::ID_MIRROR, lc::ID_INFORMATION, lc::ID_TILE})},
        {"tile", tile, nullptr,
         with(anySelection, {lc::ID_SCALE, lc::ID_MIRROR, lc::ID_INFORMATION, lc::ID_TILE,
                             lc::ID_ROTATE_PART, lc::ID_DELETE_TILE})},
        {"plain group", nullptr, g1, with(anySelection, {lc::ID_SCALE})},
        {"repeat set", nullptr, r1, with(anySelection, {lc::ID_SCALE, lc::ID_MIRROR})},
        // A grouped block stands for its group: Tile is not offered, and
        // asking changes nothing.
        {"grouped block", g1, nullptr,
         with(anySelection, {lc::ID_SCALE, lc::ID_MIRROR, lc::ID_INFORMATION})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both pointers are set on each pass, null included, so that no selection is left over
        // from the case before.
        f.m().m_pSel = c.sel;
        f.m().m_pSelGroup = c.group;
        for (unsigned id : all) {
            EXPECT_EQ(Enabled(f.m(), id), c.enabled.count(id) == 1) << id;
        }
        EXPECT_EQ(f.m().m_pSel, c.sel);
        EXPECT_EQ(f.m().m_pSelGroup, c.group);
    }
    EXPECT_FALSE(lc::MainMenuState(f.m(), lc::ID_PRINT).has_value());
}

TEST(LayoutMainMenu, EmbeddedProfileAndPostScriptPagesDecide) {
    Layout f;
    PrintBlock* b = f.Add(1, 1, 10, 10);
    f.m().m_pSel = b;
    EXPECT_FALSE(Enabled(f.m(), lc::ID_USE_EMBED_PROFILE));
    b->m_pRaster = std::make_shared<CRasterImage>();
    b->m_pRaster->Allocate(2, 2, 3, 1, 0);
    // The 128 equal bytes are not a valid colour profile: the command follows the raster having
    // profile data, not what the data says.
    b->m_pRaster->SetProfile(std::vector<BYTE>(128, 1));
    EXPECT_TRUE(Enabled(f.m(), lc::ID_USE_EMBED_PROFILE));

    // A PostScript page of a tile group shown at its page size cannot be tiled.
    b->m_pszFile = std::make_shared<const std::string>("/docs/page.PS");
    // Both conditions are now met: the block has a tile head, and its 10 x 10 cm equal its full
    // size. The upper-case extension is recognised too.
    b->m_pTileHead = b;
    EXPECT_TRUE(lc::IsPsPageBlock(f.m()));
    EXPECT_FALSE(Enabled(f.m(), lc::ID_TILE));
    b->m_dWidth = 5;  // scaled: no longer at its page size
    EXPECT_FALSE(lc::IsPsPageBlock(f.m()));
    // With a quarter turn of the display, the 10 x 10 cm block matches its 10 x 10 cm full size
    // whichever way the sides are paired, so it counts as a page at its size again.
    b->m_nDisplayRotation = 90;
    b->m_dWidth = 10;
    b->m_dHeight = 10;
    b->m_dFullWidth = 10;
    EXPECT_TRUE(lc::IsPsPageBlock(f.m()));
}

TEST(LayoutMainMenu, RotateAllowsAGroupJustOverThePrintableWidthOnlyInTheMainMenu) {
    Layout f;
    CLayoutModel& m = f.m();
    auto& media = m.Media();
    // A quarter turn makes the group's height its width across the media. Here 31.996 - 1 - 1
    // leaves 29.996 cm for a group 30 cm high, which is 0.004 cm too much: the main menu lets that
    // pass, the popup does not.
    media.m_dMediaWidth = 31.996;
    media.m_dMediaLeftMargin = 1;
    media.m_dMediaRightMargin = 1;  // printable 29.996 cm
    PrintBlock* a = f.Add(2, 0, 5, 15, 1);
    f.Add(2, 15, 5, 15, 1);  // the group is 30 cm high
    m.m_nGroupCount = 1;
    m.m_pSelGroup = a;
    EXPECT_TRUE(Enabled(m, lc::ID_ROTATE_90));
    EXPECT_TRUE(Enabled(m, lc::ID_ROTATE_270));
    const lc::PopupAdjustments group = lc::AdjustPopup(m, PopupMenu::Group, f.profile);
    EXPECT_EQ(group.disabled.count(lc::ID_ROTATE_90), 1u);
    EXPECT_EQ(group.disabled.count(lc::ID_ROTATE_270), 1u);
    // A half turn leaves the group's width as it was, so the height limit does not touch it.
    EXPECT_EQ(group.disabled.count(lc::ID_ROTATE_180), 0u);
    // A colour bar below the group counts into its height.
    PrintBlock bar;
    bar.m_dX = 2;
    bar.m_dY = 30;
    bar.m_dWidth = 5;
    bar.m_dHeight = 1;
    // The bar spans 30 to 31 cm, so the group's bound grows from 30 to 31 cm. That is 1.004 cm
    // over the printable width, too much for the main menu as well.
    a->m_pColorBar = &bar;
    EXPECT_NEAR(lc::GroupBoundHeight(m, *a), 31, 1e-9);
    EXPECT_FALSE(Enabled(m, lc::ID_ROTATE_90));
    // The bar is a local declared after the fixture and is destroyed before it, so the block must
    // not keep pointing to it.
    a->m_pColorBar = nullptr;
}

// ---- Right click ------------------------------------------------------------------------------

TEST(LayoutRightClick, SelectionAndPopupFollowWhatWasHit) {
    struct Case {
        const char* name;
        double x, y;  // layout pixels
        PopupMenu menu;
        int selected;       // index of the block selected after, -1 none
        int group;          // index of the group block selected after, -1 none
        std::size_t multi;  // multi-selection left
    };
    // Blocks: 0 at (1,1) 10x10 cm; 1 grouped at (20,1); 2 its group partner at
    // (40,1); 3 a colour bar at (60,1); 4 free at (80,1).
    auto setup = [](Layout& f) {
        std::vector<PrintBlock*> b;
        b.push_back(f.Add(1, 1, 10, 10));
        b.push_back(f.Add(20, 1, 10, 10, 1));
        b.push_back(f.Add(40, 1, 10, 10, 1));
        b.push_back(f.Add(60, 1, 10, 10));
        b.back()->m_bIsColorBar = 1;
        b.push_back(f.Add(80, 1, 10, 10));
        f.m().m_nGroupCount = 1;
        return b;
    };
    {
        SCOPED_TRACE("empty media keeps the selection");
        Layout f;
        auto b = setup(f);
        f.m().m_pSel = b[0];
        // This is the point (50, 30) cm, below the blocks, which all end at 11 cm.
        const auto out = lc::RightClick(f.m(), 5000, 3000);
        EXPECT_EQ(out.menu, PopupMenu::Layout);
        EXPECT_EQ(f.m().m_pSel, b[0]);
        EXPECT_FALSE(out.selectionChanged);
    }
    {
        SCOPED_TRACE("a colour bar over empty media counts as empty media");
        Layout f;
        auto b = setup(f);
        EXPECT_EQ(lc::RightClick(f.m(), 6500, 500).menu, PopupMenu::Layout);
        EXPECT_EQ(f.m().m_pSel, nullptr);
    }
    {
        SCOPED_TRACE("a block becomes the selection; its edge counts");
        Layout f;
        auto b = setup(f);
        // The point (1, 11) cm is the bottom left corner of block 0, which spans 1 to 11 cm both
        // ways, so two edges are tried at once.
        const auto out = lc::RightClick(f.m(), 100, 1100);
        EXPECT_EQ(out.menu, PopupMenu::Block);
        EXPECT_EQ(f.m().m_pSel, b[0]);
        EXPECT_TRUE(out.selectionChanged);
    }
    {
        SCOPED_TRACE("a grouped block selects its group");
        Layout f;
        auto b = setup(f);
        f.m().m_pSel = b[0];
        // At 25 cm across, the click hits block 1, which spans 20 to 30 cm. The group selection
        // holds the member that was hit, and the single selection is cleared; hadSelection still
        // tells that there was one before the click.
        const auto out = lc::RightClick(f.m(), 2500, 500);
        EXPECT_EQ(out.menu, PopupMenu::Group);
        EXPECT_EQ(f.m().m_pSelGroup, b[1]);
        EXPECT_EQ(f.m().m_pSel, nullptr);
        EXPECT_TRUE(out.hadSelection);
    }
    {
        SCOPED_TRACE("outside a multi-selection of two: no menu, nothing changes");
        Layout f;
        auto b = setup(f);
        f.m().m_multiSel = {b[0], b[4]};
        f.m().m_nMultiSel = 2;
        EXPECT_EQ(lc::RightClick(f.m(), 2500, 500).menu, PopupMenu::None);
        EXPECT_EQ(f.m().m_multiSel.size(), 2u);
        // The refused click left both entries in place, so a click on block 4, one of them, still
        // gets the multiple-block menu.
        EXPECT_EQ(lc::RightClick(f.m(), 8500, 500).menu, PopupMenu::MultipleBlock);
    }
    {
        SCOPED_TRACE("the only entry of a multi-selection ends it");
        Layout f;
        auto b = setup(f);
        f.m().m_multiSel = {b[4]};
        f.m().m_nMultiSel = 1;
        EXPECT_EQ(lc::RightClick(f.m(), 8500, 500).menu, PopupMenu::Block);
        EXPECT_TRUE(f.m().m_multiSel.empty());
        EXPECT_EQ(f.m().m_pSel, b[4]);
    }
    {
        SCOPED_TRACE("a member of a multi-selected group shows the multiple-block menu");
        Layout f;
        auto b = setup(f);
        // Only block 1 of the group is listed. The click at 45 cm hits block 2, its partner, which
        // counts as selected through the group.
        f.m().m_multiSel = {b[1], b[0]};
        EXPECT_EQ(lc::RightClick(f.m(), 4500, 500).menu, PopupMenu::MultipleBlock);
    }
    {
        SCOPED_TRACE("a group made by Repeat gets the block menu");
        Layout f;
        auto b = setup(f);
        b[1]->m_bRepeat = b[2]->m_bRepeat = 1;
        EXPECT_EQ(lc::RightClick(f.m(), 2500, 500).menu, PopupMenu::RepeatSet);
        EXPECT_EQ(lc::MenuResource(PopupMenu::RepeatSet), 439);
    }
}

// ---- Popup adjustments --------------------------------------------------------------------------

TEST(LayoutPopup, BlockMenuRenamesAndDisablesByTheBlock) {
    Layout f;
    PrintBlock* card = f.Add(1, 1, 10, 10);
    card->m_pszFile = std::make_shared<const std::string>("/cards/page.XJS");
    card->m_bMirror = 1;
    f.m().m_pSel = card;
    lc::PopupAdjustments a = lc::AdjustPopup(f.m(), PopupMenu::Block, f.profile);
    // A rename is a pair of string ids: the text to look for in the menu, then the text to show
    // instead.
    EXPECT_EQ(a.renames,
              (std::vector<std::pair<int, int>>{{lc::kStrColorCombine, lc::kStrColorSample}}));
    EXPECT_EQ(a.disabled.count(lc::ID_COLOR_MATCH), 1u);
    EXPECT_EQ(a.disabled.count(lc::ID_COLOR_COMBINE), 0u);
    EXPECT_EQ(a.checked.count(lc::ID_MIRROR), 1u);
    EXPECT_EQ(a.disabled.count(lc::ID_USE_EMBED_PROFILE), 1u);
    // Not a tile: Rotate Part and Delete Tile are not offered.
    EXPECT_EQ(a.disabled.count(lc::ID_ROTATE_PART), 1u);
    EXPECT_EQ(a.disabled.count(lc::ID_DELETE_TILE), 1u);

    // In a template the same block shows Color Combine disabled instead.
    f.m().m_bTemplate = 1;
    // The adjustments are worked out afresh on each call, so the rename from the call before is
    // gone.
    a = lc::AdjustPopup(f.m(), PopupMenu::Block, f.profile);
    EXPECT_TRUE(a.renames.empty());
    EXPECT_EQ(a.disabled.count(lc::ID_COLOR_COMBINE), 1u);
    EXPECT_EQ(a.disabled.count(lc::ID_PRINT_MARKS), 1u);

    // A tile of a group cannot repeat or carry marks.
    f.m().m_bTemplate = 0;
    card->m_pTileHead = card;
    a = lc::AdjustPopup(f.m(), PopupMenu::Block, f.profile);
    EXPECT_EQ(a.disabled.count(lc::ID_REPEAT), 1u);
    EXPECT_EQ(a.disabled.count(lc::ID_ROTATE_PART), 0u);
}

TEST(LayoutPopup, RepeatSetMenuSelectsTheMarkedMember) {
    Layout f;
    PrintBlock* r1 = f.Add(1, 1, 10, 10, 1);
    PrintBlock* r2 = f.Add(12, 1, 10, 10, 1);
    r1->m_bRepeat = r2->m_bRepeat = 1;
    PrintBlock mark;
    r1->m_pHeadMark = &mark;
    f.m().m_nGroupCount = 1;
    // The selection starts on the member without the mark, so the test can see AdjustPopup move it
    // to r1, the one that carries it.
    f.m().m_pSelGroup = r2;
    const lc::PopupAdjustments a = lc::AdjustPopup(f.m(), PopupMenu::RepeatSet, f.profile);
    EXPECT_EQ(f.m().m_pSelGroup, r1);
    EXPECT_TRUE(a.selectionChanged);
    EXPECT_EQ(a.checked.count(lc::ID_PRINT_MARKS), 1u);
    for (unsigned id : {lc::ID_TILE, lc::ID_INFORMATION, lc::ID_IMAGE_MARGIN, lc::ID_DELETE_TILE}) {
        EXPECT_EQ(a.disabled.count(id), 1u) << id;
    }
    EXPECT_EQ(a.disabled.count(lc::ID_REPEAT), 0u);
    // Turning the selected member is enough to take Repeat away, though it was offered a moment
    // before.
    r1->m_nRotation = 90;
    EXPECT_EQ(lc::AdjustPopup(f.m(), PopupMenu::RepeatSet, f.profile).disabled.count(lc::ID_REPEAT),
              1u);
    // The mark is a local that is destroyed before the fixture, so the block must let go of it
    // first.
    r1->m_pHeadMark = nullptr;
}

TEST(LayoutPopup, LayoutMenuEndsWithTheRecentImagesAndRenamesInATemplate) {
    Layout f;
    lc::PopupAdjustments a = lc::AdjustPopup(f.m(), PopupMenu::Layout, f.profile);
    EXPECT_TRUE(a.tail.empty());  // no separator without images
    f.profile.WriteProfileInt("Recent Images Count", "Images Count", 2);
    f.profile.WriteProfileString("Recent Images List", "File1", "/p/a.tif");
    f.profile.WriteProfileString("Recent Images List", "File2", "/p/b.tif");
    f.m().m_bTemplate = 1;
    a = lc::AdjustPopup(f.m(), PopupMenu::Layout, f.profile);
    ASSERT_EQ(a.tail.size(), 3u);
    // Id 0 is the separator; the images follow in list order with ids counting up from 20079.
    EXPECT_EQ(a.tail[0].id, 0u);
    EXPECT_EQ(a.tail[1].id, 20079u);
    EXPECT_EQ(a.tail[1].text, "/p/a.tif");
    EXPECT_EQ(a.tail[2].id, 20080u);
    EXPECT_EQ(a.disabled, (std::set<unsigned>{lc::ID_PRINT_MARKS_SET, lc::ID_LOAD_TEMPLATE}));
    EXPECT_EQ(a.renames,
              (std::vector<std::pair<int, int>>{{lc::kStrSaveJob, lc::kStrSaveTemplate},
                                                {lc::kStrSaveJobAs, lc::kStrSaveTemplateAs}}));
    // The items the renames look for carry those texts.
    const auto items = lc::PopupTemplate(PopupMenu::Layout);
    // Renames find their item by its text, so a menu text that differed from the string resource
    // would never be renamed.
    EXPECT_EQ(items[2].text, LoadString(lc::kStrSaveJob));
    EXPECT_EQ(items[2].text, "&Save Job");
    EXPECT_EQ(items.back().text, "&Import...");
}

// ---- Recent images
// --------------------------------------------------------------------------------

TEST(LayoutRecentImages, OpeningAnEntryMovesItToTheFront) {
    // n counts from 1, like the File entries. With n = 3, C goes to the front, A and B each move
    // down one place, and D and E stay where they are.
    struct Case {
        int n;
        std::vector<std::string> after;
    };
    const Case cases[] = {{3, {"C", "A", "B", "D", "E"}},
                          {1, {"A", "B", "C", "D", "E"}},
                          {5, {"E", "A", "B", "C", "D"}},
                          {2, {"B", "A", "C", "D", "E"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        CProfile p;
        p.WriteProfileInt("Recent Images Count", "Images Count", 5);
        const std::vector<std::string> before = {"A", "B", "C", "D", "E"};
        for (int i = 0; i < 5; ++i) {
            p.WriteProfileString("Recent Images List", "File" + std::to_string(i + 1), before[i]);
        }
        EXPECT_EQ(lc::MoveRecentImageToFront(p, c.n), before[c.n - 1]);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p.GetProfileString("Recent Images List", "File" + std::to_string(i + 1)),
                      c.after[i]);
        }
        // The move must only reorder the five entries and not push one into a sixth place.
        EXPECT_EQ(p.GetProfileString("Recent Images List", "File6"), "");
    }
}

TEST(LayoutRecentImages, CountIsHeldToEightEntries) {
    CProfile p;
    // Twelve files are stored, more than the limit, so the number of entries returned depends on
    // the count alone: 12 is cut to 8 and -3 is raised to 0.
    for (int i = 1; i <= 12; ++i) {
        p.WriteProfileString("Recent Images List", "File" + std::to_string(i),
                             "/i" + std::to_string(i));
    }
    const std::pair<int, std::size_t> cases[] = {{12, 8}, {-3, 0}, {0, 0}, {3, 3}};
    for (const auto& [count, entries] : cases) {
        p.WriteProfileInt("Recent Images Count", "Images Count", count);
        EXPECT_EQ(lc::RecentImageEntries(p).size(), entries) << count;
    }
    // The last case left the count at 3, so the ids run from 20079 to 20081.
    EXPECT_EQ(lc::RecentImageEntries(p).back().first, 20081u);
}

}  // namespace
