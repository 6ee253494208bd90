/*
 * Scaling is worked out per axis before any pixel moves: BuildStepTable describes the ratio and
 * StepSourceIndices turns it into a list of source positions. Stretch checks the arguments, then
 * for each destination row fetches the source row through the edge mapping, picks columns by the
 * list, and lets ConvertRow write the result with tables BuildBlendTable computed once for the
 * call. A 32-bit bitmap branches off to StretchTo32, which has its own loop and no blending. The
 * lists never decrease, so both loops need to remember just the last source row they loaded.
 */
#include "core/ops/Stretch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "core/tiles/BitOps.h"
#include "core/tiles/TiledImage.h"

namespace {

// ---- Reading the source under a caller's edge mode -----------------------------------------

// An image without storage that carries only the source's geometry and the
// call's edge mode: it answers the mapping questions (ClipRect, MapPoint)
// exactly as the source would with that mode, while the source itself stays
// untouched.
class EdgeMapper {
public:
    // The geometry is copied once, so a mapper is valid only while the source keeps its size,
    // shift and depth.
    EdgeMapper(const CTiledImage& source, int edgeMode) {
        m_geometry.m_nWidth = source.m_nWidth;
        m_geometry.m_nHeight = source.m_nHeight;
        m_geometry.m_nShiftNum = source.m_nShiftNum;
        m_geometry.m_nShiftDen = source.m_nShiftDen;
        m_geometry.m_nBits = source.m_nBits;
        m_geometry.m_nEdgeMode = edgeMode;
        // Mapping is switched on here whatever the source's own flag says, because the caller's
        // mode must apply to this call.
        m_geometry.m_bEdgeEnable = 1;
    }

    int ClipRect(int& x, int& y, int& w, int& h) const { return m_geometry.ClipRect(x, y, w, h); }
    void ClipSegment(int& x, int y, int& n) const { m_geometry.ClipSegment(x, y, n); }
    int MapPoint(int& x, int& y) const { return m_geometry.MapPoint(x, y); }

private:
    CTiledImage m_geometry;
};

// Works in place and swaps whole pixels, so the channel order inside a pixel is kept; a count of 0
// or 1 changes nothing.
void ReversePixels(BYTE* p, int count, int bpp) {
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        std::swap_ranges(p + static_cast<std::ptrdiff_t>(i) * bpp,
                         p + static_cast<std::ptrdiff_t>(i + 1) * bpp,
                         p + static_cast<std::ptrdiff_t>(j) * bpp);
    }
}

// The source's wrapped segment read as the mapper maps it; pixels that map to
// nothing are left as they are in the buffer.
void ReadWrapped(const CTiledImage& source, const EdgeMapper& mapper, int x, int y, int n,
                 BYTE* buffer) {
    // ClipSegment changes its arguments, so copies are passed and x stays available for finding
    // the place in the buffer.
    int cx = x;
    int cn = n;
    mapper.ClipSegment(cx, y, cn);
    if (cn <= 0) {
        return;
    }
    const int bpp = source.m_nBits == 24 ? 3 : 1;
    // When clipping moved the start, the pixels still belong at their old distance from x: with x
    // = -5 and cx = 0 at three bytes per pixel, writing begins at byte 15.
    BYTE* dst = buffer + static_cast<std::ptrdiff_t>(cx - x) * bpp;
    // The segment is read in runs. Each run starts at a freshly mapped point and ends at the
    // source's border at the latest, since beyond it the mapping may jump or change direction.
    for (int rest = cn; rest > 0;) {
        int mx = cx;
        int my = y;
        // The result tells which way the source is walked as x grows: 0 right, 1 left, 2 down, 3
        // up. The last two occur when the mapping turns a row into a column.
        const int dir = mapper.MapPoint(mx, my);
        int c = 1;
        switch (dir) {
            case 0:
                c = std::min(source.m_nWidth - mx, rest);
                source.GetRowSegment(dst, my, mx, c);
                break;
            case 1:
                // Walking left from mx, at most mx + 1 pixels remain. With mx = 4 and rest = 10, c
                // is 5: columns 0 to 4 are read forwards and then reversed, so the buffer starts
                // with column 4.
                c = std::min(mx + 1, rest);
                source.GetRowSegment(dst, my, mx - c + 1, c);
                ReversePixels(dst, c, bpp);
                break;
            case 2:
                c = std::min(source.m_nHeight - my, rest);
                source.GetColumnSegment(dst, mx, my, c);
                break;
            case 3:
                // The same as the leftward run, but up a column: the segment starts at row my - c
                // + 1 and is reversed to begin with row my.
                c = std::min(my + 1, rest);
                source.GetColumnSegment(dst, mx, my - c + 1, c);
                ReversePixels(dst, c, bpp);
                break;
            default:
                // An unmapped point has no run, so c stays 1 and exactly one buffer pixel is
                // stepped over.
                break;
        }
        cx += c;
        dst += static_cast<std::ptrdiff_t>(c) * bpp;
        rest -= c;
    }
}

