/*
 * Lets the user mark a box on a layer, shows that box repeated across the view and cuts it out as
 * a new layer. CFetchRepeatWnd is the tool: it passes the view's mouse, cursor, paint and close
 * events on to a modeless CFetchRepeatDlg, which holds all the state. That state centres on m_box,
 * in the pixels of m_pImage; the number fields and the mouse both change it, and it is converted
 * to client pixels for hit tests and drawing. Closing runs through ReleaseLater, which frees the
 * tool after the current handler has returned, and the tool then disposes of the dialog.
 */
#include "app/FetchRepeat.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <cstring>

#include "app/App.h"
#include "app/TumbexDoc.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogTexts.h"
#include "widgets/PreviewWnd.h"

namespace {

std::string Text(const QLineEdit* e) {
    return e->text().toStdString();
}

}  // namespace

// ---- CFetchRepeatDlg ----------------------------------------------------------------------------

CFetchRepeatDlg::CFetchRepeatDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("FetchRepeatDlg");
    setWindowTitle(QtText(IDS_DT_FETCH_REPEAT));
    // The dialog must not block the view, since the box is drawn there while it is open.
    setModal(false);
    // The cast gives null when no view or another kind of view is active. The dialog opens all the
    // same, and a press in a view with a picture sets both pointers later.
    m_view = dynamic_cast<CTumbexView*>(g_appState.g_pActiveView);
    m_pImage = m_view ? m_view->ActiveImage() : nullptr;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QtText(IDS_DT_LEFT_X), this), 0, 0);
    grid->addWidget(Field(m_left, "LeftX", false), 0, 1);
    grid->addWidget(new QLabel(QtText(IDS_DT_TOP_Y), this), 1, 0);
    grid->addWidget(Field(m_top, "TopY", false), 1, 1);
    grid->addWidget(new QLabel(QtText(IDS_DT_WIDTH), this), 2, 0);
    grid->addWidget(Field(m_width, "Width", true), 2, 1);
    grid->addWidget(new QLabel(QtText(IDS_DT_HEIGHT), this), 3, 0);
    grid->addWidget(Field(m_height, "Height", true), 3, 1);
    m_preview = new QCheckBox(QtText(IDS_DT_PREVIEW), this);
    m_preview->setObjectName("Preview");
    m_preview->setChecked(true);
    m_displayBox = new QCheckBox(QtText(IDS_DT_DISPLAY_BOX), this);
    m_displayBox->setObjectName("DisplayBox");
    m_displayBox->setChecked(true);
    m_ok = new QPushButton(QtText(IDS_OK), this);
    m_ok->setObjectName("OK");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a number
    // field would then click one of them.
    m_ok->setAutoDefault(false);
    m_cancel = new QPushButton(QtText(IDS_CANCEL), this);
    m_cancel->setObjectName("Cancel");
    m_cancel->setAutoDefault(false);
    m_reset = new QPushButton(QtText(IDS_DT_RESET), this);
    m_reset->setObjectName("Reset");
    m_reset->setAutoDefault(false);
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_preview);
    checks->addWidget(m_displayBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_reset);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(checks);
    layout->addLayout(buttons);
    // clicked comes from the user only, not from setChecked, so OnPreviewClicked can tick the
    // other box without setting off its handler.
    connect(m_preview, &QCheckBox::clicked, this, &CFetchRepeatDlg::OnPreviewClicked);
    connect(m_displayBox, &QCheckBox::clicked, this, &CFetchRepeatDlg::OnDisplayBoxClicked);
    connect(m_ok, &QPushButton::clicked, this, &CFetchRepeatDlg::OnCut);
    connect(m_cancel, &QPushButton::clicked, this, &CFetchRepeatDlg::OnCancelTool);
    connect(m_reset, &QPushButton::clicked, this, &CFetchRepeatDlg::OnReset);
    ShowFields();
}

CFetchRepeatDlg::~CFetchRepeatDlg() {
    // The outline and the preview go with the dialog.
    m_bBoxDefined = false;
    // The view can close before the dialog does, in which case there is nothing to repaint.
    if (m_view) {
        m_view->Invalidate(true);
        m_view->Client()->setCursor(Qt::ArrowCursor);
    }
}

