#pragma once
// The rules of the Color Combine dialog apart from its window: the planes of
// an indexed block image (one per palette colour, or the named images of a
// combined block), the ink values typed for each plane in percent with one
// decimal, the preview palette that shows one plane, and the colour sample
// settings that go with the block.

#include <array>
#include <string>
#include <vector>

#include "colorcard/ColorSampleProfile.h"
#include "core/ops/ColorTypes.h"
#include "layout/PrintBlock.h"
#include "platform/DibHeaders.h"
#include "platform/WinTypes.h"

class CProfile;

class CColorCombineModel {
public:
    static constexpr int kMaxPlanes = 20;
    enum InkEdit { kC, kM, kY, kK, kB };

    // byte x 100 / 255 to one decimal.
    static double ByteToPercent(int value);
    static double OneDecimal(double percent);
    static int PercentToByte(double percent);

    // Sets up the planes and settings for a block whose image has this
    // palette; items given by the caller (a combined block's own) are kept
    // when the first has a name. Returns the number of rows.
    int Open(const PrintBlock& block, const RGBQUAD* palette, const CProfile& profile,
             std::vector<ColorCombineItem> items);

    // Stores a typed value into the current plane; returns it as shown (one decimal).
    double SetInk(InkEdit which, double percent);
    // Stores the edits into the current plane, makes the row current and
    // shows its values.
    void ClickRow(int row);
    void SetInkSet(int set);
    // The preview palette of the row's plane: every entry white (grey 0xBC
    // when the plane's own colour is white) except the plane's entry.
    std::array<RGBQUAD, 256> PreviewPalette(int row) const;
    // The name's image is the preview when the row's item has one.
    bool RowHasImage(int row) const;

    BgrBytes ItemColour(int row) const;
    BgrBytes PatchColour(int row) const;
    std::string RowText(int row) const;

    // OK: stores the edits; writes the sample settings when ticked.
    void Ok(CProfile& profile);

    std::vector<ColorCombineItem> m_items;
    std::string m_blockFile;
    std::array<RGBQUAD, 256> m_palette{};
    int m_nCurrent = 0;
    int m_nInkSet = 0;  // 0 CMYK, 1 CMYKB
    std::array<double, 5> m_edits{};
    ColorSampleSettings m_sample;

private:
    void LoadEdits();
    void StoreEdits();
};
