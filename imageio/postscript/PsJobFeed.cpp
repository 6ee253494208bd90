// The job feed: the set-up prologs, the display device with its page-device
// hook and safety lock, and the document's byte ranges (or PDF page
// commands) page by page until the import's stop flag is set.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "imageio/postscript/PsSession.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace orv::ps {

namespace {

// SendPsPage reads and sends a document in pieces of at most this many bytes and looks at the stop
// flag between them, so a stop raised during one piece keeps the next from being sent.
constexpr std::size_t kPiece = 1024;

// The page-device hook: the interpreter passes every page-device request
// through it, so the page size, offset, resolution, orientation and
// anti-aliasing always come from the GSview dictionary. It holds that
// dictionary itself (//GSview), only reads it and works in a dictionary of
// its own, so a document can neither redefine nor rewrite what it reads.
constexpr std::string_view kViewerPreProcess = R"PS(/ViewerPreProcess {
  dup length dict copy
  dup /HWResolution undef
  dup /HWMargins undef
  dup /Margins undef
  dup /Orientation undef
  dup /InputAttributes undef
  dup /TextAlphaBits undef
  dup /GraphicsAlphaBits undef
  dup /PageSize undef
  12 dict begin
  /O //GSview /Orientation get def
  //GSview /ImagingBBox get null eq {
    /Size //GSview /PageSize get def
    /PageOffset [0 0] def
  } {
    //GSview /ImagingBBox get aload pop
    /ury exch def /urx exch def /lly exch def /llx exch def
    /Size [ urx llx sub ury lly sub ] def
    /W Size 0 get def /H Size 1 get def
    /PageOffset [0 0] def
    O 0 eq { /PageOffset [ llx neg lly neg ] def } if
    O 3 eq { /PageOffset [ lly W urx sub ] def } if
    O 2 eq { /PageOffset [ urx W sub ury H sub ] def } if
    O 1 eq { /PageOffset [ H ury sub llx ] def } if
  } ifelse
  dup /DisplayFormat known {
    dup /DisplayFormat get 16#20000 and 0 eq
  } {
    matrix defaultmatrix 3 get 0 lt
  } ifelse
  { /PageOffset [ PageOffset aload pop neg ] def } if
  dup /TextAlphaBits //GSview /TextAlphaBits get put
  dup /GraphicsAlphaBits //GSview /GraphicsAlphaBits get put
  dup /PageSize Size put
  dup /HWResolution //GSview /HWResolution get put
  dup /PageOffset PageOffset put
  dup /Orientation O put
  //GSview /ImagingBBox get null eq {
    dup /ImagingBBox [ 0 0 Size aload pop ] put
  } {
    dup /ImagingBBox //GSview /ImagingBBox get put
  } ifelse
  dup /Policies << /PageSize 5 >> put
  Size aload pop
  O dup 1 eq exch 3 eq or { exch } if
  2 array astore /InputSize exch def
  dup /InputAttributes << 0 << /PageSize InputSize >> >> put
  end
} bind executeonly
)PS";

// The error guard: everything after it is read by this procedure, so a
// PostScript error is printed and ends the interpreter instead of going on.
constexpr std::string_view kStoppedGuard =
    "/GSview_stopped {\n"
    "  { currentfile cvx exec } stopped {\n"
    "    $error /errorname get /VMerror eq {\n"
    "      $error begin command errorname end signalerror\n"
    "    } {\n"
    "      handleerror quit\n"
    "    } ifelse\n"
    "  } if\n"
    "} bind executeonly def\n"
    "GSview_stopped\n";

// Makes the arrays of the settings dictionary and then the dictionary itself
// read-only.
constexpr std::string_view kLockGsView =
    "GSview { dup type /arraytype eq { readonly //GSview 3 1 roll put } { pop pop } ifelse } "
    "forall\n"
    "GSview readonly pop\n";

// Prints the operands of each pdfmark as one tagged line. An array of four is taken as two corner
// points: each pair goes through the current matrix to device space, and the two rolls put the
// pairs back in their first order, so [a b c d] prints as [a' b' c' d'].
constexpr std::string_view kPdfmarkProc =
    "userdict /pdfmark {\n"
    "  (%GSVIEW_PDF_MARK: ) print\n"
    "  ] { dup type /arraytype eq {\n"
    "      dup length 4 eq { aload pop transform 4 2 roll transform 4 2 roll 4 array astore } if\n"
    "    } if ==only ( ) print } forall (\\n) print flush\n"
    "} bind put\n";