// Builds one row of the form and stores its line edit in the caller's member through the
// reference, so each member is set by the time ShowFields first runs.
QWidget* CFetchRepeatDlg::Field(QLineEdit*& edit, const char* name, bool withPixel) {
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    edit = new QLineEdit(holder);
    edit->setObjectName(name);
    auto* up = new QToolButton(holder);
    up->setObjectName(QString(name) + "Up");
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(holder);
    down->setObjectName(QString(name) + "Down");
    down->setArrowType(Qt::DownArrow);
    row->addWidget(edit, 1);
    row->addWidget(up);
    row->addWidget(down);
    if (withPixel) {
        row->addWidget(new QLabel(QtText(IDS_DT_PIXEL), holder));
    }
    QLineEdit* e = edit;
    // editingFinished comes on Enter or when the focus leaves, so a half-typed number does not
    // move the box.
    connect(edit, &QLineEdit::editingFinished, this, &CFetchRepeatDlg::ReadFields);
    connect(up, &QToolButton::clicked, this, [this, e] { Step(e, 1); });
    connect(down, &QToolButton::clicked, this, [this, e] { Step(e, -1); });
    return holder;
}

// Changes one field by delta and then has ReadFields take over all four. A step out of range
// leaves the field as it is: a width of 1 stepped down would be 0 and stays 1, while a left edge
// of 0 goes to -1.
void CFetchRepeatDlg::Step(QLineEdit* edit, int delta) {
    std::string text = Text(edit);
    const bool size = edit == m_width || edit == m_height;
    const int value = orv::ReadNumberField(text, size ? 1 : INT_MIN, size ? 1 : 0);
    // The sum is taken in long long so that a step up from INT_MAX can be compared with the limit
    // instead of overflowing.
    const long long next = static_cast<long long>(value) + delta;
    if (next >= (size ? 1 : INT_MIN) && next <= INT_MAX) {
        edit->setText(QString::number(next));
    }
    ReadFields();
}

// setText does not raise editingFinished, so showing the box does not lead back into ReadFields.
void CFetchRepeatDlg::ShowFields() {
    m_left->setText(QString::number(m_box.left));
    m_top->setText(QString::number(m_box.top));
    m_width->setText(QString::number(m_box.width));
    m_height->setText(QString::number(m_box.height));
}

// Takes the box from the fields. It also marks the box as defined, so a box can be made by typing
// alone, without a drag in the view.
void CFetchRepeatDlg::ReadFields() {
    std::string left = Text(m_left);
    std::string top = Text(m_top);
    std::string width = Text(m_width);
    std::string height = Text(m_height);
    // Left and top may be negative, as the box may reach outside the picture; DrawPreview and
    // OnCut clip it before they use its pixels. Width and height start at 1.
    m_box.left = orv::ReadNumberField(left, INT_MIN, 0);
    m_box.top = orv::ReadNumberField(top, INT_MIN, 0);
    m_box.width = orv::ReadNumberField(width, 1, 1);
    m_box.height = orv::ReadNumberField(height, 1, 1);
    // A field shows what was read of it.
    for (auto [edit, text] :
         {std::pair{m_left, &left}, {m_top, &top}, {m_width, &width}, {m_height, &height}}) {
        // Only a text that differs is written back, because setText moves the cursor to the end
        // and drops the field's undo history.
        if (Text(edit) != *text) {
            edit->setText(QString::fromStdString(*text));
        }
    }
    m_bBoxDefined = true;
    Repaint();
}

void CFetchRepeatDlg::Repaint() {
    if (m_view) {
        m_view->Invalidate(true);
    }
}

// Forgets the box but keeps m_view and m_pImage. With no box defined, the next press may start one
// in any view that has a picture.
void CFetchRepeatDlg::OnReset() {
    m_box = orv::RepeatBox{};
    m_bBoxDefined = false;
    ShowFields();
    Repaint();
}

// The outline can be switched off only while the preview is on. Without the preview it is ticked
// and locked, so that the box stays visible in the view.
void CFetchRepeatDlg::OnPreviewClicked() {
    if (m_preview->isChecked()) {
        m_displayBox->setEnabled(true);
    } else {
        m_displayBox->setChecked(true);
        m_displayBox->setEnabled(false);
    }
    Repaint();
}

void CFetchRepeatDlg::OnDisplayBoxClicked() {
    Repaint();
}

