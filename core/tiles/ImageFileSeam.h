#pragma once
// What the raster image needs of the image codec: a loader that fills an image
// from a file, a reader of whole TIFF pictures at their own depth, and the kept reader through
// which tiles of a layer file are read on first use. The codec registers its loader at start-up;
// the image core itself knows no file format.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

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

// A whole TIFF picture as the codec's own TIFF reader gives it: rows top
// first, unpadded; 1-bit rows packed with 1 for the ink (dark) colour.
struct TiffPicture {
    std::vector<BYTE> pixels;
    int width = 0;
    int height = 0;
    int bits = 0;
};

// Reads a TIFF file whole, keeping its bit depth (the image loader turns every
// TIFF into 24 bits); throws the codec's errors.
using TiffPictureReader = std::function<TiffPicture(const std::filesystem::path& path)>;

// Installs the reader (an empty function removes it).
void SetTiffPictureReader(TiffPictureReader reader);
TiffPictureReader GetTiffPictureReader();

namespace orv {

// Installs a TIFF picture reader for the lifetime of the guard (tests).
class ScopedTiffPictureReader {
public:
    explicit ScopedTiffPictureReader(TiffPictureReader reader);
    ~ScopedTiffPictureReader();
    ScopedTiffPictureReader(const ScopedTiffPictureReader&) = delete;
    ScopedTiffPictureReader& operator=(const ScopedTiffPictureReader&) = delete;

private:
    TiffPictureReader m_previous;
};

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
