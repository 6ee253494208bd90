/*
 * Turns mouse gestures, keys and menu commands into edits of a print layout. A press chooses the
 * gesture and records it in an edit state shared with the view, moves change just the outlines and
 * preview numbers there, and the release hands the result to the model or emits a zoom signal.
 * Moving a selection starts once the press has been held for the timer's period, while a resize
 * starts at once if OnSetCursor armed a corner beforehand. Gesture points are kept in layout
 * pixels and blocks in centimetres, joined by the layout resolution. The position, size and import
 * commands get their values from registered dialogs and do nothing without one.
 */
#include "layout/ui/PrintInterfaceEdit.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "layout/LayoutCommandState.h"
#include "layout/LayoutDialogRules.h"
#include "layout/LayoutDialogValues.h"
#include "layout/LayoutModel.h"
#include "layout/ui/LayoutDialogCommands.h"
#include "layout/ui/LayoutWindow.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppHost.h"
#include "widgets/CmdTarget.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/MyFileDialog.h"

namespace {

namespace lc = LayoutCommandState;
namespace lv = LayoutViewMath;

constexpr int kStrImportCaption = 61470;

// Our own magnifier cursors of the zoom tools: a lens with + or -.
QCursor MagnifierCursor(bool zoomIn) {
    QPixmap pixmap(32, 32);
    // A new pixmap holds undefined pixels until it is filled, and they would show around the lens.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.drawLine(QPointF(18, 18), QPointF(28, 28));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (zoomIn) {
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    // The painter must let go of the pixmap before the cursor is made from it.
    p.end();
    // The hot spot is the centre of the lens, the same point the ellipse is drawn around.
    return QCursor(pixmap, 12, 12);
}

}  // namespace

CPrintInterfaceEdit::CPrintInterfaceEdit(ILayoutEditHost& host, LayoutEditState& state)
    : m_host(host), m_s(state) {
    // This period is how long a press must be held to become a drag. OnDragTimer stops the timer
    // at its first tick, so it fires once per press.
    m_dragTimer.setInterval(kDragPeriodMs);
    connect(&m_dragTimer, &QTimer::timeout, this, [this] { OnDragTimer(); });
}

// ---- Mouse --------------------------------------------------------------------------------

bool CPrintInterfaceEdit::ResizeOffered() const {
    const CLayoutModel& m = m_host.Model();
    if (m.m_pSel != nullptr) {
        const PrintBlock& b = *m.m_pSel;
        // A single block can be resized unless it belongs to a tile set or is an attachment.
        return b.m_pTileHead == nullptr && !b.IsAttachment();
    }
    if (m.m_pSelGroup != nullptr) {
        const int g = m.m_pSelGroup->m_nGroup;
        // A group qualifies in one of two pure forms: no member is a tile or a repeat, or every
        // member is a repeat without earlier groups. Two repeats and one ordinary block fail both
        // tests, so no resize is offered.
        bool plainRepeatSet = true;
        bool free = true;
        for (const auto& b : m.m_pBlocks) {
            if (b->m_nGroup != g) {
                continue;
            }
            free = free && b->m_pTileHead == nullptr && !b->m_bRepeat;
            plainRepeatSet = plainRepeatSet && b->m_bRepeat && b->m_pEarlierGroups.empty();
        }
        return free || plainRepeatSet;
    }
    return false;
}

