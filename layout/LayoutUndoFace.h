#pragma once
// The layout's undo face: the Edit menu's Undo and Redo, and the history a
// command records its step into (BeginStep, then the blocks it changes,
// then EndStep). A command that changes the layout takes this face and the
// face of its own concern.

class CUndoRedo;

class ILayoutUndo {
public:
    virtual ~ILayoutUndo() = default;
    virtual void OnEditUndo() = 0;
    virtual void OnEditRedo() = 0;
    // Forgets every step, as opening or starting a layout does.
    virtual void ClearUndoHistory() = 0;
    virtual CUndoRedo& History() = 0;
    virtual const CUndoRedo& History() const = 0;
};
