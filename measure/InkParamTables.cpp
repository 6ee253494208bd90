/*
 * Builds, fills and reads back the text table of ink patches, and converts between a density
 * limit, its percentage of the range from paper to highest density, and an ink amount. Cells hold
 * formatted text, so the calculations parse names and numbers out of them again. The builders
 * leave each ink's highest density at 0; ScanMaxDensity has to fill it before the conversions mean
 * anything, and again after rows change. PutMeasurement writes samples and advances the caller's
 * row, and StoreMeasurements turns the table back into channel records.
 */
#include "measure/InkParamTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/CLocale.h"
#include "platform/Errors.h"

namespace orv {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes compare exactly.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The ink amount, density pairs of one ink's patches in table order.
std::vector<std::pair<double, double>> CurveOf(const PatchTable& rows, const InkLimitEntry& ink) {
    // Row 0 is the paper and is skipped. A patch not yet measured has an empty cell and enters the
    // curve with density 0.
    std::vector<std::pair<double, double>> curve;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (SameInkName(InkOfLabel(rows[r][kPatchInk]), ink.name)) {
            curve.emplace_back(AmountOfLabel(rows[r][kPatchInk]),
                               CellNumber(rows[r][kPatchDensity]));
        }
    }
    return curve;
}

}  // namespace

std::string InkOfLabel(std::string_view cell) {
    // "C  10.00" gives "C"; a label without a blank is taken whole as the name.
    const auto blank = cell.find(' ');
    return std::string(blank == std::string_view::npos ? cell : cell.substr(0, blank));
}

double AmountOfLabel(std::string_view cell) {
    const auto blank = cell.find(' ');
    return blank == std::string_view::npos ? 0.0 : CellNumber(cell.substr(blank + 1));
}

double CellNumber(std::string_view cell) {
    return AtofC(cell);
}

bool SameInkName(std::string_view a, std::string_view b) {
    // The sizes are compared first, so std::equal cannot run past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

CardTableResult BuildCardTables(std::vector<std::string> labels,
                                const std::function<double(std::string_view)>& limitOf,
                                CardTables& out) {
    // The result starts empty, and rows are added only after both limits are checked, so a failed
    // call leaves no rows.
    out = {};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string ink = InkOfLabel(labels[i]);
        const bool known =
            std::any_of(out.inks.begin(), out.inks.end(),
                        [&](const InkLimitEntry& e) { return SameInkName(e.name, ink); });
        if (!known) {
            if (static_cast<int>(out.inks.size()) == kMaxLimitInks) {
                return CardTableResult::TooManyInks;
            }
            out.inks.push_back({ink, limitOf ? limitOf(ink) : 0.0, 0.0, 0.0});
        }
        const std::string label = labels[i];
        // Drops later repeats of the whole label, ignoring case: "C 10", "c 10", "C 20" becomes "C
        // 10", "C 20". Only elements after i are removed, so the loop index stays valid.
        labels.erase(
            std::remove_if(labels.begin() + static_cast<std::ptrdiff_t>(i) + 1, labels.end(),
                           [&](const std::string& l) { return SameInkName(l, label); }),
            labels.end());
    }
    for (const InkLimitEntry& e : out.inks) {
        const auto n = std::count_if(labels.begin(), labels.end(), [&](const std::string& l) {
            return SameInkName(InkOfLabel(l), e.name);
        });
        // Counted after the repeats are gone, so only distinct labels use up the allowance: twenty
        // pass, twenty-one fail.
        if (n > kMaxInkPoints) {
            out.offendingInk = e.name;
            return CardTableResult::TooManyPatches;
        }
    }
    out.rows.push_back({kPaperInk, "", "", "", "", ""});
    for (const std::string& label : labels) {
        out.rows.push_back({label, "", "", "", "", ""});
    }
    return CardTableResult::Ok;
}

CardTables BuildEditTables(const std::vector<ChannelMeasurements>& channels,
                           const PaperMeasurement& paper) {
    CardTables out;
    out.rows.push_back({kPaperInk, "", Format("%7.4f", paper.density), Format("%7.2f", paper.L),
                        Format("%7.2f", paper.a), Format("%7.2f", paper.b)});
    for (const ChannelMeasurements& ch : channels) {
        const bool earlier =
            std::any_of(out.inks.begin(), out.inks.end(),
                        [&](const InkLimitEntry& e) { return SameInkName(e.name, ch.name); });
        // Only channels already added count as earlier, so an unused channel does not hide a used
        // one of the same name further on. Channels beyond the ink limit are skipped without an
        // error.
        if (!ch.used || earlier || static_cast<int>(out.inks.size()) == kMaxLimitInks) {
            continue;
        }
        // The paper density is added to the maximum and to the points alike, which puts the limit
        // and the rows on one scale: 1.50 over a paper of 0.08 becomes 1.58.
        out.inks.push_back({ch.name, ch.maximum + paper.density, 0.0, 0.0});
        for (const InkPoint& p : ch.points) {
            // The label must keep the form name, blank, percent that InkOfLabel and AmountOfLabel
            // split: fraction 0.1 of C gives "C  10.000".
            out.rows.push_back({ch.name + Format(" %7.3f", p.fraction * 100.0), "",
                                Format("%8.4f", p.density + paper.density), Format("%7.2f", p.L),
                                Format("%7.2f", p.a), Format("%7.2f", p.b)});
        }
    }
    return out;
}

