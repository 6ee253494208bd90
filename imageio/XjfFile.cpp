// XJF layer files: the disk image of a paged tiled image. Loading reads only
// the directory and tile records; tile data is read on first use through this
// codec object, which the image keeps as its reader. A save writes a whole
// new file beside the target and replaces it only when complete, so an
// interrupted save leaves the old file (and the image backed by it) intact.
#include <algorithm>
#include <cstring>

#include "core/tiles/MemoryManager.h"
#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace {

constexpr std::uint32_t kXjfMagic = 0x08866679u;
// In the code here this only caps the directory's size in bytes, so a damaged entry count is
// refused before memory is reserved for it.
constexpr std::size_t kWorkBufferSize = 0x80000;
// The geometry and interleave entries keep their values in the entry's own param fields and are
// written with offset 0. The other tags point at a block elsewhere in the file.
constexpr int kTagGeometry = 40002;
constexpr int kTagInterleave = 40008;
constexpr int kTagTiles = 40003;
constexpr int kTagThumbnail = 40001;
constexpr int kTagAttributes = 40004;
constexpr int kTagMask1 = 40005;
constexpr int kTagMask2 = 40006;
constexpr int kTagColourMap = 320;
constexpr int kTagOverview = 40007;
// Tile records and directory entries store offsets as signed 32-bit numbers, and this is the
// largest one they can hold.
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFF;

// The image's tile count for a geometry, or -1 when Create would refuse it.
std::int64_t TileCountFor(int width, int height, int bits, int interleave, int tw, int th) {
    // A tile size of 0 is allowed and means the default for the depth; negative sizes are refused.
    // LoadXjf relies on -1 being below 1 to reject the file.
    if (width < 1 || height < 1 || interleave < 1 || tw < 0 || th < 0) {
        return -1;
    }
    // These defaults have to agree with the ones Create applies, or LoadXjf's comparison with
    // image.TileCount() fails for files that store 0.
    tw = tw > 0 ? tw : (bits == 1 ? 2880 : bits == 8 ? 1024 : 576);
    th = th > 0 ? th : (bits == 1 ? 720 : bits == 8 ? 256 : 144);
    // Rounds up so that a partly filled last tile counts: width 2500 with tiles of 1024 gives 3523
    // / 1024 = 3.
    const std::int64_t across = (static_cast<std::int64_t>(width) + tw - 1) / tw;
    // A full band of interleave * th rows takes interleave rows of tiles. A partial band takes one
    // tile row per leftover row, up to interleave. With interleave 3 and th 256 a band is 768
    // rows: height 1000 leaves 232 and gives 3 + 3 = 6 tile rows, while height 770 leaves 2 and
    // gives 3 + 2 = 5.
    const std::int64_t band = static_cast<std::int64_t>(interleave) * th;
    const std::int64_t down =
        interleave * (height / band) + std::min<std::int64_t>(height % band, interleave);
    return across * down;
}

}  // namespace

// The file must already be open. A short header or wrong magic is reported as an unsupported
// format, so callers can tell a foreign file from an XJF file with a damaged directory.
std::vector<XjfDirEntry> CImageFile::ReadXjfDirectory() {
    XjfHeader header;
    if (ReadAt(&header, sizeof header, 0) != sizeof header || header.magic != kXjfMagic) {
        throw ErrorId(kErrNotSupportFormat);
    }
    // The sign is tested before the cast, because a negative count would turn into a huge unsigned
    // one.
    if (header.entryCount < 0 ||
        static_cast<std::uint64_t>(header.entryCount) * sizeof(XjfDirEntry) > kWorkBufferSize ||
        header.directoryOffset < 0) {
        throw ErrorId(kErrFileBadData);
    }
    std::vector<XjfDirEntry> entries(static_cast<std::size_t>(header.entryCount));
    const std::size_t bytes = entries.size() * sizeof(XjfDirEntry);
    if (ReadAt(entries.data(), bytes, static_cast<std::uint64_t>(header.directoryOffset)) !=
        bytes) {
        throw ErrorId(kErrFileBadData);
    }
    return entries;
}

