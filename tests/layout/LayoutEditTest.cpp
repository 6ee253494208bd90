// The layout's editing operations: groups, align and distribute, copies and
// group turns, turning and mirroring blocks, block commands, the position
// bar, and a random walk of commands that keeps the layout's invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "layout/LayoutDialogValues.h"
#include "layout/LayoutModel.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"
#include "support/LayoutDump.h"

namespace {

using orv::test::DumpLayout;
using orv::test::EditFixture;

// A plain block placed by hand (cm), with a white picture of its size.
PrintBlock* Place(EditFixture& f, double x, double y, double w, double h) {
    auto b = std::make_unique<PrintBlock>();
    b->m_dX = x;
    b->m_dY = y;
    b->m_dWidth = b->m_dFullWidth = w;
    b->m_dHeight = b->m_dFullHeight = h;
    // At 30 dpi a 5 cm side is 5 * 30 / 2.54 = 59.06, so 59 pixels. The picture stays small while
    // its pixel size still matches the size in cm.
    b->m_dResolution = 30;
    const int pw = static_cast<int>(std::lround(w * 30 / 2.54));
    const int ph = static_cast<int>(std::lround(h * 30 / 2.54));
    // The rectangles include their last pixel, hence the minus one: 59 pixels run from 0 to 58.
    // Equal full and crop rectangles mean an uncropped block.
    b->m_rcFull = b->m_rcCrop = {0, 0, pw - 1, ph - 1};
    b->m_pImage = orv::test::MakeTestImage(pw, ph, 8, 30);
    f.model->Placement().SetBlockPixels(*b);
    // The list takes ownership and the caller keeps a plain pointer. Entering at the front puts
    // the newest block first, which the order checks below depend on; no undo step is recorded.
    return f.model->m_pBlocks.PushFront(std::move(b));
}

// Replaces the whole selection. m_nMultiSel repeats the size of m_multiSel, so a change to one
// must be matched in the other.
void Select(EditFixture& f, std::vector<PrintBlock*> entries) {
    f.model->m_pSel = nullptr;
    f.model->m_pSelGroup = nullptr;
    f.model->m_multiSel = std::move(entries);
    f.model->m_nMultiSel = static_cast<int>(f.model->m_multiSel.size());
}

// ---- Groups -------------------------------------------------------------------------------

TEST(LayoutGroups, SelectAllListsFreeBlocksThenOneMemberPerGroupHighestFirst) {
    EditFixture f;
    PrintBlock* g1a = Place(f, 1, 1, 5, 5);
    PrintBlock* g1b = Place(f, 10, 1, 5, 5);
    PrintBlock* g2 = Place(f, 20, 1, 5, 5);
    Select(f, {g1a, g1b});
    f.model->Placement().OnGroup();
    f.model->m_pSelGroup = nullptr;
    Select(f, {g2});
    f.model->Placement().OnGroup();
    f.model->m_pSelGroup = nullptr;
    PrintBlock* free1 = Place(f, 30, 1, 5, 5);
    PrintBlock* free2 = Place(f, 40, 1, 5, 5);
    PrintBlock* free3 = Place(f, 50, 1, 5, 5);
    f.model->Editing().OnSelectAll();
    ASSERT_EQ(f.model->m_nMultiSel, 5);
    // Free blocks come newest first, then group 2 before group 1. Each group is listed through the
    // member nearest the front of the block list, so g1b stands for group 1 because it was placed
    // after g1a.
    const std::vector<PrintBlock*> expected = {free3, free2, free1, g2, g1b};
    EXPECT_EQ(f.model->m_multiSel, expected);
}

TEST(LayoutGroups, NestedGroupsUngroupToTheirParts) {
    EditFixture f;
    PrintBlock* a = Place(f, 1, 1, 5, 5);
    PrintBlock* b = Place(f, 10, 1, 5, 5);
    PrintBlock* c = Place(f, 20, 1, 5, 5);
    Select(f, {a, b});
    f.model->Placement().OnGroup();
    // Picking a alone stands for all of group 1, so b joins group 2 as well. Both keep 1 in their
    // list of earlier groups, while c, which was free, has none.
    Select(f, {a, c});
    f.model->Placement().OnGroup();
    EXPECT_EQ(a->m_nGroup, 2);
    EXPECT_EQ(b->m_nGroup, 2);
    EXPECT_EQ(c->m_nGroup, 2);
    EXPECT_EQ(a->m_pEarlierGroups, std::vector<int>{1});
    EXPECT_EQ(b->m_pEarlierGroups, std::vector<int>{1});
    EXPECT_TRUE(c->m_pEarlierGroups.empty());
    EXPECT_EQ(f.model->m_nGroupCount, 2);
    // Takes back one level only: a and b return to the group on their earlier list, c becomes
    // free, and the count goes from 2 to 1.
    f.model->Placement().OnUngroup();
    EXPECT_EQ(a->m_nGroup, 1);
    EXPECT_EQ(b->m_nGroup, 1);
    EXPECT_EQ(c->m_nGroup, 0);
    EXPECT_EQ(f.model->m_nGroupCount, 1);
    EXPECT_EQ(f.model->m_nMultiSel, 2);  // group 1 once, C once
}

TEST(LayoutGroups, AlignAndDistributeFollowTheMediaLimits) {
    {
        SCOPED_TRACE("align left stops at the printable width");
        EditFixture f;
        PrintBlock* e = Place(f, 10, 30, 20, 5);
        PrintBlock* ref = Place(f, 150, 1, 5, 5);
        Select(f, {e, ref});
        // The left edge of ref at 150 would put the right edge of e at 170. The printable area
        // ends at 163, so e stops at 163 - 20 = 143.
        f.model->Placement().OnAlign(CLayoutModel::AlignEdge::Left);
        EXPECT_DOUBLE_EQ(e->m_dX, 143);
    }
    {
        SCOPED_TRACE("align bottom never rises above the top");
        EditFixture f;
        PrintBlock* e = Place(f, 10, 30, 20, 50);
        PrintBlock* ref = Place(f, 50, 0, 5, 5);
        Select(f, {e, ref});
        // The block ref ends at 0 + 5 = 5, so bottom alignment asks for 5 - 50 = -45, and the
        // position is held at 0.
        f.model->Placement().OnAlign(CLayoutModel::AlignEdge::Bottom);
        EXPECT_DOUBLE_EQ(e->m_dY, 0);
    }
    {
        SCOPED_TRACE("a single entry still records a step");
        EditFixture f;
        PrintBlock* e = Place(f, 10, 30, 20, 50);
        Select(f, {e});
        f.model->Placement().OnAlign(CLayoutModel::AlignEdge::Top);
        EXPECT_EQ(f.model->Undo().History().m_nUndo, 1);
    }
    {
        SCOPED_TRACE("too wide: the shortfall, nothing moves");
        EditFixture f;
        PrintBlock* a = Place(f, 1, 1, 100, 5);
        PrintBlock* b = Place(f, 1, 10, 100, 5);
        Select(f, {a, b});
        const std::string before = DumpLayout(*f.model);
        // The printable width is 162 cm and the blocks need 200, so the result is -38. A negative
        // result means that no block moved and no undo step was recorded.
        EXPECT_DOUBLE_EQ(f.model->Placement().DistributeHorizontally(5), -38);
        EXPECT_EQ(DumpLayout(*f.model), before);
        EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
    }
    {
        SCOPED_TRACE("the spacing is what there is room for");
        EditFixture f;
        PrintBlock* a = Place(f, 1, 1, 80, 5);
        PrintBlock* b = Place(f, 1, 10, 80, 5);
        Select(f, {a, b});
        // 162 - 160 leaves 2 cm, less than the 5 asked for, so 2 is used and returned. The left
        // edges are then 80 + 2 = 82 apart; abs is taken because either block may be the left one.
        EXPECT_DOUBLE_EQ(f.model->Placement().DistributeHorizontally(5), 2);
        EXPECT_DOUBLE_EQ(std::abs(b->m_dX - a->m_dX), 82);
        f.CheckInvariants();
    }
    {
        SCOPED_TRACE("one entry: nothing to space");
        EditFixture f;
        PrintBlock* a = Place(f, 1, 1, 80, 5);
        Select(f, {a});
        EXPECT_DOUBLE_EQ(f.model->Placement().DistributeHorizontally(5), 0);
        EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
    }
}

// ---- Copies and group turns --------------------------------------------------------------

TEST(LayoutCopies, ACopiedGroupKeepsItsNumbersAndTheSourceGetsFreshOnes) {
    EditFixture f;
    PrintBlock* a = Place(f, 1, 1, 5, 5);
    PrintBlock* b = Place(f, 10, 1, 5, 5);
    // Built by hand: group 3 holds what used to be groups 1 and 2, so three numbers are in use and
    // the count is 3.
    a->m_nGroup = 3;
    a->m_pEarlierGroups = {1};
    b->m_nGroup = 3;
    b->m_pEarlierGroups = {2};
    f.model->m_nGroupCount = 3;
    f.model->m_pSelGroup = a;
    // The numbers of the sources move up by the old count of 3, so 3 becomes 6, 1 becomes 4 and 2
    // becomes 5, while the copies keep theirs. Copies and sources must not share a number, or they
    // would act as one group.
    f.model->Editing().OnDuplicate(1, false);
    EXPECT_EQ(f.model->m_nGroupCount, 6);
    EXPECT_EQ(a->m_nGroup, 6);
    EXPECT_EQ(b->m_nGroup, 6);
    EXPECT_EQ(a->m_pEarlierGroups, std::vector<int>{4});
    EXPECT_EQ(b->m_pEarlierGroups, std::vector<int>{5});
    int copies = 0;
    for (const auto& blk : f.model->m_pBlocks) {
        if (blk.get() != a && blk.get() != b) {
            ++copies;
            EXPECT_EQ(blk->m_nGroup, 3);
            EXPECT_EQ(blk->m_pEarlierGroups.size(), 1u);
            EXPECT_EQ(blk->m_pImage, blk->m_dX == a->m_dX ? a->m_pImage : blk->m_pImage);
        }
    }
    EXPECT_EQ(copies, 2);
}

TEST(LayoutCopies, DeletingANestedGroupLowersTheCountByTwo) {
    EditFixture f;
    PrintBlock* a = Place(f, 1, 1, 5, 5);
    PrintBlock* b = Place(f, 10, 1, 5, 5);
    PrintBlock* c = Place(f, 20, 1, 5, 5);
    Place(f, 40, 1, 5, 5);
    Select(f, {a, b});
    f.model->Placement().OnGroup();
    Select(f, {a, c});
    f.model->Placement().OnGroup();
    ASSERT_EQ(f.model->m_nGroupCount, 2);
    // One member is picked, yet a, b and c all go. Both the outer group 2 and the group 1 nested
    // in it disappear with them, which takes the count from 2 to 0.
    Select(f, {a});
    f.model->Editing().OnMultiDelete();
    EXPECT_EQ(f.model->m_nGroupCount, 0);
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
    f.CheckInvariants();
}

TEST(LayoutCopies, AGroupTurnsAboutItsTopLeftCorner) {
    EditFixture f;
    PrintBlock* right = Place(f, 8, 3, 4, 4);
    PrintBlock* left = Place(f, 2, 3, 4, 4);
    Select(f, {left, right});
    f.model->Placement().OnGroup();
    // The box is 10 x 4 at (2, 3).
    const std::string start = DumpLayout(*f.model);
    // The box becomes 4 x 10 with its corner still at (2, 3). The right block lay 6 cm from the
    // left edge, so it now lies 6 cm below the top, at y = 3 + 6 = 9, and x falls back to 2.
    f.model->Placement().RotateMultiGroup(90);
    EXPECT_DOUBLE_EQ(right->m_dX, 2);
    EXPECT_DOUBLE_EQ(right->m_dY, 9);
    EXPECT_DOUBLE_EQ(left->m_dX, 2);
    EXPECT_DOUBLE_EQ(left->m_dY, 3);
    for (int i = 0; i < 3; ++i) {
        f.model->Placement().RotateMultiGroup(90);
    }
    EXPECT_EQ(DumpLayout(*f.model), start);
}

// ---- Turns and mirror ----------------------------------------------------------------------

TEST(LayoutTurns, AHighPostScriptPageDoesNotTurnAQuarter) {
    EditFixture f;
    f.profile.WriteProfileString("PrintSetting", "MediaWidth", "100");
    // The model is made anew so that it takes up the media width just written. Blocks are placed
    // afterwards, since they belong to the model and would go with the old one.
    f.model = std::make_unique<CLayoutModel>(&f.host, &f.loader, &f.profile);
    PrintBlock* p = Place(f, 1, 1, 50, 100);
    p->m_pszFile = std::make_shared<const std::string>("/doc/tall.ps");
    p->m_pTileHead = p;
    p->m_nPage = 1;
    f.model->m_pSel = p;
    ASSERT_LT(f.model->Placement().PrintableWidth(), 100);
    const std::string before = DumpLayout(*f.model);
    // A quarter turn would make the 50 x 100 page 100 cm wide, more than the printable width, so
    // it is refused without an undo step. Half a turn keeps the width at 50 and goes through.
    f.model->Placement().OnRotate(90);
    EXPECT_EQ(DumpLayout(*f.model), before);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
    f.model->Placement().OnRotate(180);
    EXPECT_EQ(p->m_nRotation, 180);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 1);
}

