#pragma once
// The settings behind the colour-sample dialogs: the sample printed beside a
// block (the layout's ColorSampleSettings, kept in the profile section
// "Color Sample") and the patch layout of the printed ink and colour cards
// (section "ColorBlockPara", millimetres).

#include <string>

#include "layout/ColorSampleSettings.h"

class CProfile;
struct PrintBlock;

ColorSampleSettings ReadColorSampleProfile(const CProfile& profile);
void WriteColorSampleProfile(CProfile& profile, const ColorSampleSettings& values);
// The dialogs open on the block's sample when it has one (ticked), else on
// the profile's values (unticked).
ColorSampleSettings ColorSampleFromBlock(const PrintBlock* block, const CProfile& profile);
// What OK hands back to the block: centimetres to whole millimetres, or
// cleared when the sample is not ticked.
void ApplySampleToBlock(const ColorSampleSettings& values, PrintBlock& block);
// The width and height must lie in 0.1 to 100 cm; the first offending field
// name ("width" or "height"), or empty.
std::string CheckColorSampleSize(const ColorSampleSettings& values);

struct ColorBlockParams {
    int horSpace = 2;
    int verSpace = 2;
    int blockHeight = 25;
    int blockWidth = 25;
    int colorOrInk = 2;  // 0 both, 1 ink value, 2 colour value
    int mirror = 1;
    int pageWidth = 500;

    enum Preset { kLarge, kMiddle, kSmall };
    void ApplyPreset(Preset preset);
};
ColorBlockParams ReadColorBlockParams(const CProfile& profile);
void WriteColorBlockParams(CProfile& profile, const ColorBlockParams& params);