void CPrintInterfaceEdit::OnSetCursor(QPoint client) {
    QWidget* c = m_host.Client();
    if (m_s.m_bZoomInTool || m_s.m_bZoomOutTool) {
        c->setCursor(MagnifierCursor(m_s.m_bZoomInTool != 0));
        return;
    }
    // Leaving before the two resets below matters: a resize in progress still needs its armed flag
    // and corner number.
    if (m_s.m_bDragShown) {
        return;  // the drag keeps its cursor
    }
    // Disarmed on each pass and armed again only over a handle, so a press always acts on the
    // latest cursor position.
    m_s.m_bResizeArmed = 0;
    m_s.m_nResizeCorner = -1;
    if (!ResizeOffered()) {
        c->unsetCursor();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const QPoint& k = m_s.m_ptCorners[static_cast<std::size_t>(i)];
        if (QRect(k.x() - 4, k.y() - 4, 8, 8).contains(client)) {
            m_s.m_bResizeArmed = 1;
            // Corners count from 1: right top, left top, left bottom, right bottom. -1 means none.
            m_s.m_nResizeCorner = i + 1;
            // Left top and right bottom lie on the falling diagonal, the other two on the rising
            // one.
            c->setCursor(i == 1 || i == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
            return;
        }
    }
    c->setCursor(Qt::ArrowCursor);
}

namespace {
bool InGroupOf(const PrintBlock* hit, const PrintBlock* entry) {
    // The test for a number above 0 keeps two ungrouped blocks, which share the same group value,
    // from counting as one group.
    return hit == entry || (entry->m_nGroup > 0 && hit->m_nGroup == entry->m_nGroup);
}
}  // namespace

QRectF CPrintInterfaceEdit::SelectionRect(const PrintBlock& b) const {
    double l = 0, r = 0, t = 0, bt = 0;
    m_host.Model().Placement().GetBlockBound(b, l, r, t, bt, false);
    const int dpi = m_host.Model().Media().m_nLayoutDpi;
    // The bounds come as left, right, top, bottom in centimetres and are paired into two corner
    // points in layout pixels here.
    return QRectF(QPointF(lv::CmToLayout(l, dpi), lv::CmToLayout(t, dpi)),
                  QPointF(lv::CmToLayout(r, dpi), lv::CmToLayout(bt, dpi)));
}

void CPrintInterfaceEdit::OnLButtonDown(QPoint client, Qt::KeyboardModifiers modifiers) {
    CLayoutModel& m = m_host.Model();
    double x = 0, y = 0;
    // A negative result ends the press before any state has changed.
    if (m_host.ClientToLayout(client.x(), client.y(), x, y) < 0) {
        return;
    }
    const QPointF p(x, y);
    // An active zoom tool takes the press before selection or resizing is considered, so the
    // selection survives zooming.
    if (m_s.m_bZoomInTool || m_s.m_bZoomOutTool) {
        m_s.m_ptPress = m_s.m_ptCurrent = p;
        m_s.m_bRubberBand = 1;
        return;
    }
    if (m_s.m_bResizeArmed) {
        PrintBlock* s = m.m_pSelGroup != nullptr ? m.m_pSelGroup : m.m_pSel;
        if (s != nullptr) {
            m_s.m_ptCurrent = p;
            m_s.m_dragRects = {SelectionRect(*s)};
            // A resize needs no holding time: the outline appears with the press and the timer is
            // not started.
            m_s.m_bDragShown = 1;
            m_host.Invalidate();
            return;
        }
        // The selection disappeared after the corner was armed, so the press goes on as an
        // ordinary one.
        m_s.m_bResizeArmed = 0;
    }
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    // A plain press without a multiple selection starts afresh: the old selection goes, and what
    // lies under the cursor is selected or a rubber band begins.
    if (!ctrl && m.m_multiSel.empty()) {
        m.m_pSel = nullptr;
        m.m_pSelGroup = nullptr;
        PrintBlock* hit = m.Editing().HitTest(x, y);
        m_s.m_ptPress = m_s.m_ptCurrent = p;
        if (hit != nullptr) {
            if (hit->m_nGroup > 0) {
                // A hit on a grouped block selects its whole group, represented by the member that
                // was hit.
                m.m_pSelGroup = hit;
            } else {
                m.m_pSel = hit;
            }
            // Both are needed for a drag: the timer asks after the holding time whether the press
            // is still held.
            m_s.m_bPressHeld = true;
            m_dragTimer.start();
        } else {
            m_s.m_bRubberBand = 1;
        }
        m_host.UpdatePositionBar();
        m_host.Invalidate();
        return;
    }
    if (!ctrl) {
        PrintBlock* hit = m.Editing().HitTest(x, y);
        m_s.m_ptPress = m_s.m_ptCurrent = p;
        const bool onEntry =
            hit != nullptr && std::any_of(m.m_multiSel.begin(), m.m_multiSel.end(),
                                          [&](const PrintBlock* e) { return InGroupOf(hit, e); });
        // The list is left alone here, because the press may be the start of dragging all the
        // picked blocks. If no drag follows, OnLButtonUp reduces the selection to the block
        // clicked.
        if (onEntry) {
            m_s.m_bPressHeld = true;
            m_dragTimer.start();
        } else {
            m_s.m_bRubberBand = 1;
        }
        return;
    }
    if (m.m_pSel != nullptr || m.m_pSelGroup != nullptr) {
        // Ctrl turns a single selection into the first entry of the list, so the block picked
        // before stays picked and the single pointers are empty while the list is in use.
        m.m_multiSel = {m.m_pSel != nullptr ? m.m_pSel : m.m_pSelGroup};
        m.m_pSel = nullptr;
        m.m_pSelGroup = nullptr;
        m_host.UpdatePositionBar();
    }
    PrintBlock* hit = m.Editing().HitTest(x, y);
    if (hit != nullptr) {
        // Ctrl toggles. A group is in the list through one member, and a click on any member finds
        // that entry: with a block of group 3 listed, clicking another block of group 3 takes the
        // group out.
        auto found = std::find_if(m.m_multiSel.begin(), m.m_multiSel.end(),
                                  [&](const PrintBlock* e) { return InGroupOf(hit, e); });
        if (found != m.m_multiSel.end()) {
            m.m_multiSel.erase(found);
        } else {
            m.m_multiSel.push_back(hit);
        }
    }
    // This count mirrors the list's size and has to be set again wherever the list changes.
    m.m_nMultiSel = static_cast<int>(m.m_multiSel.size());
    m_host.Invalidate();
}

void CPrintInterfaceEdit::OnDragTimer() {
    m_dragTimer.stop();
    CLayoutModel& m = m_host.Model();
    // A tick can arrive when the button is already up or an outline is already shown; neither may
    // start another drag.
    if (m_s.m_bDragShown || !m_s.m_bPressHeld) {
        return;
    }
    // One outline per selected entry. The blocks themselves stay where they are until the release.
    m_s.m_dragRects.clear();
    if (!m.m_multiSel.empty()) {
        for (const PrintBlock* e : m.m_multiSel) {
            m_s.m_dragRects.push_back(SelectionRect(*e));
        }
    } else if (m.m_pSelGroup != nullptr || m.m_pSel != nullptr) {
        m_s.m_dragRects.push_back(
            SelectionRect(m.m_pSelGroup != nullptr ? *m.m_pSelGroup : *m.m_pSel));
    } else {
        return;
    }
    m_s.m_bDragShown = 1;
    m_host.Client()->setCursor(Qt::SizeAllCursor);
    m_host.Invalidate();
}

void CPrintInterfaceEdit::OnDragMove(QPoint client) {
    CLayoutModel& m = m_host.Model();
    double x = 0, y = 0;
    m_host.ClientToLayout(client.x(), client.y(), x, y);
    const QPointF p(x, y);
    // A rubber band needs nothing but its moving corner; the model is searched on release.
    if (m_s.m_bRubberBand) {
        m_s.m_ptCurrent = p;
        m_host.Invalidate();
        return;
    }
    if (!m_s.m_bDragShown) {
        return;
    }
    if (m_s.m_bResizeArmed && !m_s.m_dragRects.empty()) {
        PrintBlock* s = m.m_pSelGroup != nullptr ? m.m_pSelGroup : m.m_pSel;
        if (s == nullptr) {
            return;
        }
        const QRectF r0 = SelectionRect(*s);
        // Height per width. A single block uses its full size, so 20 x 10 cm gives 0.5; a group,
        // or a block without a full width, uses its present bounds. The small lower limit avoids a
        // division by zero.
        const double ratio = m.m_pSelGroup != nullptr || !(s->m_dFullWidth > 0)
                                 ? r0.height() / std::max(r0.width(), 1e-9)
                                 : s->m_dFullHeight / s->m_dFullWidth;
        const auto& media = m.Media();
        const int dpi = media.m_nLayoutDpi;
        const bool right = m_s.m_nResizeCorner == 1 || m_s.m_nResizeCorner == 4;
        const bool top = m_s.m_nResizeCorner == 1 || m_s.m_nResizeCorner == 2;
        // The corner opposite the dragged one stays put, so dragging right top holds left bottom.
        const double fixedX = right ? r0.left() : r0.right();
        const double fixedY = top ? r0.bottom() : r0.top();
        // One client pixel at least between the corners, within the printable band.
        const double minGap = 1 / std::max(std::abs(media.m_dZoom), 1e-9);
        double mx = x;
        if (right) {
            // std::clamp requires its lower limit not to exceed the upper one. The inner max
            // ensures this when the fixed edge already lies at or beyond the right margin.
            mx = std::clamp(
                mx, fixedX + minGap,
                std::max(fixedX + minGap,
                         lv::CmToLayout(media.m_dMediaWidth - media.m_dMediaRightMargin, dpi)));
        } else {
            // The same for the left side, mirrored: the inner min keeps the limits in order when
            // the fixed edge is near the left margin.
            mx = std::clamp(
                mx, std::min(fixedX - minGap, lv::CmToLayout(media.m_dMediaLeftMargin, dpi)),
                fixedX - minGap);
        }
        double w = std::abs(mx - fixedX);
        // The height follows from the width alone, so the pointer's vertical position does not
        // count and the proportions hold.
        double h = w * ratio;
        // The top may not rise above the layout's start. With the fixed edge at 100, a width of
        // 300 and a ratio of 0.5, the height of 150 is cut to 100 and the width becomes 200.
        if (top && fixedY - h < 0) {
            h = fixedY;
            w = h / ratio;
            mx = right ? fixedX + w : fixedX - w;
        }
        const double left = right ? fixedX : mx;
        const double topY = top ? fixedY - h : fixedY;
        m_s.m_dragRects = {QRectF(left, topY, w, h)};
        m_s.m_ptCurrent = p;
        m_s.m_previewBar.empty = false;
        const auto unit = [&](double px) {
            const double cm = px * 2.54 / dpi;
            // Unit 1 shows millimetres, 3 inches and others centimetres. Adding 0.5 before the cut
            // rounds to two decimals: 254 pixels at 254 dpi are 2.54 cm, shown as 25.4 or 1.
            const double v = FieldUnit() == 1 ? cm * 10 : FieldUnit() == 3 ? cm / 2.54 : cm;
            return static_cast<int>(v * 100 + 0.5) / 100.0;
        };
        m_s.m_previewBar.x = unit(left);
        m_s.m_previewBar.y = unit(topY);
        m_s.m_previewBar.width = unit(w);
        m_s.m_previewBar.height = unit(h);
        emit DragPositionChanged();
        m_host.Invalidate();
        return;
    }
    // Outlines move by the step since the last event, while the press point stays fixed so that
    // the drop can work out the whole distance.
    const QPointF delta = p - m_s.m_ptCurrent;
    m_s.m_ptCurrent = p;
    for (QRectF& r : m_s.m_dragRects) {
        r.translate(delta);
    }
    const QRect area = m_host.ClientRect();
    // Above the client area asks for scrolling with true, below it with false.
    if (client.y() < area.top()) {
        emit AutoScrollRequested(true);
    } else if (client.y() > area.bottom()) {
        emit AutoScrollRequested(false);
    }
    if (m.m_multiSel.empty() && (m.m_pSel != nullptr || m.m_pSelGroup != nullptr)) {
        // Where the selection would land, clamped as the drop clamps it.
        const PrintBlock& s = m.m_pSelGroup != nullptr ? *m.m_pSelGroup : *m.m_pSel;
        double l = s.m_dX, r = s.m_dX + s.m_dWidth, t = s.m_dY, b = 0;
        if (m.m_pSelGroup != nullptr) {
            m.Placement().GetBlockBound(s, l, r, t, b, false);
        }
        const double w = r - l;
        auto& media = m.Media();
        const double dpi = media.m_nLayoutDpi;
        // Measured from the press, not from the last move: 100 pixels at 127 dpi are 100 * 2.54 /
        // 127 = 2 cm.
        double nx = l + (m_s.m_ptCurrent.x() - m_s.m_ptPress.x()) * 2.54 / dpi;
        double ny = t + (m_s.m_ptCurrent.y() - m_s.m_ptPress.y()) * 2.54 / dpi;
        // The right limit is applied last and so wins when the selection is wider than the
        // printable band. On 100 cm media with margins of 1, a width of 99 ends at 0, left of the
        // margin.
        nx = std::min(std::max(nx, media.m_dMediaLeftMargin),
                      media.m_dMediaWidth - media.m_dMediaRightMargin - w);
        // Only the start of the layout limits the vertical position; there is no lower bound here.
        ny = std::max(ny, 0.0);
        const auto unit = [](double cm) {
            const double v = FieldUnit() == 1 ? cm * 10 : FieldUnit() == 3 ? cm / 2.54 : cm;
            return static_cast<int>(v * 100 + 0.5) / 100.0;
        };
        m_s.m_previewBar.empty = false;
        m_s.m_previewBar.x = unit(nx);
        m_s.m_previewBar.y = unit(ny);
        m_s.m_previewBar.width = unit(w);
        m_s.m_previewBar.height = unit(s.m_dHeight);
        emit DragPositionChanged();
    }
    m_host.Invalidate();
}

void CPrintInterfaceEdit::OnLButtonUp(QPoint client, Qt::KeyboardModifiers modifiers) {
    CLayoutModel& m = m_host.Model();
    // Stopping the timer first makes a release within the holding time a click, since no drag can
    // start after it.
    m_dragTimer.stop();
    m_s.m_bPressHeld = false;
    double x = 0, y = 0;
    m_host.ClientToLayout(client.x(), client.y(), x, y);
    const QPointF p(x, y);
    if (m_s.m_bRubberBand && (m_s.m_bZoomInTool || m_s.m_bZoomOutTool)) {
        m_s.m_bRubberBand = 0;
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        // Measured in client pixels so that the threshold of 5 means the same hand movement at any
        // zoom.
        m_host.LayoutToClient(m_s.m_ptPress.x(), m_s.m_ptPress.y(), cx0, cy0);
        m_host.LayoutToClient(p.x(), p.y(), cx1, cy1);
        const double rw = std::abs(cx1 - cx0);
        const double rh = std::abs(cy1 - cy0);
        if (rw >= 5 && rh >= 5) {
            const QRect area = m_host.ClientRect();
            // The smaller factor keeps the whole rectangle visible: 200 x 200 in a client of 800 x
            // 600 gives min(4, 3) = 3.
            const double f = std::min(area.width() / rw, area.height() / rh);
            auto& media = m.Media();
            // Zooms below 1 are stored as negative reciprocals, so -2 means one half and becomes
            // 0.5 for the calculation. With a factor of 3, zooming in gives 1.5; zooming out gives
            // 0.1667, which is stored as -6.
            const double mag = media.m_dZoom >= 1 ? media.m_dZoom : 1 / std::abs(media.m_dZoom);
            double result = m_s.m_bZoomInTool ? mag * f : mag / f;
            if (result < 1) {
                result = -1 / result;
            }
            // The rectangle's centre comes to the middle of the client,
            // wherever it lay before the zoom.
            const double centreX = (m_s.m_ptPress.x() + p.x()) / 2;
            const double centreY = (m_s.m_ptPress.y() + p.y()) / 2;
            emit ZoomToRectangle(result, centreX, centreY);
        } else {
            // A rectangle under 5 pixels in either direction counts as a click and zooms by one
            // step.
            emit ZoomStep(m_s.m_bZoomInTool != 0);
        }
        m_host.Invalidate();
        return;
    }
    if (m_s.m_bRubberBand) {
        m_s.m_bRubberBand = 0;
        m.m_multiSel.clear();
        // The band may have been drawn in any direction, so its edges are sorted. Band and block
        // edges are both cut to whole pixels, which puts the comparison below on equal terms.
        const int l = static_cast<int>(std::min(m_s.m_ptPress.x(), p.x()));
        const int r = static_cast<int>(std::max(m_s.m_ptPress.x(), p.x()));
        const int t = static_cast<int>(std::min(m_s.m_ptPress.y(), p.y()));
        const int b = static_cast<int>(std::max(m_s.m_ptPress.y(), p.y()));
        const double dpi = m.Media().m_nLayoutDpi;
        for (const auto& blk : m.m_pBlocks) {
            if (blk->IsAttachment()) {
                continue;
            }
            const int bl = static_cast<int>(blk->m_dX * dpi / 2.54);
            const int bt = static_cast<int>(blk->m_dY * dpi / 2.54);
            const int br = static_cast<int>((blk->m_dX + blk->m_dWidth) * dpi / 2.54);
            const int bb = static_cast<int>((blk->m_dY + blk->m_dHeight) * dpi / 2.54);
            // A block must lie entirely within the band; touching it is not enough, though equal
            // edges count as inside.
            if (bl < l || br > r || bt < t || bb > b) {
                continue;
            }
            // A group enters the list once, through its first enclosed member. Further members
            // would be dragged or deleted as entries of their own.
            const bool represented =
                blk->m_nGroup > 0 &&
                std::any_of(m.m_multiSel.begin(), m.m_multiSel.end(),
                            [&](const PrintBlock* e) { return e->m_nGroup == blk->m_nGroup; });
            if (!represented) {
                m.m_multiSel.push_back(blk.get());
            }
        }
        // A list of one becomes an ordinary selection, because resizing and the position preview
        // look at the single pointers and not at the list.
        if (m.m_multiSel.size() == 1) {
            PrintBlock* only = m.m_multiSel.front();
            m.m_multiSel.clear();
            if (only->m_nGroup > 0) {
                m.m_pSelGroup = only;
            } else {
                m.m_pSel = only;
            }
            m_host.UpdatePositionBar();
        }
        m.m_nMultiSel = static_cast<int>(m.m_multiSel.size());
        m_host.Invalidate();
        emit SelectionChanged();
        return;
    }
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    if (!m.m_multiSel.empty() && !m_s.m_bDragShown) {
        // A Ctrl click already did its work on the press, so its release leaves the list as it is.
        if (!ctrl) {
            m.m_bModified = 1;
            m.m_multiSel.clear();
            m.m_nMultiSel = 0;
            PrintBlock* hit = m.Editing().HitTest(x, y, true);
            if (hit != nullptr && hit->m_nGroup > 0) {
                m.m_pSelGroup = hit;
            } else {
                // A click that hits nothing stores null here and so leaves nothing selected.
                m.m_pSel = hit;
            }
            m_host.UpdatePositionBar();
            m_host.Invalidate();
        }
        return;
    }
    // Without a drag a plain click is finished, since the press already made the selection.
    if (!m_s.m_bDragShown) {
        return;
    }
    m_s.m_bDragShown = 0;
    m_host.Client()->unsetCursor();
    if (m_s.m_bResizeArmed && !m_s.m_dragRects.empty()) {
        m_s.m_bResizeArmed = 0;
        // Copied before the list is cleared, as a reference would dangle.
        const QRectF r = m_s.m_dragRects.front();
        m_s.m_dragRects.clear();
        const double dpi = m.Media().m_nLayoutDpi;
        PrintBlock* s = m.m_pSelGroup != nullptr ? m.m_pSelGroup : m.m_pSel;
        if (s == nullptr) {
            return;
        }
        double l0 = 0, r0 = 0, t0 = 0, b0 = 0;
        m.Placement().GetBlockBound(*s, l0, r0, t0, b0, false);
        double left = r.left() * 2.54 / dpi;
        double top = r.top() * 2.54 / dpi;
        // The fixed corner keeps the selection's own values in cm.
        if (m_s.m_nResizeCorner == 1 || m_s.m_nResizeCorner == 4) {
            left = l0;
        }
        if (m_s.m_nResizeCorner == 3 || m_s.m_nResizeCorner == 4) {
            top = t0;
        }
        // Just the position and width are passed on, as the outline's height was derived from its
        // width.
        m.Editing().ResizeSelection(left, top, r.width() * 2.54 / dpi);
        m_s.m_previewBar = {};
        emit SelectionChanged();
        return;
    }
    m_s.m_dragRects.clear();
    // Hands over the whole distance from press to release in layout pixels, not the outline's
    // position.
    m.Editing().DropDragged(p.x() - m_s.m_ptPress.x(), p.y() - m_s.m_ptPress.y());
    m_s.m_previewBar = {};
    emit SelectionChanged();
}

void CPrintInterfaceEdit::DrawDragFeedback(QPainter& painter) const {
    if (!m_s.m_bDragShown && !m_s.m_bRubberBand) {
        return;
    }
    painter.save();
    // Inverting makes the outlines visible on any picture; the pen's colour has no effect in this
    // mode.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    const auto toClient = [this](const QRectF& r) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        m_host.LayoutToClient(r.left(), r.top(), x0, y0);
        m_host.LayoutToClient(r.right(), r.bottom(), x1, y1);
        // A band drawn upwards or to the left has negative sizes until it is normalized. The
        // result is widened to whole pixels.
        return QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized().toAlignedRect();
    };
    if (m_s.m_bDragShown) {
        for (const QRectF& r : m_s.m_dragRects) {
            const QRect c = toClient(r);
            painter.drawRect(c.adjusted(0, 0, -1, -1));
        }
    }
    if (m_s.m_bRubberBand) {
        const QRect c = toClient(QRectF(m_s.m_ptPress, m_s.m_ptCurrent));
        // Three frames, one inside the other, make an edge three pixels thick. On a band of normal
        // size they do not overlap, so no pixel is inverted back.
        for (int i = 0; i < 3; ++i) {
            painter.drawRect(c.adjusted(i, i, -1 - i, -1 - i));
        }
    }
    painter.restore();
}

