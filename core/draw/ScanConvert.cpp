// Scan conversion of closed polygons through spill lists.
//
// A crossing records where an edge passes from one pixel row to the next:
// x = 2 x column + 1 for an edge running up (towards smaller rows), 2 x
// column for one running down; y = the row. Pixel row r lies between the
// lattice lines y = r and y = r + 1, so a downward edge records the row it
// leaves and an upward one the row it arrives in: both name the same row.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <string>

#include "core/draw/CurveMath.h"
#include "core/draw/SpillBuffer.h"
#include "core/ops/LinearAlgebra.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace orv {

namespace {

// Capacity used in place of the standard one while it is above zero. Each thread has its own copy,
// so an override set on one thread does not reach buffers used on another.
thread_local int t_capacityOverride = 0;

}  // namespace

void ShowLastError() {
    // Saved before any other call is made, since later library calls may change errno.
    const int err = errno;
    Context::Default().ShowMessage(ErrnoText(err), MB_OK | MB_ICONINFORMATION);
}

SpillStore::SpillStore(std::size_t itemSize, int capacity, std::string_view writeFailure)
    : m_itemSize(itemSize), m_writeFailure(writeFailure) {
    Allocate(capacity);
}

SpillStore::~SpillStore() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Running out of memory is not reported here: the capacity becomes 0, which makes AddBytes refuse
// each item, and a later Empty with a positive capacity tries the allocation again.
void SpillStore::Allocate(int capacity) {
    try {
        m_items.assign(static_cast<std::size_t>(std::max(capacity, 0)) * m_itemSize, std::byte{});
        m_capacity = std::max(capacity, 0);
    } catch (const std::bad_alloc&) {
        m_items.clear();
        m_capacity = 0;
    }
    m_inMemory = 0;
}

// Moves the items held in memory to the end of the scratch file, creating the file on first need.
// On failure m_failed is set, and it blocks further adds until Empty clears it.
bool SpillStore::Flush() {
    if (m_fd < 0) {
        std::string pattern = (ScratchFolder() / "tmpXXXXXX").string();
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            ShowLastError();
            m_failed = true;
            return false;
        }
        // Nobody else opens it by name, and it goes when it is closed.
        ::unlink(pattern.c_str());
    }
    const std::size_t bytes = static_cast<std::size_t>(m_inMemory) * m_itemSize;
    // m_written counts items, not bytes. With 8-byte items and 100 already filed, the next block
    // starts at byte 800.
    auto offset = static_cast<off_t>(m_written * static_cast<std::int64_t>(m_itemSize));
    std::size_t done = 0;
    // pwrite may take only part of the block, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a result of 0 counts as failure because repeating it might
    // never end.
    while (done < bytes) {
        const ssize_t n = ::pwrite(m_fd, m_items.data() + done, bytes - done, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Context::Default().ShowMessage(m_writeFailure, MB_OK | MB_ICONERROR);
            ::close(m_fd);
            m_fd = -1;
            m_failed = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
        offset += n;
    }
    // The counters move only once the whole block is in the file; after a failed write the items
    // still count as held in memory.
    m_written += m_inMemory;
    m_inMemory = 0;
    return true;
}

bool SpillStore::AddBytes(const void* item) {
    if (m_failed || m_capacity <= 0) {
        return false;
    }
    // The flush waits for the item that no longer fits, so a list of exactly m_capacity items
    // never touches the disk.
    if (m_inMemory == m_capacity && !Flush()) {
        return false;
    }
    std::memcpy(m_items.data() + static_cast<std::size_t>(m_inMemory) * m_itemSize, item,
                m_itemSize);
    ++m_inMemory;
    return true;
}

