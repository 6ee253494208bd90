/*
 * Checks the bit-run, packing and mirroring helpers and the index-plane operations built for tiled
 * images. Small cases with hand-worked bytes come first, then random runs are compared with a
 * plain bit-by-bit model. Bits are counted from the high end of each byte throughout, and the
 * tests also look at the bits around a run, which must survive. The image tests write small planes
 * as rows of digits, run one operation and read the rows back, ending with a cancelled run.
 */
#include "core/tiles/BitOps.h"

#include <gtest/gtest.h>

#include <random>

#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Progress.h"
#include "support/CancelAtStepProgress.h"

namespace {

// Bit 0 is the top bit of the first byte. Bit 10, for example, is in byte 1 and is shifted down by
// 7 - 2 = 5.
bool Bit(const std::vector<BYTE>& v, std::int64_t i) {
    return (v[i / 8] >> (7 - i % 8)) & 1;
}

TEST(BitOpsTest, RunsChangeOnlyTheirOwnBits) {
    BYTE src[2] = {0b00000011, 0b10100000};  // src bits 6..10 = 1 1 1 0 1
    BYTE dst[1] = {0b10000001};
    CopyBitRun(dst, src, 1, 6, 5);
    EXPECT_EQ(dst[0], 0b11110101);  // bits 1..5 = 11101, bits 0, 6, 7 kept (1, 0, 1)

    BYTE a = 0xFF, zero = 0x00;
    // The one offset belongs to the destination; the source of this form is read from its own bit
    // 0. Bits 3 to 7 are cleared and the top three stay, giving 0xE0.
    AndBitRun(&a, &zero, 3, 5);
    EXPECT_EQ(a, 0xE0);
    BYTE o = 0x00, ones = 0xFF;
    OrBitRun(&o, &ones, 3, 5);
    EXPECT_EQ(o, 0x1F);

    BYTE f = 0xFF;
    const BYTE flags[3] = {1, 0, 9};
    // Any nonzero flag sets its bit, so 9 counts like 1. Bits 2, 3 and 4 become 1, 0, 1, and the
    // rest of 0xFF stays, which leaves 0xEF.
    FlagsToBits(&f, flags, 2, 3);
    EXPECT_EQ(f, 0xEF);

    BYTE s[3] = {0, 0, 0};
    // The run covers bits 6 to 17: the end of one byte, a whole byte and the start of a third. The
    // clear that follows takes bits 7 to 16, so one set bit must remain at either end.
    SetBitRun(s, 6, 12);
    EXPECT_EQ(s[0], 0x03);
    EXPECT_EQ(s[1], 0xFF);
    EXPECT_EQ(s[2], 0xC0);
    ClearBitRun(s, 7, 10);
    EXPECT_EQ(s[0], 0x02);
    EXPECT_EQ(s[1], 0x00);
    EXPECT_EQ(s[2], 0x40);

    const std::vector<BYTE> table3 = BuildBitExpandTable(3);
    // The table holds three bytes for each source byte. In 0x80 only the first pixel is set, and
    // it widens to three ones at the front, 0xE0.
    EXPECT_EQ(table3[0x80 * 3], 0xE0);
    EXPECT_EQ(table3[0x80 * 3 + 1], 0x00);
    EXPECT_EQ(table3[0x80 * 3 + 2], 0x00);

    BYTE row[8] = {0xC0, 0x40, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};  // 10 bits: 1100000001
    // Source and destination are the same buffer and the result is three times as long, so no
    // source byte may be overwritten before it is read. Ten pixels make 30 bits, hence four bytes.
    ExpandBitRow(row, row, 10, 3, table3.data());                    // in place
    EXPECT_EQ(row[0], 0xFC);                                         // 111111 00
    EXPECT_EQ(row[3], 0x1C);  // pixels 8 and 9 (0, 1), then the table's zeros up to the cut
    EXPECT_EQ(row[4], 0x5A);  // 4 bytes written, no more

    const std::vector<BYTE> reverse = BuildBitReverseTable();
    EXPECT_EQ(reverse[0x01], 0x80);
    EXPECT_EQ(reverse[0x0F], 0xF0);

    BYTE codes[1];
    const BYTE bytes[3] = {4, 7, 4};
    const BYTE match[1] = {7};
    // Only the middle byte is in the match list. With two bits a pixel the codes are 00 11 00,
    // padded to 0x30; with one bit they are 010, padded to 0x40.
    EXPECT_EQ(PackMatchCodes2(codes, bytes, 3, match, 1), 3);
    EXPECT_EQ(codes[0], 0x30);
    EXPECT_EQ(PackMatchCodes1(codes, bytes, 3, match, 1), 3);
    EXPECT_EQ(codes[0], 0x40);
}

// Every run operation against a bit-by-bit reference, at all offsets.
TEST(BitOpsTest, RunsAgreeWithBitByBit) {
    // The fixed seed makes a failing trial come back on every run.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<BYTE> src(12), dst(12);
        for (auto& b : src)
            b = static_cast<BYTE>(rng());
        for (auto& b : dst)
            b = static_cast<BYTE>(rng());
        const int dstBit = static_cast<int>(rng() % 8), srcBit = static_cast<int>(rng() % 8);
        // Up to 79 bits from an offset of up to 7 end by bit 86, inside the 96 bits of the
        // buffers. Runs of length zero occur too and must change nothing.
        const int count = static_cast<int>(rng() % 80);
        const int op = trial % 6;
        std::vector<BYTE> got = dst;
        switch (op) {
            case 0:
                CopyBitRun(got.data(), src.data(), dstBit, srcBit, count);
                break;
            case 1:
                OrBitRunAt(got.data(), src.data(), dstBit, srcBit, count);
                break;
            case 2:
                XorBitRunAt(got.data(), src.data(), dstBit, srcBit, count);
                break;
            case 3:
                AndBitRunAt(got.data(), src.data(), dstBit, srcBit, count);
                break;
            case 4:
                AndBitRun(got.data(), src.data(), dstBit, count);
                break;
            default:
                OrBitRun(got.data(), src.data(), dstBit, count);
                break;
        }
        // The last two operations have no source offset and read from bit 0, so the model must
        // ignore the random one for them.
        const int from = op >= 4 ? 0 : srcBit;
        // All 96 bits are compared, not just the run, so a write that spills past either end is
        // caught.
        for (int i = 0; i < 96; ++i) {
            bool expected = Bit(dst, i);
            if (i >= dstBit && i < dstBit + count) {
                const bool s = Bit(src, from + i - dstBit);
                switch (op) {
                    case 0:
                        expected = s;
                        break;
                    case 1:
                    case 5:
                        expected = expected || s;
                        break;
                    case 2:
                        expected = expected != s;
                        break;
                    default:
                        expected = expected && s;
                        break;
                }
            }
            ASSERT_EQ(Bit(got, i), expected) << "op " << op << " dst " << dstBit << " src "
                                             << srcBit << " count " << count << " bit " << i;
        }
    }
}