// Tags both readers take: colour map, geometry, attributes and masking lists.
void CImageFile::ReadXjfCommonTag(const XjfDirEntry& e) {
    // Going through uint32 keeps the widening from extending the sign: a stored -1 becomes
    // 4294967295, not a value near the top of the 64-bit range.
    const auto offset = static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.offset));
    switch (e.tag) {
        case kTagColourMap:
            // 256 entries of 4 bytes make the 1024 bytes that must be present in full.
            m_pPalette = std::make_unique<RGBQUAD[]>(256);
            if (ReadAt(m_pPalette.get(), 1024, offset) != 1024) {
                throw ErrorId(kErrFileBadData);
            }
            break;
        case kTagGeometry:
            m_nWidth = e.param[0];
            m_nHeight = e.param[1];
            m_nBits = e.param[2];
            m_nDpi = e.param[3];
            // Only these depths are accepted. The members are already overwritten when this
            // throws, so a caller must not use them after a failure.
            if (m_nBits != 1 && m_nBits != 8 && m_nBits != 24) {
                throw ErrorId(kErrNotSupportCompress);
            }
            if (m_nWidth < 1 || m_nHeight < 1) {
                throw ErrorId(kErrFileBadData);
            }
            break;
        case kTagAttributes: {
            // Defaults go in first, so a block shorter than kAttributeBlockSize leaves the
            // remaining fields at their reset values. A longer one is read only up to that size.
            ResetAttributes();
            const std::size_t n =
                static_cast<std::size_t>(std::clamp(e.count, 0, kAttributeBlockSize));
            if (ReadAt(&m_attributes, n, offset) != n) {
                throw ErrorId(kErrFileBadData);
            }
            break;
        }
        case kTagMask1:
        case kTagMask2: {
            // The expected count comes from the attributes, so the attributes entry must stand
            // before both mask entries in the directory. WriteXjfDirectory emits them in that
            // order.
            const bool first = e.tag == kTagMask1;
            const std::int32_t expected =
                first ? m_attributes.nMaskCount1 : m_attributes.nMaskCount2;
            if (e.count != expected) {
                throw ErrorId(kErrFileBadData);
            }
            ReadMaskList(offset, e.count, first ? m_maskRead1 : m_maskRead2);
            break;
        }
        // Unknown tags are skipped without error. ReadXjfInfo also lands here for the interleave,
        // tile and overview entries, which it has no use for.
        default:
            break;
    }
}

// Gathers the size, depth, attributes, palette and thumbnail without building an image, and closes
// the file again at the end.
void CImageFile::ReadXjfInfo(const std::filesystem::path& path) {
    ResetAttributes();
    m_thumbnail.clear();
    m_pPalette.reset();
    OpenForRead(path);
    for (const XjfDirEntry& e : ReadXjfDirectory()) {
        if (e.tag == kTagThumbnail) {
            const int w = e.param[0];
            const int h = e.param[1];
            // The count must be the pixel bytes for this size plus 20, which also keeps the
            // subtraction below from going negative.
            if (w < 1 || w > 120 || h < 1 || h > 120 ||
                static_cast<std::int64_t>(e.count) != ThumbnailPixelBytes(w, h) + 20) {
                throw ErrorId(kErrFileBadData);
            }
            // The block in memory is width, height, then the pixels; the last 20 stored bytes are
            // left out. A count of 14420 reads 14400 bytes into a block of 14408.
            std::vector<BYTE> block(static_cast<std::size_t>(e.count) - 20 + 8);
            std::memcpy(block.data(), &w, 4);
            std::memcpy(block.data() + 4, &h, 4);
            const std::size_t n = block.size() - 8;
            if (ReadAt(block.data() + 8, n, static_cast<std::uint32_t>(e.offset)) != n) {
                throw ErrorId(kErrFileBadData);
            }
            m_thumbnail = std::move(block);
        } else {
            ReadXjfCommonTag(e);
        }
    }
    // A resolution outside 10 to 10000 is replaced, so a stored 0 is reported as 300.
    if (m_nDpi < 10 || m_nDpi > 10000) {
        m_nDpi = 300;
    }
    Close();
}

