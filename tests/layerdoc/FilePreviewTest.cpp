// The file dialog's rules and the previews: the file type's extension, the
// preview of a file with and without a thumbnail, the grey square of a file
// it cannot show, the thumbnail browser's lists and the fitting of pictures.

#include "layerdoc/FilePreview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "support/TempDir.h"

namespace {

const std::vector<orv::FileFilter> kFilters = {
    {"TIFF Files (*.tif)", "*.tif"}, {"BMP Files (*.bmp)", "*.bmp"}, {"All Type", "*.tif;*.bmp"}};

TEST(FileDialogRules, FileTypeGivesTheExtensionATypedNameGets) {
    struct Case {
        int index;
        std::string typed;
        std::string pattern;
        std::string shown;
    };
    // The index counts from 1. Zero falls back to the first entry, while 9, past the end, acts
    // like the entry of several formats: pattern *.* and the name left as typed. Only the last
    // extension is replaced, so a.b.tif becomes a.b.bmp.
    const std::vector<Case> cases = {
        {1, "picture", "*.tif", "picture.tif"}, {0, "picture.bmp", "*.tif", "picture.tif"},
        {2, "a.b.tif", "*.bmp", "a.b.bmp"},     {3, "picture.bmp", "*.*", "picture.bmp"},
        {3, "picture", "*.*", "picture"},       {9, "x", "*.*", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " " + std::to_string(c.index));
        const orv::FilterChoice choice = orv::ChooseFilter(kFilters, c.index);
        EXPECT_EQ(choice.pattern, c.pattern);
        EXPECT_EQ(orv::ForceExtension(c.typed, choice.extension), c.shown);
    }
    // An entry of one format's names saves under the first of them; one of
    // several formats under none.
    const std::vector<orv::FileFilter> names = {{"TIFF Files (*.tif)", "*.tif;*.tiff"},
                                                {"All Type", "*.tif;*.tiff;*.bmp"}};
    EXPECT_EQ(orv::ChooseFilter(names, 1).extension, "tif");
    EXPECT_EQ(orv::ChooseFilter(names, 2).extension, "");
    EXPECT_EQ(orv::ChooseFilter(names, 2).pattern, "*.*");
    // Letter case is ignored, but the extension must match as a whole: tiff is not tif.
    EXPECT_TRUE(orv::MatchesPattern("A.TIF", "*.tif"));
    EXPECT_FALSE(orv::MatchesPattern("a.tiff", "*.tif"));
}

TEST(FileDialogRules, PicturesFitIntoTheirBoxes) {
    int w = 0;
    int h = 0;
    // The longer side becomes 100 and the other follows: 1500 * 100 / 3000 = 50.
    orv::FitInto100(3000, 1500, w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    orv::FitInto100(1500, 3000, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);
    // A picture twice as wide as a square client is drawn full width, centred.
    const RECT r = orv::FitPreviewRect(200, 100, 120, 120);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 119);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.bottom, 89);
    orv::FitIntoClient(400, 100, 200, 200, w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 50);
}

class FilePreviewTest : public ::testing::Test {
protected:
    // Registers the codec before each test, so that the previews can read image files.
    void SetUp() override { orv::RegisterImageFileCodec(); }
    orv::test::TempDir dir;
};

TEST_F(FilePreviewTest, AThumbnailIsShownAsStoredWithTheHeaderInformation) {
    CTiledImage image;
    image.CreateFilled(400, 300, 24, RGB(0, 128, 255));
    CImageFile codec;
    codec.SaveJpegEx(dir / "photo.jpg", image);
    const orv::FilePreview p = orv::ReadFilePreview(dir / "photo.jpg");
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.fromThumbnail);
    EXPECT_EQ(p.picture.width, 100);
    EXPECT_EQ(p.picture.height, 75);
    // The margins that centre the thumbnail in the 120 pixel square; the odd 45 rows left over
    // halve to 22.
    EXPECT_EQ((120 - p.picture.width) / 2, 10);
    EXPECT_EQ((120 - p.picture.height) / 2, 22);
    // The size is the full picture's from the file header, not the thumbnail's 100 by 75.
    EXPECT_EQ(p.info, "400 X 300 24 bit");
}

