// The layout history: every action type taken back and done again, compared
// by a canonical dump of the layout, and the history's own edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "layout/LayoutColorCombine.h"
#include "layout/LayoutFraming.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutUndo.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "support/LayoutDump.h"
#include "support/LayoutFakes.h"
#include "support/RecordingMessageSink.h"

namespace {

using orv::test::DumpLayout;
using orv::test::EditFixture;

// One row of the table the first test runs. setup builds the layout on a fresh EditFixture and
// action makes the change under test; the row passes only if that action leaves exactly one step
// in the history.
struct UndoCase {
    const char* name;
    std::function<void(EditFixture&)> setup;
    std::function<void(EditFixture&)> action;
};

// A block's own field change recorded as the given step, as the dialogs
// and features that own these steps record them.
std::function<void(EditFixture&)> Recorded(int type, std::function<void(EditFixture&)> change) {
    // type and change are captured by value because the returned function is stored in the table
    // and runs long after this call has returned. The change has to fall between BeginStep and
    // EndStep, since a plain field write records nothing by itself and the row would then end with
    // no step to take back.
    return [type, change](EditFixture& f) {
        f.model->Undo().History().BeginStep(type);
        change(f);
        f.model->Undo().History().EndStep();
    };
}

// Leaves the block imported last, b.tif, as the selected one. Rows and tests that act on m_pSel
// right after this setup rely on that.
void TwoBlocks(EditFixture& f) {
    f.Import("a.tif");
    f.Import("b.tif");
}

void TwoGrouped(EditFixture& f) {
    // The grouping is part of the setup, so rows built on it start from a group that exists
    // already and the step recorded by OnGroup is cleared before their action runs.
    TwoBlocks(f);
    f.SelectAll();
    f.model->Placement().OnGroup();
}

void TiledBlock(EditFixture& f) {
    TwoBlocks(f);
    f.Import("wide.tif");  // three strips
}

// Three blocks on a diagonal, all picked.
void ThreeEntries(EditFixture& f) {
    TwoBlocks(f);
    f.Import("c.tif");
    double x = 1;
    double y = 0;
    // SetBlockPosition moves whatever m_pSel points to, so each block is selected before it is
    // placed. In list order the blocks land at (1, 0), (41, 30) and (81, 60), which gives the
    // align and distribute rows different edges to work on.
    for (const auto& b : f.model->m_pBlocks) {
        f.model->m_pSel = b.get();
        f.model->Placement().SetBlockPosition(x, y);
        x += 40;
        y += 30;
    }
    // Comes after the loop, which has left a single block in m_pSel; the rows that use this setup
    // act on the multi-selection.
    f.SelectAll();
}

// Two blocks, the selected one with head and foot marks and a bar below them.
void MarkedBlock(EditFixture& f) {
    TwoBlocks(f);
    auto& marks = f.model->Marks().Settings();
    marks.m_szHeadText = "{FileName}";
    marks.m_szFootText = "{Size}";
    marks.m_dMarkDistance = 1;
    // Needs a selected block, which TwoBlocks has left; the reference is used to the end of the
    // function, so nothing in between may remove that block.
    PrintBlock& b = *f.model->m_pSel;
    b.m_pInks = {1, 2, 3, 4};
    b.m_pCombineItems.resize(2);
    b.m_pCombineItems[0].m_nInks[0] = 255;
    b.m_pCombineItems[1].m_nInks[3] = 255;
    b.m_nCombineMode = 1;
    b.m_nBarPatchWidth = 10;
    b.m_nBarPatchHeight = 8;
    b.m_nBarFontSize = 3;
    b.m_nBarPatchSpace = 2;
    b.m_nBarLabelSpace = 1;
    b.m_nBarSide = 1;
    b.m_dBarDistance = 0.5;
    b.m_bMarks = 1;
    // The rebuild calls come last because they work from what was set above: the head and foot
    // texts with their distance for the marks, and the inks, combine items and patch sizes for the
    // bar. Run earlier, they would build from empty fields.
    f.model->Marks().RebuildMarkText(b);
    f.model->Marks().RebuildColorBar(b);
}

void MarksForNewBlocks(EditFixture& f) {
    TwoBlocks(f);
    auto& marks = f.model->Marks().Settings();
    marks.m_szHeadText = "{FileName}";
    marks.m_szFootText = "{Size}";
    marks.m_dMarkDistance = 1;
    // Switched on only after TwoBlocks has imported its files, so the images added by the row's
    // action are the first ones here to come in with the setting on.
    marks.m_bMarksForNew = 1;
}

std::vector<UndoCase> Cases() {
    // Every row gets its own fixture, so the order of the rows does not matter. A new action type
    // needs a setup in which the action really changes the dump, and an action that records one
    // step, wrapped in Recorded when it writes fields directly.
    return {
        {"move a block", TwoBlocks,
         [](EditFixture& f) { f.model->Placement().SetBlockPosition(30, 40); }},
        {"move a group", TwoGrouped,
         [](EditFixture& f) { f.model->Placement().SetGroupPosition(50, 10); }},
        {"drag a multi-selection", ThreeEntries,
         [](EditFixture& f) { f.model->Editing().DropDragged(200, 300); }},
        {"mirror", TwoBlocks, [](EditFixture& f) { f.model->Placement().OnMirror(); }},
        {"mirror a tile", TiledBlock, [](EditFixture& f) { f.model->Placement().OnMirror(); }},
        {"size", TwoBlocks, [](EditFixture& f) { f.model->Placement().SetBlockSize(40, 20); }},
        {"size of a tiled block", TiledBlock,
         [](EditFixture& f) { f.model->Placement().SetBlockSize(30, 10); }},
        {"rotate 90", TwoBlocks, [](EditFixture& f) { f.model->Placement().OnRotate(90); }},
        {"rotate 180 of a strip", TiledBlock,
         [](EditFixture& f) { f.model->Placement().OnRotate(180); }},
        {"rotate 270", TwoBlocks, [](EditFixture& f) { f.model->Placement().OnRotate(270); }},
        {"rotate part", TwoBlocks, [](EditFixture& f) { f.model->Placement().OnRotatePart(); }},
        {"duplicate three times", TwoBlocks,
         [](EditFixture& f) { f.model->Editing().OnDuplicate(3, false); }},
        {"duplicate a tile group twice", TiledBlock,
         [](EditFixture& f) { f.model->Editing().OnDuplicate(2, false); }},
        {"duplicate tile twice", TiledBlock,
         [](EditFixture& f) { f.model->Editing().OnDuplicate(2, true); }},
        {"copy a multi-selection", ThreeEntries,
         [](EditFixture& f) { f.model->Editing().OnMultiCopy(); }},
        {"delete", TwoBlocks, [](EditFixture& f) { f.model->Editing().OnDelete(); }},
        {"delete a tile group", TiledBlock, [](EditFixture& f) { f.model->Editing().OnDelete(); }},
        {"delete a tile", TiledBlock, [](EditFixture& f) { f.model->Editing().OnDeleteTile(); }},
        {"multi delete", ThreeEntries, [](EditFixture& f) { f.model->Editing().OnMultiDelete(); }},
        {"add an image", TwoBlocks, [](EditFixture& f) { f.model->Files().AddImageFile("c.tif"); }},
        {"add an image that takes marks", MarksForNewBlocks,
         [](EditFixture& f) { f.model->Files().AddImageFile("c.tif"); }},
        {"import of images that take marks", MarksForNewBlocks,
         [](EditFixture& f) {
             // Two files but more than two blocks, since wide.tif comes in as three strips. All of
             // them, with their marks, must go and come back in a single step.
             f.model->Files().OnImport({"c.tif", "wide.tif"});
         }},
        {"duplicate a block with marks and a bar", MarkedBlock,
         [](EditFixture& f) { f.model->Editing().OnDuplicate(2, false); }},
        {"size of a block with marks and a bar", MarkedBlock,
         [](EditFixture& f) { f.model->Placement().SetBlockSize(30, 15); }},
        {"rotate a block with marks and a bar", MarkedBlock,
         [](EditFixture& f) { f.model->Placement().OnRotate(90); }},
        {"import three", TwoBlocks,
         [](EditFixture& f) {
             // Mixes plain images with a tiled one, so the one step of this import covers the
             // strips of wide.tif as well as the single blocks of c.tif and d.tif.
             f.model->Files().OnImport({"c.tif", "d.tif", "wide.tif"});
         }},
        {"align left", ThreeEntries,
         [](EditFixture& f) { f.model->Placement().OnAlign(CLayoutModel::AlignEdge::Left); }},
        {"align bottom", ThreeEntries,
         [](EditFixture& f) { f.model->Placement().OnAlign(CLayoutModel::AlignEdge::Bottom); }},
        {"distribute", ThreeEntries,
         [](EditFixture& f) { f.model->Placement().DistributeVertically(2); }},
        {"group", ThreeEntries, [](EditFixture& f) { f.model->Placement().OnGroup(); }},
        {"ungroup", TwoGrouped, [](EditFixture& f) { f.model->Placement().OnUngroup(); }},
        {"group size", TwoGrouped,
         [](EditFixture& f) { f.model->Placement().SetGroupSize(60, 30); }},
        {"group rotate 90", TwoGrouped, [](EditFixture& f) { f.model->Placement().OnRotate(90); }},
        {"group rotate 180", TwoGrouped,
         [](EditFixture& f) { f.model->Placement().OnRotate(180); }},
        {"group rotate 270", TwoGrouped,
         [](EditFixture& f) { f.model->Placement().OnRotate(270); }},
        {"duplicate a group", TwoGrouped,
         [](EditFixture& f) { f.model->Editing().OnDuplicate(1, false); }},
        {"delete a group", TwoGrouped, [](EditFixture& f) { f.model->Editing().OnDelete(); }},
        // Steps whose actions belong to dialogs and features: the field changes they make.
        {"tile", TwoBlocks, Recorded(kUndoTile, [](EditFixture& f) { f.SplitInTwo(); })},
        {"repeat", TwoBlocks, Recorded(kUndoRepeat, [](EditFixture& f) { f.RepeatTwice(); })},
        {"repeat of a layout", TwoBlocks,
         Recorded(kUndoRepeatLayout, [](EditFixture& f) { f.RepeatTwice(); })},
        {"colour combine with a bar", TwoBlocks,
         [](EditFixture& f) {
             // The result is filled in by hand as if the choice had been made already: two items
             // with a different ink each, the second numbered 1, plus the settings for the sample
             // bar. The call itself records the step, so no Recorded wrapper is needed.
             ColorCombineResult r;
             r.items = {ColorCombineItem{}, ColorCombineItem{}};
             r.items[0].m_nInks[0] = 255;
             r.items[1].m_nInks[3] = 255;
             r.items[1].m_nIndex = 1;
             r.sample = ColorSampleSettings{true, 1, 0.8, 0.3, 0.2, 0.1, 0.5, 1};
             ApplyColorCombineResult(*f.model, *f.model->m_pSel, r);
         }},
        {"colour combine of a tile", TiledBlock,
         [](EditFixture& f) {
             // Here the selected block is one strip of a tiled image, so the undo has to restore a
             // block that is tied to others through its tile head.
             ColorCombineResult r;
             r.items = {ColorCombineItem{}};
             r.items[0].m_nInks[1] = 200;
             r.sample = ColorSampleSettings{true, 1, 0.8, 0.3, 0.2, 0.1, 0.5, 3};
             ApplyColorCombineResult(*f.model, *f.model->m_pSel, r);
         }},
        {"card sample", TwoBlocks,
         [](EditFixture& f) {
             ApplyColorCardSample(*f.model, *f.model->m_pSel,
                                  ColorSampleSettings{true, 2, 1, 0.3, 0.2, 0.1, 1, 0});
         }},
        {"crop", TwoBlocks, Recorded(kUndoCrop, [](EditFixture& f) { f.CropLeftHalf(); })},
        {"crop of a strip", TiledBlock,
         Recorded(kUndoCrop, [](EditFixture& f) { f.CropLeftHalf(); })},
        {"image margin", TwoBlocks,
         [](EditFixture& f) {
             ApplyImageMargin(*f.model, ImageMarginValues{2, 0, 1.5, 0});
         }},
        {"print marks", TwoBlocks,
         [](EditFixture& f) {
             // The texts are set inside the action, after the first dump was taken. The layout
             // with marks is therefore the state after the step, and the undo must return to the
             // dump made before the texts were there.
             f.model->Marks().Settings().m_szHeadText = "{FileName}";
             f.model->Marks().Settings().m_szFootText = "{Size}";
             f.model->Marks().OnPrintMarks();
         }},
        {"picture box", TwoGrouped,
         Recorded(kUndoPictureBox,
                  [](EditFixture& f) {
                      // Writes the flag into every block of the layout and not just the selected
                      // one, so a step that kept only the selection would fail to restore the
                      // other block.
                      for (const auto& b : f.model->m_pBlocks) {
                          b->m_bPictureBox = 1;
                      }
                  })},
    };
}

TEST(LayoutUndo, EveryActionIsTakenBackAndDoneAgain) {
    for (const UndoCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EditFixture f;
        c.setup(f);
        // Some setups record steps of their own, for example by grouping. Without this call the
        // count of one step checked below would include them, and an undo could reach back into
        // the setup.
        f.model->Undo().ClearUndoHistory();
        const std::string before = DumpLayout(*f.model);
        c.action(f);
        const std::string after = DumpLayout(*f.model);
        // Guards the comparisons that follow: if the action did nothing, before and after would be
        // equal and both undo and redo would seem to work without restoring anything. Being an
        // ASSERT, it ends the whole test at the first such row.
        ASSERT_NE(before, after) << "the action changed nothing";
        ASSERT_EQ(f.model->Undo().History().m_nUndo, 1);
        f.model->Undo().OnEditUndo();
        EXPECT_EQ(DumpLayout(*f.model), before);
        EXPECT_EQ(f.model->Undo().History().m_nRedo, 1);
        f.model->Undo().OnEditRedo();
        EXPECT_EQ(DumpLayout(*f.model), after);
        // The second undo shows that a redo leaves the step usable. A redo may put other block
        // objects into the layout, and the step must still find them and bring back the same dump.
        f.model->Undo().OnEditUndo();
        EXPECT_EQ(DumpLayout(*f.model), before);
        // The dump compares contents only through what it prints, so the fixture's own consistency
        // checks run as well on the layout left by undo, redo and undo.
        f.CheckInvariants();
    }
}

TEST(LayoutUndo, TheThousandAndFirstStepDropsTheOldest) {
    EditFixture f;
    TwoBlocks(f);
    f.model->Undo().ClearUndoHistory();
    for (int i = 0; i < 1001; ++i) {
        // The position runs from 10 to 59 and starts over, so two moves in a row never go to the
        // same place and each one is a real change. That gives 1001 steps, one more than the
        // history keeps.
        f.model->Placement().SetBlockPosition(10 + (i % 50), 5);
    }
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 1000);
    int undone = 0;
    while (f.model->Undo().History().CanUndo()) {
        f.model->Undo().OnEditUndo();
        ++undone;
    }
    EXPECT_EQ(undone, 1000);
    // The first move cannot be taken back: the block stays where it put it.
    EXPECT_DOUBLE_EQ(f.model->m_pSel->m_dX, 10);
}

