/*
 * Applies the layer panel's commands to a document and keeps the numbers that refer to layers
 * correct. Shown lists, the active layer and the selection are plain indices, so deleting or
 * moving a layer renumbers them with the small list functions, which know nothing of the document.
 * New, duplicated and loaded layers share one path that checks the limit, builds the image and
 * adds it. Recolouring rewrites part of a layer's palette, while merging only reads the document
 * and writes its result to a PCX file.
 */
#include "layerdoc/LayerPanelRules.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layerdoc/LayerDocModel.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace orv {

namespace {

bool Contains(const std::list<int>& shown, int index) {
    return std::find(shown.begin(), shown.end(), index) != shown.end();
}

// Compares without regard to ASCII case, so "Clipboard" matches. The length is checked first,
// without the closing zero of kName, which keeps the loop inside both strings.
bool IsClipboardName(const std::string& name) {
    static constexpr char kName[] = "clipboard";
    if (name.size() != sizeof kName - 1) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kName[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- One list ----------------------------------------------------------------------------------

bool ToggleShown(std::list<int>& shown, int index) {
    // A newly shown layer goes to the head of the list. The return value tells whether the list
    // changed.
    if (!Contains(shown, index)) {
        shown.push_front(index);
        return true;
    }
    // The last shown layer can't be switched off, so a view is not left empty.
    if (shown.size() < 2) {
        return false;
    }
    shown.remove(index);
    return true;
}

// A view that showed just the old active layer switches over to the new one: {1} with 3 activated
// becomes {3, 1} and then {3}. A view with more layers keeps them: {1, 2} becomes {3, 1, 2}.
void ShowForActivation(std::list<int>& shown, int index, int active) {
    if (!Contains(shown, index)) {
        shown.push_front(index);
    }
    if (active != index && Contains(shown, active) && shown.size() == 2) {
        shown.remove(active);
    }
}

// The deleted index itself comes back unchanged and then names the layer that slid into its place;
// callers treat that case on their own.
int IndexAfterDelete(int index, int deleted) {
    return index > deleted ? index - 1 : index;
}

// Mirrors the rotation in CLayerDocModel::MoveLayer and must change together with it. Moving 0 to
// 2 maps 0 to 2, 1 to 0 and 2 to 1, and leaves 3 alone.
int IndexAfterMove(int index, int source, int target) {
    if (index == source) {
        return target;
    }
    if (source < target && index > source && index <= target) {
        return index - 1;
    }
    if (target < source && index >= target && index < source) {
        return index + 1;
    }
    return index;
}

// Returns whether the view showed the deleted layer, which means its picture has changed. Layers
// that merely got a new number don't count: {2, 0} without layer 1 becomes {1, 0} and gives false.
bool ShownAfterDelete(std::list<int>& shown, int deleted) {
    const bool wasShown = Contains(shown, deleted);
    if (wasShown) {
        if (shown.size() == 1) {
            // The only shown layer is gone, so the view falls back to the first one. The loop
            // below leaves 0 as it is.
            shown.front() = 0;
        } else {
            shown.remove(deleted);
        }
    }
    // Runs after the removal. The other way round, layer deleted + 1 would take over the deleted
    // number and be removed as well.
    for (int& i : shown) {
        if (i > deleted) {
            --i;
        }
    }
    return wasShown;
}

// True when the list holds the moved layer and at least one layer it passed, because only then
// does the order among the shown layers change. With {0, 2}, moving 0 to 1 renumbers one entry but
// passes only a hidden layer, so the result is false.
bool ShownAfterMove(std::list<int>& shown, int source, int target) {
    bool movedOne = false;
    bool movedOthers = false;
    for (int& i : shown) {
        const int now = IndexAfterMove(i, source, target);
        if (now != i) {
            (i == source ? movedOne : movedOthers) = true;
            i = now;
        }
    }
    return movedOne && movedOthers;
}

// ---- The document ------------------------------------------------------------------------------

bool RefuseAtLayerLimit(const CLayerDocModel& doc) {
    // A stack that already holds kMaxLayers is full; true means the message was shown and the
    // caller must stop.
    if (doc.LayerCount() < kMaxLayers) {
        return false;
    }
    ShowMessageBox(FormatC(LoadString(kStrExceedLayers).c_str(), kMaxLayers));
    return true;
}

DeleteOutcome DeleteSelectedLayer(CLayerDocModel& doc, int selected, const ShownLists& views,
                                  bool pasteToolOpen) {
    DeleteOutcome out;
    out.selected = selected;
    const int active = doc.GetActiveLayerIndex();
    // The active layer can't be deleted, and at least two layers are required, so one is left
    // afterwards.
    if (selected < 0 || selected >= doc.LayerCount() || doc.LayerCount() < 2 ||
        selected == active) {
        ShowMessageBox(LoadString(kStrCantDeleteActive));
        return out;
    }
    CTiledImage* layer = doc.Layer(selected);
    if (pasteToolOpen && IsClipboardName(layer->m_pszName)) {
        ShowMessageBox(LoadString(kStrCantDeleteClipboard));
        return out;
    }
    // The question comes up only for a layer with unsaved changes; anything but Yes leaves the
    // document untouched.
    if (layer->m_bModified && ShowMessageBox(LoadString(kStrAreYouSure), MB_YESNO) != IDYES) {
        return out;
    }
    // The returned image is dropped, which frees it, so layer must not be used below this line.
    doc.RemoveLayer(selected);
    // The same layer stays active under its new number: with 3 active, deleting 1 makes it 2.
    if (active > selected) {
        doc.SetActiveLayer(std::max(0, active - 1), true);
    }
    for (std::size_t v = 0; v < views.size(); ++v) {
        if (ShownAfterDelete(*views[v], selected)) {
            out.invalidated.push_back(static_cast<int>(v));
        }
    }
    out.deleted = true;
    // The selection keeps its number and so falls on the next layer up. If the topmost layer was
    // deleted there is none, and -1 means no selection.
    if (out.selected >= doc.LayerCount()) {
        out.selected = -1;
    }
    doc.m_bLayerSetChanged = 1;
    return out;
}

MoveOutcome MoveLayer(CLayerDocModel& doc, int source, int target, int selected,
                      const ShownLists& views) {
    MoveOutcome out;
    out.selected = selected;
    if (source == target || source < 0 || target < 0 || source >= doc.LayerCount() ||
        target >= doc.LayerCount()) {
        return out;
    }
    // Read before the move, because the model leaves its active index alone and the old number is
    // needed for the mapping below.
    const int active = doc.GetActiveLayerIndex();
    doc.MoveLayer(source, target);
    for (std::size_t v = 0; v < views.size(); ++v) {
        if (ShownAfterMove(*views[v], source, target)) {
            out.invalidated.push_back(static_cast<int>(v));
        }
    }
    // The shown lists are already renumbered when this notifies the host.
    if (active >= 0) {
        doc.SetActiveLayer(IndexAfterMove(active, source, target), true);
    }
    if (selected >= 0) {
        out.selected = IndexAfterMove(selected, source, target);
    }
    out.moved = true;
    doc.m_bLayerSetChanged = 1;
    return out;
}

namespace {

// Builds a layer and adds it as the active one; failures are reported and
// leave the stack as it was.
int AddMadeLayer(CLayerDocModel& doc, const std::function<std::unique_ptr<CTiledImage>()>& make) {
    // Checked before make() runs, so a full stack costs no loading or copying.
    if (RefuseAtLayerLimit(doc)) {
        return -1;
    }
    try {
        std::unique_ptr<CTiledImage> image = make();
        // A maker returns null when it has nothing to work from; that ends quietly with -1.
        if (!image) {
            return -1;
        }
        doc.AddLayer(std::move(image), true);
        doc.m_bLayerSetChanged = 1;
        return doc.LayerCount() - 1;
    } catch (...) {
        ReportException(std::current_exception());
        return -1;
    }
}

}  // namespace

// The new layer has 8 bits whatever the active layer has, and takes its size and attributes from
// it. Without an active layer nothing is added.
int AddBlankLayer(CLayerDocModel& doc) {
    return AddMadeLayer(doc, [&doc]() -> std::unique_ptr<CTiledImage> {
        const CTiledImage* active = doc.Layer(doc.GetActiveLayerIndex());
        if (active == nullptr) {
            return nullptr;
        }
        auto image = std::make_unique<CTiledImage>();
        image->CreateFilled(active->m_nWidth, active->m_nHeight, 8, RGB(255, 255, 255));
        ImageToolkit().CopyImageAttributes(*image, *active);
        return image;
    });
}

int DuplicateActiveLayer(CLayerDocModel& doc) {
    return AddMadeLayer(doc, [&doc]() -> std::unique_ptr<CTiledImage> {
        const CTiledImage* active = doc.Layer(doc.GetActiveLayerIndex());
        if (active == nullptr) {
            return nullptr;
        }
        auto copy = std::make_unique<CTiledImage>(*active, false);
        // A copy is a new layer: it gets a name of its own when added.
        copy->m_pszFileName.clear();
        // With these cleared, AddLayer calls NameNewLayer, and the copy can't be saved over the
        // original's file.
        copy->m_pszName.clear();
        return copy;
    });
}

int LoadLayer(CLayerDocModel& doc, const std::filesystem::path& path) {
    const int index = AddMadeLayer(doc, [&path]() {
        auto image = std::make_unique<CTiledImage>();
        image->Load(path);
        std::string folder = path.parent_path().string();
        // The separator is needed because the model joins folder and name by plain concatenation.
        if (!folder.empty() && folder.back() != '/') {
            folder += '/';
        }
        image->m_pszFileName = folder;
        image->m_pszName = path.stem().string();
        return image;
    });
    // This has to wait until the layer is in the stack, since AddLayer marks every image as
    // changed.
    if (index >= 0) {
        // The new layer equals its file.
        doc.Layer(index)->m_bModified = 0;
        doc.SetPictureFile(index, path);
    }
    return index;
}

// The ranges hold a first palette entry and a count. At least two entries are required, which also
// keeps ApplySwatchColour from dividing by zero.
bool SwatchEditable(const CTiledImage& layer) {
    const ColorRangeBlock& r = layer.m_colorRanges;
    return layer.m_nBits == 8 && layer.m_crInk != 0xFFFFFFFFu &&
           (r.m_nRangeKind == 2 || r.m_nRangeKind == 3) && r.m_nRangeCount > 0 &&
           r.m_aRanges[0][1] > 1;
}

void ApplySwatchColour(CTiledImage& layer, COLORREF colour) {
    if (!SwatchEditable(layer)) {
        return;
    }
    layer.m_crInk = colour;
    CImageToolkit& toolkit = ImageToolkit();
    HslColor hsl;
    toolkit.RgbToHsl(WinColor{colour}, hsl);
    const int first = layer.m_colorRanges.m_aRanges[0][0];
    const int n = layer.m_colorRanges.m_aRanges[0][1];
    // Fades from the chosen colour towards white by raising the lightness in even steps. From
    // lightness 55 over 4 entries the values are 55, 105, 155 and 205. Entries outside 0 to 255
    // are skipped.
    for (int i = 0; i < n && first + i < 256; ++i) {
        if (first + i < 0) {
            continue;
        }
        const int lightness = hsl.lightness + i * (255 - hsl.lightness) / n;
        RgbBytes rgb;
        toolkit.HslToRgb(hsl.hue, hsl.saturation, lightness, rgb);
        layer.m_pPalette[first + i] = RGBQUAD{rgb.blue, rgb.green, rgb.red, 0};
    }
    // The steps stop short of 255, so the last entry is set to pure white here, provided it lies
    // inside the palette.
    if (first + n - 1 >= 0 && first + n - 1 < 256) {
        layer.m_pPalette[first + n - 1] = RGBQUAD{255, 255, 255, 0};
    }
    layer.m_bModified = 1;
}

// ---- Merge Visible Layers ----------------------------------------------------------------------

std::filesystem::path MergeFilePath(const CLayerDocModel& doc) {
    const CTiledImage* active = doc.Layer(doc.GetActiveLayerIndex());
    if (active == nullptr) {
        return {};
    }
    // The active layer's own folder comes first and the document's second. If both are empty there
    // is no place to propose and the path stays empty.
    const std::string folder =
        !active->m_pszFileName.empty() ? active->m_pszFileName : doc.m_folder;
    if (folder.empty()) {
        return {};
    }
    return std::filesystem::path(folder) / MergeFileName(doc);
}

std::string MergeFileName(const CLayerDocModel& doc) {
    const CTiledImage* active = doc.Layer(doc.GetActiveLayerIndex());
    // An active layer named "plan" gives "plan_merge.pcx".
    return (active != nullptr ? active->m_pszName : std::string()) + "_merge.pcx";
}

int MergeVisibleLayers(const CLayerDocModel& doc, const std::list<int>& shown,
                       const std::filesystem::path& path) {
    const CTiledImage* a = doc.Layer(doc.GetActiveLayerIndex());
    if (a == nullptr) {
        return kMergeNothing;
    }
    std::vector<const CTiledImage*> layers;
    for (int index : shown) {
        const CTiledImage* layer = doc.Layer(index);
        if (layer == nullptr) {
            continue;
        }
        // All layers are checked before the file is begun, so a size mismatch leaves an existing
        // file alone.
        if (layer->m_nWidth != a->m_nWidth || layer->m_nHeight != a->m_nHeight) {
            ShowMessageBox(LoadString(kStrSizesDiffer));
            return kMergeSizes;
        }
        layers.push_back(layer);
    }
    if (layers.size() > kMaxMergedLayers) {
        return kMergeNothing;
    }
    const int w = a->m_nWidth;
    const int h = a->m_nHeight;
    CImageFile codec;
    // A's size, resolution and thumbnail (with its palette), written as 24 bits.
    codec.TakeImageAttributes(*a);
    codec.m_nBits = 24;
    codec.m_pPaletteToWrite = nullptr;
    codec.BeginPcxWrite(path);
    std::vector<BYTE> accumulator(static_cast<std::size_t>(w) * 3);
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 3 + 4);
    CProgressWnd progress(h, "");
    for (int y = 0; y < h; ++y) {
        // Asked once per row, so cancelling takes effect before the next row is mixed.
        if (progress.StepIt(y) == kEscapeKey) {
            // A file that claims rows it lacks is worse than none: the older
            // file stays as it was.
            codec.AbandonWrite();
            return kMergeCancelled;
        }
        // Starting from white lets the first layer through unchanged, as 255 + s - 255 is s.
        std::fill(accumulator.begin(), accumulator.end(), BYTE{255});
        for (const CTiledImage* layer : layers) {
            layer->GetSegmentPadded(0, y, w, row.data(), 0xFFFFFF);
            for (int x = 0; x < w; ++x) {
                BYTE s[3];
                if (layer->m_nBits == 24) {
                    std::copy_n(row.data() + 3 * x, 3, s);
                } else {
                    // Layers of other depths give one palette index per pixel, where 24-bit ones
                    // give three colour bytes.
                    const RGBQUAD& q = layer->m_pPalette[row[static_cast<std::size_t>(x)]];
                    s[0] = q.rgbBlue;
                    s[1] = q.rgbGreen;
                    s[2] = q.rgbRed;
                }
                BYTE* acc = accumulator.data() + 3 * x;
                for (int c = 0; c < 3; ++c) {
                    // Darkness adds up as with inks: the result is acc + s - 255, held at 0.
                    // Values 200 and 100 give 45, and 100 with 100 gives 0. The outcome doesn't
                    // depend on the order of the layers.
                    acc[c] = static_cast<BYTE>(std::max(0, acc[c] + s[c] + 1 - 256));
                }
            }
        }
        // PCX keeps a row as separate planes, red first, while the accumulator holds blue, green,
        // red; hence the starting offsets 2, 1 and 0.
        codec.WritePcxPlane(accumulator.data() + 2);
        codec.WritePcxPlane(accumulator.data() + 1);
        codec.WritePcxPlane(accumulator.data());
    }
    codec.EndPcxWrite();
    return kMergeWritten;
}

}  // namespace orv
