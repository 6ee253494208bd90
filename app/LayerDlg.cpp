/*
 * Shows the layers of one document as rows and turns mouse, key, slider and menu input into
 * changes of that document. The list control handles the rows and keeps the highlighted one in
 * m_selected; the panel around it holds the current view, the same choice in m_nSelected, the
 * opacity slider and the commands. Both reach the document through the panel's view, so without a
 * view there is nothing to list. The highlighted row and the document's active layer are separate
 * things. Moving and deleting go to orv functions, which get the shown lists of the document's
 * views and name the views to repaint. Callbacks in m_coreLink let other code drive the panel.
 */
#include "app/LayerDlg.h"

#include <QApplication>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/App.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "layerdoc/LayerPanelRules.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/DialogTexts.h"
#include "widgets/MyFileDialog.h"

namespace {

constexpr int kStrLoadLayer = 59;  // "Load Layer"
// Position i belongs to the i-th mode entry of the menu, the value to the model. OnBlendMode
// stores the number given in RegisterCommands without this table, so both must agree or the check
// mark lands on the wrong entry.
constexpr int kBlendModes[3] = {0, 1, 2};

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

// The eye (bitmap 136) and the active marker (bitmap 135), drawn 14 x 14.
QPixmap EyePicture() {
    QPixmap p(14, 14);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::white);
    g.drawEllipse(QRectF(1, 3.5, 12, 7));
    g.setBrush(Qt::black);
    g.drawEllipse(QRectF(5, 5, 4, 4));
    return p;
}

QPixmap MarkerPicture() {
    QPixmap p(14, 14);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 0, 160));
    const QPointF arrow[] = {{2, 2}, {12, 7}, {2, 12}};
    g.drawPolygon(arrow, 3);
    return p;
}

// The menu button's picture (bitmap 151) and the waste bin (bitmap 154).
QPixmap MenuPicture() {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::black);
    const QPointF tri[] = {{4, 6}, {12, 6}, {8, 11}};
    g.drawPolygon(tri, 3);
    return p;
}

QPixmap BinPicture() {
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 1.5));
    g.setBrush(QColor(200, 200, 200));
    g.drawRect(QRectF(6, 7, 12, 14));
    g.drawLine(QPointF(4, 6), QPointF(20, 6));
    g.drawRect(QRectF(9.5, 3, 5, 3));
    for (int x : {9, 12, 15}) {
        g.drawLine(QPointF(x, 10), QPointF(x, 18));
    }
    return p;
}

// Null when no view is active and also when the active view is of another kind, so callers need
// one test for both.
CTumbexView* ActiveLayerView() {
    return dynamic_cast<CTumbexView*>(g_appState.g_pActiveView);
}

bool Shown(const std::list<int>& shown, int index) {
    return std::find(shown.begin(), shown.end(), index) != shown.end();
}

}  // namespace

// True means the key was used up. Keys without printable text, such as arrows or Delete, give
// false, and the callers then pass the event on to QWidget.
bool ForwardPanelKey(QKeyEvent* event) {
    CTumbexView* view = ActiveLayerView();
    const QString text = event->text();
    if (view == nullptr || text.isEmpty() || !text.at(0).isPrint()) {
        return false;
    }
    if (text == "+") {
        view->OnZoomIn();
    } else if (text == "-") {
        view->OnZoomOut();
    } else {
        // The view gets an event of its own, built from the same key data. sendEvent delivers
        // before it returns and does not take ownership, so an object on the stack is enough.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), text, event->isAutoRepeat(),
                       static_cast<ushort>(event->count()));
        QApplication::sendEvent(view, &copy);
    }
    return true;
}

// ---- CLayerListCtrl -----------------------------------------------------------------------------

CLayerListCtrl::CLayerListCtrl(CLayerDlg& owner) : QWidget(&owner), m_owner(owner) {
    setObjectName("LayerList");
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background first, so paintEvent must cover the whole exposed area
    // itself; its fillRect does that and cannot be dropped.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(kRowHeight * 4);
}

// Asks for room for at least four rows: 2 layers still give 4 * kRowHeight, 7 layers give 7 *
// kRowHeight.
QSize CLayerListCtrl::sizeHint() const {
    return QSize(180, std::max(4, m_rows) * kRowHeight);
}