// ---- Keys -----------------------------------------------------------------------------------

bool CPrintInterfaceEdit::HandleEditKey(int key, Qt::KeyboardModifiers modifiers) {
    CLayoutModel& m = m_host.Model();
    // Shift with Delete still counts; Ctrl or Alt leaves the key to others.
    if (key == Qt::Key_Delete && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        if (m.m_pSel != nullptr) {
            m.Editing().OnDeleteTile();
        } else if (!m.m_multiSel.empty()) {
            m.Editing().OnMultiDelete();
        } else if (m.m_pSelGroup != nullptr) {
            m.Editing().OnDelete();
        }
        emit SelectionChanged();
        // The key counts as handled even when nothing was selected, so it is not passed on.
        return true;
    }
    // Shift+Z swaps the two zoom tools. With neither active nothing changes, but the key is still
    // taken.
    if (key == Qt::Key_Z && modifiers == Qt::ShiftModifier) {
        if (m_s.m_bZoomOutTool) {
            m_s.m_bZoomOutTool = 0;
            m_s.m_bZoomInTool = 1;
        } else if (m_s.m_bZoomInTool) {
            m_s.m_bZoomInTool = 0;
            m_s.m_bZoomOutTool = 1;
        }
        return true;
    }
    return false;
}

// ---- Commands -----------------------------------------------------------------------------

