/*
 * Merges, fills, expands, mirrors and samples rows of packed bits, and remaps or reshapes the
 * pixel values of 8-bit tiled images. Merging goes through one template that splits a run into a
 * partial first byte, whole bytes and a partial last byte, while a small operator decides how old
 * and new bits combine. Expanding and mirroring take lookup tables from the caller, so the table
 * builders have to run first. The image functions build a 256-entry lookup and hand it to a shared
 * walk, over tiles for plain value changes and over rows where neighbours matter. No state is kept
 * between calls.
 */
#include "core/tiles/BitOps.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Progress.h"

namespace {

// n (1 to 8) bits of src from bit position pos, right-aligned. Reads the
// second byte only when the bits reach into it.
inline unsigned FetchBits(const BYTE* src, std::int64_t pos, int n) {
    const BYTE* p = src + (pos >> 3);
    const int off = static_cast<int>(pos & 7);
    // The first byte fills the upper half of a 16-bit window, so the wanted bits end 16 - off - n
    // places above bit 0. With pos 6 and n 4 the bits span two bytes and the shift is 6.
    unsigned w = static_cast<unsigned>(p[0]) << 8;
    // The test keeps the read inside a source that ends with the run's last byte. MirrorRun
    // depends on it, as it passes a single byte as the source.
    if (off + n > 8) {
        w |= p[1];
    }
    return (w >> (16 - off - n)) & ((1u << n) - 1);
}

// Combines count bits of src (from srcBit) into dst (from dstBit) byte by
// byte: op(destination byte, source bits in place, mask of the run's bits).
template <class Op>
void CombineRun(BYTE* dst, const BYTE* src, std::int64_t dstBit, std::int64_t srcBit,
                std::int64_t count, Op op) {
    if (count <= 0) {
        return;
    }
    dst += dstBit >> 3;
    dstBit &= 7;
    src += srcBit >> 3;
    srcBit &= 7;
    std::int64_t done = 0;
    // The head brings the destination to a byte boundary. With dstBit 2 and count 3 it takes 3
    // bits, shift is 3 and the mask is 0x38, so a run that lies inside one byte is finished here.
    if (dstBit != 0) {
        const int take = static_cast<int>(std::min<std::int64_t>(8 - dstBit, count));
        const int shift = 8 - static_cast<int>(dstBit) - take;
        const unsigned bits = FetchBits(src, srcBit, take);
        const unsigned mask = ((1u << take) - 1) << shift;
        dst[0] = static_cast<BYTE>(op(dst[0], bits << shift, mask));
        done = take;
        ++dst;
    }
    // For dstBit 6 and count 12 the head has taken 2 bits, one whole byte takes 8 and the tail
    // gets the last 2.
    const std::int64_t whole = (count - done) / 8;
    const std::int64_t sb = srcBit + done;
    const BYTE* s = src + (sb >> 3);
    const int sh = static_cast<int>(sb & 7);
    // An aligned source must not go through the other loop: s[i + 1] could lie behind its last
    // byte. With sh 3, a byte is built from the low 5 bits of s[i] and the top 3 of s[i + 1], so
    // both are needed.
    if (sh == 0) {
        for (std::int64_t i = 0; i < whole; ++i) {
            dst[i] = static_cast<BYTE>(op(dst[i], s[i], 0xFFu));
        }
    } else {
        for (std::int64_t i = 0; i < whole; ++i) {
            const unsigned v =
                ((static_cast<unsigned>(s[i]) << sh) | (s[i + 1] >> (8 - sh))) & 0xFFu;
            dst[i] = static_cast<BYTE>(op(dst[i], v, 0xFFu));
        }
    }
    done += whole * 8;
    dst += whole;
    const int rest = static_cast<int>(count - done);
    if (rest > 0) {
        // The last bits belong at the top of their byte. A rest of 2 gives shift 6 and mask 0xC0,
        // and the lower six bits keep their value.
        const unsigned bits = FetchBits(src, srcBit + done, rest);
        const int shift = 8 - rest;
        const unsigned mask = ((1u << rest) - 1) << shift;
        dst[0] = static_cast<BYTE>(op(dst[0], bits << shift, mask));
    }
}

// The operators receive source bits already moved into place and must return d unchanged where the
// mask is 0, because head and tail bytes also hold pixels outside the run.
constexpr auto kCopy = [](unsigned d, unsigned v, unsigned mask) {
    return (d & ~mask) | (v & mask);
};
constexpr auto kOr = [](unsigned d, unsigned v, unsigned mask) { return d | (v & mask); };
// Bits outside the mask are turned into ones, which leave d as it is under AND. With v & mask
// alone they would be cleared.
constexpr auto kAnd = [](unsigned d, unsigned v, unsigned mask) { return d & (v | ~mask); };
constexpr auto kXor = [](unsigned d, unsigned v, unsigned mask) { return d ^ (v & mask); };

// Splits the run as CombineRun does, but needs no source, so the whole bytes can go to memset.
// With firstBit 3 and count 10 the head uses mask 0x1F, no whole byte remains, and the tail uses
// mask 0xF8.
void FillRun(BYTE* dst, std::int64_t firstBit, std::int64_t count, bool set) {
    if (count <= 0) {
        return;
    }
    dst += firstBit >> 3;
    firstBit &= 7;
    const BYTE fill = set ? 0xFF : 0x00;
    std::int64_t done = 0;
    if (firstBit != 0) {
        const int take = static_cast<int>(std::min<std::int64_t>(8 - firstBit, count));
        const unsigned mask = ((1u << take) - 1) << (8 - firstBit - take);
        dst[0] = static_cast<BYTE>(set ? dst[0] | mask : dst[0] & ~mask);
        done = take;
        ++dst;
    }
    const std::int64_t whole = (count - done) / 8;
    std::memset(dst, fill, static_cast<std::size_t>(whole));
    dst += whole;
    const int rest = static_cast<int>(count - done - whole * 8);
    if (rest > 0) {
        const unsigned mask = ((1u << rest) - 1) << (8 - rest);
        dst[0] = static_cast<BYTE>(set ? dst[0] | mask : dst[0] & ~mask);
    }
}

// Writes zeros as well as ones, so the destination need not be cleared beforehand.
inline void PutBit(BYTE* dst, std::int64_t pos, bool on) {
    const auto mask = static_cast<BYTE>(0x80u >> (pos & 7));
    if (on) {
        dst[pos >> 3] |= mask;
    } else {
        dst[pos >> 3] &= static_cast<BYTE>(~mask);
    }
}

inline bool GetBit(const BYTE* src, std::int64_t pos) {
    return (src[pos >> 3] >> (7 - (pos & 7))) & 1;
}

// The source's bits from the end backwards, 8 at a time, combined into dst.
template <class Op>
void MirrorRun(BYTE* dst, std::int64_t dstBit, const BYTE* src, std::int64_t bitCount,
               const BYTE* reverseTable, Op op) {
    // The read position moves down from the end while the write position moves up. For bitCount 11
    // the first round takes bits 3 to 10 and the second the remaining bits 0 to 2.
    for (std::int64_t k = 0; k < bitCount; k += 8) {
        const int n = static_cast<int>(std::min<std::int64_t>(8, bitCount - k));
        const unsigned top = FetchBits(src, bitCount - k - n, n) << (8 - n);
        // The table reverses a full byte, so a short group comes out in the low bits and must be
        // moved up again. The bits 110 give top 0xC0, the table gives 0x03, and the shift by 5
        // leaves 0x60, which starts with 011.
        const BYTE reversed = static_cast<BYTE>(reverseTable[top] << (8 - n));
        CombineRun(dst, &reversed, dstBit + k, 0, n, op);
    }
}

// The passes treat a pixel as one byte, so other depths are refused, as is an image that has no
// tiles to walk.
bool IndexImage(const CTiledImage& image) {
    return image.m_nBits == 8 && image.m_pTiles != nullptr;
}

// Applies a value map to every pixel (and the preview, which holds pixel values).
void MapAllPixels(CTiledImage& image, const std::array<BYTE, 256>& map) {
    // A pixel goes through the map once, so a new value is not mapped again. A map with 1 to 2 and
    // 2 to 1 therefore swaps the two indices.
    for (int i = 0; i < image.TileCount(); ++i) {
        TileRecord& tile = image.Tile(i);
        CTileLock lock(image, tile, true);
        for (int r = 0; r < tile.nRows; ++r) {
            BYTE* p = lock.PlainData() + r * tile.nRowBytes;
            for (int x = 0; x < tile.nWidth; ++x) {
                p[x] = map[p[x]];
            }
        }
    }
    if (ImagePreview* preview = image.m_pPreview.get()) {
        for (int j = 0; j < preview->nHeight; ++j) {
            BYTE* p = preview->data.data() + static_cast<std::size_t>(j) * preview->nRowBytes;
            for (int i = 0; i < preview->nWidth; ++i) {
                p[i] = map[p[i]];
            }
        }
    }
}

// The three-row neighbourhood pass shared by FillFromNeighbours and ShrinkIntoHoles.
template <class Decide>
void NeighbourPass(CTiledImage& image, CProgressWnd* progress, int progressOffset, Decide decide) {
    if (!IndexImage(image)) {
        return;
    }
    const int w = image.m_nWidth;
    const int h = image.m_nHeight;
    // One spare byte at each end lets the loop read x - 1 and x + 1 without a border test. These
    // bytes, and the rows missing above the first and below the last, hold 0xFF, so positions
    // outside the image read as index 255.
    const auto stride = static_cast<std::size_t>(w) + 2;
    std::vector<BYTE> above(stride, 0xFF);
    std::vector<BYTE> current(stride, 0xFF);
    std::vector<BYTE> below(stride, 0xFF);
    std::vector<BYTE> out(stride, 0xFF);
    image.GetRow(current.data() + 1, 0);
    if (h > 1) {
        image.GetRow(below.data() + 1, 1);
    }
    for (int y = 0; y < h; ++y) {
        // Leaving by exception keeps the rows already put back in their changed state; nothing
        // here restores them.
        if (progress != nullptr && progress->StepIt(y + progressOffset) == kEscapeKey) {
            throw ErrorId(kErrUserBreak);
        }
        out = current;
        for (int x = 1; x <= w; ++x) {
            out[x] = decide(current[x - 1], current[x], current[x + 1], above[x], below[x]);
        }
        image.PutRow(out.data() + 1, y);
        std::swap(above, out);
        std::swap(current, below);
        // current already holds row y + 1 at this point, so the row to fetch is y + 2. From y = h
        // - 2 on there is none, and the filler takes its place.
        if (y + 2 < h) {
            image.GetRow(below.data() + 1, y + 2);
        } else {
            std::fill(below.begin(), below.end(), 0xFF);
        }
    }
}

}  // namespace