// Each of these texts is formatted with the document's path first and one more string after it: a
// number of megabytes for the first two, the reason for the third. A changed text has to keep both
// places in that order.
constexpr int kStrPsMemoryLimit = 62300;
constexpr int kStrPsPageTooLarge = 62301;
constexpr int kStrPsNotRendered = 66890;

// The document and the interpreter's own words for why it stopped: the code
// alone names neither.
std::string NotRenderedText(const PsSession& s, int code) {
    // GsStopReason can come back empty; the number of the code then stands in, so the message
    // always gives some reason.
    const std::string reason = GsStopReason(s);
    return orv::FormatC(LoadString(kStrPsNotRendered).c_str(), s.path.c_str(),
                        reason.empty() ? std::to_string(code).c_str() : reason.c_str());
}

// Says why the document stopped: a page larger than the import renders, the
// interpreter's memory limit, or, naming the document, what the interpreter
// said of it (a PDF it cannot open, an error in the document).
void ReportSendFailure(const PsSession& s, int code) {
    // A refused page bitmap is looked at before the code, because the code alone would send it to
    // one of the more general messages below. The size is rounded up to whole megabytes: 5242881
    // bytes, one more than 5 MB, are shown as 6.
    if (s.display.refusedBlock != 0) {
        const std::string mb = std::to_string((s.display.refusedBlock + (1u << 20) - 1) >> 20);
        SayPs(s, orv::FormatC(LoadString(kStrPsPageTooLarge).c_str(), s.path.c_str(), mb.c_str()),
              MB_OK | MB_ICONERROR);
    } else if (code == kGsVmError) {
        // A setting of 0 means the default limit, so the figure shown is the one that applied and
        // not 0.
        const std::uint64_t limit =
            s.settings.maxMemoryBytes != 0 ? s.settings.maxMemoryBytes : DefaultPsMemoryLimit();
        const std::string mb = std::to_string(limit >> 20);
        SayPs(s, orv::FormatC(LoadString(kStrPsMemoryLimit).c_str(), s.path.c_str(), mb.c_str()),
              MB_OK | MB_ICONERROR);
    } else {
        SayPs(s, NotRenderedText(s, code), MB_OK | MB_ICONERROR);
    }
}

// Decides for SendPsSafetyParams and OpenGsDisplayDevice alike, so the permission lists and the
// lock that seals them are either both sent or both left out. Revision 703 and older get neither.
bool Locked(const PsSession& s) {
    return s.options.safer && s.gs.revision > 703;
}

}  // namespace

// The view points at a constant in static storage, so it stays valid for the whole run and needs
// no copy.
std::string_view ViewerPreProcessText() {
    return kViewerPreProcess;
}

