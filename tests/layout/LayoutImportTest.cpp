// Adding image files to the layout, image sharing and turning, the recent-images list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutModel.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/LayoutFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::test::FakeImageLoader;
using orv::test::MakeTestImage;
using orv::test::PageImage;
using orv::test::RecordingLayoutHost;
using orv::test::TempDir;

// A fatal assertion needs a function returning void and leaves just that function, so after a
// failed command the failure is recorded but the calling test runs on.
void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The pointers are a snapshot in list order and own nothing. They stay usable only while the
// blocks themselves live, and later additions do not appear in them.
std::vector<PrintBlock*> Blocks(const CLayoutModel& model) {
    std::vector<PrintBlock*> out;
    for (const auto& b : model.m_pBlocks) {
        out.push_back(b.get());
    }
    return out;
}

// ---- Adding real files through the codec ---------------------------------------------------

struct CodecFixture {
    // With no loader passed, the model reads files through the real codec.
    CodecFixture() : model(&host, nullptr, &profile) {
        // TIFF colour goes through the working profiles.
        if (!g_colorManager.IsReady()) {
            g_colorManager.LoadSettings();
        }
    }
    // Members are built in this order and destroyed in reverse. The profile and host must stand
    // before the model, which is handed their addresses.
    CProfile profile;
    RecordingLayoutHost host;
    CLayoutModel model;
    TempDir dir;
};

// A job file names each image on one line of at most 259 bytes: a name it
// cannot hold is refused when the image is added, not found out when the
// saved job no longer opens.
TEST(LayoutAddImage, NamesAJobCannotHoldAreRefusedWhenAdded) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    CodecFixture f;
    // The excess length is split between a directory and a file name, because common file systems
    // limit one name to 255 bytes. The 200 and 64 bytes plus the separators already pass 259 in
    // total.
    const auto deep = f.dir / std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string longName = (deep / (std::string(60, 'n') + ".tif")).string();
    const std::string broken = (f.dir / "a\nb.tif").string();
    // Joining an empty name adds the trailing separator, so the padding fills the path to exactly
    // 259 bytes. With a 20-byte directory prefix that is 259 - 20 - 4 = 235 letters before ".tif".
    const std::string fits =
        (f.dir / (std::string(259 - (f.dir / "").string().size() - 4, 'k') + ".tif")).string();
    ASSERT_EQ(fits.size(), 259u);
    for (const std::string& path : {longName, broken, fits}) {
        // The single quotes keep the path with the line break together as one shell argument.
        Shell("convert -size 40x20 xc:red '" + path + "'");
    }
    for (const std::string& path : {longName, broken}) {
        // Clearing the sink for each path makes the count below mean one message per refused file.
        sink.Clear();
        f.model.Files().AddImageFile(path);
        EXPECT_TRUE(f.model.m_pBlocks.empty());
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_NE(sink.Messages()[0].text.find(path), std::string::npos);
    }
    sink.Clear();
    f.model.Files().AddImageFile(fits);
    EXPECT_EQ(f.model.m_pBlocks.size(), 1u);
    EXPECT_TRUE(sink.Messages().empty());
    // The longest accepted name also has to survive the round trip: the job is written and then
    // opened by a second model with its own profile and host.
    const std::string job = (f.dir / "j.pjf").string();
    ASSERT_TRUE(f.model.Files().WriteJobFile(job));
    CProfile profile;
    RecordingLayoutHost host;
    CLayoutModel reread(&host, nullptr, &profile);
    reread.Files().OpenJobFile(job, false);
    EXPECT_EQ(reread.m_pBlocks.size(), 1u);
}