void CopyBitRun(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count) {
    if (count <= 0) {
        return;
    }
    // With both runs on a byte boundary whole bytes move at once. For count 19 these are 2 bytes;
    // mask 0xE0 then takes the top 3 bits of the third and leaves its other 5 alone.
    if (dstBit == 0 && srcBit == 0) {
        const std::int64_t whole = count / 8;
        std::memmove(dst, src, static_cast<std::size_t>(whole));
        const int rest = static_cast<int>(count % 8);
        if (rest > 0) {
            const unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
            dst[whole] = static_cast<BYTE>((dst[whole] & ~mask) | (src[whole] & mask));
        }
        return;
    }
    CombineRun(dst, src, dstBit, srcBit, count, kCopy);
}

void AndBitRun(BYTE* dst, const BYTE* src, int dstBit, std::int64_t count) {
    CombineRun(dst, src, dstBit, 0, count, kAnd);
}

void OrBitRun(BYTE* dst, const BYTE* src, int dstBit, std::int64_t count) {
    CombineRun(dst, src, dstBit, 0, count, kOr);
}

void OrBitRunAt(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count) {
    CombineRun(dst, src, dstBit, srcBit, count, kOr);
}

void XorBitRunAt(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count) {
    CombineRun(dst, src, dstBit, srcBit, count, kXor);
}

