#pragma once
// RIP File Print: the job list of RIP files printed one after another on the
// current printer, as a modal dialog (with piece printing and production
// logging) or as the main window's docked bar. The print and watcher threads
// live in the engine's controller; this shell moves values between it and the
// widgets, on the GUI thread only.

#include <QDialog>
#include <QDockWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printengine/RipPrintJob.h"
#include "widgets/CmdTarget.h"

class CAdoConnection;
class CCalibration;
class CCommandRegistry;
class CImagePreviewWnd;
class CListCtrlEx;
class IMainFrameHost;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The owned commands the job list runs with itself as owner, from the
// dialogs' registry (widgets/DialogCommands.h; app/main.cpp registers them).
// ID_OWNED_RIP_ADD_JOB, Add New Job: the request after OK, or nothing; the
// production data is asked on the connection when there is one. None: the
// Add New Job dialog.
using RipAddJobCommand = std::optional<orv::RipJobRequest>(QWidget* owner,
                                                           CAdoConnection* connection);
// ID_OWNED_RIP_PRINTER_SET, Printer Set, run while the printer is not busy;
// true after OK. None: Setup only shows the printer again.
using RipPrinterSetCommand = bool(QWidget* owner);
// ID_OWNED_RIP_GET_PIECE, the cut-piece dialog. None: GetPiece says it is
// not available.
using RipGetPieceCommand = void(QWidget* owner, orv::CRipPrintController& controller);

// The body shared by the dialog and the bar: every control of the job list.
class CRipFilePrintPanel : public QWidget, public orv::IRipJobHost {
    Q_OBJECT
public:
    CRipFilePrintPanel(orv::RipJobVariant variant, std::unique_ptr<CCalibration> calibration,
                       orv::IRipJobClock& clock, QWidget* parent = nullptr);
    ~CRipFilePrintPanel() override;

    orv::CRipPrintController& Controller() { return *m_controller; }
    void RefreshPrinterInfo();
    void OnSetup();
    void OnAddJob();
    void OnCancelCurrent();
    void OnContinuous();
    void OnPieceMode();
    void OnBrowse();
    void OnGetPiece();
    void ShowJob(int id);
    // The right-button menu of the shown job (built, not run), and its commands.
    void FillJobMenu(QMenu& menu);
    bool MenuCommandEnabled(int command) const;
    void OnMenuCommand(int command);
    // Stops both threads, answering the threads' questions meanwhile; once.
    void StopThreads();
    // True while GetPiece's cut-piece dialog is open: only then do its
    // keys (20 to 25) drive the job list.
    bool CutPieceOpen() const { return m_cutPieceOpen; }

    // IRipJobHost: moved to the GUI thread.
    void JobListChanged(int jobId, int mode) override;
    void ProgressChanged(int jobId, int copy, int percent, int previewRow) override;
    void PrintingChanged(bool printing) override;
    void ThreadsEnded() override;
    // Shown in the main window's status bar, whether the panel is docked in it
    // or sits in a dialog over it.
    void JobEnded(const std::vector<std::string>& lines) override;

    QPushButton* m_setup;
    QPushButton* m_exit = nullptr;  // the dialog's
    QPushButton* m_continuous;
    QPushButton* m_cancelCurrent;
    QPushButton* m_addJob;
    QFrame* m_previewFrame;
    CImagePreviewWnd* m_preview;
    QLabel* m_printerName;
    QLabel* m_resolution;
    QLabel* m_jobPrinter;
    QLabel* m_jobResolution;
    QLabel* m_jobSize;
    QLabel* m_jobOffset;
    QLabel* m_jobDistance;
    QLabel* m_jobCopies;
    QLabel* m_jobFile;
    QLabel* m_copy;
    QLabel* m_rate;
    CListCtrlEx* m_list;
    QCheckBox* m_pieceMode = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_pieceLabel = nullptr;
    QLineEdit* m_pieceFile = nullptr;
    QPushButton* m_getPiece = nullptr;

signals:
    void threadsGone();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Reads the printer and starts the watcher; once.
    void Start();
    std::optional<orv::RipJobRequest> AskJob(bool production);
    void RebuildList();
    void RefreshRow(int id);
    int FindRow(int id) const;
    // Sorts again by the list's sort column; the selected job stays selected.
    void Resort();
    std::string RowText(const orv::RipPrintJob& job, int column) const;
    std::vector<std::string> RowTexts(const orv::RipPrintJob& job) const;
    int SelectedId() const;
    void UpdateButtons(bool printing);

    std::unique_ptr<CCalibration> m_calibration;
    std::unique_ptr<orv::CRipPrintController> m_controller;
    int m_shownId = -1;
    bool m_cutPieceOpen = false;
    bool m_stopped = false;
    bool m_started = false;
    QString m_copyText;
    QString m_rateText;
};

class CRipFilePrintDlg : public QDialog {
    Q_OBJECT
public:
    CRipFilePrintDlg(std::unique_ptr<CCalibration> calibration, orv::IRipJobClock& clock,
                     QWidget* parent = nullptr);
    ~CRipFilePrintDlg() override;
    CRipFilePrintPanel& Panel() { return *m_panel; }
    // Exit, the close box and Enter: both threads stopped, then closed.
    void OnExit();
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CRipFilePrintPanel* m_panel;
    bool m_closing = false;
};

// The main window's RIP File Print bar: the job list docked beside the
// documents, printing while the operator works on. Made with the main
// window and living as long as it; it answers the job menu's commands
// (20149 to 20153) before the window does.
class CRipFilePrintBar : public QDockWidget, public CCmdTarget {
    Q_OBJECT
public:
    CRipFilePrintBar(std::unique_ptr<CCalibration> calibration, orv::IRipJobClock& clock,
                     QWidget* parent = nullptr);
    ~CRipFilePrintBar() override;
    CRipFilePrintPanel& Panel() { return *m_panel; }
    // Ends the bar's threads; the window calls it before it is taken down.
    void StopThreads() { m_panel->StopThreads(); }
    // Reads the printer settings again and shows the printer's name and
    // resolution (after the printer set-up).
    void RefreshPrinterInfo();

private:
    CRipFilePrintPanel* m_panel;
};

// The printer's calibration the dialog and the bar print with.
using CalibrationFactory = std::function<std::unique_ptr<CCalibration>()>;

// Registers RIP File Print (20147), Output Size Adjust (20148) and the docked
// bar's View command (20203).
void RegisterRipPrintUi(CCommandRegistry& registry, std::function<QWidget*()> parent,
                        CalibrationFactory calibration);
// Makes the main window's bar, docked at its left edge and shown, offered
// the window's commands first and refreshed after every printer set-up.
CRipFilePrintBar* CreateRipFilePrintBar(IMainFrameHost& frame, CalibrationFactory calibration);
