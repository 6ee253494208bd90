/*
 * Shows the ink table and the limit, adjust and light ink settings held by m_model, and hands the
 * button actions to it. ShowData and FillList carry values from the model to the widgets; TakeData
 * and ListCells carry them back. The model is opened in the constructor, and if that fails exec
 * returns Rejected without showing the dialog. OK checks the fields first and closes only when
 * they are valid.
 */
#include "measure/ui/MeasureColorDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "halftone/InkCalibration.h"
#include "measure/MeasureStrings.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "widgets/AppStrings.h"
#include "widgets/DialogTexts.h"
#include "widgets/EditListCtrl.h"

namespace orv {

namespace {

QPushButton* Button(const QString& text, const char* id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    return b;
}

}  // namespace

CMeasureColorDlg::CMeasureColorDlg(Context& ctx, CMeasureColorModel::InkParamRunner runner,
                                   std::function<void(QWidget*)> blockParameter,
                                   std::unique_ptr<CInkCalibration> calibration, QWidget* parent)
    : QDialog(parent),
      m_model(ctx, std::move(runner), std::move(calibration)),
      m_blockParameter(std::move(blockParameter)) {
    setObjectName("358");
    auto* grid = new QGridLayout(this);

    m_list = new CEditListCtrl(this);
    m_list->setObjectName("1473");
    m_list->setMinimumSize(360, 200);
    grid->addWidget(m_list, 0, 0, 4, 1);

    auto* printCard = Button(QtText(IDS_DT_PRINT_INK_CARD), "1442", this);
    auto* measureCard = Button(QtText(IDS_DT_MEASURE_INK_CARD), "1441", this);
    auto* edit = Button(QtText(IDS_DT_EDIT_INK_PARAME), "1443", this);
    auto* block = Button(QtText(IDS_DT_BLOCK_PARAMETER), "1503", this);
    auto* load = Button(QtText(IDS_DT_LOAD_FILE), "1212", this);
    auto* save = Button(QtText(IDS_DT_SAVE), "1213", this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {printCard, measureCard, edit, block, load, save}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons, 0, 1, 4, 1);

    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(QtText(IDS_DT_MAX_INK_VALUE), this));
    m_limit = new QLineEdit(this);
    m_limit->setObjectName("1105");
    // The validator still lets unfinished text such as an empty field or 0 stand, so TakeData
    // checks the range again.
    m_limit->setValidator(new QIntValidator(1, 10000, m_limit));
    limitRow->addWidget(m_limit);
    grid->addLayout(limitRow, 4, 0);

    auto* adjustGroup = new QGroupBox(QtText(IDS_DT_ADJUST_MAX_INK), this);
    auto* adjustLayout = new QHBoxLayout(adjustGroup);
    m_adjust = new QCheckBox(QtText(IDS_DT_ADJUST), adjustGroup);
    m_adjust->setObjectName("1526");
    adjustLayout->addWidget(m_adjust);
    grid->addWidget(adjustGroup, 5, 0);

    auto* lightGroup = new QGroupBox(QtText(IDS_DT_LIGHT_INK), this);
    auto* lightLayout = new QHBoxLayout(lightGroup);
    m_light = new QSlider(Qt::Horizontal, lightGroup);
    m_light->setObjectName("1753");
    // Five positions, 0 to 4; the Default button chooses the middle one, 2.
    m_light->setRange(0, 4);
    m_light->setSingleStep(1);
    m_light->setPageStep(1);
    m_light->setTickPosition(QSlider::TicksBelow);
    lightLayout->addWidget(new QLabel(QtText(IDS_DT_LOW), lightGroup));
    lightLayout->addWidget(m_light);
    lightLayout->addWidget(new QLabel(QtText(IDS_DT_HIGH), lightGroup));
    auto* byDefault = Button(QtText(IDS_DT_DEFAULT), "1717", lightGroup);
    lightLayout->addWidget(byDefault);
    grid->addWidget(lightGroup, 6, 0);

    auto* ok = Button(QtText(IDS_OK), "1", this);
    auto* cancel = Button(QtText(IDS_CANCEL), "2", this);
    ok->setDefault(true);
    grid->addWidget(ok, 5, 1);
    grid->addWidget(cancel, 6, 1);

    // A constructor cannot return a failure, so the result is kept for exec. The fields and the
    // list are filled only after a successful opening.
    m_opened = m_model.Open();
    setWindowTitle(
        QString::fromStdString(m_model.Caption(QtText(IDS_DT_MEASURE_COLOR).toStdString())));
    if (m_opened) {
        ShowData();
        FillList();
    }

