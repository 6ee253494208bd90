/*
 * Ties the image operations to the running program: it finds the view, document and layer being
 * worked on, holds the current and previous tool windows, and supplies random numbers, unit
 * conversion, error notices and directory creation. Lookups start at the active view in the shared
 * CAppState, go on to its document and end at a layer index or image; a missing link ends them
 * early. The constructor fills the tables that the colour conversions read later. Callers reach
 * the object through ImageToolkit(), which prefers the pointer set by ScopedImageToolkit and
 * otherwise uses a fallback.
 */
#include "core/ops/ImageToolkit.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

CAppState g_appState;
CImageToolkit* g_imageToolkit = nullptr;

namespace {

// Windows' "topmost" message box style; the GUI sink keeps such a box above
// every other window.
constexpr unsigned kMbTopmost = 0x00040000;

constexpr int kLayerSelectedMessage = 1129;

// The one error box shown from its own thread (ShowLastError with mode 0).
class MessageThread {
public:
    // Destroying a joinable std::thread terminates the program, so the destructor waits for the
    // box to finish first.
    ~MessageThread() { Join(); }

    // Allows one box at a time: an earlier thread is joined before the next starts, so this call
    // can block until the earlier box has ended. Without a closer nothing asks that box to end.
    void Start(std::string text, IMessageBoxCloser* closer) {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) {
            // A joinable thread may already have finished its work; it still needs the join below
            // but has no box left to dismiss.
            if (m_running.load() && closer != nullptr) {
                closer->DismissMessageBox("Message:");
            }
            m_thread.join();
        }
        // Set before the thread starts, so that this store cannot overwrite the false which the
        // thread writes when its box ends.
        m_running.store(true);
        // The text moves into the closure because the caller's string may be gone before the box
        // is shown.
        m_thread = std::thread([this, owned = std::move(text)] {
            ShowMessageBox(owned, MB_OK | MB_ICONWARNING | kMbTopmost, "Message:");
            m_running.store(false);
        });
    }

    void Join() {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    // Held across join(), so the code run by the thread must not take it, or both sides would wait
    // forever.
    std::mutex m_mutex;
    std::thread m_thread;
    // Atomic because the thread clears it without holding the mutex.
    std::atomic<bool> m_running{false};
};

MessageThread g_messageThread;

}  // namespace

CImageToolkit::CImageToolkit(CAppState& app) : m_app(app) {
    // These arguments make both black tables the identity: generation[j] = (127 + 255 x j) / 255 =
    // j and offset[i] = (50 + 100 x i) / 100 = i.
    SetBlackGeneration(0, 100, 100);
    // The clock counts whole seconds, so toolkits built within the same second start the same
    // sequence.
    SetSeed(static_cast<std::uint32_t>(std::time(nullptr)));
    m_nFirstDraw = NextRandom();
    // Stored column by column: X, Y, Z of red, then of green, then of blue.
    m_rgbToXyz = {0.436066, 0.222488, 0.013916, 0.385147, 0.716873,
                  0.097976, 0.143066, 0.060608, 0.714096};
    // Entry i is the linear light of the encoded value i / 1024 on a 16-bit scale; entry 512 is
    // 65535 x 0.21404, cut to 14027. The entries must not decrease, since LabToSrgb searches the
    // table by bisection.
    for (int i = 0; i < kTransferSize; ++i) {
        m_aTransfer[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(65535.0 * SrgbDecode(i / 1024.0));
    }
    // The inverse of the matrix with rows X, Y, Z, i.e. of the transposed storage.
    Matrix3 rows{};
    // Row and column swap here: rows[1], the X of green, comes from m_rgbToXyz[3] = 0.385147.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rows[static_cast<std::size_t>(3 * r + c)] =
                m_rgbToXyz[static_cast<std::size_t>(3 * c + r)];
        }
    }
    // The inverse is computed only here, so code that changes m_rgbToXyz must also renew
    // m_xyzToRgb, or RgbToLab and LabToSrgb no longer match.
    InvertMatrix3(rows, m_xyzToRgb);
}

CImageToolkit::~CImageToolkit() = default;

// ---- View, document and layer access ----------------------------------------------------

