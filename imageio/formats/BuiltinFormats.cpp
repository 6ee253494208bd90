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

// Supplies the registry through which readers and writers are found by format. The first call
// builds the built-in registry, fills it through RegisterBuiltinImageFormats and offers it to the
// default context; every call then returns the registry that context holds, or the built-in one if
// it holds none. The registration function adds one row per format, and the Reader and Writer
// templates turn a codec class into the factory function stored in that row.
ImageFormatRegistry& ImageFormatRegistry::Default() {
    // The language runs this initialiser once, even when several threads make the first call
    // together; the others wait until it has finished.
    static ImageFormatRegistry* const builtin = [] {
        // Never destroyed: codecs may still run while static objects go away.
        auto* made = new ImageFormatRegistry();
        // The registry is filled before it is handed to the context, so nobody can get it from
        // there while it is still empty.
        RegisterBuiltinImageFormats(*made);
        // The default context hands out the built-in formats unless its
        // owner installed a registry of its own first.
        if (Context::Default().ImageFormats() == nullptr) {
            Context::Default().SetImageFormats(made);
        }
        return made;
    }();
    // Asked again on every call and not kept in the static, so a registry installed after the
    // first call takes effect. If the owner installed one beforehand, the built-in registry is
    // still made but serves only as the fallback.
    ImageFormatRegistry* installed = Context::Default().ImageFormats();
    return installed != nullptr ? *installed : *builtin;
}

namespace {

// Makes a factory for one reader class. T must derive from ImageReader and be constructible from a
// CImageFile reference; the lambda captures nothing, so the factory can be copied and called any
// number of times, giving a new reader each time.
template <class T>
std::function<std::unique_ptr<ImageReader>(CImageFile&)> Reader() {
    return [](CImageFile& codec) { return std::make_unique<T>(codec); };
}

// The same for writers. Rows for formats that are only read leave makeWriter out, and the
// std::function made here is the only place where a row names its writer class.
template <class T>
std::function<std::unique_ptr<ImageWriter>(CImageFile&)> Writer() {
    return [](CImageFile& codec) { return std::make_unique<T>(codec); };
}

}  // namespace

