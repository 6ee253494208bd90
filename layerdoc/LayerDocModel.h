#pragma once
// The layer document without a window: an ordered stack of layer images with
// the folder and base name their files live under, the group file that lists
// them, the active layer and the blend mode, and the rules for adding,
// replacing, saving and closing. The Qt document wraps one; what needs a
// dialog, a view or a panel goes through ILayerDocHost, which tests script.

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ops/ViewAccess.h"
#include "platform/DibHeaders.h"

class CTiledImage;

namespace orv {

// Results of the save family: the message-box answers Yes, No and Cancel.
constexpr int kSaveDone = 6;
constexpr int kSaveFailed = 7;
constexpr int kSaveCancelled = 2;

class ILayerDocHost {
public:
    virtual ~ILayerDocHost() = default;
    // The first view's shown-layer list (indices, head first).
    virtual std::vector<int> ShownLayers() const = 0;
    virtual void SetShownLayers(std::vector<int> shown) = 0;
    // The save dialog for one layer; nothing when cancelled.
    virtual std::optional<std::filesystem::path> AskLayerPath(
        const CTiledImage& layer, const std::string& proposedName,
        const std::filesystem::path& folder) = 0;
    // The group-file save dialog; nothing when cancelled.
    virtual std::optional<std::filesystem::path> AskGroupPath(const std::string& proposedName) = 0;
    // Hooks of the tool window, the Layers panel, the view and the recent list.
    virtual void LayerAdded(CTiledImage& /*layer*/, int /*index*/) {}
    virtual void ActiveLayerChanged(CTiledImage& /*layer*/) {}
    virtual void RefreshLayersPanel() {}
    virtual void ActiveViewChanged() {}
    virtual void AddRecentFile(const std::filesystem::path& /*path*/) {}
    // The undo ring names images by pointer: an image leaving the stack is
    // dropped from it first.
    virtual void DropUndoRecords(const CTiledImage* /*image*/) {}
    // An image is about to leave the stack and be freed: whoever still
    // points at it (the open tool window) lets go now.
    virtual void LayerRemoved(const CTiledImage& /*layer*/) {}
    virtual void RemoveRecentFile(const std::filesystem::path& /*path*/) {}
};

// New-document defaults of the application.
struct NewImageDefaults {
    int width = 1000;
    int height = 1000;
    int bits = 24;
    int dpi = 300;
};

// The palette of a new 8-bit layer, blue, green, red per entry.
const std::array<RGBQUAD, 256>& DefaultLayerPalette();

// The raster core edits the model itself through ILayerDocument.
class CLayerDocModel : public ILayerDocument {
public:
    explicit CLayerDocModel(ILayerDocHost& host);
    ~CLayerDocModel() override;
    CLayerDocModel(const CLayerDocModel&) = delete;
    CLayerDocModel& operator=(const CLayerDocModel&) = delete;

    // One white layer of the defaults (or the pending image), active and shown.
    bool OnNewDocument(const std::string& title, const NewImageDefaults& defaults,
                       std::unique_ptr<CTiledImage> pending = nullptr);
    // A group file (".group") or one image file; false with the reason shown.
    // Job files belong to the print layout, not to this model.
    bool OnOpenDocument(const std::filesystem::path& path);

    int LoadLayerFile(const std::filesystem::path& path);
    void AddLayer(std::unique_ptr<CTiledImage> image, bool makeActive);
    void ReplaceActiveLayer(std::unique_ptr<CTiledImage> image);
    int SetActiveLayer(int index, bool notify) override;
    int GetActiveLayerIndex() const override { return m_nActiveLayer; }
    // Takes a layer off the stack; its undo records are dropped first.
    std::unique_ptr<CTiledImage> RemoveLayer(int index);
    // Moves the layer at source to target; the layers between shift one place
    // towards the source. The active index is left to the caller.
    void MoveLayer(int source, int target);

    int SaveLayer(CTiledImage& layer);
    int SaveLayerTo(CTiledImage& layer, const std::filesystem::path& path);
    int SaveLayerOrAsk(CTiledImage& layer);
    int SaveLayerAsDialog(CTiledImage& layer, const std::filesystem::path& initialFolder);
    int SaveAllLayers();
    int SaveAllLayersAs();
    int SaveGroupFile();
    int SaveGroupFileAs();
    // The close guard: true when the document may close.
    bool SaveModified();
    // Saves the active layer in place when it changed.
    void OnSaveActiveLayer();

    // The file a layer's picture is in, as the group file names it: the file
    // it was read from (".tiff", "U.TIF" or ".jpg" as much as ".tif") until
    // the layer is saved under its type's extension; then, and for a layer
    // never read from a file, folder + name + that extension.
    std::filesystem::path PictureFile(const CTiledImage& layer) const;
    // The layer at index was read from the file at path.
    void SetPictureFile(int index, const std::filesystem::path& path);

    int LayerCount() const { return static_cast<int>(m_layers.size()); }
    CTiledImage* Layer(int index) const;
    // The stack as the toolkit and the composer read it.
    const std::vector<CTiledImage*>& Layers() const { return m_view; }

    // ILayerDocument
    int GetLayerCount() const override { return LayerCount(); }
    CTiledImage* GetLayer(int index) const override { return Layer(index); }
    CTiledImage* GetRegionImage() const override { return m_pRegionImage.get(); }
    RECT GetRegionRect() const override {
        return RECT{m_regionRect[0], m_regionRect[1], m_regionRect[2], m_regionRect[3]};
    }

    // Region (selection) of the document: valid flag, rectangle, mask with
    // 255 outside.
    int m_bRegionValid = 0;
    int m_regionRect[4] = {0, 0, 0, 0};
    std::unique_ptr<CTiledImage> m_pRegionImage;

    std::string m_folder;    // with the trailing separator; empty for a new document
    std::string m_baseName;  // empty when none
    int m_bGroup = 0;
    int m_nBlendMode = 0;
    int m_bLayerSetChanged = 0;
    int m_bModified = 0;
    int m_nNextLayerNumber = 0;

private:
    // Every image that leaves the stack goes through here, so the undo ring
    // and the tool window never keep a freed one.
    void LayerLeaving(const CTiledImage& layer);
    void Append(std::unique_ptr<CTiledImage> image);
    void NameNewLayer(CTiledImage& image);
    void PutShownAtHead(int index);
    std::filesystem::path LayerPath(const CTiledImage& layer) const;

    ILayerDocHost& m_host;
    std::vector<std::unique_ptr<CTiledImage>> m_layers;
    // Layers whose picture is in a file other than folder + name + the
    // extension of their type.
    std::map<const CTiledImage*, std::filesystem::path> m_pictureFiles;
    std::vector<CTiledImage*> m_view;
    int m_nActiveLayer = -1;
};

}  // namespace orv
