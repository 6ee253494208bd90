// Real rendering through the linked interpreter, judged against the gs
// command line rendering the same file at the same resolution and
// anti-aliasing (ImageMagick compare -metric AE).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/postscript/PsImport.h"
#include "imageio/postscript/PsRenderProcess.h"
#include "platform/Errors.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Strings.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace orv::ps {
namespace {

std::string RunShell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = ::pclose(pipe);
    if (status != nullptr) {
        *status = rc;
    }
    return out;
}

std::string Q(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Rows first..first+rows-1 of a 24-bit image as a binary PPM.
void WritePpm(const CTiledImage& image, const std::filesystem::path& path, int first, int rows) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.m_nWidth << " " << rows << "\n255\n";
    std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * 3);
    for (int y = first; y < first + rows; ++y) {
        image.GetRow(row.data(), y);
        for (std::size_t x = 0; x < row.size(); x += 3) {
            std::swap(row[x], row[x + 2]);
        }
        out.write(reinterpret_cast<const char*>(row.data()),
                  static_cast<std::streamsize>(row.size()));
    }
}

// Pixels that differ by more than a small fuzz. Glyph edges may differ in a
// few anti-aliased pixels between two runs of the interpreter; a page
// compared against another page differs in thousands.
constexpr long kTolerance = 100;
long Differences(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string out = RunShell("compare -metric AE -fuzz 2% " + Q(a) + " " + Q(b) + " null:");
    return std::atol(out.c_str());
}

class ScriptedPrompt : public IPsImportPrompt {
public:
    bool askScale(ScaleDialogData& d) override {
        ++scaleAsked;
        lastScale = d;
        if (resolution > 0) {
            d.xResolution = d.yResolution = resolution;
        }
        return true;
    }
    bool askPages(PagesDialogData& d) override {
        ++pagesAsked;
        lastPages = d;
        d.choice = choice;
        d.pageText = pageText;
        return answerPages;
    }
    bool askLargeImage(std::uint64_t) override { return false; }

    float resolution = 0;
    ScaleDialogData lastScale;
    PagesDialogData lastPages;
    int choice = 1;
    std::string pageText;
    bool answerPages = true;
    int scaleAsked = 0;
    int pagesAsked = 0;
};

class PsRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageSink(&m_sink);
        m_settings.memoryBudget = 1ULL << 40;
        m_settings.document.tempFolder = m_temp.path();
    }
    void TearDown() override { SetMessageSink(nullptr); }

    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const auto p = m_temp.path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    PsImportRequest Request(const std::filesystem::path& path, CTiledImage& target) {
        PsImportRequest r;
        r.path = path;
        r.target = &target;
        r.prompt = &m_prompt;
        r.settings = m_settings;
        return r;
    }
    // gs's own rendering of a file, as PPM.
    std::filesystem::path GsRender(const std::filesystem::path& file, const std::string& options,
                                   const std::string& name, int resolution = 72) {
        const auto out = m_temp.path() / name;
        int status = 0;
        const std::string log =
            RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r" +
                         std::to_string(resolution) + " -dTextAlphaBits=4 -dGraphicsAlphaBits=4 " +
                         options + " -sOutputFile=" + Q(out) + " " + Q(file),
                     &status);
        EXPECT_EQ(status, 0) << log;
        return out;
    }

    // A PDF written by gs from PostScript.
    void MakePdf(const std::filesystem::path& pdf, const std::string& postscript) {
        const auto ps = Write(pdf.filename().string() + ".ps", postscript);
        ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" +
                               Q(pdf) + " " + Q(ps))
                                  .c_str()),
                  0);
    }

    // A one-page PDF of 610 x 792 points with a blue rectangle, made by gs.
    void WritePdf(const std::filesystem::path& pdf) {
        MakePdf(pdf,
                "%!\n<< /PageSize [610 792] >> setpagedevice\n"
                "0 0 1 setrgbcolor 100 100 200 300 rectfill showpage\n");
    }

    // A PDF of three pages of 5 x 3 inches, each a rectangle of its own
    // colour at its own place, made by gs.
    std::filesystem::path WritePdfPages(const std::string& name) {
        const auto pdf = m_temp.path() / name;
        MakePdf(pdf,
                "%!\n<< /PageSize [360 216] >> setpagedevice\n"
                "1 0 0 setrgbcolor 20 20 100 60 rectfill showpage\n"
                "0 0 1 setrgbcolor 200 100 140 90 rectfill showpage\n"
                "0 0.6 0 setrgbcolor 120 40 60 160 rectfill showpage\n");
        return pdf;
    }

    // No folder of a rendering is left in the documents' temporary folder.
    void ExpectNoRenderingFolder() {
        for (const auto& entry : std::filesystem::directory_iterator(m_temp.path())) {
            EXPECT_EQ(entry.path().filename().string().rfind("orvane-ps-", 0), std::string::npos)
                << entry.path();
        }
    }

    orv::test::TempDir m_temp;
    RecordingMessageSink m_sink;
    ScriptedPrompt m_prompt;
    PsImportSettings m_settings;
};

const std::string kEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%BoundingBox: 0 0 200 100\n"
    "%%EndComments\n"
    "0 0.5 0 setrgbcolor 10 10 120 60 rectfill\n"
    "1 0 0 setrgbcolor newpath 150 50 40 0 360 arc fill\n"
    "/Helvetica findfont 20 scalefont setfont 0 0 1 setrgbcolor 20 75 moveto (Orvane) show\n"
    "%%EOF\n";

