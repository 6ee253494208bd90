#pragma once
// The seams of the print layout model: ILayoutHost is what the model asks of
// the window that shows it (repaints, scroll ranges, the title, dialogs, the
// PostScript import); ILayoutImageLoader loads block images and opens their
// files. CNullLayoutHost serves tests: no window, no dialogs, and no
// PostScript import; CWindowlessLayoutHost serves the programs that lay out
// and print with no window, and imports PostScript without a question.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "layout/PrintBlock.h"

class CLayoutModel;
namespace orv::ps {
class IPsImportPrompt;
}

// What a load hands the layout: the display image (reduced to the display
// budget), the print raster when one was kept, the picture's full size in
// pixels and its resolution.
struct LayoutImage {
    ImageRef image;
    RasterRef raster;
    int fullWidth = 0;
    int fullHeight = 0;
    double dpi = 0;
    int type = 0;  // file type number of the codec
};

class ILayoutHost {
public:
    virtual ~ILayoutHost() = default;
    virtual void UpdateScrollRanges() = 0;
    virtual void Invalidate() = 0;
    virtual void UpdatePositionBar() = 0;
    // Follows the selection; (-1, -1): wherever it is now.
    virtual void ScrollToBlock(double oldX, double oldY) = 0;
    // Brings a rectangle (cm) into view; an empty one at 0, 0 scrolls to the top.
    virtual void ScrollToRect(double x, double y, double width, double height) = 0;
    virtual std::string GetDocumentTitle() const = 0;
    virtual void SetDocumentTitle(const std::string& title) = 0;
    // The save dialog; nullopt on Cancel.
    virtual std::optional<std::string> AskSavePath(const std::string& proposed,
                                                   bool isTemplate) = 0;
    // Runs the PostScript/EPS/PDF import with its dialogs. It fills the
    // model's import state (ILayoutFiles::ImportState) and returns the first chosen page
    // (fullWidth/fullHeight: its rendered size).
    virtual LayoutImage ImportPostScript(CLayoutModel& model, const std::string& path) = 0;
    virtual void UpdateRecentImagesMenu() = 0;
    virtual void AddRecentFile(const std::string& path) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Client width of a full-screen window in pixels.
    virtual int FullScreenWidth() const = 0;
};

class CNullLayoutHost : public ILayoutHost {
public:
    void UpdateScrollRanges() override {}
    void Invalidate() override {}
    void UpdatePositionBar() override {}
    void ScrollToBlock(double, double) override {}
    void ScrollToRect(double, double, double, double) override {}
    std::string GetDocumentTitle() const override { return m_title; }
    void SetDocumentTitle(const std::string& title) override { m_title = title; }
    std::optional<std::string> AskSavePath(const std::string&, bool) override {
        return std::nullopt;
    }
    // Throws 57349: no import without the PostScript interpreter's dialogs.
    LayoutImage ImportPostScript(CLayoutModel& model, const std::string& path) override;
    void UpdateRecentImagesMenu() override {}
    void AddRecentFile(const std::string&) override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    int FullScreenWidth() const override { return 1280; }

private:
    std::string m_title = "Job1";
};

// The PostScript, EPS and PDF import of a layout. The pages the model lists
// (a job being read, a step being undone) are rendered without a question;
// otherwise the prompt chooses them (null: the import is cancelled). Fills
// the model's import state (ILayoutFiles::ImportState) and returns the first page
// (fullWidth/fullHeight: its rendered size).
LayoutImage ImportLayoutPages(CLayoutModel& model, const std::string& path,
                              orv::ps::IPsImportPrompt* prompt);

// The layout host of orvane-print, "orvane /p" and the sample tool: a
// document's pages import with no question, with the settings' limits; of a
// document no job names pages of, every page or those of the page list.
class CWindowlessLayoutHost : public CNullLayoutHost {
public:
    // pages: a list as the Pages dialog takes it ("3,1"); empty: every page.
    explicit CWindowlessLayoutHost(std::string pages = {}) : m_pages(std::move(pages)) {}
    LayoutImage ImportPostScript(CLayoutModel& model, const std::string& path) override;

private:
    std::string m_pages;
};

class ILayoutImageLoader {
public:
    virtual ~ILayoutImageLoader() = default;
    // A keep-raster load. Throws ErrorId, CFileException or std::bad_alloc.
    virtual LayoutImage Load(const std::string& path) = 0;
    // The file opened for reading, kept with its blocks. Throws CFileException.
    virtual FileRef Open(const std::string& path) = 0;
    // The bytes of a job or template file. Throws CFileException.
    virtual std::string ReadFile(const std::string& path) = 0;
};

// Called in a catch block around a picture's reading: a picture that is
// there but cannot be read (damaged or cut-short data, a kind or compression
// not read) is rethrown as an error naming the picture and what to do about
// it; every other failure (a file not found, memory, Esc, a picture changed
// meanwhile) passes as it is.
[[noreturn]] void RethrowNamingPicture(const std::string& path);

// Loads through the image codec with the keep-raster option.
class CCodecImageLoader : public ILayoutImageLoader {
public:
    LayoutImage Load(const std::string& path) override;
    FileRef Open(const std::string& path) override;
    std::string ReadFile(const std::string& path) override;
};
