// The codec's own baseline TIFF writer, directory reader and strip row
// reader; loads through the libtiff import.
#include "imageio/formats/TiffFormat.h"

#include <algorithm>
#include <cstring>

#include "imageio/formats/TiffReader.h"
#include "platform/ByteOrder.h"
#include "platform/Errors.h"

namespace orv {

namespace {

// Private tag number: End writes the thumbnail field under it and ReadInfo looks for the same
// number. It lies above the baseline tags, so the entry comes after them in the ascending order
// that TIFF asks for.
constexpr int kTagThumbnail = 40001;

// Copies 3-byte pixels, exchanging their first and third bytes.
void SwapRedBlue(const BYTE* in, BYTE* out, std::int64_t pixels) {
    // The two buffers must not overlap: out[3 * x] is stored before in[3 * x] is read, so a swap
    // in place would lose the first byte of the pixel.
    for (std::int64_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}
// Room for the two-byte entry count and 127 entries of 12 bytes (2 + 1524 = 1526). A directory of
// 128 entries would need 1538 bytes, so ReadInfo refuses it as bad data.
constexpr std::size_t kDirectoryReadBytes = 1537;

}  // namespace

// ---- Writing ------------------------------------------------------------------------------

void TiffImageWriter::Begin(const std::filesystem::path& path) {
    // Fixes the whole layout before a pixel is written: header size, strip sizes and strip count.
    // WriteRow or WritePlane then append strip data, and End fills in the header, so the fields
    // that decide the layout must stay unchanged in between.
    CImageFile& c = m_codec;
    if (c.m_nBits != 1 && c.m_nBits != 8 && c.m_nBits != 24) {
        throw ErrorId(kErrFileBadData);
    }
    if (c.m_nWidth < 1 || c.m_nHeight < 1) {
        throw ErrorId(kErrFileBadData);
    }
    const bool palette = c.m_nBits == 8 && c.m_pPaletteToWrite != nullptr;
    // Must equal the number of entries End puts down: 15 fixed ones, the colour map, the thumbnail
    // and the extra tags. The header size and the offsets in End are computed from it, so a new
    // entry there has to be counted here too.
    c.m_nTagCount = (palette ? 16 : 15) + (c.m_thumbnail.empty() ? 0 : 1) + ExtraTagCount();
    // Three planes: each is a picture of one byte per pixel, in strips of its own.
    const bool planes = Planar();
    // Packed rows are rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes. A
    // plane row holds one byte per pixel.
    const std::int64_t rowBytes =
        planes ? c.m_nWidth : (static_cast<std::int64_t>(c.m_nBits) * c.m_nWidth + 7) / 8;
    c.m_nStoredRowBytes = rowBytes;
    c.m_nDecodedRowBytes = rowBytes;
    // Strips aim at about 30 KB: a 24-bit row of 1000 pixels takes 3000 bytes, which gives 10
    // rows. A row longer than 30720 bytes divides to 0 and is raised to one row per strip.
    c.m_nRowsPerStrip = std::max<std::int64_t>(1, 30720 / rowBytes);
    // Rounds up, so a short last strip counts: 25 rows at 10 per strip give 24 / 10 + 1 = 3
    // strips, and 9 for three planes, because a strip does not run on from one plane into the
    // next.
    c.m_nStripCount = ((c.m_nHeight - 1) / c.m_nRowsPerStrip + 1) * (planes ? 3 : 1);
    c.m_stripOffsets.assign(static_cast<std::size_t>(c.m_nStripCount), 0);
    c.m_stripByteCounts.assign(static_cast<std::size_t>(c.m_nStripCount), 0);
    c.m_nBufferSize = std::max<std::size_t>(
        0x80000, static_cast<std::size_t>(c.m_nCompression == 32773 ? rowBytes * 6 / 5 : rowBytes));
    // The 30 fixed bytes are the file header (8), the entry count (2), the offset of the next
    // directory (4) and two resolution fractions (16).
    std::uint64_t h = 12 * static_cast<std::uint64_t>(c.m_nTagCount) + 30;
    if (c.m_nBits == 24) {
        h += 6;
    }
    if (palette) {
        h += 1536;
    }
    // Four bytes of offset and four of length per strip. With a single strip both values fit
    // inside their directory entries and no table is needed. A 24-bit file with 15 tags and 3
    // strips thus reserves 180 + 30 + 6 + 24 = 240 bytes.
    if (c.m_nStripCount > 1) {
        h += 8 * static_cast<std::uint64_t>(c.m_nStripCount);
    }
    c.m_nTiffHeaderBytes = h;
    c.m_nStripIndex = 0;
    c.m_nRowsInStrip = 0;
    c.m_nBytesInStrip = 0;
    c.m_nTiffDataEnd = h;
    // CloseStrip derives later offsets from the one before, so the first has to be set here: the
    // data begins right behind the reserved header.
    if (c.m_nStripCount > 0) {
        c.m_stripOffsets[0] = static_cast<std::uint32_t>(h);
    }
    c.BeginWrite(path);
    // The header and directory go here at the end, when the strips are known.
    const std::vector<BYTE> reserve(static_cast<std::size_t>(h), 0);
    c.WriteOut(reserve.data(), reserve.size());
    // PackBits can lengthen a row that does not compress by about one control byte per 128 bytes.
    // The extra 1/64 and 16 bytes cover this, and PackBitsRow writes without checking the bounds.
    c.m_lineBuffer.assign(static_cast<std::size_t>(rowBytes + rowBytes / 64 + 16), 0);
    c.m_nTransferMode = 1;
    // Counts plane rows when planar: a picture of 100 rows takes 300 calls of WritePlane.
    c.m_nRowsLeft = c.m_nHeight * (planes ? 3 : 1);
    c.m_nTiffPlaneRow = 0;
}

bool TiffImageWriter::Planar() const {
    // Plane mode 3 counts only together with 24 bits; 1-bit and 8-bit pictures go through WriteRow
    // whatever the mode says.
    return m_codec.m_nPlaneMode == 3 && m_codec.m_nBits == 24;
}

// Takes one colour component out of an interleaved row: planeStart points at that component in the
// first pixel and the following ones are read 3 bytes apart. The rows of one plane must come in
// order and complete before those of the next, since the position is known just from the running
// count.
void TiffImageWriter::WritePlane(const BYTE* planeStart) {
    CImageFile& c = m_codec;
    if (!Planar() || c.m_nRowsLeft <= 0) {
        throw ErrorId(kErrFileBadData);
    }
    if (c.m_nCompression == 5) {
        throw ErrorId(kErrNotSupportCompress);
    }
    --c.m_nRowsLeft;
    const std::int64_t width = c.m_nWidth;
    c.m_sampleBuffer.resize(static_cast<std::size_t>(width));
    for (std::int64_t x = 0; x < width; ++x) {
        c.m_sampleBuffer[static_cast<std::size_t>(x)] = planeStart[3 * x];
    }
    if (c.m_nCompression == 32773) {
        PackBitsRow(c.m_sampleBuffer.data(), width);
    } else {
        c.WriteOut(c.m_sampleBuffer.data(), static_cast<std::size_t>(width));
        c.m_nBytesInStrip += width;
    }
    // Strip offsets are 32-bit, so the end of the data, including the open strip, must stay within
    // that range.
    if (c.m_nTiffDataEnd + static_cast<std::uint64_t>(c.m_nBytesInStrip) > 0xFFFFFFFFull) {
        throw ErrorId(kErrFileBadData);
    }
    // A plane's last strip closes with its last row; the next plane starts a strip.
    const bool planeEnds = ++c.m_nTiffPlaneRow % c.m_nHeight == 0;
    // With 25 rows and 10 rows per strip a plane closes strips after rows 10, 20 and 25. Without
    // the second condition the last strip would take in rows of the next plane.
    if (++c.m_nRowsInStrip >= c.m_nRowsPerStrip || planeEnds) {
        CloseStrip();
    }
}

// Codes a row on its own, as TIFF requires, so no run crosses into the next row. A control byte of
// 0 to 127 announces that many plus one literal bytes; 1 - r, as a signed byte, announces one byte
// repeated r times. For example A B C C C becomes 01 A B FE C.
void TiffImageWriter::PackBitsRow(const BYTE* row, std::int64_t count) {
    CImageFile& c = m_codec;
    BYTE* out = c.m_lineBuffer.data();
    std::size_t n = 0;
    std::size_t control = 0;
    int literal = 0;  // bytes in the open literal run; 0 = none open
    auto closeLiteral = [&] {
        if (literal > 0) {
            // The control byte stands in front of its data but its value is known just when the
            // run ends, so addLiteral reserves the place and this fills it: 5 literal bytes give
            // 4.
            out[control] = static_cast<BYTE>(literal - 1);
            literal = 0;
        }
    };
    auto addLiteral = [&](BYTE v) {
        if (literal == 0) {
            control = n++;
        }
        out[n++] = v;
        ++literal;
    };
    // A pair inside an open literal run costs two bytes either way, and joining it avoids starting
    // a new literal run afterwards. The limit of 126 keeps the joined run within 128; with no
    // literal open, or 127 bytes in it, the pair is written as a repeat.
    auto endRun = [&](BYTE v, int r) {
        if (r == 1) {
            addLiteral(v);
            r = 0;
        } else if (r == 2 && literal >= 1 && literal <= 126) {
            addLiteral(v);
            addLiteral(v);
            r = 0;
        }
        if (literal == 128) {
            closeLiteral();
        }
        if (r > 1) {
            closeLiteral();
            // The literal run has to be closed first, because its bytes precede this repeat. A run
            // of 3 gives -2, stored as FE.
            out[n++] = static_cast<BYTE>(1 - r);
            out[n++] = v;
        }
    };
    for (std::int64_t i = 0; i < count;) {
        const BYTE v = row[i];
        if (i + 1 == count || row[i + 1] != v) {
            // A stretch of bytes that each differ from the next joins the
            // literal run in one go (closing it at 128 bytes, as byte by byte).
            std::int64_t j = i + 1;
            // Stops at the first byte that equals its successor, since a repeat may begin there.
            // The last byte of the row has no successor and counts as different.
            while (j < count && (j + 1 == count || row[j] != row[j + 1])) {
                ++j;
            }
            while (i < j) {
                if (literal == 0) {
                    control = n++;
                }
                // Takes no more than the open run still has room for, so a long stretch is split:
                // 300 differing bytes become literals of 128, 128 and 44.
                const auto m =
                    static_cast<std::size_t>(std::min<std::int64_t>(j - i, 128 - literal));
                std::memcpy(out + n, row + i, m);
                n += m;
                literal += static_cast<int>(m);
                i += static_cast<std::int64_t>(m);
                if (literal == 128) {
                    closeLiteral();
                }
            }
            continue;
        }
        // Two equal bytes are already known here. The count stops at 128, the longest repeat one
        // control byte can express, and the outer loop goes on with the rest: 130 equal bytes give
        // repeats of 128 and 2.
        int r = 2;
        while (r < 128 && i + r < count && row[i + r] == v) {
            ++r;
        }
        if (r == 128) {
            closeLiteral();
            out[n++] = static_cast<BYTE>(1 - 128);
            out[n++] = v;
        } else {
            endRun(v, r);
        }
        i += r;
    }
    closeLiteral();
    c.WriteOut(out, n);
    c.m_nBytesInStrip += static_cast<std::int64_t>(n);
}

// Records the length of the finished strip and works out where it began. Strips lie back to back,
// so an offset is the previous offset plus the previous length: 240 and 30000 put the next strip
// at 30240. Nothing else may be written between strips.
void TiffImageWriter::CloseStrip() {
    CImageFile& c = m_codec;
    const auto s = static_cast<std::size_t>(c.m_nStripIndex);
    c.m_stripByteCounts[s] = static_cast<std::uint32_t>(c.m_nBytesInStrip);
    if (s > 0) {
        c.m_stripOffsets[s] = c.m_stripOffsets[s - 1] + c.m_stripByteCounts[s - 1];
    }
    c.m_nTiffDataEnd += static_cast<std::uint64_t>(c.m_nBytesInStrip);
    ++c.m_nStripIndex;
    c.m_nRowsInStrip = 0;
    c.m_nBytesInStrip = 0;
}

// Takes the rows top to bottom, as blue, green, red when they have 24 bits, and adds them to the
// current strip. The bytes actually produced are counted in m_nBytesInStrip, since a PackBits row
// has no fixed length.
void TiffImageWriter::WriteRow(const BYTE* row) {
    CImageFile& c = m_codec;
    if (Planar()) {
        throw ErrorId(kErrFileBadData);  // three planes are written plane by plane
    }
    --c.m_nRowsLeft;
    const std::int64_t rowBytes = c.m_nStoredRowBytes;
    if (c.m_nCompression == 5) {
        throw ErrorId(kErrNotSupportCompress);
    }
    // 24-bit rows go out as red, green, blue: swapped on the way into the
    // buffer (plain) or the line (PackBits), the caller's row left alone.
    const BYTE* data = row;
    if (c.m_nBits == 24 && c.m_nCompression == 32773) {
        c.m_sampleBuffer.resize(static_cast<std::size_t>(rowBytes));
        SwapRedBlue(row, c.m_sampleBuffer.data(), c.m_nWidth);
        data = c.m_sampleBuffer.data();
    }
    if (c.m_nCompression == 32773) {
        PackBitsRow(data, rowBytes);
    } else if (c.m_nBits == 24 && static_cast<std::size_t>(rowBytes) <= c.m_writeBuffer.size()) {
        // The swap writes straight into the write buffer and saves a second copy, so the row must
        // fit in one piece: what is already there is flushed first when too little room is left.
        if (c.m_nWriteFill + static_cast<std::size_t>(rowBytes) > c.m_writeBuffer.size()) {
            c.FlushWriteBuffer();
        }
        SwapRedBlue(row, c.m_writeBuffer.data() + c.m_nWriteFill, c.m_nWidth);
        c.m_nWriteFill += static_cast<std::size_t>(rowBytes);
        c.m_nBytesInStrip += rowBytes;
    } else {
        // A row larger than the whole write buffer cannot be swapped there and goes through the
        // sample buffer instead.
        if (c.m_nBits == 24) {
            c.m_sampleBuffer.resize(static_cast<std::size_t>(rowBytes));
            SwapRedBlue(row, c.m_sampleBuffer.data(), c.m_nWidth);
            data = c.m_sampleBuffer.data();
        }
        c.WriteOut(data, static_cast<std::size_t>(rowBytes));
        c.m_nBytesInStrip += rowBytes;
    }
    if (c.m_nTiffDataEnd + static_cast<std::uint64_t>(c.m_nBytesInStrip) > 0xFFFFFFFFull) {
        throw ErrorId(kErrFileBadData);  // beyond what 32-bit strip offsets can name
    }
    // The last strip is closed by the last row, even when it holds fewer rows than the others; End
    // relies on its length and on the data end being recorded.
    if (++c.m_nRowsInStrip >= c.m_nRowsPerStrip || c.m_nRowsLeft <= 0) {
        CloseStrip();
    }
}

// Written as it lies in memory. ReadInfo expects the block directly behind the thumbnail field, so
// it has to follow the thumbnail without a gap.
void TiffImageWriter::WriteAttributeBlock() {
    m_codec.WriteOut(&m_codec.m_attributes, sizeof m_codec.m_attributes);
}

// Must follow the last row: the data end and the strip tables are complete just then. Appends the
// thumbnail and the extra data behind the strips, builds the header in memory and puts it over the
// zeros that Begin reserved.
void TiffImageWriter::End() {
    CImageFile& c = m_codec;
    c.m_nTransferMode = 0;
    const std::uint64_t thumbnailAt = c.m_nTiffDataEnd;
    if (!c.m_thumbnail.empty()) {
        // The order matters: the directory names just the thumbnail, and ReadInfo finds the
        // attributes and mask lists by adding up the sizes before them.
        c.WriteOut(c.m_thumbnail.data(), c.m_thumbnail.size());
        WriteAttributeBlock();
        c.WriteMaskLists();
    }
    // Buffered bytes are not yet part of the file length, which is passed on as the place where
    // the extra data starts.
    c.FlushWriteBuffer();
    const std::vector<TagEntry> extra = WriteExtraData(c.WriteFile().GetLength());
    c.FlushWriteBuffer();

    const bool palette = c.m_nBits == 8 && c.m_pPaletteToWrite != nullptr;
    const std::uint32_t n = static_cast<std::uint32_t>(c.m_nTagCount);
    std::vector<BYTE> head(static_cast<std::size_t>(c.m_nTiffHeaderBytes), 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) { StoreU16(head, at, v, Endian::Little); };
    auto put32 = [&](std::size_t at, std::uint32_t v) { StoreU32(head, at, v, Endian::Little); };
    head[0] = 'I';
    head[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    put16(8, n);
    std::size_t e = 10;
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                     std::uint32_t value) {
        put16(e, tag);
        put16(e + 2, type);
        put32(e + 4, count);
        // A single 16-bit value occupies the first two bytes of the value field; the other two
        // stay zero from the cleared buffer.
        if (type == 3 && count == 1) {
            put16(e + 8, value);
        } else {
            put32(e + 8, value);
        }
        e += 12;
    };
    // First byte behind the directory and the two fractions. The bit depths or the colour map
    // start here, and the strip tables follow them, in the same order in which Begin added up the
    // header size.
    const std::uint32_t items = 12 * n + 30;
    std::uint32_t tables = items + (c.m_nBits == 24 ? 6 : 0) + (palette ? 1536 : 0);
    const bool oneStrip = c.m_nStripCount == 1;
    // TIFF codes: 0 means that zero is white, 1 that zero is black, 2 is RGB and 3 a colour map.
    // 1-bit pictures are written with zero as white, which ReadInfo treats as not inverted.
    const std::uint32_t photometric = c.m_nBits == 1 ? 0 : c.m_nBits == 24 ? 2 : palette ? 3 : 1;
    entry(254, 4, 1, 0);
    entry(256, 4, 1, static_cast<std::uint32_t>(c.m_nWidth));
    entry(257, 4, 1, static_cast<std::uint32_t>(c.m_nHeight));
    if (c.m_nBits == 24) {
        entry(258, 3, 3, items);
    } else {
        entry(258, 3, 1, static_cast<std::uint32_t>(c.m_nBits));
    }
    entry(259, 3, 1, static_cast<std::uint32_t>(c.m_nCompression));
    entry(262, 3, 1, photometric);
    // The entry holds the offset itself for one strip, otherwise the position of the offset table.
    // The table of lengths comes directly after it, 4 bytes per strip further on.
    entry(273, 4, static_cast<std::uint32_t>(c.m_nStripCount),
          oneStrip ? c.m_stripOffsets[0] : tables);
    entry(277, 3, 1, c.m_nBits == 24 ? 3 : 1);
    entry(278, 4, 1, static_cast<std::uint32_t>(c.m_nRowsPerStrip));
    entry(279, 4, static_cast<std::uint32_t>(c.m_nStripCount),
          oneStrip ? c.m_stripByteCounts[0]
                   : tables + 4 * static_cast<std::uint32_t>(c.m_nStripCount));
    // The fractions start behind the header (8), the count (2), the entries and the next-directory
    // offset (4). With 15 entries they lie at 194 and 202, and the items begin at 210.
    entry(282, 5, 1, 12 * n + 14);
    entry(283, 5, 1, 12 * n + 22);
    entry(284, 3, 1, Planar() ? 2 : 1);
    entry(296, 3, 1, 2);
    entry(317, 3, 1, 1);
    if (palette) {
        entry(320, 3, 768, items);
    }
    if (!c.m_thumbnail.empty()) {
        // Undefined bytes, so that other readers see a field of the block's true length.
        entry(kTagThumbnail, 7, static_cast<std::uint32_t>(c.m_thumbnail.size()),
              static_cast<std::uint32_t>(thumbnailAt));
    }
    for (const TagEntry& t : extra) {
        entry(t.tag, t.type, t.count, t.value);
    }
    // A zero offset says that no further directory follows.
    put32(e, 0);
    const std::size_t r = 12 * std::size_t{n} + 14;
    put32(r, static_cast<std::uint32_t>(c.m_nDpi));
    put32(r + 4, 1);
    put32(r + 8, static_cast<std::uint32_t>(c.m_nDpi));
    put32(r + 12, 1);
    const std::size_t q = items;
    if (c.m_nBits == 24) {
        put16(q, 8);
        put16(q + 2, 8);
        put16(q + 4, 8);
    } else if (palette) {
        for (std::size_t i = 0; i < 256; ++i) {
            // TIFF colour maps hold 16-bit values, the reds first, then the greens, then the
            // blues. The factor 257 repeats the byte in both halves, so 255 becomes 65535 and 128
            // becomes 0x8080.
            put16(q + 2 * i, c.m_pPaletteToWrite[i].rgbRed * 257u);
            put16(q + 512 + 2 * i, c.m_pPaletteToWrite[i].rgbGreen * 257u);
            put16(q + 1024 + 2 * i, c.m_pPaletteToWrite[i].rgbBlue * 257u);
        }
    }
    if (!oneStrip) {
        const auto strips = static_cast<std::size_t>(c.m_nStripCount);
        for (std::size_t s = 0; s < strips; ++s) {
            put32(tables + 4 * s, c.m_stripOffsets[s]);
            put32(tables + 4 * (strips + s), c.m_stripByteCounts[s]);
        }
    }
    // The header covers exactly the reserved bytes, so the strip data behind it is left untouched.
    c.WriteFile().WriteAt(head.data(), head.size(), 0);
    c.CommitWrite();
}

void TiffImageWriter::Save(const std::filesystem::path& path, CTiledImage& image, int compression) {
    m_codec.m_nCompression = compression;
    // Set explicitly because WriteRow refuses planar output and an earlier use of the codec may
    // have left mode 3.
    m_codec.m_nPlaneMode = 1;
    SaveByRows(*this, m_codec, path, image);
}

void TiffImageWriter::Save(const std::filesystem::path& path, CTiledImage& image,
                           const ImageFileOptions& options) {
    // PackBits (32773) is taken just for 1-bit pictures and on request; other depths are stored
    // uncompressed (1) whatever the option says.
    Save(path, image, options.packBitsTiff && image.m_nBits == 1 ? 32773 : 1);
}

ImageLoadResult TiffImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                      CRasterImage* raster) {
    // The import does the decoding; afterwards the codec's fields are brought into line with the
    // picture. The full size comes from the file and may differ from the size of the image when
    // the import reduced it.
    CImageFile& c = m_codec;
    CTiffReader reader(c.GetContext());
    reader.m_bShowProgress = c.m_bShowProgress;
    reader.m_options = c.m_options;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    const int reduction = reader.ReadImage(path, image, w, h, raster);
    c.m_nWidth = static_cast<int>(w);
    c.m_nHeight = static_cast<int>(h);
    c.m_nBits = image.m_nBits;
    c.m_nDpi = image.m_nDpi;
    // Clears what an earlier file left in the codec before its attributes are handed to the new
    // image.
    c.ResetAttributes();
    c.m_pPalette.reset();
    c.GiveImageAttributes(image);
    ImageLoadResult result;
    result.fullWidth = c.m_nWidth;
    result.fullHeight = c.m_nHeight;
    result.width = image.m_nWidth;
    result.height = image.m_nHeight;
    result.reduction = reduction;
    return result;
}

// ---- The directory reader
// ------------------------------------------------------------------------

void TiffImageReader::ReadInfo(const std::filesystem::path& path) {
    // Reads the first directory into the codec's fields and closes the file again. Open relies on
    // these fields, so it calls this first.
    CImageFile& c = m_codec;
    c.ResetAttributes();
    c.m_thumbnail.clear();
    c.m_pPalette.reset();
    c.OpenForRead(path);
    const std::uint64_t length = c.ReadLength();
    BYTE head[8];
    if (c.ReadAt(head, 8, 0) != 8) {
        throw ErrorId(kErrNotSupportFormat);
    }
    const Endian order = head[0] == 0x49 && head[1] == 0x49 ? Endian::Little : Endian::Big;
    const std::uint32_t first = LoadU32(head, 4, order);
    std::vector<BYTE> dir(kDirectoryReadBytes, 0);
    // An offset beyond the file gives no bytes, hence a count of 0, and ends in the same error as
    // a damaged directory.
    const std::size_t got = first < length ? c.ReadAt(dir.data(), dir.size(), first) : 0;
    const std::uint32_t count = got >= 2 ? LoadU16(dir, 0, order) : 0;
    // The entries must lie completely in the bytes read, so the loop below can index them without
    // further checks.
    if (count <= 3 || got < count * 12u + 2) {
        throw ErrorId(kErrFileBadData);
    }
    // Values for tags that are absent; an entry found below replaces them.
    c.m_nPlaneMode = 1;
    c.m_nCompression = 1;
    c.m_nBits = 1;
    c.m_nWidth = 0;
    c.m_nHeight = 0;
    c.m_bInverted = 0;
    c.m_nDpi = 300;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 2 + 12 * std::size_t{i};
        const std::uint32_t tag = LoadU16(dir, e, order);
        const std::uint32_t type = LoadU16(dir, e + 2, order);
        const std::uint32_t n = LoadU32(dir, e + 4, order);
        // A 16-bit value fills the first two bytes of the field. In big-endian order a 32-bit load
        // would shift it up: a width of 640 would read as 0x02800000. In little-endian order a
        // single value with zero padding loads the same either way.
        const std::uint32_t value = (order == Endian::Big && type == 3 && (n == 1 || n == 2))
                                        ? LoadU16(dir, e + 8, order)
                                        : LoadU32(dir, e + 8, order);
        switch (tag) {
            case 256:
                c.m_nWidth = static_cast<int>(std::min<std::uint32_t>(value, 0x7FFFFFFF));
                break;
            case 257:
                c.m_nHeight = static_cast<int>(std::min<std::uint32_t>(value, 0x7FFFFFFF));
                break;
            case 259:
                c.m_nCompression = static_cast<int>(value & 0xFFFF);
                break;
            case 258:
                if (n == 1) {
                    c.m_nBits = static_cast<int>(value & 0xFFFF);
                } else if (n == 3) {
                    // Three depths do not fit into the 4-byte field, so it holds their position.
                    // They must agree, and the sum is kept: 8, 8, 8 gives 24.
                    BYTE b[6];
                    if (c.ReadAt(b, 6, value) != 6) {
                        throw ErrorId(kErrFileBadData);
                    }
                    const std::uint16_t a = LoadU16(b, 0, order);
                    if (a != LoadU16(b, 2, order) || a != LoadU16(b, 4, order)) {
                        throw ErrorId(kErrNotSupportCompress);
                    }
                    c.m_nBits = 3 * a;
                }
                break;
            case 262:
                // Inverted means opposite to the usual sense of the depth: zero as white for 1
                // bit, zero as black for the others. The depth must be known by now, which the
                // ascending order of tags provides (258 before 262).
                if (value == 0) {
                    c.m_bInverted = c.m_nBits == 1 ? 0 : 1;
                } else if (value == 1) {
                    c.m_bInverted = c.m_nBits == 1 ? 1 : 0;
                }
                break;
            case 273:
                if (type == 3) {
                    if (n > 2) {
                        BYTE b[2];
                        if (c.ReadAt(b, 2, value) != 2) {
                            throw ErrorId(kErrFileBadData);
                        }
                        c.m_nDataStart = LoadU16(b, 0, order);
                    } else {
                        c.m_nDataStart = value;
                    }
                } else if (n > 1) {
                    BYTE b[4];
                    if (c.ReadAt(b, 4, value) != 4) {
                        throw ErrorId(kErrFileBadData);
                    }
                    c.m_nDataStart = LoadU32(b, 0, order);
                } else {
                    c.m_nDataStart = value;
                }
                break;
            case 282: {
                BYTE b[8];
                // The field holds the position of a numerator and a denominator, divided to whole
                // dots: 3000000 / 10000 gives 300. With a zero denominator or a failed read the
                // default stays.
                if (c.ReadAt(b, 8, value) == 8 && LoadU32(b, 4, order) != 0) {
                    c.m_nDpi = static_cast<int>(std::min<std::uint32_t>(
                        LoadU32(b, 0, order) / LoadU32(b, 4, order), 0x7FFFFFFF));
                }
                break;
            }
            case 284:
                // Separate planes (2) become plane mode 3, the value that the readers and the
                // writer here test for.
                c.m_nPlaneMode = value == 2 ? 3 : 1;
                break;
            case 320:
                if (n == 768) {
                    std::vector<BYTE> map(1536);
                    if (c.ReadAt(map.data(), map.size(), value) != map.size()) {
                        throw ErrorId(kErrFileBadData);
                    }
                    bool lowZero = true;
                    for (int k = 0; k < 768 && lowZero; ++k) {
                        lowZero = map[2 * k] == 0;
                    }
                    const int pick = order == Endian::Big ? 1 : (lowZero ? 1 : 0);
                    c.m_pPalette = std::make_unique<RGBQUAD[]>(256);
                    for (int k = 0; k < 256; ++k) {
                        // The map stores 256 reds, then greens, then blues, while RGBQUAD starts
                        // with blue, so the last third is taken first.
                        c.m_pPalette[k] = RGBQUAD{map[2 * (512 + k) + pick],
                                                  map[2 * (256 + k) + pick], map[2 * k + pick], 0};
                    }
                }
                break;
            case kTagThumbnail: {
                // Only the sizes the writer uses; everything inside the file.
                ThumbnailTrailer trailer;
                // Added in 64 bits so that a large offset and length cannot wrap round and pass
                // the check against the file length. The trailer is the last part of the field.
                const std::uint64_t end = static_cast<std::uint64_t>(value) + n;
                if (n < sizeof trailer || end > length ||
                    c.ReadAt(&trailer, sizeof trailer, end - sizeof trailer) != sizeof trailer) {
                    throw ErrorId(kErrFileBadData);
                }
                // Another program may use the same tag number, so a foreign mark or an odd size
                // just skips the field. Once the mark fits, wrong lengths count as damage and
                // throw.
                if (trailer.nMagic != kThumbnailMagic || trailer.nWidth < 10 ||
                    trailer.nWidth > 120 || trailer.nHeight < 10 || trailer.nHeight > 120) {
                    break;
                }
                const auto pixels = static_cast<std::uint64_t>(
                    ThumbnailPixelBytes(trailer.nWidth, trailer.nHeight));
                if (n != pixels + sizeof trailer ||
                    (trailer.nAttributeSize != kAttributeBlockSize &&
                     trailer.nAttributeSize != kShortMarkedAttributeSize)) {
                    throw ErrorId(kErrFileBadData);
                }
                // The kept block has the width and height in front, 4 bytes each, then the pixels.
                // If the pixels cannot be read in full, the thumbnail stays empty.
                std::vector<BYTE> block(static_cast<std::size_t>(pixels) + 8);
                std::memcpy(block.data(), &trailer.nWidth, 4);
                std::memcpy(block.data() + 4, &trailer.nHeight, 4);
                if (c.ReadAt(block.data() + 8, static_cast<std::size_t>(pixels), value) == pixels) {
                    c.m_thumbnail = std::move(block);
                }
                c.ResetAttributes();
                std::vector<BYTE> attributes(static_cast<std::size_t>(trailer.nAttributeSize));
                if (c.ReadAt(attributes.data(), attributes.size(), end) != attributes.size()) {
                    throw ErrorId(kErrFileBadData);
                }
                c.TakeAttributeBlock(attributes);
                // A negative count from the file would turn into a huge offset in the unsigned sum
                // below, so it is taken as 0.
                const std::int32_t c1 = std::max(c.m_attributes.nMaskCount1, 0);
                const std::int32_t c2 = std::max(c.m_attributes.nMaskCount2, 0);
                c.m_attributes.nMaskCount1 = c1;
                c.m_attributes.nMaskCount2 = c2;
                c.ReadMaskList(end + attributes.size(), c1, c.m_maskRead1);
                // The second list starts where the first ends, c1 records after the attribute
                // block.
                c.ReadMaskList(
                    end + attributes.size() + static_cast<std::uint64_t>(c1) * sizeof(ColorRecord),
                    c2, c.m_maskRead2);
                break;
            }
            default:
                break;
        }
    }
    if (c.m_nDpi < 10 || c.m_nDpi > 10000) {
        c.m_nDpi = 300;
    }
    c.Close();
}

