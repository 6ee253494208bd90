/*
 * Shows the patch table, the instrument buttons and the ink limit fields over m_model, which holds
 * the data. A measurement arrives through m_owner in OnResult, which lets the model write it into
 * its rows, then redraws those rows and the fields. The list keeps one marked row, and moving the
 * mark also updates the dialog's swatch. Edits in the limit fields go to the model, and ShowFields
 * writes back what it made of them. The instrument reports to m_owner, so the owner must outlive
 * the connection.
 */
#include "measure/ui/InkParamMeasureDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include "core/ops/ColorMath.h"
#include "measure/MeasureStrings.h"
#include "measure/ui/InstrumentCall.h"
#include "measure/ui/QueuedMeasureOwner.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "widgets/DialogTexts.h"

namespace orv {

namespace {

constexpr COLORREF kWhite = 0x00FFFFFFu;
constexpr COLORREF kBlack = 0x00000000u;
constexpr COLORREF kBlue = 0x00FF0000u;  // 0x00BBGGRR
constexpr COLORREF kRed = 0x000000FFu;

COLORREF LabColour(double L, double a, double b) {
    BgrBytes bgr;
    LabToRgb(CieLab{L, a, b}, bgr);
    // Packs the bytes with red lowest: red 255, green 128, blue 0 gives 0x000080FF.
    return static_cast<COLORREF>(bgr.red) | (static_cast<COLORREF>(bgr.green) << 8) |
           (static_cast<COLORREF>(bgr.blue) << 16);
}

// The integer parts of a row's L, a and b.
CieLab RowLab(const PatchRow& row) {
    // trunc cuts toward zero, so a row of 52.9, -12.7, 3.4 gives 52, -12, 3, where floor would
    // give -13 for a.
    return {std::trunc(CellNumber(row[kPatchL])), std::trunc(CellNumber(row[kPatchA])),
            std::trunc(CellNumber(row[kPatchB]))};
}

QString Number(double value, const char* format) {
    return QString::fromStdString(FormatC(format, value));
}

// A cell as the list shows it: the Color cell is only its colour, and the
// paper row names the paper in the interface's language.
std::string ShownCell(const PatchTable& rows, std::size_t row, int column) {
    if (column == kPatchColor) {
        return {};
    }
    const std::string& text = rows[row][static_cast<std::size_t>(column)];
    // Only the shown text changes. The table keeps kPaperInk, so this comparison still holds at
    // the next redraw, and a later row with the same text is shown as it stands.
    if (row == 0 && column == kPatchInk && text == kPaperInk) {
        return Context::Default().LoadString(kStrPaperInk);
    }
    return text;
}

}  // namespace

// ---- CInkParamListCtrl -----------------------------------------------------------------

CInkParamListCtrl::CInkParamListCtrl(QWidget* parent) : CListCtrlEx(parent) {
    // List rows serve directly as indexes into the PatchTable, so sorting the list would pair rows
    // with the wrong patches.
    EnableSort(false);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    SetColumns(IDS_DT_INK_COLUMNS);
}

// Rewrites the texts only; the caller sets the cell colours.
void CInkParamListCtrl::ShowRow(const PatchTable& rows, int row) {
    for (int c = 0; c < kPatchColumns; ++c) {
        SetCellText(row, c, ShownCell(rows, static_cast<std::size_t>(row), c));
    }
}

void CInkParamListCtrl::Fill(const PatchTable& rows, int currentRow) {
    DeleteAllRows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> texts;
        for (int c = 0; c < kPatchColumns; ++c) {
            texts.push_back(ShownCell(rows, r, c));
        }
        AddRow(texts);
        const int row = static_cast<int>(r);
        const CieLab lab = RowLab(rows[r]);
        // Row 0 is the paper and is painted white whatever its Lab values are.
        const COLORREF colour = r == 0 ? kWhite : LabColour(lab.L, lab.a, lab.b);
        // Text and background get the same colour, which makes the cell a plain block of colour.
        SetCellColors(row, kPatchColor, colour, colour);
    }
    // The rows are new, so the old mark means nothing any more. It goes back to its starting value
    // before Highlight clears that row and marks the current one.
    m_nMarkedRow = 1;
    Highlight(currentRow);
}

