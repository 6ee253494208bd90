/*
 * Measures and edits a list of spot colours through CSampleMeasureModel. The controls mirror the
 * model's fields: TakeEdits copies typed values in, FillControls copies the model's values out,
 * and m_bFilling keeps the resulting change signals from running their handlers. Changes of the
 * sample list arrive through the m_onChanged callback, which redraws the table; it is taken off
 * while the table's own selection is passed to the model. Meter results are queued to the dialog's
 * thread before they touch model or controls. A connected meter is disconnected when the dialog
 * closes.
 */
#include "colorcard/ui/SampleMeasureDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "color/ColorSetModel.h"
#include "color/EyeOneLink.h"
#include "colorcard/ColorCardStrings.h"
#include "core/ops/ColorMath.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/DialogTexts.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"

namespace {

constexpr COLORREF kOddRow = 0x00E1E1D2;  // RGB (210, 225, 225)
constexpr COLORREF kEvenRow = 0x00FFFFFF;

BgrBytes LabColour(double L, double a, double b) {
    BgrBytes out;
    LabToRgb(CieLab{L, a, b}, out);
    return out;
}

// A COLORREF has red in its lowest byte and blue in its third: red 210, green 225 and blue 225
// give 0x00E1E1D2, the odd row colour.
COLORREF Ref(const BgrBytes& c) {
    return static_cast<COLORREF>(c.red | (c.green << 8) | (c.blue << 16));
}

QDoubleSpinBox* LabEdit(QWidget* parent, int id, double low, double high) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString("edit%1").arg(id));
    box->setRange(low, high);
    // One decimal is kept, so a value of 52.34 is shown, and read back, as 52.3.
    box->setDecimals(1);
    return box;
}

QLabel* Static(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString("static%1").arg(id));
    return label;
}

}  // namespace

// ---- CColorSwatch
// -----------------------------------------------------------------------------------

CColorSwatch::CColorSwatch(QWidget* parent) : QWidget(parent) {
    setMinimumSize(48, 32);
}

void CColorSwatch::SetColor(const BgrBytes& colour) {
    m_colour = colour;
    update();
}

void CColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor c(m_colour.red, m_colour.green, m_colour.blue);
    painter.fillRect(rect(), c);
    painter.setPen(c);
    // With a one pixel pen, drawRect covers one pixel more than the rectangle's width and height;
    // the adjustment keeps the right and bottom edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- CSampleListCtrl
// --------------------------------------------------------------------------------

CSampleListCtrl::CSampleListCtrl(QWidget* parent) : CListCtrlEx(parent) {
    // Row r shows sample r of the model, and selection is passed on by row number, so the table
    // must not reorder its rows.
    EnableSort(false);
    SetColumns(IDS_DT_NAME_COLUMNS);
    SetMultiSelection(true);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

std::vector<int> CSampleListCtrl::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) {
        rows.push_back(i.row());
    }
    // selectedRows gives no order by position. After sorting, front() is the topmost selected row,
    // which the dialog relies on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Brings the table in line with the model's list. Rows are added or removed only at the end, then
