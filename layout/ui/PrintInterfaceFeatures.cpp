// The layout window's repeat, crop, image margin, picture box, print-mark,
// check-bar, colour-combine, colour-match and sample-measure commands, the picture-box frames it
// draws and the marks it renders again when their date, time or resolution has changed.
#include <QPainter>
#include <QPen>

#include "layout/LayoutColorCombine.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutFraming.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutRepeat.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/LayoutDialogCommands.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceView.h"
#include "widgets/DialogCommands.h"
#include "widgets/ViewClient.h"

namespace {

namespace lc = LayoutCommandState;
namespace lv = LayoutViewMath;

// The block whose frame flag the Picture Box command shows and switches.
const PrintBlock* PictureBoxTarget(const CLayoutModel& m) {
    // A selected block wins over a selected group. A group is represented by the anchor of its
    // repeat set, and with nothing selected the result is null, so callers must test it.
    if (m.m_pSel != nullptr) {
        return m.m_pSel;
    }
    return m.m_pSelGroup != nullptr ? m.RepeatCrop().GetRepeatSetAnchor(m.m_pSelGroup) : nullptr;
}

}  // namespace

// Binds each command id to its action and, except for Tile, to the update that enables or checks
// its menu item. The handlers capture at most the view and ask Model() anew on each call, so no
// block pointer is kept between commands.
void CPrintInterfaceView::RegisterFeatureCommands() {
    // The dialogs are found when the command runs: the registry may gain or
    // lose one while the window is open. They open over the main frame.
    const auto command = [this](unsigned id, std::function<void()> run,
                                std::function<void(CCmdUI&)> update) {
        // The repaint follows every run. An early return inside an action, for a missing dialog or
        // a cancelled one, leaves only that action and still reaches Invalidate, so the actions
        // need no repaint of their own.
        OnCommand(id, [this, run = std::move(run)] {
            run();
            Invalidate();
        });
        CCmdTarget::OnUpdate(id, std::move(update));
    };

    command(
        lc::ID_REPEAT,
        [this] {
            const std::optional<RepeatDialogValues> prefill = LayoutRepeat::PrepareDialog(Model());
            const auto* repeat = FindOwnedCommand<LayoutRepeatCommand>(ID_OWNED_LAYOUT_REPEAT);
            if (!prefill || repeat == nullptr) {
                return;
            }
            // An empty result means nothing was chosen, and the model is then left as it was.
            if (const std::optional<RepeatDialogValues> chosen = (*repeat)(nullptr, *prefill)) {
                LayoutRepeat::ApplyRepeat(Model(), *chosen);
            }
        },
        [this](CCmdUI& ui) {
            ui.Enable(LayoutDialogCanRun(lc::ID_REPEAT) && LayoutRepeat::CanRepeat(Model()));
        });

    command(
        lc::ID_CROP,
        [this] {
            if (const auto* crop = FindOwnedCommand<LayoutDialogCommand>(ID_OWNED_LAYOUT_CROP)) {
                (*crop)(nullptr, Model());
            }
        },
        [this](CCmdUI& ui) { ui.Enable(LayoutDialogCanRun(lc::ID_CROP) && CanCrop(Model())); });

    // Tile: its update stays the block commands' (a single ungrouped block).
    OnCommand(lc::ID_TILE, [this] {
        // Registered with OnCommand directly, because the helper above would also bind an update
        // for this id. The helper's repaint is therefore not added here, and the selection is
        // tested when the command runs.
        const auto* tile = FindOwnedCommand<LayoutDialogCommand>(ID_OWNED_LAYOUT_TILE);
        if (tile != nullptr && Model().m_pSel != nullptr) {
            (*tile)(nullptr, Model());
        }
    });

    command(
        lc::ID_COLOR_MATCH, [this] { OnColorMatch(Model(), LayoutColorDialogsOf(nullptr)); },
        [this](CCmdUI& ui) {
            // No value here means the main menu state has no say, and the other two conditions
            // decide. When there is a value, it must be enabled too.
            const std::optional<lc::CommandUi> state =
                lc::MainMenuState(Model(), lc::ID_COLOR_MATCH);
            ui.Enable(LayoutDialogCanRun(lc::ID_COLOR_MATCH) && Model().m_pSel != nullptr &&
                      (!state || state->enabled));
        });

    command(
        lc::ID_IMAGE_MARGIN,
        [this] {
            const PrintBlock* b = Model().m_pSel;
            const auto* margin =
                FindOwnedCommand<LayoutImageMarginCommand>(ID_OWNED_LAYOUT_IMAGE_MARGIN);
            if (b == nullptr || margin == nullptr) {
                return;
            }
            // The order is left, right, top, bottom. The block is read only before the dialog
            // opens; afterwards the chosen values go to the model, so b is not used once the
            // dialog has closed.
            const ImageMarginValues now{b->m_dMarginLeft, b->m_dMarginRight, b->m_dMarginTop,
                                        b->m_dMarginBottom};
            if (const std::optional<ImageMarginValues> chosen = (*margin)(nullptr, now)) {
                ApplyImageMargin(Model(), *chosen);
            }
        },
        [this](CCmdUI& ui) {
            ui.Enable(LayoutDialogCanRun(lc::ID_IMAGE_MARGIN) && CanImageMargin(Model()));
        });

    command(
        lc::ID_PICTURE_BOX, [this] { TogglePictureBox(Model()); },
        [this](CCmdUI& ui) {
            ui.Enable(CanPictureBox(Model()));
            // The check is worked out apart from the enabling, so a disabled item can still show
            // the frame flag of its target. Without a target it is unchecked.
            const PrintBlock* t = PictureBoxTarget(Model());
            ui.SetCheck(t != nullptr && t->m_bPictureBox ? 1 : 0);
        });

    // The flag is a global, not a member of this view, which is why neither handler captures
    // anything. Any nonzero value turns to 0, and 0 turns to 1.
    command(
        lc::ID_DISPLAY_CHECK_BAR, [] { g_bShowCheckBar = g_bShowCheckBar ? 0 : 1; },
        [](CCmdUI& ui) {
            ui.Enable(true);
            ui.SetCheck(g_bShowCheckBar ? 1 : 0);
        });

    command(
        lc::ID_CHECK_BAR_SET,
        [this] {
            CLayoutModel& m = Model();
            const auto* checkBar =
                FindOwnedCommand<LayoutCheckBarCommand>(ID_OWNED_LAYOUT_CHECK_BAR);
            if (checkBar == nullptr) {
                return;
            }
            auto& marks = m.Marks().Settings();
            const CheckBarValues now{marks.m_dTestBarWidth, marks.m_nTestBarColor,
                                     marks.m_nTestBarPos, marks.m_dTestBarDis};
            // The new settings are stored before OnClientResized runs, so whatever that call works
            // out already sees them. A cancelled dialog skips both steps.
            if (const std::optional<CheckBarValues> v = (*checkBar)(nullptr, now)) {
                m.Marks().ApplyCheckBarSettings(v->widthMm, v->colorPercent, v->position,
                                                v->distanceMm);
                OnClientResized();
            }
        },
        [](CCmdUI& ui) { ui.Enable(LayoutDialogCanRun(lc::ID_CHECK_BAR_SET)); });

    command(
        lc::ID_PRINT_MARKS, [this] { Model().Marks().OnPrintMarks(); },
        [this](CCmdUI& ui) {
            const CLayoutModel& m = Model();
            if (m.m_bTemplate != 0) {
                return;  // a template's blocks keep the state they show
            }
            // Three cases: no value gives a disabled, unchecked item; false an enabled, unchecked
            // one; true an enabled, checked one.
            const std::optional<bool> state = m.Marks().PrintMarksState();
            ui.Enable(state.has_value());
            ui.SetCheck(state.value_or(false) ? 1 : 0);
        });

    command(
        lc::ID_PRINT_MARKS_SET,
        [this] {
            const auto* marksSet =
                FindOwnedCommand<LayoutDialogCommand>(ID_OWNED_LAYOUT_PRINT_MARKS_SET);
            // Repeats the template test of the update below, so the command does nothing on a
            // template even when it is run without the menu item's state being consulted.
            if (marksSet != nullptr && Model().m_bTemplate == 0) {
                (*marksSet)(nullptr, Model());
            }
        },
        [this](CCmdUI& ui) {
            ui.Enable(LayoutDialogCanRun(lc::ID_PRINT_MARKS_SET) && Model().m_bTemplate == 0);
        });
    command(
        lc::ID_COLOR_COMBINE, [this] { OnColorCombine(Model(), LayoutColorDialogsOf(nullptr)); },
        [](CCmdUI& ui) { ui.Enable(LayoutDialogCanRun(lc::ID_COLOR_COMBINE)); });

    command(
        lc::ID_SAMPLE_MEASURE,
        [] {
            if (const auto* measure =
                    FindOwnedCommand<LayoutSampleMeasureCommand>(ID_OWNED_LAYOUT_SAMPLE_MEASURE)) {
                (*measure)(nullptr);
            }
        },
        [](CCmdUI& ui) { ui.Enable(LayoutDialogCanRun(lc::ID_SAMPLE_MEASURE)); });
}

