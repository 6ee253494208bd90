/*
 * Writes and reads RIP files, with one CRipFile object serving either direction at a time. For
 * writing, Open puts the header text and preview into a SafeFileWriter, WriteChunk codes rows and
 * queues them while their sizes gather in a CRipChunkTable, and CloseWrite appends that table and
 * commits only a job with all its rows. For reading, Open parses the header forwards, then finds
 * table, chunks and preview backwards from the file's end and checks that they fit. ReadChunk then
 * decodes single rows through a sliding window over the chunk bytes. Both directions share
 * m_header, m_path and m_rowBytes, so Open closes the other one first.
 */
#include "printengine/RipFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/ByteOrder.h"
#include "platform/CLocale.h"
#include "platform/Paths.h"
#include "printers/PrinterBase.h"
#include "printers/RowPacking.h"

namespace {

constexpr std::size_t kOutputBuffer = 1 << 20;
constexpr std::size_t kReadWindow = 1 << 20;
// The header is a few dozen short lines; anything longer is not a RIP file.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The reader splits the header at white space, so an empty string or one with a blank in it would
// shift each field behind it.
bool IsToken(const std::string& s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), IsSpace);
}

// Whitespace-separated tokens of the header text, remembering where each ends.
class TokenReader {
public:
    explicit TokenReader(std::string_view text) : m_text(text) {}

    // A token counts only when white space follows it: "003\r\n" gives "003", but "003" at the
    // very end of the text gives nothing. Afterwards m_pos stands on that white space, not behind
    // it.
    std::optional<std::string> Next() {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) {
            ++m_pos;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsSpace(m_text[m_pos])) {
            ++m_pos;
        }
        // A token that runs into the end of the buffer may be cut short.
        if (m_pos == start || m_pos == m_text.size()) {
            return std::nullopt;
        }
        return std::string(m_text.substr(start, m_pos - start));
    }
    std::optional<std::int32_t> NextInt() {
        auto t = Next();
        if (!t) {
            return std::nullopt;
        }
        auto v = orv::ParseInt(*t);
        // The parsed value is checked against the 32-bit range before the cast, so a larger number
        // is refused instead of wrapping.
        if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
            *v > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(*v);
    }
    std::optional<double> NextDouble() {
        auto t = Next();
        return t ? orv::ParseDouble(*t) : std::nullopt;
    }
    std::size_t Position() const { return m_pos; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool CaseEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, hence the cast to
               // unsigned char.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

namespace orv {

// Each run starts with a signed byte n. From 0 up, n + 1 literal bytes follow; below 0, the one
// byte that follows is repeated 1 - n times. For example 02 41 42 43 FE 00 gives 41 42 43 and then
// three zeros, six bytes in all. An empty chunk gives 0, and bytes of out behind the returned
// count may have been overwritten.
std::optional<std::size_t> RipDecodeRow(std::span<const std::uint8_t> coded,
                                        std::span<std::uint8_t> out) {
    std::size_t in = 0;
    std::size_t produced = 0;
    while (in < coded.size()) {
        const int n = static_cast<std::int8_t>(coded[in++]);
        if (n >= 0) {
            const std::size_t len = static_cast<std::size_t>(n) + 1;
            // Both tests compare with what is left instead of adding to the position. Neither
            // position passes its span's size, so the subtractions cannot wrap.
            if (len > coded.size() - in || len > out.size() - produced) {
                return std::nullopt;
            }
            // A fixed-size copy is much faster than a variable one for short
            // runs; the bytes past the run are overwritten by the next runs.
            if (coded.size() - in >= 128 && out.size() - produced >= 128) {
                std::memcpy(out.data() + produced, coded.data() + in, 128);
            } else {
                std::memcpy(out.data() + produced, coded.data() + in, len);
            }
            in += len;
            produced += len;
        } else {
            const std::size_t len = static_cast<std::size_t>(1 - n);  // -128 gives 129
            if (in >= coded.size() || len > out.size() - produced) {
                return std::nullopt;
            }
            // 129 is the longest repeat, so a fixed fill of 129 covers each length; only the part
            // counted in produced is kept.
            if (out.size() - produced >= 129) {
                std::memset(out.data() + produced, coded[in++], 129);
            } else {
                std::memset(out.data() + produced, coded[in++], len);
            }
            produced += len;
        }
    }
    return produced;
}

}  // namespace orv

CRipFile::CRipFile() = default;

// A file still being written is committed here if its rows are complete and dropped if not. The
// failure CloseWrite returns is lost at this point, so a caller who needs it must call CloseWrite
// first.
CRipFile::~CRipFile() {
    CloseRead();
    CloseWrite();
}

std::string CRipFile::CurrentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    // The underscore joins date and time into a single header token.
    return orv::FormatC("%s_%s", date, time);
}

