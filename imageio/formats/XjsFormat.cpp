// Colour-card pages: the directory reader with the private tags, row
// reading (own strips, or libtiff for other compressions), loading, saving
// through the codec's TIFF writer and the conversion into an ink raster.
#include "imageio/formats/XjsFormat.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "imageio/TiffClient.h"
#include "imageio/formats/PsdFormat.h"
#include "imageio/formats/XjtFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Errors.h"

// ---- The display colour of a recipe -------------------------------------------------------------

namespace {

// Guards the two globals below. InkValuesToRgb copies what it needs under the lock and works on
// the copies, so an installed function runs unlocked and may itself call the setters without a
// deadlock.
std::mutex g_inkMutex;
orv::InkValuesToRgbFn g_inkValuesToRgb;
std::vector<orv::InkDisplayColour> g_inkColours;

}  // namespace

namespace orv {

// An empty function is allowed: InkValuesToRgb then falls back to mixing the display colours.
void SetInkValuesToRgb(InkValuesToRgbFn fn) {
    std::lock_guard lock(g_inkMutex);
    g_inkValuesToRgb = std::move(fn);
}

// Replaces the whole list. It has an effect only while no conversion function is installed.
void SetInkDisplayColours(std::vector<InkDisplayColour> colours) {
    std::lock_guard lock(g_inkMutex);
    g_inkColours = std::move(colours);
}

}  // namespace orv

// Turns count ink amounts, in percent, into one colour written as red, green, blue. An installed
// function decides alone; without one the inks are multiplied together as filters on white, so a
// count of 0 gives white.
void InkValuesToRgb(const double* amounts, const int* inkIds, int count, BYTE* rgb) {
    orv::InkValuesToRgbFn fn;
    std::vector<orv::InkDisplayColour> colours;
    {
        std::lock_guard lock(g_inkMutex);
        fn = g_inkValuesToRgb;
        // The colour list is copied only when the fallback will need it, since this runs once for
        // each pixel of a direct ink page.
        if (!fn) {
            colours = g_inkColours;
        }
    }
    if (fn) {
        fn(amounts, inkIds, count, rgb);
        return;
    }
    // Each ink filters white light by its display colour, as far as its amount goes.
    double mix[3] = {1.0, 1.0, 1.0};
    for (int i = 0; i < count; ++i) {
        const double amount = std::clamp(amounts[i], 0.0, 100.0) / 100.0;
        // An ink that is not in the list keeps this black and so darkens all three channels alike.
        double colour[3] = {0.0, 0.0, 0.0};
        const auto found = std::find_if(colours.begin(), colours.end(),
                                        [&](const auto& c) { return c.inkId == inkIds[i]; });
        if (found != colours.end()) {
            int r = 0;
            int g = 0;
            int b = 0;
            // The stored L runs over a byte range and is brought down to percent, so 255 becomes
            // 100 and 128 becomes 50; a and b are stored with 128 as their zero point.
            PsdLabToRgb(static_cast<int>(found->labL / 2.55), found->labA - 128, found->labB - 128,
                        r, g, b);
            colour[0] = std::clamp(r, 0, 255) / 255.0;
            colour[1] = std::clamp(g, 0, 255) / 255.0;
            colour[2] = std::clamp(b, 0, 255) / 255.0;
        }
        for (int ch = 0; ch < 3; ++ch) {
            // At amount 0 the factor is 1 and the ink changes nothing; at full amount it is the
            // ink's own colour. For example 50 % of an ink with channel value 0 gives 1 - 0.5 * 1
            // = 0.5, which ends as byte 128.
            mix[ch] *= 1.0 - amount * (1.0 - colour[ch]);
        }
    }
    for (int ch = 0; ch < 3; ++ch) {
        rgb[ch] = static_cast<BYTE>(mix[ch] * 255.0 + 0.5);
    }
}

