// A colour-combined block made of grey separations: the composite it shows
// (each separation in its recipe's tint, laid over the others as ink),
// scaled separations, turns, who else uses its first separation, what goes
// when its list is dropped, a job that brings it back, and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "layout/LayoutColorCombine.h"
#include "layout/LayoutModel.h"
#include "platform/Errors.h"
#include "support/LayoutDump.h"
#include "support/LayoutFakes.h"

namespace {

using orv::test::DumpLayout;
using orv::test::EditFixture;
using orv::test::MakeTestImage;

const std::filesystem::path kFixtures = std::filesystem::path(ORV_TEST_FIXTURES) / "layout";

// A grey separation (entry v = grey v) of w x h at dpi; the pixels of the
// left half (else the top half) are 0 (full ink), the rest 255 (no ink).
std::shared_ptr<CTiledImage> Separation(int w, int h, int dpi, bool left) {
    auto image = MakeTestImage(w, h, 8, dpi);
    for (int i = 0; i < 256; ++i) {
        image->m_pPalette[i] =
            RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inked = left ? x < w / 2 : y < h / 2;
            image->SetPixelValue(x, y, inked ? 0 : 255);
        }
    }
    return image;
}

ColorCombineItem Item(const char* name, int c, int m) {
    ColorCombineItem item;
    item.m_pszName = name;
    item.m_nInks[0] = c;
    item.m_nInks[1] = m;
    return item;
}

// The block of a.tif made a mode-2 block of a cyan separation inked on its
// left half and a magenta one inked on its top half.
PrintBlock& CombinedBlock(EditFixture& f, std::shared_ptr<CTiledImage> cyan,
                          std::shared_ptr<CTiledImage> magenta) {
    f.Import("a.tif");
    PrintBlock& b = *f.model->m_pSel;
    b.m_pImage = cyan;
    b.m_pRaster.reset();
    b.m_pszFile.reset();
    b.m_nCombineMode = 2;
    b.m_pInks = {1, 2, 3, 4, 5};
    b.m_pCombineItems = {Item("cyan.tif", 255, 0), Item("magenta.tif", 0, 255)};
    b.m_pCombineImages = {cyan, magenta};
    return b;
}

COLORREF Pixel(const CTiledImage& image, int x, int y) {
    COLORREF c = 0;
    EXPECT_EQ(image.GetPixel(x, y, c), 0) << x << "," << y;
    return c;
}