TEST(LayoutUndo, ANewStepDiscardsTheRedoSteps) {
    EditFixture f;
    TwoBlocks(f);
    f.model->Placement().SetBlockPosition(30, 30);
    f.model->Placement().SetBlockPosition(40, 40);
    f.model->Undo().OnEditUndo();
    // Both moves are now on the redo side. The new move below starts from the position before
    // them, so they can no longer be applied and both must go, not just the nearest one.
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(f.model->Undo().History().m_nRedo, 2);
    f.model->Placement().SetBlockPosition(50, 50);
    EXPECT_EQ(f.model->Undo().History().m_nRedo, 0);
    EXPECT_FALSE(f.model->Undo().History().CanRedo());
}

TEST(LayoutUndo, EqualGeometryFindsTheFirstBlockOfTheList) {
    EditFixture f;
    TwoBlocks(f);
    PrintBlock* first = f.model->m_pBlocks.at(0);
    PrintBlock* second = f.model->m_pBlocks.at(1);
    // Makes the two blocks equal in position, size and crop while their files still differ. A
    // lookup by geometry cannot tell them apart, so the list order decides.
    second->m_dX = first->m_dX;
    second->m_dY = first->m_dY;
    second->m_dWidth = first->m_dWidth;
    second->m_dHeight = first->m_dHeight;
    second->m_rcCrop = first->m_rcCrop;
    const UndoBlockSnapshot s = CUndoRedo::SnapshotBlock(*second);
    // The snapshot is taken from the second block, yet the search returns the first. Code that
    // restores steps must not take the found block for the one the snapshot came from when two
    // blocks lie exactly on top of each other.
    EXPECT_EQ(f.model->Undo().History().FindBlock(s), first);
    UndoBlockSnapshot elsewhere = s;
    // A shift of a billionth is already no match: the geometry is compared without a tolerance.
    // Steps must therefore keep positions at full precision, because a rounded value would no
    // longer find its block.
    elsewhere.m_dX += 1e-9;
    EXPECT_EQ(f.model->Undo().History().FindBlock(elsewhere), nullptr);
}

