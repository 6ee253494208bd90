// The libtiff handle over our own file I/O, and the library's silenced
// default handlers.
#include "imageio/TiffClient.h"

#include <sys/mman.h>

#include <mutex>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace {

// No single buffer the library allocates for one file may exceed this.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t{512} << 20;

// These two handlers are global to the process, so they are switched off once, whichever thread
// opens a file first. The handlers that Open sets for each handle still run.
void SilenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

}  // namespace

namespace orv {

// TIFFClose calls back into the procedures below with this object as handle. It runs in the
// destructor body, while the file members still exist.
TiffClient::~TiffClient() {
    if (m_tiff != nullptr) {
        TIFFClose(m_tiff);
    }
}

// To be called after library calls: turns what the callbacks noted into an exception. An I/O error
// goes first, since it is the cause when the library then reports its own failure. The state is
// cleared before throwing, so an old error does not surface again.
void TiffClient::Check() {
    if (m_ioError) {
        std::exception_ptr e = m_ioError;
        m_ioError = nullptr;
        m_libraryError = false;
        std::rethrow_exception(e);
    }
    if (m_libraryError) {
        m_libraryError = false;
        throw ErrorId(kErrFileBadData);
    }
}

// The library keeps this object's address as its handle, so the client must stay where it is; the
// factories create it on the heap. Opening already reads the header, so m_file has to be set
// before.
bool TiffClient::Open(const char* name, const char* mode) {
    SilenceLibrary();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffClient::ErrorHandler, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffClient::WarningHandler, this);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAlloc);
    m_tiff = TIFFClientOpenExt(name, mode, this, &ReadProc, &WriteProc, &SeekProc, &CloseProc,
                               &SizeProc, &MapProc, &UnmapProc, options);
    // The library takes over the settings during the open, so the options can go whether or not it
    // succeeded.
    TIFFOpenOptionsFree(options);
    return m_tiff != nullptr;
}

// Returns null when the library refuses the file, but throws when reading it failed, so callers
// can tell a wrong format from an I/O error.
std::unique_ptr<TiffClient> TiffClient::OpenFile(const std::filesystem::path& path,
                                                 const char* mode) {
    std::unique_ptr<TiffClient> client(new TiffClient());
    client->m_ownFile = CFile(path, CFile::modeRead);
    client->m_file = &client->m_ownFile;
    if (!client->Open(path.string().c_str(), mode)) {
        if (client->m_ioError) {
            std::rethrow_exception(client->m_ioError);
        }
        return nullptr;
    }
    return client;
}

std::unique_ptr<TiffClient> TiffClient::OpenOnImageFile(CImageFile& codec, const char* mode) {
    std::unique_ptr<TiffClient> client(new TiffClient());
    // The codec's file is borrowed, so the codec must outlive the client. The name passed below is
    // a mere label; no file is opened by it.
    client->m_file = &codec.m_file;
    if (!client->Open("TIFFDATA IMAGE", mode)) {
        if (client->m_ioError) {
            std::rethrow_exception(client->m_ioError);
        }
        return nullptr;
    }
    return client;
}

// Reads at the client's own position and moves it by the bytes actually read. An exception must
// not pass through the C library, so the first one is kept for Check and -1 reports the failure.
tmsize_t TiffClient::ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* self = static_cast<TiffClient*>(handle);
    if (self->m_file == nullptr || !self->m_file->IsOpen() || size < 0) {
        return 0;
    }
    try {
        const std::size_t n =
            self->m_file->ReadAt(buffer, static_cast<std::size_t>(size), self->m_position);
        self->m_position += n;
        return static_cast<tmsize_t>(n);
    } catch (...) {
        if (!self->m_ioError) {
            self->m_ioError = std::current_exception();
        }
        return -1;
    }
}

// Leaves m_position alone, so it can be used between library calls. Exceptions go straight to the
// caller here.
std::size_t TiffClient::ReadFileAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    if (m_file == nullptr || !m_file->IsOpen()) {
        return 0;
    }
    return m_file->ReadAt(buffer, size, offset);
}

tmsize_t TiffClient::WriteProc(thandle_t /*handle*/, void* /*buffer*/, tmsize_t /*size*/) {
    return 0;  // opened for reading only
}

// The offset type is unsigned, so a backward move arrives as a huge number and works by wrapping:
// from 100, an offset of -8 gives 92. Moving past the end is not refused.
toff_t TiffClient::SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* self = static_cast<TiffClient*>(handle);
    try {
        switch (whence) {
            case SEEK_SET:
                self->m_position = offset;
                break;
            case SEEK_CUR:
                self->m_position += offset;
                break;
            case SEEK_END:
                self->m_position = self->m_file->GetLength() + offset;
                break;
            default:
                return static_cast<toff_t>(-1);
        }
    } catch (...) {
        if (!self->m_ioError) {
            self->m_ioError = std::current_exception();
        }
        return static_cast<toff_t>(-1);
    }
    return self->m_position;
}

int TiffClient::CloseProc(thandle_t /*handle*/) {
    return 0;  // the file belongs to the client (or the codec), not to the library
}

// On failure the size is reported as 0 and the exception is kept for Check.
toff_t TiffClient::SizeProc(thandle_t handle) {
    auto* self = static_cast<TiffClient*>(handle);
    try {
        return self->m_file != nullptr && self->m_file->IsOpen() ? self->m_file->GetLength() : 0;
    } catch (...) {
        if (!self->m_ioError) {
            self->m_ioError = std::current_exception();
        }
        return 0;
    }
}

// The library checks the byte counts of unmapped uncompressed tiles more
// strictly than mapped ones and refuses the padded small tiles other
// programs write; a read-only map of the file lets it read them.
int TiffClient::MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* self = static_cast<TiffClient*>(handle);
    if (self->m_file == nullptr || !self->m_file->IsOpen()) {
        return 0;
    }
    std::uint64_t length = 0;
    try {
        length = self->m_file->GetLength();
    } catch (...) {
        // Returning 0 makes the library fall back to ReadProc, so a failure here is not kept as an
        // error.
        return 0;
    }
    if (length == 0 || length > static_cast<std::uint64_t>(SIZE_MAX)) {
        return 0;
    }
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE,
                          self->m_file->GetHandle(), 0);
    if (mapped == MAP_FAILED) {
        return 0;
    }
    *base = mapped;
    *size = length;
    // The library hands the same base and size to UnmapProc when it closes.
    return 1;
}

void TiffClient::UnmapProc(thandle_t /*handle*/, void* base, toff_t size) {
    ::munmap(base, static_cast<std::size_t>(size));
}

// Sets a flag in place of throwing through C code; Check raises it later. The result 1 tells the
// library that the message is dealt with.
int TiffClient::ErrorHandler(TIFF* /*tiff*/, void* user, const char* /*module*/,
                             const char* /*format*/, va_list /*args*/) {
    static_cast<TiffClient*>(user)->m_libraryError = true;
    return 1;
}

// Warnings are dropped and leave no flag, so Check does not fail on them.
int TiffClient::WarningHandler(TIFF* /*tiff*/, void* /*user*/, const char* /*module*/,
                               const char* /*format*/, va_list /*args*/) {
    return 1;
}

}  // namespace orv

std::unique_ptr<orv::TiffClient> OpenTiffReadOnly(const std::filesystem::path& path,
                                                  const char* mode) {
    return orv::TiffClient::OpenFile(path, mode);
}

std::unique_ptr<orv::TiffClient> OpenTiffOnImageFile(CImageFile& codec, const char* mode) {
    return orv::TiffClient::OpenOnImageFile(codec, mode);
}
