// The cut-piece mask as the RIP job reads it: the box and the rows of bits,
// also from a bit offset inside the first byte.
#include <gtest/gtest.h>

#include <vector>

#include "cutpiece/PieceMask.h"
#include "printengine/PieceJob.h"

namespace {

TEST(PieceJob, TheAdaptedMaskGivesTheBoxAndTheSpansAsBits) {
    auto mask = std::make_unique<PieceMask>();
    mask->left = 2;
    mask->top = 0;
    mask->right = 16;
    mask->bottom = 2;
    mask->rowIndex = {0, -1};
    mask->spans = {ScanSpan{0, 4, 8}, ScanSpan{-1, 0, 0}};
    mask->spanCount = 1;
    mask->rowBuffer.assign(kPieceMaskRowBuffer, 0);
    const auto adapted = orv::AdaptPieceMask(std::move(mask));
    ASSERT_NE(adapted, nullptr);
    const orv::IPieceMask::Box box = adapted->BoundingBox();
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 16);
    EXPECT_EQ(box.bottom, 2);

    std::vector<BYTE> out(2, 0xAA);
    adapted->GetRowBits(0, 0, 16, out.data(), 0);
    EXPECT_EQ(out, (std::vector<BYTE>{0x0F, 0x00}));  // dots 4..7
    adapted->GetRowBits(1, 0, 16, out.data(), 0);
    EXPECT_EQ(out, (std::vector<BYTE>{0x00, 0x00}));  // a row without spans

    // From bit 3 on: dots 4..7 land on bits 7..10; bits before the offset stay.
    std::vector<BYTE> shifted(3, 0xFF);
    adapted->GetRowBits(0, 0, 16, shifted.data(), 3);
    EXPECT_EQ(shifted, (std::vector<BYTE>{0xE1, 0xE0, 0x1F}));
    EXPECT_EQ(orv::AdaptPieceMask(nullptr), nullptr);
}

}  // namespace
