#pragma once
// The layout's placement face: centimetres and layout pixels, where a block
// goes on the media and what it covers, groups and their moves, positions
// and sizes set by value, align and distribute, and turns and mirror.

#include <vector>

struct PrintBlock;

class ILayoutPlacement {
public:
    virtual ~ILayoutPlacement() = default;

    // ---- Units -------------------------------------------------------------------
    virtual int CmToPixels(double cm) const = 0;        // halves away from zero
    virtual int CmToPixelsHalfUp(double cm) const = 0;  // + 0.5, truncated
    virtual double LayoutLengthCm() const = 0;
    virtual double PrintableWidth() const = 0;
    virtual void SetBlockPixels(PrintBlock& b) const = 0;
    // Grows the layout so that a bottom of b cm fits (the length then ends 10
    // pixels below it), refreshing the scroll ranges and, when asked, the view.
    virtual void GrowLayoutTo(double bottomCm, bool invalidate = false) = 0;

    // ---- Placement ---------------------------------------------------------------
    virtual void AutoPlaceBlock(double& x, double& y, const PrintBlock& b,
                                const PrintBlock* ignore) = 0;
    virtual int CheckBlockOverlap(const PrintBlock& b) = 0;
    // Moves a dropped selection (m_pSel, else the group of m_pSelGroup) whose
    // box x .. x + w by y .. y + h (margin parts e and f included) overlaps
    // block o to the cheaper free side of o; 1 when moved, 0 when no place
    // was found within 1 cm below o (nothing moves).
    virtual int PlaceBesideBlock(double x, double y, double w, double h, double e, double f,
                                 const PrintBlock& o) = 0;

    // ---- What blocks and groups cover ----------------------------------------------
    virtual const PrintBlock* GetBlockBound(const PrintBlock& b, double& left, double& right,
                                            double& top, double& bottom,
                                            bool withMargins) const = 0;
    virtual void GetGroupExtent(const PrintBlock& b, double& x0, double& x1, double& y0,
                                double& y1) const = 0;
    virtual double GetLayoutArea() const = 0;  // m2 of the rectangle around all blocks

    // ---- Groups and their moves --------------------------------------------------
    virtual std::vector<PrintBlock*> GetGroupRepresentatives() const = 0;
    virtual int IsGroupAnchorWhole() const = 0;
    virtual void RenumberGroups(int n) = 0;
    virtual void MoveGroup(double dx, double dy, bool refresh) = 0;
    virtual double ClampGroupMoveX(double v, double w) = 0;
    virtual void GroupSelection() = 0;
    virtual void UngroupSelection() = 0;
    virtual void OnGroup() = 0;
    virtual void OnUngroup() = 0;

    // ---- Positions and sizes by value --------------------------------------------
    virtual bool SetBlockPosition(double x, double y) = 0;
    virtual bool SetGroupPosition(double x, double y) = 0;
    virtual bool SetBlockSize(double width, double height) = 0;
    virtual bool SetGroupSize(double width, double height) = 0;

    // ---- Align and distribute ----------------------------------------------------
    enum class AlignEdge { Left, Right, Top, Bottom };
    virtual void OnAlign(AlignEdge edge) = 0;
    virtual double DistributeHorizontally(double spacing) = 0;
    virtual void DistributeVertically(double spacing) = 0;

    // ---- Turns and mirror --------------------------------------------------------
    virtual void OnRotate(int angle) = 0;
    virtual void OnRotatePart() = 0;
    virtual void OnMirror() = 0;
    virtual void RotateMultiGroup(int angle) = 0;
};
