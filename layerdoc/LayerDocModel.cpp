/*
 * Keeps the stack of layer images behind a document and moves it between memory and disk. m_layers
 * owns the images and m_view repeats the same pointers in the same order, so whatever adds,
 * removes, replaces or reorders a layer has to change both. Opening reads a group file or a single
 * picture through LoadLayerFile; saving a whole document goes layer by layer first and writes any
 * group file last, so that it records the final paths. LayerLeaving must run while an image is
 * still alive, because the host and m_pictureFiles know it by address.
 */
#include "layerdoc/LayerDocModel.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "core/tiles/TiledImage.h"
#include "imageio/GroupFile.h"
#include "imageio/ImageFile.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace orv {
namespace {

constexpr int kStrSaveNamed = 87;    // "Document will be closed, Save document %s?"
constexpr int kStrSaveUnnamed = 88;  // "Document will be closed, Save document?"
constexpr int kStrWriteGroupFailed = 61650;

constexpr int kTypeLayerFile = kFileTypeXjf;

// Folds ASCII letters only and ignores the locale, so other bytes of a path pass unchanged and
// comparisons give the same answer on every system.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The extension a layer of this type is saved back under; empty where the
// layer is saved as a layer file instead.
std::string LayerExtensionOf(int type) {
    const std::optional<ImageFormat> format = ImageFormatRegistry::Default().Find(type);
    return format ? format->layerExtension : std::string();
}

// Types without a layer extension map to ".xjf", in step with SaveLayer, which turns such a layer
// into a layer file before it builds the path.
std::string ExtensionOf(int type) {
    const std::string extension = LayerExtensionOf(type);
    return extension.empty() ? ".xjf" : extension;
}

// Yields 0 both for an extension the registry doesn't know and for a format that layers can't be
// saved back in.
int TypeOfExtension(const std::filesystem::path& path) {
    const std::optional<ImageFormat> format = ImageFormatRegistry::Default().FindFile(path);
    return format && !format->layerExtension.empty() ? format->type : 0;
}

// The result can be joined to a file name by plain concatenation: "/a/b.tif" gives "/a/", "/b.tif"
// gives "/" without doubling the slash, and a bare "b.tif" gives an empty string.
std::string FolderOf(const std::filesystem::path& path) {
    std::string folder = path.parent_path().string();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Call this only from inside a catch block; elsewhere std::current_exception() is null and there
// is nothing to report.
void Report() {
    ReportException(std::current_exception());
}

}  // namespace

const std::array<RGBQUAD, 256>& DefaultLayerPalette() {
    // Built once, on the first call, and shared from then on; callers copy from it.
    static const std::array<RGBQUAD, 256> palette = [] {
        static constexpr unsigned char kNamed[123][3] = {
            {255, 0, 0},     {255, 255, 0},   {0, 255, 0},     {0, 255, 255},   {0, 0, 255},
            {255, 0, 255},   {255, 255, 255}, {234, 234, 234}, {223, 223, 223}, {212, 212, 212},
            {201, 201, 201}, {191, 191, 191}, {179, 179, 179}, {168, 168, 168}, {156, 156, 156},
            {145, 145, 145}, {206, 0, 54},    {255, 239, 0},   {0, 152, 82},    {0, 174, 227},
            {42, 19, 109},   {206, 0, 121},   {133, 133, 133}, {120, 120, 120}, {108, 108, 108},
            {96, 96, 96},    {82, 82, 82},    {68, 68, 68},    {54, 54, 54},    {39, 39, 39},
            {22, 22, 22},    {0, 0, 0},       {243, 169, 136}, {248, 190, 145}, {253, 211, 154},
            {255, 243, 172}, {217, 229, 171}, {191, 218, 170}, {165, 208, 169}, {163, 211, 208},
            {158, 213, 243}, {159, 180, 217}, {159, 162, 202}, {158, 144, 188}, {179, 151, 191},
            {200, 158, 193}, {240, 171, 196}, {242, 171, 168}, {230, 121, 88},  {240, 159, 97},
            {248, 191, 106}, {255, 239, 121}, {195, 218, 125}, {156, 202, 126}, {109, 186, 127},
            {106, 189, 187}, {95, 193, 236},  {108, 149, 200}, {111, 124, 179}, {112, 96, 157},
            {146, 103, 160}, {177, 110, 162}, {229, 122, 166}, {230, 122, 131}, {206, 0, 54},
            {226, 115, 0},   {239, 167, 0},   {255, 239, 0},   {162, 202, 0},   {96, 179, 38},
            {0, 152, 82},    {0, 159, 162},   {0, 174, 227},   {0, 118, 178},   {0, 79, 149},
            {42, 19, 109},   {102, 0, 112},   {141, 0, 115},   {206, 0, 121},   {206, 0, 95},
            {145, 0, 38},    {160, 81, 3},    {169, 119, 0},   {183, 171, 0},   {114, 142, 0},
            {67, 126, 28},   {0, 107, 58},    {0, 112, 115},   {0, 122, 160},   {0, 83, 125},
            {0, 56, 105},    {30, 10, 77},    {72, 0, 79},     {100, 0, 81},    {146, 0, 85},
            {146, 0, 67},    {110, 0, 29},    {121, 62, 3},    {128, 90, 0},    {139, 130, 0},
            {86, 108, 0},    {51, 96, 21},    {0, 81, 44},     {0, 85, 88},     {0, 93, 121},
            {0, 63, 96},     {0, 43, 80},     {22, 10, 58},    {55, 0, 59},     {76, 0, 62},
            {111, 0, 65},    {111, 0, 50},    {210, 192, 169}, {171, 152, 132}, {133, 116, 101},
            {99, 83, 75},    {67, 57, 54},    {208, 173, 127}, {179, 143, 97},  {153, 117, 71},
            {128, 93, 47},   {105, 71, 22},   {255, 255, 255}};
        std::array<RGBQUAD, 256> p{};
        auto grey = [](int v) {
            const BYTE b = static_cast<BYTE>(v);
            return RGBQUAD{b, b, b, 0};
        };
        // The table is written red, green, blue while RGBQUAD starts with blue, hence the swapped
        // subscripts.
        for (int i = 0; i < 123; ++i)
            p[static_cast<std::size_t>(i)] = RGBQUAD{kNamed[i][2], kNamed[i][1], kNamed[i][0], 0};
        // These five entries take their own index as the grey level, 123 to 127.
        for (int i = 123; i < 128; ++i)
            p[static_cast<std::size_t>(i)] = grey(i);
        // The upper half is a grey ramp in steps of two: entry 128 is 0, 129 is 2, and 254 is 252.
        for (int i = 128; i < 255; ++i)
            p[static_cast<std::size_t>(i)] = grey(2 * (i - 128));
        // Set apart from the ramp, whose formula would give 254 here and not full white.
        p[255] = grey(255);
        return p;
    }();
    return palette;
}

CLayerDocModel::CLayerDocModel(ILayerDocHost& host) : m_host(host) {}

// The host hears about each layer while the images still exist; the members are destroyed only
// after this body ends. The host is held by reference, so it has to outlive the model.
CLayerDocModel::~CLayerDocModel() {
    for (const auto& layer : m_layers)
        LayerLeaving(*layer);
}

// Must be called before the image is freed or handed away. The map entry has to go because its key
// is the address: a later image allocated at the same place would otherwise inherit the old
// picture file.
void CLayerDocModel::LayerLeaving(const CTiledImage& layer) {
    m_pictureFiles.erase(&layer);
    m_host.DropUndoRecords(&layer);
    m_host.LayerRemoved(layer);
}

// An index outside the stack gives nullptr, including the -1 that m_nActiveLayer holds before the
// first activation.
CTiledImage* CLayerDocModel::Layer(int index) const {
    if (index < 0 || index >= LayerCount())
        return nullptr;
    return m_layers[static_cast<std::size_t>(index)].get();
}

// The raw pointer is read first because the move leaves image empty. Both vectors grow at the end,
// so the new layer's index is LayerCount() - 1 afterwards.
void CLayerDocModel::Append(std::unique_ptr<CTiledImage> image) {
    m_view.push_back(image.get());
    m_layers.push_back(std::move(image));
}

// The index is inserted without looking for it in the list, so callers pass one that isn't shown
// yet.
void CLayerDocModel::PutShownAtHead(int index) {
    std::vector<int> shown = m_host.ShownLayers();
    shown.insert(shown.begin(), index);
    m_host.SetShownLayers(std::move(shown));
}

// Works by concatenation, which is why m_pszFileName must end with a separator. With folder "/a/",
// name "b" and a type that has no layer extension the result is "/a/b.xjf".
std::filesystem::path CLayerDocModel::LayerPath(const CTiledImage& layer) const {
    return layer.m_pszFileName + layer.m_pszName + ExtensionOf(layer.m_nLoadStatus);
}

// A recorded path wins over the built one, since the extension derived from the type can differ
// from the one the file really has.
std::filesystem::path CLayerDocModel::PictureFile(const CTiledImage& layer) const {
    const auto kept = m_pictureFiles.find(&layer);
    return kept != m_pictureFiles.end() ? kept->second : LayerPath(layer);
}

// The path is keyed by the image and not by its index, so moving layers around needs no update
// here. An index outside the stack is ignored.
void CLayerDocModel::SetPictureFile(int index, const std::filesystem::path& path) {
    if (const CTiledImage* layer = Layer(index)) {
        m_pictureFiles[layer] = path;
    }
}

// A pending image is taken over as it is and the defaults are then not used. The code activates
// and shows index 0, so it relies on the stack being empty on entry.
bool CLayerDocModel::OnNewDocument(const std::string& title, const NewImageDefaults& defaults,
                                   std::unique_ptr<CTiledImage> pending) {
    try {
        std::unique_ptr<CTiledImage> image = std::move(pending);
        if (!image) {
            image = std::make_unique<CTiledImage>();
            image->CreateFilled(defaults.width, defaults.height, defaults.bits, RGB(255, 255, 255));
            image->m_nDpi = defaults.dpi;
            // In a one-bit layer index 0 is white and index 1 is black; the palette has to be set
            // by hand to get that order.
            if (defaults.bits == 1) {
                image->m_pPalette[0] = RGBQUAD{255, 255, 255, 0};
                image->m_pPalette[1] = RGBQUAD{0, 0, 0, 0};
            } else if (defaults.bits == 8) {
                std::copy_n(DefaultLayerPalette().begin(), 256, image->m_pPalette);
                image->m_crInk = static_cast<COLORREF>(-2);
            }
        }
        image->m_pszName = title;
        m_baseName = title;
        Append(std::move(image));
        // Comes after Append because SetActiveLayer ignores an index that isn't in the stack yet.
        SetActiveLayer(0, true);
        PutShownAtHead(0);
        return true;
    } catch (const std::bad_alloc&) {
        ShowMemoryError();
    } catch (...) {
        ShowSystemError();
    }
    m_layers.clear();
    m_view.clear();
    return false;
}

// Returns the index of the new layer, or -1 after the error has been reported; an exception thrown
// in here does not reach the caller.
int CLayerDocModel::LoadLayerFile(const std::filesystem::path& path) {
    try {
        auto image = std::make_unique<CTiledImage>();
        image->Load(path);
        // Filling the tiles marks the image changed, but it matches its file.
        image->m_bModified = 0;
        // The extension isn't kept in the layer: "/a/b.jpg" becomes folder "/a/" and name "b".
        // That is why the full path is recorded separately below.
        image->m_pszFileName = FolderOf(path);
        image->m_pszName = path.stem().string();
        CTiledImage& added = *image;
        Append(std::move(image));
        const int index = LayerCount() - 1;
        SetPictureFile(index, path);
        // Only the layer that lands at the bottom of the stack enters the recent list, so opening
        // a group doesn't flood it with the files of its other layers.
        if (index == 0)
            m_host.AddRecentFile(path);
        // Called last, when the layer is named, in the stack and tied to its file, so the host can
        // query the model about it.
        m_host.LayerAdded(added, index);
        return index;
    } catch (...) {
        Report();
        return -1;
    }
}

// A ".group" extension in any letter case selects the group branch; everything else is loaded as
// one picture. Failures take the path off the recent list, so it doesn't offer a file that
// couldn't be opened.
bool CLayerDocModel::OnOpenDocument(const std::filesystem::path& path) {
    int active = 0;
    try {
        if (Lower(path.extension().string()) == ".group") {
            m_folder = FolderOf(path);
            m_baseName = path.stem().string();
            m_bGroup = 1;
            // The host has to let go of the old layers before clear() frees them.
            for (const auto& layer : m_layers)
                LayerLeaving(*layer);
            m_layers.clear();
            m_view.clear();
            const GroupFileData group = ReadGroupFile(path);
            if (group.layerCount < 1) {
                m_host.RemoveRecentFile(path);
                return false;
            }
            active = group.activeLayer;
            for (const GroupLayerEntry& entry : group.layers) {
                if (!entry.IsLoadable())
                    continue;
                const int index = LoadLayerFile(entry.file);
                if (index < 0) {
                    // The group file still lists a layer that isn't in the stack, so the set
                    // counts as changed and a save will write the list anew.
                    m_bLayerSetChanged = 1;
                    continue;
                }
                Layer(index)->m_nOpacity = entry.opacity;
                // The file counts layers from 1 and skipped entries leave gaps, so the active
                // number is translated to the index the layer really got. If the active layer is 2
                // and the first entry failed to load, entry 3 sits at index 1 and active becomes
                // 1.
                if (entry.number - 1 == active)
                    active = index;
                // Each displayed layer goes in front of the earlier ones, so the last one
                // displayed ends up at the head of the list.
                if (entry.IsDisplayed())
                    PutShownAtHead(index);
            }
        } else {
            const int index = LoadLayerFile(path);
            if (index < 0) {
                m_host.RemoveRecentFile(path);
                return false;
            }
            m_folder = Layer(index)->m_pszFileName;
            m_baseName = Layer(index)->m_pszName;
            m_bGroup = 0;
        }
    } catch (...) {
        Report();
        m_host.RemoveRecentFile(path);
        return false;
    }
    // A view needs something to show even when the group marked no layer as displayed.
    if (m_host.ShownLayers().empty())
        PutShownAtHead(0);
    SetActiveLayer(active, true);
    // SetActiveLayer leaves the old index in place when it refuses a new one. An index left over
    // from a taller stack is caught here and falls back to the first layer.
    if (m_nActiveLayer >= LayerCount())
        SetActiveLayer(0, true);
    // A group whose entries all failed to load gets here with an empty stack and counts as a
    // failed open.
    if (LayerCount() >= 1) {
        m_host.AddRecentFile(path);
        return true;
    }
    m_host.RemoveRecentFile(path);
    return false;
}

// The number goes up at least once per call, so two new layers get different names even while
// neither is on disk. With base name "map", the counter at 0 and "mapL1.tif" in the folder, 1 is
// taken and the layer becomes "mapL2". Without a folder there is nothing to compare with and the
// next number is used directly.
void CLayerDocModel::NameNewLayer(CTiledImage& image) {
    if (!m_folder.empty()) {
        image.m_pszFileName = m_folder;
        // A new layer must not be saved over another layer's file, whatever
        // type that layer was kept in.
        auto taken = [this](int n) {
            const std::string stem = m_folder + m_baseName + "L" + std::to_string(n);
            for (const char* ext : {".pcx", ".xjf", ".tif", ".bmp"}) {
                // The overload with an error code makes exists() return false on an error and not
                // throw.
                std::error_code ec;
                if (std::filesystem::exists(stem + ext, ec))
                    return true;
            }
            return false;
        };
        do {
            ++m_nNextLayerNumber;
        } while (taken(m_nNextLayerNumber));
    } else {
        ++m_nNextLayerNumber;
    }
    image.m_pszName = m_baseName + "L" + std::to_string(m_nNextLayerNumber);
}

// A layer that brings both folder and name keeps them; if either is empty, NameNewLayer assigns
// the name. The layer is marked changed in every case, so a caller whose image matches its file
// has to reset that afterwards.
void CLayerDocModel::AddLayer(std::unique_ptr<CTiledImage> image, bool makeActive) {
    if (image->m_pszFileName.empty() || image->m_pszName.empty())
        NameNewLayer(*image);
    // The move hands over the pointer and leaves the image where it is, so this reference stays
    // valid.
    CTiledImage& added = *image;
    Append(std::move(image));
    const int index = LayerCount() - 1;
    if (makeActive)
        SetActiveLayer(index, true);
    added.m_bModified = 1;
    m_bLayerSetChanged = 1;
    m_host.LayerAdded(added, index);
    m_host.RefreshLayersPanel();
    if (makeActive)
        PutShownAtHead(m_nActiveLayer);
}

// The new image takes the same slot, so the active index and the shown lists keep their meaning.
// Without an active layer nothing happens and the passed image is freed.
void CLayerDocModel::ReplaceActiveLayer(std::unique_ptr<CTiledImage> image) {
    if (m_nActiveLayer < 0 || m_nActiveLayer >= LayerCount())
        return;
    NameNewLayer(*image);
    auto& slot = m_layers[static_cast<std::size_t>(m_nActiveLayer)];
    // Has to precede the assignment to slot, which frees the old image.
    LayerLeaving(*slot);
    image->m_bModified = 1;
    slot = std::move(image);
    m_view[static_cast<std::size_t>(m_nActiveLayer)] = slot.get();
    m_bLayerSetChanged = 1;
    m_host.RefreshLayersPanel();
}

// Ownership passes to the caller, and the image is freed if the result is dropped. Neither the
// active index nor the shown lists are adjusted here; DeleteSelectedLayer does that for the panel.
std::unique_ptr<CTiledImage> CLayerDocModel::RemoveLayer(int index) {
    if (index < 0 || index >= LayerCount())
        return nullptr;
    LayerLeaving(*Layer(index));
    std::unique_ptr<CTiledImage> image = std::move(m_layers[static_cast<std::size_t>(index)]);
    m_layers.erase(m_layers.begin() + index);
    m_view.erase(m_view.begin() + index);
    m_bLayerSetChanged = 1;
    return image;
}

void CLayerDocModel::MoveLayer(int source, int target) {
    if (source < 0 || target < 0 || source >= LayerCount() || target >= LayerCount() ||
        source == target)
        return;
    // The range between the two places is rotated by one. For A B C D, moving 0 to 2 gives B C A D
    // and moving 2 to 0 gives C A B D. Both vectors get the same rotation, which keeps them
    // parallel.
    const auto rotate = [source, target](auto& v) {
        if (source < target)
            std::rotate(v.begin() + source, v.begin() + source + 1, v.begin() + target + 1);
        else
            std::rotate(v.begin() + target, v.begin() + source, v.begin() + source + 1);
    };
    rotate(m_layers);
    rotate(m_view);
    m_bLayerSetChanged = 1;
}

// Returns the index that was active before, also when the new one is refused, so a caller can
// switch for a while and switch back. Without notify the host isn't told.
int CLayerDocModel::SetActiveLayer(int index, bool notify) {
    const int previous = m_nActiveLayer;
    if (index < 0 || index >= LayerCount())
        return previous;
    m_nActiveLayer = index;
    if (notify) {
        m_host.ActiveViewChanged();
        m_host.ActiveLayerChanged(*Layer(index));
    }
    return previous;
}

// An unchanged layer counts as saved without touching the disk. The changed mark is cleared only
// after the write succeeded, so a failed save is tried again next time.
int CLayerDocModel::SaveLayer(CTiledImage& layer) {
    if (!layer.m_bModified)
        return kSaveDone;
    try {
        // The type is settled before the path is built, because the extension follows from it.
        if (LayerExtensionOf(layer.m_nLoadStatus).empty())
            layer.m_nLoadStatus = kTypeLayerFile;
        const std::filesystem::path path = LayerPath(layer);
        if (layer.m_nLoadStatus == kTypeLayerFile) {
            SaveLayerFile(path, layer, layer.m_pReader ? 0 : 1);
        } else {
            CImageFile codec;
            codec.SaveImage(path, layer, layer.m_nLoadStatus);
        }
        layer.m_bModified = 0;
        // The picture is now in the file of its type's extension.
        m_pictureFiles.erase(&layer);
        m_host.RefreshLayersPanel();
        return kSaveDone;
    } catch (...) {
        // The codec writes through a temporary file, so the old picture is
        // still whole: nothing is deleted here.
        Report();
        return kSaveFailed;
    }
}

// A layer with m_pReader keeps its name, type and recorded file whatever path is written. A layer
// without one moves to the new file and takes all three from the path.
int CLayerDocModel::SaveLayerTo(CTiledImage& layer, const std::filesystem::path& path) {
    const int type = TypeOfExtension(path);
    const bool readingLayerFile = layer.m_pReader != nullptr;
    try {
        if (type == kTypeLayerFile && readingLayerFile) {
            SaveLayerFile(path, layer, 2);
            return kSaveDone;
        }
        if (type == kTypeLayerFile) {
            SaveLayerFile(path, layer, 1);
        } else {
            CImageFile codec;
            codec.SaveImage(path, layer, type);
        }
        if (!readingLayerFile) {
            layer.m_nLoadStatus = type;
            layer.m_pszFileName = FolderOf(path);
            layer.m_pszName = path.stem().string();
            // The name as written: "U.TIF" is not "U.tif" here.
            m_pictureFiles[&layer] = path;
            // The group file lists layers by path, so a renamed layer makes it out of date.
            m_bLayerSetChanged = 1;
        }
        layer.m_bModified = 0;
        return kSaveDone;
    } catch (...) {
        Report();
        // Keeps SaveLayer from skipping this layer on the next attempt.
        layer.m_bModified = 1;
        return kSaveFailed;
    }
}

int CLayerDocModel::SaveLayerAsDialog(CTiledImage& layer,
                                      const std::filesystem::path& initialFolder) {
    const std::optional<std::filesystem::path> chosen =
        m_host.AskLayerPath(layer, layer.m_pszName + ".xjf", initialFolder);
    if (!chosen)
        return kSaveCancelled;
    // Choosing the layer's own path is treated as an ordinary save. Letter case is ignored, so
    // "A.XJF" and "a.xjf" in the same folder count as the same file.
    if (Lower(chosen->string()) == Lower(LayerPath(layer).string()))
        return SaveLayer(layer);
    return SaveLayerTo(layer, *chosen);
}

// Only a named layer that is already a layer file is saved without a question; other types and
// unnamed layers go through the dialog.
int CLayerDocModel::SaveLayerOrAsk(CTiledImage& layer) {
    if (!layer.m_pszFileName.empty() && !layer.m_pszName.empty() &&
        layer.m_nLoadStatus == kTypeLayerFile)
        return SaveLayer(layer);
    return SaveLayerAsDialog(layer, layer.m_pszFileName);
}

namespace {
// Failure outranks cancelling, and cancelling outranks success. Done, cancelled, failed gives
// failed, and a later success doesn't lift an earlier cancel.
int Combine(int combined, int result) {
    if (result == kSaveFailed)
        return kSaveFailed;
    if (result == kSaveCancelled && combined == kSaveDone)
        return kSaveCancelled;
    return combined;
}
}  // namespace

int CLayerDocModel::SaveAllLayers() {
    if (m_layers.empty())
        return kSaveDone;
    int combined = kSaveDone;
    // A failure or a cancelled dialog doesn't stop the loop; the remaining layers still get their
    // turn.
    for (const auto& layer : m_layers)
        combined = Combine(combined, SaveLayerOrAsk(*layer));
    // Runs after the layers, since saving may have changed their paths. A single layer that didn't
    // come from a group needs no group file.
    if ((LayerCount() > 1 || m_bGroup) && m_bLayerSetChanged)
        SaveGroupFile();
    return combined;
}

int CLayerDocModel::SaveAllLayersAs() {
    int combined = kSaveDone;
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        CTiledImage& layer = *m_layers[i];
        // The first dialog opens in the first layer's own folder; the later ones pass an empty
        // folder.
        combined = Combine(
            combined, SaveLayerAsDialog(layer, i == 0 ? std::filesystem::path(layer.m_pszFileName)
                                                      : std::filesystem::path()));
    }
    if (LayerCount() > 1 || m_bGroup) {
        if (SaveGroupFileAs() == kSaveDone)
            m_bLayerSetChanged = 0;
    }
    return combined;
}