// Writes a string as a PostScript hex string, in which parentheses, backslashes and bytes above
// 127 need no escaping: "(a" becomes <2861>, and empty text becomes <>, the empty string. File
// names go to the interpreter this way, so no character in a name can end the string early.
std::string PsHexString(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<";
    for (const char c : text) {
        // Without the cast, a byte above 127 could be negative where char is signed, and the shift
        // would then index before the start of the digits.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    out += '>';
    return out;
}

// ---- Page geometry ---------------------------------------------------------------------

PsPageSize GetPsPageSize(PsSession& s, int page) {
    // The size comes from the first source that applies: the PDF page's own size, the bounding box
    // of a clipped EPS file, a known medium, and last the user's width and height.
    const CDscParser* dsc = s.Dsc();
    if (dsc != nullptr && s.current) {
        if (page < 0) {
            page = s.current->currentPage;
        }
        page = std::clamp(page, 1, std::max(1, dsc->PageCount()));
    }
    // This getter also writes: if either resolution is 0, both become 72. SendPsPageSettings and
    // PageBitmapBudget read the resolution only after calling it and so don't meet a zero.
    if (s.options.xResolution == 0 || s.options.yResolution == 0) {
        s.options.xResolution = 72;
        s.options.yResolution = 72;
    }
    PsPageSize size;
    // The display opens before the document becomes the current one: its
    // bitmap budget needs the PDF page's size all the same.
    const PsDocument* doc = s.current ? s.current.get() : s.pending.get();
    if (doc != nullptr && doc->pdf && s.pdfPage) {
        return *s.pdfPage;
    }
    // The page shrinks to the box, and the box's corner travels along so that the drawing can be
    // shifted to the origin. A box of 10 20 110 220 gives 100 x 200 with the corner 10, 20.
    if (dsc != nullptr && dsc->eps && s.options.epsClip && dsc->bbox) {
        const DscBox& b = *dsc->bbox;
        size.width = b.urx - b.llx;
        size.height = b.ury - b.lly;
        size.llx = b.llx;
        size.lly = b.lly;
        return size;
    }
    if (const DscMedium* m = FindKnownMedium(s.options.mediaName)) {
        size.width = s.options.mediaRotated ? m->height : m->width;
        size.height = s.options.mediaRotated ? m->width : m->height;
    } else {
        size.width = s.options.userWidth;
        size.height = s.options.userHeight;
    }
    return size;
}

// Gives the value for the dictionary's Orientation entry. With automatic orientation a DSC
// document's landscape becomes 3 and everything else 0; a page's own portrait or landscape then
// overrides the document's, and any other page value leaves it. A PDF or a document without DSC
// comments stays at 0. The hook swaps width and height of the input size for 1 and 3.
int GetGsOrientation(const PsSession& s) {
    int orientation = 0;  // portrait
    if (!s.options.autoOrientation) {
        orientation = s.options.fixedOrientation;
    } else if (const CDscParser* dsc = s.Dsc(); dsc != nullptr && s.current && !s.current->pdf) {
        orientation = dsc->orientation == kDscLandscape ? 3 : 0;
        if (const DscPage* p = dsc->PageByOrder(s.current->currentPage)) {
            if (p->orientation == kDscPortrait) {
                orientation = 0;
            } else if (p->orientation == kDscLandscape) {
                orientation = 3;
            }
        }
    }
    return orientation;
}

// Reduces any depth to the four the import renders at, falling back to the screen's when the
// option is 0: 32 and 16 give 24, 8 stays 8, 4 to 7 give 4, and less than 4 gives 1.
int GetPsRenderDepth(const PsSession& s) {
    const int depth = s.options.depth != 0 ? s.options.depth : s.settings.screenDepth;
    if (depth > 8) {
        return 24;
    }
    if (depth == 8) {
        return 8;
    }
    return depth < 4 ? 1 : 4;
}

// Depths 4 and 8 share one format. All three values contain the bit 16#20000 that the hook tests
// in DisplayFormat, so the hook leaves the sign of the vertical page offset alone; a new format
// without that bit would flip it.
unsigned GetGsDisplayFormat(const PsSession& s) {
    switch (GetPsRenderDepth(s)) {
        case 1:
            return 0x30101;
        case 24:
            return 0x30804;
        default:
            return 0x30801;
    }
}

// ---- Prologs ---------------------------------------------------------------------------

int SendGsViewDict(PsSession& s) {
    // Must reach the interpreter before the hook: //GSview is replaced by the dictionary itself
    // while the hook's text is scanned, so the name has to exist by then. The eight entries fill
    // the dictionary's declared size. The values are placeholders that SendPsPageSettings
    // overwrites before the device opens.
    return SendGsString(s,
                        "/GSview 8 dict def GSview begin\n"
                        "/PageSize [612 792] def\n"
                        "/ImagingBBox null def\n"
                        "/Orientation 0 def\n"
                        "/HWResolution [96.0 96.0] def\n"
                        "/Size PageSize def\n"
                        "/PageOffset [0 0] def\n"
                        "/TextAlphaBits 1 def\n"
                        "/GraphicsAlphaBits 1 def\n"
                        "end\n");
}

int SendPsPageSettings(PsSession& s, int page) {
    if (s.prologLocked) {
        // The dictionary is read-only: the page keeps the size and resolution
        // the import decided on.
        return 0;
    }
    const PsPageSize size = GetPsPageSize(s, page);
    const int orientation = GetGsOrientation(s);
    // Each step runs only if those before it returned 0, so the first failing code is the one
    // returned, and the entries after it keep their old values.
    int code = GsPrintf(s, "GSview /HWResolution [%f %f] put\n",
                        static_cast<double>(s.options.xResolution),
                        static_cast<double>(s.options.yResolution));
    if (code == 0) {
        code = GsPrintf(s, "GSview /PageSize [%f %f] put\n", size.width, size.height);
    }
    if (code == 0) {
        // Null tells the hook to use PageSize with no offset. Otherwise it gets the box by its
        // corners, from which it works out size and offset itself: corner 10, 20 and size 100 x
        // 200 become [10 20 110 220], and in portrait the offset is [-10 -20].
        if (size.llx == 0 && size.lly == 0) {
            code = GsPrintf(s, "GSview /ImagingBBox null put\n");
        } else {
            code = GsPrintf(s, "GSview /ImagingBBox [%d %d %f %f] put\n", size.llx, size.lly,
                            size.llx + size.width, size.lly + size.height);
        }
    }
    if (code == 0) {
        code = GsPrintf(s, "GSview /Orientation %d put\n", orientation);
    }
    // Anti-aliasing needs intermediate shades, so below 8 bits both values are forced to 1,
    // whatever the options ask for.
    const bool alpha = GetPsRenderDepth(s) >= 8;
    if (code == 0) {
        code = GsPrintf(s, "GSview /TextAlphaBits %d put\n", alpha ? s.options.textAlphaBits : 1);
    }
    if (code == 0) {
        code = GsPrintf(s, "GSview /GraphicsAlphaBits %d put\n",
                        alpha ? s.options.graphicsAlphaBits : 1);
    }
    return code;
}

// Tells the interpreter which paths may be read and that none may be written or controlled. It has
// to run before .locksafe, which OpenGsDisplayDevice sends later.
int SendPsSafetyParams(PsSession& s) {
    if (!Locked(s)) {
        return 0;
    }
    int code = 0;
    // Revision 704 gets the parameters set in global memory. The old allocation mode stays on the
    // operand stack meanwhile; setuserparams takes only its own dictionary, so the closing
    // setglobal finds that mode and restores it.
    if (s.gs.revision == 704) {
        code = SendGsString(s, "currentglobal true setglobal\n");
    }
    // The same list the interpreter was locked down to at its start.
    std::string text = "<<\n /PermitFileReading [\n";
    for (const std::string& path : PsReadPermits(s)) {
        text += "  " + PsHexString(path) + "\n";
    }
    text += " ]\n /PermitFileWriting []\n /PermitFileControl []\n >> setuserparams\n";
    if (code == 0) {
        code = SendGsString(s, text);
    }
    if (code == 0 && s.gs.revision == 704) {
        code = SendGsString(s, "setglobal\n");
    }
    return code;
}

// Upper bound in bytes for the page bitmap at the current size and resolution. A page of 612 x 792
// points at 72 dpi gives 676 x 856 pixels with the margin, times 4 is 2314624, plus 1 MB is
// 3363200.
std::uint64_t PageBitmapBudget(PsSession& s) {
    const PsPageSize size = GetPsPageSize(s, -1);
    auto pixels = [](double points, float resolution) {
        const double v = std::ceil(std::max(points, 0.0) * resolution / 72.0);
        // The cap keeps the product within 64 bits: two sides of about 1e9 pixels at four bytes
        // make some 4e18, which the conversion to an unsigned integer still holds.
        return std::min(v, 1e9);
    };
    // Four bytes a pixel hold every format the import asks for with its row
    // padding; the margin covers rounding of the page size.
    const double width = pixels(size.width, s.options.xResolution) + 64;
    const double height = pixels(size.height, s.options.yResolution) + 64;
    return static_cast<std::uint64_t>(width * height * 4) + (1u << 20);
}

// Runs its text once per session. A second run would fail, since it puts arrays back into a
// dictionary that the first made read-only. The flag is set only on success, and from then on
// SendPsPageSettings sends nothing.
int LockGsViewDict(PsSession& s) {
    if (s.prologLocked) {
        return 0;
    }
    const int code = SendGsString(s, std::string(kLockGsView));
    if (code == 0) {
        s.prologLocked = true;
    }
    return code;
}

// Builds one setpagedevice request across several sends: the dictionary opened with << stays open
// while the lock entry and the hook are added, and >> closes it. The address of s.handle goes into
// the request, so the session must not move while the device is in use. On failure it reports,
// sets the stop flag and returns the code.
int OpenGsDisplayDevice(PsSession& s) {
    // Set before setpagedevice, because the device may ask for its bitmap during that very call.
    s.display.blockBudget = PageBitmapBudget(s);
    int code = SendPsSafetyParams(s);
    if (code == 0) {
        // A string handle: an integer one does not survive as a 64-bit pointer.
        code =
            GsPrintf(s, "<< /OutputDevice /%s /DisplayFormat %ld /DisplayHandle (16#%llx)\n",
                     "display", static_cast<long>(GetGsDisplayFormat(s)),
                     static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&s.handle)));
    }
    if (code == 0 && Locked(s)) {
        code = SendGsString(s, "/.LockSafetyParams true\n");
    }
    if (code == 0) {
        code = SendGsString(s, std::string(kViewerPreProcess));
    }
    if (code == 0) {
        code = SendGsString(s, ">> setpagedevice\n");
    }
    if (code == 0 && Locked(s)) {
        // Comes after setpagedevice, so the device is chosen while that is still allowed, and
        // before any byte of the document. Revision 704 is again switched to global memory around
        // the call and back.
        code = SendGsString(s, s.gs.revision == 704
                                   ? "currentglobal true setglobal .locksafe setglobal\n"
                                   : ".locksafe\n");
    }
    // Has to be last: from here on the guard procedure reads the input itself, so whatever is sent
    // later, the document included, runs under it.
    if (code == 0) {
        code = SendGsString(s, std::string(kStoppedGuard));
    }
    if (code == 0) {
        s.deviceReady = true;
        return 0;
    }
    SayPs(s,
          orv::FormatC("Failed to open device or install ViewerPreProcess hook: returns %d", code) +
              "\n" + NotRenderedText(s, code),
          MB_OK | MB_ICONERROR);
    // The lowered resolution stays in the options, but this attempt isn't repeated: the function
    // still ends with the stop flag set and returns the code.
    if (code == -13 || code == -8 || code == -25) {
        SayPs(s,
              "Page size may have been too large or resolution too high.Resetting page size and "
              "resolution");
        if (s.options.xResolution > 72) {
            s.options.xResolution = 72;
            s.options.yResolution = 72;
        }
    }
    s.stop = true;
    s.success = false;
    return code;
}

