#include "widgets/FileDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <utility>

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

// The file list's time column, from the time the listing already holds.
class CListedTimes : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    static constexpr int kTimeColumn = 3;
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == kTimeColumn && role == Qt::DisplayRole) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                return CFileDialog::TimeText(files->lastModified(mapToSource(index)));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

CFileDialog::CFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                         const QString& filter)
    : QFileDialog(parent) {
    // Before the folder is listed: the desktop's own dialog reads files to
    // tell their types.
    setOption(DontUseNativeDialog, true);
    setIconProvider(NameOnlyIcons());
    setProxyModel(new CListedTimes(this));
    if (!caption.isEmpty()) {
        setWindowTitle(caption);
    }
    if (!filter.isEmpty()) {
        setNameFilter(filter);
    }
    StartAt(directory);
}

CFileDialog::SaveName CFileDialog::WithSuffix(const QString& suffix) {
    return [suffix](const QString& chosen) {
        return QFileInfo(chosen).fileName().contains('.') ? chosen : chosen + '.' + suffix;
    };
}

void CFileDialog::StartAt(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // A folder's own name in the file-name box would be taken for a file.
    const QFileInfo named(path);
    if (named.isDir()) {
        setDirectory(named.absoluteFilePath());
        return;
    }
    // A bare name stands in the folder the dialog opens anyway.
    if ((named.isAbsolute() || path.contains('/')) && QFileInfo(named.absolutePath()).isDir()) {
        setDirectory(named.absolutePath());
    }
    selectFile(named.fileName());
}

void CFileDialog::SetSaveName(SaveName rule) {
    m_saveName = std::move(rule);
}

void CFileDialog::accept() {
    // The name the owner writes stands in the box before Qt's own accept
    // runs, so the overwrite question is asked of it.
    if (acceptMode() == AcceptSave && m_saveName) {
        const QString chosen = selectedFiles().value(0);
        if (!chosen.isEmpty() && !QFileInfo(chosen).isDir()) {
            const QString written = m_saveName(chosen);
            if (written != chosen) {
                selectFile(written);
                if (auto* box = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    const QString relative = directory().relativeFilePath(written);
                    box->setText(relative.startsWith(QLatin1String("..")) ? written : relative);
                }
            }
        }
    }
    QFileDialog::accept();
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

QString CFileDialog::TimeText(const QDateTime& time, const QLocale& locale) {
    if (!time.isValid()) {
        return {};
    }
    return locale.toString(time.date(), QLocale::ShortFormat) + ' ' +
           time.time().toString(QStringLiteral("HH:mm"));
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
                                     const SaveName& saveName, QString* selectedFilter) {
    CFileDialog dialog(parent, caption, directory, filter);
    dialog.setAcceptMode(AcceptSave);
    dialog.setFileMode(AnyFile);
    dialog.SetSaveName(saveName);
    return dialog.Run(selectedFilter).value(0);
}

QString CFileDialog::GetExistingDirectory(QWidget* parent, const QString& caption,
                                          const QString& directory) {
    CFileDialog dialog(parent, caption, directory);
    dialog.setFileMode(Directory);
    dialog.setOption(ShowDirsOnly, true);
    return dialog.Run(nullptr).value(0);
}
