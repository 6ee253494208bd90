#include "imageio/postscript/PsImport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/tiles/MemoryManager.h"
#include "imageio/ImageFile.h"
#include "imageio/postscript/PsRenderProcess.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace orv::ps {

namespace {

std::atomic<IPsImportPrompt*> g_prompt{nullptr};
std::atomic<PsLayoutView*> g_layoutView{nullptr};
// The interpreter is one per process and the import state is process-wide.
std::atomic<bool> g_importBusy{false};

[[noreturn]] void ThrowText(const char* text) {
    throw orv::ErrorAs<std::runtime_error>::Plain(text);
}

class BusyFlag {
public:
    BusyFlag() : m_taken(!g_importBusy.exchange(true)) {}
    ~BusyFlag() {
        if (m_taken) {
            g_importBusy.store(false);
        }
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    bool Taken() const { return m_taken; }

private:
    bool m_taken;
};

constexpr int kStrPagesPrompt = 61468;
constexpr int kStrPsPageNotPrinted = 66870;
constexpr int kStrUntrustedFolder = 62302;
constexpr int kStrPsHelperMissing = 66802;

int RoundHalfAway(double v) {
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// Renders the opened document in the helper. Without the helper a document
// would run with no time or memory limit: it is refused instead.
void RenderInHelper(PsSession& s) {
    if (const std::filesystem::path helper = PsRenderHelper();
        helper.empty() || !RunGhostscriptInHelper(s, helper)) {
        SayPs(s,
              orv::FormatC(LoadString(kStrPsHelperMissing).c_str(), s.path.c_str(),
                           PsRenderHelperPath().c_str()),
              MB_OK | MB_ICONERROR);
        s.success = false;
    }
}

// Only folders nobody else can write into are kept in the settings.
void TrustSettingsFolders(PsImportSettings& settings) {
    settings.gsLib = TrustedPsFolders("GS_LIB", settings.gsLib, settings.document.say);
    settings.fontPath = TrustedPsFolders("FontPath", settings.fontPath, settings.document.say);
}

// Reads a decimal integer the way the page list does: leading blanks and a
// sign, then digits up to the first other character; no number reads as 0.
int LeadingInt(const std::string& piece) {
    return static_cast<int>(std::strtol(piece.c_str(), nullptr, 10));
}

struct PsPages {
    double width = 0;  // points at the options' resolution
    double height = 0;
    int count = 1;
};

// What the opened document says of its pages: the size and number of pages
// the import offers, and the user size a page without a box of its own is
// rendered at (set in the options). A PDF's page is probed only when
// asked: a rendering in the helper probes it there.
PsPages ReadPsPages(PsSession& s, bool probePdf) {
    const PsDocument& doc = *s.pending;
    double pageWidth = s.options.xResolution * 595 / 72;
    double pageHeight = s.options.yResolution * 842 / 72;
    int pageCount = 1;
    if (const CDscParser* dsc = doc.parser.get()) {
        const std::optional<DscBox>& first =
            dsc->pages.empty() ? std::optional<DscBox>{} : dsc->pages.front().bbox;
        if (first) {
            if (dsc->bbox) {
                s.options.userWidth = std::max(first->urx, dsc->bbox->urx);
                s.options.userHeight = std::max(first->ury, dsc->bbox->ury);
                pageWidth = s.options.userWidth;
                pageHeight = s.options.userHeight;
            }
        } else if (dsc->bbox) {
            s.options.userWidth = dsc->bbox->urx - dsc->bbox->llx;
            s.options.userHeight = dsc->bbox->ury - dsc->bbox->lly;
            pageWidth = s.options.userWidth;
            pageHeight = s.options.userHeight;
        }
        if (dsc->defaultMedium != nullptr) {
            pageWidth = dsc->defaultMedium->width;
            pageHeight = dsc->defaultMedium->height;
        }
        pageCount = std::max(1, dsc->PageCount());
    } else if (doc.pdf && probePdf) {
        s.pdfPage = ProbePdfPage(s);
        if (s.pdfPage) {
            pageWidth = s.options.xResolution * s.pdfPage->width / 72;
            pageHeight = s.options.yResolution * s.pdfPage->height / 72;
        }
        // A layout takes a PDF's pages one by one; the editor shows its first.
        if (s.layoutMode) {
            pageCount = std::max(1, s.pdfPages);
        }
    }
    return {pageWidth, pageHeight, pageCount};
}

// The driver: opens the document and decides size, resolution and pages.
void ImportPostScriptFile(PsSession& s, const PsImportRequest& request) {
    s.pending = OpenPsDocument(request.path.string(), s.settings.document);
    if (!s.pending) {
        s.stop = true;
        s.success = false;
        return;
    }
    const int probedPage = ProbedPdfPage(s);
    const PsPages document = ReadPsPages(s, true);
    double pageWidth = document.width;
    double pageHeight = document.height;
    const int pageCount = document.count;

    if (!s.layoutMode) {
        ScaleDialogData scale;
        scale.xResolution = scale.startX = s.options.xResolution;
        scale.yResolution = scale.startY = s.options.yResolution;
        scale.pageCount = pageCount;
        scale.pageWidth = static_cast<int>(pageWidth);
        scale.pageHeight = static_cast<int>(pageHeight);
        if (request.prompt != nullptr && request.prompt->askScale(scale) && scale.xResolution > 0 &&
            scale.yResolution > 0) {
            s.options.xResolution = scale.xResolution;
            s.options.yResolution = scale.yResolution;
        }
        // Ask before an image larger than memory holds is allocated.
        const double bytes = pageWidth * s.options.xResolution / 72.0 * pageHeight *
                             s.options.yResolution / 72.0 * pageCount * 3.0;
        std::uint64_t budget = s.settings.memoryBudget;
        if (budget == 0) {
            budget = CurrentMemoryManager().ResidentLimit();
        }
        if (budget != 0 && bytes > static_cast<double>(budget) &&
            (request.prompt == nullptr ||
             !request.prompt->askLargeImage(static_cast<std::uint64_t>(bytes)))) {
            s.stop = true;
            ThrowText(kUserCancelImport);
        }
        return;
    }

    PsLayoutView* view = request.view;
    if (view == nullptr) {
        s.stop = true;
        s.success = false;
        return;
    }
    s.pagesToRender = pageCount;
    if (pageCount == 1) {
        view->pageList[0] = -1;
    } else if (view->selectedPages > 0) {
        s.pagesToRender = view->selectedPages;
        for (int i = 1; i < view->selectedPages; ++i) {
            view->pageImages.push_back(std::make_unique<CTiledImage>());
        }
    } else {
        view->pageList[0] = -1;
        PagesDialogData pages;
        pages.pageCount = pageCount;
        if (request.prompt == nullptr || !request.prompt->askPages(pages)) {
            s.stop = true;
            ThrowText(kUserCancelImport);
        }
        if (pages.choice == 0) {
            const int n = std::min(pageCount, PsLayoutView::kMaxPages);
            for (int i = 0; i < n; ++i) {
                view->pageList[static_cast<std::size_t>(i)] = i + 1;
            }
            view->selectedPages = n;
            s.pagesToRender = n;
            for (int i = 1; i < n; ++i) {
                view->pageImages.push_back(std::make_unique<CTiledImage>());
            }
        } else {
            s.pagesToRender = ParsePageList(pages.pageText, pageCount, *view);
        }
    }
    // The pages are laid out at the size of the first one rendered: a PDF
    // page chosen in the Pages dialog, turned or of another size than the
    // page probed, is measured again; pages laid out before keep their size.
    if (s.pending->pdf && s.pdfPage) {
        if (ProbedPdfPage(s) != probedPage) {
            if (const std::optional<PsPageSize> chosen = ProbePdfPage(s)) {
                s.pdfPage = chosen;
            }
        }
        TakeLaidOutPdfPage(s);
        pageWidth = s.options.xResolution * s.pdfPage->width / 72;
        pageHeight = s.options.yResolution * s.pdfPage->height / 72;
    }
    view->pageWidthCm = pageWidth * 2.54 / s.options.xResolution;
    view->pageHeightCm = pageHeight * 2.54 / s.options.yResolution;
    const float resolution =
        LayoutResolution(pageWidth, pageHeight, request.rasterLoadLimit, s.options.xResolution);
    s.options.xResolution = resolution;
    s.options.yResolution = resolution;
}

}  // namespace

PsImportSettings LoadPsImportSettings() {
    return LoadPsImportSettings(*AppProfilePtr());
}

PsImportSettings LoadPsImportSettings(const CProfile& profile) {
    PsImportSettings settings;
    settings.gsLib = profile.GetProfileString("PostScript", "GS_LIB", "");
    settings.fontPath = profile.GetProfileString("PostScript", "FontPath", "");
    const int limitMb = profile.GetProfileInt("PostScript", "MaxUnpackedMB", 4096);
    if (limitMb > 0) {
        settings.document.maxUnpackedBytes = static_cast<std::uint64_t>(limitMb) << 20;
    }
    settings.maxSeconds = profile.GetProfileInt("PostScript", "MaxSeconds", 300);
    const int memoryMb = profile.GetProfileInt("PostScript", "MaxMemoryMB", 0);
    if (memoryMb > 0) {
        settings.maxMemoryBytes = static_cast<std::uint64_t>(memoryMb) << 20;
    }
    return settings;
}

std::string ScaleDialogData::SizeText() const {
    const int width = startX != 0 ? RoundHalfAway(pageWidth * xResolution / startX) : 0;
    const int height = startY != 0 ? RoundHalfAway(pageHeight * yResolution / startY) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d X %d ", width,
                  static_cast<int>(static_cast<long long>(height) * pageCount));
    return text;
}

std::string PagesDialogData::Prompt() const {
    const orv::ErrorArg count(static_cast<long long>(pageCount));
    return orv::FormatArgs(LoadString(kStrPagesPrompt), std::span<const orv::ErrorArg>(&count, 1));
}

void SetPsImportPrompt(IPsImportPrompt* prompt) {
    g_prompt.store(prompt);
}
IPsImportPrompt* GetPsImportPrompt() {
    return g_prompt.load();
}
void SetPsLayoutView(PsLayoutView* view) {
    g_layoutView.store(view);
}
bool PsImportBusy() {
    return g_importBusy.load();
}

float LayoutResolution(double width, double height, int limit, float resolution) {
    const double size = width / 1024.0 * height / 1024.0 * 3.0;
    if (limit <= 0 || size <= limit) {
        return resolution;
    }
    const double factor = std::sqrt(size / limit);
    const int dpi = static_cast<int>(resolution / factor + 0.5);
    return static_cast<float>(std::max(dpi, 4));
}

int ParsePageList(const std::string& text, int pageCount, PsLayoutView& view) {
    int pages = 0;
    view.selectedPages = 0;
    std::string rest = text;
    while (!rest.empty()) {
        if (rest[0] == ',') {
            rest.erase(0, 1);
            continue;
        }
        const std::size_t comma = rest.find(',');
        const std::string piece = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        const int n = LeadingInt(piece);
        if (n < 1 || n > pageCount || pages >= PsLayoutView::kMaxPages) {
            continue;
        }
        view.pageList[static_cast<std::size_t>(pages)] = n;
        if (pages > 0) {
            view.pageImages.push_back(std::make_unique<CTiledImage>());
        }
        ++pages;
    }
    view.selectedPages = pages;
    if (pages == 0) {
        pages = 1;
        view.selectedPages = 1;
        view.pageList[0] = 1;
    }
    return pages;
}

int SayPs(const PsSession& s, std::string_view text, unsigned type) {
    return ShowPsMessage(s.settings.document.say, text, type);
}

std::string TrustedPsFolders(std::string_view key, std::string_view folders,
                             const PsMessageFunction& say) {
    // The interpreter runs start-up files from these folders before any
    // restriction holds: only folders nobody else can write into count.
    std::string kept;
    std::string_view rest = folders;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (folder.empty()) {
            continue;
        }
        struct stat st {};
        const bool trusted = folder.front() == '/' && ::stat(folder.c_str(), &st) == 0 &&
                             S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
                             (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        if (!trusted) {
            ShowPsMessage(say,
                          orv::FormatC(LoadString(kStrUntrustedFolder).c_str(),
                                       std::string(key).c_str(), folder.c_str()),
                          MB_OK | MB_ICONWARNING);
            continue;
        }
        if (!kept.empty()) {
            kept += ':';
        }
        kept += folder;
    }
    return kept;
}

bool RunPostScriptImport(const PsImportRequest& request) {
    BusyFlag busy;
    if (!busy.Taken()) {
        ThrowText(kOpenFileFailed);
    }
    auto session = std::make_unique<PsSession>();
    PsSession& s = *session;
    s.path = request.path.string();
    s.target = request.target;
    s.layoutMode = request.layoutMode;
    s.view = request.view;
    s.settings = request.settings;
    TrustSettingsFolders(s.settings);
    s.options = PsImportOptions{};
    ImportPostScriptFile(s, request);
    if (!s.stop) {
        // The linked interpreter renders in a process of its own that can be
        // ended at a limit or on Esc; a scripted one renders here.
        if (s.settings.api != nullptr) {
            RunGhostscript(s);
        } else {
            RenderInHelper(s);
        }
    }
    if (s.cancelled) {
        ThrowText(kUserCancelImport);
    }
    // Only a page that reached the target counts as an import.
    return s.success && s.copied > 0 && s.target != nullptr && s.target->m_nWidth > 0;
}

void ImportPostScript(PsImportRequest request) {
    std::vector<std::string> told;
    const PsMessageFunction shown = request.settings.document.say;
    request.settings.document.say = [&told, &shown](std::string_view text, unsigned type) {
        if ((type & 0xF0) == MB_ICONERROR) {
            told.emplace_back(text);
            return SafeAnswer(type);
        }
        return ShowPsMessage(shown, text, type);
    };
    if (!RunPostScriptImport(request)) {
        std::string reason;
        for (const std::string& text : told) {
            reason += reason.empty() ? text : "\n" + text;
        }
        throw orv::ErrorAs<std::runtime_error>::Plain(reason.empty() ? std::string(kOpenFileFailed)
                                                                     : reason);
    }
    // Said of a document that imported all the same.
    for (const std::string& text : told) {
        ShowPsMessage(shown, text, MB_OK | MB_ICONERROR);
    }
}

namespace {

// The page as the window shows it in its block: stretched onto the block's
// pixels where the interpreter made it another size (a size rounded the
// other way, or a document whose medium is not the size it is drawn at).
std::unique_ptr<CTiledImage> FitToBlock(std::unique_ptr<CTiledImage> page, int width, int height) {
    if (width <= 0 || height <= 0 || (page->m_nWidth == width && page->m_nHeight == height)) {
        return page;
    }
    auto fitted = std::make_unique<CTiledImage>();
    fitted->Create(width, height, page->m_nBits, 4);
    fitted->m_nDpi = page->m_nDpi;
    if (page->m_pPalette != nullptr && fitted->m_pPalette != nullptr) {
        std::copy(page->m_pPalette, page->m_pPalette + 256, fitted->m_pPalette);
    }
    const std::size_t pixel = page->m_nBits == 24 ? 3 : 1;
    std::vector<BYTE> source(static_cast<std::size_t>(page->m_nWidth) * pixel);
    std::vector<BYTE> row(static_cast<std::size_t>(width) * pixel);
    std::vector<std::size_t> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] =
            static_cast<std::size_t>(static_cast<std::int64_t>(x) * page->m_nWidth / width) * pixel;
    }
    int loaded = -1;
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(static_cast<std::int64_t>(y) * page->m_nHeight / height);
        if (sy != loaded) {
            page->GetRow(source.data(), sy);
            loaded = sy;
        }
        for (std::size_t x = 0; x < columns.size(); ++x) {
            std::copy_n(source.data() + columns[x], pixel, row.data() + x * pixel);
        }
        fitted->PutRow(row.data(), y);
    }
    return fitted;
}

}  // namespace