// The old storage is freed before the file is opened, so a failed load does not bring the previous
// picture back. The file stays open on success because tile data is fetched from it later. The
// directory is handled in stored order: geometry and interleave have to come before the tiles they
// shape.
void CImageFile::LoadXjf(const std::filesystem::path& path, CTiledImage& image) {
    image.FreeStorage();
    ResetAttributes();
    m_pPalette.reset();
    OpenForRead(path);
    const std::uint64_t length = ReadLength();
    const std::vector<XjfDirEntry> entries = ReadXjfDirectory();
    // A file without an interleave entry is read as not interleaved.
    int interleave = 1;
    bool geometry = false;
    bool tiles = false;
    for (const XjfDirEntry& e : entries) {
        const auto offset = static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.offset));
        switch (e.tag) {
            case kTagInterleave:
                interleave = e.param[0];
                break;
            case kTagTiles: {
                // Without this the size and depth could be left over from an earlier file read by
                // the same codec object.
                if (!geometry) {
                    throw ErrorId(kErrFileBadData);
                }
                // The count must match the tiling before anything is built from it.
                const std::int64_t expected =
                    TileCountFor(m_nWidth, m_nHeight, m_nBits, interleave, e.param[2], e.param[3]);
                // The comparison with the file length bounds the record array by what the file
                // could really contain.
                if (expected < 1 || e.count != expected ||
                    static_cast<std::uint64_t>(e.count) * sizeof(XjfTileRecord) > length) {
                    throw ErrorId(kErrFileBadData);
                }
                image.Create(m_nWidth, m_nHeight, m_nBits, interleave, e.param[2], e.param[3]);
                // The loop below calls image.Tile(i) for each record, so the image's own count has
                // to agree with the computed one.
                if (image.TileCount() != e.count) {
                    throw ErrorId(kErrFileBadData);
                }
                std::vector<XjfTileRecord> records(static_cast<std::size_t>(e.count));
                const std::size_t bytes = records.size() * sizeof(XjfTileRecord);
                if (ReadAt(records.data(), bytes, offset) != bytes) {
                    throw ErrorId(kErrFileBadData);
                }
                for (int i = 0; i < e.count; ++i) {
                    const XjfTileRecord& r = records[static_cast<std::size_t>(i)];
                    // An absent or empty record, or one whose slot is smaller than its data, costs
                    // only that tile and does not fail the load.
                    if (!r.present || r.storedBytes <= 0 || r.slotBytes < r.storedBytes) {
                        continue;  // read as a blank tile
                    }
                    image.SetTileFileCopy(image.Tile(i), static_cast<std::uint32_t>(r.offset),
                                          static_cast<std::uint64_t>(r.storedBytes),
                                          static_cast<std::uint64_t>(r.slotBytes),
                                          r.compressed != 0, length);
                }
                tiles = true;
                break;
            }
            case kTagOverview: {
                ImagePreview* preview = image.m_pPreview.get();
                const int w = e.param[0];
                const int h = e.param[1];
                const int bits = e.param[2];
                // The overview is optional: one that is too large, of another depth, or without a
                // preview to fill is ignored and the load goes on.
                if (preview == nullptr || w < 1 || h < 1 || w > 240 || h > 240) {
                    break;
                }
                // An overview marked as 1 bit is treated as holding 8-bit samples, so it is
                // compared and sized as 8.
                const int storedBits = bits == 1 ? 8 : bits;
                if (storedBits != preview->nBits) {
                    break;
                }
                if (w != preview->nWidth || h != preview->nHeight) {
                    auto fresh = std::make_unique<ImagePreview>();
                    fresh->nWidth = w;
                    fresh->nHeight = h;
                    fresh->nBits = storedBits;
                    // Rows are padded to whole 4-byte units: 101 pixels of 8 bits give (808 + 31)
                    // / 32 * 4 = 104 bytes.
                    fresh->nRowBytes = (w * storedBits + 31) / 32 * 4;
                    // The fill is what remains visible where the stored overview turns out short,
                    // since the read below may deliver less.
                    fresh->data.assign(static_cast<std::size_t>(fresh->nRowBytes) * h,
                                       m_nBits == 1 ? 0x00 : 0xFF);
                    image.m_pPreview = std::move(fresh);
                    preview = image.m_pPreview.get();
                }
                // The smaller of buffer and stored count is read, so neither a long nor a negative
                // count can run past the buffer. A short read is accepted.
                const std::size_t n = std::min<std::size_t>(
                    preview->data.size(), static_cast<std::size_t>(std::max(e.count, 0)));
                (void)ReadAt(preview->data.data(), n, offset);
                break;
            }
            case kTagGeometry:
                // A geometry entry after the tiles would change the codec's size and depth while
                // the image keeps the tiling made from the earlier ones.
                if (tiles) {
                    throw ErrorId(kErrFileBadData);
                }
                ReadXjfCommonTag(e);
                geometry = true;
                break;
            default:
                ReadXjfCommonTag(e);
                break;
        }
    }
    if (!tiles) {
        throw ErrorId(kErrFileBadData);
    }
    // This waits until the whole directory is read, because a colour map may come before the
    // geometry that tells the depth.
    if (m_nBits != 8) {
        m_pPalette.reset();
    }
    GiveImageAttributes(image);
}

