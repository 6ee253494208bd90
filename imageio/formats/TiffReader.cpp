// TIFF import through libtiff with colour conversion through the embedded
// ICC profile, into a tiled image, a raster copy or an XJT file.
#include "imageio/formats/TiffReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "color/ColorManager.h"
#include "imageio/BandReadAhead.h"
#include "imageio/formats/XjtFormat.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/Paths.h"
#include "platform/SafeWrite.h"
#include "platform/ZeroedMemory.h"

namespace {

// No buffer of ours may exceed this: a strip, a band of tiles or a row table.
constexpr std::uint64_t kMaxBuffer = std::uint64_t{512} << 20;

// A damaged header can ask for hundreds of megabytes of which a short strip
// fills a few: zeroing all of them up front cost more than the read.
using ZeroedBuffer = orv::ZeroedBuffer<BYTE>;

// Zero-filled memory for sizes that come from the file's own header fields. The limit is tested on
// the 64-bit value before the cast to size_t, so a huge product cannot be cut down to a small
// allocation; past 512 MiB the picture is reported as bad data instead of running the process out
// of memory.
ZeroedBuffer NewBuffer(std::uint64_t bytes) {
    if (bytes > kMaxBuffer) {
        throw ErrorId(kErrFileBadData);
    }
    return ZeroedBuffer(static_cast<std::size_t>(bytes));
}

// Bytes every one of which is written before they are read: memory the
// allocator hands back is not cleared for nothing.
orv::ZeroedArray<BYTE> Unfilled(std::size_t bytes) {
    // malloc(0) may return null by the standard, so one byte is asked for and a null result can
    // only mean that memory ran out.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return orv::ZeroedArray<BYTE>(static_cast<BYTE*>(p));
}

// A sized buffer whose contents start out undefined in the malloc case: whoever takes one must
// write a byte before reading it. The size is a plain number that a move merely copies, so a
// moved-from buffer still reports its old size; ask size() whether there is memory only of a
// buffer nothing was moved out of.
class FilledBuffer {
public:
    FilledBuffer() = default;
    explicit FilledBuffer(std::uint64_t bytes) {
        if (bytes > kMaxBuffer) {
            throw ErrorId(kErrFileBadData);
        }
        // Written whole: a buffer of megabytes takes large pages of its own.
        m_size = static_cast<std::size_t>(bytes);
        // From kLargePageBufferBytes up the memory comes from the large-page allocator, below it
        // from malloc. Users must not count on zeroes, since the small case gives none.
        m_data = m_size >= orv::kLargePageBufferBytes ? orv::MakeZeroedInLargePages<BYTE>(m_size)
                                                      : Unfilled(m_size);
    }
    BYTE* data() { return m_data.get(); }
    const BYTE* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    orv::ZeroedArray<BYTE> m_data;
    std::size_t m_size = 0;
};

// Reads the planes of a planar strip or tile one after another into scratch
// and interleaves them into out, as the rest of the reader takes contiguous
// samples. readPlane(p, buffer, bytes) decodes plane p; a short plane counts
// as the shortest, a failed one fails the whole read.
template <class ReadPlane>
tmsize_t ReadPlanesInterleaved(std::uint32_t spp, std::uint64_t size, BYTE* out,
                               std::vector<BYTE>& scratch, ReadPlane readPlane) {
    // The buffer is divided evenly among the planes: 300 bytes at 3 samples give 100 bytes per
    // plane. spp must not be zero; the callers come here only with m_bInterleave set, which needs
    // more than one sample per pixel.
    const std::uint64_t planeBytes = size / spp;
    scratch.resize(static_cast<std::size_t>(planeBytes));
    tmsize_t least = static_cast<tmsize_t>(planeBytes);
    for (std::uint32_t p = 0; p < spp; ++p) {
        const tmsize_t got = readPlane(static_cast<std::uint16_t>(p), scratch.data(),
                                       static_cast<tmsize_t>(planeBytes));
        // A negative count is libtiff's error result and is passed straight up; what earlier
        // planes have put into out by then is meaningless and the callers throw.
        if (got < 0) {
            return got;
        }
        least = std::min(least, got);
        // Sample k of plane p lands at k * spp + p, so with three planes the sixth sample (k = 5)
        // of plane 2 goes to byte 17, the last byte of the sixth pixel.
        for (tmsize_t k = 0; k < got; ++k) {
            out[static_cast<std::size_t>(k) * spp + p] = scratch[static_cast<std::size_t>(k)];
        }
    }
    // Counts whole pixels that got a sample from each plane. With planes of 100, 90 and 100 bytes
    // the result is 270, and the callers blank everything from there on, including the stray
    // samples the longer planes left behind.
    return least * static_cast<tmsize_t>(spp);
}

}  // namespace

// ---- CTiffReader ----------------------------------------------------------------------------

CTiffReader::CTiffReader() : CTiffReader(orv::Context::Default()) {}

// The context is kept by address, not copied, and its executor is fetched again for each parallel
// read, so it has to outlive the reader.
CTiffReader::CTiffReader(orv::Context& context)
    : m_options(context.ImageFileDefaults()), m_pContext(&context) {}

CTiffReader::~CTiffReader() {
    Close();
}

// The strip cache must go first: its destructor cancels queued decoding and waits for running
// tasks, and those tasks still use m_transform and the reader's fields. Freeing the transform
// before that would pull it away under a running conversion. Clearing the embedded profile also
// ends the life of any span handed out by RasterProfile.
void CTiffReader::Close() {
    m_strips.reset();
    m_transform.reset();
    m_inputProfile.reset();
    m_outputProfile.reset();
    m_tiff.reset();
    m_pProgress.reset();
    m_embeddedProfile.clear();
}

// Translates an lcms pixel-format colour space into the signature a profile carries, so that Open
// can compare the two. The plain codes 1 and 2 count as grey and RGB. Everything unlisted,
// including 0, gets a value that matches no real colour space, which makes Open do without the
// transform.
std::uint32_t CTiffReader::GetSpaceSignature(int colorSpace) {
    switch (colorSpace) {
        case 1:
        case PT_GRAY:
            return cmsSigGrayData;
        case 2:
        case PT_RGB:
            return cmsSigRgbData;
        case PT_CMY:
            return cmsSigCmyData;
        case PT_CMYK:
            return cmsSigCmykData;
        case PT_YCbCr:
            return cmsSigYCbCrData;
        case PT_YUV:
            return cmsSigLuvData;
        case PT_XYZ:
            return cmsSigXYZData;
        case PT_Lab:
            return cmsSigLabData;
        case PT_YUVK:
            return cmsSigLuvKData;
        case PT_HSV:
            return cmsSigHsvData;
        case PT_HLS:
            return cmsSigHlsData;
        case PT_Yxy:
            return cmsSigYxyData;
        default:
            return 0x7FFFFFFF;
    }
}

// Reads the tags that describe a sample, sets the flags KindOf, OwnRgb and the readers go by, and
// packs an lcms pixel format as the result. m_bNoTransform and m_bCmyk are only ever raised here,
// not cleared, so Open has to reset both beforehand.
std::uint32_t CTiffReader::GetPixelFormat(TIFF* tiff) {
    m_bBilevel = 0;
    m_bColorMap = 0;
    m_bMinIsWhite = 0;
    m_bInterleave = 0;
    std::uint16_t photometric = 0;
    // Without the tag the variable keeps its 0, which is PHOTOMETRIC_MINISWHITE, so such a file is
    // treated as counting from white.
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    m_nPhotometric = photometric;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &m_nBitsPerSample);
    // The lcms format built below counts whole bytes per sample, so depths other than 8 and 16
    // cannot go through a transform and are unpacked by the reader or by libtiff's RGBA reader.
    if (m_nBitsPerSample == 1) {
        m_bBilevel = 1;
        m_bNoTransform = 1;
    } else if (m_nBitsPerSample != 8 && m_nBitsPerSample != 16) {
        m_bNoTransform = 1;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &m_nSamplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &m_nPlanar);
    // Becomes the planar bit of the lcms format. Separate 8-bit planes are reported as contiguous
    // because the strip and tile readers interleave them first; separate planes of other depths
    // are not interleaved, so they lose the transform.
    int planar = 0;
    if (m_nPlanar == PLANARCONFIG_SEPARATE) {
        planar = 1;
        if (m_nSamplesPerPixel > 1 && m_nBitsPerSample == 8) {
            // The planes are interleaved on reading: the transform sees
            // contiguous pixels.
            m_bInterleave = 1;
            planar = 0;
        } else if (m_nSamplesPerPixel > 1) {
            m_bNoTransform = 1;
        }
    } else if (m_nPlanar != PLANARCONFIG_CONTIG) {
        m_bNoTransform = 1;
    }
    // With one sample per pixel there is a single plane, and separate and contiguous storage are
    // the same bytes.
    if (m_nSamplesPerPixel == 1) {
        planar = 0;
    }
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    m_nExtraSamples = extraCount;
    // Colour channels without alpha and other extra samples: 4 samples with 1 extra are 3
    // channels. A damaged file may claim more extras than samples and make this negative, hence
    // the clamp to 0 when the format is packed.
    const int channels = static_cast<int>(m_nSamplesPerPixel) - static_cast<int>(extraCount);
    int space = 0;
    int flavour = 0;
    switch (photometric) {
        // The colour space stays 0 here, which GetSpaceSignature maps to no real signature.
        // Pictures counting from white therefore skip the transform and are inverted by
        // ConvertOwnRgb, or by a palette in the raster kinds.
        case PHOTOMETRIC_MINISWHITE:
            m_bMinIsWhite = 1;
            flavour = 1;
            break;
        case PHOTOMETRIC_MINISBLACK:
            space = PT_GRAY;
            break;
        case PHOTOMETRIC_RGB:
            space = PT_RGB;
            break;
        case PHOTOMETRIC_PALETTE: {
            m_bNoTransform = 1;
            std::uint16_t* red = nullptr;
            std::uint16_t* green = nullptr;
            std::uint16_t* blue = nullptr;
            // m_bColorMap is still 0 at this point, so KindOf classes the picture as bilevel or
            // other, and the returned format 0 matches no profile.
            if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) {
                return 0;  // read as any other kind
            }
            // A colour map has 2 to the power of the bit depth entries, 16 for 4 bits, and reading
            // further would run past libtiff's arrays. Entries are 16-bit, of which the high byte
            // is kept: 0xFFFF becomes 255 and 0x8000 becomes 128.
            const int entries = m_nBitsPerSample <= 8 ? 1 << m_nBitsPerSample : 256;
            for (int i = 0; i < entries && i < 256; ++i) {
                m_colorMap[i] =
                    RGBQUAD{static_cast<BYTE>(blue[i] >> 8), static_cast<BYTE>(green[i] >> 8),
                            static_cast<BYTE>(red[i] >> 8), 0};
            }
            m_bColorMap = 1;
            break;
        }
        case PHOTOMETRIC_SEPARATED:
            // Four inks without extras make the CMYK kind, whose samples are kept as they are for
            // the raster. Three inks only get a colour space; any other number has no matching
            // format here.
            if (channels == 4) {
                space = PT_CMYK;
                m_bCmyk = 1;
            } else if (channels == 3) {
                space = PT_CMY;
            } else {
                m_bNoTransform = 1;
            }
            break;
        case PHOTOMETRIC_YCBCR: {
            space = PT_YCbCr;
            std::uint16_t h = 1;
            std::uint16_t v = 1;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
            // Subsampled chroma does not give one full set of samples per pixel, which is what the
            // transform walks over. Without it, and as OwnRgb refuses this photometric, such
            // pictures go through libtiff's RGBA reader.
            if (h != 1 || v != 1) {
                m_bNoTransform = 1;
            }
            break;
        }
        case PHOTOMETRIC_CIELAB:
            space = PT_Lab;
            break;
        case PHOTOMETRIC_LOGLUV:
            space = PT_YUV;
            // libtiff is told to hand LogLuv samples over as 16-bit values, and the depth is
            // overwritten to agree, since the pixel format and the buffer sizes are worked out
            // from m_nBitsPerSample and not from the tag.
            TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT);
            m_nBitsPerSample = 16;
            break;
        default:
            m_bNoTransform = 1;
            break;
    }
    // The shifts follow lcms's own layout: bytes per sample at bit 0, channels at 3, extras at 7,
    // planar at 12, flavour at 13, colour space at 16. Contiguous 8-bit RGB gives 1 + (3 << 3) +
    // (4 << 16) = 262169, the value of TYPE_RGB_8.
    return static_cast<std::uint32_t>((m_nBitsPerSample / 8) & 7) |
           (static_cast<std::uint32_t>(std::max(channels, 0) & 15) << 3) |
           (static_cast<std::uint32_t>(extraCount & 7) << 7) |
           (static_cast<std::uint32_t>(planar) << 12) |
           (static_cast<std::uint32_t>(flavour) << 13) |
           (static_cast<std::uint32_t>(space & 31) << 16);
}

