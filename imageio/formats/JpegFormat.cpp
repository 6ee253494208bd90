// JPEG reading and writing through libjpeg (the 6b interface).
#include "imageio/formats/JpegFormat.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <type_traits>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "color/ColorManager.h"
#include "imageio/ImageFile.h"
#include "imageio/formats/XjtFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/File.h"

namespace orv {

namespace {

constexpr std::size_t kInputChunk = 4096;
constexpr std::size_t kOutputChunk = 4096;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr int kPhotoshopMarker = JPEG_APP0 + 13;
// The 12 signature bytes with their closing zero, one byte for the sequence number and one for the
// chunk count.
constexpr std::size_t kIccHeader = 14;
// The decoder's own memory (a progressive picture keeps all its
// coefficients): a forged header asks for more and ends in a library error.
constexpr long kDecoderMemoryLimit = 1L << 30;
// Pixels of the block of rows whose colours are converted together.
constexpr std::size_t kConvertBlockPixels = std::size_t{1} << 18;

// The library knows only pub. It has to stay the first member, because JpegErrorExit casts the
// library's pointer back to this struct to reach jump.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// As with the error manager, pub comes first so that cinfo->src can be cast back. The struct
// borrows file: the decoder that holds it closes it.
struct JpegSource {
    jpeg_source_mgr pub;
    std::FILE* file;
    boolean startOfFile;
    JOCTET buffer[kInputChunk];
};

void JpegErrorExit(j_common_ptr cinfo) {
    // The library does not expect error_exit to return. The jump lands in the JpegCall that is
    // running, so library calls that can fail must be made through JpegCall; otherwise jump refers
    // to a frame that is gone.
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are counted and never shown; nothing goes to the terminal.
void JpegEmitMessageQuiet(j_common_ptr cinfo, int level) {
    // The library passes negative levels for corrupt-data warnings and zero or more for trace
    // messages, which are dropped.
    if (level < 0) {
        ++cinfo->err->num_warnings;
    }
}

void JpegOutputNothing(j_common_ptr /*cinfo*/) {}

void JpegInitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = TRUE;
}

// An empty file is fatal; a file that ends early gets an end-of-image marker
// after a warning, so the rows it lacks decode as grey.
boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    std::size_t n = std::fread(src->buffer, 1, kInputChunk, src->file);
    // The end marker is handed out again each time the library asks for more, so decoding a
    // cut-off file comes to an end instead of waiting for data.
    if (n == 0) {
        if (src->startOfFile) {
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        }
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = FALSE;
    return TRUE;
}

// Skips across buffer refills. With 10000 to skip and 1000 buffered, 9000 remain, then 4904 and
// 808 after two refills of 4096; a third refill is made and the position moves 808 bytes into it.
// Past the end of the file the refills bring two bytes at a time, so the loop still ends.
void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) {
        return;
    }
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        JpegFillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Nothing is released here: the file must stay open, as ReadJpegTrailer reads its tail after
// decoding.
void JpegTermSource(j_decompress_ptr /*cinfo*/) {}

// The compressor's output side, with pub first for the cast back from cinfo->dest. It holds one
// chunk and the exception of a failed write until Compress can rethrow it.
struct JpegDestination {
    jpeg_destination_mgr pub;
    CImageFile* codec;
    std::exception_ptr failure;
    JOCTET buffer[kOutputChunk];
};

// Hands a full chunk to the codec's writer. A write failure is kept and
// turned into a library error, so that the exception does not unwind
// through the library; the caller rethrows it.
bool JpegWriteChunk(JpegDestination* dest, std::size_t count) {
    try {
        dest->codec->WriteOut(dest->buffer, count);
    } catch (...) {
        dest->failure = std::current_exception();
        return false;
    }
    return true;
}

void JpegInitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputChunk;
}

boolean JpegEmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    // The whole buffer is written, whatever free_in_buffer says: the library calls this when the
    // buffer is full and leaves the counters out of date.
    if (!JpegWriteChunk(dest, kOutputChunk)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputChunk;
    return TRUE;
}

// Called by jpeg_finish_compress to write what the last chunk holds: with 4000 bytes free, 4096 -
// 4000 = 96 bytes go out.
void JpegTermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    if (!JpegWriteChunk(dest, kOutputChunk - dest->pub.free_in_buffer)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// Runs one libjpeg call; false when the library raised a fatal error. This
// is the only frame the error exit jumps to, and it holds nothing that has a
// destructor.
template <class Fn>
bool JpegCall(JpegErrorManager& error, Fn fn) {
    // A longjmp runs no destructors, so a callable that owned something would be left undestroyed.
    // Callers therefore capture plain pointers and numbers and keep vectors outside.
    static_assert(std::is_trivially_destructible_v<Fn>);
    // setjmp returns 0 when the jump point is set and 1 when JpegErrorExit jumps back. The point
    // is set anew for each call, because it is valid only while this frame lives.
    if (setjmp(error.jump) != 0) {
        return false;
    }
    fn();
    return true;
}

// Beyond the row rule every reader keeps: even a flat picture costs its
// coder some bits per block, so a tiny file cannot stand for billions of
// samples (arithmetic coding of a flat picture packs about 4096 in a byte).
void CheckJpegSize(int width, int height, int components, const std::filesystem::path& path) {
    const std::uint64_t length = std::filesystem::file_size(path);
    CheckPictureSize(width, height, 8 * components, length, 1024);
    const std::uint64_t samples = static_cast<std::uint64_t>(width) *
                                  static_cast<std::uint64_t>(height) *
                                  static_cast<std::uint64_t>(components);
    // The fixed 64 Mi samples let small flat pictures through: a 4000 x 4000 RGB picture has
    // 48,000,000 samples and passes this test at any file length. Beyond that the file has to grow
    // by a byte for each 4096 samples.
    if (samples > 4096 * length + (std::uint64_t{64} << 20)) {
        throw ErrorId(kErrFileBadData);
    }
}

void CloseFile(std::FILE*& file) {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}

}  // namespace

