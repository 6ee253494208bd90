#pragma once
// The image commands on a document's active layer: quarter and half turns,
// the smooth 45-degree turn, the repeat display switch and dropping the
// region. Each works under a progress indicator; Esc leaves the document as
// it was.

#include <vector>

namespace orv {

class CLayerDocModel;

// 0 done; 27 when Esc abandoned it; -1 when the command does not apply (no
// active layer, or a depth it does not take).
int RotateActiveLayer180(CLayerDocModel& doc);
int RotateActiveLayer90Clockwise(CLayerDocModel& doc);
int RotateActiveLayer90CounterClockwise(CLayerDocModel& doc);
// 8-bit layers: a square of side (w + h) / 2 added as a new active layer.
int RotateActiveLayer45Smoothly(CLayerDocModel& doc);

// Switches the active layer's repeat and gives the other shown layers the
// same value.
void ToggleRepeatDisplay(CLayerDocModel& doc, const std::vector<int>& shownLayers);
// Deletes the region image and clears the region.
void SelectNone(CLayerDocModel& doc);

}  // namespace orv
