#pragma once
// The curve geometry engine: fits uniform cubic B-splines through points,
// flattens B-spline and Bezier curves into samples with tangents and arc
// length, steps curves and polylines into 8-connected pixel chains, and turns
// strokes and closed outlines into row spans. Each object also holds its last
// result (which buffer, how many elements, the bounding rectangle); callers
// build one on the stack for one task.
//
// An operation given no output buffer (null, or a capacity of 0 or less)
// writes into the shared point pool g_curvePointPool, whose contents last only
// until its next user writes; callers copy the result out at once. The pool
// and the engine are used from the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

class CTiledImage;

// The shared point pool: one block, also the display buffer of the views.
extern BYTE* g_curvePointPool;
extern std::int64_t g_curvePointPoolSize;

namespace orv {

class PointSpillBuffer;

// Bytes the pool needs for a screen of the given size: a 24-bit picture of
// the screen plus a margin of 64 pixels.
std::int64_t CurvePointPoolBytes(int screenWidth, int screenHeight);
// Makes the pool at least this large; a smaller request keeps the block.
void EnsureCurvePointPool(std::int64_t bytes);
void ReleaseCurvePointPool();

}  // namespace orv

enum TranslateResult : int {
    kTranslateOk = 0,
    kTranslateNoRoom = 1,    // output full or memory exhausted
    kTranslateTooFew = 2,    // too few points, or a segment that cannot be stepped
    kTranslateAsPoints = 3,  // a thin stroke returned as a chain of points
};

struct DPoint {
    double x = 0;
    double y = 0;
};
static_assert(sizeof(DPoint) == 16);

// A flattened curve sample: position, segment derivative (not normalised),
// arc length from the first sample and parameter within its segment.
struct CurveSample {
    double x = 0, y = 0, dx = 0, dy = 0, s = 0, t = 0;
};
static_assert(sizeof(CurveSample) == 48);

// Pixels [x0, x1) of row y.
struct ScanSpan {
    int y = 0;
    int x0 = 0;
    int x1 = 0;
};
static_assert(sizeof(ScanSpan) == 12);

// A flattened sample with its offset point and a role flag (see OffsetContour).
struct OffsetRecord {
    double x = 0, y = 0, dx = 0, dy = 0, ox = 0, oy = 0;
    int flag = 0;
};

// The two runs of one row of a one-pixel circle outline, each [start, end).
struct CircleRow {
    int y = 0, leftStart = 0, leftEnd = 0;
    int y2 = 0, rightStart = 0, rightEnd = 0;
};
static_assert(sizeof(CircleRow) == 24);

// Orders spans by row, then by first x.
int CompareSpans(const ScanSpan& a, const ScanSpan& b);
// Number of spans to expect from PolygonToSpans for a closed integer outline.
int EstimateSpanCount(const POINT* points, int count);
// Five-pixel diagnostic marks of colour 0 in the active layer image.
void MarkPlus(const DPoint& p);
void MarkCross(const DPoint& p);

class CCurveResult {
public:
    CCurveResult() = default;
    virtual ~CCurveResult() = default;
    CCurveResult(const CCurveResult&) = delete;
    CCurveResult& operator=(const CCurveResult&) = delete;

    // ---- Fitting, flattening, stepping ----------------------------------------------

    // Control points InterpolateBSpline will produce: open n + 2 (n > 1),
    // closed n + 3 (n > 2 after dropping a last point equal to the first), else 0.
    static int GetControlPointCount(const DPoint* points, int n, bool closed);
    // Control points of a uniform cubic B-spline through the points.
    int InterpolateBSpline(const DPoint* points, int n, DPoint* out, int capacity, bool closed);
    // Adaptive samples with arc length; k steps per segment before refining.
    int FlattenBSpline(const DPoint* control, int n, CurveSample* out, int capacity, int k);
    int FlattenBezier(const DPoint* control, int n, CurveSample* out, int capacity, int k);
    // 8-connected pixel chains of the curve; set m_rcBound.
    int BSplineToPoints(const DPoint* control, int n, POINT* out, int capacity);
    int BezierToPoints(const DPoint* control, int n, POINT* out, int capacity);
    // Estimated chain lengths (connecting points not counted).
    int CountBSplinePoints(const DPoint* control, int n);
    int CountBezierPoints(const DPoint* control, int n);
    // 8-connected pixel chains along a polyline.
    int TracePolyline(const POINT* points, int n, POINT* out, int capacity);
    int TraceDPolyline(const DPoint* points, int n, POINT* out, int capacity);

    // ---- Strokes and spans ------------------------------------------------------------