// Returns the items in the order they were added: the filed ones are older and come first, then
// those still in memory. The store itself is not changed, so adding can go on afterwards. The
// contents of out are incomplete when the result is false.
bool SpillStore::CollectBytes(std::vector<std::byte>& out) const {
    const std::size_t filed = static_cast<std::size_t>(m_written) * m_itemSize;
    const std::size_t held = static_cast<std::size_t>(m_inMemory) * m_itemSize;
    out.resize(filed + held);
    std::size_t done = 0;
    while (done < filed) {
        const ssize_t n = ::pread(m_fd, out.data() + done, filed - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means the file ends before the filed items do, which is as much a failure
        // as a read error.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (held > 0) {
        std::memcpy(out.data() + filed, m_items.data(), held);
    }
    return true;
}

// Forgets the items but keeps the memory and the open file, whose contents the next flush
// overwrites from offset 0. A failure stays recorded; only Empty clears it.
void SpillStore::Rewind() {
    m_inMemory = 0;
    m_written = 0;
}

// Full reset: also closes the scratch file, which removes it, and clears a recorded failure. A
// capacity of 0 or less, or one equal to the present one, keeps the existing memory.
void SpillStore::Empty(int capacity) {
    Rewind();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_failed = false;
    if (capacity > 0 && capacity != m_capacity) {
        Allocate(capacity);
    }
}

PointSpillBuffer::PointSpillBuffer()
    : SpillBuffer(SpillCapacity(kPointSpillCapacity), "Can't write temp file for POINTs.") {}
DPointSpillBuffer::DPointSpillBuffer()
    : SpillBuffer(SpillCapacity(kPointSpillCapacity), "Can't write temp file for DPoints.") {}
SpanSpillBuffer::SpanSpillBuffer()
    : SpillBuffer(SpillCapacity(kSpanSpillCapacity), "Can't write temp file for SCANLINEs.") {}

// One buffer per thread, built on first use and shared by all callers on that thread. It keeps the
// contents and capacity of its last use, so a caller has to Empty it before filling it.
PointSpillBuffer& ThreadPointSpill() {
    thread_local PointSpillBuffer buffer;
    return buffer;
}

SpanSpillBuffer& ThreadSpanSpill() {
    thread_local SpanSpillBuffer buffer;
    return buffer;
}

// Overrides nest: the previous value is kept and put back on destruction, so these objects must
// end in reverse order of creation, on the thread that made them.
ScopedSpillCapacity::ScopedSpillCapacity(int capacity) : m_previous(t_capacityOverride) {
    t_capacityOverride = capacity;
}

ScopedSpillCapacity::~ScopedSpillCapacity() {
    t_capacityOverride = m_previous;
}

int SpillCapacity(int standard) {
    return t_capacityOverride > 0 ? t_capacityOverride : standard;
}

}  // namespace orv

using orv::PointSpillBuffer;

namespace {

constexpr double kCoordinateLimit = 325500.0;
constexpr int kEvenOdd = 0;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The clamp comes before the cast because
// converting a double outside the range of int is undefined.
int RoundAway(double v) {
    const double r = v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5);
    return static_cast<int>(std::clamp(r, double{INT_MIN}, double{INT_MAX}));
}

// Both bounds are exclusive, and a NaN coordinate fails the comparisons. The limit also keeps 2 *
// x + 1 well within int when crossings are encoded.
bool Inside(const DPoint& p) {
    return p.x > -kCoordinateLimit && p.x < kCoordinateLimit && p.y > -kCoordinateLimit &&
           p.y < kCoordinateLimit;
}

// The low bit holds the direction for negative columns too: an upward crossing in column -2 is
// stored as -3, which is odd.
bool IsUp(const POINT& c) {
    return (c.x & 1) != 0;
}

// Keeps the crossings one continuous chain: after the first, one in the same
// direction must lie one row from the last taken, one in the other direction
// on its row. Anything else is an artefact of an edge that was passed over.
class CrossingChain {
public:
    explicit CrossingChain(PointSpillBuffer& list) : m_list(list) {}
    // False means only that the list could not store the crossing. One that breaks the chain is
    // dropped and still gives true, and m_last stays at the last crossing taken, so the next one
    // is measured against that.
    bool Add(const POINT& c) {
        if (m_have) {
            const bool take =
                IsUp(c) == IsUp(m_last) ? std::abs(c.y - m_last.y) == 1 : c.y == m_last.y;
            if (!take) {
                return true;
            }
        }
        if (!m_list.Add(c)) {
            return false;
        }
        m_last = c;
        m_have = true;
        return true;
    }

private:
    PointSpillBuffer& m_list;
    POINT m_last{};
    bool m_have = false;
};

// True if the four crossings from k - 1 to k + 2 lie on successive rows, going by step. The caller
// must make sure that k >= 1 and k + 2 is a valid index.
bool SameRowRun(const std::vector<POINT>& c, std::size_t k, int step) {
    return c[k].y == c[k - 1].y + step && c[k + 1].y == c[k - 1].y + 2 * step &&
           c[k + 2].y == c[k - 1].y + 3 * step;
}

}  // namespace

