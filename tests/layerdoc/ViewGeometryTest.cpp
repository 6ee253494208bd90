/*
 * Checks the arithmetic that ties a scrolled, zoomed view to the pixels of a layer, in plain
 * integers and without a window. A ViewState holds the client size, the zoom and the image pixel
 * shown at the client's centre (hpos, vpos), and the scroll, mapping, rectangle and position
 * functions all work from that centre. A positive zoom enlarges, while -n shows one client pixel
 * for n image pixels. The Layer and View helpers build the two inputs. Functions that take two
 * image arguments use the first as the view's base and the last as the layer whose coordinates are
 * read or written.
 */
#include "layerdoc/ViewGeometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/tiles/TiledImage.h"

namespace {

using orv::ClientRect;
using orv::ImagePoint;
using orv::ViewState;

// Geometry only: the view reads sizes, resolution and repeat fields.
struct Layer {
    CTiledImage image;
    // The defaults describe a plain layer: no repeat, and 300 dpi, so two layers map one to one
    // unless a test gives another resolution.
    Layer(int width, int height, int dpi = 300, int repeat = 0, int mode = 1) {
        image.m_nWidth = width;
        image.m_nHeight = height;
        image.m_nDpi = dpi;
        image.m_bEdgeEnable = repeat;
        image.m_nEdgeMode = mode;
    }
};

ViewState View(int w, int h, int zoom, int hpos, int vpos) {
    ViewState v;
    v.clientWidth = w;
    v.clientHeight = h;
    v.zoom = zoom;
    v.hpos = hpos;
    v.vpos = vpos;
    return v;
}

// The scale has no 0 or -1: stepping out from 1 gives -2 and stepping in from -2 gives 1. At
// either end a further step stays at 64 or -64, and a value already past the limit, such as -100,
// is brought back to it.
TEST(ZoomTest, StepsDoubleBetweenTheLimits) {
    std::vector<int> out;
    for (int z = 1, i = 0; i < 8; ++i)
        out.push_back(z = orv::ZoomOut(z));
    EXPECT_EQ(out, (std::vector<int>{-2, -4, -8, -16, -32, -64, -64, -64}));
    std::vector<int> in;
    for (int z = 1, i = 0; i < 7; ++i)
        in.push_back(z = orv::ZoomIn(z));
    EXPECT_EQ(in, (std::vector<int>{2, 4, 8, 16, 32, 64, 64}));
    EXPECT_EQ(orv::ZoomIn(-2), 1);
    EXPECT_EQ(orv::ZoomIn(-8), -4);
    EXPECT_EQ(orv::ZoomOut(2), 1);
    EXPECT_EQ(orv::ZoomOut(-100), -64);
}

// Client point (400, 300) is the middle of an 800 x 600 view, so it must map back to hpos and
// vpos. At zoom -8 one client pixel spans 8 image pixels, hence a tolerance as large as the
// reduction.
TEST(ZoomTest, TheCentrePointStaysWhereItWas) {
    Layer a(5000, 4000);
    for (int zoom : {1, 2, 4, 64, -2, -8, -64}) {
        ViewState v = View(800, 600, zoom, 1234, 2345);
        ImagePoint p;
        orv::ClientToImage(v, &a.image, 400, 300, p, &a.image);
        EXPECT_NEAR(p.x, 1234, std::abs(zoom < 0 ? -zoom : 1)) << zoom;
        EXPECT_NEAR(p.y, 2345, std::abs(zoom < 0 ? -zoom : 1)) << zoom;
    }
}

TEST(ScrollModelTest, ASmallImageIsCentredAfterTheInitialUpdate) {
    Layer a(100, 100);
    const int h = orv::InitialScrollPosition(1, 400, 100);
    const int v = orv::InitialScrollPosition(1, 300, 100);
    // An image narrower than the view starts at its own middle, 100 / 2. Its left edge then lands
    // at 400 / 2 - 50 = 150 and its top at 300 / 2 - 50 = 100.
    EXPECT_EQ(h, 50);
    EXPECT_EQ(v, 50);
    ClientRect dst{}, src{};
    const int flags =
        orv::GetVisibleRects(View(400, 300, 1, h, v), a.image, {0, 0, 400, 300}, dst, src);
    // The four bits report image edges lying inside the rectangle. A small centred image shows all
    // four.
    EXPECT_EQ(flags, 1 | 2 | 4 | 8);
    EXPECT_EQ(dst.left, 150);
    EXPECT_EQ(dst.right, 250);
    EXPECT_EQ(dst.top, 100);
    EXPECT_EQ(dst.bottom, 200);
    EXPECT_EQ(src.left, 0);
    EXPECT_EQ(src.right, 100);
}

TEST(ScrollModelTest, AWideImageStartsAtItsLeftEdgeAndEndsAtItsLastColumn) {
    Layer a(2000, 100);
    // A scroll bar stops at maximum - page + 1, so the maximum has to include the page: 1999 + 800
    // - 1 = 2798 lets the bar reach the last column.
    const orv::ScrollRange r = orv::ComputeScrollRange(1, 800, 2000, 2000);
    EXPECT_EQ(r.minimum, 0);
    EXPECT_EQ(r.page, 800);
    EXPECT_EQ(r.maximum - r.page + 1, 1999);  // the last position the bar reaches
    // The position names the centre, so showing column 0 at the left edge needs half the view,
    // 400, and not 0.
    const int h = orv::InitialScrollPosition(1, 800, 2000);
    EXPECT_EQ(h, 400);
    ImagePoint p;
    orv::ClientToImage(View(800, 600, 1, h, 50), &a.image, 0, 0, p, &a.image);
    EXPECT_EQ(p.x, 0);
    // End goes from 400 to 1999, further than the view is wide, and is reported as a change of the
    // whole view.
    const orv::ScrollResult end =
        orv::Scroll(View(800, 600, 1, h, 50), a.image, true, orv::ScrollCode::End);
    EXPECT_EQ(end.hpos, 1999);
    EXPECT_TRUE(end.wholeView);
}

// The smaller of the two steps wins. A 3000 pixel image offers 750 against 600 from the view, a
// 2000 pixel one offers 500. For 3 pixels the quarter is 0, so the step is raised to 1 and paging
// still moves.
TEST(ScrollModelTest, PagesAreThreeQuartersOfTheViewOrAQuarterOfTheImage) {
    EXPECT_EQ(orv::ScrollPageStep(1, 800, 3000), 600);
    EXPECT_EQ(orv::ScrollPageStep(1, 800, 2000), 500);
    EXPECT_EQ(orv::ScrollPageStep(1, 800, 3), 1);
    EXPECT_EQ(orv::ScrollLineStep(-4), 4);
}

TEST(ScrollModelTest, ALineScrollShiftsTheContentByOneZoomedPixel) {
    Layer a(2000, 2000);
    const orv::ScrollResult r =
        orv::Scroll(View(800, 600, 4, 1000, 1000), a.image, true, orv::ScrollCode::LineForward);
    EXPECT_EQ(r.hpos, 1001);
    // Moving one image pixel forward slides the content back by its enlarged width, 4 client
    // pixels, hence the minus sign.
    EXPECT_EQ(r.shift, -4);
    EXPECT_FALSE(r.wholeView);
    const orv::ScrollResult back =
        orv::Scroll(View(800, 600, 1, 0, 0), a.image, true, orv::ScrollCode::LineBack);
    EXPECT_EQ(back.hpos, 0);  // clamped
    // The shift follows the position really reached, so a clamped scroll must not move the content
    // either.
    EXPECT_EQ(back.shift, 0);
}

// Repeat mode 2 with a shift of 1/2 offsets neighbouring copies by half the height, 150. Stepping
// from column 399 to 0 enters the next copy, so vpos goes from 200 to 50. Stepping back adds 150,
// and 350 wraps to 50 in a height of 300.
TEST(ScrollModelTest, AnEndlessShiftedLayerWrapsAndMovesTheOtherAxis) {
    Layer a(400, 300, 300, 1, 2);
    a.image.m_nShiftNum = 1;
    a.image.m_nShiftDen = 2;
    const orv::ScrollResult r =
        orv::Scroll(View(200, 200, 1, 399, 200), a.image, true, orv::ScrollCode::LineForward);
    EXPECT_EQ(r.hpos, 0);
    EXPECT_EQ(r.vpos, 50);  // up by 150
    const orv::ScrollResult back =
        orv::Scroll(View(200, 200, 1, 0, 200), a.image, true, orv::ScrollCode::LineBack);
    EXPECT_EQ(back.hpos, 399);
    EXPECT_EQ(back.vpos, 50);  // down by 150, wrapped into the height
}

TEST(ScrollModelTest, AShiftWithoutADenominatorMovesNothing) {
    Layer a(400, 300, 300, 1, 2);
    a.image.m_nShiftNum = 1;
    // A zero denominator must not be divided by. The wrap to column 0 still happens and the other
    // axis stays put.
    a.image.m_nShiftDen = 0;
    const orv::ScrollResult r =
        orv::Scroll(View(200, 200, 1, 399, 200), a.image, true, orv::ScrollCode::LineForward);
    EXPECT_EQ(r.hpos, 0);
    EXPECT_EQ(r.vpos, 200);
}

TEST(PointMappingTest, APointBelowTheViewIsOutside) {
    Layer a(5000, 5000);
    const ViewState v = View(1000, 400, 1, 500, 200);
    ImagePoint c;
    // Row 500 lies 300 below the centre row 200, so it falls at client y 200 + 300 = 500, past the
    // height of 400. The result is 0 but the point is written; a null base image gives -1 instead.
    EXPECT_EQ(orv::ImageToClient(v, &a.image, 500, 500, c, &a.image), 0);
    EXPECT_EQ(c.y, 500);
    EXPECT_EQ(orv::ImageToClient(v, &a.image, 500, 100, c, &a.image), 1);
    EXPECT_EQ(orv::ImageToClient(v, nullptr, 500, 100, c, &a.image), -1);
}

TEST(PointMappingTest, ALayerOfHalfTheResolutionMapsToHalfTheCoordinates) {
    Layer a(1000, 1000, 300);
    Layer half(500, 500, 150);
    const ViewState v = View(200, 200, 1, 500, 500);
    ImagePoint p;
    // The centre is pixel 500 of the 300 dpi base, which is 500 * 150 / 300 = 250 on the 150 dpi
    // layer. The call below takes the same path backwards.
    EXPECT_EQ(orv::ClientToImage(v, &a.image, 100, 100, p, &half.image), 1);
    EXPECT_EQ(p.x, 250);
    EXPECT_EQ(p.y, 250);
    ImagePoint c;
    orv::ImageToClient(v, &a.image, 250, 250, c, &half.image);
    EXPECT_EQ(c.x, 100);
    EXPECT_EQ(c.y, 100);
}

TEST(PointMappingTest, ClientAndImageRoundTripAtEveryZoom) {
    Layer a(3000, 3000);
    for (int zoom : {1, 3, 8, -2, -5}) {
        const ViewState v = View(640, 480, zoom, 1500, 1500);
        for (int x : {0, 1, 7, 319, 639}) {
            ImagePoint p, c;
            orv::ClientToImage(v, &a.image, x, 5, p, &a.image);
            orv::ImageToClient(v, &a.image, p.x, p.y, c, &a.image);
            // Client pixels sharing one enlarged image pixel map to its first.
            EXPECT_LE(c.x, x) << zoom;
            // Together the two bounds place x inside the enlarged pixel that starts at c.x. At
            // zoom 1 or below they leave a single value, so the round trip must be exact.
            EXPECT_GT(c.x + (zoom > 1 ? zoom : 1), x) << zoom;
        }
    }
}

TEST(PointMappingTest, OutsideTheImageIsZeroWithThePointStillWritten) {
    Layer a(100, 100);
    ImagePoint p;
    EXPECT_EQ(orv::ClientToImage(View(400, 300, 1, 50, 50), &a.image, 10, 10, p, &a.image), 0);
    // Client x 10 is 190 left of the centre at 200, and 50 - 190 = -140.
    EXPECT_EQ(p.x, -140);
}

TEST(PointMappingTest, AMirroredRepeatTellsWhichCopyAPointFallsIn) {
    Layer a(100, 50, 300, 1, 3);  // mode 3 doubles both axes
    // The mirrored pattern is 200 x 100, the same as the view, so client coordinates equal
    // positions in the pattern. Copies count downwards first: 1 and 2 on the left, 3 and 4 on the
    // right. The point itself is folded back into the 100 x 50 image.
    const ViewState v = View(200, 100, 1, 100, 50);
    struct Case {
        int x, y, copy;
    };
    for (const Case& c : {Case{10, 10, 1}, Case{10, 60, 2}, Case{150, 10, 3}, Case{150, 60, 4}}) {
        ImagePoint p;
        EXPECT_EQ(orv::ClientToRepeatImage(v, &a.image, c.x, c.y, p, &a.image), c.copy);
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 100);
        EXPECT_GE(p.y, 0);
        EXPECT_LT(p.y, 50);
    }
}