COLORREF Rgb(const RGBQUAD& q) {
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Two recipes laid over each other: each channel loses what both take.
COLORREF Over(const RGBQUAD& a, const RGBQUAD& b) {
    auto ch = [](int x, int y) { return static_cast<BYTE>(std::max(0, x + y - 255)); };
    return RGB(ch(a.rgbRed, b.rgbRed), ch(a.rgbGreen, b.rgbGreen), ch(a.rgbBlue, b.rgbBlue));
}

TEST(LayoutCombineImages, TheCompositeShowsEachSeparationInItsRecipe) {
    const ColorCombineItem c = Item("", 255, 0);
    const ColorCombineItem m = Item("", 0, 255);
    const RGBQUAD cyan = RecipeColor(c.m_nInks, true);
    const RGBQUAD magenta = RecipeColor(m.m_nInks, true);
    const COLORREF white = RGB(255, 255, 255);
    struct Case {
        const char* name;
        int magentaWidth, magentaHeight, magentaDpi;
    };
    // The magenta separation at the same resolution, and at half of it
    // (half the pixels over the same area): scaled onto the first.
    const Case cases[] = {{"same size", 40, 20, 300}, {"half resolution", 20, 10, 150}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EditFixture f;
        auto sepC = Separation(40, 20, 300, true);
        auto sepM = Separation(k.magentaWidth, k.magentaHeight, k.magentaDpi, false);
        PrintBlock& b = CombinedBlock(f, sepC, sepM);
        f.model->Images().CloneRotatedImage(b);
        ASSERT_TRUE(b.m_pImage);
        const CTiledImage& shown = *b.m_pImage;
        EXPECT_EQ(shown.m_nBits, 24);
        EXPECT_EQ(shown.m_nWidth, 40);
        EXPECT_EQ(shown.m_nHeight, 20);
        EXPECT_EQ(shown.m_nDpi, 300);
        // Quadrants: both inks top left, magenta top right, cyan bottom left.
        EXPECT_EQ(Pixel(shown, 5, 5), Over(cyan, magenta));
        EXPECT_EQ(Pixel(shown, 35, 5), Rgb(magenta));
        EXPECT_EQ(Pixel(shown, 5, 15), Rgb(cyan));
        EXPECT_EQ(Pixel(shown, 35, 15), white);
        // The separations keep their own grey palettes.
        EXPECT_EQ(Rgb(sepC->m_pPalette[0]), RGB(0, 0, 0));
        EXPECT_EQ(Rgb(sepM->m_pPalette[200]), RGB(200, 200, 200));
        // The list still holds both separations; the block no raster.
        EXPECT_EQ(b.m_pCombineImages.front(), sepC);
        EXPECT_FALSE(b.m_pRaster);
    }
}

TEST(LayoutCombineImages, TheCompositeIsMirroredAndTurnedLikeTheBlock) {
    EditFixture f;
    PrintBlock& b = CombinedBlock(f, Separation(40, 20, 300, true), Separation(40, 20, 300, false));
    b.m_nRotation = 90;
    b.m_bMirror = 1;
    f.model->Images().CloneRotatedImage(b);
    const CTiledImage& shown = *b.m_pImage;
    EXPECT_EQ(shown.m_nWidth, 20);
    EXPECT_EQ(shown.m_nHeight, 40);
    // Mirrored, the cyan half is on the right; turned a quarter clockwise,
    // the right half comes to the bottom and the top half to the right.
    const RGBQUAD cyan = RecipeColor(Item("", 255, 0).m_nInks, true);
    const RGBQUAD magenta = RecipeColor(Item("", 0, 255).m_nInks, true);
    EXPECT_EQ(Pixel(shown, 15, 35), Over(cyan, magenta));
    EXPECT_EQ(Pixel(shown, 5, 35), Rgb(cyan));
    EXPECT_EQ(Pixel(shown, 15, 5), Rgb(magenta));
    EXPECT_EQ(Pixel(shown, 5, 5), RGB(255, 255, 255));
}

TEST(LayoutCombineImages, UseCountsAndFreeingFollowWhoHoldsTheFirstSeparation) {
    EditFixture f;
    auto sepC = Separation(40, 20, 300, true);
    auto sepM = Separation(40, 20, 300, false);
    std::weak_ptr<CTiledImage> watchC = sepC;
    std::weak_ptr<CTiledImage> watchM = sepM;
    PrintBlock& b = CombinedBlock(f, sepC, sepM);
    sepC.reset();
    sepM.reset();
    f.model->Images().CloneRotatedImage(b);
    EXPECT_EQ(f.model->Images().GetCombineImageUse(b), 1);

    // Another block that only shows the first separation.
    f.Import("b.tif");
    PrintBlock& viewer = *f.model->m_pSel;
    viewer.m_pImage = b.m_pCombineImages.front();
    EXPECT_EQ(f.model->Images().GetCombineImageUse(b), 2);

    // A combined block of its own made of the same separations.
    f.Import("c.tif");
    PrintBlock& other = *f.model->m_pSel;
    other.m_nCombineMode = 2;
    other.m_pCombineImages = CopyImageList(b.m_pCombineImages);
    EXPECT_EQ(f.model->Images().GetCombineImageUse(b), 0);

    // Freed while the other block holds both: nothing goes.
    EXPECT_EQ(f.model->Images().FreeCombineImages(b, f.model->m_pBlocks.front()), 0);
    EXPECT_TRUE(b.m_pCombineImages.empty());
    EXPECT_FALSE(other.m_pCombineImages.empty());
    EXPECT_FALSE(watchC.expired());

    // The other block lets go: the shown first separation stays, the second goes.
    EXPECT_EQ(f.model->Images().FreeCombineImages(other, f.model->m_pBlocks.front()), 1);
    EXPECT_FALSE(watchC.expired());
    EXPECT_TRUE(watchM.expired());
    viewer.m_pImage.reset();
    EXPECT_TRUE(watchC.expired());
}

TEST(LayoutCombineImages, TileMatesDropTheirListsWithTheirHead) {
    EditFixture f;
    PrintBlock& b = CombinedBlock(f, Separation(40, 20, 300, true), Separation(40, 20, 300, false));
    std::weak_ptr<CTiledImage> watchM = b.m_pCombineImages[1];
    f.SplitInTwo();
    PrintBlock* mate = f.model->m_pBlocks.front();
    ASSERT_NE(mate, &b);
    mate->m_nCombineMode = 2;
    mate->m_pCombineImages = CopyImageList(b.m_pCombineImages);
    EXPECT_EQ(f.model->Images().GetCombineImageUse(b), 0);
    // From the head of the list, so the mate ahead of b is looked at too.
    EXPECT_EQ(f.model->Images().FreeCombineImages(b, f.model->m_pBlocks.front()), 1);
    EXPECT_TRUE(mate->m_pCombineImages.empty());
    EXPECT_TRUE(watchM.expired());
}

TEST(LayoutCombineImages, AnOpenedJobComposesItsSeparationsAndReportsAMissingOne) {
    {
        EditFixture f;
        f.model->Files().OpenJobFile(kFixtures / "combine_mapped.pjf", false);
        const PrintBlock* combined = nullptr;
        for (const auto& b : f.model->m_pBlocks) {
            if (b->m_nCombineMode == 2) {
                combined = b.get();
            }
        }
        ASSERT_NE(combined, nullptr);
        EXPECT_EQ(f.loader.loadedPaths,
                  (std::vector<std::string>{"/img/m1.tif", "/img/c1.tif", "/img/c2.tif"}));
        ASSERT_EQ(combined->m_pCombineImages.size(), 2u);
        ASSERT_TRUE(combined->m_pImage);
        EXPECT_EQ(combined->m_pImage->m_nBits, 24);
        EXPECT_NE(combined->m_pImage, combined->m_pCombineImages.front());
        EXPECT_FALSE(combined->m_pszFile);
    }
    {
        EditFixture f;
        f.loader.missing.insert("/img/c2.tif");
        try {
            f.model->Files().OpenJobFile(kFixtures / "combine_mapped.pjf", false);
            ADD_FAILURE() << "opened";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_strFileName, "/img/c2.tif");
        }
    }
}

