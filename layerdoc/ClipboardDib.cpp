/*
 * Packs a tiled picture into one device-independent bitmap block, unpacks such blocks again, and
 * copies or fills a layer through a selection. CreateClipboardDib measures the block first and
 * then writes either the full bitmap or a small placeholder; the marker it hands back is what
 * DecodeClipboardDib later needs to tell the program's own block from a foreign one. DibToBmpFile
 * and BmpFileToDib put the file header in front of the same bytes and take it off. CopySelection
 * and FillSelection share one convention: selection row 0 belongs to rect.top, and a mask value of
 * 255 means outside.
 */
#include "layerdoc/ClipboardDib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "core/undo/UndoManager.h"
#include "platform/DibHeaders.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace orv {

namespace {

constexpr std::size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);

// Any depth other than 1 and 8 gives 0, so callers can multiply the result straight into a size.
int TableEntries(int bits) {
    return bits == 1 ? 2 : bits == 8 ? 256 : 0;
}

// Overwrites the last four bytes, so the block must already have its final length, with room kept
// for the marker.
void PutMarker(std::vector<BYTE>& block, std::uint32_t marker) {
    std::memcpy(block.data() + block.size() - 4, &marker, 4);
}

// The length agrees with the header's 8 x 8 picture of 8 bits: 40 bytes of header, 1024 of colour
// table, 64 of pixels and 4 of marker make 1132. The marker therefore lies exactly where
// DecodeClipboardDib looks for it.
std::vector<BYTE> Placeholder(LONG pelsPerMeter, std::uint32_t tick) {
    std::vector<BYTE> block(kPlaceholderBytes, 0);
    BITMAPINFOHEADER h;
    h.biWidth = 8;
    h.biHeight = 8;
    h.biBitCount = 8;
    h.biSizeImage = static_cast<DWORD>(kPlaceholderBytes);
    h.biXPelsPerMeter = pelsPerMeter;
    h.biYPelsPerMeter = pelsPerMeter;
    std::memcpy(block.data(), &h, kHeaderBytes);
    PutMarker(block, tick);
    return block;
}

}  // namespace

std::uint64_t AvailablePhysicalMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    // getline swallows the rest of the line, with or without a unit, so that the next read starts
    // at a key. If the file can't be opened the first read fails and the result is 0.
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") {
            // The file counts in units of 1024 bytes.
            return value * 1024;
        }
    }
    return 0;
}

std::uint64_t ClipboardDibSize(const CTiledImage& picture) {
    const int bits = picture.m_nBits;
    // For 10 x 2 pixels at 1 bit this is 40 + 8 + 2 rows of 4 bytes + 4 = 60. A negative height
    // counts as 0, as it would turn into a huge unsigned number.
    return kHeaderBytes + 4u * static_cast<std::uint64_t>(TableEntries(bits)) +
           static_cast<std::uint64_t>(DibRowBytes(picture.m_nWidth, bits)) *
               static_cast<std::uint64_t>(std::max(picture.m_nHeight, 0)) +
           4;
}

