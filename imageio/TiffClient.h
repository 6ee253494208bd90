#pragma once
// TiffClient: an owned libtiff handle over our own file I/O that records the
// library's errors (and I/O failures) instead of letting anything unwind
// through the library. The codec keeps one over its open file, so it stands
// below the codec and every TIFF reader.

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>

#include "platform/File.h"

class CImageFile;

namespace orv {

// One open TIFF and the file under it. Library errors and I/O failures are
// recorded while a libtiff call runs; Check() throws the first one afterwards.
class TiffClient {
public:
    ~TiffClient();
    TiffClient(const TiffClient&) = delete;
    TiffClient& operator=(const TiffClient&) = delete;

    TIFF* get() const { return m_tiff; }
    // Throws a recorded failure: the I/O exception, else 57368 for a library error.
    void Check();
    bool Failed() const { return m_libraryError || m_ioError; }
    std::uint64_t FileLength() const { return m_file != nullptr ? m_file->GetLength() : 0; }
    // Bytes of the file itself, past the library: how many were read (fewer
    // only at the end of the file). Throws CFileException.
    std::size_t ReadFileAt(std::uint64_t offset, void* buffer, std::size_t size) const;

    // Opens a file of its own; null when it is not a TIFF the library accepts.
    // Throws CFileException when the file cannot be opened.
    static std::unique_ptr<TiffClient> OpenFile(const std::filesystem::path& path,
                                                const char* mode);
    // Opens over the codec's open file (the codec keeps owning it).
    static std::unique_ptr<TiffClient> OpenOnImageFile(CImageFile& codec, const char* mode);

private:
    TiffClient() = default;
    bool Open(const char* name, const char* mode);

    static tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size);
    static tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size);
    static toff_t SeekProc(thandle_t handle, toff_t offset, int whence);
    static int CloseProc(thandle_t handle);
    static toff_t SizeProc(thandle_t handle);
    static int MapProc(thandle_t handle, void** base, toff_t* size);
    static void UnmapProc(thandle_t handle, void* base, toff_t size);
    static int ErrorHandler(TIFF* tiff, void* user, const char* module, const char* format,
                            va_list args);
    static int WarningHandler(TIFF* tiff, void* user, const char* module, const char* format,
                              va_list args);

    CFile m_ownFile;
    CFile* m_file = nullptr;
    std::uint64_t m_position = 0;
    TIFF* m_tiff = nullptr;
    bool m_libraryError = false;
    std::exception_ptr m_ioError;
};

}  // namespace orv

// The TIFF openings the readers use, each returning the owning client.
std::unique_ptr<orv::TiffClient> OpenTiffReadOnly(const std::filesystem::path& path,
                                                  const char* mode);
std::unique_ptr<orv::TiffClient> OpenTiffOnImageFile(CImageFile& codec, const char* mode);