void CInkParamListCtrl::ShowMeasured(const PatchTable& rows, const std::vector<int>& written,
                                     const MeasurementBatch& batch, int currentRow) {
    for (std::size_t i = 0; i < written.size(); ++i) {
        const int row = written[i];
        ShowRow(rows, row);
        // When fewer samples than rows came in, the remaining rows take the last sample's colour:
        // with 3 rows and 2 samples the indexes are 0, 1, 1.
        const MeasuredSample& s = batch.samples[std::min(i, batch.samples.size() - 1)];
        // Uses the measured values with their fractions, while Fill works from truncated ones, so
        // a later Fill may shift the shade slightly.
        const COLORREF colour = batch.paperResult ? kWhite : LabColour(s.L, s.a, s.b);
        SetCellColors(row, kPatchColor, colour, colour);
        if (!batch.paperResult) {
            // Moves the mark, and with it the swatch, to each patch as it is drawn. The call after
            // the loop then puts both on the row that is next. A paper result skips this step.
            Highlight(row);
        }
    }
    Highlight(currentRow);
    scrollTo(model()->index(currentRow, 0));
}

void CInkParamListCtrl::Highlight(int currentRow) {
    // A row outside the list leaves the old mark and the swatch as they are.
    if (currentRow < 0 || currentRow >= RowCount()) {
        return;
    }
    // The list may have become shorter since the mark was set, so the old row is checked before it
    // is repainted.
    if (m_nMarkedRow >= 0 && m_nMarkedRow < RowCount()) {
        SetCellColors(m_nMarkedRow, kPatchInk, kBlack, kWhite);
    }
    SetCellColors(currentRow, kPatchInk, kBlack, kBlue);
    m_nMarkedRow = currentRow;
    if (m_pOwner != nullptr) {
        // The values come from the owner's model, not from a table passed in, so the list must
        // show the same number of rows as the model holds when this runs.
        const PatchRow& row = m_pOwner->Model().Rows()[static_cast<std::size_t>(currentRow)];
        const CieLab lab = RowLab(row);
        m_pOwner->ShowSwatch(lab.L, lab.a, lab.b);
    }
}

void CInkParamListCtrl::MarkRows(const std::vector<int>& rows) {
    for (int r : rows) {
        SetCellColors(r, kPatchDensity, kBlack, kRed);
    }
}

void CInkParamListCtrl::ClearMarks() {
    // Starts at 1, which leaves the paper row's density cell alone.
    for (int r = 1; r < RowCount(); ++r) {
        SetCellColors(r, kPatchDensity, kBlack, kWhite);
    }
}

// ---- CInkParamMeasureDlg ----------------------------------------------------------------

