// CRasterImage: formatting, sampling, crop, mirror, rotation and conversion
// into a 24-bit tiled image through the colour engine.
#include "imageio/RasterImage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Executor.h"

namespace {

// The pixels of a block whose rows are converted side by side.
constexpr std::size_t kConvertBlockPixels = std::size_t{1} << 18;

orv::ZeroedArray<BYTE> NewPixels(std::size_t bytes) {
    // Zeroed: rows a short file leaves unread read as 0. The reader that
    // fills the rows touches the pages first, and a large picture takes
    // large pages: its rows are all written.
    return orv::MakeZeroedInLargePages<BYTE>(bytes);
}

}  // namespace

// Numbers the channels from 1 in natural order: 3 or 4 channels both fill four entries with 1 to
// 4, 5 channels fill five. Other counts leave the order all zero.
void SetXjtChannelOrder(XjtHeader& header) {
    std::memset(header.channelOrder, 0, sizeof header.channelOrder);
    if (header.channels == 3 || header.channels == 4) {
        for (int i = 0; i < 4; ++i) {
            header.channelOrder[i] = static_cast<BYTE>(i + 1);
        }
    } else if (header.channels == 5) {
        for (int i = 0; i < 5; ++i) {
            header.channelOrder[i] = static_cast<BYTE>(i + 1);
        }
    }
}

CRasterImage::CRasterImage() = default;

// Makes an independent copy with its own pixel buffer. Header fields are taken one by one, and
// SetProfile then works out the profile length and data offset anew.
CRasterImage::CRasterImage(const CRasterImage& other) {
    m_header.width = other.m_header.width;
    m_header.height = other.m_header.height;
    m_header.channels = other.m_header.channels;
    std::memcpy(m_header.channelOrder, other.m_header.channelOrder, sizeof m_header.channelOrder);
    m_header.colourFlag = other.m_header.colourFlag;
    m_header.indexed = other.m_header.indexed;
    std::memcpy(m_header.palette, other.m_header.palette, sizeof m_header.palette);
    if (other.m_pPixels) {
        m_pPixels = NewPixels(other.PixelBytes());
        std::memcpy(m_pPixels.get(), other.m_pPixels.get(), other.PixelBytes());
    }
    SetProfile(other.m_profile);
    m_nProfileSlot = other.m_nProfileSlot;
}

CRasterImage::~CRasterImage() {
    Clear();
}

void CRasterImage::Clear() {
    m_header.width = 0;
    m_header.height = 0;
    m_header.channels = 4;
    std::memset(m_header.channelOrder, 0, sizeof m_header.channelOrder);
    std::memset(m_header.palette, 0, sizeof m_header.palette);
    m_header.profileLength = 0;
    m_pPixels.reset();
    std::vector<BYTE>().swap(m_profile);
}

// Keeps profileLength and dataOffset in step with the profile, since the pixels follow it in the
// file: a 500-byte profile puts them at kXjtHeaderSize + 500. Changing m_profile directly would
// break that.
void CRasterImage::SetProfile(std::span<const BYTE> bytes) {
    m_profile.assign(bytes.begin(), bytes.end());
    m_header.profileLength = static_cast<std::int32_t>(m_profile.size());
    m_header.dataOffset = kXjtHeaderSize + m_header.profileLength;
}

// Describes a new picture and drops the old pixels without making new ones. The arguments are
// checked first, so a refused call leaves the old picture whole. The limit of 16 channels is also
// what the 16-byte swap buffers in Mirror and Rotate count on.
void CRasterImage::SetFormat(int width, int height, int channels, int /*bytesPerChannel*/,
                             int indexed) {
    if (width < 0 || height < 0 || channels < 1 || channels > 16) {
        throw ErrorId(kErrFileBadData);
    }
    Clear();
    // Clear leaves some header fields standing, such as indexed and dataOffset, so the whole
    // header is replaced.
    m_header = XjtHeader{};
    m_header.width = width;
    m_header.height = height;
    m_header.channels = channels;
    m_header.indexed = indexed ? 1 : 0;
    m_header.profileLength = 0;
    m_nProfileSlot = -1;
    SetXjtChannelOrder(m_header);
}