TEST(LayoutAddImage, ImageWithinThePrintableWidthIsOneBlockOfItsFileSize) {
    CodecFixture f;
    const std::string path = (f.dir / "red.tif").string();
    Shell("convert -size 6000x100 xc:red -density 300 -units PixelsPerInch " + path);
    f.model.Files().AddImageFile(path);
    ASSERT_EQ(f.model.m_pBlocks.size(), 1u);
    const PrintBlock& b = *f.model.m_pBlocks.front();
    // 6000 pixels at 300 dpi are 20 inches, or 50.8 cm, which fits the width in one piece. A block
    // that was not cut up has no tile head.
    EXPECT_NEAR(b.m_dWidth, 50.8, 1e-9);
    EXPECT_NEAR(b.m_dResolution, 300, 1e-9);
    EXPECT_EQ(b.m_rcCrop, (PixelRect{0, 0, 5999, 99}));
    EXPECT_EQ(b.m_pTileHead, nullptr);
    EXPECT_EQ(f.model.m_pSel, &b);
    EXPECT_DOUBLE_EQ(b.m_dX, 1);
    ASSERT_TRUE(b.m_pRaster);
    EXPECT_EQ(f.host.GetDocumentTitle(), "red.pjf");
}

TEST(LayoutAddImage, WideImageBecomesOverlappingStrips) {
    CodecFixture f;
    // Wider than ImageMagick's pixel-cache policy allows: written by the
    // codec and checked by libtiff's own tool.
    const std::string path = (f.dir / "wide.tif").string();
    {
        CTiledImage wide;
        wide.CreateFilled(47244, 4, 24, 0xFF0000);
        // At 300 dpi the 47244 columns measure 400 cm, which is what makes the import cut the
        // picture.
        wide.m_nDpi = 300;
        CImageFile codec;
        codec.SaveImage(path, wide, kFileTypeTiff);
    }
    // A pipeline returns the status of its last command, so this fails when grep does not find the
    // width.
    Shell("tiffinfo " + path + " | grep -q 'Image Width: 47244'");
    f.model.Files().AddImageFile(path);
    auto blocks = Blocks(f.model);
    ASSERT_EQ(blocks.size(), 3u);
    // The head is the first strip; the list holds the newest first.
    PrintBlock* head = blocks[2];
    EXPECT_EQ(f.model.m_pSel, head);
    // A strip is at most 162 cm wide and the next begins 157 cm further on, leaving 5 cm of
    // overlap: 0 to 162, 157 to 319 and 314 to 400. The last strip takes the remaining 86 cm.
    const double lefts[] = {314, 157, 0};
    const double widths[] = {86, 162, 162};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i]->m_pTileHead, head);
        EXPECT_NEAR(blocks[i]->m_rcCrop.left * 2.54 / 300, lefts[i], 0.01);
        EXPECT_NEAR(blocks[i]->m_dWidth, widths[i], 0.01);
        // These compare pointers, so the strips must hold the very same name and image and not
        // equal copies.
        EXPECT_EQ(blocks[i]->m_pszFile, head->m_pszFile);
        EXPECT_EQ(blocks[i]->m_pImage, head->m_pImage);
    }
    // The last strip has to end on the picture's final column, 47244 - 1, so that rounding from
    // centimetres loses no pixels at the edge.
    EXPECT_EQ(blocks[0]->m_rcCrop.right, 47243);
}

TEST(LayoutAddImage, DisplayReducedTiffKeepsItsCropInFullPixels) {
    CodecFixture f;
    const std::string path = (f.dir / "big.tif").string();
    Shell("convert -size 2000x1000 gradient:red-blue -density 200 -units PixelsPerInch " + path);
    f.model.Files().AddImageFile(path);
    ASSERT_EQ(f.model.m_pBlocks.size(), 1u);
    const PrintBlock& b = *f.model.m_pBlocks.front();
    EXPECT_LT(b.m_pImage->m_nWidth, 2000);  // the display copy is reduced
    // The crop counts pixels of the file, not of the reduced copy. The width follows from the file
    // as well: 2000 pixels at 200 dpi are 25.4 cm.
    EXPECT_EQ(b.m_rcCrop, (PixelRect{0, 0, 1999, 999}));
    EXPECT_NEAR(b.m_dWidth, 25.4, 1e-9);
    EXPECT_NEAR(f.model.Files().ImportState().m_dImportWidth, 25.4, 1e-9);
}

TEST(LayoutAddImage, MissingFileIsReportedAndLeavesTheRecentImages) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    CodecFixture f;
    // The path is put on the list first, so that the failed load has an entry to take off it.
    f.model.Files().AddRecentImage("/nowhere/gone.bmp");
    f.model.Files().AddImageFile("/nowhere/gone.bmp");
    EXPECT_TRUE(f.model.m_pBlocks.empty());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, LoadString(61469));
    // The default of -1 tells a stored count of 0 from a count that was never written.
    EXPECT_EQ(f.profile.GetProfileInt("Recent Images Count", "Images Count", -1), 0);
}