int SendPdfmarkProc(PsSession& s) {
    return SendGsString(s, std::string(kPdfmarkProc));
}

// Sent once for each PDF: defines the page procedure, opens the file in the interpreter and prints
// the page range. The answers come back as output lines marked by their %GSVIEW_ prefixes, so
// those spellings are shared with whatever reads the output.
int SendPdfProcs(PsSession& s) {
    if (!s.current) {
        return -1;
    }
    int code = SendGsString(
        s,
        "/GSview_PDFpage {\n"
        "  (%GSVIEW_PDF_PAGE: ) print dup == flush\n"
        "  pdfgetpage /Page exch def\n"
        "  (%GSVIEW_PDF_MEDIA: ) print Page /MediaBox pget { ==only } { ( ) print } ifelse\n"
        "  (\\n) print\n"
        "  (%GSVIEW_PDF_CROP: ) print Page /CropBox pget { ==only } { ( ) print } ifelse\n"
        "  (\\n) print\n"
        "  (%GSVIEW_PDF_ROTATE: ) print Page /Rotate pget not { 0 } if == flush\n"
        "} def\n");
    if (code == 0) {
        code = SendPdfmarkProc(s);
    }
    if (code == 0) {
        code = SendGsString(s,
                            "/Page null def\n/Page# 0 def\n/PDFSave null def\n"
                            "/DSCPageCount 0 def\n");
    }
    if (code == 0) {
        code = SendGsString(s, PsHexString(s.current->FileName()) + " (r) file runpdfbegin\n");
    }
    if (code == 0) {
        // Leaves the first and the last page number on the operand stack for the next send to
        // print. For a document of five pages without FirstPage or LastPage, that line reads
        // "%GSVIEW_PDF_PAGES: 1 5".
        code = SendGsString(s,
                            "/FirstPage where { pop FirstPage } { 1 } ifelse\n "
                            "/LastPage where { pop LastPage } { pdfpagecount } ifelse\n");
    }
    if (code == 0) {
        // The prefix is passed as an argument because its percent sign would be taken as a
        // conversion if it stood in the format.
        code = GsPrintf(s, "flush (%s) print exch =only ( ) print =only (\\n) print flush\n",
                        "%GSVIEW_PDF_PAGES: ");
    }
    return code;
}