void CFetchRepeatDlg::accept() {
    // Enter applies the field and moves on; the dialog stays.
    focusNextChild();
}

// Esc and the window's close button arrive here. QDialog's own handling would only hide the dialog
// and leave the tool in place.
void CFetchRepeatDlg::reject() {
    OnCancelTool();
}

void CFetchRepeatDlg::ReleaseLater() {
    // The tool owns this dialog: it is released once the handler returns.
    CToolWnd* tool = ImageToolkit().g_pToolWnd.get();
    // The timer hangs on the application object and the lambda does not capture this, so it works
    // even if the dialog has gone by then. The stored pointer is only compared: if another tool
    // has taken over in the meantime, that one is left alone.
    QTimer::singleShot(0, QCoreApplication::instance(), [tool] {
        if (tool != nullptr && ImageToolkit().g_pToolWnd.get() == tool) {
            ImageToolkit().ReleaseTools();
        }
    });
}

void CFetchRepeatDlg::OnCancelTool() {
    // Hidden at once, because the release waits for the event loop.
    hide();
    ReleaseLater();
}

// The box in client pixels of the view, with right and bottom exclusive: for left 10 and width 20
// the columns converted are 10 and 30, not 29. SetBoxFromClient is the way back.
orv::ClientBox CFetchRepeatDlg::ClientBoxOf(CTumbexView& view) const {
    POINT a{};
    POINT b{};
    view.ImageToClient(m_box.left, m_box.top, a, m_pImage);
    view.ImageToClient(m_box.left + m_box.width, m_box.top + m_box.height, b, m_pImage);
    return orv::ClientBox{static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x),
                          static_cast<int>(b.y)};
}

// Paints the repeat and then the outline over it, in phase 1 only and only in the view the box
// belongs to.
void CFetchRepeatDlg::DrawPreview(int phase, CTumbexView& view, QPainter* painter) {
    if (phase != 1 || painter == nullptr || &view != m_view.data() || !m_bBoxDefined ||
        m_pImage == nullptr) {
        return;
    }
    const bool preview = m_preview->isChecked() && !m_bPreviewSuspended;
    if (preview && view.GetLayerDoc() != nullptr) {
        // The tiles come from the clipped box, the same one OnCut cuts, so the preview shows what
        // OK will give. A box wholly outside the picture has no tiles.
        const orv::RepeatBox c =
            orv::ClipBoxToImage(m_box, m_pImage->m_nWidth, m_pImage->m_nHeight);
        const orv::DropOffset drop = orv::RepeatDropOffset(
            m_pImage->m_nEdgeMode, m_pImage->m_nShiftNum, m_pImage->m_nShiftDen, c.width, c.height);
        if (c.width > 0 && c.height > 0 && drop.valid) {
            POINT a{};
            POINT b{};
            POINT s{};
            view.ImageToClient(c.left, c.top, a, m_pImage);
            view.ImageToClient(c.left + c.width, c.top + c.height, b, m_pImage);
            view.ImageToClient(c.left + drop.dx, c.top + drop.dy, s, m_pImage);
            // When the view is zoomed far out, both corners can fall on one client pixel. A tile
            // from 40 to 40 is widened to 41, so there is at least one pixel to render and to step
            // by.
            const orv::ClientBox tile{a.x, a.y, std::max<int>(b.x, a.x + 1),
                                      std::max<int>(b.y, a.y + 1)};
            // The drop runs sideways for edge mode 1 and downwards otherwise. It is the distance
            // between two converted points, so it already carries the view's zoom.
            const int shift = m_pImage->m_nEdgeMode == 1 ? s.x - a.x : s.y - a.y;
            const QRect client = view.ClientRect();
            const orv::RepeatPreview layout = orv::LayoutRepeatPreview(
                tile, m_pImage->m_nEdgeMode, shift, client.width(), client.height());
            // The tile is rendered once at its client size, and the same picture is then drawn at
            // each place.
            const QImage picture =
                ToQImage(orv::RenderRect(*m_pImage, c.left, c.top, c.width, c.height,
                                         tile.right - tile.left, tile.bottom - tile.top));
            QRegion bands;
            painter->save();
            for (const orv::ClientBox& band : layout.bands) {
                const QRect r(band.left, band.top, band.right - band.left, band.bottom - band.top);
                // The grey goes down before the tiles and shows wherever no tile covers a band.
                painter->fillRect(r, QColor(127, 127, 127));
                bands += r;
            }
            // The clip keeps tiles that stick out of the bands from painting over the rest of the
            // view; restore takes it off again before the outline is drawn.
            painter->setClipRegion(bands);
            for (const orv::ClientBox& t : layout.tiles) {
                painter->drawImage(QPoint(t.left, t.top), picture);
            }
            painter->restore();
        }
    }
    if (m_displayBox->isChecked()) {
        // The outline uses the unclipped box, so parts outside the picture show too.
        const orv::ClientBox b = ClientBoxOf(view);
        painter->save();
        painter->setPen(QPen(RubberLineColor(), 1));
        painter->setBrush(Qt::NoBrush);
        // This QRect takes both corners as inside, hence the minus one. The max keeps an empty box
        // from turning inside out: left 10 and right 10 give 10, not 9.
        painter->drawRect(QRect(QPoint(b.left, b.top), QPoint(std::max(b.left, b.right - 1),
                                                              std::max(b.top, b.bottom - 1))));
        painter->restore();
    }
}

