#pragma once
// PostScript, EPS and PDF import: decides the page size, resolution and pages
// of a document, renders them through the interpreter into a tiled image (the
// pages stacked in editor mode; the first chosen page, with the others in the
// layout view's page images, in layout mode) and registers as the codec's
// reader of file type 8.

#include <filesystem>
#include <string>

#include "core/tiles/TiledImage.h"
#include "imageio/formats/ImageFormat.h"
#include "imageio/postscript/PsSession.h"

namespace orv::ps {

// Texts the import throws (as plain-text errors).
inline constexpr const char* kOpenFileFailed = "Open File Failed";
inline constexpr const char* kUserCancelImport = "User Cancel Import";

// The shell's answers to the import's questions and the active print-layout
// view. Not owned; null: no dialogs (Cancel) and no layout view.
void SetPsImportPrompt(IPsImportPrompt* prompt);
IPsImportPrompt* GetPsImportPrompt();
void SetPsLayoutView(PsLayoutView* view);

// Layout mode: the resolution at which a 24-bit page of width x height points
// (at 72 dpi) stays within the limit (in units of 2^20 samples).
float LayoutResolution(double width, double height, int limit, float resolution = 72.0f);

// Layout mode, "the following": fills the view's list and count and appends
// a page image for every accepted page after the first; returns the pages to render.
int ParsePageList(const std::string& text, int pageCount, PsLayoutView& view);

// One import. Throws the texts above, or returns the success flag.
struct PsImportRequest {
    std::filesystem::path path;
    CTiledImage* target = nullptr;
    bool layoutMode = false;
    PsLayoutView* view = nullptr;       // layout mode
    IPsImportPrompt* prompt = nullptr;  // null: every question cancelled
    PsImportSettings settings;
    int rasterLoadLimit = 2;  // layout mode's memory limit
};
bool RunPostScriptImport(const PsImportRequest& request);

// True while an import runs (the views ignore activation meanwhile).
bool PsImportBusy();

class PostScriptImageReader : public ImageReader {
public:
    using ImageReader::ImageReader;
    void ReadInfo(const std::filesystem::path& path) override;
    bool LoadsImages() const override { return true; }
    ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) override;
};

}  // namespace orv::ps
