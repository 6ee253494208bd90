/*
 * Builds the filter lists for the program's picture dialogs and runs an open or save dialog with a
 * preview panel. Control starts in RunOpenFileDialog or RunSaveFileDialog, which set the filters,
 * call DoModal and read back the path and the filter index. While the dialog is up, its signals
 * keep m_strCurrentPath and m_strExtension current, and the preview and the file-name box are
 * refreshed from these two. Filter indexes are 1-based throughout, while m_filters itself counts
 * from 0.
 */
#include "widgets/MyFileDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "imageio/formats/ImageFormat.h"
#include "widgets/FileTypeNames.h"
#include "widgets/PreviewWnd.h"

namespace {

constexpr int kSquare = 120;

using orv::FileDialogList;
using AllEntry = orv::ImageFormatRegistry::AllEntry;

// The formats' entries of a list, and the group files beside them, which
// are no pictures.
std::vector<orv::FileFilter> Filters(FileDialogList list, const std::string& allText,
                                     AllEntry all) {
    // Each entry is tagged with the list it belongs to; neither of the two layer lists has one.
    static const std::vector<orv::DialogFilter> groupFiles = {
        {FileDialogList::OpenDocument, 13, 13, "Group Files", "*.group"},
        {FileDialogList::PanelOpen, 4, 8, "Group Files (*.group)", "*.group"},
    };
    std::vector<orv::FileFilter> out;
    for (auto& [text, pattern] :
         orv::ImageFormatRegistry::Default().DialogFilters(list, groupFiles, allText, all)) {
        out.push_back({std::move(text), std::move(pattern)});
    }
    return out;
}

}  // namespace

std::vector<orv::FileFilter> OpenDocumentFilters() {
    // Every kind File > Open reads comes first, so the dialog opens on all of them.
    return Filters(FileDialogList::OpenDocument, "All Pictures", AllEntry::First);
}

// The all-types entry goes last here, so its index grows with the number of kinds listed, whereas
// in OpenDocumentFilters it comes first.
std::vector<orv::FileFilter> PanelOpenFilters() {
    return Filters(FileDialogList::PanelOpen, "All Type", AllEntry::Last);
}

std::vector<orv::FileFilter> LoadLayerFilters() {
    return Filters(FileDialogList::LoadLayer, "All Type", AllEntry::Last);
}

std::vector<orv::FileFilter> LayerSaveFilters() {
    return Filters(FileDialogList::LayerSave, "All Type", AllEntry::Last);
}

// ---- CPreviewSquare ----------------------------------------------------------------------------

CPreviewSquare::CPreviewSquare(QWidget* parent) : QWidget(parent) {
    setObjectName("PreviewSquare");
    setFixedSize(kSquare, kSquare);
}

void CPreviewSquare::SetPreview(const orv::FilePreview& preview) {
    m_preview = preview;
    update();
}

// Centres the picture without scaling it: one of 100 x 60 gets its corner at (10, 30). Without a
// readable preview the rectangle is empty.
QRect CPreviewSquare::PictureRect() const {
    if (!m_preview.ok) {
        return {};
    }
    const int w = m_preview.picture.width;
    const int h = m_preview.picture.height;
    return QRect((kSquare - w) / 2, (kSquare - h) / 2, w, h);
}

void CPreviewSquare::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(188, 188, 188));
    if (m_preview.ok && m_preview.picture.width > 0) {
        painter.drawImage(PictureRect().topLeft(), ToQImage(m_preview.picture));
    }
}

// Qt sends the first click's release before the double-click, so released() has already put the
// name into the box when doubleClicked() follows.
void CPreviewSquare::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit released();
    }
}

void CPreviewSquare::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
}

// ---- CMyFileDialog -----------------------------------------------------------------------------