int CLayerDocModel::SaveGroupFile() {
    // Without a full name SaveGroupFileAs asks for one, stores it and calls back into this method.
    if (m_folder.empty() || m_baseName.empty())
        return SaveGroupFileAs();
    GroupFileData data;
    data.activeLayer = m_nActiveLayer;
    const std::vector<int> shown = m_host.ShownLayers();
    for (int i = 0; i < LayerCount(); ++i) {
        const CTiledImage& layer = *Layer(i);
        GroupLayerEntry entry;
        // Numbers in the file start at 1 while activeLayer stays an index from 0; OnOpenDocument
        // relies on this when it compares number - 1 with the active layer.
        entry.number = i + 1;
        // A layer without folder or name has no file to point to, so its entry stays without one.
        if (!layer.m_pszFileName.empty() && !layer.m_pszName.empty())
            entry.file = PictureFile(layer).string();
        entry.loadStatus = "YES";
        entry.displayStatus =
            std::find(shown.begin(), shown.end(), i) != shown.end() ? "YES" : "NO";
        entry.opacity = layer.m_nOpacity;
        data.layers.push_back(std::move(entry));
    }
    data.layerCount = LayerCount();
    try {
        WriteGroupFile(m_folder + m_baseName + ".group", data);
    } catch (...) {
        // The write went to a temporary file: the old group file stays.
        ShowMessageBox(LoadString(kStrWriteGroupFailed));
        return kSaveFailed;
    }
    // Reached only after a successful write, so a failed one leaves the set marked as changed.
    m_bLayerSetChanged = 0;
    return kSaveDone;
}

