/*
 * Takes a scan from the menu command to a new layer document. Both commands go through the frame's
 * own CFrameTwain, which is found again or made on demand; acquiring opens the manager and then
 * the source, while the overrides here supply the dialog, the device choice and the transfer. The
 * scanned image reaches the new document through m_pPendingImage on the application. A failed
 * start and an ended transfer both drop to state 1.
 */
#include "app/FrameTwain.h"

#include <QWidget>

#include "app/App.h"
#include "imageio/scan/ScanFrame.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/CommandRegistry.h"

namespace {
constexpr unsigned ID_ACQUIRE = 32933;
constexpr unsigned ID_SELECT_SOURCE = 32934;
}  // namespace

CFrameTwain::CFrameTwain(CTumbexApp& app, QWidget* frame)
    : QObject(frame), m_app(app), m_frame(frame) {}

CFrameTwain::~CFrameTwain() {
    // The dialog's callbacks capture this object, so the dialog must not outlive it; the QPointer
    // is already null when the dialog went first.
    if (m_dialog) {
        delete m_dialog.data();
    }
}

void CFrameTwain::OnAcquire() {
    if (GetState() >= 5) {
        // The scan dialog is open already.
        if (m_dialog) {
            m_dialog->raise();
            m_dialog->activateWindow();
        }
        return;
    }
    SetShowUserInterface(GetProfileInt("Scanner", "ShowUI", 1) != 0);
    if (!IsAvailable() || !OpenManager()) {
        OnTwainError(orv::scan::kTwainOpenManagerFailed);
        DropToState(1);
        return;
    }
    // A failed acquisition ends with SANE closed, as a finished one does.
    if (!OpenAndEnable()) {
        DropToState(1);
    }
}

void CFrameTwain::OnSelectSource() {
    if (!IsAvailable() || !OpenManager()) {
        OnTwainError(orv::scan::kTwainOpenManagerFailed);
        return;
    }
    SelectSource();
    // From state 4 up the target is the current state, so an open source is not dropped: 5 asks
    // for 5, while 3 asks for 1.
    DropToState(GetState() >= 4 ? GetState() : 1);
}

void CFrameTwain::TransferImages() {
    try {
        const int resolution = ScanResolution();
        if (!StartTransfer()) {
            throw ErrorId(orv::scan::IDS_SCAN_FAILURE);
        }
        orv::scan::SaneFrameSource source(Handle());
        std::unique_ptr<CTiledImage> image = orv::scan::ReadScan(source, resolution);
        m_app.m_nNewWidth = image->m_nWidth;
        m_app.m_nNewHeight = image->m_nHeight;
        m_app.m_nNewBits = image->m_nBits;
        m_app.m_nNewResolution = image->m_nDpi;
        m_app.m_pPendingImage = image.release();
        CDocument* doc = m_app.CreateNewLayerDoc();
        // The raw pointer carries ownership, and whoever takes the image clears it. Still set here
        // means nobody took it, so it is freed before a null document is reported.
        if (m_app.m_pPendingImage != nullptr) {
            delete static_cast<CTiledImage*>(m_app.m_pPendingImage);
            m_app.m_pPendingImage = nullptr;
        }
        if (doc == nullptr) {
            throw ErrorId(orv::scan::IDS_SCAN_FAILURE);
        }
    } catch (...) {
        ReportException(std::current_exception());
    }
    // In every case the scanner is closed and SANE ended.
    DropToState(1);
}

void CFrameTwain::OnTwainError(int) {
    ShowMessageBox(LoadString(orv::scan::IDS_SCAN_ERROR) + " " + LastStatusText(),
                   MB_OK | MB_ICONINFORMATION);
}

bool CFrameTwain::ShowSourceDialog() {
    const std::string name = DeviceName();
    m_dialog = new CScanSourceDlg(
        Handle(), name, [this] { ScanRequested(); }, [this] { CloseRequested(); }, m_frame);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    m_dialog->show();
    return true;
}

void CFrameTwain::HideSourceDialog() {
    if (m_dialog) {
        m_dialog->hide();
        // It may be inside its own Scan or Close handler.
        m_dialog->deleteLater();
        // deleteLater leaves the object alive until the event loop runs again, so the QPointer
        // would still point to it; clearing it now makes OnAcquire see no open dialog.
        m_dialog = nullptr;
    }
}

bool CFrameTwain::ChooseSource(const std::vector<orv::scan::ScanDevice>& devices,
                               std::string& chosen) {
    if (m_choose) {
        return m_choose(devices, chosen);
    }
    CSelectSourceDlg dlg(devices, orv::scan::ScannerDeviceSetting(), m_frame);
    if (dlg.DoModal() != QDialog::Accepted) {
        return false;
    }
    chosen = dlg.m_strChosen;
    return true;
}

CFrameTwain* FrameTwainOf(QWidget* frame, CTumbexApp& app) {
    if (frame == nullptr) {
        return nullptr;
    }
    if (auto* twain = frame->findChild<CFrameTwain*>(QString(), Qt::FindDirectChildrenOnly)) {
        return twain;
    }
    return new CFrameTwain(app, frame);
}

void RegisterScannerCommands(CCommandRegistry& registry, CTumbexApp& app,
                             std::function<QWidget*()> frame) {
    // The frame is asked for at each run, not at registration, and without one the command does
    // nothing. The application is held by reference and must outlive the handler.
    registry.SetHandler(ID_ACQUIRE, CmdLevel::MainFrame, [&app, frame] {
        if (CFrameTwain* twain = FrameTwainOf(frame ? frame() : nullptr, app)) {
            twain->OnAcquire();
        }
    });
    registry.SetHandler(ID_SELECT_SOURCE, CmdLevel::MainFrame, [&app, frame] {
        if (CFrameTwain* twain = FrameTwainOf(frame ? frame() : nullptr, app)) {
            twain->OnSelectSource();
        }
    });
}
