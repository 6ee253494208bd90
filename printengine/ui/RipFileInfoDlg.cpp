/*
 * Counts the dots of a RIP file and shows, for one ink at a time, their total, the ink amount and
 * a bar chart. OnCount runs the counter and refills the ink box; DrawInkChart then writes the
 * texts and keeps the ink in m_chartInk, from which the event filter paints the chart at the next
 * paint event. Choosing another ink or editing the drop volume goes through DrawInkChart again
 * without recounting the file.
 */
#include "printengine/ui/RipFileInfoDlg.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/CLocale.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "printers/PrinterPrompts.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/Dialogs.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"

namespace {
QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}
}  // namespace

// Passes the counter's progress on to the bar. The bar is borrowed, since it belongs to the
// dialog, and must exist for as long as a count runs.
class CRipFileInfoDlg::ProgressAdapter : public IDotCountProgress {
public:
    explicit ProgressAdapter(QProgressBar* bar) : m_bar(bar) {}
    void SetRange(int low, int high) override { m_bar->setRange(low, high); }
    void SetPos(int pos) override { m_bar->setValue(pos); }

private:
    QProgressBar* m_bar;
};

CRipFileInfoDlg::CRipFileInfoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(IDS_RFI_CAPTION));
    m_path = new QLineEdit(this);
    m_inks = new QComboBox(this);
    m_chart = new QFrame(this);
    static_cast<QFrame*>(m_chart)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_chart->setMinimumSize(420, 160);
    // The chart is a plain frame without paint code of its own; eventFilter draws it for this
    // dialog.
    m_chart->installEventFilter(this);
    m_dots = new QLabel(this);
    m_dots->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_dots->setMinimumWidth(120);
    m_drop = new QLineEdit(QStringLiteral("50"), this);
    // Wider than the 1 to 300 that DrawInkChart accepts, so a number such as 500 can be typed and
    // is then answered with the range message.
    m_drop->setValidator(new QIntValidator(0, 99999, m_drop));
    m_inkAmount = new QLabel(this);
    m_inkAmount->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_inkAmount->setMinimumWidth(120);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progressAdapter = std::make_unique<ProgressAdapter>(m_progress);

    auto* browse = new QPushButton(Tr(IDS_RFI_BROWSE), this);
    auto* count = new QPushButton(Tr(IDS_RFI_COUNT), this);
    auto* save = new QPushButton(Tr(IDS_RFI_SAVE), this);
    auto* ok = new QPushButton(Tr(IDS_OK), this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(Tr(IDS_RFI_FILE), this));
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(browse);
    fileRow->addWidget(count);
    auto* form = new QFormLayout;
    form->addRow(Tr(IDS_RFI_INK_NAME), m_inks);
    form->addRow(Tr(IDS_RFI_INK_NUMBER), m_dots);
    auto* dropRow = new QHBoxLayout;
    dropRow->addWidget(m_drop);
    dropRow->addWidget(new QLabel(Tr(IDS_RFI_PL), this));
    form->addRow(Tr(IDS_RFI_INK_SIZE), dropRow);
    form->addRow(Tr(IDS_RFI_INK_ML), m_inkAmount);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_chart, 1);
    middle->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(save);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(middle);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &CRipFileInfoDlg::OnBrowse);
    connect(count, &QPushButton::clicked, this, &CRipFileInfoDlg::OnCount);
    connect(save, &QPushButton::clicked, this, &CRipFileInfoDlg::OnSave);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_inks, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) {
            DrawInkChart(i);
        }
    });
    // textEdited comes only from the user's typing, so setting the field from code does not start
    // a recalculation.
    connect(m_drop, &QLineEdit::textEdited, this, [this] {
        if (m_inks->currentIndex() >= 0) {
            DrawInkChart(m_inks->currentIndex());
        }
    });
}

// Defined here because the unique_ptr needs the complete ProgressAdapter to delete it, and the
// header only declares that class.
CRipFileInfoDlg::~CRipFileInfoDlg() = default;

void CRipFileInfoDlg::OnBrowse() {
    const QString start =
        QString::fromStdString((orv::ProgramFolder() / "ripfileinfo.rip").string());
    const QString path =
        CFileDialog::GetOpenFileName(this, Tr(IDS_RFI_CAPTION), start,
                                     ShownFileTypes(QStringLiteral("RipfileInfo File (*.rip)")));
    if (!path.isEmpty()) {
        m_path->setText(path);
    }
}