// Appends the tile records and the other blocks after the tile data, then the directory, and
// finally fills in the header. endOffset must equal the number of bytes already sent through
// WriteOut, since the stored offsets are counted on from it.
void CImageFile::WriteXjfDirectory(int /*mode*/, std::uint64_t endOffset, const CTiledImage& image,
                                   const std::vector<XjfTileRecord>& records) {
    std::vector<XjfDirEntry> entries;
    std::uint64_t p = endOffset;
    // Takes the current p as the block's offset, so each call with data set must come directly
    // before the write of that block.
    auto add = [&](int tag, std::int64_t count, bool data, std::initializer_list<int> params) {
        XjfDirEntry e;
        e.tag = tag;
        e.count = static_cast<std::int32_t>(count);
        e.offset = data ? static_cast<std::int32_t>(p) : 0;
        int k = 0;
        for (int v : params) {
            e.param[k++] = v;
        }
        entries.push_back(e);
    };
    auto write = [&](const void* bytes, std::size_t n) {
        WriteOut(bytes, n);
        p += n;
        // Checked after each block, so the next offset taken from p still fits the signed 32-bit
        // field.
        if (p > kMaxOffset) {
            throw ErrorId(kErrFileBadData);  // beyond what the file's offsets can name
        }
    };
    // The order of the entries matters to LoadXjf: geometry and interleave before tiles,
    // attributes before masks, and the overview after the tiles.
    add(kTagGeometry, 0, false, {m_nWidth, m_nHeight, m_nBits, m_nDpi});
    add(kTagInterleave, 0, false, {image.m_nInterleave});
    add(kTagTiles, static_cast<std::int64_t>(records.size()), true,
        {image.m_nTilesAcross, image.m_nTilesDown, image.m_nTileWidth, image.m_nTileHeight});
    write(records.data(), records.size() * sizeof(XjfTileRecord));
    if (!m_thumbnail.empty()) {
        // For writing, the thumbnail carries its size in a trailer at its end, and the directory
        // entry repeats that size for the reader's check.
        ThumbnailTrailer trailer;
        std::memcpy(&trailer, m_thumbnail.data() + m_thumbnail.size() - sizeof trailer,
                    sizeof trailer);
        add(kTagThumbnail, static_cast<std::int64_t>(m_thumbnail.size()), true,
            {trailer.nWidth, trailer.nHeight});
        write(m_thumbnail.data(), m_thumbnail.size());
    }
    add(kTagAttributes, kAttributeBlockSize, true, {});
    write(&m_attributes, sizeof m_attributes);
    if (m_pMaskWrite1 != nullptr && !m_pMaskWrite1->empty()) {
        add(kTagMask1, static_cast<std::int64_t>(m_pMaskWrite1->size()), true, {12});
        write(m_pMaskWrite1->data(), m_pMaskWrite1->size() * sizeof(ColorRecord));
    }
    if (m_pMaskWrite2 != nullptr && !m_pMaskWrite2->empty()) {
        add(kTagMask2, static_cast<std::int64_t>(m_pMaskWrite2->size()), true, {12});
        write(m_pMaskWrite2->data(), m_pMaskWrite2->size() * sizeof(ColorRecord));
    }
    if (m_nBits == 8 && m_pPaletteToWrite != nullptr) {
        add(kTagColourMap, 256, true, {});
        write(m_pPaletteToWrite, 1024);
    }
    if (const ImagePreview* preview = image.m_pPreview.get()) {
        add(kTagOverview, static_cast<std::int64_t>(preview->data.size()), true,
            {preview->nWidth, preview->nHeight, preview->nBits});
        write(preview->data.data(), preview->data.size());
    }
    // Kept before the write, because writing the entries moves p past the start of the directory.
    const std::uint64_t directory = p;
    write(entries.data(), entries.size() * sizeof(XjfDirEntry));
    // Buffered bytes go out first, so the placeholder header cannot land on top of the real one
    // written at position 0.
    FlushWriteBuffer();
    XjfHeader header;
    header.entryCount = static_cast<std::int32_t>(entries.size());
    header.directoryOffset = static_cast<std::int32_t>(directory);
    WriteFile().WriteAt(&header, sizeof header, 0);
}

