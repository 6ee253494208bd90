/*
 * Checks how a stack of layers is composed into a device-independent bitmap for a client area, or
 * into another image. View describes the window, its zoom and the image point at its centre; Stack
 * owns the layers and lends them to the composer. ComposeVisibleLayers fills a ComposedPicture
 * with bits, position and grey margins, and the tests compare these with the source layers or with
 * a picture built by hand through StretchToDC. ComposeIntoImage is tried with rectangles and
 * depths that it must refuse.
 */
#include "layerdoc/LayerComposer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"

namespace {

using orv::ClientRect;
using orv::ComposedPicture;
using orv::LayerStackView;
using orv::ViewState;

// A layer with a pattern that shows scaling and position errors.
std::unique_ptr<CTiledImage> Pattern(int width, int height, int bits, int seed, int dpi = 300) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(width, height, bits, RGB(255, 255, 255));
    image->m_nDpi = dpi;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The seed shifts the pattern so that two layers of one stack differ at the same
            // place. The remainder keeps values in 0 to 250, so they are valid both as palette
            // indices and as colour channels.
            const int v = (x * 7 + y * 13 + seed * 31) % 251;
            if (bits == 24)
                image->SetPixel(x, y, RGB(v, 255 - v, (v * 3) % 256));
            else
                image->SetPixelValue(x, y, v);
        }
    }
    return image;
}

// hpos and vpos name the image point that is shown at the centre of the client area, in image
// pixels and not in zoomed ones.
ViewState View(int w, int h, int zoom, int hpos, int vpos) {
    ViewState v;
    v.clientWidth = w;
    v.clientHeight = h;
    v.zoom = zoom;
    v.hpos = hpos;
    v.vpos = vpos;
    return v;
}

// Owns the layers and hands out plain pointers to them, so a view made from it may be used only
// while the Stack lives.
struct Stack {
    std::vector<std::unique_ptr<CTiledImage>> owned;
    std::vector<CTiledImage*> layers;
    LayerStackView View(int active, int blend, std::vector<int> shown) {
        // The pointers are collected anew on every call, which takes in layers that were pushed
        // since the last one.
        layers.clear();
        for (auto& l : owned)
            layers.push_back(l.get());
        LayerStackView s;
        s.layers = layers;
        s.activeLayer = active;
        s.blendMode = blend;
        s.shownLayers = std::move(shown);
        return s;
    }
};

// The picture's pixel at (x, y) counted from its top row, as 0x00RRGGBB.
std::uint32_t PixelAt(const ComposedPicture& p, int x, int y) {
    // Rows are stored bottom-up: in a picture 30 rows high, y = 0 is stored row 29. The bytes of a
    // pixel are blue, green, red. This works for 24-bit pictures only, so the 8-bit test indexes
    // the bits itself.
    const std::int64_t row = orv::DibRowBytes(p.info.bmiHeader.biWidth, 24);
    const std::uint8_t* s = p.bits.data() + (p.info.bmiHeader.biHeight - 1 - y) * row +
                            static_cast<std::int64_t>(x) * 3;
    return (static_cast<std::uint32_t>(s[2]) << 16) | (s[1] << 8) | s[0];
}

TEST(LayerComposerTest, ASmallImageIsCentredWithGreyMarginsAround) {
    Stack st;
    st.owned.push_back(Pattern(100, 100, 24, 1));
    ComposedPicture picture;
    ASSERT_EQ(orv::ComposeVisibleLayers(View(400, 300, 1, 50, 50), st.View(0, 0, {0}),
                                        {0, 0, 400, 300}, picture),
              0);
    // The client centre is (200, 150) and shows image point (50, 50), so the image begins at 200 -
    // 50 = 150 and 150 - 50 = 100.
    EXPECT_EQ(picture.destination.left, 150);
    EXPECT_EQ(picture.destination.top, 100);
    EXPECT_EQ(picture.info.bmiHeader.biWidth, 100);
    EXPECT_EQ(picture.info.bmiHeader.biHeight, 100);
    ASSERT_EQ(picture.margins.size(), 4u);
    // The four margins together must have the area the image leaves free: 120000 - 10000 = 110000
    // pixels.
    long covered = 0;
    for (const ClientRect& m : picture.margins)
        covered += static_cast<long>(m.right - m.left) * (m.bottom - m.top);
    EXPECT_EQ(covered, 400 * 300 - 100 * 100);
}