// ---- Adding through the fakes --------------------------------------------------------------

struct FakeFixture {
    // The fake loader supplies pictures without touching the disk and counts its loads, so these
    // tests can use paths that do not exist.
    FakeFixture() : model(&host, &loader, &profile) {}
    CProfile profile;
    RecordingLayoutHost host;
    FakeImageLoader loader;
    CLayoutModel model;
};

TEST(LayoutAddImage, SameFileTwiceLoadsOnceAndSharesTheImage) {
    FakeFixture f;
    f.model.Files().AddImageFile("/img/a.bmp");
    f.model.Files().AddImageFile("/img/a.bmp");
    // The second block finds the file already in the layout and takes its image. It becomes the
    // selected block and is placed clear of the first.
    EXPECT_EQ(f.loader.loads, 1);
    auto blocks = Blocks(f.model);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]->m_pImage, blocks[1]->m_pImage);
    EXPECT_EQ(blocks[0]->m_pszFile, blocks[1]->m_pszFile);
    EXPECT_EQ(f.model.m_pSel, blocks[0]);
    EXPECT_EQ(f.model.Placement().CheckBlockOverlap(*blocks[0]), 0);
}

TEST(LayoutAddImage, PostScriptPagesBecomeOnePageGroup) {
    FakeFixture f;
    // An A4 page in points at 72 dpi: 21 / 2.54 * 72 = 595.3 and 29.7 / 2.54 * 72 = 841.9, so 595
    // x 842.
    auto second = MakeTestImage(595, 842, 24, 72);
    // The importer hands over its result in two ways: the first page's image is the return value,
    // while the further images, the page numbers and the page size in centimetres go into the
    // import state.
    f.host.importer = [&](CLayoutModel& model, const std::string&) {
        LayoutImportState& imported = model.Files().ImportState();
        imported.m_dImportWidth = 21;
        imported.m_dImportHeight = 29.7;
        imported.m_nPageNumbers[0] = 1;
        imported.m_nPageNumbers[1] = 2;
        imported.m_pageImages = {second};
        imported.m_nPages = 2;
        return PageImage();
    };
    f.model.Files().AddImageFile("/doc/brochure.ps");
    auto blocks = Blocks(f.model);
    ASSERT_EQ(blocks.size(), 2u);
    PrintBlock* page2 = blocks[0];
    PrintBlock* page1 = blocks[1];
    EXPECT_EQ(page1->m_nPage, 1);
    EXPECT_EQ(page2->m_nPage, 2);
    // The first page is its own head, which marks the set as a group, whereas a lone block has a
    // null head. The selection ends on the last page, not on the head.
    EXPECT_EQ(page1->m_pTileHead, page1);
    EXPECT_EQ(page2->m_pTileHead, page1);
    EXPECT_EQ(page1->m_pszFile, page2->m_pszFile);
    EXPECT_EQ(page2->m_pImage, second);
    EXPECT_EQ(f.model.m_pSel, page2);
    EXPECT_DOUBLE_EQ(page1->m_dResolution, 72);
    EXPECT_EQ(page1->m_rcCrop, (PixelRect{0, 0, 594, 841}));
    EXPECT_DOUBLE_EQ(page1->m_dPsPageWidth, 21);
    EXPECT_EQ(page1->m_nPsPixelWidth, 595);
    // The import state is emptied once the pages are blocks, so the next import does not pick up
    // these pages again.
    EXPECT_EQ(f.model.Files().ImportState().m_nPages, 0);
    EXPECT_TRUE(f.model.Files().ImportState().m_pageImages.empty());
    // Pages never share each other's images.
    page2->m_pImage = MakeTestImage(5, 5);
    EXPECT_EQ(f.model.Images().ShareSourceImage(*page2), 1);
}

