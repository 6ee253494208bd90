#pragma once
// "Film Catalogue": the two source films, the destination, the placement
// (centred or at an offset) and the operator of the merge. The fields move
// to and from the settings of the merge, which does the work.

#include <QDialog>
#include <functional>
#include <string>

#include "imageio/FilmCatalog.h"

class CCommandRegistry;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CFilmCatalogDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFilmCatalogDlg(QWidget* parent = nullptr);
    ~CFilmCatalogDlg() override;
    int DoModal();

    // Reads the profile and shows the fields.
    void OnInitDialog();
    void OnCenterChanged();
    // A path field lost the focus (or was chosen): its extension becomes ".tif".
    void OnPathEdited(QLineEdit* field);
    void OnBrowse(int which);  // 0 source 1, 1 source 2, 2 destination
    // "Ok": the profile is written and the merge runs; the dialog closes
    // only when the destination was written.
    void OnOk();

    // The file dialog of the Browse buttons (title, folder or file, must the
    // file exist); replaceable for tests. Empty: cancelled.
    std::function<std::string(const std::string& title, const std::string& current, bool mustExist)>
        m_askFile;

    orv::FilmCatalogSettings m_settings;

    QLineEdit* m_source1;
    QLineEdit* m_source2;
    QLineEdit* m_dest;
    QPushButton* m_browse[3];
    QCheckBox* m_centerX;
    QCheckBox* m_centerY;
    QLabel* m_offsetLabel;
    QLineEdit* m_offsetX;
    QLineEdit* m_offsetY;
    QRadioButton* m_or;
    QRadioButton* m_andNot;
    QPushButton* m_ok;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadFields();
    void ShowFields();
    void UpdateOffsetControls();
};

// Registers 32951 at the main frame's level.
void RegisterFilmCatalog(CCommandRegistry& registry, std::function<QWidget*()> parent);