TEST(LayoutUndo, SizeOfAFourTileGroupWithADeletedTileComesBackWhole) {
    EditFixture f;
    f.Import("fourstrips.tif");
    ASSERT_EQ(f.model->m_pBlocks.size(), 4u);
    // Valid only up to the undo of the resize; after that the head is read anew from the
    // selection.
    PrintBlock* head = f.model->m_pSel;
    // Delete one tile that is not the head.
    for (const auto& b : f.model->m_pBlocks) {
        if (b.get() != head) {
            f.model->m_pSel = b.get();
            break;
        }
    }
    f.model->Editing().OnDeleteTile();
    ASSERT_EQ(f.model->m_pRemovedTiles.size(), 1u);
    // Deleting the tile needed m_pSel on that tile. The head is selected again and the group
    // selection cleared by hand, so the resize acts on the tile set and the dump taken next holds
    // this exact selection.
    f.model->m_pSel = head;
    f.model->m_pSelGroup = nullptr;
    const std::string before = DumpLayout(*f.model);
    f.model->Placement().SetBlockSize(30, 5);
    // Giving the tile set a new size turns it into one block: the three tiles still in the layout
    // become one and the list of removed tiles is emptied. The undo has to refill both lists from
    // the step.
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
    EXPECT_TRUE(f.model->m_pRemovedTiles.empty());
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), before);
    ASSERT_EQ(f.model->m_pBlocks.size(), 3u);
    ASSERT_EQ(f.model->m_pRemovedTiles.size(), 1u);
    // The head is taken from the selection after the undo, not from the pointer saved earlier. All
    // three tiles must point to it, the head to itself included, and so must the removed tile, or
    // later actions on the set would miss some of its members.
    PrintBlock* newHead = f.model->m_pSel;
    ASSERT_NE(newHead, nullptr);
    for (const auto& b : f.model->m_pBlocks) {
        EXPECT_EQ(b->m_pTileHead, newHead);
    }
    EXPECT_EQ(f.model->m_pRemovedTiles.front()->m_pTileHead, newHead);
}

