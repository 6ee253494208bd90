/*
 * Runs the layer turns and the repeat-display toggle on a CLayerDocModel and checks what they
 * leave in the document. Pattern supplies layers whose pixels give a wrong turn away, and
 * CompareAe has ImageMagick count the pixels in which two files differ. The commands work on the
 * active layer, so the tests add their layers with activation before running one. The document is
 * built with the fixture's host, which outlives it. The comparison with ImageMagick needs its
 * convert and compare programs on the shell's path.
 */
#include "layerdoc/LayerCommands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layerdoc/LayerDocModel.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"
#include "support/ShownOnlyHost.h"
#include "support/TempDir.h"

namespace {

using orv::CLayerDocModel;

using orv::test::ShownOnlyHost;

std::unique_ptr<CTiledImage> Pattern(int width, int height, int bits) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(width, height, bits, RGB(255, 255, 255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = (x * 11 + y * 5) % 256;
            if (bits == 24)
                image->SetPixel(x, y, RGB(v, (v * 7) % 256, 255 - v));
            else if (bits == 8)
                image->SetPixelValue(x, y, v);
            else
                image->SetPixelValue(x, y, (x + 2 * y) % 3 == 0 ? 1 : 0);
        }
    }
    image->m_bModified = 0;
    return image;
}

// Returns the number of differing pixels, or -1 when compare could not do its work. The count
// arrives on standard error, which is why that stream is sent to the file.
long CompareAe(const std::filesystem::path& a, const std::filesystem::path& b,
               const std::filesystem::path& out) {
    const std::string command = "compare -define bmp:ignore-filesize=true -metric AE '" +
                                a.string() + "' '" + b.string() + "' null: 2>'" + out.string() +
                                "'";
    const int status = std::system(command.c_str());
    // Exit status 1 means that the images differ, which still comes with a count; higher values
    // are errors.
    if (status == -1 || WEXITSTATUS(status) > 1)
        return -1;
    std::ifstream in(out);
    // An empty or missing output file leaves the -1 in place. A double is read because large
    // counts can be printed as 1e+06.
    double value = -1;
    in >> value;
    return static_cast<long>(value);
}

class LayerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { orv::RegisterImageFileCodec(); }
    orv::test::TempDir dir;
    ShownOnlyHost host;
};

// ImageMagick's -rotate of the saved layer is the judge of every turn. The
// codec's BMP files carry the system's trailer after the pixels, which
// ImageMagick reads only when told to ignore the file size.
TEST_F(LayerCommandsTest, TurnsEqualImageMagicksRotation) {
    // ImageMagick's -rotate turns clockwise, so the counter-clockwise command is matched with 270
    // degrees.
    struct Turn {
        int (*run)(CLayerDocModel&);
        const char* degrees;
    };
    // Neither 37 nor 22 is a multiple of 8, so 1-bit rows end inside a byte both before and after
    // a quarter turn.
    for (int bits : {24, 8, 1}) {
        for (const Turn& turn : {Turn{orv::RotateActiveLayer90Clockwise, "90"},
                                 Turn{orv::RotateActiveLayer90CounterClockwise, "270"},
                                 Turn{orv::RotateActiveLayer180, "180"}}) {
            CLayerDocModel doc(host);
            doc.AddLayer(Pattern(37, 22, bits), true);
            const auto before = dir / "before.bmp";
            const auto expected = dir / "expected.bmp";
            const auto after = dir / "after.bmp";
            CImageFile().SaveImage(before, *doc.Layer(0), 3);
            // A failed conversion must stop the test here: the file names are reused in each pass,
            // and the comparison would otherwise read the result of an earlier one.
            ASSERT_EQ(std::system(("convert -define bmp:ignore-filesize=true '" + before.string() +
                                   "' -rotate " + turn.degrees + " '" + expected.string() +
                                   "' >/dev/null 2>&1")
                                      .c_str()),
                      0);
            ASSERT_EQ(turn.run(doc), 0);
            CTiledImage& rotated = *doc.Layer(0);
            EXPECT_EQ(rotated.m_bModified, 1);
            CImageFile().SaveImage(after, rotated, 3);
            EXPECT_EQ(CompareAe(expected, after, dir / "ae.txt"), 0)
                << bits << " bits, " << turn.degrees;
        }
    }
}

// Cancelling at step 3 has to give 27 from all four commands. The same pointer shows that the
// image was not exchanged, the width of 20 that it was not turned in place, and the count of 1
// that the smooth turn added no layer.
TEST_F(LayerCommandsTest, EscLeavesTheLayerUnchanged) {
    for (auto run : {orv::RotateActiveLayer90Clockwise, orv::RotateActiveLayer90CounterClockwise,
                     orv::RotateActiveLayer180, orv::RotateActiveLayer45Smoothly}) {
        CLayerDocModel doc(host);
        doc.AddLayer(Pattern(20, 10, 8), true);
        const CTiledImage* layer = doc.Layer(0);
        orv::CancelAtStepProgress esc(3);
        ScopedProgressFactory scoped(&esc);
        EXPECT_EQ(run(doc), 27);
        EXPECT_EQ(doc.LayerCount(), 1);
        EXPECT_EQ(doc.Layer(0), layer);
        EXPECT_EQ(layer->m_nWidth, 20);
    }
}