// A highlight beyond the new count is dropped without a signal. Setting the count to 0 therefore
// clears it, and RefreshLayerList has to put it back from m_nSelected.
void CLayerListCtrl::SetRowCount(int count) {
    m_rows = std::max(0, count);
    if (m_selected >= m_rows) {
        m_selected = -1;
    }
    updateGeometry();
    update();
}

// Gives -1 for a point on no row. A negative y is caught before the division, because integer
// division rounds toward zero and a point just above the list would otherwise count as row 0.
int CLayerListCtrl::RowAt(QPoint point) const {
    if (point.x() < 0 || point.x() >= width() || point.y() < 0) {
        return -1;
    }
    const int row = point.y() / kRowHeight;
    return row < m_rows ? row : -1;
}

QRect CLayerListCtrl::RowRect(int row) const {
    return QRect(0, row * kRowHeight, width(), kRowHeight);
}

// Moves the highlight and repaints the two rows concerned; a row out of range clears it. No signal
// is emitted, so the caller must emit rowSelected or call OnRowSelected itself to keep the panel's
// m_nSelected in step.
void CLayerListCtrl::SetSelectedRow(int row) {
    if (row == m_selected) {
        return;
    }
    if (m_selected >= 0) {
        update(RowRect(m_selected));
    }
    m_selected = row >= 0 && row < m_rows ? row : -1;
    if (m_selected >= 0) {
        update(RowRect(m_selected));
    }
}

void CLayerListCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().base());
    for (int row = 0; row < m_rows; ++row) {
        if (RowRect(row).intersects(event->rect())) {
            DrawRow(painter, row);
        }
    }
}

