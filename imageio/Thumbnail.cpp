// The image's attributes as a save takes them and a load gives them back,
// the thumbnail block and the image attributes that picture files written by
// the system carry at their end, and the reading of that tail.
#include <algorithm>
#include <cstring>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace {

// Both thumbnail makers sample a grid of this many slots each way. A full row is 300 bytes,
// already a multiple of 4, so a 100 x 100 thumbnail needs no row padding.
constexpr int kThumbnailSide = 100;
// Just past the last fixed field: 12 bytes of head, 20 ranges of 8 bytes, then five 4-byte values
// make 192.
constexpr std::size_t kMarkerOffset = 192;

// Goes through memcpy because the offsets in a block need not be aligned for an int. The bytes are
// taken in the machine's own order, and p must have four readable bytes.
std::int32_t ReadInt(const BYTE* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteInt(BYTE* p, std::int32_t v) {
    std::memcpy(p, &v, 4);
}

}  // namespace

// Fills the codec's members from the image before a save. The palette and the two mask lists are
// borrowed, not copied, so the image has to stay alive and unchanged until they are written. The
// palette is dropped for a gray ramp and for 24 bits, where pixels hold no index.
void CImageFile::TakeImageAttributes(const CTiledImage& image) {
    m_nWidth = image.m_nWidth;
    m_nHeight = image.m_nHeight;
    m_nDpi = image.m_nDpi;
    m_nBits = image.m_nBits;
    m_pPaletteToWrite = (m_bGrayRamp || image.m_nBits == 24 || image.m_pPalette == nullptr)
                            ? nullptr
                            : image.m_pPalette;
    m_attributes.nInkColour = static_cast<std::int32_t>(image.m_crInk);
    m_attributes.separation = image.m_colorRanges;
    m_attributes.nRepeatNumerator = image.m_nShiftNum;
    m_attributes.nRepeatDenominator = image.m_nShiftDen;
    m_attributes.nRepeatMode = image.m_nEdgeMode;
    // ReadTail works out where the lists start from these counts, so they must agree with what
    // WriteMaskLists writes later.
    m_attributes.nMaskCount1 = static_cast<std::int32_t>(image.m_colorRecords1.size());
    m_attributes.nMaskCount2 = static_cast<std::int32_t>(image.m_colorRecords2.size());
    std::memset(m_attributes.reserved, 0, sizeof m_attributes.reserved);
    m_pMaskWrite1 = &image.m_colorRecords1;
    m_pMaskWrite2 = &image.m_colorRecords2;
    // A thumbnail supplied beforehand is kept. Otherwise one is made here, after the palette
    // choice above, which it needs.
    if (!m_bThumbnailGiven) {
        MakeThumbnail(image, m_pPaletteToWrite);
    }
}

// The way back after a load: hands the attributes that were read to the image. The image must
// already have its size and its bitmap info block. The mask lists are moved out, so a second call
// would hand over empty ones.
void CImageFile::GiveImageAttributes(CTiledImage& image) {
    // A resolution outside 10 to 10000 is taken as meaningless and becomes 300; 10 and 10000
    // themselves are kept.
    image.m_nDpi = (m_nDpi < 10 || m_nDpi > 10000) ? 300 : m_nDpi;
    image.m_nBits = static_cast<std::uint16_t>(m_nBits);
    image.m_crInk = static_cast<COLORREF>(m_attributes.nInkColour);
    image.m_colorRanges = m_attributes.separation;
    image.m_nShiftNum = m_attributes.nRepeatNumerator;
    image.m_nShiftDen = m_attributes.nRepeatDenominator;
    image.m_nEdgeMode = m_attributes.nRepeatMode;
    image.m_colorRecords1 = std::move(m_maskRead1);
    image.m_colorRecords2 = std::move(m_maskRead2);
    // A moved-from vector has no promised content, so both are emptied explicitly.
    m_maskRead1.clear();
    m_maskRead2.clear();
    BITMAPINFO256& info = *image.m_pBitmapInfo;
    // SetBitmapInfo gets no size as an argument. The image's size therefore stands in the codec's
    // members during the call, and the codec's own size is put back afterwards.
    const int saveWidth = m_nWidth;
    const int saveHeight = m_nHeight;
    m_nWidth = image.m_nWidth;
    m_nHeight = image.m_nHeight;
    SetBitmapInfo(info, m_pPalette.get());
    m_nWidth = saveWidth;
    m_nHeight = saveHeight;
    image.UpdateBitmapInfo();
}