void CPrintInterfaceEdit::RegisterCommands(CCmdTarget& target, std::function<bool()> isActiveView) {
    // Kept as a question and not as an answer, because the active view can change between
    // registering and importing.
    m_isActiveView = std::move(isActiveView);
    // Asks the host for the model each time a command runs, so no handler holds on to a model
    // reference. The handlers do capture this object, which must live as long as they can be
    // called.
    const auto model = [this]() -> CLayoutModel& { return m_host.Model(); };
    target.OnCommand(lc::ID_POSITION, [this] { OnPosition(); });
    target.OnCommand(lc::ID_SCALE, [this] { OnScale(); });
    target.OnCommand(lc::ID_IMPORT, [this] { OnImport(); });
    target.OnCommand(lc::ID_INFORMATION, [this] {
        // Looked up when the command runs, so a dialog registered after this call is found too.
        if (const auto* information =
                FindOwnedCommand<LayoutDialogCommand>(ID_OWNED_LAYOUT_BLOCK_INFORMATION)) {
            (*information)(nullptr, m_host.Model());
        }
    });
    target.OnCommand(lc::ID_DUPLICATE, [this] { OnDuplicate(); });
    target.OnCommand(lc::ID_USE_EMBED_PROFILE, [model] { model().Editing().OnUseEmbedProfile(); });
    target.OnCommand(lc::ID_DELETE, [model] { model().Editing().OnDelete(); });
    target.OnCommand(lc::ID_DELETE_TILE, [model] { model().Editing().OnDeleteTile(); });
    target.OnCommand(lc::ID_ROTATE_90, [model] { model().Placement().OnRotate(90); });
    target.OnCommand(lc::ID_ROTATE_180, [model] { model().Placement().OnRotate(180); });
    target.OnCommand(lc::ID_ROTATE_270, [model] { model().Placement().OnRotate(270); });
    target.OnCommand(lc::ID_ROTATE_PART, [model] { model().Placement().OnRotatePart(); });
    target.OnCommand(lc::ID_MIRROR, [model] { model().Placement().OnMirror(); });
    target.OnCommand(lc::ID_LAYOUT_UNDO, [model] { model().Undo().OnEditUndo(); });
    target.OnCommand(lc::ID_LAYOUT_REDO, [model] { model().Undo().OnEditRedo(); });
    target.OnUpdate(lc::ID_LAYOUT_UNDO,
                    [this](CCmdUI& ui) { ui.Enable(m_host.Model().Undo().History().CanUndo()); });
    target.OnUpdate(lc::ID_LAYOUT_REDO,
                    [this](CCmdUI& ui) { ui.Enable(m_host.Model().Undo().History().CanRedo()); });
    target.OnCommand(lc::ID_SELECT_ALL, [model] { model().Editing().OnSelectAll(); });
    target.OnUpdate(lc::ID_SELECT_ALL, [](CCmdUI& ui) { ui.Enable(true); });
    target.OnCommand(lc::ID_COPY_SELECTED, [model] { model().Editing().OnCopySelected(); });
    target.OnUpdate(lc::ID_COPY_SELECTED, [this](CCmdUI& ui) {
        const CLayoutModel& m = m_host.Model();
        ui.Enable(m.m_pSel != nullptr || m.m_pSelGroup != nullptr || !m.m_multiSel.empty());
    });
    target.OnCommand(lc::ID_UNGROUP, [model] { model().Placement().OnUngroup(); });
    target.OnCommand(lc::ID_MULTI_COPY, [model] { model().Editing().OnMultiCopy(); });
    target.OnCommand(lc::ID_MULTI_DELETE, [model] { model().Editing().OnMultiDelete(); });
    target.OnCommand(lc::ID_GROUP, [model] { model().Placement().OnGroup(); });
    using Edge = CLayoutModel::AlignEdge;
    target.OnCommand(lc::ID_ALIGN_LEFT, [model] { model().Placement().OnAlign(Edge::Left); });
    target.OnCommand(lc::ID_ALIGN_RIGHT, [model] { model().Placement().OnAlign(Edge::Right); });
    target.OnCommand(lc::ID_ALIGN_TOP, [model] { model().Placement().OnAlign(Edge::Top); });
    target.OnCommand(lc::ID_ALIGN_BOTTOM, [model] { model().Placement().OnAlign(Edge::Bottom); });
    // Group and the aligns need at least one picked block.
    for (unsigned id : {lc::ID_GROUP, lc::ID_ALIGN_LEFT, lc::ID_ALIGN_RIGHT, lc::ID_ALIGN_TOP,
                        lc::ID_ALIGN_BOTTOM}) {
        target.OnUpdate(id, [this](CCmdUI& ui) { ui.Enable(!m_host.Model().m_multiSel.empty()); });
    }
    target.OnUpdate(lc::ID_IMPORT,
                    [](CCmdUI& ui) { ui.Enable(LayoutDialogCanRun(lc::ID_IMPORT)); });
}