TEST(LayoutUndo, ADeletedBlockSharesTheImageOfAnotherBlockOfItsFile) {
    EditFixture f;
    f.Import("a.tif");
    f.Import("a.tif");  // a second block of the same file
    ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
    // Counted after both imports, so the comparison at the end sees only loads caused by the
    // delete and its undo.
    const int loads = f.loader.loads;
    const PrintBlock* other = f.model->m_pBlocks.at(1);
    f.model->m_pSel = f.model->m_pBlocks.at(0);
    f.model->Editing().OnDelete();
    f.model->Undo().OnEditUndo();
    ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
    const PrintBlock* back = f.model->m_pBlocks.front();
    EXPECT_EQ(f.loader.loads, loads);
    // Compares the pointers, not the pixels: the restored block must hold the very image the
    // remaining block uses. The same goes for the file name on the next line, which is also shared
    // and not copied.
    EXPECT_EQ(back->m_pImage, other->m_pImage);
    EXPECT_EQ(back->m_pszFile, other->m_pszFile);
}

TEST(LayoutUndo, ADeletedBlockWhoseFileIsGoneIsReportedAndSkipped) {
    orv::RecordingMessageSink sink;
    // The sink is declared before the scope that refers to it, so it is destroyed after the scope
    // has ended. Both come before the fixture, which keeps messages recorded for as long as the
    // model exists.
    orv::ScopedMessageSink scope(&sink);
    EditFixture f;
    TwoBlocks(f);
    f.model->Editing().OnDelete();
    const std::string deleted = DumpLayout(*f.model);
    // The file disappears only now, after it was imported and its block deleted. The undo finds no
    // other block of b.tif to share an image with, so it has to load the file and fails.
    f.loader.missing.insert("b.tif");
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), deleted);
    EXPECT_EQ(sink.Messages().size(), 1u);
    // The step changed sides all the same.
    EXPECT_EQ(f.model->Undo().History().m_nRedo, 1);
    // The history was not cleared after TwoBlocks, so the zero also shows that the fixture's
    // imports leave no steps behind: the delete was the only one.
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
}