void AndBitRunAt(BYTE* dst, const BYTE* src, int dstBit, int srcBit, std::int64_t count) {
    CombineRun(dst, src, dstBit, srcBit, count, kAnd);
}

void SetBitRun(BYTE* dst, int firstBit, std::int64_t count) {
    FillRun(dst, firstBit, count, true);
}

void ClearBitRun(BYTE* dst, int firstBit, std::int64_t count) {
    FillRun(dst, firstBit, count, false);
}

void FlagsToBits(BYTE* dst, const BYTE* bytes, int firstBit, std::int64_t count) {
    dst += firstBit >> 3;
    std::int64_t pos = firstBit & 7;
    std::int64_t i = 0;
    for (; i < count && (pos & 7) != 0; ++i, ++pos) {
        PutBit(dst, pos, bytes[i] != 0);
    }
    // The loop below stores whole bytes without reading them, which is right only because pos is
    // now a multiple of 8 or no flags are left. With firstBit 5 and count 12 the three loops
    // handle 3, 8 and 1 flags.
    BYTE* d = dst + (pos >> 3);
    for (; count - i >= 8; i += 8, pos += 8) {
        const BYTE* b = bytes + i;
        *d++ = static_cast<BYTE>((b[0] != 0) << 7 | (b[1] != 0) << 6 | (b[2] != 0) << 5 |
                                 (b[3] != 0) << 4 | (b[4] != 0) << 3 | (b[5] != 0) << 2 |
                                 (b[6] != 0) << 1 | (b[7] != 0));
    }
    for (; i < count; ++i, ++pos) {
        PutBit(dst, pos, bytes[i] != 0);
    }
}

