// Colour combine on the layout: who is refused before the dialog, what OK
// does to the block, its tiles and its colour bar, the tint palette that
// shows a separation, and the card page's sample settings.
#include "layout/LayoutColorCombine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "layout/LayoutDialogValues.h"
#include "layout/LayoutMarks.h"
#include "layout/LayoutModel.h"
#include "support/LayoutDump.h"
#include "support/LayoutFakes.h"
#include "support/RecordingMessageSink.h"

namespace {

using orv::test::DumpLayout;
using orv::test::EditFixture;
using orv::test::MakeTestImage;

bool SameColor(const RGBQUAD& a, const RGBQUAD& b) {
    // The reserved byte is left out, since it is not part of the colour.
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

constexpr RGBQUAD kWhite{255, 255, 255, 0};

// An 8-bit image whose entries 0 .. 255 are all coloured, with white at `white`.
std::shared_ptr<CTiledImage> Separation(int white) {
    auto image = MakeTestImage(40, 20, 8);
    for (int i = 0; i < 256; ++i) {
        // Green stays 0 and blue 10, so no entry is white by accident. A negative `white`
        // therefore gives an image without any white.
        image->m_pPalette[i] = RGBQUAD{static_cast<BYTE>(i), 0, 10, 0};
    }
    if (white >= 0) {
        image->m_pPalette[white] = kWhite;
    }
    return image;
}

// Fills the first five ink slots in the order the tests read them back; the slots after them keep
// their defaults.
ColorCombineItem Recipe(int c, int m, int y, int k, int b = 0) {
    ColorCombineItem item;
    item.m_nInks[0] = c;
    item.m_nInks[1] = m;
    item.m_nInks[2] = y;
    item.m_nInks[3] = k;
    item.m_nInks[4] = b;
    return item;
}

// Three recipes and a 1 x 0.8 cm sample below the block, 0.5 cm away.
ColorCombineResult ThreeRecipes(bool bar) {
    ColorCombineResult r;
    r.items = {Recipe(255, 0, 0, 0), Recipe(0, 128, 128, 0), Recipe(0, 0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        r.items[static_cast<std::size_t>(i)].m_nIndex = i;
    }
    // The switch decides whether a bar is made. The sizes are filled in either way, so a test that
    // turns it off shows that the switch counts and not the sizes.
    r.sample.print = bar;
    r.sample.patchWidth = 1;
    r.sample.patchHeight = 0.8;
    r.sample.fontSize = 0.25;  // 2.5 mm: halves away from zero
    r.sample.patchSpace = 0.2;
    r.sample.labelSpace = 0.1;
    r.sample.distance = 0.5;
    r.sample.side = 1;
    return r;
}

struct CombineFixture : EditFixture {
    CombineFixture() {
        orv::test::FakeImageLoader::Picture card{600, 150, 8, 254};
        // The loader finds pictures by name, so the card page has to be registered before a test
        // imports it.
        loader.pictures["card1.xjs"] = card;
        scope = std::make_unique<orv::ScopedMessageSink>(&sink);
        // The mark services are set through a free function and not held by the fixture, so empty
        // ones are put in place at the start of a test.
        SetLayoutMarkServices({});
    }
    // Dialogs that record what they were asked and answer from the test.
    LayoutColorDialogs Dialogs() {
        // The callbacks capture the fixture, so the returned set must not outlive it. They read
        // the answer when called, which lets a test change the answer between two commands.
        LayoutColorDialogs s;
        s.colorCombine =
            [this](const PrintBlock& b,
                   std::vector<ColorCombineItem> given) -> std::optional<ColorCombineResult> {
            ++combineAsked;
            asked = &b;
            givenItems = std::move(given);
            return combineAnswer;
        };
        s.colorSample = [this](const PrintBlock& b) -> std::optional<ColorSampleSettings> {
            ++sampleAsked;
            asked = &b;
            return sampleAnswer;
        };
        s.mappingColor = [this](CLayoutModel& m) {
            ++matchAsked;
            asked = m.m_pSel;
        };
        return s;
    }

    orv::RecordingMessageSink sink;
    // Declared after the sink so that it is destroyed first, and the sink is never left installed
    // once it is gone.
    std::unique_ptr<orv::ScopedMessageSink> scope;
    // An unset answer stands for Cancel; the same goes for the sample settings below.
    std::optional<ColorCombineResult> combineAnswer;
    std::optional<ColorSampleSettings> sampleAnswer;
    std::vector<ColorCombineItem> givenItems;
    // Kept only to compare which block a dialog was given; the fixture does not own it.
    const PrintBlock* asked = nullptr;
    int combineAsked = 0;
    int sampleAsked = 0;
    int matchAsked = 0;
};

TEST(LayoutColorCombine, ABlockWithoutListNeedsAnEightBitSeparationWithWhiteEarly) {
    struct Case {
        const char* name;
        std::shared_ptr<CTiledImage> image;
        bool hasList;
        std::optional<std::string> refusal;
    };
    // White has to be found in entries 1 to 20. Entry 20 is the last accepted and 21 the first
    // refused, while white at entry 0 does not count. A block that already has a list skips the
    // image check, even with 24 bits.
    const std::vector<Case> cases = {
        {"24-bit image", MakeTestImage(40, 20, 24), false, kEightBitImageAsked},
        {"no image", nullptr, false, kEightBitImageAsked},
        {"white at entry 3", Separation(3), false, std::nullopt},
        {"white at entry 20", Separation(20), false, std::nullopt},
        {"white only at entry 21", Separation(21), false, kTooManyColors},
        {"white only at entry 0", Separation(0), false, kTooManyColors},
        {"24-bit image with a list", MakeTestImage(40, 20, 24), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CombineFixture f;
        f.Import("a.tif");
        PrintBlock& b = *f.model->m_pSel;
        b.m_pImage = c.image;
        if (c.hasList) {
            b.m_pCombineItems = {Recipe(255, 0, 0, 0)};
            b.m_pInks = {1, 2, 3, 4, 5};
            b.m_nCombineMode = 1;
        }
        EXPECT_EQ(ColorCombineRefusal(b), c.refusal);

        // The command shows the refusal and neither opens the dialog nor
        // changes the layout.
        f.combineAnswer = ThreeRecipes(false);
        const std::string before = DumpLayout(*f.model);
        OnColorCombine(*f.model, f.Dialogs());
        if (c.refusal) {
            EXPECT_EQ(f.combineAsked, 0);
            ASSERT_EQ(f.sink.Messages().size(), 1u);
            EXPECT_EQ(f.sink.Messages()[0].text, *c.refusal);
            EXPECT_EQ(DumpLayout(*f.model), before);
            // A refusal comes before the undo step is taken.
            EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
        } else {
            EXPECT_EQ(f.combineAsked, 1);
            EXPECT_TRUE(f.sink.Messages().empty());
        }
    }
}

TEST(LayoutColorCombine, CopiesKeepOrderNamesAndTheFirstInks) {
    std::vector<ColorCombineItem> list = {Recipe(10, 20, 30, 40, 50), Recipe(1, 2, 3, 4, 5)};
    list[0].m_pszName = "sep1.pcx";
    list[0].m_nIndex = 7;
    list[1].m_nIndex = 9;
    for (auto& item : list) {
        // The last of the 20 slots is filled so that a copy of 20 inks can be told from one that
        // stops after the fifth.
        item.m_nInks[19] = 99;
    }
    const struct {
        int n;
        int kept;
    } cases[] = {{3, 3}, {5, 5}, {0, 0}, {-1, 0}, {20, 20}, {25, 20}};
    // The count is held between 0 and 20: -1 keeps no ink and 25 keeps 20. Slots past the count
    // are zeroed and not left with the source's values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const std::vector<ColorCombineItem> copy = CopyColorCombineList(list, c.n);
        ASSERT_EQ(copy.size(), 2u);
        EXPECT_EQ(copy[0].m_pszName, std::optional<std::string>("sep1.pcx"));
        // A missing name stays missing and does not turn into an empty string.
        EXPECT_FALSE(copy[1].m_pszName.has_value());
        EXPECT_EQ(copy[0].m_nIndex, 7);
        EXPECT_EQ(copy[1].m_nIndex, 9);
        for (std::size_t k = 0; k < 20; ++k) {
            const int want = static_cast<int>(k) < c.kept ? list[1].m_nInks[k] : 0;
            EXPECT_EQ(copy[1].m_nInks[k], want) << "ink " << k + 1;
        }
    }
}

TEST(LayoutColorCombine, TheTintPaletteShowsTheRecipeFadingToWhite) {
    // The fifth ink is set to 200 here so that the four-ink call can show it is ignored and the
    // five-ink call that it is used.
    const ColorCombineItem magenta = Recipe(0, 255, 0, 0, 200);
    // Entry 0 coloured: entry 0 is the full recipe, 255 - m the recipe at m / 255.
    auto image = Separation(-1);
    SetCombinePalette(*image, magenta, 4);
    EXPECT_TRUE(SameColor(image->m_pPalette[0], RecipeColor(magenta.m_nInks, false)));
    EXPECT_TRUE(SameColor(image->m_pPalette[255], kWhite));
    // Entry v holds the recipe at strength (255 - v) / 255, so entry 1 has magenta 254 and entry
    // 128 has 127.
    EXPECT_TRUE(SameColor(image->m_pPalette[1], RecipeColor(Recipe(0, 254, 0, 0).m_nInks, false)));
    EXPECT_TRUE(
        SameColor(image->m_pPalette[128], RecipeColor(Recipe(0, 127, 0, 0).m_nInks, false)));
    for (int v = 1; v < 255; ++v) {
        // Magenta takes away green, so green must not fall from one entry to the next as the tint
        // fades.
        EXPECT_LE(image->m_pPalette[v].rgbGreen, image->m_pPalette[v + 1].rgbGreen) << v;
    }

    // With five inks the fifth is added to blue, scaled with the tint.
    auto five = Separation(-1);
    SetCombinePalette(*five, magenta, 5);
    EXPECT_EQ(five->m_pPalette[0].rgbBlue,
              std::min(255, RecipeColor(magenta.m_nInks, false).rgbBlue + 200));
    // At entry 128 the fifth ink is 200 * 127 / 255 = 99.6, rounded to 100. The sum is capped at
    // 255 to fit a byte.
    EXPECT_EQ(five->m_pPalette[128].rgbBlue,
              std::min(255, RecipeColor(Recipe(0, 127, 0, 0).m_nInks, false).rgbBlue + 100));

    // Entry 0 white: only entry 1 takes the colour.
    auto whiteFirst = Separation(0);
    // Saved before the call, to show that with white at entry 0 the entries after the first are
    // left as they were.
    const RGBQUAD second = whiteFirst->m_pPalette[2];
    SetCombinePalette(*whiteFirst, magenta, 4);
    EXPECT_TRUE(SameColor(whiteFirst->m_pPalette[0], kWhite));
    EXPECT_TRUE(SameColor(whiteFirst->m_pPalette[1], RecipeColor(magenta.m_nInks, false)));
    EXPECT_TRUE(SameColor(whiteFirst->m_pPalette[2], second));
}

// Three OK answers run on one block: the first makes the bar, the second changes its recipes and
// the third removes it. The block takes the new list first and the bar follows from it.
TEST(LayoutColorCombine, OkCombinesTheBlockAndMakesAndRemovesItsBar) {
    CombineFixture f;
    f.Import("a.tif");
    PrintBlock& b = *f.model->m_pSel;
    b.m_pImage = Separation(3);
    f.combineAnswer = ThreeRecipes(true);
    OnColorCombine(*f.model, f.Dialogs());
    EXPECT_EQ(f.asked, &b);
    EXPECT_TRUE(f.givenItems.empty()) << "a mode-1 list is read by the dialog itself";
    EXPECT_EQ(b.m_nCombineMode, 1);
    EXPECT_EQ(b.m_pInks, (std::vector<BYTE>{1, 2, 3, 4, 5}));
    ASSERT_EQ(b.m_pCombineItems.size(), 3u);
    EXPECT_EQ(b.m_pCombineItems[1].m_nInks[2], 128);
    EXPECT_EQ(f.model->m_bModified, 1);
    // The dialog works in cm and the block stores whole millimetres: 1 cm is 10, 0.8 cm is 8, and
    // the 2.5 mm font size becomes 3.
    EXPECT_EQ(b.m_nBarPatchWidth, 10);
    EXPECT_EQ(b.m_nBarPatchHeight, 8);
    EXPECT_EQ(b.m_nBarFontSize, 3);
    EXPECT_EQ(b.m_nBarPatchSpace, 2);
    EXPECT_EQ(b.m_nBarLabelSpace, 1);
    EXPECT_DOUBLE_EQ(b.m_dBarDistance, 0.5);
    ASSERT_NE(b.m_pColorBar, nullptr);
    // Side 1 puts the bar below the block, so its top is the block's bottom edge plus the
    // distance.
    EXPECT_NEAR(b.m_pColorBar->m_dY, b.m_dY + b.m_dHeight + 0.5, 1e-9);
    // The path is copied out because the bar block is gone by the time the file's removal is
    // checked.
    const std::filesystem::path bar = *b.m_pColorBar->m_pszFile;
    EXPECT_TRUE(std::filesystem::exists(bar));
    // One item for each of the three recipes and a fourth for the labels, which has its own index,
    // 254, and full black.
    ASSERT_EQ(b.m_pColorBar->m_pCombineItems.size(), 4u);
    EXPECT_EQ(b.m_pColorBar->m_pCombineItems[2].m_nInks[3], 255);
    EXPECT_EQ(b.m_pColorBar->m_pCombineItems[3].m_nIndex, 254) << "the labels print in K";
    EXPECT_EQ(b.m_pColorBar->m_pCombineItems[3].m_nInks[3], 255);

    // New recipes render the bar in place and refill its inks.
    f.combineAnswer->items[2] = Recipe(0, 0, 255, 0);
    // A fresh recipe does not carry the index of the one it replaces, so it is given again.
    f.combineAnswer->items[2].m_nIndex = 2;
    const PrintBlock* same = b.m_pColorBar;
    OnColorCombine(*f.model, f.Dialogs());
    // The bar block is reused, so pointers to it stay valid while its inks change from black to
    // yellow.
    EXPECT_EQ(b.m_pColorBar, same);
    EXPECT_EQ(b.m_pColorBar->m_pCombineItems[2].m_nInks[2], 255);
    EXPECT_EQ(b.m_pColorBar->m_pCombineItems[2].m_nInks[3], 0);

    // The switch off takes the bar and its file away.
    f.combineAnswer = ThreeRecipes(false);
    OnColorCombine(*f.model, f.Dialogs());
    EXPECT_EQ(b.m_pColorBar, nullptr);
    // The patch size is cleared along with the bar, so a block without a bar does not keep the old
    // measurements.
    EXPECT_EQ(b.m_nBarPatchWidth, 0);
    EXPECT_EQ(b.m_nBarPatchHeight, 0);
    EXPECT_FALSE(std::filesystem::exists(bar));
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
    // One step for each OK, however many fields, files and blocks it touched.
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 3);

    // Undo brings the bar back.
    f.model->Undo().OnEditUndo();
    EXPECT_NE(b.m_pColorBar, nullptr);
}

TEST(LayoutColorCombine, CancelChangesNothingAndRecordsNoStep) {
    CombineFixture f;
    f.Import("a.tif");
    f.model->m_pSel->m_pImage = Separation(3);
    // Importing and setting up may mark the layout as changed, so the flag is cleared to show that
    // Cancel does not set it.
    f.model->m_bModified = 0;
    const std::string before = DumpLayout(*f.model);
    OnColorCombine(*f.model, f.Dialogs());
    EXPECT_EQ(f.combineAsked, 1);
    EXPECT_EQ(DumpLayout(*f.model), before);
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 0);
    EXPECT_EQ(f.model->m_bModified, 0);
}

TEST(LayoutColorCombine, TheTilesOfAGroupTakeTheListAndSettingsButNoBar) {
    CombineFixture f;
    f.Import("wide.tif");  // three strips
    PrintBlock& b = *f.model->m_pSel;
    ASSERT_NE(b.m_pTileHead, nullptr);
    b.m_pImage = Separation(3);
    f.combineAnswer = ThreeRecipes(true);
    // The command runs on the selected tile alone, yet the list, inks, mode and sample settings
    // have to reach the whole group, as the tiles are strips of one picture.
    OnColorCombine(*f.model, f.Dialogs());
    int tiles = 0;
    for (const auto& q : f.model->m_pBlocks) {
        SCOPED_TRACE(tiles);
        ++tiles;
        EXPECT_EQ(q->m_nCombineMode, 1);
        EXPECT_EQ(q->m_pInks, (std::vector<BYTE>{1, 2, 3, 4, 5}));
        ASSERT_EQ(q->m_pCombineItems.size(), 3u);
        EXPECT_EQ(q->m_pCombineItems[0].m_nInks[0], 255);
        EXPECT_EQ(q->m_nBarPatchWidth, 10);
        EXPECT_EQ(q->m_nBarSide, 1);
        // Printing the sample was asked for, but no tile gets a bar, the selected one included.
        EXPECT_EQ(q->m_pColorBar, nullptr);
    }
    // Makes sure the loop above really met the three strips.
    EXPECT_EQ(tiles, 3);

    // Off: every tile's patch size is cleared.
    f.combineAnswer = ThreeRecipes(false);
    // The clearing reaches the whole group too, not just the tile that is selected.
    OnColorCombine(*f.model, f.Dialogs());
    for (const auto& q : f.model->m_pBlocks) {
        EXPECT_EQ(q->m_nBarPatchWidth, 0);
        EXPECT_EQ(q->m_nBarPatchHeight, 0);
    }
}

TEST(LayoutColorCombine, AModeTwoBlockHandsItsOwnListToTheDialog) {
    CombineFixture f;
    f.Import("a.tif");
    PrintBlock& b = *f.model->m_pSel;
    b.m_nCombineMode = 2;
    b.m_pInks = {1, 2, 3};
    b.m_pCombineItems = {Recipe(1, 2, 3, 4, 5), Recipe(6, 7, 8, 9, 10)};
    b.m_pCombineItems[0].m_pszName = "/separations/c.pcx";
    b.m_pCombineImages = {b.m_pImage};
    // No answer is set, so the dialog is cancelled and only the list handed to it matters. A
    // mode-1 block passes an empty list here.
    OnColorCombine(*f.model, f.Dialogs());
    ASSERT_EQ(f.givenItems.size(), 2u);
    EXPECT_EQ(f.givenItems[0].m_pszName, std::optional<std::string>("/separations/c.pcx"));
    // The block has three inks, so the third value, 8, is kept and the fourth, 9, arrives as 0.
    EXPECT_EQ(f.givenItems[1].m_nInks[2], 8);
    EXPECT_EQ(f.givenItems[1].m_nInks[3], 0) << "only the block's three inks travel";
}

TEST(LayoutColorCombine, ACardPageRunsItsSampleSettingsInstead) {
    CombineFixture f;
    f.Import("card1.xjs");
    PrintBlock& b = *f.model->m_pSel;
    ColorSampleSettings on = ThreeRecipes(true).sample;
    f.sampleAnswer = on;
    OnColorCombine(*f.model, f.Dialogs());
    // A card page takes the other dialog even though its picture is 8-bit, so neither the recipe
    // dialog nor its refusals come into play.
    EXPECT_EQ(f.combineAsked, 0);
    EXPECT_EQ(f.sampleAsked, 1);
    EXPECT_EQ(b.m_nBarPatchWidth, 10);
    EXPECT_EQ(b.m_nBarSide, 1);
    // The step has a type of its own, which tells it from a colour combine in the history.
    EXPECT_EQ(f.model->Undo().History().Step(0).nType, kUndoCardSample);

    // Off clears the patch size; Cancel changes nothing.
    f.sampleAnswer = ColorSampleSettings{};
    OnColorCombine(*f.model, f.Dialogs());
    EXPECT_EQ(b.m_pColorBar, nullptr);
    EXPECT_EQ(b.m_nBarPatchWidth, 0);
    f.sampleAnswer.reset();
    const std::string before = DumpLayout(*f.model);
    OnColorCombine(*f.model, f.Dialogs());
    EXPECT_EQ(DumpLayout(*f.model), before);
    // The two OK answers are recorded and the Cancel after them is not.
    EXPECT_EQ(f.model->Undo().History().m_nUndo, 2);
}

TEST(LayoutColorCombine, ColorMatchOpensTheMappingDialogOnTheSelectedBlockOnly) {
    CombineFixture f;
    f.Import("a.tif");
    OnColorMatch(*f.model, f.Dialogs());
    EXPECT_EQ(f.matchAsked, 1);
    EXPECT_EQ(f.asked, f.model->m_pSel);
    f.model->m_pSel = nullptr;
    OnColorMatch(*f.model, f.Dialogs());
    // Without a selected block the dialog is not opened, so the count stays at 1.
    EXPECT_EQ(f.matchAsked, 1);
}

}  // namespace