TEST(LayoutTurns, ACroppedBlockTurnsWhole) {
    EditFixture f;
    f.Import("a.tif");
    PrintBlock* b = f.model->m_pSel;
    f.CropLeftHalf();
    const double uw = b->m_dUncroppedWidth;
    const double uh = b->m_dUncroppedHeight;
    f.model->Placement().OnRotate(90);
    b = f.model->m_pSel;
    // The crop is dropped by the turn: the crop rectangle covers the full picture again, and the
    // uncropped width and height change places.
    EXPECT_EQ(b->m_rcCrop, b->m_rcFull);
    EXPECT_DOUBLE_EQ(b->m_dUncroppedWidth, uh);
    EXPECT_DOUBLE_EQ(b->m_dUncroppedHeight, uw);
    EXPECT_EQ(b->m_nRotation, 90);
}

TEST(LayoutTurns, ThreeStripsAreTiledAgainAfterATurn) {
    EditFixture f;
    f.Import("wide.tif");
    ASSERT_EQ(f.model->m_pBlocks.size(), 3u);
    // Half a turn leaves the width as it was, so the picture again needs three strips. Each must
    // name the selected block as its head.
    f.model->Placement().OnRotate(180);
    EXPECT_EQ(f.model->m_pBlocks.size(), 3u);
    for (const auto& b : f.model->m_pBlocks) {
        EXPECT_EQ(b->m_nRotation, 180);
        EXPECT_EQ(b->m_pTileHead, f.model->m_pSel);
    }
    f.CheckInvariants();
}