void BitsToFlags(BYTE* bytes, const BYTE* src, int firstBit, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        bytes[i] = GetBit(src, firstBit + i) ? 1 : 0;
    }
}

void GatherBits(BYTE* dst, const BYTE* src, std::int64_t firstBit, std::int64_t step,
                std::int64_t count) {
    if (count <= 0) {
        return;
    }
    // The loop only sets ones, so the zeros have to come from here. As this clears dst before src
    // is read, the two must not overlap.
    std::memset(dst, 0, static_cast<std::size_t>((count + 7) / 8));
    for (std::int64_t i = 0; i < count; ++i) {
        if (GetBit(src, firstBit + i * step)) {
            dst[i >> 3] |= static_cast<BYTE>(0x80u >> (i & 7));
        }
    }
}

// An entry is factor bytes long because its 8 bits are each drawn factor times. With factor 2, v
// 0xA0 has bits 0 and 2 set and becomes 0xCC 0x00. A factor below 1 counts as 1, which makes every
// entry equal to its index.
std::vector<BYTE> BuildBitExpandTable(int factor) {
    factor = std::max(factor, 1);
    std::vector<BYTE> table(static_cast<std::size_t>(256) * factor, 0);
    for (int v = 0; v < 256; ++v) {
        BYTE* entry = table.data() + static_cast<std::size_t>(v) * factor;
        for (int bit = 0; bit < 8; ++bit) {
            if (v & (0x80 >> bit)) {
                FillRun(entry, static_cast<std::int64_t>(bit) * factor, factor, true);
            }
        }
    }
    return table;
}

void ExpandBitRow(BYTE* dst, const BYTE* src, std::int64_t bitCount, int factor,
                  const BYTE* table) {
    if (bitCount <= 0 || factor < 1) {
        return;
    }
    const std::int64_t outBytes = (bitCount * factor + 7) / 8;
    const std::int64_t srcBytes = (bitCount + 7) / 8;
    // Entry i lands at byte i * factor, never below byte i, so going down overwrites only source
    // bytes already read. Going up with factor 2, entry 0 would destroy source byte 1. The table
    // must be built with the same factor, since that is its stride.
    for (std::int64_t i = srcBytes - 1; i >= 0; --i) {
        const BYTE v = src[i];  // read before the entry may overwrite it
        const std::int64_t at = i * factor;
        // The last entry may reach past the output. Ten bits at factor 3 need 4 bytes, so the
        // second entry, at byte 3, is cut to 1 byte.
        const std::int64_t n = std::min<std::int64_t>(factor, outBytes - at);
        if (n > 0) {
            std::memmove(dst + at, table + static_cast<std::size_t>(v) * factor,
                         static_cast<std::size_t>(n));
        }
    }
}

std::vector<BYTE> BuildBitReverseTable() {
    std::vector<BYTE> table(256);
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (v & (1 << bit)) {
                r |= 0x80 >> bit;
            }
        }
        table[v] = static_cast<BYTE>(r);
    }
    return table;
}

// Source and destination are the same row. That works because writing starts at bitCount and kCopy
// keeps the source bits that share the first written byte. The row needs room for twice bitCount
// bits.
void MirrorAppendBitRow(BYTE* row, std::int64_t bitCount, const BYTE* reverseTable) {
    MirrorRun(row, bitCount, row, bitCount, reverseTable, kCopy);
}

void OrMirroredBits(BYTE* dst, int dstBit, const BYTE* src, std::int64_t bitCount,
                    const BYTE* reverseTable) {
    MirrorRun(dst, dstBit, src, bitCount, reverseTable, kOr);
}