namespace orv {

namespace {

// Room for the entry count and 127 entries (2 + 12 * 127 = 1526 bytes). A directory with 128
// entries would need 1538 bytes and is refused in ReadInfo as damaged.
constexpr std::size_t kDirectoryReadBytes = 1537;
// Records of kind 1 are shorter than the ones kept in memory; ReadInfo spreads them into the
// longer layout.
constexpr std::size_t kKind1RecordBytes = 584;

// Reads exactly count bytes at a position, else the file is damaged.
void ReadExact(const CImageFile& c, void* out, std::size_t count, std::uint64_t position) {
    if (c.ReadAt(out, count, position) != count) {
        throw ErrorId(kErrFileBadData);
    }
}

// A percentage as an ink byte: truncated, so 100 % gives 254.
BYTE InkByte(int percent) {
    return static_cast<BYTE>(static_cast<int>(percent * 2.55));
}

}  // namespace

// ---- The directory -----------------------------------------------------------------------------

void XjsImageReader::ReadInfo(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    // Everything the previous page left in the codec is dropped before the file is opened, so a
    // file that is refused does not leave an old thumbnail or palette behind.
    c.ResetAttributes();
    c.m_thumbnail.clear();
    c.m_pPalette.reset();
    c.Close();
    c.OpenForRead(path);
    const std::uint64_t length = c.ReadLength();
    BYTE head[8];
    if (c.ReadAt(head, 8, 0) != 8 ||
        !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
        throw ErrorId(kErrNotSupportFormat);
    }
    const Endian order = head[0] == 'I' ? Endian::Little : Endian::Big;
    const std::uint32_t first = LoadU32(head, 4, order);
    std::vector<BYTE> dir(kDirectoryReadBytes, 0);
    // A directory position at or behind the end of the file gives no bytes, hence a count of 0,
    // and is refused by the test below.
    const std::size_t got = first < length ? c.ReadAt(dir.data(), dir.size(), first) : 0;
    const std::uint32_t count = got >= 2 ? LoadU16(dir, 0, order) : 0;
    if (count < 4 || got < 2 + 12 * static_cast<std::size_t>(count)) {
        throw ErrorId(kErrFileBadData);
    }
    XjsCardArea card;
    // Defaults for entries the directory may lack: chunky samples, no compression, one bit, 300
    // dpi. Width and height have no useful default and stay 0.
    c.m_nPlaneMode = 1;
    c.m_nCompression = 1;
    c.m_nBits = 1;
    c.m_nWidth = 0;
    c.m_nHeight = 0;
    c.m_bInverted = 0;
    c.m_nDpi = 300;
    c.m_nDataStart = 0;
    struct Entry {
        std::uint32_t tag, type, n, value;
    };
    std::vector<Entry> entries;
    // First of two passes. It collects the entries and picks out the kind early, because the block
    // records are laid out differently for each kind and their entry may come before the one that
    // names it.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 2 + 12 * std::size_t{i};
        Entry entry{LoadU16(dir, e, order), LoadU16(dir, e + 2, order), LoadU32(dir, e + 4, order),
                    0};
        // A short that fits the field stands in its first two bytes.
        entry.value = (entry.type == 3 && entry.n <= 2) ? LoadU16(dir, e + 8, order)
                                                        : LoadU32(dir, e + 8, order);
        entries.push_back(entry);
        if (entry.tag == kTagXjsKind) {
            card.kind = static_cast<std::int32_t>(entry.value);
        }
    }
    for (const Entry& e : entries) {
        switch (e.tag) {
            case 256:
                // Capped at the largest int, so that a huge unsigned value cannot turn negative.
                c.m_nWidth = static_cast<int>(std::min<std::uint32_t>(e.value, 0x7FFFFFFF));
                break;
            case 257:
                c.m_nHeight = static_cast<int>(std::min<std::uint32_t>(e.value, 0x7FFFFFFF));
                break;
            case 258:
                // m_nBits holds the bits of a whole pixel. One value is taken as it is; three
                // values stand elsewhere in the file and must be equal, so 8, 8, 8 becomes 24.
                // Other counts are refused.
                if (e.n == 1) {
                    c.m_nBits = static_cast<int>(e.value & 0xFFFF);
                } else if (e.n == 3) {
                    BYTE b[6];
                    ReadExact(c, b, 6, e.value);
                    const std::uint16_t a = LoadU16(b, 0, order);
                    if (a != LoadU16(b, 2, order) || a != LoadU16(b, 4, order)) {
                        throw ErrorId(kErrNotSupportCompress);
                    }
                    c.m_nBits = 3 * a;
                } else {
                    throw ErrorId(kErrNotSupportCompress);
                }
                break;
            case 259:
                c.m_nCompression = static_cast<int>(e.value & 0xFFFF);
                break;
            case 262:
                // The meaning depends on m_nBits, so entry 258 must have been handled already; the
                // ascending tag order of TIFF sees to that. Only for 1-bit pages does ReadRow act
                // on the flag, by flipping the bits.
                if (e.value == 0) {
                    c.m_bInverted = c.m_nBits == 1 ? 0 : 1;
                } else if (e.value == 1) {
                    c.m_bInverted = c.m_nBits == 1 ? 1 : 0;
                }
                break;
            case 273:
                // Only the first strip's position is kept. When the list does not fit into the
                // entry, the value is the position of the list, and its first element is fetched
                // from there. The codec's own decoding then reads on from that point without
                // seeking again, so it relies on the strips following each other in the file.
                if (e.type == 3) {
                    if (e.n > 2) {
                        BYTE b[2];
                        ReadExact(c, b, 2, e.value);
                        c.m_nDataStart = LoadU16(b, 0, order);
                    } else {
                        c.m_nDataStart = e.value;
                    }
                } else if (e.n > 1) {
                    BYTE b[4];
                    ReadExact(c, b, 4, e.value);
                    c.m_nDataStart = LoadU32(b, 0, order);
                } else {
                    c.m_nDataStart = e.value;
                }
                break;
            case 282: {
                BYTE b[8];
                // The resolution is a fraction of two longs. If it cannot be read, or its
                // denominator is 0, the default of 300 stays.
                if (c.ReadAt(b, 8, e.value) == 8 && LoadU32(b, 4, order) != 0) {
                    c.m_nDpi = static_cast<int>(std::min<std::uint32_t>(
                        LoadU32(b, 0, order) / LoadU32(b, 4, order), 0x7FFFFFFF));
                }
                break;
            }
            case 284:
                // Planar configuration 2, separate planes, is kept as mode 3; any other value
                // counts as chunky.
                c.m_nPlaneMode = e.value == 2 ? 3 : 1;
                break;
            case 320: {
                // 768 values make 256 colours and 6 values make two; a map of another size is
                // passed over without an error.
                if (e.n != 768 && e.n != 6) {
                    break;
                }
                const std::uint32_t entriesInMap = e.n / 3;
                std::vector<BYTE> map(2 * static_cast<std::size_t>(e.n));
                ReadExact(c, map.data(), map.size(), e.value);
                std::vector<std::uint16_t> values(e.n);
                // Samples are 16 bits wide, but the 8-bit value may stand in either half. If every
                // low byte is 0 the high byte is used (0xFF00 gives 255), otherwise the low byte
                // (0x00FF gives 255, and so does 0xFFFF).
                bool lowZero = true;
                for (std::uint32_t k = 0; k < e.n; ++k) {
                    values[k] = LoadU16(map, 2 * std::size_t{k}, order);
                    lowZero = lowZero && (values[k] & 0xFF) == 0;
                }
                auto pick = [&](std::uint32_t k) {
                    return static_cast<BYTE>(lowZero ? values[k] >> 8 : values[k] & 0xFF);
                };
                // Always 256 entries, zeroed, so an index beyond a two-colour map finds black
                // instead of running past the array.
                c.m_pPalette = std::make_unique<RGBQUAD[]>(256);
                for (std::uint32_t k = 0; k < entriesInMap; ++k) {
                    // The map stores all reds, then all greens, then all blues, while RGBQUAD
                    // wants blue first; hence the reversed order of the three picks.
                    c.m_pPalette[k] =
                        RGBQUAD{pick(2 * entriesInMap + k), pick(entriesInMap + k), pick(k), 0};
                }
                break;
            }
            case 40001: {
                // An implausible trailer is ignored; a plausible one must fit the file.
                ThumbnailTrailer trailer;
                // The entry covers the thumbnail pixels with the trailer as its last bytes. The
                // attribute block begins right at end, outside the entry's own count, and the two
                // mask lists follow it. The sum is formed in 64 bits so that it cannot wrap.
                const std::uint64_t end = static_cast<std::uint64_t>(e.value) + e.n;
                if (e.n < sizeof trailer || end > length ||
                    c.ReadAt(&trailer, sizeof trailer, end - sizeof trailer) != sizeof trailer ||
                    trailer.nMagic != kThumbnailMagic || trailer.nWidth < 1 ||
                    trailer.nWidth > 120 || trailer.nHeight < 1 || trailer.nHeight > 120) {
                    break;
                }
                const auto pixels =
                    static_cast<std::size_t>(ThumbnailPixelBytes(trailer.nWidth, trailer.nHeight));
                // The pixel size computed from the trailer must match the entry's length exactly,
                // and the attribute block must have one of two known sizes; otherwise thumbnail
                // and attributes are both ignored.
                if (e.n != pixels + sizeof trailer ||
                    (trailer.nAttributeSize != kAttributeBlockSize &&
                     trailer.nAttributeSize != kShortMarkedAttributeSize)) {
                    break;
                }
                // m_thumbnail starts with width and height, four bytes each, followed by the
                // pixels. If the pixels cannot be read in full it stays empty and loading goes on,
                // whereas a short attribute block is an error.
                std::vector<BYTE> block(pixels + 8);
                std::memcpy(block.data(), &trailer.nWidth, 4);
                std::memcpy(block.data() + 4, &trailer.nHeight, 4);
                if (c.ReadAt(block.data() + 8, pixels, e.value) == pixels) {
                    c.m_thumbnail = std::move(block);
                }
                c.ResetAttributes();
                std::vector<BYTE> attributes(static_cast<std::size_t>(trailer.nAttributeSize));
                ReadExact(c, attributes.data(), attributes.size(), end);
                c.TakeAttributeBlock(attributes);
                // Negative counts become 0 before they are used, as they are multiplied into file
                // positions below.
                const std::int32_t c1 = std::max(c.m_attributes.nMaskCount1, 0);
                const std::int32_t c2 = std::max(c.m_attributes.nMaskCount2, 0);
                c.m_attributes.nMaskCount1 = c1;
                c.m_attributes.nMaskCount2 = c2;
                if (c1 != 0 || c2 != 0) {
                    c.ReadMaskList(end + attributes.size(), c1, c.m_maskRead1);
                    // The second list begins directly behind the first, so its position depends on
                    // the first count.
                    c.ReadMaskList(end + attributes.size() +
                                       static_cast<std::uint64_t>(c1) * sizeof(ColorRecord),
                                   c2, c.m_maskRead2);
                }
                break;
            }
            case kTagXjsInkList:
                ReadExact(c, card.inkList.data(), card.inkList.size(), e.value);
                break;
            case kTagXjsColourTable:
                ReadExact(c, card.colourTable.data(), card.colourTable.size(), e.value);
                break;
            case kTagXjsExtra:
                ReadExact(c, card.extra.data(), card.extra.size(), e.value);
                break;
            case kTagXjsBlockRecords:
                // Kind 2 is stored as it is kept in memory; kind 1 is converted into that layout.
                // For other kinds the entry is skipped and blockRecords stays empty.
                if (card.kind == 2) {
                    card.blockRecords.resize(kXjsBlockRecordsBytes);
                    ReadExact(c, card.blockRecords.data(), card.blockRecords.size(), e.value);
                } else if (card.kind == 1) {
                    std::vector<BYTE> old(256 * kKind1RecordBytes + 8);
                    ReadExact(c, old.data(), old.size(), e.value);
                    // Starts from zeros, so bytes the conversion does not copy, such as 20 to 39
                    // of each record, have a defined value.
                    card.blockRecords.assign(kXjsBlockRecordsBytes, 0);
                    for (std::size_t r = 0; r < 256; ++r) {
                        const BYTE* from = old.data() + r * kKind1RecordBytes;
                        BYTE* to = card.blockRecords.data() + r * kXjsBlockRecordBytes;
                        std::memcpy(to, from, 20);
                        std::memcpy(to + 40, from + 40, 18);
                        // Two zero-terminated texts, each within its field.
                        const std::size_t firstText =
                            strnlen(reinterpret_cast<const char*>(from + 58), 318 - 58);
                        // Copies the text and its terminator only, so leftovers behind the
                        // terminator are dropped: five characters copy 6 bytes. A text that fills
                        // its field without a terminator copies the 260 bytes and no more.
                        std::memcpy(to + 58, from + 58, std::min<std::size_t>(firstText + 1, 260));
                        const std::size_t second =
                            strnlen(reinterpret_cast<const char*>(from + 318), 580 - 318);
                        std::memcpy(to + 318, from + 318, std::min<std::size_t>(second + 1, 262));
                        const std::span<BYTE> record(to, kXjsBlockRecordBytes);
                        // The old record's last four bytes, from 580 on, are not carried over, and
                        // offset 584 lies behind its end; both fields are 0 in a converted record.
                        StoreU32(record, 580, 0, Endian::Little);
                        StoreU32(record, 584, 0, Endian::Little);
                    }
                    // Eight bytes follow the 256 records in both layouts and are moved to the new
                    // end.
                    std::memcpy(card.blockRecords.data() + 256 * kXjsBlockRecordBytes,
                                old.data() + 256 * kKind1RecordBytes, 8);
                }
                break;
            case kTagXjsKind:
                card.kind = static_cast<std::int32_t>(e.value);
                break;
            case kTagXjsFlag:
                card.flag = static_cast<std::int32_t>(e.value);
                break;
            case kTagXjsRaster: {
                BYTE record[24] = {};
                // The record begins with its own size, so that is read first and the whole record
                // then again from its start. At least 20 bytes are needed for the five fields, and
                // 24 is all the buffer holds.
                ReadExact(c, record, 4, e.value);
                const std::uint32_t size = LoadU32(record, 0, order);
                if (size < 20 || size > 24) {
                    throw ErrorId(kErrFileBadData);
                }
                ReadExact(c, record, size, e.value);
                XjsRasterRecord& r = card.raster;
                r.size = static_cast<std::int32_t>(size);
                r.width = static_cast<std::int32_t>(LoadU32(record, 4, order));
                r.height = static_cast<std::int32_t>(LoadU32(record, 8, order));
                r.bits = static_cast<std::int32_t>(LoadU32(record, 12, order));
                r.pixelBytes = static_cast<std::int32_t>(LoadU32(record, 16, order));
                // No pixel bytes means no stored raster; rasterPixels stays empty and Load takes
                // the page's rows instead.
                if (r.pixelBytes == 0) {
                    break;
                }
                // The pixels must cover the raster and lie inside the file.
                const std::uint64_t at = static_cast<std::uint64_t>(e.value) + size;
                const auto bytes =
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.pixelBytes));
                // The product cannot overflow 64 bits, even with the largest width and height at 3
                // bytes a pixel. A raster of 100 by 50 at 24 bits needs at least 15000 bytes.
                // Testing at > length first keeps length - at from wrapping below zero.
                if (r.width < 1 || r.height < 1 || (r.bits != 8 && r.bits != 24) ||
                    static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height) *
                            static_cast<std::uint64_t>(r.bits / 8) >
                        bytes ||
                    at > length || bytes > length - at) {
                    throw ErrorId(kErrFileBadData);
                }
                card.rasterPixels.resize(static_cast<std::size_t>(bytes));
                ReadExact(c, card.rasterPixels.data(), card.rasterPixels.size(), at);
                break;
            }
            default:
                break;
        }
    }
    // ReadRow keeps ink ids and amounts in fixed arrays of kXjsMaxInks elements, so a larger count
    // has to be stopped here.
    if (card.InkCount() > kXjsMaxInks) {
        throw ErrorId(kErrFileBadData);
    }
    if (c.m_nDpi < 10 || c.m_nDpi > 10000) {
        c.m_nDpi = 300;
    }
    // Stored only at the very end: if the directory is refused on the way, m_card still holds its
    // former content, although other codec fields have changed already.
    c.m_card = std::move(card);
}