POINT RoundPoint(const DPoint& p) {
    return POINT{RoundAway(p.x), RoundAway(p.y)};
}

DPoint IntersectSegments(double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4) {
    std::array<double, 2> point{};
    std::array<double, 2> params{};
    if (IntersectLines(point, params, LineSegment{x1, y1, x2, y2}, LineSegment{x3, y3, x4, y4}) ==
        0) {
        return DPoint{};
    }
    return DPoint{point[0], point[1]};
}

// A digital edge leaves one-column stairs where it runs nearly vertical;
// where two crossings of a four-row run share a column and their
// neighbours step by two columns, one of them moves so that the run steps
// evenly.
void SmoothCrossingSteps(std::vector<POINT>& c) {
    const std::size_t n = c.size();
    for (std::size_t k = 1; k + 2 < n; ++k) {
        if (c[k].x != c[k + 1].x) {
            continue;
        }
        const bool ascending = SameRowRun(c, k, 1);
        const bool descending = !ascending && SameRowRun(c, k, -1);
        if (!ascending && !descending) {
            continue;
        }
        const int l = c[k - 1].x;
        const int a = c[k].x;
        const int q = c[k + 2].x;
        // Columns 3, 5, 5, 6 of a downward edge are stored as 6, 10, 10, 12. Here l = 6, a = 10
        // and q = 12, so the first 10 becomes 8 and the columns run 3, 4, 5, 6.
        auto first = [&] {
            if (a == l + 4 && q >= a + 2) {
                c[k].x = a - 2;
                return true;
            }
            return false;
        };
        auto second = [&] {
            if (a >= l + 2 && q == a + 4) {
                c[k + 1].x = a + 2;
                return true;
            }
            return false;
        };
        // If both moves are possible, the order chosen shifts the crossing on the smaller row:
        // c[k] when rows ascend, c[k + 1] when they descend.
        const bool done = ascending ? (first() || second()) : (second() || first());
        if (done) {
            continue;
        }
        // The same for columns that shrink along the run, though here c[k] is preferred whichever
        // way the rows go.
        if (l == a + 4 && a - 2 >= q) {
            c[k].x = a + 2;
        } else if (l - 2 >= a && a == q + 4) {
            c[k + 1].x = a - 2;
        }
    }
}

// Walks each edge from its rounded start to its rounded end, one column or row at a time, and
// records a crossing for each row step. Crossings are appended to list, so several polygons can
// share one; each call starts a new chain. Fewer than three points add nothing and count as
// success.
int CCurveResult::TraceEdgeCrossings(const DPoint* points, int count, PointSpillBuffer& list) {
    m_nResult = 0;
    if (points == nullptr || count < 3) {
        return 0;
    }
    std::vector<DPoint> p(points, points + count);
    const DPoint& first = p.front();
    if (std::fabs(first.x - p.back().x) >= orv::curve::kTiny ||
        std::fabs(first.y - p.back().y) >= orv::curve::kTiny) {
        // first refers into p and may dangle once push_back reallocates, so it must not be used
        // after this.
        p.push_back(first);
    } else {
        p.back() = first;
    }
    CrossingChain chain(list);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const DPoint a = p[i];
        const DPoint b = p[i + 1];
        // An edge with either end outside the limit is skipped whole, not clipped; the chain then
        // decides which later crossings still fit.
        if (!Inside(a) || !Inside(b) || (a.x == b.x && a.y == b.y)) {
            continue;
        }
        const POINT s = RoundPoint(a);
        const POINT e = RoundPoint(b);
        if (s.x == e.x && s.y == e.y) {
            continue;
        }
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const int sx = orv::curve::Sign(e.x - s.x);
        const int sy = orv::curve::Sign(e.y - s.y);
        // Distance from the true edge multiplied by its length. The factor is the same for both
        // candidates, so it needs no division to compare them.
        auto distance = [&](int x, int y) { return std::fabs((y - a.y) * dx - (x - a.x) * dy); };
        int x = s.x;
        int y = s.y;
        while (x != e.x || y != e.y) {
            bool column = y == e.y;
            if (x != e.x && y != e.y) {
                // The candidate nearer the true edge wins, and a tie goes to the row step. From
                // (0,0) to (2,1) the distances are 1 against 2, so x becomes 1; then 2 against 1,
                // so the row changes in column 1 and (2, 0) is recorded.
                column = distance(x + sx, y) < distance(x, y + sy);
            }
            if (column) {
                x += sx;
                continue;
            }
            const int left = y;
            y += sy;
            const POINT crossing = sy < 0 ? POINT{2 * x + 1, y} : POINT{2 * x, left};
            if (!chain.Add(crossing)) {
                return m_nResult = 2;
            }
        }
    }
    return 0;
}

