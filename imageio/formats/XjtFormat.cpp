// XJT information, rectangles and writing.
#include "imageio/formats/XjtFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "imageio/ImageFile.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Executor.h"

namespace orv {

namespace {

// Thread-local, so a sink installed on one thread does not catch the rows of a conversion that
// runs on another; that one still writes its file.
thread_local IRasterRowSink* t_rowSink = nullptr;

// A header is usable when its sizes are sane, the profile lies inside the file
// and every pixel lies at a position a file can have (a short file is fine:
// its missing rows read as zeros).
void CheckXjtHeader(const XjtHeader& h, std::uint64_t fileLength) {
    // The signs are tested before the casts to unsigned, since a negative profileLength would
    // otherwise wrap to a huge value. Pixel data may not start inside the header or profile: with
    // a 560-byte profile, dataOffset must be at least 4148 + 560 = 4708.
    if (h.width <= 0 || h.height <= 0 || h.channels < 1 || h.channels > 16 ||
        (h.indexed != 0 && h.indexed != 1) || h.profileLength < 0 ||
        static_cast<std::uint64_t>(kXjtHeaderSize) + static_cast<std::uint64_t>(h.profileLength) >
            fileLength ||
        h.dataOffset < std::int64_t{kXjtHeaderSize} + h.profileLength) {
        throw ErrorId(kErrFileBadData);
    }
    const auto pixelBytes = static_cast<std::uint64_t>(h.indexed ? 1 : h.channels);
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
    constexpr auto kLargestOffset =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The limit is divided by the pixel size instead of multiplying the pixel count, which could
    // overflow. The subtraction cannot wrap, because the test above has already refused a negative
    // dataOffset.
    if (pixels > (kLargestOffset - static_cast<std::uint64_t>(h.dataOffset)) / pixelBytes) {
        throw ErrorId(kErrFileBadData);
    }
}

}  // namespace

void XjtImageReader::ReadInfo(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.OpenForRead(path);
    XjtHeader header;
    if (c.ReadAt(&header, sizeof header, 0) != sizeof header) {
        c.Close();
        throw ErrorId(kErrFileBadData);
    }
    CheckXjtHeader(header, c.ReadLength());
    // The codec takes the header over after the check, so a refused header does not replace the
    // one it held. The profile is not read here; that is left to Open.
    c.m_rasterHeader = header;
    c.m_nWidth = header.width;
    c.m_nHeight = header.height;
    c.Close();
}

void XjtImageReader::Open(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    // ReadRect calls this for each rectangle, so header and profile are read once per file. The
    // path is not compared with the open one: Finish must run before another file can be opened.
    if (c.m_bRasterOpen) {
        return;
    }
    c.OpenForRead(path);
    XjtHeader header;
    if (c.ReadAt(&header, sizeof header, 0) != sizeof header) {
        throw ErrorId(kErrFileBadData);
    }
    CheckXjtHeader(header, c.ReadLength());
    c.m_rasterHeader = header;
    c.m_iccProfile.assign(static_cast<std::size_t>(header.profileLength), 0);
    if (!c.m_iccProfile.empty() && c.ReadAt(c.m_iccProfile.data(), c.m_iccProfile.size(),
                                            kXjtHeaderSize) != c.m_iccProfile.size()) {
        throw ErrorId(kErrFileBadData);
    }
    c.m_nRasterBytesPerPixel = header.indexed ? 1 : header.channels;
    // Set last, once header, profile and pixel size are all in the codec, because ReadRect and
    // Finish take the flag as proof of that.
    c.m_bRasterOpen = 1;
}

void XjtImageReader::Finish() {
    CImageFile& c = m_codec;
    if (!c.m_bRasterOpen) {
        return;
    }
    c.m_iccProfile.clear();
    c.m_bRasterOpen = 0;
    c.Close();
}

std::unique_ptr<CRasterImage> XjtImageReader::ReadRect(const std::filesystem::path& path, int left,
                                                       int top, int right, int bottom) {
    CImageFile& c = m_codec;
    Open(path);
    const XjtHeader& source = c.m_rasterHeader;
    // All four bounds are inclusive, hence >= against the sizes and the + 1 below: left 10 and
    // right 19 give a width of 10.
    if (left < 0 || top < 0 || left > right || top > bottom || right >= source.width ||
        bottom >= source.height) {
        throw ErrorId(kErrFileBadData);
    }
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    const auto b = static_cast<std::uint64_t>(c.m_nRasterBytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * b;
    // The zeroed buffer is what makes missing rows read as zeros; the reading below leaves the
    // places it cannot fill untouched.
    auto pixels = orv::MakeZeroed<BYTE>(rowBytes * static_cast<std::size_t>(h));
    const std::uint64_t length = c.ReadLength();
    BYTE* out = pixels.get();
    // The shares run at the same time but write separate rows of the buffer, and each read names
    // its own position, so they need no common file pointer here.
    ReadBandInShares(c.GetContext(), h, rowBytes, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            // With dataOffset 4148, width 100, 4 bytes per pixel and left 10, image row 2 starts
            // at 4148 + (2 * 100 + 10) * 4 = 4988.
            const std::uint64_t position =
                static_cast<std::uint64_t>(source.dataOffset) +
                (static_cast<std::uint64_t>(top + i) * static_cast<std::uint64_t>(source.width) +
                 static_cast<std::uint64_t>(left)) *
                    b;
            if (position >= length) {
                break;  // this row and all below lie past the end of a short file: they stay zero
            }
            (void)c.ReadAt(out + rowBytes * static_cast<std::size_t>(i), rowBytes, position);
        }
    });
    return MakeRectRaster(source, c.m_iccProfile, std::move(pixels), w, h);
}

// ---- Writing ----------------------------------------------------------------------------------

