#pragma once
// CViewToolWnd: the tool window over the layer view, and the toolkit's
// current one. It has a file of its own so that the document and the main
// frame reach the tool without the view's code.

#include "core/ops/ViewAccess.h"

class CTiledImage;
class CTumbexView;
class QPainter;
class QWidget;
namespace orv {
struct ComposedPicture;
}

// The current tool window as the layer view and document talk to it: told
// about painting (phase 0 before, 1 after, 2 scrolling), may draw into the
// composed picture before it is shown, and hears of activation, closing,
// foreign timer ticks and layer changes. The view forwards its pointer,
// key, focus and button input to the hooks below while it is the active
// view and no input mode is set. Mouse flags are the framework's (1 left,
// 2 right, 4 Shift, 8 Ctrl, 0x10 middle) plus 0x20 while Alt is held; key
// hooks get the Qt key, the repeat count and the Qt modifiers.
class CViewToolWnd : public CToolWnd {
public:
    // commandId: the command whose handling made the tool (0: none); it is
    // written to the profile (section "Command", key "ID").
    explicit CViewToolWnd(unsigned commandId = 0);
    virtual void OnViewDraw(int /*phase*/, CTumbexView& /*view*/, QPainter* /*painter*/) {}
    virtual void OnViewDrawExtra(CTumbexView& /*view*/, const CTiledImage* /*single*/,
                                 orv::ComposedPicture& /*picture*/) {}
    virtual void OnViewActivated(CTumbexView& /*view*/) {}
    virtual void OnViewClosed(CTumbexView& /*view*/) {}
    virtual void OnCursorLeftView(CTumbexView& /*view*/) {}
    virtual void OnToolTimer(int /*id*/) {}
    virtual void OnLayerAdded(CTiledImage& /*layer*/, int /*index*/) {}
    virtual void OnActiveLayerChanged(CTiledImage& /*layer*/) {}
    // The layer leaves its document and is freed once this returns.
    virtual void OnLayerRemoved(const CTiledImage& /*layer*/) {}
    virtual void OnToolLButtonDblClk(int /*flags*/, int /*x*/, int /*y*/) {}
    virtual void OnToolLButtonDown(int /*flags*/, int /*x*/, int /*y*/) {}
    virtual void OnToolRButtonDown(int /*flags*/, int /*x*/, int /*y*/) {}
    virtual void OnToolLButtonUp(int /*flags*/, int /*x*/, int /*y*/) {}
    virtual void OnToolMouseMove(int /*flags*/, int /*x*/, int /*y*/) {}
    virtual void OnToolRButtonUp(int /*flags*/, int /*x*/, int /*y*/) {}
    virtual void OnToolRButtonDblClk(int /*flags*/, int /*x*/, int /*y*/) {}
    // Chooses the cursor over the view's client; the default is the arrow.
    virtual bool OnToolSetCursor(QWidget* client);
    virtual void OnToolKeyDown(int /*key*/, int /*repeat*/, int /*flags*/) {}
    virtual void OnToolKeyUp(int /*key*/, int /*repeat*/, int /*flags*/) {}
    virtual void OnToolSysKeyDown(int /*key*/, int /*repeat*/, int /*flags*/) {}
    virtual void OnToolSysKeyUp(int /*key*/, int /*repeat*/, int /*flags*/) {}
    virtual void OnToolKillFocus(QWidget* /*next*/) {}
    unsigned m_nCommandId = 0;
    CTumbexView* m_pView = nullptr;  // the view the tool is attached to
};
// The toolkit's current tool when it is a view tool, else null.
CViewToolWnd* CurrentViewTool();