// The tool ends with its view. The pointers are cleared at once because paint or mouse events can
// still arrive before the delayed release.
void CFetchRepeatDlg::OnViewClosed(CTumbexView& view) {
    if (&view == m_view.data()) {
        m_view = nullptr;
        m_pImage = nullptr;
        ReleaseLater();
    }
}

void CFetchRepeatDlg::OnLayerRemoved(const CTiledImage& layer) {
    if (&layer != m_pImage) {
        return;
    }
    // The picker stays open; OK asks for a picture until a new box is drawn
    // on a layer that is there.
    m_pImage = nullptr;
    // The drag ends too, so moves and the button release that still follow do nothing.
    m_nDragMode = orv::kDragNone;
    m_bPreviewSuspended = false;
    OnReset();
}

// Sets the box from client pixels. The last pixel inside is right - 1, and the width counts both
// ends: at actual size, 10 to 30 converts columns 10 and 29, and 29 - 10 + 1 is 20. The min and
// abs accept the corners in either order, so the width is at least 1.
void CFetchRepeatDlg::SetBoxFromClient(CTumbexView& view, const orv::ClientBox& box) {
    POINT a{};
    POINT b{};
    view.ClientToImage(box.left, box.top, a, m_pImage);
    view.ClientToImage(box.right - 1, box.bottom - 1, b, m_pImage);
    m_box.left = std::min<int>(a.x, b.x);
    m_box.top = std::min<int>(a.y, b.y);
    m_box.width = std::abs(static_cast<int>(b.x - a.x)) + 1;
    m_box.height = std::abs(static_cast<int>(b.y - a.y)) + 1;
}

// Starts a new box or takes hold of the present one, depending on whether there is a box large
// enough to grab.
void CFetchRepeatDlg::OnViewLButtonDown(CTumbexView& view, int, int x, int y) {
    // A defined box ties the tool to its view; presses in other views count again only after a
    // reset.
    if (m_bBoxDefined && &view != m_view.data()) {
        return;
    }
    // A box under 6 pixels either way is replaced rather than grabbed, and so is one whose layer
    // was removed.
    if (!m_bBoxDefined || m_pImage == nullptr || m_box.width < 6 || m_box.height < 6) {
        CTiledImage* image = view.ActiveImage();
        if (image == nullptr) {
            return;
        }
        m_view = &view;
        m_pImage = image;
        POINT p{};
        view.ClientToImage(x, y, p, image);
        m_box = orv::RepeatBox{static_cast<int>(p.x), static_cast<int>(p.y), 0, 0};
        m_bBoxDefined = true;
        // A new box starts with no size and is drawn out by the same edge drag that resizes an
        // existing one.
        m_nDragMode = 5;
    } else {
        m_nDragMode = orv::HitTestBox(ClientBoxOf(view), x, y);
        if (m_nDragMode == orv::kDragMove) {
            view.ClientToImage(x, y, m_dragStart, m_pImage);
        }
    }
    if (m_nDragMode != orv::kDragNone) {
        m_bSavedPreview = m_preview->isChecked();
        // While the button is down, DrawPreview leaves out the tiles, which would otherwise be
        // rendered again on every move. The release brings them back.
        m_bPreviewSuspended = m_bSavedPreview;
        ShowFields();
        Repaint();
    }
}

