/*
 * Checks reading and writing of pixels, segments and rectangles in a tiled image, inside its
 * bounds and on the plane around it that the edge modes map back into the image. The point mapping
 * is pinned by a table first; the wrapped segment calls are then compared with it pixel by pixel.
 * Raw row, column and bit operations run at random against a plain array, over tile sizes that do
 * not divide the image evenly. The remaining tests cover clipping, strides, colour order, padding
 * and the line cache.
 */
#include <gtest/gtest.h>

#include <random>

#include "CoreTestSupport.h"
#include "core/tiles/TiledImage.h"

namespace {

using orv::test::PatternByte;
using orv::test::PatternRow;

struct MapCase {
    int mode, w, h, x, y;
    // The direction tells how the image position moves as plane x grows: 0 is x up, 1 is x down, 2
    // is y up and 3 is y down. Mode 8 maps (10, 130) to (69, 10): the image y follows the plane x,
    // so the direction is 2.
    int ex, ey, dir;  // dir 4: maps to nothing
};

// One or more points per mode: a typical point, a point of each branch,
// a point outside what the mode needs, and transposing modes on a non-square image.
const MapCase kMapCases[] = {
    {0, 100, 50, 120, 10, 0, 0, 4},
    {1, 100, 50, 10, 60, 60, 10, 0},  // shift 1/2 (set below for modes 1 and 2)
    {1, 100, 50, 10, -1, 60, 49, 0},
    {1, 100, 50, -30, 20, 70, 20, 0},  // x only: whole widths
    {2, 100, 50, 110, 10, 10, 35, 0},  // one repeat across, shifted down by half the height
    {2, 100, 50, -1, 10, 99, 35, 0},
    {3, 100, 50, 150, 20, 49, 20, 1},
    {3, 100, 50, 150, 70, 49, 29, 1},
    {3, 100, 50, 10, 70, 10, 29, 0},
    {3, 100, 50, 200, 10, 0, 0, 4},
    {3, 100, 50, -1, 10, 0, 0, 4},
    {4, 100, 100, 10, 150, 49, 10, 2},
    {4, 100, 100, 150, 20, 20, 49, 3},
    {4, 100, 100, 150, 150, 49, 49, 1},
    {4, 100, 50, 150, 70, 0, 0, 4},  // non-square
    {5, 100, 50, 10, 70, 10, 20, 0},
    {5, 100, 50, 110, 10, 0, 0, 4},
    {6, 100, 100, 10, 130, 30, 89, 3},
    {6, 100, 50, 10, 70, 0, 0, 4},
    {7, 100, 50, 10, 70, 89, 29, 1},
    {8, 100, 100, 10, 130, 69, 10, 2},
    {9, 100, 50, 10, 70, 10, 29, 0},
    {10, 100, 100, 10, 130, 69, 89, 3},
    {11, 100, 50, 10, 70, 89, 20, 1},
    {12, 100, 100, 10, 130, 30, 10, 2},
    {12, 100, 50, 10, 70, 0, 0, 4},
    {13, 100, 50, 130, 10, 30, 10, 0},
    {13, 100, 50, 10, 60, 0, 0, 4},
    {14, 100, 100, 130, 10, 10, 69, 3},
    {15, 100, 50, 130, 10, 69, 39, 1},
    {16, 100, 100, 130, 10, 89, 30, 2},
    {17, 100, 50, 130, 10, 69, 10, 1},
    {18, 100, 100, 130, 10, 10, 30, 2},
    {19, 100, 50, 130, 10, 30, 39, 0},
    {20, 100, 100, 130, 10, 89, 69, 3},
    {20, 100, 50, 130, 10, 0, 0, 4},
    {21, 100, 50, 130, 10, 0, 0, 4},
};

TEST(PixelAccessTest, MapPointForEveryEdgeMode) {
    for (const MapCase& c : kMapCases) {
        CTiledImage image;
        image.Create(c.w, c.h, 8, 4);
        image.m_bEdgeEnable = 1;
        image.m_nEdgeMode = c.mode;
        // With a shift of 1/2, mode 1 moves a vertical repeat sideways by 100 / 2, so (10, 60)
        // becomes (60, 10). Mode 2 moves a horizontal repeat down by 50 / 2, so (110, 10) becomes
        // (10, 35).
        image.m_nShiftNum = 1;
        image.m_nShiftDen = 2;
        int x = c.x, y = c.y;
        // MapPoint overwrites its arguments, so the table's values are copied first. The
        // coordinates are compared only when the point maps to something.
        const int dir = image.MapPoint(x, y);
        EXPECT_EQ(dir, c.dir) << "mode " << c.mode << " (" << c.x << "," << c.y << ")";
        if (dir != 4) {
            EXPECT_EQ(x, c.ex) << "mode " << c.mode << " (" << c.x << "," << c.y << ")";
            EXPECT_EQ(y, c.ey) << "mode " << c.mode << " (" << c.x << "," << c.y << ")";
        }
        int ix = 3, iy = 4;  // inside: unchanged, direction 0
        EXPECT_EQ(image.MapPoint(ix, iy), 0);
        EXPECT_EQ(ix * 10 + iy, 34);
    }
}

TEST(PixelAccessTest, EdgeDisabledMapsNothingOutside) {
    CTiledImage image;
    image.Create(10, 10, 8, 4);
    int x = -1, y = 0;
    EXPECT_EQ(image.MapPoint(x, y), 4);
    // A write outside fails with -1 and must not mark the image as modified; the valid write to
    // (9, 9) below does mark it.
    EXPECT_EQ(image.SetPixel(-1, 0, 7), -1);
    EXPECT_EQ(image.m_bModified, 0);
    COLORREF c = 0;
    EXPECT_EQ(image.GetPixel(10, 0, c), -1);
    EXPECT_EQ(image.SetPixel(9, 9, 7), 0);
    EXPECT_EQ(image.m_bModified, 1);
}

TEST(PixelAccessTest, ClipVectors) {
    CTiledImage image;
    image.Create(100, 50, 8, 4);
    // Expected x matters only when something remains. The segment from -5 with length 10 loses
    // five pixels and starts at 0, while one of length 3 is wholly outside. A negative length
    // becomes 0.
    const struct {
        int x, n, ex, en;
    } cases[] = {{-5, 3, -5, 0}, {-5, 10, 0, 5}, {90, 20, 90, 10}, {100, 5, 100, 0}, {0, -1, 0, 0}};
    for (const auto& c : cases) {
        int x = c.x, n = c.n;
        image.ClipSegment(x, 10, n);
        EXPECT_EQ(n, c.en) << c.x << "," << c.n;
        if (n > 0) {
            EXPECT_EQ(x, c.ex);
        }
    }
    int x = 0, n = 10;
    image.ClipSegment(x, 50, n);
    EXPECT_EQ(n, 0);
    image.m_bEdgeEnable = 1;
    image.m_nEdgeMode = 9;  // doubles the height only
    // In mode 9 the plane is 100 x 100, so row 99 is valid although the image has 50 rows. The
    // width is not extended, so ten pixels from 95 are still cut to five.
    n = 10;
    image.ClipSegment(x, 99, n);
    EXPECT_EQ(n, 10);
    x = 95;
    image.ClipSegment(x, 99, n);
    EXPECT_EQ(n, 5);
    image.m_nEdgeMode = 1;
    // Mode 1 repeats in both directions, so neither a negative start nor a negative row cuts
    // anything off.
    x = -500, n = 10000;
    image.ClipSegment(x, -70, n);
    EXPECT_EQ(n, 10000);

    image.m_bEdgeEnable = 0;
    int rx = -10, ry = 40, rw = 30, rh = 30;
    // The left edge loses 10 of 30 columns, and 40 + 30 passes the bottom at 50, which leaves 10
    // rows. The result 1 means something is left; an empty width gives 0.
    EXPECT_EQ(image.ClipRect(rx, ry, rw, rh), 1);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(rw, 20);
    EXPECT_EQ(ry, 40);
    EXPECT_EQ(rh, 10);
    rw = 0;
    EXPECT_EQ(image.ClipRect(rx, ry, rw, rh), 0);
}

// For every mode, on a square and a non-square image, reading a plane row
// with the wrapped segment equals mapping each pixel; writing it back lands
// on the mapped pixels; and pixels that map to nothing are left alone.
TEST(PixelAccessTest, WrappedSegmentsAgreeWithMapPoint) {
    for (int bits : {1, 8, 24}) {
        // The square size lets the transposing modes map points; on the other size they map to
        // nothing outside the image.
        for (const auto& [w, h] : {std::pair{7, 7}, std::pair{9, 5}}) {
            for (int mode = 0; mode <= 20; ++mode) {
                CTiledImage image;
                image.Create(w, h, bits, 4, 3, 1);
                image.m_bEdgeEnable = 1;
                image.m_nEdgeMode = mode;
                image.m_nShiftNum = 2;
                image.m_nShiftDen = 3;
                for (int y = 0; y < h; ++y) {
                    image.PutRow(PatternRow(w, bits, y).data(), y);
                }
                const int bpp = bits == 24 ? 3 : 1;
                // For a width of 7 the segment runs from -15 to 22. It starts and ends inside a
                // repeat and crosses several image borders in one call.
                const int x0 = -2 * w - 1, n = 5 * w + 3;
                std::vector<BYTE> row(static_cast<std::size_t>(n) * bpp);
                for (int y = -h - 1; y < 3 * h; ++y) {
                    // The filler shows which bytes the read left alone: where MapPoint gives 4,
                    // the pixel must still hold 0xA5 in each byte.
                    std::fill(row.begin(), row.end(), 0xA5);
                    image.GetSegmentWrapped(x0, y, n, row.data());
                    for (int k = 0; k < n; ++k) {
                        int mx = x0 + k, my = y;
                        const int dir = image.MapPoint(mx, my);
                        int expected = 0xA5A5A5 & (bits == 24 ? 0xFFFFFF : 0xFF);
                        if (dir != 4) {
                            image.GetPixelRaw(expected, mx, my);
                        }
                        const BYTE* p = &row[static_cast<std::size_t>(k) * bpp];
                        // In a 24-bit pixel the first byte is the low one of the raw value.
                        const int got = bits == 24 ? p[0] | p[1] << 8 | p[2] << 16 : p[0];
                        ASSERT_EQ(got, expected) << bits << " bits " << w << "x" << h << " mode "
                                                 << mode << " at (" << x0 + k << "," << y << ")";
                    }
                }
                // Fill one plane row wrapped: exactly the mapped pixels change.
                const int y = h + 1;
                // Row h + 1 is below the image, so whatever gets filled is reached through the
                // mapping.
                image.FillSegmentWrapped(x0, y, n, 0);
                image.PutSegmentWrapped(x0, 0, 0, row.data());  // nothing
                for (int k = 0; k < n; ++k) {
                    int mx = x0 + k, my = y;
                    if (image.MapPoint(mx, my) != 4) {
                        int v = -1;
                        image.GetPixelRaw(v, mx, my);
                        ASSERT_EQ(v, 0) << "mode " << mode;
                    }
                }
            }
        }
    }
}

TEST(PixelAccessTest, PutSegmentWrappedWritesMappedPixelsInPlaneOrder) {
    for (int mode : {3, 4, 13, 17, 20}) {
        CTiledImage image;
        image.Create(6, 6, 24, 4, 4, 1);
        image.m_bEdgeEnable = 1;
        image.m_nEdgeMode = mode;
        // Twelve pixels are two image widths, so mirrored modes write some image pixels twice.
        std::vector<BYTE> row(12 * 3);
        for (int y = 0; y < 12; ++y) {
            for (int k = 0; k < 12 * 3; ++k) {
                // The 36 bytes of a row are all different, so a comparison can tell which plane
                // pixel was written last.
                row[k] = static_cast<BYTE>(y * 40 + k);
            }
            const std::vector<BYTE> copy = row;
            image.PutSegmentWrapped(0, y, 12, row.data());
            EXPECT_EQ(row, copy);  // the caller's buffer is left as it was
            // Where two plane pixels map to one image pixel the later write wins;
            // reading the plane back must give each pixel's last write.
            std::vector<BYTE> back(12 * 3);
            image.GetSegmentWrapped(0, y, 12, back.data());
            for (int k = 0; k < 12; ++k) {
                int mx = k, my = y;
                if (image.MapPoint(mx, my) == 4) {
                    continue;
                }
                // find the last k' in this row that maps to the same pixel
                int last = k;
                // In mode 17 with a width of 6, plane columns 0 and 11 of row 0 both map to image
                // column 0. Column 11 is written later, so reading column 0 back must give the
                // bytes of column 11.
                for (int j = 0; j < 12; ++j) {
                    int jx = j, jy = y;
                    if (image.MapPoint(jx, jy) != 4 && jx == mx && jy == my) {
                        last = j;
                    }
                }
                ASSERT_EQ(std::memcmp(&back[k * 3], &row[last * 3], 3), 0)
                    << "mode " << mode << " y " << y;
            }
        }
    }
}

TEST(PixelAccessTest, WorkedSegmentExamples) {
    CTiledImage image;
    image.Create(100, 10, 8, 4);
    // Each pixel holds its own x in rows 0 and 5, so the values read below are the mapped columns.
    for (int x = 0; x < 100; ++x) {
        image.SetPixelRaw(x, x, 0);
        image.SetPixelRaw(x, x, 5);
    }
    image.m_bEdgeEnable = 1;
    image.m_nEdgeMode = 13;
    std::vector<BYTE> buffer(20);
    // Mode 13 repeats to the right: plane columns 90 to 109 read 90 to 99 and then 0 to 9.
    image.GetSegmentWrapped(90, 0, 20, buffer.data());
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(buffer[k], (90 + k) % 100);
    }
    image.m_nEdgeMode = 17;
    buffer.assign(10, 0);
    // Mode 17 mirrors to the right: column 99 appears twice, at 99 and 100, before the values run
    // backwards.
    image.GetSegmentWrapped(95, 5, 10, buffer.data());
    EXPECT_EQ(buffer, (std::vector<BYTE>{95, 96, 97, 98, 99, 99, 98, 97, 96, 95}));

