// The built-in formats: the one list of them, and the default registry that
// holds them. It names every format, so it stands above them all.
#include <functional>
#include <memory>

#include "imageio/ImageFile.h"
#include "imageio/formats/BmpFormat.h"
#include "imageio/formats/C08Format.h"
#include "imageio/formats/ImageFormat.h"
#include "imageio/formats/JpegFormat.h"
#include "imageio/formats/PcxFormat.h"
#include "imageio/formats/PsdFormat.h"
#include "imageio/formats/TiffFormat.h"
#include "imageio/formats/XjfFormat.h"
#include "imageio/formats/XjsFormat.h"
#include "imageio/formats/XjtFormat.h"
#include "imageio/postscript/PsImport.h"
#include "platform/Context.h"

namespace orv {

ImageFormatRegistry& ImageFormatRegistry::Default() {
    static ImageFormatRegistry* const builtin = [] {
        // Never destroyed: codecs may still run while static objects go away.
        auto* made = new ImageFormatRegistry();
        RegisterBuiltinImageFormats(*made);
        // The default context hands out the built-in formats unless its
        // owner installed a registry of its own first.
        if (Context::Default().ImageFormats() == nullptr) {
            Context::Default().SetImageFormats(made);
        }
        return made;
    }();
    ImageFormatRegistry* installed = Context::Default().ImageFormats();
    return installed != nullptr ? *installed : *builtin;
}

namespace {

template <class T>
std::function<std::unique_ptr<ImageReader>(CImageFile&)> Reader() {
    return [](CImageFile& codec) { return std::make_unique<T>(codec); };
}

template <class T>
std::function<std::unique_ptr<ImageWriter>(CImageFile&)> Writer() {
    return [](CImageFile& codec) { return std::make_unique<T>(codec); };
}

}  // namespace

void RegisterBuiltinImageFormats(ImageFormatRegistry& registry) {
    registry.Register({.type = kFileTypePcx,
                       .name = "PCX",
                       .extensions = {".PCX"},
                       .makeReader = Reader<PcxImageReader>(),
                       .makeWriter = Writer<PcxImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::Bands,
                       .convertToXjt = &CImageFile::ConvertPcxToXjt,
                       .layerExtension = ".pcx"});
    registry.Register({.type = kFileTypeTiff,
                       .name = "TIFF",
                       .extensions = {".TIF"},
                       .makeReader = Reader<TiffImageReader>(),
                       .makeWriter = Writer<TiffImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::TiffInPlace,
                       .layerExtension = ".tif"});
    registry.Register({.type = kFileTypeBmp,
                       .name = "BMP",
                       .extensions = {".BMP"},
                       .makeReader = Reader<BmpImageReader>(),
                       .makeWriter = Writer<BmpImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::InPlace,
                       .layerExtension = ".bmp"});
    registry.Register({.type = kFileTypeJpeg,
                       .name = "JPEG",
                       .extensions = {".JPG"},
                       .makeReader = Reader<JpegImageReader>(),
                       .readsHeader = true,
                       .printSource = PrintSource::Bands,
                       .convertToXjt = &CImageFile::ConvertJpegToXjt});
    registry.Register({.type = kFileTypeXjf,
                       .name = "XJF",
                       .extensions = {".XJF"},
                       .makeReader = Reader<XjfImageReader>(),
                       .makeWriter = Writer<XjfImageWriter>(),
                       .readsHeader = true,
                       .layerExtension = ".xjf"});
    registry.Register({.type = kFileTypeC08,
                       .name = "C08",
                       .extensions = {".C08"},
                       .makeReader = Reader<C08ImageReader>(),
                       .makeWriter = Writer<C08ImageWriter>(),
                       .readsHeader = true});
    registry.Register({.type = kFileTypePostScript,
                       .name = "PostScript",
                       .extensions = {".PS", ".EPS", ".EPI", ".PRN", ".PDF"},
                       .makeReader = Reader<ps::PostScriptImageReader>(),
                       .pageDocument = true});
    registry.Register({.type = kFileTypeXjt,
                       .name = "XJT",
                       .extensions = {".XJT"},
                       .makeReader = Reader<XjtImageReader>(),
                       .makeWriter = Writer<XjtImageWriter>(),
                       .readsHeader = true});
    registry.Register({.type = kFileTypeXjs,
                       .name = "XJS",
                       .extensions = {".XJS"},
                       .makeReader = Reader<XjsImageReader>(),
                       .makeWriter = Writer<XjsImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::Bands,
                       .convertToXjt = &CImageFile::ConvertXjsToXjt});
    registry.Register({.type = kFileTypePsd,
                       .name = "PSD",
                       .extensions = {".PSD"},
                       .makeReader = Reader<PsdImageReader>()});
}

}  // namespace orv