TEST(VisibleRectsTest, EdgesInsideTheRectangleSetTheirFlags) {
    Layer a(1000, 1000);
    ClientRect dst{}, src{};
    // Scrolled to the image's top-left: the image starts inside on both axes.
    EXPECT_EQ(orv::GetVisibleRects(View(400, 300, 1, 0, 0), a.image, {0, 0, 400, 300}, dst, src),
              1 | 4);
    // Position 0 puts the image's corner at the view's centre, (200, 150), so the left and top
    // edges show and give flags 1 and 4.
    EXPECT_EQ(dst.left, 200);
    EXPECT_EQ(dst.top, 150);
    // In the middle the image covers the whole rectangle.
    EXPECT_EQ(
        orv::GetVisibleRects(View(400, 300, 1, 500, 500), a.image, {0, 0, 400, 300}, dst, src), 0);
    // Half the view, 200 pixels, lies on either side of 500, giving 300 to 700.
    EXPECT_EQ(src.left, 300);
    EXPECT_EQ(src.right, 700);
    // Far past the image nothing is visible.
    EXPECT_EQ(
        orv::GetVisibleRects(View(400, 300, 1, 5000, 500), a.image, {0, 0, 400, 300}, dst, src),
        -1);
}

TEST(VisibleRectsTest, AZoomedInViewReadsWholePixels) {
    Layer a(1000, 1000);
    ClientRect dst{}, src{};
    EXPECT_EQ(
        orv::GetVisibleRects(View(400, 300, 4, 500, 500), a.image, {1, 1, 399, 299}, dst, src), 0);
    // The requested 1 to 399 is widened outwards to whole enlarged pixels, so 0 to 400 is drawn
    // from 400 / 4 = 100 source pixels.
    EXPECT_EQ(src.right - src.left, 100);
    EXPECT_EQ(dst.left, 0);
    EXPECT_EQ(dst.right, 400);
}