TEST_F(PsRenderTest, EpsRendersAtItsBoxLikeTheCommandLine) {
    const auto eps = Write("box.eps", kEps);
    CTiledImage image;
    ASSERT_TRUE(RunPostScriptImport(Request(eps, image)));
    EXPECT_EQ(image.m_nWidth, 200);
    EXPECT_EQ(image.m_nHeight, 100);
    EXPECT_EQ(image.m_nBits, 24);
    EXPECT_EQ(image.m_nDpi, 72);
    const auto ours = m_temp.path() / "ours.ppm";
    WritePpm(image, ours, 0, 100);
    EXPECT_LE(Differences(ours, GsRender(eps, "-dEPSCrop", "gs.ppm")), kTolerance);
    EXPECT_TRUE(m_sink.Messages().empty());
}

// EPS files with set-up sections and no pages: the drawing follows
// "%%EndSetup", and there may be no trailer at all (the shape paint programs
// write their EPS files in, with the picture as hex data at the end).
std::string EpsWithSections(const std::string& body, const std::string& tail) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n"
           "%%Creator: a paint program\n"
           "%%BoundingBox: 0 0 120 90\n"
           "%%HiResBoundingBox: 0 0 120 90\n"
           "%%DocumentProcessColors: Cyan Magenta Yellow Black\n"
           "%%EndComments\n"
           "%%BeginProlog\n/patch { setrgbcolor rectfill } def\n%%EndProlog\n"
           "%%BeginSetup\n%%EndSetup\n" +
           body + tail;
}

const std::string kPatchBody =
    "0 0 0 setrgbcolor 0 0 120 90 rectfill\n"
    "10 10 60 40 0 0.6 0.9 patch\n"
    "70 50 40 30 0.9 0.1 0.1 patch\n";

std::string PaintProgramEps() {
    // A 4 x 3 picture drawn by colorimage from hex data, scaled to the box.
    std::string eps = EpsWithSections(
        "%ImageData: 4 3 8 3 0 1 2 \"beginimage\"\n"
        "gsave\n40 dict begin\n/_image systemdict /image get def\n"
        "0 0 translate 120 90 scale\n"
        "4 3 8 [4 0 0 -3 0 3] {currentfile 12 string readhexstring pop} false 3 colorimage\n",
        "");
    const char* rows[] = {"FF0000FF000000FF0000FF00", "00FF0000FF000000FF00FF00",
                          "0000FF0000FFFFFFFF000000"};
    for (const char* row : rows) {
        eps += std::string(row) + "\n";
    }
    eps += "end\ngrestore\n";
    return eps;
}

TEST_F(PsRenderTest, EpsBodiesAfterTheSetUpRenderWithOrWithoutATrailer) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no-trailer.eps", EpsWithSections(kPatchBody, "")},
        {"eof-only.eps", EpsWithSections(kPatchBody, "%%EOF\n")},
        {"trailer.eps", EpsWithSections(kPatchBody, "%%Trailer\n%%EOF\n")},
        {"paint-program.eps", PaintProgramEps()},
    };
    for (const auto& c : cases) {
        const auto eps = Write(c.name, c.text);
        CTiledImage image;
        ASSERT_TRUE(RunPostScriptImport(Request(eps, image))) << c.name;
        ASSERT_EQ(image.m_nWidth, 120) << c.name;
        ASSERT_EQ(image.m_nHeight, 90) << c.name;
        const auto ours = m_temp.path() / (std::string(c.name) + ".ppm");
        WritePpm(image, ours, 0, 90);
        const auto gs = GsRender(eps, "-dEPSCrop", std::string(c.name) + ".gs.ppm");
        EXPECT_LE(Differences(ours, gs), kTolerance) << c.name;
        // Not a blank page: the drawing is there.
        std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * 3);
        image.GetRow(row.data(), 45);
        EXPECT_LT(row[3 * 30] + row[3 * 30 + 1] + row[3 * 30 + 2], 3 * 250) << c.name;
    }
}

// A font the document names but does not embed: the interpreter looks it up
// through fontconfig, whose caches live as long as the process.
TEST_F(PsRenderTest, ADocumentWithAFontItDoesNotEmbedRendersLikeTheCommandLine) {
    const auto eps = Write("font.eps",
                           "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 60\n%%EndComments\n"
                           "/LiberationSans findfont 14 scalefont setfont\n"
                           "10 20 moveto (Orvane) show\n%%EOF\n");
    CTiledImage image;
    ASSERT_TRUE(RunPostScriptImport(Request(eps, image)));
    ASSERT_EQ(image.m_nWidth, 200);
    const auto ours = m_temp.path() / "font.ppm";
    WritePpm(image, ours, 0, 60);
    EXPECT_LE(Differences(ours, GsRender(eps, "-dEPSCrop", "gsfont.ppm")), kTolerance);
}

std::string FivePages() {
    std::string text =
        "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%Pages: 5\n%%EndComments\n"
        "%%BeginProlog\n/mark { setrgbcolor 100 mul 50 exch 80 80 rectfill } def\n"
        "%%EndProlog\n";
    const char* colours[] = {"1 0 0", "0 0.6 0", "0 0 1", "0.5 0.5 0", "0 0.5 0.5"};
    for (int p = 1; p <= 5; ++p) {
        text += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
        text += std::to_string(p) + " " + colours[p - 1] + " mark\n";
        text += "/Times-Roman findfont 48 scalefont setfont 300 600 moveto (Page " +
                std::to_string(p) + ") show\nshowpage\n";
    }
    text += "%%Trailer\n%%EOF\n";
    return text;
}

