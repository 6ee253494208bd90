/*
 * Drives the undo manager through saves, undos and redos on a small three-layer document and
 * compares layer contents by hash or by pixel. A test saves the active layer's rectangle before
 * painting it, usually between BeginGroup and EndGroup; Undo then takes back the newest group, and
 * Redo applies it again while its layer is active. Records sit in a ring from m_nTail up to
 * m_nHead, with the redoable ones following the head, and their bytes share one pool. Several
 * tests read these fields directly to check placement, dropping and counts, while a recording sink
 * answers and logs the message boxes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "RasterOpsTestSupport.h"
#include "core/undo/UndoManager.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

using orv::test::AllPixels;
using orv::test::FillPattern;
using orv::test::ImageHash;
using orv::test::ToolkitFixture;

// A document of a 1-, an 8- and a 24-bit layer, all shown, and an undo
// manager with the pool size the test asks for.
struct UndoFixture : ::testing::Test {
    void SetUpPool(int poolSize, int enlarge = 1) {
        profile.WriteProfileInt("Undo", "UndoSize", poolSize);
        profile.WriteProfileInt("Undo", "EnablaeAdd", enlarge);
        // Init comes last so that it finds both values just written to the profile.
        undo.Init();
    }

    void SetUp() override {
        // The order fixes the indices used throughout: layer 0 has 1 bit, layer 1 has 8 and layer
        // 2 has 24. A width of 53 leaves 1-bit rows ending inside a byte (6 * 8 + 5).
        for (int bits : {1, 8, 24}) {
            FillPattern(f.doc.AddLayer(53, 41, bits), bits);
        }
        f.doc.active = 0;
        f.view.shown = {0, 1, 2};
        SetUpPool(CUndoManager::kDefaultPoolSize);
    }

    CTiledImage& Layer(int i) { return *f.doc.GetLayer(i); }

    // The edit of a fill: save, then paint.
    void Fill(int layer, RECT r, int value) {
        // SaveRect takes no layer and works on the active one, so the choice must come before the
        // save, and the save before the paint.
        f.doc.active = layer;
        ASSERT_EQ(undo.SaveRect(r.left, r.top, r.right, r.bottom), 0);
        // SaveRect gets the corners as given, but FillRect needs an origin and a size: {30, 5, 5,
        // 1} becomes x 5, y 1, width 25, height 4.
        const int x = std::min(r.left, r.right);
        const int y = std::min(r.top, r.bottom);
        Layer(layer).FillRect(x, y, std::max(r.left, r.right) - x, std::max(r.top, r.bottom) - y,
                              value);
    }

    std::vector<std::uint64_t> Hashes() {
        return {ImageHash(Layer(0)), ImageHash(Layer(1)), ImageHash(Layer(2))};
    }

    // Members are built in this order and destroyed in reverse. The undo manager holds pointers to
    // the toolkit and the profile, so it must stay declared after both.
    ToolkitFixture f;
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink sinkGuard{&sink};
    CProfile profile;
    CUndoManager undo{&f.toolkit, &profile};
};

TEST_F(UndoFixture, ScriptedGroupsUndoAndRedoInOrder) {
    struct Group {
        int layer;
        int merge;
        std::vector<RECT> rects;
    };
    const std::vector<Group> script = {
        {0, 0, {{3, 4, 20, 9}}},
        {1, 1, {{0, 0, 10, 10}, {5, 5, 30, 12}, {40, 30, 53, 41}}},  // merged into one record
        {2, 0, {{10, 10, 12, 40}, {11, 0, 50, 3}}},                  // two records, one group
        {2, 1, {{20, 20, 30, 30}, {25, 25, 45, 35}}},
        {0, 1, {{0, 0, 9, 2}, {44, 38, 53, 41}}},
        {1, 0, {{30, 5, 5, 1}}},  // corners in reverse order
    };
    // states[0] is the untouched document and states[i + 1] the one after group i, so undoing
    // group i must give states[i].
    std::vector<std::vector<std::uint64_t>> states{Hashes()};
    std::vector<int> activeFor;
    int value = 1;
    for (const Group& g : script) {
        undo.BeginGroup(g.merge);
        for (const RECT& r : g.rects) {
            Fill(g.layer, r, value);
            // Gives a changing fill value between 1 and 251: 1, 8, 57, 149 and so on.
            value = value * 7 % 251 + 1;
        }
        undo.EndGroup();
        states.push_back(Hashes());
        activeFor.push_back(g.layer);
    }
    // A merging group adds one record however many rectangles it has, a plain group one for each:
    // only the third group adds two.
    EXPECT_EQ(undo.RecordCount(), 1 + 1 + 2 + 1 + 1 + 1);

    // The test happens before the decrement, so the body still runs for i = 0 and the unsigned
    // index is not used after it wraps.
    for (std::size_t i = script.size(); i-- > 0;) {
        ASSERT_EQ(undo.Undo(), 0);
        ASSERT_EQ(Hashes(), states[i]) << "undo to state " << i;
    }
    EXPECT_EQ(undo.Undo(), -1);
    EXPECT_TRUE(sink.Messages().empty());
    for (std::size_t i = 0; i < script.size(); ++i) {
        // Redo refuses when the record's layer is not the active one, so the layer is selected
        // first.
        f.doc.active = activeFor[i];
        ASSERT_EQ(undo.Redo(), 0);
        ASSERT_EQ(Hashes(), states[i + 1]) << "redo to state " << i + 1;
    }
    EXPECT_EQ(undo.Redo(), -1);
    // Undo after Redo goes back again, and a new group empties the redo side.
    ASSERT_EQ(undo.Undo(), 0);
    ASSERT_EQ(Hashes(), states[script.size() - 1]);
    undo.BeginGroup(0);
    EXPECT_EQ(undo.m_nRedoCount, 0);
    EXPECT_EQ(undo.Redo(), -1);
}

TEST_F(UndoFixture, RecordSizesAndRefusals) {
    f.doc.active = 2;
    ASSERT_EQ(undo.SaveRect(0, 0, 10, 10), 0);
    // The pixels take 10 * 10 * 3 = 300 bytes; the length expected here is one more.
    EXPECT_EQ(undo.Record(0).nLength, 301);
    f.doc.active = 0;
    ASSERT_EQ(undo.SaveRect(9, 2, 0, 0), 0);
    // Nine 1-bit pixels need two bytes a row, and two rows make 4. The reversed corners come out
    // as x 0 and width 9.
    EXPECT_EQ(undo.Record(1).nLength, 4);
    EXPECT_EQ(undo.Record(1).x, 0);
    EXPECT_EQ(undo.Record(1).width, 9);

    EXPECT_EQ(undo.SaveRect(60, 0, 70, 10), -1);  // wholly outside
    EXPECT_EQ(undo.RecordCount(), 2);

    // Without an active view both calls are refused, and the two existing records must stay.
    f.app.g_pActiveView = nullptr;
    EXPECT_EQ(undo.SaveRect(0, 0, 1, 1), -1);
    EXPECT_EQ(undo.Undo(), -1);
    EXPECT_EQ(undo.RecordCount(), 2);
}

TEST_F(UndoFixture, MergedRecordKeepsTheStateBeforeTheGroup) {
    for (int layer : {0, 1, 2}) {
        f.doc.active = layer;
        const std::vector<BYTE> before = AllPixels(Layer(layer));
        undo.BeginGroup(1);
        Fill(layer, RECT{2, 2, 12, 8}, 1);
        Fill(layer, RECT{7, 5, 20, 15}, 0);  // overlaps the first: must keep pre-group contents
        Fill(layer, RECT{30, 30, 33, 33}, 1);
        undo.EndGroup();
        // m_nHead is the slot after the newest record. Adding kRingSize before the modulo keeps
        // the index from going negative when the head is 0.
        const UndoRecord& r =
            undo.Record((undo.m_nHead + CUndoManager::kRingSize - 1) % CUndoManager::kRingSize);
        EXPECT_EQ(r.x, 2);
        EXPECT_EQ(r.y, 2);
        // The merged record is the bounding box of the three fills: left 2 to right 33 gives 31,
        // and the same holds vertically.
        EXPECT_EQ(r.width, 31);
        EXPECT_EQ(r.height, 31);
        ASSERT_EQ(undo.Undo(), 0);
        EXPECT_EQ(AllPixels(Layer(layer)), before) << layer;
    }
    // Saves in different groups, or of different images, never merge.
    undo.BeginGroup(1);
    Fill(1, RECT{0, 0, 2, 2}, 3);
    Fill(2, RECT{0, 0, 2, 2}, 3);
    undo.EndGroup();
    undo.BeginGroup(1);
    Fill(2, RECT{0, 0, 2, 2}, 4);
    undo.EndGroup();
    // The second fill starts a new record because its image differs, the third because its group
    // differs.
    EXPECT_EQ(undo.RecordCount(), 3);
}

TEST_F(UndoFixture, SmallPoolWrapsAndDropsTheOldest) {
    SetUpPool(65536);
    f.doc.active = 1;
    // 8-bit records of 40 x 40 = 1600 bytes: at most 40 fit, so the pool wraps.
    std::vector<std::uint64_t> states{ImageHash(Layer(1))};
    for (int i = 0; i < 150; ++i) {
        undo.BeginGroup(0);
        const int x = (i * 7) % 13;
        const int y = (i * 5) % 11;
        Fill(1, RECT{x, y, x + 40, y + 30 + i % 11}, i);
        undo.EndGroup();
        states.push_back(ImageHash(Layer(1)));

        // The live records' bytes lie in the pool and never overlap.
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        // Walks the live records only, wrapping at the ring's end; redoable records lie from the
        // head onwards and are not visited.
        for (int s = undo.m_nTail; s != undo.m_nHead; s = (s + 1) % CUndoManager::kRingSize) {
            const UndoRecord& r = undo.Record(s);
            ASSERT_GE(r.nData, 0);
            ASSERT_LE(r.nData + r.nLength, undo.m_nPoolSize);
            spans.emplace_back(r.nData, r.nData + r.nLength);
        }
        // Once wrapped, ring order is no longer pool order. Sorted by start, it is enough to
        // compare neighbours, and since the ends are exclusive, records may touch.
        std::sort(spans.begin(), spans.end());
        for (std::size_t k = 1; k < spans.size(); ++k) {
            ASSERT_LE(spans[k - 1].second, spans[k].first) << "after save " << i;
        }
    }
    const int kept = undo.RecordCount();
    // Records here take 1200 to 1600 bytes, and the divisions give 40 and 54, so 41 to 53 records
    // may remain of the 150 saved.
    EXPECT_GT(kept, 65536 / 1600);
    EXPECT_LT(kept, 65536 / 1200);
    for (int k = 0; k < kept; ++k) {
        ASSERT_EQ(undo.Undo(), 0);
        // states has 151 entries, so the first undo must give states[149], the image before the
        // last fill.
        ASSERT_EQ(ImageHash(Layer(1)), states[states.size() - 2 - static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(undo.Undo(), -1);
}

// Records of every size and kind, merges, palettes, undos and dropped
// images in a small pool: the live records always lie inside the pool
// without overlapping, so no placement writes over bytes still needed.
TEST_F(UndoFixture, MixedRecordsNeverOverlapInThePool) {
    SetUpPool(6000);
    // The fixed seed makes each run take the same steps, so a step number in a failure message can
    // be reproduced.
    std::mt19937 rng(7);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 3000; ++step) {
        const int action = pick(20);
        f.doc.active = pick(3);
        if (action == 0) {
            (void)undo.Undo();
        } else if (action == 1) {
            undo.DropImageRecords(&Layer(pick(3)));
        } else if (action == 2) {
            (void)undo.SavePalette();
        } else {
            // Of the 20 actions, 3 to 19 save a rectangle and 3 to 7 also start a new group first,
            // merging or not at random. Longer groups therefore build up between them.
            if (action < 8) {
                undo.EndGroup();
                undo.BeginGroup(pick(2));
            }
            // x runs from -5 to 54 and y from -5 to 44 on a 53 x 41 layer, so some rectangles are
            // partly or wholly outside. Refused saves are fine here, hence the ignored result.
            const int x = pick(60) - 5;
            const int y = pick(50) - 5;
            (void)undo.SaveRect(x, y, x + 1 + pick(40), y + 1 + pick(30));
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        for (int s = undo.m_nTail; s != undo.m_nHead; s = (s + 1) % CUndoManager::kRingSize) {
            const UndoRecord& r = undo.Record(s);
            ASSERT_GE(r.nData, 0) << "step " << step;
            ASSERT_LE(r.nData + r.nLength, undo.m_nPoolSize) << "step " << step;
            spans.emplace_back(r.nData, r.nData + r.nLength);
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t k = 1; k < spans.size(); ++k) {
            ASSERT_LE(spans[k - 1].second, spans[k].first) << "step " << step;
        }
    }
    // A single save covers at most 40 x 30 pixels, about 3600 bytes at 24 bits, so the pool must
    // keep its configured size although enlarging is allowed.
    EXPECT_EQ(undo.m_nPoolSize, 6000);
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(UndoFixture, RecordLargerThanThePool) {
    SetUpPool(1024, 1);
    f.doc.active = 1;
    undo.BeginGroup(0);
    Fill(1, RECT{0, 0, 10, 10}, 1);
    Fill(1, RECT{0, 0, 50, 40}, 2);  // 2000 bytes: the history goes, the pool grows
    EXPECT_EQ(undo.RecordCount(), 1);
    EXPECT_EQ(undo.m_nPoolSize, 2000);
    EXPECT_EQ(undo.m_bPoolEnlarged, 1);
    // The enlargement is temporary: Reset brings back the configured size.
    undo.Reset();
    EXPECT_EQ(undo.m_nPoolSize, 1024);

    SetUpPool(1024, 0);
    EXPECT_EQ(undo.SaveRect(0, 0, 50, 40), -1);
    const auto messages = sink.Messages();
    // Exactly one message also shows that the earlier save, which enlarged the pool, raised none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, LoadString(74));
}

TEST_F(UndoFixture, TheRingHoldsAtMost4999Records) {
    f.doc.active = 1;
    for (int i = 0; i < 4999; ++i) {
        // The x position marks each record with its number modulo 50, so the test can tell which
        // one is at the tail. One-pixel saves keep the pool from being the limit.
        ASSERT_EQ(undo.SaveRect(i % 50, 0, i % 50 + 1, 1), 0);
    }
    EXPECT_TRUE(undo.IsFull());
    EXPECT_EQ(undo.Record(undo.m_nTail).x, 0);
    ASSERT_EQ(undo.SaveRect(7, 7, 8, 8), 0);
    EXPECT_EQ(undo.RecordCount(), 4999);
    // The extra save pushed out record 0, so the oldest one left is the one saved at x = 1.
    EXPECT_EQ(undo.Record(undo.m_nTail).x, 1);
}

TEST_F(UndoFixture, HiddenLayerAsksFirst) {
    undo.BeginGroup(0);
    Fill(2, RECT{0, 0, 10, 10}, 9);
    undo.EndGroup();
    const std::uint64_t edited = ImageHash(Layer(2));
    f.view.shown = {0};

    // The answer has to be queued before Undo, which asks during the call. Cancel must leave both
    // the pixels and the record as they were.
    sink.QueueAnswer(IDCANCEL);
    EXPECT_EQ(undo.Undo(), -1);
    EXPECT_EQ(ImageHash(Layer(2)), edited);
    EXPECT_EQ(undo.RecordCount(), 1);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, LoadString(108));
    EXPECT_EQ(sink.Messages()[0].type & MB_TYPEMASK, MB_YESNOCANCEL);

    sink.QueueAnswer(IDYES);
    ASSERT_EQ(undo.Undo(), 0);
    EXPECT_NE(ImageHash(Layer(2)), edited);
    f.doc.active = 2;
    ASSERT_EQ(undo.Redo(), 0);
    EXPECT_EQ(ImageHash(Layer(2)), edited);

    // No discards the record for good: it is not redoable.
    sink.QueueAnswer(IDNO);
    // Answering No still counts as success, although the layer keeps its edited pixels.
    ASSERT_EQ(undo.Undo(), 0);
    EXPECT_EQ(ImageHash(Layer(2)), edited);
    EXPECT_TRUE(undo.IsEmpty());
    EXPECT_EQ(undo.m_nRedoCount, 0);
    EXPECT_EQ(undo.Redo(), -1);
}

TEST_F(UndoFixture, DiscardingInsideAGroupKeepsTheRestRedoable) {
    undo.BeginGroup(0);
    Fill(1, RECT{0, 0, 5, 5}, 1);
    Fill(2, RECT{0, 0, 5, 5}, 2);
    Fill(1, RECT{10, 10, 15, 15}, 3);
    undo.EndGroup();
    const auto after = Hashes();
    f.view.shown = {0, 1};
    sink.QueueAnswer(IDNO);  // the 24-bit layer's record
    ASSERT_EQ(undo.Undo(), 0);
    // The two 8-bit records moved to the redo side; the discarded one is in neither part of the
    // ring.
    EXPECT_EQ(undo.m_nRedoCount, 2);
    f.doc.active = 1;
    ASSERT_EQ(undo.Redo(), 0);
    // The hidden layer was never taken back, so redoing the other two records is enough to reach
    // the full edited state.
    EXPECT_EQ(Hashes(), after);
}

TEST_F(UndoFixture, RedoOnlyForTheActiveLayer) {
    undo.BeginGroup(0);
    Fill(1, RECT{0, 0, 5, 5}, 1);
    undo.EndGroup();
    ASSERT_EQ(undo.Undo(), 0);
    const auto undone = Hashes();
    f.doc.active = 2;
    EXPECT_EQ(undo.Redo(), -1);
    EXPECT_EQ(Hashes(), undone);
    // A refused Redo leaves the record in place instead of using it up.
    EXPECT_EQ(undo.m_nRedoCount, 1);
}

TEST_F(UndoFixture, RemovedLayerTakesItsRecordsAlong) {
    undo.BeginGroup(0);
    Fill(1, RECT{0, 0, 5, 5}, 1);
    undo.EndGroup();
    undo.BeginGroup(0);
    Fill(2, RECT{0, 0, 5, 5}, 2);
    Fill(1, RECT{3, 3, 9, 9}, 3);
    undo.EndGroup();
    undo.BeginGroup(0);
    Fill(0, RECT{0, 0, 5, 5}, 0);
    undo.EndGroup();
    ASSERT_EQ(undo.Undo(), 0);  // the 1-bit edit goes to the redo side

    // The document deletes the 8-bit layer.
    const CTiledImage* removed = f.doc.layers[1].get();
    // Dropping comes before the erase, while the image still exists. Afterwards the pointer serves
    // only for comparison.
    undo.DropImageRecords(removed);
    f.doc.layers.erase(f.doc.layers.begin() + 1);
    f.view.shown = {0, 1};
    // Runs past the head by m_nRedoCount, so the redoable records are checked for the removed
    // image too.
    for (int s = undo.m_nTail; s != (undo.m_nHead + undo.m_nRedoCount) % CUndoManager::kRingSize;
         s = (s + 1) % CUndoManager::kRingSize) {
        ASSERT_NE(undo.Record(s).pImage, removed);
    }
    // Both 8-bit records are gone, one of them from the middle group. The 24-bit record stays live
    // and the 1-bit one stays redoable.
    EXPECT_EQ(undo.RecordCount(), 1);
    EXPECT_EQ(undo.m_nRedoCount, 1);
    // The erase moved the 24-bit layer from index 2 to index 1.
    const std::vector<BYTE> before = AllPixels(*f.doc.layers[1]);
    ASSERT_EQ(undo.Undo(), 0);  // the 24-bit record of the middle group
    EXPECT_NE(AllPixels(*f.doc.layers[1]), before);
    EXPECT_TRUE(undo.IsEmpty());
}

TEST_F(UndoFixture, PaletteRecords) {
    f.doc.active = 1;
    CTiledImage& image = Layer(1);
    image.m_pPalette[3] = RGBQUAD{1, 2, 3, 4};
    undo.BeginGroup(0);
    ASSERT_EQ(undo.SavePalette(), 0);
    // A palette record holds 256 entries of 4 bytes for the 8-bit layer; the 1-bit layer further
    // down has two entries, hence 8.
    EXPECT_EQ(undo.Record(0).nLength, 1024);
    EXPECT_EQ(undo.Record(0).nKind, 1);
    image.m_pPalette[3] = RGBQUAD{9, 9, 9, 9};
    undo.EndGroup();
    ASSERT_EQ(undo.Undo(), 0);
    // RGBQUAD lists blue, green, red and reserved in that order, so the third number, 3, is the
    // red value.
    EXPECT_EQ(image.m_pPalette[3].rgbRed, 3);
    EXPECT_EQ(f.panel.windowInvalidated, 1);
    EXPECT_FALSE(f.panel.lastErase);
    ASSERT_EQ(undo.Redo(), 0);
    EXPECT_EQ(image.m_pPalette[3].rgbRed, 9);

    f.doc.active = 0;
    undo.BeginGroup(1);
    ASSERT_EQ(undo.SavePalette(), 0);
    EXPECT_EQ(undo.Record(undo.m_nHead - 1).nLength, 8);
    // A pixel save right after never merges into the palette record.
    ASSERT_EQ(undo.SaveRect(0, 0, 4, 4), 0);
    EXPECT_EQ(undo.RecordCount(), 3);
    f.doc.active = 2;
    // The 24-bit layer has no palette to save, so the call is refused.
    EXPECT_EQ(undo.SavePalette(), -1);
}

TEST_F(UndoFixture, EdgeSwitchIsTheSavedOneWhileWritingBack) {
    f.doc.active = 1;
    CTiledImage& image = Layer(1);
    image.m_nEdgeMode = 1;  // endless repeat
    image.m_bEdgeEnable = 1;
    const std::vector<BYTE> before = AllPixels(image);
    undo.BeginGroup(0);
    // The rectangle goes 7 columns and 9 rows past the 53 x 41 image. With endless repeat on, the
    // fill also paints pixels at the opposite edges.
    ASSERT_EQ(undo.SaveRect(45, 35, 60, 50), 0);  // reaches past the corner
    image.FillRect(45, 35, 15, 15, 7);
    undo.EndGroup();
    // Switched off on purpose: Undo must turn the saved setting on to reach the wrapped pixels
    // again, then put back the current 0.
    image.m_bEdgeEnable = 0;
    ASSERT_EQ(undo.Undo(), 0);
    EXPECT_EQ(image.m_bEdgeEnable, 0);
    EXPECT_EQ(AllPixels(image), before);
}

}  // namespace