// ---- The row reader
// -------------------------------------------------------------------------------

void TiffImageReader::Open(const std::filesystem::path& path) {
    // Prepares reading row by row: the directory fields come first, then the file is opened again,
    // because ReadInfo closed it, and handed to libtiff.
    CImageFile& c = m_codec;
    ReadInfo(path);
    if (c.m_nWidth < 1 || c.m_nHeight < 1) {
        throw ErrorId(kErrFileBadData);
    }
    if (c.m_nBits != 1 && c.m_nBits != 8 && c.m_nBits != 24) {
        throw ErrorId(kErrNotSupportCompress);
    }
    c.EnsureBuffer();
    c.OpenForRead(path);
    c.m_nStoredRowBytes = (static_cast<std::int64_t>(c.m_nBits) * c.m_nWidth + 7) / 8;
    c.m_nDecodedRowBytes = c.m_nStoredRowBytes;
    c.m_tiff = OpenTiffOnImageFile(c, "r");
    if (!c.m_tiff) {
        throw ErrorId(kErrNotSupportFormat);
    }
    TIFF* tiff = c.m_tiff->get();
    if (TIFFIsTiled(tiff)) {
        // Rows are read strip by strip; tiled pictures go through the import.
        throw ErrorId(kErrNotSupportCompress);
    }
    std::uint32_t rps = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rps);
    // A file without this tag yields libtiff's default, the largest 32-bit number, meaning one
    // strip for the whole picture; the clamp turns it into the height. The lower limit of 1
    // prevents a division by zero in ReadScanline.
    c.m_nRowsPerStrip = std::clamp<std::int64_t>(rps, 1, c.m_nHeight);
    c.m_nStripCount = TIFFNumberOfStrips(tiff);
    const tmsize_t stripSize = TIFFStripSize(tiff);
    c.m_tiff->Check();
    const std::uint64_t planeRow = c.m_nPlaneMode == 3
                                       ? static_cast<std::uint64_t>(c.m_nWidth)
                                       : static_cast<std::uint64_t>(c.m_nStoredRowBytes);
    // Takes the larger of libtiff's strip size and the size that the row arithmetic in
    // ReadScanline reaches, so that both stay inside the buffer.
    const std::uint64_t need =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max<tmsize_t>(stripSize, 0)),
                                planeRow * static_cast<std::uint64_t>(c.m_nRowsPerStrip));
    // Checked before memory is claimed: a file of 10000 bytes may ask for at most 650000 + 1048576
    // bytes for a strip.
    if (need > 65 * c.ReadLength() + (1u << 20)) {
        throw ErrorId(kErrFileBadData);
    }
    c.m_tiffStrip.assign(static_cast<std::size_t>(need) + 16, 0);
    // Says that no strip is in the buffer yet; the first row then loads one.
    c.m_nTiffStripLoaded = -1;
    c.m_nTiffPlaneRow = 0;
    c.m_nTransferMode = 2;
    c.m_nRowsLeft = c.m_nHeight;
}