void CLayerListCtrl::DrawRow(QPainter& painter, int row) {
    CTumbexDoc* doc = m_owner.Document();
    CTumbexView* view = m_owner.View();
    const CTiledImage* layer = doc != nullptr ? doc->GetLayer(row) : nullptr;
    if (layer == nullptr || view == nullptr) {
        return;
    }
    // Only what the model holds is drawn: no pixel of the layer is read.
    static const QPixmap eye = EyePicture();
    // Both pictures are made when the first row is drawn and then kept. A QPixmap needs the
    // running application object, so they must not become objects at namespace scope.
    static const QPixmap marker = MarkerPicture();
    const int top = row * kRowHeight;
    if (Shown(view->m_visibleLayers, row)) {
        painter.drawPixmap(2, top, eye);
    }
    if (doc->GetActiveLayerIndex() == row) {
        painter.drawPixmap(20, top, marker);
    }
    // All bits set means that the layer has no ink colour, and no swatch is drawn. RGB() gives at
    // most 0x00FFFFFF, so a picked colour cannot collide with this mark.
    if (layer->m_crInk != 0xFFFFFFFFu) {
        const COLORREF c = layer->m_crInk;
        painter.fillRect(QRect(40, top, 13, 13), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
    painter.setPen(row == m_selected ? Qt::red : Qt::black);
    painter.drawText(QRect(60, top, width() - 60, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(layer->m_pszName));
}

// Makes a layer the active one; the highlighted row stays where it is. Choosing the layer that is
// already active returns early, so it causes no notification, no change mark and no repaint.
void CLayerListCtrl::SelectLayer(int index) {
    CTumbexDoc* doc = m_owner.Document();
    CTumbexView* view = m_owner.View();
    if (doc == nullptr || view == nullptr || index < 0 || index >= doc->GetLayerCount()) {
        return;
    }
    const int old = doc->GetActiveLayerIndex();
    if (old == index) {
        return;
    }
    const CTiledImage* before = doc->GetLayer(old);
    const CTiledImage* now = doc->GetLayer(index);
    // The tool window hears of it through the document's notification.
    doc->SetActiveLayer(index, true);
    if (old >= 0) {
        update(RowRect(old));
    }
    update(RowRect(index));
    m_owner.SetLayerSetChanged();
    view->ResetRepeatOffsets();
    // The scroll bars are worked out again when the sizes differ or there was no active layer
    // before: going from a 1000 x 800 layer to another of 1000 x 800 leaves them alone.
    if (before == nullptr || before->m_nWidth != now->m_nWidth ||
        before->m_nHeight != now->m_nHeight) {
        view->UpdateScrollBars();
    }
    view->RefreshFrameTitle();
    view->Invalidate(true);
}

// Makes sure that the active layer is one the view shows. With layers 2 and 4 shown and layer 1
// active, layer 2 becomes active; with layer 4 active nothing changes.
void CLayerListCtrl::SelectViewLayer(CTumbexView* view) {
    CTumbexDoc* doc = view != nullptr ? view->GetLayerDoc() : nullptr;
    if (doc == nullptr || view->m_visibleLayers.empty() ||
        Shown(view->m_visibleLayers, doc->GetActiveLayerIndex())) {
        return;
    }
    SelectLayer(view->m_visibleLayers.front());
}

void CLayerListCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const int row = RowAt(p);
    CTumbexView* view = m_owner.View();
    if (event->button() == Qt::RightButton) {
        if (row >= 0 && !m_bDragging) {
            BeginDrag(row, p);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Taken before the row test, so a click on the empty part of the list also gives it the
    // keyboard.
    setFocus();
    if (row < 0 || view == nullptr) {
        return;
    }
    // Shift shows the pressed row alone until the left button is let go. The m_bSolo test keeps a
    // second press from saving the one-row list over the real one. The handler then goes on, so
    // the column tests below still apply to this press.
    if ((event->modifiers() & Qt::ShiftModifier) && !m_bSolo) {
        m_savedShown = view->m_visibleLayers;
        view->m_visibleLayers = {row};
        update();
        view->Invalidate(true);
        m_bSolo = true;
    }
    CTumbexDoc* doc = m_owner.Document();
    // The x position picks the action: left of kEyeRight toggles the eye, up to and including
    // kMarkerRight activates the layer, and further right highlights the row. ToggleShown tells
    // whether the list changed; if it did not, nothing is repainted or marked.
    if (p.x() < kEyeRight) {
        if (orv::ToggleShown(view->m_visibleLayers, row)) {
            update(RowRect(row));
            view->Invalidate(true);
            m_owner.SetLayerSetChanged();
        }
        return;
    }
    if (p.x() <= kMarkerRight) {
        // Must come before SelectLayer, because it is given the index of the layer that is still
        // active at this point; afterwards that index would already be the new row.
        orv::ShowForActivation(view->m_visibleLayers, row,
                               doc != nullptr ? doc->GetActiveLayerIndex() : -1);
        update();
        view->Invalidate(true);
        SelectLayer(row);
        return;
    }
    // The highlight is set first, so that whoever receives the signal already finds the new row in
    // SelectedRow().
    SetSelectedRow(row);
    emit rowSelected(row);
}

void CLayerListCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging) {
        MoveDrag(event->position().toPoint());
    }
}

void CLayerListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && m_bDragging) {
        EndDrag(event->position().toPoint());
        return;
    }
    // Qt sends the release to the widget that got the press, even when the pointer has left it, so
    // the solo display also ends when the button is let go outside the list.
    if (event->button() == Qt::LeftButton && m_bSolo) {
        EndSolo();
    }
}

void CLayerListCtrl::EndSolo() {
    CTumbexView* view = m_owner.View();
    if (view != nullptr) {
        view->m_visibleLayers = std::move(m_savedShown);
        view->Invalidate(true);
    }
    // A list that was moved from holds unspecified contents, so it is emptied explicitly. This and
    // the flag are reset even when the view has gone.
    m_savedShown.clear();
    m_bSolo = false;
    update();
}

// Qt sends this event in place of the second press of a double click. Anything but a click on an
// editable swatch is therefore handed to mousePressEvent; otherwise two quick clicks on an eye
// would toggle it once instead of twice.
void CLayerListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const int row = RowAt(p);
    CTumbexDoc* doc = m_owner.Document();
    CTiledImage* layer = doc != nullptr ? doc->GetLayer(row) : nullptr;
    if (event->button() != Qt::LeftButton || layer == nullptr || p.x() < kSwatchLeft ||
        p.x() > kSwatchRight || !orv::SwatchEditable(*layer)) {
        mousePressEvent(event);
        return;
    }
    std::optional<COLORREF> chosen;
    // When m_askColour is set it replaces the colour dialog; an empty result means that nothing
    // was chosen. The dialog reports a cancel as an invalid colour, which leaves chosen empty too.
    if (m_owner.m_askColour) {
        chosen = m_owner.m_askColour(layer->m_crInk);
    } else {
        const COLORREF c = layer->m_crInk;
        const QColor picked =
            QColorDialog::getColor(QColor(GetRValue(c), GetGValue(c), GetBValue(c)), this);
        if (picked.isValid()) {
            chosen = RGB(picked.red(), picked.green(), picked.blue());
        }
    }
    if (!chosen) {
        return;
    }
    orv::ApplySwatchColour(*layer, *chosen);
    update(RowRect(row));
    m_owner.InvalidateViewsShowing(row);
}

