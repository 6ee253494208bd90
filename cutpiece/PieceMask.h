#pragma once
// The garment-piece area that RIP-file printing applies to its output rows:
// the spans of one or more pieces in printer pixels (table frame), from which
// one packed bit row per printed row is rendered on demand.
//
// Built on the user-interface thread; after the hand-over only the print
// thread calls GetRowBits, which overwrites the shared row buffer, so two
// threads must never call it on one mask at once.

#include <vector>

#include "core/draw/CurveResult.h"

struct ContourSet;

constexpr int kPieceMaskRowBuffer = 453543;
// A box beyond this many printer pixels comes from a broken calibration.
constexpr int kPieceMaskLimit = 1 << 22;

class PieceMask {
public:
    // Spans of the set's contours by the nonzero rule (holes run the other
    // way round); false leaves the mask unusable.
    bool Build(const ContourSet& contours);

    // Renders row `row` into out as a 1-bit row (most significant bit first):
    // bit j is set where column x + j lies inside a span, with fill 0. Rows
    // outside the mask or without spans come back all fill. out holds
    // (n + 7) / 8 bytes or is null.
    void GetRowBits(int x, int row, int n, BYTE* out, int fill);
    // Packs count bytes (non-zero = 1) into bits of out from bit offset
    // 0 .. 7 of out[0]; bits of the last byte beyond them stay. The last byte formed.
    static BYTE PackRowBits(BYTE* out, const BYTE* bytes, int offset, int count);

    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::vector<int> rowIndex;    // first span of each row, -1 for none
    std::vector<ScanSpan> spans;  // by row and column, ended by a span of row -1
    int spanCount = 0;
    std::vector<BYTE> rowBuffer;  // max(right, 453,543) bytes
};