    // 1-bit: any non-zero byte sets the bit.
    CTiledImage bits;
    bits.Create(30, 3, 1, 4);
    const BYTE in[3] = {0, 7, 0};
    bits.PutRowSegment(in, 1, 10, 3);
    BYTE out[3] = {9, 9, 9};
    bits.GetRowSegment(out, 1, 10, 3);
    // The three bytes are read as decimal digits: 0, 1, 0 gives 10. The 7 written comes back as 1.
    EXPECT_EQ(out[0] * 100 + out[1] * 10 + out[2], 10);

    // A column fill reaches all ten rows, whatever tiles hold them.
    CTiledImage tall;
    tall.Create(5, 40, 8, 4, 5, 2);
    tall.FillColumnSegment(3, 2, 0, 10);
    for (int y = 0; y < 40; ++y) {
        int v = 0;
        tall.GetPixelRaw(v, 2, y);
        EXPECT_EQ(v, y < 10 ? 3 : 255) << y;
    }

    // A row segment from 1000 for 100 pixels spans two default 8-bit tiles.
    CTiledImage wide;
    wide.Create(3000, 4, 8, 4);
    std::vector<BYTE> ones(100, 1);
    // The first tile ends at column 1023, so 24 pixels go to its columns 1000 to 1023 and the
    // other 76 to columns 0 to 75 of the next. The checks look at both sides of each end.
    wide.PutRowSegment(ones.data(), 0, 1000, 100);
    CTileLock first(wide, wide.Tile(0), false);
    CTileLock second(wide, wide.Tile(1), false);
    EXPECT_EQ(first.PlainData()[1023], 1);
    EXPECT_EQ(first.PlainData()[999], 255);
    EXPECT_EQ(second.PlainData()[75], 1);
    EXPECT_EQ(second.PlainData()[76], 255);
}