TEST_F(PsRenderTest, FivePagesStackInOneEditorImage) {
    const auto ps = Write("five.ps", FivePages());
    CTiledImage image;
    ASSERT_TRUE(RunPostScriptImport(Request(ps, image)));
    EXPECT_EQ(m_prompt.scaleAsked, 1);
    ASSERT_EQ(image.m_nWidth, 612);
    ASSERT_EQ(image.m_nHeight, 3960);
    const auto ours = m_temp.path() / "page2.ppm";
    WritePpm(image, ours, 792, 792);
    const auto gs = GsRender(ps,
                             "-dFirstPage=2 -dLastPage=2 -dDEVICEWIDTHPOINTS=612 "
                             "-dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA",
                             "gs2.ppm");
    EXPECT_LE(Differences(ours, gs), kTolerance);
    const auto other = m_temp.path() / "page3.ppm";
    WritePpm(image, other, 2 * 792, 792);
    EXPECT_GT(Differences(other, gs), 1000);
}

// A layout takes the pages of a PostScript file with DSC comments, and a
// PDF's, one by one: the Pages dialog offers every page, and the chosen ones
// render in the order typed.
TEST_F(PsRenderTest, LayoutModeRendersTheChosenPagesInOrder) {
    const std::string fixed = " -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA";
    const struct {
        std::filesystem::path file;
        std::string text;
        int pages;
        int first;
        int second;
        int width;
        int height;
        std::string media;  // gs's options for the page size
    } cases[] = {
        {Write("five.ps", FivePages()), "4, 2", 5, 4, 2, 612, 792, fixed},
        {WritePdfPages("three.pdf"), "3, 1", 3, 3, 1, 360, 216, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        m_prompt = ScriptedPrompt{};
        CTiledImage image;
        PsLayoutView view;
        m_prompt.pageText = c.text;
        PsImportRequest r = Request(c.file, image);
        r.layoutMode = true;
        r.view = &view;
        r.rasterLoadLimit = 10;
        ASSERT_TRUE(RunPostScriptImport(r));
        EXPECT_EQ(m_prompt.pagesAsked, 1);
        EXPECT_EQ(m_prompt.lastPages.pageCount, c.pages);
        EXPECT_EQ(m_prompt.scaleAsked, 0);
        EXPECT_EQ(view.selectedPages, 2);
        EXPECT_EQ(view.pageList[0], c.first);
        EXPECT_EQ(view.pageList[1], c.second);
        EXPECT_NEAR(view.pageWidthCm, c.width * 2.54 / 72, 1e-9);
        ASSERT_EQ(view.pageImages.size(), 1u);
        ASSERT_EQ(image.m_nWidth, c.width);
        ASSERT_EQ(image.m_nHeight, c.height);
        const auto first = m_temp.path() / "first.ppm";
        const auto second = m_temp.path() / "second.ppm";
        WritePpm(image, first, 0, c.height);
        WritePpm(*view.pageImages[0], second, 0, c.height);
        const auto page = [&](int n) {
            const std::string p = std::to_string(n);
            return GsRender(c.file, "-dFirstPage=" + p + " -dLastPage=" + p + c.media,
                            "g" + p + ".ppm");
        };
        const auto gsFirst = page(c.first);
        EXPECT_LE(Differences(first, gsFirst), kTolerance);
        EXPECT_LE(Differences(second, page(c.second)), kTolerance);
        EXPECT_GT(Differences(second, gsFirst), 1000);
    }
}

// The recorded answers of a page laid out: nothing is asked and nothing
// shown, no indicator is made (a job renders on a worker with no window),
// and the page is the interpreter's own at the block's resolution.
TEST_F(PsRenderTest, APageRendersForPrintingAtItsBlocksResolutionAsGsDoes) {
    struct Indicators : IProgressFactory {
        std::unique_ptr<IProgressIndicator> Create(int, std::string_view) override {
            ++made;
            return nullptr;
        }
        int made = 0;
    } indicators;
    ScopedProgressFactory install(&indicators);
    const std::string fixed = " -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA";
    const struct {
        std::filesystem::path file;
        int page;
        int resolution;
        int width;
        int height;
        std::string gs;
    } cases[] = {
        {Write("five.ps", FivePages()), 4, 100, 850, 1100, "-dFirstPage=4 -dLastPage=4" + fixed},
        {WritePdfPages("three.pdf"), 2, 50, 250, 150, "-dFirstPage=2 -dLastPage=2"},
        {Write("box.eps", kEps), 1, 144, 400, 200, "-dEPSCrop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        PsPrintPage page;
        page.path = c.file.string();
        page.page = c.page;
        page.resolution = c.resolution;
        page.width = c.width;
        page.height = c.height;
        const std::unique_ptr<CTiledImage> image = RenderPsPrintPage(page, m_settings, {});
        ASSERT_EQ(image->m_nWidth, c.width);
        ASSERT_EQ(image->m_nHeight, c.height);
        const auto ours = m_temp.path() / "ours.ppm";
        WritePpm(*image, ours, 0, c.height);
        EXPECT_LE(Differences(ours, GsRender(c.file, c.gs, "gs.ppm", c.resolution)), kTolerance);
    }
    EXPECT_EQ(m_prompt.pagesAsked + m_prompt.scaleAsked, 0);
    EXPECT_TRUE(m_sink.Messages().empty()) << m_sink.Messages().front().text;
    EXPECT_EQ(indicators.made, 0);
    EXPECT_FALSE(PsImportBusy());
    ExpectNoRenderingFolder();
}

// A document without a box of its own is drawn on the import's default
// page, while its block has the size of the page the import offered: the
// page is stretched over the block, as the window shows it, not cut. A block
// far larger than its page (a damaged job) is refused, naming the document.
TEST_F(PsRenderTest, APageOfAnotherSizeThanItsBlockIsStretchedOverIt) {
    PsPrintPage page;
    page.path = Write("red.ps", "%!\n1 0 0 setrgbcolor 0 0 610 792 rectfill showpage\n").string();
    page.resolution = 72;
    page.width = 595;
    page.height = 842;
    const std::unique_ptr<CTiledImage> image = RenderPsPrintPage(page, m_settings, {});
    ASSERT_EQ(image->m_nWidth, 595);
    ASSERT_EQ(image->m_nHeight, 842);
    std::vector<BYTE> row(595 * 3);
    for (const int y : {0, 420, 791, 841}) {
        image->GetRow(row.data(), y);
        for (const int x : {0, 300, 594}) {
            const BYTE* p = row.data() + 3 * x;
            EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 255) << x << ", " << y;
        }
    }
    page.height = 100000;
    try {
        RenderPsPrintPage(page, m_settings, {});
        ADD_FAILURE() << "no error";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), 66870);
        EXPECT_NE(e.Text().find(page.path), std::string::npos) << e.Text();
        EXPECT_NE(e.Text().find(LoadString(kErrFileBadData)), std::string::npos) << e.Text();
    }
}