int CRipFile::Open(const std::filesystem::path& path, std::unique_ptr<RipFileHeader> header) {
    CloseRead();
    CloseWrite();
    // Cleared for each attempt, so that OpenError never reports the cause of an earlier one.
    m_openError = nullptr;
    const bool ok = header ? OpenWrite(path, std::move(header)) : OpenRead(path);
    return ok ? 1 : 0;
}

// All checks on the header come before the file is touched, so a refused header leaves m_openError
// null, while a file error is stored there.
bool CRipFile::OpenWrite(const std::filesystem::path& path, std::unique_ptr<RipFileHeader> h) {
    // The reader splits the header on white space, so every string must be one word.
    for (char& c : h->m_strResolution) {
        // "720 x 720" becomes "720_x_720". Only the resolution is repaired like this; a blank in
        // the printer, date or ink name refuses the header below.
        if (IsSpace(c)) {
            c = '_';
        }
    }
    if (h->m_strDateTime.empty()) {
        h->m_strDateTime = CurrentDateTime();
    }
    if (h->m_nChannels < 1 || h->m_nChannels > kRipMaxChannels ||
        (h->m_nBitsPerDot != 1 && h->m_nBitsPerDot != 2) || h->m_nRows < 0 || h->m_nWidthDots < 0 ||
        h->m_nLeftDots < 0 || h->m_nPreviewWidth < 0 || h->m_nPreviewHeight < 0 ||
        !IsToken(h->m_strPrinterName) || !IsToken(h->m_strDateTime) ||
        !IsToken(h->m_strResolution)) {
        return false;
    }
    for (int c = 0; c < h->m_nChannels; ++c) {
        if (!IsToken(h->m_strInkName[static_cast<std::size_t>(c)])) {
            return false;
        }
    }
    // Both sizes are worked out in 64 bits before they are limited. A preview of 100 by 50 pixels
    // needs 15000 bytes; a larger buffer is accepted, but only the needed bytes are written.
    const std::int64_t rowBytes = h->RowBytes();
    const std::int64_t previewBytes =
        3 * static_cast<std::int64_t>(h->m_nPreviewWidth) * h->m_nPreviewHeight;
    if (rowBytes > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::int64_t>(h->m_pPreview.size()) < previewBytes) {
        return false;
    }

    std::string text;
    // The order of these lines is the file format: OpenRead takes the values by position, not by
    // name. The version must come first, because it decides whether a bits-per-dot value is
    // expected.
    text += "003\r\n";
    text += h->m_strPrinterName + "\r\n";
    text += h->m_strDateTime + "\r\n";
    text += h->m_strResolution + "\r\n";
    text += orv::FormatC("%d\r\n", h->m_nFlag);
    for (double v :
         {h->m_dHorRes, h->m_dVerRes, h->m_dWidth, h->m_dHeight, h->m_dLeft, h->m_dTop}) {
        text += orv::FormatC("%lf\r\n", v);
    }
    for (std::int32_t v :
         {h->m_nWidthDots, h->m_nRows, h->m_nLeftDots, h->m_nTopRows, h->m_nBitsPerDot,
          h->m_nPreviewWidth, h->m_nPreviewHeight, h->m_nChannels}) {
        text += orv::FormatC("%d\r\n", v);
    }
    for (int c = 0; c < h->m_nChannels; ++c) {
        text += h->m_strInkName[static_cast<std::size_t>(c)] + "\r\n";
    }
    h->m_strVersion = "003";

    try {
        m_writer = std::make_unique<orv::SafeFileWriter>(path);
        m_writer->Write(text);
        m_writer->Write(h->m_pPreview.data(), static_cast<std::size_t>(previewBytes));
    } catch (const CFileException&) {
        // Kept whole: removing the temporary file below may change errno, and
        // the caller must report this cause (a missing folder, a full disk).
        m_openError = std::current_exception();
        m_writer.reset();
        return false;
    }

    m_rowBytes = static_cast<std::size_t>(rowBytes);
    // The sizes are kept as the chunks arrive, spilling to the scratch folder.
    h->m_pChunkSizes.clear();
    m_chunkTable = std::make_unique<CRipChunkTable>(orv::ScratchFolder());
    m_coded.resize(orv::RunLengthBound(m_rowBytes) + 1);
    m_padded.assign(m_rowBytes, 0);
    m_output.clear();
    m_output.reserve(kOutputBuffer);
    m_header = std::move(h);
    m_path = path;
    m_rowsCompleted = 0;
    m_channel = 0;
    m_writeFailed = false;
    // Set last, so that WriteChunk and CloseWrite act only once the writer, table and buffers are
    // in place.
    m_writeOpen = true;
    return true;
}