// Random raw operations on odd tilings against a plain byte-per-pixel model.
TEST(PixelAccessTest, RawOperationsMatchAPlainModel) {
    struct Layout {
        int bits, interleave, tileWidth, tileHeight;
    };
    for (const Layout l : {Layout{1, 4, 20, 3}, Layout{1, 1, 13, 2}, Layout{8, 3, 17, 2},
                           Layout{24, 4, 11, 3}, Layout{24, 2, 64, 1}}) {
        const int w = 83, h = 41, bpp = l.bits == 24 ? 3 : 1;
        CTiledImage image;
        image.Create(w, h, l.bits, l.interleave, l.tileWidth, l.tileHeight);
        // The model starts with what a new image holds: 0 at 1 bit, 255 at 8 bits and white at 24
        // bits. Pixels that no operation has touched are compared too.
        std::vector<int> model(static_cast<std::size_t>(w) * h, l.bits == 1   ? 0
                                                                : l.bits == 8 ? 255
                                                                              : 0xFFFFFF);
        // A fixed seed per layout makes a failing sequence repeatable.
        std::mt19937 rng(l.bits * 100 + l.interleave);
        auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto value = [&]() { return l.bits == 1 ? rnd(2) : l.bits == 8 ? rnd(256) : rnd(1 << 24); };
        // The largest transfer is a full 24-bit row of 83 * 3 = 249 bytes, so 300 is enough. A
        // bigger image would need bigger buffers.
        std::vector<BYTE> buf(300), out(300);
        for (int op = 0; op < 400; ++op) {
            const int y = rnd(h), x = rnd(w);
            // The length is at least 1 and stays within the row, because the raw operations are
            // tested here inside the image.
            const int n = 1 + rnd(op % 2 ? w - x : std::min(h - y, w - x));
            switch (op % 7) {
                case 0: {  // row segment
                    for (int k = 0; k < n; ++k) {
                        const int v = value();
                        for (int c = 0; c < bpp; ++c)
                            buf[k * bpp + c] = static_cast<BYTE>(v >> (8 * c));
                        model[y * w + x + k] = v;
                    }
                    image.PutRowSegment(buf.data(), y, x, n);
                    break;
                }
                case 1: {  // column segment
                    const int m = 1 + rnd(h - y);
                    for (int k = 0; k < m; ++k) {
                        const int v = value();
                        for (int c = 0; c < bpp; ++c)
                            buf[k * bpp + c] = static_cast<BYTE>(v >> (8 * c));
                        model[(y + k) * w + x] = v;
                    }
                    image.PutColumnSegment(buf.data(), x, y, m);
                    break;
                }
                case 2: {
                    const int v = value();
                    image.FillRowSegment(v, y, x, n);
                    for (int k = 0; k < n; ++k)
                        model[y * w + x + k] = v;
                    break;
                }
                case 3: {
                    const int v = value(), m = 1 + rnd(h - y);
                    image.FillColumnSegment(v, x, y, m);
                    for (int k = 0; k < m; ++k)
                        model[(y + k) * w + x] = v;
                    break;
                }
                case 4: {
                    const int v = value();
                    image.SetPixelRaw(v, x, y);
                    model[y * w + x] = v;
                    break;
                }
                case 5: {  // packed bit rows at any offset
                    // Other depths skip this step and leave both image and model unchanged.
                    if (l.bits != 1)
                        break;
                    for (int k = 0; k < (n + 7) / 8; ++k)
                        buf[k] = static_cast<BYTE>(rnd(256));
                    image.PutBitRowSegment(buf.data(), y, x, n);
                    // Pixel k is in byte k / 8, highest bit first. Pixel 9 is bit 6 of the second
                    // byte, wherever x falls within a byte of the image.
                    for (int k = 0; k < n; ++k)
                        model[y * w + x + k] = (buf[k / 8] >> (7 - k % 8)) & 1;
                    break;
                }
                default: {  // read back everything a few ways
                    image.GetRowSegment(out.data(), y, x, n);
                    for (int k = 0; k < n; ++k) {
                        int v = 0;
                        for (int c = 0; c < bpp; ++c)
                            v |= out[k * bpp + c] << (8 * c);
                        ASSERT_EQ(v, model[y * w + x + k]) << "row " << y << " x " << x + k;
                    }
                    const int m = h - y;
                    image.GetColumnSegment(out.data(), x, y, m);
                    for (int k = 0; k < m; ++k) {
                        int v = 0;
                        for (int c = 0; c < bpp; ++c)
                            v |= out[k * bpp + c] << (8 * c);
                        ASSERT_EQ(v, model[(y + k) * w + x]) << "column " << x << " y " << y + k;
                    }
                    if (l.bits == 1) {
                        std::fill(out.begin(), out.end(), 0xEE);
                        image.GetBitRowSegment(out.data(), y, x, n);
                        // The check goes on to the end of the last byte: unused bits must be
                        // cleared. For n = 10 it tests 16 bits and expects the last six to be 0
                        // despite the 0xEE filler.
                        for (int k = 0; k < (n + 7) / 8 * 8; ++k) {
                            const int expected = k < n ? model[y * w + x + k] : 0;
                            ASSERT_EQ((out[k / 8] >> (7 - k % 8)) & 1, expected) << "bits " << k;
                        }
                        image.GetBitColumnSegment(out.data(), x, y, m);
                        for (int k = 0; k < m; ++k) {
                            ASSERT_EQ((out[k / 8] >> (7 - k % 8)) & 1, model[(y + k) * w + x]);
                        }
                    }
                }
            }
        }
    }
}

