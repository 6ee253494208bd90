#pragma once
// Dot-growth orders: the sequence in which the cells around one dot centre
// are switched on as the dot grows. The matrix builders keep one CDotOrder
// per centre and take cells from them in turn.

#include <memory>
#include <vector>

#include "halftone/DotSequences.h"

// Lists that every centre of one matrix build may share (the square ellipse
// orders). They live as long as the build that made them; records hold a
// share, so a list rebuilt for a larger radius never pulls the old one from
// under a record that still walks it.
class CDotGrowthLists {
public:
    using List = std::shared_ptr<const std::vector<DotOffset>>;
    // The whole square -(r+1)..r+1 ordered by x²/25 + y²/16.
    List Ellipse54(int r);
    // The 16:9 ellipse turned by 45 degrees.
    List EllipseDiagonal(int r);

private:
    List m_ellipse54;
    int m_ellipse54Radius = -1;
    List m_diagonal;
    int m_diagonalRadius = -1;
};

// One dot centre and its growth order. Sorting by a key keeps the scan order
// among equal keys (stable sort), so every order is fully determined.
class CDotOrder {
public:
    static constexpr int kUnlimited = 268435455;
    static constexpr int kStoredTableCount = 14;

    CDotOrder() = default;
    CDotOrder(CDotOrder&&) noexcept = default;
    CDotOrder& operator=(CDotOrder&&) noexcept = default;
    CDotOrder(const CDotOrder&) = delete;
    CDotOrder& operator=(const CDotOrder&) = delete;

    int grainSize = kUnlimited;
    int grainTaken = 0;
    int pointCount = 0;
    int nextPoint = 0;
    const DotOffset* points = nullptr;
    int centreX = 0;
    int centreY = 0;

    // The next cell (centre plus offset); false when the grain is full or
    // the order exhausted. A taken cell counts whether or not it was free.
    bool TakeNext(int& x, int& y) {
        if (grainTaken >= grainSize || nextPoint >= pointCount) {
            return false;
        }
        const DotOffset& p = points[nextPoint];
        ++nextPoint;
        ++grainTaken;
        x = centreX + p.x;
        y = centreY + p.y;
        return true;
    }
    void Restart() {
        nextPoint = 0;
        grainTaken = 0;
    }
    bool Exhausted() const { return grainTaken >= grainSize || nextPoint >= pointCount; }

    // Disk by integer distance with a fixed 21-cell spiral start; r below 5 is 5.
    void BuildRound(int r);
    // The same disk ordered by distance from a sub-cell centre (dx, dy).
    void BuildRoundAbout(int r, double dx, double dy);
    void BuildEllipse54(int r, CDotGrowthLists& lists);
    // 16:9 ellipse, wide along x.
    void BuildEllipse169(int r);
    void BuildEllipseDiagonal(int r, CDotGrowthLists& lists);
    // 16:9 ellipse along the screen angle, grown about the offsets (b, c).
    void BuildRotatedEllipse(int r, double b, double c, double angle);
    // One of the eight stored grain sequences, chosen by the thread's C
    // library generator (orv::Rand).
    void PickStoredPattern();
    // A stored 210-cell start (index 0..13), then the rest of BuildRound's disk.
    // Throws std::invalid_argument for another index.
    void BuildFromStoredTable(int r, int index);
    void MoveCentre(int dx, int dy) {
        centreX += dx;
        centreY += dy;
    }

private:
    void Own(std::vector<DotOffset> list);
    void Share(CDotGrowthLists::List list);

    std::vector<DotOffset> m_owned;
    CDotGrowthLists::List m_shared;
};