namespace {

// Layers are matched by address, not by content, so an equal copy of a layer image gives -1.
int LayerIndexOf(const ILayerDocument& doc, const CTiledImage* image) {
    if (image == nullptr) {
        return -1;
    }
    const int count = doc.GetLayerCount();
    for (int i = 0; i < count; ++i) {
        if (doc.GetLayer(i) == image) {
            return i;
        }
    }
    return -1;
}

// The active view and the active layer image of its document: 0; -1 without
// view, document or image; -2 without an active layer.
int ActiveViewLayer(const CAppState& app, ILayerView*& view, const CTiledImage*& image) {
    // The view is stored even when the call fails later, while image stays untouched if there is
    // no document or active layer. Callers use both only after a 0.
    view = app.g_pActiveView;
    const ILayerDocument* doc = view != nullptr ? view->GetDocument() : nullptr;
    if (doc == nullptr) {
        return -1;
    }
    const int index = doc->GetActiveLayerIndex();
    if (index == -1) {
        return -2;
    }
    image = doc->GetLayer(index);
    return image != nullptr ? 0 : -1;
}

}  // namespace

// Only a view passed in is tested for a live window; the active view is used as it stands.
ILayerDocument* CImageToolkit::GetDocument(ILayerView* view) const {
    if (view == nullptr) {
        ILayerView* active = m_app.g_pActiveView;
        return active != nullptr ? active->GetDocument() : nullptr;
    }
    return view->WindowExists() ? view->GetDocument() : nullptr;
}

CTiledImage* CImageToolkit::GetActiveImage(ILayerView* view) const {
    ILayerDocument* doc = GetDocument(view);
    if (doc == nullptr) {
        return nullptr;
    }
    const int index = doc->GetActiveLayerIndex();
    return index == -1 ? nullptr : doc->GetLayer(index);
}

int CImageToolkit::ViewPointToImage(POINT point, POINT& out) const {
    ILayerView* view = nullptr;
    const CTiledImage* image = nullptr;
    if (const int status = ActiveViewLayer(m_app, view, image); status != 0) {
        return status;
    }
    view->ClientToRepeatImage(point.x, point.y, out, image);
    // Points outside the image move to its nearest edge: with a width of 640, x = -3 becomes 0 and
    // x = 700 becomes 639. The inner max keeps the upper bound at 0 for an empty image, since
    // std::clamp requires that it not lie below the lower one.
    out.x = std::clamp<LONG>(out.x, 0, std::max(image->m_nWidth - 1, 0));
    out.y = std::clamp<LONG>(out.y, 0, std::max(image->m_nHeight - 1, 0));
    return 0;
}

int CImageToolkit::ViewPointToLayerImage(POINT point, POINT& out) const {
    ILayerView* view = nullptr;
    const CTiledImage* image = nullptr;
    if (const int status = ActiveViewLayer(m_app, view, image); status != 0) {
        return status;
    }
    // Unlike ViewPointToImage, this does not clamp the point.
    return view->ClientToImage(point.x, point.y, out, image);
}

int CImageToolkit::IsActiveDocumentLayer(const CTiledImage* image) const {
    const ILayerDocument* doc = GetDocument(nullptr);
    return doc != nullptr && LayerIndexOf(*doc, image) >= 0 ? 1 : 0;
}

int CImageToolkit::IsLayerSelectedInView(const CTiledImage* image) const {
    ILayerView* view = m_app.g_pActiveView;
    const ILayerDocument* doc = GetDocument(nullptr);
    if (doc == nullptr) {
        return 0;
    }
    const int index = LayerIndexOf(*doc, image);
    if (index < 0) {
        return 0;
    }
    // view cannot be null here, because GetDocument(nullptr) found its document through the same
    // active view.
    const std::list<int>& shown = view->VisibleLayers();
    return !shown.empty() && std::find(shown.begin(), shown.end(), index) != shown.end() ? 1 : 0;
}

bool CImageToolkit::ShowOnlyLayer(ILayerView& view, int index) {
    try {
        // The list node is allocated after the clear, so on a memory failure the view is left with
        // no shown layer and the panel is not touched.
        std::list<int>& shown = view.VisibleLayers();
        shown.clear();
        shown.push_front(index);
    } catch (const std::bad_alloc&) {
        ShowMemoryError();
        return false;
    }
    if (ILayersPanel* panel = m_app.m_pLayersPanel) {
        panel->SelectLayer(index);
        panel->RedrawList();
    }
    return true;
}