// Fills the thread's span buffer, which CollectSpans reads; no other conversion may run on this
// thread in between. A rule of 0 is even-odd, and any other value fills by non-zero winding.
bool CCurveResult::SpansFromCrossings(PointSpillBuffer& crossings, int rule) {
    std::vector<POINT> c;
    if (!crossings.Collect(c)) {
        return false;
    }
    SmoothCrossingSteps(c);
    std::sort(c.begin(), c.end(),
              [](const POINT& a, const POINT& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    orv::SpanSpillBuffer& spans = orv::ThreadSpanSpill();
    spans.Empty(orv::SpillCapacity(orv::kSpanSpillCapacity));
    auto add = [&](const POINT& from, const POINT& to) {
        // Shifting right drops the direction bit and gives back the column, so 13 and 12 both
        // become 6.
        return spans.Add(ScanSpan{from.y, from.x >> 1, to.x >> 1});
    };
    const std::size_t n = c.size();
    std::size_t i = 0;
    while (i < n) {
        if (rule == kEvenOdd) {
            // Even-odd pairs neighbours within a row; a crossing left without a partner on its row
            // is dropped.
            if (i + 1 < n && c[i + 1].y == c[i].y) {
                if (!add(c[i], c[i + 1])) {
                    return false;
                }
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        const bool up = IsUp(c[i]);
        // Counts from the direction of the first crossing, so either orientation fills. Crossings
        // 4, 8, 13, 17 give 1, 2, 1, 0 and one span from column 2 to 8, where even-odd would give
        // 2 to 4 and 6 to 8.
        int winding = 1;
        std::size_t j = i + 1;
        while (j < n && c[j].y == c[i].y) {
            winding += IsUp(c[j]) == up ? 1 : -1;
            if (winding == 0) {
                break;
            }
            ++j;
        }
        // If the row ends before the winding returns to zero, the span closes at the row's last
        // crossing. For a lone crossing that is itself, giving a span of no width that
        // CollectSpans widens.
        const std::size_t end = (j < n && c[j].y == c[i].y) ? j : j - 1;
        if (!add(c[i], c[end])) {
            return false;
        }
        i = end + 1;
    }
    return true;
}

// Also sets the bounding box and the count. Right and bottom are exclusive, and without spans the
// box stays all zero.
bool CCurveResult::CollectSpans(std::vector<ScanSpan>& spans) {
    if (!orv::ThreadSpanSpill().Collect(spans)) {
        return false;
    }
    m_rcBound = RECT{};
    bool first = true;
    for (ScanSpan& s : spans) {
        // Each span covers at least one column, so thin parts of a shape don't vanish: 5 to 5
        // becomes 5 to 6.
        if (s.x1 <= s.x0) {
            s.x1 = s.x0 + 1;
        }
        if (first) {
            m_rcBound = RECT{s.x0, s.y, s.x1, s.y + 1};
            first = false;
        } else {
            m_rcBound.left = std::min<LONG>(m_rcBound.left, s.x0);
            m_rcBound.top = std::min<LONG>(m_rcBound.top, s.y);
            m_rcBound.right = std::max<LONG>(m_rcBound.right, s.x1);
            m_rcBound.bottom = std::max<LONG>(m_rcBound.bottom, s.y + 1);
        }
    }
    m_nCount = static_cast<int>(spans.size());
    return true;
}

// The polygon must come explicitly closed, its last point within kTiny of the first; otherwise the
// result is 2 and out is empty. On success m_pBuffer and m_pEnd point into out, so they hold only
// until the caller resizes or destroys it.
int CCurveResult::ScanConvertPolygon(const DPoint* points, int count, std::vector<ScanSpan>& out,
                                     int rule) {
    out.clear();
    m_nCount = 0;
    if (points == nullptr || count <= 0 ||
        std::fabs(points[0].x - points[count - 1].x) >= orv::curve::kTiny ||
        std::fabs(points[0].y - points[count - 1].y) >= orv::curve::kTiny) {
        return m_nResult = 2;
    }
    PointSpillBuffer& crossings = orv::ThreadPointSpill();
    // Clears what the last conversion on this thread left, and applies the capacity override in
    // force now, not the one from when the buffer was built.
    crossings.Empty(orv::SpillCapacity(orv::kPointSpillCapacity));
    if (TraceEdgeCrossings(points, count, crossings) != 0 || !SpansFromCrossings(crossings, rule) ||
        !CollectSpans(out)) {
        out.clear();
        return m_nResult = 2;
    }
    m_pBuffer = out.data();
    m_pEnd = out.data() + out.size();
    return m_nResult = 0;
}

int CCurveResult::ScanConvertPolygon(const DPoint* points, int count, ScanSpan* out, int capacity,
                                     int rule) {
    out = orv::curve::OutputOf(out, capacity);
    std::vector<ScanSpan> spans;
    if (ScanConvertPolygon(points, count, spans, rule) != 0) {
        return 2;
    }
    m_pBuffer = out;
    if (out == nullptr || spans.size() > static_cast<std::size_t>(capacity)) {
        // The return value is 2 as for other failures, but m_nResult is 1 to mark missing room,
        // and m_nCount holds the number of spans needed.
        m_nResult = 1;
        return 2;
    }
    std::copy(spans.begin(), spans.end(), out);
    m_pEnd = out + spans.size();
    return m_nResult = 0;
}

// Bit 4 starts a subpath, bit 2 adds a point and bit 1 closes, possibly on the same point as one
// of the others. The crossings of all closed subpaths go into one list and are filled together by
// winding, so an inner subpath running the opposite way cuts a hole. A subpath never closed adds
// nothing.
int CCurveResult::ScanConvertPath(const DPoint* points, const BYTE* flags, int n,
                                  std::vector<ScanSpan>& out) {
    out.clear();
    m_nCount = 0;
    if (points == nullptr || flags == nullptr || n < 0) {
        return m_nResult = 2;
    }
    orv::DPointSpillBuffer polygon;
    PointSpillBuffer crossings;
    std::vector<DPoint> closed;
    bool open = false;
    DPoint start{};
    for (int k = 0; k < n; ++k) {
        const BYTE f = flags[k];
        if ((f & 4) != 0) {
            // Drops the points of an earlier subpath that was not closed.
            polygon.Rewind();
            start = points[k];
            open = polygon.Add(start);
            if (!open) {
                return m_nResult = 2;
            }
        } else if ((f & 2) != 0 && open && !polygon.Add(points[k])) {
            return m_nResult = 2;
        }
        if ((f & 1) != 0 && open) {
            if (!polygon.Add(start) || !polygon.Collect(closed) ||
                TraceEdgeCrossings(closed.data(), static_cast<int>(closed.size()), crossings) !=
                    0) {
                return m_nResult = 2;
            }
            polygon.Rewind();
            open = false;
        }
    }
    if (!SpansFromCrossings(crossings, 1) || !CollectSpans(out)) {
        out.clear();
        return m_nResult = 2;
    }
    return m_nResult = 0;
}

int CCurveResult::ScanConvertPath(const DPoint* points, const BYTE* flags, int n, ScanSpan* out,
                                  int& count) {
    std::vector<ScanSpan> spans;
    if (ScanConvertPath(points, flags, n, spans) != 0) {
        return 2;
    }
    // Without an output array this is a size query: count receives the number of spans and the
    // result is 1.
    if (out == nullptr) {
        count = static_cast<int>(spans.size());
        return m_nResult = 1;
    }
    // On input count is the room in out. If it is too small, count is left as it was, and m_nCount
    // tells how many spans there are.
    if (spans.size() > static_cast<std::size_t>(std::max(count, 0))) {
        m_nResult = 1;
        return 2;
    }
    std::copy(spans.begin(), spans.end(), out);
    count = static_cast<int>(spans.size());
    m_pBuffer = out;
    m_pEnd = out + spans.size();
    return m_nResult = 0;
}
