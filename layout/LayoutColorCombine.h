#pragma once
// Colour combine and colour match on the layout: an indexed separation block
// printed with ink recipes (its combine list and five-ink list), the
// colour-card sample settings, and the copies of a block's combine and
// mapped-colour lists. The dialogs come through CLayoutDialogSlots as plain
// records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/ColorSampleSettings.h"
#include "layout/CombinePalette.h"
#include "layout/PrintBlock.h"
#include "platform/DibHeaders.h"

class CLayoutModel;
class CLayoutDialogSlots;
class CTiledImage;
struct UndoBlockSnapshot;

// What the Color Combine dialog hands back on OK.
struct ColorCombineResult {
    std::vector<ColorCombineItem> items;
    ColorSampleSettings sample;
};

inline constexpr const char* kEightBitImageAsked = "Error:8 bit image is asked!";
inline constexpr const char* kTooManyColors = "Too many colors!";

// A copy in the same order keeping the first n ink values (none for n <= 0).
std::vector<ColorCombineItem> CopyColorCombineList(const std::vector<ColorCombineItem>& list,
                                                   int n);
// Images are shared, not copied.
std::vector<ImageRef> CopyImageList(const std::vector<ImageRef>& list);

void FreeMappedColorList(MappedColorList& list);
MappedColorList CopyMappedColorList(const MappedColorList& list, int unused = 0);
void FreeBlockColorMap(PrintBlock* b);
void CopyColorMap(const PrintBlock& source, PrintBlock& destination);
void CopyColorMapToSnapshot(const PrintBlock& b, UndoBlockSnapshot& snapshot);
void CopyColorMapFromSnapshot(const UndoBlockSnapshot& snapshot, PrintBlock& b);
void FreeSnapshotColorMap(UndoBlockSnapshot& snapshot);

// The refusal shown before the dialog opens, or nothing: a block without a
// combine list needs an 8-bit image with a white entry among 1 .. 20.
std::optional<std::string> ColorCombineRefusal(const PrintBlock& b);
// B takes the list and the inks 1 .. 5 (mode 2 composes its image again);
// the other tiles of its group take copies.
void ApplyColorCombine(CLayoutModel& model, PrintBlock& b, std::vector<ColorCombineItem> items,
                       int mode);
// The dialog's OK on B: one undo step with the list and the colour bar.
void ApplyColorCombineResult(CLayoutModel& model, PrintBlock& b, const ColorCombineResult& result);
// The colour-card sample settings' OK on a card page B: one undo step.
void ApplyColorCardSample(CLayoutModel& model, PrintBlock& b, const ColorSampleSettings& sample);

// The commands on the selected block, through the dialog slots.
void OnColorCombine(CLayoutModel& model, const CLayoutDialogSlots& dialogs);
void OnColorCardSample(CLayoutModel& model, const CLayoutDialogSlots& dialogs);
void OnColorMatch(CLayoutModel& model, const CLayoutDialogSlots& dialogs);