std::vector<BYTE> CreateClipboardDib(const CTiledImage& picture, std::uint64_t limitBytes,
                                     std::uint32_t tick, std::uint32_t& marker) {
    const LONG ppm = DpiToPelsPerMeter(picture.m_nDpi);
    const std::uint64_t size = ClipboardDibSize(picture);
    // The size is compared before anything is allocated; a block of exactly limitBytes is still
    // written in full.
    if (size > limitBytes) {
        marker = tick;
        return Placeholder(ppm, tick);
    }
    marker = kClipboardMarker;
    const int bits = picture.m_nBits;
    const int w = picture.m_nWidth;
    const int h = picture.m_nHeight;
    const std::int64_t rowBytes = DibRowBytes(w, bits);
    const int entries = TableEntries(bits);
    std::vector<BYTE> block(static_cast<std::size_t>(size), 0);
    BITMAPINFOHEADER header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = static_cast<WORD>(bits);
    // The marker's four bytes count as image bytes, because the decoder looks for a marker only
    // when biSizeImage has room for it.
    header.biSizeImage = static_cast<DWORD>(rowBytes * h + 4);
    header.biXPelsPerMeter = ppm;
    header.biYPelsPerMeter = ppm;
    std::memcpy(block.data(), &header, kHeaderBytes);
    if (entries > 0) {
        std::memcpy(block.data() + kHeaderBytes, picture.m_pPalette,
                    static_cast<std::size_t>(entries) * 4);
    }
    BYTE* rows = block.data() + kHeaderBytes + 4 * entries;
    std::vector<BYTE> values(static_cast<std::size_t>(w) + 4);
    for (int k = 0; k < h; ++k) {
        // Rows are stored bottom-up, so block row 0 takes the picture's last row.
        const int y = h - 1 - k;
        BYTE* out = rows + k * rowBytes;
        if (bits == 1) {
            picture.GetSegmentPadded(0, y, w, values.data(), 0);
            for (int x = 0; x < w; ++x) {
                if (values[static_cast<std::size_t>(x)] != 0) {
                    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. The block
                    // starts zeroed, so only set pixels need writing.
                    out[x >> 3] = static_cast<BYTE>(out[x >> 3] | (0x80 >> (x & 7)));
                }
            }
        } else {
            picture.GetSegmentPadded(0, y, w, out, 0);
        }
    }
    PutMarker(block, marker);
    return block;
}

// The checks run from the header outwards, each relying on the ones before it, and out is assigned
// only at the very end, so every result but Decoded leaves it as it was.
DibImport DecodeClipboardDib(std::span<const BYTE> dib, std::optional<std::uint32_t> marker,
                             ClipboardPicture& out) {
    if (dib.size() < kHeaderBytes) {
        return DibImport::Ignored;
    }
    BITMAPINFOHEADER h;
    // Copied out because the span's bytes need not be aligned for the structure.
    std::memcpy(&h, dib.data(), kHeaderBytes);
    if (h.biCompression != BI_RGB) {
        return DibImport::Ignored;
    }
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 8 && bits != 24) {
        ShowMessageBox(LoadString(kStrOnlySupportDepths));
        return DibImport::Unsupported;
    }
    // The colour table follows the header, whatever size the writer gave it.
    const std::uint64_t headerSize = h.biSize;
    // Longer headers pass, since their first 40 bytes have the same layout; the shorter core
    // header does not.
    if (headerSize < kHeaderBytes || headerSize > dib.size()) {
        return DibImport::Ignored;
    }
    // A count of 0 stands for the full table of the depth. A 24-bit bitmap may also carry a table,
    // which has to be skipped to reach the pixels.
    const std::uint64_t entries = h.biClrUsed != 0 ? h.biClrUsed : TableEntries(bits);
    if (entries > 256 || (bits < 24 && entries > (std::uint64_t{1} << bits))) {
        return DibImport::Ignored;
    }
    const std::int64_t width = h.biWidth;
    // Widened before abs, because the lowest 32-bit value has no positive counterpart.
    const std::int64_t height = std::abs(static_cast<std::int64_t>(h.biHeight));
    if (width <= 0 || height == 0 || width * height > kMaxClipboardPixels) {
        return DibImport::Ignored;
    }
    const bool topDown = h.biHeight < 0;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(DibRowBytes(width, bits));
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
    const std::uint64_t tableEnd = headerSize + 4 * entries;
    // Written as a subtraction so that no sum can overflow; the first test guarantees that the
    // difference is not negative.
    if (tableEnd > dib.size() || pixelBytes > dib.size() - tableEnd) {
        return DibImport::Ignored;
    }
    const std::uint64_t markerAt = tableEnd + pixelBytes;
    // The marker counts only if the header claims the extra four bytes and the block really
    // contains them, so a foreign bitmap that ends with its pixels is never compared.
    if (marker && h.biSizeImage >= pixelBytes + 4 && markerAt + 4 <= dib.size()) {
        std::uint32_t found = 0;
        std::memcpy(&found, dib.data() + markerAt, 4);
        if (found == marker) {
            return DibImport::Own;
        }
    }
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(static_cast<int>(width), static_cast<int>(height), bits,
                        RGB(255, 255, 255));
    // Pixels per metre to dots per inch, rounded: 11811 x 0.0254 = 299.9994 gives 300. Zero,
    // negative or absurd values fall back to 300.
    const double dpi = std::floor(h.biXPelsPerMeter * 0.0254 + 0.5);
    image->m_nDpi = dpi >= 1 && dpi <= 100000 ? static_cast<int>(dpi) : 300;
    if (bits != 24 || h.biClrUsed == 0) {
        // A short table replaces just the first palette entries. For 24 bits the count is 0.
        const std::size_t copied = std::min<std::uint64_t>(entries, TableEntries(bits));
        std::memcpy(image->m_pPalette, dib.data() + headerSize, copied * 4);
    }
    const BYTE* rows = dib.data() + tableEnd;
    std::vector<BYTE> values(static_cast<std::size_t>(width) + 32);
    for (std::int64_t k = 0; k < height; ++k) {
        const int y = static_cast<int>(topDown ? k : height - 1 - k);
        const BYTE* in = rows + k * rowBytes;
        if (bits == 1) {
            for (std::int64_t x = 0; x < width; ++x) {
                // Unpacks to one byte per pixel, in the bit order CreateClipboardDib writes.
                values[static_cast<std::size_t>(x)] = (in[x >> 3] >> (7 - (x & 7))) & 1;
            }
            image->PutSegment(0, y, static_cast<int>(width), values.data());
        } else {
            image->PutSegment(0, y, static_cast<int>(width), in);
        }
    }
    auto mask = std::make_unique<CTiledImage>();
    // A mask of zeros selects the whole picture.
    mask->CreateFilled(static_cast<int>(width), static_cast<int>(height), 8, 0);
    out.image = std::move(image);
    out.mask = std::move(mask);
    return DibImport::Decoded;
}