// A page that cannot print says which document and page and why, and
// leaves nothing behind: the next page renders.
TEST_F(PsRenderTest, APageThatCannotPrintNamesItsDocumentPageAndReason) {
    const auto loop =
        Write("loop.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ } loop\n");
    const auto missing = m_temp.path() / "gone.ps";
    const auto steal = Write("steal.ps",
                             "%!\n(/etc/passwd) (r) file 100 string readstring pop pop\n"
                             "0 0 100 100 rectfill showpage\n");
    const struct {
        std::filesystem::path file;
        int seconds;
        std::string reason;
    } cases[] = {
        {loop, 1, "time limit of 1 seconds"},
        {missing, 300, "does not exist"},
        {steal, 300, "\"Error: /invalidfileaccess in --file--\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        m_settings.maxSeconds = c.seconds;
        PsPrintPage page;
        page.path = c.file.string();
        try {
            RenderPsPrintPage(page, m_settings, {});
            ADD_FAILURE() << "no error";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), 66870);
            const std::string text = e.Text();
            EXPECT_NE(text.find(c.file.string() + " (page 1)"), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        ExpectNoRenderingFolder();
    }
    EXPECT_TRUE(m_sink.Messages().empty()) << m_sink.Messages().front().text;

    // The job's stop ends the rendering at once, before any limit.
    int asked = 0;
    PsPrintPage page;
    page.path = loop.string();
    try {
        RenderPsPrintPage(page, m_settings, [&asked] { return ++asked >= 3; });
        ADD_FAILURE() << "not stopped";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), kErrUserBreak);
    }
    EXPECT_EQ(asked, 3);
    ExpectNoRenderingFolder();

    PsPrintPage good;
    good.path = Write("good.eps", kEps).string();
    EXPECT_EQ(RenderPsPrintPage(good, m_settings, {})->m_nWidth, 200);
}

TEST_F(PsRenderTest, PdfFromPdfwriteRenders) {
    const auto pdf = m_temp.path() / "doc.pdf";
    WritePdf(pdf);
    CTiledImage image;
    ASSERT_TRUE(RunPostScriptImport(Request(pdf, image)));
    ASSERT_EQ(image.m_nWidth, 610);
    ASSERT_EQ(image.m_nHeight, 792);
    const auto ours = m_temp.path() / "pdf.ppm";
    WritePpm(image, ours, 0, 792);
    EXPECT_LE(Differences(ours, GsRender(pdf, "", "gpdf.ppm")), kTolerance);
}

TEST_F(PsRenderTest, ADocumentReadingOtherFilesFailsAndTheNextImportWorks) {
    const auto bad = Write("steal.ps",
                           "%!\n(/etc/passwd) (r) file 100 string readstring pop pop\n"
                           "0 0 100 100 rectfill showpage\n");
    CTiledImage image;
    EXPECT_FALSE(RunPostScriptImport(Request(bad, image)));
    EXPECT_FALSE(PsImportBusy());
    // The message names the document and what the interpreter said of it.
    ASSERT_FALSE(m_sink.Messages().empty());
    const std::string said = m_sink.Messages().back().text;
    EXPECT_NE(said.find(bad.string()), std::string::npos) << said;
    EXPECT_NE(said.find("\"Error: /invalidfileaccess in --file--\""), std::string::npos) << said;

    const auto error = Write("error.ps", "%!\n0 0 moveto undefinedname showpage\n");
    EXPECT_FALSE(RunPostScriptImport(Request(error, image)));

    const auto good = Write("good.eps", kEps);
    CTiledImage next;
    EXPECT_TRUE(RunPostScriptImport(Request(good, next)));
    EXPECT_EQ(next.m_nWidth, 200);
}

