// The layout's preview picture: its size within the memory budget, where the
// blocks land, and the check bar that fits or is left out.

#include "printengine/LayoutPreview.h"

#include <gtest/gtest.h>

#include <climits>

#include <vector>

#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"

namespace {

// A 24-bit picture: its left half red, its right half blue.
std::shared_ptr<CTiledImage> TwoColours(int w, int h) {
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(w, h, 24, 0x000000FFu);
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        BYTE* p = row.data() + 3 * static_cast<std::size_t>(x);
        p[0] = x < w / 2 ? 0 : 255;  // blue
        p[1] = 0;
        p[2] = x < w / 2 ? 255 : 0;  // red
    }
    for (int y = 0; y < h; ++y) {
        image->PutRow(row.data(), y);
    }
    return image;
}

PrintBlock* AddBlock(CLayoutModel& layout, double x, double y, double w, double h,
                     std::shared_ptr<CTiledImage> image = nullptr) {
    auto b = std::make_unique<PrintBlock>();
    b->m_dX = x;
    b->m_dY = y;
    b->m_dWidth = w;
    b->m_dHeight = h;
    if (image) {
        b->m_rcFull = {0, 0, image->m_nWidth - 1, image->m_nHeight - 1};
        b->m_rcCrop = b->m_rcFull;
        b->m_dFullWidth = w;
        b->m_dFullHeight = h;
        b->m_pImage = std::move(image);
    }
    return layout.m_pBlocks.PushFront(std::move(b));
}

std::array<BYTE, 3> Pixel(const CTiledImage& page, int x, int y) {
    std::vector<BYTE> row(static_cast<std::size_t>(page.m_nWidth) * 3);
    page.GetRow(row.data(), y);
    const BYTE* p = row.data() + 3 * static_cast<std::size_t>(x);
    return {p[0], p[1], p[2]};
}

class LayoutPreviewTest : public ::testing::Test {
protected:
    CProfile profile;
    CLayoutModel layout{nullptr, nullptr, &profile};
};

TEST_F(LayoutPreviewTest, PageSizeKeepsWithinTheBudget) {
    struct Case {
        double w, h;
        int width;
        double budget;
        int outWidth, outRows;
    };
    const Case cases[] = {
        {100, 50, 300, 2, 300, 150},
        {10, 1000, 300, 2, 83, 8360},     // 300 x 30000 would need 25 MB
        {10, 1000, 300, 10, 186, 18695},  // a high-resolution view's budget
    };
    for (const Case& c : cases) {
        const orv::PreviewSize s = orv::PreviewPageSize(c.w, c.h, c.width, c.budget);
        EXPECT_EQ(s.width, c.outWidth) << c.w << "x" << c.h << " " << c.budget;
        EXPECT_EQ(s.rows, c.outRows) << c.w << "x" << c.h << " " << c.budget;
        EXPECT_LE(s.width / 1024.0 * s.rows / 1024.0 * 3, c.budget);
    }
}

TEST_F(LayoutPreviewTest, EmptyLayoutHasNoPicture) {
    EXPECT_EQ(orv::RenderLayoutPage(layout.ReadView(), 300, 2), nullptr);
}

TEST_F(LayoutPreviewTest, BlocksLandWhereTheyLie) {
    // Two blocks side by side, 10 x 5 cm each: 50.8 pixels per inch at 400 pixels.
    AddBlock(layout, 0, 0, 10, 5, TwoColours(20, 10));
    AddBlock(layout, 10, 0, 10, 5);  // no picture: stays white
    const auto page = orv::RenderLayoutPage(layout.ReadView(), 400, 2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->m_nWidth, 400);
    EXPECT_EQ(page->m_nHeight, 100);
    EXPECT_EQ(page->m_nBits, 24);
    EXPECT_EQ(Pixel(*page, 10, 50), (std::array<BYTE, 3>{0, 0, 255}));
    EXPECT_EQ(Pixel(*page, 99, 0), (std::array<BYTE, 3>{0, 0, 255}));
    EXPECT_EQ(Pixel(*page, 100, 99), (std::array<BYTE, 3>{255, 0, 0}));
    EXPECT_EQ(Pixel(*page, 199, 50), (std::array<BYTE, 3>{255, 0, 0}));
    EXPECT_EQ(Pixel(*page, 200, 50), (std::array<BYTE, 3>{255, 255, 255}));
}

TEST_F(LayoutPreviewTest, LeftBarThatWouldLeaveTheMediaIsLeftOut) {
    auto& marks = layout.Marks().Settings();
    marks.m_checkBar.dWidth = 5;  // four bars of 0.5 cm
    marks.m_checkBar.nColor = 100;
    marks.m_checkBar.nPosition = 1;
    marks.m_checkBar.dDistance = 10;
    marks.m_pBarPatchC = TwoColours(4, 4);
    struct Case {
        double x;
        int width;
        int rows;
    };
    // At 1 cm the bar (3 cm with its distance) would start left of the edge.
    // At 10 cm it fits: the page starts 3 cm further left (103 cm wide).
    const Case cases[] = {{1, 300, 150}, {10, 300, 145}};
    for (const Case& c : cases) {
        layout.m_pBlocks.clear();
        AddBlock(layout, c.x, 0, 100, 50);
        const auto page = orv::RenderLayoutPage(layout.ReadView(), 300, 2);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->m_nWidth, c.width) << c.x;
        EXPECT_EQ(page->m_nHeight, c.rows) << c.x;
        // The first strip stands at the left edge only when the bar is drawn.
        const bool drawn = c.x > 5;
        EXPECT_EQ(Pixel(*page, 0, 5) == (std::array<BYTE, 3>{255, 255, 255}), !drawn) << c.x;
    }
}

TEST_F(LayoutPreviewTest, ExtremeJobValuesSaturateInsteadOfOverflowing) {
    auto& marks = layout.Marks().Settings();
    marks.m_checkBar.dWidth = 1e6;
    marks.m_checkBar.nColor = 100;
    marks.m_checkBar.nPosition = 3;
    marks.m_checkBar.dDistance = 0;
    layout.Media().m_dMediaWidth = 1e7;
    marks.m_pBarPatchC = TwoColours(4, 4);
    const int rotations[] = {0, 90, 180, 270};
    for (int rotation : rotations) {
        layout.m_pBlocks.clear();
        PrintBlock* a = AddBlock(layout, 1e6, 0, 1e6, 1e-6, TwoColours(20, 10));
        a->m_rcCrop = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
        a->m_rcFull = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        a->m_nDisplayRotation = rotation;
        a->m_bMirror = 1;
        a->m_dFullWidth = 1e-300;
        a->m_dFullHeight = 1e-300;
        PrintBlock* b = AddBlock(layout, -1e6, 1e6, 1e6, 1e6, TwoColours(20, 10));
        b->m_rcCrop = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        b->m_nDisplayRotation = rotation;
        const auto page = orv::RenderLayoutPage(layout.ReadView(), 64, 2);
        ASSERT_NE(page, nullptr) << rotation;
        EXPECT_GT(page->m_nHeight, 0);
    }
}

}  // namespace
