// Row screening: preview steps, spans, the scaled packed rows, phase
// correction and the tone every screen kind gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "ScreeningTestSupport.h"
#include "halftone/Screening.h"
#include "platform/Messages.h"
#include "support/RecordingMessageSink.h"

namespace {

// A plain matrix of the given size with every cell at value.
void Flat(CScreening& s, int w, int h, BYTE value) {
    s.screenNo = 0;  // no angle
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.matrix.assign(static_cast<std::size_t>(w) * h, value);
    // Set by hand because BuildMatrix is not called; the Begin functions need a matrix that is
    // ready.
    s.matrixReady = 1;
}

// The step through the matrix is dpiOut / (dpiIn * zoom) as a reduced fraction, where a negative
// zoom multiplies instead. 450 / 600 gives size 3 and divisor 4, and a dpiIn of 0 gives the same
// step as 1 would.
TEST(ScreeningRows, PreviewStepsFollowResolutionAndZoom) {
    struct Case {
        int dpiIn, dpiOut, zoom, divisor, size;
    };
    for (const Case c : {Case{300, 600, 1, 1, 2}, Case{300, 600, 2, 1, 1}, Case{300, 600, -2, 1, 4},
                         Case{600, 450, 1, 4, 3}, Case{0, 600, 1, 1, 600}}) {
        CScreening s;
        Flat(s, 100, 10, 0);
        s.dpiIn = c.dpiIn;
        s.dpiOut = c.dpiOut;
        s.BeginRows(8, 1, 0, 0, c.zoom);
        EXPECT_EQ(s.stepDivisor, c.divisor) << c.dpiIn << " " << c.zoom;
        EXPECT_EQ(s.stepSize, c.size) << c.dpiIn << " " << c.zoom;
        // Columns are plain multiples only while they stay inside the matrix: 7 * 4 = 28 is below
        // the width of 100, but a step of 600 is not.
        if (c.divisor == 1 && c.size < 10) {
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(s.colIndex[static_cast<std::size_t>(i)], i * c.size);
            }
        }
    }
}

TEST(ScreeningRows, PreviewRowsGiveSpanNumbersWhereTheScreenPrints) {
    CScreening s;
    Flat(s, 4, 2, 0);
    s.matrix = {253, 0, 254, 100, 0, 0, 0, 0};
    // Equal resolutions at zoom 1 use one matrix cell for each pixel.
    s.dpiIn = s.dpiOut = 600;
    s.BeginRows(6, 1, 0, 0, 1);
    for (int i = 0; i < 256; ++i) {
        s.transfer[i] = 0;
    }
    s.transfer[200] = 200;
    // Spans: values 0..9 are span 1, 100..199 span 2; 50 is in none.
    const int spans[] = {0, 2, 0, 10, 100, 100};
    BYTE row[6] = {5, 150, 5, 200, 50, 5};
    // The row is both input and output: each value is replaced by its span number, or 0 where
    // nothing prints.
    s.ScreenRow(row, spans);
    // cells 253, 0, 254, 100, 253, 0
    EXPECT_EQ(row[0], 1);  // 0 + 253 <= 253
    EXPECT_EQ(row[1], 2);
    EXPECT_EQ(row[2], 0);  // 254 never prints here
    EXPECT_EQ(row[3], 0);  // value 200 lies in no span
    EXPECT_EQ(row[4], 0);  // value 50 lies in no span
    EXPECT_EQ(row[5], 1);
    EXPECT_EQ(s.rowPhase, 1);
}

