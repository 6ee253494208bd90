// Row screening: preview rows, bilevel rows at matrix resolution and scaled
// packed 1-bit rows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "halftone/Screening.h"

namespace {

// Turns rows of tone bytes into halftone dots by adding each tone's transfer value to a screen
// cell and printing where the sum stays at or below a cutoff of 253 or 254. BeginRows fixes phases
// and a reduced step for the preview rows, which overwrite the row with span numbers; the bilevel
// rows step one cell per pixel and write 1 or 0. BeginScaledRows instead prepares run widths,
// drift corrections and rotated sampling tables for the packed rows, which also tell the caller
// when to fetch the next source row. The row methods advance the shared rowPhase, so rows go in
// order and a new pass begins with its Begin call. Angled variants walk the tile rows and fall
// back to the plain matrix when there are none.
int Mod(int v, int m) {
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// Span number + 1 of every pixel value (0: in no span), first match in table order.
void SpanLookup(const int* spans, BYTE (&out)[256]) {
    std::fill(std::begin(out), std::end(out), BYTE{0});
    const int n = spans[1];
    // Going from the last span to the first lets a lower-numbered span overwrite a later one,
    // which gives the first match. With spans 0..9 and 5..14, values 5..9 end as 1 and 10..14 as
    // 2.
    for (int j = n - 1; j >= 0; --j) {
        const int first = spans[2 + 2 * j];
        const int count = spans[3 + 2 * j];
        // The table holds each span as first value and count, so the end is exclusive; both ends
        // are clipped to the 256 possible tones.
        for (int v = std::max(first, 0); v < first + count && v < 256; ++v) {
            out[v] = static_cast<BYTE>(std::min(j + 1, 255));
        }
    }
}

// Collects output bits MSB first.
class BitWriter {
public:
    explicit BitWriter(BYTE* out) : m_out(out) {}
    void Put(bool bit) {
        m_acc = static_cast<BYTE>((m_acc << 1) | (bit ? 1 : 0));
        if (++m_bits == 8) {
            *m_out++ = m_acc;
            m_acc = 0;
            m_bits = 0;
        }
    }
    // Completes the pending byte bit by bit, since whole bytes can be filled only on a byte
    // boundary. With 3 bits pending, Zeros(20) puts 5 bits, fills one byte and leaves 7 bits
    // pending.
    void Zeros(int count) {
        while (count > 0 && m_bits != 0) {
            Put(false);
            --count;
        }
        const int bytes = count / 8;
        std::fill(m_out, m_out + bytes, BYTE{0});
        m_out += bytes;
        for (int i = bytes * 8; i < count; ++i) {
            Put(false);
        }
    }
    // Pads the last partial byte with zeros on the right, so pending bits 101 become 10100000. It
    // must end each row, or up to 7 pixels are lost; on a byte boundary it writes nothing.
    void Flush() {
        if (m_bits != 0) {
            *m_out++ = static_cast<BYTE>(m_acc << (8 - m_bits));
            m_acc = 0;
            m_bits = 0;
        }
    }

private:
    BYTE* m_out;
    BYTE m_acc = 0;
    int m_bits = 0;
};

}  // namespace

// ---- Preview rows ------------------------------------------------------------------

void CScreening::BeginRows(int length, int sourceRowCount, int rowStart, int colStart, int zoom) {
    RequireMatrix();
    if (rowStart < 0 || colStart < 0) {
        throw std::invalid_argument("preview rows start at a row and column of at least 0");
    }
    // A resolution below 1 dpi would make every step a division by zero.
    if (dpiIn < 1) {
        dpiIn = 1;
    }
    rowLength = std::max(0, length);
    sourceRows = sourceRowCount;
    rowPhase = rowStart % matrixHeight;
    colPhase = colStart % matrixWidth;
    // The step per pixel is the fraction stepSize / stepDivisor in matrix cells. A positive zoom
    // enlarges the divisor and so shortens the step; otherwise the magnitude of zoom lengthens it.
    if (zoom > 0) {
        stepDivisor = dpiIn * zoom;
        stepSize = dpiOut;
    } else {
        stepDivisor = dpiIn;
        stepSize = -zoom * dpiOut;
    }
    // Counting down makes the first common divisor the greatest, so one reduction is enough. At
    // 300 dpi in, 1200 dpi out and zoom 1, 1200/300 becomes 4/1, which lets ScreenRowAngled take
    // its whole-step branch.
    for (int g = stepDivisor; g >= 2; --g) {
        if (stepDivisor % g == 0 && stepSize % g == 0) {
            stepDivisor /= g;
            stepSize /= g;
            break;
        }
    }
    effectiveAngle = MatrixAngle();
    colIndex.assign(static_cast<std::size_t>(rowLength), 0);
    for (int i = 0; i < rowLength; ++i) {
        // The column of each pixel is worked out once per pass, in 64 bits because i * stepSize
        // can outgrow an int on long rows. From phase 0 a step of 3/2 gives columns 0, 1, 3, 4, 6
        // before wrapping.
        const long long pos = colPhase + static_cast<long long>(i) * stepSize;
        colIndex[static_cast<std::size_t>(i)] = static_cast<int>((pos / stepDivisor) % matrixWidth);
    }
}

// Replaces each tone in place by its span number where the dot prints and by 0 elsewhere. The tone
// must be read before the write, as both use the same byte.
void CScreening::ScreenRow(BYTE* row, const int* spans) {
    BYTE spanOf[256];
    SpanLookup(spans, spanOf);
    // rowPhase counts in units of 1/stepDivisor of a row, and dividing only here keeps the
    // fraction between calls. A step of 2/3 from phase 0 reads matrix rows 0, 0, 1, 2, 2.
    const int r = (rowPhase / stepDivisor) % matrixHeight;
    const BYTE* m = &matrix[static_cast<std::size_t>(r) * static_cast<std::size_t>(matrixWidth)];
    for (int i = 0; i < rowLength; ++i) {
        const BYTE v = row[i];
        const BYTE span = spanOf[v];
        row[i] =
            (span != 0 && transfer[v] + m[colIndex[static_cast<std::size_t>(i)]] <= 253) ? span : 0;
    }
    rowPhase += stepSize;
}

void CScreening::ScreenRowAngled(BYTE* row, const int* spans) {
    // The fallback comes before any change of state, because ScreenRow advances rowPhase itself.
    if (tileRows.empty()) {
        ScreenRow(row, spans);
        return;
    }
    BYTE spanOf[256];
    SpanLookup(spans, spanOf);
    const int p = rowPhase / stepDivisor;
    int r = p % tilePeriodRows;
    // Each whole tile period above this row moves the start left by tilePeriodShift. With a period
    // of 10 and a shift of 3, row 23 is tile row 3 with x lowered by 6.
    int x = colPhase / stepDivisor - (p / tilePeriodRows) * tilePeriodShift;
    Normalise(x, r);
    if (stepDivisor == 1) {
        for (int i = 0; i < rowLength; ++i) {
            const BYTE v = row[i];
            const int t = transfer[v];
            const BYTE span = spanOf[v];
            row[i] = (t != 255 && span != 0 && t + Cell(x, r) <= 253) ? span : 0;
            x += stepSize;
            Normalise(x, r);
        }
    } else {
        // x0 and r0 anchor the walk and a holds the distance from that anchor in units of
        // 1/stepDivisor, so fractional steps add up without rounding drift.
        int x0 = x, r0 = r;
        long long a = 0;
        for (int i = 0; i < rowLength; ++i) {
            int xx = x0 + static_cast<int>(a / stepDivisor);
            int rr = r0;
            Normalise(xx, rr);
            // Once the walk moves to another tile row, the anchor and a must change together: xx
            // already includes the cells walked, and keeping the old a would count them twice.
            if (rr != r0) {
                x0 = xx;
                r0 = rr;
                a = 0;
            }
            const BYTE v = row[i];
            const int t = transfer[v];
            const BYTE span = spanOf[v];
            row[i] = (t != 255 && span != 0 && t + Cell(xx, rr) <= 254) ? span : 0;
            a += stepSize;
        }
    }
    rowPhase += stepSize;
}

// ---- Bilevel rows ------------------------------------------------------------------

void CScreening::ScreenRowBilevel(BYTE* row) {
    RequireMatrix();
    // Bilevel rows use the phases directly as matrix indices, without division or modulo, so both
    // must already lie inside the matrix. Preview rows let rowPhase grow past it, so a fresh start
    // is needed after them.
    if (rowPhase < 0 || rowPhase >= matrixHeight || colPhase < 0 || colPhase >= matrixWidth) {
        throw std::out_of_range("bilevel rows start inside the matrix");
    }
    const BYTE* m =
        &matrix[static_cast<std::size_t>(rowPhase) * static_cast<std::size_t>(matrixWidth)];
    int x = colPhase;
    for (int i = 0; i < rowLength; ++i) {
        // The cutoff here is 254, one higher than in ScreenRow: with a transfer value of 0, a cell
        // of 254 still prints.
        row[i] = transfer[row[i]] + m[x] <= 254 ? 1 : 0;
        if (++x == matrixWidth) {
            x = 0;
        }
    }
    if (++rowPhase == matrixHeight) {
        rowPhase = 0;
    }
}

void CScreening::ScreenRowAngledBilevel(BYTE* row) {
    if (tileRows.empty()) {
        ScreenRowBilevel(row);
        return;
    }
    if (rowPhase < 0) {
        throw std::out_of_range("bilevel rows start at a row of at least 0");
    }
    // Unlike ScreenRowBilevel, this keeps rowPhase unwrapped across rows, because the number of
    // whole periods passed is needed for the sideways shift.
    int r = rowPhase % tilePeriodRows;
    int x = colPhase - (rowPhase / tilePeriodRows) * tilePeriodShift;
    Normalise(x, r);
    for (int i = 0; i < rowLength; ++i) {
        row[i] = Cell(x, r) + transfer[row[i]] <= 253 ? 1 : 0;
        ++x;
        Normalise(x, r);
    }
    ++rowPhase;
}

// ---- Scaled packed rows --------------------------------------------------------------

void CScreening::BeginScaledRows(int length, int sourceRowCount, int outputWidth, int outputRows,
                                 int correct) {
    RequireMatrix();
    if (length < 1 || sourceRowCount < 1 || outputWidth < 1 || outputRows < 1) {
        throw std::invalid_argument(
            "scaled rows need a length, widths and row counts of at least 1");
    }
    // For now these are only on/off flags; makeTable later replaces a nonzero one by the direction
    // of its correction, +1 or -1.
    rowCorrection = colCorrection = correct;
    rowLength = length;
    sourceRows = sourceRowCount;
    outWidth = outputWidth;
    outRows = outputRows;
    rowPhase = colPhase = rowCounter = 0;
    effectiveAngle = MatrixAngle();
    runWidths.assign(static_cast<std::size_t>(rowLength), 0);
    int previous = 0;
    for (int i = 0; i < rowLength; ++i) {
        // Rounding the running end position instead of each width makes the widths sum to outWidth
        // exactly. Three pixels over 8 give ends 3, 5, 8 and widths 3, 2, 3; when shrinking, some
        // widths are 0 and those pixels vanish.
        const int e = std::min(
            outWidth, static_cast<int>((i + 1) * static_cast<double>(outWidth) / rowLength + 0.5));
        runWidths[static_cast<std::size_t>(i)] = e - previous;
        previous = e;
    }
    // The first output row is made from source row 1, which the caller holds from the start, so
    // NextSourceRow asks only for rows after it.
    sourceRowsUsed = 1;
    // No correction is needed when whole matrix periods already fill the output, and the
    // corrections apply only to the unrotated matrix. The zero also keeps makeTable from running
    // with nothing to spread.
    if (effectiveAngle != 0.0 || outRows % matrixHeight == 0) {
        rowCorrection = 0;
    }
    if (effectiveAngle != 0.0 || outWidth % matrixWidth == 0) {
        colCorrection = 0;
    }
    // Spreads single-cell skips or repeats evenly so that the output covers whole matrix periods.
    // For a total of 100 and a period of 16, the remainder 4 gives sign -1 at 20, 40, 60 and 80,
    // so 96 cells are walked. For 110, the remainder 14 is past half, so sign +1 at 36 and 73
    // walks 112.
    const auto makeTable = [](int total, int period, int& sign, std::vector<int>& table, int last) {
        int m = total % period;
        if (2 * m > period) {
            m = period - m;
            sign = 1;
        } else {
            sign = -1;
        }
        table.assign(static_cast<std::size_t>(m) + 1, 0);
        for (int k = 0; k < m; ++k) {
            table[static_cast<std::size_t>(k)] =
                static_cast<int>(static_cast<long long>(k + 1) * total / (m + 1));
        }
        // This end mark lies beyond any count the pass can reach, so the index into the table
        // stops here and needs no bounds check in the row loops.
        table[static_cast<std::size_t>(m)] = last;
    };
    rowCorrectionTable.clear();
    colCorrectionTable.clear();
    if (rowCorrection != 0) {
        makeTable(outRows, matrixHeight, rowCorrection, rowCorrectionTable, outRows + 1);
    }
    rowCorrectionIndex = 0;
    if (colCorrection != 0) {
        makeTable(outWidth, matrixWidth, colCorrection, colCorrectionTable, outWidth + 100);
    }

    // Must come last, since the tables are sized by outWidth and outRows set above.
    BuildRotatedSampling();
}

// The sampling tables of ScreenRowRotatedPacked, built so that it prints the
// very dots of ScreenRowAngledPacked. Walking right along a tile row and on
// through its continuations visits a cycle of tile rows, so along an output
// row the screen is one sequence of cells repeating with that cycle's cell
// count. Each cycle's sequence is laid out once, unrolled over the output
// width; output row k points at the place its first pixel takes in the
// sequence of its cycle, and column n reads n cells further on.
void CScreening::BuildRotatedSampling() {
    sampleColumnX.clear();
    sampleColumnY.clear();
    sampleColumnWrap.clear();
    sampleRowPointers.clear();
    sampleMatrix.clear();
    sampleOffset = 0;
    sampleRowDx = 0.0;
    sampleRowDy = 0.0;
    // Leaving every table empty is fine here, because ScreenRowRotatedPacked tests the same
    // condition and goes to ScreenRowPacked.
    if (tileRows.empty()) {
        return;
    }
    const int period = tilePeriodRows;
    std::vector<int> cycleOf(static_cast<std::size_t>(period), -1);
    std::vector<long long> placeInCycle(static_cast<std::size_t>(period), 0);
    std::vector<long long> cycleLength;
    std::vector<std::vector<int>> cycleRows;
    for (int first = 0; first < period; ++first) {
        if (cycleOf[static_cast<std::size_t>(first)] >= 0) {
            continue;
        }
        const int id = static_cast<int>(cycleLength.size());
        long long length = 0;
        std::vector<int> rows;
        // Follows the right-hand continuations until a row already placed comes up. If each row of
        // a period of 4 continues two rows on, the cycles are 0, 2 and 1, 3.
        for (int r = first; cycleOf[static_cast<std::size_t>(r)] < 0;
             r = tileRows[static_cast<std::size_t>(r)].rightWrapRow) {
            const TileRowSpan& span = tileRows[static_cast<std::size_t>(r)];
            if (span.rightWrapRow < 0 || span.rightWrapRow >= period) {
                throw std::logic_error("angled tile continues outside its period");
            }
            cycleOf[static_cast<std::size_t>(r)] = id;
            // Counts the cells that come before this tile row in its cycle, so a column in the row
            // turns into a place by adding its distance from leftCol.
            placeInCycle[static_cast<std::size_t>(r)] = length;
            length += span.rightCol - span.leftCol + 1;
            rows.push_back(r);
        }
        cycleLength.push_back(length);
        cycleRows.push_back(std::move(rows));
    }
    // The cells, one higher than stored: the rotated rows print at cell + t
    // <= 254 where the tile rows print at cell + t <= 253.
    std::vector<std::size_t> cycleStart(cycleLength.size());
    std::size_t total = 0;
    for (std::size_t c = 0; c < cycleLength.size(); ++c) {
        cycleStart[c] = total;
        // A row starts at a place below the cycle length and reads at most outWidth cells, so this
        // much unrolling spares any wrap test while printing.
        total += static_cast<std::size_t>(cycleLength[c]) + static_cast<std::size_t>(outWidth);
    }
    // Sized once before any row pointer is taken; resizing sampleMatrix later would leave
    // sampleRowPointers dangling.
    sampleMatrix.resize(total);
    for (std::size_t c = 0; c < cycleLength.size(); ++c) {
        BYTE* at = sampleMatrix.data() + cycleStart[c];
        std::size_t n = 0;
        for (int r : cycleRows[c]) {
            const TileRowSpan& span = tileRows[static_cast<std::size_t>(r)];
            for (int x = span.leftCol; x <= span.rightCol; ++x) {
                // Capping at 255 loses nothing: cells 254 and 255 print at no tone under either
                // cutoff.
                at[n++] = static_cast<BYTE>(std::min(Cell(x, r) + 1, 255));
            }
        }
        const std::size_t length = n;
        for (; n < static_cast<std::size_t>(cycleLength[c]) + static_cast<std::size_t>(outWidth);
             ++n) {
            at[n] = at[n - length];
        }
    }
    // Output row k starts where ScreenRowAngledPacked starts it: tile row
    // k mod period, shifted by the whole periods above it.
    sampleRowPointers.resize(static_cast<std::size_t>(outRows));
    for (int k = 0; k < outRows; ++k) {
        const int r = k % period;
        const std::size_t c = static_cast<std::size_t>(cycleOf[static_cast<std::size_t>(r)]);
        const long long x = -static_cast<long long>(k / period) * tilePeriodShift;
        long long place = placeInCycle[static_cast<std::size_t>(r)] + x -
                          tileRows[static_cast<std::size_t>(r)].leftCol;
        // The remainder keeps the sign of a negative place, hence the correction below: in a cycle
        // of 40 cells, -7 becomes 33.
        place %= cycleLength[c];
        if (place < 0) {
            place += cycleLength[c];
        }
        sampleRowPointers[static_cast<std::size_t>(k)] =
            sampleMatrix.data() + cycleStart[c] + static_cast<std::size_t>(place);
    }
    // Column n of row k: sixteenths that step one cell per output pixel
    // along the row and one row pointer per output row.
    sampleRowDy = -1.0;
    sampleColumnX.resize(static_cast<std::size_t>(outWidth));
    sampleColumnY.assign(static_cast<std::size_t>(outWidth), 0);
    sampleColumnWrap.resize(static_cast<std::size_t>(outWidth));
    for (int n = 0; n < outWidth; ++n) {
        sampleColumnX[static_cast<std::size_t>(n)] = 16 * n;
        sampleColumnWrap[static_cast<std::size_t>(n)] = n;
    }
}

namespace {

// The common row end of the scaled operations: 1 when the next output row
// needs the next source row.
int NextSourceRow(int produced, int sourceRows, int outRows, int& sourceRowsUsed) {
    // Rounds the source position of the coming output row and caps it at the last source row.
    // Doubling 4 rows to 8, the call after output row 1 needs row 1 and returns 0, and the call
    // after row 2 needs row 2 and returns 1.
    const int need = std::min(
        sourceRows,
        static_cast<int>((produced + 1) * static_cast<double>(sourceRows) / outRows + 0.5));
    if (need > sourceRowsUsed) {
        sourceRowsUsed = need;
        return 1;
    }
    return 0;
}

}  // namespace

void CScreening::RequireMatrix() const {
    if (matrix.empty() || matrixWidth < 1 || matrixHeight < 1) {
        throw std::logic_error("row screening needs a built matrix");
    }
}

// Catches packed rows asked for before BeginScaledRows or beyond outRows, where the per-row tables
// have no entry.
void CScreening::RequireScaledRow(int produced) const {
    if (runWidths.empty() || produced < 0 || produced >= outRows) {
        throw std::out_of_range("scaled rows past the end of the pass");
    }
}

// Prints one output row from one source row, taking neighbours of equal tone as a single run.
// Returns 1 when the caller must supply the next source row, or 0 to pass the same one again.
int CScreening::ScreenRowPacked(const BYTE* source, BYTE* out) {
    RequireScaledRow(rowCounter);
    const int r = rowPhase % matrixHeight;
    const BYTE* m = &matrix[static_cast<std::size_t>(r) * static_cast<std::size_t>(matrixWidth)];
    const int w = matrixWidth;
    // The correction table is empty when correction is off, so it may be read only under this
    // flag.
    const bool correcting = colCorrection != 0;
    int x = 0;
    int c = 0;
    std::size_t index = 0;
    BitWriter bits(out);
    int i = 0;
    while (i < rowLength) {
        const BYTE value = source[i];
        int run = 0;
        int j = i;
        while (j < rowLength && source[j] == value) {
            run += runWidths[static_cast<std::size_t>(j)];
            ++j;
        }
        i = j;
        const int t = transfer[value];
        if (t == 255) {
            bits.Zeros(run);
            c += run;
            x += run;
            if (correcting) {
                // A blank run can pass several correction points at once, so they are caught up in
                // a loop before x is wrapped; otherwise later dots would sit out of phase.
                while (c >= colCorrectionTable[index]) {
                    ++index;
                    x += colCorrection;
                }
                x = Mod(x, w);
            } else {
                x %= w;
            }
            continue;
        }
        // A cell prints when cell + t <= 253, that is cell < limit.
        const int limit = 254 - t;
        for (int k = 0; k < run; ++k) {
            bits.Put(m[x] < limit);
            ++c;
            ++x;
            if (correcting && c >= colCorrectionTable[index]) {
                ++index;
                // x has already moved on, so +1 skips a cell and -1 reads the last one again. Mod
                // brings the result back into the matrix row in either direction.
                x = Mod(x + colCorrection, w);
            } else if (x >= w) {
                x -= w;
            }
        }
    }
    bits.Flush();
    ++rowPhase;
    ++rowCounter;
    // Rows are corrected like columns: rowPhase jumps over or repeats a matrix row, while
    // rowCounter counts the rows really written. That is why the source position depends on
    // rowCounter.
    if (rowCorrection != 0 &&
        rowCounter >= rowCorrectionTable[static_cast<std::size_t>(rowCorrectionIndex)]) {
        ++rowCorrectionIndex;
        rowPhase += rowCorrection;
    }
    return NextSourceRow(rowCounter, sourceRows, outRows, sourceRowsUsed);
}

int CScreening::ScreenRowAngledPacked(const BYTE* source, BYTE* out) {
    if (tileRows.empty()) {
        return ScreenRowPacked(source, out);
    }
    RequireScaledRow(rowCounter);
    int r = rowPhase % tilePeriodRows;
    int x = -(rowPhase / tilePeriodRows) * tilePeriodShift;
    Normalise(x, r);
    BitWriter bits(out);
    int i = 0;
    while (i < rowLength) {
        const BYTE value = source[i];
        const int t = transfer[value];
        if (t == 255) {
            int run = 0;
            // Joins neighbours of different tones as long as none of them prints, since only the
            // total width matters for blank output.
            while (i < rowLength && transfer[source[i]] == 255) {
                run += runWidths[static_cast<std::size_t>(i)];
                ++i;
            }
            bits.Zeros(run);
            x += run;
            Normalise(x, r);
            continue;
        }
        const int run = runWidths[static_cast<std::size_t>(i)];
        ++i;
        for (int k = 0; k < run; ++k) {
            bits.Put(Cell(x, r) + t <= 253);
            ++x;
            const TileRowSpan& s = tileRows[static_cast<std::size_t>(r)];
            // x changes by one cell at a time, so the tile row needs renewing only after its right
            // edge; the test avoids a Normalise call per pixel.
            if (x > s.rightCol) {
                Normalise(x, r);
            }
        }
    }
    bits.Flush();
    ++rowPhase;
    ++rowCounter;
    if (rowCorrection != 0 &&
        rowCounter >= rowCorrectionTable[static_cast<std::size_t>(rowCorrectionIndex)]) {
        ++rowCorrectionIndex;
        rowPhase += rowCorrection;
    }
    return NextSourceRow(rowCounter, sourceRows, outRows, sourceRowsUsed);
}

int CScreening::ScreenRowRotatedPacked(const BYTE* source, BYTE* out) {
    if (tileRows.empty()) {
        return ScreenRowPacked(source, out);
    }
    // This method counts its rows in rowPhase and leaves rowCounter alone, so it should not be
    // mixed with the other packed methods within one pass.
    RequireScaledRow(rowPhase);
    const int k = rowPhase;
    // With sampleRowDy at -1 and sampleRowDx at 0, row 3 gives fy = -48 and fx = 0, in sixteenths.
    const int fy = static_cast<int>(std::lround(k * sampleRowDy * 16.0));
    const int fx = static_cast<int>(std::lround(k * sampleRowDx * 16.0));
    BitWriter bits(out);
    int n = 0;
    int i = 0;
    while (i < rowLength) {
        const BYTE value = source[i];
        int run = 0;
        int j = i;
        while (j < rowLength && source[j] == value) {
            run += runWidths[static_cast<std::size_t>(j)];
            ++j;
        }
        i = j;
        const int t = transfer[value];
        if (t == 255) {
            bits.Zeros(run);
            n += run;
            continue;
        }
        for (int q = 0; q < run; ++q, ++n) {
            // For row 3 this is (0 + 48 + 0 + 15) >> 4 = 3, so each output row picks its own
            // pointer; column 5 likewise gives (80 + 15) >> 4 = 5.
            const BYTE* rowPtr = sampleRowPointers[static_cast<std::size_t>(
                (sampleColumnY[static_cast<std::size_t>(n)] - fy + sampleOffset + 15) >> 4)];
            const int col = sampleColumnWrap[static_cast<std::size_t>(
                (fx + sampleColumnX[static_cast<std::size_t>(n)] + sampleOffset + 15) >> 4)];
            // The cutoff is 254 because the cells in sampleMatrix are stored one higher, which
            // matches the 253 of ScreenRowAngledPacked.
            bits.Put(rowPtr[col] + t <= 254);
        }
    }
    bits.Flush();
    ++rowPhase;
    return NextSourceRow(rowPhase, sourceRows, outRows, sourceRowsUsed);
}
