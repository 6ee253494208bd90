#pragma once
// The curve editor's points without a window: up to ten control points in
// percent (x 0-100 left to right, y 0-100 top to bottom, so the output for
// an input x is 100 - y), their pixel positions in a plot of W x H, the
// mouse rules that add, drag, drop and remove points, and the polyline drawn
// through them. CCurveCtrl (widgets/CurveCtrl) is the window; the ink
// calibration uses the points alone.

#include <array>
#include <vector>

#include "platform/WinTypes.h"

class CCurvePoints {
public:
    static constexpr int kMaxPoints = 10;

    // Copies count points (above 10 cut to 10, negative as 0).
    void SetPoints(const POINT* points, int count);
    // Stores the count and copies the points; 0.
    int GetPoints(POINT* points, int& count) const;
    int Count() const { return m_count; }
    const POINT& Point(int i) const { return m_points[static_cast<std::size_t>(i)]; }

    // The plot: the client area less a 1-pixel frame. With a side of 0 no
    // conversion happens.
    void SetPlotSize(int width, int height);
    int PlotWidth() const { return m_width; }
    int PlotHeight() const { return m_height; }
    // The control points in plot pixels.
    std::array<POINT, kMaxPoints> PixelPoints() const;

    // Mouse, in client coordinates of a client of (W + 2) x (H + 2).
    void Press(int x, int y, bool shift);
    void Move(int x, int y, bool shift);
    // Release with Ctrl removes the dragged point (not the first; more than
    // two points); the first x becomes 0 and the last 100.
    void Release(int x, int y, bool shift, bool ctrl);
    // The point nearest in x drops to the bottom (output 0).
    void RightClick(int x, int y);
    int Dragged() const { return m_dragged; }

    // The polyline in client coordinates; empty when the points cannot be
    // interpolated (then only the point marks are drawn).
    std::vector<POINT> Polyline() const;

private:
    int ToPixel(double scale, int percent) const;
    int ToPercent(double scale, int pixel) const;
    void FromPixels(const std::array<POINT, kMaxPoints>& pixels);
    int NearestInX(const std::array<POINT, kMaxPoints>& pixels, int x) const;

    int m_count = 0;
    std::array<POINT, kMaxPoints> m_points{};
    int m_dragged = -1;
    int m_width = 0;
    int m_height = 0;
};