void ReadBandInShares(Context& context, int rows, std::size_t rowBytes,
                      const std::function<void(int first, int end)>& read) {
    Executor& executor = ExecutorOf(context);
    const std::size_t total = static_cast<std::size_t>(std::max(rows, 0)) * rowBytes;
    // The smallest of three limits counts: whole megabytes, workers and rows. 1000 rows of 12000
    // bytes hold 11 whole megabytes, so 8 workers give 8 shares. Less than two megabytes stays
    // with the caller.
    const auto shares = static_cast<int>(std::min<std::size_t>(
        {std::max<std::size_t>(total >> 20, 1), std::max(1u, executor.WorkerCount()),
         static_cast<std::size_t>(std::max(rows, 1))}));
    if (shares <= 1) {
        read(0, rows);
        return;
    }
    // Neighbouring shares meet without gap or overlap, as the end of one is the start of the next:
    // 10 rows in 3 shares split at 0, 3, 6 and 10. The product is taken in 64 bits so that rows *
    // k cannot overflow.
    const auto bound = [&](int k) {
        return static_cast<int>(static_cast<std::int64_t>(rows) * k / shares);
    };
    // The group waits for its tasks (also when the caller's share throws)
    // before the band they write goes away.
    TaskGroup group(executor);
    for (int k = 1; k < shares; ++k) {
        // k is captured by value because the loop changes it while tasks may still be waiting to
        // start; the other captures live until the group has finished.
        group.Run([&, k] { read(bound(k), bound(k + 1)); });
    }
    read(0, bound(1));
    group.Wait();
}

// The former sink is kept so that scopes can nest. They must end in reverse order and on the
// thread that made them, or the wrong sink is put back.
ScopedRasterRowSink::ScopedRasterRowSink(IRasterRowSink& sink) : m_previous(t_rowSink) {
    t_rowSink = &sink;
}

ScopedRasterRowSink::~ScopedRasterRowSink() {
    t_rowSink = m_previous;
}

IRasterRowSink* ScopedRasterRowSink::Current() {
    return t_rowSink;
}

void XjtImageWriter::Begin(const std::filesystem::path& path) {
    Begin(path, m_codec.m_rasterHeader, m_codec.m_iccProfile);
}

void XjtImageWriter::Begin(const std::filesystem::path& path, const XjtHeader& header,
                           std::span<const BYTE> profile) {
    // Signature, profile length and data offset are set anew in a copy, so a header taken from
    // another file may be passed as it is: the rows written here directly follow the profile
    // given.
    XjtHeader h = header;
    std::memcpy(h.signature, "XJT001\0\0", 8);
    h.profileLength = static_cast<std::int32_t>(profile.size());
    h.dataOffset = kXjtHeaderSize + h.profileLength;
    m_nRowBytes = static_cast<std::size_t>(std::max(h.width, 0)) *
                  static_cast<std::size_t>(h.indexed ? 1 : std::max(h.channels, 0));
    // The sink is looked up once, here, so WriteRow and End go to the same target even if the
    // thread's sink changes meanwhile. With a sink the path is not used and no file is created.
    m_pSink = ScopedRasterRowSink::Current();
    if (m_pSink != nullptr) {
        m_pSink->Begin(h, profile);
        return;
    }
    m_file = std::make_unique<SafeFileWriter>(path);
    m_file->Write(&h, sizeof h);
    m_file->Write(profile.data(), profile.size());
}

void XjtImageWriter::WriteRow(const BYTE* row) {
    if (m_pSink != nullptr) {
        m_pSink->Row(row);
        return;
    }
    m_file->Write(row, m_nRowBytes);
}

void XjtImageWriter::End() {
    if (m_pSink != nullptr) {
        m_pSink->End();
        return;
    }
    // Rows are committed to the file at this point and not before, so a conversion that stops
    // early must not call End.
    m_file->Commit();
    m_file.reset();
}

void XjtImageWriter::Save(const std::filesystem::path& /*path*/, CTiledImage& /*image*/,
                          const ImageFileOptions& /*options*/) {
    throw ErrorId(kErrFileType);
}

void XjtImageWriter::SaveRaster(const std::filesystem::path& path, const CRasterImage& raster) {
    Begin(path, raster.m_header, raster.Profile());
    if (raster.Pixels() != nullptr) {
        m_file->Write(raster.Pixels(), raster.PixelBytes());
    }
    End();
}

}  // namespace orv

std::unique_ptr<CRasterImage> MakeRectRaster(const XjtHeader& source, std::span<const BYTE> profile,
                                             orv::ZeroedArray<BYTE> pixels, int width, int height) {
    const int w = width;
    const int h = height;
    const auto channels = static_cast<std::size_t>(source.channels);
    // Each palette index becomes a full pixel: with 4 channels, index number 2 of the rectangle
    // fills bytes 8 to 11 of the new buffer. Pixels that are already direct are passed on
    // unchanged.
    if (source.indexed) {
        auto direct = orv::MakeZeroed<BYTE>(static_cast<std::size_t>(w) * h * channels);
        const std::size_t count = static_cast<std::size_t>(w) * h;
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(direct.get() + k * channels, source.palette[pixels[k]], channels);
        }
        pixels = std::move(direct);
    }
    // The result gets a fresh header with the rectangle's own size. The palette is not carried
    // over, which fits indexed = 0: the pixels are direct by now in both cases.
    XjtHeader header;
    header.width = w;
    header.height = h;
    header.channels = source.channels;
    std::memcpy(header.channelOrder, source.channelOrder, sizeof header.channelOrder);
    header.colourFlag = source.colourFlag;
    header.indexed = 0;
    auto result = std::make_unique<CRasterImage>();
    result->Attach(header, std::move(pixels));
    result->SetProfile(profile);
    return result;
}
