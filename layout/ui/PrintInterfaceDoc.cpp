/*
 * Creates, reads and closes one print job or template. The model is built against a relay that
 * stands between it and the view, so its host stays the same object while views are attached and
 * detached through AttachHost. Both ways of opening end in FitSurface, which turns the media width
 * and the screen width into the surface size and the layout resolution. The title doubles as the
 * save path: SetPathName puts the full path there and SaveModified reads it back to decide whether
 * it must ask for a name.
 */
#include "layout/ui/PrintInterfaceDoc.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "core/tiles/TiledImage.h"
#include "imageio/postscript/PsImport.h"
#include "layout/JobSurface.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutStrings.h"
#include "layout/ui/LayoutWindow.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "printers/PrinterBase.h"
#include "widgets/AppHost.h"
#include "widgets/AppStrings.h"

namespace {

constexpr int kStrCloseJob = 61453;       // "Job will be closed,Save Job %s ?"
constexpr int kStrCloseTemplate = 61488;  // "Template will be closed,Save Template %s ?"

// One slot shared by all documents. Empty means the extension decides; a value overrides it for a
// single open, since OnOpenDocument resets the slot.
std::optional<bool>& NextOpenAsTemplate() {
    static std::optional<bool> next;
    return next;
}

bool EndsWith(const std::string& text, std::string_view tail, bool ignoreCase) {
    if (text.size() < tail.size()) {
        return false;
    }
    // Compares from the start of the tail, so "a.PTF" with ".ptf" begins at index 5 - 4 = 1. The
    // length check above keeps that subtraction from wrapping.
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char a = text[text.size() - tail.size() + i];
        char b = tail[i];
        if (ignoreCase) {
            // The detour through unsigned char is required: tolower on a negative char, as in
            // non-ASCII paths, is undefined.
            a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
            b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The model's host while no view is attached: the document keeps the title,
// and the view's requests (scroll ranges, repaints) wait for the view.
class CPrintInterfaceDoc::Relay : public ILayoutHost {
public:
    explicit Relay(CPrintInterfaceDoc& doc) : m_doc(doc) {}

    // Borrowed, not owned. Null until AttachHost sets it, and null again while the document is
    // being destroyed.
    ILayoutHost* m_view = nullptr;

    void UpdateScrollRanges() override {
        if (m_view != nullptr) {
            m_view->UpdateScrollRanges();
        }
    }
    void Invalidate() override {
        if (m_view != nullptr) {
            m_view->Invalidate();
        }
    }
    void UpdatePositionBar() override {
        if (m_view != nullptr) {
            m_view->UpdatePositionBar();
        }
    }
    void ScrollToBlock(double oldX, double oldY) override {
        if (m_view != nullptr) {
            m_view->ScrollToBlock(oldX, oldY);
        }
    }
    void ScrollToRect(double x, double y, double width, double height) override {
        if (m_view != nullptr) {
            m_view->ScrollToRect(x, y, width, height);
        }
    }
    std::string GetDocumentTitle() const override { return m_doc.GetTitle(); }
    void SetDocumentTitle(const std::string& title) override { m_doc.SetTitle(title); }
    // Without a view there is nobody to ask, and the empty answer reads as a cancelled dialog:
    // SaveModified then keeps the document open.
    std::optional<std::string> AskSavePath(const std::string& proposed, bool isTemplate) override {
        return m_view != nullptr ? m_view->AskSavePath(proposed, isTemplate) : std::nullopt;
    }
    LayoutImage ImportPostScript(CLayoutModel& model, const std::string& path) override {
        return m_view != nullptr ? m_view->ImportPostScript(model, path)
                                 : ImportLayoutPages(model, path, orv::ps::GetPsImportPrompt());
    }
    // The leading :: picks the free function; without it the member would call itself without end.
    void UpdateRecentImagesMenu() override { ::UpdateRecentImagesMenu(); }
    void AddRecentFile(const std::string& path) override {
        if (m_view != nullptr) {
            m_view->AddRecentFile(path);
        } else if (IAppHost* app = AppHost()) {
            app->AddRecentFile(path);
        }
    }
    // Qt stacks override cursors, so each Begin needs its own End or the wait cursor stays.
    void BeginWaitCursor() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWaitCursor() override { QApplication::restoreOverrideCursor(); }
    int FullScreenWidth() const override { return LayoutScreenWidth(); }

private:
    CPrintInterfaceDoc& m_doc;
};

int LayoutScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen present a width of 1280 stands in, so that a resolution can still be
    // computed.
    return screen != nullptr ? screen->availableGeometry().width() : 1280;
}

CPrintInterfaceDoc::CPrintInterfaceDoc()
    : m_relay(std::make_unique<Relay>(*this)),
      m_model(std::make_unique<CLayoutModel>(m_relay.get())) {}

CPrintInterfaceDoc::~CPrintInterfaceDoc() {
    // The model's destructor must not reach a view that is gone.
    m_relay->m_view = nullptr;
    // Destroyed here while the relay still exists, so requests made during the model's teardown
    // end at the relay's null checks.
    m_model.reset();
}

void CPrintInterfaceDoc::SetNextOpenAsTemplate(std::optional<bool> asTemplate) {
    NextOpenAsTemplate() = asTemplate;
}

void CPrintInterfaceDoc::AttachHost(ILayoutHost* host) {
    m_relay->m_view = host;
}

ILayoutHost& CPrintInterfaceDoc::Host() const {
    // Hands out the relay, not the view, so the reference stays good when a view is attached or
    // detached.
    return *m_relay;
}

void CPrintInterfaceDoc::FitSurface() {
    const JobGeometry g = ComputeJobGeometry(m_model->Media().m_dMediaWidth, LayoutScreenWidth());
    m_surfaceWidth = g.width;
    m_surfaceHeight = g.height;
    // Kept at 1 or more because pixel positions are turned into centimetres by dividing by this
    // value.
    m_model->Media().m_nLayoutDpi = g.resolution > 0 ? g.resolution : 1;
}

bool CPrintInterfaceDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) {
        return false;
    }
    // The template numbered the new document ("Untitled<n>"): a job is "Job<n>".
    const std::string untitled = GetTitle();
    // Walks back over the trailing digits: "Untitled12" stops at index 8 and gives "Job12". A
    // title without digits gives "Job1".
    std::size_t digits = untitled.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(untitled[digits - 1]))) {
        --digits;
    }
    SetTitle("Job" + (digits < untitled.size() ? untitled.substr(digits) : std::string("1")));
    FitSurface();
    m_model->Media().m_nLayoutLength = m_surfaceHeight;
    return true;
}