// Sets the format and makes zeroed pixels for it. The raster keeps ownership: the pointer is dead
// after Clear, SetFormat, Attach or a quarter turn.
BYTE* CRasterImage::Allocate(int width, int height, int channels, int bytesPerChannel,
                             int indexed) {
    SetFormat(width, height, channels, bytesPerChannel, indexed);
    m_pPixels = NewPixels(PixelBytes());
    return m_pPixels.get();
}

// Takes over a ready buffer. Nothing is checked, so the header must describe exactly these pixels;
// the profile and its slot are left as they were.
void CRasterImage::Attach(const XjtHeader& header, orv::ZeroedArray<BYTE> pixels) {
    m_header = header;
    m_pPixels = std::move(pixels);
}

// Fills one raster row with every step-th pixel of a wider source row. Width() is the reduced
// width, so the source must reach pixel (w - 1) * step: with w = 3 and step = 4, pixels 0, 4 and 8
// are taken.
void CRasterImage::PutRowSampled(const BYTE* source, int row, int step) {
    const auto bpp = static_cast<std::size_t>(BytesPerPixel());
    BYTE* out = Row(row);
    const int w = Width();
    if (step == 1) {
        std::memcpy(out, source, static_cast<std::size_t>(w) * bpp);
        return;
    }
    if (bpp == 1) {
        for (int x = 0; x < w; ++x) {
            out[x] = source[static_cast<std::size_t>(x) * step];
        }
        return;
    }
    for (int x = 0; x < w; ++x) {
        std::memcpy(out + x * bpp, source + static_cast<std::size_t>(x) * step * bpp, bpp);
    }
}

// Gives the pixel's channel bytes, looked up in the palette for an indexed raster, so out needs
// Channels() bytes in both cases. The coordinates are not checked.
void CRasterImage::GetPixel(int x, int y, BYTE* out) const {
    const BYTE* p = Row(y) + static_cast<std::size_t>(x) * BytesPerPixel();
    if (IsIndexed()) {
        std::memcpy(out, m_header.palette[*p], static_cast<std::size_t>(Channels()));
    } else {
        std::memcpy(out, p, static_cast<std::size_t>(Channels()));
    }
}

// Copies a rectangle into a new raster, leaving this one unchanged. Right and bottom are included,
// so left 10 and right 19 give 10 columns. With expand set, an indexed source comes out as full
// channel values instead of palette indices.
std::unique_ptr<CRasterImage> CRasterImage::Crop(int left, int top, int right, int bottom,
                                                 int expand) const {
    if (left < 0 || top < 0 || right < left || bottom < top || right >= Width() ||
        bottom >= Height() || !m_pPixels) {
        throw ErrorId(kErrFileBadData);
    }
    auto result = std::make_unique<CRasterImage>();
    XjtHeader& h = result->m_header;
    h.width = right - left + 1;
    h.height = bottom - top + 1;
    h.channels = Channels();
    std::memcpy(h.channelOrder, m_header.channelOrder,
                static_cast<std::size_t>(std::min(Channels(), 16)));
    h.colourFlag = m_header.colourFlag;
    std::memcpy(h.palette, m_header.palette, sizeof h.palette);
    const bool expandIndices = IsIndexed() && expand;
    // Settled before the pixels are made, because their size depends on whether a pixel is an
    // index or a set of channels.
    h.indexed = expand ? 0 : m_header.indexed;
    result->m_pPixels = NewPixels(result->PixelBytes());
    // The data offset follows the profile, as in the file.
    result->SetProfile(m_profile);
    result->m_nProfileSlot = m_nProfileSlot;

    const auto srcBpp = static_cast<std::size_t>(BytesPerPixel());
    const auto channels = static_cast<std::size_t>(Channels());
    for (int y = 0; y < h.height; ++y) {
        const BYTE* src = Row(top + y) + static_cast<std::size_t>(left) * srcBpp;
        BYTE* dst = result->Row(y);
        if (expandIndices) {
            for (int x = 0; x < h.width; ++x) {
                std::memcpy(dst + x * channels, m_header.palette[src[x]], channels);
            }
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(h.width) * srcBpp);
        }
    }
    return result;
}