void CImageToolkit::SelectLayerImage(CTiledImage* image) {
    ILayerView* view = m_app.g_pActiveView;
    const ILayerDocument* doc = GetDocument(nullptr);
    if (image == nullptr || doc == nullptr) {
        return;
    }
    const int index = LayerIndexOf(*doc, image);
    // An image outside the active document gives -1 and leaves the view as it was.
    if (index < 0 || !ShowOnlyLayer(*view, index)) {
        return;
    }
    view->RecalcScrollRange();
    view->Invalidate(true);
    if (ILayersPanel* panel = m_app.m_pLayersPanel;
        panel != nullptr && panel->LayerWindowExists()) {
        panel->SendLayerWindowMessage(kLayerSelectedMessage);
    }
}

void CImageToolkit::SelectLayerIndex(int index) {
    ILayerView* view = m_app.g_pActiveView;
    const ILayerDocument* doc = GetDocument(nullptr);
    if (doc == nullptr || index < 0 || index >= doc->GetLayerCount() ||
        !ShowOnlyLayer(*view, index)) {
        return;
    }
    // Unlike SelectLayerImage, this neither recomputes the scroll range nor sends the Layers
    // window a message.
    view->Invalidate(true);
}

void CImageToolkit::SelectFirstViewLayer(ILayerView* view) {
    if (view == nullptr) {
        view = m_app.g_pActiveView;
    }
    if (view != nullptr && m_app.m_pLayersPanel != nullptr) {
        m_app.m_pLayersPanel->SelectViewLayer(view);
    }
}

int CImageToolkit::SetViewActiveLayer(int index, ILayerView* view) {
    if (view == nullptr) {
        view = m_app.g_pActiveView;
    }
    ILayerDocument* doc = view != nullptr ? view->GetDocument() : nullptr;
    if (doc == nullptr || doc->GetActiveLayerIndex() == -1) {
        return -2;
    }
    // The index is not checked here; the document receives it as given.
    return doc->SetActiveLayer(index, false);
}

int CImageToolkit::SetRegionValid(int value) {
    // Without a document nothing is stored, and the 0 returned looks the same as a previous value
    // of 0.
    if (GetDocument(nullptr) == nullptr) {
        return 0;
    }
    const int previous = m_app.m_bRegionValid;
    m_app.m_bRegionValid = value;
    return previous;
}

void CImageToolkit::InvalidateView(ILayerView* view, bool erase) {
    if (view != nullptr && view->WindowExists()) {
        view->Invalidate(erase);
    }
}

void CImageToolkit::InvalidateViewRect(ILayerView* view, const RECT& rect, bool erase) {
    if (view != nullptr && view->WindowExists()) {
        view->InvalidateRect(rect, erase);
    }
}

void CImageToolkit::SetStatusText(std::string_view text) {
    if (IStatusBar* bar = m_app.m_pStatusBar; bar != nullptr && bar->WindowExists()) {
        bar->SetPaneText(0, text, true);
    }
}

double CImageToolkit::PixelsToUnit(double pixels, const CTiledImage& image, int* unitOut) const {
    // The unit is the low nibble read as a signed 4-bit number.
    const int unit = ((m_app.m_nUnit & 0xF) ^ 0x8) - 0x8;
    if (unitOut != nullptr) {
        *unitOut = unit;
    }
    // The resolution must not be 0 for units 1 to 3. At 300 dpi, 300 pixels give 25.4 mm, 2.54 cm
    // or 1 inch.
    const double dpi = image.m_nDpi;
    switch (unit) {
        case 1:
            return pixels * 25.4 / dpi;
        case 2:
            return pixels * 2.54 / dpi;
        case 3:
            return pixels / dpi;
        default:
            return pixels;
    }
}

// ---- Tool windows --------------------------------------------------------------------------

void CImageToolkit::SetTool(std::unique_ptr<CToolWnd> tool) {
    if (!tool) {
        return;
    }
    // The tool two levels down has no way back to the screen: it goes now.
    m_pPreviousTool = std::move(g_pToolWnd);
    // The move above left g_pToolWnd null, so nothing is destroyed here, and the displaced tool's
    // destructor ran while no tool was current.
    g_pToolWnd = std::move(tool);
}

CToolWnd* CImageToolkit::RestorePreviousTool() {
    if (!m_pPreviousTool) {
        return nullptr;
    }
    // Deleting the current tool first lets its destructor run before the previous tool takes its
    // place. OnCurrentAgain comes last, when the restored tool is already current.
    g_pToolWnd.reset();
    g_pToolWnd = std::move(m_pPreviousTool);
    g_pToolWnd->OnCurrentAgain(0);
    return g_pToolWnd.get();
}