TEST(PixelAccessTest, StridedRows) {
    CTiledImage image;
    image.Create(10, 2, 24, 4);
    std::vector<BYTE> wide(60);
    for (int i = 0; i < 60; ++i)
        wide[i] = static_cast<BYTE>(i);
    // A step of 2 takes every second source pixel: image pixel x comes from byte 6 * x, which is
    // why 10 pixels need 60 bytes.
    image.PutRowStrided(wide.data(), 0, 2);
    std::vector<BYTE> row(30);
    image.GetRow(row.data(), 0);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(row[3 * x], 6 * x);
        EXPECT_EQ(row[3 * x + 2], 6 * x + 2);
    }
    // The 1-bit form compacts the caller's buffer (a DIB row's bytes) first.
    CTiledImage bits;
    bits.Create(40, 1, 1, 4);
    std::vector<BYTE> spread(8 * 3, 0);
    for (int i = 0; i < 8; ++i)
        spread[i * 3] = static_cast<BYTE>(0x81 + i);
    // Here the step counts bytes. Forty pixels need five bytes, taken from offsets 0, 3, 6, 9 and
    // 12.
    bits.PutBitRowStrided(spread.data(), 0, 3);
    EXPECT_EQ(spread[1], 0x82);
    std::vector<BYTE> packed(5);
    bits.GetBitRow(packed.data(), 0);
    EXPECT_EQ(packed, (std::vector<BYTE>{0x81, 0x82, 0x83, 0x84, 0x85}));
}