// Copies one row of one plane, count bytes long, to positions stride bytes apart. The strip
// decoded last is kept, so reading in order decodes a strip once, while jumping back and forth
// would decode it again.
void TiffImageReader::ReadScanline(int plane, std::uint32_t row, BYTE* out, std::int64_t stride,
                                   std::int64_t count) {
    CImageFile& c = m_codec;
    if (c.m_nCompression != 1 && c.m_nCompression != 32773) {
        throw ErrorId(kErrNotSupportCompress);
    }
    TIFF* tiff = c.m_tiff->get();
    const auto strip =
        static_cast<std::int64_t>(TIFFComputeStrip(tiff, row, static_cast<std::uint16_t>(plane)));
    if (strip != c.m_nTiffStripLoaded) {
        const tmsize_t got =
            TIFFReadEncodedStrip(tiff, static_cast<std::uint32_t>(strip), c.m_tiffStrip.data(),
                                 static_cast<tmsize_t>(c.m_tiffStrip.size()));
        c.m_tiff->Check();
        if (got < 0) {
            throw ErrorId(kErrFileBadData);
        }
        // A strip that decodes short gives zero bytes for its missing rows instead of leftovers
        // from the strip before.
        std::memset(c.m_tiffStrip.data() + got, 0,
                    c.m_tiffStrip.size() - static_cast<std::size_t>(got));
        c.m_nTiffStripLoaded = strip;
    }
    const std::uint64_t line = static_cast<std::uint64_t>(count);
    const BYTE* src =
        c.m_tiffStrip.data() + (row % static_cast<std::uint64_t>(c.m_nRowsPerStrip)) * line;
    if (stride == 1) {
        std::memcpy(out, src, static_cast<std::size_t>(count));
    } else {
        for (std::int64_t i = 0; i < count; ++i) {
            out[i * stride] = src[i];
        }
    }
}

