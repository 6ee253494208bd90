/*
 * Ties documents, views and child frames together from opening to closing. A template builds the
 * document, owns it, then gives it a view inside a frame; the document keeps plain pointers to its
 * views, and their order numbers the windows. Title changes travel from the document through each
 * view's parent to the frame. Closing runs the other way: the frame detaches its view, and when no
 * view is left the template destroys the document.
 */
#include "widgets/DocView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "platform/Messages.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/StatusProgress.h"

namespace {
// One formatter serves all frames; as a function-local static it is built on first use.
CChildFrame::TitleFormatter& Formatter() {
    static CChildFrame::TitleFormatter formatter;
    return formatter;
}
}  // namespace

// ---- CDocument ----------------------------------------------------------------

CDocument::~CDocument() = default;

bool CDocument::OnNewDocument() {
    m_path.clear();
    m_modified = false;
    return true;
}

bool CDocument::OnOpenDocument(const std::string& path) {
    SetPathName(path);
    m_modified = false;
    return true;
}

bool CDocument::OnSaveDocument(const std::string& path) {
    SetPathName(path);
    m_modified = false;
    return true;
}

bool CDocument::SaveModified() {
    if (!m_modified) {
        return true;
    }
    const std::string text = FormatId(IDS_SAVE_CHANGES, m_title.c_str());
    switch (ShowMessageBox(text, MB_YESNOCANCEL | MB_ICONWARNING)) {
        case IDYES: {
            // Starts false so that a save that ends before the assignment counts as failed and the
            // document stays open.
            bool saved = false;
            RunReported([&] { saved = OnSaveDocument(m_path.empty() ? m_title : m_path); });
            return saved;
        }
        case IDNO:
            return true;
        default:
            return false;
    }
}

void CDocument::OnCloseDocument() {}

void CDocument::SetTitle(std::string title) {
    m_title = std::move(title);
    for (CView* v : m_views) {
        // A view that does not sit in a child frame is skipped; SetView makes the frame the view's
        // parent.
        if (auto* frame = qobject_cast<CChildFrame*>(v->parentWidget())) {
            frame->OnUpdateFrameTitle();
        }
    }
}

void CDocument::SetPathName(std::string path) {
    m_path = std::move(path);
    // "/scans/a.tif" gives the title "a.tif"; a path without a slash is the title as it stands.
    const auto slash = m_path.find_last_of('/');
    SetTitle(slash == std::string::npos ? m_path : m_path.substr(slash + 1));
}

void CDocument::AddView(CView* view) {
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) {
        m_views.push_back(view);
    }
}

void CDocument::RemoveView(CView* view) {
    std::erase(m_views, view);
}

void CDocument::UpdateAllViews(CView* sender) {
    for (CView* v : m_views) {
        if (v != sender) {
            v->OnUpdate(sender);
        }
    }
}

// ---- CView ----------------------------------------------------------------------

CView::CView(QWidget* parent) : QWidget(parent) {
    // Qt does not clear the background for an opaque widget, so an OnDraw override must cover the
    // whole view.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

CView::~CView() {
    // After a normal close the pointer is already null, so a view deleted later does not touch a
    // destroyed document.
    if (m_document) {
        m_document->RemoveView(this);
    }
}

void CView::AttachDocument(CDocument* document) {
    m_document = document;
    if (document) {
        document->AddView(this);
    }
}

void CView::OnDraw(QPainter& painter) {
    painter.fillRect(rect(), Qt::white);
}

void CView::OnInitialUpdate() {
    UpdateScrollBars();
    update();
}

void CView::OnUpdate(CView*) {
    update();
}

void CView::OnActivateView(bool, CView*, CView*) {}

void CView::UpdateScrollBars() {}

void CView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OnDraw(painter);
}

// ---- CChildFrame ----------------------------------------------------------------

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

CChildFrame::~CChildFrame() = default;

void CChildFrame::SetView(CView* view) {
    m_view = view;
    setWidget(view);
}

CDocument* CChildFrame::GetActiveDocument() const {
    return m_view ? m_view->GetDocument() : nullptr;
}

int CChildFrame::WindowNumber() const {
    const CDocument* doc = GetActiveDocument();
    if (!doc) {
        return 1;
    }
    const auto& views = doc->Views();
    const auto it = std::find(views.begin(), views.end(), m_view);
    // A view at index 1 is window 2; a view missing from the list counts as window 1.
    return it == views.end() ? 1 : static_cast<int>(it - views.begin()) + 1;
}

