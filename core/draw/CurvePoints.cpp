/*
 * Keeps a curve's control points as whole percents and edits them in pixels: a mouse call converts
 * the list to plot pixels, changes one point and converts the list back. Press clears m_dragged,
 * the Move inside it picks or inserts a point and stores its index there, and later Moves and
 * Release follow that index. SetPlotSize has to come first, because without an area Move and
 * RightClick do nothing. Polyline hands the pixel points to the image toolkit and fits the result
 * into the client frame.
 */
#include "core/draw/CurvePoints.h"

#include <algorithm>
#include <cstdlib>

#include "core/ops/ImageToolkit.h"

void CCurvePoints::SetPoints(const POINT* points, int count) {
    m_count = std::clamp(count, 0, kMaxPoints);
    for (int i = 0; i < m_count; ++i) {
        m_points[static_cast<std::size_t>(i)] = points[i];
    }
}

// The incoming count is not read as a capacity, so points needs room for kMaxPoints entries.
int CCurvePoints::GetPoints(POINT* points, int& count) const {
    count = m_count;
    for (int i = 0; i < m_count; ++i) {
        points[i] = m_points[static_cast<std::size_t>(i)];
    }
    return 0;
}

void CCurvePoints::SetPlotSize(int width, int height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

int CCurvePoints::ToPixel(double scale, int percent) const {
    return static_cast<int>(scale * percent + 0.5);
}

int CCurvePoints::ToPercent(double scale, int pixel) const {
    return static_cast<int>(pixel / scale + 0.5);
}

std::array<POINT, CCurvePoints::kMaxPoints> CCurvePoints::PixelPoints() const {
    std::array<POINT, kMaxPoints> p{};
    const double sx = m_width / 100.0;
    const double sy = m_height / 100.0;
    for (int i = 0; i < m_count; ++i) {
        const POINT& q = m_points[static_cast<std::size_t>(i)];
        p[static_cast<std::size_t>(i)] = POINT{ToPixel(sx, q.x), ToPixel(sy, q.y)};
    }
    return p;
}

// Rewrites the whole list, so positions snap to whole percents: on a plot 400 wide, pixel 101
// becomes 25 and is drawn at 100 next time.
void CCurvePoints::FromPixels(const std::array<POINT, kMaxPoints>& pixels) {
    // A plot without area has no scale: the points keep their values.
    if (m_width == 0 || m_height == 0) {
        return;
    }
    const double sx = m_width / 100.0;
    const double sy = m_height / 100.0;
    for (int i = 0; i < m_count; ++i) {
        const POINT& q = pixels[static_cast<std::size_t>(i)];
        m_points[static_cast<std::size_t>(i)] = POINT{ToPercent(sx, q.x), ToPercent(sy, q.y)};
    }
}

int CCurvePoints::NearestInX(const std::array<POINT, kMaxPoints>& pixels, int x) const {
    // On equal distances the lower index wins, because only a strictly smaller distance replaces
    // it.
    int best = 0;
    int distance = m_width;
    for (int i = 0; i < m_count; ++i) {
        const int d = std::abs(x - pixels[static_cast<std::size_t>(i)].x);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

void CCurvePoints::Press(int x, int y, bool shift) {
    m_dragged = -1;
    Move(x, y, shift);
}

void CCurvePoints::Move(int x, int y, bool shift) {
    if (m_count == 0 || m_width == 0 || m_height == 0) {
        return;
    }
    std::array<POINT, kMaxPoints> p = PixelPoints();
    if (shift && m_dragged < 0 && m_count < kMaxPoints) {
        // Stays 0 when no gap contains the mouse, so a Shift press outside the points drags the
        // first one instead of inserting.
        m_dragged = 0;
        for (int j = 1; j < m_count; ++j) {
            const std::size_t k = static_cast<std::size_t>(j);
            // Client x is one more than plot x because of the frame. With points at pixels 0 and
            // 200, a press at client 101 inserts pixel 100 at index 1.
            if (p[k - 1].x < x - 1 && x - 1 < p[k].x) {
                for (int i = m_count; i > j; --i) {
                    p[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i - 1)];
                }
                p[k] = POINT{x - 1, y - 1};
                ++m_count;
                m_dragged = j;
                FromPixels(p);
                break;
            }
        }
    }
    const int cx = std::clamp(x, 1, std::max(1, m_width + 2 - 2)) - 1;
    const int cy = std::clamp(y, 1, std::max(1, m_height + 2 - 2)) - 1;
    if (m_dragged < 0) {
        // No neighbour check is needed: the nearest point's x can move to the mouse without
        // passing a neighbour while the pixel x values are distinct and ascending.
        m_dragged = NearestInX(p, cx);
        p[static_cast<std::size_t>(m_dragged)] = POINT{cx, cy};
    } else {
        const std::size_t k = static_cast<std::size_t>(m_dragged);
        bool fits;
        if (m_dragged == 0) {
            fits = cx >= 0 && (m_count < 2 || cx < p[1].x);
        } else if (m_dragged == m_count - 1) {
            fits = cx > p[k - 1].x && cx <= m_width - 1;
        } else {
            fits = cx > p[k - 1].x && cx < p[k + 1].x;
        }
        // A position level with or past a neighbour is dropped whole, y included, which keeps x
        // strictly ascending during a drag.
        if (fits) {
            p[k] = POINT{cx, cy};
        }
    }
    FromPixels(p);
}

void CCurvePoints::Release(int x, int y, bool shift, bool ctrl) {
    Move(x, y, shift);
    if (ctrl && m_dragged > 0 && m_count > 2) {
        for (int i = m_dragged; i + 1 < m_count; ++i) {
            m_points[static_cast<std::size_t>(i)] = m_points[static_cast<std::size_t>(i + 1)];
        }
        --m_count;
        // Removing the last point leaves an inner one at the end, so the ends are pinned again to
        // span the full input range.
        m_points[0].x = 0;
        m_points[static_cast<std::size_t>(m_count - 1)].x = 100;
    }
}

void CCurvePoints::RightClick(int x, int y) {
    (void)y;
    if (m_count == 0 || m_width == 0 || m_height == 0) {
        return;
    }
    std::array<POINT, kMaxPoints> p = PixelPoints();
    const int cx = std::clamp(x, 1, std::max(1, m_width)) - 1;
    const int i = NearestInX(p, cx);
    // The full height, not the last row, converts back to exactly 100 percent; on a plot 50 high,
    // row 49 would give 98.
    p[static_cast<std::size_t>(i)].y = m_height;
    FromPixels(p);
}

std::vector<POINT> CCurvePoints::Polyline() const {
    std::vector<POINT> line;
    if (m_count == 0) {
        return line;
    }
    std::array<POINT, kMaxPoints + 1> p{};
    const std::array<POINT, kMaxPoints> pixels = PixelPoints();
    std::copy_n(pixels.begin(), m_count, p.begin());
    // The interpolation drops repeated points in place: it gets a copy.
    std::array<POINT, kMaxPoints + 1> work = p;
    std::vector<POINT> curve(1024);
    const int n = ImageToolkit().InterpolateCurve(m_count, work.data(), 1024, curve.data());
    if (n <= 0) {
        return line;
    }
    p[static_cast<std::size_t>(m_count)] = p[static_cast<std::size_t>(m_count - 1)];
    line.push_back(POINT{1, curve[0].y + 1});
    int next = 0;
    POINT last = curve[0];
    for (int i = 0; i < n; ++i) {
        POINT c = curve[static_cast<std::size_t>(i)];
        // next counts the control points the curve has reached, which tells between which two the
        // current pixel lies.
        if (next < m_count && c.x == p[static_cast<std::size_t>(next)].x &&
            c.y == p[static_cast<std::size_t>(next)].y) {
            ++next;
        }
        const int lo = p[static_cast<std::size_t>(std::max(next - 1, 0))].x;
        const int hi = next < m_count ? p[static_cast<std::size_t>(next)].x : m_width - 1;
        // Ordering the limits matters after the last point: at 100 percent of a plot 256 wide, lo
        // is 256 and hi is 255.
        c.x = std::clamp(c.x, std::min(lo, hi), std::max(lo, hi));
        c.y = std::clamp(c.y, 0, std::max(m_height - 1, 0));
        line.push_back(POINT{c.x + 1, c.y + 1});
        last = c;
    }
    // Runs level from the curve's end to the right frame column.
    line.push_back(POINT{m_width + 1, last.y + 1});
    return line;
}
