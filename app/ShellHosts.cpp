// The shell's side of the host interfaces: what the dialogs and views below
// it reach of the application object and of the main window.

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/TumbexDoc.h"

// ---- CTumbexApp as IAppHost ---------------------------------------------------------

int CTumbexApp::UnitSetting() const {
    return m_nUnit;
}

void CTumbexApp::SetUnitSetting(int unit) {
    m_nUnit = unit;
}

bool CTumbexApp::RulersShown() const {
    return m_bShowRulers != 0;
}

void CTumbexApp::SetRulersShown(bool shown) {
    m_bShowRulers = shown ? 1 : 0;
}

bool CTumbexApp::GridShown() const {
    return m_bDisplayGrid != 0;
}

int CTumbexApp::RubberLineSetting() const {
    return m_nRubberLine;
}

bool CTumbexApp::ZoomComboEdited() const {
    return m_bZoomComboEdit != 0;
}

void CTumbexApp::SetZoomComboEdited(bool edited) {
    m_bZoomComboEdit = edited ? 1 : 0;
}

void CTumbexApp::NoteLayoutViewOpened() {
    m_bLayoutView = 1;
}

void CTumbexApp::SetJobFileOpener(
    std::function<CDocument*(const std::string& path, bool isTemplate)> open) {
    m_openJobFile = open;
    // A job file opened as a picture goes the same way.
    CTumbexDoc::SetJobFileOpener([open](const std::string& path, std::FILE*, double) {
        return open(path, false) != nullptr;
    });
}

void CTumbexApp::ForgetNewDocument() {
    m_pNewDocument = nullptr;
}

// ---- CMainFrame as IMainFrameHost ---------------------------------------------------

void CMainFrame::AfterMenusRebuilt(std::function<void()> splice) {
    QObject::connect(this, &CMainFrame::MenusRebuilt, this, std::move(splice));
}