TEST_F(PsRenderTest, HostileDocumentsEndWithAMessageAndTheNextImportMatchesGs) {
    const struct {
        const char* name;
        std::string text;
        bool imports;
        std::string message;  // part of the last message
    } cases[] = {
        // Rewriting the settings the page device takes its size from.
        {"rewrite",
         "%!\nGSview /PageSize [14400 14400] put GSview /HWResolution [2400 2400] put\n"
         "<< >> setpagedevice showpage\n",
         false, "\"Error: /invalidaccess in --put--\""},
        // A dictionary of the same name changes nothing: the page keeps its size.
        {"redefine",
         "%!\n/GSview 8 dict def GSview /PageSize [14400 14400] put\n"
         "GSview /HWResolution [2400 2400] put GSview /ImagingBBox null put\n"
         "GSview /Orientation 0 put << >> setpagedevice 0 0 100 100 rectfill showpage\n",
         true, ""},
        // Its own page-device hook and a page far beyond the chosen one.
        {"hook",
         "%!\n<< /ViewerPreProcess {} /PageSize [20333 26400] /HWResolution [300 300] >> "
         "setpagedevice 0 0 100 100 rectfill showpage\n",
         false, "larger than the page"},
        // An allocating loop ends at the interpreter's memory limit.
        {"allocate", "%!\n/a [] def { /a [ a 1000000 string ] def } loop\n", false,
         "memory limit of 128 MB"},
    };
    m_settings.maxMemoryBytes = 128ULL << 20;
    const auto good = Write("good.eps", kEps);
    const auto gs = GsRender(good, "-dEPSCrop", "gs.ppm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sink.Clear();
        const auto doc = Write(std::string(c.name) + ".ps", c.text);
        CTiledImage image;
        EXPECT_EQ(RunPostScriptImport(Request(doc, image)), c.imports);
        EXPECT_FALSE(PsImportBusy());
        if (c.imports) {
            EXPECT_EQ(image.m_nWidth, 610);
            EXPECT_EQ(image.m_nHeight, 792);
        } else {
            ASSERT_FALSE(m_sink.Messages().empty());
            EXPECT_NE(m_sink.Messages().back().text.find(c.message), std::string::npos)
                << m_sink.Messages().back().text;
        }
        CTiledImage next;
        ASSERT_TRUE(RunPostScriptImport(Request(good, next)));
        const auto ours = m_temp.path() / "next.ppm";
        WritePpm(next, ours, 0, 100);
        EXPECT_LE(Differences(ours, gs), kTolerance);
    }
}

// A document that never ends is ended at the time limit, or at once on Esc;
// the program goes on and the next import works.
class EscapeAfter : public IProgressFactory {
public:
    explicit EscapeAfter(int steps) : m_steps(steps) {}
    std::unique_ptr<IProgressIndicator> Create(int, std::string_view) override {
        struct Indicator : IProgressIndicator {
            explicit Indicator(EscapeAfter& f) : factory(f) {}
            int Step(int) override { return ++factory.m_seen >= factory.m_steps ? kEscapeKey : 0; }
            EscapeAfter& factory;
        };
        return std::make_unique<Indicator>(*this);
    }
    int m_steps;
    int m_seen = 0;
};

TEST_F(PsRenderTest, ADocumentThatNeverEndsStopsAtTheTimeLimitOrOnEsc) {
    const auto loop = Write("loop.ps", "%!\n{ } loop\n");
    m_settings.maxSeconds = 2;
    CTiledImage image;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunPostScriptImport(Request(loop, image)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ASSERT_FALSE(m_sink.Messages().empty());
    EXPECT_NE(m_sink.Messages().back().text.find("time limit of 2 seconds"), std::string::npos)
        << m_sink.Messages().back().text;
    EXPECT_FALSE(PsImportBusy());

    m_settings.maxSeconds = 300;
    m_sink.Clear();
    EscapeAfter escape(5);
    {
        ScopedProgressFactory install(&escape);
        try {
            RunPostScriptImport(Request(loop, image));
            FAIL() << "not cancelled";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), kUserCancelImport);
        }
    }
    EXPECT_FALSE(PsImportBusy());

    const auto good = Write("good.eps", kEps);
    CTiledImage next;
    ASSERT_TRUE(RunPostScriptImport(Request(good, next)));
    const auto ours = m_temp.path() / "next.ppm";
    WritePpm(next, ours, 0, 100);
    EXPECT_LE(Differences(ours, GsRender(good, "-dEPSCrop", "gs.ppm")), kTolerance);
    // Nothing of the ended renderings is left in the temporary folder.
    for (const auto& entry : std::filesystem::directory_iterator(m_temp.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("orvane-ps-", 0), std::string::npos);
    }
}

TEST_F(PsRenderTest, APdfWhosePathHoldsAColonImports) {
    const auto folder = m_temp.path() / "jobs:2024";
    std::filesystem::create_directories(folder);
    const auto pdf = folder / "a:b.pdf";
    WritePdf(pdf);
    CTiledImage image;
    ASSERT_TRUE(RunPostScriptImport(Request(pdf, image)));
    EXPECT_EQ(image.m_nWidth, 610);
    EXPECT_TRUE(m_sink.Messages().empty());
}

