#pragma once
// The test card: an RGB chart of 9 x 9 x 9 patches on a grid of 22 x 34
// cells with black registration marks in its corners, painted into a 24-bit
// image; the analysis of a photographed or scanned card, and the colour
// lookup table built from what it measured.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CTiledImage;
class CProgressWnd;

constexpr int kTestCardColumns = 22;
constexpr int kTestCardRows = 34;
constexpr int kTestCardCells = kTestCardColumns * kTestCardRows;
constexpr int kTestCardColours = 729;

// Cell colours, row by row from the top-left, each 0x00RRGGBB.
std::array<std::uint32_t, kTestCardCells> BuildTestCardTable();
// The level triple's colour of measured colour number i (81 red + 9 green + blue).
std::uint32_t TestCardLevelColour(int i);

struct TestCardGeometry {
    int cellWidth = 0;
    int cellHeight = 0;
    int gapX = 0;
    int gapY = 0;
    int x0 = 0;
    int y0 = 0;
};
TestCardGeometry ComputeTestCardGeometry(int width, int height, int dpi);

// Paints the card over the whole image. False (after "Image must be 24
// bits.") when the image is not 24 bits per pixel; the image is then unchanged.
bool PaintTestCard(CTiledImage& image);

struct CornerMarks {
    // Top-left, top-right, bottom-left, bottom-right: x, y.
    std::array<std::array<int, 2>, 4> points{};
};
// False when a corner has no mark.
bool FindCornerMarks(const CTiledImage& image, CornerMarks& marks);

struct TestCardAnalysis {
    std::array<std::array<double, 3>, kTestCardCells> cells{};  // mean red, green, blue
    std::array<std::array<double, 3>, kTestCardColours> colours{};
    bool turned = false;
    bool mirrored = false;
    bool doubtful = false;  // "Test Card image may be incorrect!" was shown
};
// Reads the card in a 24-bit image and marks where it sampled. Throws
// ErrorId 195 for other depths; false when a corner mark is missing.
bool AnalyseTestCard(CTiledImage& image, TestCardAnalysis& result);

// A lookup table indexed by measured red, green and blue at half
// resolution: the device colour that prints it.
struct TestCardLookup {
    static constexpr int kSide = 129;
    struct Cell {
        std::array<std::uint8_t, 3> device{};  // red, green, blue
        float distance = 0;
        bool filled = false;
    };
    std::vector<Cell> cells;  // kSide^3, red outermost
    Cell& At(int r, int g, int b) {
        return cells[(static_cast<std::size_t>(r) * kSide + static_cast<std::size_t>(g)) * kSide +
                     static_cast<std::size_t>(b)];
    }
};
// Builds the table from the 729 measured colours (table order). False when
// Esc stopped it.
bool BuildTestCardLookup(const std::array<std::array<double, 3>, kTestCardColours>& measured,
                         TestCardLookup& table, CProgressWnd* progress);
// Further steps on a built table, each on its own:
// every filled cell becomes the mean of itself and its filled axis neighbours;
void AverageTestCardLookup(TestCardLookup& table);
// along each axis a cell's device values differ from the cell before it by
// at most limit (a photo's noise makes no steps a print would show);
void LimitTestCardLookupSteps(TestCardLookup& table, int limit = 6);
// each device channel is held to the part between low and high of the range
// the filled cells span in it.
void ClampTestCardLookupSpan(TestCardLookup& table, double low = 0.2, double high = 0.8);
// Reversals between neighbouring levels of the measured colours: 0 none,
// 1 some, 2 when there are 300 or more or one of 40 or more.
int CheckTestCardReversals(const std::array<std::array<double, 3>, kTestCardColours>& measured);