void CFetchRepeatDlg::OnViewMouseMove(CTumbexView& view, int flags, int x, int y) {
    // Bit 1 of flags has to be set for a move to count; OnViewLButtonUp sets it itself for the
    // last one.
    if (m_nDragMode == orv::kDragNone || !(flags & 1) || &view != m_view.data() ||
        m_pImage == nullptr) {
        return;
    }
    if (m_nDragMode == orv::kDragMove) {
        POINT p{};
        view.ClientToImage(x, y, p, m_pImage);
        m_box.left += p.x - m_dragStart.x;
        m_box.top += p.y - m_dragStart.y;
        // The start moves along with the mouse, so each move adds only its own distance: from 100
        // to 103 and then to 107 adds 3 and then 4.
        m_dragStart = p;
    } else {
        orv::ClientBox box = ClientBoxOf(view);
        // A box just begun has no size. One client pixel is lent to it, so that right - 1 in
        // SetBoxFromClient does not fall before left.
        if (m_box.width == 0 || m_box.height == 0) {
            box.right = box.left + 1;
            box.bottom = box.top + 1;
        }
        // The mode is taken back from the call and used for the next move, as the edge being held
        // can change during a drag.
        m_nDragMode = orv::DragBoxEdge(box, m_nDragMode, x, y);
        SetBoxFromClient(view, box);
    }
    ShowFields();
    Repaint();
}

void CFetchRepeatDlg::OnViewLButtonUp(CTumbexView& view, int flags, int x, int y) {
    if (m_nDragMode == orv::kDragNone) {
        return;
    }
    // The release counts as a last move, so the box ends where the button came up. It must run
    // before the mode is cleared, or it would be ignored. Through it, a plain click also gives a
    // new box at least one pixel.
    OnViewMouseMove(view, flags | 1, x, y);
    m_bPreviewSuspended = false;
    m_nDragMode = orv::kDragNone;
    ShowFields();
    Repaint();
}

void CFetchRepeatDlg::OnViewRButtonDown(CTumbexView& view, int, int, int) {
    if (&view == m_view.data()) {
        OnReset();
    }
}

// Each path sets a cursor and returns true, so the shape chosen here stands.
bool CFetchRepeatDlg::OnViewSetCursor(QWidget* client) {
    if (!m_bBoxDefined || !m_view || m_pImage == nullptr || client != m_view->Client()) {
        client->setCursor(Qt::ArrowCursor);
        return true;
    }
    const QPoint p = client->mapFromGlobal(QCursor::pos());
    // This is the hit test a press uses, so the cursor tells which drag would begin; only a box
    // under 6 pixels is started anew instead.
    switch (orv::HitTestBox(ClientBoxOf(*m_view), p.x(), p.y())) {
        case 3:
        case 5:
            client->setCursor(Qt::SizeFDiagCursor);
            break;
        case 4:
        case 6:
            client->setCursor(Qt::SizeBDiagCursor);
            break;
        case 7:
        case 9:
            client->setCursor(Qt::SizeHorCursor);
            break;
        case 8:
        case 10:
            client->setCursor(Qt::SizeVerCursor);
            break;
        case orv::kDragMove:
            client->setCursor(Qt::CrossCursor);
            break;
        default:
            client->setCursor(Qt::ArrowCursor);
            break;
    }
    return true;
}

// Cuts the clipped box out of the layer and adds it to the document as a layer of its own. Each
// failed check shows its message and returns with the dialog still open, so the user can put the
// box right and press OK again.
void CFetchRepeatDlg::OnCut() {
    CTumbexDoc* doc = m_view ? m_view->GetLayerDoc() : nullptr;
    if (!m_view || doc == nullptr || m_pImage == nullptr) {
        ShowMessageBox(LoadString(orv::kStrChoosePicture));
        return;
    }
    if (!m_bBoxDefined) {
        ShowMessageBox(LoadString(orv::kStrChooseBox));
        return;
    }
    const orv::RepeatBox c = orv::ClipBoxToImage(m_box, m_pImage->m_nWidth, m_pImage->m_nHeight);
    if (c.width <= 0 || c.height <= 0) {
        ShowMessageBox(LoadString(orv::kStrBadSize));
        return;
    }
    CTumbexView* view = m_view.data();
    RunReported([&] {
        std::unique_ptr<CTiledImage> tile = orv::CutRepeatTile(*m_pImage, c);
        doc->Model().AddLayer(std::move(tile), true);
        // The view is set to show just one layer, the one that is active once the tile has been
        // added. The index therefore has to be read after AddLayer.
        view->m_visibleLayers = {doc->GetActiveLayerIndex()};
        view->UpdateScrollBars();
        view->Invalidate(true);
    });
    hide();
    ReleaseLater();
}

