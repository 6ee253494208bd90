#include "widgets/FileDialog.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPointer>

#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "widgets/FileTypeNames.h"

namespace {

// Icons and types told by a file's kind and name alone, never by its
// contents.
class CNameOnlyIcons : public QFileIconProvider {
public:
    CNameOnlyIcons()
        : m_folder(QFileIconProvider::icon(Folder)),
          m_file(QFileIconProvider::icon(File)),
          m_drive(QFileIconProvider::icon(Drive)) {}
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) {
            return m_drive;
        }
        return info.isDir() ? m_folder : m_file;
    }
    QString type(const QFileInfo& info) const override { return CFileDialog::TypeName(info); }

private:
    // Made once on the GUI thread: a file model may ask from its own.
    QIcon m_folder;
    QIcon m_file;
    QIcon m_drive;
};

class IconsHolder : public QObject {
public:
    using QObject::QObject;
    CNameOnlyIcons icons;
};

// One for the process, owned by the application: a file model may still ask
// it while its dialog is being destroyed.
QAbstractFileIconProvider* NameOnlyIcons() {
    static QPointer<IconsHolder> holder;
    if (holder.isNull()) {
        holder = new IconsHolder(QCoreApplication::instance());
    }
    return &holder->icons;
}

QString Text(int id) {
    return QString::fromStdString(LoadString(id));
}

}  // namespace

CFileDialog::CFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                         const QString& filter)
    : QFileDialog(parent) {
    // Before the folder is listed: the desktop's own dialog reads files to
    // tell their types.
    setOption(DontUseNativeDialog, true);
    setIconProvider(NameOnlyIcons());
    if (!caption.isEmpty()) {
        setWindowTitle(caption);
    }
    if (!filter.isEmpty()) {
        setNameFilter(filter);
    }
    if (directory.isEmpty()) {
        return;
    }
    const QFileInfo named(directory);
    if (named.isDir()) {
        setDirectory(named.absoluteFilePath());
        return;
    }
    if (QFileInfo(named.absolutePath()).isDir()) {
        setDirectory(named.absolutePath());
    }
    selectFile(named.fileName());
}

QString CFileDialog::TypeName(const QFileInfo& info) {
    if (info.isDir()) {
        return Text(IDS_FT_FOLDER);
    }
    const QString extension = info.suffix();
    if (extension.isEmpty()) {
        return Text(IDS_FT_FILE);
    }
    return QString::fromStdString(orv::FormatC(LoadString(IDS_FT_FORMAT_FILE).c_str(),
                                               extension.toUpper().toStdString().c_str()));
}

QStringList CFileDialog::Run(QString* selectedFilter) {
    if (selectedFilter != nullptr && !selectedFilter->isEmpty()) {
        selectNameFilter(*selectedFilter);
    }
    if (exec() != QDialog::Accepted) {
        return {};
    }
    if (selectedFilter != nullptr) {
        *selectedFilter = selectedNameFilter();
    }
    return selectedFiles();
}

QString CFileDialog::GetOpenFileName(QWidget* parent, const QString& caption,
                                     const QString& directory, const QString& filter,
                                     QString* selectedFilter) {
    CFileDialog dialog(parent, caption, directory, filter);
    dialog.setFileMode(ExistingFile);
    return dialog.Run(selectedFilter).value(0);
}

QStringList CFileDialog::GetOpenFileNames(QWidget* parent, const QString& caption,
                                          const QString& directory, const QString& filter,
                                          QString* selectedFilter) {
    CFileDialog dialog(parent, caption, directory, filter);
    dialog.setFileMode(ExistingFiles);
    return dialog.Run(selectedFilter);
}

QString CFileDialog::GetSaveFileName(QWidget* parent, const QString& caption,
                                     const QString& directory, const QString& filter,
                                     QString* selectedFilter) {
    CFileDialog dialog(parent, caption, directory, filter);
    dialog.setAcceptMode(AcceptSave);
    dialog.setFileMode(AnyFile);
    return dialog.Run(selectedFilter).value(0);
}

QString CFileDialog::GetExistingDirectory(QWidget* parent, const QString& caption,
                                          const QString& directory) {
    CFileDialog dialog(parent, caption, directory);
    dialog.setFileMode(Directory);
    dialog.setOption(ShowDirsOnly, true);
    return dialog.Run(nullptr).value(0);
}
