// The print-layout view's drawing: everything goes into a back buffer in the
// display's format (blocks stretched straight into it), which the paint then
// shows; the state drawn last inverts what is under it.
#include <QFont>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>
#include <span>

#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/Messages.h"
#include "widgets/AppHost.h"
#include "widgets/ViewClient.h"

namespace {

namespace lv = LayoutViewMath;

constexpr QRgb kWhite = 0xFFFFFFFFu;

bool GridOn() {
    // Without an application host the grid counts as off.
    const IAppHost* app = AppHost();
    return app != nullptr && app->GridShown();
}

void Fill(QImage& image, const QRect& area, QRgb colour) {
    // Cutting the area to the image keeps the row writes in bounds. An area wholly outside becomes
    // an empty rectangle, whose bottom lies above its top, so the loop does not run.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill_n(row + r.left(), r.width(), colour);
    }
}

QRect ToQRect(const lv::PixelBox& b) {
    return QRect(b.x, b.y, b.width, b.height);
}

QColor PatchColour(const ImageRef& patch) {
    if (!patch || patch->m_nWidth <= 0) {
        return Qt::white;
    }
    // The top left pixel stands for the whole patch. Red sits in bits 16 to 23, green in 8 to 15
    // and blue in 0 to 7: 0x336699 gives 51, 102, 153.
    const std::uint32_t c = patch->GetPixelColor(0, 0);
    return QColor(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>(c & 0xFF));
}

}  // namespace

void CPrintInterfaceView::PaintClient(const QRect& clip) {
    QPainter painter(m_area->viewport());
    m_paintedAreas.push_back(clip);
    // Holds the clip just for the OnDraw call. Once it is empty again, a direct call to OnDraw
    // covers the whole client area.
    m_drawClip = clip;
    OnDraw(painter);
    m_drawClip = QRect();
}

void CPrintInterfaceView::OnDraw(QPainter& painter) {
    try {
        const QRect client = ClientRect();
        const QRect clip = (m_drawClip.isEmpty() ? client : m_drawClip) & client;
        if (clip.isEmpty()) {
            return;
        }
        // The buffer has the size of the client area, so client coordinates index it directly and
        // the final copy needs no offset.
        if (m_backBuffer.size() != client.size()) {
            m_backBuffer = QImage(client.size(), QImage::Format_RGB32);
        }
        // A drag outline is drawn from the drag state over the picture.
        const CPrintInterfaceDoc* doc = GetLayoutDoc();
        if (doc == nullptr) {
            Fill(m_backBuffer, clip, kWhite);
        } else {
            DrawLayout(clip);
            // Opened after DrawLayout has returned, because Qt allows one active painter per image
            // and DrawLayout opens its own on the same buffer.
            QPainter buffer(&m_backBuffer);
            buffer.setClipRect(clip);
            if (AppRulersShown()) {
                DrawRulers(buffer, clip);
            }
            // Comes after the rulers and the picture since it inverts the pixels it finds;
            // whatever was drawn later would cover it.
            DrawFeedback(buffer);
        }
        painter.drawImage(clip.topLeft(), m_backBuffer, clip);
    } catch (...) {
        // Exceptions are reported here so that they do not travel out through Qt's event handling.
        ReportException(std::current_exception());
    }
}