// The order matters: GSview_PDFpage sets Page, which the drawing needs; the settings go into the
// dictionary; an empty setpagedevice request makes the hook apply them; then the dictionary is
// locked before the page's content runs. Once it is locked, later pages pass through the settings
// and lock steps without sending anything.
int SendPdfPage(PsSession& s, int page) {
    int code = GsPrintf(s, "%d GSview_PDFpage\n", page);
    if (code == 0) {
        code = SendPsPageSettings(s, page);
    }
    if (code == 0) {
        // Fetches the operator from systemdict itself, so a setpagedevice defined in another
        // dictionary isn't called in its place.
        code = SendGsString(s, "<< >> //systemdict /setpagedevice get exec\n");
    }
    if (code == 0) {
        code = LockGsViewDict(s);
    }
    if (code == 0) {
        // The set-up in between sizes the page by its box and turns and
        // shifts the drawing by the page's rotation and the box's corner.
        code = SendGsString(s, "Page pdfshowpage_init pdfshowpage_setpage pdfshowpage_finish\n");
    }
    return code;
}

// ---- Byte ranges -----------------------------------------------------------------------

void BuildPsSectionList(PsSession& s) {
    // Lists the half-open byte ranges for one request. ReadPsSection uses them up as it reads, so
    // the list is built anew for each page. It needs a current document.
    s.ranges.clear();
    s.rangeIndex = 0;
    s.totalBytes = 0;
    s.sentBytes = 0;
    // Empty and absent sections drop out here, so callers needn't check them. Six is the most one
    // request needs: four set-up sections, the body and the trailer.
    auto add = [&](std::uint64_t begin, std::uint64_t end) {
        if (end > begin && s.ranges.size() < 6) {
            s.ranges.push_back({begin, end, true});
            s.totalBytes += end - begin;
        }
    };
    const CDscParser* dsc = s.Dsc();
    if (dsc == nullptr) {
        add(0, s.current->length);
        return;
    }
    auto setupSections = [&] {
        add(dsc->comments.begin, dsc->comments.end);
        add(dsc->defaults.begin, dsc->defaults.end);
        add(dsc->prolog.begin, dsc->prolog.end);
        add(dsc->setup.begin, dsc->setup.end);
    };
    if (dsc->PageCount() > 0) {
        // The set-up sections go out only with the document's first request; their definitions
        // stay in the interpreter, so later pages send just their own bytes.
        if (s.firstRequest) {
            setupSections();
            s.firstRequest = false;
        }
        // An EPS file is one drawing, so everything from the first page's start to the last known
        // page end is sent as a single range, whatever page is current.
        if (dsc->eps) {
            std::uint64_t last = 0;
            for (const DscPage& p : dsc->pages) {
                if (p.end != 0) {
                    last = p.end;
                }
            }
            add(dsc->pages.front().begin, last);
        } else if (const DscPage* p = dsc->PageByOrder(s.current->currentPage)) {
            add(p->begin, p->end);
        }
        return;
    }
    setupSections();
    // The body: everything after the last of those sections (a preview may
    // lie among them and is never sent) up to the trailer, or to the end of
    // the data when there is none. Documents with set-up sections and no
    // pages (every EPS file a paint program writes) draw there.
    std::uint64_t bodyBegin = 0;
    // Takes the furthest end, whatever the order of the sections. With comments ending at 400, a
    // preview at 900, a prolog at 1500 and a trailer starting at 5000, the body is 1500 to 5000.
    for (const DscSection* section :
         {&dsc->comments, &dsc->preview, &dsc->defaults, &dsc->prolog, &dsc->setup}) {
        if (section->Present()) {
            bodyBegin = std::max(bodyBegin, section->end);
        }
    }
    const std::uint64_t dataEnd = dsc->dosEpsEnd != 0 ? dsc->dosEpsEnd : s.current->length;
    add(bodyBegin, dsc->trailer.Present() ? dsc->trailer.begin : dataEnd);
    add(dsc->trailer.begin, dsc->trailer.end);
    s.firstRequest = false;
}