// Builds blue-green-red pixels followed by a trailer in m_thumbnail. An image of at least 256
// pixels each way that has a preview is sampled from the preview and keeps its proportions; any
// other is sampled from its raw pixels into a full 100 x 100 square. An empty m_thumbnail means no
// thumbnail could be made.
void CImageFile::MakeThumbnail(const CTiledImage& image, const RGBQUAD* palette) {
    // Sized for the largest result, so the loops can write without growing it; the end of the
    // method cuts it to the real size.
    m_thumbnail.assign(kThumbnailSide * kThumbnailSide * 3 + sizeof(ThumbnailTrailer), 0);
    BYTE* out = m_thumbnail.data();
    int thumbWidth = kThumbnailSide;
    int thumbHeight = kThumbnailSide;
    const auto ink = static_cast<COLORREF>(image.m_crInk);
    // All bits set stands for no ink colour, and such images are drawn in black.
    auto putInk = [&](BYTE* p) {
        if (image.m_crInk == 0xFFFFFFFFu) {
            p[0] = p[1] = p[2] = 0;
        } else {
            p[0] = GetBValue(ink);
            p[1] = GetGValue(ink);
            p[2] = GetRValue(ink);
        }
    };

    const ImagePreview* preview = image.m_pPreview.get();
    if (preview != nullptr && image.m_nWidth >= 256 && image.m_nHeight >= 256) {
        // One scale for both axes, taken from the longer side, keeps the proportions. A 200 x 100
        // preview gives s = 200, so y = 2r; rows from r = 50 on fall outside and are skipped,
        // leaving 100 columns by 50 rows.
        const int s = std::max(preview->nWidth, preview->nHeight);
        int rows = 0;
        int columns = 0;
        // A running position rather than r x 300, because a row may hold fewer than 100 pixels and
        // the rows have to follow each other closely.
        std::size_t pos = 0;
        for (int r = 0; r < kThumbnailSide; ++r) {
            const int y = r * s / kThumbnailSide;
            if (y >= preview->nHeight) {
                continue;
            }
            const BYTE* src =
                preview->data.data() + static_cast<std::size_t>(y) * preview->nRowBytes;
            int taken = 0;
            for (int c = 0; c < kThumbnailSide; ++c) {
                const int x = c * s / kThumbnailSide;
                if (x >= preview->nWidth) {
                    continue;
                }
                BYTE* p = out + pos;
                // A preview that is not 24-bit holds one byte per pixel, even for a 1-bit image,
                // where any non-zero byte counts as ink.
                if (preview->nBits == 24) {
                    std::memcpy(p, src + 3 * x, 3);
                } else if (image.m_nBits == 1) {
                    if (src[x] != 0) {
                        putInk(p);
                    } else {
                        p[0] = p[1] = p[2] = 255;
                    }
                } else if (palette != nullptr) {
                    const RGBQUAD& q = palette[src[x]];
                    p[0] = q.rgbBlue;
                    p[1] = q.rgbGreen;
                    p[2] = q.rgbRed;
                } else {
                    p[0] = p[1] = p[2] = src[x];
                }
                pos += 3;
                ++taken;
            }
            // Rows end on a multiple of 4 bytes: 50 columns take 150 bytes and get 2 more. Testing
            // the running position is enough, since each row also starts on such a multiple.
            while (pos % 4 != 0) {
                out[pos++] = 0;
            }
            // The count depends on c and s alone, so it is the same for each row kept.
            columns = taken;
            ++rows;
        }
        // ReadTail ignores thumbnails under 10 pixels either way, so none is made. A 300 x 20
        // preview keeps just rows 0 to 6 and ends here. The raw pixels are not tried instead.
        if (columns < 10 || rows < 10) {
            m_thumbnail.clear();
            return;
        }
        thumbWidth = columns;
        thumbHeight = rows;
    } else {
        // Above 2000 pixels the step is fixed at 15, so the samples come from the top left part:
        // the last slot, 99, reaches pixel 1485.
        int s = std::max(image.m_nWidth, image.m_nHeight);
        if (s > 2000) {
            s = 1500;
        }
        // Has to come before the loops, which take remainders by width and height and read the
        // tile storage.
        if (image.m_nWidth < 1 || image.m_nHeight < 1 || !image.m_bStorageCreated) {
            m_thumbnail.clear();
            return;
        }
        for (int r = 0; r < kThumbnailSide; ++r) {
            // A side under 100 is taken pixel by pixel and repeats: with height 40, slot 40 shows
            // row 0 again. The remainder also wraps the shorter side of a larger image: at 400 x
            // 150, slot 38 gives 152 and so row 2.
            const int y =
                (image.m_nHeight < kThumbnailSide ? r : r * s / kThumbnailSide) % image.m_nHeight;
            for (int c = 0; c < kThumbnailSide; ++c) {
                const int x =
                    (image.m_nWidth < kThumbnailSide ? c : c * s / kThumbnailSide) % image.m_nWidth;
                int value = 0;
                image.GetPixelRaw(value, x, y);
                BYTE* p = out + (static_cast<std::size_t>(r) * kThumbnailSide + c) * 3;
                if (image.m_nBits == 1) {
                    if (value != 0) {
                        putInk(p);
                    } else {
                        p[0] = p[1] = p[2] = 255;
                    }
                } else if (image.m_nBits == 24) {
                    // The raw 24-bit value carries blue in its low byte, which gives the same byte
                    // order as the palette branch.
                    p[0] = static_cast<BYTE>(value);
                    p[1] = static_cast<BYTE>(value >> 8);
                    p[2] = static_cast<BYTE>(value >> 16);
                } else if (palette != nullptr) {
                    const RGBQUAD& q = palette[value & 0xFF];
                    p[0] = q.rgbBlue;
                    p[1] = q.rgbGreen;
                    p[2] = q.rgbRed;
                } else {
                    p[0] = p[1] = p[2] = static_cast<BYTE>(value);
                }
            }
        }
    }

    // Has to equal the bytes the loops wrote, row padding included, because the trailer goes
    // directly behind them and ReadTail finds the pixels by counting back from it.
    const auto pixels = static_cast<std::size_t>(ThumbnailPixelBytes(thumbWidth, thumbHeight));
    ThumbnailTrailer trailer;
    trailer.nWidth = thumbWidth;
    trailer.nHeight = thumbHeight;
    std::memcpy(out + pixels, &trailer, sizeof trailer);
    m_thumbnail.resize(pixels + sizeof trailer);
}