// Opens the picture and settles everything the row readers go by: size, resolution, profiles,
// sample format, orientation and transform. m_bBgrRows must be set before the call, as the
// transform is built for that byte order. On success the state stays in place until Close.
void CTiffReader::Open(const std::filesystem::path& path) {
    m_bCmyk = 0;
    std::filesystem::path profilePath = orv::ProgramFolder() / "gg32x.dll";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(profilePath, ec)) {
        profilePath.clear();
    }
    m_bNoTransform = 0;
    // Tasks of a previous picture's cache open their handles through m_path, so they have to be
    // finished before the path and the main handle change.
    m_strips.reset();
    m_path = path;
    // Strips are read through the file: a map of the whole file would keep
    // every page of a large picture counted against the process until the
    // reader closes. Tiles keep the map for the small padded tiles it lets
    // the library read.
    m_tiff = OpenTiffReadOnly(path, "rm");
    if (m_tiff && TIFFIsTiled(m_tiff->get())) {
        m_tiff = OpenTiffReadOnly(path, "r");
    }
    if (!m_tiff) {
        throw ErrorId(kErrNotSupportFormat);
    }
    TIFF* tiff = m_tiff->get();
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &m_nWidth);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &m_nHeight);
    // Deflate codes at best about 1000 bytes in 1.
    CheckPictureSize(m_nWidth, m_nHeight, 24, m_tiff->FileLength(), 1100);

    float xres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // 100 pixels per centimetre become 254 per inch. A unit that is neither inch nor centimetre
    // says nothing about size, so 72 stands in.
    if (unit == RESUNIT_CENTIMETER) {
        m_dResolution = xres * 2.54;
    } else if (unit == RESUNIT_INCH) {
        m_dResolution = xres;
    } else {
        m_dResolution = 72;
    }
    // Written as a negated comparison so that a NaN from a damaged file, for which each comparison
    // is false, also ends up as 72.
    if (!(m_dResolution >= 1)) {
        m_dResolution = 72;
    }

    std::uint32_t profileLength = 0;
    void* profileBytes = nullptr;
    // The profile is chosen in order: the file's own, then the one in the program folder, then
    // sRGB. libtiff keeps ownership of the bytes it returns, so they are copied; the copy also
    // serves later as the raster's profile.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profileBytes) &&
        profileLength > 0 && profileBytes != nullptr) {
        const auto* p = static_cast<const BYTE*>(profileBytes);
        m_embeddedProfile.assign(p, p + profileLength);
        m_inputProfile = orv::OpenProfileMemory(m_embeddedProfile);
    } else if (!profilePath.empty()) {
        m_inputProfile = orv::OpenProfileFile(profilePath.string());
    } else {
        orv::InstallLcmsErrorHandler();
        m_inputProfile.reset(cmsCreate_sRGBProfile());
    }
    orv::InstallLcmsErrorHandler();
    m_outputProfile.reset(cmsCreate_sRGBProfile());
    m_nInputFormat = GetPixelFormat(tiff);
    // The file's orientation is remembered here and the handle then told it is top-left, so that
    // Orient is the one place that turns the picture. Values outside 1 to 8 count as upright.
    m_nOrientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &m_nOrientation);
    if (m_nOrientation < 1 || m_nOrientation > 8) {
        m_nOrientation = ORIENTATION_TOPLEFT;
    }
    // The library's RGBA reader would apply part of the orientation itself;
    // every path applies all of it afterwards instead.
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // A transform makes sense only if the profile describes the colour space the samples are in. A
    // grey picture without its own profile, for example, meets the sRGB fallback: grey against RGB
    // does not match, and the grey is spread over three bytes by ConvertOwnRgb.
    if (!m_inputProfile || GetSpaceSignature(static_cast<int>(T_COLORSPACE(m_nInputFormat))) !=
                               static_cast<std::uint32_t>(cmsGetColorSpace(m_inputProfile.get()))) {
        m_bNoTransform = 1;
    }
    // A file without a profile of its own is taken as sRGB, which is what the
    // rows are made for: its 8-bit RGB pixels go through unchanged.
    if (m_embeddedProfile.empty() && profilePath.empty() &&
        T_COLORSPACE(m_nInputFormat) == PT_RGB && T_BYTES(m_nInputFormat) == 1 &&
        T_CHANNELS(m_nInputFormat) == 3 && T_PLANAR(m_nInputFormat) == 0) {
        m_bNoTransform = 1;
    }
    m_transform.reset();
    // The output is three bytes per pixel in either byte order, which is why the readers step by 3
    // on converted rows. Without the soft-proofing flag lcms makes an ordinary transform here and
    // does not use the null proofing profile. If creation fails, the picture is still loaded,
    // without colour conversion.
    if (!m_bNoTransform) {
        // Straight into the row layout the caller wants; without the one-pixel
        // cache so that several threads may share the transform.
        m_transform.reset(cmsCreateProofingTransform(
            m_inputProfile.get(), m_nInputFormat, m_outputProfile.get(),
            m_bBgrRows ? TYPE_BGR_8 : TYPE_RGB_8, nullptr, INTENT_PERCEPTUAL,
            INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE));
        if (!m_transform) {
            m_bNoTransform = 1;
        }
    }
    m_tiff->Check();
}

// The order of the tests matters, as a 1-bit palette picture has both m_bColorMap and m_bBilevel
// set. The kind decides the row layout: one index byte, four ink bytes or three colour bytes per
// pixel.
CTiffReader::Kind CTiffReader::KindOf() const {
    // A 1-bit palette file keeps its two colours.
    if (m_bColorMap) {
        return Kind::ColorMap;
    }
    if (m_bBilevel) {
        return Kind::Bilevel;
    }
    if (m_bCmyk) {
        return Kind::Cmyk;
    }
    return Kind::Other;
}

// Bytes one pixel takes in a finished row. Buffer sizes, column offsets and the XJT row length are
// multiplied from this, so it has to agree with what ConvertRaw and ConvertOwnRgb write.
int CTiffReader::KindBytes(Kind kind) {
    switch (kind) {
        case Kind::Cmyk:
            return 4;
        case Kind::Other:
            return 3;
        default:
            return 1;
    }
}

// Converts a run of back-to-back pixels into three bytes each, sharing the work among at most
// eight threads including the calling one. Below 65536 pixels it runs in the calling thread alone.
// Input and output must not overlap between shares, which holds because each share works on its
// own pixel range.
void CTiffReader::ParallelTransform(const BYTE* in, std::uint64_t inPixelBytes, BYTE* out,
                                    std::uint64_t pixels) const {
    orv::Executor& executor = orv::ExecutorOf(*m_pContext);
    const unsigned shares = std::clamp(executor.WorkerCount(), 1u, 8u);
    if (pixels < (1u << 16) || shares == 1) {
        cmsDoTransform(m_transform.get(), in, out, static_cast<cmsUInt32Number>(pixels));
        return;
    }
    // Rounded up so that no pixels are left over: 1000001 pixels over 4 shares give 250001 each,
    // with tasks starting at 250001, 500002 and 750003 and the last taking 249998. The calling
    // thread does the share at 0.
    const std::uint64_t share = (pixels + shares - 1) / shares;
    // The group waits for its tasks (also when one throws) before the buffers
    // they work on go away.
    orv::TaskGroup batch(executor);
    for (std::uint64_t start = share; start < pixels; start += share) {
        const std::uint64_t count = std::min(share, pixels - start);
        batch.Run([this, in, inPixelBytes, out, start, count] {
            cmsDoTransform(m_transform.get(), in + start * inPixelBytes, out + start * 3,
                           static_cast<cmsUInt32Number>(count));
        });
    }
    cmsDoTransform(m_transform.get(), in, out,
                   static_cast<cmsUInt32Number>(std::min(share, pixels)));
    batch.Wait();
}

// Moves the progress window on and turns the Escape key into a kErrUserBreak exception, which
// unwinds the whole load. Without a window it does nothing. The window is not guarded by a lock,
// so in parallel reading the calling thread alone steps it.
void CTiffReader::Step(int position) {
    if (m_pProgress && m_pProgress->StepIt(position) == kEscapeKey) {
        throw ErrorId(kErrUserBreak);
    }
}

// Converts raw decoded samples of one row (or of pixels rows of tiles, for
// the transform) into the kind's layout.
void CTiffReader::ConvertRaw(Kind kind, const BYTE* raw, std::uint32_t pixels, BYTE* out) const {
    switch (kind) {
        case Kind::Bilevel:
            // The leftmost pixel is the highest bit. Pixel 10 sits in byte 10 >> 3 = 1 at shift 7
            // - 2 = 5.
            for (std::uint32_t x = 0; x < pixels; ++x) {
                out[x] = static_cast<BYTE>((raw[x >> 3] >> (7 - (x & 7))) & 1);
            }
            break;
        case Kind::ColorMap:
            if (m_nBitsPerSample == 8) {
                std::memcpy(out, raw, pixels);
            } else if (m_nBitsPerSample == 4) {
                for (std::uint32_t x = 0; x < pixels; ++x) {
                    // Even pixels are the high half of a byte, odd ones the low half: from byte
                    // 0xA3 come the indices 10 and 3.
                    out[x] = static_cast<BYTE>((x & 1) ? raw[x >> 1] & 0x0F : raw[x >> 1] >> 4);
                }
            } else if (m_nBitsPerSample == 2) {
                for (std::uint32_t x = 0; x < pixels; ++x) {
                    out[x] = static_cast<BYTE>((raw[x >> 2] >> (6 - 2 * (x & 3))) & 3);
                }
            } else if (m_nBitsPerSample == 1) {
                for (std::uint32_t x = 0; x < pixels; ++x) {
                    out[x] = static_cast<BYTE>((raw[x >> 3] >> (7 - (x & 7))) & 1);
                }
            } else {
                // Depths other than 1, 2, 4 and 8 are not unpacked here: the row becomes index 0
                // throughout, so that it holds defined bytes.
                std::memset(out, 0, pixels);
            }
            break;
        case Kind::Cmyk: {
            const std::uint32_t spp = m_nSamplesPerPixel;
            for (std::uint32_t x = 0; x < pixels; ++x) {
                // Copies the four inks and steps over extra samples. With 5 samples per pixel,
                // pixel 2 starts at byte 10 and the byte at 14 is dropped.
                std::memcpy(out + 4 * x, raw + static_cast<std::size_t>(x) * spp, 4);
            }
            break;
        }
        case Kind::Other: {
            // raw holds the library's RGBA pixels here.
            const int r = m_bBgrRows ? 2 : 0;
            for (std::uint32_t x = 0; x < pixels; ++x) {
                out[3 * x + r] = raw[4 * x];
                out[3 * x + 1] = raw[4 * x + 1];
                out[3 * x + 2 - r] = raw[4 * x + 2];
            }
            break;
        }
    }
}