PaperMeasurement StoreMeasurements(const PatchTable& rows, const std::vector<InkLimitEntry>& inks,
                                   std::vector<ChannelMeasurements>& channels) {
    PaperMeasurement paper;
    if (!rows.empty()) {
        paper = {CellNumber(rows[0][kPatchDensity]), CellNumber(rows[0][kPatchL]),
                 CellNumber(rows[0][kPatchA]), CellNumber(rows[0][kPatchB])};
    }
    for (ChannelMeasurements& ch : channels) {
        // Every channel is emptied first, so one without rows in the table ends up with no points.
        ch.points.clear();
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const PatchRow& row = rows[r];
        const std::string ink = InkOfLabel(row[kPatchInk]);
        for (ChannelMeasurements& ch : channels) {
            // Rows past the point limit are dropped. Channels sharing a name each receive the
            // points, since the search goes on after a match.
            if (!SameInkName(ch.name, ink) || static_cast<int>(ch.points.size()) == kMaxInkPoints) {
                continue;
            }
            ch.points.push_back({AmountOfLabel(row[kPatchInk]) / 100.0,
                                 CellNumber(row[kPatchDensity]), CellNumber(row[kPatchL]),
                                 CellNumber(row[kPatchA]), CellNumber(row[kPatchB])});
        }
    }
    for (const InkLimitEntry& e : inks) {
        for (ChannelMeasurements& ch : channels) {
            if (SameInkName(ch.name, e.name)) {
                // A channel without a limit entry keeps the maximum it came with.
                ch.maximum = e.limit;
            }
        }
    }
    return paper;
}

void ScanMaxDensity(const PatchTable& rows, std::vector<InkLimitEntry>& inks) {
    for (InkLimitEntry& e : inks) {
        e.highest = 0.0;
        e.highestAt = 0.0;
        for (const auto& [amount, density] : CurveOf(rows, e)) {
            // The strict comparison keeps the first of equal peaks: 1.50 at 90 and again at 100
            // gives highestAt 90. An ink without a positive density stays at 0 for both.
            if (density > e.highest) {
                e.highest = density;
                e.highestAt = amount;
            }
        }
    }
}

double CutTwoDecimals(double value) {
    // The shortest decimal text of the double is the value the user typed or
    // the arithmetic meant; cutting that text avoids 74.999999 becoming 74.99.
    const double hundredfold = AtofC(FormatC("%.12g", value * 100.0));
    // 1.15 times 100 is held as 114.99999999999999, but twelve digits read 115, so 1.15 survives;
    // 1.159 is still cut to 1.15.
    return std::trunc(hundredfold) / 100.0;
}

int LinearizedFromDensity(double density, double paper, double highest) {
    const double range = highest - paper;
    if (highest <= 0.0 || range <= 0.0) {
        return 100;
    }
    // With paper 0.08 and highest 1.58, a density of 0.83 is 0.75 of 1.50 and gives 50. The result
    // is not capped, so a density above the highest gives more than 100.
    return static_cast<int>((density - paper) * 100.0 / range + 0.5);
}

double DensityFromLinearized(int linearized, double paper, double highest) {
    return (highest - paper) * std::min(linearized, 100) / 100.0 + paper;
}

double ClampDensity(double density, double paper, double highest) {
    // std::clamp needs its lower bound not above the upper one. An unmeasured ink has highest 0,
    // below a positive paper density, and so gets 0.
    if (paper > highest) {
        return highest;
    }
    return std::clamp(density, paper, highest);
}

double ActualInkFromDensity(const PatchTable& rows, const InkLimitEntry& ink, double density,
                            double previous) {
    double result = previous;
    // These values count only if the loop finds no denser patch. At the highest density none
    // exists, so the loop runs out and 100 stands.
    if (density == ink.highest) {
        result = 100.0;
    } else if (density == 0.0) {
        result = 0.0;
    }
    double p0 = 0.0;
    double d0 = 0.0;
    for (const auto& [p, d] : CurveOf(rows, ink)) {
        if (d > density) {
            // Interpolates from the patch before, or from (0, 0) ahead of the first. With 0.30 at
            // 10 and 0.50 at 20, density 0.40 gives 15. For a density of 0 or more d0 cannot
            // exceed it, so the divisor is positive.
            return CutTwoDecimals(p0 + (p - p0) * (density - d0) / (d - d0));
        }
        p0 = p;
        d0 = d;
    }
    return result;
}