void CImageToolkit::ReleaseTools() {
    g_pToolWnd.reset();
    m_pPreviousTool.reset();
    ILayerView* view = m_app.g_pActiveView;
    // The low four bits of the view mode are cleared and the others kept, so 0x23 becomes 0x20. If
    // they are already 0, the view does not take the focus.
    if (view != nullptr && view->WindowExists() && (view->GetViewMode() & 0xF) != 0) {
        view->SetFocus();
        view->SetViewMode(view->GetViewMode() & ~0xF);
    }
}

void CImageToolkit::EmptyHook(int /*a*/, int /*b*/) {}

// ---- Random numbers ---------------------------------------------------------------------------

void CImageToolkit::SetSeed(std::uint32_t value) {
    m_nSeed = value;
}

int CImageToolkit::NextRandom() {
    // The unsigned product wraps modulo 2^32, which the sequence relies on. Bits 16 to 30 form the
    // result, 0 to 32767: seed 1 becomes 2745024 and yields 41.
    m_nSeed = m_nSeed * 214013u + 2531011u;
    return static_cast<int>((m_nSeed >> 16) & 0x7FFF);
}

int CImageToolkit::Random(unsigned n) {
    const auto next = static_cast<unsigned>(NextRandom());
    // An n of 0 returns the raw number, which also avoids a division by zero. Results stay below
    // 32768 however large n is.
    return static_cast<int>(n != 0 ? next % n : next);
}

int CImageToolkit::RandomSigned(int n) {
    if (n == 0) {
        return 0;
    }
    // For n from 1 to 16384 the result runs from -n to n - 1; n = 5 gives -5 to 4, never 5.
    return Random(2u * static_cast<unsigned>(n)) - n;
}

// ---- Services -----------------------------------------------------------------------------------

void CImageToolkit::ShowLastError(int mode) {
    // errno is read before anything else, because later calls may overwrite it.
    std::string text = orv::ErrnoText(errno);
    if (mode == 1) {
        ShowMessageBox(text, MB_OK | MB_ICONINFORMATION, "Error");
        return;
    }
    g_messageThread.Start(std::move(text), m_app.m_pMessageBoxCloser);
}

int EnsureDirectory(const std::filesystem::path& path) {
    struct stat info {};
    // Any existing entry counts as success, since its type is not examined.
    if (::stat(path.c_str(), &info) == 0) {
        return 1;
    }
    int err = errno;
    // Only a missing path leads to an attempt to create it; other failures, such as denied access,
    // are reported straight away. Missing parents are not created, so mkdir fails and its own
    // errno replaces the first.
    if (err == ENOENT || err == ENOTDIR) {
        if (::mkdir(path.c_str(), 0777) == 0) {
            return 1;
        }
        err = errno;
    }
    ShowFileError(CFileException::FromErrno(err, path.string()));
    return 0;
}

const BYTE* FindBytes(std::span<const BYTE> buffer, std::span<const BYTE> pattern) {
    // An empty pattern counts as not found, whereas std::search would match it at the start. The
    // pointer returned points into the caller's buffer and lives no longer than it.
    if (pattern.empty() || pattern.size() > buffer.size()) {
        return nullptr;
    }
    const auto it = std::search(buffer.begin(), buffer.end(), pattern.begin(), pattern.end());
    return it == buffer.end() ? nullptr : buffer.data() + (it - buffer.begin());
}

// ---- The installed toolkit --------------------------------------------------------------------

CImageToolkit& ImageToolkit() {
    if (g_imageToolkit != nullptr) {
        return *g_imageToolkit;
    }
    // Built on the first call that finds no installed toolkit and kept until exit. Its tools,
    // random sequence and tables are its own, so nothing set on an installed toolkit shows up
    // here.
    static CImageToolkit fallback;
    return fallback;
}

namespace orv {

// Only addresses are kept, so the toolkit must outlive the guard. Nested guards must end in
// reverse order, because each puts back the pointer it found.
ScopedImageToolkit::ScopedImageToolkit(CImageToolkit& toolkit) : m_previous(g_imageToolkit) {
    g_imageToolkit = &toolkit;
}

ScopedImageToolkit::~ScopedImageToolkit() {
    g_imageToolkit = m_previous;
}

}  // namespace orv