// Tells whether ConvertOwnRgb can make the colour rows when there is no transform; otherwise they
// go to libtiff's RGBA reader. Both functions have to be changed together, because a combination
// accepted here without a conversion there would give wrong pixels.
bool CTiffReader::OwnRgb() const {
    const int channels = static_cast<int>(m_nSamplesPerPixel) - static_cast<int>(m_nExtraSamples);
    const std::uint16_t b = m_nBitsPerSample;
    if (m_nPlanar == PLANARCONFIG_SEPARATE && m_nSamplesPerPixel > 1 && !m_bInterleave) {
        return false;
    }
    // Depths under 8 bits are accepted only with a single sample per pixel, since the bit position
    // is worked out as pixel times depth. From 8 bits up extra samples can be stepped over by
    // bytes.
    const bool small = b == 1 || b == 2 || b == 4 || b == 8;
    switch (m_nPhotometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            // 16-bit grey is read here too: the library's RGBA reader takes
            // the wrong samples in tiles cut short at the right edge.
            return channels == 1 && ((small && (b == 8 || m_nSamplesPerPixel == 1)) || b == 16);
        case PHOTOMETRIC_PALETTE:
            return m_bColorMap && channels == 1 && small && m_nSamplesPerPixel == 1;
        case PHOTOMETRIC_RGB:
            return channels == 3 && b == 8;
        default:
            return false;
    }
}

// Makes three-byte pixels in the order m_bBgrRows asks for, from the sample layouts OwnRgb accepts
// and no others. The depth is then at most 16, so neither the mask's shift nor the 32-bit
// arithmetic on grey values can overflow.
void CTiffReader::ConvertOwnRgb(const BYTE* raw, std::uint32_t pixels, BYTE* out) const {
    const std::uint32_t b = m_nBitsPerSample;
    const std::uint32_t spp = m_nSamplesPerPixel;
    const std::uint32_t mask = (1u << b) - 1;
    const int r = m_bBgrRows ? 2 : 0;
    if (m_nPhotometric == PHOTOMETRIC_RGB) {
        // Most pictures: the row as it stands, read a pixel at a time only
        // to drop extra samples or turn it round.
        if (spp == 3 && r == 0) {
            std::memcpy(out, raw, static_cast<std::size_t>(pixels) * 3);
            return;
        }
        for (std::uint32_t x = 0; x < pixels; ++x) {
            BYTE* p = out + 3 * static_cast<std::size_t>(x);
            const BYTE* q = raw + static_cast<std::size_t>(x) * spp;
            p[r] = q[0];
            p[1] = q[1];
            p[2 - r] = q[2];
        }
        return;
    }
    for (std::uint32_t x = 0; x < pixels; ++x) {
        BYTE* p = out + 3 * static_cast<std::size_t>(x);
        std::uint32_t v = 0;
        if (b == 8) {
            v = raw[static_cast<std::size_t>(x) * spp];
        } else if (b == 16) {
            // The library hands samples over in the machine's byte order.
            std::uint16_t sample = 0;
            std::memcpy(&sample, raw + static_cast<std::size_t>(x) * spp * 2, 2);
            v = sample;
        } else {
            // Finds a sample inside its byte, highest bits first. For 2-bit samples, pixel 5
            // starts at bit 10, which is byte 1, and is shifted down by 8 - 2 - 2 = 4.
            const std::uint64_t bit = static_cast<std::uint64_t>(x) * b;
            v = (raw[bit >> 3] >> (8 - b - (bit & 7))) & mask;
        }
        if (m_nPhotometric == PHOTOMETRIC_PALETTE) {
            const RGBQUAD& q = m_colorMap[v & 0xFF];
            p[r] = q.rgbRed;
            p[1] = q.rgbGreen;
            p[2 - r] = q.rgbBlue;
            continue;
        }
        // Stretches a sample to 0..255. Of 2 bits the values become 0, 85, 170 and 255; a 4-bit 7
        // becomes 7 * 255 / 15 = 119; 8-bit values stay as they are. 16-bit values are rounded to
        // the nearest: 32768 gives 128.
        auto g = static_cast<BYTE>(b == 16 ? (v * 255 + mask / 2) / mask : v * 255 / mask);
        if (m_nPhotometric == PHOTOMETRIC_MINISWHITE) {
            g = static_cast<BYTE>(255 - g);
        }
        p[0] = p[1] = p[2] = g;
    }
}

// Decodes the strip that starts at row0, at most size bytes of it, and returns the bytes delivered
// or a negative number on failure. A size short of the full strip makes the decoder stop early.
// scratch is used for separate planes only, and keeps its memory between calls.
tmsize_t CTiffReader::ReadStripSamples(TIFF* tiff, std::uint32_t row0, BYTE* out,
                                       std::uint64_t size, std::vector<BYTE>& scratch) const {
    if (!m_bInterleave) {
        return TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, row0, 0), out,
                                    static_cast<tmsize_t>(size));
    }
    return ReadPlanesInterleaved(m_nSamplesPerPixel, size, out, scratch,
                                 [&](std::uint16_t plane, BYTE* buffer, tmsize_t bytes) {
                                     return TIFFReadEncodedStrip(
                                         tiff, TIFFComputeStrip(tiff, row0, plane), buffer, bytes);
                                 });
}

// Fetches just as much of a strip as its wanted rows need. Rows keep their place in out at
// multiples of scanline, but in the plain case unwanted rows are left untouched although the
// returned count covers them, so the caller may look at wanted rows only.
tmsize_t CTiffReader::ReadStripRows(orv::TiffClient& client, bool plain, std::uint32_t row0,
                                    std::uint32_t rows, const RowWanted& wanted, BYTE* out,
                                    std::uint64_t scanline, std::vector<BYTE>& scratch) const {
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        last = wanted(row0 + i) ? i : last;
    }
    // Bytes up to the end of the last wanted row. If rows 3 and 7 of a 16-row strip with 900-byte
    // rows are wanted, this is 7200, and the plain path reads 900 bytes at offset 2700 and 900 at
    // 6300. With no row wanted it still covers the first.
    const std::uint64_t through = (static_cast<std::uint64_t>(last) + 1) * scanline;
    if (plain) {
        const std::uint64_t at = StripBytesAt(client, row0, through);
        bool complete = at > 0;
        for (std::uint32_t i = 0; i <= last && complete; ++i) {
            if (wanted(row0 + i)) {
                complete = client.ReadFileAt(at + i * scanline, out + i * scanline,
                                             static_cast<std::size_t>(scanline)) == scanline;
            }
        }
        // A plain read that came up short falls through to libtiff, which reads the strip again
        // from its start, so a failed attempt leaves no half-filled result behind.
        if (complete) {
            return static_cast<tmsize_t>(through);
        }
    }
    // A coded strip decodes from its start; it stops after the last row.
    return ReadStripSamples(client.get(), row0, out, through, scratch);
}

// The condition for reading rows straight from the file at computed offsets. Samples over 8 bits
// are out because libtiff may have to swap their bytes, and separate planes because their rows do
// not lie together.
bool CTiffReader::PlainStrips() const {
    TIFF* tiff = m_tiff->get();
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    // Uncompressed samples of a byte or less in the usual bit order are the
    // file's bytes as they stand; anything else goes through the library.
    return !TIFFIsTiled(tiff) && compression == COMPRESSION_NONE &&
           fillOrder == FILLORDER_MSB2LSB && m_nBitsPerSample <= 8 && !m_bInterleave &&
           (m_nPlanar == PLANARCONFIG_CONTIG || m_nSamplesPerPixel == 1);
}

// File offset of a strip if its first bytes bytes are wholly there, otherwise 0. Zero is free to
// mean no, since a TIFF file begins with its header and no strip can start there.
std::uint64_t CTiffReader::StripBytesAt(const orv::TiffClient& client, std::uint32_t row0,
                                        std::uint64_t bytes) const {
    TIFF* tiff = client.get();
    const std::uint32_t strip = TIFFComputeStrip(tiff, row0, 0);
    if (strip >= TIFFNumberOfStrips(tiff)) {
        return 0;
    }
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, strip);
    const std::uint64_t count = TIFFGetStrileByteCount(tiff, strip);
    const std::uint64_t length = client.FileLength();
    // The offset is checked against the length first, so that the subtraction after it cannot
    // wrap. In a 1000-byte file, 200 bytes at offset 900 fail because 200 is more than the
    // remaining 100.
    if (offset == 0 || bytes > count || offset > length || bytes > length - offset) {
        return 0;
    }
    return offset;
}

// Stricter than SamplesAsKind: the bytes must match the row layout not just after decoding but
// already in the file.
bool CTiffReader::RowsAsStored(Kind kind) const {
    return PlainStrips() && SamplesAsKind(kind);
}

// Says whether decoded samples are the finished rows, so that strips can decode straight into
// them. The scanline length must equal the row length exactly, as padding or an extra sample would
// shift the rows. Compressed strips may qualify. Bilevel rows do not, since they are spread from
// bits to bytes.
bool CTiffReader::SamplesAsKind(Kind kind) const {
    if (m_bInterleave || TIFFScanlineSize64(m_tiff->get()) !=
                             static_cast<std::uint64_t>(m_nWidth) * KindBytes(kind)) {
        return false;
    }
    switch (kind) {
        case Kind::ColorMap:
            return m_nBitsPerSample == 8 && m_nSamplesPerPixel == 1;
        case Kind::Cmyk:
            return m_nBitsPerSample == 8 && m_nSamplesPerPixel == 4;
        case Kind::Other:
            return !m_transform && !m_bBgrRows && m_nPhotometric == PHOTOMETRIC_RGB &&
                   m_nBitsPerSample == 8 && m_nSamplesPerPixel == 3 && OwnRgb();
        default:
            return false;
    }
}