double DensityFromActualInk(const PatchTable& rows, const InkLimitEntry& ink, double actual,
                            double previous) {
    if (actual == 100.0) {
        return ink.highest;
    }
    if (actual == 0.0) {
        return 0.0;
    }
    double p0 = 0.0;
    double d0 = 0.0;
    for (const auto& [p, d] : CurveOf(rows, ink)) {
        if (p > actual) {
            // The inverse of the step above: amount 15 between 0.30 at 10 and 0.50 at 20 gives
            // 0.40. An amount lying exactly on a patch is resolved by the next segment, at offset
            // zero.
            return CutTwoDecimals(d0 + (d - d0) * (actual - p0) / (p - p0));
        }
        p0 = p;
        d0 = d;
    }
    return previous;
}

std::vector<int> DensityCheckMarks(const PatchTable& rows) {
    std::vector<int> marks;
    // Starts at 2 because the first patch has only the paper before it. Just neighbouring rows are
    // compared, and a change of ink starts afresh.
    for (std::size_t k = 2; k < rows.size(); ++k) {
        const PatchRow& prev = rows[k - 1];
        const PatchRow& row = rows[k];
        if (!SameInkName(InkOfLabel(prev[kPatchInk]), InkOfLabel(row[kPatchInk]))) {
            continue;
        }
        // Equal amounts are marked but equal densities are not: C 20 at 0.50 after C 10 at 0.50
        // passes, at 0.48 it is marked.
        if (AmountOfLabel(prev[kPatchInk]) >= AmountOfLabel(row[kPatchInk]) ||
            CellNumber(prev[kPatchDensity]) > CellNumber(row[kPatchDensity])) {
            marks.push_back(static_cast<int>(k));
        }
    }
    return marks;
}

int DensityChannelOfInk(std::string_view inkCell) {
    static constexpr char kLetters[] = {'c', 'm', 'y', 'k'};
    for (int i = 0; i < 4; ++i) {
        // The order of the letters decides, not their place in the text, so "YM" gives 1 for m.
        if (std::any_of(inkCell.begin(), inkCell.end(),
                        [&](char c) { return Lower(c) == kLetters[i]; })) {
            return i;
        }
    }
    return -1;
}

std::vector<int> PutMeasurement(PatchTable& rows, int& currentRow, const MeasurementBatch& batch) {
    std::vector<int> written;
    if (batch.samples.empty() || rows.empty()) {
        return written;
    }
    // A paper batch uses its first sample alone and leaves currentRow where it was.
    if (batch.paperResult) {
        const MeasuredSample& s = batch.samples.front();
        PatchRow& paper = rows[0];
        paper[kPatchDensity] = Format("%8.4f", std::max(0.0, s.density));
        paper[kPatchL] = Format("%7.2f", s.L);
        paper[kPatchA] = Format("%7.3f", s.a);
        paper[kPatchB] = Format("%7.3f", s.b);
        written.push_back(0);
        return written;
    }
    const int count = static_cast<int>(rows.size());
    if (count < 2) {
        return written;
    }
    // Deleted rows or a caller's stale index can leave currentRow outside the patches; writing
    // then restarts at row 1.
    if (currentRow < 1 || currentRow >= count) {
        currentRow = 1;
    }
    for (const MeasuredSample& s : batch.samples) {
        PatchRow& row = rows[static_cast<std::size_t>(currentRow)];
        const int channel = DensityChannelOfInk(row[kPatchInk]);
        const double density = std::max(0.0, channel < 0 ? s.density : s.densities[channel]);
        row[kPatchDensity] = Format("%8.4f", density);
        row[kPatchL] = Format("%7.3f", s.L);
        row[kPatchA] = Format("%7.3f", s.a);
        row[kPatchB] = Format("%7.3f", s.b);
        written.push_back(currentRow);
        // With four rows and currentRow 3, two samples go to rows 3 and 1, and currentRow ends on
        // 2. A batch longer than the patch list overwrites its own earlier samples and returns
        // those rows twice.
        if (++currentRow >= count) {
            currentRow = 1;
        }
    }
    return written;
}

std::vector<std::string> ColorPercentLines(const std::array<double, 256>& counts, double total,
                                           int paletteKind, const std::string& format) {
    std::vector<std::string> lines;
    if (total <= 0.0) {
        return lines;
    }
    if (paletteKind == 1) {
        for (int i = 0; i < 256; ++i) {
            const double share = counts[static_cast<std::size_t>(i)] / total * 100.0;
            // The share is already in percent: 1 count in 10000 is 0.01 and is listed, 1 in 100000
            // is not.
            if (share > 0.005) {
                const ErrorArg args[] = {static_cast<long long>(i), share};
                lines.push_back(FormatArgs(format, args));
            }
        }
    } else if (paletteKind == 2) {
        double notWhite = 0.0;
        // Index 255 counts as white and is left out of the sum.
        for (int i = 0; i < 255; ++i) {
            notWhite += counts[static_cast<std::size_t>(i)];
        }
        const ErrorArg args[] = {-1LL, notWhite / total * 100.0};
        lines.push_back(FormatArgs(format, args));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace orv
