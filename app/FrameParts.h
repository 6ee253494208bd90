#pragma once
// CFrameParts: the parts of the main window that its document views show,
// hide or write to: the toolbars by id, the document windows' area, the
// Layers dock, the pointer's position pane and colour part, and the refresh
// of the printer the frame's bars show. The main frame is built on it; a
// view finds it on its own window and needs nothing else of the frame. It
// answers the window-part half of IMainFrameHost; the frame the rest.

#include <functional>
#include <map>

#include "widgets/MainFrameHost.h"

class CChildFrame;
class CDocument;
class CStatusColorPart;
class CView;
class QDockWidget;
class QLabel;
class QMdiArea;
class QToolBar;
class QWidget;

class CFrameParts : public IMainFrameHost {
public:
    ~CFrameParts() override = default;

    // The parts of the window a widget sits in, null outside a main frame.
    static CFrameParts* Of(const QWidget* widget);

    QToolBar* Toolbar(int id) const override;
    QMdiArea* MdiArea() const override { return m_mdi; }
    CChildFrame* ActiveChild() const;
    CView* ActiveView() const override;
    CDocument* ActiveDocument() const;
    QDockWidget* LayersDock() const override { return m_layersDock; }
    // Pane 130 (the pointer's position) and the colour part at the bar's left.
    QLabel* Pane130() const { return m_pane130; }
    CStatusColorPart* ColorPart() const { return m_colorPart; }
    // The pane that shows the cursor position.
    QLabel* CursorPane() const override { return m_pane130; }

    // Shows the printer's name and resolution afresh where the frame shows
    // them (its docked RIP File Print bar) after the printer settings changed.
    void RefreshPrinterInfo() override;
    // What RefreshPrinterInfo runs; the bar's library gives it.
    void SetRefreshPrinterInfo(std::function<void()> refresh) override {
        m_refreshPrinterInfo = std::move(refresh);
    }

protected:
    QMdiArea* m_mdi = nullptr;
    std::map<int, QToolBar*> m_toolbars;
    QDockWidget* m_layersDock = nullptr;
    QLabel* m_pane130 = nullptr;
    CStatusColorPart* m_colorPart = nullptr;

private:
    std::function<void()> m_refreshPrinterInfo;
};
