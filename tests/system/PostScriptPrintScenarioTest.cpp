// A user lays out an EPS drawing and the two pages of a PDF beside a TIFF
// photograph, turns the drawing, turns the shown part of one page and mirrors
// the pages, and prints the job from the layout window, with "orvane /p" and
// with orvane-print: the three print the same dots, and every page prints the
// dots that Ghostscript's own rendering of it, at its block's resolution,
// prints in its place. The pages chosen of a PostScript file print from their
// saved job. Pages of a PDF chosen together that differ in shape are shown,
// printed and previewed cut to the first page's size, as Ghostscript renders
// them on a medium of that size. A document that turns hostile once laid out
// stops every print at its bound with a message naming it, and leaves no RIP
// file behind. The documents print with the interpreter's library packages
// alone installed. A print killed while a page renders takes its renderer
// along, and the folder it left goes at the next start of a rendering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/ImageFile.h"
#include "imageio/postscript/PsImport.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutStrings.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "support/ImageCompare.h"
#include "support/PpmFile.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "system/LayoutScenario.h"
#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;
using layout_scenario::OpenLayout;
using layout_scenario::PrinterHome;
using layout_scenario::SameFiles;
using layout_scenario::WindowPrinting;

// A drawing as a drawing program saves it: a box of 1 x 0.5 inch with a
// shape in each corner, so that a turn or a flip shows.
const char* const kDrawing =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%EndComments\n"
    "1 0 0 setrgbcolor 4 4 30 12 rectfill\n"
    "0 0 1 setrgbcolor newpath 60 24 9 0 360 arc fill\n"
    "0 0.6 0 setrgbcolor 40 2 28 6 rectfill\n%%EOF\n";

// Two pages of 1.5 x 1 inch, different and lopsided, for a PDF.
const char* const kTwoPages =
    "%!\n<< /PageSize [108 72] >> setpagedevice\n"
    "0 0.7 0.9 setrgbcolor 6 6 50 30 rectfill 0.9 0 0.5 setrgbcolor 70 40 30 26 rectfill\n"
    "showpage\n"
    "1 0.85 0 setrgbcolor 10 30 90 36 rectfill 0 0 0 setrgbcolor 8 8 20 20 rectfill\n"
    "showpage\n";

// The same two pages, the second turned a quarter by the page's own
// rotation, as a page in landscape is saved: it is shown 1 inch wide.
const char* const kTwoPagesSecondTurned =
    "%!\n<< /PageSize [108 72] >> setpagedevice\n"
    "0 0.7 0.9 setrgbcolor 6 6 50 30 rectfill 0.9 0 0.5 setrgbcolor 70 40 30 26 rectfill\n"
    "showpage\n[ /Rotate 90 /PAGE pdfmark\n"
    "1 0.85 0 setrgbcolor 10 30 90 36 rectfill 0 0 0 setrgbcolor 8 8 20 20 rectfill\n"
    "showpage\n";

// Three lopsided pages, each of another shape than the one before: 300 x
// 200 points, 200 x 300, and 300 x 200 turned a quarter by the page's own
// rotation, so that it is shown 200 x 300 too. The later two draw beyond the
// first page's size.
const char* const kPagesOfOtherShapes =
    "%!\n<< /PageSize [300 200] >> setpagedevice\n"
    "0 0.7 0.9 setrgbcolor 10 10 120 60 rectfill 0.9 0 0.5 setrgbcolor 200 120 80 60 rectfill\n"
    "showpage\n<< /PageSize [200 300] >> setpagedevice\n"
    "1 0.85 0 setrgbcolor 20 20 60 250 rectfill 0 0 0 setrgbcolor 120 100 60 180 rectfill\n"
    "showpage\n<< /PageSize [300 200] >> setpagedevice [ /Rotate 90 /PAGE pdfmark\n"
    "0 0.5 0 setrgbcolor 10 10 200 40 rectfill 0.6 0 0.9 setrgbcolor 230 100 60 90 rectfill\n"
    "showpage\n";

// Two pages of 6 x 1 inch, different and lopsided, wider than narrow media.
const char* const kTwoWidePages =
    "%!\n<< /PageSize [432 72] >> setpagedevice\n"
    "0 0.7 0.9 setrgbcolor 6 6 150 30 rectfill 0.9 0 0.5 setrgbcolor 300 40 120 26 rectfill\n"
    "showpage\n"
    "1 0.85 0 setrgbcolor 40 30 300 36 rectfill 0 0 0 setrgbcolor 380 8 40 50 rectfill\n"
    "showpage\n";

// Three pages of a PostScript file of 2 x 1.5 inches, each marked apart.
std::string ThreePages() {
    std::string text =
        "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 144 108\n%%Pages: 3\n%%EndComments\n"
        "%%BeginProlog\n/mark { setrgbcolor 30 mul 10 exch 60 40 rectfill } def\n%%EndProlog\n";
    const char* colours[] = {"1 0 0", "0 0.6 0", "0 0 1"};
    for (int p = 1; p <= 3; ++p) {
        text += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n" +
                std::to_string(p) + " " + colours[p - 1] + " mark\n0 0 0 setrgbcolor " +
                std::to_string(40 * p) + " 80 20 20 rectfill\nshowpage\n";
    }
    return text + "%%Trailer\n%%EOF\n";
}

