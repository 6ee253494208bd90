/*
 * Keeps a crop rectangle in preview pixels while the mouse or typed centimetres change it, and
 * applies a finished crop to the layout. The preview goes through Press, Drag and Release, and its
 * ValuesCm give left, top, width and height, the same four values CropBlock and CropGroup take.
 * CropBlock replaces the selected block with a cropped clone, while CropGroup trims the members in
 * place and deletes those outside. Both check their input before they open an undo step and close
 * it on the way out.
 */
#include "layout/CropRules.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "layout/LayoutModel.h"
#include "layout/LayoutUndo.h"
#include "layout/PrintBlock.h"

namespace CropRules {

namespace {

int RoundAway(double v) {
    return static_cast<int>(std::lround(v));
}

// Rounds a non-negative value half up to two decimals: 1.236 becomes 1.24.
double Hundredths(double v) {
    return std::trunc(v * 100 + 0.5) / 100;
}

}  // namespace

CCropPreviewState::CCropPreviewState(int clientWidth, int clientHeight, double refWidth,
                                     double refHeight)
    : m_cw(clientWidth), m_ch(clientHeight), m_refW(refWidth), m_refH(refHeight) {}

void CCropPreviewState::Resize(int clientWidth, int clientHeight) {
    // The centimetres must be read before the client size changes, since they are derived from it.
    // A left edge at 50 of 200 pixels then lands at 100 of 400.
    const std::array<double, 4> cm = ValuesCm();
    m_cw = clientWidth;
    m_ch = clientHeight;
    left = CmToPxX(cm[0]);
    top = CmToPxY(cm[1]);
    right = CmToPxX(cm[0] + cm[2]);
    bottom = CmToPxY(cm[1] + cm[3]);
}

int CCropPreviewState::CmToPxX(double cm) const {
    return m_refW > 0 ? RoundAway(cm * m_cw / m_refW) : 0;
}

int CCropPreviewState::CmToPxY(double cm) const {
    return m_refH > 0 ? RoundAway(cm * m_ch / m_refH) : 0;
}

double CCropPreviewState::PxToCmX(int px) const {
    return m_cw > 0 ? Hundredths(px * m_refW / m_cw) : 0;
}

double CCropPreviewState::PxToCmY(int px) const {
    return m_ch > 0 ? Hundredths(px * m_refH / m_ch) : 0;
}

// Clockwise from the top left corner: even indices are corners, odd ones the middles of edges.
// Drag picks the edges to move by these indices, so the order is fixed.
std::array<Point, 8> CCropPreviewState::Handles() const {
    const int mx = (left + right) / 2;
    const int my = (top + bottom) / 2;
    return {Point{left, top},     Point{mx, top},    Point{right, top},   Point{right, my},
            Point{right, bottom}, Point{mx, bottom}, Point{left, bottom}, Point{left, my}};
}

// Each handle catches a square of 7 by 7 pixels; where squares overlap on a small rectangle, the
// lowest index wins.
int CCropPreviewState::HitHandle(int x, int y) const {
    if (IsEmpty()) {
        return -1;
    }
    const std::array<Point, 8> h = Handles();
    for (int i = 0; i < 8; ++i) {
        if (std::abs(x - h[i].x) <= 3 && std::abs(y - h[i].y) <= 3) {
            return i;
        }
    }
    return -1;
}

bool CCropPreviewState::Inside(int x, int y) const {
    return !IsEmpty() && x > left && x < right && y > top && y < bottom;
}

// Keeps the size and returns true when the position had to be limited. With a client width of 200
// and a rectangle 80 wide, a wanted left of 150 becomes 120.
bool CCropPreviewState::MoveTo(double xCm, double yCm) {
    const int w = right - left;
    const int h = bottom - top;
    int nl = CmToPxX(xCm);
    int nt = CmToPxY(yCm);
    const int wantL = nl, wantT = nt;
    nl = std::max(0, std::min(nl, m_cw - w));
    nt = std::max(0, std::min(nt, m_ch - h));
    left = nl;
    top = nt;
    right = nl + w;
    bottom = nt + h;
    return nl != wantL || nt != wantT;
}

// The top left corner stays unless the new size runs past the client area. With a client width of
// 200, left 150 and a width of 80, left moves back to 120 and the result is true. A size larger
// than the area is cut to it.
bool CCropPreviewState::SizeTo(double widthCm, double heightCm) {
    const int oldL = left, oldT = top;
    right = left + CmToPxX(widthCm);
    bottom = top + CmToPxY(heightCm);
    if (right > m_cw) {
        left = std::max(0, left - (right - m_cw));
        right = m_cw;
    }
    if (bottom > m_ch) {
        top = std::max(0, top - (bottom - m_ch));
        bottom = m_ch;
    }
    return left != oldL || top != oldT;
}

void CCropPreviewState::Clamp(int& x, int& y) const {
    x = std::clamp(x, 0, m_cw);
    y = std::clamp(y, 0, m_ch);
}

// Inside is asked first, so the inner part of a handle's square moves the rectangle and only its
// edge or outer part resizes. A move starts from the present edges, so a release without a drag
// changes nothing.
void CCropPreviewState::Press(int x, int y) {
    m_press = {x, y};
    if (Inside(x, y)) {
        m_mode = Mode::Move;
        m_move = {left, top, right, bottom};
    } else if ((m_handle = HitHandle(x, y)) >= 0) {
        m_mode = Mode::Resize;
    } else {
        m_mode = Mode::Draw;
        left = right = std::clamp(x, 0, m_cw);
        top = bottom = std::clamp(y, 0, m_ch);
    }
}

void CCropPreviewState::Drag(int x, int y) {
    switch (m_mode) {
        case Mode::Draw: {
            int px = m_press.x, py = m_press.y;
            Clamp(px, py);
            Clamp(x, y);
            left = std::min(px, x);
            right = std::max(px, x);
            top = std::min(py, y);
            bottom = std::max(py, y);
            break;
        }
        case Mode::Move: {
            const int w = right - left, h = bottom - top;
            // The offset is taken from the press point and the edges stay untouched until Release,
            // so repeated drags do not add up. The inner max keeps the upper limit from falling
            // below 0, which std::clamp does not allow.
            const int nl = std::clamp(left + x - m_press.x, 0, std::max(0, m_cw - w));
            const int nt = std::clamp(top + y - m_press.y, 0, std::max(0, m_ch - h));
            m_move = {nl, nt, nl + w, nt + h};
            break;
        }
        case Mode::Resize: {
            Clamp(x, y);
            // A corner index matches two of the tests below and moves two edges, as 0 does left
            // and top; a middle index matches one, as 5 does bottom.
            const int k = m_handle;
            // An edge closer than 2 pixels to the opposite one lies on it.
            if (k == 0 || k == 6 || k == 7) {
                left = x > right - 2 ? right : x;
            }
            if (k == 2 || k == 3 || k == 4) {
                right = x < left + 2 ? left : x;
            }
            if (k == 0 || k == 1 || k == 2) {
                top = y > bottom - 2 ? bottom : y;
            }
            if (k == 4 || k == 5 || k == 6) {
                bottom = y < top + 2 ? top : y;
            }
            break;
        }
        case Mode::None:
            break;
    }
}

// Only a move has its result waiting in m_move; drawing and resizing have already written the
// edges.
void CCropPreviewState::Release() {
    if (m_mode == Mode::Move) {
        left = m_move[0];
        top = m_move[1];
        right = m_move[2];
        bottom = m_move[3];
    }
    m_mode = Mode::None;
    m_handle = -1;
    m_press = {-1, -1};
}

// Width and height are converted from the pixel difference, not from two edges rounded apart.
std::array<double, 4> CCropPreviewState::ValuesCm() const {
    return {PxToCmX(left), PxToCmY(top), PxToCmX(right - left), PxToCmY(bottom - top)};
}

// The low four bits choose the unit: 1 gives millimetres with two decimals (1.234 cm shows 12.34),
// 3 inches with four, anything else centimetres with two.
double ShownValue(double cm, int unitSetting) {
    switch (unitSetting & 0xF) {
        case 1:
            return std::trunc(cm * 1000 + 0.5) / 100;
        case 3:
            return std::trunc(cm / 2.54 * 10000 + 0.5) / 10000;
        default:
            return Hundredths(cm);
    }
}

// The rectangle is in centimetres from the top left of the picture as it stands rotated on the
// page. NaN, infinite, zero and negative sizes are refused before the model is touched.
CropResult CropBlock(CLayoutModel& m, double x, double y, double width, double height) {
    PrintBlock* sel = m.m_pSel;
    if (sel == nullptr) {
        return CropResult::NothingSelected;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        !(width > 0) || !(height > 0)) {
        return CropResult::TooSmall;
    }
    if (sel->m_pTileHead != nullptr) {
        m.RepeatCrop().ReleaseTileMatesFromGroups(*sel);
        sel = m.m_pSel;
    }
    // A block cropped before is measured against its uncropped picture, so a second crop can also
    // bring back what the first one cut off.
    const bool cropped = sel->m_dUncroppedWidth > 0;
    const PixelRect ref = cropped ? sel->m_rcUncropped : sel->m_rcFull;
    const double fw = cropped ? sel->m_dUncroppedWidth : sel->m_dFullWidth;
    const double fh = cropped ? sel->m_dUncroppedHeight : sel->m_dFullHeight;
    if (!(fw > 0) || !(fh > 0)) {
        return CropResult::TooSmall;
    }
    const double xr = std::min(x + width, fw);
    const double yb = std::min(y + height, fh);
    // Pixel rectangles include their right and bottom edges, hence the + 1 here and the - 1 on the
    // far edges below.
    const int wp = ref.right - ref.left + 1;
    const int hp = ref.bottom - ref.top + 1;
    const auto px = [wp](double cm, double extent) { return RoundAway(wp * cm / extent); };
    const auto py = [hp](double cm, double extent) { return RoundAway(hp * cm / extent); };
    PixelRect c;
    // Maps the page rectangle back into the unrotated source. With 1000 pixels over 10 cm, x = 2
    // and width = 3 give columns 200 to 499 unrotated and 500 to 799 at 180 degrees. At 90 and 270
    // degrees, page x runs along the source's rows.
    switch (sel->m_nRotation) {
        case 90:
            c = {ref.left + px(y, fh), ref.bottom - py(xr, fw) + 1, ref.left + px(yb, fh) - 1,
                 ref.bottom - py(x, fw)};
            break;
        case 180:
            c = {ref.right - px(xr, fw) + 1, ref.bottom - py(yb, fh) + 1, ref.right - px(x, fw),
                 ref.bottom - py(y, fh)};
            break;
        case 270:
            c = {ref.right - px(yb, fh) + 1, ref.top + py(x, fw), ref.right - px(y, fh),
                 ref.top + py(xr, fw) - 1};
            break;
        default:
            c = {ref.left + px(x, fw), ref.top + py(y, fh), ref.left + px(xr, fw) - 1,
                 ref.top + py(yb, fh) - 1};
            break;
    }
    if (c.right < c.left || c.bottom < c.top) {
        return CropResult::TooSmall;  // a rectangle off the picture keeps nothing
    }

    // The returns above come before this call, so a refused crop leaves no step open.
    m.Undo().History().BeginStep(kUndoCrop);
    m.m_bModified = 1;
    PrintBlock* nb = m.Editing().CloneBlock(*sel, nullptr, false);
    // The clone stands alone: it leaves the tile set and its groups, and gives up the rotated
    // image and raster it took from the uncut block.
    nb->m_pTileHead = nullptr;
    nb->m_pRotImage = nullptr;
    nb->m_pRotRaster = nullptr;
    nb->m_nDisplayRotation = nb->m_nRotation;
    nb->m_nGroup = 0;
    nb->m_pEarlierGroups.clear();
    nb->m_rcUncropped = ref;
    nb->m_dUncroppedWidth = fw;
    nb->m_dUncroppedHeight = fh;
    const bool quarter = sel->m_nRotation == 90 || sel->m_nRotation == 270;
    const int spanW = quarter ? c.bottom - c.top + 1 : c.right - c.left + 1;
    const int spanH = quarter ? c.right - c.left + 1 : c.bottom - c.top + 1;
    // The size follows the whole pixels kept, so 300 of 1000 pixels over 10 cm give exactly 3 cm
    // even when 3.004 was asked for. A size beyond the picture is taken as given.
    nb->m_dWidth = width <= fw ? spanW * fw / (quarter ? hp : wp) : width;
    nb->m_dHeight = height <= fh ? spanH * fh / (quarter ? wp : hp) : height;
    if (sel->m_bMirror) {
        const int l = ref.right - c.right;
        c.right = ref.right - c.left;
        c.left = l;
    }
    nb->m_rcCrop = c;
    nb->m_rcFull = c;
    nb->m_dFullWidth = nb->m_dWidth;
    nb->m_dFullHeight = nb->m_dHeight;
    m.Placement().SetBlockPixels(*nb);

    // The old block is selected while it is deleted and the clone only afterwards; sel is not read
    // past the deletion.
    m.m_pSel = sel;
    m.Editing().DeleteBlocks(sel->m_pTileHead, true);
    m.m_pSel = nb;
    m.m_pSelGroup = nullptr;
    m.Placement().AutoPlaceBlock(nb->m_dX, nb->m_dY, *nb, nb);
    // Taken after placing, so that the pixel position agrees with the final centimetres.
    nb->m_nX = m.Placement().CmToPixelsHalfUp(nb->m_dX);
    nb->m_nY = m.Placement().CmToPixelsHalfUp(nb->m_dY);
    // Where a size beyond the picture was taken as given, the reference grows with it: a picture
    // 10 cm wide cropped to 12 remembers 12.
    nb->m_dUncroppedHeight = std::max(nb->m_dUncroppedHeight, nb->m_dHeight);
    nb->m_dUncroppedWidth = std::max(nb->m_dUncroppedWidth, nb->m_dWidth);
    if (nb->m_dWidth > m.Placement().PrintableWidth()) {
        m.RepeatCrop().AutoTileBlock(*nb);
    } else {
        if (nb->m_bMarks) {
            m.Marks().RebuildMarkText(*nb);
        }
        m.Marks().RebuildColorBar(*nb);
    }
    m.Placement().GrowLayoutTo(nb->m_dY + nb->m_dHeight);
    m.Host().ScrollToBlock(-1, -1);
    m.Host().Invalidate();
    m.Undo().History().EndStep();
    return CropResult::Cropped;
}

// The rectangle is measured from the top left of the group's bound. The result is Cropped even
// when no member survives, and then no group is selected.
CropResult CropGroup(CLayoutModel& m, double x, double y, double width, double height) {
    PrintBlock* anchor = m.m_pSelGroup;
    if (anchor == nullptr) {
        return CropResult::NothingSelected;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        !(width > 0) || !(height > 0)) {
        return CropResult::TooSmall;
    }
    double gx0 = 0, gx1 = 0, gy0 = 0, gy1 = 0;
    m.Placement().GetBlockBound(*anchor, gx0, gx1, gy0, gy1, false);
    const int group = anchor->m_nGroup;
    // The members are gathered first because the loop below deletes blocks from the list it would
    // otherwise be walking.
    std::vector<PrintBlock*> members;
    for (const auto& b : m.m_pBlocks) {
        if (b->m_nGroup == group) {
            members.push_back(&*b);
        }
    }
    m.Undo().History().BeginStep(kUndoCropGroup);
    m.m_bModified = 1;
    // Read now, since the anchor itself may be deleted in the loop.
    const bool anchorWantsMarks = anchor->m_bMarks != 0;
    PrintBlock* newAnchor = nullptr;
    bool anchorKept = false;
    // The marks of the first member that goes with any are handed on to the
    // set that stays, not thrown away with their owner.
    PrintBlock* keptHead = nullptr;
    PrintBlock* keptFoot = nullptr;
    for (PrintBlock* b : members) {
        const double dx = b->m_dX - gx0;
        const double dy = b->m_dY - gy0;
        // The part of the member inside the rectangle, in group coordinates: a member from 4 to 9
        // under a rectangle from 2 to 6 keeps 4 to 6.
        const double ix0 = std::max(dx, x);
        const double ix1 = std::min(dx + b->m_dWidth, x + width);
        const double iy0 = std::max(dy, y);
        const double iy1 = std::min(dy + b->m_dHeight, y + height);
        // A member that only touches the rectangle would keep nothing: it goes too.
        if (!(ix1 > ix0) || !(iy1 > iy0)) {
            if (keptHead == nullptr && keptFoot == nullptr) {
                // The links are emptied before the deletion, so the member no longer holds the
                // marks when it goes.
                keptHead = std::exchange(b->m_pHeadMark, nullptr);
                keptFoot = std::exchange(b->m_pFootMark, nullptr);
            }
            m.m_pSel = b;
            m.Editing().DeleteSelectedBlock();
            m.m_pSel = nullptr;
            continue;
        }
        const double iw = ix1 - ix0;
        const double ih = iy1 - iy0;
        // The tolerance keeps rounding noise from recropping a member that lies wholly inside.
        if (b->m_dWidth - iw > 1e-10 || b->m_dHeight - ih > 1e-10) {
            double ox = 0, oy = 0;
            m.RepeatCrop().GetBlockSize(*b, ox, oy);
            m.RepeatCrop().MapBlockRect(*b, ox + ix0 - dx, ox + ix1 - dx, oy + iy0 - dy,
                                        oy + iy1 - dy);
            b->m_dWidth = iw;
            b->m_dHeight = ih;
        }
        // Moves the rectangle's corner onto the group's old corner: with the group at 1, the
        // rectangle at 2 and the part at 4, the member lands at 3.
        b->m_dX = gx0 + ix0 - x;
        b->m_dY = gy0 + iy0 - y;
        m.Placement().SetBlockPixels(*b);
        b->m_nX = m.Placement().CmToPixelsHalfUp(b->m_dX);
        b->m_nY = m.Placement().CmToPixelsHalfUp(b->m_dY);
        // The last member that stays ends up as the anchor, unless the marks decide otherwise
        // below.
        newAnchor = b;
        anchorKept = anchorKept || b == anchor;
    }
    if (keptHead != nullptr || keptFoot != nullptr) {
        if (newAnchor != nullptr && newAnchor->m_pHeadMark == nullptr &&
            newAnchor->m_pFootMark == nullptr) {
            newAnchor->m_pHeadMark = keptHead;
            newAnchor->m_pFootMark = keptFoot;
            newAnchor->m_bMarks = 1;
        } else {
            // Nothing of the set stays (or what stays has marks of its
            // own): these go with their files.
            PrintBlock holder;
            holder.m_pHeadMark = keptHead;
            holder.m_pFootMark = keptFoot;
            m.Marks().DeleteMarkText(holder);
        }
    } else if (anchorKept && anchorWantsMarks) {
        newAnchor = anchor;
    }
    m.m_pSel = nullptr;
    m.m_pSelGroup = newAnchor;
    if (newAnchor != nullptr) {
        m.Marks().ReloadMarkImage(*newAnchor);
        // A narrower set may wrap its head into more lines: the set moves
        // down rather than have its head printed over it, as when the job
        // is read again and its marks are made anew.
        m.Marks().PlaceBlockMarks(*newAnchor);
    }
    m.Host().Invalidate();
    m.Undo().History().EndStep();
    return CropResult::Cropped;
}

}  // namespace CropRules