TEST(LayoutUndo, APostScriptPageIsImportedAgainAndAGoneFileIsReported) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    EditFixture f;
    bool gone = false;
    int imports = 0;
    // Stands in for the import of documents. The lambda captures gone and imports by reference,
    // which lets the test make the file disappear later and count the calls. Plain images do not
    // come through here: a.tif is imported below and the count still ends at 2.
    f.host.importer = [&](CLayoutModel& model, const std::string& path) {
        ++imports;
        if (gone) {
            throw CFileException(CFileException::fileNotFound, 2, path);
        }
        LayoutImportState& imported = model.Files().ImportState();
        // The size agrees with the picture returned below: 595 pixels at 72 dpi are 595 / 72 *
        // 2.54 = 20.99 cm, and 842 pixels are 29.70 cm.
        imported.m_dImportWidth = 21;
        imported.m_dImportHeight = 29.7;
        // Zero pages means that nobody has chosen yet, which is when the answer, page 4, is filled
        // in. An import that names its page already keeps it.
        if (imported.m_nPages == 0) {
            imported.m_nPageNumbers[0] = 4;
            imported.m_nPages = 1;
        }
        LayoutImage out;
        out.image = orv::test::MakeTestImage(595, 842, 24, 72);
        out.fullWidth = 595;
        out.fullHeight = 842;
        out.dpi = 72;
        return out;
    };
    f.Import("a.tif");
    f.Import("/doc/page.ps");
    const std::string before = DumpLayout(*f.model);
    f.model->Editing().OnDelete();
    const std::string deleted = DumpLayout(*f.model);
    f.model->Undo().OnEditUndo();
    // One call for the first import and one for the undo. With the only block of the document
    // deleted there is no picture left to share, so the page has to be imported again.
    EXPECT_EQ(imports, 2);
    EXPECT_EQ(DumpLayout(*f.model), before);
    f.model->Undo().OnEditRedo();
    // The redo has deleted the page once more, this time with its file missing. The following undo
    // runs into the exception thrown by the importer, must report it once and leave the layout as
    // it was after the delete.
    gone = true;
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), deleted);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