    // Spans of a brush stroke; 3 when a thin stroke came out as a POINT chain.
    int StrokeToSpans(const POINT* points, int count, double width, bool square, bool closed,
                      ScanSpan* out, int capacity);
    // Pixel chain of a smooth curve through the points; consecutive equal
    // points are removed from the caller's list (count updated).
    int SmoothPolyline(POINT* points, int& count, bool closed, POINT* out, int capacity);
    int SmoothDPolyline(DPoint* points, int& count, bool closed, POINT* out, int capacity);
    // Spans of the outline of a thick smooth stroke.
    int RoundCapStroke(const DPoint* points, int count, double width, bool closed, ScanSpan* out,
                       int capacity);
    int ButtCapStroke(const DPoint* points, int count, double width, bool closed, ScanSpan* out,
                      int capacity);
    // Spans of a stroke whose half-width follows a profile of (position, half-width).
    int ProfileStroke(const DPoint* points, int count, const DPoint* profile, int profileCount,
                      ScanSpan* out, int capacity);
    int SmoothProfileStroke(const DPoint* points, int count, const DPoint* profile,
                            int profileCount, ScanSpan* out, int capacity);
    // Pixel chain of the curve moved sideways by a signed distance (into the pool).
    int OffsetPolyline(const POINT* points, int count, double distance, bool closed);
    int OffsetDPolyline(const DPoint* points, int count, double distance, bool closed);
    // Positions of a twice-smoothed curve; out null compacts them into the pool.
    int SmoothTwice(const DPoint* points, int count, DPoint* out, int& outCount);
    // Offset of a contour made of runs separated by repeated points, without loops.
    int OffsetContour(const DPoint* points, int count, DPoint* out, int capacity, double distance,
                      double cornerLimit);
    // Spans inside a closed integer outline (returns 2 without storing it for count <= 0).
    int PolygonToSpans(const POINT* points, int count, ScanSpan* out, int capacity);
    int PolygonsToSpans(const POINT* points, int outlines, const int* counts, ScanSpan* out,
                        int capacity);
    // Pixel chain of a quadratic Bezier (three control points).
    int QuadBezierToPoints(const DPoint* control, POINT* out, int capacity);
    // Row runs of a one-pixel circle.
    int CircleOutlineRuns(int cx, int cy, int diameter, CircleRow* out, int capacity);

    // ---- Scan conversion of closed polygons (ScanConvert.cpp) --------------------------
    //
    // Edges are walked as digital lines between their rounded end points;
    // every row an edge crosses gives one crossing, and crossings pair up
    // into spans by the rule (0 even-odd, 1 nonzero winding). Crossings and
    // spans pass through this thread's spill lists, so a polygon of any
    // length fits. Spans are left in the output with their count and
    // bounding rectangle (right and bottom exclusive).

    // 0; 2 when the polygon is not closed (first and last point 1e-11 or more
    // apart), a spill list failed, or the output (the caller's buffer, else
    // g_curvePointPool) is too small, m_nResult then being 1.
    int ScanConvertPolygon(const DPoint* points, int count, ScanSpan* out, int capacity, int rule);
    // The same into a vector sized to the spans found.
    int ScanConvertPolygon(const DPoint* points, int count, std::vector<ScanSpan>& out, int rule);
    // Several polygons by the nonzero rule. flags per point: 6 starts a
    // polygon, 2 draws a line to the point, and the lowest bit added closes
    // the polygon after the point. Without a buffer: 1 and count = the spans
    // found; with one of count spans: 0 and the spans; 2 on failure.
    int ScanConvertPath(const DPoint* points, const BYTE* flags, int n, ScanSpan* out, int& count);
    int ScanConvertPath(const DPoint* points, const BYTE* flags, int n, std::vector<ScanSpan>& out);
    // Appends the crossings of one closed polygon to the list as one
    // continuous chain; 0, or 2 when the list fails (also in m_nResult).
    int TraceEdgeCrossings(const DPoint* points, int count, orv::PointSpillBuffer& crossings);

    RECT m_rcBound{};
    void* m_pBuffer = nullptr;
    void* m_pEnd = nullptr;
    int m_nCount = 0;
    int m_nResult = 0;

private:
    int Finish(int result) { return m_nResult = result; }
    int StepCurve(const DPoint* control, int n, POINT* out, int capacity, bool bezier);
    int CountCurve(const DPoint* control, int n, bool bezier);
    int Flatten(const DPoint* control, int n, CurveSample* out, int capacity, int k, bool bezier);
    int ThickStroke(const DPoint* points, int count, double width, bool closed, bool roundCaps,
                    ScanSpan* out, int capacity);
    int SpansOf(const POINT* points, int outlines, const int* counts, ScanSpan* out, int capacity);
    // Crossings of the thread's point list -> spans in the thread's span list.
    bool SpansFromCrossings(orv::PointSpillBuffer& crossings, int rule);
    // The thread's span list into spans (a zero-length span made one pixel
    // wide) with the bounding rectangle; false when the list cannot be read.
    bool CollectSpans(std::vector<ScanSpan>& spans);
};

// (x, y) each rounded half away from zero.
POINT RoundPoint(const DPoint& p);
// Where the line through (x1, y1), (x2, y2) meets the line through (x3, y3),
// (x4, y4); (0, 0) for parallel lines.
DPoint IntersectSegments(double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4);
// Straightens one-column steps of a crossing chain (see ScanConvert.cpp).
void SmoothCrossingSteps(std::vector<POINT>& crossings);