std::string Write(const ProgramHome& home, const std::string& name, const std::string& text) {
    const std::string path = (home / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A PDF written by Ghostscript from PostScript.
std::string Pdf(const ProgramHome& home, const std::string& name, const std::string& text) {
    const std::string ps = Write(home, name + ".ps", text);
    const std::string pdf = (home / name).string();
    const RunResult r = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o " +
                                   Quote(pdf) + " " + Quote(ps));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return pdf;
}

bool IsDocument(const PrintBlock& b) {
    return b.m_pszFile && GetImageFileType(*b.m_pszFile) == kFileTypePostScript;
}

// A page of a document as Ghostscript itself renders it at a resolution
// with the import's anti-aliasing, written as a BMP file: an EPS cut to its
// box, any other page on the media given (a PostScript page's box, the size
// a PDF's pages share), or on its own where none is given.
void GhostscriptsPage(const std::string& document, int page, int resolution,
                      const std::string& media, const std::string& out) {
    const std::string options = document.ends_with(".eps") ? "-dEPSCrop" : media;
    const RunResult r = RunCommand(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bmp16m -dTextAlphaBits=4 "
        "-dGraphicsAlphaBits=4 -r" +
        std::to_string(resolution) + " -dFirstPage=" + std::to_string(page) + " -dLastPage=" +
        std::to_string(page) + " " + options + " -o " + Quote(out) + " " + Quote(document));
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// Every page block of the layout takes, in place of its document, the page
// as Ghostscript renders it at the block's resolution on the media given.
// Everything else of the block stays; shown, the block also shows it, so
// that a RIP file's preview is made of it (a block neither turned nor
// mirrored). The page is the block's own, or the one given.
void UseGhostscriptsPages(const ProgramHome& home, CLayoutModel& layout,
                          const std::string& media = {}, int givenPage = 0, bool shown = false) {
    int n = 0;
    for (const auto& b : layout.m_pBlocks) {
        if (!IsDocument(*b)) {
            continue;
        }
        const int page = givenPage > 0 ? givenPage : b->m_nPage > 0 ? b->m_nPage : 1;
        const std::string out = (home / ("gs-page" + std::to_string(++n) + ".bmp")).string();
        ASSERT_NO_FATAL_FAILURE(
            GhostscriptsPage(*b->m_pszFile, page, static_cast<int>(b->m_dResolution), media, out));
        b->m_pszFile = std::make_shared<const std::string>(out);
        if (shown) {
            auto image = std::make_shared<CTiledImage>();
            CImageFile codec;
            codec.LoadImage(out, *image, nullptr, 0);
            b->m_pImage = std::move(image);
        }
    }
    ASSERT_GT(n, 0);
}

// Each page prints as Ghostscript's rendering of it prints, ink by ink, over
// its whole place and each quarter of it (a page turned, flipped or moved
// shows there). The interpreter draws a few anti-aliased edge pixels of a
// curve apart from run to run, and those move a few dots.
void ExpectPagesAgree(const RipDots& ours, const RipDots& gs,
                      const std::vector<const PrintBlock*>& pages) {
    ASSERT_EQ(ours.columns, gs.columns);
    ASSERT_EQ(ours.header.m_nRows, gs.header.m_nRows);
    for (const PrintBlock* b : pages) {
        SCOPED_TRACE("page " + std::to_string(b->m_nPage) + " at " + std::to_string(b->m_dX));
        const DotRect p = ours.Place({"", b->m_dX, b->m_dY, b->m_dWidth, b->m_dHeight});
        const int midX = (p.left + p.right) / 2;
        const int midY = (p.top + p.bottom) / 2;
        const DotRect areas[] = {p,
                                 {p.left, p.top, midX, midY},
                                 {midX, p.top, p.right, midY},
                                 {p.left, midY, midX, p.bottom},
                                 {midX, midY, p.right, p.bottom}};
        for (const DotRect& area : areas) {
            for (int c = 0; c < ours.header.m_nChannels; ++c) {
                const long long a = ours.Count(c, area);
                const long long g = gs.Count(c, area);
                EXPECT_LE(std::llabs(a - g), 16 + g / 200)
                    << "ink " << c << " in " << area.left << "," << area.top << " to " << area.right
                    << "," << area.bottom;
            }
        }
    }
}

RipDots ReadRip(const std::string& rip) {
    RipDots dots;
    EXPECT_TRUE(dots.Read(rip)) << rip;
    return dots;
}

// The layout saved as the job and printed on every path: from the window
// into a RIP file, with orvane-print into a RIP file and on the printer, and
// with "orvane /p" on the printer. Both programs hand the printer the same
// files and both RIP files hold the same dots; the window's are read back.
void PrintOnEveryPath(const PrinterHome& home, WindowPrinting& window, CLayoutModel& layout,
                      const std::string& job, RipDots& windowDots) {
    ASSERT_TRUE(layout.Files().WriteJobFile(job));
    const std::string fromWindow = (home / "window.rip").string();
    ASSERT_EQ(window.Print(layout, fromWindow, false), PrintOutcome::Completed);
    const std::string fromTool = (home / "tool.rip").string();
    RunResult r = home.RunProgram(ORV_PRINT_TOOL,
                                  Quote(job) + " --rip " + Quote(fromTool) + " --printer --quiet");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto toolPrinted = home.TakeOutput("tool-output");
    r = home.RunProgramWithoutDisplay(ORV_APP, "/p " + Quote(job));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto appPrinted = home.TakeOutput("app-output");
    EXPECT_TRUE(SameFiles(toolPrinted, appPrinted));
    windowDots = ReadRip(fromWindow);
    EXPECT_TRUE(windowDots.SameDotsAs(ReadRip(fromTool)));
}

TEST(PostScriptPrintScenario, EveryPathPrintsThePagesAsGhostscriptRendersThem) {
    PrinterHome home;
    const std::string photo = home.Picture("photo.tif",
                                           "-size 100x60 gradient:skyblue-navy -depth 8 -units "
                                           "PixelsPerInch -density 100");
    const std::string drawing = Write(home, "drawing.eps", kDrawing);
    const std::string pages = Pdf(home, "pages.pdf", kTwoPages);
    WindowPrinting window(home);

    // The window's layout: the pictures imported, every page of the PDF.
    CProfile profile;
    CWindowlessLayoutHost host;
    CLayoutModel m(&host, nullptr, &profile);
    for (const std::string& picture : {photo, drawing, pages}) {
        m.Files().AddImageFile(picture);
    }
    ASSERT_EQ(m.m_pBlocks.size(), 4u);
    PrintBlock* box = nullptr;
    PrintBlock* page1 = nullptr;
    PrintBlock* page2 = nullptr;
    for (const auto& b : m.m_pBlocks) {
        if (*b->m_pszFile == drawing) {
            box = b.get();
        } else if (*b->m_pszFile == pages) {
            (b->m_nPage == 1 ? page1 : page2) = b.get();
        }
    }
    ASSERT_NE(box, nullptr);
    ASSERT_NE(page1, nullptr);
    ASSERT_NE(page2, nullptr);
    EXPECT_EQ(page2->m_nPage, 2);
    const auto select = [&m](PrintBlock* b) {
        m.m_multiSel.clear();
        m.m_pSelGroup = nullptr;
        m.m_pSel = b;
    };
    // The drawing turned a quarter, the second page's shown part turned,
    // the first page mirrored.
    select(box);
    m.Placement().OnRotate(90);
    select(page2);
    m.Placement().OnRotatePart();
    select(page1);
    m.Placement().OnMirror();
    ASSERT_EQ(box->m_nDisplayRotation, 90);
    ASSERT_EQ(page2->m_nDisplayRotation, 90);
    ASSERT_EQ(page1->m_bMirror, 1);

    RipDots windowDots;
    ASSERT_NO_FATAL_FAILURE(
        PrintOnEveryPath(home, window, m, (home / "job.pjf").string(), windowDots));

    // Each page block prints ink in its place, the turned drawing upright.
    for (const PrintBlock* b : {box, page1, page2}) {
        const DotRect place = windowDots.Place({"", b->m_dX, b->m_dY, b->m_dWidth, b->m_dHeight});
        long long dots = 0;
        for (int c = 0; c < windowDots.header.m_nChannels; ++c) {
            dots += windowDots.Count(c, place);
        }
        EXPECT_GT(dots, place.Width() * place.Height() / 10) << *b->m_pszFile << b->m_nPage;
    }
    const DotRect turned = windowDots.InkBox(
        windowDots.Place({"", box->m_dX, box->m_dY, box->m_dWidth, box->m_dHeight}));
    EXPECT_GT(turned.Height(), turned.Width());

    // Ghostscript's pages through the same colour path print the same dots.
    UseGhostscriptsPages(home, m);
    const std::string fromGs = (home / "gs.rip").string();
    ASSERT_EQ(window.Print(m, fromGs, false), PrintOutcome::Completed);
    ExpectPagesAgree(windowDots, ReadRip(fromGs), {box, page1, page2});
}

// The job reader renders the pages a job lists again, with no question:
// the chosen pages come back in their places, and no other page.
TEST(PostScriptPrintScenario, TheChosenPagesOfAPostScriptFilePrintFromTheirSavedJob) {
    PrinterHome home;
    const std::string document = Write(home, "three.ps", ThreePages());
    const std::string job = home.Job("pages.pjf", {document}, "--pages 3,1");
    WindowPrinting window(home);
    OpenLayout layout(job);
    std::vector<int> pages;
    for (const auto& b : layout.model.m_pBlocks) {
        pages.push_back(b->m_nPage);
        EXPECT_DOUBLE_EQ(b->m_dResolution, 72);
        EXPECT_EQ(b->m_rcFull, (PixelRect{0, 0, 143, 107}));
    }
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{1, 3}));

    const std::string fromTool = (home / "tool.rip").string();
    const RunResult r = home.RunProgram(
        ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(fromTool) + " --identity-calibration -q");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string fromWindow = (home / "window.rip").string();
    ASSERT_EQ(window.Print(layout.model, fromWindow), PrintOutcome::Completed);
    const RipDots windowDots = ReadRip(fromWindow);
    EXPECT_TRUE(windowDots.SameDotsAs(ReadRip(fromTool)));

    std::vector<const PrintBlock*> placed;
    for (const auto& b : layout.model.m_pBlocks) {
        placed.push_back(b.get());
    }
    UseGhostscriptsPages(home, layout.model,
                         "-dDEVICEWIDTHPOINTS=144 -dDEVICEHEIGHTPOINTS=108 -dFIXEDMEDIA");
    const std::string fromGs = (home / "gs.rip").string();
    ASSERT_EQ(window.Print(layout.model, fromGs), PrintOutcome::Completed);
    ExpectPagesAgree(windowDots, ReadRip(fromGs), placed);
}

