/*
 * Builds a small tool window whose buttons align or space the multi-selection of the layout view
 * that is active at the moment of the click. The view is looked up anew for each action; the
 * stored pointer serves to tell whose selection signal is connected. Showing the window or
 * activating another MDI child goes through Attach, which moves that connection and then has
 * Refresh set the enabled states. A spacing click takes the edit's text through a number check and
 * a distribute rule, and an accepted distance goes to the profile, from which the constructor
 * fills the edits.
 */
#include "layout/ui/AlignDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPainter>
#include <QToolButton>

#include "layout/LayoutCommandState.h"
#include "layout/LayoutDialogRules.h"
#include "layout/LayoutModel.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/MainFrameHost.h"

namespace r = LayoutDialogRules;
namespace lc = LayoutCommandState;

namespace {

constexpr int kStrPositiveNumber = 61471;
constexpr int kStrAlignCaption = 64328;

enum class Picture { Left, Right, Top, Bottom, HSpace, VSpace };

// The button's picture: blocks drawn against the edge or gap they act on;
// grey when disabled.
QPixmap DrawPicture(Picture kind, bool enabled) {
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor ink = enabled ? QColor(0, 0, 128) : QColor(160, 160, 160);
    const QColor fill = enabled ? QColor(90, 140, 220) : QColor(210, 210, 210);
    p.setPen(ink);
    p.setBrush(fill);
    // In the four edge pictures both blocks stop 2 pixels short of the line, so they read as
    // aligned to it. For Right the line is at x 24 and the blocks end at 6 + 16 and 12 + 10, both
    // 22.
    switch (kind) {
        case Picture::Left:
            p.drawLine(3, 2, 3, 25);
            p.drawRect(5, 5, 16, 6);
            p.drawRect(5, 15, 10, 6);
            break;
        case Picture::Right:
            p.drawLine(24, 2, 24, 25);
            p.drawRect(6, 5, 16, 6);
            p.drawRect(12, 15, 10, 6);
            break;
        case Picture::Top:
            p.drawLine(2, 3, 25, 3);
            p.drawRect(5, 5, 6, 16);
            p.drawRect(15, 5, 6, 10);
            break;
        case Picture::Bottom:
            p.drawLine(2, 24, 25, 24);
            p.drawRect(5, 6, 6, 16);
            p.drawRect(15, 12, 6, 10);
            break;
        case Picture::HSpace:
            p.drawRect(2, 8, 6, 11);
            p.drawRect(19, 8, 6, 11);
            p.drawLine(10, 13, 17, 13);
            p.drawLine(10, 13, 12, 11);
            p.drawLine(17, 13, 15, 11);
            break;
        case Picture::VSpace:
            p.drawRect(8, 2, 11, 6);
            p.drawRect(8, 19, 11, 6);
            p.drawLine(13, 10, 13, 17);
            p.drawLine(13, 10, 11, 12);
            p.drawLine(13, 17, 11, 15);
            break;
    }
    return pixmap;
}

// Gives the button both of its pictures at once, so Refresh needs no more than setEnabled and Qt
// picks the blue or the grey one by itself.
QToolButton* PictureButton(QWidget* parent, const char* id, const char* tip, Picture kind) {
    auto* b = new QToolButton(parent);
    b->setObjectName(id);
    b->setToolTip(QString::fromLatin1(tip));
    QIcon icon;
    icon.addPixmap(DrawPicture(kind, true), QIcon::Normal);
    icon.addPixmap(DrawPicture(kind, false), QIcon::Disabled);
    b->setIcon(icon);
    b->setIconSize(QSize(28, 28));
    b->setAutoRaise(false);
    return b;
}

QLineEdit* DistanceEdit(QWidget* parent, const char* id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(id);
    e->setFixedWidth(70);
    return e;
}

}  // namespace

CAlignDlg::CAlignDlg(IMainFrameHost& frame) : QDialog(&frame.Window(), Qt::Tool), m_frame(frame) {
    setWindowTitle(QString::fromStdString(LoadString(kStrAlignCaption)));
    // Keeps the keyboard focus in the layout window when the tool window appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_left = PictureButton(this, "20093", "left", Picture::Left);
    m_right = PictureButton(this, "20094", "right", Picture::Right);
    m_top = PictureButton(this, "20095", "top", Picture::Top);
    m_bottom = PictureButton(this, "20096", "bottom", Picture::Bottom);
    m_hDis = PictureButton(this, "1141", "HDis", Picture::HSpace);
    m_vDis = PictureButton(this, "1608", "VDis", Picture::VSpace);
    m_horizontal = DistanceEdit(this, "1609");
    m_vertical = DistanceEdit(this, "1610");
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_left, 0, 0);
    grid->addWidget(m_right, 0, 1);
    grid->addWidget(m_top, 0, 2);
    grid->addWidget(m_bottom, 0, 3);
    grid->addWidget(m_hDis, 1, 0);
    // The edit spans two of the four columns, so button, edit and unit label together fill the
    // width of the four edge buttons above.
    grid->addWidget(m_horizontal, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("MM"), this), 1, 3);
    grid->addWidget(m_vDis, 2, 0);
    grid->addWidget(m_vertical, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("MM"), this), 2, 3);

    // Without a profile the edits start from the default distances of the struct.
    r::AlignDistances d;
    if (const std::shared_ptr<CProfile> profile = AppProfilePtr()) {
        d = r::ReadAlignDistances(*profile);
    }
    m_horizontal->setText(DialogNumber(d.horizontalMm));
    m_vertical->setText(DialogNumber(d.verticalMm));

    connect(m_left, &QToolButton::clicked, this, [this] { OnAlign(lc::ID_ALIGN_LEFT); });
    connect(m_right, &QToolButton::clicked, this, [this] { OnAlign(lc::ID_ALIGN_RIGHT); });
    connect(m_top, &QToolButton::clicked, this, [this] { OnAlign(lc::ID_ALIGN_TOP); });
    connect(m_bottom, &QToolButton::clicked, this, [this] { OnAlign(lc::ID_ALIGN_BOTTOM); });
    connect(m_hDis, &QToolButton::clicked, this, &CAlignDlg::OnHorizontalSpacing);
    connect(m_vDis, &QToolButton::clicked, this, &CAlignDlg::OnVerticalSpacing);
    // The signal's own argument is ignored: it can be null when no child window is left, and
    // Attach asks the frame for its active view in either case.
    connect(frame.MdiArea(), &QMdiArea::subWindowActivated, this, [this] { Attach(); });
    Refresh();
}

