/*
 * Runs two dialogs for printer packages: one installs a package and shows a log, the other
 * collects names, colour files and profiles and writes a package. Both ask for paths through
 * stored function objects and leave the package work to a member object. In the installer, the
 * chosen option becomes a pair of flags for Install, and lines reported by the package object come
 * back through OnLogLine. In the generator, file changes go to the model first and both lists are
 * then redrawn from it, while the text fields are read only when Generate is pressed.
 */
#include "printers/ui/PackageDlgs.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/PrinterSetModel.h"
#include "printers/ui/PrinterUiStrings.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"
#include "widgets/ListCtrlEx.h"
#include "widgets/QtPrinterPrompts.h"

using orv::printerui::Tr;
using orv::printerui::TrPart;

namespace {

constexpr const char* kPackageFilter = "Package File(*.pkg)|*.*||";

// The standard list buttons' row: the given buttons, a gap, then the last.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons, QPushButton* last) {
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons) {
        row->addWidget(b);
    }
    row->addStretch(1);
    row->addWidget(last);
    return row;
}

}  // namespace

// ---- Install Printer ---------------------------------------------------------------------------

CInstallPrinterDlg::CInstallPrinterDlg(QWidget* parent)
    : QDialog(parent), m_askFile(orv::printerui::QtFileDialog(this)) {
    setWindowTitle(Tr(IDS_IP_CAPTION));
    auto* options = new QGroupBox(Tr(IDS_IP_OPTIONS_GROUP), this);
    auto* optionsLayout = new QHBoxLayout(options);
    auto* exclusive = new QButtonGroup(options);
    m_deleteAdd = new QRadioButton(TrPart(IDS_IP_OPTIONS, 0), options);
    m_overwrite = new QRadioButton(TrPart(IDS_IP_OPTIONS, 1), options);
    m_optional = new QRadioButton(TrPart(IDS_IP_OPTIONS, 2), options);
    for (QRadioButton* r : {m_deleteAdd, m_overwrite, m_optional}) {
        exclusive->addButton(r);
        optionsLayout->addWidget(r);
    }
    m_packageEdit = new QLineEdit(this);
    m_packageEdit->setMinimumWidth(360);
    m_browse = new QPushButton(Tr(IDS_IP_BROWSE), this);
    m_editLog = new QPlainTextEdit(this);
    m_editLog->setReadOnly(true);
    m_editLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editLog->setMinimumHeight(200);
    m_install = new QPushButton(Tr(IDS_IP_INSTALL), this);
    m_back = new QPushButton(Tr(IDS_PU_BACK), this);

    auto* packageRow = new QHBoxLayout;
    packageRow->addWidget(new QLabel(Tr(IDS_IP_PACKAGE), this));
    packageRow->addWidget(m_packageEdit, 1);
    packageRow->addWidget(m_browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options);
    layout->addLayout(packageRow);
    layout->addWidget(new QLabel(Tr(IDS_IP_LOG), this));
    layout->addWidget(m_editLog, 1);
    layout->addLayout(ButtonRow({m_install}, m_back));

    connect(m_browse, &QPushButton::clicked, this, &CInstallPrinterDlg::OnBrowse);
    connect(m_install, &QPushButton::clicked, this, &CInstallPrinterDlg::OnInstall);
    connect(m_back, &QPushButton::clicked, this, &QDialog::reject);

    // The starting choice is also the one that Option returns when neither of the other buttons is
    // checked.
    m_optional->setChecked(true);
    // The callback captures this, so it must not be called after the dialog is gone. It is set
    // before the user can press Install, so the log is connected from the first line.
    m_package.SetOwner([this](const std::string& line) { OnLogLine(line); });
}

InstallOption CInstallPrinterDlg::Option() const {
    return m_deleteAdd->isChecked()   ? InstallOption::DeleteAndAdd
           : m_overwrite->isChecked() ? InstallOption::Overwrite
                                      : InstallOption::OptionalOverwrite;
}

void CInstallPrinterDlg::OnBrowse() {
    FileDialogRequest request;
    request.save = false;
    request.initialPath = (orv::ProgramFolder() / "*.pkg").string();
    request.filter = kPackageFilter;
    // A cancelled dialog gives no value, and the path already in the edit is kept.
    if (const auto chosen = m_askFile(request)) {
        m_packageEdit->setText(QString::fromStdString(*chosen));
    }
}