// A user lays out page 2 of a PDF alone ("the following" 2 in the Pages
// dialog): a page of its own, a page turned by its own rotation, or a page
// cut into strips on narrow media. The window's print, orvane-print and
// "orvane /p" of the saved job print page 2 at the size it is shown, where
// the layout shows it, as Ghostscript renders page 2; the saved job reopens
// with page 2 in the same places and prints the same dots.
TEST(PostScriptPrintScenario, APageChosenAlonePrintsAndReopensAsThatPageOnEveryPath) {
    const struct {
        const char* name;
        const char* document;  // the PostScript the PDF is written from
        const char* settings;  // the layout's settings
        std::size_t blocks;
        bool upright;  // shown higher than wide
    } cases[] = {
        {"page 2", kTwoPages, "", 1, false},
        {"turned page 2", kTwoPagesSecondTurned, "", 1, true},
        {"strips of page 2", kTwoWidePages, "[PrintSetting]\nMediaWidth=10\nAutoTileOverlap=1\n", 3,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterHome home;
        const std::string pdf = Pdf(home, "two.pdf", c.document);
        WindowPrinting window(home);
        CProfile profile;
        profile.LoadText(c.settings);
        CWindowlessLayoutHost host("2");
        CLayoutModel m(&host, nullptr, &profile);
        m.Files().AddImageFile(pdf);
        ASSERT_EQ(m.m_pBlocks.size(), c.blocks);
        std::vector<const PrintBlock*> placed;
        for (const auto& b : m.m_pBlocks) {
            EXPECT_EQ(b->m_nPage, 2);
            EXPECT_EQ(b->m_dFullHeight > b->m_dFullWidth, c.upright);
            placed.push_back(b.get());
        }

        const std::string job = (home / "job.pjf").string();
        RipDots windowDots;
        ASSERT_NO_FATAL_FAILURE(PrintOnEveryPath(home, window, m, job, windowDots));

        // Reopened: page 2 in every place it had, printing the same dots.
        {
            OpenLayout reopened(job);
            ASSERT_EQ(reopened.model.m_pBlocks.size(), c.blocks);
            for (const auto& b : reopened.model.m_pBlocks) {
                EXPECT_EQ(b->m_nPage, 2);
                EXPECT_TRUE(std::any_of(placed.begin(), placed.end(),
                                        [&b](const PrintBlock* o) {
                                            // The job keeps six decimals.
                                            return o->m_rcCrop == b->m_rcCrop &&
                                                   o->m_rcFull == b->m_rcFull &&
                                                   std::abs(o->m_dX - b->m_dX) < 1e-6 &&
                                                   std::abs(o->m_dY - b->m_dY) < 1e-6;
                                        }))
                    << "a block at " << b->m_dX << ", " << b->m_dY;
            }
            const std::string reprinted = (home / "reopened.rip").string();
            ASSERT_EQ(window.Print(reopened.model, reprinted, false), PrintOutcome::Completed);
            EXPECT_TRUE(windowDots.SameDotsAs(ReadRip(reprinted)));
        }

        // Ghostscript's page 2 through the same colour path prints the same dots.
        UseGhostscriptsPages(home, m, {}, 2);
        const std::string fromGs = (home / "gs.rip").string();
        ASSERT_EQ(window.Print(m, fromGs, false), PrintOutcome::Completed);
        ExpectPagesAgree(windowDots, ReadRip(fromGs), placed);
    }
}

// The preview a RIP file carries, as a picture file.
std::string WritePreview(const RipDots& rip, const std::string& out) {
    const RipFileHeader& h = rip.header;
    EXPECT_GT(h.m_nPreviewWidth, 0);
    EXPECT_EQ(h.m_pPreview.size(),
              3u * static_cast<std::size_t>(h.m_nPreviewWidth) * h.m_nPreviewHeight);
    std::ofstream file(out, std::ios::binary);
    file << "P6\n" << h.m_nPreviewWidth << " " << h.m_nPreviewHeight << "\n255\n";
    for (std::size_t i = 0; i + 2 < h.m_pPreview.size(); i += 3) {
        const char rgb[3] = {static_cast<char>(h.m_pPreview[i + 2]),
                             static_cast<char>(h.m_pPreview[i + 1]),
                             static_cast<char>(h.m_pPreview[i])};
        file.write(rgb, 3);
    }
    return out;
}

// A user lays out every page of a PDF whose pages differ in shape, one
// turned by its own rotation. The pages chosen together share the first
// page's size: the window shows each later page cut to it, undistorted, as
// Ghostscript renders the page on a medium of that size, also once the set
// is deleted and taken back. The print on every path, the saved job
// reopened and the RIP file's preview show the same.
TEST(PostScriptPrintScenario, PagesOfOtherShapesPrintCutToTheFirstPagesSizeAsTheWindowShowsThem) {
    PrinterHome home;
    const std::string pdf = Pdf(home, "shapes.pdf", kPagesOfOtherShapes);
    const std::string shared = "-dFIXEDMEDIA -dDEVICEWIDTHPOINTS=300 -dDEVICEHEIGHTPOINTS=200";
    WindowPrinting window(home);
    CProfile profile;
    CWindowlessLayoutHost host;
    CLayoutModel m(&host, nullptr, &profile);
    // Each page as the window shows it: Ghostscript's page on the shared medium.
    const auto expectShownAsGhostscript = [&](const CLayoutModel& layout, const std::string& when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(layout.m_pBlocks.size(), 3u);
        for (const auto& b : layout.m_pBlocks) {
            SCOPED_TRACE("page " + std::to_string(b->m_nPage));
            EXPECT_EQ(b->m_rcFull, (PixelRect{0, 0, 299, 199}));
            ASSERT_EQ(b->m_dResolution, 72);
            const std::string page = std::to_string(b->m_nPage);
            const std::string shown = (home / ("shown" + page + ".ppm")).string();
            orv::test::WritePpm(*b->m_pImage, shown);
            const std::string gs = (home / ("gs-shown" + page + ".bmp")).string();
            ASSERT_NO_FATAL_FAILURE(GhostscriptsPage(pdf, b->m_nPage, 72, shared, gs));
            EXPECT_LE(orv::test::CompareAE(Quote(shown), Quote(gs)), 100);
        }
    };
    m.Files().AddImageFile(pdf);
    ASSERT_NO_FATAL_FAILURE(expectShownAsGhostscript(m, "laid out"));
    for (const auto& b : m.m_pBlocks) {
        if (b->m_nPage == 2) {
            m.m_pSel = b.get();
        }
    }
    m.Editing().OnDelete();
    m.Undo().OnEditUndo();
    ASSERT_NO_FATAL_FAILURE(expectShownAsGhostscript(m, "the set deleted and taken back"));
    std::vector<const PrintBlock*> placed;
    for (const auto& b : m.m_pBlocks) {
        placed.push_back(b.get());
    }

    const std::string job = (home / "job.pjf").string();
    RipDots windowDots;
    ASSERT_NO_FATAL_FAILURE(PrintOnEveryPath(home, window, m, job, windowDots));
    {
        OpenLayout reopened(job);
        ASSERT_NO_FATAL_FAILURE(expectShownAsGhostscript(reopened.model, "reopened"));
        const std::string reprinted = (home / "reopened.rip").string();
        ASSERT_EQ(window.Print(reopened.model, reprinted, false), PrintOutcome::Completed);
        EXPECT_TRUE(windowDots.SameDotsAs(ReadRip(reprinted)));
    }

    // Ghostscript's pages on the shared medium, shown and printed through
    // the same colour path, print the same dots and make the same preview.
    UseGhostscriptsPages(home, m, shared, 0, true);
    const std::string fromGs = (home / "gs.rip").string();
    ASSERT_EQ(window.Print(m, fromGs, false), PrintOutcome::Completed);
    const RipDots gsDots = ReadRip(fromGs);
    ExpectPagesAgree(windowDots, gsDots, placed);
    EXPECT_LE(orv::test::CompareAE(Quote(WritePreview(windowDots, (home / "preview.ppm").string())),
                                   Quote(WritePreview(gsDots, (home / "gs-preview.ppm").string()))),
              20);
}

// Every block of a document shows its page as Ghostscript renders it at
// the block's resolution on a medium of the page size the block keeps (its
// set's, or its own when alone), which is also the size its print takes.
void ExpectPagesShownAsLaidOut(const ProgramHome& home, const CLayoutModel& layout,
                               const std::string& when) {
    SCOPED_TRACE(when);
    int n = 0;
    for (const auto& b : layout.m_pBlocks) {
        const auto points = [](double cm) { return std::lround(cm * 72 / 2.54); };
        const long w = points(b->m_dPsPageWidth);
        const long h = points(b->m_dPsPageHeight);
        SCOPED_TRACE("page " + std::to_string(b->m_nPage) + " laid out at " + std::to_string(w) +
                     " x " + std::to_string(h));
        ASSERT_GT(w, 0);
        ASSERT_EQ(b->m_dResolution, 72);
        ASSERT_NE(b->m_pImage, nullptr);
        EXPECT_EQ(b->m_pImage->m_nWidth, w);
        EXPECT_EQ(b->m_pImage->m_nHeight, h);
        EXPECT_EQ(b->m_rcFull, (PixelRect{0, 0, static_cast<int>(w) - 1, static_cast<int>(h) - 1}));
        const std::string tag = std::to_string(++n);
        const std::string shown = (home / ("shown" + tag + ".ppm")).string();
        orv::test::WritePpm(*b->m_pImage, shown);
        const std::string gs = (home / ("gs-shown" + tag + ".bmp")).string();
        ASSERT_NO_FATAL_FAILURE(
            GhostscriptsPage(*b->m_pszFile, b->m_nPage, 72,
                             "-dFIXEDMEDIA -dDEVICEWIDTHPOINTS=" + std::to_string(w) +
                                 " -dDEVICEHEIGHTPOINTS=" + std::to_string(h),
                             gs));
        EXPECT_LE(orv::test::CompareAE(Quote(shown), Quote(gs)), 100);
    }
}

// The job's text with every page size of its records zero, as a job
// written elsewhere gives it.
std::string WithoutPageSizes(const std::string& job) {
    std::ifstream in(job, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The record's line of the interpreter's pixels and the page size: two
    // whole numbers, then two with decimals, and nothing else.
    const auto isPageSizeLine = [](const std::string& line) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        const auto whole = [](const std::string& f) {
            return !f.empty() && f.find_first_not_of("-0123456789") == std::string::npos;
        };
        const auto decimal = [](const std::string& f) {
            return f.find('.') != std::string::npos &&
                   f.find_first_not_of("-0123456789.\r") == std::string::npos;
        };
        return fields.size() == 4 && whole(fields[0]) && whole(fields[1]) && decimal(fields[2]) &&
               decimal(fields[3]);
    };
    std::string out;
    std::istringstream lines(text);
    int zeroed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (isPageSizeLine(line)) {
            line = line.substr(0, line.find('\t', line.find('\t') + 1)) + "\t0.000000\t0.000000\r";
            ++zeroed;
        }
        out += line + "\n";
    }
    EXPECT_EQ(zeroed, 4) << text;
    return out;
}