// A row per format. The places in the dialogs' type lists leave room for the
// entries the dialogs add themselves (group files, the colour combine); the
// layer files' entry of File > Open offers raster files too. The entries of
// the formats known by more than one extension name no pattern: they offer
// every one of them.
void RegisterBuiltinImageFormats(ImageFormatRegistry& registry) {
    using L = FileDialogList;
    // Fields left out of a row keep their defaults, and those given must follow the order of their
    // declaration. Within one dialog list neither the first nor the second numbers repeat among
    // the rows, apart from the first number -1, whose entries carry no label. A new format
    // therefore needs numbers still free in each list it joins: in PanelOpen, 4 is unused among
    // the first numbers and 8 among the second.
    registry.Register({.type = kFileTypePcx,
                       .name = "PCX",
                       .extensions = {".PCX"},
                       .makeReader = Reader<PcxImageReader>(),
                       .makeWriter = Writer<PcxImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::Bands,
                       .convertToXjt = &CImageFile::ConvertPcxToXjt,
                       .layerExtension = ".pcx",
                       .dialogFilters = {{L::OpenDocument, 1, 1, "PCX Files", "*.pcx"},
                                         {L::PanelOpen, 1, 1, "PCX Files (*.pcx)", "*.pcx"},
                                         {L::LoadLayer, 1, 1, "PCX Files (*.pcx)", "*.pcx"},
                                         {L::LayerSave, 1, 1, "PCX Files (*.pcx)", "*.pcx"},
                                         {L::LayoutImport, 1, 2, "PCX Files (*.pcx)", "*.pcx"},
                                         {L::ColorCombine, -1, 2, "", "*.pcx"}}});
    // Two extensions, so its dialog entries name no pattern. The two numbers of an entry are
    // independent: in PanelOpen this format has 3 and 7. It is the only row that sets
    // recordsImportSize, and it has a print source of its own kind.
    registry.Register({.type = kFileTypeTiff,
                       .name = "TIFF",
                       .extensions = {".TIF", ".TIFF"},
                       .makeReader = Reader<TiffImageReader>(),
                       .makeWriter = Writer<TiffImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::TiffInPlace,
                       .layerExtension = ".tif",
                       .recordsImportSize = true,
                       .dialogFilters = {{L::OpenDocument, 3, 3, "TIFF Files"},
                                         {L::PanelOpen, 3, 7, "TIFF Files (*.tif)"},
                                         {L::LoadLayer, 3, 3, "TIFF Files (*.tif)"},
                                         {L::LayerSave, 3, 3, "TIFF Files (*.tif)"},
                                         {L::LayoutImport, 0, 0, "TIFF Files (*.tif)"},
                                         {L::ColorCombine, -1, 0}}});
    // Printed in place and therefore without a convertToXjt function. The rows that print by
    // bands, PCX, JPEG and XJS, each name one; keep the two fields together when changing a row.
    registry.Register({.type = kFileTypeBmp,
                       .name = "BMP",
                       .extensions = {".BMP"},
                       .makeReader = Reader<BmpImageReader>(),
                       .makeWriter = Writer<BmpImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::InPlace,
                       .layerExtension = ".bmp",
                       .dialogFilters = {{L::OpenDocument, 2, 2, "BMP Files", "*.bmp"},
                                         {L::PanelOpen, 2, 2, "BMP Files (*.bmp)", "*.bmp"},
                                         {L::LoadLayer, 2, 2, "BMP Files (*.bmp)", "*.bmp"},
                                         {L::LayerSave, 2, 2, "BMP Files (*.bmp)", "*.bmp"},
                                         {L::LayoutImport, 3, 3, "BMP Files (*.bmp)", "*.bmp"},
                                         {L::ColorCombine, -1, 1, "", "*.bmp"}}});
    // Read only: there is no writer, and accordingly no layer extension and no LayerSave entry.
    // The formats that do have a LayerSave entry all supply a writer.
    registry.Register({.type = kFileTypeJpeg,
                       .name = "JPEG",
                       .extensions = {".JPG", ".JPEG"},
                       .makeReader = Reader<JpegImageReader>(),
                       .readsHeader = true,
                       .printSource = PrintSource::Bands,
                       .convertToXjt = &CImageFile::ConvertJpegToXjt,
                       .dialogFilters = {{L::OpenDocument, 4, 4, "JPEG Files"},
                                         {L::LayoutImport, 2, 1, "JPEG Files(*.jpg)"}}});
    // Holds number 0 in each of its four lists. Its OpenDocument pattern also takes in *.xjt,
    // which is how XJT files show up in that dialog although their own row has no entries.
    registry.Register({.type = kFileTypeXjf,
                       .name = "XJF",
                       .extensions = {".XJF"},
                       .makeReader = Reader<XjfImageReader>(),
                       .makeWriter = Writer<XjfImageWriter>(),
                       .readsHeader = true,
                       .layerExtension = ".xjf",
                       .dialogFilters = {{L::OpenDocument, 0, 0, "Xjf Files", "*.xjf;*.xjt"},
                                         {L::PanelOpen, 0, 0, "Xjf Files(*.xjf)", "*.xjf"},
                                         {L::LoadLayer, 0, 0, "Xjf Files(*.xjf)", "*.xjf"},
                                         {L::LayerSave, 0, 0, "Xjf Files(*.xjf)", "*.xjf"}}});
    // Can be saved as a layer but has no LoadLayer entry, and sets no layer extension.
    registry.Register({.type = kFileTypeC08,
                       .name = "C08",
                       .extensions = {".C08"},
                       .makeReader = Reader<C08ImageReader>(),
                       .makeWriter = Writer<C08ImageWriter>(),
                       .readsHeader = true,
                       .dialogFilters = {{L::OpenDocument, 7, 7, "C08 Files", "*.C08"},
                                         {L::PanelOpen, 5, 9, "C08 Files (*.C08)", "*.C08"},
                                         {L::LayerSave, 4, 4, "C08 Files (*.C08)", "*.C08"}}});
    // One reader class serves five extensions. Unlike TIFF and JPEG, this row gives every
    // extension an entry and pattern of its own, so the numbers run on, 8 to 12 in OpenDocument.
    // PDF is absent from PanelOpen and LoadLayer. The LayoutImport entries are unlabelled, with -1
    // as first number and 6 to 10 as second. It sets pageDocument and leaves readsHeader at its
    // default.
    registry.Register({.type = kFileTypePostScript,
                       .name = "PostScript",
                       .extensions = {".PS", ".EPS", ".EPI", ".PRN", ".PDF"},
                       .makeReader = Reader<ps::PostScriptImageReader>(),
                       .pageDocument = true,
                       .dialogFilters = {{L::OpenDocument, 8, 8, "PS Files", "*.ps"},
                                         {L::OpenDocument, 9, 9, "EPS Files", "*.eps"},
                                         {L::OpenDocument, 10, 10, "EPI Files", "*.epi"},
                                         {L::OpenDocument, 11, 11, "PRN Files", "*.prn"},
                                         {L::OpenDocument, 12, 12, "PDF Files", "*.pdf"},
                                         {L::PanelOpen, 6, 3, "PS Files (*.ps)", "*.ps"},
                                         {L::PanelOpen, 7, 4, "EPS Files (*.eps)", "*.eps"},
                                         {L::PanelOpen, 8, 5, "EPI Files (*.epi)", "*.epi"},
                                         {L::PanelOpen, 9, 6, "PRN Files (*.prn)", "*.prn"},
                                         {L::LoadLayer, 4, 4, "PS Files (*.ps)", "*.ps"},
                                         {L::LoadLayer, 5, 5, "EPS Files (*.eps)", "*.eps"},
                                         {L::LoadLayer, 6, 6, "EPI Files (*.epi)", "*.epi"},
                                         {L::LoadLayer, 7, 7, "PRN Files (*.prn)", "*.prn"},
                                         {L::LayoutImport, -1, 6, "", "*.ps"},
                                         {L::LayoutImport, -1, 7, "", "*.eps"},
                                         {L::LayoutImport, -1, 8, "", "*.epi"},
                                         {L::LayoutImport, -1, 9, "", "*.prn"},
                                         {L::LayoutImport, -1, 10, "", "*.pdf"}}});
    // Has both a reader and a writer but no dialog entries; a pattern for it belongs in the XJF
    // row.
    registry.Register({.type = kFileTypeXjt,
                       .name = "XJT",
                       .extensions = {".XJT"},
                       .makeReader = Reader<XjtImageReader>(),
                       .makeWriter = Writer<XjtImageWriter>(),
                       .readsHeader = true});
    // Prints by bands through its conversion to XJT, like PCX and JPEG, but unlike JPEG it can
    // also be written.
    registry.Register({.type = kFileTypeXjs,
                       .name = "XJS",
                       .extensions = {".XJS"},
                       .makeReader = Reader<XjsImageReader>(),
                       .makeWriter = Writer<XjsImageWriter>(),
                       .readsHeader = true,
                       .printSource = PrintSource::Bands,
                       .convertToXjt = &CImageFile::ConvertXjsToXjt,
                       .dialogFilters = {{L::OpenDocument, 6, 6, "XJS Files", "*.xjs"},
                                         {L::LayoutImport, 4, 4, "XJS Files (*.xjs)", "*.xjs"}}});
    // Read only, and like PostScript it does not set readsHeader. Its LayoutImport entry is
    // unlabelled and takes second number 5, between XJS with 4 and PostScript from 6.
    registry.Register({.type = kFileTypePsd,
                       .name = "PSD",
                       .extensions = {".PSD"},
                       .makeReader = Reader<PsdImageReader>(),
                       .dialogFilters = {{L::OpenDocument, 5, 5, "Photoshop Files", "*.psd"},
                                         {L::LayoutImport, -1, 5, "", "*.psd"}}});
}

}  // namespace orv