// ---- Rows ---------------------------------------------------------------------------------------

void XjsImageReader::Begin(const std::filesystem::path& path, bool noBuffer) {
    // Reads the directory, checks the format and puts the codec at row 0. After it come the row
    // calls, strictly from top to bottom, and then Finish. With noBuffer false the stored rows are
    // also collected in m_wholePicture.
    CImageFile& c = m_codec;
    ReadInfo(path);
    c.OpenForRead(path);
    c.EnsureBuffer();
    const int n = c.m_card.InkCount();
    const bool direct = c.m_card.DirectInk();
    // A direct ink page has one byte for each ink, so five inks mean 40 bits a pixel. Other pages
    // must be 1-bit, 8-bit or 24-bit.
    if (direct ? (n < 1 || c.m_nBits != 8 * n)
               : (c.m_nBits != 1 && c.m_nBits != 8 && c.m_nBits != 24)) {
        throw ErrorId(kErrNotSupportCompress);
    }
    CheckPictureSize(c.m_nWidth, c.m_nHeight, std::min(c.m_nBits, 24), c.ReadLength(), 64);
    // Stored rows end at a full byte, not at a multiple of four: 10 pixels take 2 bytes at 1 bit
    // and 30 bytes at 24 bits.
    c.m_nStoredRowBytes = (static_cast<std::int64_t>(c.m_nBits) * c.m_nWidth + 7) / 8;
    c.m_nDecodedRowBytes = c.m_nStoredRowBytes;
    c.m_nRowsPerStrip = 0;
    // Matches no strip number, so the first row makes ReadRowRaw decode its strip.
    c.m_nTiffStripLoaded = -1;
    c.m_nStripIndex = 0;
    c.m_nTiffPlaneRow = 0;
    // Uncompressed and PackBits data are decoded by the codec itself; everything else goes through
    // libtiff, strip by strip.
    if (c.m_nCompression != 1 && c.m_nCompression != 32773) {
        c.m_tiff = OpenTiffOnImageFile(c, "r");
        if (!c.m_tiff) {
            throw ErrorId(kErrNotSupportFormat);
        }
        TIFF* tiff = c.m_tiff->get();
        std::uint32_t rps = 0;
        // For a tiled picture, or one without this field, m_nRowsPerStrip stays 0 and ReadRowRaw
        // refuses the first row.
        if (!TIFFIsTiled(tiff) && TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rps) != 0) {
            // Files may give a huge number here to say that all rows are in one strip; the clamp
            // turns that into the picture height.
            c.m_nRowsPerStrip = std::clamp<std::int64_t>(rps, 1, c.m_nHeight);
            const std::uint64_t aligned =
                (static_cast<std::uint64_t>(c.m_nStoredRowBytes) + 3) / 4 * 4;
            const std::uint64_t need = aligned * static_cast<std::uint64_t>(c.m_nRowsPerStrip);
            // Ties the strip buffer to the size of the file, so that a tiny file with absurd
            // dimensions is refused before the memory is requested. A file of 1 MiB may ask for up
            // to 66 MiB.
            if (need > 65 * c.ReadLength() + (1u << 20)) {
                throw ErrorId(kErrFileBadData);
            }
            c.m_tiffStrip.assign(static_cast<std::size_t>(need) + 16, 0);
        }
        c.m_tiff->Check();
    }
    if (!noBuffer) {
        c.m_wholePicture.assign(
            static_cast<std::size_t>(c.m_nStoredRowBytes) * static_cast<std::size_t>(c.m_nHeight),
            0);
    }
    c.SeekRead(static_cast<std::uint64_t>(c.m_nDataStart));
    c.m_nTransferMode = 2;
    c.m_nRowsLeft = c.m_nHeight;
}