void CImageFile::SaveXjf(const std::filesystem::path& path, CTiledImage& image, int mode) {
    // Every mode but 2 ends by switching this codec to the new file, which is only right if the
    // image reads its tiles through this codec. Mode 2 writes a copy and leaves the image's
    // backing as it was.
    if (mode != 2 && image.m_pReader.get() != this) {
        throw ErrorId(kErrFileType);
    }
    if (!image.m_bStorageCreated) {
        throw ErrorId(kErrFileBadData);
    }
    try {
        m_bGrayRamp = GrayRampFlag(image);
        TakeImageAttributes(image);
        BeginWrite(path);
        // Reserves the header's room; the directory's place is known only at the end. The first
        // tile therefore starts at sizeof placeholder.
        const XjfHeader placeholder;
        WriteOut(&placeholder, sizeof placeholder);
        std::uint64_t end = sizeof placeholder;

        const int count = image.TileCount();
        std::vector<XjfTileRecord> records(static_cast<std::size_t>(count));
        if (m_bShowProgress) {
            StartProgress(count, SaveCaption(path));
        }
        std::vector<BYTE> work;
        for (int i = 0; i < count; ++i) {
            StepProgress(i);
            TileRecord& tile = image.Tile(i);
            XjfTileRecord& r = records[static_cast<std::size_t>(i)];
            const BYTE* bytes = nullptr;
            std::uint64_t size = 0;
            bool compressed = false;
            bool pinned = false;
            CTiledImage::FileCopy copy;
            // Tiles that still have a file copy are fetched from the old file through the reader,
            // which stays open while the new file is written. They are neither decoded nor coded
            // again.
            if (image.m_pReader && image.GetTileFileCopy(tile, copy)) {
                // Still in the backing file: copied byte for byte, as stored.
                size = copy.size;
                compressed = copy.compressed;
                work.resize(static_cast<std::size_t>(size));
                image.m_pReader->ReadTileBytes(copy.position, work);
                bytes = work.data();
            } else {
                bytes = image.GetTileData(tile);
                if (bytes == nullptr) {
                    continue;  // never written: absent, reads as blank
                }
                // From here the tile is locked in memory, and each way out of this pass must
                // unlock it exactly once.
                pinned = true;
                if (tile.nFlags & kTileCompressed) {
                    size = tile.nResidentSize;
                    compressed = true;
                } else {
                    // Stored coded when the code takes at most half the room.
                    const std::uint64_t plain = tile.nDataSize;
                    // A plain tile of 262144 bytes gets a work buffer of 131152 and a limit of
                    // 131072. A coded size of 131072 is still stored coded; one byte more and the
                    // plain bytes are written.
                    work.resize(static_cast<std::size_t>(plain / 2 + 80));
                    const std::size_t coded = CMemoryManager::EncodeRuns(
                        std::span<const BYTE>(bytes, static_cast<std::size_t>(plain)),
                        image.m_nBits, work, static_cast<std::size_t>(plain / 2));
                    if (coded <= plain / 2) {
                        // The coded bytes live in work, so the tile can be released before the
                        // write.
                        image.UnlockTile(tile);
                        pinned = false;
                        bytes = work.data();
                        size = coded;
                        compressed = true;
                    } else {
                        size = plain;
                    }
                }
            }
            // Tested before writing, because the size and offset are narrowed to 32 bits in the
            // record below.
            if (end + size > kMaxOffset) {
                if (pinned) {
                    image.UnlockTile(tile);
                }
                throw ErrorId(kErrFileBadData);
            }
            try {
                WriteOut(bytes, static_cast<std::size_t>(size));
            } catch (...) {
                if (pinned) {
                    image.UnlockTile(tile);
                }
                throw;
            }
            if (pinned) {
                image.UnlockTile(tile);
            }
            r.present = 1;
            r.storedBytes = static_cast<std::int32_t>(size);
            // The slot is exactly as large as the data, which satisfies the reader's test that a
            // slot is no smaller than its stored bytes.
            r.slotBytes = static_cast<std::int32_t>(size);
            r.compressed = compressed ? 1 : 0;
            r.offset = static_cast<std::int32_t>(end);
            end += size;
        }
        WriteXjfDirectory(mode, end, image, records);
        m_pProgress.reset();
        // Up to this point the target still holds the old file; the image's tiles may be pointed
        // at new offsets only after it is replaced.
        m_writer->Commit();
        m_writer.reset();
        m_nTransferMode = 0;

        if (mode != 2) {
            // The new file backs the image from now on; the old one's
            // descriptor goes with the replaced CFile.
            m_file = CFile(path, CFile::modeRead);
            m_strFileName = path;
            const std::uint64_t length = m_file.GetLength();
            // The offsets changed with the new layout, so each tile written has to be pointed at
            // its new place before it is next read from m_file.
            for (int i = 0; i < count; ++i) {
                const XjfTileRecord& r = records[static_cast<std::size_t>(i)];
                if (r.present) {
                    image.SetTileFileCopy(image.Tile(i), static_cast<std::uint32_t>(r.offset),
                                          static_cast<std::uint64_t>(r.storedBytes),
                                          static_cast<std::uint64_t>(r.slotBytes),
                                          r.compressed != 0, length);
                }
            }
            image.m_bModified = 0;
        }
    } catch (...) {
        AbandonWrite();
        throw;
    }
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<BYTE>().swap(m_writeBuffer);
    std::vector<BYTE>().swap(m_rowBuffer);
}