TEST(LayoutTurns, RotatePartFourTimesRestoresTheBlock) {
    EditFixture f;
    f.Import("a.tif");
    const std::string start = DumpLayout(*f.model);
    for (int i = 0; i < 4; ++i) {
        f.model->Placement().OnRotatePart();
    }
    EXPECT_EQ(DumpLayout(*f.model), start);
}

TEST(LayoutTurns, MirroringATileReachesTheRemovedTiles) {
    EditFixture f;
    f.Import("fourstrips.tif");
    PrintBlock* head = f.model->m_pSel;
    for (const auto& b : f.model->m_pBlocks) {
        if (b.get() != head) {
            f.model->m_pSel = b.get();
            break;
        }
    }
    f.model->Editing().OnDeleteTile();
    f.model->m_pSel = head;
    // Mirroring goes to every tile of the head, including the one held in m_pRemovedTiles. If that
    // one were left out, the picture's tiles would disagree about m_bMirror.
    f.model->Placement().OnMirror();
    for (const auto& b : f.model->m_pBlocks) {
        EXPECT_EQ(b->m_bMirror, 1);
    }
    ASSERT_EQ(f.model->m_pRemovedTiles.size(), 1u);
    EXPECT_EQ(f.model->m_pRemovedTiles.front()->m_bMirror, 1);
}