int CLayerDocModel::SaveGroupFileAs() {
    const std::optional<std::filesystem::path> chosen = m_host.AskGroupPath(m_baseName + ".group");
    if (!chosen)
        return kSaveCancelled;
    // Another extension is turned down before the folder and base name change, so the document
    // keeps its old group name.
    if (Lower(chosen->extension().string()) != ".group")
        return kSaveFailed;
    m_folder = FolderOf(*chosen);
    m_baseName = chosen->stem().string();
    return SaveGroupFile();
}

bool CLayerDocModel::SaveModified() {
    const bool anyLayerChanged = std::any_of(m_layers.begin(), m_layers.end(),
                                             [](const auto& l) { return l->m_bModified != 0; });
    if (!m_bLayerSetChanged && !anyLayerChanged)
        return true;
    // The set of a lone layer outside a group is not stored anywhere, so a change to it alone is
    // no reason to ask.
    if (m_bLayerSetChanged && LayerCount() == 1 && !m_bGroup && !m_layers[0]->m_bModified)
        return true;
    const std::string text = m_baseName.empty()
                                 ? LoadString(kStrSaveUnnamed)
                                 : FormatC(LoadString(kStrSaveNamed).c_str(), m_baseName.c_str());
    switch (ShowMessageBox(text, MB_YESNOCANCEL)) {
        case IDCANCEL:
            return false;
        case IDNO:
            return true;
        // Yes lands here. Closing goes ahead only if no layer failed or was cancelled.
        default: {
            const int r = SaveAllLayers();
            return r != kSaveCancelled && r != kSaveFailed;
        }
    }
}

// Saves under the layer's present name and type without a dialog, unlike SaveLayerOrAsk.
void CLayerDocModel::OnSaveActiveLayer() {
    CTiledImage* layer = Layer(m_nActiveLayer);
    if (layer != nullptr && layer->m_bModified)
        SaveLayer(*layer);
}

}  // namespace orv
