/*
 * Two modal dialogs edit mapped colours through the shared g_mappedColors, and a helper reads the
 * printer's ink names. The first dialog puts a picture beside the colour list, feeds both from its
 * constructor, and runs a timer that alternately marks and clears the selected colour in the
 * picture. The second loads one entry into a text grid, lets rows be edited or added there, and
 * writes to the entry only when OK is pressed. The ink names from the calibration settings supply
 * the rows its extra button can add.
 */
#include "layout/ui/MappingColorDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "color/MappingColors.h"
#include "color/ui/MappedColorWindows.h"
#include "halftone/InkCalibration.h"
#include "layout/ModifyMappingRules.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "platform/Profile.h"
#include "widgets/ListCtrlEx.h"

namespace mm = ModifyMappingRules;

namespace {

constexpr int kStrMappingColor = 64368;
constexpr int kStrInkValue = 64369;
constexpr int kStrModifyMapping = 64370;
constexpr int kStrAllInk = 64371;
constexpr unsigned kIdMappingEdit = 20192;
constexpr unsigned kIdMappingDelete = 20193;
// Length of one blink step: a selected colour is marked for 720 ms and unmarked for 720 ms, so a
// full cycle takes 1440 ms.
constexpr int kBlinkMs = 720;

}  // namespace

