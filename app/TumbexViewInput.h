#pragma once
// CTumbexViewInput: the layer view's pointer and keyboard. It shows the
// position and colour under the pointer in the status bar, keeps colour
// sampling while Alt is held and the palette-index highlight, chooses the
// cursor, answers the view's own keys and hands the rest to the current
// tool. The view owns it and forwards its Qt events (the arrow keys, which
// scroll, it keeps); it reaches the view only through CLayerViewAccess.

#include <qnamespace.h>

#include <memory>

#include "layerdoc/StatusDisplay.h"

class CLayerViewAccess;
class CTumbexView;
class CViewToolWnd;
class QCursor;
class QKeyEvent;
class QMouseEvent;
class QWidget;

class CTumbexViewInput {
public:
    // toolView: the same view as the tool windows hold it.
    CTumbexViewInput(CLayerViewAccess& view, CTumbexView& toolView);
    ~CTumbexViewInput();
    CTumbexViewInput(const CTumbexViewInput&) = delete;
    CTumbexViewInput& operator=(const CTumbexViewInput&) = delete;

    // Puts the input commands (Alt+X's highlight) on the view.
    void RegisterCommands();

    // 32 from an Alt press until its release, shared by all views.
    static int AltHeld();
    // The F key's flag, shared by all views.
    static bool FullViewArmed();
    // The tool's mouse flags of a pointer event's buttons and keys.
    static int MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

    // The status texts and colour part for a pointer at (x, y).
    void ShowCursorStatus(int flags, int x, int y);
    // Alt+X on an 8-bit active layer: every pixel of the index under the
    // pointer shows white or black until Alt is released.
    void OnHighlightIndex();
    // Ends colour sampling and the highlight (the palette entry comes back).
    void EndInputModes();
    int HighlightIndex() const { return m_highlight.Index(); }
    void UpdateCursor();

    // The client's button and leave events, the view's focus loss.
    void OnClientButton(QMouseEvent* event);
    void OnClientLeave();
    void OnFocusOut(QWidget* next);
    // Keys with Alt, and without: OnViewKey answers whether it took the key
    // (C, F, or the tool's).
    void OnSysKeyDown(QKeyEvent* event);
    void OnSysKeyUp(QKeyEvent* event);
    bool OnViewKey(QKeyEvent* event);
    void OnKeyUp(QKeyEvent* event);

private:
    bool ViewIsActive() const;
    // The current tool told it serves this view; null when there is none.
    CViewToolWnd* AttachedTool();

    CLayerViewAccess& m_view;
    CTumbexView& m_toolView;
    orv::CPaletteHighlight m_highlight;
    std::unique_ptr<QCursor> m_savedCursor;
};
