#pragma once
// The shape every picture format takes behind the codec: a reader that opens
// a file and reports its header into the codec, then hands out rows (or
// rectangles, or a whole image), and a writer that takes rows. The registry
// maps the file type numbers and extensions to the formats that exist.
//
// Readers and writers work on the codec object they are made for: the open
// file, the I/O buffer, geometry, palette, thumbnail and attributes stay the
// codec's, so a reader or writer carries no state of its own and the
// codec's issue-named functions simply forward to one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"

class CImageFile;
class CTiledImage;
class CRasterImage;
struct ImageFileOptions;
struct ImageLoadResult;

namespace orv {

class ImageReader {
public:
    explicit ImageReader(CImageFile& codec) : m_codec(codec) {}
    virtual ~ImageReader() = default;
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Reads the header, palette, thumbnail and attributes into the codec and
    // closes the file again.
    virtual void ReadInfo(const std::filesystem::path& path) = 0;

    // Row reading: Open reads the header into the codec (size, bits, palette,
    // stored and decoded row bytes); ReadRow gives the next row in file order
    // as the image stores it; Finish reads the tail and closes the file.
    virtual void Open(const std::filesystem::path& path);
    virtual void ReadRow(BYTE* row);
    virtual void Finish();
    // Rows come bottom row first.
    virtual bool BottomUp() const { return false; }

    // Whole loads into an image; a raster copy beside it when raster is set.
    virtual bool LoadsImages() const { return false; }
    virtual ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                                 CRasterImage* raster);

    // A rectangle (inclusive bounds) as an RGB or channel raster.
    virtual std::unique_ptr<CRasterImage> ReadRect(const std::filesystem::path& path, int left,
                                                   int top, int right, int bottom);

protected:
    CImageFile& m_codec;
};

class ImageWriter {
public:
    explicit ImageWriter(CImageFile& codec) : m_codec(codec) {}
    virtual ~ImageWriter() = default;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Begin writes the header for the codec's geometry and attributes;
    // WriteRow takes one row as the image stores it (1-bit rows packed);
    // End writes the tail and puts the file in place.
    virtual void Begin(const std::filesystem::path& path) = 0;
    virtual void WriteRow(const BYTE* row) = 0;
    virtual void End() = 0;
    // Rows go bottom row first.
    virtual bool BottomUp() const { return false; }

    // Saves the image through Begin, WriteRow and End; the target file is
    // replaced only when everything is written.
    virtual void Save(const std::filesystem::path& path, CTiledImage& image,
                      const ImageFileOptions& options);

protected:
    CImageFile& m_codec;
};

// The load skeleton of the row formats: reduction, raster copy, progress,
// rows into the image and the tail.
ImageLoadResult LoadByRows(ImageReader& reader, CImageFile& codec,
                           const std::filesystem::path& path, CTiledImage& image,
                           CRasterImage* raster);

// The save skeleton of the row formats.
void SaveByRows(ImageWriter& writer, CImageFile& codec, const std::filesystem::path& path,
                CTiledImage& image);

// How the print path gets a picture's rows.
enum class PrintSource {
    // Loaded whole and written as a BMP beside the job, which the print reads.
    Picture,
    // Rectangles are read from the file itself by the codec (LoadRaster).
    InPlace,
    // Rectangles are read from the file itself by the TIFF reader; a picture
    // stored turned is converted whole first.
    TiffInPlace,
    // Converted into an XJT raster by bands; the print reads the first bands
    // while the later ones are still decoded.
    Bands,
};

// The open and save dialogs whose type lists name picture formats.
enum class FileDialogList {
    OpenDocument,  // File > Open
    PanelOpen,     // the layer panel's Load without a document
    LoadLayer,     // the layer panel's Load
    LayerSave,     // saving a layer
    LayoutImport,  // the layout's import of pictures
    ColorCombine,  // the pictures the colour combine takes, one entry of the import's list
};

// An entry of a dialog's type list. The entries of a list stand in the order
// of their places; the list's "all types" entry joins the patterns in the
// order of their all places. A place of -1: not there. A format's entry
// without a pattern names every extension of the format, so that each list
// offers a picture by any of its names (".tif" and ".tiff").
struct DialogFilter {
    FileDialogList list = FileDialogList::OpenDocument;
    int place = -1;
    int allPlace = -1;
    std::string text = {};
    std::string pattern = {};
};

struct ImageFormat {
    int type = 0;
    std::string name;
    std::vector<std::string> extensions;  // with the dot, upper case
    // Empty where the format has no reader or writer (yet).
    std::function<std::unique_ptr<ImageReader>(CImageFile&)> makeReader = {};
    std::function<std::unique_ptr<ImageWriter>(CImageFile&)> makeWriter = {};

    // What the format can do, for the code outside the codec: it asks these
    // instead of naming file types.
    // ReadInfo gives the size, depth and thumbnail without loading the
    // picture: previews and browsing show the file.
    bool readsHeader = false;
    // A document of pages: printed, placed and combined only as one page
    // rendered at the resolution of its block.
    bool pageDocument = false;
    PrintSource printSource = PrintSource::Picture;
    // The band conversion of PrintSource::Bands.
    void (CImageFile::*convertToXjt)(const std::filesystem::path& source,
                                     const std::filesystem::path& xjt) = nullptr;
    // The extension a layer loaded from such a file is saved back under, and
    // the layout's image information names the file by; empty: the layer is
    // saved as a layer file.
    std::string layerExtension = {};
    // The file records the picture's size on the media (its pixels at its
    // resolution), which a layout block of it keeps even when the image
    // shown was loaded reduced: the import takes its size in centimetres
    // from the file and the block's resolution from that size.
    bool recordsImportSize = false;
    // What the format adds to the dialogs' type lists.
    std::vector<DialogFilter> dialogFilters = {};
};

class ImageFormatRegistry {
public:
    ImageFormatRegistry() = default;
    ImageFormatRegistry(const ImageFormatRegistry&) = delete;
    ImageFormatRegistry& operator=(const ImageFormatRegistry&) = delete;

    // Adds a format, or replaces the one with the same type number.
    void Register(ImageFormat format);
    // The type number of a file from its last extension (case ignored); 0 when none.
    int TypeOf(const std::filesystem::path& path) const;
    std::optional<ImageFormat> Find(int type) const;
    // The format of a file by its extension; none for type 0.
    std::optional<ImageFormat> FindFile(const std::filesystem::path& path) const;
    // A dialog's type list: the formats' entries and the caller's own (files
    // that are no pictures) by place, and the entry of all types named
    // allText, first or last. Several patterns are joined by ";".
    enum class AllEntry { First, Last };
    std::vector<std::pair<std::string, std::string>> DialogFilters(
        FileDialogList list, const std::vector<DialogFilter>& own, const std::string& allText,
        AllEntry all) const;
    // Null when the type has no reader (writer).
    std::unique_ptr<ImageReader> MakeReader(int type, CImageFile& codec) const;
    std::unique_ptr<ImageWriter> MakeWriter(int type, CImageFile& codec) const;

    // The default context's registry: the built-in formats, unless the
    // context was given another one.
    static ImageFormatRegistry& Default();

private:
    mutable std::shared_mutex m_mutex;
    std::vector<ImageFormat> m_formats;
};

// Registers the formats this library builds (the one list of them).
void RegisterBuiltinImageFormats(ImageFormatRegistry& registry);

}  // namespace orv