CInkParamMeasureDlg::CInkParamMeasureDlg(CardTables tables, double paperDensity,
                                         CInkParamMeasureModel::Factory factory, QWidget* parent)
    : QDialog(parent), m_model(std::move(tables), paperDensity, std::move(factory)) {
    setObjectName("369");
    setWindowTitle(QtText(IDS_DT_INK_PARAMENTER_MEASURE));
    auto* grid = new QGridLayout(this);

    m_connect = new QPushButton(QtText(IDS_DT_CONNECT), this);
    m_connect->setObjectName("1488");
    m_calibrate = new QPushButton(QtText(IDS_DT_CALIBRATION), this);
    m_calibrate->setObjectName("1486");
    m_mode = new QComboBox(this);
    m_mode->setObjectName("1695");
    // The model takes the index: 0 spot, 1 scan.
    m_mode->addItems({QtText(kStrSpotMode), QtText(kStrScanMode)});
    m_media = new QPushButton(QtText(IDS_DT_MEDIA_MEASURE), this);
    m_media->setObjectName("1693");
    auto* check = new QPushButton(QtText(IDS_DT_DENSITY_CHECK), this);
    check->setObjectName("1694");
    auto* instrument = new QHBoxLayout;
    // The element type is spelled out because the list mixes button and combo box pointers, from
    // which no common type could be deduced.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_connect, m_calibrate, m_mode, m_media, check}) {
        instrument->addWidget(w);
    }
    grid->addLayout(instrument, 0, 0, 1, 2);

    m_list = new CInkParamListCtrl(this);
    m_list->setObjectName("1473");
    m_list->SetOwner(this);
    m_list->setMinimumSize(460, 260);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(m_list, 1, 0, 1, 2);

    auto* group = new QGroupBox(QtText(IDS_DT_MAX_INK_GROUP), this);
    auto* limits = new QGridLayout(group);
    m_inks = new QComboBox(group);
    m_inks->setObjectName("1469");
    // Items are added in the model's order, because the item's index is what SelectInk receives
    // later.
    for (const InkLimitEntry& e : m_model.Inks()) {
        m_inks->addItem(QString::fromStdString(e.name));
    }
    m_slider = new QSlider(Qt::Horizontal, group);
    m_slider->setObjectName("1699");
    m_slider->setRange(0, 100);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    m_density = new QLineEdit(group);
    m_density->setObjectName("1697");
    m_density->setValidator(new QDoubleValidator(m_density));
    m_linearized = new QLineEdit(group);
    m_linearized->setObjectName("1698");
    // editingFinished is emitted only for text the validator accepts, so an empty field or 101
    // does not reach LinearizedEdited.
    m_linearized->setValidator(new QIntValidator(0, 100, m_linearized));
    m_actual = new QLineEdit(group);
    m_actual->setObjectName("1700");
    m_actual->setValidator(new QDoubleValidator(m_actual));
    limits->addWidget(new QLabel(QtText(IDS_DT_INK_NAME), group), 0, 0);
    limits->addWidget(m_inks, 0, 1);
    limits->addWidget(new QLabel(QtText(IDS_DT_DENSITY), group), 1, 0);
    limits->addWidget(m_density, 1, 1);
    limits->addWidget(new QLabel(QtText(IDS_DT_LINEARIZED_VALUE), group), 2, 0);
    limits->addWidget(m_linearized, 2, 1);
    limits->addWidget(m_slider, 3, 0, 1, 2);
    limits->addWidget(new QLabel(QtText(IDS_DT_ACTUAL_INK_PERCENT), group), 4, 0);
    limits->addWidget(m_actual, 4, 1);
    grid->addWidget(group, 2, 0);

    // The swatch has to exist before the list is filled below: Fill highlights the current row,
    // and Highlight calls ShowSwatch on this dialog.
    m_swatch = new QLabel(this);
    m_swatch->setObjectName("1144");
    m_swatch->setMinimumSize(80, 80);
    m_swatch->setAutoFillBackground(true);
    grid->addWidget(m_swatch, 2, 1);
    auto* ret = new QPushButton(QtText(IDS_DT_RETURN), this);
    ret->setObjectName("1");
    grid->addWidget(ret, 3, 1);

    // Opening: unconnected, the table, the first ink and its limit.
    m_list->Fill(m_model.Rows(), m_model.CurrentRow());
    ShowConnection();
    // Selecting from code does not emit activated, so SelectInk is not called here and ShowFields
    // shows the values the model started with.
    m_inks->setCurrentIndex(m_inks->count() > 0 ? 0 : -1);
    ShowFields();

    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_model.Device() == nullptr) {
            m_model.ConnectOrDisconnect();
            // A null device here means that no connection came about. No owner is made then, and
            // ShowConnection leaves the button on Connect.
            if (CMeasureDevice* device = m_model.Device()) {
                m_owner = std::make_unique<CQueuedMeasureOwner>(
                    this, [this](const MeasurementBatch& b) { OnResult(b); },
                    [this](int delivered, int expected) { OnMismatch(delivered, expected); });
                device->SetOwner(m_owner.get());
            }
        } else {
            // Disconnects first and drops the owner second, since the device still holds a pointer
            // to it until then.
            m_model.ConnectOrDisconnect();
            m_owner.reset();
        }
        ShowConnection();
    });
    connect(m_calibrate, &QPushButton::clicked, this, [this] {
        if (CMeasureDevice* device = m_model.Device()) {
            // The call runs on a worker thread while this one turns an event loop. ShowConnection
            // afterwards reads the calibration state again, which decides between the calibration
            // and media buttons.
            RunInstrumentCall([device] { return device->Calibrate(); }, this);
        }
        ShowConnection();
    });
    connect(m_mode, &QComboBox::activated, this, [this](int index) { m_model.SelectMode(index); });
    connect(m_media, &QPushButton::clicked, this, [this] { m_model.MediaMeasure(); });
    connect(check, &QPushButton::clicked, this, [this] {
        // Old marks go first, so a row that the new check no longer reports loses its red.
        m_list->ClearMarks();
        m_list->MarkRows(m_model.DensityCheck());
    });
    connect(m_inks, &QComboBox::activated, this, [this](int index) {
        // The density text is read before ShowFields replaces it with the values that follow the
        // new choice.
        m_model.SelectInk(index, AtofC(m_density->text().toStdString()));
        ShowFields();
    });
    connect(m_density, &QLineEdit::editingFinished, this, [this] {
        m_model.DensityEdited(AtofC(m_density->text().toStdString()));
        ShowFields();
    });
    connect(m_linearized, &QLineEdit::editingFinished, this, [this] {
        m_model.LinearizedEdited(AtoiLeading(m_linearized->text().toStdString()));
        ShowFields();
    });
    // Reacts once when the drag ends, not at each position passed on the way.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_model.LinearizedEdited(m_slider->value());
        ShowFields();
    });
    connect(m_actual, &QLineEdit::editingFinished, this, [this] {
        m_model.ActualInkEdited(AtofC(m_actual->text().toStdString()));
        ShowFields();
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        QAction* del = menu.addAction(QtText(IDS_DT_DELETE_BLOCK));
        del->setObjectName("20182");
        connect(del, &QAction::triggered, this, [this] { DeleteBlock(); });
        // A scroll area reports the position in its viewport's coordinates, so the viewport has to
        // do the mapping; the list's own origin would be off by the headers.
        menu.exec(m_list->viewport()->mapToGlobal(pos));
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = m_list->SelectedRow();
        if (row >= 0) {
            m_model.SelectRow(row);
            // The mark follows the model's current row after SelectRow, so list and model agree
            // even if that is not the row clicked.
            m_list->Highlight(m_model.CurrentRow());
        }
    });
    connect(ret, &QPushButton::clicked, this, &QDialog::accept);
}