std::unique_ptr<CTiledImage> RenderPsPrintPage(const PsPrintPage& page,
                                               const PsImportSettings& settings,
                                               const std::function<bool()>& stopRequested) {
    // What the document says is the reason the page does not print: it is
    // collected for the job's error, not shown from this worker.
    std::vector<std::string> said;
    auto session = std::make_unique<PsSession>();
    PsSession& s = *session;
    s.settings = settings;
    s.settings.document.say = [&said](std::string_view text, unsigned type) {
        if (!text.empty()) {
            said.emplace_back(text);
        }
        return orv::SafeAnswer(type);
    };
    TrustSettingsFolders(s.settings);
    // No indicator is made even when nothing can stop it: the rendering
    // runs on a worker of a job with no window.
    s.stopRequested = stopRequested ? stopRequested : [] { return false; };
    auto rendered = std::make_unique<CTiledImage>();
    PsLayoutView view;
    s.path = page.path;
    s.target = rendered.get();
    s.layoutMode = true;
    s.view = &view;
    s.options = PsImportOptions{};
    s.options.xResolution = s.options.yResolution = static_cast<float>(page.resolution);
    // The import renders the chosen page alone, stepping to it from the first.
    s.pagesToRender = 1;
    view.selectedPages = 1;
    view.pageList[0] = std::max(page.page, 1);
    view.laidOutWidthCm = page.pageWidthCm;
    view.laidOutHeightCm = page.pageHeightCm;
    s.pending = OpenPsDocument(s.path, s.settings.document);
    if (s.pending) {
        ReadPsPages(s, false);
        RenderInHelper(s);
    } else {
        s.success = false;
    }
    if (s.cancelled) {
        throw ErrorId(kErrUserBreak);
    }
    if (!s.success || s.copied <= 0 || rendered->m_nWidth <= 0) {
        std::string reason;
        for (const std::string& text : said) {
            reason += reason.empty() ? text : " " + text;
        }
        throw ErrorId(kStrPsPageNotPrinted,
                      {page.path, static_cast<long long>(std::max(page.page, 1)),
                       reason.empty() ? std::string(kOpenFileFailed) : reason});
    }
    // The block's size comes from its job file: a page stretched far beyond
    // its rendering is no rounding and no medium of another size but a
    // damaged job, or a document that is not the one laid out.
    const auto beyond = [](int wanted, int made) {
        return wanted > 4 * static_cast<std::int64_t>(made) + 16;
    };
    if (beyond(page.width, rendered->m_nWidth) || beyond(page.height, rendered->m_nHeight)) {
        throw ErrorId(kStrPsPageNotPrinted,
                      {page.path, static_cast<long long>(std::max(page.page, 1)),
                       LoadString(kErrFileBadData)});
    }
    return FitToBlock(std::move(rendered), page.width, page.height);
}