// Returns the next bytes of the current range and never crosses into the following one. A range
// from 1000 to 3500 read with a buffer of 1024 gives 1024, 1024 and 452 bytes. The result 0 means
// the end of the list as well as a failed seek or read.
std::size_t ReadPsSection(PsSession& s, char* buffer, std::size_t size) {
    while (s.rangeIndex < s.ranges.size()) {
        PsRange& r = s.ranges[s.rangeIndex];
        if (r.begin >= r.end) {
            ++s.rangeIndex;
            continue;
        }
        if (r.seek) {
            if (!s.current->file.Seek(r.begin)) {
                return 0;
            }
            r.seek = false;
        }
        // The minimum is taken in 64 bits before narrowing, so a very long range can't be cut to a
        // wrong length where size_t is smaller.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(r.end - r.begin, size));
        const std::size_t got = s.current->file.Read(buffer, want);
        if (got == 0) {
            return 0;
        }
        r.begin += got;
        return got;
    }
    return 0;
}

// ---- Requests -----------------------------------------------------------------------------

int PsPageCount(const PsSession& s) {
    // A document with DSC comments answers with their count even when it is 0, which callers take
    // to mean that pages can't be chosen.
    if (const CDscParser* dsc = s.Dsc()) {
        return dsc->PageCount();
    }
    // A PDF's pages are fetched by number, in any order.
    return s.current && s.current->pdf ? s.pdfPages : 0;
}

