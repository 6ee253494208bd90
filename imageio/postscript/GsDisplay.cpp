// The display device's callbacks: the page bitmap's description, the target
// image made from the first page, the copy of each page into its place, and
// the conversion of rows that cannot be copied as they are.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/postscript/PsSession.h"
#include "platform/ByteOrder.h"

namespace orv::ps {

namespace {

constexpr unsigned kColourMask = 0x0F;
constexpr unsigned kAlphaMask = 0xF0;
constexpr unsigned kDepthMask = 0xFF00;

// Gives null for a null handle as well as for a handle without a session, so the callbacks need a
// single test.
PsSession* SessionOf(void* handle) {
    auto* h = static_cast<GsDisplayHandle*>(handle);
    return h != nullptr ? h->session : nullptr;
}

// Starts a new description with no bitmap. It becomes valid only when DisplaySize supplies one,
// and a second open before a close is refused with a negative code.
int DisplayOpen(void* handle, void* device) {
    PsSession* s = SessionOf(handle);
    if (s == nullptr) {
        return -15;
    }
    GsDisplayState& d = s->display;
    if (d.opening || d.valid) {
        return -15;
    }
    d.opening = true;
    d.handle = handle;
    d.device = device;
    d.width = d.height = d.raster = 0;
    d.format = 0;
    d.bitmap = nullptr;
    return 0;
}

// The bitmap is the interpreter's: once it is closing or freeing it, the
// description must not point at it any more.
void ForgetBitmap(GsDisplayState& d) {
    d.valid = false;
    d.bitmap = nullptr;
}

int DisplayPreclose(void* handle, void* /*device*/) {
    if (PsSession* s = SessionOf(handle)) {
        s->display.opening = false;
        ForgetBitmap(s->display);
    }
    return 0;
}

// Clears the description but leaves block and blockSize alone: the memory is still allocated until
// DisplayMemFree gets it back.
int DisplayClose(void* handle, void* device) {
    if (PsSession* s = SessionOf(handle)) {
        GsDisplayState& d = s->display;
        d.opening = false;
        d.valid = false;
        d.handle = handle;
        d.device = device;
        d.width = d.height = d.raster = 0;
        d.format = 0;
        d.bitmap = nullptr;
    }
    return 0;
}

// Accepts whatever is announced; the limits are applied later, to the memory in DisplayMemAlloc
// and to the format in SetupGsDib.
int DisplayPresize(void*, void*, int, int, int, unsigned int) {
    return 0;
}

// Takes over the new geometry and bitmap pointer. A format SetupGsDib rejects is not reported to
// the interpreter; valid turns false instead, and CopyGsPageToImage then skips the page.
int DisplaySize(void* handle, void* /*device*/, int width, int height, int raster,
                unsigned int format, unsigned char* bitmap) {
    PsSession* s = SessionOf(handle);
    if (s == nullptr) {
        return 0;
    }
    GsDisplayState& d = s->display;
    d.width = width;
    d.height = height;
    d.raster = raster;
    d.format = format;
    d.bitmap = bitmap;
    if (SetupGsDib(d) != 0) {
        d.valid = false;
    } else if (d.opening) {
        d.valid = true;
    }
    d.opening = false;
    return 0;
}

int DisplaySync(void*, void*) {
    return 0;
}

// Called when a page is complete, the only point where pixels are taken over. State is 3 during
// the copy and returns to 2 afterwards, on the error path too.
int DisplayPage(void* handle, void* /*device*/, int /*copies*/, int /*flush*/) {
    PsSession* s = SessionOf(handle);
    if (s == nullptr) {
        return 0;
    }
    s->gs.state = 3;
    int code = 0;
    try {
        CopyGsPageToImage(*s);
    } catch (...) {
        // Nothing may unwind through the interpreter: the page ends the job.
        s->stop = true;
        s->success = false;
        code = -1;
    }
    s->gs.state = 2;
    return code;
}

int DisplayUpdate(void*, void*, int, int, int, int) {
    return 0;
}

// Hands out the memory for the page bitmap and remembers its start and size, which
// BitmapInsideBlock later checks every page against. A refused size is kept in refusedBlock.
void* DisplayMemAlloc(void* handle, void*, unsigned long size) {
    PsSession* s = SessionOf(handle);
    if (s == nullptr || size == 0) {
        return nullptr;
    }
    GsDisplayState& d = s->display;
    // Only the page the import decided on is rendered: a document that asks
    // for more (a page device it changed itself) gets a VMerror.
    if (size > d.blockBudget) {
        d.refusedBlock = size;
        return nullptr;
    }
    void* block = std::malloc(size);
    if (block != nullptr) {
        d.block = static_cast<const unsigned char*>(block);
        d.blockSize = size;
    }
    return block;
}

int DisplayMemFree(void* handle, void*, void* block) {
    if (PsSession* s = SessionOf(handle)) {
        GsDisplayState& d = s->display;
        // Forget the bitmap before the memory goes, or the description would point into freed
        // memory. The block itself is freed even when no session is found.
        if (block == d.block) {
            d.block = nullptr;
            d.blockSize = 0;
            ForgetBitmap(d);
        }
    }
    std::free(block);
    return 0;
}

// Bits per component, or for native colour bits per pixel. Depths not listed give 0, which fits
// none of the callers' cases.
int Depth(unsigned format) {
    switch (format & kDepthMask) {
        case DISPLAY_DEPTH_1:
            return 1;
        case DISPLAY_DEPTH_4:
            return 4;
        case DISPLAY_DEPTH_8:
            return 8;
        case DISPLAY_DEPTH_16:
            return 16;
        default:
            return 0;
    }
}

// Whether a row's bytes already have the target's layout. For RGB that means blue first and no
// fourth byte: an alpha or unused byte would make pixels 4 bytes apart instead of 3.
bool DirectCopy(unsigned format) {
    const unsigned kind = format & kColourMask;
    const int depth = Depth(format);
    if ((kind == DISPLAY_COLORS_NATIVE || kind == DISPLAY_COLORS_GRAY) &&
        (depth == 1 || depth == 4 || depth == 8)) {
        return true;
    }
    return kind == DISPLAY_COLORS_RGB && depth == 8 && (format & kAlphaMask) == 0 &&
           (format & DISPLAY_LITTLEENDIAN) != 0;
}

}  // namespace

display_callback* GsDisplayCallbacks() {
    // Static, because the interpreter keeps the pointer after set_display_callback returns. The
    // table is filled once and holds no session; the callbacks find theirs through the handle.
    static display_callback_v1_s table = [] {
        display_callback_v1_s t{};
        t.size = sizeof(display_callback_v1_s);
        t.version_major = DISPLAY_VERSION_MAJOR_V1;
        t.version_minor = DISPLAY_VERSION_MINOR_V1;
        t.display_open = &DisplayOpen;
        t.display_preclose = &DisplayPreclose;
        t.display_close = &DisplayClose;
        t.display_presize = &DisplayPresize;
        t.display_size = &DisplaySize;
        t.display_sync = &DisplaySync;
        t.display_page = &DisplayPage;
        t.display_update = &DisplayUpdate;
        t.display_memalloc = &DisplayMemAlloc;
        t.display_memfree = &DisplayMemFree;
        return t;
    }();
    // The interpreter reads the size and version first and takes the v1 layout.
    return reinterpret_cast<display_callback*>(&table);
}

// Number of colours for formats whose pixels are indices, 0 for the rest. Native 8 bit uses 96
// entries: 64 for a colour cube and 32 greys, as laid out in GetGsPaletteEntry.
int PaletteSize(unsigned format) {
    const unsigned kind = format & kColourMask;
    const int depth = Depth(format);
    if (kind == DISPLAY_COLORS_NATIVE || kind == DISPLAY_COLORS_GRAY) {
        if (depth == 1) {
            return 2;
        }
        if (depth == 4) {
            return 16;
        }
        if (depth == 8) {
            return kind == DISPLAY_COLORS_NATIVE ? 96 : 256;
        }
    }
    return 0;
}

// Derives the target's bit depth from the interpreter's format and fills the header. Indexed
// formats keep their depth, the others become 24 bits. A rejected format returns before the header
// is changed.
int SetupGsDib(GsDisplayState& d) {
    const unsigned kind = d.format & kColourMask;
    const int depth = Depth(d.format);
    // Read before the header is cleared below: a colour kind the switch doesn't handle keeps the
    // earlier depth.
    int bits = d.header.biBitCount;
    int palette = 0;
    switch (kind) {
        case DISPLAY_COLORS_NATIVE:
            if (depth == 1 || depth == 4 || depth == 8) {
                bits = depth;
                palette = PaletteSize(d.format);
            } else if (depth == 16) {
                bits = 24;
            } else {
                return -15;
            }
            break;
        case DISPLAY_COLORS_GRAY:
            if (depth == 1 || depth == 4 || depth == 8) {
                bits = depth;
                palette = PaletteSize(d.format);
            } else {
                return -15;
            }
            break;
        case DISPLAY_COLORS_RGB:
            if (depth != 8) {
                return -15;
            }
            bits = 24;
            break;
        case DISPLAY_COLORS_CMYK:
            bits = 24;
            break;
        default:
            break;
    }
    BITMAPINFOHEADER& h = d.header;
    h = BITMAPINFOHEADER{};
    h.biSize = 40;
    h.biWidth = d.width;
    h.biHeight = d.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biClrUsed = static_cast<DWORD>(palette);
    h.biClrImportant = static_cast<DWORD>(palette);
    // The narrowest width whose padded row holds the interpreter's raster.
    if (bits > 0) {
        // Rounds up to whole pixels: a raster of 100 bytes is 800 bits, which at 24 bits per pixel
        // gives 823 / 24 = 34. The product is 64 bit so that a large raster can't overflow.
        const std::int64_t rowBits = static_cast<std::int64_t>(d.raster) * 8;
        d.paddedWidth = static_cast<int>((rowBits + bits - 1) / bits);
    }
    return 0;
}

void GetGsPaletteEntry(unsigned format, int i, BYTE& red, BYTE& green, BYTE& blue) {
    const unsigned kind = format & kColourMask;
    const int depth = Depth(format);
    red = green = blue = 0;
    auto grey = [&](int g) { red = green = blue = static_cast<BYTE>(g); };
    if (kind == DISPLAY_COLORS_NATIVE) {
        if (depth == 1) {
            // Native 1 bit counts ink, so 0 is white; the grey format further down has it the
            // other way round.
            grey(i == 0 ? 255 : 0);
        } else if (depth == 4) {
            // Bit 3 selects the bright level, bits 2 to 0 switch red, green and blue. Index 12 is
            // 255 red, index 4 is 128 red.
            const int level = (i & 8) != 0 ? 255 : 128;
            red = static_cast<BYTE>((i & 4) != 0 ? level : 0);
            green = static_cast<BYTE>((i & 2) != 0 ? level : 0);
            blue = static_cast<BYTE>((i & 1) != 0 ? level : 0);
        } else if (depth == 8) {
            if (i < 64) {
                // Two bits per colour, spread over 0, 85, 170 and 255. Index 27 is binary 01 10 11
                // and gives red 85, green 170, blue 255.
                red = static_cast<BYTE>(((i >> 4) & 3) * 85);
                green = static_cast<BYTE>(((i >> 2) & 3) * 85);
                blue = static_cast<BYTE>((i & 3) * 85);
            } else {
                // Five bits widened to eight by repeating the top bits at the bottom, so both ends
                // are exact: index 64 gives 0, index 95 gives 248 + 7 = 255.
                grey(((i & 31) << 3) + ((i & 31) >> 2));
            }
        }
    } else if (kind == DISPLAY_COLORS_GRAY) {
        if (depth == 1) {
            grey(i == 0 ? 0 : 255);
        } else if (depth == 4) {
            // 17 maps 0 to 15 exactly onto 0 to 255.
            grey(i * 17);
        } else if (depth == 8) {
            grey(i);
        }
    }
}

// Turns one row into 24 bit pixels with blue first. It writes d.width pixels whatever the target's
// width is, so dst needs three bytes for each of them. Formats without a branch here leave dst as
// it was.
void ConvertGsRow(const GsDisplayState& d, BYTE* dst, const BYTE* src) {
    const unsigned kind = d.format & kColourMask;
    const int depth = Depth(d.format);
    const bool little = (d.format & DISPLAY_LITTLEENDIAN) != 0;
    const int width = d.width;
    if (kind == DISPLAY_COLORS_NATIVE && depth == 16) {
        const Endian order = little ? Endian::Little : Endian::Big;
        const bool six = (d.format & DISPLAY_NATIVE_565) != 0;
        // Repeat the top bits in the free low ones so that full intensity stays full: 31 gives 248
        // + 7 = 255, and 63 in six bits gives 252 + 3 = 255. A plain shift would stop at 248 and
        // 252.
        auto e5 = [](unsigned x) { return static_cast<BYTE>((x << 3) + (x >> 2)); };
        auto e6 = [](unsigned x) { return static_cast<BYTE>((x << 2) + (x >> 4)); };
        for (int x = 0; x < width; ++x, src += 2, dst += 3) {
            const unsigned v = LoadU16({src, 2}, 0, order);
            // Both layouts have blue in the low five bits. With 565 green takes six bits and red
            // starts at bit 11, otherwise green has five and red starts at bit 10: 0xF800 is pure
            // red in the first.
            if (six) {
                dst[0] = e5(v & 31);
                dst[1] = e6((v >> 5) & 63);
                dst[2] = e5((v >> 11) & 31);
            } else {
                dst[0] = e5(v & 31);
                dst[1] = e5((v >> 5) & 31);
                dst[2] = e5((v >> 10) & 31);
            }
        }
    } else if (kind == DISPLAY_COLORS_RGB && depth == 8) {
        const unsigned alpha = d.format & kAlphaMask;
        const bool before = alpha == DISPLAY_ALPHA_FIRST || alpha == DISPLAY_UNUSED_FIRST;
        const bool after = alpha == DISPLAY_ALPHA_LAST || alpha == DISPLAY_UNUSED_LAST;
        for (int x = 0; x < width; ++x, dst += 3) {
            // The extra byte is stepped over, not blended, whether it carries alpha or is unused.
            if (before) {
                ++src;
            }
            if (little) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            } else {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            src += 3;
            if (after) {
                ++src;
            }
        }
    } else if (kind == DISPLAY_COLORS_CMYK && depth == 8) {
        // One bit per ink, 8 for cyan down to 1 for black. An ink whose bit is off counts as 0, so
        // it leaves no trace in the result.
        const int mask = d.separationMask;
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            const int c = (mask & 8) != 0 ? src[0] : 0;
            const int m = (mask & 4) != 0 ? src[1] : 0;
            const int y = (mask & 2) != 0 ? src[2] : 0;
            const int k = (mask & 1) != 0 ? src[3] : 0;
            // Each colour is what its ink and black both let through. With y = 55 and k = 127,
            // blue is 200 * 128 / 255 = 100.
            dst[0] = static_cast<BYTE>((255 - y) * (255 - k) / 255);
            dst[1] = static_cast<BYTE>((255 - m) * (255 - k) / 255);
            dst[2] = static_cast<BYTE>((255 - c) * (255 - k) / 255);
        }
    }
}