void TiffImageReader::ReadRow(BYTE* row) {
    CImageFile& c = m_codec;
    // The row number follows from the rows still to come, so calls deliver the picture from top to
    // bottom.
    const auto y = static_cast<std::uint32_t>(c.m_nHeight - c.m_nRowsLeft);
    ReadScanline(0, y, row, 1, c.m_nStoredRowBytes);
    --c.m_nRowsLeft;
    if (c.m_nBits == 24) {
        for (std::int64_t x = 0; x < c.m_nWidth; ++x) {
            std::swap(row[3 * x], row[3 * x + 2]);
        }
    } else if (c.m_nBits == 1 && c.m_bInverted) {
        // Brings files with zero as black to the sense the writer uses. Whole bytes are flipped,
        // so the unused bits at the end of a row change too.
        for (std::int64_t i = 0; i < c.m_nStoredRowBytes; ++i) {
            row[i] = static_cast<BYTE>(~row[i]);
        }
    }
}

void TiffImageReader::ReadPlane(BYTE* planeStart) {
    CImageFile& c = m_codec;
    // One counter runs through the three planes: with a height of 100, call number 230 counted
    // from 0 is row 30 of plane 2. The caller must therefore finish one plane before the next and
    // point planeStart at the matching byte.
    const auto plane = static_cast<int>(c.m_nTiffPlaneRow / c.m_nHeight);
    const auto y = static_cast<std::uint32_t>(c.m_nTiffPlaneRow % c.m_nHeight);
    ReadScanline(plane, y, planeStart, 3, c.m_nWidth);
    ++c.m_nTiffPlaneRow;
}