void CInstallPrinterDlg::OnInstall() {
    const std::string path = m_packageEdit->text().toStdString();
    // With no path there is nothing to install, so the click is ignored. The path may have been
    // typed instead of browsed for, and it goes to Install as it stands.
    if (path.empty()) {
        return;
    }
    const InstallFlags flags = FlagsOf(Option());
    m_package.Install(path, flags.replaceAll, flags.askBeforeOverwrite);
}

void CInstallPrinterDlg::OnLogLine(const std::string& line) {
    m_log = AppendLogLine(m_log, line);
    // Line ends are changed only in this copy; m_log keeps its own form for the next
    // AppendLogLine.
    QString shown = QString::fromStdString(m_log);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_editLog->setPlainText(shown);
    // setPlainText replaces the whole text and loses the scroll position, so the bar is moved to
    // its end afterwards to keep the newest line in view.
    m_editLog->verticalScrollBar()->setValue(m_editLog->verticalScrollBar()->maximum());
}

// ---- Printer Package Generator -----------------------------------------------------------------

CPackageGeneratorDlg::CPackageGeneratorDlg(QWidget* parent)
    : QDialog(parent), m_askFile(orv::printerui::QtFileDialog(this)) {
    setWindowTitle(Tr(IDS_PG_CAPTION));
    m_comboName = new QComboBox(this);
    m_comboName->setEditable(true);
    m_comboName->setInsertPolicy(QComboBox::InsertAlphabetically);
    QStringList names;
    for (const char* n : CPrinterSetModel::PackagePrinterNames()) {
        names << QString::fromLatin1(n);
    }
    // Sorting means that a place in the box no longer matches a place in PackagePrinterNames, so a
    // name has to be looked up by its text.
    names.sort();
    m_comboName->addItems(names);
    m_comboChannel = new QComboBox(this);
    // The three counts are suggestions and another can be typed. The text goes to Generate
    // unchecked, which answers BadChannelCount if it will not do.
    m_comboChannel->setEditable(true);
    m_comboChannel->addItems({QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8")});
    m_modelName = new QLineEdit(this);
    m_dll = new QLineEdit(this);
    m_listClr = new CListCtrlEx(this);
    m_listIcm = new CListCtrlEx(this);
    m_listClr->SetColumns(LoadString(IDS_PG_CLR_COLUMNS));
    m_listIcm->SetColumns(LoadString(IDS_PG_ICM_COLUMNS));
    for (CListCtrlEx* list : {m_listClr, m_listIcm}) {
        // Qt emits customContextMenuRequested only under this policy, and the delete menu depends
        // on that signal. Single selection suits the delete methods, which remove one SelectedRow
        // at a time.
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setMinimumSize(560, 110);
    }
    m_addFiles = new QPushButton(Tr(IDS_PG_ADD_FILES), this);
    m_checkFile = new QPushButton(Tr(IDS_PG_CHECK_FILE), this);
    m_checkFile->setVisible(false);
    m_generate = new QPushButton(Tr(IDS_PG_GENERATE), this);
    m_back = new QPushButton(Tr(IDS_PU_BACK), this);

    auto* info = new QGroupBox(Tr(IDS_PG_INFO_GROUP), this);
    auto* form = new QFormLayout(info);
    form->addRow(Tr(IDS_PS_NAME), m_comboName);
    form->addRow(Tr(IDS_PS_MODEL), m_modelName);
    form->addRow(Tr(IDS_PG_DLL), m_dll);
    form->addRow(Tr(IDS_PG_CHANNEL), m_comboChannel);
    auto* files = new QGroupBox(Tr(IDS_PG_FILES_GROUP), this);
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(m_listClr);
    filesLayout->addWidget(m_listIcm);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addWidget(files, 1);
    layout->addLayout(ButtonRow({m_addFiles, m_checkFile, m_generate}, m_back));

    connect(m_addFiles, &QPushButton::clicked, this, &CPackageGeneratorDlg::OnAddFiles);
    connect(m_generate, &QPushButton::clicked, this, &CPackageGeneratorDlg::OnGenerate);
    connect(m_back, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_listClr, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowMenu(m_listClr, at, &CPackageGeneratorDlg::OnDeleteColorFile);
    });
    connect(m_listIcm, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowMenu(m_listIcm, at, &CPackageGeneratorDlg::OnDeleteProfile);
    });

    // One dialog offers both kinds of file together, and the model is left to divide them between
    // its two lists. Cancelling gives an empty vector.
    m_askFiles = [this] {
        std::vector<std::string> out;
        const QStringList chosen = CFileDialog::GetOpenFileNames(
            this, QString(), QString::fromStdString(orv::ProgramFolder().string()),
            ShownFileTypes(
                QStringLiteral("ICC Files (*.icc,*.icm) (*.icc *.icm);;clr Files (*.clr) "
                               "(*.clr);;All Type (*.icc *.icm *.clr)")));
        for (const QString& path : chosen) {
            out.push_back(path.toStdString());
        }
        return out;
    };

    // The index refers to the unsorted name table, so it is turned into a name and then found in
    // the sorted box. Index 0, for example, may sit anywhere in the box. The result is used as a
    // subscript without a check, so InitialNameIndex has to return a place inside the table.
    const int initial = CPackageGeneratorModel::InitialNameIndex(
        GetProfileString("DigitalPrinter", "PrinterName", ""));
    m_comboName->setCurrentIndex(m_comboName->findText(QString::fromLatin1(
        CPrinterSetModel::PackagePrinterNames()[static_cast<std::size_t>(initial)])));
    m_comboChannel->setCurrentIndex(0);
}