// The interpreter reads only the files it is permitted, which it compares
// with the path reduced: a document named by a path through "..", and the
// unpacked copy of one in a temporary folder named so, import all the same.
TEST_F(PsRenderTest, APdfWhosePathOrTemporaryFolderHoldsDotDotImports) {
    std::filesystem::create_directories(m_temp.path() / "jobs" / "docs");
    const auto pdf = m_temp.path() / "jobs" / "docs" / "page.pdf";
    WritePdf(pdf);
    const auto packed = m_temp.path() / "jobs" / "docs" / "packed.pdf";
    std::filesystem::copy_file(pdf, packed);
    ASSERT_EQ(std::system(("gzip " + Q(packed)).c_str()), 0);
    const auto gs = GsRender(pdf, "", "gs.ppm");
    const struct {
        const char* name;
        std::filesystem::path path;
        std::filesystem::path tempFolder;
    } cases[] = {
        {"document", m_temp.path() / "jobs" / ".." / "jobs" / "docs" / "page.pdf", m_temp.path()},
        {"unpacked copy", packed.string() + ".gz", m_temp.path() / "jobs" / ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sink.Clear();
        CTiledImage image;
        PsImportRequest r = Request(c.path, image);
        r.settings.document.tempFolder = c.tempFolder;
        ASSERT_TRUE(RunPostScriptImport(r));
        EXPECT_TRUE(m_sink.Messages().empty()) << m_sink.Messages().front().text;
        ASSERT_EQ(image.m_nWidth, 610);
        const auto ours = m_temp.path() / "ours.ppm";
        WritePpm(image, ours, 0, image.m_nHeight);
        EXPECT_LE(Differences(ours, gs), kTolerance);
    }
}

TEST_F(PsRenderTest, ANameWithAParenthesisInjectsNothing) {
    const auto odd = Write("a).ps", kEps);
    CTiledImage image;
    ASSERT_TRUE(RunPostScriptImport(Request(odd, image)));
    EXPECT_EQ(image.m_nWidth, 200);
}

TEST_F(PsRenderTest, GzipDocumentRendersAndLeavesNoCopy) {
    const auto eps = Write("z.eps", kEps);
    ASSERT_EQ(std::system(("gzip " + Q(eps)).c_str()), 0);
    CTiledImage image;
    ASSERT_TRUE(RunPostScriptImport(Request(eps.string() + ".gz", image)));
    EXPECT_EQ(image.m_nWidth, 200);
    for (const auto& entry : std::filesystem::directory_iterator(m_temp.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("gsview", 0), std::string::npos);
    }
}

TEST_F(PsRenderTest, CancelledPagesDialogCancelsTheImport) {
    const auto ps = Write("five.ps", FivePages());
    CTiledImage image;
    PsLayoutView view;
    m_prompt.answerPages = false;
    PsImportRequest r = Request(ps, image);
    r.layoutMode = true;
    r.view = &view;
    try {
        RunPostScriptImport(r);
        FAIL() << "no cancel";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kUserCancelImport);
    }
    EXPECT_FALSE(PsImportBusy());
    EXPECT_EQ(image.m_nWidth, 0);
}

TEST_F(PsRenderTest, CodecOpensPostScriptThroughTheRegistry) {
    const auto eps = Write("codec.eps", kEps);
    SetPsImportPrompt(&m_prompt);
    CTiledImage image;
    CImageFile codec;
    const ImageLoadResult result = codec.LoadImage(eps, image, nullptr, 0);
    SetPsImportPrompt(nullptr);
    EXPECT_EQ(result.type, kFileTypePostScript);
    EXPECT_EQ(image.m_nWidth, 200);
    EXPECT_EQ(GetImageFileType(m_temp.path() / "x.PDF"), kFileTypePostScript);
}

// A one-page PDF with the given boxes and rotation; its content marks the
// corners of an A4 page so that a page cut or shifted shows.
std::string OnePagePdf(const std::string& media, const std::string& crop, int rotate) {
    const std::string content =
        "0 0 1 rg 10 10 60 40 re f 1 0 0 rg 80 200 120 90 re f 0 0.6 0 rg 380 520 100 80 re f\n"
        "0 0 0 rg 0 0 8 8 re f 587 834 8 8 re f 0 834 8 8 re f 587 0 8 8 re f\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + media + "]" +
            (crop.empty() ? "" : " /CropBox [" + crop + "]") +
            (rotate != 0 ? " /Rotate " + std::to_string(rotate) : "") +
            " /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST_F(PsRenderTest, APdfPageRendersAtItsOwnSizeLikeTheCommandLine) {
    struct Case {
        const char* name;
        std::string media;
        std::string crop;
        int rotate;
        int width;
        int height;
    };
    const Case cases[] = {
        {"a4.pdf", "0 0 595 842", "", 0, 595, 842},
        {"poster.pdf", "0 0 2000 1400", "", 0, 2000, 1400},
        {"turned.pdf", "0 0 595 842", "50 60 400 700", 90, 640, 350},
    };
    for (const Case& c : cases) {
        const auto pdf = Write(c.name, OnePagePdf(c.media, c.crop, c.rotate));
        CTiledImage image;
        ASSERT_TRUE(RunPostScriptImport(Request(pdf, image))) << c.name;
        // The Scale dialog showed the page's own size.
        EXPECT_EQ(m_prompt.lastScale.pageWidth, c.width) << c.name;
        EXPECT_EQ(m_prompt.lastScale.pageHeight, c.height) << c.name;
        ASSERT_EQ(image.m_nWidth, c.width) << c.name;
        ASSERT_EQ(image.m_nHeight, c.height) << c.name;
        const auto ours = m_temp.path() / (std::string(c.name) + ".ppm");
        WritePpm(image, ours, 0, c.height);
        EXPECT_LE(Differences(ours, GsRender(pdf, "-dUseCropBox", std::string(c.name) + ".gs.ppm")),
                  kTolerance)
            << c.name;
    }
}

