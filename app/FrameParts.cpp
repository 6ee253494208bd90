/*
 * Looks up the main window's parts for code that holds only a widget: active child, view and
 * document each build on the one before, so a missing link gives null.
 */
#include "app/FrameParts.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "widgets/DocView.h"

CFrameParts* CFrameParts::Of(const QWidget* widget) {
    return dynamic_cast<CFrameParts*>(MainFrameHostOf(widget));
}

QToolBar* CFrameParts::Toolbar(int id) const {
    const auto it = m_toolbars.find(id);
    return it == m_toolbars.end() ? nullptr : it->second;
}

CChildFrame* CFrameParts::ActiveChild() const {
    // Null both when no document window is active and when the active one is not a CChildFrame.
    return qobject_cast<CChildFrame*>(m_mdi->activeSubWindow());
}

CView* CFrameParts::ActiveView() const {
    CChildFrame* child = ActiveChild();
    return child ? child->GetActiveView() : nullptr;
}

CDocument* CFrameParts::ActiveDocument() const {
    CView* view = ActiveView();
    return view ? view->GetDocument() : nullptr;
}

void CFrameParts::RefreshPrinterInfo() {
    if (m_refreshPrinterInfo) {
        m_refreshPrinterInfo();
    }
}
