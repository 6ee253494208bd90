// The picture frame of the cut-piece dialog: the camera picture at the view's
// zoom and pan, the RIP image laid onto the table through the calibration,
// the marks, the grid and the moving piece outline.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cutpiece/CutPieceModel.h"
#include "cutpiece/PieceDetect.h"

namespace {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int RoundAway(double v) {
    return static_cast<int>(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}

// DrawView writes only the red value of this colour, into all three bytes, so the three channels
// must stay equal.
constexpr COLORREF kHatch = RGB(200, 200, 200);
constexpr COLORREF kGridLine = RGB(128, 0, 129);
constexpr COLORREF kGridBorder = RGB(0, 255, 0);
constexpr COLORREF kMarkLine = RGB(255, 0, 0);
constexpr COLORREF kMarkColours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 254, 0),
                                      RGB(0, 253, 0)};

// A line of the given width (1, or 3 as a square brush) from a to b, both ends drawn.
void DrawLine(FrameImage& f, POINT a, POINT b, COLORREF colour, int width) {
    const int half = width / 2;
    auto plot = [&](int x, int y) {
        for (int dy = -half; dy <= half; ++dy) {
            for (int dx = -half; dx <= half; ++dx) {
                f.Set(x + dx, y + dy, colour);
            }
        }
    };
    // Far-away ends are walked only across the frame and its margin.
    const long long reach = 4LL * (f.width + f.height) + 16;
    // A line with an end beyond reach is left out whole, which bounds the steps of the loop below.
    // For a frame of 800 by 600 reach is 5616.
    if (std::llabs(a.x) > reach || std::llabs(a.y) > reach || std::llabs(b.x) > reach ||
        std::llabs(b.y) > reach) {
        return;
    }
    int x = a.x;
    int y = a.y;
    const int dx = std::abs(b.x - a.x);
    const int dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    // err balances the steps in x and y, with dy held negative. From (0, 0) to (3, 1) it starts at
    // 2 and the loop plots (0,0), (1,0), (2,1) and (3,1).
    int err = dx + dy;
    for (;;) {
        plot(x, y);
        if (x == b.x && y == b.y) {
            return;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// One frame row in RIP view modes 1 .. 3: where the piece map holds the
// piece the overlay shows as it is; elsewhere mode 1 is white and modes 2
// and 3 mix the picture's grey into the overlay (mode 3 into a paler one).
void BlendRow(int mode, const std::vector<int>& columns, const BYTE* source, const BYTE* mapRow,
              int mapWidth, const BYTE* palette, const BYTE* over, BYTE* out) {
    auto piece = [&](int ix) {
        return mapRow != nullptr && ix < mapWidth && mapRow[ix] == kPieceValue;
    };
    auto mix = [&](unsigned grey, unsigned c) {
        // The weights add up to 256, so the shift by 8 keeps white mixed with white at 255. Grey
        // 100 with colour 200 gives 34000 >> 8, which is 132.
        return static_cast<BYTE>((172U * grey + 84U * c) >> 8);
    };
    for (const int ix : columns) {
        if (piece(ix)) {
            out[0] = over[0];
            out[1] = over[1];
            out[2] = over[2];
        } else if (mode == 1) {
            out[0] = out[1] = out[2] = 255;
        } else if (mode == 2) {
            const unsigned g = palette[source[ix]];
            out[0] = mix(g, over[0]);
            out[1] = mix(g, over[1]);
            out[2] = mix(g, over[2]);
        } else {
            const unsigned g = palette[source[ix]];
            // 43860 is 172 times 255: the overlay colour is first mixed with white in the same
            // proportion and then with the grey. Black becomes 171 in the first step and white
            // stays 255.
            out[0] = mix(g, (84U * over[0] + 43860U) >> 8);
            out[1] = mix(g, (84U * over[1] + 43860U) >> 8);
            out[2] = mix(g, (84U * over[2] + 43860U) >> 8);
        }
        out += 3;
        over += 3;
    }
}

}  // namespace

void FrameImage::Resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16. Old
    // pixel contents are not cleared, so the caller has to paint each row, as DrawView does with
    // the hatching.
    stride = (width * 3 + 3) & ~3;
    pixels.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
}

// Pixels outside the frame are dropped, which lets lines and marks run over the edges unclipped.
// Bytes are stored as blue, green, red.
void FrameImage::Set(int x, int y, COLORREF colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    BYTE* p = Row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = GetBValue(colour);
    p[1] = GetGValue(colour);
    p[2] = GetRValue(colour);
}

// Unlike Set this checks no bounds; x and y must lie inside the frame.
COLORREF FrameImage::Get(int x, int y) const {
    const BYTE* p = Row(y) + static_cast<std::size_t>(x) * 3;
    return RGB(p[2], p[1], p[0]);
}

// While the picture is dragged the shift is kept apart from the centre. OnLButtonUp adds it to the
// centre and zeroes it, so the sum stays the same and the view does not jump.
POINT CCutPieceModel::DrawnCentre() const {
    return POINT{m_nCenterX + m_panShift.x, m_nCenterY + m_panShift.y};
}

// The middle of the frame shows the drawn centre. With a frame 800 wide, zoom 0.2 and centre 2000,
// view column 0 is image column 0 and view column 500 is image column 2500.
POINT CCutPieceModel::ViewToImage(POINT v) const {
    const POINT c = DrawnCentre();
    return POINT{RoundAway((v.x - m_nFrameWidth / 2) / m_dZoom + c.x),
                 RoundAway((v.y - m_nFrameHeight / 2) / m_dZoom + c.y)};
}

POINT CCutPieceModel::ImageToView(POINT i) const {
    const POINT c = DrawnCentre();
    return POINT{RoundAway((i.x - c.x) * m_dZoom + m_nFrameWidth / 2),
                 RoundAway((i.y - c.y) * m_dZoom + m_nFrameHeight / 2)};
}

// Clips the picture to the frame in image pixels, carries the corners back to the view, and lists
// the image column shown by each visible view column. Without a picture the width and height count
// as 0 and the list comes out empty.
CCutPieceModel::Visible CCutPieceModel::VisibleArea() const {
    Visible v;
    const POINT a = ViewToImage(POINT{0, 0});
    const int x0 = a.x < 1 ? 0 : a.x;
    v.y0 = a.y < 1 ? 0 : a.y;
    const int width = m_pCameraImage ? m_pCameraImage->width : 0;
    const POINT b = ViewToImage(POINT{m_nFrameWidth, m_nFrameHeight});
    const int x1 = std::min<int>(b.x, width);
    const int y1 = std::min<int>(b.y, m_pCameraImage ? m_pCameraImage->height : 0);
    const POINT va = ImageToView(POINT{x0, v.y0});
    const POINT vb = ImageToView(POINT{x1, y1});
    v.vy0 = va.y;
    v.xFrom = std::max<int>(va.x, 0);
    v.yFrom = std::max<int>(va.y, 0);
    v.yTo = std::min<int>(vb.y, m_nFrameHeight);
    for (int x = v.xFrom; x < std::min<int>(vb.x, m_nFrameWidth); ++x) {
        // The cap matters at the right edge: with zoom 2, x0 and va.x at 0 and a picture 10 wide,
        // view column 19 gives 9.5, which rounds to 10.
        v.columns.push_back(std::min(RoundAway((x - va.x) / m_dZoom + x0), width - 1));
    }
    return v;
}

// The result is not capped as the columns are and can lie past the last picture row, so DrawView
// checks it before use.
int CCutPieceModel::Visible::ImageRow(int y, double zoom) const {
    return RoundAway((y - vy0) / zoom + y0);
}

// Paints from back to front: hatching, picture with or without the RIP overlay, marks, grid. The
// overlay must be brought up to date before the picture rows, which read it. The stored outline
// belongs to the previous view and is dropped; DrawPieceOutline fills it again.
void CCutPieceModel::DrawView(FrameImage& frame) {
    const int w = m_nFrameWidth;
    const int h = m_nFrameHeight;
    frame.Resize(w, h);
    m_bShowSeedCrosses = false;
    m_outline.clear();
    // Backward diagonal hatching over white: eight row patterns repeat.
    {
        std::vector<BYTE> patterns(static_cast<std::size_t>(8) * frame.stride, 255);
        for (int k = 0; k < 8; ++k) {
            // The start column goes 0, 7, 6 and so on down to 1 from row to row, which gives the
            // slant.
            for (int x = (8 - k) % 8; x < w; x += 8) {
                std::memset(patterns.data() + static_cast<std::size_t>(k) * frame.stride +
                                static_cast<std::size_t>(x) * 3,
                            GetRValue(kHatch), 3);
            }
        }
        for (int y = 0; y < h; ++y) {
            std::memcpy(frame.Row(y),
                        patterns.data() + static_cast<std::size_t>(y % 8) * frame.stride,
                        static_cast<std::size_t>(frame.stride));
        }
    }
    if (m_nRipViewMode != 0) {
        RenderRipOverlay();
    }
    if (m_pCameraImage) {
        BYTE palette[256];
        for (int i = 0; i < 256; ++i) {
            // With the contour preview on, the picture is shown as the threshold splits it: at
            // 128, grey 127 turns black and 128 white.
            palette[i] = m_bPreviewContour ? (i < m_nThreshold ? 0 : 255) : static_cast<BYTE>(i);
        }
        const Visible visible = VisibleArea();
        const PieceRaster& camera = *m_pCameraImage;
        const int xFrom = visible.xFrom;
        const std::vector<int>& columns = visible.columns;
        const bool overlaid = m_nRipViewMode != 0;
        const PieceRaster* map = m_pPieceMap.get();
        for (int y = visible.yFrom; y < visible.yTo && !columns.empty(); ++y) {
            const int iy = visible.ImageRow(y, m_dZoom);
            if (iy < 0 || iy >= camera.height) {
                continue;
            }
            if (overlaid && !m_pOverlay) {
                continue;
            }
            const BYTE* source = camera.rows[iy];
            // With a null row no pixel counts as piece, which also covers a map with fewer rows
            // than the picture.
            const BYTE* mapRow =
                map != nullptr && iy < map->height && map->bits == 8 ? map->rows[iy] : nullptr;
            BYTE* out = frame.Row(y) + static_cast<std::size_t>(xFrom) * 3;
            if (!overlaid) {
                for (const int ix : columns) {
                    if (ix < 0) {
                        out += 3;
                        continue;
                    }
                    const BYTE g = palette[source[ix]];
                    out[0] = out[1] = out[2] = g;
                    out += 3;
                }
                continue;
            }
            const BYTE* over = m_pOverlay->rows[y] + static_cast<std::size_t>(xFrom) * 3;
            BlendRow(m_nRipViewMode, columns, source, mapRow, map != nullptr ? map->width : 0,
                     palette, over, out);
        }
    }
    DrawMarks(frame);
    if (m_bShowGrid) {
        DrawGrid(frame);
    }
}

std::optional<std::vector<DPoint>> CCutPieceModel::NodesInView() const {
    if (!m_grid || !m_grid->Usable()) {
        return std::nullopt;
    }
    const DPoint& first = m_grid->nodes.front();
    const DPoint& last = m_grid->nodes.back();
    // A grid whose first and last node share an x or a y has no scale.
    if (first.x == last.x || first.y == last.y) {
        return std::nullopt;
    }
    // Only the first and last node go through ImageToView; the others are scaled between these two
    // and keep their fractions. With the ends at image x 100 and 1100 landing on view x 20 and
    // 220, sx is 0.2 and a node at 605 lies at 121.
    const POINT p = ImageToView(RoundPoint(first));
    const POINT q = ImageToView(RoundPoint(last));
    const double sx = (q.x - p.x) / (last.x - first.x);
    const double sy = (q.y - p.y) / (last.y - first.y);
    std::vector<DPoint> nodes;
    nodes.reserve(m_grid->nodes.size());
    for (const DPoint& n : m_grid->nodes) {
        nodes.push_back(DPoint{(n.x - first.x) * sx + p.x, (n.y - first.y) * sy + p.y});
    }
    return nodes;
}

bool CCutPieceModel::OverlayKey::operator==(const OverlayKey& o) const {
    const auto sameNodes = [&] {
        return nodes.size() == o.nodes.size() &&
               std::equal(
                   nodes.begin(), nodes.end(), o.nodes.begin(),
                   [](const DPoint& a, const DPoint& b) { return a.x == b.x && a.y == b.y; });
    };
    return width == o.width && height == o.height && centre.x == o.centre.x &&
           centre.y == o.centre.y && zoom == o.zoom && offsetX == o.offsetX &&
           offsetY == o.offsetY && gridSize == o.gridSize && rip == o.rip && ripDpi == o.ripDpi &&
           columns == o.columns && sameNodes();
}

// Whatever RenderRipOverlay draws from has to go in here, or a change of it would leave an
// outdated overlay on screen. The view mode stays out because the modes differ only in how
// BlendRow uses the same overlay.
CCutPieceModel::OverlayKey CCutPieceModel::OverlayInputs() const {
    OverlayKey key;
    key.width = m_nFrameWidth;
    key.height = m_nFrameHeight;
    key.centre = DrawnCentre();
    key.zoom = m_dZoom;
    key.offsetX = m_fOffsetX;
    key.offsetY = m_fOffsetY;
    key.gridSize = m_dGridSize;
    key.rip = m_pRipImage.get();
    key.ripDpi = m_pRipImage ? m_pRipImage->dpi : 0;
    key.columns = m_grid ? m_grid->columns : 0;
    if (m_grid) {
        key.nodes = m_grid->nodes;
    }
    return key;
}

// Works backwards from the view: for a pixel inside a grid cell it finds the table position in
// millimetres and from that the RIP pixel. A cell is the quadrilateral between four neighbouring
// nodes.
void CCutPieceModel::RenderRipOverlay() {
    if (!m_grid || !m_grid->Usable() || m_nFrameWidth <= 0 || m_nFrameHeight <= 0) {
        return;
    }
    const int w = m_nFrameWidth;
    const int h = m_nFrameHeight;
    if (!m_pOverlay || m_pOverlay->width != w || m_pOverlay->height != h ||
        m_pOverlay->bits != 24) {
        m_pOverlay = std::make_unique<PieceRaster>();
        m_overlayKey.reset();
        if (!m_pOverlay->Alloc(0, 0, w, h, 24, -1)) {
            m_pOverlay.reset();
            return;
        }
    }
    // The overlay depends on nothing else: a redraw for the outline, a mark
    // or a threshold keeps it.
    OverlayKey key = OverlayInputs();
    if (m_overlayKey && *m_overlayKey == key) {
        return;
    }
    // Stored before the drawing, so a grid without a scale leaves the overlay white and is not
    // tried again until an input changes.
    m_overlayKey = std::move(key);
    for (int y = 0; y < h; ++y) {
        std::memset(m_pOverlay->rows[y], 0xFF, static_cast<std::size_t>(w) * 3);
    }
    const auto nodes = NodesInView();
    if (!nodes) {
        return;
    }
    const PieceRaster* rip = m_pRipImage.get();
    // RIP pixels per millimetre, with dpi held in hundredths: 36000 gives 360 / 25.4, about 14.17.
    const double k = rip != nullptr ? rip->dpi / 100.0 / 25.4 : 0.0;
    const double g = m_dGridSize;
    const int columns = m_grid->columns;
    auto at = [&](int r, int c) { return (*nodes)[static_cast<std::size_t>(r) * columns + c]; };
    auto inside = [&](const DPoint& p) { return p.x >= 0 && p.x < w && p.y >= 0 && p.y < h; };
    // The first node lies one grid step in from the table origin on both axes: with a step of 50,
    // node (0, 0) is at (50, 50).
    auto table = [&](int r, int c) { return DPoint{(c + 1) * g, (r + 1) * g}; };
    CCurveResult engine;
    std::vector<ScanSpan> spans;
    for (int r = 0; r + 1 < m_grid->rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const DPoint a = at(r, c);
            const DPoint b = at(r, c + 1);
            const DPoint cc = at(r + 1, c);
            const DPoint d = at(r + 1, c + 1);
            if (!inside(a) && !inside(b) && !inside(cc) && !inside(d)) {
                continue;
            }
            const DPoint polygon[5] = {a, b, d, cc, a};
            if (engine.ScanConvertPolygon(polygon, 5, spans, 1) != 0) {
                continue;
            }
            // A cell seen by the camera need not be a parallelogram, and one affine transform
            // could not fit its four corners. It is cut along the diagonal from b to cc, and each
            // half gets its own transform from view to table; the two agree along the shared edge.
            Affine upper{};
            Affine lower{};
            const DPoint s0[3] = {a, b, cc};
            const DPoint t0[3] = {table(r, c), table(r, c + 1), table(r + 1, c)};
            const DPoint s1[3] = {b, cc, d};
            const DPoint t1[3] = {table(r, c + 1), table(r + 1, c), table(r + 1, c + 1)};
            AffineFromTriangles(s0, t0, upper);
            AffineFromTriangles(s1, t1, lower);
            const double ox = m_fOffsetX;
            const double oy = m_fOffsetY;
            for (const ScanSpan& s : spans) {
                if (s.y < 0 || s.y >= h) {
                    continue;
                }
                const double y = s.y;
                const int from = std::max(s.x0, 0);
                const int to = std::min(s.x1, w);
                BYTE* o = m_pOverlay->rows[s.y] + static_cast<std::size_t>(from) * 3;
                // Along the row each transform is linear in x: the RIP
                // position steps by a fixed amount per pixel.
                double rx0[2];
                double ry0[2];
                double stepX[2];
                double stepY[2];
                // Both transforms start at the same column, so the inner loop can switch between
                // them at the diagonal. The offset is in millimetres and is added before the
                // scaling.
                for (int i = 0; i < 2; ++i) {
                    const Affine& t = i == 1 ? lower : upper;
                    stepX[i] = t[0] * k;
                    stepY[i] = t[3] * k;
                    rx0[i] = (t[0] * from + t[1] * y + t[2] + ox) * k;
                    ry0[i] = (t[3] * from + t[4] * y + t[5] + oy) * k;
                }
                for (int x = from; x < to; ++x, o += 3) {
                    const int i = PickTriangle(x, y, b, cc, d);
                    const double vx = rx0[i] + stepX[i] * (x - from);
                    const double vy = ry0[i] + stepY[i] * (x - from);
                    // The cast truncates towards zero, so it serves only values from 0 up. For
                    // -0.7 it would give 0 and pull in the first column, where RoundAway gives -1.
                    const int rx = vx >= 0 ? static_cast<int>(vx + 0.5) : RoundAway(vx);
                    const int ry = vy >= 0 ? static_cast<int>(vy + 0.5) : RoundAway(vy);
                    if (rip == nullptr || !rip->Contains(rx, ry)) {
                        o[0] = o[1] = o[2] = 255;
                        continue;
                    }
                    const BYTE* p = rip->Row(ry) + static_cast<std::size_t>(rx - rip->firstColumn) *
                                                       rip->BytesPerPixel();
                    if (rip->bits == 24) {
                        o[0] = p[0];
                        o[1] = p[1];
                        o[2] = p[2];
                    } else {
                        o[0] = p[0];
                        o[1] = o[2] = 0;
                    }
                }
            }
        }
    }
}