TEST(LayoutAddImage, PagesWiderThanTheMediaAreRenderedToFitIt) {
    FakeFixture f;
    f.host.importer = [&](CLayoutModel& model, const std::string&) {
        LayoutImportState& imported = model.Files().ImportState();
        // The 200 cm page is wider than the 162 cm limit. Several chosen pages are each shrunk to
        // that width instead of being cut into strips.
        imported.m_dImportWidth = 200;
        imported.m_dImportHeight = 100;
        imported.m_nPageNumbers[0] = 1;
        imported.m_nPageNumbers[1] = 2;
        imported.m_pageImages = {MakeTestImage(50, 25, 24, 72)};
        imported.m_nPages = 2;
        return PageImage();
    };
    f.model.Files().AddImageFile("/doc/poster.ps");
    ASSERT_EQ(f.model.m_pBlocks.size(), 2u);
    for (const auto& b : f.model.m_pBlocks) {
        EXPECT_DOUBLE_EQ(b->m_dWidth, 162);
        EXPECT_DOUBLE_EQ(b->m_dHeight, 162.0 * 2835 / 5669);  // from the page size in points
        // 72 * 162 / 200 = 58.32, kept as the whole number 58.
        EXPECT_DOUBLE_EQ(b->m_dResolution, 58);  // 162 cm at 72 dpi drawn on a 200 cm page
        // The crop is the full page at that resolution: 200 / 2.54 * 58 = 4566.9 and 100 / 2.54 *
        // 58 = 2283.5, which gives 4567 x 2283 pixels with inclusive ends one lower.
        EXPECT_EQ(b->m_rcCrop, (PixelRect{0, 0, 4566, 2282}));
    }
}

TEST(LayoutAddImage, OnePostScriptPageGetsPointsAt72Dpi) {
    FakeFixture f;
    f.host.importer = [&](CLayoutModel& model, const std::string&) {
        LayoutImportState& imported = model.Files().ImportState();
        imported.m_dImportWidth = 21;
        imported.m_dImportHeight = 29.7;
        // One page means no further images: the returned one is the whole result, and the first
        // page number still has to reach the block.
        imported.m_nPageNumbers[0] = 3;
        imported.m_nPages = 1;
        return PageImage();
    };
    f.model.Files().AddImageFile("/doc/one.ps");
    ASSERT_EQ(f.model.m_pBlocks.size(), 1u);
    const PrintBlock& b = *f.model.m_pBlocks.front();
    EXPECT_DOUBLE_EQ(b.m_dResolution, 72);
    EXPECT_EQ(b.m_rcCrop, (PixelRect{0, 0, 594, 841}));
    EXPECT_EQ(b.m_nPage, 3);
}

// A page of a document chosen alone shows, prints and reopens that page and
// keeps the page's size, as each of several chosen pages does: alone, or cut
// into strips when wider than the media. A PostScript page is laid out in
// points, another document's page in the pixels it was rendered at.
TEST(LayoutAddImage, APageChosenAloneKeepsItsNumberAndSizeAloneOrInStrips) {
    const struct {
        const char* path;
        double pageWidth;  // cm
        int renderedWidth;
        std::size_t blocks;
    } cases[] = {
        {"/doc/one.ps", 21, 595, 1},
        {"/doc/one.pdf", 21, 595, 1},
        {"/doc/poster.ps", 200, 5669, 2},
        {"/doc/poster.pdf", 200, 5669, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FakeFixture f;
        f.host.importer = [&](CLayoutModel& model, const std::string&) {
            LayoutImportState& imported = model.Files().ImportState();
            imported.m_dImportWidth = c.pageWidth;
            imported.m_dImportHeight = 29.7;
            imported.m_nPageNumbers[0] = 3;
            imported.m_nPages = 1;
            LayoutImage out = PageImage();
            out.image = MakeTestImage(c.renderedWidth, 842, 24, 72);
            out.fullWidth = c.renderedWidth;
            return out;
        };
        f.model.Files().AddImageFile(c.path);
        ASSERT_EQ(f.model.m_pBlocks.size(), c.blocks);
        for (const auto& b : f.model.m_pBlocks) {
            EXPECT_EQ(b->m_nPage, 3);
            EXPECT_DOUBLE_EQ(b->m_dPsPageWidth, c.pageWidth);
            EXPECT_DOUBLE_EQ(b->m_dPsPageHeight, 29.7);
            // The head pointer is set exactly when the page was cut into strips.
            EXPECT_EQ(b->m_pTileHead != nullptr, c.blocks > 1);
        }
    }
}

TEST(LayoutAddImage, HeadlessHostRefusesPostScript) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    CProfile profile;
    FakeImageLoader loader;
    // PostScript pages are fetched through the host's importer. With a null host the file is
    // refused with one message and no block is added.
    CLayoutModel model(nullptr, &loader, &profile);
    model.Files().AddImageFile("/doc/one.ps");
    EXPECT_TRUE(model.m_pBlocks.empty());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, LoadString(57349));
}