void CLayerListCtrl::keyPressEvent(QKeyEvent* event) {
    CTumbexDoc* doc = m_owner.Document();
    CTumbexView* view = m_owner.View();
    const int selected = m_owner.SelectedLayer();
    if (selected >= 0 && doc != nullptr && event->key() == Qt::Key_Delete) {
        m_owner.DeleteSelectedLayer();
        setFocus();
        return;
    }
    if (selected >= 0 && doc != nullptr && view != nullptr && event->key() == Qt::Key_R &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // The toggle takes no layer index, so the highlighted layer is made active around the call
        // and the former one is restored afterwards. Both switches must stay paired, or pressing R
        // would move the active marker.
        const int previous = doc->GetActiveLayerIndex();
        doc->SetActiveLayer(selected, true);
        view->OnToggleLayerRepeat();
        doc->SetActiveLayer(previous, true);
        setFocus();
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // With 5 rows, Down on row 4 stays on 4; with no highlight (-1) both keys lead to row 0.
        // The inner max keeps the upper bound from falling to -1 in an empty list, since
        // std::clamp requires bounds in order.
        const int row = std::clamp(m_selected + (event->key() == Qt::Key_Up ? -1 : 1), 0,
                                   std::max(0, m_rows - 1));
        if (m_rows > 0) {
            SetSelectedRow(row);
            emit rowSelected(row);
        }
        return;
    }
    if (!ForwardPanelKey(event)) {
        QWidget::keyPressEvent(event);
    }
}

// ---- Reordering by a right drag
// ------------------------------------------------------------------

void CLayerListCtrl::BeginDrag(int row, QPoint point) {
    // Source and target start out equal, so a release before the pointer reaches another row
    // reorders nothing.
    m_nDragSource = row;
    m_nDragTarget = row;
    const QRect r = RowRect(row);
    // The offset of the pointer inside the row; MoveDrag subtracts it so that the picture stays
    // held at the point where it was grabbed.
    m_hotSpot = point - r.topLeft();
    delete m_dragImage;
    m_dragImage = nullptr;
    // QRect::bottom() is the last line inside the row, so this holds for a row that lies fully
    // within the widget. A row cut off at the bottom gets no picture, yet the drag itself still
    // works.
    if (r.bottom() < height()) {
        // The row's picture follows the pointer over the panel.
        m_dragImage = new QLabel(&m_owner);
        m_dragImage->setObjectName("LayerDragImage");
        m_dragImage->setPixmap(grab(r));
        m_dragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dragImage->resize(r.size());
        m_dragImage->move(mapTo(&m_owner, point) - m_hotSpot);
        m_dragImage->show();
        m_dragImage->raise();
    }
    m_bDragging = true;
}

// A point on no row leaves the target as it was, so the last row passed over counts when the
// button is let go outside the rows.
void CLayerListCtrl::MoveDrag(QPoint point) {
    if (m_dragImage != nullptr) {
        m_dragImage->move(mapTo(&m_owner, point) - m_hotSpot);
    }
    const int row = RowAt(point);
    if (row >= 0) {
        m_nDragTarget = row;
    }
}

void CLayerListCtrl::EndDrag(QPoint point) {
    m_bDragging = false;
    const QPoint inPanel = mapTo(&m_owner, point);
    if (m_owner.m_bin->geometry().contains(inPanel)) {
        m_owner.DeleteSelectedLayer();
        // Makes the two indices equal, so that the reordering below is skipped after a drop on the
        // bin.
        m_nDragTarget = m_nDragSource;
    }
    delete m_dragImage;
    m_dragImage = nullptr;
    CTumbexDoc* doc = m_owner.Document();
    if (doc != nullptr && m_nDragTarget != m_nDragSource) {
        std::vector<CTumbexView*> views = m_owner.DocumentViews();
        orv::ShownLists lists;
        // The lists are in the same order as views, because the numbers in out.invalidated are
        // used as positions in views.
        for (CTumbexView* v : views) {
            lists.push_back(&v->m_visibleLayers);
        }
        const orv::MoveOutcome out = orv::MoveLayer(doc->Model(), m_nDragSource, m_nDragTarget,
                                                    m_owner.SelectedLayer(), lists);
        for (int v : out.invalidated) {
            views[static_cast<std::size_t>(v)]->Invalidate(true);
        }
        if (out.moved) {
            m_owner.SelectRow(out.selected);
            update();
        }
    }
    m_nDragSource = m_nDragTarget = -1;
}