void CCutPieceModel::DrawGrid(FrameImage& frame) const {
    const auto nodes = NodesInView();
    if (!nodes) {
        return;
    }
    const int columns = m_grid->columns;
    const int rows = m_grid->rows;
    auto at = [&](int r, int c) {
        return RoundPoint((*nodes)[static_cast<std::size_t>(r) * columns + c]);
    };
    auto row = [&](int r, COLORREF colour, int width) {
        for (int c = 0; c + 1 < columns; ++c) {
            DrawLine(frame, at(r, c), at(r, c + 1), colour, width);
        }
    };
    auto column = [&](int c, COLORREF colour, int width) {
        for (int r = 0; r + 1 < rows; ++r) {
            DrawLine(frame, at(r, c), at(r + 1, c), colour, width);
        }
    };
    for (int r = 0; r < rows; ++r) {
        row(r, kGridLine, 1);
    }
    for (int c = 0; c < columns; ++c) {
        column(c, kGridLine, 1);
    }
    // Drawn last, so the thick border lies over the ends of the thin lines.
    row(0, kGridBorder, 3);
    row(rows - 1, kGridBorder, 3);
    column(0, kGridBorder, 3);
    column(columns - 1, kGridBorder, 3);
}

// Lines join the marks in the order they are stored, and the loop closes only with the fourth. The
// squares come after the lines and grow with the index: sides of 6, 8, 10 and 12 pixels.
void CCutPieceModel::DrawMarks(FrameImage& frame) const {
    const int count = std::min(m_nMarks, 4);
    for (int i = 1; i < count; ++i) {
        DrawLine(frame, ImageToView(m_marks[i - 1]), ImageToView(m_marks[i]), kMarkLine, 1);
    }
    if (count == 4) {
        DrawLine(frame, ImageToView(m_marks[3]), ImageToView(m_marks[0]), kMarkLine, 1);
    }
    for (int i = 0; i < count; ++i) {
        const POINT v = ImageToView(m_marks[i]);
        const int side = 2 * (i + 3);
        for (int y = v.y - side / 2; y < v.y + side / 2; ++y) {
            for (int x = v.x - side / 2; x < v.x + side / 2; ++x) {
                frame.Set(x, y, kMarkColours[i]);
            }
        }
    }
}