// A user lays out page 2 of a PDF whose pages differ in shape alone, then
// every page of it as a set: the set's page 2 is cut to page 1's size,
// the alone page 2 keeps its own. The set's page 2 deleted and taken back
// shows its own page again. Reopened, each shows its own picture, in the
// window and in the RIP file's preview, and prints the same dots.
// The same job from elsewhere, whose records give no page size, shows and
// prints its set at the first page's size on every path.
TEST(PostScriptPrintScenario, APageAloneBesideItsSetAndASetWithoutPageSizesShowAndPrintAsLaidOut) {
    PrinterHome home;
    const std::string pdf = Pdf(home, "shapes.pdf", kPagesOfOtherShapes);
    WindowPrinting window(home);
    const std::string alone = (home / "alone.pjf").string();
    {
        CProfile profile;
        CWindowlessLayoutHost host("2");
        CLayoutModel m(&host, nullptr, &profile);
        m.Files().AddImageFile(pdf);
        ASSERT_EQ(m.m_pBlocks.size(), 1u);
        ASSERT_TRUE(m.Files().WriteJobFile(alone));
    }
    const std::string job = (home / "job.pjf").string();
    RipDots laidOutDots;
    {
        OpenLayout layout(alone);
        layout.model.Files().AddImageFile(pdf);
        ASSERT_EQ(layout.model.m_pBlocks.size(), 4u);
        ASSERT_NO_FATAL_FAILURE(ExpectPagesShownAsLaidOut(home, layout.model, "laid out"));
        // Delete Tile on the set's page 2, taken back.
        for (const auto& b : layout.model.m_pBlocks) {
            if (b->m_nPage == 2 && b->m_pTileHead != nullptr) {
                layout.Select(b.get());
            }
        }
        ASSERT_NE(layout.model.m_pSel, nullptr);
        layout.model.Editing().OnDeleteTile();
        ASSERT_EQ(layout.model.m_pBlocks.size(), 3u);
        layout.model.Undo().OnEditUndo();
        ASSERT_EQ(layout.model.m_pBlocks.size(), 4u);
        ASSERT_NO_FATAL_FAILURE(
            ExpectPagesShownAsLaidOut(home, layout.model, "a page of the set taken back"));
        ASSERT_NO_FATAL_FAILURE(PrintOnEveryPath(home, window, layout.model, job, laidOutDots));
    }
    const std::string laidOutPreview =
        WritePreview(laidOutDots, (home / "laid-out-preview.ppm").string());
    {
        OpenLayout reopened(job);
        ASSERT_NO_FATAL_FAILURE(ExpectPagesShownAsLaidOut(home, reopened.model, "reopened"));
        const std::string rip = (home / "reopened.rip").string();
        ASSERT_EQ(window.Print(reopened.model, rip, false), PrintOutcome::Completed);
        const RipDots dots = ReadRip(rip);
        EXPECT_TRUE(dots.SameDotsAs(laidOutDots));
        EXPECT_LE(orv::test::CompareAE(Quote(laidOutPreview),
                                       Quote(WritePreview(dots, (home / "preview.ppm").string()))),
                  20);
    }

    const std::string elsewhere = (home / "elsewhere.pjf").string();
    std::ofstream(elsewhere, std::ios::binary) << WithoutPageSizes(job);
    OpenLayout reopened(elsewhere);
    ASSERT_NO_FATAL_FAILURE(
        ExpectPagesShownAsLaidOut(home, reopened.model, "reopened without page sizes"));
    const std::string fromWindow = (home / "elsewhere-window.rip").string();
    ASSERT_EQ(window.Print(reopened.model, fromWindow, false), PrintOutcome::Completed);
    EXPECT_TRUE(ReadRip(fromWindow).SameDotsAs(laidOutDots));
    const std::string fromTool = (home / "elsewhere-tool.rip").string();
    const RunResult r = home.RunProgram(
        ORV_PRINT_TOOL, Quote(elsewhere) + " --rip " + Quote(fromTool) + " --quiet");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(ReadRip(fromTool).SameDotsAs(laidOutDots));
}

