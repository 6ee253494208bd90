// The PostScript, EPS and PDF import of a layout, shared by the window and
// by the programs that lay out and print with no window.
#include <algorithm>
#include <memory>
#include <utility>

#include "core/tiles/TiledImage.h"
#include "imageio/postscript/PsImport.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"

namespace {

// Answers the Pages dialog of a layout without a window: every page, or the
// pages of a list as the dialog takes it. No other question is asked in a
// layout.
class FixedPagesPrompt : public orv::ps::IPsImportPrompt {
public:
    explicit FixedPagesPrompt(const std::string& pages) : m_pages(pages) {}
    bool askScale(orv::ps::ScaleDialogData&) override { return false; }
    bool askPages(orv::ps::PagesDialogData& dialog) override {
        dialog.choice = m_pages.empty() ? 0 : 1;
        dialog.pageText = m_pages;
        return true;
    }
    bool askLargeImage(std::uint64_t) override { return false; }

private:
    const std::string& m_pages;
};

}  // namespace

LayoutImage ImportLayoutPages(CLayoutModel& model, const std::string& path,
                              orv::ps::IPsImportPrompt* prompt) {
    LayoutImportState& imported = model.Files().ImportState();
    orv::ps::PsLayoutView pages;
    // A job being read, or a step being undone, names its pages: they are
    // rendered again without the Pages dialog.
    pages.selectedPages = std::clamp(imported.m_nPages, 0, orv::ps::PsLayoutView::kMaxPages);
    for (std::size_t i = 0; i < pages.pageList.size() && i < imported.m_nPageNumbers.size(); ++i) {
        pages.pageList[i] = imported.m_nPageNumbers[i];
    }
    // The size is given for this import alone.
    pages.laidOutWidthCm = std::exchange(imported.m_dLaidOutWidth, 0);
    pages.laidOutHeightCm = std::exchange(imported.m_dLaidOutHeight, 0);
    auto image = std::make_shared<CTiledImage>();
    orv::ps::PsImportRequest request;
    request.path = path;
    request.target = image.get();
    request.layoutMode = true;
    request.view = &pages;
    request.prompt = prompt;
    request.settings = orv::ps::LoadPsImportSettings();
    request.rasterLoadLimit = model.Media().m_nDisplayBudget;
    // The import raises its own busy flag: the views ignore activation
    // meanwhile. A failure is thrown with what the import said of it.
    orv::ps::ImportPostScript(request);
    imported.m_dImportWidth = pages.pageWidthCm;
    imported.m_dImportHeight = pages.pageHeightCm;
    imported.m_nPages = pages.selectedPages;
    for (std::size_t i = 0; i < imported.m_nPageNumbers.size() && i < pages.pageList.size(); ++i) {
        imported.m_nPageNumbers[i] = pages.pageList[i];
    }
    imported.m_pageImages.clear();
    for (auto& page : pages.pageImages) {
        imported.m_pageImages.push_back(std::shared_ptr<CTiledImage>(std::move(page)));
    }
    LayoutImage out;
    out.fullWidth = image->m_nWidth;
    out.fullHeight = image->m_nHeight;
    out.dpi = image->m_nDpi;
    out.image = std::move(image);
    return out;
}

LayoutImage CWindowlessLayoutHost::ImportPostScript(CLayoutModel& model, const std::string& path) {
    FixedPagesPrompt prompt(m_pages);
    return ImportLayoutPages(model, path, &prompt);
}