// Fills exactly count bytes of PackBits data. If the input ends early, the bytes decoded so far
// stay, the rest becomes 0 and m_bEndOfData is set for the caller.
void XjsImageReader::DecodePackBits(BYTE* out, std::int64_t count) {
    CImageFile& c = m_codec;
    std::int64_t done = 0;
    while (done < count) {
        BYTE control = 0;
        if (c.ReadBuffered(&control, 1) != 1) {
            break;
        }
        if (control < 128) {
            const std::int64_t n = control + 1;
            const std::int64_t take = std::min(n, count - done);
            const std::size_t got = c.ReadBuffered(out + done, static_cast<std::size_t>(take));
            // Counted before the test for a short read, so that the part of the run that did
            // arrive is not zeroed below.
            done += static_cast<std::int64_t>(got);
            if (got < static_cast<std::size_t>(take)) {
                break;
            }
            // Bytes of a run beyond the row are dropped with it.
            c.SkipBuffered(static_cast<std::size_t>(n - take));
        } else if (control > 128) {
            // A control byte above 128 repeats the next byte 257 - control times: 0xFE 0xAA gives
            // three bytes of 0xAA. The count is cut at the end of the row. The value 128 falls
            // through both branches and does nothing.
            BYTE v = 0;
            if (c.ReadBuffered(&v, 1) != 1) {
                break;
            }
            const std::int64_t n = std::min<std::int64_t>(257 - control, count - done);
            std::memset(out + done, v, static_cast<std::size_t>(n));
            done += n;
        }
    }
    if (done < count) {
        c.m_bEndOfData = true;
        std::memset(out + done, 0, static_cast<std::size_t>(count - done));
    }
}