// Accepts two layouts. An unmarked block is a plain memory image of ImageAttributeBlock; a marked
// one has 20 ranges up front and the others behind the marker, and is taken apart field by field.
// The short size alone counts as marked, while the full size needs the marker bytes. ReadTail lets
// no other sizes through.
void CImageFile::TakeAttributeBlock(std::span<const BYTE> block) {
    const BYTE* b = block.data();
    const bool marked = block.size() == kShortMarkedAttributeSize ||
                        (block.size() == kAttributeBlockSize && b[kMarkerOffset] == 'n' &&
                         b[kMarkerOffset + 1] == 'e' && b[kMarkerOffset + 2] == 0);
    if (!marked) {
        // The smaller of the two sizes bounds the copy, so it neither reads past the block nor
        // writes past the structure.
        std::memcpy(&m_attributes, b, std::min(block.size(), sizeof m_attributes));
        return;
    }
    ImageAttributeBlock& a = m_attributes;
    a.nInkColour = ReadInt(b);
    a.separation.m_nRangeKind = ReadInt(b + 4);
    std::int32_t count = ReadInt(b + 8);
    // The count field stops at 20 and this signed byte holds the rest: 27 ranges are stored as 20
    // and 7. With 5 ranges the byte is -15 and is ignored, as the count field is already right.
    const auto beyond = static_cast<signed char>(b[195]);
    if (beyond > 0) {
        count += beyond;
    }
    a.separation.m_nRangeCount = count;
    for (int i = 0; i < 20; ++i) {
        a.separation.m_aRanges[i][0] = ReadInt(b + 12 + 8 * i);
        a.separation.m_aRanges[i][1] = ReadInt(b + 16 + 8 * i);
    }
    a.nRepeatNumerator = ReadInt(b + 172);
    a.nRepeatDenominator = ReadInt(b + 176);
    a.nRepeatMode = ReadInt(b + 180);
    a.nMaskCount1 = ReadInt(b + 184);
    a.nMaskCount2 = ReadInt(b + 188);
    if (block.size() > kShortMarkedAttributeSize) {
        // A short block has no further ranges, so entries from 20 on keep what they held; ReadTail
        // resets them beforehand. The limit of 30 keeps the index at 49 or below.
        const std::size_t more = (block.size() - kShortMarkedAttributeSize) / 8;
        for (std::size_t i = 0; i < more && i < 30; ++i) {
            a.separation.m_aRanges[20 + i][0] = ReadInt(b + 208 + 8 * i);
            a.separation.m_aRanges[20 + i][1] = ReadInt(b + 212 + 8 * i);
        }
    }
}

