// The codec as the tiled image and the program use it: the loader behind
// CTiledImage::Load, the reader of whole TIFF pictures, and the loading of a
// picture and saving of a layer file. These use both the dispatch and the
// per-format functions, so they stand above both.
#include <memory>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

ImageLoadResult LoadImageFile(CTiledImage& image, const std::filesystem::path& path,
                              std::unique_ptr<CRasterImage>* raster,
                              const ImageFileOptions& options) {
    image.m_pReader.reset();
    auto codec = std::make_unique<CImageFile>();
    ImageLoadResult result;
    try {
        result = codec->LoadImage(path, image, raster, 0, options);
    } catch (...) {
        // Tiles may name places in a file that is going away with the codec.
        if (GetImageFileType(path) == kFileTypeXjf) {
            image.FreeStorage();
        }
        throw;
    }
    if (result.type == kFileTypeXjf) {
        codec->FreeBuffers();
        image.m_pReader = std::move(codec);
    }
    image.m_nLoadStatus = result.type;
    image.ValidateColorRanges();
    return result;
}

void SaveLayerFile(const std::filesystem::path& path, CTiledImage& image, int mode) {
    if (mode == 2) {
        CImageFile copy;
        copy.SaveXjf(path, image, 2);
        return;
    }
    auto* reader = dynamic_cast<CImageFile*>(image.m_pReader.get());
    if (reader == nullptr) {
        if (mode == 0) {
            throw ErrorId(kErrFileType);  // nothing backs the image
        }
        // The image's tiles are all in memory or swap: a fresh codec backs it
        // (until the save succeeds no tile refers to its file).
        auto made = std::make_unique<CImageFile>();
        CImageFile* codec = made.get();
        image.m_pReader = std::move(made);
        codec->SaveXjf(path, image, 1);
        return;
    }
    reader->SaveXjf(path, image, mode);
}

namespace orv {

void RegisterImageFileCodec() {
    SetTiffPictureReader([](const std::filesystem::path& path) {
        CImageFile codec;
        codec.m_bShowProgress = 0;
        CImageFile::TiffImage whole = codec.ReadTiffImage(path);
        TiffPicture picture;
        picture.pixels = std::move(whole.pixels);
        picture.width = whole.width;
        picture.height = whole.height;
        picture.bits = whole.bits;
        return picture;
    });
    SetImageFileLoader([](const std::filesystem::path& path, CTiledImage& image) {
        auto codec = std::make_unique<CImageFile>();
        LoadedImageFile loaded;
        loaded.type = codec->LoadImage(path, image, nullptr, 0).type;
        if (loaded.type == kFileTypeXjf) {
            loaded.reader = std::move(codec);
        }
        return loaded;
    });
}

}  // namespace orv