TEST(PositionTest, EdgesAndCornersFollowTheVisibleSpan) {
    Layer a(2000, 1000);
    ViewState v = View(800, 600, 1, 0, 0);
    // Half the view is 400 x 300, so the far corner sits at 2000 - 400 = 1600 and 1000 - 300 =
    // 700. An edge command moves one axis and leaves the other alone.
    orv::ApplyPosition(v, &a.image, orv::PositionCommand::BottomRight);
    EXPECT_EQ(v.hpos, 1600);
    EXPECT_EQ(v.vpos, 700);
    orv::ApplyPosition(v, &a.image, orv::PositionCommand::LeftEdge);
    EXPECT_EQ(v.hpos, 400);
    EXPECT_EQ(v.vpos, 700);
    orv::ApplyPosition(v, &a.image, orv::PositionCommand::Centre);
    EXPECT_EQ(v.hpos, 1000);
    EXPECT_EQ(v.vpos, 500);
    Layer small(100, 100);
    orv::ApplyPosition(v, &small.image, orv::PositionCommand::RightEdge);
    // For a 100 pixel image 100 - 400 would be negative, so the position stops at 0.
    EXPECT_EQ(v.hpos, 0);
    ViewState none = View(800, 600, 1, 7, 7);
    orv::ApplyPosition(none, nullptr, orv::PositionCommand::Centre);
    EXPECT_EQ(none.hpos, 7);
    // The top left needs only half the view size, so it works without an image. Centre depends on
    // the image size and leaves the position alone.
    orv::ApplyPosition(none, nullptr, orv::PositionCommand::TopLeft);
    EXPECT_EQ(none.hpos, 400);
    EXPECT_EQ(none.vpos, 300);
}

}  // namespace