// every cell is written again, so the rows need not be matched to their former samples.
void CSampleListCtrl::Refresh(const CSampleList& list) {
    const auto& samples = list.GetSamples();
    while (RowCount() > static_cast<int>(samples.size())) {
        DeleteRow(RowCount() - 1);
    }
    while (RowCount() < static_cast<int>(samples.size())) {
        AddRow(std::vector<std::string>(13));
    }
    for (int r = 0; r < static_cast<int>(samples.size()); ++r) {
        const SpotSample& s = samples[static_cast<std::size_t>(r)];
        // The 13 cells are the name, the colour patch, L, a and b, then four values of each
        // recipe: 1 + 1 + 3 + 4 + 4. The order must match the column titles, and the count must
        // match the empty rows added above.
        const std::string cells[13] = {s.name,
                                       "",
                                       orv::FormatC("%7.1f", s.L),
                                       orv::FormatC("%7.1f", s.a),
                                       orv::FormatC("%7.1f", s.b),
                                       std::to_string(s.recipe1[0]),
                                       std::to_string(s.recipe1[1]),
                                       std::to_string(s.recipe1[2]),
                                       std::to_string(s.recipe1[3]),
                                       std::to_string(s.recipe2[0]),
                                       std::to_string(s.recipe2[1]),
                                       std::to_string(s.recipe2[2]),
                                       std::to_string(s.recipe2[3])};
        const COLORREF back = r % 2 == 0 ? kEvenRow : kOddRow;
        for (int c = 0; c < 13; ++c) {
            SetCellText(r, c, cells[c]);
            SetCellColors(r, c, 0, back);
        }
        const COLORREF target = Ref(LabColour(s.L, s.a, s.b));
        // Text and background get the same colour, which makes the empty cell a patch. This must
        // follow the loop, which gives the cell the row's background.
        SetCellColors(r, 1, target, target);
    }
    // Here the selection goes from the model to the table. Without the blocker each step would run
    // the dialog's selection handler, which writes the table's selection back into the model. The
    // view misses these signals too, hence the explicit repaint at the end.
    const QSignalBlocker block(selectionModel());
    clearSelection();
    for (int row : list.Selection()) {
        // The index names only column 0; the Rows flag extends the selection to the whole row.
        selectionModel()->select(model()->index(row, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (!list.Selection().empty()) {
        scrollTo(model()->index(list.Selection().front(), 0));
    }
    viewport()->update();
}

// ---- CSampleMeasureDlg
// ------------------------------------------------------------------------------

CSampleMeasureDlg::CSampleMeasureDlg(CSampleMeasureModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setWindowTitle(QtText(IDS_DT_SAMPLE_MEASUREEDIT));
    m_list = new CSampleListCtrl(this);
    m_list->setObjectName("list1473");
    m_intent = new QComboBox(this);
    m_intent->setObjectName("combo1747");
    // The position of a name in this list is the number given to SetIntent and read back from
    // m_nIntent, so the order of the names matters.
    m_intent->addItems(QtText(kStrIntentNames).split('|'));
    m_formula = new QComboBox(this);
    m_formula->setObjectName("combo1743");
    // The order matters here too: the index is the formula number passed to SetFormula.
    m_formula->addItems({"CIEDE1976", "CMC(1:1)", "CIEDE94", "CIEDE2000"});
    m_optimised = new CColorSwatch(this);
    m_device = new CColorSwatch(this);
    m_edit = new CColorSwatch(this);
    m_sample = new CColorSwatch(this);
    m_optimised->setObjectName("swatch1146");
    m_device->setObjectName("swatch1147");
    m_edit->setObjectName("swatch1145");
    m_sample->setObjectName("swatch1144");
    m_profilePath = new QLineEdit(this);
    m_profilePath->setObjectName("edit1700");
    m_profilePath->setReadOnly(true);
    m_description = Static(this, 1724);
    m_L = LabEdit(this, 1727, 0, 128);
    m_a = LabEdit(this, 1728, -100, 100);
    m_b = LabEdit(this, 1729, -100, 100);
    m_name = new QLineEdit(this);
    m_name->setObjectName("edit1732");
    m_limitInk = new QCheckBox(QtText(IDS_DT_LIMIT_INK), this);
    m_limitInk->setObjectName("check1745");
    m_inkLimit = new QSpinBox(this);
    m_inkLimit->setObjectName("edit1744");
    m_inkLimit->setRange(0, 400);
    m_subPaper = new QCheckBox(QtText(IDS_DT_SUB_PAPER), this);
    m_subPaper->setObjectName("check1735");
    m_update = new QCheckBox(QtText(IDS_DT_UPDATE), this);
    m_update->setObjectName("check1736");
    m_deltaDevice = Static(this, 1738);
    m_labDevice = Static(this, 1740);
    m_deltaOptimised = Static(this, 1737);
    m_labOptimised = Static(this, 1741);

    const auto button = [this](int id, int text) {
        auto* b = new QPushButton(QtText(text), this);
        b->setObjectName(QString("button%1").arg(id));
        // With autoDefault off no button becomes the dialog's default, so Enter in a field does
        // not press one.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* apply = button(1730, IDS_DT_APPLY);
    QPushButton* add = button(1726, IDS_DT_ADD);
    QPushButton* select = button(1731, IDS_DT_SELECT_COLOR);
    m_connect = button(1488, IDS_DT_CONNECT);
    QPushButton* load = button(1212, IDS_DT_LOAD);
    QPushButton* save = button(1213, IDS_DT_SAVE);
    QPushButton* ret = button(1, IDS_DT_RETURN);
    QPushButton* browse = button(1694, IDS_DT_BROWSE);
    QPushButton* recalc = button(1746, IDS_DT_RECALCULATE);

    auto* grid = new QGridLayout;
    // The postfix row++ stands on the last widget of each grid row, so a widget added to a row
    // must come before it.
    int row = 0;
    grid->addWidget(new QLabel(QtText(IDS_DT_PROFILE), this), row, 0);
    grid->addWidget(m_profilePath, row, 1, 1, 4);
    grid->addWidget(browse, row++, 5);
    grid->addWidget(m_description, row++, 1, 1, 5);
    grid->addWidget(new QLabel(QtText(IDS_DT_INTENT), this), row, 0);
    grid->addWidget(m_intent, row, 1);
    grid->addWidget(new QLabel("DeltaE", this), row, 2);
    grid->addWidget(m_formula, row, 3);
    grid->addWidget(m_limitInk, row, 4);
    grid->addWidget(m_inkLimit, row++, 5);
    grid->addWidget(new QLabel(QtText(IDS_DT_NAME), this), row, 0);
    grid->addWidget(m_name, row, 1);
    grid->addWidget(new QLabel("L", this), row, 2);
    grid->addWidget(m_L, row, 3);
    // The patch spans three rows, 3 to 5, beside the L, a and b fields.
    grid->addWidget(m_edit, row++, 4, 3, 1);
    grid->addWidget(new QLabel("a", this), row, 2);
    grid->addWidget(m_a, row++, 3);
    grid->addWidget(new QLabel("b", this), row, 2);
    grid->addWidget(m_b, row++, 3);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{add, apply, select, m_connect, m_subPaper, m_update}) {
        buttons->addWidget(w);
    }
    auto* colours = new QGridLayout;
    colours->addWidget(new QLabel(QtText(IDS_DT_SAMPLE), this), 0, 0);
    colours->addWidget(m_sample, 1, 0);
    colours->addWidget(new QLabel(QtText(IDS_DT_DEVICECOLOR), this), 0, 1);
    colours->addWidget(m_device, 1, 1);
    colours->addWidget(m_deltaDevice, 2, 1);
    colours->addWidget(m_labDevice, 3, 1);
    colours->addWidget(new QLabel(QtText(IDS_DT_OPTIMIZE), this), 0, 2);
    colours->addWidget(m_optimised, 1, 2);
    colours->addWidget(m_deltaOptimised, 2, 2);
    colours->addWidget(m_labOptimised, 3, 2);
    auto* files = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{load, save, recalc}) {
        files->addWidget(w);
    }
    files->addStretch();
    files->addWidget(ret);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(m_list, 1);
    layout->addLayout(colours);
    layout->addLayout(files);
    resize(900, 640);

    // The model is opened before the callback is set, so nothing refreshes the table from inside
    // Open. The constructor's last two calls show the opened state.
    m_model.Open();
    m_model.List().m_onChanged = [this] { RefreshList(); };
    // Kept in a member, so the file choice can be replaced. Save and Load treat an empty name as
    // no choice.
    m_chooseFile = [this](bool saving) {
        const QString filter = ShownFileTypes("Color Sample File(*.sam)");
        const QString name =
            saving ? CFileDialog::GetSaveFileName(this, QString(), "default.sam", filter,
                                                  CFileDialog::WithSuffix(QStringLiteral("sam")))
                   : CFileDialog::GetOpenFileName(this, QString(), "default.sam", filter);
        return name.toStdString();
    };
    // Only the recipe for making a meter is stored here; it is handed to Connect when the button
    // is pressed.
    m_meterFactory = [] { return orv::CreateColorMeter("", "", orv::Context::Default()); };

    // Add works on the model's fields, not on the controls. Typed values must go in first, and
    // FillControls then shows what the model made of them.
    connect(add, &QPushButton::clicked, this, [this] {
        TakeEdits();
        m_model.Add();
        FillControls();
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        TakeEdits();
        m_model.Apply();
        FillControls();
    });
    connect(select, &QPushButton::clicked, this, [this] {
        TakeEdits();
        // Without a link a default EyeOneLink is passed, which lives only until the end of this
        // statement.
        m_model.SelectColor(m_link != nullptr ? *m_link : EyeOneLink(), m_picker);
        FillControls();
    });
    connect(m_connect, &QPushButton::clicked, this, [this] {
        // Connect returns whether a meter is now connected, and the button text names the opposite
        // action. The dialog passes itself to Connect; the destructor must undo this.
        const bool on = m_model.Connect(this, m_meterFactory);
        m_connect->setText(QtText(on ? IDS_DT_DISCONNECT : IDS_DT_CONNECT));
    });
    connect(m_subPaper, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_bFilling) {
            m_model.SetSubPaper(on);
        }
    });
    connect(m_update, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_bFilling) {
            m_model.SetUpdate(on);
        }
    });
    // Serves both the tick and the number, as SetLimitInk takes the two together.
    const auto limitChanged = [this] {
        if (!m_bFilling) {
            m_inkLimit->setEnabled(m_limitInk->isChecked());
            m_model.SetLimitInk(m_limitInk->isChecked(), m_inkLimit->value());
        }
    };
    connect(m_limitInk, &QCheckBox::toggled, this, limitChanged);
    connect(m_inkLimit, &QSpinBox::valueChanged, this, limitChanged);
    connect(m_formula, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_bFilling) {
            TakeEdits();
            m_model.SetFormula(i);
        }
    });
    connect(m_intent, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_bFilling) {
            TakeEdits();
            m_model.SetIntent(i);
        }
    });
    connect(recalc, &QPushButton::clicked, this, [this] { m_model.Recalculate(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        TakeEdits();
        const QString file = CFileDialog::GetOpenFileName(
            this, QString(), QString(), ShownFileTypes("ICM File(*.icm);;ICC File(*.icc)"));
        if (!file.isEmpty()) {
            m_model.Browse(file.toStdString());
        }
        FillControls();
    });
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(load, &QPushButton::clicked, this, [this] { Load(); });
    connect(ret, &QPushButton::clicked, this, &CSampleMeasureDlg::accept);
    // The patch follows each change of a value. FillControls is not called here, as it would
    // rewrite a field while the user is typing in it.
    for (QDoubleSpinBox* edit : {m_L, m_a, m_b}) {
        connect(edit, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!m_bFilling) {
                TakeEdits();
                ShowEditColour();
            }
        });
    }
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const std::vector<int> rows = m_list->SelectedRows();
        // SelectNone and Select change the model's list. With the callback in place a refresh
        // could rewrite the table's selection in the middle of the user's own change.
        m_model.List().m_onChanged = nullptr;
        m_model.List().SelectNone();
        if (!rows.empty()) {
            // Only the topmost row is passed on: with rows 4, 2 and 7 selected, Select gets 2.
            m_model.List().Select(rows.front());
        }
        // Put back before OnSelectionChanged, so list changes made from there on reach the table
        // again.
        m_model.List().m_onChanged = [this] { RefreshList(); };
        m_model.OnSelectionChanged();
        ShowSample(m_model.List().GetSelected());
        FillControls();
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* remove = menu.addAction(QtText(IDS_DT_DELETE_BLOCK));
        // The position is relative to the viewport, not to the table with its header. exec returns
        // null if the menu is dismissed, which never equals remove.
        if (menu.exec(m_list->viewport()->mapToGlobal(at)) == remove) {
            m_model.DeleteSelected();
        }
    });
    RefreshList();
    FillControls();
}