void CPrintInterfaceView::RefreshStaleMarks() {
    CLayoutModel& m = Model();
    // One positive count, head or foot, is enough to go on; with neither there is no refresh.
    if (m.Marks().Settings().m_nHeadFields <= 0 && m.Marks().Settings().m_nFootFields <= 0) {
        return;
    }
    // The marks are gathered first so that no iterator over m_pBlocks is live while a block is
    // refreshed. The pointers do not own their blocks, so a refresh must not delete a mark still
    // waiting in this list.
    std::vector<PrintBlock*> marks;
    for (const auto& b : m.m_pBlocks) {
        if (b->m_bIsMark != 0) {
            marks.push_back(b.get());
        }
    }
    for (PrintBlock* mark : marks) {
        m.Marks().RefreshMarkBlock(*mark);
    }
}

void CPrintInterfaceView::DrawPictureBoxFrames(QPainter& painter) {
    const CLayoutModel& m = Model();
    for (const auto& b : m.m_pBlocks) {
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        // Zero means the block has no frame to draw. Both x values come before the y values, here
        // and in DrawPictureBoxFrame.
        if (m.Marks().GetPictureBoxRect(*b, x0, x1, y0, y1) != 0) {
            DrawPictureBoxFrame(painter, x0, x1, y0, y1);
        }
    }
}

