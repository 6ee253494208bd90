// The Layers panel's rules: how deleting and moving a layer remap every
// view's shown list, the active layer and the selected row; the eye and the
// marker; the layer limit and the refusals; the swatch ramp; Merge Visible
// Layers judged by ImageMagick.

#include "layerdoc/LayerPanelRules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <sstream>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layerdoc/LayerDocModel.h"
#include "platform/Messages.h"
#include "support/CancelAtStepProgress.h"
#include "support/ImageCompare.h"
#include "support/PpmFile.h"
#include "support/RecordingMessageSink.h"
#include "support/ShownOnlyHost.h"
#include "support/TempDir.h"

namespace {

using orv::CLayerDocModel;
using orv::test::CompareAE;

using Host = orv::test::ShownOnlyHost;

// Makes a layer with a name of its own, which AddLayer keeps; the tests follow layers by these
// names when indices shift. The default folder is one that should not exist.
std::unique_ptr<CTiledImage> Layer(int w, int h, int bits, const std::string& name,
                                   COLORREF fill = RGB(255, 255, 255)) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(w, h, bits, fill);
    image->m_pszName = name;
    image->m_pszFileName = "/nowhere/";
    image->m_bModified = 0;
    return image;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds a document with its host, message sink and temporary folder. The host is declared before
// the document that refers to it, and the sink before the object that installs it, because members
// are destroyed in reverse order.
class LayerPanelRulesTest : public ::testing::Test {
protected:
    void SetUp() override { orv::RegisterImageFileCodec(); }
    // n layers named L0.. of 4 x 3 pixels; the last added is active.
    void Stack(int n, int active) {
        for (int i = 0; i < n; ++i) {
            doc.AddLayer(Layer(4, 3, 8, "L" + std::to_string(i)), true);
        }
        doc.SetActiveLayer(active, false);
        for (int i = 0; i < n; ++i) {
            // Cleared once the layers are in the document, because deleting a changed layer asks a
            // question that most tests do not want.
            doc.Layer(i)->m_bModified = 0;
        }
    }
    // The names from index 0 upwards, which shows the order of the stack after a move or a delete.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < doc.LayerCount(); ++i) {
            names.push_back(doc.Layer(i)->m_pszName);
        }
        return names;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& m : sink.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    Host host;
    CLayerDocModel doc{host};
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink installSink{&sink};
    orv::test::TempDir dir;
};

// The list is edited in place, and the result tells whether it changed. Hiding the single layer
// left is refused, while a layer that becomes shown goes to the front: {2} turns into {1, 2}.
TEST(LayerPanelLists, EyeHidesAShownLayerButNeverTheLastOne) {
    std::list<int> shown{2, 0};
    EXPECT_TRUE(orv::ToggleShown(shown, 0));
    EXPECT_EQ(shown, (std::list<int>{2}));
    EXPECT_FALSE(orv::ToggleShown(shown, 2));
    EXPECT_EQ(shown, (std::list<int>{2}));
    EXPECT_TRUE(orv::ToggleShown(shown, 1));
    EXPECT_EQ(shown, (std::list<int>{1, 2}));
}

// The arguments are the shown list, the layer to activate and the one active before. With two
// shown, {1, 0} becomes {1}; with three, nothing changes. A hidden layer 3 takes the place of the
// previous active one, so {0} becomes {3}.
TEST(LayerPanelLists, MarkerOfTheOtherOfTwoShownLayersHidesThePreviousActiveOne) {
    std::list<int> two{1, 0};
    orv::ShowForActivation(two, 1, 0);
    EXPECT_EQ(two, (std::list<int>{1}));
    std::list<int> three{2, 1, 0};
    orv::ShowForActivation(three, 1, 0);
    EXPECT_EQ(three, (std::list<int>{2, 1, 0}));
    std::list<int> hidden{0};
    orv::ShowForActivation(hidden, 3, 0);
    EXPECT_EQ(hidden, (std::list<int>{3}));
}