bool CPrintInterfaceDoc::OnOpenDocument(const std::string& path) {
    const bool isTemplate = NextOpenAsTemplate().value_or(EndsWith(path, ".ptf", true));
    // Cleared before the file is read, so an open that fails does not pass its choice on to the
    // next one.
    NextOpenAsTemplate().reset();
    try {
        m_model->Files().OpenJobFile(path, isTemplate);
    } catch (const CFileException& e) {
        if (e.m_cause == CFileException::fileNotFound ||
            e.m_cause == CFileException::genericException) {
            ShowResString(kStrOpenFileFail);
            if (IAppHost* app = AppHost(); app != nullptr && !isTemplate) {
                app->RemoveRecentFile(path);
            }
        } else {
            ShowFileError(e);
        }
        return false;
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
    FitSurface();
    // A job longer than the surface keeps its length; a shorter one is stretched to the surface
    // height.
    m_model->Media().m_nLayoutLength = std::max(m_model->Media().m_nLayoutLength, m_surfaceHeight);
    if (isTemplate) {
        m_model->m_bTemplate = 1;
        m_model->Marks().Settings().m_bMarksForNew = 0;
    } else if (IAppHost* app = AppHost()) {
        // The job opened whole: it joins the recent files now.
        app->AddRecentFile(path);
        m_bJobFileOpened = true;
    }
    // Cleared last, so that nothing set while opening counts as a change to be saved.
    m_model->m_bModified = 0;
    return true;
}

void CPrintInterfaceDoc::SetPathName(std::string path) {
    // The base runs first so that the full path is the title that remains; the string is moved
    // away only in the second call.
    CDocument::SetPathName(path);
    SetTitle(std::move(path));
}

bool CPrintInterfaceDoc::SaveModified() {
    // Tested before the modified flag, so even an unchanged document stays open while the printer
    // is busy.
    if (g_printerBusy.load() != 0) {
        ShowMessageBox(LoadString(IDS_NOTPERMIT_CLOSE), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    CLayoutModel& model = *m_model;
    if (!model.m_bModified) {
        return true;
    }
    const std::string title = GetTitle();
    const int question = model.m_bTemplate ? kStrCloseTemplate : kStrCloseJob;
    switch (ShowMessageBox(FormatId(question, title.c_str()), MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            break;
        case IDNO:
            // No lets the close go ahead without writing. Cancel, or any other answer, falls to
            // the default and stops it.
            return true;
        default:
            return false;
    }
    // A bare name would land in the working folder: only a whole path is
    // written without asking.
    const bool named = std::filesystem::path(title).is_absolute() &&
                       (EndsWith(title, ".pjf", false) || EndsWith(title, ".ptf", false));
    if (named) {
        // A failed write returns false and so keeps the document open. The endings are matched
        // with case here, so "C:/x/A.PJF" goes on to the dialog instead.
        return model.Files().WriteJobFile(title);
    }
    const std::optional<std::string> chosen = Host().AskSavePath(title, model.m_bTemplate != 0);
    if (!chosen || !model.Files().WriteJobFile(*chosen)) {
        return false;
    }
    // The title changes only after the write succeeded, because a later save takes its path from
    // it.
    Host().SetDocumentTitle(*chosen);
    return true;
}
