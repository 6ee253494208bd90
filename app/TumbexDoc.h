#pragma once
// CTumbexDoc: the layer document of the first template. The framework
// document around a CLayerDocModel: it serves the model's dialogs, views,
// panel and tool hooks, and answers Close, Save, Save As and Save Active
// Layer. The raster core edits the model through ILayerDocument.

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "core/ops/ViewAccess.h"
#include "layerdoc/LayerDocModel.h"
#include "widgets/DocView.h"

class CLayerViewAccess;

class CTumbexDoc : public CDocument, public orv::ILayerDocHost {
public:
    CTumbexDoc();
    ~CTumbexDoc() override;

    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    bool SaveModified() override;

    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();
    void OnSaveActiveLayer();

    // The layer document a view shows, null when it shows another kind.
    static CTumbexDoc* Of(const CView& view);

    orv::CLayerDocModel& Model() { return m_model; }
    const orv::CLayerDocModel& Model() const { return m_model; }
    CLayerViewAccess* FirstView() const;

    // The model's layers, as the shell's code reads them.
    int GetLayerCount() const { return m_model.GetLayerCount(); }
    CTiledImage* GetLayer(int index) const { return m_model.GetLayer(index); }
    int GetActiveLayerIndex() const { return m_model.GetActiveLayerIndex(); }
    int SetActiveLayer(int index, bool notify) { return m_model.SetActiveLayer(index, notify); }
    CTiledImage* GetRegionImage() const { return m_model.GetRegionImage(); }
    RECT GetRegionRect() const { return m_model.GetRegionRect(); }

    // ILayerDocHost
    std::vector<int> ShownLayers() const override;
    void SetShownLayers(std::vector<int> shown) override;
    std::optional<std::filesystem::path> AskLayerPath(const CTiledImage& layer,
                                                      const std::string& proposedName,
                                                      const std::filesystem::path& folder) override;
    std::optional<std::filesystem::path> AskGroupPath(const std::string& proposedName) override;
    void LayerAdded(CTiledImage& layer, int index) override;
    void ActiveLayerChanged(CTiledImage& layer) override;
    void RefreshLayersPanel() override;
    void ActiveViewChanged() override;
    void AddRecentFile(const std::filesystem::path& path) override;
    void RemoveRecentFile(const std::filesystem::path& path) override;
    void DropUndoRecords(const CTiledImage* image) override;
    void LayerRemoved(const CTiledImage& layer) override;

    // The shown-layer list kept until the first view exists (a document is
    // opened before its window is made).
    std::list<int> TakePendingShown();

    // The save dialogs; replaceable (tests script them).
    std::function<std::optional<std::filesystem::path>(const std::string& proposedName,
                                                       const std::filesystem::path& folder)>
        m_askLayerPath;
    std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>
        m_askGroupPath;

    // Opens a job file's layout once its media width is read: the print
    // layout's template installs it. Null: job files are not available.
    using JobFileOpener =
        std::function<bool(const std::string& path, std::FILE* file, double mediaWidthCm)>;
    static void SetJobFileOpener(JobFileOpener opener);

private:
    bool OpenJobFile(const std::string& path);
    void EndViewInputModes();

    orv::CLayerDocModel m_model;
    std::list<int> m_pendingShown;
};
