#pragma once
// The tables the ink-measuring dialogs hand each other: patch rows (INK,
// Color, Density, L, a, b) with the paper in row 0, the per-ink density
// limits, and the arithmetic between a density limit, its linearised value
// and the ink amount that reaches it. Pure functions, so the dialogs only move
// values between widgets and these.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/MeasureTypes.h"

namespace orv {

enum PatchColumn { kPatchInk = 0, kPatchColor, kPatchDensity, kPatchL, kPatchA, kPatchB };
constexpr int kPatchColumns = 6;
using PatchRow = std::array<std::string, kPatchColumns>;
using PatchTable = std::vector<PatchRow>;

// The INK cell of row 0, the paper, as the tables keep it; the dialog shows
// it in the interface's language.
constexpr const char* kPaperInk = "Paper";

// One ink of the "Max ink value" group.
struct InkLimitEntry {
    std::string name;
    double limit = 0.0;      // the chosen maximum density
    double highest = 0.0;    // the highest density measured for the ink
    double highestAt = 0.0;  // the ink amount (percent) of that patch
};

// A calibration record's size: the inks of one card and the points of one ink.
constexpr int kMaxLimitInks = 10;
constexpr int kMaxInkPoints = 20;

// One measured step of an ink channel.
struct InkPoint {
    double fraction = 0.0;  // ink amount, 0..1
    double density = 0.0;
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// What a channel offers to the edit flow and receives from storing.
struct ChannelMeasurements {
    std::string name;
    bool used = false;
    double maximum = 0.0;  // maximum density
    std::vector<InkPoint> points;
};

struct PaperMeasurement {
    double density = 0.0;
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// The text before the first blank of an INK cell.
std::string InkOfLabel(std::string_view cell);
// The number after the first blank of an INK cell (0 when there is none).
double AmountOfLabel(std::string_view cell);
// A cell read as a decimal number up to the first character that cannot
// continue one: an empty cell reads 0.
double CellNumber(std::string_view cell);
bool SameInkName(std::string_view a, std::string_view b);

// The measuring flow's tables from a card's patch labels ("C  10.00"): repeated
// labels listed once, one limit entry per ink with its limit from `limitOf`.
enum class CardTableResult { Ok, TooManyInks, TooManyPatches };
struct CardTables {
    PatchTable rows;
    std::vector<InkLimitEntry> inks;
    std::string offendingInk;  // the ink with too many patches
};
CardTableResult BuildCardTables(std::vector<std::string> labels,
                                const std::function<double(std::string_view)>& limitOf,
                                CardTables& out);

// The edit flow's tables from the stored records: the first used channel of
// each name, its points with the paper density added.
CardTables BuildEditTables(const std::vector<ChannelMeasurements>& channels,
                           const PaperMeasurement& paper);

// Storing a returned table: the paper from row 0, every channel's points from
// the rows of its name (in row order, at most kMaxInkPoints), and the limits
// as the maximum density of every channel of that name. `channels` come in with
// their names and leave with the new points and maxima.
PaperMeasurement StoreMeasurements(const PatchTable& rows, const std::vector<InkLimitEntry>& inks,
                                   std::vector<ChannelMeasurements>& channels);

// The highest density of each ink among the patch rows and its ink amount.
void ScanMaxDensity(const PatchTable& rows, std::vector<InkLimitEntry>& inks);

// Cut toward zero to two decimals, by the decimal value the double stands for
// (75.00 stays 75.00 though its double lies just below).
double CutTwoDecimals(double value);

// (density - paper) x 100 / (highest - paper), halves up; 100 when the range is empty.
int LinearizedFromDensity(double density, double paper, double highest);
double DensityFromLinearized(int linearized, double paper, double highest);
// Clamped to [paper, highest]; a paper above the highest gives the highest.
double ClampDensity(double density, double paper, double highest);
// The ink amount (percent) at which the ink's patches reach `density`; `previous`
// when no patch reaches it.
double ActualInkFromDensity(const PatchTable& rows, const InkLimitEntry& ink, double density,
                            double previous);
// The density the ink's patches give at `actual` percent; `previous` when no
// patch lies beyond that amount.
double DensityFromActualInk(const PatchTable& rows, const InkLimitEntry& ink, double actual,
                            double previous);

// Rows whose density does not rise with the ink amount after the row before.
std::vector<int> DensityCheckMarks(const PatchTable& rows);

// Which of a sample's densities an INK cell takes: 0-3 for c, m, y, k (the
// first of these letters the text holds, in that order), -1 for the main one.
int DensityChannelOfInk(std::string_view inkCell);

// Writes a batch into the rows from `currentRow` on (wrapping past the end to
// row 1) or, for the paper, into row 0. Returns the rows written in order;
// `currentRow` ends on the row that takes the next sample.
std::vector<int> PutMeasurement(PatchTable& rows, int& currentRow, const MeasurementBatch& batch);

// The lines of the colour-percentage list: one per palette index above 0.005 %
// (kind 1) or the non-white share as colour -1 (kind 2), sorted by text.
std::vector<std::string> ColorPercentLines(const std::array<double, 256>& counts, double total,
                                           int paletteKind, const std::string& format);

}  // namespace orv
