#pragma once
// CScreening: the threshold-matrix screening engine. It holds one set of
// screening parameters, builds one threshold matrix from them (FM sand, AM
// dot, hexagon-derived cell, DurOzar or a pattern image) and screens 8-bit
// rows against it into dot levels. Single-threaded: the object has no lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class CProfile;
class CTiledImage;
class CDotOrder;

// One row of an angled matrix's tile: the cells leftCol..rightCol of row y,
// and where a position one cell beyond either end continues.
struct TileRowSpan {
    int leftCol = 0;
    int leftRow = 0;
    int rightCol = 0;
    int rightRow = 0;
    int leftWrapCol = 0;
    int leftWrapRow = 0;
    int rightWrapCol = 0;
    int rightWrapRow = 0;
};

class CScreening {
public:
    // Seconds since the epoch; the FM build seeds the generator with it.
    using Clock = std::function<long long()>;
    // Receives the image that the angled stored-order hexagon builder makes
    // of its matrix (the layer editor adds it as a layer).
    using LayerSink = std::function<void(std::unique_ptr<CTiledImage>)>;

    static constexpr const char* kSection = "Screening";

    CScreening();
    ~CScreening();
    CScreening(const CScreening&) = delete;
    CScreening& operator=(const CScreening&) = delete;

    // ---- Settings --------------------------------------------------------------
    void LoadSettings();
    void LoadSettings(const CProfile& profile);
    void SaveSettings() const;
    void SaveSettings(CProfile& profile) const;

    // ---- Building ----------------------------------------------------------------
    // Validates and builds; large = 1 asks the FM builder for its 1000-cell
    // matrix. Success sets matrixReady; failures are reported by message box.
    void BuildMatrix(int large);
    // 1 when the parameters are usable, else one message box and 0.
    int Validate();
    void FreeMatrix();
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // The builders; BuildMatrix chooses among the first ten. They throw on
    // failure (ErrorId, CFileException, std::bad_alloc) and leave the matrix
    // in place for BuildMatrix to judge.
    void BuildSandMatrix(int large);
    void BuildDotMatrix();
    void BuildDotMatrixReverse();
    void BuildAngledDotMatrix();
    void BuildAngledDotMatrixReverse();
    void BuildHexCellMatrix();
    void BuildAngledHexCellMatrix();
    void BuildDurOzarMatrix();
    void BuildAngledDurOzarMatrix();
    void BuildPatternMatrix();
    // Builders the engine offers without a caller.
    void BuildHexCellMatrixRound();
    void BuildHexCellMatrixStored();
    void BuildAngledHexCellMatrixStored(const LayerSink& sink = {});
    void BuildTwoCentreMatrix();

    // ---- Row screening -------------------------------------------------------------
    // Every row operation throws std::logic_error without a built matrix and
    // std::out_of_range for a row outside its pass; the angled operations on
    // a matrix without a tile act as their plain forms.
    // Spans: an unread int, a count n, then n pairs (first value, number of values).
    // Throws std::invalid_argument for a negative row or column start.
    void BeginRows(int rowLength, int sourceRowCount, int rowStart, int colStart, int zoom);
    void ScreenRow(BYTE* row, const int* spans);
    void ScreenRowAngled(BYTE* row, const int* spans);
    void ScreenRowBilevel(BYTE* row);
    void ScreenRowAngledBilevel(BYTE* row);
    // Throws std::invalid_argument for a length, row count or width below 1.
    void BeginScaledRows(int rowLength, int sourceRowCount, int outputWidth, int outputRows,
                         int correct);
    // Each writes outWidth bits (MSB first) and returns 1 when the caller must
    // fetch the next source row before the next call.
    int ScreenRowPacked(const BYTE* source, BYTE* out);
    int ScreenRowAngledPacked(const BYTE* source, BYTE* out);
    int ScreenRowRotatedPacked(const BYTE* source, BYTE* out);