// ---- Block commands -----------------------------------------------------------------------

TEST(LayoutCommands, ThreeImportsAreOneStep) {
    EditFixture f;
    f.model->Files().OnImport({"a.tif", "b.tif", "c.tif"});
    EXPECT_EQ(f.model->m_pBlocks.size(), 3u);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 1);
    // One undo takes back all three pictures, because the list was imported as a single command.
    // The empty list further down records nothing, so the count stays at 0.
    f.model->Undo().OnEditUndo();
    EXPECT_TRUE(f.model->m_pBlocks.empty());
    EXPECT_EQ(f.host.scrollsToRect, 1);
    f.model->Files().OnImport({});
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
}

TEST(LayoutCommands, DuplicatesOfAFourTileGroupKeepTheirRemovedTile) {
    EditFixture f;
    f.Import("fourstrips.tif");
    PrintBlock* head = f.model->m_pSel;
    for (const auto& b : f.model->m_pBlocks) {
        if (b.get() != head) {
            f.model->m_pSel = b.get();
            break;
        }
    }
    f.model->Editing().OnDeleteTile();
    f.model->m_pSel = head;
    f.model->m_pSelGroup = nullptr;
    // Three tiles are left after the delete, so the source and 3 copies make 4 * 3 = 12 blocks,
    // and each set has its own removed tile, 4 in all.
    f.model->Editing().OnDuplicate(3, false);
    EXPECT_EQ(f.model->m_pBlocks.size(), 12u);
    EXPECT_EQ(f.model->m_pRemovedTiles.size(), 4u);
    std::map<const PrintBlock*, int> groups;
    for (const auto& b : f.model->m_pBlocks) {
        ++groups[b->m_pTileHead];
    }
    EXPECT_EQ(groups.size(), 4u);
    for (const auto& [h, n] : groups) {
        EXPECT_EQ(n, 3);
    }
    // Each removed tile must name a head that is on the layout; a pointer to anything else has no
    // entry in groups.
    for (const auto& r : f.model->m_pRemovedTiles) {
        EXPECT_EQ(groups.count(r->m_pTileHead), 1u);
    }
    f.CheckInvariants();
}