TEST(LayoutCombineImages, JobsOfCombinedBlocksOpenAndSaveBackTheSameBytes) {
    const std::filesystem::path corpus =
        std::filesystem::path(ORV_TEST_FIXTURES) / "fuzz/layoutjob";
    for (const char* name : {"seed_combine_recipes.pjf", "seed_combine_tiles.pjf"}) {
        SCOPED_TRACE(name);
        EditFixture f;
        f.model->Files().OpenJobFile(corpus / name, false);
        const std::string saved = f.model->Files().FormatJob();
        int separations = 0;
        for (const auto& b : f.model->m_pBlocks) {
            if (b->m_nCombineMode == 2) {
                ++separations;
                EXPECT_EQ(b->m_pCombineImages.size(), b->m_pCombineItems.size());
                ASSERT_TRUE(b->m_pImage);
                EXPECT_EQ(b->m_pImage->m_nBits, 24);
            }
        }
        EXPECT_GT(separations, 0);
        // Blocks with colour bars make them anew on reading, which turns the
        // order of the entries: the file holds the same lines.
        auto lines = [](const std::string& text) {
            std::vector<std::string> out;
            std::size_t at = 0;
            for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
                out.push_back(text.substr(at, nl - at));
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EditFixture again;
        again.loader.files["/again.pjf"] = saved;
        again.model->Files().OpenJobFile("/again.pjf", false);
        EXPECT_EQ(lines(again.model->Files().FormatJob()), lines(saved));
    }
}

// Colour combine and the re-adding of a deleted block, done, undone and
// done again on a block of separations.
TEST(LayoutCombineImages, UndoOfCombineStepsRebuildsTheComposite) {
    struct Case {
        const char* name;
        void (*action)(EditFixture&, PrintBlock&);
    };
    const Case cases[] = {
        {"recipes changed",
         [](EditFixture& f, PrintBlock& b) {
             ColorCombineResult r;
             r.items = {Item("cyan.tif", 0, 0), Item("magenta.tif", 0, 128)};
             r.items[0].m_nInks[3] = 255;
             r.sample = ColorSampleSettings{true, 1, 0.8, 0.3, 0.2, 0.1, 0.5, 1};
             ApplyColorCombineResult(*f.model, b, r);
         }},
        {"block deleted", [](EditFixture& f, PrintBlock&) { f.model->Editing().OnDelete(); }},
        {"block added",
         [](EditFixture& f, PrintBlock&) {
             // An added block that became one of separations within the step.
             f.model->Undo().History().BeginStep(kUndoAddImage);
             f.Import("cyan.tif");
             PrintBlock& n = *f.model->m_pSel;
             n.m_nCombineMode = 2;
             n.m_pInks = {1, 2, 3, 4, 5};
             n.m_pCombineItems = {Item("cyan.tif", 0, 255), Item("magenta.tif", 255, 0)};
             f.model->Images().LoadCombineImages(n);
             f.model->Images().CloneRotatedImage(n);
             n.m_pszFile.reset();
             n.m_pFile.reset();
             f.model->Undo().History().EndStep();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f;
        f.loader.pictures["cyan.tif"] = {40, 20, 8, 300};
        f.loader.pictures["magenta.tif"] = {40, 20, 8, 300};
        PrintBlock& b =
            CombinedBlock(f, Separation(40, 20, 300, true), Separation(40, 20, 300, false));
        f.model->Images().CloneRotatedImage(b);
        f.model->Undo().ClearUndoHistory();
        const std::string before = DumpLayout(*f.model);
        c.action(f, b);
        const std::string after = DumpLayout(*f.model);
        ASSERT_NE(before, after);
        f.model->Undo().OnEditUndo();
        EXPECT_EQ(DumpLayout(*f.model), before);
        f.model->Undo().OnEditRedo();
        EXPECT_EQ(DumpLayout(*f.model), after);
        f.model->Undo().OnEditUndo();
        EXPECT_EQ(DumpLayout(*f.model), before);
        // Whatever path brought it back, the block shows a composite of
        // both separations and no file of its own.
        for (const auto& p : f.model->m_pBlocks) {
            if (p->m_nCombineMode == 2) {
                EXPECT_EQ(p->m_pCombineImages.size(), 2u);
                ASSERT_TRUE(p->m_pImage);
                EXPECT_EQ(p->m_pImage->m_nBits, 24);
                EXPECT_FALSE(p->m_pszFile);
            }
        }
    }
}

}  // namespace