void CPrintInterfaceEdit::OnPosition() {
    CLayoutModel& m = m_host.Model();
    const auto* position = FindOwnedCommand<LayoutValuePairCommand>(ID_OWNED_LAYOUT_POSITION);
    if (position == nullptr) {
        return;
    }
    // An empty result means the dialog was cancelled, and the layout stays as it was.
    const std::optional<DialogValuePair> v = (*position)(nullptr, m);
    if (!v) {
        return;
    }
    // Both numbers share the unit chosen in the dialog and are converted to centimetres, the unit
    // block positions are kept in.
    const double x = DialogUnitToCm(v->first, v->unitIndex);
    const double y = DialogUnitToCm(v->second, v->unitIndex);
    if (m.m_pSelGroup != nullptr) {
        m.Placement().SetGroupPosition(x, y);
    } else {
        m.Placement().SetBlockPosition(x, y);
    }
}

void CPrintInterfaceEdit::OnScale() {
    CLayoutModel& m = m_host.Model();
    const auto* outputSize = FindOwnedCommand<LayoutValuePairCommand>(ID_OWNED_LAYOUT_OUTPUT_SIZE);
    if (outputSize == nullptr) {
        return;
    }
    const std::optional<DialogValuePair> v = (*outputSize)(nullptr, m);
    if (!v) {
        return;
    }
    const double w = DialogUnitToCm(v->first, v->unitIndex);
    const double h = DialogUnitToCm(v->second, v->unitIndex);
    // Group and single block have separate calls; the group pointer is tested first, as in
    // OnPosition.
    if (m.m_pSelGroup != nullptr) {
        m.Placement().SetGroupSize(w, h);
    } else {
        m.Placement().SetBlockSize(w, h);
    }
}

