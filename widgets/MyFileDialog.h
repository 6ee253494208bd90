#pragma once
// CMyFileDialog: the program's open and save dialog for pictures. A
// non-native file dialog with a preview square of 120 x 120 pixels and a
// line of picture information beside its file list; the file name's
// extension follows the chosen file type. The rules are layerdoc/FilePreview.
//
// Owners set the filter list and index (kept in the profile section
// "MyFileDialog" under a key of their own), run DoModal and read the path
// and the index the user ended with.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layerdoc/FilePreview.h"
#include "widgets/FileDialog.h"

class QLabel;

// The preview square (120 x 120) of the dialog's side panel.
class CPreviewSquare : public QWidget {
    Q_OBJECT
public:
    explicit CPreviewSquare(QWidget* parent = nullptr);
    void SetPreview(const orv::FilePreview& preview);
    const orv::FilePreview& Preview() const { return m_preview; }
    // Where the picture is drawn inside the square.
    QRect PictureRect() const;

signals:
    void released();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    orv::FilePreview m_preview;
};

class CMyFileDialog : public CFileDialog {
    Q_OBJECT
public:
    CMyFileDialog(bool open, QWidget* parent = nullptr);

    // The filter list and the 1-based index to start with.
    void SetFilters(std::vector<orv::FileFilter> filters, int index);
    // Applies the filter index, then runs the dialog: QDialog::Accepted when
    // a file was chosen.
    int DoModal();
    // Several existing files may be chosen at once (an open dialog only).
    void SetMultipleSelection(bool multiple);
    // The 1-based index of the file type in use.
    int FilterIndex() const;
    std::string PathName() const;
    // Every chosen file, in the dialog's order.
    std::vector<std::string> PathNames() const;

    // A file became the current one (selection or typed name).
    void OnFileNameChange(const QString& path);
    // Another file type was chosen.
    void OnTypeChange(const QString& filter);
    // Reads the current file's preview into the square and the info line.
    void PaintPreview();
    // The current path into the file-name box (a click on the preview).
    void TakePreviewedFile();
    QString FileNameBoxText() const;

    std::string m_strExtension;
    std::string m_strPattern;
    std::string m_strCurrentPath;
    CPreviewSquare* m_preview;
    QLabel* m_info;  // control 1008

private:
    void ApplyFilterIndex(int index);
    void ForceExtension();
    QString QtFilter(const orv::FileFilter& f) const;

    std::vector<orv::FileFilter> m_filters;
    int m_nFilterIndex = 1;
};

// The filter lists of the dialog's owners.
std::vector<orv::FileFilter> OpenDocumentFilters();  // File > Open
std::vector<orv::FileFilter> PanelOpenFilters();     // the panel's Load without a document
std::vector<orv::FileFilter> LoadLayerFilters();     // the panel's Load
std::vector<orv::FileFilter> LayerSaveFilters();     // saving a layer

// Runs the dialog for one existing file; index in and out (1-based).
std::optional<std::filesystem::path> RunOpenFileDialog(QWidget* parent, const std::string& title,
                                                       const std::vector<orv::FileFilter>& filters,
                                                       int& index,
                                                       const std::filesystem::path& folder = {});
// Runs the dialog for a file to write, proposing a name.
std::optional<std::filesystem::path> RunSaveFileDialog(QWidget* parent, const std::string& proposed,
                                                       const std::vector<orv::FileFilter>& filters,
                                                       int& index,
                                                       const std::filesystem::path& folder = {});
