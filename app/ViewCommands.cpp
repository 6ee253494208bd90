/*
 * Carries out the layer view's clipboard and print-job commands. RegisterCommands ties each
 * handler to its command id, and the update callbacks enable the items from the state the handlers
 * use. Copy puts the selected region on the system clipboard in several formats and also keeps the
 * picture and mask in the application object. Paste reads the clipboard through that same object
 * and builds a new layer from the picture it holds. The handlers test their pointers again and
 * return quietly when something is absent.
 */
#include "app/ViewCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <chrono>
#include <new>

#include "app/App.h"
#include "app/ClipboardImage.h"
#include "app/FrameParts.h"
#include "app/LayerViewAccess.h"
#include "app/LayersPanelLink.h"
#include "app/TumbexDoc.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "layerdoc/ClipboardDib.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "printers/PrintQueue.h"
#include "printers/PrinterBase.h"
#include "widgets/AppStrings.h"
#include "widgets/DocView.h"

namespace {

constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_CUT = 57635;
constexpr unsigned ID_PASTE_AS_LAYER = 20010;
constexpr unsigned ID_PRINT_COLOR_BLOCKS = 20040;
constexpr unsigned ID_CLEAR_PRINT_JOBS = 20044;
constexpr int kStrClearJobsQuestion = 64501;

// Returns a reference to the one static pointer, so SetPrintQueue can assign through it and all
// views share the same queue.
orv::IPrintQueue*& Queue() {
    static orv::IPrintQueue* queue = nullptr;
    return queue;
}

// A tick count that only goes forward, in milliseconds.
std::uint32_t TickCount() {
    // The cast keeps the low 32 bits, so the count starts again from 0 after 2^32 ms, about 49.7
    // days.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// The queue is not owned, so whoever destroys it must set null here first; null also disables
// Clear Print Jobs.
void CViewCommands::SetPrintQueue(orv::IPrintQueue* queue) {
    Queue() = queue;
}

void CViewCommands::RegisterCommands() {
    CView& view = m_view.Window();
    view.OnCommand(ID_PRINT_COLOR_BLOCKS, [] {});
    view.OnCommand(ID_CLEAR_PRINT_JOBS, [this] { OnClearPrintJobs(); });
    view.CCmdTarget::OnUpdate(ID_CLEAR_PRINT_JOBS,
                              [](CCmdUI& ui) { ui.Enable(Queue() != nullptr); });
    view.OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
    view.CCmdTarget::OnUpdate(ID_EDIT_COPY, [this](CCmdUI& ui) { ui.Enable(CanCopy()); });
    view.OnCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
    view.CCmdTarget::OnUpdate(ID_EDIT_CUT, [this](CCmdUI& ui) { ui.Enable(CanCopy()); });
    view.OnCommand(ID_PASTE_AS_LAYER, [this] { OnPasteAsLayer(); });
    view.CCmdTarget::OnUpdate(ID_PASTE_AS_LAYER,
                              [](CCmdUI& ui) { ui.Enable(ClipboardHasPicture()); });
}

void CViewCommands::OnClearPrintJobs() {
    if (Queue() == nullptr) {
        return;
    }
    // Other people's jobs are not the operator's to remove; the user's own
    // go only after a Yes.
    if (ShowMessageBox(LoadString(kStrClearJobsQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    orv::ClearMyPrintJobs(*Queue());
}

// ---- Clipboard ---------------------------------------------------------------------------------

bool CViewCommands::CanCopy() const {
    // Serves both Copy and Cut: the region flag must be set and the document must hold a region
    // image.
    const CTumbexDoc* doc = CTumbexDoc::Of(m_view.Window());
    return g_appState.m_bRegionValid != 0 && doc != nullptr && doc->GetRegionImage() != nullptr;
}

bool CViewCommands::ClipboardHasPicture() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Any one of the three forms is enough; hasImage covers other pictures that Qt itself can
    // offer.
    return mime != nullptr &&
           (mime->hasFormat(kClipboardDibType) || mime->hasFormat("image/bmp") || mime->hasImage());
}

void CViewCommands::OnEditCopy() {
    CTiledImage* image = m_view.ActiveImage();
    CTumbexDoc* doc = CTumbexDoc::Of(m_view.Window());
    if (image == nullptr || doc == nullptr || doc->GetRegionImage() == nullptr ||
        g_theApp == nullptr) {
        return;
    }
    CTumbexApp& app = *g_theApp;
    // The previous picture is freed before the new one is made, so the two never take up memory
    // together.
    app.m_pClipboardImage.reset();
    app.m_pClipboardMask.reset();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back on every way out, the early return and exceptions
    // included.
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    orv::ClipboardPicture picture =
        orv::CopySelection(*image, doc->GetRegionRect(), *doc->GetRegionImage());
    if (!picture.image) {
        return;
    }
    const std::uint64_t available = orv::AvailablePhysicalMemory();
    std::uint32_t marker = 0;
    // The second argument is a sixteenth of the free memory: 8 GiB free gives 512 MiB. A reading
    // of 0 passes the largest value instead, not a limit of 0. The call also sets marker, which is
    // tested below.
    const std::vector<BYTE> dib = orv::CreateClipboardDib(
        *picture.image, available != 0 ? available / 16 : UINT64_MAX, TickCount(), marker);
    // Everything is made before the clipboard is touched: a failure leaves
    // the old content there.
    auto mime = std::make_unique<QMimeData>();
    mime->setData(kClipboardDibType, QByteArray(reinterpret_cast<const char*>(dib.data()),
                                                static_cast<qsizetype>(dib.size())));
    const std::vector<BYTE> bmp = orv::DibToBmpFile(dib);
    mime->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(bmp.data()),
                                          static_cast<qsizetype>(bmp.size())));
    // With any other marker only the two byte formats are offered.
    if (marker == orv::kClipboardMarker) {
        mime->setImageData(PictureToQImage(*picture.image));
    }
    app.m_nClipboardMarker = marker;
    // These moves empty picture, so the conversions above that read picture.image must come first.
    app.m_pClipboardImage = std::move(picture.image);
    app.m_pClipboardMask = std::move(picture.mask);
    // The clipboard takes ownership of the data, hence release.
    QGuiApplication::clipboard()->setMimeData(mime.release());
}

void CViewCommands::OnEditCut() {
    // Copying has to come first, because the fill below overwrites the selected pixels.
    OnEditCopy();
    CTiledImage* image = m_view.ActiveImage();
    CTumbexDoc* doc = CTumbexDoc::Of(m_view.Window());
    if (image == nullptr || doc == nullptr || doc->GetRegionImage() == nullptr ||
        g_theApp == nullptr) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A 24-bit layer is filled with a colour, its top byte masked off (0xFF123456 becomes
    // 0x123456); other depths take the background palette index.
    const int fill = image->m_nBits == 24 ? static_cast<int>(g_theApp->m_crBackground & 0xFFFFFF)
                                          : g_theApp->m_nBackgroundIndex;
    orv::FillSelection(*image, doc->GetRegionRect(), *doc->GetRegionImage(), fill,
                       g_theApp->m_pUndoManager.get());
    image->m_bModified = 1;
    QApplication::restoreOverrideCursor();
    m_view.Invalidate(true);
}

void CViewCommands::OnPasteAsLayer() {
    CTumbexDoc* doc = CTumbexDoc::Of(m_view.Window());
    if (doc == nullptr || m_view.ActiveImage() == nullptr || g_theApp == nullptr) {
        return;
    }
    CTumbexApp& app = *g_theApp;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    if (!ReadClipboardPicture(QGuiApplication::clipboard()->mimeData(), app)) {
        return;
    }
    if (!app.m_pClipboardImage || !app.m_pClipboardMask) {
        return;
    }
    // Only read from here on: the layer gets its own pixels and the application keeps its picture
    // for another paste.
    const CTiledImage& source = *app.m_pClipboardImage;
    std::unique_ptr<CTiledImage> layer;
    try {
        layer = std::make_unique<CTiledImage>();
        layer->CreateFilled(source.m_nWidth, source.m_nHeight, source.m_nBits, RGB(255, 255, 255));
        // Three bytes a pixel plus four spare: a width of 100 gives 304 bytes. The one buffer
        // serves every row.
        std::vector<BYTE> row(static_cast<std::size_t>(source.m_nWidth) * 3 + 4);
        for (int y = 0; y < source.m_nHeight; ++y) {
            source.GetRow(row.data(), y);
            layer->PutRow(row.data(), y);
        }
        ImageToolkit().CopyImageAttributes(*layer, source);
    } catch (const std::bad_alloc&) {
        // Nothing was added: the stack stays as it was.
        layer.reset();
        ShowMemoryError();
        return;
    }
    doc->Model().AddLayer(std::move(layer), true);
    // The layer is already in the document, so a missing panel, frame or dock only skips this
    // display step.
    if (CLayersPanelLink* panel = CLayersPanelLink::Current()) {
        panel->RefreshList();
        if (CFrameParts* frame = CFrameParts::Of(&m_view.Window());
            frame != nullptr && frame->LayersDock() != nullptr) {
            frame->LayersDock()->show();
        }
    }
    m_view.Invalidate(true);
}