// Collects the outline pixels in a list without touching the frame. Each call that gets past the
// first test moves the phase on by one, which makes the four-pixel dashes wander. Without a map or
// a picture the old list is left alone, so OnOK and OnResetWand clear it themselves.
void CCutPieceModel::DrawPieceOutline() {
    if (!m_pPieceMap || !m_pCameraImage) {
        return;
    }
    m_nOutlinePhase = (m_nOutlinePhase + 1) % 8;
    m_outline.clear();
    const Visible visible = VisibleArea();
    const std::vector<int>& columns = visible.columns;
    const int xFrom = visible.xFrom;
    const int yFrom = visible.yFrom;
    const int yTo = visible.yTo;
    if (columns.size() < 3 || yTo - yFrom < 3) {
        return;
    }
    const PieceRaster& map = *m_pPieceMap;
    // Values of three consecutive view rows; rows outside the picture are -1.
    auto valuesOf = [&](int y, std::vector<int>& out) {
        const int iy = visible.ImageRow(y, m_dZoom);
        out.resize(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            out[i] = map.Pixel(columns[i], iy);
        }
    };
    std::vector<int> above;
    std::vector<int> here;
    std::vector<int> below;
    valuesOf(yFrom, here);
    valuesOf(yFrom + 1, below);
    const int n = static_cast<int>(columns.size());
    for (int y = yFrom + 1; y + 1 < yTo; ++y) {
        // The three rows roll: the swaps pass the buffers on, and only the row below is read anew.
        above.swap(here);
        here.swap(below);
        valuesOf(y + 1, below);
        for (int i = 1; i + 1 < n; ++i) {
            const int centre = here[i];
            if (centre < 0 || above[i] < 0 || below[i] < 0 || here[i - 1] < 0 || here[i + 1] < 0) {
                continue;
            }
            // Picks the pixel on the darker side of a step. A 0 with one neighbour at 254 and
            // three at 0 gives 254 and counts; a 253 among four 254s gives 4 and does not.
            if (here[i - 1] + here[i + 1] + above[i] + below[i] - 4 * centre > 24) {
                const int x = xFrom + i;
                m_outline.push_back(OutlinePixel{x, y, ((x + m_nOutlinePhase + y) & 4) != 0});
            }
        }
    }
}