// Writes the marked layout that TakeAttributeBlock reads, at the same offsets. All 50 range slots
// go out whatever the count, and bytes 196 to 207 stay zero.
void CImageFile::WriteMarkedAttributes() {
    BYTE b[kAttributeBlockSize] = {};
    const ImageAttributeBlock& a = m_attributes;
    const std::int32_t count = a.separation.m_nRangeCount;
    WriteInt(b, a.nInkColour);
    WriteInt(b + 4, a.separation.m_nRangeKind);
    WriteInt(b + 8, std::min<std::int32_t>(count, 20));
    for (int i = 0; i < 20; ++i) {
        WriteInt(b + 12 + 8 * i, a.separation.m_aRanges[i][0]);
        WriteInt(b + 16 + 8 * i, a.separation.m_aRanges[i][1]);
    }
    WriteInt(b + 172, a.nRepeatNumerator);
    WriteInt(b + 176, a.nRepeatDenominator);
    WriteInt(b + 180, a.nRepeatMode);
    WriteInt(b + 184, a.nMaskCount1);
    WriteInt(b + 188, a.nMaskCount2);
    b[192] = 'n';
    b[193] = 'e';
    b[194] = 0;
    // The difference from 20, held to what a signed byte can carry: 27 ranges give 7, and 5 give
    // -15, stored as 241.
    b[195] = static_cast<BYTE>(static_cast<signed char>(std::clamp(count - 20, -128, 127)));
    for (int i = 0; i < 30; ++i) {
        WriteInt(b + 208 + 8 * i, a.separation.m_aRanges[20 + i][0]);
        WriteInt(b + 212 + 8 * i, a.separation.m_aRanges[20 + i][1]);
    }
    WriteOut(b, sizeof b);
}