    // Brings (x, row) into the tile of an angled matrix.
    void Normalise(int& x, int& row) const;
    BYTE Cell(int x, int y) const {
        return matrix[static_cast<std::size_t>(y) * static_cast<std::size_t>(matrixWidth) +
                      static_cast<std::size_t>(x)];
    }

    // ---- Parameters and state ---------------------------------------------------------
    int autoReverse = 0;
    double angle = 45.0;
    double lpi = 40.0;
    std::string patternFile;
    int dpiIn = 300;
    int dpiOut = 600;
    int sandSizeMax = 20;
    int sandSizeMin = 10;
    int screenNo = 1;
    double ratioX = 1.0;
    double ratioY = 1.0;
    int DotShape = 0;
    int matrixReady = 0;
    int buildArmed = 1;

    std::vector<int> sampleColumnWrap;
    std::vector<const BYTE*> sampleRowPointers;
    std::vector<int> sampleColumnX;
    std::vector<int> sampleColumnY;
    std::vector<int> colIndex;
    std::vector<int> runWidths;
    int sampleOffset = 0;
    double sampleRowDy = 0.0;
    double sampleRowDx = 0.0;
    double effectiveAngle = 0.0;
    int stepDivisor = 1;
    int stepSize = 1;
    int matrixWidth = 0;
    int matrixHeight = 0;
    int tilePeriodRows = 0;
    int tilePeriodShift = 0;
    std::vector<TileRowSpan> tileRows;
    std::vector<BYTE> matrix;
    int rowCorrection = 0;
    int colCorrection = 0;
    std::vector<int> rowCorrectionTable;
    std::vector<int> colCorrectionTable;
    int rowCorrectionIndex = 0;
    BYTE transfer[256];
    int rowPhase = 0;
    int colPhase = 0;
    int rowCounter = 0;
    int rowLength = 0;
    int sourceRows = 0;
    int outWidth = 0;
    int outRows = 0;
    int sourceRowsUsed = 0;

    // The cells of an angled matrix along its tile rows, one sequence per
    // cycle of rows (ScreenRowRotatedPacked reads them); the unrotated box
    // the angled builders turned.
    std::vector<BYTE> sampleMatrix;
    int boxWidth = 0;
    int boxHeight = 0;

private:
    // Geometry of a rotated box, shared by the angled builders.
    struct AngledTile {
        double theta = 0;
        int r0x = 0, r0y = 0, r1x = 0, r1y = 0, r2x = 0, r2y = 0, r3x = 0, r3y = 0;
        double cells = 0;  // cells of the tile (twice the triangle area)
    };
    AngledTile SetUpAngledTile(int w0, int h0, double theta);
    // Tile cells actually addressed by rows 0 .. tilePeriodRows - 1.
    long long TileCellCount() const;
    // Places cell (x, y) of an angled tile: period shift, then normalisation.
    void PlaceAngled(int& x, int& y) const;

    // Round-robin level loop over the orders. place(x, y) returns the
    // matrix index of the cell, or -1 to skip it; fill is the value of a free
    // cell; levels run first..last by step; target(j) is the cumulative count
    // for the j-th level. Returns placed. Ends when every order is exhausted.
    template <class Place, class Target>
    long long RunLevels(std::vector<CDotOrder>& orders, std::size_t firstOrder,
                        std::size_t orderCount, Place place, BYTE fill, int first, int last,
                        Target target, long long placed);
    void BuildHexLayout(int width, int height, double z, int radius, int kind);
    // The angle of the matrix built: 0 for every matrix without a tile.
    double MatrixAngle() const { return tileRows.empty() ? 0.0 : angle; }
    void BuildRotatedSampling();
    // Row operations refuse a missing matrix and rows past their pass.
    void RequireMatrix() const;
    void RequireScaledRow(int produced) const;
    void BuildAngledHexLayout(int storedOrders, const LayerSink* sink);
    void ScreenPackedRun(BYTE*& out, int& bit, BYTE& acc, int value);

    Clock m_clock;
};
