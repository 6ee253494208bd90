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
    registry.Register(
        {kFileTypePcx, "PCX", {".PCX"}, Reader<PcxImageReader>(), Writer<PcxImageWriter>()});
    registry.Register(
        {kFileTypeTiff, "TIFF", {".TIF"}, Reader<TiffImageReader>(), Writer<TiffImageWriter>()});
    registry.Register(
        {kFileTypeBmp, "BMP", {".BMP"}, Reader<BmpImageReader>(), Writer<BmpImageWriter>()});
    registry.Register({kFileTypeJpeg, "JPEG", {".JPG"}, Reader<JpegImageReader>(), {}});
    registry.Register(
        {kFileTypeXjf, "XJF", {".XJF"}, Reader<XjfImageReader>(), Writer<XjfImageWriter>()});
    registry.Register(
        {kFileTypeC08, "C08", {".C08"}, Reader<C08ImageReader>(), Writer<C08ImageWriter>()});
    registry.Register({kFileTypePostScript,
                       "PostScript",
                       {".PS", ".EPS", ".EPI", ".PRN", ".PDF"},
                       Reader<ps::PostScriptImageReader>(),
                       {}});
    registry.Register(
        {kFileTypeXjt, "XJT", {".XJT"}, Reader<XjtImageReader>(), Writer<XjtImageWriter>()});
    registry.Register(
        {kFileTypeXjs, "XJS", {".XJS"}, Reader<XjsImageReader>(), Writer<XjsImageWriter>()});
    registry.Register({kFileTypePsd, "PSD", {".PSD"}, Reader<PsdImageReader>(), {}});
}

}  // namespace orv
