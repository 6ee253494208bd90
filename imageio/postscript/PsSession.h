#pragma once
// The state of one PostScript/EPS/PDF import: the options, the interpreter
// binding, the display device's description of the rendered page, the job
// feed's document and byte ranges, and the layout view's page fields. One
// import runs at a time; the display device callbacks reach the session
// through the display handle.

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "imageio/postscript/GsApi.h"
#include "imageio/postscript/PsDocument.h"
#include "platform/DibHeaders.h"

class CProfile;

namespace orv::ps {

struct PsImportOptions {
    bool safer = true;
    std::string mediaName = "User Defined";
    bool mediaRotated = false;
    double userWidth = 610;
    double userHeight = 792;
    bool epsClip = true;
    bool autoOrientation = true;
    int fixedOrientation = 0;  // 0 portrait, 1 seascape, 2 upside-down, 3 landscape
    float xResolution = 72.0f;
    float yResolution = 72.0f;
    int depth = 0;  // 0: the screen's depth
    int textAlphaBits = 4;
    int graphicsAlphaBits = 4;
};

// Settings of the import (from the profile, section "PostScript").
struct PsImportSettings {
    std::string gsLib;     // "GS_LIB": include folders, empty for none
    std::string fontPath;  // "FontPath": a font folder, empty for none
    PsDocumentSettings document;
    // Image bytes above which an editor-mode resolution asks first; 0: the
    // memory manager's resident limit.
    std::uint64_t memoryBudget = 0;
    const GsApi* api = nullptr;  // null: the linked library
    // Screen depth a depth option of 0 stands for (no screen: 24).
    int screenDepth = 24;
    // The most the interpreter may allocate for itself ("MaxMemoryMB"); 0:
    // half of the physical memory.
    std::uint64_t maxMemoryBytes = 0;
    // The longest a document may take to render ("MaxSeconds").
    int maxSeconds = 300;
};

// Half of the physical memory: the default of the interpreter's own memory.
std::uint64_t DefaultPsMemoryLimit();

// From the program's settings, or from the given ones.
PsImportSettings LoadPsImportSettings();
PsImportSettings LoadPsImportSettings(const CProfile& profile);

// The Scale dialog's values and its size text.
struct ScaleDialogData {
    float xResolution = 72;
    float yResolution = 72;
    int pageWidth = 0;
    int pageHeight = 0;
    int pageCount = 1;
    float startX = 72;
    float startY = 72;
    // "%d X %d " for the current resolutions.
    std::string SizeText() const;
};

// The Pages dialog's values: choice 0 "all", 1 "the following".
struct PagesDialogData {
    int pageCount = 0;
    std::string pageText;
    int choice = -1;
    std::string Prompt() const;
};

// The questions an import asks; the shell answers with its dialogs.
class IPsImportPrompt {
public:
    virtual ~IPsImportPrompt() = default;
    // True on OK.
    virtual bool askScale(ScaleDialogData& dialog) = 0;
    virtual bool askPages(PagesDialogData& dialog) = 0;
    // An editor image of this many bytes exceeds the memory budget: go on?
    virtual bool askLargeImage(std::uint64_t bytes) = 0;
};

// The print layout view's fields an import reads and fills in layout mode.
struct PsLayoutView {
    static constexpr int kMaxPages = 500;
    double pageWidthCm = 0;
    double pageHeightCm = 0;
    std::array<int, kMaxPages> pageList{};
    int selectedPages = 0;
    std::vector<std::unique_ptr<CTiledImage>> pageImages;
    // Given by the caller: the page size, in centimetres, the pages were laid
    // out at (a block's or a job's page, a page printed); 0: the size of the
    // first page rendered.
    double laidOutWidthCm = 0;
    double laidOutHeightCm = 0;
};

struct GsBinding {
    const GsApi* api = nullptr;  // the "loaded library"
    int state = 0;               // 0 idle, 1 stopped, 2 busy, 3 copying a page
    long revision = 0;
    void* instance = nullptr;
    int lastResult = 0;
    // The interpreter's own folder as a read pattern; empty until asked.
    std::string ownFolder;
    // What the interpreter prints goes here while a query runs, else to
    // printed (its latest lines).
    std::string* capture = nullptr;
    std::string printed;
};

struct GsDisplayState {
    bool opening = false;
    bool valid = false;
    void* handle = nullptr;
    void* device = nullptr;
    int width = 0;
    int height = 0;
    int raster = 0;
    unsigned format = 0;
    const unsigned char* bitmap = nullptr;
    // The one block the interpreter allocated through the device for the
    // bitmap; the bitmap must lie inside it.
    const unsigned char* block = nullptr;
    std::size_t blockSize = 0;
    // The largest block the device hands out: the page at the import's size
    // and resolution. 0 until the device is opened.
    std::uint64_t blockBudget = 0;
    // A request above the budget was refused (its size), so the page failed.
    std::uint64_t refusedBlock = 0;
    int paddedWidth = 0;
    int separationMask = 0;
    BITMAPINFOHEADER header{};
};

struct PsPageSize {
    double width = 0;
    double height = 0;
    int llx = 0;
    int lly = 0;
};

struct PsSession;

// The number given to the interpreter as the display handle.
struct GsDisplayHandle {
    GsDisplayState* display = nullptr;
    GsBinding* binding = nullptr;
    PsSession* session = nullptr;
};

struct PsRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool seek = true;
};

struct PsSession {
    // Import state.
    bool success = true;
    bool stop = false;
    int pagesToRender = 0;
    int copied = 0;
    bool pageShown = false;
    bool deviceReady = false;
    // The settings dictionary and the prolog's procedures are read-only:
    // from here on the document runs.
    bool prologLocked = false;
    // Esc ended the rendering.
    bool cancelled = false;
    std::string path;
    CTiledImage* target = nullptr;
    bool layoutMode = false;
    PsLayoutView* view = nullptr;
    PsImportOptions options;
    PsImportSettings settings;

