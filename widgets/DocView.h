#pragma once
// The document/view framework: a document holds one file's data and its views;
// a view (a widget) draws the document; a child frame (an MDI sub-window)
// holds one view; a document template makes the three together. Later
// documents and views derive from CDocument and CView and override the
// virtual steps.

#include <QMdiSubWindow>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/CmdTarget.h"

class CDocTemplate;
class CView;
class QPainter;

class CDocument : public CCmdTarget {
public:
    CDocument() = default;
    ~CDocument() override;

    // A new, empty document; false refuses it.
    virtual bool OnNewDocument();
    // Reads the file; false (after its own message) refuses it.
    virtual bool OnOpenDocument(const std::string& path);
    virtual bool OnSaveDocument(const std::string& path);
    // Asks whether to save a modified document: false when the user cancels
    // (or the save fails), true when the document may close.
    virtual bool SaveModified();
    // The last view went away: the document is closed and deleted by its template.
    virtual void OnCloseDocument();

    const std::string& GetTitle() const { return m_title; }
    void SetTitle(std::string title);
    const std::string& GetPathName() const { return m_path; }
    // Keeps the path and titles the document with the file's name.
    virtual void SetPathName(std::string path);
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    // Set while the program closes after the document's save question was
    // answered, so closing its windows does not ask again.
    bool m_closeAgreed = false;

    const std::vector<CView*>& Views() const { return m_views; }
    void AddView(CView* view);
    void RemoveView(CView* view);
    // Redraws every view but the sender.
    void UpdateAllViews(CView* sender);
    CDocTemplate* GetDocTemplate() const { return m_template; }

private:
    friend class CDocTemplate;
    std::string m_title;
    std::string m_path;
    bool m_modified = false;
    std::vector<CView*> m_views;
    CDocTemplate* m_template = nullptr;
};

class CView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    explicit CView(QWidget* parent = nullptr);
    ~CView() override;

    CDocument* GetDocument() const { return m_document; }
    void AttachDocument(CDocument* document);

    // Paints the document; the default fills the view white.
    virtual void OnDraw(QPainter& painter);
    // Once, after the view joined its document and frame.
    virtual void OnInitialUpdate();
    // The document changed.
    virtual void OnUpdate(CView* sender);
    // Activation changes between views of the main frame.
    virtual void OnActivateView(bool activate, CView* activated, CView* deactivated);
    // The scroll range follows the document.
    virtual void UpdateScrollBars();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CDocument* m_document = nullptr;
};

// The frame of one document window inside the main frame's MDI area.
class CChildFrame : public QMdiSubWindow, public CCmdTarget {
    Q_OBJECT
public:
    explicit CChildFrame(QWidget* parent = nullptr);
    ~CChildFrame() override;

    CView* GetActiveView() const { return m_view; }
    void SetView(CView* view);
    CDocument* GetActiveDocument() const;
    // Window number among the document's windows (1-based).
    int WindowNumber() const;
    // Recomputes the caption (document title, "-n" for a further window, and
    // the formatter's suffix).
    virtual void OnUpdateFrameTitle();

    // Formats the caption suffix for a document; installed by the document's
    // issue (the layer view's properties). Returns false to keep the caption.
    using TitleFormatter = std::function<bool(CChildFrame&, std::string& title)>;
    static void SetTitleFormatter(TitleFormatter formatter);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CView* m_view = nullptr;
};

// Makes documents of one kind with their frames and views.
class CDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using ViewFactory = std::function<CView*()>;
    // Adds a child frame to the MDI area and activates it.
    using FrameHost = std::function<void(CChildFrame*)>;

    CDocTemplate(int resourceId, DocumentFactory documents, ViewFactory views);
    ~CDocTemplate();
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    int ResourceId() const { return m_resourceId; }
    void SetFrameHost(FrameHost host) { m_host = std::move(host); }

    // Empty path: a new document. Returns null when the document refused.
    CDocument* OpenDocumentFile(const std::string& path);
    // A further window on an open document.
    CChildFrame* CreateNewFrame(CDocument* document);
    // Closes every window of the document after asking to save; false when cancelled.
    bool CloseDocument(CDocument* document);
    const std::vector<std::unique_ptr<CDocument>>& Documents() const { return m_documents; }
    // Deletes a document whose last view went away.
    void RemoveDocument(CDocument* document);

private:
    int m_resourceId;
    DocumentFactory m_makeDocument;
    ViewFactory m_makeView;
    FrameHost m_host;
    std::vector<std::unique_ptr<CDocument>> m_documents;
    int m_untitled = 0;
};