// The coded bytes stay in m_coded until the next call overwrites them. OpenWrite sizes the buffer
// for a normal row, and it grows here only for a longer one.
std::size_t CRipFile::PackRow(const std::uint8_t* row, std::size_t length) {
    if (m_coded.size() < orv::RunLengthBound(length)) {
        m_coded.resize(orv::RunLengthBound(length));
    }
    return orv::RunLengthEncode(row, length, m_coded.data());
}

// Keeps the bytes in order while gathering small chunks into large writes. With 1,048,000 bytes
// waiting, another 1,000 would pass the 1,048,576 limit, so the waiting ones go out first. A block
// as large as the buffer is written directly; anything waiting has then been flushed already,
// because the sum was over the limit.
void CRipFile::AppendOutput(const std::uint8_t* data, std::size_t size) {
    if (m_output.size() + size > kOutputBuffer) {
        FlushOutput();
    }
    if (size >= kOutputBuffer) {
        m_writer->Write(data, size);
        return;
    }
    m_output.insert(m_output.end(), data, data + size);
}

void CRipFile::FlushOutput() {
    if (!m_output.empty()) {
        m_writer->Write(m_output.data(), m_output.size());
        m_output.clear();
    }
}

// Chunks carry no row or channel number: the caller must pass all channels of row 0 in order, then
// those of row 1, and so on. Of a span longer than a row only the first m_rowBytes bytes are
// coded.
void CRipFile::WriteChunk(std::span<const std::uint8_t> packedRow) {
    if (!m_writeOpen || m_writeFailed || m_rowsCompleted >= m_header->m_nRows) {
        return;
    }
    const std::uint8_t* row = packedRow.data();
    // A short row is filled up with zeros, because each chunk must decode to exactly m_rowBytes.
    // With 5-byte rows, 3 bytes given are followed by two zeros.
    if (packedRow.size() < m_rowBytes) {
        std::fill(m_padded.begin(), m_padded.end(), 0);
        if (!packedRow.empty()) {
            std::memcpy(m_padded.data(), packedRow.data(), packedRow.size());
        }
        row = m_padded.data();
    }
    const std::size_t coded = PackRow(row, m_rowBytes);
    try {
        m_chunkTable->Append(static_cast<std::uint32_t>(coded));
        AppendOutput(m_coded.data(), coded);
    } catch (...) {
        // After an error the table and the chunk bytes may no longer agree. The flag makes later
        // calls do nothing and CloseWrite abandon the file.
        m_writeFailed = true;
        throw;
    }
    // With four channels every fourth chunk finishes a row, so a row that lacks a channel does not
    // count as complete.
    if (++m_channel == m_header->m_nChannels) {
        m_channel = 0;
        ++m_rowsCompleted;
    }
}