// Other depths return with dst untouched. With 4 bits per pixel and totalBits 12, the bits at 0, 4
// and 8 are gathered.
void TopBitsToBitRow(BYTE* dst, const BYTE* src, int bitsPerPixel, std::int64_t totalBits) {
    if (bitsPerPixel != 2 && bitsPerPixel != 4) {
        return;
    }
    // A pixel's most significant bit is the first of its bits in the row.
    GatherBits(dst, src, 0, bitsPerPixel, totalBits / bitsPerPixel);
}

// The list is turned into a lookup first, so its length does not matter per pixel and duplicates
// do no harm. A count of 0 or less writes nothing and is returned as it came.
int PackMatchCodes1(BYTE* dst, const BYTE* bytes, int count, const BYTE* matches, int matchCount) {
    std::array<bool, 256> match{};
    for (int k = 0; k < matchCount; ++k) {
        match[matches[k]] = true;
    }
    std::memset(dst, 0, static_cast<std::size_t>((std::max(count, 0) + 7) / 8));
    for (int i = 0; i < count; ++i) {
        if (match[bytes[i]]) {
            dst[i >> 3] |= static_cast<BYTE>(0x80u >> (i & 7));
        }
    }
    return count;
}

// Four codes share a byte. Pixel 5 goes to byte 1 with 0xC0 >> 2, which is 0x30.
int PackMatchCodes2(BYTE* dst, const BYTE* bytes, int count, const BYTE* matches, int matchCount) {
    std::array<bool, 256> match{};
    for (int k = 0; k < matchCount; ++k) {
        match[matches[k]] = true;
    }
    std::memset(dst, 0, static_cast<std::size_t>((std::max(count, 0) + 3) / 4));
    for (int i = 0; i < count; ++i) {
        if (match[bytes[i]]) {
            dst[i >> 2] |= static_cast<BYTE>(0xC0u >> (2 * (i & 3)));
        }
    }
    return count;
}

void ReplaceIndices(CTiledImage& image, const BYTE* list, int length) {
    if (!IndexImage(image) || length < 1) {
        return;
    }
    // Starting from the identity keeps unlisted indices as they are. The list 5, 7, 9 changes
    // entries 7 and 9 to 5.
    std::array<BYTE, 256> map{};
    for (int v = 0; v < 256; ++v) {
        map[v] = static_cast<BYTE>(v);
    }
    for (int k = 1; k < length; ++k) {
        map[list[k]] = list[0];
    }
    MapAllPixels(image, map);
}

void MapIndices(CTiledImage& image, const BYTE* from, const BYTE* to, int length) {
    if (!IndexImage(image) || length < 1) {
        return;
    }
    std::array<BYTE, 256> map{};
    for (int v = 0; v < 256; ++v) {
        map[v] = static_cast<BYTE>(v);
    }
    // The lowest k writes last and so prevails. With from 4, 4 and to 1, 2, map[4] ends as 1.
    for (int k = length - 1; k >= 0; --k) {  // the first match wins
        map[from[k]] = to[k];
    }
    MapAllPixels(image, map);
}

void FillFromNeighbours(CTiledImage& image, const BYTE* colours, int count, BYTE hole,
                        CProgressWnd* progress, int progressOffset) {
    std::array<bool, 256> listed{};
    for (int k = 0; k < count; ++k) {
        listed[colours[k]] = true;
    }
    NeighbourPass(image, progress, progressOffset,
                  [&](BYTE left, BYTE self, BYTE right, BYTE up, BYTE down) -> BYTE {
                      if (self != hole) {
                          return self;
                      }
                      // The order settles ties: with left unlisted but right and down both listed,
                      // the pixel takes the right one. With no listed neighbour it stays a hole.
                      for (BYTE n : {left, right, up, down}) {
                          if (listed[n]) {
                              return n;
                          }
                      }
                      return self;
                  });
}

void ShrinkIntoHoles(CTiledImage& image, const BYTE* colours, int count, BYTE hole,
                     CProgressWnd* progress, int progressOffset) {
    std::array<bool, 256> listed{};
    for (int k = 0; k < count; ++k) {
        listed[colours[k]] = true;
    }
    NeighbourPass(
        image, progress, progressOffset,
        [&](BYTE left, BYTE self, BYTE right, BYTE up, BYTE down) -> BYTE {
            // A hole value that is itself in the list does no harm, as it can only be replaced by
            // itself.
            if (listed[self] && (left == hole || right == hole || up == hole || down == hole)) {
                return hole;
            }
            return self;
        });
}