// ---- CLayerDlg
// -----------------------------------------------------------------------------------

CLayerDlg::CLayerDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("LayerDlg");
    setWindowTitle(Tr(IDS_LAYERS_PANEL));
    m_list = new CLayerListCtrl(*this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("OpacitySlider");
    m_slider->setRange(0, 100);
    m_slider->setPageStep(10);
    // Set before the signals are connected, so OnSliderMoved does not run while the panel is being
    // built.
    m_slider->setValue(100);
    m_slider->setEnabled(false);
    m_number = new QLabel("100 ", this);
    m_number->setObjectName("OpacityNumber");
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName("LayerMenuButton");
    m_menuButton->setIcon(QIcon(MenuPicture()));
    m_bin = new QLabel(this);
    m_bin->setObjectName("LayerBin");
    m_bin->setPixmap(BinPicture());
    m_bin->setFixedSize(28, 28);
    m_bin->setAlignment(Qt::AlignCenter);

    auto* opacity = new QHBoxLayout;
    opacity->addWidget(new QLabel(QtText(IDS_DT_OPACITY), this));
    opacity->addWidget(m_slider, 1);
    opacity->addWidget(m_number);
    opacity->addWidget(new QLabel(QStringLiteral("%"), this));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_menuButton);
    bottom->addStretch(1);
    bottom->addWidget(m_bin);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(opacity);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    connect(m_list, &CLayerListCtrl::rowSelected, this, &CLayerDlg::OnRowSelected);
    connect(m_slider, &QSlider::valueChanged, this, &CLayerDlg::OnSliderMoved);
    connect(m_slider, &QSlider::sliderReleased, this, &CLayerDlg::OnSliderReleased);
    // The menu is built anew for each click, so its enabled and checked entries match the current
    // state. exec() returns when the menu closes; deleteLater() then frees it from the event loop,
    // as it would otherwise live as long as the panel.
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        QMenu* menu = BuildLayerMenu();
        menu->exec(m_menuButton->mapToGlobal(QPoint(0, 0)));
        menu->deleteLater();
    });
    RegisterCommands();
    // These callbacks hold this, so the link must not be used after the panel has gone; the
    // destructor takes it out of g_appState.
    m_coreLink.m_selectLayer = [this](int index) { SelectLayer(index); };
    m_coreLink.m_selectViewLayer = [this](ILayerView* view) { SelectViewLayer(view); };
    m_coreLink.m_redrawList = [this] { RedrawList(); };
    m_coreLink.m_repaint = [this] { update(); };
    m_coreLink.m_shownView = [this] { return View(); };
    m_coreLink.m_setView = [this](CTumbexView* view) { SetView(view); };
    m_coreLink.m_refreshList = [this] { RefreshLayerList(); };
}

CLayerDlg::~CLayerDlg() {
    // Compared first, so that closing this panel does not unhook another one whose link has been
    // registered in the meantime.
    if (g_appState.m_pLayersPanel == &m_coreLink) {
        g_appState.m_pLayersPanel = nullptr;
    }
}

// Looked up through the view each time and not stored, so a change of view changes the document
// for the list and the commands at once.
CTumbexDoc* CLayerDlg::Document() const {
    return m_pView ? m_pView->GetLayerDoc() : nullptr;
}

void CLayerDlg::RegisterCommands() {
    OnCommand(ID_LAYER_LOAD, [this] { OnLoad(); });
    OnCommand(ID_LAYER_SAVE, [this] { OnSave(); });
    OnCommand(ID_LAYER_SAVE_AS, [this] { OnSaveAs(); });
    OnCommand(ID_LAYER_MERGE, [this] { OnMergeVisible(); });
    OnCommand(ID_LAYER_MIXTURE, [this] { OnBlendMode(0); });
    OnCommand(ID_LAYER_OVERLAY, [this] { OnBlendMode(1); });
    OnCommand(ID_LAYER_TRANSPARENT, [this] { OnBlendMode(2); });
    OnCommand(ID_LAYER_NEW_BLANK, [this] { OnNewBlankLayer(); });
    OnCommand(ID_LAYER_DUPLICATE, [this] { OnDuplicateLayer(); });
}