CMappingColorDlg::CMappingColorDlg(CProfile& profile, const QImage& image, int imageMode,
                                   QWidget* parent)
    : QDialog(parent), m_profile(profile) {
    setObjectName("467");
    setWindowTitle(DialogText(kStrMappingColor));
    m_preview = new CMappingColorPreview(this);
    m_preview->setObjectName("1632");
    m_preview->setMinimumSize(360, 280);
    m_list = new CMappedColorListCtrl(this);
    m_list->setObjectName("1686");
    m_list->setMinimumWidth(360);
    m_preview->m_pList = m_list;
    m_preview->SetImage(image);
    m_list->SetImageMode(imageMode);
    m_list->LoadFromView();
    // The list reports its commands by id. The refresh runs after either command, so the rows show
    // the entry as it stands after an edit or a deletion.
    m_list->m_onCommand = [this](unsigned id) {
        if (id == kIdMappingEdit) {
            EditSelectedMappedColor();
        } else if (id == kIdMappingDelete) {
            DeleteSelectedMappedColor();
        }
        m_list->Refresh();
    };
    m_inkValue = new QCheckBox(DialogText(kStrInkValue), this);
    m_inkValue->setObjectName("1723");
    m_inkValue->setChecked(m_profile.GetProfileInt("ColorInk", "InkValue", 0) != 0);
    // The starting state is passed on by hand because the toggled signal is connected only below;
    // setting the box therefore doesn't write the profile either.
    m_list->SetPercent(m_inkValue->isChecked());
    connect(m_inkValue, &QCheckBox::toggled, this, [this](bool on) {
        // The setting is stored at the moment of the click, so leaving the dialog with Cancel
        // keeps it.
        m_profile.WriteProfileInt("ColorInk", "InkValue", on ? 1 : 0);
        m_list->SetPercent(on);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* right = new QVBoxLayout;
    right->addWidget(m_list, 1);
    right->addWidget(m_inkValue);
    right->addWidget(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_preview, 1);
    layout->addLayout(right);
    // The blink runs on the GUI thread, so it reads the working list only
    // between the list's changes; it stops with the dialog.
    m_blink.setInterval(kBlinkMs);
    connect(&m_blink, &QTimer::timeout, this, &CMappingColorDlg::Tick);
    connect(this, &QDialog::finished, &m_blink, &QTimer::stop);
    m_blink.start();
}

// With a selection each call flips m_marking: the first step marks the colour, the second clears
// it, and so on. The colour is read anew at each marking step, so a changed selection shows at the
// next one.
void CMappingColorDlg::Tick() {
    // A negative index means nothing is selected. A mark still showing is cleared once, and later
    // steps return without touching the preview.
    if (g_mappedColors.m_nSel < 0) {
        if (m_marking) {
            m_marking = false;
            m_preview->SetHighlight(false, 0, 0, 0);
        }
        return;
    }
    m_marking = !m_marking;
    int red = 0, green = 0, blue = 0;
    if (m_marking) {
        g_mappedColors.GetSelectedRgb(red, green, blue);
    }
    m_preview->SetHighlight(m_marking, red, green, blue);
}

// The entry is held by reference and must outlive the dialog. The percent flag is fixed here
// because the grid's values must be read back in the same form in which they were written.
CModifyMappingDlg::CModifyMappingDlg(MappedColor& entry, int index, bool percent, QWidget* parent)
    : QDialog(parent), m_entry(entry), m_index(index), m_percent(percent) {
    setObjectName("469");
    setWindowTitle(DialogText(kStrModifyMapping));
    m_grid = new CListCtrlEx(this);
    m_grid->setObjectName("1721");
    m_grid->SetColumns("Name,90;Value,160");
    // Rows keep the order the rules gave them, and added inks stay at the end.
    m_grid->EnableSort(false);
    m_grid->EnableEdit(true);
    for (const mm::Row& row : mm::Rows(entry, percent)) {
        m_grid->AddRow({row.name, row.value});
    }
    m_grid->setMinimumSize(280, 240);
    m_allInk = new QPushButton(DialogText(kStrAllInk), this);
    m_allInk->setObjectName("1722");
    // Keeps this button from becoming the default one when it has the focus, so Enter doesn't add
    // rows.
    m_allInk->setAutoDefault(false);
    connect(m_allInk, &QPushButton::clicked, this, [this] { OnAllInk(CurrentMainInks()); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(m_allInk, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CModifyMappingDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(buttons);
}

// Works on a copy of the grid's current text, so values typed but not yet accepted stay as they
// are. The entry itself changes only in accept().
void CModifyMappingDlg::OnAllInk(const std::vector<std::string>& mainInks) {
    std::vector<mm::Row> rows;
    for (int r = 0; r < m_grid->RowCount(); ++r) {
        rows.push_back({m_grid->CellText(r, 0), m_grid->CellText(r, 1)});
    }
    const std::size_t before = rows.size();
    mm::AddMissingInks(rows, mainInks);
    // Only rows behind the old count are new: with 6 rows before and 8 after, indexes 6 and 7 go
    // into the grid. This relies on the rules appending at the end.
    for (std::size_t i = before; i < rows.size(); ++i) {
        m_grid->AddRow({rows[i].name, rows[i].value});
    }
}

void CModifyMappingDlg::accept() {
    std::vector<mm::Row> rows;
    for (int r = 0; r < m_grid->RowCount(); ++r) {
        rows.push_back({m_grid->CellText(r, 0), m_grid->CellText(r, 1)});
    }
    // Tells an entry of the working list from a separate one by its address. The range test must
    // come first, since it guards the indexing; an entry held elsewhere is changed directly
    // instead.
    if (m_index >= 0 && m_index < g_mappedColors.Count() &&
        &g_mappedColors.m_colors[static_cast<std::size_t>(m_index)] == &m_entry) {
        mm::ApplyToWorkingList(g_mappedColors, m_index, rows, m_percent);
    } else {
        mm::Apply(m_entry, rows, m_percent);
    }
    if (parentWidget() != nullptr) {
        parentWidget()->update();
    }
    QDialog::accept();
}

std::vector<std::string> CurrentMainInks() {
    std::vector<std::string> names;
    CInkCalibration calibration;
    if (calibration.LoadSettings() == 0 || calibration.Printer() == nullptr) {
        return names;
    }
    // Main inks are numbered from 1, so the loop includes the count itself.
    for (int n = 1; n <= calibration.CountMainInks(); ++n) {
        names.push_back(calibration.GetMainInkName(n));
    }
    return names;
}
