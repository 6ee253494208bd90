#include "colorcard/ui/LayoutColorDialogs.h"

#include "colorcard/ui/ColorCombineDlg.h"
#include "colorcard/ui/PrintColorSampleDlg.h"
#include "colorcard/ui/SampleMeasureDlg.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutDialogSlots.h"

void InstallLayoutColorDialogs(std::function<QWidget*()> parent) {
    const auto owner = [parent] { return parent ? parent() : nullptr; };
    CLayoutDialogSlots& dialogs = LayoutDialogSlots();
    dialogs.colorCombine =
        [owner](const PrintBlock& b,
                std::vector<ColorCombineItem> items) -> std::optional<ColorCombineResult> {
        // The dialog reads a full table: only an 8-bit image has one.
        const CTiledImage* image = b.m_pImage.get();
        const RGBQUAD* palette =
            image != nullptr && image->m_nBits == 8 && image->GetPaletteSize() >= 256
                ? image->m_pPalette
                : nullptr;
        const std::optional<ColorCombineChoice> choice =
            RunColorCombineDialog(b, palette, std::move(items), owner());
        if (!choice) {
            return std::nullopt;
        }
        return ColorCombineResult{choice->items, choice->sample};
    };
    dialogs.colorSample = [owner](const PrintBlock& b) {
        return RunPrintColorSampleDialog(&b, owner());
    };
    dialogs.sampleMeasure = [owner] { RunSampleMeasureDialog(owner()); };
}