void CChildFrame::SetTitleFormatter(TitleFormatter formatter) {
    Formatter() = std::move(formatter);
}

void CChildFrame::OnUpdateFrameTitle() {
    const CDocument* doc = GetActiveDocument();
    if (!doc) {
        return;
    }
    std::string title = doc->GetTitle();
    if (doc->Views().size() > 1) {
        title += "-" + std::to_string(WindowNumber());
    }
    // The formatter may change the title in place; when it returns false the present caption
    // stays.
    if (Formatter() && !Formatter()(*this, title)) {
        return;
    }
    setWindowTitle(QString::fromStdString(title));
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    if (orv::IndicatorLive()) {
        QApplication::beep();
        event->ignore();
        return;
    }
    CDocument* doc = GetActiveDocument();
    // Only the last window asks to save, since closing an earlier one leaves the document open.
    // m_closeAgreed skips a question already answered.
    if (doc && doc->Views().size() == 1 && !doc->m_closeAgreed && !doc->SaveModified()) {
        event->ignore();
        return;
    }
    event->accept();
    if (doc) {
        doc->RemoveView(m_view);
        // Must come before the document can be destroyed below, as the view lives on until its
        // frame is deleted.
        m_view->AttachDocument(nullptr);
        // The remaining windows move up: when window 1 of 3 closes, "-2" and "-3" become "-1" and
        // "-2". A single window left loses its number.
        for (CView* v : doc->Views()) {
            if (auto* frame = qobject_cast<CChildFrame*>(v->parentWidget())) {
                frame->OnUpdateFrameTitle();
            }
        }
        if (doc->Views().empty()) {
            doc->OnCloseDocument();
            if (CDocTemplate* t = doc->GetDocTemplate()) {
                // This destroys the document, so doc must not be used afterwards.
                t->RemoveDocument(doc);
            }
        }
    }
    QMdiSubWindow::closeEvent(event);
}

// ---- CDocTemplate ---------------------------------------------------------------

CDocTemplate::CDocTemplate(int resourceId, DocumentFactory documents, ViewFactory views)
    : m_resourceId(resourceId),
      m_makeDocument(std::move(documents)),
      m_makeView(std::move(views)) {}

CDocTemplate::~CDocTemplate() = default;

CDocument* CDocTemplate::OpenDocumentFile(const std::string& path) {
    std::unique_ptr<CDocument> doc = m_makeDocument();
    doc->m_template = this;
    bool ok = false;
    if (path.empty()) {
        doc->SetTitle(LoadString(IDS_UNTITLED) + std::to_string(++m_untitled));
        RunReported([&] { ok = doc->OnNewDocument(); });
    } else {
        RunReported([&] { ok = doc->OnOpenDocument(path); });
        if (ok) {
            doc->SetPathName(path);
        }
    }
    // A refused document is deleted here by its unique_ptr, before any frame exists.
    if (!ok) {
        return nullptr;
    }
    CDocument* raw = doc.get();
    m_documents.push_back(std::move(doc));
    CreateNewFrame(raw);
    return raw;
}

CChildFrame* CDocTemplate::CreateNewFrame(CDocument* document) {
    auto* frame = new CChildFrame;
    CView* view = m_makeView();
    view->AttachDocument(document);
    frame->SetView(view);
    if (m_host) {
        m_host(frame);
    }
    // The captions of all windows are redone because a second window also gives the first one its
    // "-1".
    for (CView* v : document->Views()) {
        if (auto* f = qobject_cast<CChildFrame*>(v->parentWidget())) {
            f->OnUpdateFrameTitle();
        }
    }
    view->OnInitialUpdate();
    return frame;
}

bool CDocTemplate::CloseDocument(CDocument* document) {
    if (!document->SaveModified()) {
        return false;
    }
    // The question is settled, so the last frame's closeEvent must not ask again.
    document->SetModifiedFlag(false);
    // A copy, because each closing frame removes its view from the document's own list. The last
    // one also destroys the document, so it is not used after the loop.
    const std::vector<CView*> views = document->Views();
    for (CView* v : views) {
        if (auto* f = qobject_cast<CChildFrame*>(v->parentWidget())) {
            f->close();
        }
    }
    return true;
}

void CDocTemplate::RemoveDocument(CDocument* document) {
    std::erase_if(m_documents, [&](const auto& d) { return d.get() == document; });
}
