#pragma once
// PostScript, EPS and PDF import: decides the page size, resolution and pages
// of a document, renders them through the interpreter into a tiled image (the
// pages stacked in editor mode; the first chosen page, with the others in the
// layout view's page images, in layout mode) and registers as the codec's
// reader of file type 8.

#include <filesystem>
#include <functional>
#include <memory>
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
// The same for a caller that tells failures itself: the errors the import
// says (an error of the document, 66890 naming it and the interpreter's
// words) are not shown but thrown, as one plain-text error, when it fails;
// kOpenFileFailed only when it said none. Questions and warnings are asked
// and shown as the request's settings say.
void ImportPostScript(PsImportRequest request);

// The folders of a colon-separated list that are absolute and owned by the
// user or root and writable by no one else; each other one is named in a
// message and left out.
std::string TrustedPsFolders(std::string_view key, std::string_view folders,
                             const PsMessageFunction& say = {});

// A page of a PostScript, EPS or PDF document as its block prints it: the
// answers the import gave when the page was laid out (the page, the page
// size and the resolution) and the block's size in source pixels.
struct PsPrintPage {
    std::string path;
    int page = 1;  // 1 for a document of one page
    double resolution = 72;
    int width = 0;
    int height = 0;
    // The size the page was laid out at, the first of its set's, in
    // centimetres; 0: its own.
    double pageWidthCm = 0;
    double pageHeightCm = 0;
};

// Renders the page for printing, asking nothing and touching no window: in
// the helper, with the import's bounds and its colour and anti-aliasing, on
// the calling thread. The page fills the block's width x height pixels as the
// window shows it, a PDF page of another size than its set's cut to that
// size. stopRequested, polled while the helper runs, ends the rendering
// (57370). Any other failure throws an error naming the document, the page
// and the reason.
std::unique_ptr<CTiledImage> RenderPsPrintPage(const PsPrintPage& page,
                                               const PsImportSettings& settings,
                                               const std::function<bool()>& stopRequested);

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
