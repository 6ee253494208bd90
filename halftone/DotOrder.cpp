/*
 * Turns a dot shape into the order in which its cells are switched on: candidate cells around (0,
 * 0) get a numeric key, are sorted by it and are stripped to plain offsets. The build methods of
 * CDotOrder differ in the cells they admit and in the key, and end in Own or Share, which set the
 * points and pointCount that TakeNext walks. CDotGrowthLists caches the two orders that centres
 * can share. Stored sequences either serve directly or form the start of a sorted disk.
 */
#include "halftone/DotOrder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/Random.h"

namespace {

struct Keyed {
    double key;
    DotOffset p;
};

std::vector<DotOffset> SortedByKey(std::vector<Keyed>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<DotOffset> out;
    out.reserve(list.size());
    for (const Keyed& k : list) {
        out.push_back(k.p);
    }
    return out;
}

// The disk of BuildRound: x outer, y inner over -r-2..r+2, x² + y² <= (r+1)².
std::vector<DotOffset> RoundDisk(int r) {
    std::vector<DotOffset> out;
    const int lim = (r + 1) * (r + 1);
    for (int x = -r - 2; x <= r + 2; ++x) {
        for (int y = -r - 2; y <= r + 2; ++y) {
            if (x * x + y * y <= lim) {
                out.push_back({x, y});
            }
        }
    }
    return out;
}

// These are exactly the 21 cells with x² + y² <= 5, so laid over the first 21 of a distance-sorted
// disk they reorder cells without repeating or losing one.
constexpr DotOffset kRoundStart[21] = {{0, 0},  {-1, 0}, {-1, 1}, {0, 1},  {-1, -1}, {0, -1},
                                       {1, -1}, {1, 0},  {1, 1},  {0, 2},  {0, -2},  {-2, 0},
                                       {2, 0},  {1, 2},  {-1, 2}, {1, -2}, {-1, -2}, {2, 1},
                                       {2, -1}, {-2, 1}, {-2, -1}};

}  // namespace

CDotGrowthLists::List CDotGrowthLists::Ellipse54(int r) {
    // A smaller r gets the larger list already made, so pointCount can exceed the (2r+3)² cells of
    // its own square.
    if (!m_ellipse54 || r > m_ellipse54Radius) {
        std::vector<Keyed> keyed;
        for (int x = -(r + 1); x <= r + 1; ++x) {
            for (int y = -(r + 1); y <= r + 1; ++y) {
                keyed.push_back({x * x / 25.0 + y * y / 16.0, {x, y}});
            }
        }
        m_ellipse54 = std::make_shared<const std::vector<DotOffset>>(SortedByKey(keyed));
        m_ellipse54Radius = r;
    }
    return m_ellipse54;
}

CDotGrowthLists::List CDotGrowthLists::EllipseDiagonal(int r) {
    if (!m_diagonal || r > m_diagonalRadius) {
        // Keeps the divisions below away from zero when r is 0.
        const int rr = std::max(r, 1);
        const double c = 4.0 * rr / 3.0;
        const int d = static_cast<int>(c);
        std::vector<Keyed> keyed;
        for (int x = -d - 2; x <= d + 2; ++x) {
            for (int y = -d - 2; y <= d + 2; ++y) {
                const double s = x - y;
                const double t = x + y;
                // s and t are the turned coordinates times the square root of 2, so their squares
                // are doubled and 2.1 here matches the 1.05 of BuildEllipse169. The long axis runs
                // along x = -y.
                if (s * s / (c * c) + t * t / (double(rr) * rr) <= 2.1) {
                    keyed.push_back({t * t / 9.0 + s * s / 16.0, {x, y}});
                }
            }
        }
        m_diagonal = std::make_shared<const std::vector<DotOffset>>(SortedByKey(keyed));
        m_diagonalRadius = r;
    }
    return m_diagonal;
}

// Moving a vector keeps its buffer, so points stays valid when the whole record is moved. Neither
// this nor Share resets nextPoint or grainTaken: an order replaced in mid-walk needs Restart to
// begin at its first cell.
void CDotOrder::Own(std::vector<DotOffset> list) {
    m_shared.reset();
    m_owned = std::move(list);
    points = m_owned.data();
    pointCount = static_cast<int>(m_owned.size());
}

void CDotOrder::Share(CDotGrowthLists::List list) {
    m_owned.clear();
    m_shared = std::move(list);
    points = m_shared->data();
    pointCount = static_cast<int>(m_shared->size());
}

void CDotOrder::BuildRound(int r) {
    r = std::max(r, 5);
    std::vector<Keyed> keyed;
    for (const DotOffset& p : RoundDisk(r)) {
        keyed.push_back({double(p.x * p.x + p.y * p.y), p});
    }
    std::vector<DotOffset> list = SortedByKey(keyed);
    // With r at least 5 the disk holds 113 cells or more, so the whole start fits.
    std::copy_n(kRoundStart, std::min<std::size_t>(list.size(), 21), list.begin());
    Own(std::move(list));
}