TEST(LayoutCommands, APostScriptGroupScaledWiderThanTheMediaFitsItsWidth) {
    EditFixture f;
    PrintBlock* p1 = Place(f, 1, 1, 21, 29.7);
    PrintBlock* p2 = Place(f, 30, 1, 21, 29.7);
    for (PrintBlock* p : {p1, p2}) {
        p->m_pszFile = std::make_shared<const std::string>("/doc/a.ps");
        p->m_pTileHead = p1;
        p->m_dResolution = 72;
        p->m_dPsPageWidth = 21;
        p->m_dPsPageHeight = 29.7;
    }
    p1->m_nPage = 1;
    p2->m_nPage = 2;
    f.model->m_pSel = p1;
    // The asked 324 cm is twice the printable 162, so the size is halved to 162 x 297 and the
    // ratio kept. Both pages share p1 as head and change together. The call still returns true,
    // because a fitted size counts as applied.
    EXPECT_TRUE(f.model->Placement().SetBlockSize(324, 594));
    for (const auto& b : f.model->m_pBlocks) {
        EXPECT_DOUBLE_EQ(b->m_dWidth, 162);
        EXPECT_DOUBLE_EQ(b->m_dHeight, 297);
    }
}

TEST(LayoutCommands, TheDuplicateCountAndBadSizesAreRefused) {
    EditFixture f;
    f.Import("a.tif");
    const std::string before = DumpLayout(*f.model);
    f.model->Editing().OnDuplicate(-2, false);
    EXPECT_EQ(DumpLayout(*f.model), before);
    for (double bad : {0.0, -3.0, std::nan(""), static_cast<double>(INFINITY)}) {
        EXPECT_FALSE(f.model->Placement().SetBlockSize(bad, 5));
        EXPECT_FALSE(f.model->Placement().SetBlockSize(5, bad));
    }
    EXPECT_FALSE(f.model->Placement().SetBlockPosition(std::nan(""), 5));
    EXPECT_FALSE(f.model->Placement().SetBlockPosition(5, INFINITY));
    EXPECT_EQ(DumpLayout(*f.model), before);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
    f.model->Editing().OnDuplicate(0, false);
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
}