// Works in passes: plan the blocks, fill the uncovered white, stretch the pictures, then draw
// frames and handles on top. Planning comes first because the white area depends on where the
// pictures will lie.
void CPrintInterfaceView::DrawLayout(const QRect& clip) {
    RefreshStaleMarks();
    CLayoutModel& m = Model();
    // The template first, then the job's blocks in list order; the template
    // shows through the light parts of the job's blocks.
    struct Piece {
        // Borrowed from the block, so a piece is valid only while the block list stays as it is
        // during this call.
        const CTiledImage* image;
        lv::BlockDrawPlan plan;
        bool blend;
    };
    std::vector<Piece> pieces;
    const auto plan = [&](const PrintBlock& b, bool blend) {
        const CTiledImage* image = nullptr;
        // A block without an image, or one for which no plan comes back, is left out of the later
        // passes.
        if (std::optional<lv::BlockDrawPlan> p = PlanBlock(b, clip, image)) {
            pieces.push_back({image, *p, blend});
        }
    };
    for (const auto& b : m.m_pTemplateBlocks) {
        plan(*b, false);
    }
    // Without a template there is nothing to shine through, so the job's blocks can be stretched
    // straight into the buffer.
    const bool overTemplate = !m.m_pTemplateBlocks.empty();
    for (const auto& b : m.m_pBlocks) {
        plan(*b, overTemplate);
    }
    // White goes only where no picture covers the clip.
    QRegion white(clip);
    for (const Piece& piece : pieces) {
        // A blended piece needs a defined background under it, and a white one fills its own area,
        // so neither is taken out of the region to be whitened.
        if (!piece.blend && !piece.plan.white) {
            white -= ToQRect(piece.plan.image);
        }
    }
    for (const QRect& r : white) {
        Fill(m_backBuffer, r, kWhite);
    }
    for (const Piece& piece : pieces) {
        DrawPlannedBlock(*piece.image, piece.plan, piece.blend);
    }

    // Created once the direct pixel writes are finished; from here on the drawing goes through the
    // painter and its clip.
    QPainter p(&m_backBuffer);
    p.setClipRect(clip);
    for (const auto& b : m.m_pBlocks) {
        if (b->m_dMarginLeft > 0 || b->m_dMarginRight > 0 || b->m_dMarginTop > 0 ||
            b->m_dMarginBottom > 0) {
            // The frame lies outside the block by its margins: a block from 10 to 30 cm with side
            // margins of 1 cm is framed from 9 to 31.
            DrawDottedFrame(p, b->m_dX - b->m_dMarginLeft,
                            b->m_dX + b->m_dWidth + b->m_dMarginRight, b->m_dY - b->m_dMarginTop,
                            b->m_dY + b->m_dHeight + b->m_dMarginBottom);
        }
    }
    DrawPictureBoxFrames(p);
    // During a drag the handles of the single or group selection would still mark the old place,
    // so they are left out while the outline is shown.
    if (!m_bDragShown) {
        if (m.m_pSel != nullptr) {
            DrawSelection(p, *m.m_pSel, false);
        } else if (m.m_pSelGroup != nullptr) {
            DrawSelection(p, *m.m_pSelGroup, false);
        }
    }
    for (const PrintBlock* entry : m.m_multiSel) {
        // The last block picked is the reference and gets red handles; the others get black ones.
        DrawSelection(p, *entry, entry == m.m_multiSel.back());
    }
    if (g_bShowCheckBar && m.Marks().Settings().m_nTestBarPos > 0 &&
        m.Marks().Settings().m_nTestBarColor > 0) {
        DrawCheckBars(p);
    }
    DrawMediaEdges(p);
}

std::optional<lv::BlockDrawPlan> CPrintInterfaceView::PlanBlock(const PrintBlock& b,
                                                                const QRect& clip,
                                                                const CTiledImage*& image) const {
    // A rotated copy takes precedence over the original. The pointer is set even when no plan
    // results, so callers test the plan before using the image.
    image = b.m_pRotImage ? b.m_pRotImage.get() : b.m_pImage.get();
    if (image == nullptr) {
        return std::nullopt;
    }
    const CLayoutModel& m = Model();
    // Limited to the buffer as well as the clip, because the stretch later writes straight into
    // the buffer's memory.
    const QRect area = clip & m_backBuffer.rect();
    return lv::PlanBlockDraw(Geometry(), m.Media().m_nLayoutDpi, m.Media().m_dMediaWidth, b,
                             image->m_nWidth, image->m_nHeight,
                             {area.x(), area.y(), area.width(), area.height()});
}

bool CPrintInterfaceView::RenderBlockPart(const PrintBlock& b, const QRect& clip,
                                          bool blendOverTemplate) {
    const CTiledImage* image = nullptr;
    const std::optional<lv::BlockDrawPlan> plan = PlanBlock(b, clip, image);
    // False means either that there was nothing to plan or that the stretch failed. Nothing is
    // cleared beforehand, so a blended block mixes with what the buffer already holds.
    return plan && DrawPlannedBlock(*image, *plan, blendOverTemplate);
}