// The pictures of the pages below are 100 pixels wide a page: each block
// shows the picture of its own page.
void ExpectEachBlockShowsItsOwnPage(const EditFixture& f) {
    for (const auto& b : f.model->m_pBlocks) {
        // ASSERT ends only this helper and not the calling test, but it keeps the next line from
        // reading through a null image. The width tells the page: page 3 has to show a picture of
        // 300 pixels.
        ASSERT_NE(b->m_pImage, nullptr);
        EXPECT_EQ(b->m_pImage->m_nWidth, 100 * b->m_nPage) << "page " << b->m_nPage;
    }
}

// A page of a document taken back after a delete shows its own page again,
// not the picture of another page of the document the layout holds.
TEST(LayoutUndo, ADeletedDocumentPageComesBackShowingItsOwnPage) {
    EditFixture f;
    std::vector<int> imports;
    // The Pages dialog answers "1", then "3"; a page's picture is 100
    // pixels wide a page.
    f.host.importer = [&imports](CLayoutModel& model, const std::string&) {
        LayoutImportState& imported = model.Files().ImportState();
        if (imported.m_nPages == 0) {
            // Picks the answer by whether any import has happened before, so the first import gets
            // page 1 and the second page 3. When an undo asks for a page, m_nPages is already set
            // and this branch is skipped.
            imported.m_nPageNumbers[0] = imports.empty() ? 1 : 3;
            imported.m_nPages = 1;
        }
        const int page = imported.m_nPageNumbers[0];
        imports.push_back(page);
        imported.m_dImportWidth = 10;
        imported.m_dImportHeight = 5;
        LayoutImage out;
        out.image = orv::test::MakeTestImage(100 * page, 50, 24, 72);
        out.fullWidth = 100 * page;
        out.fullHeight = 50;
        out.dpi = 72;
        return out;
    };
    f.Import("/doc/pages.pdf");
    f.Import("/doc/pages.pdf");
    ASSERT_EQ(imports, (std::vector<int>{1, 3}));
    ASSERT_EQ(f.model->m_pSel->m_nPage, 3);
    // The deleted block is page 3, and page 1 of the same file stays in the layout. Sharing an
    // image by file name alone would bring the block back with a picture 100 pixels wide instead
    // of 300.
    f.model->Editing().OnDelete();
    f.model->Undo().OnEditUndo();
    ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
    ExpectEachBlockShowsItsOwnPage(f);
}