TEST(LayoutCommands, EscStopsADuplicateAndTheCopiesStayOneStep) {
    EditFixture f;
    f.Import("a.tif");
    f.model->Undo().ClearUndoHistory();
    orv::CancelAtStepProgress esc(3);
    // Declared after esc, so it is destroyed first and never refers to an object that is gone.
    ScopedProgressFactory scope(&esc);
    // Stopping at step 3 leaves the source and two copies. They are kept rather than rolled back,
    // and a single undo removes both.
    f.model->Editing().OnDuplicate(1000000, false);
    EXPECT_EQ(f.model->m_pBlocks.size(), 3u);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 1);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
}

TEST(LayoutCommands, UseEmbedProfileMarksTheJobChangedWithoutAStep) {
    EditFixture f;
    f.Import("a.tif");
    f.model->m_bModified = 0;
    f.model->Undo().ClearUndoHistory();
    f.model->Editing().OnUseEmbedProfile();
    EXPECT_EQ(f.model->m_pSel->m_bUseEmbedProfile, 1);
    EXPECT_EQ(f.model->m_bModified, 1);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
}

TEST(LayoutCommands, DeleteSelectsTheLowestBlockAndKeepsRemovedTiles) {
    EditFixture f;
    PrintBlock* low = Place(f, 1, 50, 5, 5);
    Place(f, 1, 1, 5, 5);
    f.Import("wide.tif");
    const PrintBlock* head = f.model->m_pSel;
    PrintBlock* tile = nullptr;
    for (const auto& b : f.model->m_pBlocks) {
        if (b->m_pTileHead == head && b.get() != head) {
            tile = b.get();
        }
    }
    f.model->m_pSel = tile;
    f.model->Editing().OnDeleteTile();
    EXPECT_EQ(f.model->m_pRemovedTiles.size(), 1u);
    EXPECT_EQ(f.model->m_pSel, low);
    // Edit > Delete on the head takes every tile and the removed one.
    f.model->m_pSel = const_cast<PrintBlock*>(head);
    f.model->Editing().OnDelete();
    EXPECT_EQ(f.model->m_pBlocks.size(), 2u);
    EXPECT_TRUE(f.model->m_pRemovedTiles.empty());
}

TEST(LayoutCommands, PositionBarShowsTheUnitRoundedToTwoDecimals) {
    EditFixture f;
    PrintBlock* b = Place(f, 2.54, 1.23456, 2.54, 10);
    f.model->m_pSel = b;
    const auto mm = f.model->Editing().PositionBarValues(1);
    EXPECT_DOUBLE_EQ(mm.x, 25.4);
    EXPECT_DOUBLE_EQ(mm.width, 25.4);
    EXPECT_DOUBLE_EQ(mm.y, 12.35);
    EXPECT_TRUE(mm.sizeEnabled);
    const auto inch = f.model->Editing().PositionBarValues(3);
    EXPECT_DOUBLE_EQ(inch.x, 1);
    EXPECT_DOUBLE_EQ(inch.width, 1);
    // A block that is its own tile head counts as tiled, and the size fields are then switched
    // off.
    b->m_pTileHead = b;
    EXPECT_FALSE(f.model->Editing().PositionBarValues(2).sizeEnabled);
    f.model->m_pSel = nullptr;
    EXPECT_TRUE(f.model->Editing().PositionBarValues(2).empty);
}

TEST(LayoutCommands, DialogValuesAreConvertedByTheirUnit) {
    // The unit here is a combo index from 0, while PositionBarValues above takes a setting from 1:
    // millimetres are 0 here and 1 there.
    EXPECT_DOUBLE_EQ(DialogUnitToCm(20, 0), 2);
    EXPECT_DOUBLE_EQ(DialogUnitToCm(20, 1), 20);
    EXPECT_DOUBLE_EQ(DialogUnitToCm(1, 2), 2.54);
}