bool CPrintInterfaceView::DrawPlannedBlock(const CTiledImage& image, const lv::BlockDrawPlan& plan,
                                           bool blendOverTemplate) {
    const QRect client = ToQRect(plan.client);
    const QRect inner = ToQRect(plan.image);
    // An empty crop, and the parts off the media, show white.
    if (plan.white || inner != client) {
        Fill(m_backBuffer, client, kWhite);
    }
    if (plan.white) {
        return true;
    }
    const lv::PixelBox& src = plan.source;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biPlanes = 1;
    header.biBitCount = 32;
    if (!blendOverTemplate) {
        header.biWidth = m_backBuffer.width();
        // A negative height declares the rows as running from the top down, which is how QImage
        // stores them; a positive one would turn the picture upside down.
        header.biHeight = -m_backBuffer.height();
        const std::span<BYTE> bits(m_backBuffer.bits(),
                                   static_cast<std::size_t>(m_backBuffer.sizeInBytes()));
        // StretchToDC reports success as 0, hence the comparison.
        return StretchToDC(image, header, bits, inner.x(), inner.y(), inner.width(), inner.height(),
                           src.x, src.y, src.width, src.height, 0, 0) == 0;
    }
    // Over a template the block is stretched apart and laid over what the
    // back buffer holds there.
    header.biWidth = inner.width();
    header.biHeight = -inner.height();
    // Four bytes per pixel without row padding, so 100 x 50 pixels take 20000 bytes. The buffer is
    // a member, which lets its memory serve the next block too.
    m_blockBits.resize(static_cast<std::size_t>(inner.width()) * inner.height() * 4);
    if (StretchToDC(image, header, m_blockBits, 0, 0, inner.width(), inner.height(), src.x, src.y,
                    src.width, src.height, 0, 0) != 0) {
        return false;
    }
    for (int y = 0; y < inner.height(); ++y) {
        auto* back = reinterpret_cast<QRgb*>(m_backBuffer.scanLine(inner.y() + y)) + inner.x();
        const BYTE* block = m_blockBits.data() + static_cast<std::size_t>(y) * inner.width() * 4;
        for (int x = 0; x < inner.width(); ++x) {
            const QRgb g = back[x];
            const BYTE* c = block + 4 * static_cast<std::size_t>(x);
            // The stretched bytes lie in the order blue, green, red, so index 2 is red. Each
            // channel is mixed separately with the pixel already in the buffer.
            back[x] = qRgb(lv::BlendOverTemplate(c[2], static_cast<BYTE>(qRed(g))),
                           lv::BlendOverTemplate(c[1], static_cast<BYTE>(qGreen(g))),
                           lv::BlendOverTemplate(c[0], static_cast<BYTE>(qBlue(g))));
        }
    }
    return true;
}

void CPrintInterfaceView::DrawSelection(QPainter& painter, const PrintBlock& b, bool reference) {
    const CLayoutModel& m = Model();
    const int dpi = m.Media().m_nLayoutDpi;
    double left = 0, right = 0, top = 0, bottom = 0;
    m.Placement().GetBlockBound(b, left, right, top, bottom, false);
    const auto corner = [&](double x, double y) {
        double cx = 0, cy = 0;
        LayoutToClient(lv::CmToLayout(x, dpi), lv::CmToLayout(y, dpi), cx, cy);
        return QPoint(RoundHalfAway(cx), RoundHalfAway(cy));
    };
    // The order matters: right top, left top, left bottom, right bottom. OnSetCursor reads these
    // points and uses index plus one as the number of the resize corner.
    m_ptCorners = {corner(right, top), corner(left, top), corner(left, bottom),
                   corner(right, bottom)};
    const QColor colour = reference ? QColor(255, 0, 0) : QColor(0, 0, 0);
    for (const QPoint& c : m_ptCorners) {
        // The same 8 x 8 square around the corner is tested in OnSetCursor; change both together
        // or the handle and its sensitive area drift apart.
        painter.fillRect(QRect(c.x() - 4, c.y() - 4, 8, 8), colour);
    }
    if (b.m_nGroup > 0) {
        double ml = 0, mr = 0, mt = 0, mb = 0;
        m.Placement().GetBlockBound(b, ml, mr, mt, mb, true);
        // A grouped block gets a dotted frame only where the second set of bounds differs from the
        // first; otherwise the frame would just trace the same edges.
        if (ml != left || mr != right || mt != top || mb != bottom) {
            DrawDottedFrame(painter, ml, mr, mt, mb);
        }
    }
}

void CPrintInterfaceView::DrawRulers(QPainter& painter, const QRect& clip) {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr || doc->SurfaceWidth() <= 0) {
        return;
    }
    const lv::ViewGeometry g = Geometry();
    const CLayoutModel& m = doc->Model();
    const int r = m_nRulerSize;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(6);
    painter.save();
    painter.setFont(font);
    for (const bool horizontal : {true, false}) {
        const QRect strip =
            horizontal ? QRect(0, 0, g.clientWidth, r) : QRect(0, 0, r, g.clientHeight);
        // A ruler outside the repainted area is skipped, which saves computing its lines and
        // labels.
        if (!strip.intersects(clip)) {
            continue;
        }
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        // A pen one pixel wide makes drawRect cover one pixel more than the given width and
        // height, so both are reduced to stay inside the strip.
        painter.drawRect(strip.adjusted(0, 0, -1, -1));
        const lv::RulerDrawing d = lv::LayoutRuler(g, m.Media().m_nLayoutDpi, FieldUnit(), r,
                                                   m.Media().m_dMediaWidth, horizontal);
        for (const lv::ClientLine& l : d.lines) {
            painter.drawLine(l.x0, l.y0, l.x1, l.y1);
        }
        for (const lv::RulerLabel& label : d.labels) {
            DrawRulerText(painter, label.x, label.y, label.text, label.vertical);
        }
        if (!d.unitName.empty()) {
            DrawRulerText(painter, d.unitNameX, 1, d.unitName, false);
        }
    }
    painter.restore();
}

