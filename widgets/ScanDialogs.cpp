/*
 * Lets the operator pick a scanner and set its options. The source dialog copies the device list
 * and hands back the name at the chosen row. The scan dialog works in a loop: ShowOptions fills
 * the widgets from m_options, an operator's change goes through an On... handler into m_options,
 * and ShowOptions then fills all of them again. m_filling is set while the widgets are filled, so
 * that a signal raised by the filling is not taken for an edit. Scanning and closing are left to
 * the two callbacks.
 */
#include "widgets/ScanDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/Errors.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"

namespace {

constexpr int IDS_SELECT_SOURCE = 62132;
constexpr int IDS_SOURCES = 62133;
constexpr int IDS_SCANNER_CAPTION = 62134;
constexpr int IDS_SCAN = 62135;
constexpr int IDS_CLOSE = 62136;
constexpr int IDS_MODE = 62137;
constexpr int IDS_RESOLUTION = 62138;
constexpr int IDS_SOURCE = 62139;
constexpr int IDS_AREA = 62140;
// Takes four consecutive ids, 62141 to 62144, because the constructor adds the index of the area
// box to it; the next free id is 62145.
constexpr int IDS_AREA_FIRST = 62141;  // left, top, right, bottom
constexpr int IDS_MM = 62145;
constexpr int IDS_DPI = 62146;

// The order must match m_area and the four area labels, as one index serves all three.
const char* const kAreaNames[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,
                                   SANE_NAME_SCAN_BR_Y};

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

QString DeviceText(const orv::scan::ScanDevice& d) {
    QString text = QString::fromStdString(d.vendor + " " + d.model).trimmed();
    return text + " (" + QString::fromStdString(d.name) + ")";
}

// A number box for a numeric option: its range, its step and its value.
void ShowNumber(QDoubleSpinBox* box, const orv::scan::ScanOption* o) {
    // A device without this option gives null, and the box is hidden rather than left with an old
    // value.
    box->setVisible(o != nullptr);
    if (o == nullptr) {
        return;
    }
    box->setEnabled(o->active && o->settable);
    const bool whole = o->type == SANE_TYPE_INT;
    // Set before the range and the value, because the box rounds both to its number of decimals.
    box->setDecimals(whole ? 0 : 1);
    if (o->range) {
        box->setRange(o->min, o->max);
        // A quant of 0 means no fixed step, and the arrows then move by 1.
        box->setSingleStep(o->quant > 0 ? o->quant : 1);
    } else {
        // Without a range from the device the box's own default limits of 0 to 99.99 would clamp
        // the value, so they are opened wide.
        box->setRange(-1e9, 1e9);
    }
    box->setValue(o->number);
}

void ShowTexts(QComboBox* box, const orv::scan::ScanOption* o) {
    box->setVisible(o != nullptr);
    if (o == nullptr) {
        return;
    }
    box->clear();
    for (const std::string& t : o->texts) {
        box->addItem(QString::fromStdString(t));
    }
    // A text that is not in the list gives index -1, which leaves the box with nothing selected.
    box->setCurrentIndex(box->findText(QString::fromStdString(o->text)));
    box->setEnabled(o->active && o->settable);
}

}  // namespace

// ---- Select Source ----------------------------------------------------------------------