// The model belongs to the caller and outlives the dialog, so the callback holding this pointer
// must be cleared.
CSampleMeasureDlg::~CSampleMeasureDlg() {
    // The instrument stops before the window it reports to goes.
    m_model.List().m_onChanged = nullptr;
    if (m_model.Connected()) {
        // A null receiver with an empty factory is the form used here for disconnecting; accept
        // and reject use it as well.
        m_model.Connect(nullptr, {});
    }
}

// Posts the batch to the dialog's event loop, so the call may come from another thread. The batch
// is copied because the caller's reference may end before the lambda runs. With the dialog as
// context, Qt drops calls still pending when it is destroyed.
void CSampleMeasureDlg::OnMeasureResult(const orv::MeasurementBatch& batch) {
    QMetaObject::invokeMethod(
        this,
        [this, batch] {
            // Without this, a name typed while the meter was reading would be overwritten by
            // FillControls.
            TakeEdits();
            m_model.OnMeasured(batch);
            FillControls();
        },
        Qt::QueuedConnection);
}

void CSampleMeasureDlg::OnScanMismatch(int, int) {}

// Takes the three Lab values, the name and the ink limit. Ticks, formula and intent reach the
// model through their own handlers.
void CSampleMeasureDlg::TakeEdits() {
    m_model.m_dL = m_L->value();
    m_model.m_dA = m_a->value();
    m_model.m_dB = m_b->value();
    m_model.m_strName = m_name->text().toStdString();
    m_model.m_nInkLimit = m_inkLimit->value();
}