void CPrintInterfaceEdit::OnDuplicate() {
    CLayoutModel& m = m_host.Model();
    if (m.m_pSelGroup != nullptr) {
        // A group is duplicated at once without a dialog; count and tile choice are asked for
        // single blocks only.
        m.Editing().OnDuplicate(0, false);
        return;
    }
    const auto* duplicate = FindOwnedCommand<LayoutDuplicateCommand>(ID_OWNED_LAYOUT_DUPLICATE);
    if (duplicate == nullptr) {
        return;
    }
    if (const std::optional<DuplicateChoice> c = (*duplicate)(nullptr, m)) {
        m.Editing().OnDuplicate(c->count, c->tileGroup);
    }
}

void CPrintInterfaceEdit::OnImport() {
    const auto* importFiles =
        FindOwnedCommand<LayoutImportFilesCommand>(ID_OWNED_LAYOUT_IMPORT_FILES);
    // The function object is empty until RegisterCommands has run, and calling an empty one
    // throws, so it is tested before it is called.
    if (importFiles == nullptr || !m_isActiveView || !m_isActiveView()) {
        return;
    }
    // The shared pointer keeps the profile alive while the dialog is open, as it is needed again
    // afterwards.
    const std::shared_ptr<CProfile> profile = AppProfilePtr();
    ImportRequest request;
    request.caption = LoadString(kStrImportCaption);
    request.filters = LayoutDialogRules::ImportFilters();
    request.filterIndex =
        profile != nullptr ? profile->GetProfileInt("MyFileDialog", "LoadLayer", 1) : 1;
    const std::optional<ImportChoice> choice = (*importFiles)(nullptr, request);
    if (!choice) {
        return;
    }
    if (profile != nullptr) {
        // The filter is remembered only after an accepted dialog; a cancelled one keeps the
        // earlier choice.
        profile->WriteProfileInt("MyFileDialog", "LoadLayer", choice->filterIndex);
    }
    m_host.Model().Files().OnImport(choice->paths);
}

