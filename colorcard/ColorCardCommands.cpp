/*
 * Runs two commands on behalf of the windows that offer them. The import loads card files one
 * after another through a shared generator, hands each file's pages to the layout if there is one,
 * and stops at the first exception. The test-card command walks from view to document to active
 * layer, giving up at the first missing link, and repaints only after a successful paint.
 */
#include "colorcard/ColorCardCommands.h"

#include "colorcard/ColorBlockFile.h"
#include "colorcard/TestCard.h"
#include "core/ops/ViewAccess.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace {

// Rethrows the stored exception because its type can only be examined in a handler. Only an
// orv::Error carries an id to compare; every other type counts as a real failure and gets
// reported.
bool IsUserBreak(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const orv::Error& e) {
        return e.Id() == kErrUserBreak;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::vector<std::string> ImportColorCards(const std::vector<std::string>& files,
                                          CLayoutModel* layout) {
    std::vector<std::string> all;
    CColorBlockFile generator;
    for (const std::string& file : files) {
        try {
            generator.Load(file);
            if (layout != nullptr && !generator.m_generatedPages.empty()) {
                for (const std::string& page : generator.m_generatedPages) {
                    // Each page is shown as it arrives: the operator sees where it went.
                    layout->Files().AddImageFile(page);
                    layout->Host().ScrollToBlock(-1, -1);
                }
                // The page count covers this file alone, so the call must follow the loop that has
                // just added exactly those pages.
                layout->Files().SelectImportedColorCards(
                    static_cast<int>(generator.m_generatedPages.size()));
            }
        } catch (...) {
            // A failure ends the import; the cards before it stay placed. The
            // user's own break needs no message, anything else names the card.
            if (!IsUserBreak(std::current_exception())) {
                ShowMessageBox(
                    orv::FormatC(LoadString(kStrFileErrorNamed).c_str(),
                                 orv::ErrorText(std::current_exception()).c_str(), file.c_str()),
                    MB_OK | MB_ICONERROR);
            }
            // Leaving here skips the insert below, so the result lists only files that were
            // handled completely.
            break;
        }
        all.insert(all.end(), generator.m_generatedPages.begin(), generator.m_generatedPages.end());
    }
    return all;
}

bool RunTestCardCommand(ILayerView* view) {
    if (view == nullptr || view->GetViewMode() == 0) {
        return false;
    }
    ILayerDocument* doc = view->GetDocument();
    if (doc == nullptr || doc->GetLayerCount() <= 0) {
        return false;
    }
    const int active = doc->GetActiveLayerIndex();
    // A negative index means no active layer and must not reach GetLayer.
    CTiledImage* layer = active >= 0 ? doc->GetLayer(active) : nullptr;
    if (layer == nullptr || !PaintTestCard(*layer)) {
        return false;
    }
    view->Invalidate(true);
    return true;
}