void CSampleMeasureDlg::FillControls() {
    // setValue emits valueChanged at once. Suppose the model holds 50, 10, 20 and the fields 0, 0,
    // 0: without the flag, setting L to 50 would run TakeEdits and write the old zeros over a and
    // b in the model before they are shown.
    m_bFilling = true;
    m_L->setValue(m_model.m_dL);
    m_a->setValue(m_model.m_dA);
    m_b->setValue(m_model.m_dB);
    m_name->setText(QString::fromStdString(m_model.m_strName));
    m_limitInk->setChecked(m_model.m_bLimitInk != 0);
    m_inkLimit->setValue(m_model.m_nInkLimit);
    // limitChanged returns early while the flag is set, so the field is enabled or disabled here
    // directly.
    m_inkLimit->setEnabled(m_model.m_bLimitInk != 0);
    m_subPaper->setChecked(m_model.m_bSubPaper != 0);
    m_update->setChecked(m_model.m_bUpdate != 0);
    m_formula->setCurrentIndex(m_model.m_nFormula);
    m_intent->setCurrentIndex(m_model.m_nIntent);
    m_profilePath->setText(QString::fromStdString(m_model.m_strProfilePath));
    m_description->setText(QString::fromStdString(m_model.m_strDescription));
    m_bFilling = false;
    // The field handlers that repaint the patch were held back by the flag, so it is repainted
    // once, with all three values in place.
    ShowEditColour();
}

