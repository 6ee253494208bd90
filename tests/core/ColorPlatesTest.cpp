/*
 * Checks CColorPlates, an 8-bit image whose palette entries serve as colours and groups of
 * colours, and CPaletteBuilder, which reduces one or two images to a shared palette. The fixture
 * installs a memory manager and an image toolkit, and Build draws a small image with known
 * indices. The plate tests then hide, mix, reorder, compact or extract colours and compare palette
 * entries, records and pixels. Card records are spoiled one field at a time to show that a bad one
 * changes nothing. The builder tests read their result from the caller's palette and from
 * rgbReserved in the source entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "CoreTestSupport.h"
#include "core/ops/ColorPlates.h"
#include "core/ops/ImageToolkit.h"
#include "platform/Errors.h"
#include "platform/Progress.h"

namespace {

// The member order matters: toolkit is built from app and installed from toolkit, and destruction
// in reverse order ends the installation before the toolkit goes. The memory manager comes first,
// so it outlives the other three.
class PlatesTest : public ::testing::Test {
protected:
    orv::test::TestMemory memory{std::uint64_t{1} << 30, 16};
    CAppState app;
    CImageToolkit toolkit{app};
    orv::ScopedImageToolkit installed{toolkit};

    // A 16 x 4 image: palette 0 white, 1 red, 2 green, 3 blue, 255 white;
    // pixel x takes value x % 4 on row 0, groups on the other rows.
    void Build(CColorPlates& plates) {
        plates.Create(16, 4, 8, 4);
        for (int i = 0; i < 256; ++i)
            plates.m_pPalette[i] = RGBQUAD{255, 255, 255, 0};
        // RGBQUAD lists blue first, so {0, 0, 200, 0} is red 200 and matches RGB(200, 0, 0) in the
        // tests.
        plates.m_pPalette[1] = RGBQUAD{0, 0, 200, 0};
        plates.m_pPalette[2] = RGBQUAD{0, 180, 0, 0};
        plates.m_pPalette[3] = RGBQUAD{170, 0, 0, 0};
        plates.m_pszName = "design";
        // Runs once the palette is complete, because the colours are derived from it. The count of
        // 4 is the three colours plus entry 0, which is why colour numbers start at 1.
        plates.BuildFromPalette();
        // In a helper, ASSERT_EQ only leaves Build; the calling test would still run on.
        ASSERT_EQ(plates.m_nColorCount, 4);
        // Colour c gets 100 in slot c - 1 alone, so a mixed amount can be traced back to the
        // colour it came from.
        for (int c = 1; c <= 3; ++c)
            plates.m_aColorEntries[c].amounts[c - 1] = 100;
        // Values 64 to 66 are group entries. Build defines no groups, so a test sets the ones it
        // needs before it relies on these pixels.
        const BYTE rows[4][4] = {{0, 1, 2, 3}, {64, 65, 66, 1}, {66, 64, 2, 2}, {65, 3, 0, 64}};
        for (int y = 0; y < 4; ++y) {
            std::vector<BYTE> row(16);
            for (int x = 0; x < 16; ++x)
                row[x] = rows[y][x % 4];
            plates.PutRow(row.data(), y);
        }
    }

    // Collects displayed colours row by row instead of raw indices, so two states compare equal
    // when they look the same even if the indices were renumbered.
    static std::vector<std::uint32_t> Render(const CColorPlates& plates) {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < plates.m_nHeight; ++y)
            for (int x = 0; x < plates.m_nWidth; ++x)
                out.push_back(plates.GetPixelColor(x, y));
        return out;
    }
};

TEST_F(PlatesTest, HideShowAndSolo) {
    CColorPlates plates;
    Build(plates);
    // The colour calls count from 0 while palette and records count from 1: GetColor(0) reads the
    // colour of entry 1.
    const int red = plates.GetColor(0);
    EXPECT_EQ(red, static_cast<int>(RGB(200, 0, 0)));
    // The result tells whether anything changed. As second argument, 0 hides and 2 toggles.
    EXPECT_EQ(plates.SetVisible(0, 0), 1);
    EXPECT_EQ(plates.SetVisible(0, 0), 0);  // already hidden
    // Hiding paints the palette entry white; the real colour is kept apart, which is why GetColor
    // still finds it below.
    EXPECT_EQ(plates.m_pPalette[1].rgbRed, 255);
    EXPECT_EQ(plates.m_pPalette[1].rgbGreen, 255);
    EXPECT_EQ(plates.GetColor(0), red);  // from the hidden colour
    // A colour set while hidden is kept and appears once the entry is shown again.
    plates.SetColor(RGB(10, 20, 30), 0, 1);
    EXPECT_EQ(plates.SetVisible(0, 2), 1);  // toggles back on
    EXPECT_EQ(plates.GetColor(0), static_cast<int>(RGB(10, 20, 30)));
    // Only colours 0 to 2 exist, so 7 is out of range and gives -1.
    EXPECT_EQ(plates.GetColor(7), -1);

    // Index 1 is record 2, the one that stays visible. With 0 as second argument the call below
    // shows the three colours again.
    plates.SoloOrRestore(1, 1);
    EXPECT_EQ(plates.m_aRecords[1].visible, 0);
    EXPECT_EQ(plates.m_aRecords[2].visible, 1);
    EXPECT_EQ(plates.m_aRecords[3].visible, 0);
    plates.SoloOrRestore(1, 0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(plates.m_aRecords[i].visible, 1);
    EXPECT_EQ(plates.GetColor(2), static_cast<int>(RGB(0, 0, 170)));
}

TEST_F(PlatesTest, OnlyWhiteAndBlackGiveNoColours) {
    CColorPlates plates;
    plates.Create(2, 2, 8, 4);
    for (int i = 0; i < 256; ++i) {
        // Even entries are white and odd ones black. Neither counts as a colour, so the count
        // stays at the 1 that entry 0 accounts for.
        const BYTE v = i % 2 == 0 ? 255 : 0;
        plates.m_pPalette[i] = RGBQUAD{v, v, v, 0};
    }
    plates.BuildFromPalette();
    EXPECT_EQ(plates.m_nColorCount, 1);
}

TEST_F(PlatesTest, GroupsMixTheirVisibleMembers) {
    CColorPlates plates;
    Build(plates);
    // Colour 1 is the first member although it is passed second: below, its red gets the heavy
    // weight and colour 2 the remaining 0.07.
    ASSERT_EQ(plates.SetGroupMembers(2, 1, 64), 1);
    EXPECT_EQ(plates.FindGroup(2, 1), 64);
    EXPECT_EQ(plates.FindGroup(3, 1), -1);
    plates.MixGroupColor(64);
    // The first member lies on top with weight 0.93.
    EXPECT_EQ(plates.m_pPalette[64].rgbRed, static_cast<BYTE>(200 * 0.93 + 0.5));
    // Adding 0.5 before the cast rounds to nearest: 180 * 0.07 is 12.6 and gives 13.
    EXPECT_EQ(plates.m_pPalette[64].rgbGreen, static_cast<BYTE>(180 * 0.07 + 0.5));
    // Ink amounts mix with the same weights: colour 1 has 100 in slot 0 and colour 2 has 0 there,
    // so 93 remains.
    EXPECT_EQ(plates.m_aColorEntries[64].amounts[0], 93);
    // With both members hidden nothing is left to mix, so recolouring turns the group white and
    // its amount falls to 0.
    plates.SetVisible(0, 0);
    plates.SetVisible(1, 0);
    plates.RecolorGroups(-1, false);
    EXPECT_EQ(plates.m_pPalette[64].rgbBlue, 255);
    EXPECT_EQ(plates.m_aColorEntries[64].amounts[0], 0);
}

TEST_F(PlatesTest, MovingTheSelectedColourKeepsItSelected) {
    CColorPlates plates;
    Build(plates);
    plates.Select(0);
    // The order 1, 2, 3 becomes 2, 3, 1. Colours 2 and 3 each move up one position, and the
    // selection, which is a list position, follows colour 1 to 2.
    plates.MoveOrder(0, 2);
    EXPECT_EQ(plates.m_nCurrentSel, 2);
    EXPECT_EQ(plates.m_aRecords[1].listPosition, 2);
    EXPECT_EQ(plates.m_aRecords[2].listPosition, 0);
    EXPECT_EQ(plates.m_aRecords[3].listPosition, 1);
}

TEST_F(PlatesTest, CompactKeepsEveryDisplayedColour) {
    CColorPlates plates;
    Build(plates);
    // Group 64 holds colours 1 and 3, and 65 holds 1 and 2. The pixels use all three group values,
    // so merging a group must also rewrite pixels.
    plates.SetGroupMembers(3, 1, 64);
    plates.SetGroupMembers(2, 1, 65);
    plates.SetGroupMembers(3, 1, 66);  // a duplicate of 64
    plates.m_pPalette[255] = RGBQUAD{255, 255, 255, 0};
    // Colour 2 is hidden, then deleted: its group with 1 shows colour 1 alone.
    plates.SetVisible(1, 0);
    // Must come before the snapshot, so that it records group 65 as it looks with colour 2 hidden.
    plates.RecolorGroups(-1, false);
    // A member count of 0 marks the record as deleted; Compact then closes the gap.
    plates.m_aRecords[2].memberCount = 0;
    const std::vector<std::uint32_t> before = Render(plates);
    ASSERT_EQ(plates.Compact(), 1);
    EXPECT_EQ(plates.m_nColorCount, 3);
    // The group end is one past the last group, so 65 means only 64 is left: 66 merged into 64,
    // and 65 was reduced to plain colour 1.
    EXPECT_EQ(plates.m_nGroupEnd, 65);
    EXPECT_EQ(plates.m_aRecords[1].paletteIndex, 1);
    EXPECT_EQ(plates.m_aRecords[2].paletteIndex, 2);  // the old colour 3
    EXPECT_EQ(plates.m_aRecords[64].memberCount, 2);
    // Member lists are renumbered with the colours: old colour 3 is now 2.
    EXPECT_EQ(plates.m_aRecords[64].members[1], 2);
    EXPECT_EQ(Render(plates), before);
    std::set<int> values;
    std::vector<BYTE> row(16);
    for (int y = 0; y < 4; ++y) {
        plates.GetRow(row.data(), y);
        values.insert(row.begin(), row.end());
    }
    // No pixel held 255 before. Since the rendering is unchanged, it can only have replaced a
    // value that already showed white, as hidden colour 2 did.
    EXPECT_EQ(values, (std::set<int>{0, 1, 2, 64, 255}));
}

TEST_F(PlatesTest, ExtractedPlateShowsOneColour) {
    CColorPlates plates;
    Build(plates);
    plates.SetGroupMembers(3, 1, 64);
    std::unique_ptr<CTiledImage> plate;
    ASSERT_EQ(plates.ExtractPlate(0, plate), 1);
    ASSERT_TRUE(plate);
    // The index counts from 0 but the name counts from 1, so plate 0 is "design_1".
    EXPECT_EQ(plate->m_pszName, "design_1");
    EXPECT_EQ(plate->m_nLoadStatus, 2);  // kept as a TIFF
    std::vector<BYTE> row(16);
    // Row 1 holds 64, 65, 66, 1. Value 64 becomes 1 because colour 1 is a member of that group,
    // while 65 has no members here and keeps its index.
    plate->GetRow(row.data(), 1);
    EXPECT_EQ(row[0], 1);  // group 64 holds colour 1
    EXPECT_EQ(row[3], 1);
    EXPECT_EQ(row[1], 65);  // untouched values show white
    EXPECT_EQ(plate->m_pPalette[1].rgbRed, 200);
    EXPECT_EQ(plate->m_pPalette[65].rgbRed, 255);
}

TEST_F(PlatesTest, PlateFileNameAndColourValues) {
    CColorPlates plates;
    Build(plates);
    plates.m_pszFileName = "/work/designs/a.xjf";
    plates.m_nFileType = 2;
    // The folder comes from the file name, the base from the image name and the extension from the
    // file type.
    EXPECT_EQ(plates.GetPlateFileName(), "/work/designs/design.TIF");
    plates.m_nFileType = 4;
    // EXPECT_THROW checks only the type, so the inner handler checks the id and rethrows for the
    // outer check to see.
    EXPECT_THROW(
        {
            try {
                (void)plates.GetPlateFileName();
            } catch (const ErrorId& e) {
                EXPECT_EQ(e.id(), kErrFileType);
                throw;
            }
        },
        ErrorId);
    // A negative value is stored as 0, and reading index 64, out of range, gives -1.
    plates.SetColorValue(1, -5);
    EXPECT_EQ(plates.GetColorValue(1), 0);
    plates.SetColorValue(1, 40);
    EXPECT_EQ(plates.GetColorValue(1), 40);
    EXPECT_EQ(plates.GetColorValue(64), -1);
}

TEST_F(PlatesTest, CardRecordsAreCheckedBeforeTheyAreTaken) {
    ColorCardInfo info;
    info.status = 0;
    info.colorCount = 3;
    info.groupCount = 1;
    info.blocks[1].memberCount = 1;
    info.blocks[1].members[0] = 1;
    info.blocks[1].listPosition = 0;
    info.blocks[64].memberCount = 2;
    info.blocks[64].members[0] = 1;
    info.blocks[64].members[1] = 2;
    info.colorTable[5].channels = 7;
    // Called before entry 6 is raised to 20, so channelCount stays 7; the record still loads
    // below.
    UpdateMaxPlateCount(&info);
    EXPECT_EQ(info.channelCount, 7);
    // The limits themselves are sound.
    info.blocks[1].opacity = 0.0;
    info.blocks[64].opacity = 100.0;
    info.colorTable[6].channels = 20;

    // Each case spoils one field of a copy of a good record, so a failure can only come from that
    // field. The lambdas capture nothing and so convert to plain function pointers.
    struct Bad {
        const char* what;
        void (*spoil)(ColorCardInfo&);
    };
    // Values sit close to the limits where these are sharp: 21 channels fail while 20 pass, and
    // 192 groups starting at 64 would reach entry 255. NaN fails every ordered comparison, so a
    // test for "below 0 or above 100" alone would let it through.
    const Bad bad[] = {
        {"colours", [](ColorCardInfo& i) { i.colorCount = 65; }},
        {"groups", [](ColorCardInfo& i) { i.groupCount = 192; }},
        {"negative groups", [](ColorCardInfo& i) { i.groupCount = -1; }},
        {"member", [](ColorCardInfo& i) { i.blocks[64].members[1] = 255; }},
        {"member below", [](ColorCardInfo& i) { i.blocks[64].members[1] = -2; }},
        {"member count", [](ColorCardInfo& i) { i.blocks[64].memberCount = 11; }},
        {"position", [](ColorCardInfo& i) { i.blocks[1].listPosition = 300; }},
        {"opacity", [](ColorCardInfo& i) { i.blocks[64].opacity = 1e300; }},
        {"negative opacity", [](ColorCardInfo& i) { i.blocks[2].opacity = -0.5; }},
        {"opacity not a number", [](ColorCardInfo& i) { i.blocks[2].opacity = std::nan(""); }},
        {"channels", [](ColorCardInfo& i) { i.colorTable[9].channels = 21; }},
    };
    for (const Bad& b : bad) {
        ColorCardInfo spoiled = info;
        b.spoil(spoiled);
        CColorPlates plates;
        // Stays 0 if nothing is thrown, which then fails the comparison below.
        int error = 0;
        try {
            plates.LoadFromCardInfo(&spoiled);
        } catch (const ErrorId& e) {
            error = e.id();
        }
        EXPECT_EQ(error, kErrFileBadData) << b.what;
        EXPECT_EQ(plates.m_nColorCount, 1) << b.what;  // nothing taken
    }
    CColorPlates plates;
    plates.LoadFromCardInfo(&info);
    EXPECT_EQ(plates.m_nColorCount, 3);
    EXPECT_EQ(plates.m_nGroupEnd, 65);
    EXPECT_EQ(plates.m_aColorEntries[5].channels, 7);
    // A status of -1 makes the load return quietly: no exception, and the object keeps its initial
    // count of 1.
    info.status = -1;
    CColorPlates untouched;
    untouched.LoadFromCardInfo(&info);
    EXPECT_EQ(untouched.m_nColorCount, 1);
}

// ---- Palette builder ------------------------------------------------------------------------

void FillDistinct(CTiledImage& image, int first, int count) {
    image.Create(count, 2, 8, 4);
    std::vector<BYTE> row(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        // The factors are odd, so each channel takes 256 different values before it repeats, and
        // up to 256 consecutive numbers give distinct colours.
        image.m_pPalette[i] =
            RGBQUAD{static_cast<BYTE>(c * 37 % 256), static_cast<BYTE>(c * 91 % 256),
                    static_cast<BYTE>(c * 13 % 256), 0};
        // One column per palette entry, so each entry is used by pixels and the image width
        // doubles as the number of entries.
        row[i] = static_cast<BYTE>(i);
    }
    for (int y = 0; y < 2; ++y)
        image.PutRow(row.data(), y);
}

// Squared distance is enough for finding the nearest colour. Its maximum, 3 * 255 * 255 = 195075,
// fits an int and lies far below the 1 << 30 used as a starting value.
int Dist(const RGBQUAD& a, const RGBQUAD& b) {
    const int dr = a.rgbRed - b.rgbRed;
    const int dg = a.rgbGreen - b.rgbGreen;
    const int db = a.rgbBlue - b.rgbBlue;
    return dr * dr + dg * dg + db * db;
}

TEST_F(PlatesTest, PaletteOfThreeHundredColoursMapsEveryColourToItsNearest) {
    for (const int size : {256, 64}) {
        CTiledImage a;
        CTiledImage b;
        FillDistinct(a, 0, 200);
        FillDistinct(b, 200, 100);
        std::vector<RGBQUAD> palette(256);
        CPaletteBuilder builder;
        // Besides filling the palette, the builder writes the new index of each source colour into
        // that entry's rgbReserved.
        builder.BuildPalette(&a, &b, size, palette.data());
        ASSERT_GT(builder.m_nLength, 0);
        ASSERT_LE(builder.m_nLength, size);
        for (CTiledImage* img : {&a, &b}) {
            for (int e = 0; e < img->m_nWidth; ++e) {
                const RGBQUAD& src = img->m_pPalette[e];
                ASSERT_LT(src.rgbReserved, builder.m_nLength);
                int best = 1 << 30;
                for (int k = 0; k < builder.m_nLength; ++k)
                    best = std::min(best, Dist(src, palette[k]));
                // Compares distances, not indices, because two palette colours may be equally
                // near.
                ASSERT_EQ(Dist(src, palette[src.rgbReserved]), best) << size << " " << e;
            }
        }
    }
}

TEST_F(PlatesTest, QuantisedColoursComeBackAtTheirBinCentres) {
    CTiledImage image;
    image.Create(2, 1, 8, 4);
    image.m_pPalette[0] = RGBQUAD{255, 255, 255, 0};
    image.m_pPalette[1] = RGBQUAD{0, 0, 0, 0};
    const BYTE row[2] = {0, 1};
    image.PutRow(row, 0);
    std::vector<RGBQUAD> palette(256);
    CPaletteBuilder builder;
    builder.BuildPalette(&image, nullptr, 256, palette.data());
    ASSERT_EQ(builder.m_nLength, 2);
    // A set, because the order of the two greys is not fixed. The values fit bins 8 wide: 0 lies
    // in 0 to 7 with centre 4, and 255 in 248 to 255 with centre 252.
    std::set<int> greys{palette[0].rgbRed, palette[1].rgbRed};
    EXPECT_EQ(greys, (std::set<int>{4, 252}));
    // Takes no argument and writes into the palette given to BuildPalette, so that buffer must
    // still exist.
    builder.MakeGridPalette();
    EXPECT_EQ(palette[9].rgbRed, 48);
    EXPECT_EQ(palette[9].rgbGreen, 48);
    EXPECT_EQ(palette[200].rgbBlue, 224);
}

TEST_F(PlatesTest, EscAbandonsThePaletteWithUserBreak) {
    CTiledImage image;
    // Both rounds share the image: rgbReserved starts at 0 and must still be 0 after each break,
    // so indices may be written only once the palette is finished.
    FillDistinct(image, 0, 200);
    // Esc while the colours are counted, and later while they are chosen.
    for (const long long at : {1LL, 4LL}) {
        orv::CancelAtStepProgress esc(at);
        ScopedProgressFactory guard(&esc);
        std::vector<RGBQUAD> palette(256, RGBQUAD{1, 2, 3, 4});
        CPaletteBuilder builder;
        int error = 0;
        try {
            builder.BuildPalette(&image, nullptr, 64, palette.data());
        } catch (const ErrorId& e) {
            error = e.id();
        }
        EXPECT_EQ(error, kErrUserBreak) << at;
        for (int e = 0; e < 200; ++e)
            ASSERT_EQ(image.m_pPalette[e].rgbReserved, 0) << at;  // no entry remapped
    }
}

}  // namespace