TEST(ScreeningRows, AngledPreviewPrintsCell254OnlyBetweenCells) {
    CScreening s;
    s.screenNo = 1;
    s.dpiOut = 600;
    s.lpi = 50;
    s.angle = 45;
    s.autoReverse = 0;
    s.BuildMatrix(0);
    ASSERT_EQ(s.matrixReady, 1);
    for (int i = 0; i < 256; ++i) {
        s.transfer[i] = 0;
    }
    // Filled after BuildMatrix, which makes its own matrix. With transfer 0 each sum is now
    // exactly 254, the one value on which the two rules differ.
    std::fill(s.matrix.begin(), s.matrix.end(), BYTE{254});
    const int spans[] = {0, 1, 0, 256};
    std::vector<BYTE> row(40, 7);
    s.dpiIn = 600;
    s.BeginRows(40, 1, 0, 0, 1);  // divisor 1: the 253 rule
    s.ScreenRowAngled(row.data(), spans);
    EXPECT_EQ(std::count(row.begin(), row.end(), 0), 40);
    // The first call overwrote the row, so it needs fresh input.
    std::fill(row.begin(), row.end(), BYTE{7});
    // 600 / 800 reduces to 3 / 4, which gives the divisor 4.
    s.dpiIn = 800;
    s.BeginRows(40, 1, 0, 0, 1);  // divisor 4: the 254 rule
    ASSERT_NE(s.stepDivisor, 1);
    s.ScreenRowAngled(row.data(), spans);
    EXPECT_EQ(std::count(row.begin(), row.end(), 1), 40);
}

TEST(ScreeningRows, ColumnCorrectionTables) {
    CScreening s;
    Flat(s, 100, 100, 0);
    // 250 columns are 2.5 periods of 100. The surplus of 50 is held back one column at a time,
    // every 250 / 50 = 5 columns.
    s.BeginScaledRows(10, 10, 250, 200, 1);
    EXPECT_EQ(s.colCorrection, -1);
    // Fifty positions and one closing entry, 250 + 100 = 350, which lies past the last column.
    ASSERT_EQ(s.colCorrectionTable.size(), 51u);
    EXPECT_EQ(std::vector<int>(s.colCorrectionTable.begin(), s.colCorrectionTable.begin() + 4),
              (std::vector<int>{4, 9, 14, 19}));
    EXPECT_EQ(s.colCorrectionTable.back(), 350);
    EXPECT_EQ(s.rowCorrection, 0);  // 200 rows: whole periods
    // 270 is nearer to 300 than to 200, so 30 columns are skipped instead: 30 positions and the
    // closing entry 270 + 100.
    s.BeginScaledRows(10, 10, 270, 200, 1);
    EXPECT_EQ(s.colCorrection, 1);
    EXPECT_EQ(s.colCorrectionTable.size(), 31u);
    EXPECT_EQ(s.colCorrectionTable.back(), 370);
    EXPECT_THROW(s.BeginScaledRows(0, 10, 270, 200, 1), std::invalid_argument);
    EXPECT_THROW(s.BeginScaledRows(10, 10, 270, 0, 1), std::invalid_argument);
}

TEST(ScreeningRows, CorrectedPhaseClosesOverTheOutputWidth) {
    // A matrix whose cell value is its column: the phase shows in the bits.
    CScreening s;
    Flat(s, 8, 1, 0);
    for (int x = 0; x < 8; ++x) {
        // Only column 0 can print, so each dot marks the start of a period.
        s.matrix[static_cast<std::size_t>(x)] = static_cast<BYTE>(x == 0 ? 0 : 254);
    }
    s.BeginScaledRows(20, 1, 20, 1, 1);  // 20 = 2.5 periods: 4 columns held back
    std::vector<BYTE> src(20, 0), out(3);
    s.ScreenRowPacked(src.data(), out.data());
    // Without correction a dot every 8 columns; with it the last dot ends a
    // whole number of periods so the next tile starts in phase.
    int last = -1, dots = 0;
    for (int i = 0; i < 20; ++i) {
        // Packed rows hold the leftmost pixel in the highest bit.
        if ((out[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1) {
            last = i;
            ++dots;
        }
    }
    EXPECT_EQ(s.colCorrection, -1);
    // Uncorrected, dots would fall at 0, 8 and 16. Holding back 4 columns lets the 20 pixels cover
    // 16 matrix columns, which is two periods.
    EXPECT_EQ(dots, 2);
    EXPECT_GE(last, 8);
}

TEST(ScreeningRows, SourceRowsAreFetchedEveryOtherOutputRow) {
    CScreening s;
    Flat(s, 10, 10, 0);
    s.BeginScaledRows(10, 4, 10, 8, 0);
    std::vector<BYTE> src(10, 0), out(2);
    std::vector<int> results;
    for (int i = 0; i < 8; ++i) {
        results.push_back(s.ScreenRowPacked(src.data(), out.data()));
    }
    // A 1 means that the next call needs the next source row. Four rows need three such steps, so
    // the last call returns 0 although its row is used up.
    EXPECT_EQ(results, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 0}));
}