// A PDF page chosen alone takes its own size as it is shown, turned by its
// rotation, not the first page's: the layout's import offers it at that
// size, and the page printed for its block is the interpreter's own.
TEST_F(PsRenderTest, AChosenPdfPageTakesItsOwnTurnedSize) {
    const auto pdf = m_temp.path() / "turned.pdf";
    ASSERT_NO_FATAL_FAILURE(MakePdf(pdf,
                                    "%!\n<< /PageSize [360 216] >> setpagedevice\n"
                                    "1 0 0 setrgbcolor 20 20 100 60 rectfill showpage\n"
                                    "[ /Rotate 90 /PAGE pdfmark\n"
                                    "0 0 1 setrgbcolor 200 100 140 90 rectfill showpage\n"));
    const auto gsPage = [&](int resolution) {
        return GsRender(pdf, "-dFirstPage=2 -dLastPage=2",
                        "gs" + std::to_string(resolution) + ".ppm", resolution);
    };

    // Laid out from the Pages dialog's "2".
    CTiledImage image;
    PsLayoutView view;
    m_prompt.pageText = "2";
    PsImportRequest r = Request(pdf, image);
    r.layoutMode = true;
    r.view = &view;
    r.rasterLoadLimit = 10;
    ASSERT_TRUE(RunPostScriptImport(r));
    EXPECT_EQ(view.pageList[0], 2);
    EXPECT_NEAR(view.pageWidthCm, 216 * 2.54 / 72, 1e-9);
    EXPECT_NEAR(view.pageHeightCm, 360 * 2.54 / 72, 1e-9);
    ASSERT_EQ(image.m_nWidth, 216);
    ASSERT_EQ(image.m_nHeight, 360);
    const auto laidOut = m_temp.path() / "laid-out.ppm";
    WritePpm(image, laidOut, 0, 360);
    EXPECT_LE(Differences(laidOut, gsPage(72)), kTolerance);

    // Printed for its block of 3 x 5 inches at 50 dpi.
    PsPrintPage page;
    page.path = pdf.string();
    page.page = 2;
    page.resolution = 50;
    page.width = 150;
    page.height = 250;
    const std::unique_ptr<CTiledImage> printed = RenderPsPrintPage(page, m_settings, {});
    ASSERT_EQ(printed->m_nWidth, 150);
    ASSERT_EQ(printed->m_nHeight, 250);
    const auto ours = m_temp.path() / "printed.ppm";
    WritePpm(*printed, ours, 0, 250);
    EXPECT_LE(Differences(ours, gsPage(50)), kTolerance);
}

// Pages chosen together share the first page's size: a later page of
// another shape, or turned by its own rotation, is laid out cut to it, and
// printed for its block at the size it was laid out at it is the same page,
// Ghostscript's own on a medium of that size, undistorted.
TEST_F(PsRenderTest, ThePagesOfASetPrintCutToTheFirstPagesSizeAsTheyAreLaidOut) {
    const auto pdf = m_temp.path() / "shapes.pdf";
    ASSERT_NO_FATAL_FAILURE(
        MakePdf(pdf,
                "%!\n<< /PageSize [360 216] >> setpagedevice\n"
                "1 0 0 setrgbcolor 20 20 100 60 rectfill showpage\n"
                "<< /PageSize [216 360] >> setpagedevice\n"
                "0 0 1 setrgbcolor 20 100 140 240 rectfill showpage\n"
                "<< /PageSize [360 216] >> setpagedevice [ /Rotate 90 /PAGE pdfmark\n"
                "0 0.6 0 setrgbcolor 200 20 140 180 rectfill showpage\n"));
    CTiledImage first;
    PsLayoutView view;
    m_prompt.choice = 0;
    PsImportRequest r = Request(pdf, first);
    r.layoutMode = true;
    r.view = &view;
    r.rasterLoadLimit = 10;
    ASSERT_TRUE(RunPostScriptImport(r));
    ASSERT_EQ(view.selectedPages, 3);
    EXPECT_NEAR(view.pageWidthCm, 360 * 2.54 / 72, 1e-9);
    EXPECT_NEAR(view.pageHeightCm, 216 * 2.54 / 72, 1e-9);
    ASSERT_EQ(view.pageImages.size(), 2u);
    const CTiledImage* laidOut[] = {&first, view.pageImages[0].get(), view.pageImages[1].get()};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("page " + std::to_string(k));
        const std::string n = std::to_string(k);
        const auto gs = GsRender(pdf,
                                 "-dFirstPage=" + n + " -dLastPage=" + n +
                                     " -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=360 "
                                     "-dDEVICEHEIGHTPOINTS=216",
                                 "gs" + n + ".ppm");
        const CTiledImage& shown = *laidOut[k - 1];
        ASSERT_EQ(shown.m_nWidth, 360);
        ASSERT_EQ(shown.m_nHeight, 216);
        const auto shownFile = m_temp.path() / ("shown" + n + ".ppm");
        WritePpm(shown, shownFile, 0, 216);
        EXPECT_LE(Differences(shownFile, gs), kTolerance);

        PsPrintPage page;
        page.path = pdf.string();
        page.page = k;
        page.width = 360;
        page.height = 216;
        page.pageWidthCm = view.pageWidthCm;
        page.pageHeightCm = view.pageHeightCm;
        const std::unique_ptr<CTiledImage> printed = RenderPsPrintPage(page, m_settings, {});
        const auto printedFile = m_temp.path() / ("printed" + n + ".ppm");
        WritePpm(*printed, printedFile, 0, 216);
        EXPECT_LE(Differences(printedFile, gs), kTolerance);
    }
}

