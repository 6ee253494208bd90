/*
 * Edits ink values for each plane on top of CColorCombineModel, which holds the items, the five
 * edit values, the ink set and the sample settings. List, delegate and dialog read that one model,
 * so repainting the list's viewport is enough to show a changed ink. A click on a row stores the
 * ink fields in m_edits, lets the model switch rows, then refills fields and preview. OK gathers
 * the fields and the sample box into the model before the dialog closes with its result.
 */
#include "colorcard/ui/ColorCombineDlg.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "colorcard/ColorCardStrings.h"
#include "colorcard/ui/PrintColorSampleDlg.h"
#include "imageio/ImageFile.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/DialogTexts.h"
#include "widgets/PreviewWnd.h"

namespace {

// Draws a plane row: its text at the top-left (red when selected) and its
// colour in the last 100 pixels.
class StepDelegate : public QStyledItemDelegate {
public:
    StepDelegate(CColorCombineModel& model, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const QRect r = option.rect;
        // The base class paint is not called, so a selected row shows only by its red text,
        // without the style's highlight.
        painter->fillRect(r, Qt::white);
        if (index.column() == 0) {
            const bool selected = (option.state & QStyle::State_Selected) != 0;
            painter->setPen(selected ? QColor(255, 0, 0) : QColor(0, 0, 0));
            painter->drawText(r, Qt::AlignLeft | Qt::AlignTop,
                              QString::fromStdString(m_model.RowText(row)));
        } else {
            const BgrBytes c = m_model.PatchColour(row);
            // The patch is a strip at the top of the cell, at most 10 pixels high: a 30 pixel row
            // leaves 20 white below it.
            painter->fillRect(QRect(r.left(), r.top(), r.width(), std::min(10, r.height())),
                              QColor(c.red, c.green, c.blue));
        }
    }

private:
    // Held by reference, so each paint takes text and colour from the model as it stands and not
    // from the table's items.
    CColorCombineModel& m_model;
};

}  // namespace

CColorStepList::CColorStepList(CColorCombineModel& model, QWidget* parent)
    : QTableWidget(parent), m_model(model) {
    setColumnCount(2);
    setHorizontalHeaderLabels({"Planes", "Colors"});
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new StepDelegate(model, this));
}

void CColorStepList::Reload() {
    // One row for each model item. setItem deletes the item it replaces, so Reload can run again
    // at any time.
    setRowCount(static_cast<int>(m_model.m_items.size()));
    for (int r = 0; r < rowCount(); ++r) {
        setItem(r, 0, new QTableWidgetItem(QString::fromStdString(m_model.RowText(r))));
        setItem(r, 1, new QTableWidgetItem());
    }
    viewport()->update();
}

void CColorStepList::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // The text column takes what the patch column leaves: a viewport of 320 gives 220 and 100.
    // Below 140 the text column stays at 40 and the columns together are wider than the view.
    setColumnWidth(0, std::max(40, viewport()->width() - 100));
    setColumnWidth(1, 100);
}

void CColorStepList::mousePressEvent(QMouseEvent* event) {
    // rowAt gives -1 below the last row, and no signal is sent then. The base class runs before
    // the signal, so the selection is already updated when the dialog's handler is called.
    const int row = rowAt(event->position().toPoint().y());
    QTableWidget::mousePressEvent(event);
    // Only a click changes the plane being edited, not the keyboard.
    if (row >= 0) {
        emit rowPressed(row);
    }
}