// Members are destroyed in reverse order of declaration, which would take m_owner before m_model,
// hence the explicit Close. After reject this is a second Close, so Close must bear being
// repeated.
CInkParamMeasureDlg::~CInkParamMeasureDlg() {
    // The instrument goes before the owner it reports to.
    m_model.Close();
}

// Setting values from code emits neither editingFinished nor sliderReleased, so this refresh does
// not come back as an edit.
void CInkParamMeasureDlg::ShowFields() {
    m_density->setText(Number(m_model.m_dDensity, "%.2f"));
    m_linearized->setText(QString::number(m_model.m_nLinearized));
    m_actual->setText(Number(m_model.m_dActualInk, "%.2f"));
    m_slider->setValue(m_model.m_nLinearized);
}

void CInkParamMeasureDlg::ShowConnection() {
    const CMeasureDevice* device = m_model.Device();
    m_connect->setText(QtText(device != nullptr ? IDS_DT_DISCONNECT : IDS_DT_CONNECT));
    // At most one of the two buttons is enabled: calibration while a connected device is
    // uncalibrated, media measuring once it is calibrated. Without a device both are off.
    m_calibrate->setEnabled(device != nullptr && !device->IsCalibrated());
    m_media->setEnabled(device != nullptr && device->IsCalibrated());
    const bool eyeOne = m_model.IsEyeOne();
    m_mode->setVisible(eyeOne);
    if (eyeOne && m_mode->currentIndex() != 0) {
        // Resets the list to spot mode. activated is not emitted for this, so SelectMode does not
        // run.
        m_mode->setCurrentIndex(0);
    }
}

void CInkParamMeasureDlg::ShowSwatch(double L, double a, double b) {
    // The limit is strict: -1000 is still drawn and -1001 hides the swatch. Highlight passes
    // truncated values, so a cell of -1000.5 arrives as -1000.
    if (L < -1000.0) {
        m_swatch->hide();
        return;
    }
    BgrBytes bgr;
    LabToRgb(CieLab{L, a, b}, bgr);
    QPalette palette = m_swatch->palette();
    palette.setColor(QPalette::Window, QColor(bgr.red, bgr.green, bgr.blue));
    m_swatch->setPalette(palette);
    m_swatch->show();
}

void CInkParamMeasureDlg::OnResult(const MeasurementBatch& batch) {
    // The model takes the batch first, because the rows and the current row passed on below must
    // already be the updated ones.
    const std::vector<int> written = m_model.OnMeasureResult(batch);
    m_list->ShowMeasured(m_model.Rows(), written, batch, m_model.CurrentRow());
    ShowFields();
}

void CInkParamMeasureDlg::OnMismatch(int delivered, int expected) {
    const ErrorArg args[] = {static_cast<long long>(delivered), static_cast<long long>(expected)};
    Context& ctx = Context::Default();
    ctx.ShowMessage(FormatArgs(ctx.LoadString(kStrScanMismatch), args), MB_OK | MB_ICONWARNING);
}

void CInkParamMeasureDlg::DeleteBlock() {
    // The selected row is deleted, wherever the menu was opened. On success the whole list is
    // rebuilt, since the rows after it may have moved.
    if (m_model.DeleteBlock(m_list->SelectedRow())) {
        m_list->Fill(m_model.Rows(), m_model.CurrentRow());
        ShowFields();
    }
}

void CInkParamMeasureDlg::accept() {
    // Result() is filled here, before the dialog ends, with the density text as it stands at this
    // moment.
    m_result = m_model.Return(AtofC(m_density->text().toStdString()));
    m_owner.reset();
    QDialog::accept();
}

void CInkParamMeasureDlg::reject() {
    m_model.Close();
    m_owner.reset();
    QDialog::reject();
}

bool RunInkParamMeasureDialog(CardTables& tables, double paperDensity,
                              CInkParamMeasureModel::Factory factory, QWidget* parent) {
    // The dialog works on its own copy of the tables, so after a cancel the caller's tables are
    // unchanged.
    CInkParamMeasureDlg dlg(tables, paperDensity, std::move(factory), parent);
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    tables = dlg.Result();
    return true;
}

}  // namespace orv
