#include "printengine/PaperWhite.h"

#include <algorithm>

#include "printengine/JobGeometry.h"

namespace orv {

void CPaperWhite::Add(int left, int right, int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, m_nRows - 1);
    if (left < right && top <= bottom) {
        m_rects.push_back({left, right, top, bottom});
    }
}

void CPaperWhite::Collect(const CJobGeometry& job, int jobLeft, int jobTop, int first, int last) {
    m_rects.clear();
    m_nRows = last - first + 1;
    // A block reaches a dot past its rounded place each way: blocks that
    // meet in the layout (the tiles of a repeat) may be a dot apart once
    // rounded, and that seam keeps the ink the diffusion gives it.
    for (const JobBlock& b : job.blocks) {
        if (b.widthDots > 0 && b.heightDots > 0) {
            Add(jobLeft + b.xDots - 1, jobLeft + b.xDots + b.widthDots + 1, b.yDots - 1 - first,
                b.yDots + b.heightDots - first);
        }
    }
    // The frames' bars as the band renderer draws them: right edges
    // exclusive, rows inclusive, in absolute rows.
    const int top = first + jobTop;
    for (const PictureBoxFrame& f : job.frames) {
        Add(f.outerLeft, f.outerRight, f.outerTop - top, f.innerTop - top);
        Add(f.outerLeft, f.innerLeft, f.innerTop - top, f.innerBottom - top);
        Add(f.innerRight, f.outerRight, f.innerTop - top, f.innerBottom - top);
        Add(f.outerLeft, f.outerRight, f.innerBottom - top, f.outerBottom - top);
    }
    std::sort(m_rects.begin(), m_rects.end(),
              [](const Rect& a, const Rect& b) { return a.left < b.left; });
}

void CPaperWhite::Clear(int row, std::uint16_t* values, int start, int end) const {
    int x = start;
    for (const Rect& r : m_rects) {
        if (x >= end) {
            return;
        }
        if (row < r.top || row > r.bottom || r.right <= x) {
            continue;
        }
        if (r.left > x) {
            std::fill(values + x, values + std::min(r.left, end), std::uint16_t{0});
        }
        x = std::max(x, r.right);
    }
    if (x < end) {
        std::fill(values + x, values + end, std::uint16_t{0});
    }
}

}  // namespace orv
