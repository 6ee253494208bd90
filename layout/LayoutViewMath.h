#pragma once
// The print-layout window's arithmetic, kept free of widgets: how client
// points and layout pixels map under the zoom and the scroll position, the
// scroll and ruler steps, the check-bar regions and the position word the
// print engine reads, the zoom steps and the zoom combo's text, the adapt
// commands, the layout length, the amounts that bring a block into view, the
// source rectangle a block is drawn from, the template blend, the auto-scroll
// step and the status-bar texts. The Qt view keeps a ViewGeometry and calls
// these; nothing here draws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/PrintBlock.h"

class CLayoutModel;

namespace LayoutViewMath {

// ---- Geometry -------------------------------------------------------------------------

// What the maps read of the view. Zoom z >= 1 enlarges z times, z <= -1
// reduces to 1/|z|. The scroll position is the scroll bars' position in
// layout pixels; the fractions are the parts of a client pixel carried over
// from the last scroll (-1 .. 1).
struct ViewGeometry {
    double zoom = 1.0;
    int originX = 48;  // m_nOriginX
    int originY = 20;  // m_nOriginY
    double fractionX = 0;
    double fractionY = 0;
    int scrollX = 0;
    int scrollY = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    int surfaceWidth = 0;  // W: the media width in layout pixels
    int layoutLength = 0;  // m_nLayoutLength
};

// Client x of the media's left edge at scroll 0: the origin, or for a reduced
// view the media centred in the client (never left of the origin).
double LeftOrigin(const ViewGeometry& g);
// Layout pixels of a client point: 1 on the layout (0 <= x < W, 0 <= y <
// length), 0 off it (the point is still written), -1 without a surface.
int ClientToLayout(const ViewGeometry& g, double clientX, double clientY, double& x, double& y);
// The inverse map (not rounded).
void LayoutToClient(const ViewGeometry& g, double x, double y, double& clientX, double& clientY);
// Layout pixels to client pixels along one axis, and back.
double LayoutSpanToClient(double zoom, double layoutPixels);
double ClientSpanToLayout(double zoom, double clientPixels);
// Layout pixels of centimetres at the layout resolution (not rounded).
double CmToLayout(double cm, int dpi);

// ---- Scrolling --------------------------------------------------------------------------

// The scroll bar of one axis: range 0 .. maximum - page + 1 of a Qt bar.
struct ScrollRange {
    int page = 0;
    int maximum = 0;
};
// page = the client extent in layout pixels (at most the extent), maximum =
// page + extent - 2.
ScrollRange ComputeScrollRange(double zoom, int clientExtent, int extent);

enum class ScrollCode {
    LineBack,
    LineForward,
    PageBack,
    PageForward,
    Start,
    End,
    ThumbTrack,
    ThumbPosition,
    EndScroll,
};

int LineStep(double zoom);
int PageStep(double zoom, int clientExtent, int extent);

struct ScrollOutcome {
    bool moved = false;   // the position changed
    int position = 0;     // the new position
    int shift = 0;        // whole client pixels the content moves (old - new)
    double fraction = 0;  // the part of a pixel carried to the next scroll
    bool whole = false;   // the shift reaches the client extent: repaint it all
};
// One scroll-bar action on an axis of extent E. A vertical thumb position
// below 0 is a 16-bit position (65536 is added); a horizontal one counts as 0.
ScrollOutcome Scroll(double zoom, int extent, int position, int clientExtent, double fraction,
                     ScrollCode code, int thumb, bool vertical);

// The vertical step while a drag nears the window's top or bottom edge.
ScrollOutcome AutoScrollVertical(double zoom, int position, int length, int clientHeight,
                                 double fraction, bool up);

// ---- Rulers ---------------------------------------------------------------------------------

// Units of the ruler per client pixel: layout pixels per client pixel over the
// layout resolution, in mm (unit 1), cm (2) or inches (3); unit 0 counts layout pixels.
double RulerUnitsPerPixel(double zoom, int dpi, int unit);

struct RulerSteps {
    double step = 1;  // S: label spacing in units
    int minor = 10;   // n: ticks per step
};
// S is the first of 1, 2, 5, 10 ... 5000000 above 64 units per label (labels
// at least 64 pixels apart); n is 10, 5 when S/10 is below 5, 2 when S/5 is too.
RulerSteps ComputeRulerSteps(double unitsPerPixel);

struct ClientLine {
    int x0, y0, x1, y1;
    bool operator==(const ClientLine&) const = default;
};
struct RulerLabel {
    int x = 0;
    int y = 0;
    std::string text;  // "%0.0f" of the value; on the vertical ruler one digit a line
    bool vertical = false;
};
struct RulerDrawing {
    std::vector<ClientLine> lines;
    std::vector<RulerLabel> labels;
    // The unit's name after the horizontal ruler's last label ("Centimeter"),
    // at (unitNameX, 1); empty when the media end lies beyond the client.
    std::string unitName;
    int unitNameX = 0;
};
// The marks of one ruler `rulerSize` pixels thick along the top (horizontal)
// or left edge. The horizontal ruler ends at the media width.
RulerDrawing LayoutRuler(const ViewGeometry& g, int dpi, int unit, int rulerSize,
                         double mediaWidthCm, bool horizontal);
// The inverting cursor marks in both rulers (none while the grid shows).
std::vector<ClientLine> RulerCursorMarks(int x, int y, int rulerSize, bool gridShown);

// ---- Check bar ------------------------------------------------------------------------------

// Which bars fit the layout and where they are drawn (cm). The position word
// gains a bar that fits and loses one that does not; bits the settings do
// not ask for are left as they are.
struct CheckBarFit {
    int position = 0;  // the new position word
    bool left = false;
    double leftX = 0;  // where the left bar's stripes start
    bool right = false;
    double rightX = 0;
    double top = 0;  // the vertical extent of all blocks
    double bottom = 0;
};
CheckBarFit FitCheckBar(const CLayoutModel& model);
// Writes the fitted position word into the model's check-bar record (the
// print engine reads which bars fit from it) and returns the fit.
CheckBarFit FitCheckBarWord(CLayoutModel& model);

// ---- Zoom -----------------------------------------------------------------------------------

constexpr double kMinZoom = -16;
constexpr double kMaxZoom = 16;
double ClampZoom(double zoom);
double ZoomIn(double zoom);
double ZoomOut(double zoom);
// A carried scroll fraction rescaled from zoom `from` to zoom `to`.
double RescaleFraction(double fraction, double from, double to);
// The percentage the combo shows: "  100%", " 12.5%", "  6.25%", " 33.33%".
std::string ZoomComboText(double zoom);
// The C-locale decimal at the start of the text; nullopt for none, "nan",
// "inf", hexadecimal or a value not above 0.
std::optional<double> ParseZoomPercent(std::string_view text);
// A percentage as a zoom value (below 100 % as -1 / factor), clamped.
double ZoomFromPercent(double percent);
// The combo's selection: 0 % when the text has no number (the smallest zoom).
double ZoomFromComboSelection(std::string_view text);
// Enter in the combo: 6.25 % when the text has no number.
double ZoomFromComboText(std::string_view text);
// Adapt to Width and Height; 0 when there is nothing to fit.
double AdaptToWidthZoom(int clientWidth, bool rulers, int rulerSize, int surfaceWidth);
double AdaptToHeightZoom(int clientHeight, bool rulers, int rulerSize, int contentHeight);
// The content height Adapt to Height fits: the layout length when above the
// surface height, else the lowest block bottom plus two pixels.
int AdaptContentHeight(const CLayoutModel& model, int surfaceHeight);

// ---- Layout length and scrolling into view ------------------------------------------------

// The length that fits the blocks (their lowest bottom plus 10 pixels, at
// least the surface height); nullopt when the length stays.
std::optional<int> RecomputeLayoutLength(const CLayoutModel& model, int surfaceHeight);

struct ScrollIntoView {
    bool horizontal = false;
    int dx = 0;  // layout pixels to add to the horizontal position
    bool vertical = false;
    int dy = 0;
};
// The scroll that brings the target (cm) into view when it lies wholly
// outside the client along an axis, relative to the reference point (cm).
ScrollIntoView ScrollToTarget(const ViewGeometry& g, int dpi, double left, double top, double right,
                              double bottom, double referenceX, double referenceY);
// The client centre in cm (the reference of a scroll without one).
void ClientCentreCm(const ViewGeometry& g, int dpi, double& x, double& y);
// The scroll (both axes, nearest layout pixel) that brings the layout point
// x, y (layout pixels) to the client's middle, wherever the point lies.
ScrollIntoView ScrollToCentre(const ViewGeometry& g, double x, double y);

// ---- Drawing a block ---------------------------------------------------------------------------

struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelBox&) const = default;
};

