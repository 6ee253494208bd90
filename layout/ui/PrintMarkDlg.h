#pragma once
// CPrintMarkDlg: dialog 449 "Print Marks Set", the head and foot mark
// templates with their field codes, distance, gap and font size; for the
// profile's defaults (main frame) or for one layout (its view), over
// PrintMarkRules.

#include <QDialog>

#include "layout/PrintMarkRules.h"

class CLayoutModel;
class CProfile;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

class CPrintMarkDlg : public QDialog {
    Q_OBJECT
public:
    // layout null: the profile's defaults; else that layout's settings.
    CPrintMarkDlg(CProfile& profile, CLayoutModel* layout, QWidget* parent = nullptr);
    bool OnOK();
    // A Field menu command: its code replaces the target edit's selection.
    void InsertField(unsigned commandId);
    // Menu 450, as the "Field>>" buttons open it.
    QMenu* FieldMenu() const { return m_fieldMenu; }

    QPlainTextEdit* m_header = nullptr;    // 1677
    QPlainTextEdit* m_footer = nullptr;    // 1678
    QCheckBox* m_print = nullptr;          // 1681
    QLineEdit* m_distance = nullptr;       // 1686
    QLineEdit* m_fontSize = nullptr;       // 1634
    QLineEdit* m_gap = nullptr;            // 1687
    QPushButton* m_headerField = nullptr;  // 1680
    QPushButton* m_footerField = nullptr;  // 1679
    QPushButton* m_default = nullptr;      // 1688

private:
    bool ReadFields(PrintMarkRules::MarkSettings& s);
    void EnableTexts(bool on);
    void OpenFieldMenu(bool header, QPushButton* button);

    CProfile& m_profile;
    CLayoutModel* m_layout;
    bool m_fieldTargetHeader = true;
    QMenu* m_fieldMenu = nullptr;
};
