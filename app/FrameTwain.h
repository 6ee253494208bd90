#pragma once
// The main frame's scanner: a CTwain whose device dialog is the scan dialog,
// whose device choice is Select Source, and whose transfer turns the scan
// into the first layer of a new layer document. It lives as a child of the
// frame and closes SANE when the frame goes.

#include <QObject>
#include <QPointer>
#include <functional>

#include "imageio/scan/Twain.h"
#include "widgets/ScanDialogs.h"

class CCommandRegistry;
class CTumbexApp;
class QWidget;

class CFrameTwain : public QObject, public orv::scan::CTwain {
    Q_OBJECT
public:
    CFrameTwain(CTumbexApp& app, QWidget* frame);
    ~CFrameTwain() override;

    // File > Acquire... and File > Select Source...
    void OnAcquire();
    void OnSelectSource();

    // The open scan dialog, if any.
    CScanSourceDlg* SourceDialog() const { return m_dialog; }
    // Replaces the Select Source dialog (tests).
    std::function<bool(const std::vector<orv::scan::ScanDevice>&, std::string&)> m_choose;

protected:
    void TransferImages() override;
    void OnTwainError(int code) override;
    bool ShowSourceDialog() override;
    void HideSourceDialog() override;
    bool ChooseSource(const std::vector<orv::scan::ScanDevice>& devices,
                      std::string& chosen) override;

private:
    CTumbexApp& m_app;
    QWidget* m_frame;
    QPointer<CScanSourceDlg> m_dialog;
};

// Registers 32933 and 32934 at the main frame's level; the scanner is made
// as a child of the frame the first time one of them runs.
void RegisterScannerCommands(CCommandRegistry& registry, CTumbexApp& app,
                             std::function<QWidget*()> frame);
// The frame's scanner (made when missing); null without a frame.
CFrameTwain* FrameTwainOf(QWidget* frame, CTumbexApp& app);