// ---- CFetchRepeatWnd
// ------------------------------------------------------------------------------

CFetchRepeatWnd::CFetchRepeatWnd(QWidget* mainWindow) : CViewToolWnd(kCommandId) {
    // The main window is the dialog's Qt parent and deletes it if it goes first, so the handlers
    // below test m_dialog before use.
    m_dialog = new CFetchRepeatDlg(mainWindow);
    // With a parent the dialog floats above the main window as a tool window. Changing a window
    // flag hides the widget, so this comes before show.
    m_dialog->setWindowFlag(Qt::Tool, mainWindow != nullptr);
    m_dialog->show();
}

CFetchRepeatWnd::~CFetchRepeatWnd() {
    if (m_dialog) {
        // The dialog may be inside one of its own handlers.
        m_dialog->hide();
        m_dialog->deleteLater();
    }
}

void CFetchRepeatWnd::OnViewDraw(int phase, CTumbexView& view, QPainter* painter) {
    if (m_dialog && phase != 2) {
        m_dialog->DrawPreview(phase, view, painter);
    }
}

void CFetchRepeatWnd::OnViewClosed(CTumbexView& view) {
    if (m_dialog) {
        m_dialog->OnViewClosed(view);
    }
}

void CFetchRepeatWnd::OnLayerRemoved(const CTiledImage& layer) {
    if (m_dialog) {
        m_dialog->OnLayerRemoved(layer);
    }
}

void CFetchRepeatWnd::OnToolLButtonDown(int flags, int x, int y) {
    // The dialog takes the view by reference, so an event without a view is dropped here. The
    // other mouse handlers do the same.
    if (m_dialog && m_pView != nullptr) {
        m_dialog->OnViewLButtonDown(*m_pView, flags, x, y);
    }
}

void CFetchRepeatWnd::OnToolRButtonDown(int flags, int x, int y) {
    if (m_dialog && m_pView != nullptr) {
        m_dialog->OnViewRButtonDown(*m_pView, flags, x, y);
    }
}

void CFetchRepeatWnd::OnToolLButtonUp(int flags, int x, int y) {
    if (m_dialog && m_pView != nullptr) {
        m_dialog->OnViewLButtonUp(*m_pView, flags, x, y);
    }
}

void CFetchRepeatWnd::OnToolMouseMove(int flags, int x, int y) {
    if (m_dialog && m_pView != nullptr) {
        m_dialog->OnViewMouseMove(*m_pView, flags, x, y);
    }
}

bool CFetchRepeatWnd::OnToolSetCursor(QWidget* client) {
    // Without a dialog the base class chooses the cursor.
    return m_dialog ? m_dialog->OnViewSetCursor(client) : CViewToolWnd::OnToolSetCursor(client);
}

void RegisterFetchRepeatCommand(CCommandRegistry& registry, std::function<QWidget*()> mainWindow) {
    registry.SetHandler(
        CFetchRepeatWnd::kCommandId, CmdLevel::MainFrame,
        [mainWindow] {
            CImageToolkit& toolkit = ImageToolkit();
            // The old tool goes first, so that a picker already open has closed its dialog before
            // the new one shows its own.
            toolkit.ReleaseTools();
            // The parent is asked for when the command runs, not at registration. An empty
            // function gives a dialog without a parent.
            toolkit.SetTool(std::make_unique<CFetchRepeatWnd>(mainWindow ? mainWindow() : nullptr));
        },
        [](CCmdUI& ui) {
            // The command needs an active layer view with a picture in it, the same two things the
            // dialog's constructor looks up.
            const auto* view = dynamic_cast<CTumbexView*>(g_appState.g_pActiveView);
            ui.Enable(view != nullptr && view->ActiveImage() != nullptr);
        });
}