void TiffImageReader::LoadRows(const std::filesystem::path& path, CTiledImage& image) {
    CImageFile& c = m_codec;
    image.FreeStorage();
    Open(path);
    try {
        const auto rowBytes = static_cast<std::size_t>(c.m_nStoredRowBytes);
        image.Create(c.m_nWidth, c.m_nHeight, c.m_nBits, 4);
        std::vector<BYTE> row(rowBytes + 16, 0);
        if (c.m_nPlaneMode == 3 && c.m_nBits == 24) {
            // Plane by plane, each into its byte of the rows already stored.
            for (int plane = 0; plane < 3; ++plane) {
                for (int y = 0; y < c.m_nHeight; ++y) {
                    if (plane > 0) {
                        // Planes 1 and 2 fill just a third of the bytes, so the row stored so far
                        // is fetched first; otherwise the earlier planes would be overwritten with
                        // data from another row. Plane 0, red, goes to byte 2 of the pixel.
                        image.GetRow(row.data(), y);
                    }
                    ReadPlane(row.data() + (2 - plane));
                    image.PutRow(row.data(), y);
                }
            }
        } else {
            for (int y = 0; y < c.m_nHeight; ++y) {
                ReadRow(row.data());
                if (c.m_nBits == 1) {
                    image.PutBitRow(row.data(), y);
                } else {
                    image.PutRow(row.data(), y);
                }
            }
        }
    } catch (...) {
        // Closes the file on failure too, then passes the error on unchanged.
        c.Close();
        throw;
    }
    c.Close();
    if (c.m_nBits == 8 && image.m_pPalette != nullptr) {
        for (int i = 0; i < 256; ++i) {
            // Without a colour map the indexes are grey levels. The ramp runs backwards when zero
            // means white: index 10 becomes 245, and the pixels themselves stay as read.
            if (c.m_pPalette) {
                image.m_pPalette[i] = c.m_pPalette[i];
            } else {
                const auto v = static_cast<BYTE>(c.m_bInverted ? 255 - i : i);
                image.m_pPalette[i] = RGBQUAD{v, v, v, 0};
            }
        }
    }
    image.m_nDpi = (c.m_nDpi < 10 || c.m_nDpi > 10000) ? 300 : c.m_nDpi;
    image.UpdateBitmapInfo();
}