// Swaps each row's pixels end for end in place; in a row of odd width the middle pixel stays where
// it is.
void CRasterImage::Mirror() {
    if (!m_pPixels) {
        return;
    }
    const auto bpp = static_cast<std::size_t>(BytesPerPixel());
    const int w = Width();
    BYTE tmp[16];
    for (int y = 0; y < Height(); ++y) {
        BYTE* row = Row(y);
        for (int j = 0; j < w / 2; ++j) {
            BYTE* a = row + j * bpp;
            BYTE* b = row + (w - 1 - j) * bpp;
            std::memcpy(tmp, a, bpp);
            std::memcpy(a, b, bpp);
            std::memcpy(b, tmp, bpp);
        }
    }
}

// Turns the picture by 90, 180 or 270 degrees. Returns 1 for any other angle and 0 otherwise, also
// when there are no pixels and nothing changes. Half a turn works in place; quarter turns need a
// second buffer because width and height change places.
int CRasterImage::Rotate(int degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) {
        return 1;
    }
    if (!m_pPixels) {
        return 0;
    }
    const int w = Width();
    const int h = Height();
    const auto b = static_cast<std::size_t>(BytesPerPixel());
    if (degrees == 180) {
        BYTE tmp[16];
        const std::size_t total = static_cast<std::size_t>(w) * h;
        BYTE* p = m_pPixels.get();
        // Pixel k and pixel total - 1 - k change places: the whole buffer reversed by pixels.
        for (std::size_t k = 0; k < total / 2; ++k) {
            BYTE* a = p + k * b;
            BYTE* c = p + (total - 1 - k) * b;
            std::memcpy(tmp, a, b);
            std::memcpy(a, c, b);
            std::memcpy(c, tmp, b);
        }
        return 0;
    }
    auto rotated = NewPixels(PixelBytes());
    const int nw = h;
    const int nh = w;
    for (int i = 0; i < nh; ++i) {
        BYTE* dst = rotated.get() + static_cast<std::size_t>(i) * nw * b;
        for (int j = 0; j < nw; ++j) {
            // For 90 degrees, output row 0 is the old column 0 read from the bottom up; for 270 it
            // is the old last column read from the top down.
            const int ox = degrees == 90 ? i : w - 1 - i;
            const int oy = degrees == 90 ? h - 1 - j : j;
            std::memcpy(dst + j * b, Row(oy) + static_cast<std::size_t>(ox) * b, b);
        }
    }
    // Row() has to see the old buffer and the old width throughout the loop, so buffer and header
    // change only now.
    m_pPixels = std::move(rotated);
    m_header.width = nw;
    m_header.height = nh;
    return 0;
}