// ---- Pixel conversion
// ----------------------------------------------------------------------------

enum class Writer {
    kCopy,           // same depth, mode 0
    kExpand,         // 1/8-bit source into 24 bits, modes 0 and 1 (palette converted)
    kLookup,         // 24-bit source, mode 1
    kLookupPair,     // 24-bit source, modes 2 and above
    kEntryChannels,  // 1/8-bit source, modes 2 and above
};

// Everything ConvertRow needs for one call. Only the table that belongs to the chosen writer is
// filled; the vectors of the others stay empty, so the writer must not be changed afterwards.
struct BlendTable {
    Writer writer = Writer::kCopy;
    std::array<BYTE, 3 * 256> palette{};  // blue, green, red per entry
    std::vector<BYTE> single;             // 256 results by source value
    std::vector<BYTE> pair;               // 256 x 256 by (source, destination)
    std::vector<BYTE> channels;           // 768 per entry: blue, green, red tables by destination
    // Tells the caller to load the destination's current pixels into the output buffer before
    // ConvertRow runs.
    bool readsDestination = false;
};

// Blends one channel value, s from the source and d from the destination, at o percent. With o in
// 0 to 100 and s and d in 0 to 255 the results stay in byte range, so the final cast loses
// nothing. For s = 100, d = 200, o = 50 the modes give: 1: 255 - 77 = 178; 2: 200 - 77 = 123; 3:
// 100 - 27 = 73; 4: 150.
BYTE Blend(int mode, int s, int d, int o) {
    int v;
    switch (mode) {
        case 1:
            v = 255 - (255 - s) * o / 100;
            break;
        case 2:
            // A dark source can take away more than d holds; without the floor at 0 the cast would
            // wrap round to a bright value.
            v = std::max(0, d - (255 - s) * o / 100);
            break;
        case 3:
            v = std::max(0, s - (255 - d) * o / 100);
            break;
        default:
            v = (s * o + d * (100 - o)) / 100;
            break;
    }
    return static_cast<BYTE>(v);
}

