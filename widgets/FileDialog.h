#pragma once
// CFileDialog: the one place that makes the program's file dialogs, so that
// none of them reads a file to list a folder. Qt's own listing and the
// desktop's dialogs open each file to tell its type, and a descriptor the
// process opens and closes on the production database (or its log files)
// drops every record lock the process's connections hold on it. The types
// this dialog shows come from the names alone, in the interface's language.

#include <QFileDialog>
#include <QString>
#include <QStringList>

// String-table ids of the type column (resources/strings/*/filetypes.tsv).
constexpr int IDS_FT_FOLDER = 67272;  // "Folder"
constexpr int IDS_FT_FILE = 67273;    // "File", a file without an extension

class CFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // The directory may end in a file name, which is then selected.
    explicit CFileDialog(QWidget* parent = nullptr, const QString& caption = {},
                         const QString& directory = {}, const QString& filter = {});

    // The type a file's row shows: "Folder", or "<EXTENSION> File".
    static QString TypeName(const QFileInfo& info);

    // Qt's static getters, answered by this dialog. An empty result: Cancel.
    static QString GetOpenFileName(QWidget* parent, const QString& caption = {},
                                   const QString& directory = {}, const QString& filter = {},
                                   QString* selectedFilter = nullptr);
    static QStringList GetOpenFileNames(QWidget* parent, const QString& caption = {},
                                        const QString& directory = {}, const QString& filter = {},
                                        QString* selectedFilter = nullptr);
    static QString GetSaveFileName(QWidget* parent, const QString& caption = {},
                                   const QString& directory = {}, const QString& filter = {},
                                   QString* selectedFilter = nullptr);
    static QString GetExistingDirectory(QWidget* parent, const QString& caption = {},
                                        const QString& directory = {});

private:
    // Runs a dialog made by a getter: the files chosen, none for Cancel.
    QStringList Run(QString* selectedFilter);
};