// Delivers the next row exactly as stored, without swapping channels or flipping bits. The row
// number comes from m_nRowsLeft, which each call lowers by one, so rows cannot be skipped or
// repeated.
void XjsImageReader::ReadRowRaw(BYTE* row) {
    CImageFile& c = m_codec;
    const std::int64_t rowBytes = c.m_nStoredRowBytes;
    const std::int64_t y = c.m_nHeight - c.m_nRowsLeft;
    --c.m_nRowsLeft;
    if (c.m_nCompression == 1) {
        const std::size_t got = c.ReadBuffered(row, static_cast<std::size_t>(rowBytes));
        if (got < static_cast<std::size_t>(rowBytes)) {
            c.m_bEndOfData = true;
            std::memset(row + got, 0, static_cast<std::size_t>(rowBytes) - got);
        }
    } else if (c.m_nCompression == 32773) {
        DecodePackBits(row, rowBytes);
    } else {
        if (!c.m_tiff || c.m_nRowsPerStrip < 1) {
            throw ErrorId(kErrNotSupportCompress);
        }
        const std::int64_t strip = y / c.m_nRowsPerStrip;
        // A strip is decoded once and kept for all its rows. With 64 rows a strip, row 130 is row
        // 2 of strip 2.
        if (strip != c.m_nTiffStripLoaded) {
            const tmsize_t got = TIFFReadEncodedStrip(
                c.m_tiff->get(), static_cast<std::uint32_t>(strip), c.m_tiffStrip.data(),
                static_cast<tmsize_t>(c.m_tiffStrip.size()));
            c.m_tiff->Check();
            if (got < 0) {
                throw ErrorId(kErrFileBadData);
            }
            // The last strip is often shorter than the buffer; zeroing the remainder keeps rows of
            // the strip before it from showing through.
            std::memset(c.m_tiffStrip.data() + got, 0,
                        c.m_tiffStrip.size() - static_cast<std::size_t>(got));
            c.m_nTiffStripLoaded = strip;
        }
        std::memcpy(
            row,
            c.m_tiffStrip.data() + static_cast<std::size_t>((y % c.m_nRowsPerStrip) * rowBytes),
            static_cast<std::size_t>(rowBytes));
    }
    if (!c.m_wholePicture.empty() && y >= 0 && y < c.m_nHeight) {
        std::memcpy(c.m_wholePicture.data() + static_cast<std::size_t>(y * rowBytes), row,
                    static_cast<std::size_t>(rowBytes));
    }
}