// The frame's window is the Qt parent and deletes the dialog, so the returned pointer must not be
// used after the frame is gone.
CAlignDlg* CAlignDlg::Create(IMainFrameHost& frame) {
    auto* dlg = new CAlignDlg(frame);
    dlg->hide();
    return dlg;
}

void CAlignDlg::Toggle() {
    if (isVisible()) {
        hide();
    } else {
        show();
    }
}

// Null when no view is active and also when the active view is of another kind, so callers have to
// test the result.
CPrintInterfaceView* CAlignDlg::ActiveLayoutView() const {
    return dynamic_cast<CPrintInterfaceView*>(m_frame.ActiveView());
}

void CAlignDlg::Attach() {
    CPrintInterfaceView* view = ActiveLayoutView();
    // m_view turns null by itself when its view is destroyed, so a new view that happens to get
    // the same address is still seen as new and connected.
    if (view != m_view) {
        // Without this the previous layout would go on triggering Refresh. Disconnecting an empty
        // or already dead connection does nothing.
        disconnect(m_selection);
        m_view = view;
        if (view != nullptr) {
            m_selection =
                connect(view, &CPrintInterfaceView::SelectionChanged, this, &CAlignDlg::Refresh);
        }
    }
    Refresh();
}

// Attaching comes first so that the buttons already have their right state when the window is
// painted.
void CAlignDlg::showEvent(QShowEvent* event) {
    Attach();
    QDialog::showEvent(event);
}

void CAlignDlg::Refresh() {
    CPrintInterfaceView* view = ActiveLayoutView();
    // A null model is passed on when no layout is active, so the rule decides that case too.
    const r::AlignOffer offer = r::AlignDialogOffer(view != nullptr ? &view->Model() : nullptr);
    for (QToolButton* b : {m_left, m_right, m_top, m_bottom, m_hDis, m_vDis}) {
        b->setEnabled(offer.active);
    }
    m_vertical->setEnabled(offer.active);
    // The horizontal edit needs a second condition of the offer, while the HDis button follows the
    // active flag alone.
    m_horizontal->setEnabled(offer.active && offer.horizontal);
}

void CAlignDlg::OnAlign(unsigned commandId) {
    CPrintInterfaceView* view = ActiveLayoutView();
    // Tested here as well as in Refresh, since the method is public and can be called without a
    // button.
    if (view == nullptr || view->Model().m_multiSel.empty()) {
        return;
    }
    using Edge = CLayoutModel::AlignEdge;
    // Any id other than left, right or top ends as Bottom, so callers must pass one of the four
    // align ids.
    const Edge edge = commandId == lc::ID_ALIGN_LEFT    ? Edge::Left
                      : commandId == lc::ID_ALIGN_RIGHT ? Edge::Right
                      : commandId == lc::ID_ALIGN_TOP   ? Edge::Top
                                                        : Edge::Bottom;
    view->Model().Placement().OnAlign(edge);
    view->Invalidate();
    Refresh();
}

void CAlignDlg::OnHorizontalSpacing() {
    OnSpacing(true);
}

void CAlignDlg::OnVerticalSpacing() {
    OnSpacing(false);
}

// Shared by both spacing buttons; the flag picks the edit, the distribute rule and the profile
// entry, which must stay in step.
void CAlignDlg::OnSpacing(bool horizontal) {
    CPrintInterfaceView* view = ActiveLayoutView();
    if (view == nullptr || view->Model().m_multiSel.empty()) {
        return;
    }
    QLineEdit* edit = horizontal ? m_horizontal : m_vertical;
    double mm = 0;
    // An unreadable number ends here, before the layout or the profile is touched.
    if (!ReadNumberField(edit, mm)) {
        return;
    }
    const std::optional<double> stored = horizontal ? r::DistributeHorizontallyMm(view->Model(), mm)
                                                    : r::DistributeVerticallyMm(view->Model(), mm);
    // An empty result is the rule's refusal of the distance. The text is selected so that the next
    // typing replaces it.
    if (!stored) {
        ShowMessageBox(LoadString(kStrPositiveNumber), MB_OK | MB_ICONWARNING);
        edit->setFocus();
        edit->selectAll();
        return;
    }
    // HDis shows the spacing it used; VDis keeps the typed text.
    if (horizontal) {
        edit->setText(DialogNumber(*stored));
    }
    // Reached only after a successful distribution. What is saved is the value the rule returned,
    // which for VDis can differ from the text left in the edit.
    if (const std::shared_ptr<CProfile> profile = AppProfilePtr()) {
        r::WriteAlignDistance(*profile, horizontal, *stored);
    }
    view->Invalidate();
}
