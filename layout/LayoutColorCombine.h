#pragma once
// Colour combine and colour match on the layout: an indexed separation block
// printed with ink recipes (its combine list and five-ink list), the
// colour-card sample settings, and the copies of a block's combine and
// mapped-colour lists. The commands get their dialogs as plain functions
// over plain records.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout/ColorSampleSettings.h"
#include "layout/CombinePalette.h"
#include "layout/PrintBlock.h"
#include "platform/DibHeaders.h"

class CLayoutModel;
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

// The dialogs the colour commands open; each returns nullopt for Cancel. An
// empty one: the command does nothing.
struct LayoutColorDialogs {
    // Color Combine of an indexed block, given a mode-2 block's own list
    // (else empty: the dialog reads the block's list itself).
    std::function<std::optional<ColorCombineResult>(const PrintBlock&,
                                                    std::vector<ColorCombineItem>)>
        colorCombine;
    // Print Color Sample of a colour-card page.
    std::function<std::optional<ColorSampleSettings>(const PrintBlock&)> colorSample;
    // MappingColor of the selected block (it keeps the block's mapped colours on OK).
    std::function<void(CLayoutModel&)> mappingColor;
};

// The commands on the selected block, through their dialogs.
void OnColorCombine(CLayoutModel& model, const LayoutColorDialogs& dialogs);
void OnColorCardSample(CLayoutModel& model, const LayoutColorDialogs& dialogs);
void OnColorMatch(CLayoutModel& model, const LayoutColorDialogs& dialogs);
