// The codec's construction over the format registry and its reads, loads and
// saves dispatched by file type. It reaches the formats only through the
// registry, so it stands above them.
#include <memory>

#include "imageio/ImageFile.h"
#include "imageio/TiffClient.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/Errors.h"

// ---- Construction ---------------------------------------------------------------------

CImageFile::CImageFile() : CImageFile(orv::Context::Default()) {}

namespace {
std::atomic<orv::IJpegCompressionPrompt*> g_defaultJpegPrompt{nullptr};
}  // namespace

void orv::SetDefaultJpegPrompt(IJpegCompressionPrompt* prompt) {
    g_defaultJpegPrompt.store(prompt);
}

CImageFile::CImageFile(orv::Context& context)
    : m_options(context.ImageFileDefaults()),
      m_pJpegPrompt(g_defaultJpegPrompt.load()),
      m_pContext(&context),
      m_pFormats(&orv::ImageFormatRegistry::Default()) {
    ResetAttributes();
}

CImageFile::~CImageFile() {
    FreeBuffers();
    Close();
}

// ---- Dispatch ---------------------------------------------------------------------------

int GetImageFileType(const std::filesystem::path& path) {
    return orv::ImageFormatRegistry::Default().TypeOf(path);
}

void CImageFile::ReadInfo(const std::filesystem::path& path, int type) {
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    m_nLastInfoType = type;
    const std::unique_ptr<orv::ImageReader> reader = Formats().MakeReader(type, *this);
    if (!reader) {
        throw ErrorId(kErrNotSupportFormat);
    }
    reader->ReadInfo(path);
}

ImageLoadResult CImageFile::LoadImage(const std::filesystem::path& path, CTiledImage& image,
                                      std::unique_ptr<CRasterImage>* raster, int type) {
    return LoadImage(path, image, raster, type, m_options);
}

ImageLoadResult CImageFile::LoadImage(const std::filesystem::path& path, CTiledImage& image,
                                      std::unique_ptr<CRasterImage>* raster, int type,
                                      const ImageFileOptions& options) {
    if (raster != nullptr) {
        raster->reset();
    }
    // Every reader below would block on a pipe or device named here.
    orv::CheckRegularFile(path);
    m_options = options;
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    const std::unique_ptr<orv::ImageReader> reader = Formats().MakeReader(type, *this);
    if (!reader || !reader->LoadsImages()) {
        throw ErrorId(kErrFileType);
    }
    CRasterImage* copy = nullptr;
    if (options.keepRaster) {
        auto made = std::make_unique<CRasterImage>();
        copy = made.get();
        if (raster != nullptr) {
            *raster = std::move(made);
        } else {
            // Nobody takes it: keep it alive for the load only.
            m_keptRaster = std::move(made);
        }
    }
    ImageLoadResult result;
    try {
        result = reader->Load(path, image, copy);
    } catch (...) {
        m_keptRaster.reset();
        throw;
    }
    m_keptRaster.reset();
    // A reader that keeps no raster for its format leaves the copy empty;
    // an empty raster would be read as a picture of its header's size.
    if (raster != nullptr && *raster && (*raster)->Pixels() == nullptr) {
        raster->reset();
    }
    // A colour-card page is reported as no particular type.
    result.type = type == kFileTypeXjs ? kFileTypeNone : type;
    return result;
}

ImageLoadResult CImageFile::LoadImageNoRaster(const std::filesystem::path& path, CTiledImage& image,
                                              int type) {
    return LoadImage(path, image, nullptr, type, m_options);
}

int CImageFile::SaveImage(const std::filesystem::path& path, CTiledImage& image, int type) {
    return SaveImage(path, image, type, m_options);
}

int CImageFile::SaveImage(const std::filesystem::path& path, CTiledImage& image, int type,
                          const ImageFileOptions& options) {
    m_options = options;
    m_bGrayRamp = GrayRampFlag(image);
    if (type == 0) {
        type = Formats().TypeOf(path);
    }
    const std::unique_ptr<orv::ImageWriter> writer = Formats().MakeWriter(type, *this);
    if (!writer) {
        throw ErrorId(kErrFileType);
    }
    writer->Save(path, image, options);
    return type;
}

std::unique_ptr<CRasterImage> CImageFile::LoadRaster(const std::filesystem::path& path, int left,
                                                     int top, int right, int bottom) {
    const std::unique_ptr<orv::ImageReader> reader =
        Formats().MakeReader(Formats().TypeOf(path), *this);
    if (!reader) {
        throw ErrorId(kErrFileType);
    }
    return reader->ReadRect(path, left, top, right, bottom);
}
