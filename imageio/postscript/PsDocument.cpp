/*
 * Turns a path into a scanned document record, unpacking gzip or bzip2 data into a temporary copy
 * on the way. OpenPsDocument resolves the path and hands the record to DscScan, which looks at the
 * first bytes, swaps in the unpacked copy, and then either marks the document as a PDF or feeds it
 * to the DSC parser block by block. Both unpackers wrap their library's reader for UnpackToTemp,
 * which does the copying and enforces the size limit. The record owns the copy from then on, and
 * ClosePsDocument deletes it.
 */
#include "imageio/postscript/PsDocument.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/File.h"
#include "platform/LockedFiles.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace orv::ps {

namespace {

constexpr std::size_t kScanBlock = 4096;

std::string Cut200(const std::string& s) {
    return s.substr(0, 200);
}

// A private temporary file, removed unless Keep() was called.
class TempFile {
public:
    // mkstemp writes the final name over the X's, so it gets a writable, NUL-terminated buffer.
    // The path is stored only on success, which keeps the destructor from unlinking a file that
    // was never created.
    explicit TempFile(const std::filesystem::path& folder) {
        std::string pattern = (folder / "gsviewXXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        m_fd = ::mkstemp(buffer.data());  // created with mode 0600
        if (m_fd >= 0) {
            m_path = buffer.data();
        }
    }
    ~TempFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_keep && !m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Ok() const { return m_fd >= 0; }
    // write may take fewer bytes than it was offered, so the rest is sent again from where it
    // stopped. A result of 0 counts as a failure, or the loop could spin forever.
    bool Write(const char* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(m_fd, data, n);
            if (w <= 0) {
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    bool Finish() {
        const int rc = ::close(m_fd);
        // Cleared even when close fails: the descriptor must not be closed a second time by the
        // destructor.
        m_fd = -1;
        return rc == 0;
    }
    // From here on the caller owns the file and has to unlink it.
    std::string Keep() {
        m_keep = true;
        return m_path;
    }

private:
    int m_fd = -1;
    std::string m_path;
    bool m_keep = false;
};

// The interpreter reduces a path before it compares it with the files it
// may read ("a/b/../c" is "a/c"): the files it is handed are named by their
// real paths, which it reads as they stand.
std::filesystem::path RealPath(const std::filesystem::path& path) {
    // The overload with an error code does not throw; a path that cannot be resolved is used as it
    // was given.
    std::error_code error;
    std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    return error || real.empty() ? path : real;
}

std::filesystem::path TempFolderOf(const PsDocumentSettings& settings) {
    return RealPath(settings.tempFolder.empty() ? orv::SystemTempFolder() : settings.tempFolder);
}

// Copies a decompressing reader into a temporary file. read(buffer, size)
// returns the bytes read, 0 at the end, negative on an error.
template <class ReadFn>
std::string UnpackToTemp(ReadFn&& read, const PsDocumentSettings& settings,
                         const char* statusText) {
    // Each return before Keep() lets the destructor delete the partial copy, so a failed unpacking
    // leaves nothing behind.
    TempFile temp(TempFolderOf(settings));
    if (!temp.Ok()) {
        return {};
    }
    if (settings.status) {
        settings.status(statusText);
    }
    std::vector<char> buffer(kScanBlock);
    std::uint64_t total = 0;
    for (;;) {
        const int n = read(buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(n);
        // Checked before the write, so the copy never grows past the limit, while one of exactly
        // that size passes. With a limit of 10000 and full blocks of 4096, the third block brings
        // the total to 12288 and fails with 8192 bytes written.
        if (total > settings.maxUnpackedBytes ||
            !temp.Write(buffer.data(), static_cast<std::size_t>(n))) {
            return {};
        }
    }
    // Closing can still report a failed write, so it comes before the file is kept.
    if (!temp.Finish()) {
        return {};
    }
    return temp.Keep();
}

// n is the number of bytes really read. The buffer is longer and is reused after unpacking, so
// bytes past n may be left from the compressed file.
bool StartsWith(const std::vector<char>& data, std::size_t n, std::string_view prefix) {
    return n >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

// ---- File ----------------------------------------------------------------------------------

bool PsFile::Open(const std::string& path) {
    Close();
    m_file = orv::OpenNamedStream(path, "rb").release();
    return m_file != nullptr;
}

void PsFile::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

std::size_t PsFile::Read(void* out, std::size_t count) {
    if (m_file == nullptr) {
        return 0;
    }
    return std::fread(out, 1, count, m_file);
}

bool PsFile::Seek(std::uint64_t position) {
    return m_file != nullptr && ::fseeko(m_file, static_cast<off_t>(position), SEEK_SET) == 0;
}

// Asks the open stream, not the path, so the answer belongs to the file being read even if the
// name now leads elsewhere. An empty file and a closed one both give 0.
std::uint64_t PsFile::Length() const {
    struct stat st {};
    if (m_file == nullptr || ::fstat(::fileno(m_file), &st) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::int64_t PsFile::Time() const {
    struct stat st {};
    if (m_file == nullptr || ::fstat(::fileno(m_file), &st) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// ---- Record --------------------------------------------------------------------------------

PsDocument::~PsDocument() {
    ClosePsDocument(*this);
}

const std::string& PsDocument::FileName() const {
    return !tempName.empty() && (gzip || bzip2) ? tempName : name;
}

// Leaves the flags, length and time as they were. With both names cleared, FileName() then returns
// an empty string.
void ClosePsDocument(PsDocument& document) {
    document.name.clear();
    document.file.Close();
    document.locked = false;
    if (!document.tempName.empty()) {
        ::unlink(document.tempName.c_str());
        document.tempName.clear();
    }
    document.parser.reset();
}

std::unique_ptr<PsDocument> OpenPsDocument(const std::string& path,
                                           const PsDocumentSettings& settings) {
    auto document = std::make_unique<PsDocument>();
    document->name = RealPath(path.substr(0, 4095)).string();
    document->currentPage = 1;
    // Dropping the record on failure runs its destructor, which also deletes a copy already
    // unpacked.
    if (DscScan(*document, settings) == 0) {
        return nullptr;
    }
    return document;
}

// ---- Unpacking -----------------------------------------------------------------------------

std::string UncompressGzipToTemp(const std::string& path, const PsDocumentSettings& settings) {
    const int fd = orv::OpenNamedFile(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0, nullptr, true);
    gzFile in = fd >= 0 ? ::gzdopen(fd, "rb") : nullptr;
    if (in == nullptr) {
        // gzdopen takes over the descriptor only when it succeeds; after that gzclose closes it.
        if (fd >= 0) {
            ::close(fd);
        }
        return {};
    }
    std::string out = UnpackToTemp([in](char* b, unsigned n) { return ::gzread(in, b, n); },
                                   settings, "Uncompressing gunzip to temporary file ...");
    // A stream cut short reads as an end without error; gzclose reports it.
    const int closed = ::gzclose(in);
    // UnpackToTemp has already given up the file, so a copy found to be incomplete is deleted by
    // hand.
    if (closed != Z_OK && !out.empty()) {
        ::unlink(out.c_str());
        out.clear();
    }
    return out;
}

std::string UncompressBzip2ToTemp(const std::string& path, const PsDocumentSettings& settings) {
    std::FILE* raw = orv::OpenNamedStream(path, "rb").release();
    if (raw == nullptr) {
        return {};
    }
    int error = BZ_OK;
    BZFILE* in = ::BZ2_bzReadOpen(&error, raw, 0, 0, nullptr, 0);
    if (in == nullptr || error != BZ_OK) {
        std::fclose(raw);
        return {};
    }
    bool ended = false;
    std::string out = UnpackToTemp(
        [&](char* b, unsigned n) {
            // The last bytes arrive together with BZ_STREAM_END, and reading on after it is an
            // error in the library. The end is therefore remembered and reported as 0 on the next
            // call.
            if (ended) {
                return 0;
            }
            int e = BZ_OK;
            const int got = ::BZ2_bzRead(&e, in, b, static_cast<int>(n));
            if (e == BZ_STREAM_END) {
                ended = true;
                return got;
            }
            // No bytes without the end of the stream is turned into an error, since UnpackToTemp
            // would take 0 for a complete file.
            return e == BZ_OK ? (got == 0 ? -1 : got) : -1;
        },
        settings, "Uncompressing bzip2 to temporary file ...");
    ::BZ2_bzReadClose(&error, in);
    // BZ2_bzReadClose does not close the stream it was given.
    std::fclose(raw);
    if (!ended && !out.empty()) {
        ::unlink(out.c_str());
        out.clear();
    }
    return out;
}

// ---- Opening and scanning ------------------------------------------------------------------

int ShowPsMessage(const PsMessageFunction& say, std::string_view text, unsigned type) {
    return say ? say(text, type) : ShowMessageBox(text, type);
}

int DscScan(PsDocument& d, const PsDocumentSettings& settings) {
    if (d.file.IsOpen()) {
        ShowPsMessage(settings.say, "dsc_scan: file is open but shouldn't be");
        d.file.Close();
    }
    if (d.locked) {
        ShowPsMessage(settings.say, "dfreopen: file is locked");
        return 0;
    }
    d.locked = true;
    // Every failure while the lock is held leaves through here; a return that skipped it would
    // make the next scan refuse the record as locked.
    auto fail = [&d]() {
        d.file.Close();
        d.locked = false;
        return 0;
    };
    if (!d.file.Open(d.name)) {
        ShowPsMessage(settings.say, "File '" + Cut200(d.name) + "' does not exist");
        return fail();
    }
    d.parser.reset();
    std::vector<char> head(255);
    std::size_t got = d.file.Read(head.data(), head.size());
    d.file.Seek(0);
    d.gzip = false;
    d.bzip2 = false;

    // The casts matter where char is signed: 0x8B would read as -117 and never match.
    if (got >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
        static_cast<unsigned char>(head[1]) == 0x8B) {
        d.gzip = true;
        d.file.Close();
        d.tempName = UncompressGzipToTemp(d.name, settings);
        if (d.tempName.empty()) {
            ShowPsMessage(settings.say, "Failed to gunzip file");
            return fail();
        }
        if (!d.file.Open(d.tempName)) {
            ShowPsMessage(settings.say, "File '" + Cut200(d.tempName) + "' does not exist");
            return fail();
        }
        got = d.file.Read(head.data(), head.size());
        d.file.Seek(0);
    }
    // Tests the head read anew after a gunzip, so a bzip2 file inside a gzip file is unpacked as
    // well.
    if (StartsWith(head, got, "BZh")) {
        // The gzip step's copy if there was one, else the document itself. That copy is deleted
        // only after it has been read.
        const std::string source = d.FileName();
        d.bzip2 = true;
        d.file.Close();
        const std::string unpacked = UncompressBzip2ToTemp(source, settings);
        if (!d.tempName.empty()) {
            ::unlink(d.tempName.c_str());
        }
        d.tempName = unpacked;
        if (d.tempName.empty()) {
            ShowPsMessage(settings.say, "Failed to uncompress bzip2 file");
            return fail();
        }
        if (!d.file.Open(d.tempName)) {
            ShowPsMessage(settings.say, "File '" + Cut200(d.tempName) + "' does not exist");
            return fail();
        }
        got = d.file.Read(head.data(), head.size());
        d.file.Seek(0);
    }
    // Measured on the file now open, so for a compressed document these describe the unpacked
    // copy.
    d.length = d.file.Length();
    d.time = d.file.Time();
    d.pdf = false;

    // A PDF gets no parser, so its PageCount() is 0. The signature counts only at the very first
    // byte.
    if (StartsWith(head, got, "%PDF-")) {
        d.file.Close();
        d.pdf = true;
        d.locked = false;
        return 1;
    }
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the E would become part of the number.
    if (StartsWith(head, got,
                   "\x1b"
                   "E\x1b")) {
        if (ShowPsMessage(settings.say,
                          "This looks like PCL, intended for HP LaserJet or DeskJet printers.  "
                          "Are you sure this is PostScript?",
                          MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return fail();
        }
    }

    d.parser = DscInit();
    d.parser->messages = settings.dscMessages;
    DscSetLength(*d.parser, d.length);
    std::vector<char> block(kScanBlock);
    for (;;) {
        const std::size_t n = d.file.Read(block.data(), block.size());
        if (n == 0) {
            break;
        }
        const int code = DscScanData(*d.parser, block.data(), n);
        // Not an opening failure: the document stays usable without a parser, and the scan still
        // returns 1.
        if (code == kDscError || code == kDscNotDsc) {
            d.parser.reset();
            break;
        }
    }
    if (d.parser) {
        // The call without data marks the end of the input. It can still reject the document, so
        // DscFixup waits for its result.
        const int code = DscScanData(*d.parser, nullptr, 0);
        if (code == kDscError || code == kDscNotDsc) {
            d.parser.reset();
        } else {
            DscFixup(*d.parser);
        }
    }
    d.file.Close();
    d.locked = false;

    if (d.parser) {
        const CDscParser& p = *d.parser;
        if (p.dosEps) {
            const DscDosEps& h = *p.dosEps;
            const std::uint64_t len = d.length;
            const auto beyond = [len](std::uint64_t v) { return v > len; };
            // The sums are made in 64 bits so that they cannot wrap: 0xFFFFFFF0 + 0x20 is
            // 0x100000010 here, but would be 0x10 in 32 bits and pass. A section ending exactly at
            // the file's end is accepted.
            if (beyond(h.psBegin) || beyond(std::uint64_t{h.psBegin} + h.psLength) ||
                beyond(h.wmfBegin) || beyond(std::uint64_t{h.wmfBegin} + h.wmfLength) ||
                beyond(h.tiffBegin) || beyond(std::uint64_t{h.tiffBegin} + h.tiffLength)) {
                ShowPsMessage(settings.say, "DOS EPS header is bad.  Ignoring DSC comments.");
                d.parser.reset();
                return 0;
            }
        }
        // Only a warning, for a box that is missing or has its corners reversed; a box of zero
        // width or height passes.
        if (p.eps && (!p.bbox || p.bbox->llx > p.bbox->urx || p.bbox->lly > p.bbox->ury)) {
            ShowPsMessage(settings.say, "EPS BAD BOX");
        }
    }
    return 1;
}

}  // namespace orv::ps