    connect(printCard, &QPushButton::clicked, this, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TakeData();
        m_model.PrintInkCard(ListCells());
        QApplication::restoreOverrideCursor();
    });
    connect(measureCard, &QPushButton::clicked, this, [this] {
        TakeData();
        m_model.MeasureInkCard();
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        TakeData();
        m_model.EditInkParameters();
    });
    connect(block, &QPushButton::clicked, this, [this] {
        // The window is opened from a callback, which leaves it to the model when to run it. An
        // empty m_blockParameter makes the callback do nothing.
        m_model.BlockParameter([this] {
            if (m_blockParameter) {
                m_blockParameter(this);
            }
        });
    });
    connect(load, &QPushButton::clicked, this, [this] {
        // If loading returns false, the fields and the list keep what they show, including edits
        // not yet taken over.
        if (m_model.LoadFile()) {
            ShowData();
            m_list->ClearList();
            FillList();
        }
    });
    connect(save, &QPushButton::clicked, this, [this] {
        TakeData();
        m_model.SaveFile(ListCells());
    });
    connect(byDefault, &QPushButton::clicked, this, [this] {
        // The fields are taken over first, or ShowData would put back the model's older limit and
        // adjust setting. The default is set after that because TakeData writes the slider's value
        // into the same member.
        TakeData();
        m_model.m_nLightInk = 2;
        ShowData();
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CMeasureColorDlg::~CMeasureColorDlg() = default;

int CMeasureColorDlg::exec() {
    if (!m_opened) {
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void CMeasureColorDlg::FillList() {
    // The table keeps its own column titles; the list shows them in the
    // interface's language.
    std::vector<std::string> cells = m_model.InkCells();
    const QStringList titles = QtText(IDS_DT_INK_TABLE_TITLES).split('|');
    // Replaces the first row of cells, the titles, and stops at the shortest of the three lengths.
    // Surplus titles are dropped, and a column without one keeps the table's own: two titles
    // change cells 0 and 1 only.
    for (int c = 0; c < titles.size() && c < CMeasureColorModel::kInkColumns &&
                    static_cast<std::size_t>(c) < cells.size();
         ++c) {
        cells[static_cast<std::size_t>(c)] = titles[c].toStdString();
    }
    m_list->SetTypedCells(m_model.ChannelCount(), CMeasureColorModel::kInkColumns,
                          CMeasureColorModel::InkKinds(), CMeasureColorModel::InkReadOnly(), cells);
}

std::vector<std::string> CMeasureColorDlg::ListCells() const {
    // ReadCells works on a local copy of the model's cells, so reading the list does not itself
    // change the model.
    std::vector<std::string> cells = m_model.InkCells();
    m_list->ReadCells(cells);
    return cells;
}

bool CMeasureColorDlg::TakeData() {
    bool ok = false;
    const int limit = m_limit->text().toInt(&ok);
    // Takes all three settings or none: the model is written only after the limit has passed. 1
    // and 10000 are accepted, while 0, 10001, 12a and an empty field are refused, and the focus
    // returns to the field with its text selected.
    if (!ok || limit < 1 || limit > 10000) {
        Context& ctx = Context::Default();
        // These bounds repeat those of the test above and of the validator in the constructor, so
        // the three must be changed together.
        const ErrorArg args[] = {1LL, 10000LL};
        ctx.ShowMessage(FormatArgs(ctx.LoadString(kStrIntegerRange), args), MB_OK | MB_ICONWARNING);
        m_limit->setFocus();
        m_limit->selectAll();
        return false;
    }
    m_model.m_nInkLimit = limit;
    m_model.m_bAdjustInk = m_adjust->isChecked();
    m_model.m_nLightInk = m_light->value();
    return true;
}

void CMeasureColorDlg::ShowData() {
    m_limit->setText(QString::number(m_model.m_nInkLimit));
    m_adjust->setChecked(m_model.m_bAdjustInk);
    m_light->setValue(m_model.m_nLightInk);
}

void CMeasureColorDlg::accept() {
    // An invalid limit keeps the dialog open for correction. Otherwise the model has the fields
    // before Ok receives the table cells.
    if (!TakeData()) {
        return;
    }
    m_model.Ok(ListCells());
    QDialog::accept();
}

}  // namespace orv
