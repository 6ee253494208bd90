/*
 * Exercises CTiledImage as callers use it: images are created or loaded, written through row,
 * column, pixel and fill calls, and read back by another path, so that an error in one path does
 * not hide in the other. PatternRow and PatternByte give the expected pixels from coordinates
 * alone. The loading tests install a loader for their scope; it fills in the tile directory and
 * returns a reader over bytes in memory, and the tiles are then fetched on first use. Several
 * tests look past the pixels at tile flags, pin counts and the number of blocks, since wrong
 * paging can still give the right picture.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "CoreTestSupport.h"
#include "core/tiles/MemoryManager.h"
#include "core/tiles/TiledImage.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"

namespace {

using orv::test::MemoryLayerFile;
using orv::test::PatternByte;
using orv::test::PatternRow;
using orv::test::TestMemory;

// Runs the call and returns the id of the ErrorId it throws, or 0 if it returns normally, so one
// EXPECT_EQ covers both outcomes. Other exception types pass through, which is why the
// CFileException case uses EXPECT_THROW instead.
int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErrorId& e) {
        return e.id();
    }
    return 0;
}

// The tile sizes may be 0, as in the 1000 x 10 case, so the test takes the tile size in effect
// from the image and not from here.
struct TileGeometry {
    int width, height, bits, interleave, tileWidth, tileHeight;
};

class TileLayoutTest : public ::testing::TestWithParam<TileGeometry> {};

// Every row written through the row operations lands in the tile and tile row
// that the interleaved band layout names, and comes back through columns.
TEST_P(TileLayoutTest, RowsLandWhereTheLayoutSays) {
    const TileGeometry g = GetParam();
    CTiledImage image;
    image.Create(g.width, g.height, g.bits, g.interleave, g.tileWidth, g.tileHeight);
    for (int y = 0; y < g.height; ++y) {
        image.PutRow(PatternRow(g.width, g.bits, y).data(), y);
    }
    // Row and column buffers hold one byte per pixel for 1-bit images as well as 8-bit ones. Only
    // the tile data is packed to bits.
    const int bpp = g.bits == 24 ? 3 : 1;
    int rowsSeen = 0;
    for (int t = 0; t < image.m_nTilesDown; ++t) {
        for (int c = 0; c < image.m_nTilesAcross; ++c) {
            TileRecord& tile = image.Tile(t * image.m_nTilesAcross + c);
            // A band is the run of image rows that one group of interleaved tile rows covers. With
            // interleave 4 and tile height 3 a band is 12 rows, so tile row 5 starts at 5 % 4 + (5
            // / 4) * 12 = 13 and holds rows 13, 17 and 21.
            const int band = g.interleave * image.m_nTileHeight;
            EXPECT_EQ(tile.nFirstRow, t % g.interleave + (t / g.interleave) * band);
            EXPECT_EQ(tile.nFirstColumn, c * image.m_nTileWidth);
            // Tile rows are padded to a multiple of 4 bytes. A 24-bit tile 7 pixels wide has 168
            // bits a row, which gives 199 / 32 * 4 = 24 bytes: 21 of pixels and 3 of padding.
            EXPECT_EQ(tile.nRowBytes, (tile.nWidth * g.bits + 31) / 32 * 4);
            CTileLock lock(image, tile, false);
            for (int k = 0; k < tile.nRows; ++k) {
                const int y = tile.nFirstRow + k * g.interleave;
                // The last band may be cut off by the image's bottom edge, so nRows has to stop
                // short of the full tile height there. Of 37 rows in bands of 12, the fourth band
                // has only row 36.
                ASSERT_LT(y, g.height);
                const std::vector<BYTE> row = PatternRow(g.width, g.bits, y);
                const BYTE* data = lock.PlainData() + k * tile.nRowBytes;
                for (int i = 0; i < tile.nWidth; ++i) {
                    const int x = tile.nFirstColumn + i;
                    if (g.bits == 1) {
                        // Packed pixels run from the high bit down: pixel 0 is bit 7 of the first
                        // byte, pixel 8 is bit 7 of the second.
                        ASSERT_EQ((data[i / 8] >> (7 - i % 8)) & 1, row[x]) << x << "," << y;
                    } else {
                        ASSERT_EQ(std::memcmp(data + i * bpp, &row[x * bpp], bpp), 0)
                            << x << "," << y;
                    }
                }
            }
            // Tiles side by side hold the same image rows, so only the first tile column is
            // counted. The sum must equal the height, or some rows are missing or stored twice.
            if (c == 0) {
                rowsSeen += tile.nRows;
            }
        }
    }
    EXPECT_EQ(rowsSeen, g.height);
    // Columns read back through the same layout.
    std::vector<BYTE> column(static_cast<std::size_t>(g.height) * bpp);
    // The first and last columns fall in the first and last tile across. The last tile is often
    // narrower: 50 columns in tiles of 16 leave it 2 wide.
    for (int x : {0, g.width / 2, g.width - 1}) {
        image.GetColumn(column.data(), x);
        for (int y = 0; y < g.height; ++y) {
            const std::vector<BYTE> row = PatternRow(g.width, g.bits, y);
            ASSERT_EQ(std::memcmp(&column[y * bpp], &row[x * bpp], bpp), 0) << x << "," << y;
        }
    }
}

// The geometries mix the three depths with uneven right and bottom edges. The last one has
// interleave 8 over only 7 rows, so not even one group of tile rows is complete.
INSTANTIATE_TEST_SUITE_P(
    Geometries, TileLayoutTest,
    ::testing::Values(TileGeometry{50, 37, 8, 4, 16, 3}, TileGeometry{50, 37, 24, 1, 7, 5},
                      TileGeometry{61, 29, 1, 3, 20, 2}, TileGeometry{1000, 10, 8, 4, 0, 0},
                      TileGeometry{33, 100, 24, 4, 32, 1}, TileGeometry{9, 7, 1, 8, 9, 1}));

TEST(TiledImageTest, InterleavedRowsAndTileColumnsFormTheGrid) {
    CTiledImage image;
    image.Create(1000, 10, 8, 4);
    // Even 10 rows need 4 tile rows, because interleave 4 deals neighbouring rows out to different
    // tiles.
    EXPECT_EQ(image.m_nTilesDown, 4);
    EXPECT_EQ(image.Tile(1).nFirstRow, 1);
    EXPECT_EQ(image.Tile(1).nRows, 3);  // rows 1, 5, 9
    EXPECT_EQ(image.Tile(3).nFirstRow, 3);
    EXPECT_EQ(image.Tile(3).nRows, 2);  // rows 3, 7

    // Default 8-bit tiles are 1024 x 256. The width leaves 5000 - 4 * 1024 = 904 columns for the
    // fifth tile, and the height leaves 1025 - 4 * 256 = 1 row for the fifth tile row, whose first
    // tile has index 4 * 5.
    image.Create(5000, 1025, 8, 1);
    EXPECT_EQ(image.m_nTilesAcross, 5);
    EXPECT_EQ(image.Tile(4).nWidth, 904);
    EXPECT_EQ(image.m_nTilesDown, 5);
    EXPECT_EQ(image.Tile(4 * 5).nRows, 1);
    EXPECT_EQ(image.m_nRowBytes, 5000);

    const struct {
        int bits;
        std::uint64_t bytes;
    } defaults[] = {{1, 259200}, {8, 262144}, {24, 248832}};
    for (const auto& d : defaults) {
        image.Create(6000, 3000, d.bits, 4);
        EXPECT_EQ(image.Tile(0).nDataSize, d.bytes) << d.bits;
    }
}

TEST(TiledImageTest, CreateRefusesWhatNoTileCanHold) {
    CTiledImage image;
    EXPECT_EQ(ErrorOf([&] { image.Create(0, 10, 8, 4); }), kErrFileBadData);
    EXPECT_EQ(ErrorOf([&] { image.Create(10, 10, 16, 4); }), kErrFileBadData);
    EXPECT_EQ(ErrorOf([&] { image.Create(10, 10, 8, 0); }), kErrFileBadData);
    // Both tile sides fit an int, but their product in bytes does not, so the size must be checked
    // in wider arithmetic before anything is allocated.
    EXPECT_EQ(ErrorOf([&] { image.Create(10, 10, 24, 1, 2000000000, 2000000000); }),
              kErrFileBadData);
    // Here each tile is tiny but their number would be 4 * 10^18, so the tile count needs a limit
    // of its own.
    EXPECT_EQ(ErrorOf([&] { image.Create(2000000000, 2000000000, 1, 1, 1, 1); }), kErrFileBadData);
    // The refusals come before storage is set up, and the flag still says so after all five.
    EXPECT_EQ(image.m_bStorageCreated, 0);
}

TEST(TiledImageTest, NeverWrittenTilesReadBlank) {
    for (int bits : {1, 8, 24}) {
        CTiledImage image;
        image.Create(700, 300, bits, 4);
        // No pixel can have this value, so a read that leaves v alone would show.
        int v = -5;
        image.GetPixelRaw(v, 650, 299);
        // Blank is white at each depth: index 0 for 1 bit, index 255 for 8 bits and all ones for
        // 24 bits. Reading blank tiles does not count as a modification.
        EXPECT_EQ(v, bits == 1 ? 0 : bits == 8 ? 255 : 0xFFFFFF) << bits;
        EXPECT_EQ(image.m_bModified, 0);
    }
}

TEST(TiledImageTest, CreateFilledFillsEveryPixelAndAllocatesNothingForBlank) {
    CTiledImage image;
    // Sizes of 0 and a depth of 3 are unusable, and CreateFilled replaces them with 1000 x 1000 at
    // 8 bits instead of throwing as Create does. RGB puts red in the low byte, so the fill value
    // 0x030201 becomes index 1.
    image.CreateFilled(0, 0, 3, RGB(1, 2, 3));
    EXPECT_EQ(image.m_nWidth, 1000);
    EXPECT_EQ(image.m_nHeight, 1000);
    EXPECT_EQ(image.m_nBits, 8);
    EXPECT_EQ(image.m_colorRanges.m_nRangeKind, 2);
    EXPECT_EQ(image.m_colorRanges.m_nRangeCount, 1);
    EXPECT_EQ(image.m_colorRanges.m_aRanges[0][1], 255);
    int v = 0;
    image.GetPixelRaw(v, 999, 999);
    EXPECT_EQ(v, 1);

    TestMemory memory(0, 64, false);
    CTiledImage blank;
    blank.CreateFilled(3000, 800, 1, 0);
    // A fill of 0 equals the blank value of a 1-bit tile, so the tiles can stay unallocated and
    // still read correctly.
    EXPECT_EQ(memory.manager.BlockCount(), 0);  // nothing allocated
    // Filled with 0, the 1-bit palette runs from black to white, the reverse of the white, then
    // black that a plain Create sets up. Code that gives meaning to index 0 has to look at the
    // palette.
    EXPECT_EQ(blank.m_pPalette[0].rgbRed, 0);
    EXPECT_EQ(blank.m_pPalette[1].rgbRed, 255);

    CTiledImage ink;
    // Any nonzero fill sets a 1-bit pixel to 1. That is not blank, so each tile now needs a block.
    ink.CreateFilled(3000, 800, 1, 5);
    EXPECT_EQ(memory.manager.BlockCount(), ink.TileCount());
    // 3000 pixels fill exactly 375 bytes, so there are no spare bits at the end and each byte can
    // be compared with 0xFF.
    std::vector<BYTE> bits((3000 + 7) / 8);
    ink.GetBitRow(bits.data(), 799);
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](BYTE b) { return b == 0xFF; }));

    CTiledImage colour;
    colour.CreateFilled(100, 20, 24, RGB(10, 20, 30));
    colour.GetPixelRaw(v, 99, 19);
    EXPECT_EQ(v, 0x0A141E);  // stored blue, green, red read as 0x00RRGGBB
    EXPECT_EQ(colour.GetPixelColor(5, 5), 0x0A141Eu);
    EXPECT_EQ(colour.m_pPreview->data[0], 30);  // blue first
}

TEST(TiledImageTest, PreviewKeepsTheAspectWithinTwoHundredForty) {
    // The longer side is brought down to 240 and the other follows, but small images are not
    // enlarged. 4800 x 1200 gives 1200 * 240 / 4800 = 60 rows. For 10 x 5000 the width would be
    // 0.48, so a side is kept at 1 or more.
    const struct {
        int w, h, pw, ph;
    } cases[] = {{100, 50, 100, 50}, {4800, 1200, 240, 60}, {10, 5000, 1, 240}, {5000, 3, 240, 1}};
    for (const auto& c : cases) {
        CTiledImage image;
        image.Create(c.w, c.h, 8, 4);
        EXPECT_EQ(image.m_pPreview->nWidth, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(image.m_pPreview->nHeight, c.ph) << c.w << "x" << c.h;
    }
}

// After any mix of writes, preview pixel (i, j) is image pixel (i W / pw, j H / ph).
TEST(TiledImageTest, PreviewFollowsEveryWrite) {
    for (int bits : {1, 8, 24}) {
        CTiledImage image;
        image.Create(613, 487, bits, 4, 64, 16);
        const int bpp = bits == 24 ? 3 : 1;
        std::vector<BYTE> buffer(2000 * 3);
        for (int k = 0; k < 300; ++k) {
            // Scaling a byte this way keeps the position inside the image: 255 * 613 / 256 is 610.
            // The last columns and rows are still reached by the segments, which run to the edge.
            const int x = PatternByte(k, 1, 0) * 613 / 256;
            const int y = PatternByte(k, 2, 0) * 487 / 256;
            const int value =
                PatternByte(k, 3, 0) | PatternByte(k, 4, 0) << 8 | PatternByte(k, 5, 0) << 16;
            // The buffer is refilled for each write so that successive writes differ. For 1-bit
            // images the bytes are cut to 0 or 1, as the calls taking one byte per pixel expect.
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                buffer[i] = bits == 1 ? PatternByte(k, static_cast<int>(i), 1) & 1
                                      : PatternByte(k, static_cast<int>(i), 1);
            }
            // The six kinds of write take turns, 50 of each, and overlap freely. The preview must
            // therefore be updated by each path, not only by whole-row writes.
            switch (k % 6) {
                case 0:
                    image.PutRowSegment(buffer.data(), y, x, 613 - x);
                    break;
                case 1:
                    image.PutColumnSegment(buffer.data(), x, y, 487 - y);
                    break;
                case 2:
                    image.FillRowSegment(value, y, 0, 613);
                    break;
                case 3:
                    image.FillColumnSegment(value, x, 0, 487);
                    break;
                case 4:
                    image.SetPixelRaw(value, x, y);
                    break;
                default:
                    if (bits == 1) {
                        image.PutBitRowSegment(buffer.data(), y, x, 613 - x);
                    } else {
                        image.PutRowStrided(buffer.data(), y, 1);
                    }
            }
        }
        const ImagePreview& p = *image.m_pPreview;
        for (int j = 0; j < p.nHeight; ++j) {
            for (int i = 0; i < p.nWidth; ++i) {
                int v = 0;
                // The expected value is read from the image, so this proves that preview and
                // pixels agree, not that the writes were right. Preview column 100 samples image
                // column 100 * 613 / 240 = 255; a write that touches only columns between samples
                // must leave the preview as it was.
                image.GetPixelRaw(v, i * 613 / p.nWidth, j * 487 / p.nHeight);
                const BYTE* pp = p.data.data() + j * p.nRowBytes + i * bpp;
                // The preview's three bytes are joined low byte first, the order in which
                // GetPixelRaw returns a 24-bit pixel.
                const int pv = bits == 24 ? pp[0] | pp[1] << 8 | pp[2] << 16 : pp[0];
                ASSERT_EQ(pv, v) << bits << " bits, preview " << i << "," << j;
            }
        }
    }
}

TEST(TiledImageTest, BitmapInfoAndPalettes) {
    CTiledImage image;
    image.m_nDpi = 72;
    image.Create(10, 10, 1, 4);
    image.UpdateBitmapInfo();
    // Dots per inch become dots per metre, rounded to the nearest: 72 / 0.0254 = 2834.6 gives
    // 2835, and 300 further down gives 11811.
    EXPECT_EQ(image.m_pBitmapInfo->bmiHeader.biXPelsPerMeter, 2835);
    EXPECT_EQ(image.m_pBitmapInfo->bmiHeader.biBitCount, 1);
    EXPECT_EQ(image.m_pPalette[0].rgbGreen, 255);  // white, then black
    EXPECT_EQ(image.m_pPalette[1].rgbGreen, 0);
    EXPECT_EQ(image.GetPaletteSize(), 2);
    // Unlike a tile row, this count has no padding to 4 bytes: 10 one-bit pixels take 2 bytes, and
    // 10 pixels of 24 bits take 30 below.
    EXPECT_EQ(image.GetRowBytes(), 2);

    // The ink colour is set before Create because Create builds the palette from it. Only entry 1
    // takes the ink; an unwritten pixel has index 0 and stays white.
    image.m_crInk = RGB(200, 0, 50);
    image.Create(10, 10, 1, 4);
    EXPECT_EQ(image.m_pPalette[1].rgbRed, 200);
    EXPECT_EQ(image.m_pPalette[1].rgbBlue, 50);
    EXPECT_EQ(image.GetPixelColor(0, 0), 0xFFFFFFu);

    image.m_nDpi = 300;
    image.Create(10, 10, 24, 4);
    image.UpdateBitmapInfo();
    EXPECT_EQ(image.m_pBitmapInfo->bmiHeader.biXPelsPerMeter, 11811);
    EXPECT_EQ(image.GetPaletteSize(), 0);
    EXPECT_EQ(image.GetRowBytes(), 30);
}

TEST(TiledImageTest, ValidateColorRanges) {
    struct Case {
        int bits, kind, count;
        // Each pair is a start and a length. {200, 56} ends at 255 and is kept, {200, 57} ends one
        // past it. A length of 0 is refused, while a count of 0 with a valid kind is accepted.
        std::vector<std::pair<int, int>> ranges;
        bool kept;
    };
    const Case cases[] = {
        {8, 1, 2, {{0, 128}, {100, 50}}, false},  // overlap
        {8, 1, 2, {{0, 128}, {128, 128}}, true},
        {8, 3, 1, {{200, 56}}, true},
        {8, 3, 1, {{200, 57}}, false},  // past 255
        {8, 2, 1, {{0, 0}}, false},
        {8, 4, 1, {{0, 1}}, false},
        {8, 2, 21, {}, false},
        {8, 2, 0, {}, true},
        {24, 1, 1, {{0, 1}}, false},
    };
    for (const Case& c : cases) {
        CTiledImage image;
        image.m_nBits = static_cast<std::uint16_t>(c.bits);
        image.m_colorRanges.m_nRangeKind = c.kind;
        image.m_colorRanges.m_nRangeCount = c.count;
        // The loop goes by the pairs listed, not by the count, because the case with count 21
        // lists none and is refused for its count alone.
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            image.m_colorRanges.m_aRanges[i][0] = c.ranges[i].first;
            image.m_colorRanges.m_aRanges[i][1] = c.ranges[i].second;
        }
        image.ValidateColorRanges();
        // Validation is all or nothing: one bad range, kind or count clears both the count and the
        // kind, even if the other ranges are good.
        EXPECT_EQ(image.m_colorRanges.m_nRangeCount, c.kept ? c.count : 0);
        EXPECT_EQ(image.m_colorRanges.m_nRangeKind, c.kept ? c.kind : 0);
    }
}

TEST(TiledImageTest, CopyCarriesAttributesAndPixelsWithDefaultTiles) {
    CTiledImage source;
    // Interleave 1 and tiles of 40 x 7 differ from what the copy will use, so the tiles cannot be
    // copied one to one and the pixels have to be moved by rows.
    source.Create(300, 97, 8, 1, 40, 7);
    source.m_nDpi = 150;
    source.m_nEdgeMode = 13;
    source.m_bEdgeEnable = 1;
    source.m_nShiftNum = 1;
    source.m_nShiftDen = 3;
    source.m_nOpacity = 40;
    source.m_nLayerFlags = 7;
    source.m_nLoadStatus = 2;
    source.m_pszName = "layer";
    source.m_nProtectMode = 2;
    source.m_nProtectCount = 1;
    source.m_aProtectList[0] = 9;
    source.m_colorRanges.m_nRangeKind = 1;
    source.m_colorRecords1.resize(3);
    source.m_colorRecords1[2].bytes[11] = 0x5A;
    source.m_pPalette[7] = RGBQUAD{1, 2, 3, 0};
    for (int y = 0; y < 97; ++y) {
        source.PutRow(PatternRow(300, 8, y).data(), y);
    }
    // Cleared so that the flag checked on the copy cannot be inherited. It comes back as 1 because
    // the copy is new content of its own.
    source.m_bModified = 0;

    CTiledImage copy(source, false);
    EXPECT_EQ(copy.m_nInterleave, 4);
    EXPECT_EQ(copy.m_nTileWidth, 1024);
    EXPECT_EQ(copy.m_nDpi, 150);
    EXPECT_EQ(copy.m_nEdgeMode, 13);
    EXPECT_EQ(copy.m_bEdgeEnable, 1);
    EXPECT_EQ(copy.m_nShiftDen, 3);
    EXPECT_EQ(copy.m_nOpacity, 40);
    EXPECT_EQ(copy.m_nLayerFlags, 7);
    EXPECT_EQ(copy.m_nLoadStatus, 2);
    // The name is the one attribute checked here that must not be carried over.
    EXPECT_TRUE(copy.m_pszName.empty());
    EXPECT_EQ(copy.m_aProtectList[0], 9);
    EXPECT_EQ(copy.m_colorRanges.m_nRangeKind, 1);
    ASSERT_EQ(copy.m_colorRecords1.size(), 3u);
    EXPECT_EQ(copy.m_colorRecords1[2].bytes[11], 0x5A);
    // RGBQUAD is ordered blue, green, red, so the 3 given third is the red.
    EXPECT_EQ(copy.m_pPalette[7].rgbRed, 3);
    EXPECT_EQ(copy.m_bModified, 1);
    std::vector<BYTE> row(300);
    for (int y = 0; y < 97; ++y) {
        copy.GetRow(row.data(), y);
        ASSERT_EQ(row, PatternRow(300, 8, y)) << y;
    }
}

TEST(TiledImageTest, EscDuringCopyThrowsUserBreak) {
    CTiledImage source;
    source.Create(50, 40, 1, 4);
    orv::CancelAtStepProgress progress(10);
    ScopedProgressFactory guard(&progress);
    // The break leaves the constructor as an exception, so no half-filled copy exists afterwards.
    // The step count staying at 10 shows that the work stops at the step that was cancelled.
    EXPECT_EQ(ErrorOf([&] { CTiledImage copy(source, true); }), kErrUserBreak);
    EXPECT_EQ(progress.Steps(), 10);
}

TEST(TiledImageTest, CopyRowsFromRefusesAnotherSizeOrDepth) {
    CTiledImage a, b, c;
    a.Create(20, 10, 8, 4);
    b.Create(21, 10, 8, 4);
    c.Create(20, 10, 24, 4);
    // A mismatch is reported by the return value, not by an exception, and is found before any row
    // is written: the target is still unmodified. An image without storage refuses in the same
    // way.
    EXPECT_FALSE(a.CopyRowsFrom(b, false));
    EXPECT_FALSE(a.CopyRowsFrom(c, false));
    EXPECT_EQ(a.m_bModified, 0);
    CTiledImage empty;
    EXPECT_FALSE(empty.CopyRowsFrom(a, false));
}

TEST(TiledImageTest, SortPaletteByUse) {
    CTiledImage image;
    image.Create(40, 30, 8, 4, 16, 2);
    // Index 5 on 600 pixels, 9 on 400, 200 on 200, the rest 255 (blank).
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int i = y * 40 + x;
            // This makes 600, 400 and 200 pixels of the three indices. The fill of row 29 then
            // replaces pixels 1160 to 1199, leaving 160 of index 200 and 40 of index 255, so no
            // two counts are equal and the order is certain.
            image.SetPixelRaw(i < 600 ? 5 : i < 1000 ? 9 : 200, x, y);
        }
    }
    image.FillRowSegment(255, 29, 0, 40);  // 40 blank pixels replace 40 of index 200
    // The colours are taken before the sort, because sorting renumbers the pixels and only what
    // they look like must stay the same.
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            colours.push_back(image.GetPixelColor(x, y));
        }
    }
    EXPECT_EQ(image.SortPaletteByUse(0, 255), 4);  // 5, 9, 200, 255 used
    // The default 8-bit palette is a grey ramp, so an entry's red value tells which index it had
    // before.
    EXPECT_EQ(image.m_pPalette[0].rgbRed, 5);
    EXPECT_EQ(image.m_pPalette[1].rgbRed, 9);
    EXPECT_EQ(image.m_pPalette[2].rgbRed, 200);
    EXPECT_EQ(image.m_pPalette[3].rgbRed, 255);
    int v = 0;
    image.GetPixelRaw(v, 0, 0);
    EXPECT_EQ(v, 0);
    for (int y = 0, k = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x, ++k) {
            ASSERT_EQ(image.GetPixelColor(x, y), colours[k]);
        }
    }
    // The result is the index after the last used entry, not a count: the sort above returns 0 +
    // 4, and a range with nothing in use returns its own start. A reversed range or an image
    // without a palette gives -1.
    EXPECT_EQ(image.SortPaletteByUse(10, 20), 10);  // an unused range
    EXPECT_EQ(image.SortPaletteByUse(3, 2), -1);
    CTiledImage rgb;
    rgb.Create(4, 4, 24, 4);
    EXPECT_EQ(rgb.SortPaletteByUse(0, 255), -1);
}

// Esc while counting uses the partial counts; Esc while rewriting is not
// heard, so the pixels always follow the reordered palette.
TEST(TiledImageTest, SortPaletteByUseEscapes) {
    for (long long cancelAt : {1LL, 3LL, 7LL}) {
        CTiledImage image;
        image.Create(40, 30, 8, 4, 16, 2);
        for (int y = 0; y < 30; ++y) {
            image.FillRowSegment(y < 20 ? 7 : 3, y, 0, 40);
        }
        std::vector<std::uint32_t> colours;
        for (int y = 0; y < 30; ++y) {
            colours.push_back(image.GetPixelColor(0, y));
        }
        // Adding the tile count moves the cancels for 3 and 7 beyond one step per tile, so they
        // aim at the rewriting and not at the counting.
        orv::CancelAtStepProgress progress(cancelAt + image.TileCount());
        if (cancelAt == 1) {
            progress.SetCancelAt(1);  // the very first count step
        }
        ScopedProgressFactory guard(&progress);
        const int result = image.SortPaletteByUse(0, 255);
        // A cancel is not an error here; the result is still a palette index.
        EXPECT_GE(result, 0);
        for (int y = 0; y < 30; ++y) {
            // Each row has a single colour, so the colours recorded at column 0 can be checked at
            // column 39, which lies in the last tile across.
            ASSERT_EQ(image.GetPixelColor(39, y), colours[y]) << cancelAt;
        }
    }
}

// ---- Loading through the codec's seam --------------------------------------------

TEST(TiledImageTest, LoadWithoutACodecIsAFileTypeError) {
    // The null loader replaces whatever is installed until the end of this scope.
    orv::ScopedImageFileLoader none(nullptr);
    CTiledImage image;
    EXPECT_EQ(ErrorOf([&] { image.Load("picture.xjf"); }), kErrFileType);
}

// A fake layer file: each tile stored at its own place, coded or plain.
struct FakeLayerFile {
    // 100 columns in tiles of 32 give four tiles across, the last 4 wide, and 45 rows leave the
    // last band of 16 incomplete. The tests thus also read short tiles from the file.
    int width = 100, height = 45, bits = 8, tileWidth = 32, tileHeight = 4;
    bool codeTiles = true;

    // Plays the codec: the image gets only its layout and a directory of file places, while the
    // pixels are drawn in a scratch image of the same geometry and stored tile by tile. None of
    // them is written to the image itself, so right values can only come through the reader. The
    // pointer given back in kept is borrowed and dies with the reader.
    LoadedImageFile Load(CTiledImage& image, MemoryLayerFile** kept) const {
        image.Create(width, height, bits, 4, tileWidth, tileHeight);
        CTiledImage plain;
        plain.Create(width, height, bits, 4, tileWidth, tileHeight);
        for (int y = 0; y < height; ++y) {
            std::vector<BYTE> row = PatternRow(width, bits, y);
            if (y % 5 == 0) {
                std::fill(row.begin(), row.end(), 0x44);  // some runs to code
            }
            plain.PutRow(row.data(), y);
        }
        // The leading bytes keep the first tile away from position 0, which SetTileFileCopy
        // refuses as no position.
        std::vector<BYTE> file(92, 0);
        struct Place {
            std::uint64_t pos, size;
            bool coded;
        };
        std::vector<Place> places;
        for (int i = 0; i < plain.TileCount(); ++i) {
            TileRecord& tile = plain.Tile(i);
            // The plain data is only read under the pin, which holds it in place while it is
            // copied out.
            CTileLock lock(plain, tile, false);
            std::vector<BYTE> bytes(lock.PlainData(), lock.PlainData() + tile.nDataSize);
            bool coded = false;
            if (codeTiles) {
                // Runs are stored as pairs, so data without repeats can double in size: 64 bytes
                // may need 128. The code is kept even when it is longer than the plain tile, which
                // exercises that case too.
                std::vector<BYTE> code(tile.nDataSize * 2 + 2);
                const std::size_t n = CMemoryManager::EncodeRuns(bytes, bits, code, code.size());
                code.resize(n);
                bytes = code;
                coded = true;
            }
            places.push_back({file.size(), bytes.size(), coded});
            file.insert(file.end(), bytes.begin(), bytes.end());
        }
        auto reader = std::make_unique<MemoryLayerFile>(file);
        for (int i = 0; i < image.TileCount(); ++i) {
            // Tile i has the same shape in both images because both were created with the same
            // arguments. The room given is the larger of the two forms, since a coded tile may be
            // longer than its plain data.
            image.SetTileFileCopy(image.Tile(i), places[i].pos, places[i].size,
                                  std::max(places[i].size, image.Tile(i).nDataSize),
                                  places[i].coded, file.size());
        }
        *kept = reader.get();
        // Type 5 marks a layer file, for which Load keeps the reader. The raw pointer had to be
        // taken before this move, which leaves the local one empty.
        return {5, std::move(reader)};
    }
};

TEST(TiledImageTest, LayerFileTilesAreReadOnFirstUse) {
    for (bool coded : {false, true}) {
        for (int bits : {8, 24}) {
            FakeLayerFile fake;
            fake.codeTiles = coded;
            fake.bits = bits;
            MemoryLayerFile* reader = nullptr;
            orv::ScopedImageFileLoader loader(
                [&](const std::filesystem::path&, CTiledImage& image) {
                    return fake.Load(image, &reader);
                });
            CTiledImage image;
            image.Load("a.xjf");
            ASSERT_EQ(image.m_pReader.get(), reader);
            EXPECT_EQ(reader->freed, 1);
            EXPECT_EQ(image.m_nLoadStatus, 5);
            // Loading only sets up the directory: no tile has been read and the flags say that the
            // data is in the file, not resident.
            EXPECT_EQ(reader->reads, 0);
            EXPECT_EQ(image.Tile(0).nFlags, kTileInFile | (coded ? kTileFileCompressed : 0));

            std::vector<BYTE> row(fake.width * (bits == 24 ? 3 : 1));
            image.GetRow(row.data(), 1);
            // One row needs just the tiles it crosses, four here, and not the whole band.
            EXPECT_EQ(reader->reads, image.m_nTilesAcross);
            for (int y = 0; y < fake.height; ++y) {
                image.GetRow(row.data(), y);
                std::vector<BYTE> expected = PatternRow(fake.width, bits, y);
                if (y % 5 == 0) {
                    std::fill(expected.begin(), expected.end(), 0x44);
                }
                ASSERT_EQ(row, expected) << y;
            }
            EXPECT_EQ(image.Tile(0).nFlags & (kTileResident | kTileInFile | kTileCompressed),
                      kTileResident | kTileInFile);  // read, expanded, still valid in the file

            // GetTileData hands out the stored form; a write makes the file copy stale.
            // Paged out it is dropped, not written: the file copy is valid.
            TileRecord& tile = image.Tile(image.TileCount() - 1);
            image.GetMemoryManager().PageOut(tile);
            EXPECT_EQ(tile.nFlags & kTileResident, 0u);
            EXPECT_EQ(tile.nSwapSlot, -1);
            // GetTileData hands out the stored form; a write makes the file copy stale.
            const BYTE* stored = image.GetTileData(tile);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(tile.nResidentSize, coded ? tile.nFileSize : tile.nDataSize);
            EXPECT_EQ((tile.nFlags & kTileCompressed) != 0, coded);
            image.UnlockTile(tile);
            // Writing one pixel needs the plain data, so the tile is expanded first, and the file
            // copy no longer matches and must not be used again.
            image.SetPixelRaw(1, tile.nFirstColumn, tile.nFirstRow);
            EXPECT_EQ(tile.nFlags & (kTileInFile | kTileCompressed), 0u);
            EXPECT_EQ(image.m_bModified, 1);
        }
    }
}

TEST(TiledImageTest, TileDirectoryValuesAreCheckedAgainstTheFileAndTile) {
    CTiledImage image;
    image.Create(64, 8, 8, 4, 32, 2);  // tiles of 64 bytes
    TileRecord& tile = image.Tile(0);
    ASSERT_EQ(tile.nDataSize, 64u);
    struct Case {
        // The last value is the length of the whole file. 64 bytes at 100 need a length of 164;
        // 163 is one short. The room may not exceed 128, twice the tile's 64 bytes.
        std::uint64_t pos, size, room;
        bool coded;
        std::uint64_t length;
        bool ok;
    } cases[] = {
        {100, 64, 64, false, 164, true},
        {100, 64, 64, false, 163, false},    // runs past the end of the file
        {0, 64, 64, false, 1000, false},     // no position
        {100, 63, 64, false, 1000, false},   // plain copy of another size
        {100, 0, 0, true, 1000, false},      // empty
        {100, 10, 9, true, 1000, false},     // room below the size
        {100, 11, 64, true, 1000, false},    // not whole pairs
        {100, 130, 130, true, 1000, false},  // more than any code of 64 bytes
        {100, 128, 128, true, 1000, true},
        {100, 8, 129, true, 1000, false},  // room larger than the tile could ever need
        {~0ull - 10, 64, 64, false, ~0ull, false},
    };
    for (const Case& c : cases) {
        // The final case starts 11 below 2^64, so adding its 64 bytes wraps round to 53, which
        // looks well inside the file. The end check must hold without relying on that sum.
        const int error =
            ErrorOf([&] { image.SetTileFileCopy(tile, c.pos, c.size, c.room, c.coded, c.length); });
        EXPECT_EQ(error, c.ok ? 0 : kErrFileBadData) << c.pos << " " << c.size << " " << c.room;
    }
    CTiledImage other;
    other.Create(64, 8, 8, 4, 32, 2);
    // The values are good and the geometry is the same, but the record belongs to another image,
    // so it is refused.
    EXPECT_EQ(ErrorOf([&] { image.SetTileFileCopy(other.Tile(0), 100, 64, 64, false, 1000); }),
              kErrFileBadData);
}

// A stored tile whose code does not fill the tile exactly is refused when it
// is read; the tile stays in the file and the rest of the image still reads.
TEST(TiledImageTest, CorruptStoredTilesGiveBadData) {
    FakeLayerFile fake;
    MemoryLayerFile* reader = nullptr;
    orv::ScopedImageFileLoader loader([&](const std::filesystem::path&, CTiledImage& image) {
        return fake.Load(image, &reader);
    });
    CTiledImage image;
    image.Load("a.xjf");
    TileRecord& tile = image.Tile(0);
    // One byte more in the first run: the code now overflows the tile.
    reader->Bytes()[tile.nFilePos] = static_cast<BYTE>(reader->Bytes()[tile.nFilePos] + 1);
    int v = 0;
    EXPECT_EQ(ErrorOf([&] { image.GetPixelRaw(v, 0, 0); }), kErrFileBadData);
    // The failed read must leave neither half-expanded data nor a pin behind. The tile is still
    // marked as in the file, so the next read tries it again.
    EXPECT_EQ(tile.nFlags & kTileResident, 0u);
    EXPECT_EQ(tile.nPins.load(), 0);
    image.GetPixelRaw(v, 99, 44);  // another tile
    // Row 44 is not a multiple of 5, so it holds the pattern and not the 0x44 filler.
    EXPECT_EQ(v, PatternByte(99, 44, 0));
    // A file cut short: the reader's own error passes.
    reader->Bytes().resize(tile.nFilePos + 1);
    EXPECT_THROW(image.GetPixelRaw(v, 0, 0), CFileException);
}

// A row pins its tiles together: when a later tile of the row cannot be read,
// the read fails with that tile's error and the tiles pinned before it are
// released, so they still page and recode.
TEST(TiledImageTest, AFailedTileReadInARowReleasesTheRowsOtherTiles) {
    FakeLayerFile fake;
    MemoryLayerFile* reader = nullptr;
    orv::ScopedImageFileLoader loader([&](const std::filesystem::path&, CTiledImage& image) {
        return fake.Load(image, &reader);
    });
    CTiledImage image;
    image.Load("a.xjf");
    ASSERT_GE(image.m_nTilesAcross, 3);
    // Tile 2 is the third across, so tiles 0 and 1 are already pinned when its read fails.
    TileRecord& bad = image.Tile(2);
    reader->Bytes()[bad.nFilePos] = static_cast<BYTE>(reader->Bytes()[bad.nFilePos] + 1);
    std::vector<BYTE> row(static_cast<std::size_t>(fake.width));
    EXPECT_EQ(ErrorOf([&] { image.GetRow(row.data(), 0); }), kErrFileBadData);
    for (int c = 0; c < image.m_nTilesAcross; ++c) {
        EXPECT_EQ(image.Tile(c).nPins.load(), 0) << c;
    }
    EXPECT_EQ(bad.nFlags & kTileResident, 0u);
    TileRecord& good = image.Tile(0);
    // A tile that was read before the failure stays resident and usable. Paging it out then works
    // only because its pin was released.
    ASSERT_EQ(good.nFlags & kTileResident, kTileResident);
    image.GetMemoryManager().PageOut(good);
    EXPECT_EQ(good.nFlags & kTileResident, 0u);
}

TEST(TiledImageTest, LoadKeepsTheReaderOnlyForLayerFiles) {
    FakeLayerFile fake;
    MemoryLayerFile* reader = nullptr;
    // The loader captures these two by reference, so each Load below can be given a different
    // outcome.
    int type = 2;
    bool fail = false;
    orv::ScopedImageFileLoader loader([&](const std::filesystem::path&, CTiledImage& image) {
        LoadedImageFile loaded = fake.Load(image, &reader);
        // The throw comes after the image's tiles were given file places, and unwinding destroys
        // the reader. Load therefore has to clean up an image that is already half set up.
        if (fail) {
            throw ErrorId(kErrNotSupportFormat);
        }
        loaded.type = type;
        return loaded;
    });
    CTiledImage image;
    image.m_colorRanges.m_nRangeKind = 9;
    image.Load("a.tif");
    EXPECT_EQ(image.m_pReader, nullptr);
    EXPECT_EQ(image.m_nLoadStatus, 2);
    EXPECT_EQ(image.m_colorRanges.m_nRangeKind, 0);  // validated after the load
    // Without a reader a tile marked as in the file could not be fetched, so the marks must go
    // together with it.
    EXPECT_EQ(image.Tile(0).nFlags & kTileInFile, 0u);

    // A failed load leaves no tile pointing into a file that is gone.
    fail = true;
    EXPECT_EQ(ErrorOf([&] { image.Load("b.xjf"); }), kErrNotSupportFormat);
    EXPECT_EQ(image.m_pReader, nullptr);
    int v = 0;
    image.GetPixelRaw(v, 5, 5);
    // The image still works after the failed load: its tiles read as blank instead of asking for a
    // reader.
    EXPECT_EQ(v, 255);
}

}  // namespace