// Only notes the wanted page; PreparePsPage picks it up on the next request. A step from the last
// page onward or from the first backward is ignored, while a longer one stops at the end: page 4
// of 5 with a step of 3 gives 5.
void RequestPsPageStep(PsSession& s, int delta) {
    const int count = PsPageCount(s);
    if (delta == 0 || !s.current) {
        return;
    }
    const int page = s.current->currentPage;
    if (count == 0 || (delta > 0 && page >= count) || (delta < 0 && page <= 1)) {
        return;
    }
    s.nextPage = std::clamp(page + delta, 1, count);
}

namespace {

// Opens the file that is read; false (stop flag set) when it cannot be sent.
bool LockPsDocument(PsSession& s) {
    PsDocument* d = s.current.get();
    if (d == nullptr || d->locked || d->name.empty()) {
        s.stop = true;
        s.success = false;
        return false;
    }
    // When the unpacked copy of a compressed document won't open, only the copy's name is
    // forgotten; otherwise the document's own name is cleared, and the check above then refuses it
    // from then on.
    if (!d->file.Open(d->FileName())) {
        if (!d->tempName.empty() && (d->gzip || d->bzip2)) {
            d->tempName.clear();
        } else {
            d->name.clear();
        }
        s.stop = true;
        s.success = false;
        return false;
    }
    // The section offsets were taken from the file as it was when first examined. If length or
    // time differ, they may point at other bytes, so nothing is sent.
    if (d->file.Length() != d->length || d->file.Time() != d->time) {
        d->file.Close();
        s.stop = true;
        s.success = false;
        return false;
    }
    d->locked = true;
    return true;
}

// PreparePsPage has already closed a PDF's file by the time this runs, so Close has to accept a
// second call.
void UnlockPsDocument(PsSession& s) {
    if (s.current) {
        s.current->file.Close();
        s.current->locked = false;
    }
}

}  // namespace