// One table of delete and move mappings: every view's list, the active
// layer and the selected row.
TEST_F(LayerPanelRulesTest, DeleteAndMoveRemapEveryViewTheActiveLayerAndTheSelection) {
    // One operation on four layers L0 to L3, with the state before it and the state expected after
    // it. A delete ignores target. repainted holds positions in the list of views, not layer
    // indices.
    struct Case {
        const char* what;
        bool move;
        int source;  // the selected row for a delete
        int target;
        int active;
        std::list<int> view1, view2;
        std::vector<std::string> names;
        std::list<int> after1, after2;
        int activeAfter;
        int selectedAfter;
        std::vector<int> repainted;
    };
    // Moving 0 to 3 maps 0 to 3 and shifts 1, 2, 3 down by one, so {0, 2} becomes {3, 1}. That
    // view needs a repaint because its two layers changed places in depth; {3, 1} becomes {2, 0}
    // with the same order and needs none. A delete repaints a view that showed the deleted layer,
    // and a list left empty falls back to layer 0. The selection keeps its row number after a
    // delete, or becomes -1 when that row no longer exists.
    const std::vector<Case> cases = {
        {"onto itself",
         true,
         2,
         2,
         1,
         {0, 2},
         {3},
         {"L0", "L1", "L2", "L3"},
         {0, 2},
         {3},
         1,
         2,
         {}},
        {"0 to 3 with two views",
         true,
         0,
         3,
         1,
         {0, 2},
         {3, 1},
         {"L1", "L2", "L3", "L0"},
         {3, 1},
         {2, 0},
         0,
         3,
         {0}},
        {"3 to 1", true, 3, 1, 3, {3, 0}, {2}, {"L0", "L3", "L1", "L2"}, {1, 0}, {3}, 1, 1, {}},
        {"delete below the active layer",
         false,
         0,
         0,
         2,
         {0, 2},
         {3, 1},
         {"L1", "L2", "L3"},
         {1},
         {2, 0},
         1,
         0,
         {0}},
        {"delete the only shown layer",
         false,
         3,
         0,
         1,
         {3},
         {1, 2},
         {"L0", "L1", "L2"},
         {0},
         {1, 2},
         1,
         -1,
         {0}},
        {"delete above the active layer",
         false,
         2,
         0,
         0,
         {1, 2},
         {0},
         {"L0", "L1", "L3"},
         {1},
         {0},
         0,
         2,
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLayerDocModel d{host};
        for (int i = 0; i < 4; ++i) {
            d.AddLayer(Layer(4, 3, 8, "L" + std::to_string(i)), false);
            d.Layer(i)->m_bModified = 0;
        }
        d.SetActiveLayer(c.active, false);
        // The rules change the lists in place, so they work on copies and leave the table as it
        // is.
        std::list<int> v1 = c.view1;
        std::list<int> v2 = c.view2;
        std::vector<int> repainted;
        int selected = 0;
        if (c.move) {
            const orv::MoveOutcome out =
                orv::MoveLayer(d, c.source, c.target, c.source, {&v1, &v2});
            repainted = out.invalidated;
            selected = out.selected;
        } else {
            // The last argument tells whether a Paste command is in effect; here it is not, so
            // that rule cannot refuse the delete.
            const orv::DeleteOutcome out = orv::DeleteSelectedLayer(d, c.source, {&v1, &v2}, false);
            EXPECT_TRUE(out.deleted);
            repainted = out.invalidated;
            selected = out.selected;
        }
        std::vector<std::string> names;
        for (int i = 0; i < d.LayerCount(); ++i) {
            names.push_back(d.Layer(i)->m_pszName);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(v1, c.after1);
        EXPECT_EQ(v2, c.after2);
        EXPECT_EQ(d.GetActiveLayerIndex(), c.activeAfter);
        EXPECT_EQ(selected, c.selectedAfter);
        EXPECT_EQ(repainted, c.repainted);
    }
}

// Walks through the refusals in turn on one document: the active layer, no selection, which gives
// the same message, the Clipboard layer during a paste, and a changed layer whose question is not
// confirmed. Only the last call deletes. Since the refused calls must leave the stack alone, index
// 0 is still L0 at the end.
TEST_F(LayerPanelRulesTest, DeleteRefusesTheActiveOrOnlyLayerAndAsksForAChangedOne) {
    Stack(3, 1);
    std::list<int> shown{0, 1, 2};
    EXPECT_FALSE(orv::DeleteSelectedLayer(doc, 1, {&shown}, false).deleted);
    EXPECT_FALSE(orv::DeleteSelectedLayer(doc, -1, {&shown}, false).deleted);
    doc.Layer(2)->m_pszName = "Clipboard";
    EXPECT_FALSE(orv::DeleteSelectedLayer(doc, 2, {&shown}, true).deleted);
    doc.Layer(0)->m_bModified = 1;
    EXPECT_FALSE(orv::DeleteSelectedLayer(doc, 0, {&shown}, false).deleted);  // answered No
    sink.QueueAnswer(IDYES);
    EXPECT_TRUE(orv::DeleteSelectedLayer(doc, 0, {&shown}, false).deleted);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Can't delete active layer", "Can't delete active layer",
                              "Can't delete Clipboard layer when Paste command in effect.",
                              "Are you sure?", "Are you sure?"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"L1", "Clipboard"}));
    // The layer's undo records go before the image does.
    EXPECT_EQ(host.dropped.size(), 1u);
}