// Delivers the next row ready for display: blue, green, red for direct ink and 24-bit pages, plain
// indices for 8-bit ones. On a direct ink page the target needs 3 bytes a pixel, whatever the
// stored row length is.
void XjsImageReader::ReadRow(BYTE* row) {
    CImageFile& c = m_codec;
    if (c.m_card.DirectInk()) {
        // n amounts a pixel (n may be below 3): built in a row of its own.
        const int n = c.m_card.InkCount();
        c.m_sampleBuffer.resize(static_cast<std::size_t>(c.m_nStoredRowBytes) + 16);
        ReadRowRaw(c.m_sampleBuffer.data());
        int ids[kXjsMaxInks];
        for (int k = 0; k < n; ++k) {
            // Ink ids begin at element 1 of the list, so ink k stands at k + 1.
            ids[k] = c.m_card.inkList[static_cast<std::size_t>(k) + 1];
        }
        double amounts[kXjsMaxInks];
        BYTE rgb[3];
        for (int x = 0; x < c.m_nWidth; ++x) {
            const BYTE* p = c.m_sampleBuffer.data() + static_cast<std::size_t>(x) * n;
            for (int k = 0; k < n; ++k) {
                // The stored byte is already a percentage, so 100 means full ink, and it is passed
                // on unscaled.
                amounts[k] = p[k];
            }
            InkValuesToRgb(amounts, ids, n, rgb);
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
        return;
    }
    ReadRowRaw(row);
    if (c.m_nBits == 24) {
        // The file stores red first, the image blue first; the swap is done in place.
        for (std::int64_t x = 0; x < c.m_nWidth; ++x) {
            std::swap(row[3 * x], row[3 * x + 2]);
        }
    } else if (c.m_nBits == 1 && c.m_bInverted) {
        for (std::int64_t i = 0; i < c.m_nStoredRowBytes; ++i) {
            row[i] = static_cast<BYTE>(~row[i]);
        }
    }
}

// Reads one plane's row and writes it to every third byte from row[0] on. The other two bytes of
// each pixel stay untouched, so the caller's pointer decides which channel is filled. Unlike
// ReadRowRaw it does not count down m_nRowsLeft and has no libtiff path.
void XjsImageReader::ReadPlaneRow(BYTE* row) {
    CImageFile& c = m_codec;
    const int w = c.m_nWidth;
    // Zeroed for each row, so pixels the file no longer supplies come out as 0.
    c.m_sampleBuffer.assign(static_cast<std::size_t>(w) + 16, 0);
    BYTE* plane = c.m_sampleBuffer.data();
    switch (c.m_nCompression) {
        case 1: {
            const std::size_t got = c.ReadBuffered(plane, static_cast<std::size_t>(w));
            c.m_bEndOfData = got < static_cast<std::size_t>(w);
            break;
        }
        case 32773:
            DecodePackBits(plane, w);
            break;
        case 32775: {
            // The codec's own runs: a byte of 0xC0 and above counts the next byte.
            int done = 0;
            while (done < w) {
                BYTE b = 0;
                if (c.ReadBuffered(&b, 1) != 1) {
                    c.m_bEndOfData = true;
                    break;
                }
                // The low six bits are the count: 0xC5 0x11 gives five bytes of 0x11. A single
                // value of 0xC0 or more therefore needs a run of one, such as 0xC1 0xC8.
                if (b >= 0xC0) {
                    BYTE v = 0;
                    if (c.ReadBuffered(&v, 1) != 1) {
                        c.m_bEndOfData = true;
                        break;
                    }
                    const int n = std::min(b & 0x3F, w - done);
                    std::memset(plane + done, v, static_cast<std::size_t>(n));
                    done += n;
                } else {
                    plane[done++] = b;
                }
            }
            break;
        }
        default:
            throw ErrorId(kErrNotSupportCompress);
    }
    for (int x = 0; x < w; ++x) {
        row[3 * x] = plane[x];
    }
}

// Expands a row of 8-bit indices into n ink bytes a pixel by looking up each index in the card's
// amounts; 50 % becomes 127. The target must hold width * n bytes.
void XjsImageReader::ReadRowInks(BYTE* row) {
    CImageFile& c = m_codec;
    const int n = c.m_card.InkCount();
    c.m_sampleBuffer.resize(static_cast<std::size_t>(c.m_nStoredRowBytes) + 16);
    ReadRowRaw(c.m_sampleBuffer.data());
    for (int x = 0; x < c.m_nWidth; ++x) {
        const int index = c.m_sampleBuffer[static_cast<std::size_t>(x)];
        for (int k = 0; k < n; ++k) {
            row[static_cast<std::size_t>(x) * n + k] = InkByte(c.m_card.Amount(index, k));
        }
    }
}

void XjsImageReader::Finish() {
    CImageFile& c = m_codec;
    c.m_nTransferMode = 0;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<BYTE>().swap(c.m_tiffStrip);
    c.Close();
}

// ---- Loading ------------------------------------------------------------------------------------

ImageLoadResult XjsImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                     CRasterImage* raster) {
    CImageFile& c = m_codec;
    image.FreeStorage();
    Begin(path, true);
    const int fullWidth = c.m_nWidth;
    const int fullHeight = c.m_nHeight;
    const int fileBits = c.m_nBits;
    if (c.m_card.DirectInk()) {
        // ReadRow expands these pages to 24 bits, so the image must be created at that depth. The
        // stored row length was computed in Begin from the file's depth and is not affected.
        c.m_nBits = 24;  // loads as display colours
    }
    ImageLoadResult result;
    result.fullWidth = fullWidth;
    result.fullHeight = fullHeight;
    const XjsCardArea& card = c.m_card;
    // With keepRaster the raster stored in the page replaces the page's rows. The image then has
    // the raster's size, while fullWidth and fullHeight still describe the page.
    if (c.m_options.keepRaster && !card.rasterPixels.empty()) {
        const int w = card.raster.width;
        const int h = card.raster.height;
        const int bytes = card.raster.bits / 8;
        image.Create(w, h, card.raster.bits, 4);
        for (int y = 0; y < h; ++y) {
            // Raster rows are packed without padding: 5 pixels at 24 bits take 15 bytes.
            image.PutRow(card.rasterPixels.data() +
                             static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * bytes,
                         y);
        }
        c.m_nBits = card.raster.bits;
    } else {
        if (c.m_nPlaneMode == 3) {
            throw ErrorId(kErrNotSupportFormat);  // the system writes no planar pages
        }
        int f = 1;
        int rw = 0;
        int rh = 0;
        c.ReduceAndPrepareRaster(raster, fullWidth, fullHeight, f, rw, rh);
        if (c.m_bShowProgress) {
            c.StartProgress(fullHeight, CImageFile::LoadCaption(path));
        }
        image.Create(rw, rh, c.m_nBits, 4);
        // The row must hold both the stored form and the display form. With two inks and 100
        // pixels the file has 200 bytes a row, but ReadRow writes 300.
        c.m_rowBuffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(
                                 c.m_nStoredRowBytes, static_cast<std::int64_t>(fullWidth) * 3)) +
                                 16,
                             0);
        int taken = 0;
        for (int y = 0; y < fullHeight && taken < rh; ++y) {
            ReadRow(c.m_rowBuffer.data());
            // Every row has to be read to keep the decoder in step, but only each f-th is kept:
            // with f = 3 these are rows 0, 3, 6 and so on.
            if (y % f == 0) {
                c.PutLoadedRow(image, raster, c.m_rowBuffer.data(), taken, f);
                ++taken;
            }
            c.StepProgress(y);
            // Tested after the row is stored, so a row that was cut short still enters the image
            // with its missing part zero.
            if (c.m_bEndOfData) {
                break;  // the rows the file does not hold stay blank
            }
        }
        c.m_pProgress.reset();
        result.reduction = f;
    }
    Finish();
    if (c.m_nBits != 8) {
        c.m_pPalette.reset();
    }
    c.GiveImageAttributes(image);
    // Put back only after GiveImageAttributes has run, so that call sees the depth of the loaded
    // image and later users of the codec see the depth of the file.
    c.m_nBits = fileBits;
    result.width = image.m_nWidth;
    result.height = image.m_nHeight;
    return result;
}

