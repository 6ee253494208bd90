// The drawing primitives of the image toolkit: the clipped window line and
// its pen, curve interpolation, and the raster painter (spans, rectangles,
// ellipses, circles, brush stamps, thick lines and outline fills) that writes
// the paint value into the target image under the image's colour protection
// and the document's region.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/draw/CurveResult.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"

namespace {

// Largest size drawn from the table below; StampBrush computes the rows of larger round brushes
// instead.
constexpr int kMaxFixedBrush = 10;

// Round brushes 1 to 10: (first pixel relative to the left, length) per row.
struct BrushRow {
    // Counted from the left edge of the brush box, which StampBrush puts at x - size / 2.
    int first;
    int length;
};
// Indexed by the brush size itself, so entry 0 is an empty placeholder. Size 4 reads as rows of 2,
// 4, 4 and 2 pixels, the short ones starting one pixel in.
const std::vector<BrushRow> kBrushShapes[kMaxFixedBrush + 1] = {
    {},
    {{0, 1}},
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

// Half away from zero, as the ellipse rows are defined.
int RoundAway(double v) {
    return static_cast<int>(std::lround(v));
}

int Sign(int v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// A null mask means painting is not limited to a region. Otherwise rect places the mask in the
// image: mask pixel (0, 0) lies at (rect.left, rect.top), and mask values run from 0, painted in
// full, to 255, left alone.
struct Region {
    CTiledImage* mask = nullptr;
    RECT rect{};
};

// The document's region when the region switch is on and one exists.
Region RegionInUse(const CAppState& app, ILayerDocument* doc) {
    Region r;
    if (app.m_bRegionValid != 0 && doc != nullptr && doc->GetRegionImage() != nullptr) {
        r.mask = doc->GetRegionImage();
        r.rect = doc->GetRegionRect();
    }
    return r;
}

// The count is clamped to the 30 entries of the array, so a negative one reads as an empty list
// and a larger one never runs past the end.
bool InList(const std::array<BYTE, 30>& list, int count, BYTE v) {
    const int n = std::clamp(count, 0, 30);
    return std::find(list.begin(), list.begin() + n, v) != list.begin() + n;
}

// Whether the image's colour protection lets a pixel of this value be painted.
bool ProtectionAllows(const CTiledImage& image, BYTE old) {
    // Mode 1 lets only the listed values be painted over, mode 2 lets everything but the listed
    // values be. An empty list restricts nothing in either mode, and other modes allow every
    // pixel.
    switch (image.m_nProtectMode) {
        case 1:
            return image.m_nPaintOverCount <= 0 ||
                   InList(image.m_aPaintOverList, image.m_nPaintOverCount, old);
        case 2:
            return image.m_nProtectCount <= 0 ||
                   !InList(image.m_aProtectList, image.m_nProtectCount, old);
        default:
            return true;
    }
}

// Lets callers skip reading the old pixels, so it may return true only where ProtectionAllows
// would accept every value. A mode other than 0, 1 and 2 gives false here, which costs the slower
// path but paints the same pixels.
bool ProtectionIsOff(const CTiledImage& image) {
    return image.m_nProtectMode == 0 ||
           (image.m_nProtectMode == 1 && image.m_nPaintOverCount <= 0) ||
           (image.m_nProtectMode == 2 && image.m_nProtectCount <= 0);
}

// The mask weighs the old pixel: 0 gives the new value, 255 keeps the old one. The result is
// truncated, not rounded: old 0, value 200 and mask 127 give a weight of 128 / 255 and 100.39,
// stored as 100.
BYTE Blend(BYTE old, BYTE value, BYTE mask) {
    const double w = (255 - mask) / 255.0;
    return static_cast<BYTE>((1 - w) * old + w * value);
}

// Cohen-Sutherland outcodes.
int Outcode(int x, int y, const RECT& r) {
    // Bits: 1 left, 2 right, 8 above, 4 below. The right and bottom edges count as inside, so a
    // caller with an exclusive rectangle has to shrink it first.
    return (x < r.left ? 1 : 0) | (x > r.right ? 2 : 0) | (y < r.top ? 8 : 0) |
           (y > r.bottom ? 4 : 0);
}

// Clips the segment to the inclusive rectangle; false when nothing is left.
bool ClipSegmentToRect(int& x0, int& y0, int& x1, int& y1, const RECT& r) {
    // Each pass moves one outside end onto an edge of the rectangle. The pass limit makes sure the
    // loop ends even if integer rounding kept an end outside; such a segment counts as not
    // visible.
    for (int guard = 0; guard < 16; ++guard) {
        const int c0 = Outcode(x0, y0, r);
        const int c1 = Outcode(x1, y1, r);
        // A shared bit means both ends lie beyond the same edge, so no part of the segment can be
        // inside.
        if ((c0 & c1) != 0) {
            return false;
        }
        if (c0 == 0 && c1 == 0) {
            return true;
        }
        // The end being moved is kept in (x0, y0). The swap is not undone, so the caller can get
        // the segment back with its ends exchanged.
        if (c0 == 0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const int c = Outcode(x0, y0, r);
        if ((c & 3) != 0) {
            if (x0 == x1) {
                return false;
            }
            // The crossing is worked out from the other end, with the product in 64 bits so large
            // coordinates do not overflow it. For the rectangle 0..10 and the segment (-10, 0) to
            // (10, 10), y0 becomes 10 + (-10 * -10) / -20 = 5, and the end moves to (0, 5).
            const int bound = (c & 1) != 0 ? r.left : r.right;
            y0 = static_cast<int>(y1 + std::int64_t{y0 - y1} * (bound - x1) / (x0 - x1));
            x0 = bound;
        } else {
            if (y0 == y1) {
                return false;
            }
            const int bound = (c & 8) != 0 ? r.top : r.bottom;
            x0 = static_cast<int>(x1 + std::int64_t{x0 - x1} * (bound - y1) / (y0 - y1));
            y0 = bound;
        }
    }
    return false;
}

// A stretch of the outline on one row, kept in the direction the outline travels, so first is
// greater than last when it runs leftwards. Left and Right give the ends in order for painting.
struct Run {
    int y;
    int first;  // x where the outline enters the run
    int last;   // x where it leaves it
    int Left() const { return std::min(first, last); }
    int Right() const { return std::max(first, last); }
};

// Consecutive points on one row become runs; a run that wraps from the end
// of the chain to its start is one run.
std::vector<Run> RunsOf(const POINT* p, int count) {
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i) {
        if (!runs.empty() && runs.back().y == p[i].y) {
            // Only the latest x is kept as the end; the points between the two ends are not
            // stored.
            runs.back().last = p[i].x;
        } else {
            runs.push_back(Run{p[i].y, p[i].x, p[i].x});
        }
    }
    // The chain is closed, so a last run on the first run's row continues into it: the merged run
    // is entered where the last one began. A single run is left out of this, as it would be joined
    // to itself and removed.
    if (runs.size() > 1 && runs.front().y == runs.back().y) {
        runs.front().first = runs.back().first;
        runs.pop_back();
    }
    return runs;
}

// A right run end is stored as ~x, which keeps x = 0 apart from its mark.
int WriteRunChain(const std::vector<Run>& runs, POINT* points) {
    // Writes over the caller's points. A run with two different ends came from at least two
    // points, so the output never needs more room than the input. The order of the ends is kept: 2
    // to 5 becomes 2, -6 and 5 to 2 becomes -6, 2. A run of one pixel is written as a single plain
    // x.
    int n = 0;
    for (const Run& r : runs) {
        if (r.first == r.last) {
            points[n++] = POINT{r.first, r.y};
        } else {
            points[n++] = POINT{r.first < r.last ? r.first : ~r.first, r.y};
            points[n++] = POINT{r.last > r.first ? ~r.last : r.last, r.y};
        }
    }
    return n;
}

}  // namespace

// ---- Clipped line and pen --------------------------------------------------------------------

int CImageToolkit::DrawClippedLine(int x0, int y0, int x1, int y1, IDrawContext* dc) {
    if (dc == nullptr || !dc->WindowExists()) {
        return 0;
    }
    RECT r = dc->GetClientRect();
    // ClipSegmentToRect counts the right and bottom edges as inside, so they are pulled in by one.
    // A client area of 4 pixels or less in either direction is used as it is.
    if (r.right - r.left > 4 && r.bottom - r.top > 4) {
        r.right -= 1;
        r.bottom -= 1;
    }
    if (!ClipSegmentToRect(x0, y0, x1, y1, r)) {
        return 0;
    }
    // Clipping may have exchanged the ends, so the line can be drawn from its far end to its near
    // one.
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
    return 1;
}

int CImageToolkit::SegmentHitsSquare(int cx, int cy, int x0, int y0, int x1, int y1, int size) {
    // The edges count as part of the square: size 4 around cx reaches from cx - 2 to cx + 2, and a
    // segment that only touches an edge is a hit. The ends are passed by value, so the clipping
    // does not reach the caller.
    const RECT r{cx - size / 2, cy - size / 2, cx + size - size / 2, cy + size - size / 2};
    return ClipSegmentToRect(x0, y0, x1, y1, r) ? 1 : 0;
}

void CClipPen::MoveTo(int x, int y, IDrawContext* dc) {
    m_pDC = dc;
    m_x = x;
    m_y = y;
}

void CClipPen::LineTo(int x, int y, IDrawContext* dc) {
    // Draws only when the pen was last placed in the same context; after a change of context the
    // call just moves the pen. The unclipped end is what is stored, so the next segment starts
    // from the true point even when this one left the window.
    if (dc == m_pDC) {
        CImageToolkit::DrawClippedLine(m_x, m_y, x, y, dc);
    }
    MoveTo(x, y, dc);
}

// ---- Curves ------------------------------------------------------------------------------------

int CImageToolkit::InterpolateCurve(int count, POINT* points, int maxOut, POINT* out) {
    // Returns the number of points written, or -1 when there is no curve, the engine fails or the
    // curve does not fit in maxOut. With out null it only returns a size for the buffer.
    if (points == nullptr || count <= 0) {
        return -1;
    }
    try {
        // Drops consecutive duplicates in place, so the caller's array is changed: its first n
        // entries hold the points that remain.
        int n = 1;
        for (int i = 1; i < count; ++i) {
            if (points[i].x != points[n - 1].x || points[i].y != points[n - 1].y) {
                points[n++] = points[i];
            }
        }
        // A single distinct point makes no curve: it is handed back in out, but the result is
        // still -1.
        if (n == 1) {
            if (out != nullptr) {
                out[0] = points[0];
            }
            return -1;
        }
        std::vector<DPoint> d;
        for (int i = 0; i < n; ++i) {
            d.push_back(DPoint{static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
        }
        // Two points get their midpoint between them, so the interpolation here works on at least
        // three points, and the added one lies on the straight line between the ends.
        if (n == 2) {
            d.insert(d.begin() + 1, DPoint{(d[0].x + d[1].x) / 2, (d[0].y + d[1].y) / 2});
        }
        CCurveResult engine;
        const int nd = static_cast<int>(d.size());
        std::vector<DPoint> control(
            static_cast<std::size_t>(CCurveResult::GetControlPointCount(d.data(), nd, false)));
        if (engine.InterpolateBSpline(d.data(), nd, control.data(),
                                      static_cast<int>(control.size()), false) != kTranslateOk) {
            return -1;
        }
        const int nc = static_cast<int>(control.size());
        // The size query: the engine's count plus 10 points to spare, without flattening the
        // curve.
        if (out == nullptr) {
            return engine.CountBSplinePoints(control.data(), nc) + 10;
        }
        // The curve is flattened into a buffer of its own rather than the
        // shared point pool: the pool exists only once a screen has sized it,
        // and the ink calibration flattens curves on print threads.
        const int limit = std::max(maxOut, 0);
        const std::int64_t need = std::int64_t{engine.CountBSplinePoints(control.data(), nc)} + 10;
        // One point more than the caller takes is enough to tell a curve that just fits from one
        // that is too long, so the buffer never has to grow beyond that.
        int capacity = static_cast<int>(std::min<std::int64_t>(need, std::int64_t{limit} + 1));
        std::vector<POINT> chain;
        // At most two rounds. If the estimate was too small, the second uses limit + 1 points;
        // running out of room with that buffer proves that the curve exceeds the caller's limit.
        for (;;) {
            chain.assign(static_cast<std::size_t>(std::max(capacity, 1)), POINT{});
            const int result = engine.BSplineToPoints(control.data(), nc, chain.data(),
                                                      static_cast<int>(chain.size()));
            if (result == kTranslateOk) {
                break;
            }
            if (result != kTranslateNoRoom) {
                return -1;
            }
            if (capacity > limit) {
                // More points than the caller takes: it gets the first ones.
                std::copy_n(chain.begin(), limit, out);
                return -1;
            }
            capacity = limit + 1;
        }
        const int made = engine.m_nCount;
        std::copy_n(chain.begin(), std::min(made, limit), out);
        // The buffer may hold limit + 1 points, so a complete curve can still be one too long. The
        // caller then has the first limit points and gets -1.
        return made <= limit ? made : -1;
    } catch (...) {
        // A failed allocation is reported like any other failure, so no exception leaves this
        // method.
        return -1;
    }
}

// Returns buffer itself on success and null on failure, with the control points stored as x, y
// pairs. Two points need 2 * (2 + 2) = 8 doubles, more than the 6 of the three-per-point rule;
// from four points on that rule is enough. Allocation failures are not caught here, unlike in
// InterpolateCurve.
double* CImageToolkit::ComputeSplineControlPoints(int count, const POINT* points, int bufferLength,
                                                  double* buffer) {
    // The result is count + 2 points; small counts need more than three
    // doubles per point for it.
    if (points == nullptr || buffer == nullptr || count < 2 ||
        std::int64_t{bufferLength} < 3 * std::int64_t{count} ||
        std::int64_t{bufferLength} < 2 * (std::int64_t{count} + 2)) {
        return nullptr;
    }
    std::vector<DPoint> d;
    for (int i = 0; i < count; ++i) {
        d.push_back(DPoint{static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    }
    std::vector<DPoint> control(static_cast<std::size_t>(count) + 2);
    CCurveResult engine;
    if (engine.InterpolateBSpline(d.data(), count, control.data(), count + 2, false) !=
        kTranslateOk) {
        return nullptr;
    }
    for (int i = 0; i < count + 2; ++i) {
        buffer[2 * i] = control[i].x;
        buffer[2 * i + 1] = control[i].y;
    }
    return buffer;
}

int CImageToolkit::RasteriseSpline(const double* controlPoints, int controlCount, int capacity,
                                   POINT* out) {
    // Takes the x, y pairs that ComputeSplineControlPoints writes, so controlPoints must hold 2 *
    // controlCount doubles. That method yields two more control points than curve points, so its
    // smallest result, for two points, just meets the minimum of 4. A curve that does not fit in
    // capacity also gives -1.
    if (controlPoints == nullptr || out == nullptr || capacity <= 0 || controlCount < 4) {
        return -1;
    }
    std::vector<DPoint> control(static_cast<std::size_t>(controlCount));
    for (int i = 0; i < controlCount; ++i) {
        control[i] = DPoint{controlPoints[2 * i], controlPoints[2 * i + 1]};
    }
    CCurveResult engine;
    if (engine.BSplineToPoints(control.data(), controlCount, out, capacity) != kTranslateOk) {
        return -1;
    }
    return engine.m_nCount;
}

// ---- Span painter ------------------------------------------------------------------------------

int CImageToolkit::WriteSpan(int x, int y, int count) {
    // In callback mode the span goes to the tool window as it is: no clipping, region or
    // protection applies and the image is not touched. The shape methods can thus report their
    // rows without painting them.
    if (m_nSpanCallback != 0) {
        if (g_pToolWnd && count > 0) {
            g_pToolWnd->OnSpan(x, y, count);
        }
        return 0;
    }
    ILayerDocument* doc = GetDocument(nullptr);
    CTiledImage* image = m_pTargetImage;
    if (doc == nullptr || image == nullptr || !image->m_pTiles) {
        return 0;
    }
    // Moves x and count to the part inside the image; everything below relies on the clipped
    // values.
    image->ClipSegment(x, y, count);
    if (count <= 0) {
        return 0;
    }
    const Region region = RegionInUse(m_app, doc);
    std::vector<BYTE> mask;
    if (region.mask != nullptr) {
        const RECT& r = region.rect;
        // The region's right and bottom edges are exclusive, hence the - 1 in the test for x.
        if (y < r.top || y >= r.bottom || x + count - 1 < r.left || x > r.right - 1) {
            return 0;
        }
        // Cuts the span to the region's columns, so that mask[i] belongs to pixel x + i. A span of
        // 10 from x = 2 with a region from 5 to 8 becomes 3 pixels from x = 5.
        const int from = std::max(x, static_cast<int>(r.left));
        const int to = std::min(x + count, static_cast<int>(r.right));
        x = from;
        count = to - from;
        mask.resize(static_cast<std::size_t>(count));
        // The mask is read in its own coordinates, with 255 as the padding value, which leaves a
        // pixel unpainted.
        region.mask->GetSegmentPadded(x - r.left, y - r.top, count, mask.data(), 255);
    }
    const bool hasRegion = !mask.empty();
    if (image->m_nBits == 24) {
        // Bits 16 to 23 of the paint value go into the first byte of the pixel: 0x112233 is stored
        // as 0x11, 0x22, 0x33. Colour protection is not consulted for 24-bit images.
        const BYTE bgr[3] = {static_cast<BYTE>(m_nPaintValue >> 16),
                             static_cast<BYTE>(m_nPaintValue >> 8),
                             static_cast<BYTE>(m_nPaintValue)};
        std::vector<BYTE> row(static_cast<std::size_t>(count) * 3);
        // The old pixels are needed only when a region may keep or mix them; otherwise the loop
        // sets every byte of the row.
        if (hasRegion) {
            image->GetSegmentWrapped(x, y, count, row.data());
        }
        for (int i = 0; i < count; ++i) {
            if (hasRegion && mask[i] == 255) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                BYTE& p = row[static_cast<std::size_t>(i) * 3 + c];
                p = hasRegion ? Blend(p, bgr[c], mask[i]) : bgr[c];
            }
        }
        image->PutSegmentWrapped(x, y, count, row.data());
        return 0;
    }
    const auto value = static_cast<BYTE>(m_nPaintValue);
    // Already the finished row when neither a region nor a protection mode is set. Otherwise the
    // old pixels replace it, so a pixel skipped in the loop is written back unchanged.
    std::vector<BYTE> row(static_cast<std::size_t>(count), value);
    if (hasRegion || image->m_nProtectMode != 0) {
        image->GetSegmentWrapped(x, y, count, row.data());
        // Partial mask values mix old and new only for range kind 2. For other kinds a pixel with
        // any mask value below 255 takes the full paint value.
        const bool weighted = hasRegion && image->m_colorRanges.m_nRangeKind == 2;
        for (int i = 0; i < count; ++i) {
            const BYTE old = row[i];
            if (!ProtectionAllows(*image, old) || (hasRegion && mask[i] == 255)) {
                continue;
            }
            row[i] = weighted ? Blend(old, value, mask[i]) : value;
        }
    }
    image->PutSegmentWrapped(x, y, count, row.data());
    return 0;
}

int CImageToolkit::WriteSpanTo(CTiledImage* image, int value, int x, int y, int count) {
    // WriteSpan takes its image and value from these two members, so they have to be set before it
    // runs. They keep their values after the call.
    m_pTargetImage = image;
    m_nPaintValue = value;
    return WriteSpan(x, y, count);
}

// Copies ready pixels instead of the paint value, so it leaves m_nPaintValue alone and does not
// look at the callback switch.
int CImageToolkit::WriteMaskedSegment(CTiledImage* image, int x, int y, int count,
                                      const BYTE* source) {
    m_pTargetImage = image;
    if (image == nullptr || source == nullptr || !image->m_pTiles) {
        return 0;
    }
    int cx = x;
    int cn = count;
    image->ClipSegment(cx, y, cn);
    if (cn <= 0) {
        return 0;
    }
    const int bpp = image->m_nBits == 24 ? 3 : 1;
    // Clipping on the left skips as many source pixels as it cuts. If x = -3 is clipped to 0, a
    // 24-bit source is read from byte 9.
    const BYTE* src = source + static_cast<std::ptrdiff_t>(cx - x) * bpp;
    const Region region = RegionInUse(m_app, GetDocument(nullptr));
    std::vector<BYTE> mask;
    if (region.mask != nullptr) {
        mask.resize(static_cast<std::size_t>(cn));
        // Unlike WriteSpan, this does not cut the segment to the region's rectangle; pixels
        // outside the mask get the padding value 255 and are skipped in the loop.
        region.mask->GetSegmentPadded(cx - region.rect.left, y - region.rect.top, cn, mask.data(),
                                      255);
    }
    const bool protect = bpp == 1 && !ProtectionIsOff(*image);
    if (mask.empty() && !protect) {
        image->PutSegmentWrapped(cx, y, cn, src);
        return 0;
    }
    std::vector<BYTE> row(static_cast<std::size_t>(cn) * bpp);
    image->GetSegmentWrapped(cx, y, cn, row.data());
    for (int i = 0; i < cn; ++i) {
        // Only pixels with mask 0 are copied; a partial value keeps the old pixel rather than
        // mixing it.
        if (!mask.empty() && mask[i] != 0) {
            continue;
        }
        if (protect && !ProtectionAllows(*image, row[i])) {
            continue;
        }
        std::memcpy(&row[static_cast<std::size_t>(i) * bpp],
                    src + static_cast<std::ptrdiff_t>(i) * bpp, static_cast<std::size_t>(bpp));
    }
    image->PutSegmentWrapped(cx, y, cn, row.data());
    return 0;
}

int CImageToolkit::FillRect(CTiledImage* image, int value, int x0, int y0, int x1, int y1) {
    m_pTargetImage = image;
    m_nPaintValue = value;
    if (image == nullptr || !image->m_pTiles) {
        return 0;
    }
    // The corners may come in any order, and the larger coordinates are exclusive: (0, 0) to (4,
    // 3) covers 4 x 3 pixels.
    int x = std::min(x0, x1);
    int y = std::min(y0, y1);
    int w = std::max(x0, x1) - x;
    int h = std::max(y0, y1) - y;
    if (image->ClipRect(x, y, w, h) == 0) {
        return 0;
    }
    // The callback and the region mask are handled in WriteSpan, so these cases go through it row
    // by row. The faster paths below apply neither.
    if (m_nSpanCallback != 0 || RegionInUse(m_app, GetDocument(nullptr)).mask != nullptr) {
        for (int r = 0; r < h; ++r) {
            WriteSpan(x, y + r, w);
        }
        return 0;
    }
    if (image->m_nBits == 24) {
        std::vector<BYTE> row(static_cast<std::size_t>(w) * 3);
        for (int i = 0; i < w; ++i) {
            row[3 * static_cast<std::size_t>(i)] = static_cast<BYTE>(value >> 16);
            row[3 * static_cast<std::size_t>(i) + 1] = static_cast<BYTE>(value >> 8);
            row[3 * static_cast<std::size_t>(i) + 2] = static_cast<BYTE>(value);
        }
        for (int r = 0; r < h; ++r) {
            image->PutSegmentWrapped(x, y + r, w, row.data());
        }
        return 0;
    }
    std::vector<BYTE> row(static_cast<std::size_t>(w), static_cast<BYTE>(value));
    const bool protect = !ProtectionIsOff(*image);
    for (int r = 0; r < h; ++r) {
        // Under protection the buffer is loaded afresh for every row, as it then holds that row's
        // old pixels. Without protection the same filled buffer serves all rows.
        if (protect) {
            image->GetSegmentWrapped(x, y + r, w, row.data());
            for (BYTE& p : row) {
                if (ProtectionAllows(*image, p)) {
                    p = static_cast<BYTE>(value);
                }
            }
        }
        image->PutSegmentWrapped(x, y + r, w, row.data());
    }
    return 0;
}

// ---- Ellipses and circles ----------------------------------------------------------------------

namespace {

// Calls fn(row offset from the box's top, left x, length) for every row of
// the filled ellipse inscribed in a w x h box at the origin.
template <class Fn>
void EllipseRows(int w, int h, Fn fn) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    // Rows and columns are counted from the box's middle pixel. An even size has its centre
    // between two pixels, half a pixel before that one.
    const double ox = w % 2 != 0 ? 0.0 : -0.5;
    const double oy = h % 2 != 0 ? 0.0 : -0.5;
    // The range can reach one row beyond the box; such rows give a negative d and are skipped. d
    // is the square of the row's half width as a fraction of rx. For a 4 x 4 box the rows come out
    // as (1, 2), (0, 4), (0, 4), (1, 2), the same shape as the fixed brush of size 4.
    for (int i = RoundAway(-ry); i <= RoundAway(ry); ++i) {
        const double d = 1 - (i - oy) * (i - oy) / (ry * ry);
        if (d < 0) {
            continue;
        }
        int j = RoundAway(ox - std::sqrt(d) * rx);
        // Rounding can put the left pixel's centre just outside the ellipse; it then moves in by
        // one. In the top row of the 4 x 4 box, -1.82 rounds to -2, which lies outside, so -1 is
        // used.
        if ((j - ox) * (j - ox) / (rx * rx) - d > 0) {
            ++j;
        }
        // The right end mirrors the left one about the centre, which keeps the row symmetric.
        const int right = RoundAway(2 * ox - j);
        fn(h / 2 + i, j + w / 2, right - j + 1);
    }
}

}  // namespace

int CImageToolkit::FillEllipse(CTiledImage* image, int value, int x0, int y0, int x1, int y1) {
    m_pTargetImage = image;
    m_nPaintValue = value;
    // The corners may come in any order and the right and bottom edges are exclusive. Rows are
    // painted through WriteSpan, so region, protection and callback mode apply.
    const int left = std::min(x0, x1);
    const int top = std::min(y0, y1);
    EllipseRows(std::max(x0, x1) - left, std::max(y0, y1) - top,
                [&](int row, int x, int length) { WriteSpan(left + x, top + row, length); });
    return 0;
}

void CImageToolkit::EllipseRowInsets(int* out, int width, int height) {
    if (out == nullptr || height <= 0) {
        return;
    }
    // Rows that EllipseRows does not report keep half the width as their inset, as when width is
    // not positive. out must hold height entries; a 4 x 4 ellipse gives 1, 0, 0, 1.
    std::fill(out, out + height, width / 2);
    EllipseRows(width, height, [&](int row, int x, int) {
        if (row >= 0 && row < height) {
            out[row] = x;
        }
    });
}

void CImageToolkit::CircleRowInsets(double* out, int width, int count) {
    if (out == nullptr || count <= 0) {
        return;
    }
    const double half = count / 2.0;
    for (int i = 0; i < count; ++i) {
        // The circle is sampled at the top edge of each row, not at its middle, so row 0 gets an
        // inset of the full half width. With width and count 4 the insets are 2, 0.27, 0, 0.27.
        const double a = (i - half) / half;
        out[i] = width / 2.0 - width / 2.0 * std::sqrt(std::max(1 - a * a, 0.0));
    }
}

namespace {

// The midpoint circle: fn(i, r) for every step, i from 0.
template <class Fn>
void MidpointCircle(int radius, Fn fn) {
    // Covers one eighth of the circle; callers swap i and r and mirror the signs for the rest. The
    // sign of e decides whether r shrinks by one. Radius 3 gives (0, 3), (1, 3) and, from the test
    // after the loop, the diagonal (2, 2). A negative radius gives no step.
    int r = radius;
    int e = 3 - 2 * r;
    int i = 0;
    for (; i < r; ++i) {
        fn(i, r);
        if (e < 0) {
            e += 4 * i + 6;
        } else {
            e += 10 + 4 * (i - r);
            --r;
        }
    }
    if (r == i) {
        fn(i, r);
    }
}

}  // namespace

int CImageToolkit::FillCircle(CTiledImage* image, int value, int cx, int cy, int radius,
                              double aspect) {
    m_pTargetImage = image;
    m_nPaintValue = value;
    // Small undistorted circles use the brush shapes, with the diameter as the size, so radius 0
    // paints nothing.
    if (aspect == 1.0 && radius < 10) {
        return StampBrushAt(image, value, cx, cy, 2 * radius);
    }
    auto rows = [&](int across, int down) {
        // The aspect stretches the circle only sideways. With aspect 1 and across 3, a is 3 and b
        // is 4, a row of 7 pixels centred on cx. When a narrow aspect makes a and b equal, the
        // extra 1 counts the centre pixel: across 2 at 0.5 gives 3. A row can be written more than
        // once, for instance the middle one, so a tool may receive it repeatedly.
        const int a = static_cast<int>(across * aspect);
        const int b = static_cast<int>(aspect * (across + 1));
        const int length = b + a + (a == b ? 1 : 0);
        WriteSpan(cx - a, cy + down, length);
        WriteSpan(cx - a, cy - down, length);
    };
    MidpointCircle(radius, [&](int i, int r) {
        rows(i, r);
        rows(r, i);
    });
    return 0;
}

int CImageToolkit::DrawCircleOutline(CTiledImage* image, int value, int cx, int cy, int radius,
                                     double aspect, int brushSize) {
    m_pTargetImage = image;
    m_nPaintValue = value;
    auto stamps = [&](int across, int down) {
        const int from = static_cast<int>(across * aspect);
        // With an aspect above 1 one step covers several columns, and stamping them all closes the
        // gaps: across 3 at aspect 2 stamps offsets 6 and 7. A narrow aspect still gets one stamp
        // per step.
        const int to = std::max(static_cast<int>(aspect * (across + 1)), from + 1);
        for (int x = from; x < to; ++x) {
            StampBrushAt(image, value, cx + x, cy + down, brushSize);
            StampBrushAt(image, value, cx - x, cy + down, brushSize);
            StampBrushAt(image, value, cx + x, cy - down, brushSize);
            StampBrushAt(image, value, cx - x, cy - down, brushSize);
        }
    };
    MidpointCircle(radius, [&](int i, int r) {
        stamps(i, r);
        stamps(r, i);
    });
    if (image != nullptr) {
        image->m_bModified = 1;
    }
    return 0;
}

// ---- Brushes and lines -------------------------------------------------------------------------

void CImageToolkit::SetSquareBrush(int value) {
    m_app.m_bSquareBrush = value;
}

int CImageToolkit::StampBrushAt(CTiledImage* image, int value, int x, int y, int size) {
    m_pTargetImage = image;
    m_nPaintValue = value;
    // Round brushes above 120 go straight to the ellipse filler, over the same box StampBrush
    // would use; square ones have no size limit there.
    if (size <= 120 || m_app.m_bSquareBrush != 0) {
        return StampBrush(x, y, size);
    }
    return FillEllipse(image, value, x - size / 2, y - size / 2, x + size - size / 2,
                       y + size - size / 2);
}

// Paints with the current target image and paint value, so a caller sets those first, as
// StampBrushAt does. The box starts at x - size / 2: size 4 covers x - 2 to x + 1 and size 5
// covers x - 2 to x + 2.
int CImageToolkit::StampBrush(int x, int y, int size) {
    if (size <= 0) {
        return 0;
    }
    const int l = x - size / 2;
    const int t = y - size / 2;
    if (m_app.m_bSquareBrush != 0) {
        if (size == 1) {
            return WriteSpan(x, y, 1);
        }
        for (int r = 0; r < size; ++r) {
            WriteSpan(l, t + r, size);
        }
        return 0;
    }
    if (size == 1) {
        return WriteSpan(x, y, 1);
    }
    if (size <= kMaxFixedBrush) {
        const std::vector<BrushRow>& shape = kBrushShapes[size];
        for (std::size_t r = 0; r < shape.size(); ++r) {
            WriteSpan(l + shape[r].first, t + static_cast<int>(r), shape[r].length);
        }
        return 0;
    }
    if (size > kBrushRows) {
        // The row cache holds 125 rows; a larger round brush is a filled ellipse.
        return FillEllipse(m_pTargetImage, m_nPaintValue, l, t, x + size - size / 2,
                           y + size - size / 2);
    }
    // The row tables are kept between calls and rebuilt only when the size changes, as a line
    // stamps the same brush many times. m_nBrushSize names the size the tables hold.
    if (size != m_nBrushSize) {
        const double a = size / 2.0;
        for (int i = 0; i < size; ++i) {
            // The distance from the centre to the middle of the row. For size 11 the top row has o
            // = -5, so d = int(5.5 - 2.29 + 0.5) = 3, leaving 5 pixels.
            const double o = i - a + 0.5;
            const int d = static_cast<int>(a - std::sqrt(std::max(a * a - o * o, 0.0)) + 0.5);
            m_aBrushInset[static_cast<std::size_t>(i)] = d;
            m_aBrushWidth[static_cast<std::size_t>(i)] = size - 2 * d;
        }
        m_nBrushSize = size;
    }
    for (int i = 0; i < size; ++i) {
        WriteSpan(l + m_aBrushInset[static_cast<std::size_t>(i)], t + i,
                  m_aBrushWidth[static_cast<std::size_t>(i)]);
    }
    return 0;
}

int CImageToolkit::DrawLine(CTiledImage* image, int value, int x0, int y0, int x1, int y1,
                            int width) {
    m_pTargetImage = image;
    m_nPaintValue = value;
    const bool toTool = m_nSpanCallback != 0;
    // In callback mode the tool window gets the bare points of the line and nothing is stamped.
    auto visit = [&](int x, int y) {
        if (toTool) {
            if (g_pToolWnd) {
                g_pToolWnd->OnPoint(x, y);
            }
        } else {
            StampBrushAt(image, value, x, y, width);
        }
    };
    if (x0 == x1 && y0 == y1 && !toTool) {
        return StampBrushAt(image, value, x0, y0, width);
    }
    if (width > 20) {
        StampBrushAt(image, value, x0, y0, width);
        StampBrushAt(image, value, x1, y1, width);
    }
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int m = std::max(dx, dy);
    const int sx = Sign(x1 - x0);
    const int sy = Sign(y1 - y0);
    int ax = 0;
    int ay = 0;
    int x = x0;
    int y = y0;
    // The first pass only fills the counters, so the start is visited twice and m + 2 passes are
    // needed to reach the end. From (0, 0) to (4, 2) the visits are (0, 0), (0, 0), (1, 0), (2,
    // 1), (3, 1), (4, 2).
    for (int k = 0; k < m + 2; ++k) {
        visit(x, y);
        ax += dx;
        if (ax > m) {
            x += sx;
            ax -= m;
        }
        ay += dy;
        if (ay > m) {
            y += sy;
            ay -= m;
        }
    }
    return 0;
}

int CImageToolkit::TraceLineToTool(int x0, int y0, int x1, int y1, CToolWnd* tool) {
    // Only the current tool window is accepted; any other pointer is refused before it is used.
    if (tool == nullptr || tool != g_pToolWnd.get()) {
        return -1;
    }
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int m = std::max(dx, dy);
    // Starting the counters at half the length puts the side steps at different places than
    // DrawLine does, and no point is repeated. From (0, 0) to (4, 2) the tool gets (0, 0), (1, 1),
    // (2, 1), (3, 2), (4, 2).
    int ax = m / 2;
    int ay = m / 2;
    int x = x0;
    int y = y0;
    for (int k = 0; k <= m; ++k) {
        tool->OnPoint(x, y);
        ax += dx;
        if (ax >= m && m > 0) {
            x += Sign(x1 - x0);
            ax -= m;
        }
        ay += dy;
        if (ay >= m && m > 0) {
            y += Sign(y1 - y0);
            ay -= m;
        }
    }
    return 0;
}

// ---- Outline fill ------------------------------------------------------------------------------

int CImageToolkit::FillRunChain(CTiledImage* image, POINT* points, int count, int value) {
    // Fills a closed outline given as plain points and rewrites them as the run chain that
    // DrawRunChain reads. Returns the new point count, -1 or -2 when memory runs out, in which
    // case the points are unchanged. Rows the outline jumps over have no run and are not filled.
    m_pTargetImage = image;
    m_nPaintValue = value;
    if (points == nullptr || count <= 0) {
        return 0;
    }
    std::vector<Run> runs;
    std::vector<int> order;
    try {
        runs = RunsOf(points, count);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    try {
        order.resize(runs.size());
    } catch (const std::bad_alloc&) {
        return -2;
    }
    const int m = static_cast<int>(runs.size());
    // The indices are sorted rather than the runs, because the fill needs each run's neighbours
    // along the outline, and the chain is written back in outline order.
    for (int i = 0; i < m; ++i) {
        order[i] = i;
    }
    auto before = [&](int a, int b) {
        return runs[a].y != runs[b].y ? runs[a].y < runs[b].y : runs[a].Left() < runs[b].Left();
    };
    // Sorts in place by row, then by left end, so the runs of a row come up from left to right
    // without further memory.
    std::make_heap(order.begin(), order.end(), before);
    std::sort_heap(order.begin(), order.end(), before);
    // Even-odd by runs: a run whose neighbours lie on the same row is a
    // turning point, any other run crosses the row.
    bool open = false;
    int openX = 0;
    int row = 0;
    for (const int k : order) {
        const Run& r = runs[k];
        // A new row starts with no open span, so nothing carries over from the row before.
        if (!open || r.y != row) {
            open = false;
            row = r.y;
        }
        // The index wraps around, as the outline is closed. For a box outline from (0, 0) to (3,
        // 2), the top and bottom runs are turning points painted on their own, while on row 1 the
        // run at 0 opens a span and the run at 3 closes it, painting 4 pixels.
        const Run& prev = runs[(k + m - 1) % m];
        const Run& next = runs[(k + 1) % m];
        const bool turning = prev.y == next.y;
        if (turning) {
            // Inside an open span a turning run needs no painting of its own, as the closing span
            // covers it.
            if (!open) {
                WriteSpan(r.Left(), r.y, r.Right() - r.Left() + 1);
            }
        } else if (!open) {
            open = true;
            openX = r.Left();
        } else {
            open = false;
            WriteSpan(openX, r.y, r.Right() - openX + 1);
        }
    }
    return WriteRunChain(runs, points);
}

int CImageToolkit::FillRunChainToTool(POINT* points, int count, CToolWnd* tool) {
    if (tool == nullptr || tool != g_pToolWnd.get()) {
        return -1;
    }
    // The switch is set only for this call and then restored, so later painting reaches the image
    // again. The points are still rewritten as a run chain.
    const int saved = m_nSpanCallback;
    m_nSpanCallback = 1;
    const int result = FillRunChain(m_pTargetImage, points, count, m_nPaintValue);
    m_nSpanCallback = saved;
    return result;
}

int CImageToolkit::DrawRunChain(CTiledImage* image, POINT* points, int count, int value,
                                int brushSize) {
    m_pTargetImage = image;
    m_nPaintValue = value;
    if (points == nullptr) {
        return 0;
    }
    auto paint = [&](int from, int to, int y) {
        // A thin outline is painted one span per run; a thicker brush is stamped at every pixel of
        // the run.
        if (brushSize <= 1) {
            WriteSpan(from, y, to - from + 1);
            return;
        }
        for (int x = from; x <= to; ++x) {
            StampBrushAt(image, value, x, y, brushSize);
        }
    };
    for (int i = 0; i < count; ++i) {
        const POINT& a = points[i];
        // Two neighbouring points on a row are the ends of one run when exactly one of them
        // carries the ~x mark. 2 followed by -6 paints 2 to 5; two unmarked points are painted one
        // by one.
        const bool pair =
            i + 1 < count && points[i + 1].y == a.y && ((a.x < 0) != (points[i + 1].x < 0));
        if (!pair) {
            const int x = a.x < 0 ? ~a.x : a.x;
            paint(x, x, a.y);
            continue;
        }
        const int x0 = a.x < 0 ? ~a.x : a.x;
        const int x1 = points[i + 1].x < 0 ? ~points[i + 1].x : points[i + 1].x;
        paint(std::min(x0, x1), std::max(x0, x1), a.y);
        // Skips the second end of the pair, which would otherwise be taken as a point of its own.
        ++i;
    }
    return 0;
}