// Starting from 19 layers, one more is accepted and gets index 19. The three other ways to add a
// layer then fail with the same message. The file any.bmp is never created, so the limit has to be
// checked before the file is looked for.
TEST_F(LayerPanelRulesTest, TheTwentiethLayerIsTheLast) {
    Stack(19, 0);
    EXPECT_EQ(orv::AddBlankLayer(doc), 19);
    EXPECT_EQ(orv::AddBlankLayer(doc), -1);
    EXPECT_EQ(orv::DuplicateActiveLayer(doc), -1);
    EXPECT_EQ(orv::LoadLayer(doc, dir / "any.bmp"), -1);
    EXPECT_EQ(doc.LayerCount(), 20);
    EXPECT_EQ(Messages(), std::vector<std::string>(3, "Exceed 20 layers, stop!"));
}

TEST_F(LayerPanelRulesTest, BlankAndDuplicateLayersTakeTheActiveLayersSizeAndAttributes) {
    doc.AddLayer(Layer(7, 5, 24, "Base", RGB(10, 20, 30)), true);
    doc.Layer(0)->m_nDpi = 150;
    doc.Layer(0)->m_nEdgeMode = 2;
    ASSERT_EQ(orv::AddBlankLayer(doc), 1);
    const CTiledImage& blank = *doc.Layer(1);
    // The blank layer has 8 bits although the active one has 24; size, resolution and edge mode
    // are taken over.
    EXPECT_EQ(blank.m_nBits, 8);
    EXPECT_EQ(blank.m_nWidth, 7);
    EXPECT_EQ(blank.m_nDpi, 150);
    EXPECT_EQ(blank.m_nEdgeMode, 2);
    EXPECT_EQ(doc.GetActiveLayerIndex(), 1);
    // Adding the blank layer made it active, so Base must be activated again before it can be the
    // source of the duplicate.
    doc.SetActiveLayer(0, false);
    ASSERT_EQ(orv::DuplicateActiveLayer(doc), 2);
    const CTiledImage& copy = *doc.Layer(2);
    // (6, 4) is the last pixel of the 7 x 5 image, and 0x0A141E is 10, 20, 30 with red in the
    // highest byte, unlike a COLORREF.
    EXPECT_EQ(copy.GetPixelColor(6, 4), 0x0A141Eu);
    EXPECT_NE(copy.m_pszName, "Base");  // a name of its own
}

// A layer just loaded equals its file and so counts as unmodified; its name is the file name
// without the extension.
TEST_F(LayerPanelRulesTest, LoadedLayerEqualsItsFile) {
    Stack(1, 0);
    CTiledImage picture;
    picture.CreateFilled(6, 4, 24, RGB(1, 2, 3));
    CImageFile codec;
    codec.SaveImage(dir / "pic.bmp", picture, kFileTypeBmp);
    ASSERT_EQ(orv::LoadLayer(doc, dir / "pic.bmp"), 1);
    EXPECT_EQ(doc.Layer(1)->m_bModified, 0);
    EXPECT_EQ(doc.Layer(1)->m_pszName, "pic");
    EXPECT_EQ(doc.GetActiveLayerIndex(), 1);
    // A picture whose name is not its type's ".tif" is named by its own.
    codec.SaveImage(dir / "Scan.TIFF", picture, kFileTypeTiff);
    ASSERT_EQ(orv::LoadLayer(doc, dir / "Scan.TIFF"), 2);
    EXPECT_EQ(doc.PictureFile(*doc.Layer(2)), dir / "Scan.TIFF");
}

TEST(LayerPanelSwatch, RampRunsFromTheChosenColourToWhite) {
    CTiledImage layer;
    layer.CreateFilled(2, 2, 8, RGB(255, 255, 255));
    EXPECT_FALSE(orv::SwatchEditable(layer));  // no ink colour
    layer.m_crInk = RGB(0, 0, 255);
    layer.m_colorRanges.m_nRangeKind = 2;
    layer.m_colorRanges.m_nRangeCount = 1;
    // The range begins at palette entry 10 and has 4 entries, so the ramp fills 10 to 13 and ends
    // in white at 13.
    layer.m_colorRanges.m_aRanges[0][0] = 10;
    layer.m_colorRanges.m_aRanges[0][1] = 4;
    ASSERT_TRUE(orv::SwatchEditable(layer));
    orv::ApplySwatchColour(layer, RGB(255, 0, 0));
    EXPECT_EQ(layer.m_crInk, RGB(255, 0, 0));
    // Pure red has lightness 128: 128, 159, 191, then white.
    const RGBQUAD& first = layer.m_pPalette[10];
    // The limits leave a little room for rounding on the way from the colour to its lightness and
    // back.
    EXPECT_GE(first.rgbRed, 250);
    EXPECT_LT(first.rgbGreen, 5);
    // Red is near its maximum from the start, so the way to white shows in the rising green.
    EXPECT_GT(layer.m_pPalette[11].rgbGreen, first.rgbGreen);
    EXPECT_GT(layer.m_pPalette[12].rgbGreen, layer.m_pPalette[11].rgbGreen);
    EXPECT_EQ(layer.m_pPalette[13].rgbBlue, 255);
    EXPECT_EQ(layer.m_pPalette[13].rgbGreen, 255);
    EXPECT_EQ(layer.m_bModified, 1);
}