// The quickest way to a rectangle: it copies file bytes into out without libtiff. The whole plan
// is made and checked against the file before the first read. On false, out may be partly filled,
// and the caller has to produce all its rows another way. The rectangle must lie within the
// picture and have at least one row and column.
bool CTiffReader::ReadStoredRows(Kind kind, int left, int top, int width, int height, BYTE* out) {
    if (!RowsAsStored(kind)) {
        return false;
    }
    TIFF* tiff = m_tiff->get();
    std::uint32_t rps = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rps);
    // libtiff's default for a missing RowsPerStrip is the largest 32-bit number; clamping to the
    // height turns that into one strip for the picture and keeps the row sums below from
    // overflowing. The lower bound avoids a division by zero.
    rps = std::clamp<std::uint32_t>(rps, 1, m_nHeight);
    const std::uint64_t scanline = static_cast<std::uint64_t>(m_nWidth) * KindBytes(kind);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * KindBytes(kind);
    const std::uint64_t skip = static_cast<std::uint64_t>(left) * KindBytes(kind);
    // Whole rows of a strip lie back to back in the file as in the
    // rectangle: one read for a run of them, of a size that still lets
    // several tasks share a band stored as one strip.
    const bool wholeRows = rowBytes == scanline;
    // About a megabyte per run: rows of 3000 bytes give 1048576 / 3000 = 349 rows. A rectangle
    // narrower than the picture has gaps between its rows in the file and so needs a run per row.
    const std::uint32_t runRows =
        wholeRows ? static_cast<std::uint32_t>(std::max<std::size_t>(1, (1u << 20) / rowBytes)) : 1;
    struct Run {
        std::uint64_t file;
        std::size_t out;
        std::size_t bytes;
    };
    std::vector<Run> runs;
    const auto last = static_cast<std::uint32_t>(top + height - 1);
    for (auto y = static_cast<std::uint32_t>(top); y <= last;) {
        // First row of the strip holding y. With 16 rows per strip, y = 37 lies in the strip that
        // starts at 32, and the strip's bytes are checked from there to the last row needed of it.
        const std::uint32_t row0 = y / rps * rps;
        const std::uint32_t end = std::min(row0 + (rps - 1), last);
        const std::uint64_t at = StripBytesAt(*m_tiff, row0, (end - row0 + 1ull) * scanline);
        if (at == 0) {
            return false;
        }
        for (std::uint32_t r = y; r <= end; r += runRows) {
            const std::size_t rows = std::min(end - r + 1, runRows);
            runs.push_back(
                {at + (r - row0) * scanline + skip, (r - top) * rowBytes, rows * rowBytes});
        }
        y = end + 1;
    }
    m_tiff->Check();
    // The file is read by several tasks at once, each into its own rows.
    const std::size_t total = static_cast<std::size_t>(height) * rowBytes;
    orv::Executor& executor = orv::ExecutorOf(*m_pContext);
    // A share for each full megabyte, limited by the number of workers, so a small rectangle is
    // read by the calling thread alone.
    const std::size_t shares =
        std::clamp<std::size_t>(total >> 20, 1, std::max(1u, executor.WorkerCount()));
    std::atomic<bool> complete{true};
    auto readRuns = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const Run& run = runs[i];
            if (m_tiff->ReadFileAt(run.file, out + run.out, run.bytes) != run.bytes) {
                complete = false;
            }
        }
    };
    if (shares == 1 || runs.size() == 1) {
        readRuns(0, runs.size());
    } else {
        orv::TaskGroup group(executor);
        for (std::size_t k = 1; k < shares; ++k) {
            group.Run(
                [&, k] { readRuns(runs.size() * k / shares, runs.size() * (k + 1) / shares); });
        }
        readRuns(0, runs.size() / shares);
        group.Wait();
    }
    // A file cut short since it was opened is left to the library's reading,
    // which names the fault.
    return complete;
}

// A group of whole strips decoded as one task. Its state goes from queued to taken to done or
// failed, or from queued to dropped. Whoever swaps queued for something else owns the chunk, so it
// is decoded once at most. The order of the values counts: a wait ends at kDone or above.
struct CTiffReader::StripChunk {
    enum State : int { kQueued, kTaken, kDone, kFailed, kDropped };
    std::uint32_t first = 0;
    std::uint32_t rows = 0;
    std::atomic<int> state{kQueued};
    // Its rows in the kind's layout, back to back (and a little slack for
    // the row converters).
    FilledBuffer pixels;
};

// What the parallel strip readers share for one open picture: the layout worked out once by
// Strips, which does not change afterwards, and below it the chunks, spare buffers and handles
// that tasks pass between them under the mutex.
struct CTiffReader::StripCache {
    explicit StripCache(orv::Executor& executor) : group(executor, token) {}
    // Chunks still queued are skipped; the group then waits for the running ones.
    ~StripCache() { token.Cancel(); }
    // Tasks hold references to the cache, so it must stay at one address for its whole life.
    StripCache(const StripCache&) = delete;
    StripCache& operator=(const StripCache&) = delete;

    bool usable = false;
    bool transform = false;
    bool own = false;
    // The decoded samples are the rows as the caller takes them: strips
    // decode straight into a chunk's rows.
    bool asStored = false;
    // Uncompressed strips: a task reads just the wanted rows of one at
    // their own offsets.
    bool plain = false;
    std::uint32_t rps = 1;
    std::uint32_t rowsPerChunk = 1;
    std::uint64_t scanline = 0;
    // Bytes set aside for one decoded strip, at least rps rows of scanline bytes; it can be more
    // when libtiff's strip size or the transform's input needs it.
    std::uint64_t stripStride = 0;
    std::size_t rowBytes = 0;
    // Top row of the band read last, -1 before the first. Comparing it with the next band's top
    // shows which way the bands go.
    int lastTop = -1;

    // Guards chunks, spare and handles, and is held when a chunk is marked done or failed so that
    // a waiter on settled cannot miss the change.
    std::mutex mutex;
    std::condition_variable settled;
    std::map<std::uint32_t, std::shared_ptr<StripChunk>> chunks;
    // Rows of chunks done with, for the next chunks: a band's reading then
    // takes no fresh pages from the system.
    std::vector<FilledBuffer> spare;
    // Open handles no task uses right now.
    std::vector<std::unique_ptr<orv::TiffClient>> handles;
    // Declared before the group, which is constructed from it. The group comes last because
    // members are destroyed in reverse order: it has to finish waiting for its tasks while the
    // mutex, the chunks and the handles they use still exist.
    orv::CancellationToken token;
    orv::TaskGroup group;
};

// Gives a task a libtiff handle for itself, as a handle carries decoder state and cannot serve two
// threads at once. An idle one is reused; otherwise the file is opened again, outside the lock so
// that other tasks are not held up meanwhile.
std::unique_ptr<orv::TiffClient> CTiffReader::TakeHandle(StripCache& cache) const {
    {
        std::lock_guard lock(cache.mutex);
        if (!cache.handles.empty()) {
            std::unique_ptr<orv::TiffClient> handle = std::move(cache.handles.back());
            cache.handles.pop_back();
            return handle;
        }
    }
    std::unique_ptr<orv::TiffClient> handle = OpenTiffReadOnly(m_path, "rm");
    if (!handle) {
        throw ErrorId(kErrFileBadData);
    }
    return handle;
}

// Reached only after a successful read. When decoding throws, the handle is closed with its owner
// instead, so one in a doubtful state is not passed to the next task.
void CTiffReader::ReturnHandle(StripCache& cache, std::unique_ptr<orv::TiffClient> handle) const {
    std::lock_guard lock(cache.mutex);
    cache.handles.push_back(std::move(handle));
}

// Decodes consecutive strips and writes their rows to out, row first + i at i * rowBytes. first
// must be the first row of a strip. A null wanted means all rows; otherwise the unwanted rows of
// out are left undefined. It changes no member, so tasks can run it side by side, each with its
// own handle, strip and scratch.
void CTiffReader::DecodeStrips(Kind kind, const StripCache& cache, orv::TiffClient& client,
                               std::uint32_t first, std::uint32_t rows, const RowWanted* wanted,
                               BYTE* out, std::span<BYTE> strip, std::vector<BYTE>& scratch) const {
    TIFF* tiff = client.get();
    for (std::uint32_t i = 0; i < rows; i += cache.rps) {
        const std::uint32_t row0 = first + i;
        // The last strip may be cut short by the end of the chunk: 40 rows at 16 per strip are
        // handled as 16, 16 and 8.
        const std::uint32_t stripRows = std::min(cache.rps, rows - i);
        // Rows of the strip up to its last wanted one.
        std::uint32_t last = stripRows;
        bool everyRow = true;
        if (wanted != nullptr) {
            last = 0;
            for (std::uint32_t r = 0; r < stripRows; ++r) {
                const bool w = (*wanted)(row0 + r);
                last = w ? r + 1 : last;
                everyRow = everyRow && w;
            }
            // Nothing of this strip is wanted, so it is neither read nor decoded; this is where a
            // strongly reduced load saves its time.
            if (last == 0) {
                continue;
            }
        }
        if (cache.asStored) {
            // Samples that are the rows as the caller takes them go straight
            // into its rows: of an uncompressed strip just the wanted ones.
            BYTE* to = out + static_cast<std::size_t>(i) * cache.rowBytes;
            const std::uint64_t bytes = last * cache.scanline;
            const tmsize_t got = cache.plain && !everyRow
                                     ? ReadStripRows(client, true, row0, stripRows, *wanted, to,
                                                     cache.scanline, scratch)
                                     : ReadStripSamples(tiff, row0, to, bytes, scratch);
            if (got < 0) {
                throw ErrorId(kErrFileBadData);
            }
            // A strip that ended early leaves its missing rows black or index 0 instead of
            // whatever the reused buffer held before.
            std::memset(to + got, 0, bytes - static_cast<std::uint64_t>(got));
            continue;
        }
        // A strip decodes from its start: one wanted only in part stops
        // after its last wanted row, and of an uncompressed one only the
        // wanted rows are read.
        const std::uint64_t through =
            everyRow ? cache.stripStride : std::min(last * cache.scanline, cache.stripStride);
        const tmsize_t got = cache.plain && !everyRow
                                 ? ReadStripRows(client, true, row0, stripRows, *wanted,
                                                 strip.data(), cache.scanline, scratch)
                                 : ReadStripSamples(tiff, row0, strip.data(), through, scratch);
        if (got < 0) {
            throw ErrorId(kErrFileBadData);
        }
        // Rows a short strip leaves out are blank; rows past the last wanted
        // one are never looked at, and a display raster's strips are mostly
        // such rows.
        if (static_cast<std::uint64_t>(got) < through) {
            std::memset(strip.data() + got, 0, through - static_cast<std::uint64_t>(got));
        }
        BYTE* to = out + static_cast<std::size_t>(i) * cache.rowBytes;
        // Converts the strip in one call, which requires rows without padding between them. Strips
        // sees to that by calling the cache usable with a transform only if the scanline is
        // exactly width times pixel size.
        if (cache.transform && everyRow) {
            cmsDoTransform(m_transform.get(), strip.data(), to,
                           static_cast<cmsUInt32Number>(m_nWidth * stripRows));
            continue;
        }
        // Rows in order: a converter's slack past its row is the next row's.
        for (std::uint32_t r = 0; r < stripRows; ++r) {
            if (!everyRow && !(*wanted)(row0 + r)) {
                continue;
            }
            const BYTE* raw = strip.data() + r * cache.scanline;
            BYTE* row = to + static_cast<std::size_t>(r) * cache.rowBytes;
            if (cache.transform) {
                cmsDoTransform(m_transform.get(), raw, row, m_nWidth);
            } else if (cache.own) {
                ConvertOwnRgb(raw, m_nWidth, row);
            } else {
                ConvertRaw(kind, raw, m_nWidth, row);
            }
        }
    }
}

// Decodes a chunk with all its rows for ReadCachedRows. The rows are handed to the chunk only once
// everything has succeeded, so a chunk whose decoding threw holds no pixels.
void CTiffReader::DecodeChunk(Kind kind, StripCache& cache, StripChunk& chunk) const {
    std::unique_ptr<orv::TiffClient> handle = TakeHandle(cache);
    std::vector<BYTE> scratch;
    ZeroedBuffer strip = cache.asStored ? ZeroedBuffer() : NewBuffer(cache.stripStride + 16);
    const std::uint64_t bytes = chunk.rows * static_cast<std::uint64_t>(cache.rowBytes) + 16;
    FilledBuffer pixels;
    {
        std::lock_guard lock(cache.mutex);
        // Looks at the last spare alone. Full chunks are of equal size, so a spare nearly always
        // fits; one left by the shorter chunk at the foot of the picture may be too small, and new
        // memory is taken then.
        if (!cache.spare.empty() && cache.spare.back().size() >= bytes) {
            pixels = std::move(cache.spare.back());
            cache.spare.pop_back();
        }
    }
    if (pixels.size() == 0) {
        pixels = FilledBuffer(bytes);
    }
    DecodeStrips(kind, cache, *handle, chunk.first, chunk.rows, nullptr, pixels.data(),
                 {strip.data(), strip.size()}, scratch);
    handle->Check();
    chunk.pixels = std::move(pixels);
    ReturnHandle(cache, std::move(handle));
}

