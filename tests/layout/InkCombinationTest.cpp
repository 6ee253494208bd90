// A recipe stored as a palette entry: sorted inks in the colour record, the
// plate record of a shown single colour and the recipe's display colour.
#include "layout/InkCombination.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/ops/ColorPlates.h"
#include "imageio/XjsCardArea.h"

namespace {

TEST(InkCombinationTest, StoresTheSortedRecipeAndItsDisplayColourAsTheEntry) {
    CColorPlates page;
    page.CreateFilled(4, 4, 8, 255);
    ASSERT_NE(page.m_pPalette, nullptr);
    // A value other than 0 is planted here so that the check at the end can see it cleared.
    page.m_pPalette[7].rgbReserved = 9;
    const int countBefore = page.m_nColorCount;
    // Amounts and inks are paired by position: ink 4 has 100, ink 1 has 10 and ink 3 has 5.
    // Sorting by ink must carry the amounts along, giving 10, 5, 100.
    const std::vector<short> values{100, 10, 5};
    const std::vector<short> inks{4, 1, 3};

    AddInkCombination(values, inks, page, 7);

    const PlateColorEntry& e = page.m_aColorEntries[7];
    EXPECT_EQ(e.channels, 3);
    EXPECT_EQ(e.reserved, 0);
    EXPECT_EQ(e.amounts[0], 10);   // ink 1
    EXPECT_EQ(e.amounts[1], 5);    // ink 3
    EXPECT_EQ(e.amounts[2], 100);  // ink 4
    const PlateRecord& r = page.m_aRecords[7];
    EXPECT_EQ(r.paletteIndex, 7);
    // The list position is one below the palette index, 7 - 1.
    EXPECT_EQ(r.listPosition, 6);
    EXPECT_DOUBLE_EQ(r.opacity, 100.0);
    EXPECT_EQ(r.memberCount, 1);
    EXPECT_EQ(r.visible, 1);
    EXPECT_TRUE(r.name.empty());
    EXPECT_EQ(page.m_nColorCount, countBefore + 1);

    // The expected colour is worked out from the recipe in its sorted order. The colour record and
    // the palette entry must both hold that result, so the two cannot drift apart.
    const std::array<double, 3> amounts{10, 5, 100};
    const std::array<int, 3> ids{1, 3, 4};
    BYTE rgb[3] = {};
    InkValuesToRgb(amounts.data(), ids.data(), 3, rgb);
    EXPECT_EQ(e.red, rgb[0]);
    EXPECT_EQ(e.green, rgb[1]);
    EXPECT_EQ(e.blue, rgb[2]);
    EXPECT_EQ(page.m_pPalette[7].rgbRed, rgb[0]);
    EXPECT_EQ(page.m_pPalette[7].rgbBlue, rgb[2]);
    EXPECT_EQ(page.m_pPalette[7].rgbReserved, 0);
}

TEST(InkCombinationTest, AnEntryOutsideThePaletteChangesNothing) {
    CColorPlates page;
    page.CreateFilled(2, 2, 8, 255);
    const int countBefore = page.m_nColorCount;
    const std::vector<short> values{50};
    const std::vector<short> inks{2};
    // An 8-bit palette ends at 255, so 256 and -1 are the nearest indexes on either side. Both
    // must be turned away before a record is written or a colour counted.
    AddInkCombination(values, inks, page, 256);
    AddInkCombination(values, inks, page, -1);
    EXPECT_EQ(page.m_nColorCount, countBefore);
}

}  // namespace
