#pragma once
// The layout's editing face: what the user does to blocks in the window.
// Selecting and hitting blocks, deleting them, dropping a drag or a corner
// resize, the values of the position bar, the block commands of the menus,
// and making a block anew or as a copy of another.

struct PrintBlock;

// The main frame's position bar: X, Y, width and height in the unit
// (1 mm, 3 inches, else cm) rounded to two decimals, which edits are enabled.
struct PositionBarState {
    bool empty = true;
    double x = 0, y = 0, width = 0, height = 0;
    bool sizeEnabled = false;
};

class ILayoutEditing {
public:
    virtual ~ILayoutEditing() = default;

    // ---- Selection and hit test ----------------------------------------------------
    virtual void SelectBlock(PrintBlock* b) = 0;
    // The first block (newest first) a layout-pixel point hits, edges
    // included; colour-bar and mark blocks only when asked.
    virtual PrintBlock* HitTest(double x, double y, bool attachments = false) const = 0;
    virtual void OnSelectAll() = 0;

    // ---- Deletes -------------------------------------------------------------------
    virtual void DeleteSelectedBlock() = 0;
    virtual void DeleteBlocks(PrintBlock* tileHead, bool freeFlag) = 0;
    // The block furthest down the media, which a delete leaves selected.
    virtual PrintBlock* FindLowestBlock() const = 0;
    virtual void DeleteMultiBlocks() = 0;

    // ---- Drag and drop -------------------------------------------------------------
    // Moves the selected group, else the selected block, by a drag offset in
    // layout pixels: clamped to the printable band, beside the first block
    // it would overlap, or where it was when no free place is found there.
    virtual void DropSelection(double dx, double dy) = 0;
    // The drop of a dragged block, group or multi-selection with its undo
    // step (a resize is ResizeSelection).
    virtual void DropDragged(double dx, double dy) = 0;
    // The drop of a corner drag: the new top-left corner and width (cm).
    virtual void ResizeSelection(double left, double top, double width) = 0;

    // ---- The position bar ----------------------------------------------------------
    virtual PositionBarState PositionBarValues(int unit) const = 0;

    // ---- Block commands ------------------------------------------------------------
    virtual void OnUseEmbedProfile() = 0;
    // The Duplicate command after its dialog (a group copies without one);
    // Esc on its progress indicator keeps the copies made, as one step.
    virtual void OnDuplicate(int count, bool tileGroup) = 0;
    virtual void OnDelete() = 0;
    virtual void OnDeleteTile() = 0;
    virtual void OnMultiDelete() = 0;
    virtual void OnMultiCopy() = 0;
    virtual void OnCopySelected() = 0;

    // ---- Making blocks -------------------------------------------------------------
    virtual void InitBlock(PrintBlock& b) = 0;
    virtual PrintBlock* CloneBlock(const PrintBlock& source, PrintBlock* tileHead,
                                   bool attachments) = 0;
    virtual void CopyBlockProperties(const PrintBlock& source, PrintBlock& destination) const = 0;
};