// Converts the raster through its colour profile into a new 24-bit tiled image. Returns 0, with
// the image untouched, if the colour engine is not ready or refuses the transform, and 1
// otherwise; a raster without pixels gives an image of the right size with no rows put. Indexed
// pictures go through a converted palette, others through blocks of rows.
int CRasterImage::ToTiledImage(CTiledImage& image, const orv::Context& context) const {
    CColorManager& colors = CurrentColorManager(context);
    if (!colors.IsReady()) {
        return 0;
    }
    const int slot = colors.AddEmbeddedProfile(m_profile.data(), m_profile.size());
    // Gives the profile slot back on every way out, exceptions included.
    struct SlotRelease {
        CColorManager& colors;
        int slot;
        ~SlotRelease() { colors.FreeEmbeddedProfile(slot); }
    } release{colors, slot};

    const int w = Width();
    const int h = Height();
    const bool rgb = Channels() == 3;
    // Only three channels count as RGB; every other number is treated as CMYK with four bytes per
    // pixel.
    const std::uint32_t format = rgb ? kFormatRgb8 : kFormatCmyk8;
    const std::size_t inBpp = rgb ? 3 : 4;
    const auto channels = static_cast<std::size_t>(Channels());
    // Everything that can fail is tried before the image is touched: the
    // palette's colours, or one pixel through the transform; a refusal then
    // leaves the image as it was.
    BYTE table[256][3] = {};
    if (IsIndexed()) {
        for (int i = 0; i < 256; ++i) {
            BYTE entry[4] = {};
            std::memcpy(entry, m_header.palette[i], std::min<std::size_t>(channels, inBpp));
            BYTE colour[3] = {};
            if (!colors.TransformRow(entry, format, colour, kFormatRgb8, 1, slot)) {
                return 0;
            }
            // The transform gives red, green, blue and the image takes blue first, so the table is
            // stored already turned round.
            table[i][0] = colour[2];
            table[i][1] = colour[1];
            table[i][2] = colour[0];
        }
    } else {
        const BYTE probe[4] = {};
        BYTE colour[3] = {};
        if (!colors.TransformRow(probe, format, colour, kFormatRgb8, 1, slot)) {
            return 0;
        }
    }
    image.Create(w, h, 24, 4);
    if (!m_pPixels) {
        return 1;
    }
    std::vector<BYTE> out(static_cast<std::size_t>(w) * 3);
    if (IsIndexed()) {
        for (int y = 0; y < h; ++y) {
            const BYTE* src = Row(y);
            for (int x = 0; x < w; ++x) {
                std::memcpy(out.data() + 3 * x, table[src[x]], 3);
            }
            image.PutSegmentWrapped(0, y, w, out.data());
        }
        return 1;
    }
    // Rows with other than 3 or 4 channels are repacked to 4 bytes per pixel.
    // A block of rows is converted by the executor's workers side by side,
    // which is where a large picture spends its time, and the block's rows
    // then go into the image in order on this thread.
    const auto width = static_cast<std::size_t>(w);
    // Wide rows make small blocks: a width of 4000 gives 262144 / 4000 = 65 rows, a width of 100
    // is held at 256, and a row wider than the block size still gets one.
    const int blockRows =
        std::clamp(static_cast<int>(kConvertBlockPixels / std::max<std::size_t>(width, 1)), 1, 256);
    // Left uncleared: every row is written by its conversion before it is
    // put, and the workers, not this thread, fault its pages in.
    const auto block =
        std::make_unique_for_overwrite<BYTE[]>(width * 3 * static_cast<std::size_t>(blockRows));
    // One byte per row rather than vector<bool>, whose packed bits could not be written by several
    // workers at once.
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(blockRows));
    orv::Executor& executor = orv::ExecutorOf(context);
    const int shares = std::clamp(static_cast<int>(executor.WorkerCount()), 1, 8);
    for (int y0 = 0; y0 < h; y0 += blockRows) {
        const int rows = std::min(blockRows, h - y0);
        // Converts rows first to last - 1 of the block. Each call has its own packing buffer and
        // writes only its own rows and flags, so calls on separate ranges need no lock.
        auto convert = [&](int first, int last) {
            std::vector<BYTE> packed(channels != inBpp ? width * inBpp : 0);
            for (int i = first; i < last; ++i) {
                const BYTE* src = Row(y0 + i);
                if (!packed.empty()) {
                    std::fill(packed.begin(), packed.end(), BYTE{0});
                    // Channels beyond the fourth are dropped, and missing ones stay 0.
                    const std::size_t n = std::min(channels, inBpp);
                    for (std::size_t x = 0; x < width; ++x) {
                        std::memcpy(packed.data() + x * inBpp, src + x * channels, n);
                    }
                    src = packed.data();
                }
                BYTE* to = block.get() + static_cast<std::size_t>(i) * width * 3;
                converted[static_cast<std::size_t>(i)] =
                    colors.TransformRow(src, format, to, kFormatRgb8, static_cast<unsigned>(w),
                                        slot)
                        ? 1
                        : 0;
                for (std::size_t x = 0; x < width; ++x) {
                    std::swap(to[3 * x], to[3 * x + 2]);
                }
            }
        };
        // Rounded up so that no row is left over: 65 rows in 8 shares make 9 each. This thread
        // takes rows 0 to 8, and seven tasks take the rest, the last with only rows 63 and 64.
        const int share = (rows + shares - 1) / shares;
        {
            orv::TaskGroup group(executor);
            for (int first = share; first < rows; first += share) {
                const int last = std::min(rows, first + share);
                group.Run([&convert, first, last] { convert(first, last); });
            }
            convert(0, std::min(share, rows));
            // The tasks hold references to convert and the block's locals, and the loop below
            // reads their results, so all must finish here.
            group.Wait();
        }
        for (int i = 0; i < rows; ++i) {
            // Only a colour set-up changed since the probe fails here: the
            // row stays blank rather than leaving a half-filled image
            // reported as failed.
            if (converted[static_cast<std::size_t>(i)] != 0) {
                image.PutSegmentWrapped(0, y0 + i, w,
                                        block.get() + static_cast<std::size_t>(i) * width * 3);
            }
        }
    }
    return 1;
}