TEST(PixelAccessTest, ColoursAndValues) {
    CTiledImage rgb;
    rgb.Create(4, 4, 24, 4);
    EXPECT_EQ(rgb.SetPixel(1, 1, RGB(10, 20, 30)), 0);
    int raw = 0;
    rgb.GetPixelRaw(raw, 1, 1);
    // RGB puts red in the low byte, while the raw value has it in the high one: 10, 20, 30 is
    // stored as 0x0A141E. SetPixel converts between the two; SetPixelValue takes the raw order as
    // it is.
    EXPECT_EQ(raw, 0x0A141E);
    COLORREF c = 0;
    EXPECT_EQ(rgb.GetPixel(1, 1, c), 0);
    EXPECT_EQ(c, RGB(10, 20, 30));
    EXPECT_EQ(rgb.SetPixelValue(2, 2, 0x112233), 0);
    EXPECT_EQ(rgb.GetPixelColor(2, 2), 0x112233u);

    CTiledImage index;
    index.Create(4, 4, 8, 4);
    // The members are blue, green, red, so the colour reads back with red 3 in the high byte.
    index.m_pPalette[9] = RGBQUAD{1, 2, 3, 0};
    index.SetPixelValue(0, 0, 9);
    EXPECT_EQ(index.GetPixelColor(0, 0), 0x030201u);
}

