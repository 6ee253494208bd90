#pragma once
// The layout's marks face: the blocks attached to an image block (its colour
// bar and its head and foot text marks), the picture-box frame around it,
// Print Marks, and the check bar along the media.

#include <optional>

#include "layout/LayoutMarkSettings.h"

class CProfile;
struct PrintBlock;

class ILayoutMarks {
public:
    virtual ~ILayoutMarks() = default;

    // The settings of text marks, picture boxes and the check bar.
    virtual LayoutMarkSettings& Settings() = 0;
    virtual const LayoutMarkSettings& Settings() const = 0;

    // ---- Colour bars -------------------------------------------------------------
    virtual void DeleteColorBar(PrintBlock& b) = 0;
    virtual void RebuildColorBar(PrintBlock& b) = 0;
    virtual void RenderColorBar(PrintBlock& b) = 0;
    virtual void FillColorBarInks(PrintBlock& b) = 0;

    // ---- Text marks and Print Marks ----------------------------------------------
    virtual void DeleteMarkText(PrintBlock& b) = 0;
    virtual void PlaceMarkText(PrintBlock& b, int kind) = 0;
    virtual void RebuildMarkText(PrintBlock& b) = 0;
    virtual void PlaceBlockMarks(PrintBlock& b) = 0;
    virtual void ReloadMarkImage(PrintBlock& b) = 0;
    // 1 when a stale text mark was rendered again (the drawing asks per paint).
    virtual int RefreshMarkBlock(PrintBlock& mark) = 0;
    virtual void RebuildAllMarkTexts() = 0;
    // Edit > Print Marks on the selected block (or group anchor), one undo step.
    virtual void OnPrintMarks() = 0;
    // The check state of Print Marks: nullopt disabled, else checked or not.
    virtual std::optional<bool> PrintMarksState() const = 0;
    virtual void ReadPrintMarkSettings(CProfile& profile) = 0;

    // ---- A block with what hangs on it -------------------------------------------
    // Until marks and colour bars are built they act as for a block without
    // any: the extent is the block, it fits where it does not overlap.
    virtual void GetBlockExtent(const PrintBlock& b, double& x0, double& x1, double& y0, double& y1,
                                bool withMargins) const = 0;
    virtual void UpdateBlockMarks() = 0;
    // Moves a block by dx, dy cm with its colour bar and marks; refresh
    // updates the position bar.
    virtual void OffsetBlock(PrintBlock& b, double dx, double dy, bool refresh) = 0;
    virtual void ResolveMarksOverlap(PrintBlock& b) = 0;
    // Moves the selected group to a free place when it overlaps another
    // block, taking its members' colour bars and marks along; true when
    // it moved.
    virtual bool MoveGroupToFreePlace() = 0;

    // ---- Picture box and check bar -----------------------------------------------
    // The image rectangle (cm, without margins) a picture-box frame encloses:
    // the block, or for a grouped block its repeat set. 0, outputs untouched,
    // when no frame prints: flag off, no line width or ink, a colour-bar or
    // mark block, or all four frame widths 0 (a frame on the image's own edge
    // would print over the image). The frame lies Settings().m_dPictureBoxLeft/
    // Right/Top/Bottom outside this rectangle.
    virtual int GetPictureBoxRect(const PrintBlock& b, double& x0, double& x1, double& y0,
                                  double& y1) const = 0;

    // Takes new check-bar settings (mm, percent, position): the media margins
    // are read again and widened for the bar, and its patches made anew.
    virtual void ApplyCheckBarSettings(double widthMm, int colorPercent, int position,
                                       double distanceMm) = 0;
};
