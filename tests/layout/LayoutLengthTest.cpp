// The layout grows with the blocks placed on it: a fresh layout's second
// block is placed beside or below the first, never over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"

namespace {

bool Overlap(const PrintBlock& a, const PrintBlock& b) {
    return a.m_dX < b.m_dX + b.m_dWidth && b.m_dX < a.m_dX + a.m_dWidth &&
           a.m_dY < b.m_dY + b.m_dHeight && b.m_dY < a.m_dY + a.m_dHeight;
}

TEST(LayoutLength, BlocksAddedToAFreshLayoutDoNotOverlapAndFitItsLength) {
    CProfile profile;
    CNullLayoutHost host;
    orv::test::FakeImageLoader loader;
    // Pictures 100 and 80 cm wide on a 164 cm medium: side by side there is no room.
    loader.pictures["/a.tif"] = {1181, 2362, 8, 300};
    loader.pictures["/b.tif"] = {945, 1181, 8, 300};
    loader.pictures["/c.tif"] = {300, 300, 8, 300};
    CLayoutModel model(&host, &loader, &profile);
    ASSERT_EQ(model.Media().m_nLayoutLength, 0);  // a layout with no window starts empty
    for (const char* path : {"/a.tif", "/b.tif", "/c.tif"}) {
        model.Files().AddImageFile(path, true);
    }
    ASSERT_EQ(model.m_pBlocks.size(), 3u);
    double lowest = 0;
    for (const auto& a : model.m_pBlocks) {
        lowest = std::max(lowest, a->m_dY + a->m_dHeight);
        for (const auto& b : model.m_pBlocks) {
            if (a != b) {
                EXPECT_FALSE(Overlap(*a, *b)) << *a->m_pszFile << " " << *b->m_pszFile;
            }
        }
    }
    EXPECT_GE(model.Placement().LayoutLengthCm(), lowest);
    // The small picture found room beside the first one.
    EXPECT_DOUBLE_EQ(model.m_pBlocks.front()->m_dY, 0);
}

}  // namespace