// Ghostscript's own words for why it cannot open a document: the last line
// of its output that tells an error, without the marks before it.
std::string GhostscriptsReason(const std::string& document) {
    const RunResult r = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " +
                                   Quote(document) + " 2>&1");
    std::string reason;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("rror") != std::string::npos) {
            reason = line.substr(std::min(line.size(), line.find_first_not_of(" *")));
        }
    }
    EXPECT_FALSE(reason.empty()) << r.output;
    return reason;
}

// A PDF the interpreter cannot open (a PDF's first line, then no PDF):
// importing it, reopening a job that laid it out when it was whole, and
// printing that job from the window, with orvane-print and with "orvane
// /p" each say which document it is and what the interpreter said of it,
// and no box says only that a file could not be opened.
TEST(PostScriptPrintScenario, APdfTheInterpreterCannotOpenIsNamedWithItsReasonOnEveryPath) {
    PrinterHome home;
    const std::string broken = Write(home, "broken.pdf", "%PDF-1.4\nno document follows\n%%EOF\n");
    const std::string reason = GhostscriptsReason(broken);
    const std::string pages = Pdf(home, "pages.pdf", kTwoPages);
    WindowPrinting window(home);
    const auto expectNamed = [&](const std::string& said, const std::string& document) {
        EXPECT_NE(said.find(document), std::string::npos) << said;
        EXPECT_NE(said.find(reason), std::string::npos) << said;
        EXPECT_EQ(said.find(orv::ps::kOpenFileFailed), std::string::npos) << said;
        EXPECT_EQ(said.find("File Error"), std::string::npos) << said;
    };
    const auto texts = [](const RecordingMessageSink& sink) {
        std::string said;
        for (const auto& message : sink.Messages()) {
            said += message.text + "\n";
        }
        return said;
    };
    {
        SCOPED_TRACE("import");
        RecordingMessageSink sink;
        ScopedMessageSink shown(&sink);
        CProfile profile;
        CWindowlessLayoutHost host;
        CLayoutModel m(&host, nullptr, &profile);
        m.Files().AddImageFile(broken);
        EXPECT_TRUE(m.m_pBlocks.empty());
        EXPECT_EQ(sink.Messages().size(), 1u) << texts(sink);
        expectNamed(texts(sink), broken);
    }

    // A set of both pages and page 2 alone, laid out while the PDF was whole.
    const std::string job = (home / "job.pjf").string();
    {
        CProfile profile;
        CWindowlessLayoutHost host("2");
        CLayoutModel m(&host, nullptr, &profile);
        m.Files().AddImageFile(pages);
        ASSERT_TRUE(m.Files().WriteJobFile(job));
    }
    OpenLayout layout(job);
    layout.model.Files().AddImageFile(pages);
    ASSERT_EQ(layout.model.m_pBlocks.size(), 3u);
    ASSERT_TRUE(layout.model.Files().WriteJobFile(job));
    std::filesystem::copy_file(broken, pages, std::filesystem::copy_options::overwrite_existing);
    {
        SCOPED_TRACE("reopen");
        RecordingMessageSink sink;
        ScopedMessageSink shown(&sink);
        try {
            OpenLayout reopened(job);
            ADD_FAILURE() << "the job opened";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), kStrPagesNotImported);
            EXPECT_NE(e.Text().find(pages), std::string::npos) << e.Text();
        }
        expectNamed(texts(sink), pages);
    }
    {
        SCOPED_TRACE("print from the window");
        RecordingMessageSink sink;
        ScopedMessageSink shown(&sink);
        const std::string rip = (home / "window.rip").string();
        EXPECT_EQ(window.Print(layout.model, rip), PrintOutcome::Failed);
        expectNamed(texts(sink), pages);
        EXPECT_FALSE(fs::exists(rip));
    }
    {
        SCOPED_TRACE("orvane-print");
        const std::string rip = (home / "tool.rip").string();
        const RunResult r = home.RunProgram(
            ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        expectNamed(r.output, pages);
        EXPECT_FALSE(fs::exists(rip));
    }
    {
        SCOPED_TRACE("orvane /p");
        const RunResult r = home.RunProgramWithoutDisplay(ORV_APP, "/p " + Quote(job));
        EXPECT_NE(r.exitCode, 0) << r.output;
        expectNamed(r.output, pages);
    }
}