// Runs for the first page, since its size and depth are known only then. It creates the target and
// fills in palette, resolution and header. The return value says whether rows can be copied
// unconverted.
bool PrepareGsTargetImage(PsSession& s) {
    const GsDisplayState& d = s.display;
    const int width = d.header.biWidth;
    int height = d.header.biHeight;
    const int bits = d.header.biBitCount;
    const CDscParser* dsc = s.Dsc();
    if (!s.layoutMode) {
        // Outside layout mode the document's pages are stacked in one image, each given the height
        // of the first: 3 pages of 1000 rows make 3000. Without a page count only one page is
        // taken.
        if (dsc != nullptr && dsc->PageCount() > 0) {
            s.pagesToRender = dsc->PageCount();
            height *= s.pagesToRender;
        } else {
            s.pagesToRender = 1;
        }
    } else if (s.view != nullptr && s.view->selectedPages > 1) {
        // With several chosen pages, each further page has an image of its own; all are created in
        // the first page's size.
        for (auto& image : s.view->pageImages) {
            if (image) {
                image->Create(width, d.header.biHeight, bits, 4);
            }
        }
    }
    CTiledImage& t = *s.target;
    t.Create(width, height, bits, 4);
    const int palette = PaletteSize(d.format);
    if (bits <= 8 && t.m_pBitmapInfo) {
        for (int i = 0; i < palette && i < 256; ++i) {
            RGBQUAD& q = t.m_pBitmapInfo->bmiColors[static_cast<std::size_t>(i)];
            GetGsPaletteEntry(d.format, i, q.rgbRed, q.rgbGreen, q.rgbBlue);
            q.rgbReserved = 0;
        }
    }
    t.m_nDpi = static_cast<int>(s.options.xResolution + 0.5f);
    if (t.m_pBitmapInfo) {
        BITMAPINFOHEADER& h = t.m_pBitmapInfo->bmiHeader;
        h.biSize = 40;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bits);
        h.biCompression = 0;
        // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31)
        // / 32 = 8 words, 32 bytes.
        h.biSizeImage =
            static_cast<DWORD>(static_cast<std::int64_t>((bits * width + 31) / 32 * 4) * height);
        // Dots per inch to dots per metre, rounded: 300 gives 11811.
        const auto ppm = static_cast<LONG>(s.options.xResolution * 1000.0 / 25.4 + 0.5);
        h.biXPelsPerMeter = ppm;
        h.biYPelsPerMeter = ppm;
        h.biClrUsed = static_cast<DWORD>(bits <= 8 ? palette : 0);
        h.biClrImportant = h.biClrUsed;
    }
    return DirectCopy(d.format);
}

