/*
 * Paints shapes, spans and curves through the toolkit and checks the pixels that come back. The
 * fixture fills an 8-bit 200 x 120 layer with 255; a test paints a small value, collects the
 * coordinates that hold it as a set, and compares the set with a table, an area or the result of a
 * second algorithm. Clearing between shapes resets pixels but not the toolkit, protection or
 * region settings, so the order of steps inside a test matters. Clipped lines need no image and go
 * to a fake context that records their endpoints.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "CoreTestSupport.h"
#include "RasterOpsTestSupport.h"
#include "core/draw/CurveResult.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"

namespace {

using orv::test::FakeTool;
using orv::test::ToolkitFixture;
using Pixels = std::set<std::pair<int, int>>;

// The images' memory outlives the document that holds them.
struct PainterMemory {
    // This works because PainterTest lists PainterMemory before ToolkitFixture: base classes are
    // destroyed in reverse order, so the manager goes last. Swapping the two bases would break
    // that.
    orv::test::TestMemory memory{std::uint64_t{1} << 30, 16};
};

// An active document whose first layer is the target image, white (255).
class PainterTest : public ::testing::Test, protected PainterMemory, protected ToolkitFixture {
protected:
    PainterTest() {
        orv::EnsureCurvePointPool(orv::CurvePointPoolBytes(640, 480));
        CTiledImage& layer = doc.AddLayer(200, 120, 8);
        for (int y = 0; y < 120; ++y)
            layer.FillRowSegment(255, y, 0, 200);
        doc.active = 0;
        // A borrowed pointer to the layer added above; the tests must not delete it.
        image = &layer;
    }

    // Scans the whole image and keeps the coordinates whose byte equals value. The row buffer has
    // one byte per pixel, so this suits 8-bit images. A set makes the comparison independent of
    // paint order, and a pixel painted twice counts once.
    Pixels Painted(int value = 1) const {
        Pixels px;
        std::vector<BYTE> row(static_cast<std::size_t>(image->m_nWidth));
        for (int y = 0; y < image->m_nHeight; ++y) {
            image->GetRow(row.data(), y);
            for (int x = 0; x < image->m_nWidth; ++x) {
                if (row[x] == value)
                    px.insert({x, y});
            }
        }
        return px;
    }

    // Resets pixel values only. A protection list, region or callback switch set earlier in the
    // test stays in force for the next shape.
    void Clear() {
        for (int y = 0; y < image->m_nHeight; ++y)
            image->FillRowSegment(255, y, 0, image->m_nWidth);
    }

    CTiledImage* image = nullptr;
};

// Each row of a stamp as (first x relative to the stamp's left, length).
std::vector<std::pair<int, int>> RowsOf(const Pixels& px, int left, int top) {
    // The index is y - top, so top must not lie below the first painted row, or the cast to size_t
    // gives a huge index. 1000 is a start value larger than any x used here, and a row without
    // pixels keeps {1000, 0}. The length is a pixel count, so a hole shows up as a shorter row.
    std::vector<std::pair<int, int>> rows;
    for (const auto& [x, y] : px) {
        const std::size_t r = static_cast<std::size_t>(y - top);
        if (rows.size() <= r)
            rows.resize(r + 1, {1000, 0});
        rows[r].first = std::min(rows[r].first, x - left);
        rows[r].second += 1;
    }
    return rows;
}

TEST_F(PainterTest, RoundBrushShapesFollowTheTable) {
    // The entry for a size is table[size - 2], its rows listed from the top. Size 4 reads 2 + 4 +
    // 4 + 2 = 12 pixels, with the first and last rows inset by one. Size 3 is not symmetric: its
    // top row has one pixel and its bottom row three.
    const std::vector<std::vector<std::pair<int, int>>> table = {
        {{0, 2}, {0, 2}},
        {{1, 1}, {0, 3}, {0, 3}},
        {{1, 2}, {0, 4}, {0, 4}, {1, 2}},
        {{1, 3}, {0, 5}, {0, 5}, {0, 5}, {1, 3}},
        {{2, 2}, {1, 4}, {0, 6}, {0, 6}, {1, 4}, {2, 2}},
        {{2, 3}, {1, 5}, {0, 7}, {0, 7}, {0, 7}, {1, 5}, {2, 3}},
        {{2, 4}, {1, 6}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {1, 6}, {2, 4}},
        {{2, 5}, {1, 7}, {0, 9}, {0, 9}, {0, 9}, {0, 9}, {0, 9}, {1, 7}, {2, 5}},
        {{3, 4}, {1, 8}, {1, 8}, {0, 10}, {0, 10}, {0, 10}, {0, 10}, {1, 8}, {1, 8}, {3, 4}},
    };
    for (int size = 2; size <= 10; ++size) {
        Clear();
        // The stamp's top left corner is 50 - size / 2 in integer division, so size 5 covers 48 to
        // 52 and size 4 covers 48 to 51.
        toolkit.StampBrushAt(image, 1, 50, 50, size);
        EXPECT_EQ(RowsOf(Painted(), 50 - size / 2, 50 - size / 2), table[size - 2]) << size;
    }
    Clear();
    toolkit.StampBrushAt(image, 1, 50, 50, 1);
    EXPECT_EQ(Painted(), (Pixels{{50, 50}}));
    // Larger round brushes are symmetric discs; beyond the row cache they
    // are filled ellipses.
    for (const int size : {11, 40, 120, 121}) {
        // A centre at y = 60 lets a disc of size 120 just fit the layer's 120 rows; moving it
        // would clip the disc and spoil the area check.
        Clear();
        toolkit.StampBrushAt(image, 1, 100, 60, size);
        const double area = M_PI * size * size / 4;
        EXPECT_NEAR(static_cast<double>(Painted().size()), area, area * 0.06) << size;
    }
    Clear();
    toolkit.m_pTargetImage = image;
    toolkit.m_nPaintValue = 1;
    // This overload takes the image and the value from the two members set above. A disc of 126
    // rows overruns the layer, and the 6 percent allowance, about 748 pixels, absorbs the clipped
    // caps.
    EXPECT_EQ(toolkit.StampBrush(100, 60, 126), 0);  // past the 125-row cache
    EXPECT_NEAR(static_cast<double>(Painted().size()), M_PI * 63 * 63, M_PI * 63 * 63 * 0.06);
    Clear();
    // A square brush of size 3 fills 9 pixels where the round one in the table fills 7, so the
    // count tells the two apart.
    toolkit.SetSquareBrush(1);
    toolkit.StampBrushAt(image, 1, 50, 50, 3);
    EXPECT_EQ(Painted().size(), 9u);
    toolkit.SetSquareBrush(0);
}

TEST_F(PainterTest, EllipsesAndCircles) {
    toolkit.FillEllipse(image, 1, 10, 10, 13, 13);
    EXPECT_EQ(Painted().size(), 9u);  // a 3 x 3 box is filled whole
    Clear();
    // The sorted box is 20 to 120 by 30 to 90, which gives semi-axes of 50 and 30 and an area of
    // about 4712.
    toolkit.FillEllipse(image, 1, 120, 90, 20, 30);  // corners in any order
    const Pixels e = Painted();
    EXPECT_NEAR(static_cast<double>(e.size()), M_PI * 50 * 30, M_PI * 50 * 30 * 0.02);
    for (const auto& [x, y] : e) {
        // The box is half open: x runs from 20 to 119, and 139 - x maps that range onto itself.
        ASSERT_TRUE(x >= 20 && x < 120 && y >= 30 && y < 90) << x << "," << y;
        ASSERT_TRUE(e.count({139 - x, y})) << "mirror of " << x;  // symmetric about 69.5
    }
    Clear();
    // Both x corners are 10, so the box has no width and nothing may be painted.
    toolkit.FillEllipse(image, 1, 10, 10, 10, 40);
    EXPECT_TRUE(Painted().empty());

    Clear();
    // The expected 80 is the sum of the size 10 rows in the brush table: 4 + 8 + 8 + 4 * 10 + 8 +
    // 8 + 4.
    toolkit.FillCircle(image, 1, 60, 60, 5, 1.0);  // a brush of size 10
    EXPECT_EQ(Painted().size(), 80u);
    for (const double aspect : {1.0, 2.0}) {
        Clear();
        toolkit.FillCircle(image, 1, 100, 60, 25, aspect);
        const Pixels c = Painted();
        const double area = M_PI * 25 * 25 * aspect;
        EXPECT_NEAR(static_cast<double>(c.size()), area, area * 0.05) << aspect;
        for (const auto& [x, y] : c) {
            // The aspect stretches x alone, so dividing by it brings the ellipse back to a circle
            // of radius 25. The limit of 26.5 leaves 1.5 pixels for rounding.
            const double dx = (x - 100) / aspect;
            ASSERT_LE(std::hypot(dx, y - 60), 26.5) << x << "," << y;
        }
    }
    Clear();
    // Cleared after the repaint, so the 1 found below must come from the outline call.
    image->m_bModified = 0;
    toolkit.DrawCircleOutline(image, 1, 100, 60, 30, 1.0, 1);
    EXPECT_EQ(image->m_bModified, 1);
    const Pixels ring = Painted();
    // An 8-connected ring of radius 30 has about 8 * 30 / sqrt(2) = 170 pixels, so the limit of
    // 150 rejects large gaps. The distance test then rejects pixels more than 1.5 off the radius.
    EXPECT_GT(ring.size(), 150u);
    for (const auto& [x, y] : ring) {
        const double r = std::hypot(x - 100, y - 60);
        ASSERT_TRUE(r > 28.5 && r < 31.5) << x << "," << y;
    }
}

TEST_F(PainterTest, RectanglesExcludeTheLargerCorner) {
    // The arguments are two corners in either order, not a corner and a size. They cover x 5 to 14
    // and y 2 to 11, which is 10 x 10 pixels.
    toolkit.FillRect(image, 1, 15, 12, 5, 2);
    const Pixels r = Painted();
    EXPECT_EQ(r.size(), 100u);
    EXPECT_TRUE(r.count({5, 2}));
    EXPECT_FALSE(r.count({15, 12}));
    Clear();
    toolkit.FillRect(image, 1, 7, 2, 7, 30);
    EXPECT_TRUE(Painted().empty());
    toolkit.FillRect(image, 1, -50, -50, 500, 500);  // clipped
    EXPECT_EQ(Painted().size(), 200u * 120u);
}

TEST_F(PainterTest, ColourProtectionModes) {
    struct Case {
        int mode;
        std::vector<BYTE> list;
        std::set<int> painted;  // of the old values 0..3
    };
    // Mode 1 paints over listed values only, and mode 2 paints over everything except listed
    // values. An empty list restricts nothing in either mode, as the third and fifth cases show.
    const std::vector<Case> cases = {
        {0, {}, {0, 1, 2, 3}}, {1, {1, 3}, {1, 3}},   {1, {}, {0, 1, 2, 3}},
        {2, {2}, {0, 1, 3}},   {2, {}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        // The diagonal pattern puts each of the four old values under both painting paths.
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x)
                image->SetPixelRaw((x + y) % 4, x, y);
        }
        image->m_nProtectMode = c.mode;
        // Both arrays get the values but just the active mode's counter is set. Code that
        // consulted the other counter would see an empty list and paint everything, which the
        // comparison catches.
        image->m_nPaintOverCount = c.mode == 1 ? static_cast<int>(c.list.size()) : 0;
        image->m_nProtectCount = c.mode == 2 ? static_cast<int>(c.list.size()) : 0;
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            image->m_aPaintOverList[i] = c.list[i];
            image->m_aProtectList[i] = c.list[i];
        }
        toolkit.FillRect(image, 9, 0, 0, 4, 2);  // direct row path
        toolkit.WriteSpanTo(image, 9, 4, 2, 4);  // span path
        toolkit.WriteSpanTo(image, 9, 0, 3, 8);
        // The rectangle covered x 0 to 3 of rows 0 and 1, and the spans covered x 4 to 7 of row 2
        // and the whole of row 3. The remaining pixels were not painted and are skipped. The value
        // 9 is not among the old ones, so it marks a painted pixel.
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (y < 2 && x >= 4)
                    continue;
                if (y == 2 && x < 4)
                    continue;
                int v = 0;
                image->GetPixelRaw(v, x, y);
                const bool expect = c.painted.count((x + y) % 4) != 0;
                EXPECT_EQ(v == 9, expect) << c.mode << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(PainterTest, RegionMaskProtectsAndWeighs) {
    // Region placed at (50, 20)-(70, 30): its left half protects (255), its right half is open.
    doc.region = std::make_unique<CTiledImage>();
    doc.region->Create(20, 10, 8, 4);
    for (int y = 0; y < 10; ++y) {
        doc.region->FillRowSegment(255, y, 0, 10);
        doc.region->FillRowSegment(0, y, 10, 10);
    }
    doc.regionRect = RECT{50, 20, 70, 30};
    app.m_bRegionValid = 1;
    // The span crosses the whole row, yet x 60 to 69 alone may change: 50 to 59 lie under mask
    // value 255, and pixels outside regionRect are protected too.
    toolkit.WriteSpanTo(image, 1, 0, 25, 200);
    toolkit.WriteSpanTo(image, 1, 0, 10, 200);  // above the region: nothing
    Pixels expected;
    for (int x = 60; x < 70; ++x)
        expected.insert({x, 25});
    EXPECT_EQ(Painted(), expected);
    // With the switch off the region is ignored.
    Clear();
    app.m_bRegionValid = 0;
    // Row 10 lies above the region, so painting all 200 pixels shows that the rectangle is ignored
    // along with the mask.
    toolkit.FillRect(image, 1, 0, 10, 200, 11);
    EXPECT_EQ(Painted().size(), 200u);
    // A colour-range image blends by the mask's weight.
    Clear();
    app.m_bRegionValid = 1;
    // Mask coordinates are relative to regionRect: row 0, column 10 of the mask is pixel (60, 20)
    // of the image.
    doc.region->FillRowSegment(128, 0, 10, 10);
    image->m_colorRanges.m_nRangeKind = 2;
    toolkit.WriteSpanTo(image, 55, 60, 20, 1);
    int v = 0;
    image->GetPixelRaw(v, 60, 20);
    const double w = (255 - 128) / 255.0;
    // The weight is 127 / 255, about 0.498. The old 255 contributes 128 and the new 55 contributes
    // 27.39, and the sum is truncated to 155.
    EXPECT_EQ(v, static_cast<int>((1 - w) * 255 + w * 55));
    // Without an active document nothing is painted.
    app.g_pActiveView = nullptr;
    Clear();
    toolkit.WriteSpanTo(image, 1, 0, 0, 10);
    EXPECT_TRUE(Painted().empty());
}

TEST_F(PainterTest, MaskedSegmentsCopyTheirSourceUnderProtectionAndRegion) {
    std::vector<BYTE> source(12);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<BYTE>(10 + i);
    const auto row = [&](int y, int from, int n) {
        std::vector<int> v;
        for (int x = from; x < from + n; ++x) {
            int p = 0;
            image->GetPixelRaw(p, x, y);
            v.push_back(p);
        }
        return v;
    };
    // Cut at the left edge: the source stays aligned with x.
    toolkit.WriteMaskedSegment(image, -3, 0, 10, source.data());
    // The segment covers x -3 to 6. Its first three source bytes fall off the left edge, so x = 0
    // gets source[3], which is 13, and x = 7 keeps 255.
    EXPECT_EQ(row(0, 0, 8), (std::vector<int>{13, 14, 15, 16, 17, 18, 19, 255}));

    // Protection: only pixels holding a listed value are written.
    image->SetPixelRaw(5, 2, 1);
    image->m_nProtectMode = 1;
    image->m_nPaintOverCount = 1;
    image->m_aPaintOverList[0] = 255;
    toolkit.WriteMaskedSegment(image, 0, 1, 4, source.data());
    // Pixel 2 holds 5, which is not listed, so it stays and its source byte 12 is dropped. The
    // source index still advances, and x = 3 gets 13.
    EXPECT_EQ(row(1, 0, 5), (std::vector<int>{10, 11, 5, 13, 255}));
    // Protection is switched off so that the next part tests the region alone.
    image->m_nProtectMode = 0;

    // Region: written only where the region is 0; partial weights and
    // anything beyond the region image protect.
    doc.region = std::make_unique<CTiledImage>();
    doc.region->Create(20, 10, 8, 4);
    for (int y = 0; y < 10; ++y) {
        doc.region->FillRowSegment(255, y, 0, 10);
        doc.region->FillRowSegment(0, y, 10, 10);
    }
    doc.region->SetPixelRaw(128, 12, 5);
    doc.regionRect = RECT{50, 20, 70, 30};
    app.m_bRegionValid = 1;
    toolkit.WriteMaskedSegment(image, 55, 25, 12, source.data());
    // Pixels 55 to 59 are under 255. Pixel 62 is mask column 12 with weight 128, and here a
    // partial weight blocks the write instead of blending. The bytes after it stay aligned, so
    // pixel 63 gets source[8], which is 18.
    EXPECT_EQ(row(25, 55, 12),
              (std::vector<int>{255, 255, 255, 255, 255, 15, 16, 255, 18, 19, 20, 21}));
    toolkit.WriteMaskedSegment(image, 55, 5, 12, source.data());
    EXPECT_EQ(row(5, 55, 12), std::vector<int>(12, 255));
}

TEST_F(PainterTest, InterpolatedCurvePassesThroughItsPoints) {
    std::vector<POINT> pts{{0, 0}, {400, 900}, {1275, 1300}, {2000, 2400}, {2550, 2550}};
    std::vector<POINT> out(20000);
    // With no output buffer the call returns a point count that is at least the number really
    // written, so a caller can use it to size the buffer.
    const int need = toolkit.InterpolateCurve(5, pts.data(), 0, nullptr);
    const int n = toolkit.InterpolateCurve(5, pts.data(), 20000, out.data());
    ASSERT_GT(n, 0);
    EXPECT_GE(need, n);
    for (int i = 1; i < n; ++i) {
        // Consecutive points may differ by at most one in each axis, so the curve has no gaps when
        // drawn point by point.
        ASSERT_LE(std::abs(out[i].x - out[i - 1].x), 1) << i;
        ASSERT_LE(std::abs(out[i].y - out[i - 1].y), 1) << i;
    }
    for (const POINT& p : pts) {
        bool found = false;
        for (int i = 0; i < n && !found; ++i)
            found = out[i].x == p.x && out[i].y == p.y;
        EXPECT_TRUE(found) << p.x << "," << p.y;
    }
    std::vector<POINT> few(10, POINT{-1, -1});
    EXPECT_EQ(toolkit.InterpolateCurve(5, pts.data(), 10, few.data()), -1);
    EXPECT_EQ(few[9].x, out[9].x);  // the first maxOut points are still copied

    // Repeated neighbours are removed before interpolating. Two points, 0 and 10, remain and give
    // the 11 positions from 0 to 10. The caller's array is rewritten, so pass a copy if the
    // original is still needed.
    std::vector<POINT> dup{{0, 0}, {0, 0}, {10, 0}};
    const int m = toolkit.InterpolateCurve(3, dup.data(), 100, out.data());
    EXPECT_EQ(m, 11);
    EXPECT_EQ(dup[1].x, 10);  // compacted in place
    // Two equal points collapse to one, which is too few for a curve: the result is -1, although
    // that point is still stored.
    std::vector<POINT> same{{4, 5}, {4, 5}};
    POINT one{};
    EXPECT_EQ(toolkit.InterpolateCurve(2, same.data(), 1, &one), -1);
    EXPECT_EQ(one.x, 4);
    EXPECT_EQ(toolkit.InterpolateCurve(0, same.data(), 1, &one), -1);
}

TEST_F(PainterTest, RunChainFillMatchesOutlineSpans) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<POINT> vertices;
        const int k = 4 + static_cast<int>(rng() % 7);
        for (int i = 0; i < k; ++i) {
            // The random part is below 0.3 of a step, so the angles keep increasing and the
            // outline goes once round (45, 58). Radii run from 15 to 49, which can push x down to
            // -4 before it is clamped to 0.
            const double a = 2 * M_PI * (i + 0.3 * (rng() % 100) / 100.0) / k;
            const double r = 15 + static_cast<double>(rng() % 35);
            // Shifted so that some outlines touch column 0.
            vertices.push_back(POINT{std::max(0, static_cast<int>(45 + r * std::cos(a))),
                                     static_cast<int>(58 + r * std::sin(a))});
        }
        vertices.push_back(vertices.front());
        CCurveResult engine;
        std::vector<POINT> chain(4000);
        ASSERT_EQ(engine.TracePolyline(vertices.data(), static_cast<int>(vertices.size()),
                                       chain.data(), 4000),
                  kTranslateOk);
        // The vertex list was closed, so the trace ends on its starting point again. Dropping the
        // last entry keeps that point from being listed twice.
        chain.resize(static_cast<std::size_t>(engine.m_nCount) - 1);
        std::vector<ScanSpan> spans(4000);
        ASSERT_EQ(
            engine.PolygonToSpans(chain.data(), static_cast<int>(chain.size()), spans.data(), 4000),
            kTranslateOk);
        Pixels expected;
        // PolygonToSpans has replaced m_nCount: it now counts spans, where it counted chain points
        // above. Spans exclude x1.
        for (int i = 0; i < engine.m_nCount; ++i) {
            for (int x = spans[i].x0; x < spans[i].x1; ++x)
                expected.insert({x, spans[i].y});
        }
        Clear();
        // FillRunChain rewrites the chain it is given, so it works on a copy and the original
        // stays available for the outline check.
        std::vector<POINT> runChain = chain;
        const int entries =
            toolkit.FillRunChain(image, runChain.data(), static_cast<int>(runChain.size()), 1);
        ASSERT_GT(entries, 0);
        EXPECT_EQ(Painted(), expected) << "trial " << trial;
        // The compacted chain paints the outline itself.
        Clear();
        toolkit.DrawRunChain(image, runChain.data(), entries, 1, 1);
        Pixels onChain;
        for (const POINT& p : chain)
            onChain.insert({p.x, p.y});
        // Equality is not required: each chain point must be drawn, and nothing drawn may lie
        // outside the filled shape.
        const Pixels drawn = Painted();
        for (const auto& p : onChain)
            ASSERT_TRUE(drawn.count(p)) << p.first << "," << p.second;
        for (const auto& p : drawn)
            ASSERT_TRUE(expected.count(p));
    }
}

TEST_F(PainterTest, ThickLinesAndToolCallbacks) {
    toolkit.DrawLine(image, 1, 2, 2, 9, 5, 1);
    const Pixels line = Painted();
    EXPECT_EQ(line.size(), 8u);
    EXPECT_TRUE(line.count({2, 2}));
    EXPECT_TRUE(line.count({9, 5}));
    auto tool = std::make_unique<FakeTool>();
    FakeTool* raw = tool.get();
    // Ownership moves to the toolkit; raw remains usable as long as the toolkit keeps this tool.
    toolkit.SetTool(std::move(tool));
    toolkit.m_nSpanCallback = 1;
    toolkit.DrawLine(image, 1, 0, 0, 5, 3, 4);
    EXPECT_EQ(raw->points, 7);  // m + 2 visits, the start twice
    std::vector<POINT> square{{10, 10}, {11, 10}, {12, 10}, {12, 11},
                              {12, 12}, {11, 12}, {10, 12}, {10, 11}};
    EXPECT_EQ(toolkit.FillRunChainToTool(square.data(), 8, raw), 6);
    EXPECT_EQ(raw->spans, 3);
    toolkit.m_nSpanCallback = 0;
    FakeTool stranger;
    // A tool other than the installed one is refused with -1. The installed one gets max(3, 3) + 1
    // = 4 points, each visited once, unlike the thick line above.
    EXPECT_EQ(toolkit.TraceLineToTool(0, 0, 3, 3, &stranger), -1);
    EXPECT_EQ(toolkit.TraceLineToTool(0, 0, 3, 3, raw), 0);
    EXPECT_EQ(raw->points, 7 + 4);
}

// Records the last line instead of drawing it. The client area is 100 x 50, so the largest visible
// coordinates are 99 and 49. The counter rises in LineTo alone, which lets a test prove that
// nothing was drawn.
class FakeDC : public IDrawContext {
public:
    bool WindowExists() const override { return true; }
    RECT GetClientRect() const override { return RECT{0, 0, 100, 50}; }
    void MoveTo(int x, int y) override { from = {x, y}; }
    void LineTo(int x, int y) override {
        to = {x, y};
        ++lines;
    }
    POINT from{}, to{};
    int lines = 0;
};

TEST(ClippedLineTest, ClipsToTheClientArea) {
    FakeDC dc;
    EXPECT_EQ(CImageToolkit::DrawClippedLine(-10, -10, -5, 80, &dc), 0);  // wholly left
    EXPECT_EQ(CImageToolkit::DrawClippedLine(-3, 5, -3, 40, &dc), 0);     // vertical, outside
    EXPECT_EQ(dc.lines, 0);
    ASSERT_EQ(CImageToolkit::DrawClippedLine(-50, 25, 150, 25, &dc), 1);
    // The minimum and maximum are compared because clipping may swap the endpoints.
    EXPECT_EQ(std::min(dc.from.x, dc.to.x), 0);
    EXPECT_EQ(std::max(dc.from.x, dc.to.x), 99);
    ASSERT_EQ(CImageToolkit::DrawClippedLine(10, 10, 20, 60, &dc), 1);
    EXPECT_EQ(std::max(dc.from.y, dc.to.y), 49);
    EXPECT_EQ(CImageToolkit::DrawClippedLine(1, 1, 2, 2, nullptr), 0);

    CClipPen pen;
    FakeDC other;
    pen.MoveTo(5, 5, &dc);
    const int before = dc.lines;
    pen.LineTo(20, 20, &other);  // another context: nothing drawn, but the pen moves
    EXPECT_EQ(dc.lines, before);
    EXPECT_EQ(other.lines, 0);
    EXPECT_EQ(pen.m_pDC, &other);
    pen.LineTo(30, 30, &other);
    EXPECT_EQ(other.lines, 1);

    EXPECT_EQ(CImageToolkit::SegmentHitsSquare(10, 10, 0, 0, 20, 20, 4), 1);
    EXPECT_EQ(CImageToolkit::SegmentHitsSquare(10, 10, 0, 20, 5, 30, 4), 0);
}

TEST_F(PainterTest, SplineHelpers) {
    const std::vector<POINT> pts{{0, 0}, {10, 20}, {30, 10}};
    std::vector<double> buffer(10);
    ASSERT_NE(toolkit.ComputeSplineControlPoints(3, pts.data(), 10, buffer.data()), nullptr);
    // Capacity is counted in doubles: the five control points rasterised below need ten, so eight
    // is refused. The refused calls must leave the buffer intact, since it is used afterwards.
    EXPECT_EQ(toolkit.ComputeSplineControlPoints(3, pts.data(), 8, buffer.data()), nullptr);
    EXPECT_EQ(toolkit.ComputeSplineControlPoints(1, pts.data(), 10, buffer.data()), nullptr);
    std::vector<POINT> out(200);
    const int n = toolkit.RasteriseSpline(buffer.data(), 5, 200, out.data());
    ASSERT_GT(n, 0);
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[n - 1].x, 30);
    EXPECT_EQ(toolkit.RasteriseSpline(buffer.data(), 5, 3, out.data()), -1);
    std::vector<int> insets(6);
    toolkit.EllipseRowInsets(insets.data(), 10, 6);
    EXPECT_EQ(insets[0], insets[5]);
    EXPECT_LT(insets[2], insets[0]);
    std::vector<double> circle(10);
    // An inset is the gap on each side of a row. At row 0 the gap of 5 uses up half the width of
    // 10, and at row 5 the circle is at its widest.
    toolkit.CircleRowInsets(circle.data(), 10, 10);
    EXPECT_DOUBLE_EQ(circle[5], 0.0);
    EXPECT_DOUBLE_EQ(circle[0], 5.0);
}

}  // namespace