    GsBinding gs;
    GsDisplayState display;
    GsDisplayHandle handle;

    // Job feed.
    std::unique_ptr<PsDocument> pending;
    std::unique_ptr<PsDocument> current;
    int nextPage = 0;
    bool firstRequest = false;
    std::vector<PsRange> ranges;
    std::size_t rangeIndex = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t sentBytes = 0;
    // The PDF page rendered first at 72 dpi, as its boxes and rotation give it.
    std::optional<PsPageSize> pdfPage;
    // A PDF's number of pages as the probe read it; 0: not known.
    int pdfPages = 0;
    // Asked, in place of a progress indicator's Esc, while the renderer runs
    // for a job on a worker with no window: true ends the rendering.
    std::function<bool()> stopRequested;

    PsSession() {
        handle.display = &display;
        handle.binding = &gs;
        handle.session = this;
    }
    PsSession(const PsSession&) = delete;
    PsSession& operator=(const PsSession&) = delete;

    const CDscParser* Dsc() const { return current ? current->parser.get() : nullptr; }
};

// The session's messages, where its settings send them.
int SayPs(const PsSession& s, std::string_view text, unsigned type = MB_OK);

// ---- Binding ------------------------------------------------------------------------------
int LoadGhostscriptDll(PsSession& s);
int UnloadGhostscriptDll(PsSession& s);
std::vector<std::string> GsArguments(const PsSession& s);
int StartGsInstance(PsSession& s);
// The paths the interpreter may read: the document, its unpacked copy, the
// interpreter's own folder and the configured font and include folders.
std::vector<std::string> PsReadPermits(const PsSession& s);
// Empties the interpreter's read, write and control lists and permits the
// read list above, for reading only; 0 or the failing code.
int LockGsPaths(PsSession& s);
// Sends what the interpreter prints to the binding (nowhere unless a query
// runs); before the interpreter starts, which binds its streams then.
void InstallGsOutput(PsSession& s);
// Runs a program in the started interpreter and returns what it printed.
std::string RunGsCapture(PsSession& s, std::string_view program);
// The interpreter's own words for why it stopped: the first line it printed
// that names an error; empty when it printed none.
std::string GsStopReason(const PsSession& s);
// The page of the pending PDF document rendered first (ProbedPdfPage): its
// crop box (within the media box) or else its media box, turned by its
// rotation; read by a short interpreter run of its own. Nothing when it
// cannot be read.
std::optional<PsPageSize> ProbePdfPage(PsSession& s);
// The first of the pages the layout view has chosen, else 1.
int ProbedPdfPage(const PsSession& s);
// The pages chosen together share the size of the first of them: where the
// layout view names the size its pages were laid out at and the probed page
// is another, the PDF's pages render at the laid-out size, each cut to it as
// the set was shown.
void TakeLaidOutPdfPage(PsSession& s);
// The probe's output line "%ORVPDF: media box, crop box or four "-", rotation".
std::optional<PsPageSize> ParsePdfProbe(std::string_view output);
// The probe's output line "%ORVPDFPAGES: count"; 0 when there is none.
int ParsePdfPageCount(std::string_view output);
int SendGsString(PsSession& s, const char* text, std::size_t length);
int SendGsString(PsSession& s, const std::string& text);
int GsPrintf(PsSession& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Splits one word off text into out; returns the rest, or null at the end.
const char* NextGsArgument(const char* text, std::string& out, bool keepQuotes);
void RunGhostscript(PsSession& s);

// ---- Display device ---------------------------------------------------------------------
display_callback* GsDisplayCallbacks();
int SetupGsDib(GsDisplayState& d);
void GetGsPaletteEntry(unsigned format, int index, BYTE& red, BYTE& green, BYTE& blue);
int PaletteSize(unsigned format);
bool PrepareGsTargetImage(PsSession& s);
void CopyGsPageToImage(PsSession& s);
// One row to blue, green, red.
void ConvertGsRow(const GsDisplayState& d, BYTE* destination, const BYTE* source);

// ---- Job feed -----------------------------------------------------------------------------
int RunPsPageLoop(PsSession& s);
int SendPsPage(PsSession& s);
int PreparePsPage(PsSession& s);
void BuildPsSectionList(PsSession& s);
std::size_t ReadPsSection(PsSession& s, char* buffer, std::size_t size);
void RequestPsPageStep(PsSession& s, int delta);
// The pages a request can step through: the DSC pages, or a PDF's pages as
// its probe counted them; 0 when the document names none.
int PsPageCount(const PsSession& s);
PsPageSize GetPsPageSize(PsSession& s, int page);
int GetGsOrientation(const PsSession& s);
int GetPsRenderDepth(const PsSession& s);
unsigned GetGsDisplayFormat(const PsSession& s);
int SendGsViewDict(PsSession& s);
int SendPsPageSettings(PsSession& s, int page);
int SendPsSafetyParams(PsSession& s);
int OpenGsDisplayDevice(PsSession& s);
// The bytes of the page bitmap at the import's page size and resolution, with
// room for the device's row padding.
std::uint64_t PageBitmapBudget(PsSession& s);
// Makes the settings dictionary and its arrays read-only before any byte of
// the document is sent.
int LockGsViewDict(PsSession& s);
int SendPdfmarkProc(PsSession& s);
int SendPdfProcs(PsSession& s);
int SendPdfPage(PsSession& s, int page);
// A text as a PostScript hex string "<...>".
std::string PsHexString(std::string_view text);
// The page-device hook sent with the display device (compiled-in resource).
std::string_view ViewerPreProcessText();

}  // namespace orv::ps
