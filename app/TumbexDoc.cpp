/*
 * Connects the framework's document commands to a layer model, which holds the layers and does the
 * loading and saving. Commands and framework calls come in here, end the views' input modes where
 * a save may follow, and go on to the model; the model calls back through the host methods to ask
 * for paths, to tell the tool window and the panel, and to reach the recent files and undo
 * records. Which layers are shown is kept in the first layer view, or in m_pendingShown until one
 * exists. The application object, the panel and the tool window may be absent, and a call meant
 * for one is then skipped.
 */
#include "app/TumbexDoc.h"

#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/App.h"
#include "app/LayerViewAccess.h"
#include "app/ViewToolWnd.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "core/undo/UndoManager.h"
#include "platform/CLocale.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"
#include "widgets/MyFileDialog.h"

namespace {

constexpr int kStrSaveGroupAs = 85;

// The static is built on first use, so an opener can be installed whatever the order in which
// global objects are initialised. One opener serves the whole program.
CTumbexDoc::JobFileOpener& JobOpener() {
    static CTumbexDoc::JobFileOpener opener;
    return opener;
}

// The length test comes first because the subtraction in the index would wrap for a shorter text.
// For "a.PJF" and ".pjf" the comparison starts at index 5 - 4 = 1. The casts matter: tolower is
// undefined for a negative char.
bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    if (text.size() < tail.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char a = text[text.size() - tail.size() + i];
        const char b = tail[i];
        if (std::tolower(static_cast<unsigned char>(a)) !=
            std::tolower(static_cast<unsigned char>(b))) {
            return false;
        }
    }
    return true;
}

QWidget* DialogParent() {
    return QApplication::activeWindow();
}

}  // namespace

CTumbexDoc::CTumbexDoc() : m_model(*this) {
    // A new document starts without a region to paint in.
    g_appState.m_bRegionValid = 0;
    OnCommand(57602, [this] { OnFileClose(); });
    OnCommand(57603, [this] { OnFileSave(); });
    OnCommand(57604, [this] { OnFileSaveAs(); });
    OnCommand(10004, [this] { OnSaveActiveLayer(); });
}

CTumbexDoc::~CTumbexDoc() {
    // The tool window works on this document's layers: it goes with them.
    ImageToolkit().g_pToolWnd.reset();
}

void CTumbexDoc::SetJobFileOpener(JobFileOpener opener) {
    JobOpener() = std::move(opener);
}

CTumbexDoc* CTumbexDoc::Of(const CView& view) {
    return dynamic_cast<CTumbexDoc*>(view.GetDocument());
}

CLayerViewAccess* CTumbexDoc::FirstView() const {
    for (CView* v : Views()) {
        if (auto* view = dynamic_cast<CLayerViewAccess*>(v)) {
            return view;
        }
    }
    return nullptr;
}

bool CTumbexDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) {
        return false;
    }
    orv::NewImageDefaults defaults;
    std::unique_ptr<CTiledImage> pending;
    if (g_theApp != nullptr) {
        defaults.width = g_theApp->m_nNewWidth;
        defaults.height = g_theApp->m_nNewHeight;
        defaults.bits = g_theApp->m_nNewBits;
        defaults.dpi = g_theApp->m_nNewResolution;
        // The pending image (a scan) is taken over once; the next New makes a white layer.
        pending.reset(static_cast<CTiledImage*>(g_theApp->m_pPendingImage));
        // Cleared at once, because the unique_ptr now owns the image: a pointer left here would be
        // taken over and deleted a second time by the next New.
        g_theApp->m_pPendingImage = nullptr;
        g_theApp->m_pNewDocument = this;
    }
    return m_model.OnNewDocument(GetTitle(), defaults, std::move(pending));
}

bool CTumbexDoc::OnOpenDocument(const std::string& path) {
    if (EndsWithNoCase(path, ".pjf")) {
        return OpenJobFile(path);
    }
    if (!m_model.OnOpenDocument(path)) {
        return false;
    }
    // Serves a view that already exists. One made later chooses its layers in its own
    // OnInitialUpdate.
    if (CLayerViewAccess* view = FirstView(); view && view->m_visibleLayers.empty()) {
        view->m_visibleLayers.push_front(0);
    }
    return true;
}