// Writes the records raw, first list before second, with no count of their own. ReadTail expects
// them directly in front of the attribute block, so this has to run before that block is written.
void CImageFile::WriteMaskLists() {
    if (m_pMaskWrite1 != nullptr && !m_pMaskWrite1->empty()) {
        WriteOut(m_pMaskWrite1->data(), m_pMaskWrite1->size() * sizeof(ColorRecord));
    }
    if (m_pMaskWrite2 != nullptr && !m_pMaskWrite2->empty()) {
        WriteOut(m_pMaskWrite2->data(), m_pMaskWrite2->size() * sizeof(ColorRecord));
    }
}

// Reads one list at a given place; a count of zero or less gives an empty list. Anything that does
// not lie wholly inside the file throws.
void CImageFile::ReadMaskList(std::uint64_t position, int count, std::vector<ColorRecord>& list) {
    list.clear();
    if (count <= 0) {
        return;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(ColorRecord);
    // Checked before the resize, so a damaged count cannot ask for a huge allocation. Subtracting
    // after the first test avoids the wrap that position + bytes could have.
    if (position > ReadLength() || bytes > ReadLength() - position) {
        throw ErrorId(kErrFileBadData);
    }
    list.resize(static_cast<std::size_t>(count));
    if (ReadAt(list.data(), static_cast<std::size_t>(bytes), position) != bytes) {
        throw ErrorId(kErrFileBadData);
    }
}

// Works backwards from end, the position just past the trailer: trailer, thumbnail pixels,
// attribute block, second mask list, first mask list. Without a recognisable trailer it returns
// quietly and changes nothing; once the trailer is accepted, sizes that do not fit throw.
void CImageFile::ReadTail(std::uint64_t end, bool wantThumbnail, bool wantMasks) {
    if (end < sizeof(ThumbnailTrailer) || end > ReadLength()) {
        return;
    }
    ThumbnailTrailer trailer;
    if (ReadAt(&trailer, sizeof trailer, end - sizeof trailer) != sizeof trailer) {
        return;
    }
    // Up to 120 pixels a side are accepted, more than the 100 made here. The range also keeps the
    // pixel byte count small.
    if (trailer.nMagic != kThumbnailMagic || trailer.nWidth < 10 || trailer.nWidth > 120 ||
        trailer.nHeight < 10 || trailer.nHeight > 120) {
        return;
    }
    // A trailer whose sizes do not fit the file is forged or damaged.
    const auto pixels =
        static_cast<std::uint64_t>(ThumbnailPixelBytes(trailer.nWidth, trailer.nHeight));
    const std::int32_t attributeSize = trailer.nAttributeSize;
    if ((attributeSize != kAttributeBlockSize && attributeSize != kShortMarkedAttributeSize) ||
        end - sizeof trailer < pixels + static_cast<std::uint64_t>(attributeSize)) {
        throw ErrorId(kErrFileBadData);
    }
    // The test above guarantees that neither subtraction drops below zero.
    const std::uint64_t pixelStart = end - sizeof trailer - pixels;
    const std::uint64_t attributeStart = pixelStart - static_cast<std::uint64_t>(attributeSize);

    // Cleared only now, so a file without a tail keeps its attributes, and fields that a short
    // block lacks do not keep old values.
    ResetAttributes();
    std::vector<BYTE> block(static_cast<std::size_t>(attributeSize));
    if (ReadAt(block.data(), block.size(), attributeStart) != block.size()) {
        throw ErrorId(kErrFileBadData);
    }
    TakeAttributeBlock(block);

    if (wantMasks) {
        // Negative counts become zero, and the sum is made in 64 bits so that two large counts
        // cannot overflow. The corrected counts are stored back to match the lists.
        const std::int64_t c1 = std::max(m_attributes.nMaskCount1, 0);
        const std::int64_t c2 = std::max(m_attributes.nMaskCount2, 0);
        m_attributes.nMaskCount1 = static_cast<std::int32_t>(c1);
        m_attributes.nMaskCount2 = static_cast<std::int32_t>(c2);
        const auto listBytes = static_cast<std::uint64_t>(c1 + c2) * sizeof(ColorRecord);
        if (listBytes > attributeStart) {
            throw ErrorId(kErrFileBadData);
        }
        const std::uint64_t listStart = attributeStart - listBytes;
        ReadMaskList(listStart, static_cast<int>(c1), m_maskRead1);
        ReadMaskList(listStart + static_cast<std::uint64_t>(c1) * sizeof(ColorRecord),
                     static_cast<int>(c2), m_maskRead2);
    }

    if (wantThumbnail) {
        // Not the layout MakeThumbnail leaves: here width and height come first, in 8 bytes, and
        // the pixels follow without a trailer.
        std::vector<BYTE> thumbnail(static_cast<std::size_t>(pixels) + 8);
        WriteInt(thumbnail.data(), trailer.nWidth);
        WriteInt(thumbnail.data() + 4, trailer.nHeight);
        if (ReadAt(thumbnail.data() + 8, static_cast<std::size_t>(pixels), pixelStart) == pixels) {
            m_thumbnail = std::move(thumbnail);
        } else {
            // A short read here costs just the thumbnail, whereas one in the attributes or masks
            // fails the load.
            m_thumbnail.clear();
        }
    }
}

// The counterpart of MakeThumbnail for a plain pixel buffer, giving a full 100 x 100 square with
// the same wrapping. Depths other than 24 and 8 are read as 1 bit per pixel. The ink comes from
// m_attributes, which must be filled before the call.
void CImageFile::MakeThumbnailFromBuffer(const BYTE* pixels, const RGBQUAD* palette, int width,
                                         int height, int bits) {
    m_thumbnail.clear();
    if (pixels == nullptr || width < 1 || height < 1) {
        return;
    }
    m_thumbnail.assign(kThumbnailSide * kThumbnailSide * 3 + sizeof(ThumbnailTrailer), 0);
    int s = std::max(width, height);
    if (s > 2000) {
        s = 1500;
    }
    // Rows are packed to whole bytes with no further alignment: 13 pixels of 1 bit take 2 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(bits) * width + 7) / 8;
    const auto ink = static_cast<COLORREF>(m_attributes.nInkColour);
    BYTE* out = m_thumbnail.data();
    for (int r = 0; r < kThumbnailSide; ++r) {
        const int y = (height < kThumbnailSide ? r : r * s / kThumbnailSide) % height;
        const BYTE* row = pixels + rowBytes * static_cast<std::size_t>(y);
        for (int c = 0; c < kThumbnailSide; ++c) {
            const int x = (width < kThumbnailSide ? c : c * s / kThumbnailSide) % width;
            BYTE* p = out + (static_cast<std::size_t>(r) * kThumbnailSide + c) * 3;
            if (bits == 24) {
                std::memcpy(p, row + 3 * static_cast<std::size_t>(x), 3);
            } else if (bits == 8) {
                const BYTE v = row[x];
                if (palette != nullptr) {
                    p[0] = palette[v].rgbBlue;
                    p[1] = palette[v].rgbGreen;
                    p[2] = palette[v].rgbRed;
                } else {
                    p[0] = p[1] = p[2] = v;
                }
            } else if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0) {
                // A clear bit is white paper. The leftmost pixel is the high bit, so x = 10 is bit
                // 5 of byte 1.
                p[0] = p[1] = p[2] = 255;
            } else if (m_attributes.nInkColour == -1) {
                // -1 is the same all-bits-set value that MakeThumbnail treats as no ink colour.
                p[0] = p[1] = p[2] = 0;
            } else {
                p[0] = GetBValue(ink);
                p[1] = GetGValue(ink);
                p[2] = GetRValue(ink);
            }
        }
    }
    ThumbnailTrailer trailer;
    trailer.nWidth = kThumbnailSide;
    trailer.nHeight = kThumbnailSide;
    std::memcpy(out + kThumbnailSide * kThumbnailSide * 3, &trailer, sizeof trailer);
}