// Returns 0 with the document locked and ready to send, 1 when it couldn't be locked, and a
// negative code for any other failure, with the lock released. Positive codes are negated so that
// they can't be mistaken for the 1.
int PreparePsPage(PsSession& s) {
    if (!LockPsDocument(s)) {
        return 1;
    }
    PsDocument& d = *s.current;
    // A PDF is opened by the interpreter under its name in SendPdfProcs; the handle here served
    // only to check that the file is unchanged.
    if (d.pdf) {
        d.file.Close();
    }
    if (s.Dsc() != nullptr || PsPageCount(s) > 0) {
        // In nextPage, 0 means no request and a negative value the current page again; other
        // numbers are limited to the pages there are, so 9 of 5 becomes 5.
        int page = s.nextPage;
        if (page < 0) {
            page = d.currentPage;
        }
        page = std::max(1, std::min(page, PsPageCount(s)));
        if (page > 0 && s.nextPage != 0) {
            d.currentPage = page;
        }
    }
    // Clears the request before the page is sent, so a value found afterwards was set while the
    // page was running. RunPsPageLoop relies on this.
    s.nextPage = 0;
    if (!s.deviceReady) {
        int code = SendGsViewDict(s);
        if (code == 0) {
            code = SendPsPageSettings(s, d.currentPage);
        }
        if (code == 0) {
            code = OpenGsDisplayDevice(s);
        }
        if (code != 0) {
            UnlockPsDocument(s);
            return code < 0 ? code : -code;
        }
    }
    if (d.pdf) {
        if (s.firstRequest) {
            const int code = SendPdfProcs(s);
            if (code != 0) {
                UnlockPsDocument(s);
                // The interpreter could not open the document as a PDF.
                SayPs(s, NotRenderedText(s, code), MB_OK | MB_ICONERROR);
                return code < 0 ? code : -code;
            }
        }
        s.firstRequest = false;
        return 0;
    }
    // The flag stays set here because BuildPsSectionList, called below, tests it to decide on the
    // set-up sections.
    if (s.firstRequest) {
        SendPdfmarkProc(s);
    }
    // Has to come before the first byte of the document, which could otherwise change the settings
    // the hook reads.
    if (const int code = LockGsViewDict(s); code != 0) {
        UnlockPsDocument(s);
        return code < 0 ? code : -code;
    }
    BuildPsSectionList(s);
    return 0;
}

int SendPsPage(PsSession& s) {
    const int prepared = PreparePsPage(s);
    if (prepared == 1) {
        return 1;
    }
    if (prepared != 0) {
        return prepared;
    }
    PsDocument& d = *s.current;
    if (d.pdf) {
        const int code = SendPdfPage(s, d.currentPage);
        UnlockPsDocument(s);
        if (code != 0) {
            if (!s.stop) {
                ReportSendFailure(s, code);
                s.stop = true;
                s.success = false;
            }
            // A stop raised during the send, with success still set, is a normal end even if the
            // interpreter returned a code, so it is passed on as 0.
            return s.stop && s.success ? 0 : code;
        }
        if (!s.pageShown) {
            CopyGsPageToImage(s);
        }
        s.pageShown = false;
        return 0;
    }
    std::vector<char> piece(kPiece);
    while (!s.stop) {
        const std::size_t n = ReadPsSection(s, piece.data(), piece.size());
        if (n == 0) {
            break;
        }
        const int code = SendGsString(s, piece.data(), n);
        s.sentBytes += n;
        if (code != 0) {
            UnlockPsDocument(s);
            if (s.stop) {
                return 0;
            }
            ReportSendFailure(s, code);
            s.stop = true;
            s.success = false;
            return code;
        }
    }
    // If no page was reported as shown while the bytes ran, the bitmap is copied now, so a drawing
    // that ends without showpage still reaches the image. The flag is then cleared for the next
    // page.
    if (!s.pageShown) {
        CopyGsPageToImage(s);
    }
    s.pageShown = false;
    UnlockPsDocument(s);
    if (s.Dsc() == nullptr) {
        s.nextPage = 0;
    }
    return 0;
}

// Serves one request after another until the stop flag is set. A return of 0 doesn't mean success:
// a run that copied no page also returns 0, with s.success cleared.
int RunPsPageLoop(PsSession& s) {
    for (;;) {
        if (s.stop) {
            return 0;
        }
        s.gs.state = 2;
        // A waiting document replaces the current one, which is closed first. Setting firstRequest
        // makes its prologs go out again, while the open device is kept.
        if (s.pending) {
            if (s.current) {
                ClosePsDocument(*s.current);
            }
            s.current = std::move(s.pending);
            s.firstRequest = true;
        }
        if (!s.current) {
            s.stop = true;
            return 0;
        }
        // Compared after the send: a request that neither copied a page nor set the next one has
        // made no progress.
        const int copiedBefore = s.copied;
        const int code = SendPsPage(s);
        if (code == 0 && !s.stop && s.copied == copiedBefore && s.nextPage == 0) {
            // No page could be copied (the device never became usable): the
            // same request would be served again and again.
            s.stop = true;
            s.success = false;
            return 0;
        }
        if (code != 0) {
            if (s.Dsc() == nullptr && s.current) {
                s.current->currentPage = 1;
            }
            s.stop = true;
            return code;
        }
    }
}

}  // namespace orv::ps