void CPrintInterfaceView::DrawCheckBars(QPainter& painter) {
    CLayoutModel& m = Model();
    // Drawing also tells the print engine which bars fit.
    const lv::CheckBarFit fit = lv::FitCheckBarWord(m);
    QRect area = ClientRect();
    if (AppRulersShown()) {
        area.setLeft(m_nRulerSize);
        area.setTop(m_nRulerSize);
    }
    const int dpi = m.Media().m_nLayoutDpi;
    auto& marks = m.Marks().Settings();
    // Divided by ten because the positions below are in centimetres: a setting of 5 gives stripes
    // of 0.5 cm and a bar of four stripes 2 cm wide.
    const double stripe = marks.m_dTestBarWidth / 10;
    const QColor colours[4] = {PatchColour(marks.m_pBarPatchC), PatchColour(marks.m_pBarPatchM),
                               PatchColour(marks.m_pBarPatchY), PatchColour(marks.m_pBarPatchK)};
    painter.save();
    // Intersecting keeps the caller's clip in force; replacing it would let the bars paint outside
    // the area being refreshed.
    painter.setClipRect(area, Qt::IntersectClip);
    const auto bar = [&](double x) {
        for (int i = 0; i < 4; ++i) {
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            LayoutToClient(lv::CmToLayout(x + i * stripe, dpi), lv::CmToLayout(fit.top, dpi), x0,
                           y0);
            LayoutToClient(lv::CmToLayout(x + (i + 1) * stripe, dpi),
                           lv::CmToLayout(fit.bottom, dpi), x1, y1);
            const QPoint a(RoundHalfAway(x0), RoundHalfAway(y0));
            const QPoint b(RoundHalfAway(x1), RoundHalfAway(y1));
            // Neighbouring stripes share one computed edge, and a QRect made from two points
            // includes the second. With edges at 100 and 110 a stripe covers 100 to 109 and the
            // next starts at 110, without gap or overlap.
            painter.fillRect(QRect(a, b - QPoint(1, 1)), colours[i]);
        }
    };
    if (fit.left) {
        bar(fit.leftX);
    }
    if (fit.right) {
        bar(fit.rightX);
    }
    painter.restore();
}

void CPrintInterfaceView::DrawMediaEdges(QPainter& painter) {
    const CLayoutModel& m = Model();
    double x0 = 0, x1 = 0, y = 0;
    LayoutToClient(0, 0, x0, y);
    // Only the x values are used; the lines run the full client height, however far the layout is
    // scrolled.
    LayoutToClient(lv::CmToLayout(m.Media().m_dMediaWidth, m.Media().m_nLayoutDpi), 0, x1, y);
    const int h = ClientRect().height();
    painter.save();
    painter.setPen(Qt::black);
    painter.drawLine(RoundHalfAway(x0), 0, RoundHalfAway(x0), h);
    painter.drawLine(RoundHalfAway(x1), 0, RoundHalfAway(x1), h);
    painter.restore();
}

// Takes centimetres in the order left, right, top, bottom, the same order in which GetBlockBound
// fills its results.
void CPrintInterfaceView::DrawDottedFrame(QPainter& painter, double x0, double x1, double y0,
                                          double y1) {
    const int dpi = Model().Media().m_nLayoutDpi;
    double l = 0, t = 0, r = 0, b = 0;
    LayoutToClient(lv::CmToLayout(x0, dpi), lv::CmToLayout(y0, dpi), l, t);
    LayoutToClient(lv::CmToLayout(x1, dpi), lv::CmToLayout(y1, dpi), r, b);
    painter.save();
    painter.setPen(QPen(QColor(224, 224, 224), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    const int left = RoundHalfAway(l);
    const int top = RoundHalfAway(t);
    // The size is taken from the rounded edges, not rounded by itself, so each edge lands where
    // that position rounds to elsewhere.
    painter.drawRect(left, top, RoundHalfAway(r) - left, RoundHalfAway(b) - top);
    painter.restore();
}

void CPrintInterfaceView::DrawFeedback(QPainter& painter) {
    m_edit.DrawDragFeedback(painter);
    // A negative x in the mark means there is no cursor position to show on the rulers.
    if (!AppRulersShown() || m_ptRulerMark.x() < 0) {
        return;
    }
    painter.save();
    // This mode inverts the target and ignores the pen's colour, so the marks show on light and
    // dark ground alike.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(Qt::black);
    for (const lv::ClientLine& l :
         lv::RulerCursorMarks(m_ptRulerMark.x(), m_ptRulerMark.y(), m_nRulerSize, GridOn())) {
        painter.drawLine(l.x0, l.y0, l.x1, l.y1);
    }
    painter.restore();
}
