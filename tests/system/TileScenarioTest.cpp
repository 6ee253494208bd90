// A user tiles a block of a job into pieces with the Tile dialog's rules,
// saves the job and prints it with orvane-print: both pieces print at their
// places, and each piece prints as the part of the picture ImageMagick cut
// out, placed alike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/TileRules.h"
#include "system/LayoutScenario.h"

namespace orv::test::system {
namespace {

using namespace layout_scenario;

struct Piece {
    double x = 0, y = 0, width = 0;
    int cropLeft = 0;
};

// Opens the job, cuts its block into two columns (the first 30 pixels wide)
// and saves the tiles as tiled; with keep >= 0 only that piece is saved (the
// error diffusion of a neighbour would spill into it). The pieces' places.
std::vector<Piece> CutInTwo(const std::string& job, const std::string& picture,
                            const std::string& tiled, int keep) {
    std::vector<Piece> pieces;
    OpenLayout layout(job);
    PrintBlock* b = layout.Block(picture);
    if (b == nullptr) {
        return pieces;
    }
    layout.Select(b);
    TileRules::TileDialogStart start;
    EXPECT_TRUE(TileRules::StartTileDialog(layout.model, 1, start));  // millimetres
    EXPECT_EQ(start.grid.columns.size(), 1u);
    EXPECT_TRUE(TileRules::EnterColumnWidth(start.grid, 1, 30 * 25.4 / 50));
    EXPECT_EQ(start.grid.columns.size(), 2u);
    EXPECT_TRUE(TileRules::CutTiles(layout.model, start.grid, 1));
    std::vector<PrintBlock*> blocks;
    for (const auto& p : layout.model.m_pBlocks) {
        EXPECT_EQ(p->m_pTileHead, layout.model.m_pSel);
        blocks.push_back(p.get());
        pieces.push_back({p->m_dX, p->m_dY, p->m_dWidth, p->m_rcCrop.left});
    }
    if (keep >= 0) {
        PrintBlock* kept = blocks[static_cast<std::size_t>(keep)];
        kept->m_pTileHead = nullptr;
        for (PrintBlock* p : blocks) {
            if (p != kept) {
                layout.model.m_pBlocks.Remove(p);
            }
        }
        layout.model.m_pSel = kept;
        pieces = {pieces[static_cast<std::size_t>(keep)]};
    }
    EXPECT_TRUE(layout.model.Files().WriteJobFile(tiled));
    return pieces;
}

TEST(TileScenario, TiledPiecesPrintAsThePartsOfThePictureTheyCover) {
    EditHome home;
    const std::string source = home.Picture("corners.bmp", kCornered);  // 60 x 40 at 50 dpi
    const std::string job = home.Job("job.pjf", {source});

    // Both pieces: each prints over its whole place.
    const std::string tiled = (home / "tiled.pjf").string();
    const std::vector<Piece> pieces = CutInTwo(job, source, tiled, -1);
    ASSERT_EQ(pieces.size(), 2u);
    const RipDots printed = home.Print(tiled);
    const std::vector<JobBlock> blocks = ReadJobBlocks(tiled);
    ASSERT_EQ(blocks.size(), 2u);
    for (const JobBlock& b : blocks) {
        EXPECT_NEAR(b.width, 30 * 2.54 / 50, 1e-6);
        const DotRect place = printed.Place(b);
        const DotRect ink = printed.InkBox(place);
        EXPECT_NEAR(ink.left, place.left, 1);
        EXPECT_NEAR(ink.top, place.top, 1);
        EXPECT_NEAR(ink.right, place.right, 1);
        EXPECT_NEAR(ink.bottom, place.bottom, 1);
    }

    // Each piece alone prints as ImageMagick's cut of its part.
    for (int keep = 0; keep < 2; ++keep) {
        const std::string name = "piece" + std::to_string(keep);
        const std::string alone = (home / (name + ".pjf")).string();
        const std::vector<Piece> kept = CutInTwo(job, source, alone, keep);
        ASSERT_EQ(kept.size(), 1u);
        const Piece& p = kept.front();
        SCOPED_TRACE(p.cropLeft);
        const std::string part =
            home.Picture(name + ".bmp", Quote(source) + " -crop 30x40+" +
                                            std::to_string(p.cropLeft) + "+0 +repage");
        const RipDots expected = home.Print(PlacedLike(home, name + "-cut", part, p.x, p.y));
        EXPECT_GT(expected.Count(0, {0, 0, expected.columns, expected.header.m_nRows}), 0);
        EXPECT_TRUE(home.Print(alone).SameDotsAs(expected));
    }
}

}  // namespace
}  // namespace orv::test::system
