// The Color Combine rules: planes from the block's palette, values in
// percent with one decimal, the one-plane preview, and the sample settings.
#include <gtest/gtest.h>

#include <memory>

#include "colorcard/ColorCombine.h"
#include "platform/Profile.h"

namespace {

std::array<RGBQUAD, 256> Palette(int coloured) {
    std::array<RGBQUAD, 256> p{};
    p.fill(RGBQUAD{255, 255, 255, 0});
    for (int i = 0; i < coloured; ++i) {
        p[static_cast<std::size_t>(i)] = RGBQUAD{static_cast<BYTE>(i * 10), 0, 200, 0};
    }
    return p;
}

PrintBlock Block() {
    PrintBlock b;
    b.m_pszFile = std::make_shared<const std::string>("/jobs/art/flower.pcx");
    return b;
}

}  // namespace

TEST(ColorCombineModel, PlanesStopAtTheFirstWhiteEntryAndAtTwenty) {
    CProfile profile;
    CColorCombineModel m;
    const PrintBlock b = Block();
    EXPECT_EQ(m.Open(b, Palette(1).data(), profile, {}), 1);
    EXPECT_EQ(m.Open(b, Palette(7).data(), profile, {}), 7);
    EXPECT_EQ(m.Open(b, Palette(40).data(), profile, {}), 20);
    EXPECT_EQ(m.m_items[19].m_nIndex, 19);
    EXPECT_EQ(m.RowText(2), "flower.pcx^200.0.20'");
}

TEST(ColorCombineModel, EditsKeepOneDecimalAndFollowTheClickedRow) {
    EXPECT_DOUBLE_EQ(CColorCombineModel::ByteToPercent(128), 50.2);
    EXPECT_EQ(CColorCombineModel::PercentToByte(50.2), 128);
    CProfile profile;
    CColorCombineModel m;
    m.Open(Block(), Palette(3).data(), profile, {});
    EXPECT_DOUBLE_EQ(m.SetInk(CColorCombineModel::kM, 33.36), 33.4);
    EXPECT_EQ(m.m_items[0].m_nInks[1], 85);
    m.m_edits[0] = 12.34;  // typed, not yet taken
    m.ClickRow(2);
    EXPECT_EQ(m.m_items[0].m_nInks[0], 31);  // 12.3 % stored on leaving the row
    EXPECT_EQ(m.m_nCurrent, 2);
    EXPECT_DOUBLE_EQ(m.m_edits[1], 0.0);
    m.ClickRow(0);
    EXPECT_DOUBLE_EQ(m.m_edits[0], 12.2);  // 31 x 100 / 255 to one decimal
    EXPECT_DOUBLE_EQ(m.m_edits[1], 33.3);
    // B counts only for CMYKB.
    m.m_edits[4] = 50;
    m.ClickRow(1);
    EXPECT_EQ(m.m_items[0].m_nInks[4], 0);
    m.SetInkSet(1);
    m.m_edits[4] = 50;
    m.ClickRow(0);
    EXPECT_EQ(m.m_items[1].m_nInks[4], 128);
}

TEST(ColorCombineModel, PreviewShowsOnlyThePlaneAndPatchesFallBackToThePalette) {
    CProfile profile;
    CColorCombineModel m;
    auto palette = Palette(3);
    palette[1] = RGBQUAD{255, 255, 255, 0};
    palette[2] = RGBQUAD{0, 0, 200, 0};
    m.Open(Block(), palette.data(), profile, {});
    ASSERT_EQ(m.m_items.size(), 1u);  // entry 1 white: a single plane
    auto p = m.Open(Block(), Palette(3).data(), profile, {});
    ASSERT_EQ(p, 3);
    const auto preview = m.PreviewPalette(1);
    EXPECT_EQ(preview[0].rgbRed, 255);
    EXPECT_EQ(preview[1].rgbBlue, 10);
    EXPECT_EQ(preview[2].rgbReserved, 255);
    // No inks yet: the palette's colour; with inks: their colour.
    EXPECT_EQ(m.PatchColour(1).red, 200);
    m.ClickRow(1);
    m.SetInk(CColorCombineModel::kK, 100);
    EXPECT_LT(m.PatchColour(1).red, 60);
    // A named item with no inks is drawn black.
    ColorCombineItem named;
    named.m_pszName = "/jobs/art/plane1.tif";
    m.Open(Block(), Palette(3).data(), profile, {named});
    EXPECT_EQ(m.RowText(0), "plane1.tif'");
    EXPECT_EQ(m.PatchColour(0).red, 0);
    EXPECT_TRUE(m.RowHasImage(0));
}

TEST(ColorCombineModel, OkWritesTheSampleOnlyWhenTicked) {
    CProfile profile;
    CColorCombineModel m;
    m.Open(Block(), Palette(2).data(), profile, {});
    m.m_sample.patchWidth = 4;
    m.Ok(profile);
    EXPECT_FALSE(profile.HasSection("Color Sample"));
    m.m_sample.print = true;
    m.Ok(profile);
    EXPECT_EQ(profile.GetProfileString("Color Sample", "Width", ""), "4.000000");
}
