/*
 * A toolbar mirrors the selection of the active layout view in four edits and writes typed values
 * back to its model. Activating a subwindow moves the bar's signal connections to the new view;
 * selection changes then refill the edits from the model, while drags show the view's own preview
 * values. Enter sends all four numbers to the layout rules together with the edit that was used.
 * Losing the focus refills the edits from the model.
 */
#include "layout/ui/PositionBar.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>

#include "layout/LayoutDialogRules.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "widgets/AppHost.h"
#include "widgets/MainFrameHost.h"

namespace r = LayoutDialogRules;

namespace {

constexpr int kStrPositiveNumber = 61471;
constexpr int kStrPosition = 64301;
constexpr int kStrWidth = 64309;
constexpr int kStrHeight = 64310;
constexpr int kStrX0 = 64326;
constexpr int kStrY0 = 64327;

}  // namespace

CPositionBar::CPositionBar(IMainFrameHost& frame) : QToolBar(&frame.Window()), m_frame(frame) {
    setObjectName(QStringLiteral("PositionBar"));
    setWindowTitle(DialogText(kStrPosition));
    setMovable(false);
    // Builds one labelled edit. The event filter installed here is what lets the bar see the edit
    // lose its focus.
    const auto edit = [this](const char* id, int label) {
        addWidget(new QLabel(DialogText(label), this));
        auto* e = new QLineEdit(this);
        e->setObjectName(id);
        e->setFixedWidth(80);
        e->installEventFilter(this);
        // Enter reaches the bar from the edit that has the focus.
        connect(e, &QLineEdit::returnPressed, this, [this, e] { OnApply(e); });
        addWidget(e);
        return e;
    };
    m_x = edit("1551", kStrX0);
    m_y = edit("1552", kStrY0);
    m_width = edit("1553", kStrWidth);
    m_height = edit("1554", kStrHeight);
    connect(frame.MdiArea(), &QMdiArea::subWindowActivated, this, [this] { Attach(); });
    // Sets the starting state: without an active layout view the edits are empty and disabled.
    Refresh();
}

CPositionBar* CPositionBar::Create(IMainFrameHost& frame) {
    auto* bar = new CPositionBar(frame);
    frame.Window().addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

// Null when the active view is of another kind or there is none; callers must test for it.
CPrintInterfaceView* CPositionBar::ActiveLayoutView() const {
    return dynamic_cast<CPrintInterfaceView*>(m_frame.ActiveView());
}

// Connections are replaced only when the view differs, so activating the same one again doesn't
// connect twice. The old ones are dropped first, otherwise a view in the background would still
// write into the bar.
void CPositionBar::Attach() {
    CPrintInterfaceView* view = ActiveLayoutView();
    if (view != m_view) {
        disconnect(m_selection);
        disconnect(m_drag);
        m_view = view;
        if (view != nullptr) {
            m_selection =
                connect(view, &CPrintInterfaceView::SelectionChanged, this, &CPositionBar::Refresh);
            // During a drag the values come from the view's preview rather than the model. The
            // connection is dropped before m_view changes, so m_view is the sender here.
            m_drag = connect(view, &CPrintInterfaceView::DragPositionChanged, this,
                             [this] { Show(m_view->m_previewBar); });
        }
    }
    Refresh();
}

void CPositionBar::Show(const PositionBarState& v) {
    QLineEdit* edits[4] = {m_x, m_y, m_width, m_height};
    const double values[4] = {v.x, v.y, v.width, v.height};
    for (int i = 0; i < 4; ++i) {
        edits[i]->setText(v.empty ? QString()
                                  : QString::fromStdString(orv::FormatDouble(values[i])));
        // Indexes 0 and 1 are the position and need only a selection; 2 and 3 are the size and
        // also need sizeEnabled.
        edits[i]->setEnabled(!v.empty && (i < 2 || v.sizeEnabled));
    }
}

void CPositionBar::Refresh() {
    CPrintInterfaceView* view = ActiveLayoutView();
    Show(view != nullptr ? view->Model().Editing().PositionBarValues(AppUnitSetting())
                         : PositionBarState{});
}

void CPositionBar::OnApply(QWidget* focus) {
    CPrintInterfaceView* view = ActiveLayoutView();
    if (view == nullptr) {
        return;
    }
    r::BarValues typed;
    QLineEdit* edits[4] = {m_x, m_y, m_width, m_height};
    double* values[4] = {&typed.x, &typed.y, &typed.width, &typed.height};
    // All four edits must hold numbers, even though one was entered. The first that fails has
    // already shown its message and taken the focus, so nothing is applied.
    for (int i = 0; i < 4; ++i) {
        if (!ReadNumberField(edits[i], *values[i])) {
            return;
        }
    }
    // The rules learn from this which value the user meant; a widget that is none of the four
    // edits becomes Other.
    const r::BarField field = focus == m_x        ? r::BarField::X
                              : focus == m_y      ? r::BarField::Y
                              : focus == m_width  ? r::BarField::Width
                              : focus == m_height ? r::BarField::Height
                                                  : r::BarField::Other;
    const r::BarResult result = r::ApplyPositionBar(view->Model(), AppUnitSetting(), field, typed);
    // A refused value leaves through here without the repaint or the refresh below, and the edit
    // gets the focus back with its text selected for retyping.
    if (result == r::BarResult::Refused) {
        ShowMessageBox(LoadString(kStrPositiveNumber), MB_OK | MB_ICONWARNING);
        if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    if (result == r::BarResult::Applied) {
        view->Invalidate();
    }
    // Replaces the typed text with the model's values, also when the result was neither refused
    // nor applied.
    Refresh();
}

// Only watches: the event goes on to the base class, so the edit still handles its own loss of
// focus.
bool CPositionBar::eventFilter(QObject* watched, QEvent* event) {
    // A value typed without Enter is dropped when its edit loses the focus.
    if (event->type() == QEvent::FocusOut) {
        Refresh();
    }
    return QToolBar::eventFilter(watched, event);
}