TEST(PixelAccessTest, PaddedReads) {
    CTiledImage image;
    image.Create(4, 3, 24, 4);
    image.FillRect(0, 0, 4, 3, 0x010203);
    std::vector<BYTE> seg(6 * 3);
    // Columns -1 to 4 are requested from an image four pixels wide, so the first and the last
    // pixel of the six are padding. Bytes 3 and 15 start the first image pixel and the last padded
    // one.
    image.GetSegmentPadded(-1, 1, 6, seg.data(), 0xAABBCC);
    EXPECT_EQ(seg[0], 0xCC);  // blue from the low byte
    EXPECT_EQ(seg[2], 0xAA);
    EXPECT_EQ(seg[3], 0x03);
    EXPECT_EQ(seg[15], 0xCC);
    image.GetSegmentPadded(0, 7, 2, seg.data(), 0x000000);
    EXPECT_EQ(seg[0], 0);

    std::vector<BYTE> rect(3 * 3 * 3);
    // The result is packed at 9 bytes per row. Just two pixels, (2, 2) and (3, 2), lie inside the
    // 4 x 3 image; byte 9 begins row 3, which is below it.
    image.GetRectPadded(2, 2, 3, 3, rect.data(), 0x77);
    EXPECT_EQ(rect[0], 0x03);  // (2,2)
    EXPECT_EQ(rect[3], 0x03);  // (3,2)
    EXPECT_EQ(rect[6], 0x77);  // (4,2)
    EXPECT_EQ(rect[9], 0x77);  // next row
    int x = 2, y = 1, w = 5, h = 5;
    // The rectangle is cut in place: from (2, 1) only two columns and two rows remain, and the
    // caller must use the new w and h to read the buffer.
    image.GetRectClipped(x, y, w, h, rect.data());
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);

    // PutRect keeps the buffer's full row length.
    CTiledImage index;
    index.Create(3, 3, 8, 4);
    const BYTE block[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Column -1 is dropped from each row, but the source still advances by four. Row 2 therefore
    // takes 6, 7, 8 from the second block row, not 5, 6, 7.
    index.PutRect(-1, 1, 4, 2, block);
    std::vector<BYTE> row(3);
    index.GetRow(row.data(), 2);
    EXPECT_EQ(row, (std::vector<BYTE>{6, 7, 8}));
}