// Position 5000 moves the 100-pixel image far out to the left of the window. An empty shown list
// gives the same -1 although the image would be in view.
TEST(LayerComposerTest, NothingVisibleMeansOneGreyMarginAndNoPicture) {
    Stack st;
    st.owned.push_back(Pattern(100, 100, 24, 1));
    ComposedPicture picture;
    EXPECT_EQ(orv::ComposeVisibleLayers(View(400, 300, 1, 5000, 50), st.View(0, 0, {0}),
                                        {0, 0, 400, 300}, picture),
              -1);
    ASSERT_EQ(picture.margins.size(), 1u);
    EXPECT_EQ(orv::ComposeVisibleLayers(View(400, 300, 1, 50, 50), st.View(0, 0, {}),
                                        {0, 0, 400, 300}, picture),
              -1);
}

TEST(LayerComposerTest, ASingleEightBitLayerKeepsItsPaletteAndIgnoresOpacity) {
    Stack st;
    st.owned.push_back(Pattern(64, 32, 8, 2));
    st.owned[0]->m_nOpacity = 30;
    // RGBQUAD holds blue, green, red in this order, so the red read back below is 3.
    st.owned[0]->m_pPalette[5] = RGBQUAD{1, 2, 3, 0};
    ComposedPicture picture;
    ASSERT_EQ(orv::ComposeVisibleLayers(View(64, 32, 1, 32, 16), st.View(0, 0, {0}), {0, 0, 64, 32},
                                        picture),
              0);
    EXPECT_EQ(picture.info.bmiHeader.biBitCount, 8);
    EXPECT_EQ(picture.singleLayer, st.owned[0].get());
    EXPECT_EQ(picture.info.bmiColors[5].rgbRed, 3);
    const std::int64_t row = orv::DibRowBytes(64, 8);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            int value = 0;
            st.owned[0]->GetPixelValue(x, y, value);
            // The bits hold the layer's palette indices unchanged, which also shows that the
            // opacity of 30 had no effect. Stored row 31 - y is the image's row y.
            ASSERT_EQ(picture.bits[static_cast<std::size_t>((31 - y) * row + x)], value)
                << x << "," << y;
        }
    }
}

// The document's blend mode decides the stretch modes: the top layer with
// the first mode, the ones below with the other.
TEST(LayerComposerTest, SeveralLayersBlendTopDownInTheDocumentsModes) {
    for (int blend : {0, 1, 2}) {
        Stack st;
        st.owned.push_back(Pattern(40, 30, 24, 3));
        st.owned.push_back(Pattern(40, 30, 24, 4));
        st.owned[0]->m_nOpacity = 60;
        st.owned[1]->m_nOpacity = 45;
        ComposedPicture picture;
        ASSERT_EQ(orv::ComposeVisibleLayers(View(40, 30, 1, 20, 15), st.View(0, blend, {0, 1}),
                                            {0, 0, 40, 30}, picture),
                  0);
        EXPECT_EQ(picture.info.bmiHeader.biBitCount, 24);
        EXPECT_EQ(picture.singleLayer, nullptr);

        BITMAPINFOHEADER h{};
        h.biWidth = 40;
        h.biHeight = 30;
        h.biBitCount = 24;
        // The expected picture starts from zeroed bits. Layer 1, the upper one, is stretched first
        // with modes.first, then layer 0 with modes.others, although the shown list names 0 before
        // 1. The order matters, as the second call blends into what the first one left.
        std::vector<BYTE> expected(static_cast<std::size_t>(orv::DibRowBytes(40, 24) * 30), 0);
        const orv::BlendPair modes = orv::BlendModesFor(blend);
        ASSERT_EQ(
            StretchToDC(*st.owned[1], h, expected, 0, 0, 40, 30, 0, 0, 40, 30, 0, modes.first), 0);
        ASSERT_EQ(
            StretchToDC(*st.owned[0], h, expected, 0, 0, 40, 30, 0, 0, 40, 30, 0, modes.others), 0);
        EXPECT_EQ(picture.bits, expected) << "blend " << blend;
    }
}