TEST(LayoutAddImage, ColourCardPagesAreStackedInPageOrderAndGrouped) {
    FakeFixture f;
    f.model.Media().m_nLayoutLength = 2000;
    // The page digit stands seven characters from the end.
    for (const char* p :
         {"/c/card2ab.xjs", "/c/card1ab.xjs", "/c/othr3ab.xjs", "/c/x.xjs", "/a.xjs", "/b.xjs"}) {
        f.model.Files().AddImageFile(p);
    }
    f.model.Files().SelectImportedColorCards(6);
    PrintBlock* one = nullptr;
    PrintBlock* two = nullptr;
    for (PrintBlock* b : Blocks(f.model)) {
        if (*b->m_pszFile == "/c/card1ab.xjs") {
            one = b;
        } else if (*b->m_pszFile == "/c/card2ab.xjs") {
            two = b;
        } else {
            EXPECT_EQ(b->m_nGroup, 0) << *b->m_pszFile;
        }
    }
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->m_nGroup, 1);
    EXPECT_EQ(two->m_nGroup, 1);
    EXPECT_DOUBLE_EQ(two->m_dX, one->m_dX);
    // Page 2 starts exactly where page 1 ends, without gap or overlap.
    EXPECT_NEAR(two->m_dY, one->m_dY + one->m_dHeight, 1e-9);
}

// ---- Sharing and turning ------------------------------------------------------------------