TEST_F(FilePreviewTest, APictureWithoutThumbnailIsLoadedAndFitted) {
    const std::string path = (dir / "wide.bmp").string();
    // Asks for true colour, as a picture of one colour might otherwise be written with a palette
    // and no longer be 24 bit.
    ASSERT_EQ(std::system(("convert -size 3000x1500 xc:red -type TrueColor BMP3:" + path).c_str()),
              0);
    const orv::FilePreview p = orv::ReadFilePreview(path);
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.fromThumbnail);
    EXPECT_EQ(p.picture.width, 100);
    EXPECT_EQ(p.picture.height, 50);
    EXPECT_EQ(p.picture.pixels[2], 255);  // red, stored blue-green-red
    EXPECT_EQ(p.info, "3000 X 1500 24 bit");
}

TEST_F(FilePreviewTest, FilesItCannotShowLeaveTheSquareGrey) {
    std::ofstream(dir / "page.ps") << "%!PS\nshowpage\n";
    std::ofstream(dir / "broken.bmp") << "BM not really";
    // A format without preview, a damaged file and a missing one must all end the same way, with
    // no information text.
    for (const char* name : {"page.ps", "broken.bmp", "missing.tif"}) {
        const orv::FilePreview p = orv::ReadFilePreview(dir / name);
        EXPECT_FALSE(p.ok) << name;
        EXPECT_TRUE(p.info.empty()) << name;
    }
}

TEST_F(FilePreviewTest, BrowserListsTheFilesWithThumbnails) {
    CTiledImage image;
    image.CreateFilled(300, 300, 8, RGB(255, 255, 255));
    CImageFile codec;
    codec.SaveImage(dir / "a.pcx", image, kFileTypePcx);
    codec.SaveImage(dir / "B.pcx", image, kFileTypePcx);
    std::ofstream(dir / "c.pcx") << "junk";
    // A folder whose name fits the pattern must not be listed, and neither must the junk file
    // above.
    std::filesystem::create_directory(dir / "folder.pcx");
    // Pattern and selected name are in another case than the file B.pcx, which must still be found
    // and selected.
    const orv::BrowseList list = orv::CollectBrowseEntries(dir.path(), "*.pcx", "b.PCX");
    ASSERT_EQ(list.entries.size(), 2u);
    // Capitals sort before small letters, so B.pcx comes before a.pcx.
    EXPECT_EQ(list.entries[0].name, "B.pcx");
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(list.maxWidth, 100);
    // The depth is padded to two places, hence the two spaces before the 8.
    EXPECT_EQ(list.entries[1].info, "300 X 300  8 bit");
}

TEST(PreviewCopies, ProgressRowsShowInvertedAndGoBack) {
    // Four pixels of three bytes make a row of 12 bytes, so row r starts at byte r * 12.
    std::vector<BYTE> pixels(4 * 50 * 3, 10);
    orv::CPreviewCopies copies;
    int repaints = 0;
    // Set before SetImage, so that the repaint for the new picture is counted too.
    copies.m_requestRepaint = [&repaints] { ++repaints; };
    copies.SetImage(pixels.data(), 4, 50, true, 100, 100);
    // Going from 40 back to 25 must restore rows 25 to 39, not only invert more rows.
    for (int row : {10, 40, 25}) {
        copies.SetProgressRow(row);
    }
    orv::PreviewPicture shown;
    RECT rect{};
    bool frame = false;
    ASSERT_TRUE(copies.Snapshot(shown, rect, frame));
    EXPECT_TRUE(frame);
    // Rows 0 to 24 lie above progress row 25 and are inverted, 255 - 10 = 245; row 25 itself is
    // not.
    EXPECT_EQ(shown.pixels[24 * 12], 245);
    EXPECT_EQ(shown.pixels[25 * 12], 10);
    // One for SetImage and one for each of the three rows.
    EXPECT_EQ(repaints, 4);
    // A negative row is clamped to 0, which leaves no row inverted and no frame.
    copies.SetProgressRow(-5);
    ASSERT_TRUE(copies.Snapshot(shown, rect, frame));
    EXPECT_FALSE(frame);
    EXPECT_EQ(copies.ProgressRow(), 0);
    EXPECT_EQ(shown.pixels[0], 10);
    copies.SetProgressRow(500);
    // Clamped to the last of the 50 rows.
    EXPECT_EQ(copies.ProgressRow(), 49);

    orv::CPreviewCopies still;
    // With false the picture shows no progress, so setting row 30 leaves its pixels as they are.
    still.SetImage(pixels.data(), 4, 50, false, 100, 100);
    still.SetProgressRow(30);
    ASSERT_TRUE(still.Snapshot(shown, rect, frame));
    EXPECT_EQ(shown.pixels[0], 10);
}

}  // namespace