// Both views show the same 10 x 10 image pixels around (100, 100): 10 client pixels at zoom 1, 40
// at zoom 4. Each pixel of the small picture must therefore fill a 4 x 4 block of the large one;
// (39, 39) equals (9, 9).
TEST(LayerComposerTest, SeveralLayersZoomedInAreComposedOnceAndReplicated) {
    Stack st;
    st.owned.push_back(Pattern(200, 200, 24, 5));
    st.owned.push_back(Pattern(200, 200, 24, 6));
    st.owned[1]->m_nOpacity = 50;
    ComposedPicture one, four;
    ASSERT_EQ(orv::ComposeVisibleLayers(View(10, 10, 1, 100, 100), st.View(0, 0, {0, 1}),
                                        {0, 0, 10, 10}, one),
              0);
    ASSERT_EQ(orv::ComposeVisibleLayers(View(40, 40, 4, 100, 100), st.View(0, 0, {0, 1}),
                                        {0, 0, 40, 40}, four),
              0);
    ASSERT_EQ(four.info.bmiHeader.biWidth, 40);
    ASSERT_EQ(four.info.bmiHeader.biHeight, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(PixelAt(four, x, y), PixelAt(one, x / 4, y / 4)) << x << "," << y;
    }
}

// Layer 0 with 300 dpi is active but not shown, and the view's positions count in its pixels. The
// shown layer has 50 pixels at 150 dpi, so each of its pixels covers 2 x 2: picture pixel (5, 7)
// comes from (2, 3).
TEST(LayerComposerTest, ALayerOfHalfTheResolutionCoversTheSameArea) {
    Stack st;
    st.owned.push_back(Pattern(100, 100, 24, 7, 300));
    st.owned.push_back(Pattern(50, 50, 24, 8, 150));
    ComposedPicture picture;
    ASSERT_EQ(orv::ComposeVisibleLayers(View(100, 100, 1, 50, 50), st.View(0, 0, {1}),
                                        {0, 0, 100, 100}, picture),
              0);
    ASSERT_EQ(picture.info.bmiHeader.biWidth, 100);
    for (int y = 0; y < 100; y += 7) {
        for (int x = 0; x < 100; x += 5) {
            COLORREF c = 0;
            st.owned[1]->GetPixel(x / 2, y / 2, c);
            // A COLORREF has red in its lowest byte; the channels are put into the order that
            // PixelAt returns.
            const std::uint32_t rgb = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
            ASSERT_EQ(PixelAt(picture, x, y), rgb) << x << "," << y;
        }
    }
}

TEST(LayerComposerTest, ComposingIntoAnImageRefusesWhatCannotFit) {
    Stack st;
    st.owned.push_back(Pattern(50, 50, 8, 9));
    st.owned.push_back(Pattern(50, 50, 8, 10));
    CTiledImage grey;
    grey.CreateFilled(50, 50, 8, RGB(255, 255, 255));
    CTiledImage rgb;
    rgb.CreateFilled(50, 50, 24, RGB(255, 255, 255));
    const ClientRect all{0, 0, 50, 50};
    EXPECT_EQ(orv::ComposeIntoImage(st.View(0, 0, {0, 1}), all, all, grey), -1);  // 2 on 8 bits
    // The second rectangle is one pixel wider than the 50-pixel image. The calls after it try an
    // empty first rectangle and an empty shown list.
    EXPECT_EQ(orv::ComposeIntoImage(st.View(0, 0, {0, 1}), all, {0, 0, 51, 50}, rgb), -1);
    EXPECT_EQ(orv::ComposeIntoImage(st.View(0, 0, {0, 1}), {0, 0, 0, 0}, all, rgb), -1);
    EXPECT_EQ(orv::ComposeIntoImage(st.View(0, 0, {}), all, all, rgb), -1);
    EXPECT_EQ(orv::ComposeIntoImage(st.View(0, 0, {0, 1}), all, all, rgb), 0);
    // A single 8-bit layer does fit an 8-bit image, and its palette index arrives unchanged.
    ASSERT_EQ(orv::ComposeIntoImage(st.View(0, 0, {0}), all, all, grey), 0);
    int a = 0, b = 0;
    grey.GetPixelValue(17, 23, a);
    st.owned[0]->GetPixelValue(17, 23, b);
    EXPECT_EQ(a, b);
}

}  // namespace