// Works out the strip layout on the first call after Open and returns the same cache from then on.
// The kind is taken into account only at that first call, so callers have to pass KindOf's answer,
// which stays the same while the picture is open.
CTiffReader::StripCache& CTiffReader::Strips(Kind kind) {
    TIFF* tiff = m_tiff->get();
    if (!m_strips) {
        orv::Executor& executor = orv::ExecutorOf(*m_pContext);
        auto cache = std::make_unique<StripCache>(executor);
        cache->transform = kind == Kind::Other && m_transform;
        cache->own = kind == Kind::Other && !m_transform && OwnRgb();
        cache->asStored = SamplesAsKind(kind);
        cache->plain = PlainStrips();
        std::uint32_t rps = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rps);
        cache->rps = std::clamp<std::uint32_t>(rps, 1, m_nHeight);
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(m_nSamplesPerPixel) *
                                         std::max<std::uint64_t>(m_nBitsPerSample / 8, 1);
        cache->scanline = m_bInterleave ? static_cast<std::uint64_t>(m_nWidth) * m_nSamplesPerPixel
                                        : static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
        const tmsize_t stripSize = m_bInterleave
                                       ? static_cast<tmsize_t>(cache->scanline * cache->rps)
                                       : TIFFStripSize(tiff);
        // Takes the larger of libtiff's strip size and the rows as the converters will step
        // through them, so neither the decoder nor a converter can run past the buffer even if the
        // two disagree. A failed size query counts as 0.
        cache->stripStride = std::max<std::uint64_t>(
            static_cast<std::uint64_t>(std::max<tmsize_t>(stripSize, 0)),
            (cache->transform ? m_nWidth * pixelBytes : cache->scanline) * cache->rps);
        cache->rowBytes = static_cast<std::size_t>(m_nWidth) * KindBytes(kind);
        const bool rgba = kind == Kind::Other && !cache->transform && !cache->own;
        // Pictures the rows' own reading refuses or reads otherwise (through
        // the library's RGBA reader, tiles, a strip the size of a large
        // picture) stay with it.
        const bool refused =
            kind != Kind::Other &&
            ((m_nPlanar == PLANARCONFIG_SEPARATE && m_nSamplesPerPixel > 1 && !m_bInterleave) ||
             (kind == Kind::Cmyk && m_nBitsPerSample != 8) ||
             (kind == Kind::ColorMap && m_nBitsPerSample > 8));
        // Strips are limited to 16 MiB here because each task holds a decoded one of its own. When
        // the cache is not usable, both parallel readers return false and ReadRows does the work
        // or reports the fault.
        cache->usable = !TIFFIsTiled(tiff) && !rgba && !refused && stripSize > 0 &&
                        cache->stripStride <= (std::uint64_t{16} << 20) &&
                        (!cache->transform || cache->scanline == m_nWidth * pixelBytes);
        m_tiff->Check();
        // Chunks of whole strips of about a megabyte: enough work for a task,
        // few enough rows that a band holds several.
        cache->rowsPerChunk =
            cache->rps * static_cast<std::uint32_t>(std::max<std::uint64_t>(
                             1, (std::uint64_t{1} << 20) / (cache->rowBytes * cache->rps + 1)));
        m_strips = std::move(cache);
    }
    return *m_strips;
}

// Reads the wanted rows of the whole picture in parallel. wanted and sink are called from several
// threads at once and the rows come in no fixed order, so a sink must write to a separate place
// for each row. On false some rows may have been delivered already, and the caller repeats the
// whole reading through ReadRows.
bool CTiffReader::ReadSampledRows(Kind kind, const RowWanted& wanted, const RowSink& sink,
                                  bool progress) {
    StripCache& cache = Strips(kind);
    if (!cache.usable) {
        return false;
    }
    if (progress) {
        m_pProgress = std::make_unique<CProgressWnd>(static_cast<int>(m_nHeight), "Loading");
    }
    const std::uint32_t rpc = cache.rowsPerChunk;
    const std::uint32_t chunks = (m_nHeight - 1) / rpc + 1;
    orv::Executor& executor = orv::ExecutorOf(*m_pContext);
    // Each share's strip and rows lie in one buffer made here, in large pages
    // where the system has them: tasks that each made and freed their own
    // spent more time faulting pages in and unmapping them, one after
    // another, than reading.
    const auto aligned = [](std::uint64_t bytes) { return (bytes + 63) / 64 * 64; };
    // Rows as stored need no strip of their own.
    const std::uint64_t stripBytes = cache.asStored ? 0 : aligned(cache.stripStride + 16);
    const std::uint64_t slot =
        stripBytes + aligned(static_cast<std::uint64_t>(rpc) * cache.rowBytes + 16);
    // No more shares than chunks, workers, or slots that fit into the 512 MiB limit: with slots of
    // 40 MiB that is 12 at most. At least one share remains, and if even its slot is too large,
    // the allocation below throws and the serial reader takes over.
    const auto shares = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({chunks, std::max(1u, executor.WorkerCount()),
                                 std::max<std::uint64_t>(1, kMaxBuffer / slot)}));
    FilledBuffer buffers;
    try {
        buffers = FilledBuffer(slot * shares);
    } catch (...) {
        return false;
    }
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> failed{false};
    // Each share takes the next chunk until none is left, on a handle of its
    // own; the calling thread takes its part and steps the progress.
    auto share = [&](std::uint32_t index) {
        const bool caller = index == 0;
        try {
            std::unique_ptr<orv::TiffClient> handle = TakeHandle(cache);
            std::vector<BYTE> scratch;
            // Every byte looked at is written first, but for the converters'
            // slack past the strip.
            BYTE* strip = buffers.data() + slot * index;
            BYTE* rows = strip + stripBytes;
            if (stripBytes > 0) {
                // The slack behind a strip may be read by a converter but is written by no
                // decoder, so it is given defined bytes once.
                std::memset(strip + cache.stripStride, 0, 16);
            }
            // The shared counter hands out each chunk once, whichever share asks. A failure
            // elsewhere is noticed before the next chunk starts, as the result is thrown away
            // anyway.
            for (std::uint32_t k = next++; k < chunks && !failed; k = next++) {
                const std::uint32_t first = k * rpc;
                const std::uint32_t count = std::min(rpc, m_nHeight - first);
                DecodeStrips(kind, cache, *handle, first, count, &wanted, rows,
                             {strip, static_cast<std::size_t>(stripBytes)}, scratch);
                handle->Check();
                for (std::uint32_t r = 0; r < count; ++r) {
                    if (wanted(first + r)) {
                        sink(first + r, rows + static_cast<std::size_t>(r) * cache.rowBytes);
                    }
                }
                if (caller) {
                    // The progress follows the caller's own chunks, so it moves in jumps. A break
                    // thrown here reaches the handler below, which sets failed to stop the other
                    // shares and then throws on.
                    Step(static_cast<int>(first + count));
                }
            }
            ReturnHandle(cache, std::move(handle));
        } catch (const ErrorId& e) {
            failed = true;
            // The user's break must end the load. Any other error makes the function return false,
            // so that the rows are read again serially.
            if (caller && e.id() == kErrUserBreak) {
                throw;
            }
        } catch (...) {
            // The serial reading of the rows names the fault.
            failed = true;
        }
    };
    {
        // Left by a break, the group still waits for its running shares.
        orv::TaskGroup group(executor);
        for (std::uint32_t s = 1; s < shares; ++s) {
            group.Run([&share, s] { share(s); });
        }
        share(0);
        group.Wait();
    }
    if (failed) {
        return false;
    }
    Step(static_cast<int>(m_nHeight));
    return true;
}

// Serves a band of rows from decoded chunks and starts decoding those of the following band, so
// that reading and printing overlap. It is meant for one calling thread at a time: lastTop is not
// guarded. On false, out may be partly filled.
bool CTiffReader::ReadCachedRows(Kind kind, int left, int top, int width, int height, BYTE* out) {
    StripCache& cache = Strips(kind);
    if (!cache.usable) {
        return false;
    }
    const std::uint32_t rpc = cache.rowsPerChunk;
    const std::uint32_t lastChunk = (m_nHeight - 1) / rpc;
    // First and last chunk the band touches. With 160 rows per chunk, rows 300 to 499 need chunks
    // 1 to 3.
    const auto c0 = static_cast<std::uint32_t>(top) / rpc;
    const auto c1 = static_cast<std::uint32_t>(top + height - 1) / rpc;
    // The chunks of the next band's rows are read ahead, in the direction
    // the bands go (upwards for a picture printed turned half round).
    const orv::RowSpan next = orv::ReadAheadRows(top, top + height - 1, cache.lastTop,
                                                 static_cast<int>(m_nHeight), cache.rowBytes);
    cache.lastTop = top;
    const bool upward = !next.Empty() && next.first < top;
    // lo to hi covers this band and the one read ahead, in either direction; chunks outside are
    // let go just below, which bounds the memory in use.
    const std::uint32_t lo =
        next.Empty() ? c0 : std::min(c0, static_cast<std::uint32_t>(next.first) / rpc);
    const std::uint32_t hi =
        next.Empty()
            ? c1
            : std::min(std::max(c1, static_cast<std::uint32_t>(next.last) / rpc), lastChunk);

    std::vector<std::shared_ptr<StripChunk>> needed;
    {
        std::lock_guard lock(cache.mutex);
        // Only the chunks of this band and the next stay.
        for (auto it = cache.chunks.begin(); it != cache.chunks.end();) {
            if (it->first < lo || it->first > hi) {
                // A chunk still waiting is marked dropped, so its task finds nothing to do when it
                // starts. One being decoded runs to its end; the task's own shared pointer keeps
                // it alive after it has left the map.
                int queued = StripChunk::kQueued;
                it->second->state.compare_exchange_strong(queued, StripChunk::kDropped);
                Recycle(cache, *it->second);
                it = cache.chunks.erase(it);
            } else {
                ++it;
            }
        }
        // Finds chunk k or creates it and queues its decoding. It must be called with the mutex
        // held, as it changes the map. The task captures a shared pointer of its own and decodes
        // only if it is the first to take the chunk.
        const auto want = [&](std::uint32_t k) {
            auto& slot = cache.chunks[k];
            if (!slot) {
                slot = std::make_shared<StripChunk>();
                slot->first = k * rpc;
                slot->rows = std::min(rpc, m_nHeight - slot->first);
                cache.group.Run([this, kind, &cache, chunk = slot] {
                    int queued = StripChunk::kQueued;
                    if (chunk->state.compare_exchange_strong(queued, StripChunk::kTaken)) {
                        SettleChunk(kind, cache, *chunk);
                    }
                });
            }
            return slot;
        };
        for (std::uint32_t k = c0; k <= c1; ++k) {
            // The band's own chunks are queued before those read ahead, so the rows needed now
            // come first.
            needed.push_back(want(k));
        }
        // The nearest first.
        for (std::uint32_t k = c0; upward && k > lo; --k) {
            want(k - 1);
        }
        for (std::uint32_t k = c1 + 1; !upward && k <= hi; ++k) {
            want(k);
        }
    }

    const std::size_t kindBytes = static_cast<std::size_t>(KindBytes(kind));
    const std::size_t outRow = static_cast<std::size_t>(width) * kindBytes;
    const std::size_t skip = static_cast<std::size_t>(left) * kindBytes;
    const auto bottom = static_cast<std::uint32_t>(top + height - 1);
    for (const std::shared_ptr<StripChunk>& chunk : needed) {
        // A chunk no task has begun is decoded here rather than waited for.
        int queued = StripChunk::kQueued;
        // Decoding it here also keeps the call from depending on a free worker: if all are busy,
        // the calling thread simply does the work itself.
        if (chunk->state.compare_exchange_strong(queued, StripChunk::kTaken)) {
            SettleChunk(kind, cache, *chunk);
        }
        {
            std::unique_lock lock(cache.mutex);
            cache.settled.wait(lock, [&] { return chunk->state.load() >= StripChunk::kDone; });
            if (chunk->state.load() != StripChunk::kDone) {
                // Taken out of the map so that a later band creates it afresh instead of meeting
                // the same failed chunk. The caller then reads the band through ReadRows.
                cache.chunks.erase(chunk->first / rpc);
                return false;
            }
        }
        // The part of the chunk inside the band. Chunk 1 with rows 160 to 319 gives a band
        // starting at row 300 its rows 300 to 319, which fill the first 20 rows of out.
        const std::uint32_t from = std::max(chunk->first, static_cast<std::uint32_t>(top));
        const std::uint32_t to = std::min(chunk->first + chunk->rows - 1, bottom);
        for (std::uint32_t y = from; y <= to; ++y) {
            std::memcpy(out + (y - static_cast<std::uint32_t>(top)) * outRow,
                        chunk->pixels.data() + (y - chunk->first) * cache.rowBytes + skip, outRow);
        }
    }
    // The band's chunks are done with, but for the one the next band may
    // share with it.
    std::lock_guard lock(cache.mutex);
    for (std::uint32_t k = c0; k <= c1; ++k) {
        // Going down, the band's last chunk may reach into the next band; going up, its first one
        // may. With chunks 1 to 3 read downwards, 1 and 2 are given up and 3 stays.
        if (k != (upward ? c0 : c1)) {
            if (auto it = cache.chunks.find(k); it != cache.chunks.end()) {
                Recycle(cache, *it->second);
                cache.chunks.erase(it);
            }
        }
    }
    return true;
}