CColorCombineDlg::CColorCombineDlg(CProfile& profile, const PrintBlock& block,
                                   const RGBQUAD* palette, std::vector<ColorCombineItem> items,
                                   QWidget* parent)
    : QDialog(parent), m_profile(profile) {
    setWindowTitle(QtText(IDS_DT_COLOR_COMBINE));
    // The model is opened before the controls are built, because the list, the sample box and the
    // ink fields are all filled from it.
    m_model.Open(block, palette, profile, std::move(items));
    m_preview = new CPictureWnd(this);
    m_preview->setObjectName("static1632");
    m_preview->setMinimumSize(220, 180);
    m_list = new CColorStepList(m_model, this);
    m_list->setObjectName("list1631");
    const struct {
        int id;
        const char* text;
    } inks[] = {{1627, "C"}, {1628, "M"}, {1629, "Y"}, {1105, "K"}, {1106, "B"}};
    auto* form = new QFormLayout;
    for (int i = 0; i < 5; ++i) {
        m_ink[i] = new QDoubleSpinBox(this);
        m_ink[i]->setObjectName(QString("edit%1").arg(inks[i].id));
        m_ink[i]->setRange(0, 100);
        m_ink[i]->setDecimals(1);
        form->addRow(inks[i].text, m_ink[i]);
        // The loop index serves as the InkEdit value and as the index into m_edits, so the order
        // of this table must match both.
        const auto which = static_cast<CColorCombineModel::InkEdit>(i);
        QDoubleSpinBox* edit = m_ink[i];
        connect(edit, &QDoubleSpinBox::editingFinished, this,
                [this, which, edit] { TakeInk(which, edit); });
    }
    m_cmyk = new QRadioButton("CMYK", this);
    m_cmyk->setObjectName("radio1633");
    m_cmykb = new QRadioButton("CMYKB", this);
    m_cmykb->setObjectName("radio1119");
    m_cmyk->setChecked(true);
    // Both buttons have the dialog as parent and exclude each other, so this one signal reports
    // both directions. The position buttons belong to the sample box and form a group of their
    // own.
    connect(m_cmykb, &QRadioButton::toggled, this, [this](bool on) {
        m_model.SetInkSet(on ? 1 : 0);
        ShowEdits();
    });
    m_sample = new CColorSampleBox(this);
    m_sample->Fill(m_model.m_sample);

    auto* ok = new QPushButton(QtText(IDS_OK), this);
    ok->setObjectName("button1001");
    // Without autoDefault a focused button does not take Enter as a click; the key goes on to
    // keyPressEvent, which moves the focus.
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QtText(IDS_CANCEL), this);
    cancel->setObjectName("button2");
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(m_preview, 1);
    left->addWidget(m_list, 1);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    auto* sets = new QHBoxLayout;
    sets->addWidget(m_cmyk);
    sets->addWidget(m_cmykb);
    right->addLayout(sets);
    right->addWidget(m_sample);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);
    resize(720, 480);

    m_list->Reload();
    // The current field values go into m_edits before ClickRow, since ShowEdits afterwards
    // overwrites the fields from m_edits.
    connect(m_list, &CColorStepList::rowPressed, this, [this](int row) {
        for (int i = 0; i < 5; ++i) {
            m_model.m_edits[static_cast<std::size_t>(i)] = m_ink[i]->value();
        }
        m_model.ClickRow(row);
        ShowEdits();
        ShowPreview(row);
        m_list->viewport()->update();
    });
    // Selecting a row from code does not emit rowPressed, so the fields and the preview of the
    // first plane are set here by hand.
    m_list->selectRow(0);
    ShowEdits();
    ShowPreview(0);
}

void CColorCombineDlg::keyPressEvent(QKeyEvent* event) {
    // Enter moves on, so the edit that had the focus stores its value.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CColorCombineDlg::TakeInk(CColorCombineModel::InkEdit which, QDoubleSpinBox* edit) {
    // SetInk returns the value to show. Writing it back does not call TakeInk again, as setValue
    // emits no editingFinished.
    edit->setValue(m_model.SetInk(which, edit->value()));
    m_list->viewport()->update();
}

void CColorCombineDlg::ShowEdits() {
    for (int i = 0; i < 5; ++i) {
        const QSignalBlocker block(m_ink[i]);
        m_ink[i]->setValue(m_model.m_edits[static_cast<std::size_t>(i)]);
    }
    // The fifth ink can be edited only in ink set 1, the one the CMYKB button chooses.
    m_ink[4]->setEnabled(m_model.m_nInkSet == 1);
}

void CColorCombineDlg::ShowPreview(int row) {
    const bool named = m_model.RowHasImage(row);
    const std::string file =
        named ? *m_model.m_items[static_cast<std::size_t>(row)].m_pszName : m_model.m_blockFile;
    // With no file to show, the preview keeps its former picture, as it does after a failed load.
    if (file.empty()) {
        return;
    }
    auto image = std::make_unique<CTiledImage>();
    try {
        CImageFile codec;
        codec.m_bShowProgress = 0;
        ImageFileOptions options = codec.m_options;
        options.reducedLoad = true;
        codec.LoadImage(file, *image, nullptr, 0, options);
    } catch (...) {
        ReportException(std::current_exception());
        return;
    }
    // An item's own image keeps its colours. The block's file is recoloured for the plane, and
    // only if it has a palette to overwrite.
    if (!named && image->m_pPalette != nullptr) {
        const auto palette = m_model.PreviewPalette(row);
        std::copy(palette.begin(), palette.end(), image->m_pPalette);
    }
    m_preview->SetImage(std::move(image));
}

void CColorCombineDlg::Ok() {
    for (int i = 0; i < 5; ++i) {
        m_model.m_edits[static_cast<std::size_t>(i)] = m_ink[i]->value();
    }
    m_model.m_sample = m_sample->Take();
    // The sizes are checked only if the sample is to be printed. A refused OK leaves the dialog
    // open, and the next one reads all fields afresh.
    if (m_model.m_sample.print && !CheckColorSampleSize(m_model.m_sample).empty()) {
        ShowMessageBox(LoadString(kIdsSampleSizeRange), MB_ICONWARNING);
        return;
    }
    m_model.Ok(m_profile);
    accept();
}

std::optional<ColorCombineChoice> RunColorCombineDialog(const PrintBlock& block,
                                                        const RGBQUAD* palette,
                                                        std::vector<ColorCombineItem> items,
                                                        QWidget* parent) {
    // The dialog keeps a reference to the profile, so this variable must outlive dlg.
    auto profile = AppProfile();
    CColorCombineDlg dlg(*profile, block, palette, std::move(items), parent);
    if (dlg.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return ColorCombineChoice{dlg.m_model.m_items, dlg.m_model.m_nInkSet, dlg.m_model.m_sample};
}
