// Real rendering through the linked interpreter, judged against the gs
// command line rendering the same file at the same resolution and
// anti-aliasing (ImageMagick compare -metric AE).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/postscript/PsImport.h"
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
        if (resolution > 0) {
            d.xResolution = d.yResolution = resolution;
        }
        return true;
    }
    bool askPages(PagesDialogData& d) override {
        ++pagesAsked;
        d.choice = choice;
        d.pageText = pageText;
        return answerPages;
    }
    bool askLargeImage(std::uint64_t) override { return false; }

    float resolution = 0;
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
                                   const std::string& name) {
        const auto out = m_temp.path() / name;
        int status = 0;
        const std::string log = RunShell(
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dTextAlphaBits=4 "
            "-dGraphicsAlphaBits=4 " +
                options + " -sOutputFile=" + Q(out) + " " + Q(file),
            &status);
        EXPECT_EQ(status, 0) << log;
        return out;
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

TEST_F(PsRenderTest, LayoutModeRendersTheChosenPagesInOrder) {
    const auto ps = Write("five.ps", FivePages());
    CTiledImage image;
    PsLayoutView view;
    m_prompt.pageText = "4, 2";
    PsImportRequest r = Request(ps, image);
    r.layoutMode = true;
    r.view = &view;
    r.rasterLoadLimit = 10;
    ASSERT_TRUE(RunPostScriptImport(r));
    EXPECT_EQ(m_prompt.pagesAsked, 1);
    EXPECT_EQ(m_prompt.scaleAsked, 0);
    EXPECT_EQ(view.selectedPages, 2);
    EXPECT_EQ(view.pageList[0], 4);
    EXPECT_EQ(view.pageList[1], 2);
    EXPECT_NEAR(view.pageWidthCm, 612 * 2.54 / 72, 1e-9);
    ASSERT_EQ(view.pageImages.size(), 1u);
    const auto page4 = m_temp.path() / "l4.ppm";
    const auto page2 = m_temp.path() / "l2.ppm";
    WritePpm(image, page4, 0, 792);
    WritePpm(*view.pageImages[0], page2, 0, 792);
    const std::string fixed = " -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA";
    EXPECT_LE(Differences(page4, GsRender(ps, "-dFirstPage=4 -dLastPage=4" + fixed, "g4.ppm")),
              kTolerance);
    EXPECT_LE(Differences(page2, GsRender(ps, "-dFirstPage=2 -dLastPage=2" + fixed, "g2.ppm")),
              kTolerance);
}

TEST_F(PsRenderTest, PdfFromPdfwriteRenders) {
    const auto ps = Write("src.ps",
                          "%!\n<< /PageSize [610 792] >> setpagedevice\n"
                          "0 0 1 setrgbcolor 100 100 200 300 rectfill showpage\n");
    const auto pdf = m_temp.path() / "doc.pdf";
    ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" +
                           Q(pdf) + " " + Q(ps))
                              .c_str()),
              0);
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
    ASSERT_FALSE(m_sink.Messages().empty());
    EXPECT_EQ(m_sink.Messages().back().text, "File Error! Can't open the file.");

    const auto error = Write("error.ps", "%!\n0 0 moveto undefinedname showpage\n");
    EXPECT_FALSE(RunPostScriptImport(Request(error, image)));

    const auto good = Write("good.eps", kEps);
    CTiledImage next;
    EXPECT_TRUE(RunPostScriptImport(Request(good, next)));
    EXPECT_EQ(next.m_nWidth, 200);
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

}  // namespace
}  // namespace orv::ps