// Moves a finished chunk's rows to the spare list for DecodeChunk to use again. The caller holds
// the mutex, and as a chunk is marked done under the same mutex, seeing kDone means its rows are
// complete. Beyond kSpareChunks the memory is freed with the chunk.
void CTiffReader::Recycle(StripCache& cache, StripChunk& chunk) {
    // A chunk still being decoded keeps its rows; so does one that failed.
    if (chunk.state.load() == StripChunk::kDone && chunk.pixels.size() > 0 &&
        cache.spare.size() < kSpareChunks) {
        cache.spare.push_back(std::move(chunk.pixels));
    }
}

// Decodes a chunk the caller has already taken and publishes the result. It has to end in done or
// failed whatever happens, because ReadCachedRows waits without a time limit for one of them.
void CTiffReader::SettleChunk(Kind kind, StripCache& cache, StripChunk& chunk) const {
    int state = StripChunk::kDone;
    try {
        DecodeChunk(kind, cache, chunk);
    } catch (...) {
        // The caller's own reading of these rows names the fault.
        state = StripChunk::kFailed;
    }
    {
        // Storing under the mutex closes the gap between a waiter's test and its falling asleep;
        // without the lock the notification could fall into it and be lost.
        std::lock_guard lock(cache.mutex);
        chunk.state.store(state);
    }
    cache.settled.notify_all();
}

// The tile counterpart of ReadStripSamples, with the same results: the bytes delivered, or a
// negative number on failure. x and y may be any pixel of the tile. For separate planes the plane
// number picks the tile, and the planes are interleaved.
tmsize_t CTiffReader::ReadTileSamples(std::uint32_t x, std::uint32_t y, BYTE* out,
                                      std::uint64_t size, std::vector<BYTE>& scratch) {
    TIFF* tiff = m_tiff->get();
    if (!m_bInterleave) {
        return TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, 0), out,
                                   static_cast<tmsize_t>(size));
    }
    return ReadPlanesInterleaved(
        m_nSamplesPerPixel, size, out, scratch,
        [&](std::uint16_t plane, BYTE* buffer, tmsize_t bytes) {
            return TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, plane), buffer, bytes);
        });
}

// Turns a raster upright according to the TIFF orientation, replacing its pixels. Orientation 1
// and values out of range leave it alone. Old and new pixels exist side by side for a while, so it
// takes the picture's memory twice.
void CTiffReader::Orient(CRasterImage& raster, int orientation) {
    if (orientation < 2 || orientation > 8 || raster.Pixels() == nullptr) {
        return;
    }
    const int w = raster.Width();
    const int h = raster.Height();
    // Orientations 5 to 8 exchange rows and columns, so the result is as wide as the source is
    // high.
    const bool swap = orientation >= 5;
    const int ow = swap ? h : w;
    const int oh = swap ? w : h;
    const std::size_t bpp = static_cast<std::size_t>(raster.BytesPerPixel());
    auto turned = orv::MakeZeroed<BYTE>(static_cast<std::size_t>(ow) * oh * bpp);
    for (int Y = 0; Y < oh; ++Y) {
        for (int X = 0; X < ow; ++X) {
            int x = X;
            int y = Y;
            // Works backwards, finding for each target pixel the source pixel it comes from, so no
            // target pixel is left out. Orientation 6 in a picture 4 wide and 3 high: the target's
            // top left pixel comes from x = 0, y = 3 - 1 - 0 = 2, the source's bottom left, which
            // is a quarter turn clockwise.
            switch (orientation) {
                case 2:
                    x = w - 1 - X;
                    break;
                case 3:
                    x = w - 1 - X;
                    y = h - 1 - Y;
                    break;
                case 4:
                    y = h - 1 - Y;
                    break;
                case 5:
                    x = Y;
                    y = X;
                    break;
                case 6:
                    x = Y;
                    y = h - 1 - X;
                    break;
                case 7:
                    x = w - 1 - Y;
                    y = h - 1 - X;
                    break;
                default:
                    x = w - 1 - Y;
                    y = X;
                    break;
            }
            std::memcpy(turned.get() + (static_cast<std::size_t>(Y) * ow + X) * bpp,
                        raster.Row(y) + static_cast<std::size_t>(x) * bpp, bpp);
        }
    }
    // Header and profile are copied before Attach gives the raster its new pixels, so palette,
    // channels and profile carry over and only the sides change.
    XjtHeader header = raster.m_header;
    header.width = ow;
    header.height = oh;
    const std::vector<BYTE> profile(raster.Profile().begin(), raster.Profile().end());
    raster.Attach(header, std::move(turned));
    raster.SetProfile(profile);
}