// The decompression object, its error manager and source, and the file.
class JpegDecoder {
public:
    JpegDecoder() = default;
    // cinfo points to error and source inside the same object, so a copy would still refer to the
    // members of the first one.
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    ~JpegDecoder() {
        Destroy();
        CloseFile(file);
    }
    // Can be called repeatedly, since created guards the library call. It leaves the file open,
    // and it frees the saved markers, so views made by MarkerViews must not be used afterwards.
    void Destroy() {
        if (created) {
            jpeg_destroy_decompress(&cinfo);
            created = false;
        }
    }

    jpeg_decompress_struct cinfo{};
    JpegErrorManager error{};
    JpegSource source{};
    bool created = false;
    std::FILE* file = nullptr;
};

namespace {

// The saved markers of a decoder as views.
std::vector<JpegMarkerView> MarkerViews(const jpeg_decompress_struct* cinfo) {
    std::vector<JpegMarkerView> views;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        // The span borrows the decoder's memory; nothing is copied.
        views.push_back({m->marker, std::span<const BYTE>(m->data, m->data_length)});
    }
    return views;
}

}  // namespace

// ---- Markers ---------------------------------------------------------------------------------

std::vector<BYTE> AssembleIccProfile(std::span<const JpegMarkerView> markers) {
    static constexpr char kSignature[12] = "ICC_PROFILE";
    int count = 0;
    // Sequence numbers are single bytes counted from 1, so 256 entries cover them and entry 0
    // stays unused. Sorting by number lets the chunks stand in the file in any order.
    std::vector<const JpegMarkerView*> bySequence(256, nullptr);
    for (const JpegMarkerView& m : markers) {
        if (m.marker != kIccMarker || m.data.size() < kIccHeader ||
            std::memcmp(m.data.data(), kSignature, sizeof kSignature) != 0) {
            continue;
        }
        const int sequence = m.data[12];
        const int total = m.data[13];
        // The first ICC chunk sets the expected count and the others must agree. A number out of
        // range or seen twice rejects the whole profile, as does a count of 0, for which no
        // sequence number is in range.
        if (count == 0) {
            count = total;
        }
        if (total != count || sequence < 1 || sequence > count || bySequence[sequence] != nullptr) {
            return {};
        }
        bySequence[sequence] = &m;
    }
    if (count == 0) {
        return {};
    }
    std::size_t length = 0;
    for (int s = 1; s <= count; ++s) {
        // A gap in the series also gives an empty result: a profile with a piece missing is not
        // passed on.
        if (bySequence[s] == nullptr) {
            return {};
        }
        length += bySequence[s]->data.size() - kIccHeader;
    }
    std::vector<BYTE> profile;
    profile.reserve(length);
    for (int s = 1; s <= count; ++s) {
        const std::span<const BYTE> d = bySequence[s]->data.subspan(kIccHeader);
        profile.insert(profile.end(), d.begin(), d.end());
    }
    return profile;
}