CMyFileDialog::CMyFileDialog(bool open, QWidget* parent) : CFileDialog(parent) {
    setObjectName("MyFileDialog");
    setAcceptMode(open ? AcceptOpen : AcceptSave);
    setFileMode(open ? ExistingFile : AnyFile);
    auto* side = new QWidget(this);
    side->setObjectName("PreviewPanel");
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(30, 10, 10, 10);
    m_preview = new CPreviewSquare(side);
    m_info = new QLabel(side);
    m_info->setObjectName("PreviewInfo");
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setFixedWidth(kSquare);
    column->addWidget(m_preview);
    column->addWidget(m_info);
    column->addStretch(1);
    // Qt's own widget dialog lays itself out in a grid. The panel becomes a new last column that
    // spans the existing rows, which leaves the dialog's other widgets in their cells.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(side, 0, grid->columnCount(), grid->rowCount(), 1);
    }
    connect(this, &CFileDialog::currentChanged, this, &CMyFileDialog::OnFileNameChange);
    connect(this, &CFileDialog::filterSelected, this, &CMyFileDialog::OnTypeChange);
    connect(m_preview, &CPreviewSquare::released, this, &CMyFileDialog::TakePreviewedFile);
    // With a folder or nothing current the path is empty, and a double-click must not close the
    // dialog.
    connect(m_preview, &CPreviewSquare::doubleClicked, this, [this] {
        if (!m_strCurrentPath.empty()) {
            TakePreviewedFile();
            accept();
        }
    });
}

// Turns a pattern list such as "*.bmp;*.Bmp" into "*.bmp *.BMP"; a pattern without letters, such
// as "*.*", goes in once. The result also serves as the key by which FilterIndex and OnTypeChange
// find an entry again, so the same filter must give the same string on each call.
QString CMyFileDialog::QtFilter(const orv::FileFilter& f) const {
    // Patterns match names in either case, which the file system does not.
    QStringList patterns;
    for (const QString& p : QString::fromStdString(f.pattern).split(';', Qt::SkipEmptyParts)) {
        for (const QString& cased : {p.toLower(), p.toUpper()}) {
            if (!patterns.contains(cased)) {
                patterns << cased;
            }
        }
    }
    return ShownFileType(QString::fromStdString(f.text), patterns.join(' '));
}

void CMyFileDialog::SetFilters(std::vector<orv::FileFilter> filters, int index) {
    m_filters = std::move(filters);
    QStringList list;
    for (const auto& f : m_filters) {
        list << QtFilter(f);
    }
    setNameFilters(list);
    m_nFilterIndex = index;
    ApplyFilterIndex(index);
    if (!m_filters.empty()) {
        // Clamping needs a list that is not empty, hence the test above. With 5 filters, index 0
        // selects the first entry and index 9 the last.
        const std::size_t i =
            static_cast<std::size_t>(std::clamp(index, 1, static_cast<int>(m_filters.size())) - 1);
        selectNameFilter(QtFilter(m_filters[i]));
    }
}

// Keeps the pattern, the extension and Qt's default suffix in step with the index. The stored
// index is raised to at least 1 but has no upper limit here, so code that looks up an entry with
// it has to clamp it.
void CMyFileDialog::ApplyFilterIndex(int index) {
    const orv::FilterChoice choice = orv::ChooseFilter(m_filters, index);
    m_strPattern = choice.pattern;
    m_strExtension = choice.extension;
    setDefaultSuffix(QString::fromStdString(choice.extension));
    m_nFilterIndex = std::max(1, index);
}

int CMyFileDialog::DoModal() {
    ApplyFilterIndex(m_nFilterIndex);
    if (!m_filters.empty()) {
        const std::size_t i = static_cast<std::size_t>(
            std::clamp(m_nFilterIndex, 1, static_cast<int>(m_filters.size())) - 1);
        selectNameFilter(QtFilter(m_filters[i]));
    }
    return exec();
}

// Asks the dialog which type is selected and compares the shown strings, as Qt knows no index. Of
// two entries that show alike the first wins; with no match the last applied index is returned.
int CMyFileDialog::FilterIndex() const {
    const QString selected = selectedNameFilter();
    for (std::size_t i = 0; i < m_filters.size(); ++i) {
        if (QtFilter(m_filters[i]) == selected) {
            return static_cast<int>(i) + 1;
        }
    }
    return m_nFilterIndex;
}

// A save dialog stays at AnyFile, because the existing-file modes would refuse a new name.
void CMyFileDialog::SetMultipleSelection(bool multiple) {
    if (acceptMode() == AcceptOpen) {
        setFileMode(multiple ? ExistingFiles : ExistingFile);
    }
}

std::vector<std::string> CMyFileDialog::PathNames() const {
    std::vector<std::string> paths;
    for (const QString& f : selectedFiles()) {
        paths.push_back(f.toStdString());
    }
    return paths;
}

std::string CMyFileDialog::PathName() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}

