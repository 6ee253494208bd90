#pragma once
// The layer view's geometry as pure functions: how client points and image
// points map under the zoom and the layers' repeat modes, the scroll model
// (a scroll position is the active layer's pixel at the centre of the view),
// zoom steps, scroll steps with endless wrapping, and the position commands.
// The Qt view holds a ViewState and calls these; nothing here draws.

#include "layerdoc/MeasureAids.h"

class CTiledImage;

namespace orv {

// Zoom: 1 one image pixel per screen pixel, n > 1 enlarges n times, -n
// reduces n times; never 0.
struct ViewState {
    int zoom = 1;
    int hpos = 0;
    int vpos = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    int repeatX = 0;  // whole tiles of an endless active layer
    int repeatY = 0;
};

struct ImagePoint {
    int x = 0;
    int y = 0;
};

struct LayerExtent {
    int width = 0;
    int height = 0;
};

// Repeat on (edge enable) with mode 1 or 2.
bool RepeatsEndlessly(const CTiledImage& layer);
// The layer's size, doubled along the axes its mirrored or rotated repeat
// mode adds a copy on.
LayerExtent ExtentOf(const CTiledImage& layer);

// (v + z - 1) div z.
int CeilZoom(int v, int zoom);
// Image pixels across a client extent.
int VisibleSpan(int zoom, int clientSize);
// The image coordinate of client column (or row) 0.
int ClientOrigin(int zoom, int position, int clientSize);

// 1 inside the target's extent (or an endless active layer), 0 outside (the
// point is still written), -1 without target or active layer.
int ClientToImage(const ViewState& view, const CTiledImage* active, int x, int y, ImagePoint& out,
                  const CTiledImage* target);
// As ClientToImage without tile offsets, the point folded into the target's
// own pixels by its repeat mode: 1 the tile itself (or endless), 2 the copy
// below, 3 the copy to the right, 4 the diagonal copy, 0 outside, -1 none.
int ClientToRepeatImage(const ViewState& view, const CTiledImage* active, int x, int y,
                        ImagePoint& out, const CTiledImage* target);
// 1 when the client point lies inside the client area, 0 outside, -1 none.
int ImageToClient(const ViewState& view, const CTiledImage* active, int x, int y, ImagePoint& out,
                  const CTiledImage* target);
int ImageToClientPlain(const ViewState& view, const CTiledImage* active, int x, int y,
                       ImagePoint& out, const CTiledImage* target);

// Flags of GetVisibleRects: where the image edges lie inside the rectangle.
enum VisibleEdge {
    kImageStartsRight = 1,
    kImageEndsLeft = 2,
    kImageStartsBelow = 4,
    kImageEndsAbove = 8
};
// -1 when nothing of the active layer lies in `client`; else the flags, with
// the client destination and the active layer's source rectangle.
int GetVisibleRects(const ViewState& view, const CTiledImage& active, const ClientRect& client,
                    ClientRect& destination, ClientRect& source);

struct ScrollRange {
    int minimum = 0;
    int page = 0;
    int maximum = 0;  // page + extent - 2: positions run 0 .. extent - 1
};
ScrollRange ComputeScrollRange(int zoom, int clientSize, int extent, int plainSize);
// The first position: the image's edge at the view's edge when it is larger
// than the view, the image centred otherwise.
int InitialScrollPosition(int zoom, int clientSize, int extent);

int ZoomIn(int zoom);
int ZoomOut(int zoom);

int ScrollLineStep(int zoom);
int ScrollPageStep(int zoom, int clientSize, int extent);

enum class ScrollCode {
    LineBack = 0,
    LineForward = 1,
    PageBack = 2,
    PageForward = 3,
    Thumb = 4,
    ThumbTrack = 5,
    Start = 6,
    End = 7,
    EndScroll = 8
};

struct ScrollResult {
    bool moved = false;      // false for EndScroll or without an active layer
    int shift = 0;           // client pixels the content moves
    bool wholeView = false;  // the shift is not smaller than the view
    int hpos = 0;
    int vpos = 0;
};
// One scroll step along an axis; an endless layer wraps, and a wrap across a
// shifted repeat moves the other axis by the shift.
ScrollResult Scroll(const ViewState& view, const CTiledImage& active, bool horizontal,
                    ScrollCode code, int thumbPosition = 0);

enum class PositionCommand {
    Centre,
    TopLeft,
    BottomLeft,
    TopRight,
    BottomRight,
    TopEdge,
    BottomEdge,
    LeftEdge,
    RightEdge
};
// The Alt-key positions; without an active layer only those that need no
// extent apply.
void ApplyPosition(ViewState& view, const CTiledImage* active, PositionCommand command);

}  // namespace orv