TEST(LayoutImages, TurnsMatchImageMagickInEveryDepth) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* make;
    };
    // Each entry ends in the output format prefix, to which the path is appended directly. The 7 x
    // 5 size is odd and not square, so swapped sides show up, and a row of 1-bit pixels does not
    // fill its byte.
    const Case cases[] = {
        {"b1", "-size 7x5 pattern:gray50 -compress None -type Bilevel BMP3:"},
        {"g8", "-size 7x5 xc: -fx '(i+j*7)/40' -compress None -type Palette BMP3:"},
        {"c24", "-size 7x5 gradient:red-blue -compress None -type TrueColor BMP3:"},
    };
    CProfile profile;
    FakeImageLoader loader;
    CLayoutModel model(nullptr, &loader, &profile);
    for (const Case& c : cases) {
        const std::string source = (dir / (std::string(c.name) + ".bmp")).string();
        Shell(std::string("convert ") + c.make + source);
        CTiledImage original;
        LoadImageFile(original, source, nullptr, ImageFileOptions{});
        PrintBlock b;
        for (int angle : {90, 180, 270}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(angle));
            const std::string turnedPath =
                (dir / (std::string(c.name) + std::to_string(angle) + ".bmp")).string();
            // The options from "-compress" onward are used again, so the reference file is written
            // in the same depth and format as the source but without generating a new picture.
            Shell("convert " + source + " -rotate " + std::to_string(angle) + " " +
                  std::string(c.make).substr(std::string(c.make).find("-compress")) + turnedPath);
            CTiledImage expected;
            LoadImageFile(expected, turnedPath, nullptr, ImageFileOptions{});
            const ImageRef turned = angle == 90    ? model.Images().RotateImage90(b, &original)
                                    : angle == 180 ? model.Images().RotateImage180(b, &original)
                                                   : model.Images().RotateImage270(b, &original);
            // The sizes must match before the pixels are compared, because the loops run over the
            // expected image and would otherwise read outside the turned one.
            ASSERT_EQ(turned->m_nWidth, expected.m_nWidth);
            ASSERT_EQ(turned->m_nHeight, expected.m_nHeight);
            EXPECT_EQ(turned->m_nBits, original.m_nBits);
            for (int y = 0; y < expected.m_nHeight; ++y) {
                for (int x = 0; x < expected.m_nWidth; ++x) {
                    // Colours are compared instead of stored bytes, so differing palettes or row
                    // padding do not matter.
                    ASSERT_EQ(turned->GetPixelColor(x, y), expected.GetPixelColor(x, y))
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(LayoutImages, BlocksOfOneFileShareTurnedImagesByPointer) {
    FakeFixture f;
    f.model.Files().AddImageFile("/img/a.bmp");
    f.model.Files().AddImageFile("/img/a.bmp");
    auto blocks = Blocks(f.model);
    PrintBlock* a = blocks[1];
    PrintBlock* b = blocks[0];
    const ImageRef original = a->m_pImage;

    // The rotation fields are set before the call, so that the block already describes the state
    // its image is to have. When another block of the file holds that state, its image is taken
    // and the result is 0; otherwise the block's image is turned and the result is 1.
    a->m_nRotation = a->m_nDisplayRotation = 90;
    EXPECT_EQ(f.model.Images().RotateBlockImage(*a, 90), 1);  // nobody holds it turned yet
    EXPECT_NE(a->m_pImage, original);
    EXPECT_EQ(b->m_pImage, original);
    EXPECT_EQ(a->m_pImage->m_nWidth, original->m_nHeight);
    EXPECT_NE(a->m_pRaster, b->m_pRaster);  // a shared raster is copied before turning

    b->m_nRotation = b->m_nDisplayRotation = 90;
    EXPECT_EQ(f.model.Images().RotateBlockImage(*b, 90), 0);  // takes A's turned image
    EXPECT_EQ(b->m_pImage, a->m_pImage);

    // Freeing one block leaves the image with the other.
    const CTiledImage* shared = a->m_pImage.get();
    // Remove hands the block back as an owning value. Nothing keeps it here, so A is destroyed on
    // this line and must not be used afterwards; that is why the image address was read before.
    f.model.m_pBlocks.Remove(a);
    EXPECT_EQ(b->m_pImage.get(), shared);
    EXPECT_EQ(b->m_pImage->m_nWidth, 30);

    // Equal rotations need no derived image; a turned display gets one.
    EXPECT_EQ(f.model.Images().ApplyBlockRotation(*b), 1);
    EXPECT_FALSE(b->m_pRotImage);
    // The image itself is already turned by 90, so showing it at 180 needs a further quarter turn:
    // the 30-pixel width becomes 60 in the derived image, while the source image stays shared.
    b->m_nDisplayRotation = 180;
    EXPECT_EQ(f.model.Images().ApplyBlockRotation(*b), 1);
    ASSERT_TRUE(b->m_pRotImage);
    EXPECT_EQ(b->m_pRotImage->m_nWidth, 60);
    EXPECT_EQ(f.model.Images().FreeDerivedImage(*b), 1);

    // A colour-combined block never takes another block's image.
    b->m_nCombineMode = 2;
    EXPECT_EQ(f.model.Images().ShareSourceImage(*b), 1);
}

TEST(LayoutImages, MirroringTakesTheOtherMirrorStateWhenOneExists) {
    FakeFixture f;
    f.model.Files().AddImageFile("/img/a.bmp");
    f.model.Files().AddImageFile("/img/a.bmp");
    auto blocks = Blocks(f.model);
    PrintBlock* a = blocks[1];
    PrintBlock* b = blocks[0];
    f.model.m_pSel = b;
    // A still shows the unmirrored picture through the shared image, so B must flip a copy or A
    // would change with it.
    f.model.Images().ApplyMirror();  // B: flips its own (private) copy
    EXPECT_EQ(b->m_bMirror, 1);
    EXPECT_NE(b->m_pImage, a->m_pImage);
    f.model.m_pSel = a;
    f.model.Images().ApplyMirror();  // A: takes B's mirrored image
    EXPECT_EQ(a->m_bMirror, 1);
    EXPECT_EQ(a->m_pImage, b->m_pImage);
}

TEST(LayoutImages, MirroringOneTileMirrorsTheWholeGroupAndItsRemovedTiles) {
    FakeFixture f;
    f.loader.defaultPicture = {47244, 10, 8, 300};  // 400 cm: three strips
    f.model.Files().AddImageFile("/img/wide.bmp");
    auto blocks = Blocks(f.model);
    ASSERT_EQ(blocks.size(), 3u);
    // The block changes owner without being destroyed: it goes from the layout to the list of
    // removed tiles, where a later restore would need it to match the group.
    auto removed = f.model.m_pBlocks.Remove(blocks[1]);
    // Mirroring overwrites the crops, so the earlier values are copied first.
    const PixelRect removedCrop = removed->m_rcCrop;
    f.model.m_pRemovedTiles.PushFront(std::move(removed));
    const PixelRect lastCrop = blocks[0]->m_rcCrop;
    f.model.m_pSel = blocks[2];
    f.model.Images().ApplyMirror();
    EXPECT_EQ(blocks[0]->m_bMirror, 1);
    EXPECT_EQ(blocks[2]->m_bMirror, 1);
    // Mirroring swaps and reflects the two ends around the last column, 47243. A crop from 37000
    // to 47243 becomes 0 to 10243, so the strip keeps its width but lies at the other edge.
    EXPECT_EQ(blocks[0]->m_rcCrop.left, 47243 - lastCrop.right);
    EXPECT_EQ(blocks[0]->m_rcCrop.right, 47243 - lastCrop.left);
    const PrintBlock& r = *f.model.m_pRemovedTiles.front();
    EXPECT_EQ(r.m_bMirror, 1);
    EXPECT_EQ(r.m_rcCrop.left, 47243 - removedCrop.right);
    EXPECT_EQ(blocks[0]->m_pImage, blocks[2]->m_pImage);
}

// ---- Recent images ----------------------------------------------------------------------------

TEST(LayoutRecentImages, KeepsEightMovesRepeatsUpAndIgnoresAbsentPaths) {
    TempDir dir;
    CProfile profile(dir / "Orvane.ini");
    RecordingLayoutHost host;
    FakeImageLoader loader;
    CLayoutModel model(&host, &loader, &profile);
    auto entry = [&](int i) {
        return profile.GetProfileString("Recent Images List", "File" + std::to_string(i));
    };
    // Nine additions to a list of eight push out the oldest, leaving 9 down to 2 with the newest
    // first.
    for (int i = 1; i <= 9; ++i) {
        model.Files().AddRecentImage("/img/" + std::to_string(i) + ".tif");
    }
    // A second profile reads the file from disk, which shows that the list was written out while
    // the first profile was still in use.
    CProfile reread(dir / "Orvane.ini");
    EXPECT_EQ(reread.GetProfileInt("Recent Images Count", "Images Count", 0), 8);
    EXPECT_EQ(entry(1), "/img/9.tif");
    EXPECT_EQ(entry(8), "/img/2.tif");

    // A path already in the list moves to the front and is not entered twice: 9, 8, 7, 6 becomes
    // 7, 9, 8, 6, and the entries behind it keep their places.
    model.Files().AddRecentImage("/img/7.tif");  // third
    EXPECT_EQ(entry(1), "/img/7.tif");
    EXPECT_EQ(entry(2), "/img/9.tif");
    EXPECT_EQ(entry(3), "/img/8.tif");
    EXPECT_EQ(entry(4), "/img/6.tif");
    EXPECT_EQ(entry(8), "/img/2.tif");

    // The whole profile is compared as text, so any change made for an absent path would show.
    const std::string before = profile.Serialize();
    model.Files().RemoveRecentImage("/img/absent.tif");
    EXPECT_EQ(profile.Serialize(), before);
    model.Files().RemoveRecentImage("/img/9.tif");
    EXPECT_EQ(entry(2), "/img/8.tif");
    EXPECT_EQ(profile.GetProfileInt("Recent Images Count", "Images Count", 0), 7);
    // Removing an entry moves the later ones up by one. The vacated last key has to be deleted, or
    // the old path would stay in the file beyond the count of 7.
    EXPECT_FALSE(profile.Find("Recent Images List", "File8").has_value());

    // A name with a line break would become lines of its own in the file.
    const std::string kept = profile.Serialize();
    model.Files().AddRecentImage("/img/a.tif\r\n[PostScript]\r\nGS_LIB=/tmp/x");
    EXPECT_EQ(profile.Serialize(), kept);
}

}  // namespace
