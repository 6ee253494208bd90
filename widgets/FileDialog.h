#pragma once
// CFileDialog: the one place that makes the program's file dialogs, so that
// none of them reads a file to list a folder. Qt's own listing and the
// desktop's dialogs open each file to tell its type, and a descriptor the
// process opens and closes on the production database (or its log files)
// drops every record lock the process's connections hold on it. The types
// this dialog shows come from the names alone, in the interface's language.
// A save dialog asks its overwrite question of the name that is written, and
// every dialog shows a file's time the same way in every language.

#include <QDateTime>
#include <QFileDialog>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>

// String-table ids of the type column (resources/strings/*/filetypes.tsv).
constexpr int IDS_FT_FOLDER = 67272;  // "Folder"
constexpr int IDS_FT_FILE = 67273;    // "File", a file without an extension

class CFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // The name a save writes, made from the name the operator chose: the
    // owner's rule for its files' extensions.
    using SaveName = std::function<QString(const QString& chosen)>;
    // The rule of most saves: a name without an extension gets ".suffix".
    static SaveName WithSuffix(const QString& suffix);

    // The directory may end in a file name, which is then selected (StartAt).
    explicit CFileDialog(QWidget* parent = nullptr, const QString& caption = {},
                         const QString& directory = {}, const QString& filter = {});

    // Where the dialog starts: a folder opens with the file-name box empty;
    // a path opens its folder with its name (a name or a pattern such as
    // "*.clr") in the box; a bare name goes into the box of the folder the
    // dialog opens anyway.
    void StartAt(const QString& path);
    // The rule by which a save makes the written name; the dialog gives that
    // name and asks the overwrite question of it. None: the name as chosen.
    void SetSaveName(SaveName rule);

    // The type a file's row shows: "Folder", or "<EXTENSION> File".
    static QString TypeName(const QFileInfo& info);
    // The time a file's row shows: the date as the language writes it, the
    // time of day on the 24-hour clock (no day-period letter, which some
    // languages' short formats print as a bare "B").
    static QString TimeText(const QDateTime& time, const QLocale& locale = QLocale::system());

    // Qt's static getters, answered by this dialog. An empty result: Cancel.
    static QString GetOpenFileName(QWidget* parent, const QString& caption = {},
                                   const QString& directory = {}, const QString& filter = {},
                                   QString* selectedFilter = nullptr);
    static QStringList GetOpenFileNames(QWidget* parent, const QString& caption = {},
                                        const QString& directory = {}, const QString& filter = {},
                                        QString* selectedFilter = nullptr);
    // The caller names how the written name is made (none: as chosen), so
    // that no extension is added after the overwrite question was asked.
    static QString GetSaveFileName(QWidget* parent, const QString& caption,
                                   const QString& directory, const QString& filter,
                                   const SaveName& saveName, QString* selectedFilter = nullptr);
    static QString GetExistingDirectory(QWidget* parent, const QString& caption = {},
                                        const QString& directory = {});

public slots:
    void accept() override;

private:
    // Runs a dialog made by a getter: the files chosen, none for Cancel.
    QStringList Run(QString* selectedFilter);

    SaveName m_saveName;
};