// Changes the view alone. The rows still belong to the former document until RefreshLayerList
// runs, which RedrawList and paintEvent call right after.
void CLayerDlg::SetView(CTumbexView* view) {
    m_pView = view;
}

void CLayerDlg::RefreshLayerList() {
    m_list->SetRowCount(0);
    // With signals on, setValue(100) could run OnSliderMoved and write 100 into the opacity of the
    // layer that m_nSelected still names.
    m_slider->blockSignals(true);
    m_slider->setValue(100);
    m_slider->blockSignals(false);
    m_number->setText("100 ");
    m_slider->setEnabled(false);
    CTumbexDoc* doc = Document();
    if (doc == nullptr || doc->GetLayerCount() == 0) {
        m_list->update();
        return;
    }
    m_list->SetRowCount(doc->GetLayerCount());
    // The choice survives a refresh while its index exists: with 3 layers, row 2 is highlighted
    // again, whereas row 3 is given up and becomes -1.
    if (m_nSelected >= 0 && m_nSelected < doc->GetLayerCount()) {
        SelectRow(m_nSelected);
    } else {
        m_nSelected = -1;
        m_list->SetSelectedRow(-1);
    }
    m_list->update();
}

void CLayerDlg::RedrawList() {
    // The active view hands itself over; a panel without one adopts it.
    CTumbexView* active = dynamic_cast<CTumbexView*>(g_appState.g_pActiveView);
    // An active view of another kind, or none, comes out as null here and is taken over as well;
    // the refresh then shows an empty list.
    if (active != m_pView.data()) {
        SetView(active);
    }
    RefreshLayerList();
}

void CLayerDlg::SelectViewLayer(ILayerView* view) {
    m_list->SelectViewLayer(dynamic_cast<CTumbexView*>(view));
}

void CLayerDlg::paintEvent(QPaintEvent* event) {
    // Once the view is adopted this test fails, so the repaint that the refresh asks for does not
    // lead to another refresh.
    if (!m_pView && ActiveLayerView() != nullptr) {
        SetView(ActiveLayerView());
        RefreshLayerList();
    }
    QWidget::paintEvent(event);
}

void CLayerDlg::keyPressEvent(QKeyEvent* event) {
    // Enter does nothing here; characters belong to the active view.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        return;
    }
    if (!ForwardPanelKey(event)) {
        QWidget::keyPressEvent(event);
    }
}

// Hands on the row the list accepted, not the argument: a row out of range becomes -1 there, and
// OnRowSelected then disables the slider. The direct call is needed because SetSelectedRow emits
// nothing.
void CLayerDlg::SelectRow(int row) {
    m_list->SetSelectedRow(row);
    OnRowSelected(m_list->SelectedRow());
}

void CLayerDlg::OnRowSelected(int row) {
    m_nSelected = row;
    CTumbexDoc* doc = Document();
    const CTiledImage* layer = doc != nullptr ? doc->GetLayer(row) : nullptr;
    if (layer == nullptr) {
        m_nSelected = -1;
        m_slider->setEnabled(false);
        return;
    }
    m_slider->setEnabled(true);
    // Loading the layer's own value must not come back through OnSliderMoved as an edit that marks
    // the layer set as changed. As that slot is silenced, the number is set by hand below.
    m_slider->blockSignals(true);
    m_slider->setValue(layer->m_nOpacity);
    m_slider->blockSignals(false);
    m_number->setText(QString::number(layer->m_nOpacity));
}

void CLayerDlg::OnSliderMoved(int value) {
    m_number->setText(QString::number(value));
    CTumbexDoc* doc = Document();
    CTiledImage* layer = doc != nullptr ? doc->GetLayer(m_nSelected) : nullptr;
    if (layer == nullptr) {
        return;
    }
    // Written at each step, even in the middle of a drag, so a repaint for some other reason
    // already finds the new opacity. The slider's range keeps it within 0 to 100.
    layer->m_nOpacity = value;
    // While the thumb is dragged only the number follows; the views repaint
    // when it is let go.
    if (!m_slider->isSliderDown()) {
        InvalidateViewsShowing(m_nSelected);
        SetLayerSetChanged();
    }
}

