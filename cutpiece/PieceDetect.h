#pragma once
// Piece detection on 8-bit rasters: the camera picture is split at a grey
// threshold, the region around a click is filled, and the result is widened
// or narrowed by stamping a disc at its boundary. In the piece map 0 is
// piece, 254 a grey at or above the threshold, 253 one below it.

#include <memory>
#include <vector>

#include "core/draw/CurveResult.h"

struct PieceRaster;

constexpr int kPieceValue = 0;
constexpr int kBelowThresholdValue = 253;
constexpr int kAtThresholdValue = 254;

// Columns [left, right) of row `row` (the record's fourth int is row + 1).
struct DiscSpan {
    int left = 0;
    int row = 0;
    int right = 0;
    int rowEnd = 0;
};

// 4-connected fill of the pixels equal to the one at (x, y); outside fills nothing.
void FloodFill(PieceRaster& raster, int x, int y, int value);
// passes of an n x n kernel (row by row) over the inner pixels, sums divided
// by divisor; border rows and columns keep their values.
void Convolve(PieceRaster& raster, const int* kernel, int n, int divisor, int passes);
// The dialog's smoothing: 1 2 1 / 2 4 2 / 1 2 1 over 16.
void Smooth(PieceRaster& raster, int passes);
// Stamps a disc of diameter n + 1 with value at every pixel equal to value
// that has a neighbour of another value (n 1 .. 255).
void DilateRegion(PieceRaster& raster, int n, int value);
// Stamps a disc of diameter n + 1 with its own value at every pixel other
// than value that has a neighbour equal to value (n 1 .. 1020).
void ErodeRegion(PieceRaster& raster, int n, int value);
// The rows of the filled ellipse in the box (x0, y0) - (x1, y1); their count.
int BuildDiscSpans(std::vector<DiscSpan>& spans, int x0, int y0, int x1, int y1);
// Writes value into every span wholly inside the raster; others are skipped.
void FillSpans(PieceRaster& raster, const ScanSpan* spans, int count, int value);

// A copy of the camera picture split at the threshold (0 keeps the grey values).
std::unique_ptr<PieceRaster> ClassifyCopy(const PieceRaster& camera, int threshold);
// Expansion e: e > 0 widens by a disc of e + 1; e < 0 widens by -e + 1 and
// narrows by -2e + 1.
void ApplyExpansion(PieceRaster& map, int expansion);
