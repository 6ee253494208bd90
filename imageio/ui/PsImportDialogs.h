#pragma once
// The PostScript import's questions: the Scale dialog (resolution and the
// resulting image size), the Pages dialog (which pages of a document the
// print layout takes) and the question before a very large image.

#include <QDialog>
#include <functional>

#include "imageio/postscript/PsSession.h"

class QLabel;
class QLineEdit;
class QRadioButton;

class CScaleDlg : public QDialog {
    Q_OBJECT
public:
    CScaleDlg(float xResolution, float yResolution, int pageCount, QWidget* parent = nullptr);
    int DoModal();

    // A resolution edit changed: both are read and the size text follows.
    void OnChangeDpiX();
    void OnChangeDpiY();
    // OK: both fields must hold numbers; false when the dialog stays open.
    bool OnOK();

    // The page width and height are set by the import after construction.
    orv::ps::ScaleDialogData m_data;

    QLabel* m_size;     // static 1518
    QLineEdit* m_dpiX;  // edit 1521
    QLineEdit* m_dpiY;  // edit 1523

private:
    bool ReadFields(bool prompt);
    void ShowSize();
};

class CPagesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPagesDlg(QWidget* parent = nullptr);
    int DoModal();

    void OnAll();
    void OnFollowing();
    void OnOK();

    // The page count is set by the import after construction.
    orv::ps::PagesDialogData m_data;

    QLabel* m_prompt;           // static 1592
    QRadioButton* m_all;        // 1118
    QRadioButton* m_following;  // 1119
    QLineEdit* m_pages;         // edit 1591

private:
    void ReadControls();
    void WriteControls();
};

// The import's prompts answered by the dialogs above and a Yes/No question.
class CQtPsImportPrompt : public orv::ps::IPsImportPrompt {
public:
    explicit CQtPsImportPrompt(std::function<QWidget*()> parent = {});
    bool askScale(orv::ps::ScaleDialogData& dialog) override;
    bool askPages(orv::ps::PagesDialogData& dialog) override;
    bool askLargeImage(std::uint64_t bytes) override;

private:
    QWidget* Parent() const { return m_parent ? m_parent() : nullptr; }
    std::function<QWidget*()> m_parent;
};