// ---- Conversion into an ink raster -----------------------------------------------------------

void XjsImageReader::ConvertToXjt(const std::filesystem::path& xjs,
                                  const std::filesystem::path& xjt) {
    // Copies the page row by row without making display colours. Index pages keep their indices
    // and get a palette of ink amounts; direct pages are written as ink bytes.
    CImageFile& c = m_codec;
    Begin(xjs, true);
    const XjsCardArea& card = c.m_card;
    const int n = card.InkCount();
    const bool direct = card.DirectInk();
    // The raster has 16 channel places; a page without inks has nothing to print.
    if (n < 1 || n > kXjsMaxXjtChannels || (!direct && c.m_nBits != 8)) {
        throw ErrorId(kErrNotSupportCompress);
    }
    XjtHeader header;
    header.width = c.m_nWidth;
    header.height = c.m_nHeight;
    header.channels = n;
    for (int k = 0; k < n; ++k) {
        header.channelOrder[k] = card.inkList[static_cast<std::size_t>(k) + 1];
    }
    // The channel values are ink amounts, not colours to manage.
    header.colourFlag = 0;
    header.profileLength = 0;
    header.dataOffset = kXjtHeaderSize;
    header.indexed = direct ? 0 : 1;
    if (!direct) {
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < n; ++k) {
                // The card's percentages are scaled to bytes here once, which is why the rows of
                // an index page can be written unchanged.
                header.palette[i][k] = InkByte(card.Amount(i, k));
            }
        }
    }
    if (c.m_nPlaneMode == 3) {
        throw ErrorId(kErrNotSupportFormat);
    }
    XjtImageWriter writer(c);
    writer.Begin(xjt, header, {});
    std::vector<BYTE> row(static_cast<std::size_t>(c.m_nStoredRowBytes) + 16);
    // Runs over the full height even if the data ends early, as ReadRowRaw supplies zero bytes
    // then; the raster so gets as many rows as its header promises.
    for (int y = 0; y < c.m_nHeight; ++y) {
        ReadRowRaw(row.data());
        // Each stored byte of a direct page is one ink's percentage, so the whole row can be
        // scaled in place without regard to pixels.
        if (direct) {
            for (std::int64_t i = 0; i < c.m_nStoredRowBytes; ++i) {
                row[static_cast<std::size_t>(i)] = InkByte(row[static_cast<std::size_t>(i)]);
            }
        }
        writer.WriteRow(row.data());
    }
    // The writer works on the same codec as this reader, so it is ended before Finish closes the
    // codec.
    writer.End();
    Finish();
}