// Both lists are emptied and refilled in the model's order. The delete methods pass a list's
// selected row straight to the model as an index, so the two must agree after each change.
void CPackageGeneratorDlg::ShowLists() {
    const std::pair<CListCtrlEx*, const std::vector<CPackageGeneratorModel::FileRow>*> lists[] = {
        {m_listClr, &m_model.ColorFiles()}, {m_listIcm, &m_model.Profiles()}};
    for (const auto& [list, rows] : lists) {
        list->DeleteAllRows();
        for (const auto& row : *rows) {
            list->AddRow({row.name, row.folder});
        }
    }
}

void CPackageGeneratorDlg::ShowMenu(CListCtrlEx* list, const QPoint& at,
                                    void (CPackageGeneratorDlg::*remove)()) {
    QMenu menu(this);
    QAction* del = menu.addAction(Tr(IDS_PG_DELETE_FILE));
    // The position is relative to the viewport, the scrolled area inside the list, so it is mapped
    // from there. The call waits until the menu closes and returns null if it was dismissed, in
    // which case nothing is removed. The member pointer lets both lists share this menu.
    if (menu.exec(list->viewport()->mapToGlobal(at)) == del) {
        (this->*remove)();
    }
}

void CPackageGeneratorDlg::OnAddFiles() {
    m_model.AddFiles(m_askFiles());
    ShowLists();
}

void CPackageGeneratorDlg::OnDeleteColorFile() {
    m_model.RemoveColorFile(m_listClr->SelectedRow());
    ShowLists();
}

void CPackageGeneratorDlg::OnDeleteProfile() {
    m_model.RemoveProfile(m_listIcm->SelectedRow());
    ShowLists();
}

void CPackageGeneratorDlg::OnGenerate() {
    // Name and model are read before the file dialog opens because the suggested path is built
    // from them. The fields are checked only inside Generate, after a path has been chosen.
    const std::string name = m_comboName->currentText().toStdString();
    const std::string model = m_modelName->text().toStdString();
    FileDialogRequest request;
    request.save = true;
    request.initialPath = CPackageGeneratorModel::SuggestedPath(name, model).string();
    request.filter = kPackageFilter;
    request.promptOverwrite = true;
    const auto chosen = m_askFile(request);
    if (!chosen) {
        return;
    }
    // No result closes the dialog, so the user can correct a field and generate again with the
    // file lists still in place.
    switch (m_model.Generate(*chosen, name, model, m_dll->text().toStdString(),
                             m_comboChannel->currentText().toStdString())) {
        case CPackageGeneratorModel::Result::MissingModelOrDll:
            ShowMessageBox(LoadString(IDS_PG_CHECK_NAMES));
            break;
        case CPackageGeneratorModel::Result::BadChannelCount:
            ShowMessageBox(LoadString(IDS_PG_CHANNEL_RANGE), MB_OK | MB_ICONWARNING);
            break;
        case CPackageGeneratorModel::Result::Written:
        case CPackageGeneratorModel::Result::WriteFailed:
            break;
    }
}