std::vector<BYTE> DibToBmpFile(std::span<const BYTE> dib) {
    std::vector<BYTE> file(sizeof(BITMAPFILEHEADER) + dib.size());
    BITMAPFILEHEADER fh;
    fh.bfSize = static_cast<DWORD>(file.size());
    // Too short a block still gets a file, with the pixel offset set to 14 + 40 = 54.
    std::uint64_t offBits = sizeof(BITMAPFILEHEADER) + kHeaderBytes;
    if (dib.size() >= kHeaderBytes) {
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib.data(), kHeaderBytes);
        const std::uint64_t entries = h.biClrUsed != 0 ? h.biClrUsed : TableEntries(h.biBitCount);
        // For 8 bits with a full table the pixels start at 14 + 40 + 1024 = 1078.
        offBits = sizeof(BITMAPFILEHEADER) + h.biSize + 4 * entries;
    }
    fh.bfOffBits = static_cast<DWORD>(offBits);
    std::memcpy(file.data(), &fh, sizeof fh);
    if (!dib.empty()) {
        std::memcpy(file.data() + sizeof fh, dib.data(), dib.size());
    }
    return file;
}

std::span<const BYTE> BmpFileToDib(std::span<const BYTE> file) {
    if (file.size() < sizeof(BITMAPFILEHEADER) + kHeaderBytes || file[0] != 'B' || file[1] != 'M') {
        return {};
    }
    // The result is a view into the caller's bytes and lives no longer than they do.
    return file.subspan(sizeof(BITMAPFILEHEADER));
}