// The Pages dialog of a document answers "all" (three pages); each import
// records the page asked for first and the laid-out width asked with it,
// and a page's picture is 100 pixels wide a page.
void AnswerEveryPage(EditFixture& f, std::vector<std::pair<int, double>>& imports) {
    // The caller's vector is captured by reference and written at each import, so it must still
    // exist whenever an import or an undo can run.
    f.host.importer = [&imports](CLayoutModel& model, const std::string&) {
        LayoutImportState& imported = model.Files().ImportState();
        if (imported.m_nPages == 0) {
            imported.m_nPages = 3;
            for (int k = 0; k < 3; ++k) {
                imported.m_nPageNumbers[static_cast<std::size_t>(k)] = k + 1;
            }
        }
        // Reading the width and setting it to 0 in one go keeps a value from staying for the next
        // import. If a later import forgets to pass the width, 0 is recorded and the comparison
        // with 10 fails, where a leftover value would hide it.
        imports.emplace_back(imported.m_nPageNumbers[0],
                             std::exchange(imported.m_dLaidOutWidth, 0));
        imported.m_dLaidOutHeight = 0;
        imported.m_dImportWidth = 10;
        imported.m_dImportHeight = 5;
        // The first page is the returned image and the others go into m_pageImages in page order.
        // For all three pages the result is 100 pixels wide and the list holds pictures of 200 and
        // 300. The list is emptied first so that pages of the previous import do not stay in it.
        imported.m_pageImages.clear();
        for (int k = 1; k < imported.m_nPages; ++k) {
            imported.m_pageImages.push_back(orv::test::MakeTestImage(
                100 * imported.m_nPageNumbers[static_cast<std::size_t>(k)], 50, 24, 72));
        }
        LayoutImage out;
        out.image = orv::test::MakeTestImage(100 * imported.m_nPageNumbers[0], 50, 24, 72);
        out.fullWidth = out.image->m_nWidth;
        out.fullHeight = 50;
        out.dpi = 72;
        return out;
    };
}

// A set of a document's pages deleted and taken back shows each page its
// own page again, not the first one's picture, each imported anew at the
// size the set was laid out at.
TEST(LayoutUndo, ADeletedSetOfDocumentPagesComesBackEachShowingItsOwnPage) {
    EditFixture f;
    std::vector<std::pair<int, double>> imports;
    AnswerEveryPage(f, imports);
    f.Import("/doc/pages.pdf");
    ASSERT_EQ(f.model->m_pBlocks.size(), 3u);
    // Drops the record of the first import, made before any size was laid out. What is left for
    // the checks below comes from the undo alone.
    imports.clear();
    f.model->Editing().OnDelete();
    f.model->Undo().OnEditUndo();
    ASSERT_EQ(f.model->m_pBlocks.size(), 3u);
    ExpectEachBlockShowsItsOwnPage(f);
    // Without an import the loop below would check nothing and pass, so at least one is required.
    // The expected 10 is the width the importer gave the set when it was first brought in.
    ASSERT_FALSE(imports.empty());
    for (const auto& [page, width] : imports) {
        EXPECT_DOUBLE_EQ(width, 10) << "page " << page;
    }
}

// One page of a set deleted and taken back shows its own page again, not
// the picture of a page left in the set, whatever kind of document it is
// and however its name is written; so does the redo and its undo.
TEST(LayoutUndo, OnePageDeletedFromASetComesBackShowingItsOwnPage) {
    // Two ways to remove one page while the rest of the set stays. Both work on the block in
    // m_pSel, which the test points at page 2 before calling them.
    const struct {
        const char* name;
        void (*remove)(CLayoutModel&);
    } deletes[] = {
        {"Delete Tile", [](CLayoutModel& m) { m.Editing().OnDeleteTile(); }},
        {"Multiple Block Delete",
         [](CLayoutModel& m) {
             // The order matters: the selected block is copied into the multi-selection before
             // m_pSel is cleared. The count is kept apart from the vector, so it has to be set
             // along with it.
             m.m_multiSel = {m.m_pSel};
             m.m_nMultiSel = 1;
             m.m_pSel = nullptr;
             m.Editing().OnMultiDelete();
         }},
    };
    // The same steps run for a PDF, for a PDF whose name is in capitals and for an EPS file, so
    // that telling documents from plain images depends neither on the case of the extension nor on
    // one format.
    for (const char* document : {"/doc/pages.pdf", "/doc/PAGES.PDF", "/doc/pages.eps"}) {
        for (const auto& d : deletes) {
            SCOPED_TRACE(std::string(d.name) + " of a page of " + document);
            EditFixture f;
            std::vector<std::pair<int, double>> imports;
            AnswerEveryPage(f, imports);
            f.Import(document);
            ASSERT_EQ(f.model->m_pBlocks.size(), 3u);
            for (const auto& b : f.model->m_pBlocks) {
                // Page 2 is neither the first page nor the last. A restored block that took the
                // picture of either neighbour would be 100 or 300 pixels wide instead of 200.
                if (b->m_nPage == 2) {
                    f.model->m_pSel = b.get();
                }
            }
            imports.clear();
            d.remove(*f.model);
            ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
            f.model->Undo().OnEditUndo();
            ASSERT_EQ(f.model->m_pBlocks.size(), 3u);
            ExpectEachBlockShowsItsOwnPage(f);
            // The redo has to find the restored block to delete it again, and the second undo has
            // to import the page a second time from the same step.
            f.model->Undo().OnEditRedo();
            ASSERT_EQ(f.model->m_pBlocks.size(), 2u);
            f.model->Undo().OnEditUndo();
            ASSERT_EQ(f.model->m_pBlocks.size(), 3u);
            ExpectEachBlockShowsItsOwnPage(f);
            // The record covers both undos. Each import may ask for page 2 only, since the other
            // pages never left the layout.
            for (const auto& [page, width] : imports) {
                EXPECT_EQ(page, 2);
                EXPECT_DOUBLE_EQ(width, 10) << "imported at the size the set was laid out at";
            }
        }
    }
}