TEST(ScreeningRows, PackedRowsStretchAndPadTheLastByte) {
    CScreening s;
    Flat(s, 16, 1, 0);
    s.BeginScaledRows(4, 1, 11, 1, 0);
    // The run edges are multiples of 11 / 4 rounded: 2.75, 5.5, 8.25 and 11 become 3, 6, 8 and 11.
    EXPECT_EQ(s.runWidths, (std::vector<int>{3, 3, 2, 3}));
    const BYTE src[4] = {0, 255, 0, 0};  // transfer 255: transparent run
    // The buffer starts with set bits, so padding that is not cleared would show.
    std::vector<BYTE> out(2, 0xAA);
    s.ScreenRowPacked(src, out.data());
    EXPECT_EQ(out[0], 0xE3);  // 111 000 11
    EXPECT_EQ(out[1], 0xE0);  // 111 and five padding zeros
}

TEST(ScreeningRows, BilevelRowsWalkTheMatrix) {
    CScreening s;
    Flat(s, 3, 2, 0);
    s.matrix = {0, 254, 255, 253, 1, 0};
    // No Begin call comes first here, so row length and phases are set directly.
    s.rowLength = 5;
    s.rowPhase = 0;
    s.colPhase = 1;
    BYTE row[5] = {0, 0, 0, 0, 0};
    s.ScreenRowBilevel(row);
    // From column 1 the cells are 254, 255, 0, 254, 255: here 254 still prints and 255 does not.
    EXPECT_EQ(std::vector<BYTE>(row, row + 5), (std::vector<BYTE>{1, 0, 1, 1, 0}));
    EXPECT_EQ(s.rowPhase, 1);
    s.ScreenRowBilevel(row);  // row 1 from column 1: 1, 0, 253 ... with transfer 1 and 0 ...
    // The matrix has two rows, so the phase returns to 0 after the second.
    EXPECT_EQ(s.rowPhase, 0);
}

// ---- Tone ------------------------------------------------------------------------------

struct ToneCase {
    const char* name;
    int screenNo;
    double angle;
    int autoReverse;
    int dotShape;
    double tolerance;
};

class ScreeningTone : public ::testing::TestWithParam<ToneCase> {};

// Coverage of the reverse AM at transfer v from its two-phase targets.
double ReverseExpected(const CScreening& s, int v) {
    const long long cells = static_cast<long long>(s.matrix.size());
    const long long half = cells / 2;
    // For v = 254 and 255 this is negative and nothing prints.
    const int l = 253 - v;
    if (l < 0) {
        return 0.0;
    }
    if (l <= 127) {
        // The first phase fills half the cells: v = 126 gives l = 127 and exactly half. The
        // division is done in whole numbers before the cast because the targets are counts of
        // cells.
        return static_cast<double>((l + 1) * half / 128) / cells;
    }
    // The second phase fills the other half from above: v = 0 gives l = 253 and leaves half / 127
    // cells empty.
    return static_cast<double>(cells - (254 - l) * half / 127) / cells;
}