void CSampleMeasureDlg::ShowEditColour() {
    m_edit->SetColor(LabColour(m_model.m_dL, m_model.m_dA, m_model.m_dB));
}

void CSampleMeasureDlg::ShowSample(const SpotSample* s) {
    // No selection shows a neutral state: a black sample, white for the other two patches (L 100,
    // a and b 0) and a difference of 0.0.
    if (s == nullptr) {
        m_sample->SetColor(BgrBytes{0, 0, 0});
        m_device->SetColor(LabColour(100, 0, 0));
        m_optimised->SetColor(LabColour(100, 0, 0));
        m_deltaDevice->setText(QString::fromStdString(orv::FormatC("DeltaE=%6.1f", 0.0)));
        m_deltaOptimised->setText(m_deltaDevice->text());
        m_labDevice->setText(
            QString::fromStdString(orv::FormatC("L=%5.1f;a=%5.1f;b=%5.1f", 100.0, 0.0, 0.0)));
        m_labOptimised->setText(m_labDevice->text());
        return;
    }
    m_sample->SetColor(LabColour(s->L, s->a, s->b));
    // lab1 and difference1 belong to the device patch, lab2 and difference2 to the optimised one;
    // keep the pairs together.
    m_device->SetColor(LabColour(s->lab1[0], s->lab1[1], s->lab1[2]));
    m_optimised->SetColor(LabColour(s->lab2[0], s->lab2[1], s->lab2[2]));
    m_deltaDevice->setText(QString::fromStdString(orv::FormatC("DeltaE=%6.1f", s->difference1)));
    m_deltaOptimised->setText(QString::fromStdString(orv::FormatC("DeltaE=%6.1f", s->difference2)));
    m_labDevice->setText(QString::fromStdString(
        orv::FormatC("L=%5.1f;a=%5.1f;b=%5.1f", s->lab1[0], s->lab1[1], s->lab1[2])));
    m_labOptimised->setText(QString::fromStdString(
        orv::FormatC("L=%5.1f;a=%5.1f;b=%5.1f", s->lab2[0], s->lab2[1], s->lab2[2])));
}