// ---- A random walk -------------------------------------------------------------------------

TEST(LayoutRandomWalk, FiveHundredCommandsKeepTheLayoutSound) {
    EditFixture f;
    f.Import("a.tif");
    f.Import("b.tif");
    f.Import("wide.tif");
    // The seed is fixed, so a failing step number leads to the same command again when the same
    // build is run.
    std::mt19937 rng(20261215);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto randomBlock = [&]() -> PrintBlock* {
        std::vector<PrintBlock*> plain;
        for (const auto& b : f.model->m_pBlocks) {
            plain.push_back(b.get());
        }
        // An empty layout, possible after deletes and undos, is caught before pick would divide by
        // zero.
        return plain.empty()
                   ? nullptr
                   : plain[static_cast<std::size_t>(pick(static_cast<int>(plain.size())))];
    };
    const char* files[] = {"a.tif", "b.tif", "c.tif", "d.tif", "wide.tif"};
    for (int step = 0; step < 500; ++step) {
        SCOPED_TRACE(step);
        CLayoutModel& m = *f.model;
        // Twenty values share the switch: 17 and 18 are undo and 19 falls to the default, redo, so
        // undo comes up twice as often as redo.
        const int command = pick(20);
        // A fresh selection of one kind for the commands that need one.
        if (command < 12 && pick(3) == 0) {
            PrintBlock* b = randomBlock();
            // The multi-selection is emptied first, and then either m_pSelGroup or m_pSel is set
            // and the other cleared, depending on whether the block is in a group, so one kind of
            // selection holds at a time.
            m.m_multiSel.clear();
            m.m_nMultiSel = 0;
            if (b != nullptr && b->m_nGroup > 0) {
                m.m_pSel = nullptr;
                m.m_pSelGroup = b;
            } else {
                m.m_pSelGroup = nullptr;
                m.m_pSel = b;
            }
        }
        switch (command) {
            case 0:
                m.Placement().SetBlockPosition(pick(150), pick(200));
                break;
            case 1:
                m.Placement().SetGroupPosition(pick(150), pick(200));
                break;
            case 2:
                m.Placement().SetBlockSize(1 + pick(60), 1 + pick(60));
                break;
            case 3:
                m.Placement().OnRotate(90 * (1 + pick(3)));
                break;
            case 4:
                m.Placement().OnMirror();
                break;
            case 5:
                m.Placement().OnRotatePart();
                break;
            case 6:
                m.Editing().OnDuplicate(pick(3), pick(2) == 0);
                break;
            case 7:
                m.Editing().OnDelete();
                break;
            case 8:
                m.Editing().OnDeleteTile();
                break;
            case 9:
                m.Placement().OnUngroup();
                break;
            case 10:
                m.Placement().SetGroupSize(5 + pick(40), 5 + pick(40));
                break;
            case 11:
                m.Editing().DropDragged(pick(400) - 200, pick(400) - 200);
                break;
            case 12:
                m.Editing().OnSelectAll();
                break;
            case 13:
                // Grouping, aligning and multi-delete run only with picked blocks; the picks come
                // from Select All or are left over from earlier steps.
                if (m.m_nMultiSel > 0) {
                    m.Placement().OnGroup();
                }
                break;
            case 14:
                if (m.m_nMultiSel > 0) {
                    m.Placement().OnAlign(static_cast<CLayoutModel::AlignEdge>(pick(4)));
                }
                break;
            case 15:
                if (m.m_nMultiSel > 0) {
                    m.Editing().OnMultiDelete();
                }
                break;
            case 16:
                m.Files().AddImageFile(files[pick(5)]);
                break;
            case 17:
            case 18:
                m.Undo().OnEditUndo();
                break;
            default:
                m.Undo().OnEditRedo();
                break;
        }
        // Checked after each command, undo and redo included, so a broken layout is caught at the
        // step that caused it.
        f.CheckInvariants();
        // EXPECT failures do not end the test, so the walk stops by hand; later steps on a broken
        // layout would only repeat the report.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
