#pragma once
// Operations on packed 1-bit rows (bit planes) and on whole 8-bit index
// images. In a bit row pixel 0 is the most significant bit of byte 0; a bit
// position inside a byte (0 to 7) counts from the most significant bit. Run
// operations change no destination bit outside the run.

#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

class CTiledImage;
class CProgressWnd;

// Copies count bits from src (from srcBit) to dst (from dstBit).
void CopyBitRun(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count);
// AND / OR count bits of src (from bit 0) into dst from dstBit.
void AndBitRun(BYTE* dst, const BYTE* src, int dstBit, std::int64_t count);
void OrBitRun(BYTE* dst, const BYTE* src, int dstBit, std::int64_t count);
// OR / XOR / AND count bits of src (from srcBit) into dst (from dstBit).
void OrBitRunAt(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count);
void XorBitRunAt(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count);
void AndBitRunAt(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count);
void SetBitRun(BYTE* dst, int firstBit, std::int64_t count);
void ClearBitRun(BYTE* dst, int firstBit, std::int64_t count);
// Packs count bytes (non-zero gives 1) into dst from firstBit.
void FlagsToBits(BYTE* dst, const BYTE* bytes, int firstBit, std::int64_t count);
// Unpacks count bits of src (from firstBit) into bytes of 0 or 1.
void BitsToFlags(BYTE* bytes, const BYTE* src, int firstBit, std::int64_t count);
// Packs count bits taken every step bits from src (the first at firstBit)
// into dst from bit 0; the low bits of a final partial byte are 0.
void GatherBits(BYTE* dst, const BYTE* src, std::int64_t firstBit, std::int64_t step,
                std::int64_t count);

// 256 entries of factor bytes: entry v holds each bit of v repeated factor times.
std::vector<BYTE> BuildBitExpandTable(int factor);
// Writes ceil(bitCount x factor / 8) bytes from the table entries of the
// source bytes; works backwards, so dst may be src (enlarging in place).
void ExpandBitRow(BYTE* dst, const BYTE* src, std::int64_t bitCount, int factor, const BYTE* table);
// 256 entries: v with its bit order reversed.
std::vector<BYTE> BuildBitReverseTable();
// Writes the mirror image of the first bitCount bits directly after them.
void MirrorAppendBitRow(BYTE* row, std::int64_t bitCount, const BYTE* reverseTable);
// ORs src's first bitCount bits, last bit first, into dst from dstBit.
void OrMirroredBits(BYTE* dst, int dstBit, const BYTE* src, std::int64_t bitCount,
                    const BYTE* reverseTable);
// A row of 2- or 4-bit pixels (totalBits source bits) to a 1-bit row of
// each pixel's most significant bit.
void TopBitsToBitRow(BYTE* dst, const BYTE* src, int bitsPerPixel, std::int64_t totalBits);
// One bit per byte (1 = the byte is in the match list), packed from the top.
int PackMatchCodes1(BYTE* dst, const BYTE* bytes, int count, const BYTE* matches, int matchCount);
// Two bits per byte (11 = match, 00 otherwise), packed from the top.
int PackMatchCodes2(BYTE* dst, const BYTE* bytes, int count, const BYTE* matches, int matchCount);

// Index-plane operations on 8-bit images (others are left alone).
// Pixels equal to list[1] .. list[length - 1] become list[0].
void ReplaceIndices(CTiledImage& image, const BYTE* list, int length);
// Pixels equal to from[k] become to[k] (the first matching k).
void MapIndices(CTiledImage& image, const BYTE* from, const BYTE* to, int length);
// One pass: each hole pixel takes the first of its left, right, upper and
// lower neighbours that is in the colour list. Steps the progress by rows
// (position row + offset); Esc throws 57370.
void FillFromNeighbours(CTiledImage& image, const BYTE* colours, int count, BYTE hole,
                        CProgressWnd* progress, int progressOffset);
// One pass: each pixel in the colour list becomes the hole value when a
// neighbour (left, right, up, down) is the hole value.
void ShrinkIntoHoles(CTiledImage& image, const BYTE* colours, int count, BYTE hole,
                     CProgressWnd* progress, int progressOffset);