void PostScriptImageReader::ReadInfo(const std::filesystem::path& /*path*/) {
    throw ErrorId(kErrNotSupportFormat);
}

ImageLoadResult PostScriptImageReader::Load(const std::filesystem::path& path, CTiledImage& image,
                                            CRasterImage* /*raster*/) {
    CImageFile& c = m_codec;
    image.FreeStorage();
    c.ResetAttributes();
    {
        // The codec's own open: its failure is the file's exception.
        CFile probe;
        CFileException error(CFileException::none, 0, path.string());
        if (!probe.Open(path, CFile::modeRead, &error)) {
            error.m_lOsError = -1;
            throw error;
        }
    }
    PsImportRequest request;
    request.path = path;
    request.target = &image;
    request.layoutMode = c.m_options.keepRaster;
    request.view = g_layoutView.load();
    request.prompt = g_prompt.load();
    request.settings = LoadPsImportSettings();
    const int limit = c.GetContext().RasterLoadLimit();
    request.rasterLoadLimit = limit > 0 ? limit : 2;
    ImportPostScript(request);
    c.m_nWidth = image.m_nWidth;
    c.m_nHeight = image.m_nHeight;
    c.m_nBits = image.m_nBits;
    c.m_nDpi = image.m_nDpi;
    if (image.m_nDpi < 10 || image.m_nDpi > 10000) {
        image.m_nDpi = 300;
    }
    c.GiveImageAttributes(image);
    ImageLoadResult result;
    result.fullWidth = result.width = image.m_nWidth;
    result.fullHeight = result.height = image.m_nHeight;
    return result;
}

}  // namespace orv::ps