CSelectSourceDlg::CSelectSourceDlg(const std::vector<orv::scan::ScanDevice>& devices,
                                   const std::string& current, QWidget* parent)
    : QDialog(parent), m_devices(devices) {
    setWindowTitle(Tr(IDS_SELECT_SOURCE));
    m_list = new QListWidget(this);
    for (const auto& d : m_devices) {
        m_list->addItem(DeviceText(d));
        if (d.name == current) {
            m_list->setCurrentRow(m_list->count() - 1);
        }
    }
    // When no device has the current name, the first row is selected, so OK has something to
    // return as soon as the list is not empty.
    if (m_list->currentRow() < 0 && m_list->count() > 0) {
        m_list->setCurrentRow(0);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Tr(IDS_OK), QDialogButtonBox::AcceptRole);
    buttons->addButton(Tr(IDS_CANCEL), QDialogButtonBox::RejectRole);
    ok->setEnabled(m_list->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const int row = m_list->currentRow();
        // Rows were added in the order of m_devices, so a row is also the index there; sorting the
        // list would break this. With no row selected (-1) the dialog stays open.
        if (row >= 0 && static_cast<std::size_t>(row) < m_devices.size()) {
            m_strChosen = m_devices[static_cast<std::size_t>(row)].name;
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click presses OK instead of accepting directly, so the chosen name is stored on
    // this path too.
    connect(m_list, &QListWidget::itemDoubleClicked, ok, &QPushButton::click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Tr(IDS_SOURCES), this));
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(420, 260);
}

int CSelectSourceDlg::DoModal() {
    return exec();
}

// ---- The scan dialog --------------------------------------------------------------------

CScanSourceDlg::CScanSourceDlg(SANE_Handle handle, const std::string& deviceName,
                               std::function<void()> onScan, std::function<void()> onClose,
                               QWidget* parent)
    : QDialog(parent),
      m_options(handle),
      m_onScan(std::move(onScan)),
      m_onClose(std::move(onClose)) {
    setWindowTitle(QString::fromStdString(FormatId(IDS_SCANNER_CAPTION, deviceName.c_str())));
    m_mode = new QComboBox(this);
    m_resolutionList = new QComboBox(this);
    m_resolution = new QDoubleSpinBox(this);
    m_resolution->setSuffix(" " + Tr(IDS_DPI));
    m_source = new QComboBox(this);
    auto* form = new QFormLayout;
    form->addRow(Tr(IDS_MODE), m_mode);
    auto* resolution = new QHBoxLayout;
    resolution->addWidget(m_resolutionList);
    resolution->addWidget(m_resolution);
    form->addRow(Tr(IDS_RESOLUTION), resolution);
    form->addRow(Tr(IDS_SOURCE), m_source);
    auto* area = new QGroupBox(Tr(IDS_AREA), this);
    auto* areaForm = new QFormLayout(area);
    for (int i = 0; i < 4; ++i) {
        m_area[i] = new QDoubleSpinBox(area);
        areaForm->addRow(Tr(IDS_AREA_FIRST + i), m_area[i]);
        // Sent on Enter or when the box loses focus, not for each typed digit, so a half-typed
        // number is not set as the option.
        connect(m_area[i], &QDoubleSpinBox::editingFinished, this,
                [this, i] { OnAreaEdited(i, m_area[i]->value()); });
    }
    m_scan = new QPushButton(Tr(IDS_SCAN), this);
    m_scan->setDefault(true);
    m_close = new QPushButton(Tr(IDS_CLOSE), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_scan);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(area);
    layout->addLayout(buttons);

    // Sent only when the operator picks an entry, unlike currentIndexChanged, which refilling the
    // box would also raise.
    connect(m_mode, &QComboBox::activated, this, [this](int i) { OnModeChanged(i); });
    connect(m_resolutionList, &QComboBox::activated, this,
            [this](int i) { OnResolutionChanged(i); });
    connect(m_resolution, &QDoubleSpinBox::editingFinished, this,
            [this] { OnResolutionEdited(m_resolution->value()); });
    connect(m_source, &QComboBox::activated, this, [this](int i) { OnSourceChanged(i); });
    connect(m_scan, &QPushButton::clicked, this, [this] {
        if (m_onScan) {
            m_onScan();
        }
    });
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    // Comes last because it fills widgets that must all exist by now.
    ShowOptions();
}

CScanSourceDlg::~CScanSourceDlg() {
    // Spin boxes finish their editing while the dialog is destroyed.
    m_filling = true;
    // The boxes are children that Qt deletes in the base class destructor, after m_options is
    // gone, so their signals must not reach the handlers any more.
    for (QDoubleSpinBox* box : m_area) {
        box->blockSignals(true);
    }
    m_resolution->blockSignals(true);
}

void CScanSourceDlg::ShowOptions() {
    m_filling = true;
    ShowTexts(m_mode, m_options.Find(SANE_NAME_SCAN_MODE));
    const orv::scan::ScanOption* r = m_options.Find(SANE_NAME_SCAN_RESOLUTION);
    // A device offers its resolution either as a list of fixed values or as a number, and only the
    // matching widget is shown. Without the option both are hidden, as ShowNumber gets null.
    const bool list = r != nullptr && !r->numbers.empty();
    m_resolutionList->setVisible(list);
    if (list) {
        m_resolutionList->clear();
        for (const double v : r->numbers) {
            // The value is stored as item data, since the text is rounded to six digits;
            // OnResolutionChanged reads the data back.
            m_resolutionList->addItem(QString::number(v), v);
            // With 75, 150 and 300 offered and 150 set, the second entry (index 1) becomes
            // current.
            if (v == r->number) {
                m_resolutionList->setCurrentIndex(m_resolutionList->count() - 1);
            }
        }
        m_resolutionList->setEnabled(r->active && r->settable);
        m_resolution->setVisible(false);
    } else {
        ShowNumber(m_resolution, r);
    }
    ShowTexts(m_source, m_options.Find(SANE_NAME_SCAN_SOURCE));
    for (int i = 0; i < 4; ++i) {
        const orv::scan::ScanOption* o = m_options.Find(kAreaNames[i]);
        ShowNumber(m_area[i], o);
        if (o != nullptr) {
            // The suffix is set on each pass, so a unit other than millimetres also clears an
            // earlier one.
            m_area[i]->setSuffix(o->unit == SANE_UNIT_MM ? " " + Tr(IDS_MM) : QString());
        }
    }
    m_filling = false;
}

void CScanSourceDlg::OnModeChanged(int index) {
    if (!m_filling && index >= 0) {
        m_options.SetText(SANE_NAME_SCAN_MODE, m_mode->itemText(index).toStdString());
        // Setting one SANE option may change the values, ranges or availability of others, so the
        // whole dialog is filled again, not just this box.
        ShowOptions();
    }
}

void CScanSourceDlg::OnResolutionChanged(int index) {
    if (!m_filling && index >= 0) {
        m_options.SetNumber(SANE_NAME_SCAN_RESOLUTION,
                            m_resolutionList->itemData(index).toDouble());
        ShowOptions();
    }
}

void CScanSourceDlg::OnResolutionEdited(double value) {
    if (!m_filling) {
        m_options.SetNumber(SANE_NAME_SCAN_RESOLUTION, value);
        // Shows the value the options now hold, which may differ from the typed one if the device
        // rounded it.
        ShowOptions();
    }
}

void CScanSourceDlg::OnSourceChanged(int index) {
    if (!m_filling && index >= 0) {
        m_options.SetText(SANE_NAME_SCAN_SOURCE, m_source->itemText(index).toStdString());
        ShowOptions();
    }
}

void CScanSourceDlg::OnAreaEdited(int which, double value) {
    // The index is checked because the method is public and kAreaNames has just four entries.
    if (!m_filling && which >= 0 && which < 4) {
        m_options.SetNumber(kAreaNames[which], value);
        ShowOptions();
    }
}

void CScanSourceDlg::reject() {
    // QDialog::reject is not called, so the dialog stays open until its owner hides or deletes it;
    // without a callback a close request does nothing.
    if (m_onClose) {
        m_onClose();
    }
}