std::exception_ptr CRipFile::CloseWrite() {
    if (!m_writeOpen) {
        return nullptr;
    }
    // Cleared before anything can throw, so a second call, such as the destructor's, returns at
    // once.
    m_writeOpen = false;
    const bool complete = !m_writeFailed && m_rowsCompleted == m_header->m_nRows;
    std::exception_ptr failure;
    try {
        if (complete) {
            // The waiting chunk bytes must reach the file before the table, since the reader
            // expects the table to be the very last bytes. Commit follows only when both have been
            // written.
            FlushOutput();
            m_chunkTable->WriteTo([this](const std::uint8_t* data, std::size_t size) {
                m_writer->Write(data, size);
            });
            m_writer->Commit();
        } else {
            m_writer->Abandon();
        }
    } catch (...) {
        // A complete job that did not reach the disk is a failure the job must
        // report; the temporary file goes with the writer, the target stays.
        if (complete) {
            failure = std::current_exception();
        }
    }
    // Destroying the header means that GetHeader returns null from here on.
    m_writer.reset();
    m_chunkTable.reset();
    m_header.reset();
    m_path.clear();
    m_rowsCompleted = 0;
    m_channel = 0;
    m_coded = {};
    m_padded = {};
    m_output = {};
    return failure;
}

// The members that describe an open file are filled in only after their checks, and m_readOpen is
// set at the very end. A file that breaks off, contradicts itself or cannot be held in memory
// gives false.
bool CRipFile::OpenRead(const std::filesystem::path& path) {
    auto fail = [this] {
        m_file.Close();
        m_header.reset();
        m_chunkOffsets = {};
        return false;
    };
    if (!m_file.Open(path, CFile::modeRead)) {
        return false;
    }
    try {
        const std::uint64_t fileSize = m_file.GetLength();
        std::string text(
            static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kMaxHeaderBytes)), '\0');
        // ReadAt may return less than was asked for, so the text is cut to what arrived and no
        // filler is parsed.
        text.resize(m_file.ReadAt(text.data(), text.size(), 0));

        auto h = std::make_unique<RipFileHeader>();
        TokenReader tr(text);
        auto version = tr.Next();
        auto printer = tr.Next();
        auto date = tr.Next();
        auto resolution = tr.Next();
        auto flag = tr.NextInt();
        std::array<std::optional<double>, 6> reals;
        for (auto& r : reals) {
            r = tr.NextDouble();
        }
        auto widthDots = tr.NextInt();
        auto rows = tr.NextInt();
        auto leftDots = tr.NextInt();
        auto topRows = tr.NextInt();
        if (!version || !printer || !date || !resolution || !flag || !widthDots || !rows ||
            !leftDots || !topRows ||
            std::any_of(reals.begin(), reals.end(), [](const auto& r) { return !r; })) {
            return fail();
        }
        // Only version 003 has a bits-per-dot field; other versions are read as one bit per dot,
        // without consuming a token.
        std::optional<std::int32_t> bits = 1;
        if (CaseEquals(*version, "003")) {
            bits = tr.NextInt();
        }
        auto previewWidth = tr.NextInt();
        auto previewHeight = tr.NextInt();
        auto channels = tr.NextInt();
        if (!bits || !previewWidth || !previewHeight || !channels || *channels < 1 ||
            *channels > kRipMaxChannels || (*bits != 1 && *bits != 2) || *rows < 0 ||
            *widthDots < 0 || *leftDots < 0 || *previewWidth < 0 || *previewHeight < 0) {
            return fail();
        }
        for (int c = 0; c < *channels; ++c) {
            auto name = tr.Next();
            if (!name) {
                return fail();
            }
            h->m_strInkName[static_cast<std::size_t>(c)] = *name;
        }
        // This is the end of the last ink name, before its line end. Some bytes therefore remain
        // between header and preview, which is why the sizes below need only fit and not add up
        // exactly.
        const std::uint64_t headerEnd = tr.Position();

        h->m_strVersion = *version;
        h->m_strPrinterName = *printer;
        h->m_strDateTime = *date;
        h->m_strResolution = *resolution;
        h->m_nFlag = *flag;
        h->m_dHorRes = *reals[0];
        h->m_dVerRes = *reals[1];
        h->m_dWidth = *reals[2];
        h->m_dHeight = *reals[3];
        h->m_dLeft = *reals[4];
        h->m_dTop = *reals[5];
        h->m_nWidthDots = *widthDots;
        h->m_nRows = *rows;
        h->m_nLeftDots = *leftDots;
        h->m_nTopRows = *topRows;
        h->m_nBitsPerDot = *bits;
        h->m_nPreviewWidth = *previewWidth;
        h->m_nPreviewHeight = *previewHeight;
        h->m_nChannels = *channels;

        // Everything is found from the end; every size must fit between the
        // header and the end before anything is allocated or read.
        const std::uint64_t chunkCount =
            static_cast<std::uint64_t>(*channels) * static_cast<std::uint64_t>(*rows);
        const std::uint64_t available = fileSize - headerEnd;
        // Four channels of 1000 rows make 4000 chunks and a table of 16000 bytes. At least that
        // much must follow the header.
        if (chunkCount > available / 4) {
            return fail();
        }
        const std::uint64_t tableBytes = chunkCount * 4;
        std::vector<std::uint8_t> table(static_cast<std::size_t>(tableBytes));
        if (m_file.ReadAt(table.data(), table.size(), fileSize - tableBytes) != table.size()) {
            return fail();
        }
        h->m_pChunkSizes.resize(static_cast<std::size_t>(chunkCount));
        std::uint64_t sum = 0;
        std::int64_t largest = 0;
        for (std::size_t i = 0; i < h->m_pChunkSizes.size(); ++i) {
            const std::uint32_t v = orv::LoadU32(table, 4 * i, orv::Endian::Little);
            const auto size = static_cast<std::int32_t>(v);
            // Checked as it grows, so a huge table cannot wrap the sum round.
            sum += static_cast<std::uint64_t>(size);
            if (size < 0 || sum > available - tableBytes) {
                return fail();
            }
            h->m_pChunkSizes[i] = size;
            largest = std::max<std::int64_t>(largest, size);
        }
        // Two non-negative 32-bit sizes times three stay below 2 to the power of 64, so this
        // product cannot wrap.
        const std::uint64_t previewBytes = 3 * static_cast<std::uint64_t>(*previewWidth) *
                                           static_cast<std::uint64_t>(*previewHeight);
        if (previewBytes > available - tableBytes - sum) {
            return fail();
        }
        // In a file of 100000 bytes with a 16000-byte table and 50000 bytes of chunks, the chunks
        // start at 34000. A preview of 1800 bytes then starts at 32200.
        const std::uint64_t chunksStart = fileSize - tableBytes - sum;
        h->m_pPreview.resize(static_cast<std::size_t>(previewBytes));
        if (m_file.ReadAt(h->m_pPreview.data(), h->m_pPreview.size(), chunksStart - previewBytes) !=
            h->m_pPreview.size()) {
            return fail();
        }

        // A chunk of s bytes decodes to at most 129 bytes per 2 coded bytes, so a
        // row size beyond what the largest chunk could fill is a forged header.
        const std::int64_t rowBytes = h->RowBytes();
        // If the largest chunk has 5 bytes, it holds at most three runs, so a row may have up to
        // 387 bytes. A file without chunks skips this test and gets a row size of 0.
        if (chunkCount > 0 && rowBytes > (largest + 1) / 2 * 129) {
            return fail();
        }

        m_chunkOffsets.resize(static_cast<std::size_t>(chunkCount));
        std::uint64_t offset = chunksStart;
        for (std::size_t i = 0; i < m_chunkOffsets.size(); ++i) {
            // Running sums of the sizes: chunks of 10, 7 and 12 bytes from 34000 on start at
            // 34000, 34010 and 34017.
            m_chunkOffsets[i] = offset;
            offset += static_cast<std::uint64_t>(h->m_pChunkSizes[i]);
        }
        m_chunksEnd = offset;
        m_rowBytes = static_cast<std::size_t>(chunkCount > 0 ? rowBytes : 0);
        m_header = std::move(h);
    } catch (const CFileException&) {
        return fail();
    } catch (const std::bad_alloc&) {
        return fail();
    }
    m_path = path;
    m_windowStart = 0;
    m_windowSize = 0;
    m_readOpen = true;
    return true;
}