void CRipFileInfoDlg::OnCount() {
    const std::string path = m_path->text().trimmed().toStdString();
    // Until the new count is shown, a paint event draws just the empty frame and does not use an
    // ink index from the former file.
    m_chartInk = -1;
    if (!path.empty() && m_counter.CountFile(path)) {
        m_counter.SetProgress(m_progressAdapter.get());
        m_counter.Count();
        m_counter.SetProgress(nullptr);
    } else {
        m_counter.Reset();
    }
    // Clearing the box and adding the first item both change the current index and would call
    // DrawInkChart while the list is half filled. With signals blocked it is called once, below.
    const QSignalBlocker block(m_inks);
    m_inks->clear();
    for (int i = 0; i < m_counter.InkCount(); ++i) {
        m_inks->addItem(QString::fromStdString(m_counter.InkName(i)));
    }
    if (m_inks->count() > 0) {
        m_inks->setCurrentIndex(0);
        DrawInkChart(0);
    } else {
        m_dots->clear();
        m_inkAmount->clear();
        m_chart->update();
    }
}

void CRipFileInfoDlg::OnSave() {
    m_counter.SaveReport(PrinterPrompts());
}

// Both checks come before anything is changed, so a refused drop volume or an ink out of range
// leaves the former chart and texts standing. The bad ink index returns false without a message.
bool CRipFileInfoDlg::DrawInkChart(int ink) {
    int drop = 0;
    if (!CheckIntRange(this, m_drop, 1, 300, drop)) {
        return false;
    }
    if (ink < 0 || ink >= m_counter.InkCount()) {
        return false;
    }
    m_chartInk = ink;
    m_chart->update();
    m_dots->setText(QString::fromStdString(CDotCounter::FormatDotTotal(m_counter.TotalDots(ink))));
    // The number is padded to nine characters with four decimals: 1.5 is shown as three spaces and
    // then 1.5000ml.
    m_inkAmount->setText(QString::fromStdString(
        orv::FormatC("%9.4fml", m_counter.InkMillilitresPerSquareMetre(ink, drop))));
    return true;
}

// Paints the chart on the frame's behalf and returns true, which keeps the frame from painting
// over it. Every other event goes on to the base class.
bool CRipFileInfoDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_chart || event->type() != QEvent::Paint) {
        return QDialog::eventFilter(watched, event);
    }
    QPainter p(m_chart);
    const int wc = m_chart->width();
    const int hc = m_chart->height();
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(0, 0, wc - 1, hc - 1);
    if (m_chartInk < 0 || m_chartInk >= m_counter.InkCount()) {
        return true;
    }
    // The width is split into 21 steps, one of them the left margin and two for each bin. At the
    // minimum width of 420 a step is 20, so bin 0 starts at 20, bin 1 at 60, and each of a bin's
    // two bars is 10 wide.
    const int h = wc / 21;
    const auto& unset = m_counter.Runs(0, m_chartInk);
    const auto& set = m_counter.Runs(1, m_chartInk);
    // Each series is scaled to its own maximum, so the tallest white and the tallest black bar
    // both fill the height and the two colours cannot be compared with each other. With a maximum
    // of 200 and a height of 160, a count of 50 gives 50 * 160 / 200 = 40 pixels. A maximum of 0
    // gives height 0 and avoids the division.
    const std::int64_t maxUnset = *std::max_element(unset.begin(), unset.end());
    const std::int64_t maxSet = *std::max_element(set.begin(), set.end());
    for (int i = 0; i < CDotCounter::kBins; ++i) {
        const int x = h + 2 * h * i;
        const int hu =
            maxUnset ? static_cast<int>(unset[static_cast<std::size_t>(i)] * hc / maxUnset) : 0;
        const int hs =
            maxSet ? static_cast<int>(set[static_cast<std::size_t>(i)] * hc / maxSet) : 0;
        p.setBrush(Qt::white);
        p.drawRect(x, hc - hu, h / 2, hu);
        p.fillRect(x + h / 2, hc - hs, h / 2, hs, Qt::black);
    }
    return true;
}

void RegisterPrintEngineUi(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    // The parent is asked for when the command runs, so the window need not exist yet at
    // registration.
    registry.SetHandler(ID_RIP_FILE_INFO, CmdLevel::App, [parent] {
        CRipFileInfoDlg dlg(parent ? parent() : nullptr);
        dlg.exec();
    });
}