// The temporary folder the interpreter would take and a scratch folder of
// the settings, each with a file a document must not reach.
class PsLockDownTest : public PsRenderTest {
protected:
    void SetUp() override {
        PsRenderTest::SetUp();
        if (const char* old = std::getenv("TMPDIR")) {
            m_oldTmp = old;
        }
        setenv("TMPDIR", m_tmp.path().c_str(), 1);
        m_oldProfile = AppProfilePtr();
        SetAppProfile(std::make_shared<CProfile>());
        WriteProfileString("SystemSetUp", "TmpDisk", m_disk.path().string());
        for (const auto* dir : {&m_tmp, &m_disk}) {
            std::ofstream(dir->path() / "victim.txt") << "keep me";
        }
    }
    void TearDown() override {
        SetAppProfile(m_oldProfile);
        if (m_oldTmp.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        }
        PsRenderTest::TearDown();
    }
    // Every file of a folder with its contents.
    static std::vector<std::string> Listing(const std::filesystem::path& dir) {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(e.path(), std::ios::binary);
            files.push_back(e.path().filename().string() + "=" +
                            std::string(std::istreambuf_iterator<char>(in), {}));
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    orv::test::TempDir m_tmp;
    orv::test::TempDir m_disk;
    std::string m_oldTmp;
    std::shared_ptr<CProfile> m_oldProfile;
};

TEST_F(PsLockDownTest, DocumentsReachNoFileButTheirOwn) {
    const std::vector<std::string> before = {"victim.txt=keep me"};
    for (const auto* dir : {&m_tmp, &m_disk}) {
        const std::string f = dir->path().string();
        const std::string actions[] = {
            "(" + f + "/new.txt) (w) file dup (stolen) writestring closefile",
            "(" + f + "/victim.txt) (r) file 100 string readstring pop pop",
            "(" + f + "/victim.txt) deletefile",
            "(" + f + "/victim.txt) (" + f + "/moved.txt) renamefile",
            "(" + f + "/victim.txt) (w) file closefile",
        };
        for (const std::string& action : actions) {
            CTiledImage image;
            const auto bare = Write("bare.ps", "%!\n" + action + "\n0 0 50 50 rectfill showpage\n");
            EXPECT_FALSE(RunPostScriptImport(Request(bare, image))) << action;
            EXPECT_EQ(Listing(dir->path()), before) << action;
            // Caught by the document itself: the page imports, nothing changed.
            CTiledImage caught;
            const auto wrapped = Write(
                "wrapped.ps", "%!\n{ " + action + " } stopped pop\n0 0 50 50 rectfill showpage\n");
            EXPECT_TRUE(RunPostScriptImport(Request(wrapped, caught))) << action;
            EXPECT_EQ(Listing(dir->path()), before) << action;
        }
    }
    EXPECT_FALSE(PsImportBusy());
}

// A document writing temporary files of its own: they go to the import's
// private folder, stop the import at its memory limit and go with it; the
// shared temporary folder sees none of them.
TEST_F(PsRenderTest, TemporaryFilesStayPrivateBoundedAndGoWithTheImport) {
    orv::test::TempDir shared;
    const char* previous = std::getenv("TMPDIR");
    const std::string restore = previous != nullptr ? previous : "";
    setenv("TMPDIR", shared.path().c_str(), 1);
    m_settings.maxMemoryBytes = 64ULL << 20;
    m_settings.maxSeconds = 30;
    const auto doc = Write("fill.ps",
                           "%!\nnull (w) .tempfile /f exch def pop\n"
                           "/s 65536 string def { f s writestring } loop\n");
    CTiledImage image;
    EXPECT_FALSE(RunPostScriptImport(Request(doc, image)));
    restore.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", restore.c_str(), 1);
    ASSERT_FALSE(m_sink.Messages().empty());
    const std::string said = m_sink.Messages().back().text;
    EXPECT_NE(said.find(doc.string()), std::string::npos) << said;
    EXPECT_NE(said.find("temporary files"), std::string::npos) << said;
    EXPECT_NE(said.find("64 MB"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::is_empty(shared.path()));
    for (const auto& entry : std::filesystem::directory_iterator(m_temp.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("orvane-ps-", 0), std::string::npos)
            << entry.path();
    }
}

// A program whose helper is missing renders nothing in its own process,
// where a document would have no time or memory limit: it says so, naming
// the helper. The test program runs itself from a folder without the helper.
TEST_F(PsRenderTest, WithoutTheHelperNothingIsRenderedUnbounded) {
    const auto doc = Write("good.eps", kEps);
    if (std::getenv("ORV_TEST_ALONE") != nullptr) {
        CTiledImage image;
        EXPECT_FALSE(RunPostScriptImport(Request(doc, image)));
        EXPECT_EQ(image.m_nWidth, 0);
        ASSERT_EQ(m_sink.Messages().size(), 1u);
        const std::string said = m_sink.Messages().back().text;
        EXPECT_NE(said.find(doc.string()), std::string::npos) << said;
        EXPECT_NE(said.find("orvane-psrender"), std::string::npos) << said;
        return;
    }
    const auto alone = m_temp.path() / "alone";
    std::filesystem::create_directory(alone);
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::error_code ec;
    std::filesystem::create_hard_link(self, alone / "tests", ec);
    if (ec) {
        std::filesystem::copy_file(self, alone / "tests");
    }
    int status = -1;
    const std::string out =
        RunShell("ORV_TEST_ALONE=1 " + Q(alone / "tests") +
                     " --gtest_filter=PsRenderTest.WithoutTheHelperNothingIsRenderedUnbounded",
                 &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace orv::ps
