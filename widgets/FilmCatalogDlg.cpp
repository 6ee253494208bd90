/*
 * Lets the operator name two source films and a destination, an offset or centring for each axis
 * and one of two operators, then runs the job on them. One settings record stands behind the
 * widgets: DoModal loads it from the profile and shows it, ReadFields takes the widgets back into
 * it, and OK saves it before the run. Paths are put in their final form when a field loses the
 * focus, after a browse and again on OK. Open the dialog through DoModal, since a plain exec()
 * would not load the stored settings.
 */
#include "widgets/FilmCatalogDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandRegistry.h"
#include "widgets/MyFileDialog.h"

namespace {

constexpr unsigned ID_FILM_CATALOGUE = 32951;
constexpr int IDS_CAPTION = 62111;
constexpr int IDS_SOURCE1 = 62112;
constexpr int IDS_SOURCE2 = 62113;
constexpr int IDS_DEST = 62114;
constexpr int IDS_BROWSE = 62115;
constexpr int IDS_OFFSET = 62116;
constexpr int IDS_X_CENTER = 62117;
constexpr int IDS_Y_CENTER = 62118;
constexpr int IDS_TOP_LEFT = 62119;
constexpr int IDS_X = 62120;
constexpr int IDS_OPERATOR = 62122;
constexpr int IDS_OR = 62123;
constexpr int IDS_AND_NOT = 62124;
constexpr int IDS_SELECT_SOURCE1 = 62125;
constexpr int IDS_SELECT_SOURCE2 = 62126;
constexpr int IDS_SELECT_DEST = 62127;
constexpr int IDS_TIFF_FILTER = 62128;
constexpr int IDS_OK_BUTTON = 62129;

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

}  // namespace

CFilmCatalogDlg::CFilmCatalogDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(IDS_CAPTION));
    auto* files = new QGridLayout;
    // Addresses of the members, so that one loop can make the three rows. The row number is also
    // OnBrowse's argument: 0 and 1 are the sources, 2 the destination.
    QLineEdit** fields[3] = {&m_source1, &m_source2, &m_dest};
    const int labels[3] = {IDS_SOURCE1, IDS_SOURCE2, IDS_DEST};
    for (int i = 0; i < 3; ++i) {
        *fields[i] = new QLineEdit(this);
        (*fields[i])->setMinimumWidth(320);
        (*fields[i])->installEventFilter(this);
        m_browse[i] = new QPushButton(Tr(IDS_BROWSE), this);
        // A push button in a dialog is auto-default unless told otherwise and takes Enter as a
        // click while it has the focus. With this off, the key goes on to keyPressEvent, which
        // moves the focus.
        m_browse[i]->setAutoDefault(false);
        files->addWidget(new QLabel(Tr(labels[i]), this), i, 0);
        files->addWidget(*fields[i], i, 1);
        files->addWidget(m_browse[i], i, 2);
        connect(m_browse[i], &QPushButton::clicked, this, [this, i] { OnBrowse(i); });
    }

    auto* offset = new QGroupBox(Tr(IDS_OFFSET), this);
    m_centerX = new QCheckBox(Tr(IDS_X_CENTER), offset);
    m_centerY = new QCheckBox(Tr(IDS_Y_CENTER), offset);
    m_offsetLabel = new QLabel(Tr(IDS_TOP_LEFT), offset);
    m_offsetX = new QLineEdit(offset);
    m_offsetY = new QLineEdit(offset);
    for (QLineEdit* e : {m_offsetX, m_offsetY}) {
        // The validator lets an empty text or a lone minus sign stand while typing, so ReadFields
        // can meet a text that is not a number.
        e->setValidator(new QIntValidator(e));
        e->setMaximumWidth(80);
    }
    auto* offsetLayout = new QGridLayout(offset);
    offsetLayout->addWidget(m_centerX, 0, 0);
    offsetLayout->addWidget(m_centerY, 0, 1);
    offsetLayout->addWidget(m_offsetLabel, 1, 0);
    auto* xy = new QHBoxLayout;
    xy->addWidget(m_offsetX);
    xy->addWidget(new QLabel(Tr(IDS_X), offset));
    xy->addWidget(m_offsetY);
    offsetLayout->addLayout(xy, 1, 1);
    // clicked, not toggled: setChecked in ShowFields would emit toggled, and OnCenterChanged would
    // then read the offset boxes before they are filled. A stored offset of 25 would be lost that
    // way.
    connect(m_centerX, &QCheckBox::clicked, this, [this] { OnCenterChanged(); });
    connect(m_centerY, &QCheckBox::clicked, this, [this] { OnCenterChanged(); });

    auto* op = new QGroupBox(Tr(IDS_OPERATOR), this);
    m_or = new QRadioButton(Tr(IDS_OR), op);
    m_andNot = new QRadioButton(Tr(IDS_AND_NOT), op);
    auto* opLayout = new QHBoxLayout(op);
    opLayout->addWidget(m_or);
    opLayout->addWidget(m_andNot);

    m_ok = new QPushButton(Tr(IDS_OK_BUTTON), this);
    m_ok->setAutoDefault(false);
    auto* cancel = new QPushButton(Tr(IDS_CANCEL), this);
    cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    auto* groups = new QHBoxLayout;
    groups->addWidget(offset);
    groups->addWidget(op);
    layout->addLayout(groups);
    layout->addLayout(buttons);
}

// The fields lose the focus while the base class destroys them.
CFilmCatalogDlg::~CFilmCatalogDlg() {
    for (QLineEdit* e : {m_source1, m_source2, m_dest}) {
        e->removeEventFilter(this);
    }
}

int CFilmCatalogDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CFilmCatalogDlg::OnInitDialog() {
    m_settings = orv::FilmCatalogSettings::Load(*AppProfile());
    ShowFields();
    UpdateOffsetControls();
}

// An operator value other than 1 selects the first button, so a stored 7 shows as "or" and
// ReadFields turns it into 0.
void CFilmCatalogDlg::ShowFields() {
    m_source1->setText(QString::fromStdString(m_settings.source1));
    m_source2->setText(QString::fromStdString(m_settings.source2));
    m_dest->setText(QString::fromStdString(m_settings.destFile));
    m_centerX->setChecked(m_settings.centerX != 0);
    m_centerY->setChecked(m_settings.centerY != 0);
    m_offsetX->setText(QString::number(m_settings.offsetX));
    m_offsetY->setText(QString::number(m_settings.offsetY));
    m_or->setChecked(m_settings.op != 1);
    m_andNot->setChecked(m_settings.op == 1);
}

// The offsets are read even from disabled boxes, so centring an axis does not discard the number
// typed for it.
void CFilmCatalogDlg::ReadFields() {
    m_settings.source1 = m_source1->text().toStdString();
    m_settings.source2 = m_source2->text().toStdString();
    m_settings.destFile = m_dest->text().toStdString();
    m_settings.centerX = m_centerX->isChecked() ? 1 : 0;
    m_settings.centerY = m_centerY->isChecked() ? 1 : 0;
    m_settings.offsetX = orv::AtoiLeading(m_offsetX->text().toStdString());
    m_settings.offsetY = orv::AtoiLeading(m_offsetY->text().toStdString());
    m_settings.op = m_andNot->isChecked() ? 1 : 0;
}

// Goes by m_settings, not by the check boxes, so the record must be current first. With centerX 1
// and centerY 0 the X box is off, while the Y box and the label stay on; the label goes off when
// both axes are centred.
void CFilmCatalogDlg::UpdateOffsetControls() {
    m_offsetLabel->setEnabled(!(m_settings.centerX != 0 && m_settings.centerY != 0));
    m_offsetX->setEnabled(m_settings.centerX == 0);
    m_offsetY->setEnabled(m_settings.centerY == 0);
}

void CFilmCatalogDlg::OnCenterChanged() {
    ReadFields();
    UpdateOffsetControls();
}

// An empty field stays empty. The same text can pass through here twice, on loss of focus and on
// OK, so FilmTiffPath has to leave its own result unchanged.
void CFilmCatalogDlg::OnPathEdited(QLineEdit* field) {
    const std::string path = field->text().toStdString();
    if (!path.empty()) {
        field->setText(QString::fromStdString(orv::FilmTiffPath(path)));
    }
}

void CFilmCatalogDlg::OnBrowse(int which) {
    QLineEdit* fields[3] = {m_source1, m_source2, m_dest};
    const int titles[3] = {IDS_SELECT_SOURCE1, IDS_SELECT_SOURCE2, IDS_SELECT_DEST};
    const std::string title = LoadString(titles[which]);
    const std::string current = fields[which]->text().toStdString();
    std::string chosen;
    // When set, m_askFile answers in place of the dialog; its last argument is true for a source
    // and false for the destination.
    if (m_askFile) {
        chosen = m_askFile(title, current, which < 2);
    } else {
        // The picture file dialog, so the films show their preview.
        CMyFileDialog dlg(which < 2, this);
        dlg.setWindowTitle(QString::fromStdString(title));
        dlg.SetFilters({{Tr(IDS_TIFF_FILTER).toStdString(), "*.tif"}}, 1);
        if (which == 2) {
            // Picking an existing destination raises no overwrite question here; the choice itself
            // writes nothing to the file.
            dlg.setOption(CFileDialog::DontConfirmOverwrite);
        }
        if (!current.empty()) {
            dlg.selectFile(QString::fromStdString(current));
        }
        if (dlg.DoModal() == QDialog::Accepted) {
            chosen = dlg.PathName();
        }
    }
    // An empty result stands for Cancel and leaves the field as it was.
    if (!chosen.empty()) {
        fields[which]->setText(QString::fromStdString(chosen));
        OnPathEdited(fields[which]);
    }
}

void CFilmCatalogDlg::OnOk() {
    // A path loaded from the profile whose field never had the focus has not been through
    // OnPathEdited yet. This must come before ReadFields, which copies the texts.
    for (QLineEdit* e : {m_source1, m_source2, m_dest}) {
        OnPathEdited(e);
    }
    ReadFields();
    auto profile = AppProfile();
    // Saved before the run, so the entries are kept even if it fails; the dialog then stays open
    // for another try.
    m_settings.Save(*profile);
    if (orv::RunFilmCatalog(m_settings)) {
        accept();
    }
}

bool CFilmCatalogDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (QLineEdit* e : {m_source1, m_source2, m_dest}) {
            if (watched == e) {
                OnPathEdited(e);
            }
        }
    }
    // The event is passed on, not swallowed, so the field still does its own focus-out work.
    return QDialog::eventFilter(watched, event);
}

void CFilmCatalogDlg::keyPressEvent(QKeyEvent* event) {
    // Enter moves to the next field; it does not close the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RegisterFilmCatalog(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    // The parent is asked for when the command runs, not at registration. Each run makes a new
    // dialog, and the profile carries the settings from one to the next.
    registry.SetHandler(ID_FILM_CATALOGUE, CmdLevel::MainFrame, [parent] {
        CFilmCatalogDlg dlg(parent ? parent() : nullptr);
        dlg.DoModal();
    });
}