// Walks a chain of resource blocks: "8BIM", a two-byte id, a name with a length byte, a four-byte
// size and the data, numbers big-endian. It stops at the first block that does not fit or does not
// start with the signature, and returns the resolution as soon as that block is met.
std::optional<JpegResolution> ParsePhotoshopResources(std::span<const BYTE> resources) {
    std::size_t pos = 0;
    const std::size_t end = resources.size();
    const BYTE* p = resources.data();
    // Every step is checked against the marker's length.
    while (end - pos >= 4 && std::memcmp(p + pos, "8BIM", 4) == 0) {
        pos += 4;
        // Two bytes of id and the name's length byte are read next.
        if (end - pos < 3) {
            break;
        }
        const int id = LoadU16(resources, pos, Endian::Big);
        pos += 2;
        // The name field, length byte included, is padded to an even size: an empty name takes 1 +
        // 1 = 2 bytes, a name of 3 letters takes 4.
        std::size_t nameField = 1 + static_cast<std::size_t>(p[pos]);
        nameField += nameField & 1;
        if (end - pos < nameField + 4) {
            break;
        }
        pos += nameField;
        const std::uint32_t size = LoadU32(resources, pos, Endian::Big);
        pos += 4;
        if (size > end - pos) {
            break;
        }
        // The resolution block holds the horizontal value at its start and the vertical one 8
        // bytes on; 16 bytes of data cover both. They are 16.16 fixed point: 0x012C0000 is 300,
        // and a fraction is cut off.
        if (id == 0x03ED && size > 15) {
            auto fixed = [&](std::size_t at) {
                const std::uint32_t v = LoadU32(resources, at, Endian::Big);
                return static_cast<int>((v >> 16) + (v & 0xFFFF) / 65536.0);
            };
            return JpegResolution{fixed(pos), fixed(pos + 8)};
        }
        // Data of odd size is followed by a pad byte. If the pad is absent at the very end, pos
        // passes end by one and the loop must stop here, because end - pos is unsigned and would
        // wrap to a huge number.
        pos += size + (size & 1);
        if (pos > end) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<JpegResolution> ReadPhotoshopResolution(std::span<const JpegMarkerView> markers) {
    for (const JpegMarkerView& m : markers) {
        if (m.marker == kPhotoshopMarker && m.data.size() > 9 &&
            std::memcmp(m.data.data(), "Photoshop", 9) == 0) {
            // The first marker that begins with "Photoshop" decides, even when it holds no
            // resolution. The 14 bytes skipped are "Photoshop 3.0" and its closing zero.
            return m.data.size() > 14 ? ParsePhotoshopResources(m.data.subspan(14)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Unit 2 is dots per centimetre: 118 gives 299.72, cut to 299. The range test looks at the stored
// number before conversion; zero and values from 5000 up fall back to 300.
int JpegDensityDpi(int unit, int horizontalDensity) {
    if (horizontalDensity == 0 || horizontalDensity >= 5000) {
        return 300;
    }
    return unit == 2 ? static_cast<int>(horizontalDensity * 2.54) : horizontalDensity;
}

bool IsIccMarker(const jpeg_marker_struct* marker) {
    // The length test comes first, so the 12-byte comparison stays inside the marker data.
    return marker->marker == kIccMarker && marker->data_length >= kIccHeader &&
           std::memcmp(marker->data, "ICC_PROFILE", 12) == 0;
}

void SaveIccMarkers(jpeg_decompress_struct* decoder) {
    // A limit of 0xFFFF keeps a marker whole, as its length field has 16 bits. This has to be set
    // before jpeg_read_header, which is where the markers are collected.
    jpeg_save_markers(decoder, kIccMarker, 0xFFFF);
}

// Call it after the header has been read and before the decoder is destroyed. An absent and an
// inconsistent profile look the same: profile is emptied and the result is false.
bool ReadIccProfileFromJpeg(jpeg_decompress_struct* decoder, std::vector<BYTE>& profile) {
    const std::vector<JpegMarkerView> views = MarkerViews(decoder);
    profile = AssembleIccProfile(views);
    return !profile.empty();
}

// ---- Decoding --------------------------------------------------------------------------------

JpegImageReader::JpegImageReader(CImageFile& codec)
    : ImageReader(codec), m_decoder(std::make_unique<JpegDecoder>()) {}

JpegImageReader::~JpegImageReader() = default;

// Does not return: it releases the decoder, the file and the codec's state, then throws. Code
// after a call may rely on the tested condition being met.
void JpegImageReader::Fail(int id) {
    m_decoder->Destroy();
    CloseFile(m_decoder->file);
    m_codec.m_iccProfile.clear();
    m_codec.Close();
    throw ErrorId(id);
}

void JpegImageReader::OpenJpegFile(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.m_pPalette.reset();
    c.m_iccProfile.clear();
    c.EnsureBuffer();
    JpegDecoder& d = *m_decoder;
    // A reader can be used again, so what an earlier picture left behind is released before the
    // new file is opened.
    d.Destroy();
    CloseFile(d.file);
    CFileException error(CFileException::fileNotFound, 0, path.string());
    d.file = orv::OpenNamedStream(path, "rb", &error).release();
    if (d.file == nullptr) {
        // The held-by-database error reaches the caller unchanged; other failures to open become
        // fileNotFound with the system's error number.
        if (error.Id() == kStrHeldByDatabase) {
            throw error;
        }
        throw CFileException(CFileException::fileNotFound, error.m_lOsError, path.string());
    }
    BYTE start[2] = {};
    // 0xFF 0xD8 is the start-of-image marker. The file is rewound afterwards because the library
    // wants to see it as well.
    if (std::fread(start, 1, 2, d.file) != 2 || start[0] != 0xFF || start[1] != 0xD8) {
        Fail(kErrFileBadData);
    }
    std::rewind(d.file);
    c.m_strFileName = path;
    // A starting value only: ReadInfo and the loads set the depth again once the header is known.
    c.m_nBits = 24;
    c.m_nTransferMode = 2;
}

// Brings the decoder to the point where sizes are known (info) or rows can be read. For info no
// markers are saved, so neither the ICC profile nor the Photoshop resolution is available
// afterwards.
void JpegImageReader::SetUp(const std::filesystem::path& path, bool info) {
    OpenJpegFile(path);
    JpegDecoder& d = *m_decoder;
    jpeg_decompress_struct* cinfo = &d.cinfo;
    // The error manager goes in first, since creating the decompressor can already raise an error.
    // The source and the memory limit follow the creation, which clears the structure and sets up
    // its memory manager.
    cinfo->err = jpeg_std_error(&d.error.pub);
    d.error.pub.error_exit = JpegErrorExit;
    d.error.pub.emit_message = JpegEmitMessageQuiet;
    d.error.pub.output_message = JpegOutputNothing;
    JpegSource* src = &d.source;
    std::FILE* file = d.file;
    const bool ok = JpegCall(d.error, [cinfo, src, file] {
        jpeg_create_decompress(cinfo);
        cinfo->mem->max_memory_to_use = kDecoderMemoryLimit;
        src->file = file;
        src->pub.init_source = JpegInitSource;
        src->pub.fill_input_buffer = JpegFillInputBuffer;
        src->pub.skip_input_data = JpegSkipInputData;
        src->pub.resync_to_restart = jpeg_resync_to_restart;
        src->pub.term_source = JpegTermSource;
        // An empty buffer makes the library call JpegFillInputBuffer for its first byte.
        src->pub.bytes_in_buffer = 0;
        src->pub.next_input_byte = nullptr;
        cinfo->src = &src->pub;
    });
    // Set before ok is looked at, so that Fail also releases what a creation that stopped half-way
    // has left.
    d.created = true;
    if (!ok) {
        Fail(kErrFileBadData);
    }
    if (!JpegCall(d.error, [cinfo, info] {
            if (!info) {
                for (int m = JPEG_APP0; m <= JPEG_APP0 + 15; ++m) {
                    jpeg_save_markers(cinfo, m, 0xFFFF);
                }
                SaveIccMarkers(cinfo);
            }
            jpeg_read_header(cinfo, TRUE);
        })) {
        Fail(kErrFileBadData);
    }
    if (!info) {
        ReadIccProfileFromJpeg(cinfo, m_codec.m_iccProfile);
    }
    // The output size is all the information needs; decoding starts only for loads.
    if (!JpegCall(d.error, [cinfo, info] {
            if (info) {
                jpeg_calc_output_dimensions(cinfo);
            } else {
                // For a progressive picture this call already reads the scans into memory, which
                // is where kDecoderMemoryLimit takes effect.
                jpeg_start_decompress(cinfo);
            }
        })) {
        Fail(kErrFileBadData);
    }
}

// With withPhotoshop the Photoshop block overrides the JFIF density; its value counts as dots per
// inch, hence unit 1. The saved markers are needed for that, so call it before FinishDecoding or
// Destroy.
int JpegImageReader::Resolution(bool withPhotoshop) const {
    const jpeg_decompress_struct& cinfo = m_decoder->cinfo;
    int unit = cinfo.density_unit;
    int density = cinfo.X_density;
    if (withPhotoshop) {
        const std::vector<JpegMarkerView> views = MarkerViews(&cinfo);
        if (const std::optional<JpegResolution> r = ReadPhotoshopResolution(views)) {
            unit = 1;
            density = r->horizontal;
        }
    }
    return JpegDensityDpi(unit, density);
}

void JpegImageReader::ReadScanline(BYTE* row) {
    jpeg_decompress_struct* cinfo = &m_decoder->cinfo;
    JSAMPROW rows[1] = {row};
    // The lambda captures a pointer to the row list rather than the array. One call yields one
    // row: JpegFillInputBuffer always supplies data, so the library never suspends.
    JSAMPROW* rowsPtr = rows;
    if (!JpegCall(m_decoder->error, [cinfo, rowsPtr] { jpeg_read_scanlines(cinfo, rowsPtr, 1); })) {
        Fail(kErrFileBadData);
    }
}

void JpegImageReader::SkipScanlines(int count) {
    jpeg_decompress_struct* cinfo = &m_decoder->cinfo;
    const auto wanted = static_cast<JDIMENSION>(std::max(count, 0));
    if (wanted == 0) {
        return;
    }
    // Skipped rows are entropy-decoded only; the rows read after them are
    // the same as those a full read gives.
    if (!JpegCall(m_decoder->error, [cinfo, wanted] { jpeg_skip_scanlines(cinfo, wanted); })) {
        Fail(kErrFileBadData);
    }
}

// The library raises an error if rows are still unread, so a caller that wants only some rows must
// skip the rest first, as LoadJpegEx does. The file stays open for ReadJpegTrailer.
void JpegImageReader::FinishDecoding() {
    jpeg_decompress_struct* cinfo = &m_decoder->cinfo;
    if (!JpegCall(m_decoder->error, [cinfo] { jpeg_finish_decompress(cinfo); })) {
        Fail(kErrFileBadData);
    }
    m_decoder->Destroy();
}

// Looks for the block that Compress appends after the JPEG data, walking back from the end of the
// file: trailer, thumbnail pixels, attributes, colour lists. A file without it is normal, so the
// checks return quietly instead of throwing.
void JpegImageReader::ReadJpegTrailer(bool wantThumbnail) {
    CImageFile& c = m_codec;
    std::FILE* f = m_decoder->file;
    c.m_thumbnail.clear();
    // Closes the file and the codec on each way out, early returns included. It also clears the
    // ICC profile, so callers must have finished with it.
    struct Closer {
        JpegImageReader* self;
        ~Closer() {
            CloseFile(self->m_decoder->file);
            self->m_codec.m_iccProfile.clear();
            self->m_codec.Close();
        }
    } closer{this};
    if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0) {
        return;
    }
    const auto length = static_cast<std::uint64_t>(std::max<long>(std::ftell(f), 0));
    auto readAt = [f](void* out, std::size_t n, std::uint64_t pos) {
        return std::fseek(f, static_cast<long>(pos), SEEK_SET) == 0 &&
               std::fread(out, 1, n, f) == n;
    };
    ThumbnailTrailer trailer;
    if (length < sizeof trailer || !readAt(&trailer, sizeof trailer, length - sizeof trailer)) {
        return;
    }
    if (trailer.nMagic != kThumbnailMagic || trailer.nWidth < 1 || trailer.nWidth > 120 ||
        trailer.nHeight < 1 || trailer.nHeight > 120) {
        return;
    }
    const std::uint64_t attributeSize = trailer.nAttributeSize == kShortMarkedAttributeSize
                                            ? kShortMarkedAttributeSize
                                            : kAttributeBlockSize;
    // Both sides are at most 120 here, so the pixel count is small and the sum in the next test
    // cannot overflow.
    const auto pixels =
        static_cast<std::uint64_t>(ThumbnailPixelBytes(trailer.nWidth, trailer.nHeight));
    // The seek back stays inside the file: a tail longer than it is ignored.
    if (pixels + attributeSize + sizeof trailer > length) {
        return;
    }
    const std::uint64_t pixelStart = length - sizeof trailer - pixels;
    const std::uint64_t attributeStart = pixelStart - attributeSize;
    std::vector<BYTE> block(static_cast<std::size_t>(attributeSize));
    if (!readAt(block.data(), block.size(), attributeStart)) {
        return;
    }
    c.ResetAttributes();
    c.TakeAttributeBlock(block);
    // Negative counts become 0. The sum is made in 64 bits, since two large 32-bit counts would
    // overflow an int.
    const std::int64_t c1 = std::max(c.m_attributes.nMaskCount1, 0);
    const std::int64_t c2 = std::max(c.m_attributes.nMaskCount2, 0);
    const auto listBytes = static_cast<std::uint64_t>(c1 + c2) * sizeof(ColorRecord);
    // The lists must fit in front of the attribute block. That also limits the allocation to the
    // file's length, however large the stored counts are.
    if ((c1 != 0 || c2 != 0) && listBytes <= attributeStart) {
        c.m_maskRead1.resize(static_cast<std::size_t>(c1));
        c.m_maskRead2.resize(static_cast<std::size_t>(c2));
        const std::uint64_t start = attributeStart - listBytes;
        if (!readAt(c.m_maskRead1.data(), c.m_maskRead1.size() * sizeof(ColorRecord), start) ||
            !readAt(c.m_maskRead2.data(), c.m_maskRead2.size() * sizeof(ColorRecord),
                    start + static_cast<std::uint64_t>(c1) * sizeof(ColorRecord))) {
            c.m_maskRead1.clear();
            c.m_maskRead2.clear();
        }
    } else {
        c.m_maskRead1.clear();
        c.m_maskRead2.clear();
    }
    // The counts are set to what was really read: if the lists did not fit or a read failed, both
    // become 0 and match the empty lists.
    c.m_attributes.nMaskCount1 = static_cast<std::int32_t>(c.m_maskRead1.size());
    c.m_attributes.nMaskCount2 = static_cast<std::int32_t>(c.m_maskRead2.size());
    if (wantThumbnail) {
        // The codec's thumbnail starts with width and height, four bytes each, and the pixels
        // follow at byte 8.
        std::vector<BYTE> thumbnail(static_cast<std::size_t>(pixels) + 8);
        std::memcpy(thumbnail.data(), &trailer.nWidth, 4);
        std::memcpy(thumbnail.data() + 4, &trailer.nHeight, 4);
        if (readAt(thumbnail.data() + 8, static_cast<std::size_t>(pixels), pixelStart)) {
            c.m_thumbnail = std::move(thumbnail);
        }
    }
}

void JpegImageReader::ReadInfo(const std::filesystem::path& path) {
    CImageFile& c = m_codec;
    c.m_thumbnail.clear();
    c.m_pPalette.reset();
    c.Close();
    SetUp(path, true);
    const jpeg_decompress_struct& cinfo = m_decoder->cinfo;
    c.m_nWidth = static_cast<int>(cinfo.output_width);
    c.m_nHeight = static_cast<int>(cinfo.output_height);
    c.m_nBits = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 8 : 24;
    // Only the JFIF density is used here, because SetUp saves no markers for an information read.
    c.m_nDpi = Resolution(false);
    m_decoder->Destroy();
    ReadJpegTrailer(true);
}

ImageLoadResult JpegImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                      CRasterImage* raster) {
    const ImageFileOptions& o = m_codec.m_options;
    // Keeping a raster or loading reduced goes by way of a raster; the plain load writes straight
    // into the image and leaves raster untouched.
    if (o.keepRaster || o.reducedLoad) {
        return LoadJpegEx(path, image, raster);
    }
    return LoadJpeg(path, image);
}

ImageLoadResult JpegImageReader::LoadJpeg(const std::filesystem::path& path, CTiledImage& image) {
    CImageFile& c = m_codec;
    image.FreeStorage();
    c.ResetAttributes();
    SetUp(path, false);
    const jpeg_decompress_struct& cinfo = m_decoder->cinfo;
    CColorManager& colors = CurrentColorManager(c.GetContext());
    // Gives the profile's slot back on each way out, including the exceptions thrown by Fail. Slot
    // -1 stands for a picture without a profile of its own.
    struct Slot {
        CColorManager& colors;
        int slot;
        ~Slot() { colors.FreeEmbeddedProfile(slot); }
    } slot{colors, c.m_iccProfile.empty() ? -1 : colors.AddEmbeddedProfile(c.m_iccProfile)};

    const int components = cinfo.output_components;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE && components == 1;
    if (!grey && components != 3 && components != 4) {
        Fail(kErrNotSupportCompress);
    }
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    // Counted with 3 channels even for CMYK, as the image stores 24 bits per pixel.
    CheckJpegSize(width, height, grey ? 1 : 3, path);
    c.m_nWidth = width;
    c.m_nHeight = height;
    c.m_nBits = grey ? 8 : 24;
    c.m_nDpi = Resolution(true);
    image.Create(width, height, c.m_nBits, 4);
    if (c.m_bShowProgress) {
        c.StartProgress(height, CImageFile::LoadCaption(path));
    }
    const auto w = static_cast<std::size_t>(width);
    const auto rowBytes = w * static_cast<std::size_t>(components);
    // Rows are decoded a block at a time and the block's colours converted
    // by several threads at once, which is where a photograph's load spends
    // its time.
    const int blockRows = std::clamp(static_cast<int>(kConvertBlockPixels / w), 1, 256);
    std::vector<BYTE> decoded(rowBytes * static_cast<std::size_t>(blockRows));
    std::vector<BYTE> out(grey ? 0 : w * 3 * static_cast<std::size_t>(blockRows));
    const std::uint32_t sourceFormat = components == 4 ? kFormatCmyk8 : kFormatRgb8;
    Executor& executor = ExecutorOf(c.GetContext());
    for (int y0 = 0; y0 < height; y0 += blockRows) {
        const int rows = std::min(blockRows, height - y0);
        for (int i = 0; i < rows; ++i) {
            ReadScanline(decoded.data() + static_cast<std::size_t>(i) * rowBytes);
        }
        // Grey rows go into the image as they are, without a colour transform; their palette is
        // set after the last row.
        if (grey) {
            for (int i = 0; i < rows; ++i) {
                image.PutRow(decoded.data() + static_cast<std::size_t>(i) * rowBytes, y0 + i);
            }
            c.StepProgress(y0 + rows);
            continue;
        }
        const std::size_t pixels = w * static_cast<std::size_t>(rows);
        std::atomic<bool> converted{true};
        // The profile acts on red, green, blue; the image stores blue, green, red.
        auto convert = [&](std::size_t start, std::size_t count) {
            // Runs on several threads at once. The shares do not overlap in decoded or out, so no
            // lock is needed, and the result flag they share is atomic.
            BYTE* in = decoded.data() + start * static_cast<std::size_t>(components);
            // The four inks are inverted in place before the transform, so a stored 255 becomes 0.
            if (components == 4) {
                for (BYTE* v = in; v != in + count * 4; ++v) {
                    *v = static_cast<BYTE>(255 - *v);
                }
            }
            BYTE* to = out.data() + start * 3;
            if (!colors.TransformRow(in, sourceFormat, to, kFormatRgb8,
                                     static_cast<unsigned>(count), slot.slot)) {
                converted = false;
                return;
            }
            for (std::size_t x = 0; x < count; ++x) {
                std::swap(to[3 * x], to[3 * x + 2]);
            }
        };
        const std::size_t shares = std::clamp<std::size_t>(executor.WorkerCount(), 1, 8);
        // Rounded up so that no pixels are left over: 10 pixels in 4 shares give 3 each, starting
        // at 3, 6 and 9 (the last with 1 pixel), while this thread takes pixels 0 to 2.
        const std::size_t share = (pixels + shares - 1) / shares;
        {
            TaskGroup group(executor);
            for (std::size_t start = share; start < pixels; start += share) {
                const std::size_t count = std::min(share, pixels - start);
                group.Run([&convert, start, count] { convert(start, count); });
            }
            convert(0, std::min(share, pixels));
            // The wait must precede both the look at converted and the next block, which
            // overwrites the buffers the tasks work on.
            group.Wait();
        }
        if (!converted) {
            Fail(kErrIccProfileLoad);
        }
        for (int i = 0; i < rows; ++i) {
            image.PutRow(out.data() + static_cast<std::size_t>(i) * w * 3, y0 + i);
        }
        c.StepProgress(y0 + rows);
    }
    c.m_pProgress.reset();
    FinishDecoding();
    ReadJpegTrailer(false);
    c.m_pPalette.reset();
    if (grey) {
        image.SetGrayPalette();
        c.m_pPalette = std::make_unique<RGBQUAD[]>(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<BYTE>(i);
            c.m_pPalette[i] = RGBQUAD{v, v, v, 0};
        }
    }
    c.GiveImageAttributes(image);
    ImageLoadResult result;
    result.fullWidth = width;
    result.fullHeight = height;
    result.width = width;
    result.height = height;
    return result;
}

ImageLoadResult JpegImageReader::LoadJpegEx(const std::filesystem::path& path, CTiledImage& image,
                                            CRasterImage* raster) {
    CImageFile& c = m_codec;
    image.FreeStorage();
    c.ResetAttributes();
    std::unique_ptr<CRasterImage> temporary;
    // The rows pass through a raster in any case; without one from the caller a temporary one is
    // used and dropped at the end.
    if (raster == nullptr) {
        temporary = std::make_unique<CRasterImage>();
        raster = temporary.get();
    }
    SetUp(path, false);
    const jpeg_decompress_struct& cinfo = m_decoder->cinfo;
    // The library has already turned YCbCr into RGB and YCCK into CMYK by default, so these three
    // cover the usual files.
    const J_COLOR_SPACE space = cinfo.out_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) {
        Fail(kErrNotSupportCompress);
    }
    // Taken now because it needs the saved markers, which FinishDecoding frees; it is stored in
    // the codec after the image is made.
    const int dpi = Resolution(true);
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    CheckJpegSize(width, height, components, path);
    c.m_nWidth = width;
    c.m_nHeight = height;
    c.m_nBits = 8 * components;
    // Worked out for 24 bits, the depth of the finished image, whatever the file's own channel
    // count is.
    const int f = ComputeLoadReduction(width, height, 24, c.m_options, c.GetContext());
    // At least one pixel remains: width 1000 with f 3 gives 333, width 2 with f 4 gives 1.
    const int rw = std::max(1, width / f);
    const int rh = std::max(1, height / f);
    if (space == JCS_GRAYSCALE) {
        raster->Allocate(rw, rh, 3, 1, 1);
        // Palette entry i is the grey i, so a decoded sample serves directly as its index.
        for (int i = 0; i < 256; ++i) {
            std::memset(raster->m_header.palette[i], i, 3);
        }
    } else {
        raster->Allocate(rw, rh, space == JCS_CMYK ? 4 : 3, 1, 0);
    }
    raster->SetProfile(c.m_iccProfile);
    if (c.m_bShowProgress && c.m_options.keepRaster) {
        c.StartProgress(height, CImageFile::LoadCaption(path));
    }
    std::vector<BYTE> decoded(static_cast<std::size_t>(width) *
                              static_cast<std::size_t>(components));
    // Only every f-th row is kept: the rows between are skipped, not decoded.
    for (int stored = 0; stored < rh; ++stored) {
        const int y = stored * f;
        ReadScanline(decoded.data());
        if (space == JCS_CMYK) {
            for (BYTE& v : decoded) {
                v = static_cast<BYTE>(255 - v);
            }
        }
        raster->PutRowSampled(decoded.data(), stored, f);
        // After the last kept row the rest of the picture is skipped, or finishing would fail.
        // With height 10 and f 3, rows 0, 3 and 6 are read, 2 rows are skipped after each of the
        // first two, and 10 - 6 - 1 = 3 after the last.
        const int next = stored + 1 < rh ? y + f : height;
        SkipScanlines(next - y - 1);
        c.StepProgress(next);
    }
    c.m_pProgress.reset();
    FinishDecoding();
    ReadJpegTrailer(false);
    if (raster->ToTiledImage(image, c.GetContext()) == 0) {
        // Thrown directly instead of through Fail, since FinishDecoding and ReadJpegTrailer have
        // already released the decoder and the file.
        throw ErrorId(kErrIccProfileLoad);
    }
    c.m_nDpi = (dpi < 10 || dpi > 10000) ? 72 : dpi;
    c.m_nBits = 24;
    c.m_pPalette.reset();
    c.GiveImageAttributes(image);
    ImageLoadResult result;
    result.fullWidth = width;
    result.fullHeight = height;
    result.width = image.m_nWidth;
    result.height = image.m_nHeight;
    result.reduction = f;
    return result;
}

// Copies the picture row by row at full size, holding one decoded row at a time. The decoder reads
// through its own file handle, which leaves the codec's output to the XJT writer.
void JpegImageReader::ConvertToXjt(const std::filesystem::path& jpeg,
                                   const std::filesystem::path& xjt) {
    CImageFile& c = m_codec;
    c.ResetAttributes();
    SetUp(jpeg, false);
    const jpeg_decompress_struct& cinfo = m_decoder->cinfo;
    const J_COLOR_SPACE space = cinfo.out_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) {
        Fail(kErrNotSupportCompress);
    }
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    CheckJpegSize(width, height, components, jpeg);
    XjtHeader header;
    header.width = width;
    header.height = height;
    header.channels = space == JCS_CMYK ? 4 : 3;
    for (int i = 0; i < 4; ++i) {
        header.channelOrder[i] = static_cast<BYTE>(i + 1);
    }
    header.indexed = space == JCS_GRAYSCALE ? 1 : 0;
    // As in LoadJpegEx, grey stays a single channel of indices into a ramp palette.
    if (header.indexed) {
        for (int i = 0; i < 256; ++i) {
            std::memset(header.palette[i], i, 3);
        }
    }
    header.colourFlag = 1;
    XjtImageWriter writer(c);
    // The profile is passed on here, while it is still in the codec; ReadJpegTrailer clears it at
    // the end.
    writer.Begin(xjt, header, c.m_iccProfile);
    std::vector<BYTE> decoded(static_cast<std::size_t>(width) *
                              static_cast<std::size_t>(components));
    for (int y = 0; y < height; ++y) {
        ReadScanline(decoded.data());
        if (space == JCS_CMYK) {
            for (BYTE& v : decoded) {
                v = static_cast<BYTE>(255 - v);
            }
        }
        writer.WriteRow(decoded.data());
    }
    FinishDecoding();
    // The output is completed before ReadJpegTrailer runs, because that closes the codec.
    writer.End();
    ReadJpegTrailer(false);
}

// ---- Writing ---------------------------------------------------------------------------------

namespace {

struct JpegEncoder {
    JpegEncoder() = default;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    ~JpegEncoder() {
        if (created) {
            jpeg_destroy_compress(&cinfo);
        }
    }
    jpeg_compress_struct cinfo{};
    JpegErrorManager error{};
    JpegDestination dest{};
    bool created = false;
};

}  // namespace

template <class RowSource>
void JpegImageWriter::Compress(const std::filesystem::path& path, int width, int height, int dpi,
                               RowSource&& rowAt) {
    // rowAt(y) gives row y, top first, as blue, green, red. Its pointer need only last until the
    // next call, because each row is copied into rgb before another is asked for.
    CImageFile& c = m_codec;
    JpegCompressionChoice choice;
    if (c.m_pJpegPrompt != nullptr) {
        if (const std::optional<JpegCompressionChoice> asked = c.m_pJpegPrompt->AskCompression()) {
            choice = *asked;
        }
    }
    // Without a prompt or an answer from it the default choice applies. The library's quality
    // scale runs from 1 to 100, so 0 becomes 1 and 150 becomes 100.
    choice.quality = std::clamp(choice.quality, 1, 100);
    JpegEncoder enc;
    jpeg_compress_struct* cinfo = &enc.cinfo;
    JpegDestination* dest = &enc.dest;
    dest->codec = &c;
    cinfo->err = jpeg_std_error(&enc.error.pub);
    enc.error.pub.error_exit = JpegErrorExit;
    enc.error.pub.emit_message = JpegEmitMessageQuiet;
    enc.error.pub.output_message = JpegOutputNothing;
    // An exception kept by JpegWriteChunk says more than the library error it was turned into, so
    // it is the one rethrown.
    auto failed = [&] {
        if (enc.dest.failure) {
            std::rethrow_exception(enc.dest.failure);
        }
        throw ErrorId(kErrFileBadData);
    };
    try {
        c.BeginWrite(path);
        const int quality = choice.quality;
        const bool ok = JpegCall(enc.error, [cinfo, dest, width, height, dpi, quality] {
            jpeg_create_compress(cinfo);
            dest->pub.init_destination = JpegInitDestination;
            dest->pub.empty_output_buffer = JpegEmptyOutputBuffer;
            dest->pub.term_destination = JpegTermDestination;
            cinfo->dest = &dest->pub;
            cinfo->image_width = static_cast<JDIMENSION>(width);
            cinfo->image_height = static_cast<JDIMENSION>(height);
            cinfo->input_components = 3;
            cinfo->in_color_space = JCS_RGB;
            // The defaults depend on in_color_space, so that is set first. They also reset quality
            // and density, which therefore come after.
            jpeg_set_defaults(cinfo);
            jpeg_set_quality(cinfo, quality, TRUE);
            // The density fields have 16 bits. A value outside the range leaves the library's
            // default, which states no unit.
            if (dpi > 0 && dpi <= 65535) {
                cinfo->density_unit = 1;
                cinfo->X_density = static_cast<UINT16>(dpi);
                cinfo->Y_density = static_cast<UINT16>(dpi);
            }
            jpeg_start_compress(cinfo, TRUE);
        });
        enc.created = true;
        if (!ok) {
            failed();
        }
        if (c.m_bShowProgress) {
            c.StartProgress(height, CImageFile::SaveCaption(path));
        }
        std::vector<BYTE> rgb(static_cast<std::size_t>(width) * 3);
        for (int y = 0; y < height; ++y) {
            const BYTE* bgr = rowAt(y);
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                rgb[3 * x] = bgr[3 * x + 2];
                rgb[3 * x + 1] = bgr[3 * x + 1];
                rgb[3 * x + 2] = bgr[3 * x];
            }
            JSAMPROW rows[1] = {rgb.data()};
            JSAMPROW* rowsPtr = rows;
            if (!JpegCall(enc.error,
                          [cinfo, rowsPtr] { jpeg_write_scanlines(cinfo, rowsPtr, 1); })) {
                failed();
            }
            c.StepProgress(y + 1);
        }
        // Writes the end-of-image marker and, through JpegTermDestination, the last partial chunk.
        // What is appended below must come after it: decoders stop at that marker and ignore the
        // rest.
        if (!JpegCall(enc.error, [cinfo] { jpeg_finish_compress(cinfo); })) {
            failed();
        }
        c.m_pProgress.reset();
        if (choice.noPreview) {
            ThumbnailTrailer bare;
            bare.nAttributeSize = 0;
            c.WriteOut(&bare, sizeof bare);
        } else {
            // The order ReadJpegTrailer relies on when it walks back: colour lists, attributes,
            // then the thumbnail.
            c.WriteMaskLists();
            c.WriteMarkedAttributes();
            c.WriteOut(c.m_thumbnail.data(), c.m_thumbnail.size());
        }
        // Last of all, so that a failure in an earlier step ends in AbandonWrite.
        c.CommitWrite();
    } catch (...) {
        c.AbandonWrite();
        throw;
    }
}

void JpegImageWriter::SaveBuffer(const std::filesystem::path& path, std::span<const BYTE> pixels,
                                 const RGBQUAD* palette, int width, int height, int bits, int dpi) {
    CImageFile& c = m_codec;
    if (bits != 24) {
        throw ErrorId(kErrTransTo24Bit);
    }
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    // 65500 is the library's largest side. The tests for width and height come first, so a
    // negative size is refused before rowBytes, which would have wrapped, is used.
    if (width < 1 || height < 1 || width > 65500 || height > 65500 ||
        pixels.size() < rowBytes * static_cast<std::size_t>(height)) {
        throw ErrorId(kErrFileBadData);
    }
    // A buffer has no colour lists; pointers and counts left from an earlier picture in the same
    // codec would otherwise be written into this file.
    c.m_pMaskWrite1 = nullptr;
    c.m_pMaskWrite2 = nullptr;
    c.m_attributes.nMaskCount1 = 0;
    c.m_attributes.nMaskCount2 = 0;
    // Made before Compress, which writes the codec's thumbnail behind the picture.
    c.MakeThumbnailFromBuffer(pixels.data(), palette, width, height, bits);
    Compress(path, width, height, dpi,
             [&](int y) { return pixels.data() + rowBytes * static_cast<std::size_t>(y); });
}

void JpegImageWriter::SaveImage(const std::filesystem::path& path, CTiledImage& image) {
    CImageFile& c = m_codec;
    if (image.m_nBits != 24) {
        throw ErrorId(kErrTransTo24Bit);
    }
    if (image.m_nWidth > 65500 || image.m_nHeight > 65500) {
        throw ErrorId(kErrFileBadData);
    }
    c.m_bGrayRamp = 0;
    c.TakeImageAttributes(image);
    std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * 3);
    // One row buffer is refilled for each y, which works because Compress is done with a row
    // before it asks for the next.
    Compress(path, image.m_nWidth, image.m_nHeight, image.m_nDpi, [&](int y) {
        image.GetRow(row.data(), y);
        return static_cast<const BYTE*>(row.data());
    });
}

}  // namespace orv