// Takes the box in centimetres, widens it by the picture box distances, and maps it through layout
// pixels to client points.
void CPrintInterfaceView::DrawPictureBoxFrame(QPainter& painter, double x0, double x1, double y0,
                                              double y1) {
    const CLayoutModel& m = Model();
    const int dpi = m.Media().m_nLayoutDpi;
    double l = 0, t = 0, r = 0, b = 0;
    auto& marks = m.Marks().Settings();
    // The distances push each side outwards: with x0 = 2, x1 = 10 and 0.5 on both left and right,
    // the frame runs from 1.5 to 10.5 cm. Only two opposite corners are mapped, which is enough
    // for an upright rectangle.
    LayoutToClient(lv::CmToLayout(x0 - marks.m_dPictureBoxLeft, dpi),
                   lv::CmToLayout(y0 - marks.m_dPictureBoxTop, dpi), l, t);
    LayoutToClient(lv::CmToLayout(x1 + marks.m_dPictureBoxRight, dpi),
                   lv::CmToLayout(y1 + marks.m_dPictureBoxBottom, dpi), r, b);
    const COLORREF c = PictureBoxPenColor(marks.m_nPictureBoxInk, marks.m_nPictureBoxInkValue);
    // Save and restore keep this pen and the empty brush from affecting what the caller paints
    // next.
    painter.save();
    painter.setPen(QPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)), 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    // Edges are rounded first and the size is their difference, so the far edge lands on its own
    // rounded position. With l = 10.4 and r = 20.6 the edges are 10 and 21 and the width 11;
    // rounding the width 10.2 instead would end the frame at 20.
    const int left = RoundHalfAway(l);
    const int top = RoundHalfAway(t);
    painter.drawRect(left, top, RoundHalfAway(r) - left, RoundHalfAway(b) - top);
    painter.restore();
}