QString CMyFileDialog::FileNameBoxText() const {
    // This is the object name Qt gives the name box of its own widget dialog. A native dialog has
    // no such child, so the result is tested for null wherever it is looked up.
    const auto* box = findChild<QLineEdit*>("fileNameEdit");
    return box != nullptr ? box->text() : QString();
}

// Changes only the text in the name box. m_strCurrentPath keeps the file that was selected, so the
// preview still shows that file after its name has been given another extension.
void CMyFileDialog::ForceExtension() {
    if (m_strCurrentPath.empty() || m_strExtension.empty()) {
        return;
    }
    const std::string name = std::filesystem::path(m_strCurrentPath).filename().string();
    const std::string forced = orv::ForceExtension(name, m_strExtension);
    if (auto* box = findChild<QLineEdit*>("fileNameEdit")) {
        box->setText(QString::fromStdString(forced));
    }
}

void CMyFileDialog::OnFileNameChange(const QString& path) {
    const std::filesystem::path p(path.toStdString());
    std::error_code ec;
    // The error code keeps is_directory from throwing. A path that does not exist counts as no
    // folder and is kept, while a folder empties the current path and with it the preview.
    m_strCurrentPath = std::filesystem::is_directory(p, ec) ? std::string() : p.string();
    if (acceptMode() == AcceptSave) {
        ForceExtension();
    }
    PaintPreview();
}

// The index must be applied before ForceExtension, which reads the extension set by it. A filter
// string that matches no entry leaves the former extension in force.
void CMyFileDialog::OnTypeChange(const QString& filter) {
    for (std::size_t i = 0; i < m_filters.size(); ++i) {
        if (QtFilter(m_filters[i]) == filter) {
            ApplyFilterIndex(static_cast<int>(i) + 1);
            break;
        }
    }
    ForceExtension();
    PaintPreview();
}

void CMyFileDialog::PaintPreview() {
    // Cleared first, so that the former file's information does not stay beside an empty square.
    m_info->clear();
    if (m_strCurrentPath.empty()) {
        m_preview->SetPreview({});
        return;
    }
    const orv::FilePreview preview = orv::ReadFilePreview(m_strCurrentPath);
    m_preview->SetPreview(preview);
    m_info->setText(QString::fromStdString(preview.info));
}

void CMyFileDialog::TakePreviewedFile() {
    if (m_strCurrentPath.empty()) {
        return;
    }
    if (auto* box = findChild<QLineEdit*>("fileNameEdit")) {
        // Only the name goes into the box, without its folder, as the dialog already shows that
        // folder.
        box->setText(
            QString::fromStdString(std::filesystem::path(m_strCurrentPath).filename().string()));
    }
}

std::optional<std::filesystem::path> RunOpenFileDialog(QWidget* parent, const std::string& title,
                                                       const std::vector<orv::FileFilter>& filters,
                                                       int& index,
                                                       const std::filesystem::path& folder) {
    CMyFileDialog dialog(true, parent);
    if (!title.empty()) {
        dialog.setWindowTitle(QString::fromStdString(title));
    }
    if (!folder.empty()) {
        dialog.setDirectory(QString::fromStdString(folder.string()));
    }
    dialog.SetFilters(filters, index);
    // Cancelling returns before index is written, so the caller keeps its former file type. An
    // accepted dialog without a path counts as cancelled.
    if (dialog.DoModal() != QDialog::Accepted || dialog.PathName().empty()) {
        return std::nullopt;
    }
    index = dialog.FilterIndex();
    return std::filesystem::path(dialog.PathName());
}

std::optional<std::filesystem::path> RunSaveFileDialog(QWidget* parent, const std::string& proposed,
                                                       const std::vector<orv::FileFilter>& filters,
                                                       int& index,
                                                       const std::filesystem::path& folder) {
    CMyFileDialog dialog(false, parent);
    if (!folder.empty()) {
        dialog.setDirectory(QString::fromStdString(folder.string()));
    }
    dialog.SetFilters(filters, index);
    // The proposed name goes in after the folder and the filters are set, and before the dialog
    // runs, so the user finds it in the box at the start.
    dialog.selectFile(QString::fromStdString(proposed));
    if (dialog.DoModal() != QDialog::Accepted || dialog.PathName().empty()) {
        return std::nullopt;
    }
    index = dialog.FilterIndex();
    return std::filesystem::path(dialog.PathName());
}