// The reader of last resort, which handles strips and tiles of each kind and names the fault by
// throwing. sink gets the wanted rows from top to bottom on the calling thread, and its pointer is
// good only during the call because the buffers are reused. tileCaptionDots merely changes the
// progress caption of tiled pictures.
void CTiffReader::ReadRows(Kind kind, const RowWanted& wanted, const RowSink& sink, bool progress,
                           bool tileCaptionDots) {
    TIFF* tiff = m_tiff->get();
    const std::uint32_t width = m_nWidth;
    const std::uint32_t height = m_nHeight;
    const auto kindBytes = static_cast<std::uint64_t>(KindBytes(kind));
    const bool transform = kind == Kind::Other && m_transform;
    const bool own = kind == Kind::Other && !m_transform && OwnRgb();
    const bool rgba = kind == Kind::Other && !m_transform && !own;
    std::vector<BYTE> scratch;
    if (kind != Kind::Other) {
        // The raster kinds need samples lying pixel by pixel. libtiff's RGBA reader could cope
        // with separate planes, but it gives finished colours and serves Kind::Other alone.
        if (m_nPlanar == PLANARCONFIG_SEPARATE && m_nSamplesPerPixel > 1 && !m_bInterleave) {
            throw ErrorId(kErrNotSupportCompress);
        }
        if ((kind == Kind::Cmyk && m_nBitsPerSample != 8) ||
            (kind == Kind::ColorMap && m_nBitsPerSample > 8)) {
            throw ErrorId(kErrNotSupportCompress);
        }
    }
    // Bytes of one decoded pixel for the transform's input.
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(m_nSamplesPerPixel) *
                                     std::max<std::uint64_t>(m_nBitsPerSample / 8, 1);
    ZeroedBuffer row = NewBuffer(width * kindBytes + 16);

    if (!TIFFIsTiled(tiff)) {
        // Without RowsPerStrip the whole picture is one strip.
        std::uint32_t rps = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rps);
        rps = std::clamp<std::uint32_t>(rps, 1, height);
        if (progress) {
            m_pProgress = std::make_unique<CProgressWnd>(static_cast<int>(height), "Loading");
        }
        const std::uint64_t scanline = m_bInterleave
                                           ? static_cast<std::uint64_t>(width) * m_nSamplesPerPixel
                                           : static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
        const tmsize_t stripSize =
            m_bInterleave ? static_cast<tmsize_t>(scanline * rps) : TIFFStripSize(tiff);
        m_tiff->Check();
        // Transformed strips are gathered into batches of about a million
        // pixels, converted by several threads at once; that needs the rows of
        // consecutive strips to lie back to back.
        const bool contiguous = transform &&
                                static_cast<std::uint64_t>(stripSize) == scanline * rps &&
                                scanline == width * pixelBytes;
        // With a width of 2000 and 16 rows per strip, 1048576 / 32000 gives 32 strips, a batch of
        // 512 rows. Where the strips cannot lie back to back, a batch is a single strip.
        const std::uint32_t stripsPerBatch =
            contiguous
                ? std::max<std::uint32_t>(
                      1, static_cast<std::uint32_t>((std::uint64_t{1} << 20) /
                                                    (static_cast<std::uint64_t>(width) * rps)))
                : 1;
        const std::uint64_t stripStride =
            contiguous ? scanline * rps
                       : std::max<std::uint64_t>(
                             static_cast<std::uint64_t>(std::max<tmsize_t>(stripSize, 0)),
                             transform ? width * pixelBytes * rps : scanline * rps);
        const std::uint64_t batchRows = static_cast<std::uint64_t>(rps) * stripsPerBatch;
        // How far apart the decoded rows lie in a strip's buffer.
        const std::uint64_t rowStride = transform ? width * pixelBytes : scanline;
        // Of these three buffers only those the chosen path uses get a size. For the RGBA path a
        // batch is one strip, as it has no transform, which suits libtiff's demand that the row
        // passed to it begins a strip.
        ZeroedBuffer strip = NewBuffer(rgba ? 0 : stripStride * stripsPerBatch + 16);
        ZeroedBuffer rgbaBuffer = NewBuffer(rgba ? width * 4ull * rps : 0);
        ZeroedBuffer converted = NewBuffer(transform ? width * 3ull * batchRows : 0);
        for (std::uint64_t b0 = 0; b0 < height; b0 += batchRows) {
            const auto nb =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(batchRows, height - b0));
            const auto first = static_cast<std::uint32_t>(b0);
            bool any = false;
            for (std::uint32_t i = 0; i < nb && !any; ++i) {
                any = wanted(first + i);
            }
            if (!any) {
                continue;
            }
            if (rgba) {
                const int ok =
                    TIFFReadRGBAStrip(tiff, first, reinterpret_cast<uint32_t*>(rgbaBuffer.data()));
                m_tiff->Check();
                if (!ok) {
                    throw ErrorId(kErrFileBadData);
                }
            } else {
                // A reduced load wants a few rows: only their strips are
                // decoded, and only their pixels converted.
                bool everyRow = true;
                for (std::uint32_t k = 0; k < stripsPerBatch && k * rps < nb; ++k) {
                    bool stripWanted = false;
                    bool stripWhole = true;
                    // Rows of strip k inside the batch; the last strip of the picture may have
                    // fewer than rps.
                    const std::uint32_t stripRows = std::min((k + 1) * rps, nb) - k * rps;
                    for (std::uint32_t i = k * rps; i < std::min((k + 1) * rps, nb); ++i) {
                        const bool w = wanted(first + i);
                        stripWanted = stripWanted || w;
                        stripWhole = stripWhole && w;
                        everyRow = everyRow && w;
                    }
                    if (!stripWanted) {
                        continue;
                    }
                    BYTE* at = strip.data() + k * stripStride;
                    const auto s = static_cast<std::uint32_t>(b0 / rps) + k;
                    // A display raster takes a row or two of each strip, a
                    // band the strips at its edges in part: the rest of such
                    // a strip is neither read nor decoded.
                    const tmsize_t got =
                        !stripWhole && rowStride == scanline
                            ? ReadStripRows(*m_tiff, PlainStrips(), s * rps, stripRows, wanted, at,
                                            scanline, scratch)
                            : ReadStripSamples(tiff, s * rps, at, stripStride, scratch);
                    m_tiff->Check();
                    if (got < 0) {
                        throw ErrorId(kErrFileBadData);
                    }
                    // The buffer still holds the strip of an earlier batch, so what a short strip
                    // does not fill must be cleared, or old rows would show up again.
                    std::memset(at + got, 0, stripStride - static_cast<std::size_t>(got));
                }
                // Converting the batch in one go requires that each of its rows was read. If one
                // was skipped, the buffer there holds old data, and the wanted rows are converted
                // singly.
                if (transform && everyRow) {
                    ParallelTransform(strip.data(), pixelBytes, converted.data(),
                                      static_cast<std::uint64_t>(width) * nb);
                } else if (transform) {
                    for (std::uint32_t i = 0; i < nb; ++i) {
                        if (wanted(first + i)) {
                            cmsDoTransform(
                                m_transform.get(),
                                strip.data() + static_cast<std::size_t>(i) * width * pixelBytes,
                                converted.data() + static_cast<std::size_t>(i) * width * 3, width);
                        }
                    }
                }
            }
            for (std::uint32_t i = 0; i < nb; ++i) {
                const std::uint32_t y = first + i;
                if (wanted(y)) {
                    if (rgba) {
                        ConvertRaw(
                            kind,
                            rgbaBuffer.data() + static_cast<std::size_t>(nb - 1 - i) * width * 4,
                            width, row.data());
                        sink(y, row.data());
                    } else if (transform) {
                        sink(y, converted.data() + static_cast<std::size_t>(i) * width * 3);
                    } else if (own) {
                        ConvertOwnRgb(strip.data() + static_cast<std::size_t>(i) * scanline, width,
                                      row.data());
                        sink(y, row.data());
                    } else {
                        ConvertRaw(kind, strip.data() + static_cast<std::size_t>(i) * scanline,
                                   width, row.data());
                        sink(y, row.data());
                    }
                }
                Step(static_cast<int>(y));
            }
        }
        Step(static_cast<int>(height));
        return;
    }

    std::uint32_t tw = 0;
    std::uint32_t tl = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tl);
    // Besides being useless sizes, zeros would keep the two loops below from moving on.
    if (tw == 0 || tl == 0) {
        throw ErrorId(kErrFileBadData);
    }
    if (progress) {
        m_pProgress = std::make_unique<CProgressWnd>(static_cast<int>(height),
                                                     tileCaptionDots ? "Loading..." : "Loading");
    }
    const std::uint64_t tileRow = m_bInterleave
                                      ? static_cast<std::uint64_t>(tw) * m_nSamplesPerPixel
                                      : static_cast<std::uint64_t>(TIFFTileRowSize64(tiff));
    const tmsize_t tileSize =
        m_bInterleave ? static_cast<tmsize_t>(tileRow * tl) : TIFFTileSize(tiff);
    m_tiff->Check();
    const std::uint64_t tilePixels = static_cast<std::uint64_t>(tw) * tl;
    // Room for one decoded tile, with slack for the converters. The RGBA path decodes straight
    // into rgbaTile and leaves this empty.
    ZeroedBuffer raw = NewBuffer(
        rgba ? 0
             : std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max<tmsize_t>(tileSize, 0)),
                                       transform ? tilePixels * pixelBytes : tileRow * tl) +
                   16);
    // Serves two purposes: four bytes per pixel for libtiff's RGBA tiles, or three for the output
    // of the transform.
    ZeroedBuffer rgbaTile = NewBuffer(rgba ? tilePixels * 4 : transform ? tilePixels * 3 : 0);
    // One row of tiles across the picture, cut to its width. Rows can go to the sink only when all
    // tiles beside each other are in, so the whole row of tiles is decoded even if one picture row
    // is wanted.
    ZeroedBuffer band = NewBuffer(static_cast<std::uint64_t>(width) * kindBytes * tl);
    ZeroedBuffer tileLine = NewBuffer(static_cast<std::uint64_t>(tw) * kindBytes + 16);
    for (std::uint32_t y = 0; y < height; y += tl) {
        const std::uint32_t rows = std::min(tl, height - y);
        bool any = false;
        for (std::uint32_t i = 0; i < rows && !any; ++i) {
            any = wanted(y + i);
        }
        if (!any) {
            continue;
        }
        for (std::uint32_t x = 0; x < width; x += tw) {
            if (rgba) {
                const int ok =
                    TIFFReadRGBATile(tiff, x, y, reinterpret_cast<uint32_t*>(rgbaTile.data()));
                m_tiff->Check();
                if (!ok) {
                    throw ErrorId(kErrFileBadData);
                }
            } else {
                const tmsize_t got = ReadTileSamples(x, y, raw.data(), raw.size(), scratch);
                m_tiff->Check();
                if (got < 0) {
                    throw ErrorId(kErrFileBadData);
                }
                std::memset(raw.data() + got, 0, raw.size() - static_cast<std::size_t>(got));
                if (transform) {
                    ParallelTransform(raw.data(), pixelBytes, rgbaTile.data(), tilePixels);
                }
            }
            // Tiles are stored in full size and may stick out at the right. In a picture 1000 wide
            // with tiles of 256, the one at x = 768 gives 232 columns. The line is converted whole
            // into tileLine and only these columns are copied, so nothing spills into the next row
            // of the band.
            const std::uint32_t columns = std::min(tw, width - x);
            for (std::uint32_t r = 0; r < rows; ++r) {
                if (transform) {
                    std::memcpy(tileLine.data(),
                                rgbaTile.data() + static_cast<std::size_t>(r) * tw * 3,
                                static_cast<std::size_t>(tw) * 3);
                } else if (rgba) {
                    ConvertRaw(kind,
                               rgbaTile.data() + static_cast<std::size_t>(tl - 1 - r) * tw * 4, tw,
                               tileLine.data());
                } else if (own) {
                    ConvertOwnRgb(raw.data() + static_cast<std::size_t>(r) * tileRow, tw,
                                  tileLine.data());
                } else {
                    ConvertRaw(kind, raw.data() + static_cast<std::size_t>(r) * tileRow, tw,
                               tileLine.data());
                }
                std::memcpy(band.data() + (static_cast<std::size_t>(r) * width + x) * kindBytes,
                            tileLine.data(), columns * kindBytes);
            }
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            if (wanted(y + r)) {
                sink(y + r, band.data() + static_cast<std::size_t>(r) * width * kindBytes);
            }
            Step(static_cast<int>(y + r));
        }
    }
    Step(static_cast<int>(height));
}

// Common ending of the colour loads. Resolutions under 10 or over 10000 are taken as nonsense and
// become 72.
void CTiffReader::FinishImage(CTiledImage& image) const {
    const int dpi = static_cast<int>(m_dResolution);
    image.m_nDpi = (dpi < 10 || dpi > 10000) ? 72 : dpi;
    image.m_nBits = 24;
}

// Loads the picture at full size straight into the tiled image and returns 1, the reduction
// factor. If the options ask for a raster or a reduced load, ReadImageAndRaster does it and
// returns its own factor. Width and height are those of the upright picture.
int CTiffReader::ReadImage(const std::filesystem::path& path, CTiledImage& image,
                           std::uint32_t& width, std::uint32_t& height, CRasterImage* raster) {
    if (m_options.keepRaster || m_options.reducedLoad) {
        return ReadImageAndRaster(path, image, width, height, raster);
    }
    image.FreeStorage();
    // Set before Open, which builds the transform for this byte order; PutRow is given blue,
    // green, red rows here.
    m_bBgrRows = 1;
    Open(path);
    width = m_nWidth;
    height = m_nHeight;
    if (m_nOrientation == ORIENTATION_TOPLEFT) {
        image.Create(static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), 24, 4);
        ReadRows(
            Kind::Other, [](std::uint32_t) { return true; },
            [&](std::uint32_t y, const BYTE* bgr) { image.PutRow(bgr, static_cast<int>(y)); },
            m_bShowProgress != 0, true);
    } else {
        // Turned pictures are gathered whole and turned upright.
        CRasterImage turned;
        turned.Allocate(static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), 3, 1, 0);
        ReadRows(
            Kind::Other, [](std::uint32_t) { return true; },
            [&](std::uint32_t y, const BYTE* bgr) {
                turned.PutRowSampled(bgr, static_cast<int>(y), 1);
            },
            m_bShowProgress != 0, true);
        Orient(turned, m_nOrientation);
        image.Create(turned.Width(), turned.Height(), 24, 4);
        for (int y = 0; y < turned.Height(); ++y) {
            image.PutRow(turned.Row(y), y);
        }
        if (m_nOrientation >= 5) {
            // From orientation 5 on the picture lies on its side, so the sizes read from the file
            // are exchanged to fit the turned image.
            std::swap(width, height);
        }
    }
    Close();
    FinishImage(image);
    return 1;
}

