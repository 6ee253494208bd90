/*
 * Turns closed contours into horizontal spans and renders single rows of them as packed bits.
 * Build joins the contours into one path, has it scan-converted, and notes for each row where its
 * first span sits. GetRowBits uses that index to paint one row into the shared byte buffer, which
 * PackRowBits then squeezes into bits. Build must have returned true before rows are rendered.
 */
#include "cutpiece/PieceMask.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cutpiece/Contours.h"

static_assert(std::endian::native == std::endian::little,
              "the bit gathering reads the first byte as the lowest");

namespace {

// Half away from zero; false for a value outside the mask's limit.
bool RoundInLimit(double v, int& out) {
    // The negated comparison also turns away NaN, so the cast below sees only values that fit an
    // int.
    if (!(std::fabs(v) <= kPieceMaskLimit)) {
        return false;
    }
    // 2.5 becomes 3 and -2.5 becomes -3.
    out = static_cast<int>(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
    return true;
}

}  // namespace

bool PieceMask::Build(const ContourSet& contours) {
    std::vector<DPoint> points;
    std::vector<BYTE> flags;
    for (const ContourEntry& e : contours.entries) {
        if (e.points.empty()) {
            continue;
        }
        points.insert(points.end(), e.points.begin(), e.points.end());
        // The first point starts a figure (6), the middle ones draw lines (2) and the last closes
        // it (1 added): three points give 6, 2, 3.
        flags.insert(flags.end(), e.points.size(), BYTE{2});
        flags[flags.size() - e.points.size()] = 6;
        flags.back() |= 1;
    }
    int rowCount = 0;
    if (!RoundInLimit(contours.minX, left) || !RoundInLimit(contours.minY, top) ||
        !RoundInLimit(contours.maxX, right) || !RoundInLimit(contours.maxY, bottom) ||
        !RoundInLimit(contours.maxY + 2.0, rowCount) || rowCount <= 0) {
        return false;
    }
    top = std::max(top, 0);
    CCurveResult engine;
    std::vector<ScanSpan> found;
    if (engine.ScanConvertPath(points.data(), flags.data(), static_cast<int>(points.size()),
                               found) != 0) {
        return false;
    }
    spanCount = static_cast<int>(found.size());
    // Appended after spanCount is taken, so the count leaves the end mark out.
    found.push_back(ScanSpan{-1, 0, 0});
    spans = std::move(found);
    rowIndex.assign(static_cast<std::size_t>(rowCount), -1);
    for (int i = 0; i < spanCount; ++i) {
        const int row = spans[i].y;
        // Depends on the spans coming sorted by row: rows 3, 3, 4 give rowIndex[3] = 0 and
        // rowIndex[4] = 2.
        if ((i == 0 || row != spans[i - 1].y) && row >= 0 && row < rowCount) {
            rowIndex[row] = i;
        }
    }
    // Wide enough for every column the mask has.
    rowBuffer.assign(static_cast<std::size_t>(std::max(right, kPieceMaskRowBuffer)), 0);
    return true;
}

void PieceMask::GetRowBits(int x, int row, int n, BYTE* out, int fill) {
    if (out != nullptr && n > 0) {
        std::memset(out, fill, static_cast<std::size_t>((n + 7) / 8));
    }
    if (x < 0) {
        n += x;
        x = 0;
    }
    if (x + n > right) {
        n = right - x;
    }
    // A Build that failed after setting right may have left the buffer too short; out then stays
    // all fill.
    if (right <= 0 || rowBuffer.size() < static_cast<std::size_t>(right)) {
        return;
    }
    std::memset(rowBuffer.data(), fill, static_cast<std::size_t>(right));
    if (row < top || row >= bottom || row >= static_cast<int>(rowIndex.size()) ||
        rowIndex[row] < 0) {
        return;
    }
    for (int i = rowIndex[row]; i < spanCount && spans[i].y == row; ++i) {
        const int from = std::clamp(spans[i].x0, 0, right);
        const int to = std::clamp(spans[i].x1, 0, right);
        if (from < to) {
            std::memset(rowBuffer.data() + from, 0xFF, static_cast<std::size_t>(to - from));
        }
    }
    if (out != nullptr && n > 0) {
        out[0] = 0;
        PackRowBits(out, rowBuffer.data() + x, x % 8, n);
    }
}

BYTE PieceMask::PackRowBits(BYTE* out, const BYTE* bytes, int offset, int count) {
    // Bits already in out[0] lead the first byte: with offset 3 its top three move to the bottom
    // and five more complete it.
    unsigned accumulator = offset > 0 ? static_cast<unsigned>(out[0] >> (8 - offset)) : 0u;
    int bits = offset;
    BYTE last = 0;
    BYTE* o = out;
    int i = 0;
    if (offset == 0) {
        // Eight bytes at a time: each byte's "non-zero" becomes its lowest
        // bit, and one multiplication gathers the eight bits, the first byte
        // into the most significant bit.
        constexpr std::uint64_t kLow = 0x0101010101010101ULL;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, sizeof w);
            // The shifts add up to 7, so no bit of the next byte reaches a byte's lowest bit.
            // Bytes 0, 9, 0, 0, 0, 0, 0, 1 end as 0x41.
            w |= w >> 4;
            w |= w >> 2;
            w |= w >> 1;
            w &= kLow;
            last = static_cast<BYTE>((w * 0x8040201008040201ULL) >> 56);
            *o++ = last;
        }
    }
    for (; i < count; ++i) {
        accumulator = (accumulator << 1) | (bytes[i] != 0 ? 1u : 0u);
        if (++bits == 8) {
            last = static_cast<BYTE>(accumulator);
            *o++ = last;
            accumulator = 0;
            bits = 0;
        }
    }
    if (bits > 0) {
        // With 3 bits left over, keep is 0x1F: the low five bits of the output byte survive.
        const unsigned keep = (1u << (8 - bits)) - 1;
        last = static_cast<BYTE>((accumulator << (8 - bits)) | (*o & keep));
        *o = last;
    }
    return last;
}