// ---- Merge Visible Layers ---------------------------------------------------------------------

class MergeTest : public LayerPanelRulesTest {
protected:
    void SetUp() override {
        // The base version registers the image codec and does not run by itself once this one
        // overrides it.
        LayerPanelRulesTest::SetUp();
        auto a = Layer(40, 30, 24, "A");
        auto b = Layer(40, 30, 8, "B");
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                // The largest values are 39 * 6 = 234, 29 * 8 = 232 and 68 * 3 = 204, so no
                // channel overflows a byte.
                a->SetPixel(x, y, RGB(x * 6, y * 8, (x + y) * 3));
                b->SetPixelValue(x, y, (x * 5 + y) % 256);
            }
        }
        // The proposed name of the merged file is built from this folder and the layer's name,
        // giving A_merge.pcx in the temporary folder.
        a->m_pszFileName = dir.path().string() + "/";
        doc.AddLayer(std::move(a), true);
        doc.AddLayer(std::move(b), false);
    }
    // Writes a layer as a PPM file, a form ImageMagick can read, and returns its path for the
    // command line.
    std::string SaveLayer(int index, const std::string& name) {
        const std::string path = (dir / name).string();
        orv::test::WritePpm(*doc.Layer(index), path);
        return path;
    }
};

TEST_F(MergeTest, OneLayerMergesToItselfAndTwoToALinearBurn) {
    const std::filesystem::path path = orv::MergeFilePath(doc);
    EXPECT_EQ(path, dir / "A_merge.pcx");
    ASSERT_EQ(orv::MergeVisibleLayers(doc, {0}, path), orv::kMergeWritten);
    const std::string a = SaveLayer(0, "a.ppm");
    EXPECT_EQ(CompareAE(path.string(), a), 0);

    // Writes over the file of the one-layer merge, so the comparison below sees the new result.
    ASSERT_EQ(orv::MergeVisibleLayers(doc, {1, 0}, path), orv::kMergeWritten);
    const std::string b = SaveLayer(1, "b.ppm");
    const std::string burn = (dir / "burn.png").string();
    // A linear burn adds the two channels and subtracts white, with 0 as the floor: 200 and 100
    // give 45, 100 and 100 give 0.
    ASSERT_EQ(
        std::system(("convert " + a + " " + b + " -compose LinearBurn -composite " + burn).c_str()),
        0);
    EXPECT_EQ(CompareAE(path.string(), burn), 0);
}

TEST_F(MergeTest, EscapeLeavesAnOlderFileAsItWas) {
    const std::filesystem::path path = dir / "A_merge.pcx";
    ASSERT_EQ(orv::MergeVisibleLayers(doc, {0}, path), orv::kMergeWritten);
    const std::string before = ReadAll(path);
    orv::CancelAtStepProgress progress(10);
    // Installed after the first merge, which must run to its end to leave a file. The second stops
    // at step 10, and the unchanged bytes show that a merge does not touch the target before it
    // has succeeded.
    ScopedProgressFactory install(&progress);
    EXPECT_EQ(orv::MergeVisibleLayers(doc, {1, 0}, path), orv::kMergeCancelled);
    EXPECT_EQ(ReadAll(path), before);
}

// C has index 2 and measures 5 x 5 against A's 40 x 30. The sizes must be compared before the
// target is created, as no file may be left behind.
TEST_F(MergeTest, LayersOfAnotherSizeStopTheMerge) {
    doc.AddLayer(Layer(5, 5, 8, "C"), false);
    EXPECT_EQ(orv::MergeVisibleLayers(doc, {0, 2}, dir / "x.pcx"), orv::kMergeSizes);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pcx"));
    EXPECT_EQ(Messages(), std::vector<std::string>{"W and H not equ."});
}

}  // namespace