// Loads through a raster in the file's own kind, possibly reduced by skipping rows and columns,
// and makes the tiled image from it. Without a raster from the caller a temporary one is used and
// dropped at the end. The result is the reduction factor; width and height stay those of the full
// picture.
int CTiffReader::ReadImageAndRaster(const std::filesystem::path& path, CTiledImage& image,
                                    std::uint32_t& width, std::uint32_t& height,
                                    CRasterImage* raster) {
    image.FreeStorage();
    m_bBgrRows = 0;
    Open(path);
    std::unique_ptr<CRasterImage> temporary;
    if (raster == nullptr) {
        temporary = std::make_unique<CRasterImage>();
        raster = temporary.get();
    }
    width = m_nWidth;
    height = m_nHeight;
    const int f = ComputeLoadReduction(static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), 24,
                                       m_options, *m_pContext);
    // Rounded down but at least 1: 1001 pixels at factor 4 give 250.
    const int rw = std::max(1, static_cast<int>(m_nWidth) / f);
    const int rh = std::max(1, static_cast<int>(m_nHeight) / f);
    const Kind kind = KindOf();
    switch (kind) {
        case Kind::Bilevel:
            raster->Allocate(rw, rh, 4, 1, 1);
            // A bilevel raster has one index byte per pixel and a palette that sets only the
            // fourth channel. If the file counts from white, index 0 gets none of it and index 1
            // gets 255; otherwise it is the other way round.
            raster->m_header.palette[0][3] = m_bMinIsWhite ? 0 : 255;
            raster->m_header.palette[1][3] = m_bMinIsWhite ? 255 : 0;
            break;
        case Kind::ColorMap:
            raster->Allocate(rw, rh, 3, 1, 1);
            for (int i = 0; i < 256; ++i) {
                raster->m_header.palette[i][0] = m_colorMap[i].rgbRed;
                raster->m_header.palette[i][1] = m_colorMap[i].rgbGreen;
                raster->m_header.palette[i][2] = m_colorMap[i].rgbBlue;
            }
            break;
        case Kind::Cmyk:
            raster->Allocate(rw, rh, 4, 1, 0);
            break;
        case Kind::Other:
            raster->Allocate(rw, rh, 3, 1, 0);
            break;
    }
    const bool progress = m_bShowProgress && m_options.keepRaster;
    const RowWanted sampled = [&](std::uint32_t y) {
        // Takes each f-th row as long as the raster has a place for it. With 1001 rows and factor
        // 4 these are rows 0 to 996; row 1000 would be raster row 250, one past the end, and is
        // refused.
        return y % static_cast<std::uint32_t>(f) == 0 && y / f < static_cast<std::uint32_t>(rh);
    };
    // Each sampled row fills a raster row of its own, so tasks may put them.
    const RowSink put = [&](std::uint32_t y, const BYTE* data) {
        raster->PutRowSampled(data, static_cast<int>(y / f), f);
    };
    // A repeat through ReadRows puts the same rows in the same places, so what the parallel
    // attempt has already delivered does no harm.
    if (!ReadSampledRows(kind, sampled, put, progress)) {
        ReadRows(kind, sampled, put, progress, kind == Kind::Bilevel || kind == Kind::ColorMap);
    }
    if (kind != Kind::Other && !m_embeddedProfile.empty()) {
        // Set before Orient, which carries the profile over to the turned raster.
        raster->SetProfile(m_embeddedProfile);
    }
    Orient(*raster, m_nOrientation);
    if (m_nOrientation >= 5) {
        std::swap(width, height);
    }
    if (!raster->ToTiledImage(image, *m_pContext)) {
        throw ErrorId(kErrIccProfileLoad);
    }
    Close();
    FinishImage(image);
    return f;
}

// Builds the XJT header for the rows as ReadRows delivers them at full size. The data offset
// counts the profile RasterProfile returns for the same kind, so a writer has to put out header,
// that profile and then the pixels, in this order. The sides are given upright.
XjtHeader CTiffReader::RasterHeader(Kind kind) const {
    XjtHeader header;
    header.width = static_cast<std::int32_t>(m_nWidth);
    header.height = static_cast<std::int32_t>(m_nHeight);
    header.channels = (kind == Kind::Bilevel || kind == Kind::Cmyk) ? 4 : 3;
    for (int i = 0; i < 4; ++i) {
        header.channelOrder[i] = static_cast<BYTE>(i + 1);
    }
    header.colourFlag = 1;
    header.indexed = (kind == Kind::Bilevel || kind == Kind::ColorMap) ? 1 : 0;
    header.profileLength = static_cast<std::int32_t>(RasterProfile(kind).size());
    header.dataOffset = kXjtHeaderSize + header.profileLength;
    if (kind == Kind::Bilevel) {
        header.palette[0][3] = m_bMinIsWhite ? 0 : 255;
        header.palette[1][3] = m_bMinIsWhite ? 255 : 0;
    } else if (kind == Kind::ColorMap) {
        for (int i = 0; i < 256; ++i) {
            header.palette[i][0] = m_colorMap[i].rgbRed;
            header.palette[i][1] = m_colorMap[i].rgbGreen;
            header.palette[i][2] = m_colorMap[i].rgbBlue;
        }
    }
    if (m_nOrientation >= 5) {
        std::swap(header.width, header.height);
    }
    return header;
}

// The span points into m_embeddedProfile: it is good until Close clears it or another Open
// replaces it.
std::span<const BYTE> CTiffReader::RasterProfile(Kind kind) const {
    // Colours of the other kind are converted while read; the rest carry
    // the file's profile to the print path.
    if (kind != Kind::Other) {
        return m_embeddedProfile;
    }
    return {};
}

// Prepares for ReadRect calls. A turned picture is refused and closed again, because rectangles
// are cut from rows as stored and would come from the wrong place. After true the caller may ask
// for rectangles until it calls Close.
bool CTiffReader::OpenRects(const std::filesystem::path& path) {
    m_bBgrRows = 0;
    Open(path);
    if (m_nOrientation != ORIENTATION_TOPLEFT) {
        Close();
        return false;
    }
    return true;
}

// Returns a rectangle of the open picture in the file's own kind. The bounds are inclusive, so
// left 0 and right 99 make 100 columns; a rectangle reaching outside the picture is an error and
// is not clipped.
std::unique_ptr<CRasterImage> CTiffReader::ReadRect(int left, int top, int right, int bottom) {
    if (!m_tiff) {
        throw ErrorId(kErrFileBadData);
    }
    const auto width = static_cast<std::int64_t>(m_nWidth);
    const auto height = static_cast<std::int64_t>(m_nHeight);
    if (left < 0 || top < 0 || left > right || top > bottom || right >= width || bottom >= height) {
        throw ErrorId(kErrFileBadData);
    }
    const Kind kind = KindOf();
    const XjtHeader header = RasterHeader(kind);
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    const auto b = static_cast<std::size_t>(KindBytes(kind));
    const std::size_t rowBytes = static_cast<std::size_t>(w) * b;
    // Each of the paths below writes every row whole.
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(h);
    // In large pages throughout (from the heap they came in small pages, a
    // fault each), and the pages of a band read before when there are some.
    auto pixels = orv::MakeRecycledInLargePages<BYTE>(bytes);
    const auto first = static_cast<std::uint32_t>(top);
    const auto last = static_cast<std::uint32_t>(bottom);
    // From the quickest way to the slowest: bytes straight from the file, decoded chunks with
    // reading ahead, then the serial reader. A way that returns false may have written part of the
    // pixels, and the next one writes them all again. Real faults are thrown by the last.
    if (!ReadStoredRows(kind, left, top, w, h, pixels.get()) &&
        !ReadCachedRows(kind, left, top, w, h, pixels.get())) {
        ReadRows(
            kind, [&](std::uint32_t y) { return y >= first && y <= last; },
            [&](std::uint32_t y, const BYTE* data) {
                std::memcpy(pixels.get() + rowBytes * (y - first),
                            data + static_cast<std::size_t>(left) * b, rowBytes);
            },
            false, true);
    }
    return MakeRectRaster(header, RasterProfile(kind), std::move(pixels), w, h);
}

// Writes the whole picture as an XJT file and returns 1, or 0 if it cannot be opened as a TIFF.
// Errors after that are thrown. Either way the writer's Commit is not reached unless all rows have
// been written.
int CTiffReader::ConvertToXjt(const std::filesystem::path& tiffPath,
                              const std::filesystem::path& xjtPath) {
    orv::SafeFileWriter writer(xjtPath);
    m_bBgrRows = 0;
    try {
        Open(tiffPath);
    } catch (const ErrorId&) {
        Close();
        return 0;
    }
    const Kind kind = KindOf();
    const XjtHeader header = RasterHeader(kind);
    const std::span<const BYTE> profile = RasterProfile(kind);
    writer.Write(&header, sizeof header);
    writer.Write(profile.data(), profile.size());
    const std::size_t rowBytes = static_cast<std::size_t>(m_nWidth) * KindBytes(kind);
    if (m_nOrientation != ORIENTATION_TOPLEFT) {
        // Turned pictures are gathered whole and written upright.
        CRasterImage turned;
        // This raster is just a place to turn the pixels in: its header is not written, so three
        // channels will do for the one-byte kinds, whose pixels are indices. The header in the
        // file was already given exchanged sides by RasterHeader.
        turned.Allocate(static_cast<int>(m_nWidth), static_cast<int>(m_nHeight),
                        KindBytes(kind) == 1 ? 3 : KindBytes(kind), 1, KindBytes(kind) == 1);
        ReadRows(
            kind, [](std::uint32_t) { return true; },
            [&](std::uint32_t y, const BYTE* data) {
                turned.PutRowSampled(data, static_cast<int>(y), 1);
            },
            m_bShowProgress && kind == Kind::Other, true);
        Orient(turned, m_nOrientation);
        writer.Write(turned.Pixels(), turned.PixelBytes());
        writer.Commit();
        Close();
        return 1;
    }
    std::vector<BYTE> out;
    out.reserve(1 << 20);
    ReadRows(
        kind, [](std::uint32_t) { return true; },
        [&](std::uint32_t, const BYTE* data) {
            out.insert(out.end(), data, data + rowBytes);
            // Rows are gathered to about a megabyte per write: with 6000-byte rows the write comes
            // after 175 rows, at 1050000 bytes. Appending like this is right only because ReadRows
            // delivers rows from the top down.
            if (out.size() >= (1u << 20)) {
                writer.Write(out.data(), out.size());
                out.clear();
            }
        },
        m_bShowProgress && kind == Kind::Other, true);
    // The last rows, fewer than a megabyte, are still in the buffer. The profile and its span must
    // not be used beyond the Close below.
    writer.Write(out.data(), out.size());
    writer.Commit();
    Close();
    return 1;
}

// Loads a 1-bit picture into a 1-bit tiled image, for callers that want ink and paper instead of
// colours. It asks for one bit and one sample per pixel and passes Kind::Bilevel itself, without
// consulting KindOf. The rows are gathered first so that Orient can turn them.
void CTiffReader::ReadBilevel(const std::filesystem::path& path, CTiledImage& image,
                              std::uint32_t& width, std::uint32_t& height) {
    image.FreeStorage();
    Open(path);
    if (m_nBitsPerSample != 1 || m_nSamplesPerPixel != 1) {
        Close();
        throw ErrorId(kErrNotSupportCompress);
    }
    CRasterImage bits;
    bits.Allocate(static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), 1, 1, 1);
    // 1 is the ink: black, whichever way the file counts.
    const BYTE ink = m_bMinIsWhite ? 1 : 0;
    ReadRows(
        Kind::Bilevel, [](std::uint32_t) { return true; },
        [&](std::uint32_t y, const BYTE* data) {
            BYTE* out = bits.Row(static_cast<int>(y));
            for (std::uint32_t x = 0; x < m_nWidth; ++x) {
                out[x] = data[x] == ink ? 1 : 0;
            }
        },
        m_bShowProgress != 0, true);
    Orient(bits, m_nOrientation);
    // Taken after Orient, so the sizes are the upright ones without a separate exchange.
    width = static_cast<std::uint32_t>(bits.Width());
    height = static_cast<std::uint32_t>(bits.Height());
    image.Create(bits.Width(), bits.Height(), 1, 4);
    for (int y = 0; y < bits.Height(); ++y) {
        image.PutRow(bits.Row(y), y);
    }
    // The same limits as in FinishImage, which is not called because it would mark the image as
    // 24-bit.
    const int dpi = static_cast<int>(m_dResolution);
    image.m_nDpi = (dpi < 10 || dpi > 10000) ? 72 : dpi;
    Close();
}