bool CTumbexDoc::OpenJobFile(const std::string& path) {
    // The job lives on in a print-layout document; this one is discarded.
    if (!JobOpener()) {
        ShowMessageBox(LoadString(IDS_NOT_AVAILABLE), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    CFileException error(CFileException::none, 0, path);
    const orv::NamedStream file = orv::OpenNamedStream(path, "r", &error);
    if (!file) {
        ShowMessageBox(error.Id() == kStrHeldByDatabase ? error.Text()
                                                        : LoadString(IDS_OPEN_FILE_FAIL));
        RemoveRecentFile(path);
        return false;
    }
    // The media width is read in the C locale, whatever the desktop's is.
    char word[64] = {};
    const std::optional<double> mediaWidth =
        std::fscanf(file.get(), "%63s", word) == 1 ? orv::ParseDouble(word) : std::nullopt;
    // The negated comparison also refuses NaN, which a plain test for zero or less would let
    // through.
    if (!mediaWidth || !(*mediaWidth > 0)) {
        ShowMessageBox(LoadString(IDS_OPEN_FILE_FAIL));
        RemoveRecentFile(path);
        return false;
    }
    // The opener gets the stream just behind the first word, the width having been read from it.
    // Its result is dropped: the framework is told false either way.
    JobOpener()(path, file.get(), *mediaWidth);
    return false;
}

void CTumbexDoc::EndViewInputModes() {
    // A palette entry highlighted on the screen must not reach a file.
    for (CView* v : Views()) {
        if (auto* view = dynamic_cast<CLayerViewAccess*>(v); view && view->m_endInputModes) {
            view->m_endInputModes();
        }
    }
}

// The framework's path is not used; the model decides where its layers go. A result other than
// kSaveDone reaches the framework as a failed save.
bool CTumbexDoc::OnSaveDocument(const std::string&) {
    EndViewInputModes();
    return m_model.SaveAllLayers() == orv::kSaveDone;
}

bool CTumbexDoc::SaveModified() {
    EndViewInputModes();
    return m_model.SaveModified();
}

void CTumbexDoc::OnFileClose() {
    if (CDocTemplate* t = GetDocTemplate()) {
        t->CloseDocument(this);
    }
}

void CTumbexDoc::OnFileSave() {
    EndViewInputModes();
    m_model.SaveAllLayers();
}

void CTumbexDoc::OnFileSaveAs() {
    EndViewInputModes();
    m_model.SaveAllLayersAs();
}

void CTumbexDoc::OnSaveActiveLayer() {
    EndViewInputModes();
    m_model.OnSaveActiveLayer();
}

// Leaves an empty list behind, so the first view to ask gets the layers and a later one falls back
// to layer 0.
std::list<int> CTumbexDoc::TakePendingShown() {
    return std::exchange(m_pendingShown, {});
}

std::vector<int> CTumbexDoc::ShownLayers() const {
    const CLayerViewAccess* view = FirstView();
    const std::list<int>& shown = view ? view->m_visibleLayers : m_pendingShown;
    return {shown.begin(), shown.end()};
}

// Must choose the same place as ShownLayers, the first layer view or else the pending list, or the
// model would read back something other than what it set.
void CTumbexDoc::SetShownLayers(std::vector<int> shown) {
    std::list<int> list(shown.begin(), shown.end());
    if (CLayerViewAccess* view = FirstView()) {
        view->m_visibleLayers = std::move(list);
    } else {
        m_pendingShown = std::move(list);
    }
}

std::optional<std::filesystem::path> CTumbexDoc::AskLayerPath(const CTiledImage&,
                                                              const std::string& proposedName,
                                                              const std::filesystem::path& folder) {
    if (m_askLayerPath) {
        return m_askLayerPath(proposedName, folder);
    }
    int index = GetProfileInt("MyFileDialog", "SaveLayerAs", 1);
    const std::optional<std::filesystem::path> chosen =
        RunSaveFileDialog(DialogParent(), proposedName, LayerSaveFilters(), index, folder);
    // The filter index is stored after a choice only, so a cancelled dialog leaves the remembered
    // one alone.
    if (chosen) {
        WriteProfileInt("MyFileDialog", "SaveLayerAs", index);
    }
    return chosen;
}

std::optional<std::filesystem::path> CTumbexDoc::AskGroupPath(const std::string& proposedName) {
    if (m_askGroupPath) {
        return m_askGroupPath(proposedName);
    }
    // Folder and name are joined as plain text, so a folder that is not empty has to end with its
    // separator.
    const QString chosen = CFileDialog::GetSaveFileName(
        DialogParent(), QString::fromStdString(LoadString(kStrSaveGroupAs)),
        QString::fromStdString(m_model.m_folder + proposedName),
        ShownFileTypes("Group Files (*.group)"), CFileDialog::SaveName());
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.toStdString());
}

void CTumbexDoc::LayerAdded(CTiledImage& layer, int index) {
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->OnLayerAdded(layer, index);
    }
}

void CTumbexDoc::ActiveLayerChanged(CTiledImage& layer) {
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->OnActiveLayerChanged(layer);
    }
}

void CTumbexDoc::LayerRemoved(const CTiledImage& layer) {
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->OnLayerRemoved(layer);
    }
}

void CTumbexDoc::RefreshLayersPanel() {
    if (g_appState.m_pLayersPanel != nullptr) {
        g_appState.m_pLayersPanel->RedrawList();
    }
}

void CTumbexDoc::ActiveViewChanged() {
    ILayerView* active = g_appState.g_pActiveView;
    // The active view is global and may show another document. With no active view the cast gives
    // null and nothing is redrawn.
    auto* view = dynamic_cast<CView*>(active);
    if (view != nullptr && view->GetDocument() == this) {
        view->UpdateScrollBars();
        active->Invalidate(true);
    }
}

void CTumbexDoc::AddRecentFile(const std::filesystem::path& path) {
    if (g_theApp != nullptr) {
        g_theApp->AddRecentFile(path.string());
    }
}

void CTumbexDoc::DropUndoRecords(const CTiledImage* image) {
    if (g_theApp != nullptr && g_theApp->m_pUndoManager) {
        g_theApp->m_pUndoManager->DropImageRecords(image);
    }
}

void CTumbexDoc::RemoveRecentFile(const std::filesystem::path& path) {
    if (g_theApp != nullptr) {
        g_theApp->RemoveRecentFile(path.string());
    }
}
