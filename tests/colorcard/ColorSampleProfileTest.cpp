// The colour-sample and card-parameter settings as the profile keeps them.
#include <gtest/gtest.h>

#include "colorcard/ColorSampleProfile.h"
#include "layout/PrintBlock.h"
#include "platform/Profile.h"

// With no block the values come from the profile, here empty, so the defaults show. A block with a
// patch width supplies its own sample and turns print on, its tenths divided by ten: 25 becomes
// 2.5 and 12 becomes 1.2.
TEST(ColorSampleSettings, DefaultsAndTheBlocksOwnSample) {
    CProfile profile;
    const ColorSampleSettings d = ColorSampleFromBlock(nullptr, profile);
    EXPECT_FALSE(d.print);
    EXPECT_DOUBLE_EQ(d.patchWidth, 3.0);
    EXPECT_DOUBLE_EQ(d.distance, 5.0);
    EXPECT_DOUBLE_EQ(d.fontSize, 0.6);
    EXPECT_EQ(d.side, 1);
    PrintBlock block;
    block.m_nBarPatchWidth = 25;
    block.m_nBarPatchHeight = 12;
    block.m_nBarFontSize = 4;
    block.m_nBarSide = 3;
    block.m_dBarDistance = 1.5;
    const ColorSampleSettings v = ColorSampleFromBlock(&block, profile);
    EXPECT_TRUE(v.print);
    EXPECT_DOUBLE_EQ(v.patchWidth, 2.5);
    EXPECT_DOUBLE_EQ(v.patchHeight, 1.2);
    EXPECT_EQ(v.side, 3);
    PrintBlock back;
    // The way back multiplies by ten again and has to land on the same whole numbers, 2.5 on 25.
    ApplySampleToBlock(v, back);
    EXPECT_EQ(back.m_nBarPatchWidth, 25);
    EXPECT_EQ(back.m_nBarFontSize, 4);
    ColorSampleSettings off = v;
    // Switching print off is stored in the block as a patch width of 0, whatever width the
    // settings still hold.
    off.print = false;
    ApplySampleToBlock(off, back);
    EXPECT_EQ(back.m_nBarPatchWidth, 0);
}

// Lengths are kept as text with six decimals, while the side is a plain integer under the key
// Position.
TEST(ColorSampleSettings, WritesWithSixDecimalsAndChecksTheSize) {
    CProfile profile;
    ColorSampleSettings v;
    v.patchWidth = 2.25;
    v.side = 2;
    WriteColorSampleProfile(profile, v);
    EXPECT_EQ(profile.GetProfileString("Color Sample", "Width", ""), "2.250000");
    EXPECT_EQ(profile.GetProfileInt("Color Sample", "Position", 0), 2);
    EXPECT_DOUBLE_EQ(ReadColorSampleProfile(profile).patchWidth, 2.25);
    struct Case {
        double width, height;
        const char* fault;
    };
    // Both ends of the range are tried: 0.1 and 100 pass, 0.04 and 100.5 don't. Each bad case
    // breaks one side only, so the word returned must name that side.
    for (const Case& c : {Case{0.1, 100, ""}, Case{0.04, 1, "width"}, Case{-1, 1, "width"},
                          Case{1, 100.5, "height"}, Case{1, 0, "height"}}) {
        v.patchWidth = c.width;
        v.patchHeight = c.height;
        EXPECT_EQ(CheckColorSampleSize(v), c.fault) << c.width << " " << c.height;
    }
}

// The first reads show the defaults of an empty profile. The preset then changes only the struct;
// nothing reaches the profile until WriteColorBlockParams runs.
TEST(ColorBlockParams, MiddlePresetIsStoredAsEighteenAndOne) {
    CProfile profile;
    ColorBlockParams p = ReadColorBlockParams(profile);
    EXPECT_EQ(p.blockWidth, 25);
    EXPECT_EQ(p.colorOrInk, 2);
    EXPECT_EQ(p.mirror, 1);
    EXPECT_EQ(p.pageWidth, 500);
    p.ApplyPreset(ColorBlockParams::kMiddle);
    WriteColorBlockParams(profile, p);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "BlockWidth", 0), 18);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "BlockHeight", 0), 18);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "HorSpaceSize", 0), 1);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "VerSpaceSize", 0), 1);
    // 7 is no valid mirror value, so reading falls back to 1, the same as for a missing key.
    profile.WriteProfileInt("ColorBlockPara", "Mirror", 7);
    EXPECT_EQ(ReadColorBlockParams(profile).mirror, 1);
}