// OnSliderMoved has already stored the value; this makes up for the repaint and the change mark it
// held back during the drag.
void CLayerDlg::OnSliderReleased() {
    if (Document() != nullptr && m_nSelected >= 0) {
        InvalidateViewsShowing(m_nSelected);
        SetLayerSetChanged();
    }
}

// Callers use positions in the result to match shown lists and outcomes to views, so they must
// keep one result for a whole operation.
std::vector<CTumbexView*> CLayerDlg::DocumentViews() const {
    std::vector<CTumbexView*> views;
    if (CTumbexDoc* doc = Document()) {
        for (CView* v : doc->Views()) {
            if (auto* view = dynamic_cast<CTumbexView*>(v)) {
                views.push_back(view);
            }
        }
        // A view not yet joined to its document (tests) still counts.
        if (m_pView && std::find(views.begin(), views.end(), m_pView.data()) == views.end()) {
            views.push_back(m_pView.data());
        }
    }
    return views;
}

void CLayerDlg::InvalidateViewsShowing(int layer) {
    for (CTumbexView* view : DocumentViews()) {
        if (Shown(view->m_visibleLayers, layer)) {
            view->Invalidate(true);
        }
    }
}

void CLayerDlg::SetLayerSetChanged() {
    if (CTumbexDoc* doc = Document()) {
        doc->Model().m_bLayerSetChanged = 1;
    }
}

QMenu* CLayerDlg::BuildLayerMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("LayerMenu");
    const auto add = [this, menu](const char* text, unsigned id) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setData(id);
        // The id is captured by value, because the parameter is gone once add returns, while the
        // action fires later.
        connect(a, &QAction::triggered, this, [this, id] { OnCmdMsg(id, nullptr); });
        return a;
    };
    add("&Load", ID_LAYER_LOAD);
    add("&Save", ID_LAYER_SAVE)->setEnabled(m_nSelected >= 0);
    add("Save &as", ID_LAYER_SAVE_AS)->setEnabled(m_nSelected >= 0);
    add("&Merge Visible Layers", ID_LAYER_MERGE);
    menu->addSeparator();
    const CTumbexDoc* doc = Document();
    const char* modes[3] = {"Mi&xture Mode", "&Overlay Mode", "&Transparent Mode"};
    const unsigned ids[3] = {ID_LAYER_MIXTURE, ID_LAYER_OVERLAY, ID_LAYER_TRANSPARENT};
    for (int i = 0; i < 3; ++i) {
        QAction* a = add(modes[i], ids[i]);
        a->setCheckable(true);
        a->setEnabled(doc != nullptr);
        a->setChecked(doc != nullptr && doc->Model().m_nBlendMode == kBlendModes[i]);
    }
    return menu;
}

void CLayerDlg::OnBlendMode(int mode) {
    CTumbexDoc* doc = Document();
    if (doc == nullptr) {
        return;
    }
    // The mode belongs to the whole model, not to a layer, so each view of the document is
    // repainted whatever it shows.
    doc->Model().m_nBlendMode = mode;
    doc->SetModifiedFlag(true);
    for (CTumbexView* view : DocumentViews()) {
        view->Invalidate(true);
    }
}

void CLayerDlg::OnSave() {
    CTumbexDoc* doc = Document();
    CTiledImage* layer = doc != nullptr ? doc->GetLayer(m_nSelected) : nullptr;
    if (layer != nullptr) {
        doc->Model().SaveLayerOrAsk(*layer);
        // DrawRow prints the layer's name, so the rows are repainted in case saving gave it
        // another one.
        m_list->update();
    }
}

void CLayerDlg::OnSaveAs() {
    CTumbexDoc* doc = Document();
    CTiledImage* layer = doc != nullptr ? doc->GetLayer(m_nSelected) : nullptr;
    if (layer != nullptr) {
        doc->Model().SaveLayerAsDialog(*layer, layer->m_pszFileName);
        m_list->update();
    }
}