// Like LoadRows, but into plain memory: rows from top to bottom, with no padding beyond the last
// whole byte. A 24-bit row of 5 pixels thus takes 15 bytes, and row y starts at y * 15.
CImageFile::TiffImage TiffImageReader::ReadImage(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    Open(path);
    const auto rowBytes = static_cast<std::uint64_t>(c.m_nStoredRowBytes);
    const std::uint64_t total = rowBytes * static_cast<std::uint64_t>(c.m_nHeight);
    // Even PackBits cannot code more than 64 bytes in 2: a larger picture is forged.
    if (total > 65 * c.ReadLength() + (1u << 20)) {
        throw ErrorId(kErrFileBadData);
    }
    CImageFile::TiffImage result;
    result.pixels.assign(static_cast<std::size_t>(total), 0);
    if (c.m_nPlaneMode == 3 && c.m_nBits == 24) {
        for (int plane = 0; plane < 3; ++plane) {
            for (int y = 0; y < c.m_nHeight; ++y) {
                // The buffer keeps the whole picture, so a later plane can go straight between the
                // bytes of the earlier ones, without the fetching that LoadRows needs.
                ReadPlane(result.pixels.data() + static_cast<std::size_t>(y) * rowBytes +
                          (2 - plane));
            }
        }
    } else {
        for (int y = 0; y < c.m_nHeight; ++y) {
            ReadRow(result.pixels.data() + static_cast<std::size_t>(y) * rowBytes);
        }
    }
    c.Close();
    if (c.m_nBits == 8) {
        result.palette.resize(256);
        for (int i = 0; i < 256; ++i) {
            if (c.m_pPalette) {
                result.palette[i] = c.m_pPalette[i];
            } else {
                const auto v = static_cast<BYTE>(c.m_bInverted ? 255 - i : i);
                result.palette[i] = RGBQUAD{v, v, v, 0};
            }
        }
    }
    result.width = c.m_nWidth;
    result.height = c.m_nHeight;
    result.bits = c.m_nBits;
    result.dpi = c.m_nDpi;
    return result;
}

}  // namespace orv