// ---- Writing ------------------------------------------------------------------------------------

void XjsImageWriter::Begin(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    // A 1-bit PackBits page carries a thumbnail only where the setting asks for it.
    if (c.m_nBits == 1 && c.m_nCompression == 32773 && !c.m_options.packBitsPreview) {
        c.m_thumbnail.clear();
    }
    TiffImageWriter::Begin(path);
}

void XjsImageWriter::WriteRow(const BYTE* row) {
    CImageFile& c = m_codec;
    // Clears the unused bits behind the last pixel. With a width of 10 two bits of the last byte
    // count, and the mask keeps 0xC0. Widths divisible by 8 must stay out of this branch, as the
    // shift by 8 would wipe eight real pixels. The row is copied because the caller's data is
    // const.
    if (c.m_nBits == 1 && c.m_nCompression == 32773 && c.m_nWidth % 8 != 0) {
        std::vector<BYTE> copy(row, row + c.m_nStoredRowBytes);
        copy.back() = static_cast<BYTE>(copy.back() & (0xFF << (8 - c.m_nWidth % 8)));
        TiffImageWriter::WriteRow(copy.data());
        return;
    }
    TiffImageWriter::WriteRow(row);
}

// Counterpart of ReadPlaneRow: picks every third byte from row[0] on, so the caller's pointer
// chooses the channel. The uncompressed branch has to add its bytes to m_nBytesInStrip itself.
void XjsImageWriter::WritePlaneRow(const BYTE* row) {
    CImageFile& c = m_codec;
    std::vector<BYTE> plane(static_cast<std::size_t>(c.m_nWidth));
    for (int x = 0; x < c.m_nWidth; ++x) {
        plane[static_cast<std::size_t>(x)] = row[3 * x];
    }
    if (c.m_nCompression == 32773) {
        PackBitsRow(plane.data(), c.m_nWidth);
    } else {
        c.WriteOut(plane.data(), plane.size());
        c.m_nBytesInStrip += c.m_nWidth;
    }
}

void XjsImageWriter::WriteAttributeBlock() {
    m_codec.WriteMarkedAttributes();
}

// Writes the ink list and the colour table at file position at and returns the directory entries
// for them, plus kind and flag, whose values fit into the entry. The card's extra data, block
// records and raster get no entry here.
std::vector<TiffImageWriter::TagEntry> XjsImageWriter::WriteExtraData(std::uint64_t at) {
    CImageFile& c = m_codec;
    const XjsCardArea& card = c.m_card;
    // Directory entries hold 32-bit positions, so both tables must end below 4 GiB; the narrowing
    // cast further down relies on it.
    if (at + card.inkList.size() + card.colourTable.size() > 0xFFFFFFFFull) {
        throw ErrorId(kErrFileBadData);
    }
    c.WriteOut(card.inkList.data(), card.inkList.size());
    c.WriteOut(card.colourTable.data(), card.colourTable.size());
    const auto inks = static_cast<std::uint32_t>(at);
    return {
        {kTagXjsInkList, 3, 21, inks},
        {kTagXjsColourTable, 3, 21, inks + static_cast<std::uint32_t>(card.inkList.size())},
        {kTagXjsKind, 4, 1, static_cast<std::uint32_t>(card.kind)},
        {kTagXjsFlag, 4, 1, static_cast<std::uint32_t>(card.flag)},
    };
}

// The options passed in are not used; Begin takes packBitsPreview from the codec's own m_options.
void XjsImageWriter::Save(const std::filesystem::path& path, CTiledImage& image,
                          const ImageFileOptions& /*options*/) {
    TiffImageWriter::Save(path, image, 1);
}

}  // namespace orv