TEST(PixelAccessTest, LineCacheReadsRowsAroundThePointAndStaysInsideTheImage) {
    CTiledImage image;
    image.Create(50, 40, 24, 4, 8, 2);
    for (int y = 0; y < 40; ++y)
        image.PutRow(PatternRow(50, 24, y).data(), y);
    LineCache cache;
    // Ten 24-bit pixels are 30 bytes, rounded up to 32. The cache owns the buffer and the image
    // keeps only a pointer to the cache, so the cache must stay alive while cached reads are made.
    BYTE* buffer = image.AttachLineCache(10, 6, cache);
    EXPECT_EQ(cache.nRowBytes, 32);
    EXPECT_EQ(buffer, cache.buffer.get());
    EXPECT_EQ(image.m_pLineCache, &cache);

    int v = 0;
    // A point outside the image returns 3 with the value -1, and it must not load a window.
    EXPECT_EQ(image.GetPixelCachedFill(v, -1, 3), 3);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(cache.nRight, 0);  // untouched
    // A miss inside the image loads a 10 x 6 window round the point and returns 2: left is 20 - 5
    // = 15 and top is 20 - 3 = 17. The window thus holds columns 15 to 24 and rows 17 to 22.
    EXPECT_EQ(image.GetPixelCachedFill(v, 20, 20), 2);
    EXPECT_EQ(cache.nLeft, 15);
    EXPECT_EQ(cache.nTop, 17);
    const auto expect = [](int x, int y) {
        return PatternByte(x, y, 0) | PatternByte(x, y, 1) << 8 | PatternByte(x, y, 2) << 16;
    };
    EXPECT_EQ(v, expect(20, 20));
    EXPECT_EQ(image.GetPixelCached(v, 24, 22), 1);
    EXPECT_EQ(v, expect(24, 22));
    // A point outside the window still delivers the right pixel; the result 0 says it did not come
    // from the cache, where 1 means that it did.
    EXPECT_EQ(image.GetPixelCached(v, 25, 22), 0);  // right edge is exclusive
    EXPECT_EQ(v, expect(25, 22));
    image.FillLineCache(RECT{48, 38, 60, 50});  // cut to the image
    EXPECT_EQ(cache.nRight, 50);
    EXPECT_EQ(cache.nBottom, 40);
    EXPECT_EQ(image.GetPixelCached(v, 49, 39), 1);
    EXPECT_EQ(v, expect(49, 39));
}

}  // namespace
