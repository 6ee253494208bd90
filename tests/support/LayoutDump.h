/*
 * Turns a layout model into text that two states can be compared by, and builds layouts to edit
 * and compare. EditFixture fills a fake loader with pictures and creates a model over its own
 * profile, host and loader. The split, repeat and crop helpers then change that model directly,
 * working on the selected block, so one must be selected first. DumpLayout reads a model without
 * changing it, and CheckInvariants reports each broken rule as a failed expectation while letting
 * the test run on.
 */
#pragma once
// A canonical text of a layout for comparing states across undo and redo
// (blocks sorted by position: geometry, crops, turns, mirror, groups, tile
// heads, removed tiles and which blocks share an image), the layout's
// invariants, and a fixture with imported blocks for editing tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"

namespace orv::test {

inline std::string DumpLayout(const CLayoutModel& m) {
    struct Entry {
        const PrintBlock* b;
        bool removed;
    };
    std::vector<Entry> all;
    for (const auto& b : m.m_pBlocks) {
        all.push_back({b.get(), false});
    }
    for (const auto& b : m.m_pRemovedTiles) {
        all.push_back({b.get(), true});
    }
    // Removed tiles sort after the listed blocks because false orders before true. Blocks equal in
    // the whole key keep their list order, as the sort is stable, so for those the text still
    // depends on the order of the list.
    const auto key = [](const Entry& e) {
        const PrintBlock& b = *e.b;
        return std::make_tuple(e.removed, b.m_dY, b.m_dX, b.m_dWidth, b.m_dHeight, b.m_rcCrop.left,
                               b.m_rcCrop.top, b.m_nPage);
    };
    std::stable_sort(all.begin(), all.end(),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    // Tile heads are printed as positions in the sorted list, not as addresses, so a block that
    // was recreated at another address still gives the same text.
    std::map<const PrintBlock*, int> index;
    for (std::size_t i = 0; i < all.size(); ++i) {
        index[all[i].b] = static_cast<int>(i);
    }
    std::map<const void*, int> images;
    // Numbers images in the order they are first met: a new pointer gets the current map size, a
    // known one keeps its number. Two blocks sharing one image may both print 0 and a third with
    // its own image 1, whatever the addresses are. Null prints -1.
    const auto imageClass = [&](const void* p) {
        if (p == nullptr) {
            return -1;
        }
        return images.emplace(p, static_cast<int>(images.size())).first->second;
    };
    std::string out;
    char line[600];
    for (const Entry& e : all) {
        const PrintBlock& b = *e.b;
        std::string earlier;
        for (int g : b.m_pEarlierGroups) {
            earlier += std::to_string(g) + ",";
        }
        // -1 means no head, and -2 a head that is in neither the block list nor the removed tiles.
        const int head = b.m_pTileHead == nullptr     ? -1
                         : index.count(b.m_pTileHead) ? index[b.m_pTileHead]
                                                      : -2;
        // Removed tiles print 0 for both images without calling imageClass, so a difference in
        // their images does not show in the text.
        std::snprintf(
            line, sizeof line,
            "%s x%.6f y%.6f w%.6f h%.6f px%d,%d,%d,%d crop%d,%d,%d,%d full%d,%d,%d,%d "
            "fw%.6f fh%.6f uw%.6f uh%.6f rot%d disp%d mir%d g%d[%s] rep%d head%d "
            "page%d img%d rimg%d marks%d pb%d m%.3f,%.3f comb%d inks%zu items%zu "
            "bar%d,%d,%d\n",
            e.removed ? "removed" : "block", b.m_dX, b.m_dY, b.m_dWidth, b.m_dHeight, b.m_nX,
            b.m_nY, b.m_nWidth, b.m_nHeight, b.m_rcCrop.left, b.m_rcCrop.top, b.m_rcCrop.right,
            b.m_rcCrop.bottom, b.m_rcFull.left, b.m_rcFull.top, b.m_rcFull.right, b.m_rcFull.bottom,
            b.m_dFullWidth, b.m_dFullHeight, b.m_dUncroppedWidth, b.m_dUncroppedHeight,
            b.m_nRotation, b.m_nDisplayRotation, b.m_bMirror, b.m_nGroup, earlier.c_str(),
            b.m_bRepeat, head, b.m_nPage, e.removed ? 0 : imageClass(b.m_pImage.get()),
            e.removed ? 0 : imageClass(b.m_pRotImage.get()), b.m_bMarks, b.m_bPictureBox,
            b.m_dMarginLeft, b.m_dMarginTop, b.m_nCombineMode, b.m_pInks.size(),
            b.m_pCombineItems.size(), b.m_nBarPatchWidth, b.m_nBarPatchHeight, b.m_nBarSide);
        out += line;
    }
    // The group counter is part of the state: an undo that restores the blocks but not the counter
    // gives a different text.
    out += "groups " + std::to_string(m.m_nGroupCount) + "\n";
    return out;
}

// Counts what the model asks of its window.
class CountingLayoutHost : public RecordingLayoutHost {
public:
    void Invalidate() override { ++invalidates; }
    void UpdatePositionBar() override { ++positionBars; }
    // Replaces the base's version, so a callback set in onScrollToBlock is not called through this
    // host.
    void ScrollToBlock(double, double) override { ++scrollsToBlock; }
    void ScrollToRect(double x, double y, double w, double h) override {
        ++scrollsToRect;
        lastRect = {x, y, w, h};
    }
    int invalidates = 0;
    int positionBars = 0;
    int scrollsToBlock = 0;
    int scrollsToRect = 0;
    std::vector<double> lastRect;
};

struct EditFixture {
    EditFixture() {
        // 164 cm media with 1 cm margins; pictures in cm at their dpi.
        loader.pictures["a.tif"] = {3000, 1500, 8, 300};        // 25.4 x 12.7
        loader.pictures["b.tif"] = {2000, 2000, 8, 300};        // 16.9 square
        loader.pictures["c.tif"] = {1200, 2400, 8, 300};        // 10.2 x 20.3
        loader.pictures["d.tif"] = {1500, 1000, 8, 300};        // 12.7 x 8.5
        // 4724 dots at 30 dpi are 4724 / 30 * 2.54, about 400 cm. The printable width is 164 - 2 =
        // 162 cm, so 400 needs three strips and 600 needs four.
        loader.pictures["wide.tif"] = {4724, 60, 8, 30};        // 400 cm: three strips
        loader.pictures["fourstrips.tif"] = {7087, 60, 8, 30};  // 600 cm: four strips
        model = std::make_unique<CLayoutModel>(&host, &loader, &profile);
    }

    void Import(const std::string& path) { model->Files().AddImageFile(path, false); }
    void SelectAll() { model->Editing().OnSelectAll(); }

    // The selected block cut into two tiles side by side.
    void SplitInTwo() {
        PrintBlock& b = *model->m_pSel;
        const int mid = (b.m_rcCrop.left + b.m_rcCrop.right) / 2;
        // Crop edges are inclusive: a crop of 0 to 2999 gives mid 1499, so this block keeps 0 to
        // 1499 and the clone starts at 1500.
        PrintBlock* t = model->Editing().CloneBlock(b, &b, false);
        t->m_rcCrop.left = mid + 1;
        // The clone's width and position come from the block's undivided width, so they must be
        // set before that is halved below. A 25.4 cm block at x 1 puts the clone at 1 + 12.7 + 40
        // = 53.7, leaving a 40 cm gap between the tiles.
        t->m_dWidth = b.m_dWidth / 2;
        t->m_dX = b.m_dX + b.m_dWidth / 2 + 40;
        model->Placement().SetBlockPixels(*t);
        b.m_rcCrop.right = mid;
        b.m_dWidth /= 2;
        // The first tile is its own head.
        b.m_pTileHead = &b;
        model->Placement().SetBlockPixels(b);
    }

    // The selected block repeated twice to its right as one repeat set.
    void RepeatTwice() {
        PrintBlock& b = *model->m_pSel;
        b.m_bRepeat = 1;
        // Takes the next free number, so a count of 2 becomes 3 and the set is group 3.
        b.m_nGroup = ++model->m_nGroupCount;
        for (int i = 1; i <= 2; ++i) {
            auto c = std::make_unique<PrintBlock>();
            model->Editing().CopyBlockProperties(b, *c);
            c->m_pImage = b.m_pImage;
            c->m_pszFile = b.m_pszFile;
            c->m_nGroup = b.m_nGroup;
            c->m_bRepeat = 1;
            c->m_dX = b.m_dX + i * b.m_dWidth;
            // Pixels are set while c still owns the block; the move into the list leaves it null.
            model->Placement().SetBlockPixels(*c);
            model->m_pBlocks.PushFront(std::move(c));
        }
        // The selection passes from the block to its group; clearing m_pSel keeps to the single
        // selection kind that CheckInvariants expects.
        model->m_pSelGroup = &b;
        model->m_pSel = nullptr;
    }

    // The selected block cropped to the left half of what it shows.
    void CropLeftHalf() {
        PrintBlock& b = *model->m_pSel;
        // A zero uncropped width means no crop has been recorded yet. Only the first crop stores
        // the full extent, so a second one does not overwrite it with an already cropped size.
        if (b.m_dUncroppedWidth == 0) {
            b.m_rcUncropped = b.m_rcFull;
            b.m_dUncroppedWidth = b.m_dFullWidth;
            b.m_dUncroppedHeight = b.m_dFullHeight;
        }
        b.m_rcCrop.right = (b.m_rcCrop.left + b.m_rcCrop.right) / 2;
        b.m_dWidth /= 2;
        model->Placement().SetBlockPixels(b);
    }

    // The layout's invariants after any command.
    void CheckInvariants() const {
        const CLayoutModel& m = *model;
        // A multiple selection counts as one kind however many blocks it holds.
        const int kinds =
            (m.m_pSel != nullptr) + (m.m_pSelGroup != nullptr) + (m.m_nMultiSel > 0 ? 1 : 0);
        EXPECT_LE(kinds, 1) << "one selection kind";
        std::set<int> numbers;
        for (const auto& b : m.m_pBlocks) {
            if (b->m_nGroup > 0) {
                numbers.insert(b->m_nGroup);
            }
            // Earlier groups count as in use too, so a number that remains only there must not be
            // given up or reused when groups are renumbered.
            for (int g : b->m_pEarlierGroups) {
                numbers.insert(g);
            }
            if (b->m_pTileHead != nullptr) {
                EXPECT_TRUE(m.m_pBlocks.IndexOf(b->m_pTileHead) >= 0 ||
                            m.m_pRemovedTiles.IndexOf(b->m_pTileHead) >= 0)
                    << "tile head listed";
            }
            auto& media = m.Media();
            // Centimetres become layout pixels at 2.54 cm to the inch; one pixel of slack allows
            // for rounding. At 300 dpi, x 2.54 passes with 299 to 301.
            EXPECT_LE(std::abs(b->m_nX - b->m_dX * media.m_nLayoutDpi / 2.54), 1.0) << "x in step";
            EXPECT_LE(std::abs(b->m_nY - b->m_dY * media.m_nLayoutDpi / 2.54), 1.0) << "y in step";
            EXPECT_GE(b->m_dX, media.m_dMediaLeftMargin - 1e-6) << "inside the printable width";
            EXPECT_LE(b->m_dX + b->m_dWidth, media.m_dMediaWidth - media.m_dMediaRightMargin + 1e-6)
                << "inside the printable width";
        }
        for (const auto& b : m.m_pRemovedTiles) {
            if (b->m_pTileHead != nullptr) {
                EXPECT_TRUE(m.m_pBlocks.IndexOf(b->m_pTileHead) >= 0 ||
                            m.m_pRemovedTiles.IndexOf(b->m_pTileHead) >= 0);
            }
        }
        // The set is sorted, so numbers 1, 2, 3 match the count up from 1, while 1, 3 fails at 3
        // against 2. The counter must then equal the size of the set.
        int expected = 1;
        for (int g : numbers) {
            EXPECT_EQ(g, expected++) << "group numbers without gaps";
        }
        EXPECT_EQ(static_cast<int>(numbers.size()), m.m_nGroupCount);
        if (m.m_pSel != nullptr) {
            EXPECT_GE(m.m_pBlocks.IndexOf(m.m_pSel), 0);
        }
        if (m.m_pSelGroup != nullptr) {
            EXPECT_GE(m.m_pBlocks.IndexOf(m.m_pSelGroup), 0);
        }
        // Selected blocks must be in the block list itself; unlike a tile head, one among the
        // removed tiles does not pass.
        for (const PrintBlock* b : m.m_multiSel) {
            EXPECT_GE(m.m_pBlocks.IndexOf(b), 0);
        }
    }

    // The model is given pointers to these three, so it is declared after them and destroyed
    // before them.
    CProfile profile;
    CountingLayoutHost host;
    FakeImageLoader loader;
    std::unique_ptr<CLayoutModel> model;
};

}  // namespace orv::test