// Import's file dialog: the previewing one, taking several files at once.
// A dialog registered before (a test's) stays.
void InstallDefaultImportDialog(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    if (registry.HasOwnedCommand(ID_OWNED_LAYOUT_IMPORT_FILES)) {
        return;
    }
    registry.SetOwnedCommand<LayoutImportFilesCommand>(
        ID_OWNED_LAYOUT_IMPORT_FILES,
        [parent](QWidget* owner, const ImportRequest& request) -> std::optional<ImportChoice> {
            // The caller's owner comes first, then the installed parent function, then no parent.
            // OnImport passes null, so its dialog takes the second way when that function is set.
            CMyFileDialog dialog(true, owner != nullptr ? owner : parent ? parent() : nullptr);
            dialog.setWindowTitle(QString::fromStdString(request.caption));
            dialog.SetMultipleSelection(true);
            std::vector<orv::FileFilter> filters;
            for (const auto& [text, pattern] : request.filters) {
                filters.push_back({text, pattern});
            }
            dialog.SetFilters(std::move(filters), request.filterIndex);
            if (dialog.DoModal() != QDialog::Accepted) {
                // OnImport takes the empty result as cancelled and imports nothing.
                return std::nullopt;
            }
            ImportChoice choice;
            choice.paths = dialog.PathNames();
            choice.filterIndex = dialog.FilterIndex();
            return choice;
        });
}