void CSampleMeasureDlg::RefreshList() {
    // Refresh blocks these signals only for its selection step. This blocker also covers adding
    // and removing rows, which can change the selection. As the selection handler stays silent,
    // the sample patches are updated here.
    const QSignalBlocker block(m_list->selectionModel());
    m_list->Refresh(m_model.List());
    ShowSample(m_model.List().GetSelected());
}

void CSampleMeasureDlg::Save() {
    // Load also comes through here without taking the edits first, so Save does it itself.
    TakeEdits();
    const std::string path = m_chooseFile ? m_chooseFile(true) : std::string();
    if (!path.empty()) {
        m_model.Save(path);
    }
}

void CSampleMeasureDlg::Load() {
    // The question appears only for a modified list. After either answer the choice of a file to
    // load follows.
    if (m_model.Modified() &&
        ShowMessageBox(LoadString(kIdsSaveSampleQuestion), MB_YESNO | MB_ICONQUESTION) == IDYES) {
        Save();
    }
    const std::string path = m_chooseFile ? m_chooseFile(false) : std::string();
    if (!path.empty()) {
        m_model.Load(path);
        RefreshList();
    }
    FillControls();
}

void CSampleMeasureDlg::accept() {
    TakeEdits();
    // The meter is disconnected before Save, whose file dialog runs an event loop in which further
    // results would be handled and could change the list.
    if (m_model.Connected()) {
        m_model.Connect(nullptr, {});
        m_connect->setText(QtText(IDS_DT_CONNECT));
    }
    if (m_model.Modified()) {
        Save();
    }
    m_model.Return();
    QDialog::accept();
}

// Leaves without taking the edits, offering to save or calling the model's Return; only the meter
// is stopped, as in accept.
void CSampleMeasureDlg::reject() {
    if (m_model.Connected()) {
        m_model.Connect(nullptr, {});
    }
    QDialog::reject();
}

void RunSampleMeasureDialog(QWidget*) {
    auto profile = AppProfile();
    // The order of declaration matters: the dialog's destructor still calls the model, so the
    // model must be destroyed after it, and the profile given to the model last.
    CSampleMeasureModel model(*profile, orv::ProgramFolder());
    // Opened with no parent window.
    CSampleMeasureDlg dlg(model, nullptr);
    dlg.exec();
}
