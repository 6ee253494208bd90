/*
 * Does the settings work for ColorSampleValues: reading and saving them in the profile, filling
 * them from a print block and putting them back. Opening prefers the block's sample and falls back
 * on the profile, and the result's print flag tells which it was. Lengths are centimetres in the
 * struct and mostly whole millimetres on the block. The patch layout of printed cards is read,
 * written and preset separately.
 */
#include "colorcard/ColorSampleSettings.h"

#include <cmath>

#include "layout/PrintBlock.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace {

// Sections and keys are the same as in ColorSampleProfile.cpp, so a renamed key must change in
// both places.
constexpr const char* kSample = "Color Sample";
constexpr const char* kBlockPara = "ColorBlockPara";

// Reads only from the sample section; the card parameters are integers and do not pass through
// here.
double ReadDouble(const CProfile& profile, const char* key, const char* fallback) {
    return orv::AtofC(profile.GetProfileString(kSample, key, fallback));
}

// Rounding instead of truncating keeps a product such as 28.999999 from losing a millimetre.
int Millimetres(double centimetres) {
    return static_cast<int>(std::lround(centimetres * 10));
}

}  // namespace

// Each key falls back on its own, so a partly filled section gives a mix of saved and default
// values. The print flag is not read.
ColorSampleValues ReadColorSampleProfile(const CProfile& profile) {
    ColorSampleValues v;
    v.width = ReadDouble(profile, "Width", "3.0");
    v.height = ReadDouble(profile, "Height", "3.0");
    v.distance = ReadDouble(profile, "DisToImage", "5.0");
    v.fontSize = ReadDouble(profile, "FontSize", "0.6");
    v.gapBlocks = ReadDouble(profile, "GapBlocks", "0.2");
    v.gapBlockFont = ReadDouble(profile, "GapBlockFont", "0.2");
    v.position = profile.GetProfileInt(kSample, "Position", 1);
    return v;
}

void WriteColorSampleProfile(CProfile& profile, const ColorSampleValues& v) {
    profile.WriteProfileString(kSample, "Width", orv::FormatC("%f", v.width));
    profile.WriteProfileString(kSample, "Height", orv::FormatC("%f", v.height));
    profile.WriteProfileString(kSample, "DisToImage", orv::FormatC("%f", v.distance));
    profile.WriteProfileString(kSample, "FontSize", orv::FormatC("%f", v.fontSize));
    profile.WriteProfileString(kSample, "GapBlocks", orv::FormatC("%f", v.gapBlocks));
    profile.WriteProfileString(kSample, "GapBlockFont", orv::FormatC("%f", v.gapBlockFont));
    profile.WriteProfileInt(kSample, "Position", v.position);
}

// With a sample on the block the profile is not consulted at all. A block width of 30 comes back
// as 3.0 with print set.
ColorSampleValues ColorSampleFromBlock(const PrintBlock* block, const CProfile& profile) {
    if (block == nullptr || block->m_nBarPatchWidth == 0) {
        ColorSampleValues v = ReadColorSampleProfile(profile);
        // Set explicitly, since the profile supplies sizes but does not say that this block has a
        // sample.
        v.print = false;
        return v;
    }
    ColorSampleValues v;
    v.print = true;
    v.width = block->m_nBarPatchWidth / 10.0;
    v.height = block->m_nBarPatchHeight / 10.0;
    // Already in the struct's unit, so there is no division by ten.
    v.distance = block->m_dBarDistance;
    v.fontSize = block->m_nBarFontSize / 10.0;
    v.gapBlocks = block->m_nBarPatchSpace / 10.0;
    v.gapBlockFont = block->m_nBarLabelSpace / 10.0;
    v.position = block->m_nBarSide;
    return v;
}

// The counterpart of ColorSampleFromBlock. A ticked width of 3.0 is stored as 30, but a size finer
// than a millimetre does not survive: 0.62 is stored as 6 and reads back as 0.6.
void ApplySampleToBlock(const ColorSampleValues& v, PrintBlock& block) {
    // Clearing the width is what removes the sample; position is not written, so the block keeps
    // its earlier side.
    if (!v.print) {
        block.m_nBarPatchWidth = 0;
        block.m_nBarPatchHeight = 0;
        block.m_nBarFontSize = 0;
        block.m_nBarPatchSpace = 0;
        block.m_nBarLabelSpace = 0;
        block.m_dBarDistance = 0;
        return;
    }
    block.m_nBarPatchWidth = Millimetres(v.width);
    block.m_nBarPatchHeight = Millimetres(v.height);
    block.m_dBarDistance = v.distance;
    block.m_nBarFontSize = Millimetres(v.fontSize);
    block.m_nBarPatchSpace = Millimetres(v.gapBlocks);
    block.m_nBarLabelSpace = Millimetres(v.gapBlockFont);
    block.m_nBarSide = v.position;
}

// Returns the name of the field to correct, or an empty string when both sizes pass; 0.1 and 100
// themselves are accepted. The tests are written as "not inside the range" because NaN fails every
// comparison and is thus refused too.
std::string CheckColorSampleSize(const ColorSampleValues& v) {
    if (!(v.width >= 0.1 && v.width <= 100)) {
        return "width";
    }
    if (!(v.height >= 0.1 && v.height <= 100)) {
        return "height";
    }
    return {};
}

// Blocks become square and both gaps equal: kLarge gives 25 with 2, kSmall 10 with 1. A new preset
// needs an entry in both tables at its enum position.
void ColorBlockParams::ApplyPreset(Preset preset) {
    static constexpr int kSize[] = {25, 18, 10};
    static constexpr int kSpace[] = {2, 1, 1};
    blockWidth = blockHeight = kSize[preset];
    horSpace = verSpace = kSpace[preset];
}

// Only mirror is normalised; the other numbers are passed on as found, with no range check.
ColorBlockParams ReadColorBlockParams(const CProfile& profile) {
    ColorBlockParams p;
    p.horSpace = profile.GetProfileInt(kBlockPara, "HorSpaceSize", 2);
    p.verSpace = profile.GetProfileInt(kBlockPara, "VerSpaceSize", 2);
    p.blockHeight = profile.GetProfileInt(kBlockPara, "BlockHeight", 25);
    p.blockWidth = profile.GetProfileInt(kBlockPara, "BlockWidth", 25);
    p.colorOrInk = profile.GetProfileInt(kBlockPara, "ColorOrInkValue", 2);
    p.mirror = profile.GetProfileInt(kBlockPara, "Mirror", 1) != 0 ? 1 : 0;
    p.pageWidth = profile.GetProfileInt(kBlockPara, "PageWidth", 500);
    return p;
}

// Writes every field under the key that ReadColorBlockParams uses. Mirror is saved as given and
// reduced to 0 or 1 on the next read.
void WriteColorBlockParams(CProfile& profile, const ColorBlockParams& p) {
    profile.WriteProfileInt(kBlockPara, "HorSpaceSize", p.horSpace);
    profile.WriteProfileInt(kBlockPara, "VerSpaceSize", p.verSpace);
    profile.WriteProfileInt(kBlockPara, "BlockHeight", p.blockHeight);
    profile.WriteProfileInt(kBlockPara, "BlockWidth", p.blockWidth);
    profile.WriteProfileInt(kBlockPara, "ColorOrInkValue", p.colorOrInk);
    profile.WriteProfileInt(kBlockPara, "Mirror", p.mirror);
    profile.WriteProfileInt(kBlockPara, "PageWidth", p.pageWidth);
}
