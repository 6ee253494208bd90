#include "layerdoc/PrintPages.h"

#include <gtest/gtest.h>

namespace {

using orv::PlanPrintPages;

TEST(PrintPages, APictureTakesItsPhysicalSizeOverAsManyPagesAsItNeeds) {
    struct Case {
        int width, height;
        double dpi;
        int resolution, pageWidth, pageHeight;
        int columns, rows;
        int dotsWide, dotsHigh;  // the printed picture
    };
    const Case cases[] = {
        {80, 60, 36, 72, 595, 842, 1, 1, 160, 120},            // 2.2 x 1.7 in on one page
        {1000, 100, 72, 72, 595, 842, 2, 1, 1000, 100},        // 13.9 in wide: two across
        {300, 3000, 100, 600, 4800, 6600, 1, 3, 1800, 18000},  // 30 in high at 600 dpi
        {595, 842, 72, 72, 595, 842, 1, 1, 595, 842},          // exactly one page
        {596, 842, 72, 72, 595, 842, 2, 1, 596, 842},          // one dot more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto pages =
            PlanPrintPages(c.width, c.height, c.dpi, c.resolution, c.pageWidth, c.pageHeight);
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.columns * c.rows));
        EXPECT_EQ(pages.back().column, c.columns - 1);
        EXPECT_EQ(pages.back().row, c.rows - 1);
        int wide = 0;
        int high = 0;
        for (const auto& p : pages) {
            // Every page's pixels cover its shown area, and no pixel lies outside the picture.
            EXPECT_LE(p.device.left, p.clip.left);
            EXPECT_LE(p.device.top, p.clip.top);
            EXPECT_GE(p.device.right, p.clip.right);
            EXPECT_GE(p.device.bottom, p.clip.bottom);
            EXPECT_GE(p.source.left, 0);
            EXPECT_LE(p.source.right, c.width);
            EXPECT_LE(p.source.bottom, c.height);
            EXPECT_LE(p.clip.right, c.pageWidth);
            EXPECT_LE(p.clip.bottom, c.pageHeight);
            if (p.row == 0) {
                wide += p.clip.right;
            }
            if (p.column == 0) {
                high += p.clip.bottom;
            }
        }
        EXPECT_EQ(wide, c.dotsWide);
        EXPECT_EQ(high, c.dotsHigh);
    }
}

TEST(PrintPages, TheNextPageGoesOnWhereThePreviousEnded) {
    const auto pages = PlanPrintPages(1000, 100, 72, 72, 595, 842);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].source.left, 0);
    EXPECT_EQ(pages[1].source.left, 595);
    EXPECT_EQ(pages[1].device.left, 0);
    EXPECT_EQ(pages[1].clip.right, 405);
    // Half a pixel at a page edge is printed on both pages, at its place.
    const auto halves = PlanPrintPages(100, 10, 50, 72, 100, 100);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[1].source.left, 69);
    EXPECT_EQ(halves[1].device.left, 99 - 100);
}

TEST(PrintPages, SizesThatCannotPrintGiveNoPages) {
    EXPECT_TRUE(PlanPrintPages(0, 10, 72, 72, 100, 100).empty());
    EXPECT_TRUE(PlanPrintPages(10, 10, 0, 72, 100, 100).empty());
    EXPECT_TRUE(PlanPrintPages(10, 10, 72, 0, 100, 100).empty());
    EXPECT_TRUE(PlanPrintPages(10, 10, 72, 72, 0, 100).empty());
    EXPECT_TRUE(PlanPrintPages(10, 10, -1, 72, 100, 100).empty());
    // A picture at 1 dpi printed at 600 dpi would take hundreds of thousands of pages.
    EXPECT_TRUE(PlanPrintPages(20000, 20000, 1, 600, 4800, 6600).empty());
}

}  // namespace
