/*
 * Builds the cut-piece dialog in code and passes data between its controls and a CCutPieceModel,
 * which does the work. Most handlers follow one path: TakeData copies the controls into the model,
 * a model method runs, and AfterModel writes values back if the model asked for it and redraws the
 * picture. Controls are found by number through m_controls, so an id used anywhere must have been
 * registered in Build. The grid and piece modes share one panel, and switching only shows and
 * hides their controls. An event filter adds stepping by keys and wheel, and a timer polls the
 * model while the dialog is open.
 */
#include "cutpiece/ui/CutPieceDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "core/tiles/TiledImage.h"
#include "cutpiece/CutPieceStrings.h"
#include "cutpiece/ui/CutPieceView.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "widgets/FileDialog.h"

using namespace orv::cutpiece;

namespace {

// The picture frame: a 4 : 3 window onto the 4000 x 3000 camera picture.
constexpr int kFrameWidth = 760;
// Both sides scale the picture by the same factor, 4000 / 760 = 3000 / 570, so the two constants
// must change together.
constexpr int kFrameHeight = 570;

// Ids shown in one mode and hidden in the other. A control in neither list, such as the shoot
// button 1141, is left alone by the switch. Every id here must be registered, because the switch
// uses the pointer without a test.
constexpr int kGridModeControls[] = {115, 1102, 116, 1137, 1143, 1120};
constexpr int kPieceModeControls[] = {1,    117,  1103, 119,  1104, 1028, 1125, 1145, 1144, 1724,
                                      1146, 1147, 1725, 1128, 1129, 122,  123,  124,  1117, 1126};

// Shows the wait cursor for the length of a scope, so early returns restore it too. Qt stacks
// override cursors, and a copy would take one off twice, hence no copying.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

}  // namespace

// The model must exist before Build, which hands it to the view. The timer only gets its interval
// here; OnInitDialog starts it when the model wants one. The filter goes on the whole application
// so that Shift, Ctrl and Alt are noticed whichever widget has the focus.
CCutPieceDlg::CCutPieceDlg(orv::Context& context, ICutPieceOwner& owner, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_model(std::make_unique<CCutPieceModel>(context, owner)) {
    setWindowTitle(Q(m_context.LoadString(IDS_CP_CAPTION)));
    Build();
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, &CCutPieceDlg::OnTimer);
    m_choosePicture = [this] { return ChoosePictureFile(); };
    qApp->installEventFilter(this);
}

// The filter comes off first, since it uses m_model and m_controls, which are destroyed right
// after this body.
CCutPieceDlg::~CCutPieceDlg() {
    qApp->removeEventFilter(this);
    m_timer.stop();
}

// The object name carries the number, for example "id1103", and StepEdit reads it back from there,
// so the two letters in front must stay two.
void CCutPieceDlg::Register(int id, QWidget* widget) {
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    m_controls[id] = widget;
}

// Gives null for an id that was never registered; eventFilter can compare against that, but other
// callers use the result directly.
QWidget* CCutPieceDlg::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Only makes the button checkable; that one button excludes the others comes from the QButtonGroup
// it joins in Build. Auto-default is off so that Enter in a field does not press it.
QPushButton* CCutPieceDlg::PushRadio(int id, int text) {
    auto* button = new QPushButton(Q(m_context.LoadString(text)), this);
    button->setCheckable(true);
    button->setAutoDefault(false);
    Register(id, button);
    return button;
}

