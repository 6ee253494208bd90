// A block made like another (a tile, a repeat, a group's copy, a template's
// block) takes the source's placement, crop, colour and bar settings, belongs
// to no group, points to no attached block of its own and keeps its own
// file, images and stamp; nor does it remember the source's colour bar and
// marks, which only reading a job or template gives a block to make.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "layout/LayoutModel.h"
#include "support/LayoutDump.h"

namespace {

using orv::test::EditFixture;
using V = PrintBlockValues;

// clang-format off
constexpr double V::* kCopiedDoubles[] = {
    &V::m_dResolution, &V::m_dX, &V::m_dY, &V::m_dWidth, &V::m_dHeight, &V::m_dFullWidth,
    &V::m_dFullHeight, &V::m_dTileOverlapX, &V::m_dTileOverlapY, &V::m_dPsPageWidth,
    &V::m_dPsPageHeight, &V::m_dBarDistance, &V::m_dUncroppedWidth, &V::m_dUncroppedHeight,
    &V::m_dMarginLeft, &V::m_dMarginRight, &V::m_dMarginTop, &V::m_dMarginBottom,
};
constexpr double V::* kKeptDoubles[] = {&V::m_dStampResX, &V::m_dStampResY};
constexpr std::int32_t V::* kCopiedInts[] = {
    &V::m_nDisplayRotation, &V::m_bMirror, &V::m_nX, &V::m_nY, &V::m_nWidth, &V::m_nHeight,
    &V::m_nRotation, &V::m_nPsPixelWidth, &V::m_nPsPixelHeight, &V::m_nPage, &V::m_bRepeat,
    &V::m_nCombineMode, &V::m_nBarPatchWidth, &V::m_nBarPatchHeight, &V::m_nBarFontSize,
    &V::m_nBarPatchSpace, &V::m_nBarLabelSpace, &V::m_nBarLength, &V::m_nBarWidth,
    &V::m_nBarHeight, &V::m_bBarNumbered, &V::m_nBarSide, &V::m_bIsColorBar, &V::m_bIsMark,
    &V::m_bMarks, &V::m_bUseEmbedProfile, &V::m_bPictureBox,
};
constexpr std::int32_t V::* kKeptInts[] = {
    &V::m_nStampYear, &V::m_nStampMonth, &V::m_nStampDay, &V::m_nStampHour, &V::m_nStampMinute,
};
constexpr PixelRect V::* kCopiedRects[] = {&V::m_rcCrop, &V::m_rcFull, &V::m_rcUncropped};
// clang-format on

ImageRef Image() {
    return orv::test::MakeTestImage(4, 4, 8, 0);
}

TEST(BlockFieldCopy, TakesTheSourcesSettingsAndKeepsItsOwnFileImagesAndStamp) {
    EditFixture f;
    PrintBlock source;
    PrintBlock tileHead;
    PrintBlock attached;
    int n = 1;
    for (auto m : kCopiedDoubles) {
        source.*m = n++;
    }
    for (auto m : kKeptDoubles) {
        source.*m = n++;
    }
    for (auto m : kCopiedInts) {
        source.*m = n++;
    }
    for (auto m : kKeptInts) {
        source.*m = n++;
    }
    for (auto m : kCopiedRects) {
        source.*m = {n, n + 1, n + 2, n + 3};
        n += 4;
    }
    source.m_bBarVertical = 1;
    source.m_nGroup = 4;
    source.m_pEarlierGroups = {3, 2};
    source.m_pCombineItems.resize(2);
    source.m_pCombineItems[1].m_pszName = "ink.tif";
    source.m_pInks = {1, 5};
    source.m_pMappedColors.resize(1);
    source.m_pMappedColors[0].m_nTolerance = 9;
    source.m_pCombineImages = {Image(), Image()};
    source.m_pImage = Image();
    source.m_pRotImage = Image();
    source.m_pszFile = std::make_shared<const std::string>("source.tif");
    source.m_pTileHead = &source;
    source.m_pColorBar = &attached;
    source.m_pHeadMark = &attached;
    source.m_pFootMark = &attached;

    PrintBlock d;
    for (auto m : kKeptDoubles) {
        d.*m = -(n++);
    }
    for (auto m : kKeptInts) {
        d.*m = -(n++);
    }
    d.m_nGroup = 7;
    d.m_pEarlierGroups = {6, 5};
    const ImageRef ownImage = Image();
    const ImageRef ownRotImage = Image();
    const PathRef ownFile = std::make_shared<const std::string>("own.tif");
    d.m_pImage = ownImage;
    d.m_pRotImage = ownRotImage;
    d.m_pszFile = ownFile;
    d.m_pTileHead = &tileHead;
    d.m_pColorBar = &attached;
    d.m_pHeadMark = &attached;
    d.m_pFootMark = &attached;
    const PrintBlock before = d;

    f.model->Editing().CopyBlockProperties(source, d);

    for (auto m : kCopiedDoubles) {
        EXPECT_EQ(d.*m, source.*m);
    }
    for (auto m : kKeptDoubles) {
        EXPECT_EQ(d.*m, before.*m);
    }
    for (auto m : kCopiedInts) {
        EXPECT_EQ(d.*m, source.*m);
    }
    for (auto m : kKeptInts) {
        EXPECT_EQ(d.*m, before.*m);
    }
    for (auto m : kCopiedRects) {
        EXPECT_EQ(d.*m, source.*m);
    }
    EXPECT_EQ(d.m_bBarVertical, 1);
    ASSERT_EQ(d.m_pCombineItems.size(), 2u);
    EXPECT_EQ(d.m_pCombineItems[1].m_pszName, "ink.tif");
    EXPECT_EQ(d.m_pInks, source.m_pInks);
    ASSERT_EQ(d.m_pMappedColors.size(), 1u);
    EXPECT_EQ(d.m_pMappedColors[0].m_nTolerance, 9);
    EXPECT_EQ(d.m_pCombineImages, source.m_pCombineImages);
    // In no group, with no attached block of its own.
    EXPECT_EQ(d.m_nGroup, 0);
    EXPECT_TRUE(d.m_pEarlierGroups.empty());
    EXPECT_EQ(d.m_pColorBar, nullptr);
    EXPECT_EQ(d.m_pHeadMark, nullptr);
    EXPECT_EQ(d.m_pFootMark, nullptr);
    // Its own file, images and tile.
    EXPECT_EQ(d.m_pszFile, ownFile);
    EXPECT_EQ(d.m_pImage, ownImage);
    EXPECT_EQ(d.m_pRotImage, ownRotImage);
    EXPECT_EQ(d.m_pTileHead, &tileHead);
}

// A copy that said it had them would bring back, when the job is opened
// again, marks switched off since, and give every tile marks of its own.
TEST(BlockFieldCopy, RemembersNoColourBarOrMarksOfTheSource) {
    EditFixture f;
    PrintBlock attached;
    struct Case {
        const char* name;
        bool colorBar, keptColorBar, headMark, footMark, keptMarks;
    } cases[] = {
        {"none", false, false, false, false, false},
        {"colour bar block", true, false, false, false, false},
        {"colour bar kept from a file", false, true, false, false, false},
        {"head mark", false, false, true, false, false},
        {"foot mark", false, false, false, true, false},
        {"marks kept from a file", false, false, false, false, true},
        {"all", true, true, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PrintBlock source;
        source.m_pColorBar = k.colorBar ? &attached : nullptr;
        source.m_bKeptColorBarFlag = k.keptColorBar ? 1 : 0;
        source.m_pHeadMark = k.headMark ? &attached : nullptr;
        source.m_pFootMark = k.footMark ? &attached : nullptr;
        source.m_bKeptMarksFlag = k.keptMarks ? 1 : 0;
        PrintBlock d;
        d.m_bKeptColorBarFlag = 1;
        d.m_bKeptMarksFlag = 1;
        f.model->Editing().CopyBlockProperties(source, d);
        EXPECT_FALSE(d.HasColorBarFlag());
        EXPECT_FALSE(d.HasMarksFlag());
    }
}

}  // namespace