namespace {

// Bits one pixel takes in the interpreter's rows.
int SourceBits(unsigned format) {
    const unsigned kind = format & kColourMask;
    const int depth = Depth(format);
    if (kind == DISPLAY_COLORS_RGB) {
        return (format & kAlphaMask) != 0 ? 4 * depth : 3 * depth;
    }
    if (kind == DISPLAY_COLORS_CMYK) {
        return 4 * depth;
    }
    return depth;
}

// The rows the description names lie inside the block the device allocated.
bool BitmapInsideBlock(const GsDisplayState& d) {
    if (d.bitmap == nullptr || d.block == nullptr || d.width <= 0 || d.height <= 0 ||
        d.raster <= 0) {
        return false;
    }
    // A row must really hold the pixels that will be read from it. The products are formed in 64
    // bits so that large sizes can't wrap round and pass.
    if (static_cast<std::int64_t>(d.width) * std::max(SourceBits(d.format), 1) >
        static_cast<std::int64_t>(d.raster) * 8) {
        return false;
    }
    // Compared as integers, because ordering pointers into unrelated memory is not defined in C++.
    const auto bitmap = reinterpret_cast<std::uintptr_t>(d.bitmap);
    const auto block = reinterpret_cast<std::uintptr_t>(d.block);
    if (bitmap < block || bitmap - block > d.blockSize) {
        return false;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(d.raster) * d.height;
    // The offset is at most blockSize by now, so the subtraction can't go below 0. With a block of
    // 1000 bytes and an offset of 200, 8 rows of 100 bytes fit and 9 do not.
    return bytes <= d.blockSize - (bitmap - block);
}

}  // namespace

// Called from DisplayPage for each finished page. It places the page in the target or in one of
// the page images, then either stops the job or asks for the next page. Without a valid bitmap
// inside the device's block nothing is copied or counted.
void CopyGsPageToImage(PsSession& s) {
    const GsDisplayState& d = s.display;
    if (!d.valid || !BitmapInsideBlock(d) || s.target == nullptr) {
        return;
    }
    bool direct = DirectCopy(d.format);
    if (s.copied == 0) {
        direct = PrepareGsTargetImage(s);
    }
    // n is this page's index from 0; after the increment, copied is its number from 1, which is
    // what the code below uses.
    const int n = s.copied;
    ++s.copied;
    if (n >= s.pagesToRender) {
        return;
    }
    s.pageShown = true;
    const bool pageList = s.layoutMode && s.view != nullptr;
    // Resetting copied makes the next page count as the first again, so the target is prepared
    // anew with that page's size. If the list starts at page 5, the step is 4.
    if (pageList && s.copied == 1 && s.view->pageList[0] > 1 && s.current &&
        s.current->currentPage < s.view->pageList[0]) {
        // The interpreter starts at page 1: skip on to the first chosen page.
        RequestPsPageStep(s, s.view->pageList[0] - 1);
        s.copied = 0;
        return;
    }
    CTiledImage* destination = s.target;
    // Stacked pages share the height equally: with 3000 rows for 3 pages, the second starts at row
    // 1000. The max guards the division against a count of 0.
    int rows = s.target->m_nHeight / std::max(1, s.pagesToRender);
    int firstRow = (s.copied - 1) * rows;
    if (pageList && s.view->selectedPages > 1) {
        rows = s.target->m_nHeight;
        firstRow = 0;
        // The first chosen page goes to the target itself, so the page images start with the
        // second one: copied = 2 uses index 0.
        if (s.copied >= 2) {
            const auto index = static_cast<std::size_t>(s.copied - 2);
            destination =
                index < s.view->pageImages.size() ? s.view->pageImages[index].get() : nullptr;
            if (destination == nullptr) {
                return;
            }
            rows = destination->m_nHeight;
        }
    }
    const int bits = d.header.biBitCount;
    const int width = destination->m_nWidth;
    // Pages of other sizes than the first: copy what both hold, white elsewhere.
    const int copyRows = std::min(rows, d.height);
    const int copyWidth = std::min(width, d.width);
    // Rows for PutRow hold 3 bytes per pixel at 24 bits and one byte per pixel at the lower
    // depths, not packed bits.
    const std::size_t rowBytes =
        bits == 24 ? static_cast<std::size_t>(width) * 3 : static_cast<std::size_t>(width);
    std::vector<BYTE> out(rowBytes + 8, bits == 1 ? 0 : 0xFF);
    // Sized by the source width, since ConvertGsRow writes the full row even when less of it is
    // copied.
    std::vector<BYTE> converted(static_cast<std::size_t>(d.width) * 3 + 8);
    const BYTE white =
        bits == 1
            ? 0
            : (bits == 8 ? (d.format & kColourMask) == DISPLAY_COLORS_NATIVE ? 95 : 255 : 0xFF);
    for (int i = 0; i < rows; ++i) {
        std::fill(out.begin(), out.end(), white);
        if (i < copyRows) {
            const bool bottomFirst = (d.format & DISPLAY_BOTTOMFIRST) != 0;
            // Rows are written from the top down, so a bitmap stored bottom first is read
            // backwards: with 100 rows, i = 0 takes row 99.
            const int sourceRow = bottomFirst ? d.height - 1 - i : i;
            const BYTE* src = d.bitmap + static_cast<std::ptrdiff_t>(sourceRow) * d.raster;
            if (bits == 1) {
                for (int x = 0; x < copyWidth; ++x) {
                    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by
                    // 5.
                    out[static_cast<std::size_t>(x)] = (src[x >> 3] >> (7 - (x & 7))) & 1;
                }
            } else if (bits == 4) {
                for (int x = 0; x < copyWidth; ++x) {
                    // Even pixels are in the high half of the byte: x = 5 is the low half of byte
                    // 2.
                    out[static_cast<std::size_t>(x)] =
                        (x & 1) != 0 ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
                }
            } else if (bits == 8) {
                std::memcpy(out.data(), src, static_cast<std::size_t>(copyWidth));
            } else if (direct) {
                std::memcpy(out.data(), src, static_cast<std::size_t>(copyWidth) * 3);
            } else {
                ConvertGsRow(d, converted.data(), src);
                std::memcpy(out.data(), converted.data(), static_cast<std::size_t>(copyWidth) * 3);
            }
        }
        const int y = firstRow + i;
        if (y >= 0 && y < destination->m_nHeight) {
            destination->PutRow(out.data(), y);
        }
    }
    if (s.copied == s.pagesToRender) {
        s.stop = true;
    } else {
        int step = 1;
        if (pageList && s.view->selectedPages > 0 && s.copied < PsLayoutView::kMaxPages) {
            // The step is the distance between two neighbours in the list: after page 3, a chosen
            // page 7 needs a step of 4. Without a list the step stays 1.
            step = s.view->pageList[static_cast<std::size_t>(s.copied)] -
                   s.view->pageList[static_cast<std::size_t>(s.copied - 1)];
        }
        RequestPsPageStep(s, step);
    }
    // Without pages to step through, the device counts them itself.
    if (s.Dsc() == nullptr && s.current && PsPageCount(s) == 0) {
        // Goes back to page 1 once the job stops, otherwise counts on by one.
        s.current->currentPage = s.stop ? 1 : s.current->currentPage + 1;
    }
}

}  // namespace orv::ps
