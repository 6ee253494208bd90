/*
 * Puts three dialogs into the command registry as owned commands, so that callers open them by id.
 * Each handler finds its parent window through one shared lambda and runs its dialog; the first
 * two hand back the chosen values, or nothing on Cancel.
 */
#include "colorcard/ui/LayoutColorDialogs.h"

#include "colorcard/ui/ColorCombineDlg.h"
#include "colorcard/ui/PrintColorSampleDlg.h"
#include "colorcard/ui/SampleMeasureDlg.h"
#include "core/tiles/TiledImage.h"
#include "layout/ui/LayoutDialogCommands.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"

void InstallLayoutColorDialogs(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    // The layout's commands give no owner: the dialogs open over the main frame.
    const auto over = [parent](QWidget* given) {
        // A given owner wins. Otherwise parent is asked at the time of the call, and an empty
        // parent function yields null.
        return given != nullptr ? given : parent ? parent() : nullptr;
    };
    registry.SetOwnedCommand<LayoutColorCombineCommand>(
        ID_OWNED_LAYOUT_COLOR_COMBINE,
        [over](QWidget* given, const PrintBlock& b,
               std::vector<ColorCombineItem> items) -> std::optional<ColorCombineResult> {
            // The dialog reads a full table: only an 8-bit image has one.
            const CTiledImage* image = b.m_pImage.get();
            // An 8-bit image with 16 palette entries gives null, as do a 24-bit image and a block
            // without an image.
            const RGBQUAD* palette =
                image != nullptr && image->m_nBits == 8 && image->GetPaletteSize() >= 256
                    ? image->m_pPalette
                    : nullptr;
            const std::optional<ColorCombineChoice> choice =
                RunColorCombineDialog(b, palette, std::move(items), over(given));
            if (!choice) {
                return std::nullopt;
            }
            return ColorCombineResult{choice->items, choice->sample};
        });
    registry.SetOwnedCommand<LayoutColorSampleCommand>(
        ID_OWNED_LAYOUT_COLOR_SAMPLE, [over](QWidget* given, const PrintBlock& b) {
            return RunPrintColorSampleDialog(&b, over(given));
        });
    registry.SetOwnedCommand<LayoutSampleMeasureCommand>(
        ID_OWNED_LAYOUT_SAMPLE_MEASURE,
        [over](QWidget* given) { RunSampleMeasureDialog(over(given)); });
}