// Where one block is drawn for a clip rectangle (client pixels).
struct BlockDrawPlan {
    PixelBox client;     // the part of the block's rectangle in the clip
    PixelBox image;      // the part of it drawn from the image (the rest is white)
    PixelBox source;     // the image pixels stretched into `image`
    bool white = false;  // nothing comes from the image (empty crop or size)
};
// Nullopt when the block does not meet the clip. The block's right edge is cut
// at the media width; imageWidth x imageHeight is its display image.
std::optional<BlockDrawPlan> PlanBlockDraw(const ViewGeometry& g, int dpi, double mediaWidthCm,
                                           const PrintBlock& b, int imageWidth, int imageHeight,
                                           const PixelBox& clip);
// The block's client rectangle (nearest pixels, right edge cut at the media).
PixelBox BlockClientBox(const ViewGeometry& g, int dpi, double mediaWidthCm, double x, double y,
                        double width, double height);
// A block shows nothing of its image: its crop is empty or its size is zero.
bool BlockIsEmpty(const PrintBlock& b);

// One byte of a block over the template: ink amounts add, white leaves the
// template as it is.
unsigned char BlendOverTemplate(unsigned char block, unsigned char background);

// ---- Status texts ------------------------------------------------------------------------------

// "%6d x %6d Pixel", "%6.2f x %6.2f mm" / "cm" / "inch" of a layout point.
std::string CursorPositionText(int unit, double x, double y, int dpi);
// "name.ext  100.00 X 50.00 cm (0.50 m2) " in the unit (inches in square
// feet, every other unit but centimetres in millimetres), "CMYK" appended for
// a CMYK TIFF.
std::string HoverText(const std::string& fileName, double widthCm, double heightCm, int unit,
                      bool cmyk);
// True for a TIFF file (".tif" or ".tiff", any case) whose photometric
// interpretation is separated with four colour samples. The library stays
// silent on bad files.
bool IsCmykTiff(const std::string& path);

// The hover timer's state: a cursor that rests one tick shows the text once.
struct HoverState {
    int x = -1;
    int y = -1;
    bool wait = true;
};
enum class HoverStep { Moved, Show, Idle };
HoverStep HoverTick(HoverState& state, int screenX, int screenY);

// A recent image path as the menus show it: whole up to 48 characters, else
// "/.../name.ext", else the name and extension alone.
std::string RecentImageMenuText(const std::string& path);

}  // namespace LayoutViewMath
