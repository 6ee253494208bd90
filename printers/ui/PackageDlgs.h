#pragma once
// The two dialogs of File > Printer Manage: Install Printer installs a
// printer package with one of three options and shows the installer's log;
// Printer Package Generator collects a printer's name, model, driver
// library, channel count, colour data files and ICC profiles into a package.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "printers/PackageDialogModels.h"
#include "printers/PrinterPackage.h"
#include "printers/ui/PrinterUiSupport.h"

class CListCtrlEx;
class QPlainTextEdit;
class QRadioButton;

class CInstallPrinterDlg : public QDialog {
    Q_OBJECT
public:
    explicit CInstallPrinterDlg(QWidget* parent = nullptr);

    void OnBrowse();
    void OnInstall();
    // A line of the installer's log.
    void OnLogLine(const std::string& line);

    InstallOption Option() const;
    const std::string& LogText() const { return m_log; }

    orv::printerui::AskFileFunction m_askFile;

    QPlainTextEdit* m_editLog;
    QLineEdit* m_packageEdit;
    QRadioButton* m_deleteAdd;
    QRadioButton* m_overwrite;
    QRadioButton* m_optional;
    QPushButton* m_browse;
    QPushButton* m_install;
    QPushButton* m_back;

private:
    std::string m_log;
    CPrinterPackage m_package;
};

class CPackageGeneratorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPackageGeneratorDlg(QWidget* parent = nullptr);

    void OnAddFiles();
    void OnGenerate();
    // "Delete File" of a list's pop-up menu: its first selected row goes.
    void OnDeleteColorFile();
    void OnDeleteProfile();

    const CPackageGeneratorModel& Model() const { return m_model; }

    // Replaceable by tests: the multi-file open dialog and the save dialog.
    std::function<std::vector<std::string>()> m_askFiles;
    orv::printerui::AskFileFunction m_askFile;

    QComboBox* m_comboName;
    QComboBox* m_comboChannel;
    CListCtrlEx* m_listIcm;
    CListCtrlEx* m_listClr;
    QLineEdit* m_dll;
    QLineEdit* m_modelName;
    QPushButton* m_addFiles;
    QPushButton* m_checkFile;
    QPushButton* m_generate;
    QPushButton* m_back;

private:
    void ShowLists();
    void ShowMenu(CListCtrlEx* list, const QPoint& at, void (CPackageGeneratorDlg::*remove)());

    CPackageGeneratorModel m_model;
};