void CLayerDlg::OnLoad() {
    CTumbexDoc* doc = Document();
    if (m_pView == nullptr && doc == nullptr) {
        // No document: the file opens as a document of its own.
        int index = 6;
        std::optional<std::filesystem::path> path;
        if (m_askLoadPath) {
            path = m_askLoadPath(index);
        } else {
            path = RunOpenFileDialog(this, "", PanelOpenFilters(), index);
        }
        if (path && g_theApp != nullptr) {
            g_theApp->OpenDocumentFile(path->string());
        }
        return;
    }
    // Asked before the dialog, so nobody picks a file for a document that takes no more layers.
    if (doc == nullptr || orv::RefuseAtLayerLimit(doc->Model())) {
        return;
    }
    int index = GetProfileInt("MyFileDialog", "LoadLayer", 5);
    std::optional<std::filesystem::path> path;
    if (m_askLoadPath) {
        path = m_askLoadPath(index);
    } else {
        path = RunOpenFileDialog(this, LoadString(kStrLoadLayer), LoadLayerFilters(), index);
    }
    if (!path) {
        return;
    }
    // Stored after a file was chosen, so a cancelled dialog leaves the remembered index as it was.
    WriteProfileInt("MyFileDialog", "LoadLayer", index);
    // Qt keeps override cursors on a stack, so each one set needs its restore. A return added
    // between the two calls would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int added = orv::LoadLayer(doc->Model(), *path);
    QApplication::restoreOverrideCursor();
    // A negative result means that no layer was added, and then neither the list nor the change
    // mark is touched.
    if (added >= 0) {
        m_pView->Invalidate(true);
        RefreshLayerList();
        SetLayerSetChanged();
    }
}

void CLayerDlg::OnNewBlankLayer() {
    if (CTumbexDoc* doc = Document()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const int added = orv::AddBlankLayer(doc->Model());
        QApplication::restoreOverrideCursor();
        if (added >= 0) {
            RefreshLayerList();
        }
    }
}

void CLayerDlg::OnDuplicateLayer() {
    if (CTumbexDoc* doc = Document()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Copies the document's active layer, which need not be the row highlighted in the list.
        const int added = orv::DuplicateActiveLayer(doc->Model());
        QApplication::restoreOverrideCursor();
        if (added >= 0) {
            RefreshLayerList();
            m_pView->Invalidate(true);
        }
    }
}

void CLayerDlg::DeleteSelectedLayer() {
    CTumbexDoc* doc = Document();
    if (doc == nullptr) {
        return;
    }
    std::vector<CTumbexView*> views = DocumentViews();
    orv::ShownLists lists;
    for (CTumbexView* v : views) {
        lists.push_back(&v->m_visibleLayers);
    }
    // Without the hook the paste tool counts as closed.
    const bool pasteTool = m_pasteToolOpen ? m_pasteToolOpen() : false;
    const orv::DeleteOutcome out =
        orv::DeleteSelectedLayer(doc->Model(), m_nSelected, lists, pasteTool);
    // Handled before the test of out.deleted, so views named for a repaint get it even when no
    // layer was removed.
    for (int v : out.invalidated) {
        views[static_cast<std::size_t>(v)]->Invalidate(true);
    }
    if (!out.deleted) {
        return;
    }
    // Must be set before the refresh, which reads m_nSelected to decide which row to highlight.
    m_nSelected = out.selected;
    RefreshLayerList();
    for (CTumbexView* v : views) {
        v->UpdateScrollBars();
    }
    m_list->setFocus();
}

void CLayerDlg::OnMergeVisible() {
    CTumbexDoc* doc = Document();
    if (doc == nullptr || m_pView == nullptr) {
        return;
    }
    std::filesystem::path path = orv::MergeFilePath(doc->Model());
    // An empty path means that the model has no merge file to write to, so the user is asked;
    // otherwise the merge goes to that path without a dialog.
    if (path.empty()) {
        const std::string proposed = orv::MergeFileName(doc->Model());
        std::optional<std::filesystem::path> chosen;
        if (m_askMergePath) {
            chosen = m_askMergePath(proposed);
        } else {
            int index = 2;
            chosen = RunSaveFileDialog(this, proposed, LayerSaveFilters(), index);
        }
        if (!chosen) {
            return;
        }
        path = *chosen;
    }
    // The merge covers the layers shown in the panel's view, whatever row is highlighted. The
    // lambda refers to locals of this method, so it must not be kept beyond this call.
    RunReported([&] { orv::MergeVisibleLayers(doc->Model(), m_pView->m_visibleLayers, path); });
}