// Reads ahead from the wanted offset, at least 1 MiB where the chunks reach that far, so rows read
// in file order mostly need no further file access. Returns false when fewer than size bytes
// arrived.
bool CRipFile::FillWindow(std::uint64_t offset, std::size_t size) {
    const std::size_t capacity = std::max(kReadWindow, size);
    if (m_window.size() < capacity) {
        m_window.resize(capacity);
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_chunksEnd - offset));
    std::size_t got = 0;
    try {
        got = m_file.ReadAt(m_window.data(), want, offset);
    } catch (const CFileException&) {
        got = 0;
    }
    m_windowStart = offset;
    // Records what really arrived, which is 0 after an error, so ReadChunk does not take old bytes
    // for the new offset.
    m_windowSize = got;
    return got >= size;
}

const std::uint8_t* CRipFile::ReadChunk(int row, int channel) {
    if (!m_readOpen || row < 0 || channel < 0 || row >= m_header->m_nRows ||
        channel >= m_header->m_nChannels) {
        return nullptr;
    }
    // Same order as in WriteChunk: with four channels, row 2 and channel 1 give chunk 9.
    const std::size_t index =
        static_cast<std::size_t>(m_header->m_nChannels) * static_cast<std::size_t>(row) +
        static_cast<std::size_t>(channel);
    const std::uint64_t offset = m_chunkOffsets[index];
    const auto size = static_cast<std::size_t>(m_header->m_pChunkSizes[index]);
    // Every run yields at least one byte per two coded bytes.
    if (size > 2 * m_rowBytes + 2) {
        return nullptr;
    }
    // The chunk must lie wholly inside the window; one that is cut by its end is loaded again from
    // its own start.
    if (offset < m_windowStart || offset + size > m_windowStart + m_windowSize) {
        if (!FillWindow(offset, size)) {
            return nullptr;
        }
    }
    // The extra byte keeps the returned pointer non-null when a row has no bytes, since null means
    // failure.
    if (m_decoded.size() < m_rowBytes + 1) {
        m_decoded.resize(m_rowBytes + 1);
    }
    const std::span<const std::uint8_t> coded(m_window.data() + (offset - m_windowStart), size);
    const auto produced = orv::RipDecodeRow(coded, {m_decoded.data(), m_rowBytes});
    if (!produced || *produced != m_rowBytes) {
        return nullptr;
    }
    return m_decoded.data();
}

// Header and path are dropped only when a file is open for reading, because an open write uses the
// same members.
void CRipFile::CloseRead() {
    if (m_readOpen) {
        m_file.Close();
        m_header.reset();
        m_path.clear();
        m_readOpen = false;
    }
    m_chunkOffsets = {};
    m_decoded = {};
    m_window = {};
    m_windowStart = 0;
    m_windowSize = 0;
}

int StartRipFileOutput(CPrinterBase& printer, const std::filesystem::path& path,
                       std::unique_ptr<RipFileHeader> header) {
    auto file = std::make_unique<CRipFile>();
    // A missing header must be refused here, because Open would take it as a request to read. On
    // success the printer becomes the owner of the file.
    if (!header || file->Open(path, std::move(header)) == 0) {
        return 0;
    }
    printer.StartRipFileOutput(std::move(file));
    return 1;
}