int NearestWhiteIndex(const CTiledImage& image) {
    const int entries = image.m_nBits == 1 ? 2 : 256;
    // This is 3 x 255 x 255, the distance of black from white. As only a smaller distance replaces
    // it, an all-black palette gives index 0, and equal entries give the lower index.
    int best = 195075;
    int index = 0;
    for (int i = 0; i < entries; ++i) {
        const RGBQUAD& q = image.m_pPalette[i];
        const int d = (255 - q.rgbBlue) * (255 - q.rgbBlue) +
                      (255 - q.rgbGreen) * (255 - q.rgbGreen) + (255 - q.rgbRed) * (255 - q.rgbRed);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

ClipboardPicture CopySelection(const CTiledImage& layer, const RECT& rect,
                               const CTiledImage& selection) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    ClipboardPicture out;
    if (w <= 0 || h <= 0) {
        // An empty rectangle returns with both pointers null, which callers must test for.
        return out;
    }
    auto c = std::make_unique<CTiledImage>();
    c->CreateFilled(w, h, layer.m_nBits, RGB(255, 255, 255));
    ImageToolkit().CopyImageAttributes(*c, layer);
    const int bpp = layer.m_nBits == 24 ? 3 : 1;
    const int white = NearestWhiteIndex(*c);
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 3 + 4);
    std::vector<BYTE> maskRow(static_cast<std::size_t>(w) * 3 + 4);
    CProgressWnd progress(2 * h, "");
    for (int y = rect.top; y < rect.bottom; ++y) {
        progress.StepIt(y - rect.top);
        // The layer is read in its own coordinates and the selection relative to the rectangle.
        // Padding makes pixels beyond the layer white and those beyond the selection unselected.
        layer.GetSegmentPadded(rect.left, y, w, row.data(), 0xFFFFFF);
        selection.GetSegmentPadded(0, y - rect.top, w, maskRow.data(), 255);
        for (int x = 0; x < w; ++x) {
            // Only exactly 255 is outside; any lower mask value keeps the pixel.
            if (maskRow[static_cast<std::size_t>(x)] != 255) {
                continue;
            }
            if (bpp == 3) {
                std::fill_n(row.data() + 3 * x, 3, BYTE{255});
            } else {
                row[static_cast<std::size_t>(x)] = static_cast<BYTE>(white);
            }
        }
        c->PutSegment(0, y - rect.top, w, row.data());
    }
    auto m = std::make_unique<CTiledImage>();
    m->CreateFilled(w, h, 8, RGB(255, 255, 255));
    for (int y = 0; y < h; ++y) {
        // The second pass continues the count at h, which completes the 2 x h steps.
        progress.StepIt(h + y);
        selection.GetSegmentPadded(0, y, w, maskRow.data(), 255);
        m->PutSegment(0, y, w, maskRow.data());
    }
    out.image = std::move(c);
    out.mask = std::move(m);
    return out;
}

void FillSelection(CTiledImage& layer, const RECT& rect, const CTiledImage& selection, int value,
                   CUndoManager* undo) {
    const int w = rect.right - rect.left;
    if (w <= 0 || rect.bottom <= rect.top) {
        return;
    }
    if (undo != nullptr) {
        undo->BeginGroup(0);
        // The old pixels have to be saved before the loop below overwrites them in place.
        undo->SaveRect(rect.left, rect.top, rect.right, rect.bottom);
        undo->EndGroup();
    }
    const int bpp = layer.m_nBits == 24 ? 3 : 1;
    const BYTE fill[3] = {static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 8),
                          static_cast<BYTE>(value)};
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 3 + 4);
    std::vector<BYTE> maskRow(static_cast<std::size_t>(w) + 4);
    for (int y = rect.top; y < rect.bottom; ++y) {
        selection.GetSegmentPadded(0, y - rect.top, w, maskRow.data(), 255);
        // The whole row segment is written back, so it is read first to keep the unselected
        // pixels.
        layer.GetSegmentPadded(rect.left, y, w, row.data(), 0xFFFFFF);
        for (int x = 0; x < w; ++x) {
            // The same test as in CopySelection, so Cut fills exactly the pixels that Copy keeps.
            if (maskRow[static_cast<std::size_t>(x)] == 255) {
                continue;
            }
            if (bpp == 3) {
                // A colour value 0x00BBGGRR: blue first in the image's bytes.
                std::copy_n(fill, 3, row.data() + 3 * x);
            } else {
                row[static_cast<std::size_t>(x)] = static_cast<BYTE>(value);
            }
        }
        layer.PutSegment(rect.left, y, w, row.data());
    }
}

}  // namespace orv