TEST_F(LayerCommandsTest, AOnePixelHalfTurnIsTheSameImage) {
    CLayerDocModel doc(host);
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(1, 1, 24, RGB(10, 20, 30));
    doc.AddLayer(std::move(image), true);
    ASSERT_EQ(orv::RotateActiveLayer180(doc), 0);
    COLORREF c = 0;
    doc.Layer(0)->GetPixel(0, 0, c);
    EXPECT_EQ(c, RGB(10, 20, 30));
}

// A quarter turn exchanges modes 1 and 2 and keeps 5; the half turn after it changes nothing, so a
// layer that began with 1 has 2 at both checks.
TEST_F(LayerCommandsTest, AQuarterTurnSwapsHorizontalAndVerticalRepeat) {
    for (int mode : {1, 2, 5}) {
        CLayerDocModel doc(host);
        auto image = Pattern(6, 4, 8);
        image->m_nEdgeMode = mode;
        doc.AddLayer(std::move(image), true);
        ASSERT_EQ(orv::RotateActiveLayer90Clockwise(doc), 0);
        EXPECT_EQ(doc.Layer(0)->m_nEdgeMode, mode == 1 ? 2 : mode == 2 ? 1 : mode);
        ASSERT_EQ(orv::RotateActiveLayer180(doc), 0);
        EXPECT_EQ(doc.Layer(0)->m_nEdgeMode, mode == 1 ? 2 : mode == 2 ? 1 : mode);
    }
}

// The eighth turn leaves its source as layer 0 and puts the result into a new, active layer 1. Its
// sides are (100 + 60) / 2 = 80.
TEST_F(LayerCommandsTest, ASmoothEighthTurnMakesASquareOfDiagonalNeighbours) {
    CLayerDocModel doc(host);
    doc.AddLayer(Pattern(100, 60, 8), true);
    const CTiledImage* source = doc.Layer(0);
    ASSERT_EQ(orv::RotateActiveLayer45Smoothly(doc), 0);
    ASSERT_EQ(doc.LayerCount(), 2);
    EXPECT_EQ(doc.GetActiveLayerIndex(), 1);
    const CTiledImage& turned = *doc.Layer(1);
    EXPECT_EQ(turned.m_nWidth, 80);
    EXPECT_EQ(turned.m_nHeight, 80);
    // Source pixel (2k, 2i) lands on (30 - i + k, i + k), where 30 is half the source height, and
    // its diagonal neighbour (2k + 1, 2i + 1) one row below. For i = 7 and k = 13, source (26, 14)
    // is found at (36, 20) and (27, 15) at (36, 21). The largest i and k reach the source's last
    // row and column.
    for (int i : {0, 7, 29}) {
        for (int k : {0, 13, 49}) {
            int a = 0, b = 0;
            turned.GetPixelValue(30 - i + k, i + k, a);
            source->GetPixelValue(2 * k, 2 * i, b);
            EXPECT_EQ(a, b);
            turned.GetPixelValue(30 - i + k, i + k + 1, a);
            source->GetPixelValue(2 * k + 1, 2 * i + 1, b);
            EXPECT_EQ(a, b);
        }
    }
    int corner = 0;
    turned.GetPixelValue(0, 79, corner);
    EXPECT_EQ(corner, 255);  // untouched: white
    doc.SetActiveLayer(0, false);
    doc.AddLayer(Pattern(10, 10, 24), true);
    EXPECT_EQ(orv::RotateActiveLayer45Smoothly(doc), -1);  // 8-bit layers only
}

// The last layer added, 2, is active. The toggle takes the new state to the layers in the list, so
// layer 1, which is not in it, stays off.
TEST_F(LayerCommandsTest, RepeatDisplayFollowsTheActiveLayerOnEveryShownLayer) {
    CLayerDocModel doc(host);
    doc.AddLayer(Pattern(4, 4, 8), true);
    doc.AddLayer(Pattern(4, 4, 8), true);
    doc.AddLayer(Pattern(4, 4, 8), true);
    orv::ToggleRepeatDisplay(doc, {2, 0});
    EXPECT_EQ(doc.Layer(2)->m_bEdgeEnable, 1);
    EXPECT_EQ(doc.Layer(0)->m_bEdgeEnable, 1);
    EXPECT_EQ(doc.Layer(1)->m_bEdgeEnable, 0);
    orv::ToggleRepeatDisplay(doc, {2, 0});
    EXPECT_EQ(doc.Layer(0)->m_bEdgeEnable, 0);
}

}  // namespace