// Runs once, from the constructor, in three stages: create and register the controls, lay them
// out, connect the signals. The layout stage looks controls up by id, so registration has to come
// first.
void CCutPieceDlg::Build() {
    auto tr = [this](int id) { return Q(m_context.LoadString(id)); };
    auto button = [&](int id, int text) {
        auto* b = new QPushButton(tr(text), this);
        b->setAutoDefault(false);
        Register(id, b);
        return b;
    };
    auto check = [&](int id, int text) {
        auto* c = new QCheckBox(tr(text), this);
        Register(id, c);
        return c;
    };
    auto label = [&](int id, int text) {
        auto* l = new QLabel(tr(text), this);
        Register(id, l);
        return l;
    };
    auto edit = [&](int id, int width) {
        auto* e = new QLineEdit(this);
        e->setFixedWidth(width);
        Register(id, e);
        return e;
    };

    m_view = new CCutPieceView(*m_model, this);
    m_view->setFixedSize(kFrameWidth, kFrameHeight);
    Register(1403, m_view);
    // Input in the picture ends in the same refresh as a button click.
    m_view->m_afterInput = [this] { AfterModel(); };

    auto* gridMode = PushRadio(1118, IDS_CP_GRID_MODE);
    auto* pieceMode = PushRadio(1119, IDS_CP_PIECE_MODE);
    auto* modes = new QButtonGroup(this);
    modes->addButton(gridMode);
    modes->addButton(pieceMode);
    auto* shoot = button(1141, IDS_CP_SHOOT);
    // The clicked signal does not say which keys were held, so the filter notes them when the
    // mouse button is released.
    shoot->installEventFilter(this);
    auto* moveTool = PushRadio(1148, IDS_CP_MOVE_IMAGE);
    auto* markTool = PushRadio(1120, IDS_CP_SET_MARKS);
    auto* wandTool = PushRadio(1028, IDS_CP_WAND);
    // One group spans both modes: the marks tool shows only in grid mode and the wand only in
    // piece mode, yet checking either clears the other.
    auto* tools = new QButtonGroup(this);
    for (QPushButton* b : {moveTool, markTool, wandTool}) {
        tools->addButton(b);
        connect(b, &QPushButton::clicked, this, [this] {
            TakeData();
            AfterModel();
        });
    }
    auto* showGrid = check(1124, IDS_CP_SHOW_GRID);

    // The grid mode's strip.
    label(115, IDS_CP_GRID_SIZE);
    edit(1102, 60);
    label(116, IDS_CP_MM);
    button(1137, IDS_CP_STD_GRID)->setEnabled(false);
    auto* remember = button(1143, IDS_CP_REMEMBER_GRID);

    // The piece mode's strip, in the same place.
    auto* send = button(1, IDS_CP_SEND);
    label(117, IDS_CP_THRESHOLD);
    auto* threshold = edit(1103, 60);
    // Limits the characters and the length, not the value, and lets the field be empty while the
    // user types.
    threshold->setValidator(
        new QRegularExpressionValidator(QRegularExpression("\\d{0,3}"), threshold));
    label(119, IDS_CP_EXPAND);
    auto* expand = edit(1104, 60);
    expand->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,3}"), expand));
    auto* preview = check(1125, IDS_CP_PREVIEW_CONTOUR);
    auto* autoRecognise = check(1145, IDS_CP_AUTO_RECOGNISE);
    auto* resetWand = button(1144, IDS_CP_RESET_WAND);
    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Register(1117, line);
    auto* showRip = button(1126, IDS_CP_SHOW_RIP);
    showRip->setCheckable(true);
    label(122, IDS_CP_RIP_OFFSET_X);
    auto* offsetX = edit(1128, 70);
    label(123, IDS_CP_RIP_OFFSET_Y);
    auto* offsetY = edit(1129, 70);
    label(124, IDS_CP_MM);
    auto* dpiLabel = label(120, IDS_CP_PRINT_DPI);
    dpiLabel->hide();
    auto* dpi = edit(1127, 90);
    dpi->setReadOnly(true);
    auto* pause = button(1147, IDS_CP_PAUSE);
    pause->setCheckable(true);
    auto* cancelJob = button(1146, IDS_CP_CANCEL_JOB);
    auto* start = button(1725, IDS_CP_START);
    auto* deleteJob = button(1724, IDS_CP_DELETE_JOB);
    // Never shown; it keeps id 2 available as a button that rejects the dialog.
    auto* cancel = new QPushButton(this);
    cancel->hide();
    Register(2, cancel);

    // These four fields step with the Up and Down keys and the wheel.
    for (QLineEdit* e : {threshold, expand, offsetX, offsetY}) {
        e->installEventFilter(this);
    }

    auto* panel = new QVBoxLayout;
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(gridMode);
    modeRow->addWidget(pieceMode);
    panel->addLayout(modeRow);
    panel->addWidget(shoot);
    auto* toolRow = new QHBoxLayout;
    toolRow->addWidget(moveTool);
    toolRow->addWidget(markTool);
    toolRow->addWidget(wandTool);
    panel->addLayout(toolRow);
    panel->addWidget(showGrid);
    auto* form = new QGridLayout;
    int row = 0;
    // Adds a label, its field and, unless unitId is 0, a unit behind them. Row 0 belongs to the
    // grid mode and rows 1 and 2 to the piece mode.
    auto addRow = [&](int labelId, int editId, int unitId) {
        form->addWidget(Control(labelId), row, 0);
        form->addWidget(Control(editId), row, 1);
        if (unitId != 0) {
            form->addWidget(Control(unitId), row, 2);
        }
        ++row;
    };
    addRow(115, 1102, 116);
    addRow(117, 1103, 0);
    addRow(119, 1104, 0);
    panel->addLayout(form);
    panel->addWidget(Control(1137));
    panel->addWidget(remember);
    panel->addWidget(send);
    panel->addWidget(preview);
    panel->addWidget(autoRecognise);
    panel->addWidget(resetWand);
    panel->addWidget(line);
    panel->addWidget(showRip);
    auto* offsets = new QGridLayout;
    offsets->addWidget(Control(122), 0, 0);
    offsets->addWidget(offsetX, 0, 1);
    offsets->addWidget(Control(124), 0, 2);
    offsets->addWidget(Control(123), 1, 0);
    offsets->addWidget(offsetY, 1, 1);
    offsets->addWidget(dpiLabel, 2, 0);
    offsets->addWidget(dpi, 2, 1);
    panel->addLayout(offsets);
    panel->addWidget(pause);
    auto* jobRow = new QHBoxLayout;
    jobRow->addWidget(cancelJob);
    jobRow->addWidget(start);
    jobRow->addWidget(deleteJob);
    panel->addLayout(jobRow);
    panel->addStretch(1);

    auto* top = new QHBoxLayout(this);
    top->addWidget(m_view);
    top->addLayout(panel);
    // Ties the dialog to its size hint, so it resizes by itself when a mode switch shows or hides
    // controls.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // clicked is used rather than toggled because setChecked does not emit it, so PutData can set
    // the buttons without starting a mode switch.
    connect(gridMode, &QPushButton::clicked, this, &CCutPieceDlg::OnProcessingMode);
    connect(pieceMode, &QPushButton::clicked, this, &CCutPieceDlg::OnProcessingMode);
    connect(shoot, &QPushButton::clicked, this, [this] {
        // Joins the keys noted at the release with those down now, then clears the note so that a
        // Shift from this shot does not carry over to the next. With Shift a picture file is
        // loaded instead of taking a shot.
        const Qt::KeyboardModifiers modifiers =
            m_shootModifiers | QApplication::keyboardModifiers();
        m_shootModifiers = Qt::NoModifier;
        OnCapture((modifiers & Qt::ShiftModifier) != 0);
    });
    connect(remember, &QPushButton::clicked, this, [this] {
        m_model->SaveStdGrid();
        AfterModel();
    });
    for (QCheckBox* c : {showGrid, preview}) {
        connect(c, &QCheckBox::clicked, this, [this] {
            TakeData();
            // Raised after TakeData, so the new version number goes with the new settings.
            m_model->m_nFrameVersion++;
            AfterModel();
        });
    }
    // textChanged also fires for setText. Without the m_bSettingUp test, PutData writing this
    // field would run TakeData while the expansion field still held its old text, and that old
    // value would overwrite the model's new one.
    connect(threshold, &QLineEdit::textChanged, this, [this] {
        if (m_model->m_bInitialised && !m_bSettingUp) {
            TakeData();
            m_model->m_nFrameVersion++;
            AfterModel();
        }
    });
    // The expansion is only stored; unlike the threshold it does not raise the frame version or
    // redraw.
    connect(expand, &QLineEdit::textChanged, this, [this] {
        if (!m_bSettingUp) {
            TakeData();
        }
    });
    connect(autoRecognise, &QCheckBox::clicked, this, &CCutPieceDlg::OnAutoRecognise);
    connect(resetWand, &QPushButton::clicked, this, &CCutPieceDlg::OnResetWand);
    connect(showRip, &QPushButton::clicked, this, &CCutPieceDlg::OnShowRipImage);
    connect(send, &QPushButton::clicked, this, &CCutPieceDlg::OnOK);
    connect(pause, &QPushButton::clicked, this, &CCutPieceDlg::OnPause);
    connect(cancelJob, &QPushButton::clicked, this, [this] { m_model->SendCommand(kCancelJob); });
    connect(start, &QPushButton::clicked, this, [this] { m_model->SendCommand(kStartQueue); });
    connect(deleteJob, &QPushButton::clicked, this, [this] { m_model->SendCommand(kDeleteJob); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Call after the rip image and the resolutions are in the model, because the resolution field is
// filled only here. The controls first show the model's starting values; if the model's own
// initialisation changes them, AfterModel writes them again.
void CCutPieceDlg::OnInitDialog(const CutPieceCameraFactory& camera) {
    ControlAs<QLineEdit>(1127)->setText(Q(m_model->ResolutionText()));
    PutData();
    const bool timer = m_model->OnInitDialog(m_view->width(), m_view->height(), camera);
    OnProcessingModeShown();
    AfterModel();
    if (timer) {
        m_timer.start();
    }
}

void CCutPieceDlg::OnProcessingModeShown() {
    const bool grid = m_model->m_nProcessMode == 0;
    for (int id : kGridModeControls) {
        Control(id)->setVisible(grid);
    }
    for (int id : kPieceModeControls) {
        Control(id)->setVisible(!grid);
    }
    auto* showRip = ControlAs<QPushButton>(1126);
    // The new caption is worked out from the present one and the view mode. A checkable button
    // flips itself on a click, so its state is set again from the model to keep the two in step.
    showRip->setText(
        Q(CCutPieceModel::RipButtonCaption(S(showRip->text()), m_model->m_nRipViewMode)));
    showRip->setChecked(m_model->m_nRipViewMode != 0);
}

// Copies every control into the model and returns false only for a bad grid size. That test comes
// last, so the other values are stored even then. Callers that must not go on with a bad size have
// to look at the result, as OnOK does.
bool CCutPieceDlg::TakeData() {
    CCutPieceModel& m = *m_model;
    m.m_nProcessMode = ControlAs<QPushButton>(1118)->isChecked() ? 0 : 1;
    // The wand, 2, is also the answer when no tool is checked.
    m.m_nToolMode = ControlAs<QPushButton>(1148)->isChecked()   ? 0
                    : ControlAs<QPushButton>(1120)->isChecked() ? 1
                                                                : 2;
    m.m_bShowGrid = ControlAs<QCheckBox>(1124)->isChecked() ? 1 : 0;
    m.m_bPreviewContour = ControlAs<QCheckBox>(1125)->isChecked() ? 1 : 0;
    m.m_bAutoRecognise = ControlAs<QCheckBox>(1145)->isChecked() ? 1 : 0;
    m.m_nThreshold = orv::AtoiLeading(S(ControlAs<QLineEdit>(1103)->text()));
    m.m_nExpand = orv::AtoiLeading(S(ControlAs<QLineEdit>(1104)->text()));
    // Start from the model's values, so an offset stays as it was when the scan stores nothing.
    float x = m.m_fOffsetX;
    float y = m.m_fOffsetY;
    orv::ScanC(S(ControlAs<QLineEdit>(1128)->text()).c_str(), "%f", &x);
    orv::ScanC(S(ControlAs<QLineEdit>(1129)->text()).c_str(), "%f", &y);
    m.m_fOffsetX = x;
    m.m_fOffsetY = y;
    auto* gridSize = ControlAs<QLineEdit>(1102);
    const std::optional<double> size = orv::ParseDouble(S(gridSize->text()));
    // The limits themselves are allowed: 10 and 100 pass, 9.9 does not. On refusal the model keeps
    // its previous size, and the field is selected so that typing replaces the text.
    if (!size || *size < 10 || *size > 100) {
        m_context.ShowMessage(
            orv::FormatC(m_context.LoadString(IDS_CP_RANGE_REAL).c_str(), 10.0, 100.0),
            MB_OK | MB_ICONWARNING);
        gridSize->setFocus();
        gridSize->selectAll();
        return false;
    }
    m.m_dGridSize = *size;
    return true;
}

// The reverse of TakeData. m_bSettingUp stays set throughout, to keep the text fields' change
// handlers from reading half-written controls.
void CCutPieceDlg::PutData() {
    const CCutPieceModel& m = *m_model;
    m_bSettingUp = true;
    // In an exclusive group the checked button ignores setChecked(false); it is cleared when the
    // other button is checked. Both calls are therefore needed to cover either direction.
    ControlAs<QPushButton>(1118)->setChecked(m.m_nProcessMode == 0);
    ControlAs<QPushButton>(1119)->setChecked(m.m_nProcessMode == 1);
    ControlAs<QPushButton>(1148)->setChecked(m.m_nToolMode == 0);
    ControlAs<QPushButton>(1120)->setChecked(m.m_nToolMode == 1);
    ControlAs<QPushButton>(1028)->setChecked(m.m_nToolMode == 2);
    ControlAs<QCheckBox>(1124)->setChecked(m.m_bShowGrid != 0);
    ControlAs<QCheckBox>(1125)->setChecked(m.m_bPreviewContour != 0);
    ControlAs<QCheckBox>(1145)->setChecked(m.m_bAutoRecognise != 0);
    ControlAs<QLineEdit>(1102)->setText(Q(orv::FormatDouble(m.m_dGridSize)));
    ControlAs<QLineEdit>(1103)->setText(QString::number(m.m_nThreshold));
    ControlAs<QLineEdit>(1104)->setText(QString::number(m.m_nExpand));
    ControlAs<QLineEdit>(1128)->setText(Q(CCutPieceModel::OffsetText(m.m_fOffsetX)));
    ControlAs<QLineEdit>(1129)->setText(Q(CCutPieceModel::OffsetText(m.m_fOffsetY)));
    m_bSettingUp = false;
}

// Last step of the handlers that change the model. The request flag is cleared before the controls
// are written, so each request is served once.
void CCutPieceDlg::AfterModel() {
    if (m_model->m_bPutDataBack) {
        m_model->m_bPutDataBack = false;
        PutData();
    }
    m_view->update();
}

// TakeData brings the newly checked mode into the model before the model acts on it. Its result is
// ignored, so a bad grid size gives a message but does not block the switch.
void CCutPieceDlg::OnProcessingMode() {
    TakeData();
    m_model->OnProcessingMode();
    OnProcessingModeShown();
    AfterModel();
}

// Cancelling the file choice returns before the model is touched.
void CCutPieceDlg::OnCapture(bool shift) {
    WaitCursor wait;
    if (shift) {
        const std::optional<std::filesystem::path> file = m_choosePicture();
        if (!file) {
            return;
        }
        m_model->OnCapturePicture(*file);
    } else {
        m_model->OnCapture();
    }
    AfterModel();
}

// The model changes its view mode first, because the caption and the checked state are derived
// from it.
void CCutPieceDlg::OnShowRipImage() {
    m_model->OnShowRipImage();
    OnProcessingModeShown();
    AfterModel();
}

void CCutPieceDlg::OnAutoRecognise() {
    TakeData();
    m_model->OnAutoRecognise();
    AfterModel();
}

void CCutPieceDlg::OnResetWand() {
    m_model->OnResetWand();
    AfterModel();
}

// Stops on a bad grid size, which TakeData has already reported. The dialog is not closed here, so
// the user can go on to the next piece.
void CCutPieceDlg::OnOK() {
    WaitCursor wait;
    if (!TakeData()) {
        return;
    }
    m_model->OnOK();
    AfterModel();
}

// The button has already flipped when clicked arrives, so isChecked is the new state; the model
// answers with the caption to show.
void CCutPieceDlg::OnPause() {
    auto* pause = ControlAs<QPushButton>(1147);
    pause->setText(Q(m_model->OnPause(pause->isChecked())));
}

// Passes the offset texts directly instead of calling TakeData, whose range message would
// otherwise appear at every 300 ms tick while the grid size is bad. The model also learns whether
// the left button is down.
void CCutPieceDlg::OnTimer() {
    m_model->OnTimer(S(ControlAs<QLineEdit>(1128)->text()), S(ControlAs<QLineEdit>(1129)->text()),
                     (QApplication::mouseButtons() & Qt::LeftButton) != 0);
    m_view->update();
}

// Changes the field by one step up or down and returns true, so the filter swallows the event.
// Setting the text fires textChanged, which is how a stepped threshold or expansion reaches the
// model.
bool CCutPieceDlg::StepEdit(QLineEdit* edit, int delta, QPoint mouse) {
    const int id = edit->objectName().mid(2).toInt();
    const std::string text = S(edit->text());
    std::string stepped;
    switch (id) {
        case 1103:
            // Stepping stops at the ends: 255 + 1 stays 255 and 0 - 1 stays 0.
            stepped = std::to_string(std::clamp(orv::AtoiLeading(text) + delta, 0, 255));
            break;
        case 1104:
            stepped = CCutPieceModel::StepExpansion(text, delta);
            break;
        // Both offset fields come here; their step also depends on where the mouse is within the
        // field.
        default:
            stepped = CCutPieceModel::StepOffset(text, delta, mouse.x(), mouse.y(), edit->width(),
                                                 edit->height());
            break;
    }
    edit->setText(Q(stepped));
    return true;
}

// Sees the events of the whole application, so each branch tests the widget or the key first. Only
// a step in one of the four fields consumes an event; the rest go on to their widgets.
bool CCutPieceDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == Control(1141) && type == QEvent::MouseButtonRelease) {
        // The filter runs before the button handles the release, so the note is ready when clicked
        // is emitted.
        m_shootModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(watched);
        edit != nullptr && (type == QEvent::KeyPress || type == QEvent::Wheel) &&
        (edit == Control(1103) || edit == Control(1104) || edit == Control(1128) ||
         edit == Control(1129))) {
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                // A key event has no position, so the mouse position is brought into the field's
                // coordinates to match what the wheel supplies.
                return StepEdit(edit, key == Qt::Key_Up ? 1 : -1,
                                edit->mapFromGlobal(QCursor::pos()));
            }
        } else {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            const int dy = wheel->angleDelta().y();
            // Only the sign counts: a turn of 120 or 240 is one step. A purely sideways turn gives
            // 0 and is passed on.
            if (dy != 0) {
                return StepEdit(edit, dy > 0 ? 1 : -1, wheel->position().toPoint());
            }
        }
    }
    // Shift, Ctrl and Alt change the frame's cursor where the lasso can start.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && isVisible() &&
        (m_model->m_nToolMode == 0 || m_model->m_nToolMode == 2)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt) {
            const QPoint at = m_view->mapFromGlobal(QCursor::pos());
            if (m_view->rect().contains(at)) {
                // The event's own modifiers already include the key just pressed, or lack the one
                // just released.
                m_view->UpdateCursor(at, static_cast<QKeyEvent*>(event)->modifiers());
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Enter is dropped as well, so confirming a field neither closes the dialog nor sends the piece.
void CCutPieceDlg::keyPressEvent(QKeyEvent* event) {
    // Keys reach the dialog itself only to close it with Esc.
    if (event->key() == Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
    }
}

std::optional<std::filesystem::path> CCutPieceDlg::ChoosePictureFile() {
    const QStringList filters = Q(m_context.LoadString(IDS_CP_PICTURE_FILTER)).split(";;");
    // Preselects the fourth filter; value() gives an empty string when the list is shorter, where
    // an index would be out of range.
    QString selected = filters.value(3);
    const QString file =
        CFileDialog::GetOpenFileName(this, Q(m_context.LoadString(IDS_CP_LOAD_PICTURE)), QString(),
                                     filters.join(";;"), &selected);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(file.toStdString());
}

namespace orv::cutpiece {

// Shows the dialog and returns when it is closed. Without a usable preview it opens with no rip
// image.
void RunCutPieceDialog(CutPieceHandOver& handOver) {
    std::unique_ptr<PieceRaster> rip = RasterFromImage(handOver.ripPreview, -1);
    CCutPieceDlg dialog(orv::Context::Default(), handOver.owner);
    if (rip) {
        // Set before the move, after which the raster belongs to the model.
        rip->dpi = handOver.dpiHundredths;
        dialog.Model().SetRipImage(std::move(rip));
    }
    // Has to precede OnInitDialog, which starts the model and fills the resolution field.
    dialog.Model().m_dHorRes = handOver.horResolution;
    dialog.Model().m_dVerRes = handOver.verResolution;
    dialog.OnInitDialog(handOver.camera);
    dialog.exec();
}

}  // namespace orv::cutpiece
