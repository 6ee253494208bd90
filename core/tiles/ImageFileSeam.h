#pragma once
// What the raster image needs of the image codec: a loader that fills an image
// from a file, and the kept reader through which tiles of a layer file are
// read on first use. The codec registers its loader at start-up; the image
// core itself knows no file format.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "platform/WinTypes.h"

class CTiledImage;

// The codec object an image keeps after loading a layer file whose tiles stay
// in the file (the image's m_pReader).
class ILayerFileReader {
public:
    virtual ~ILayerFileReader() = default;

    // Reads exactly out.size() bytes at the file position; throws CFileException
    // (endOfFile when the file is shorter). Called from any thread at once, so
    // it must not move a shared file position (pread).
    virtual void ReadTileBytes(std::uint64_t position, std::span<BYTE> out) const = 0;
    // Current length of the file in bytes.
    virtual std::uint64_t FileLength() const = 0;
    // Frees the codec's work buffers; the file stays open.
    virtual void FreeBuffers() = 0;
};

// What a load reports: the file type number (5 = layer file) and the codec
// object, which the image keeps as its reader only for a layer file.
struct LoadedImageFile {
    int type = 0;
    std::unique_ptr<ILayerFileReader> reader;
};

// Loads the file into the image (creating its storage) with the file type
// taken from the extension; throws the codec's errors.
using ImageFileLoader =
    std::function<LoadedImageFile(const std::filesystem::path& path, CTiledImage& image)>;

// Installs the loader that CTiledImage::Load uses (an empty function removes it).
void SetImageFileLoader(ImageFileLoader loader);
ImageFileLoader GetImageFileLoader();

namespace orv {

// Installs a loader for the lifetime of the guard (tests).
class ScopedImageFileLoader {
public:
    explicit ScopedImageFileLoader(ImageFileLoader loader);
    ~ScopedImageFileLoader();
    ScopedImageFileLoader(const ScopedImageFileLoader&) = delete;
    ScopedImageFileLoader& operator=(const ScopedImageFileLoader&) = delete;

private:
    ImageFileLoader m_previous;
};

}  // namespace orv