TEST(BitOpsTest, PackingAndGathering) {
    std::mt19937 rng(3);
    std::vector<BYTE> bytes(50), packed(8, 0x5A), back(50);
    // Values of 0, 1 and 2 are used because any nonzero byte must pack to a set bit and come back
    // as exactly 1.
    for (auto& b : bytes)
        b = static_cast<BYTE>(rng() % 3);
    FlagsToBits(packed.data(), bytes.data(), 5, 50);
    BitsToFlags(back.data(), packed.data(), 5, 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(back[i], bytes[i] != 0);
    }
    EXPECT_EQ(packed[0] >> 3, 0x5A >> 3);  // bits before the run kept

    const std::vector<BYTE> src = {0b10110010, 0b01110001};
    std::vector<BYTE> out(1, 0xFF);
    // Takes every third bit from bit 1. The five picked are 0, 0, 0, 1, 0, and the 0xFF in the
    // output shows that the rest of the byte is cleared.
    GatherBits(out.data(), src.data(), 1, 3, 5);  // bits 1, 4, 7, 10, 13
    EXPECT_EQ(out[0], 0b00010000);

    // 4-bit pixels 0x9, 0x3, 0xF -> 1, 0, 1; 2-bit pixels 10 01 11 00 -> 1 0 1 0
    const BYTE nibbles[2] = {0x93, 0xF0};
    // The last argument counts source bits, not pixels: 12 bits at 4 a pixel give three results,
    // and 8 bits at 2 a pixel give four.
    TopBitsToBitRow(out.data(), nibbles, 4, 12);
    EXPECT_EQ(out[0], 0xA0);
    const BYTE pairs[1] = {0b10011100};
    TopBitsToBitRow(out.data(), pairs, 2, 8);
    EXPECT_EQ(out[0], 0xA0);
}