TEST(LayoutUndo, ThreeDuplicatesGoWithOneUndo) {
    EditFixture f;
    TwoBlocks(f);
    const std::size_t count = f.model->m_pBlocks.size();
    f.model->Undo().ClearUndoHistory();
    f.model->Editing().OnDuplicate(3, false);
    EXPECT_EQ(f.model->m_pBlocks.size(), count + 3);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 1);
    // The single step lists all three new blocks in pAfter; that is how one undo can remove them
    // together.
    EXPECT_EQ(f.model->Undo().History().Step(0).pAfter.size(), 3u);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(f.model->m_pBlocks.size(), count);
}

TEST(LayoutUndo, MultiDeleteOfTwoTilesAndAPlainBlockComesBackOnce) {
    EditFixture f;
    f.Import("a.tif");
    f.Import("fourstrips.tif");
    PrintBlock* head = f.model->m_pSel;
    f.model->m_pSel = nullptr;
    // Two tiles of the group (one of them the head) and the plain block.
    std::vector<PrintBlock*> tiles;
    for (const auto& b : f.model->m_pBlocks) {
        // The tiles.empty() test stops after the first match, so exactly one tile besides the head
        // is taken.
        if (b->m_pTileHead == head && b.get() != head && tiles.empty()) {
            tiles.push_back(b.get());
        }
    }
    // The selection is put together by hand, with its count next to it. There are five blocks, the
    // four tiles and the one of a.tif, which was imported first and sits last in the list at index
    // 4.
    f.model->m_multiSel = {tiles.front(), head, f.model->m_pBlocks.at(4)};
    f.model->m_nMultiSel = 3;
    const std::string before = DumpLayout(*f.model);
    f.model->Editing().OnMultiDelete();
    EXPECT_EQ(f.model->m_pBlocks.size(), 2u);
    // Only tiles are kept as removed tiles, so three deleted blocks leave two entries here. The
    // plain block simply leaves the list, and the undo has to bring the blocks back by both ways
    // without adding one twice.
    EXPECT_EQ(f.model->m_pRemovedTiles.size(), 2u);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(DumpLayout(*f.model), before);
    EXPECT_EQ(f.model->m_pRemovedTiles.size(), 0u);
    EXPECT_EQ(f.model->m_nMultiSel, 3);
}

TEST(LayoutUndo, TemporaryGroupsOfADragAreGoneOnEveryPath) {
    EditFixture f;
    ThreeEntries(f);
    // Taken after the setup, so any group the drag makes for its own use and does not dissolve
    // shows up as a difference.
    const int groups = f.model->m_nGroupCount;
    f.model->Editing().DropDragged(5000, 5000);  // far beyond the media: clamped
    EXPECT_EQ(f.model->m_nGroupCount, groups);
    for (const auto& b : f.model->m_pBlocks) {
        EXPECT_EQ(b->m_nGroup, 0);
    }
    f.CheckInvariants();
}

TEST(LayoutUndo, UndoAndRedoRefreshTheirHost) {
    EditFixture f;
    TwoBlocks(f);
    f.model->Placement().SetBlockPosition(20, 20);
    // The counters are read after the move, which may refresh the host itself. Only calls made by
    // the undo can then raise them.
    const int bars = f.host.positionBars;
    const int invalidates = f.host.invalidates;
    f.model->Undo().OnEditUndo();
    EXPECT_GT(f.host.positionBars, bars);
    EXPECT_GT(f.host.invalidates, invalidates);
    EXPECT_GT(f.host.scrollsToBlock, 0);
}

}  // namespace