TEST_P(ScreeningTone, CoverageFollowsTheInputLevel) {
    const ToneCase& c = GetParam();
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    CScreening s;
    s.screenNo = c.screenNo;
    s.angle = c.angle;
    s.lpi = 50;
    s.dpiOut = 600;
    s.autoReverse = c.autoReverse;
    s.DotShape = c.dotShape;
    s.sandSizeMin = 3;
    s.sandSizeMax = 8;
    s.SetClock([] { return 42LL; });
    s.BuildMatrix(0);
    ASSERT_EQ(s.matrixReady, 1);
    // The two-phase formula holds only for the reverse screen without an angle. With tile rows the
    // reverse case is measured against the plain line.
    const bool reverse = c.autoReverse != 0 && s.tileRows.empty();
    // Above any possible coverage, so the first comparison passes.
    double previous = 2.0;
    double worst = 0.0;
    for (int v = 0; v <= 255; ++v) {
        const double coverage = orv::test::PatchCoverage(s, v, 512);
        // The plain tone falls in a straight line: 254 / 255 at v = 0, 126 / 255 at v = 128 and 0
        // from v = 254 on.
        const double expected = reverse ? ReverseExpected(s, v) : std::max(0, 254 - v) / 255.0;
        // Equal neighbours are allowed, since both 254 and 255 expect no ink.
        ASSERT_LE(coverage, previous) << c.name << " v=" << v;
        worst = std::max(worst, std::fabs(coverage - expected));
        ASSERT_NEAR(coverage, expected, c.tolerance) << c.name << " v=" << v;
        previous = coverage;
    }
    // Goes into the test report, to show how much of the tolerance a screen uses.
    RecordProperty("worst_deviation", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ScreeningTone,
    ::testing::Values(ToneCase{"fm", 0, 0, 0, 0, 0.01}, ToneCase{"am", 1, 0, 0, 0, 0.01},
                      ToneCase{"am_ellipse", 1, 0, 0, 1, 0.01},
                      ToneCase{"am_reverse", 1, 0, 1, 0, 0.01},
                      ToneCase{"am_angled", 1, 30, 0, 0, 0.025},
                      ToneCase{"am_angled_ellipse", 1, 30, 0, 1, 0.025},
                      ToneCase{"am_angled_reverse", 1, 30, 1, 0, 0.025},
                      ToneCase{"hex", 2, 0, 0, 0, 0.01}, ToneCase{"hex_angled", 2, 20, 0, 0, 0.025},
                      ToneCase{"durozar", 3, 0, 0, 0, 0.01},
                      ToneCase{"durozar_angled", 3, 15, 0, 0, 0.025}),
    [](const ::testing::TestParamInfo<ToneCase>& p) { return std::string(p.param.name); });

TEST(ScreeningRows, RotatedSamplingPrintsTheSameToneAsTheAngledRows) {
    CScreening s;
    s.screenNo = 1;
    s.angle = 30;
    s.lpi = 50;
    s.autoReverse = 0;
    s.BuildMatrix(0);
    ASSERT_EQ(s.matrixReady, 1);
    for (int v : {0, 40, 128, 200, 254}) {
        const int n = 512;
        // Source and output have the same size, so only the screen shapes the result.
        s.BeginScaledRows(n, n, n, n, 0);
        ASSERT_FALSE(s.sampleRowPointers.empty());
        std::vector<BYTE> src(n, static_cast<BYTE>(v)), out(n / 8);
        long long ones = 0;
        for (int y = 0; y < n; ++y) {
            s.ScreenRowRotatedPacked(src.data(), out.data());
            ones += orv::test::CountBits(out, n);
        }
        const double angled = orv::test::PatchCoverage(s, v, n);
        EXPECT_NEAR(static_cast<double>(ones) / (n * n), angled, 0.03) << v;
    }
}

// The rotated sampling reads the angled tile cell for cell: the two packed
// operations print the very same dots, for every screen kind and angle, at
// any scale, over rows whose content shifts from row to row and with
// transparent runs.
TEST(ScreeningRows, RotatedAndAngledPackedRowsPrintTheSameDots) {
    struct Case {
        int screenNo;
        int autoReverse;
        int dotShape;
        double angle;
        int sourceWidth;
        int outWidth;
    };
    std::vector<Case> cases;
    // The widths cover equal size, enlarging by an uneven factor, reducing and exact doubling.
    for (const double angle : {1.0, 7.5, 15.0, 22.5, 30.0, 45.0, 49.0, 60.0, 75.0, 85.0}) {
        cases.push_back({1, 0, 0, angle, 331, 331});
        cases.push_back({1, 0, 1, angle, 200, 517});
        cases.push_back({1, 1, 0, angle, 517, 300});
        cases.push_back({2, 0, 0, angle, 240, 480});
        cases.push_back({3, 0, 0, angle, 331, 331});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenNo) + " reverse " + std::to_string(c.autoReverse) +
                     " shape " + std::to_string(c.dotShape) + " at " + std::to_string(c.angle));
        CScreening s;
        s.screenNo = c.screenNo;
        s.autoReverse = c.autoReverse;
        s.DotShape = c.dotShape;
        s.dpiOut = 600;
        s.lpi = 50;
        s.angle = c.angle;
        s.BuildMatrix(0);
        ASSERT_EQ(s.matrixReady, 1);
        ASSERT_FALSE(s.tileRows.empty());
        const int rows = 150;
        const int outRows = 211;
        std::vector<std::vector<BYTE>> angled;
        // Rounded up to whole bytes: 517 pixels need 65.
        std::vector<BYTE> out(static_cast<std::size_t>(c.outWidth + 7) / 8);
        std::vector<BYTE> source(static_cast<std::size_t>(c.sourceWidth));
        for (int pass = 0; pass < 2; ++pass) {
            // Starting the pass anew puts both functions at the same phase and the first source
            // row.
            s.BeginScaledRows(c.sourceWidth, rows, c.outWidth, outRows, 1);
            int sourceRow = 0;
            for (int y = 0; y < outRows; ++y) {
                // A ramp shifted by the source row, with a transparent stretch.
                for (int x = 0; x < c.sourceWidth; ++x) {
                    source[static_cast<std::size_t>(x)] =
                        static_cast<BYTE>((x + 3 * sourceRow) % 256);
                }
                // Makes source value 200 transparent wherever the ramp reaches it.
                s.transfer[200] = 255;
                const int next = pass == 0 ? s.ScreenRowAngledPacked(source.data(), out.data())
                                           : s.ScreenRowRotatedPacked(source.data(), out.data());
                // The content follows the returned value, so the two functions must also agree on
                // when to fetch: a different answer would shift the ramp and change the rows after
                // it.
                sourceRow += next;
                if (pass == 0) {
                    angled.push_back(out);
                } else {
                    ASSERT_EQ(out, angled[static_cast<std::size_t>(y)]) << "row " << y;
                }
            }
        }
    }
}