TEST(BitOpsTest, Mirroring) {
    const std::vector<BYTE> reverse = BuildBitReverseTable();
    std::vector<BYTE> row(6, 0);
    row[0] = 0b11010000;
    row[1] = 0b01000000;  // 11 bits: 11010000 010
    // The 11 bits are followed by their own mirror image in the same row, starting in the middle
    // of a byte. The row therefore has to have room for 22 bits.
    MirrorAppendBitRow(row.data(), 11, reverse.data());
    const std::string expected =
        "11010000010"
        "01000001011";
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(Bit(row, i), expected[i] == '1') << i;
    }
    std::vector<BYTE> dst(4, 0x00);
    const BYTE src[2] = {0b10000000, 0b00100000};  // 11 bits, first and last set
    // The mirrored run starts at bit 3, so source bit 10 lands on 3 and source bit 0 on 3 + 10 =
    // 13. The other bits must stay clear.
    OrMirroredBits(dst.data(), 3, src, 11, reverse.data());
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(Bit(dst, i), i == 3 || i == 13) << i;
    }
}

// Builds a plane from text, one digit per pixel with a dot for 0. The first row sets the width, so
// the others must not be longer. Rows() turns the plane back into the same notation.
void IndexImage(CTiledImage& image, const std::vector<std::string>& rows) {
    image.Create(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 8, 4, 3, 1);
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
            image.SetPixelRaw(rows[y][x] == '.' ? 0 : rows[y][x] - '0', x, y);
        }
    }
}

std::vector<std::string> Rows(const CTiledImage& image) {
    std::vector<std::string> out;
    std::vector<BYTE> row(image.m_nWidth);
    for (int y = 0; y < image.m_nHeight; ++y) {
        image.GetRow(row.data(), y);
        std::string s;
        for (BYTE b : row)
            s += b == 0 ? '.' : static_cast<char>('0' + b);
        out.push_back(s);
    }
    return out;
}

TEST(BitOpsTest, IndexPlaneOperations) {
    {
        CTiledImage image;
        image.Create(5, 2, 8, 4, 2, 1);
        const BYTE row[5] = {1, 2, 3, 4, 5};
        image.PutRow(row, 0);
        // The first entry is the new index and the rest are the ones it replaces, so 2 and 4 both
        // become 9.
        const BYTE list[3] = {9, 2, 4};
        ReplaceIndices(image, list, 3);
        std::vector<BYTE> got(5);
        image.GetRow(got.data(), 0);
        EXPECT_EQ(got, (std::vector<BYTE>{1, 9, 3, 9, 5}));
        // Index 1 is listed twice and the first entry wins, giving 7 and not 8. The 9 is not
        // listed and stays.
        const BYTE from[3] = {1, 1, 255}, to[3] = {7, 8, 6};
        MapIndices(image, from, to, 3);
        image.GetRow(got.data(), 0);
        EXPECT_EQ(got, (std::vector<BYTE>{7, 9, 3, 9, 5}));
        image.GetRow(got.data(), 1);  // the blank row (255) is mapped too
        EXPECT_EQ(got[0], 6);
        EXPECT_EQ(image.m_pPreview->data[0], 7);  // and the preview follows
    }
    {
        // Decisions use the row above as already filled, the current and lower rows as they were.
        CTiledImage image;
        IndexImage(image, {"1.2", "...", ".3."});
        const BYTE colours[3] = {1, 2, 3};
        // The gap in the top row takes 1 from its left, and the middle row then copies the filled
        // top row although a 3 lies below it. The bottom corners take the 3 beside them, not the
        // values above.
        FillFromNeighbours(image, colours, 3, 0, nullptr, 0);
        EXPECT_EQ(Rows(image), (std::vector<std::string>{"112", "112", "333"}));
    }
    {
        CTiledImage image;
        IndexImage(image, {"1111", "11.1", "1111"});
        const BYTE colours[1] = {1};
        // Clearing travels down but not up. The pixel above the hole goes, and so do those on both
        // sides of it. In the bottom row three pixels then have a cleared one above them, while
        // the left column touches no gap and stays.
        ShrinkIntoHoles(image, colours, 1, 0, nullptr, 0);
        EXPECT_EQ(Rows(image), (std::vector<std::string>{"11.1", "1...", "1..."}));
    }
    {
        CTiledImage image;
        IndexImage(image, {"..", "..", ".."});
        const BYTE colours[1] = {1};
        orv::CancelAtStepProgress esc(2);
        // The factory has to be in place before the progress window is created, or the window
        // would not report to the object that cancels.
        ScopedProgressFactory guard(&esc);
        CProgressWnd progress(10);
        try {
            FillFromNeighbours(image, colours, 1, 0, &progress, 4);
            FAIL() << "Esc not heard";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), kErrUserBreak);
        }
        // The operation counts on from the base position of 4 passed to it, and the cancel comes
        // before the third row can move it past 5.
        EXPECT_EQ(esc.LastPosition(), 5);
    }
}

}  // namespace
