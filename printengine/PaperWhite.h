#pragma once
// Where a band carries the layout's ink: the rectangles of its blocks and the
// bars of its picture-box frames. Error diffusion carries a block's error past
// the block's edge, and with three dot sizes it leaves dots up to half a
// millimetre out on the bare media, which a white fabric shows. Once a row
// holds its dots, those outside every inked rectangle are taken away, so the
// error carried into paper white is dropped there; the dots inside the blocks
// stay as the diffusion made them.
#include <cstdint>
#include <vector>

namespace orv {

class CJobGeometry;

class CPaperWhite {
public:
    // The inked rectangles of job rows first .. last. jobLeft: columns from
    // the media's left edge to the job's; jobTop: the absolute row of the
    // job's first row (the frames are placed in absolute rows). Keeps its
    // storage from band to band.
    void Collect(const CJobGeometry& job, int jobLeft, int jobTop, int first, int last);
    // Clears the values of band row `row` (0 is job row `first`) in columns
    // start .. end - 1 that lie outside every inked rectangle.
    void Clear(int row, std::uint16_t* values, int start, int end) const;

private:
    // Columns left .. right - 1 of band rows top .. bottom.
    struct Rect {
        int left = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
    };
    void Add(int left, int right, int top, int bottom);
    int m_nRows = 0;
    std::vector<Rect> m_rects;  // by left edge
};

}  // namespace orv