TEST(ScreeningRows, RowsOutsideTheirPassAreRefused) {
    CScreening s;
    s.screenNo = 1;
    s.angle = 30;
    s.lpi = 50;
    s.autoReverse = 0;
    s.BuildMatrix(0);
    ASSERT_EQ(s.matrixReady, 1);
    EXPECT_THROW(s.BeginRows(10, 10, -1, 0, 1), std::invalid_argument);
    EXPECT_THROW(s.BeginRows(10, 10, 0, -5, 1), std::invalid_argument);
    std::vector<BYTE> source(16, 100), out(2);
    // The pass is announced with two output rows, so the third call has to throw. Each Begin call
    // opens a new pass, which is why the rotated rows can run again below.
    s.BeginScaledRows(16, 2, 16, 2, 0);
    for (int y = 0; y < 2; ++y) {
        s.ScreenRowAngledPacked(source.data(), out.data());
    }
    EXPECT_THROW(s.ScreenRowAngledPacked(source.data(), out.data()), std::out_of_range);
    s.BeginScaledRows(16, 2, 16, 2, 0);
    for (int y = 0; y < 2; ++y) {
        s.ScreenRowRotatedPacked(source.data(), out.data());
    }
    EXPECT_THROW(s.ScreenRowRotatedPacked(source.data(), out.data()), std::out_of_range);
    CScreening flat;
    Flat(flat, 8, 8, 100);
    flat.BeginScaledRows(16, 1, 16, 1, 1);
    flat.ScreenRowPacked(source.data(), out.data());
    EXPECT_THROW(flat.ScreenRowPacked(source.data(), out.data()), std::out_of_range);
    // ScreenRowBilevel runs without an announced number of rows, so here it is the negative phase
    // that is refused.
    flat.rowPhase = -1;
    flat.rowLength = 4;
    EXPECT_THROW(flat.ScreenRowBilevel(source.data()), std::out_of_range);
    CScreening empty;
    // No matrix was ever built. The check also accepts the more specific invalid_argument and
    // out_of_range, which derive from logic_error.
    EXPECT_THROW(empty.BeginRows(10, 10, 0, 0, 1), std::logic_error);
}

}  // namespace