// A drawing laid out, then replaced by one that never ends, allocates
// without end or reads another file: the window's print, orvane-print and
// "orvane /p" each stop at the bound, with a message naming the drawing and
// the reason, and no RIP file is left to pass for the job. The bound is set
// small once the drawing is laid out.
TEST(PostScriptPrintScenario, AHostileDocumentStopsEveryPrintAtItsBoundNamingItself) {
    const struct {
        const char* name;
        const char* body;
        const char* setting;
        int value;
        const char* reason;
    } cases[] = {
        {"loop", "{ } loop\n", "MaxSeconds", 2, "time limit of 2 seconds"},
        {"allocation", "/a [] def { /a [ a 1000000 string ] def } loop\n", "MaxMemoryMB", 128,
         "memory limit of 128 MB"},
        {"another file", "(/etc/passwd) (r) file 100 string readstring pop pop\n", "MaxSeconds",
         300, "\"Error: /invalidfileaccess in --file--\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterHome home;
        const std::string photo =
            home.Picture("photo.tif", "-size 60x40 xc:navy -units PixelsPerInch -density 100");
        const std::string drawing = Write(home, "drawing.eps", kDrawing);
        const std::string job = home.Job("job.pjf", {photo, drawing});
        WindowPrinting window(home);
        OpenLayout layout(job);
        ASSERT_EQ(layout.model.m_pBlocks.size(), 2u);
        // The settings file of the window, which the programs read too.
        ASSERT_TRUE(AppProfilePtr()->WriteProfileInt("PostScript", c.setting, c.value));
        Write(home, "drawing.eps",
              std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%EndComments\n") +
                  c.body + "%%EOF\n");

        const auto expectNamed = [&](const std::string& said) {
            EXPECT_NE(said.find(drawing), std::string::npos) << said;
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        };
        {
            RecordingMessageSink sink;
            ScopedMessageSink shown(&sink);
            const std::string rip = (home / "window.rip").string();
            EXPECT_EQ(window.Print(layout.model, rip), PrintOutcome::Failed);
            std::string said;
            for (const auto& message : sink.Messages()) {
                said += message.text + "\n";
            }
            expectNamed(said);
            EXPECT_FALSE(fs::exists(rip));
        }
        const std::string rip = (home / "tool.rip").string();
        RunResult r = home.RunProgram(
            ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        expectNamed(r.output);
        EXPECT_FALSE(fs::exists(rip));
        r = home.RunProgramWithoutDisplay(ORV_APP, "/p " + Quote(job));
        EXPECT_NE(r.exitCode, 0) << r.output;
        expectNamed(r.output);
        EXPECT_FALSE(fs::exists(home.Output() / "task001-ch0.tif"));
    }
}

// The commands that hide, in a mount namespace of the command's own, every
// file and folder that only the named package brings; empty when this is no
// system whose package manager knows it.
std::string HidePackageCommands(const ProgramHome& home, const std::string& package) {
    const RunResult listed = RunCommand("dpkg -L " + package);
    if (listed.exitCode != 0) {
        return {};
    }
    std::vector<std::string> paths;
    std::string all;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        struct stat st {};
        // A link leads to a file hidden on its own, or to another package's.
        if (line.size() > 1 && line.front() == '/' && ::lstat(line.c_str(), &st) == 0 &&
            !S_ISLNK(st.st_mode)) {
            paths.push_back(line);
            all += " " + Quote(line);
        }
    }
    // "owner, owner: path" for each path.
    const RunResult owners = RunCommand("dpkg -S" + all);
    std::vector<std::string> alone;
    std::istringstream found(owners.output);
    for (std::string line; std::getline(found, line);) {
        const std::size_t colon = line.find(": /");
        if (colon != std::string::npos &&
            line.substr(0, colon).substr(0, line.substr(0, colon).find(':')) == package) {
            alone.push_back(line.substr(colon + 2));
        }
    }
    const fs::path emptyFolder = home / "hidden-folder";
    const fs::path emptyFile = home / "hidden-file";
    fs::create_directories(emptyFolder);
    std::ofstream(emptyFile).close();
    std::string commands;
    std::vector<std::string> hidden;
    for (const std::string& path : paths) {
        const bool covered = std::any_of(hidden.begin(), hidden.end(), [&](const std::string& h) {
            return path.rfind(h + "/", 0) == 0;
        });
        if (covered || std::find(alone.begin(), alone.end(), path) == alone.end()) {
            continue;
        }
        hidden.push_back(path);
        commands += "mount --bind " +
                    Quote((fs::is_directory(path) ? emptyFolder : emptyFile).string()) + " " +
                    Quote(path) + " && ";
    }
    return hidden.empty() ? std::string() : commands;
}

// The import needs nothing of the interpreter beyond its library packages,
// which the Debian package declares: with every file that only the
// interpreter's program package brings hidden (its font maps among them, as
// on a system where that package was never installed), orvane-print prints
// an EPS drawing with text and a PDF page as it does with them.
TEST(PostScriptPrintScenario, DocumentsPrintWithTheInterpretersLibraryPackagesAlone) {
    PrinterHome home;
    const std::string hide = HidePackageCommands(home, "ghostscript");
    if (hide.empty() || RunCommand("unshare --mount true").exitCode != 0) {
        GTEST_SKIP() << "no dpkg, no ghostscript package or no mount namespace here";
    }
    const std::string drawing =
        Write(home, "drawing.eps",
              std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 36\n%%EndComments\n"
                          "1 0 0 setrgbcolor 4 4 30 12 rectfill\n"
                          "/Helvetica findfont 18 scalefont setfont 0 0 0.6 setrgbcolor\n"
                          "40 10 moveto (Orvane) show\n%%EOF\n"));
    const std::string page = Pdf(home, "page.pdf",
                                 "%!\n<< /PageSize [108 72] >> setpagedevice\n"
                                 "0 0.7 0.9 setrgbcolor 6 6 50 30 rectfill\n"
                                 "/Times-Roman findfont 14 scalefont setfont 0 setgray\n"
                                 "10 50 moveto (Page) show showpage\n");
    const std::string job = home.Job("job.pjf", {drawing, page});
    OpenLayout layout(job);
    ASSERT_EQ(layout.model.m_pBlocks.size(), 2u);

    const std::string withAll = (home / "all.rip").string();
    RunResult r = home.RunProgram(
        ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(withAll) + " --identity-calibration -q");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string alone = (home / "alone.rip").string();
    r = home.RunProgram(
        "unshare",
        "--mount sh -c " + Quote(hide + "exec " + Quote(ORV_PRINT_TOOL) + " " + Quote(job) +
                                 " --rip " + Quote(alone) + " --identity-calibration -q"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<const PrintBlock*> placed;
    for (const auto& b : layout.model.m_pBlocks) {
        placed.push_back(b.get());
    }
    ExpectPagesAgree(ReadRip(alone), ReadRip(withAll), placed);
}

// The processes whose parent is the given one.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

std::vector<std::string> RenderFolders(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("orvane-ps-", 0) == 0) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// orvane-print killed outright (as a crash ends a program) while its
// renderer is inside a document that never ends, with the time limit far
// off: the renderer ends with it instead of running on at full speed, and
// the private folder the killed print could not remove goes at the next
// start of a rendering.
TEST(PostScriptPrintScenario, AKilledPrintTakesItsRendererAlongAndTheNextStartClearsItsFolder) {
    PrinterHome home;
    orv::test::TempDir temp;
    const std::string drawing = Write(home, "drawing.eps", kDrawing);
    const std::string job = home.Job("job.pjf", {drawing});
    Write(home, "drawing.eps",
          "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%EndComments\n{ } loop\n%%EOF\n");
    home.AddSettings({"[PostScript]", "MaxSeconds=3000"});

    // The renderer is known once the document is opened after its folder
    // was made: the print opens it before.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, temp.path().c_str(), IN_CREATE), 0);
    ASSERT_GE(::inotify_add_watch(watch, drawing.c_str(), IN_OPEN), 0);
    const std::string command = "TMPDIR=" + Quote(temp.path().string()) +
                                " XDG_RUNTIME_DIR=" + Quote(home.Runtime().string()) +
                                " ORVANE_HOME=" + Quote(home.path().string()) +
                                " QT_QPA_PLATFORM=offscreen exec " + Quote(ORV_PRINT_TOOL) + " " +
                                Quote(job) + " --rip " + Quote((home / "killed.rip").string()) +
                                " --identity-calibration -q";
    const pid_t print = ::fork();
    if (print == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(print, 0);
    bool folderMade = false;
    bool rendering = false;
    while (!rendering) {
        pollfd p{watch, POLLIN, 0};
        // The bound only keeps a program that hangs from hanging the test.
        ASSERT_EQ(::poll(&p, 1, 300'000), 1) << "no rendering started";
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_CREATE) != 0 && event->len > 0 &&
                std::string(event->name).rfind("orvane-ps-", 0) == 0) {
                folderMade = true;
            } else if ((event->mask & IN_OPEN) != 0 && folderMade) {
                rendering = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    const std::vector<pid_t> helpers = ChildrenOf(print);
    ASSERT_EQ(helpers.size(), 1u);
    const int helper = static_cast<int>(::syscall(SYS_pidfd_open, helpers[0], 0));
    ASSERT_GE(helper, 0);

    ASSERT_EQ(::kill(print, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(print, &status, 0), print);
    pollfd ended{helper, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 120'000), 1) << "the renderer runs on after its program";
    ::close(helper);
    ASSERT_EQ(RenderFolders(temp.path()).size(), 1u);

    Write(home, "drawing.eps", kDrawing);
    const RunResult r =
        RunCommand("TMPDIR=" + Quote(temp.path().string()) + " XDG_RUNTIME_DIR=" +
                   Quote(home.Runtime().string()) + " ORVANE_HOME=" + Quote(home.path().string()) +
                   " QT_QPA_PLATFORM=offscreen " + Quote(ORV_PRINT_TOOL) + " " + Quote(job) +
                   " --rip " + Quote((home / "next.rip").string()) + " --identity-calibration -q");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(RenderFolders(temp.path()).empty());
}

}  // namespace
}  // namespace orv::test::system
