/*
 * Moves colour-sample and block-card settings between the profile, the dialogs' structs and a
 * print block. The sample settings are in centimetres, while the block keeps sizes and gaps as
 * whole millimetres, so the two block functions convert by ten in opposite directions. A patch
 * width of zero on the block means it has no sample, and both rely on that. The card parameters
 * are plain integers with their own section.
 */
#include "colorcard/ColorSampleProfile.h"

#include <cmath>

#include "layout/PrintBlock.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace {

// Readers and writers share these section names; changing one would cut off the values already
// saved.
constexpr const char* kSample = "Color Sample";
constexpr const char* kBlockPara = "ColorBlockPara";

// The fallback is text, so a missing key goes through the same parser as a stored one.
double ReadDouble(const CProfile& profile, const char* key, const char* fallback) {
    return orv::AtofC(profile.GetProfileString(kSample, key, fallback));
}

// Rounds to the nearest millimetre, halves away from zero: 0.25 cm becomes 3, and anything under
// 0.05 cm becomes 0.
int Millimetres(double centimetres) {
    return static_cast<int>(std::lround(centimetres * 10));
}

}  // namespace

// The profile holds no tick state, so print keeps its default here and ColorSampleFromBlock sets
// it.
ColorSampleSettings ReadColorSampleProfile(const CProfile& profile) {
    ColorSampleSettings v;
    v.patchWidth = ReadDouble(profile, "Width", "3.0");
    v.patchHeight = ReadDouble(profile, "Height", "3.0");
    v.distance = ReadDouble(profile, "DisToImage", "5.0");
    v.fontSize = ReadDouble(profile, "FontSize", "0.6");
    v.patchSpace = ReadDouble(profile, "GapBlocks", "0.2");
    v.labelSpace = ReadDouble(profile, "GapBlockFont", "0.2");
    v.side = profile.GetProfileInt(kSample, "Position", 1);
    return v;
}

// The keys must match those in ReadColorSampleProfile. "%f" keeps six decimals, and print is not
// saved.
void WriteColorSampleProfile(CProfile& profile, const ColorSampleSettings& v) {
    profile.WriteProfileString(kSample, "Width", orv::FormatC("%f", v.patchWidth));
    profile.WriteProfileString(kSample, "Height", orv::FormatC("%f", v.patchHeight));
    profile.WriteProfileString(kSample, "DisToImage", orv::FormatC("%f", v.distance));
    profile.WriteProfileString(kSample, "FontSize", orv::FormatC("%f", v.fontSize));
    profile.WriteProfileString(kSample, "GapBlocks", orv::FormatC("%f", v.patchSpace));
    profile.WriteProfileString(kSample, "GapBlockFont", orv::FormatC("%f", v.labelSpace));
    profile.WriteProfileInt(kSample, "Position", v.side);
}

ColorSampleSettings ColorSampleFromBlock(const PrintBlock* block, const CProfile& profile) {
    // Zero width marks a block without a sample, so the other bar fields are not looked at.
    if (block == nullptr || block->m_nBarPatchWidth == 0) {
        ColorSampleSettings v = ReadColorSampleProfile(profile);
        v.print = false;
        return v;
    }
    ColorSampleSettings v;
    v.print = true;
    v.patchWidth = block->m_nBarPatchWidth / 10.0;
    v.patchHeight = block->m_nBarPatchHeight / 10.0;
    // The distance is copied unscaled, unlike the sizes, because ApplySampleToBlock stores it as
    // it is.
    v.distance = block->m_dBarDistance;
    v.fontSize = block->m_nBarFontSize / 10.0;
    v.patchSpace = block->m_nBarPatchSpace / 10.0;
    v.labelSpace = block->m_nBarLabelSpace / 10.0;
    v.side = block->m_nBarSide;
    return v;
}

void ApplySampleToBlock(const ColorSampleSettings& v, PrintBlock& block) {
    if (!v.print) {
        // This zero is what ColorSampleFromBlock later reads as no sample. The side is left as it
        // was.
        block.m_nBarPatchWidth = 0;
        block.m_nBarPatchHeight = 0;
        block.m_nBarFontSize = 0;
        block.m_nBarPatchSpace = 0;
        block.m_nBarLabelSpace = 0;
        block.m_dBarDistance = 0;
        return;
    }
    block.m_nBarPatchWidth = Millimetres(v.patchWidth);
    block.m_nBarPatchHeight = Millimetres(v.patchHeight);
    block.m_dBarDistance = v.distance;
    block.m_nBarFontSize = Millimetres(v.fontSize);
    block.m_nBarPatchSpace = Millimetres(v.patchSpace);
    block.m_nBarLabelSpace = Millimetres(v.labelSpace);
    block.m_nBarSide = v.side;
}

// Both limits are inclusive, and width is tested first, so it is the one named when both are
// wrong. The negated tests also reject NaN. A width that passes rounds to at least 1 mm and so
// cannot turn into the zero that means no sample.
std::string CheckColorSampleSize(const ColorSampleSettings& v) {
    if (!(v.patchWidth >= 0.1 && v.patchWidth <= 100)) {
        return "width";
    }
    if (!(v.patchHeight >= 0.1 && v.patchHeight <= 100)) {
        return "height";
    }
    return {};
}

// The preset indexes both tables, so their order must follow the enum: kMiddle gives 18 mm squares
// with 1 mm gaps. Mirror, page width and the value choice are kept.
void ColorBlockParams::ApplyPreset(Preset preset) {
    static constexpr int kSize[] = {25, 18, 10};
    static constexpr int kSpace[] = {2, 1, 1};
    blockWidth = blockHeight = kSize[preset];
    horSpace = verSpace = kSpace[preset];
}

// The fallbacks repeat the initialisers of ColorBlockParams, so a missing section reads as a
// default struct; change both together.
ColorBlockParams ReadColorBlockParams(const CProfile& profile) {
    ColorBlockParams p;
    p.horSpace = profile.GetProfileInt(kBlockPara, "HorSpaceSize", 2);
    p.verSpace = profile.GetProfileInt(kBlockPara, "VerSpaceSize", 2);
    p.blockHeight = profile.GetProfileInt(kBlockPara, "BlockHeight", 25);
    p.blockWidth = profile.GetProfileInt(kBlockPara, "BlockWidth", 25);
    p.colorOrInk = profile.GetProfileInt(kBlockPara, "ColorOrInkValue", 2);
    // Folds every nonzero number to 1.
    p.mirror = profile.GetProfileInt(kBlockPara, "Mirror", 1) != 0 ? 1 : 0;
    p.pageWidth = profile.GetProfileInt(kBlockPara, "PageWidth", 500);
    return p;
}

void WriteColorBlockParams(CProfile& profile, const ColorBlockParams& p) {
    profile.WriteProfileInt(kBlockPara, "HorSpaceSize", p.horSpace);
    profile.WriteProfileInt(kBlockPara, "VerSpaceSize", p.verSpace);
    profile.WriteProfileInt(kBlockPara, "BlockHeight", p.blockHeight);
    profile.WriteProfileInt(kBlockPara, "BlockWidth", p.blockWidth);
    profile.WriteProfileInt(kBlockPara, "ColorOrInkValue", p.colorOrInk);
    profile.WriteProfileInt(kBlockPara, "Mirror", p.mirror);
    profile.WriteProfileInt(kBlockPara, "PageWidth", p.pageWidth);
}