// Computes every possible channel result up front, so that the row loop only looks values up. An
// indexed source must have its palette, 2 entries at 1 bit and 256 at 8 bits, except when it is
// merely copied.
BlendTable BuildBlendTable(const CTiledImage& source, int targetBits, int blendMode,
                           bool targetIsImage) {
    (void)targetIsImage;  // both targets share the tables; only the row writer's output differs
    BlendTable t;
    // Blend relies on this range; a percentage outside it could push results beyond a byte.
    const int o = std::clamp(source.m_nOpacity, 0, 100);
    const bool indexed = source.m_nBits != 24;
    // A copy at equal depth moves the stored values as they are: neither the opacity nor the
    // palette takes part.
    if (blendMode == 0 && source.m_nBits == targetBits) {
        t.writer = Writer::kCopy;
        return t;
    }
    if (indexed) {
        const int entries = source.m_nBits == 1 ? 2 : 256;
        // These two modes depend on the source alone, so one finished colour per palette entry is
        // enough.
        if (blendMode <= 1) {
            t.writer = Writer::kExpand;
            for (int e = 0; e < entries; ++e) {
                const RGBQUAD& q = source.m_pPalette[e];
                const BYTE bgr[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
                for (int c = 0; c < 3; ++c) {
                    t.palette[static_cast<std::size_t>(3 * e + c)] =
                        blendMode == 0 ? bgr[c] : Blend(1, bgr[c], 0, o);
                }
            }
            return t;
        }
        t.writer = Writer::kEntryChannels;
        t.readsDestination = true;
        // The result for entry e, channel c and destination value d sits at e * 768 + c * 256 + d;
        // entry 2, green, d = 10 is at 1536 + 256 + 10 = 1802. A 1-bit source has tables for the
        // values 0 and 1 only.
        t.channels.resize(static_cast<std::size_t>(entries) * 768);
        for (int e = 0; e < entries; ++e) {
            const RGBQUAD& q = source.m_pPalette[e];
            const BYTE bgr[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
            for (int c = 0; c < 3; ++c) {
                BYTE* table = &t.channels[static_cast<std::size_t>(e) * 768 + c * 256];
                for (int d = 0; d < 256; ++d) {
                    table[d] = Blend(blendMode, bgr[c], d, o);
                }
            }
        }
        return t;
    }
    if (blendMode == 1) {
        t.writer = Writer::kLookup;
        // Blue, green and red go through the same formula, so one table of 256 serves all three.
        t.single.resize(256);
        for (int s = 0; s < 256; ++s) {
            t.single[static_cast<std::size_t>(s)] = Blend(1, s, 0, o);
        }
        return t;
    }
    t.writer = Writer::kLookupPair;
    t.readsDestination = true;
    // The table takes 64 KB, with the source value choosing a block of 256: s = 2 and d = 10 are
    // found at 522.
    t.pair.resize(256 * 256);
    for (int s = 0; s < 256; ++s) {
        for (int d = 0; d < 256; ++d) {
            t.pair[static_cast<std::size_t>(s * 256 + d)] = Blend(blendMode, s, d, o);
        }
    }
    return t;
}

// Converts a scaled source row of count pixels into dst (24 bits unless
// copying), reading dst first where the mode needs the destination.
void ConvertRow(const BlendTable& t, const BYTE* row, int count, int bpp, BYTE* dst) {
    // For the writers that read the destination, dst is input and output at once: each byte is
    // looked up by its old value and then overwritten, so a row must pass through here only once.
    const auto n = static_cast<std::size_t>(count);
    switch (t.writer) {
        case Writer::kCopy:
            std::memcpy(dst, row, n * static_cast<std::size_t>(bpp));
            break;
        case Writer::kExpand:
            for (std::size_t j = 0; j < n; ++j) {
                const BYTE* p = &t.palette[3u * row[j]];
                dst[3 * j] = p[0];
                dst[3 * j + 1] = p[1];
                dst[3 * j + 2] = p[2];
            }
            break;
        case Writer::kLookup:
            // Counts bytes rather than pixels, as the channels are treated alike.
            for (std::size_t i = 0; i < 3 * n; ++i) {
                dst[i] = t.single[row[i]];
            }
            break;
        case Writer::kLookupPair:
            for (std::size_t i = 0; i < 3 * n; ++i) {
                dst[i] = t.pair[static_cast<std::size_t>(row[i]) * 256 + dst[i]];
            }
            break;
        case Writer::kEntryChannels:
            for (std::size_t j = 0; j < n; ++j) {
                const BYTE* table = &t.channels[static_cast<std::size_t>(row[j]) * 768];
                dst[3 * j] = table[dst[3 * j]];
                dst[3 * j + 1] = table[256 + dst[3 * j + 1]];
                dst[3 * j + 2] = table[512 + dst[3 * j + 2]];
            }
            break;
    }
}

// Scales a source row to the destination width by the column map.
void ScaleRow(const BYTE* row, const std::vector<int>& columns, int bpp, BYTE* out) {
    // Each column index must lie within the source row, and out must be a separate buffer, since
    // source pixels may be used repeatedly.
    if (bpp == 1) {
        for (std::size_t j = 0; j < columns.size(); ++j) {
            out[j] = row[columns[j]];
        }
        return;
    }
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const BYTE* p = row + 3 * static_cast<std::ptrdiff_t>(columns[j]);
        out[3 * j] = p[0];
        out[3 * j + 1] = p[1];
        out[3 * j + 2] = p[2];
    }
}

// A 32-bit bitmap (blue, green, red, unused in memory: the display's own
// format) takes the stretch in one pass: each destination row is read from
// the source row and written as whole pixels, and repeated rows are copied.
int StretchTo32(const CTiledImage& source, const EdgeMapper& mapper, std::span<BYTE> bits,
                std::int64_t rowBytes, bool topDown, int destX, int destY, int destWidth,
                int destHeight, int srcX, int srcY, int srcWidth, int srcHeight) {
    // Entries are prepared as whole display pixels: red 1, green 2, blue 3 becomes 0xFF010203,
    // which lies in little-endian memory as 3, 2, 1, 255.
    std::array<std::uint32_t, 256> palette{};
    const bool indexed = source.m_nBits != 24;
    if (indexed) {
        const int entries = source.m_nBits == 1 ? 2 : 256;
        for (int e = 0; e < entries; ++e) {
            const RGBQUAD& q = source.m_pPalette[e];
            palette[static_cast<std::size_t>(e)] = 0xFF000000u | (std::uint32_t{q.rgbRed} << 16) |
                                                   (std::uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
        }
    }
    const int bpp = indexed ? 1 : 3;
    const std::vector<int> rows =
        StepSourceIndices(BuildStepTable(srcHeight, destHeight), srcHeight, destHeight);
    const std::vector<int> columns =
        StepSourceIndices(BuildStepTable(srcWidth, destWidth), srcWidth, destWidth);
    std::vector<BYTE> sourceRow(static_cast<std::size_t>(srcWidth) * bpp);
    // Converting a whole row first pays when most of its pixels are shown.
    const bool wholeRow = !indexed && srcWidth <= 2 * destWidth;
    // Stays empty when the conversion is done per shown pixel: a width of 100 shrunk to 50 still
    // converts whole rows, shrunk to 40 it does not.
    std::vector<std::uint32_t> converted(wholeRow ? static_cast<std::size_t>(srcWidth) : 0);
    // Points into the bitmap itself, at the latest row written, so repeats need no buffer of their
    // own.
    const std::uint32_t* previous = nullptr;
    int loaded = -1;
    for (int k = 0; k < destHeight; ++k) {
        // With destY = 0 and destHeight = 4, destination row 0 goes to memory row 0 in a top-down
        // bitmap and to memory row 3 in a bottom-up one.
        const std::int64_t memoryRow =
            topDown ? std::int64_t{destY} + k : std::int64_t{destY} + destHeight - 1 - k;
        auto* out = reinterpret_cast<std::uint32_t*>(bits.data() + memoryRow * rowBytes) + destX;
        const int r = rows[static_cast<std::size_t>(k)];
        // Equal source rows always follow each other in the list, so comparing with the last one
        // loaded finds every repeat.
        if (r == loaded && previous != nullptr) {
            std::memcpy(out, previous, static_cast<std::size_t>(destWidth) * 4);
            previous = out;
            continue;
        }
        ReadWrapped(source, mapper, srcX, srcY + r, srcWidth, sourceRow.data());
        loaded = r;
        const BYTE* in = sourceRow.data();
        if (indexed) {
            for (int j = 0; j < destWidth; ++j) {
                out[j] = palette[in[columns[static_cast<std::size_t>(j)]]];
            }
        } else if (wholeRow) {
            // Each source pixel converted once, then whole pixels gathered.
            for (int i = 0; i < srcWidth; ++i) {
                const BYTE* p = in + 3 * static_cast<std::ptrdiff_t>(i);
                converted[static_cast<std::size_t>(i)] =
                    0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            }
            for (int j = 0; j < destWidth; ++j) {
                out[j] = converted[static_cast<std::size_t>(columns[static_cast<std::size_t>(j)])];
            }
        } else {
            for (int j = 0; j < destWidth; ++j) {
                const BYTE* p =
                    in + 3 * static_cast<std::ptrdiff_t>(columns[static_cast<std::size_t>(j)]);
                out[j] =
                    0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            }
        }
        previous = out;
    }
    return 0;
}

}  // namespace

// ---- Step tables
// ---------------------------------------------------------------------------------

StepTable BuildStepTable(int sourceLength, int destinationLength) {
    // The default is the identity, which also answers for lengths of zero or less;
    // StepSourceIndices limits its indices for that case.
    StepTable t;
    const int a = sourceLength;
    const int b = destinationLength;
    if (a <= 0 || b <= 0 || a == b) {
        return t;
    }
    // Whole ratios need no table: 3 to 9 gives factor 3 here, and 9 to 3 gives factor 3 in the
    // reducing case below.
    if (b > a && b % a == 0) {
        t.kind = StepTable::kUniformEnlarge;
        t.factor = b / a;
        return t;
    }
    if (b < a && a % b == 0) {
        t.kind = StepTable::kUniformReduce;
        t.factor = a / b;
        return t;
    }
    const bool enlarge = b > a;
    t.kind = enlarge ? StepTable::kEnlarge : StepTable::kReduce;
    // The table follows the shorter axis. Enlarging, an entry says how many destination elements a
    // source element fills; reducing, how far the source position moves for a destination element.
    const int n = enlarge ? a : b;
    const double r = enlarge ? static_cast<double>(b) / a : static_cast<double>(a) / b;
    t.entries.resize(static_cast<std::size_t>(n));
    // The fraction left by each entry is carried to the one before it, from the end to the start,
    // which spreads the uneven steps over the length. For 3 to 5, r is 1.667 and the sums 2.167,
    // 1.833 and 2.5 give entries 2, 1, 2. Starting at 0.5 rounds instead of truncating.
    double carry = 0.5;
    for (int i = n - 1; i >= 0; --i) {
        const double f = r + carry;
        const int whole = static_cast<int>(f);
        t.entries[static_cast<std::size_t>(i)] = whole;
        carry = f - whole;
    }
    return t;
}

// The table must have been built for the same two lengths, because its entries are indexed by
// them. A negative destination length gives an empty list.
std::vector<int> StepSourceIndices(const StepTable& table, int sourceLength,
                                   int destinationLength) {
    std::vector<int> index(static_cast<std::size_t>(std::max(destinationLength, 0)));
    const int last = std::max(sourceLength - 1, 0);
    switch (table.kind) {
        case StepTable::kIdentity:
            for (std::size_t k = 0; k < index.size(); ++k) {
                index[k] = std::min(static_cast<int>(k), last);
            }
            break;
        case StepTable::kUniformEnlarge:
            for (std::size_t k = 0; k < index.size(); ++k) {
                // With factor 3, destination elements 0 to 2 show source element 0 and 3 to 5 show
                // element 1.
                index[k] = static_cast<int>(k) / table.factor;
            }
            break;
        case StepTable::kUniformReduce:
            for (std::size_t k = 0; k < index.size(); ++k) {
                // Each group of factor elements is represented by its first: factor 3 shows 0, 3,
                // 6.
                index[k] = static_cast<int>(k) * table.factor;
            }
            break;
        case StepTable::kEnlarge: {
            std::size_t k = 0;
            // Entries 2, 1, 2 unfold to 0, 0, 1, 2, 2. Both loops also stop at the end of the
            // list, so a sum that is too large cannot write past it.
            for (int i = 0; i < sourceLength && k < index.size(); ++i) {
                for (int u = 0; u < table.entries[static_cast<std::size_t>(i)] && k < index.size();
                     ++u) {
                    index[k++] = i;
                }
            }
            // Rounding may leave the sum of the uses one short: the last element fills in.
            for (; k < index.size(); ++k) {
                index[k] = last;
            }
            break;
        }
        case StepTable::kReduce: {
            // Starts at source element 0, so entry 0 is never added: for 5 to 3 with entries 2, 1,
            // 2 the positions are 0, 1, 3.
            int at = 0;
            for (std::size_t k = 0; k < index.size(); ++k) {
                if (k > 0) {
                    at += table.entries[k];
                }
                index[k] = std::min(at, last);
            }
            break;
        }
    }
    return index;
}

// ---- The common body
// -------------------------------------------------------------------------------

int Stretch(const CTiledImage& source, const StretchTarget& target, int destX, int destY,
            int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
            int edgeMode, int blendMode) {
    try {
        const EdgeMapper mapper(source, edgeMode);
        // ClipRect works on copies. Only the size is compared: a source rectangle that would be
        // cut is refused, while the reading below uses the caller's coordinates and maps them
        // itself.
        int cx = srcX, cy = srcY, cw = srcWidth, ch = srcHeight;
        if (!source.m_bStorageCreated || mapper.ClipRect(cx, cy, cw, ch) == 0 || cw != srcWidth ||
            ch != srcHeight) {
            return -1;
        }

        int targetWidth = 0;
        int targetHeight = 0;
        int targetBits = 0;
        bool topDown = false;
        std::int64_t rowBytes = 0;
        // An image wins if a header is set as well.
        if (target.image != nullptr) {
            targetWidth = target.image->m_nWidth;
            targetHeight = target.image->m_nHeight;
            targetBits = target.image->m_nBits;
        } else if (target.header != nullptr) {
            targetWidth = target.header->biWidth;
            targetBits = target.header->biBitCount;
            // The display's 32-bit bitmap may run top-down (a negative height).
            topDown = targetBits == 32 && target.header->biHeight < 0;
            // At other depths a negative height stays negative and is refused by the size check
            // below.
            targetHeight = topDown ? -target.header->biHeight : target.header->biHeight;
            rowBytes = DibRowBytes(targetWidth, targetBits);
            // The bits must hold the whole bitmap the header describes.
            if (targetWidth <= 0 || targetHeight <= 0 ||
                static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(targetHeight) >
                    target.bits.size()) {
                return -1;
            }
        } else {
            return -1;
        }
        // Only a bitmap may have 32 bits; an image of that depth fails the next check.
        const bool display = targetBits == 32 && target.header != nullptr;
        if (targetBits != 1 && targetBits != 8 && targetBits != 24 && !display) {
            return -1;
        }
        // The destination is refused rather than clipped: destX = 90 with destWidth = 20 does not
        // fit a width of 100. The sums are formed in 64 bits so that large arguments cannot
        // overflow.
        if (destX < 0 || destY < 0 || destWidth <= 0 || destHeight <= 0 ||
            std::int64_t{destX} + destWidth > targetWidth ||
            std::int64_t{destY} + destHeight > targetHeight) {
            return -1;
        }
        // Has to come before the 24-bit rule below, which would turn away any source drawn to the
        // display format.
        if (display) {
            // The display copies; blending is the 24-bit bitmap's.
            if (blendMode != 0) {
                return -1;
            }
            return StretchTo32(source, mapper, target.bits, rowBytes, topDown, destX, destY,
                               destWidth, destHeight, srcX, srcY, srcWidth, srcHeight);
        }
        // Blending and palette conversion produce three bytes per pixel, so only a plain copy at
        // equal depth may go to a 1-bit or 8-bit target.
        if ((blendMode != 0 || source.m_nBits != targetBits) && targetBits != 24) {
            return -1;
        }

        const int bpp = source.m_nBits == 24 ? 3 : 1;
        const BlendTable blend =
            BuildBlendTable(source, targetBits, blendMode, target.image != nullptr);
        const std::vector<int> rows =
            StepSourceIndices(BuildStepTable(srcHeight, destHeight), srcHeight, destHeight);
        const StepTable horizontal = BuildStepTable(srcWidth, destWidth);
        // Equal widths skip the column step altogether, and rows are then taken straight from
        // sourceRow.
        const bool sameWidth = horizontal.kind == StepTable::kIdentity;
        const std::vector<int> columns =
            sameWidth ? std::vector<int>{} : StepSourceIndices(horizontal, srcWidth, destWidth);

        std::vector<BYTE> sourceRow(static_cast<std::size_t>(srcWidth) * bpp);
        std::vector<BYTE> scaled(sameWidth ? 0 : static_cast<std::size_t>(destWidth) * bpp);
        const int outBpp = targetBits == 24 ? 3 : 1;
        // Only image targets need this row buffer; a bitmap's rows are converted directly in its
        // memory.
        std::vector<BYTE> targetRow(
            target.image != nullptr ? static_cast<std::size_t>(destWidth) * outBpp : 0);

        // No source index is negative, so the first pass always loads a row.
        int loaded = -1;
        for (int k = 0; k < destHeight; ++k) {
            const int r = rows[static_cast<std::size_t>(k)];
            // When enlarging, a repeated source row is read and scaled once, yet still blended for
            // each destination row, since the pixels beneath differ.
            if (r != loaded) {
                ReadWrapped(source, mapper, srcX, srcY + r, srcWidth, sourceRow.data());
                if (!sameWidth) {
                    ScaleRow(sourceRow.data(), columns, bpp, scaled.data());
                }
                loaded = r;
            }
            const BYTE* row = sameWidth ? sourceRow.data() : scaled.data();

            if (target.image != nullptr) {
                CTiledImage& image = *target.image;
                const int y = destY + k;
                if (blend.writer == Writer::kCopy) {
                    image.PutSegmentWrapped(destX, y, destWidth, row);
                    continue;
                }
                // targetRow still holds the previous row's result, so it must be refilled before a
                // mode that mixes with the destination.
                if (blend.readsDestination) {
                    image.GetSegmentWrapped(destX, y, destWidth, targetRow.data());
                }
                ConvertRow(blend, row, destWidth, bpp, targetRow.data());
                image.PutSegmentWrapped(destX, y, destWidth, targetRow.data());
                continue;
            }

            // With destY = 10 and destHeight = 4, row k = 0 goes to memory row 13 and k = 3 to row
            // 10.
            BYTE* memoryRow =
                target.bits.data() + (std::int64_t{destY} + destHeight - 1 - k) * rowBytes;
            // Eight pixels share a byte, so destX = 13 starts in byte 1 at bit 5.
            if (targetBits == 1) {
                // Same depth only: the 0/1 values packed from the start bit.
                FlagsToBits(memoryRow + destX / 8, row, destX % 8, destWidth);
                continue;
            }
            ConvertRow(blend, row, destWidth, bpp,
                       memoryRow + static_cast<std::int64_t>(destX) * outBpp);
        }
        return 0;
    } catch (const std::exception&) {
        // A failed buffer allocation, for instance, ends here, so callers get the same -1 as for
        // unsuitable arguments.
        return -1;
    }
}

int StretchToDC(const CTiledImage& source, const BITMAPINFOHEADER& header, std::span<BYTE> bits,
                int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                int srcWidth, int srcHeight, int edgeMode, int blendMode) {
    // The target only refers to the caller's header and bits, which must stay alive until the call
    // returns.
    StretchTarget target;
    target.header = &header;
    target.bits = bits;
    return Stretch(source, target, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth,
                   srcHeight, edgeMode, blendMode);
}

int StretchToImage(const CTiledImage& source, CTiledImage& target, int destX, int destY,
                   int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                   int edgeMode, int blendMode) {
    // With header left null, Stretch takes its image path and addresses rows from the top, destY +
    // k.
    StretchTarget t;
    t.image = &target;
    return Stretch(source, t, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight,
                   edgeMode, blendMode);
}