void CDotOrder::BuildRoundAbout(int r, double dx, double dy) {
    r = std::max(r, 5);
    std::vector<Keyed> keyed;
    for (const DotOffset& p : RoundDisk(r)) {
        // The disk itself stays centred on (0, 0); only the order shifts. With dx = 0.5 and dy =
        // 0, cells (0, 0) and (1, 0) tie at 0.25 and the scan order puts (0, 0) first.
        keyed.push_back({(p.y - dy) * (p.y - dy) + (p.x - dx) * (p.x - dx), p});
    }
    Own(SortedByKey(keyed));
}

void CDotOrder::BuildEllipse54(int r, CDotGrowthLists& lists) {
    Share(lists.Ellipse54(r));
}

void CDotOrder::BuildEllipseDiagonal(int r, CDotGrowthLists& lists) {
    Share(lists.EllipseDiagonal(r));
}

void CDotOrder::BuildEllipse169(int r) {
    r = std::max(r, 1);
    const double c = 4.0 * r / 3.0;
    const int d = static_cast<int>(c);
    std::vector<Keyed> keyed;
    for (int x = -d - 2; x <= d + 2; ++x) {
        for (int y = -d - 2; y <= d + 2; ++y) {
            // The semi-axes are 4r/3 and r. For r = 3, (4, 0) and (0, 3) both give 1.0 and are in,
            // while (5, 0) gives 1.56 and is out.
            if (double(y) * y / (double(r) * r) + double(x) * x / (c * c) <= 1.05) {
                keyed.push_back({x * x / 16.0 + y * y / 9.0, {x, y}});
            }
        }
    }
    Own(SortedByKey(keyed));
}

void CDotOrder::BuildRotatedEllipse(int r, double b, double c, double angle) {
    r = std::max(r, 1);
    const double e = std::tan(angle * 3.14159265 / 180.0);
    const double major = 4.0 * r / 3.0;
    const int d = static_cast<int>(major);
    std::vector<Keyed> keyed;
    for (int x = -d - 2; x <= d + 2; ++x) {
        for (int y = -d - 2; y <= d + 2; ++y) {
            // (fx, fy) is the foot of the perpendicular from the cell to the line y = e x. At 45
            // degrees cell (2, 0) has its foot at (1, 1), so along and across are both about 1.41.
            // Both are unsigned lengths, so opposite cells share a key and b and c act alike on
            // either side of the centre.
            const double t = (x + e * y) / (e * e + 1.0);
            const double fx = t;
            const double fy = e * t;
            const double along = std::sqrt(fx * fx + fy * fy);
            const double across = std::sqrt((x - fx) * (x - fx) + (y - fy) * (y - fy));
            if (across * across / (double(r) * r) + along * along / (major * major) <= 1.05) {
                keyed.push_back(
                    {(across - c) * (across - c) / 9.0 + (along - b) * (along - b) / 16.0, {x, y}});
            }
        }
    }
    Own(SortedByKey(keyed));
}

void CDotOrder::PickStoredPattern() {
    const orv::dotseq::DotSequence& s = orv::dotseq::kGrainSequences[orv::Rand() % 8];
    m_owned.clear();
    m_shared.reset();
    // Points straight into the static table, so nothing is owned.
    points = s.points;
    pointCount = static_cast<int>(s.count);
}

void CDotOrder::BuildFromStoredTable(int r, int index) {
    // Twelve stored starts serve the fourteen indices: 12 and 13 take the
    // starts of 2 and 7 mirrored in x.
    if (index < 0 || index >= kStoredTableCount) {
        throw std::invalid_argument("stored dot table index out of range");
    }
    r = std::max(r, 5);
    const bool mirror = index >= 12;
    const orv::dotseq::DotSequence& s = orv::dotseq::kStartSequences[index == 12   ? 2
                                                                     : index == 13 ? 7
                                                                                   : index];
    std::vector<DotOffset> start(s.points, s.points + s.count);
    if (mirror) {
        for (DotOffset& p : start) {
            p.x = -p.x;
        }
    }
    // Stored offsets lie within distance 9, mirrored or not, so adding 9 gives indices 0..18.
    bool marked[19][19] = {};
    for (const DotOffset& p : start) {
        marked[p.y + 9][p.x + 9] = true;
    }
    const std::vector<DotOffset> disk = RoundDisk(r);
    const std::size_t count = disk.size();
    std::vector<DotOffset> list;
    // The 210 stored cells outnumber the disk for r = 5, 6 and 7 (113, 149 and 197 cells); the
    // order is then the start cut to the disk's count.
    if (count < start.size()) {
        list.assign(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(count));
    } else {
        std::vector<Keyed> rest;
        for (const DotOffset& p : disk) {
            const bool inGrid = p.x >= -9 && p.x <= 9 && p.y >= -9 && p.y <= 9;
            // inGrid must be tested first, as larger disks have cells outside the 19 x 19 grid.
            if (!inGrid || !marked[p.y + 9][p.x + 9]) {
                rest.push_back({double(p.x * p.x + p.y * p.y), p});
            }
        }
        list = std::move(start);
        const std::vector<DotOffset> sorted = SortedByKey(rest);
        list.insert(list.end(), sorted.begin(), sorted.end());
        list.resize(std::min(list.size(), count));
    }
    Own(std::move(list));
}
