// PostScript and PDF import at 300 dpi against the gs command line rendering
// the same pages to raw RGB files in the same run (both end with every
// rendered pixel stored): a 10-page A4 PDF (the import
// renders a PDF's first page) and the same 10 pages as a DSC PostScript file
// (every page, stacked). Each iteration times both; the counter "ratio" is
// ours / gs (aim: at most 1.2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "imageio/postscript/PsImport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Empty until the first Setup() call, which uses that as its sign to build the folder; afterwards
// it holds ten.ps, ten.pdf and the page files gs writes.
std::filesystem::path g_dir;

// Answers the import's questions with no user present. 300 dpi in both directions matches the
// -r300 given to gs, so both sides render the same number of pixels per inch.
class At300 : public orv::ps::IPsImportPrompt {
public:
    bool askScale(orv::ps::ScaleDialogData& d) override {
        d.xResolution = d.yResolution = 300;
        return true;
    }
    bool askPages(orv::ps::PagesDialogData&) override { return false; }
    bool askLargeImage(std::uint64_t) override { return true; }
};

// Each page has 41 colour bars, 51 text lines and a red circle. The bar loop runs from 0 to 40: i
// = 40 gives red 40/40 = 1 at y = 800. The last text line sits at y = 50 * 16 + 20 = 820, still
// inside the 842 point page.
std::string TenPages() {
    std::string t = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: 10\n%%EndComments\n";
    t += "%%BeginProlog\n/F { /Times-Roman findfont 14 scalefont setfont } def\n%%EndProlog\n";
    for (int p = 1; p <= 10; ++p) {
        t += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
        t += "0 1 40 { dup 40 div 0.3 0.2 setrgbcolor 20 mul 30 exch 530 12 rectfill } for\n";
        t += "F 0 setgray 0 1 50 { 16 mul 20 add 40 exch moveto (Page " + std::to_string(p) +
             ": the quick brown fox jumps over the lazy dog 0123456789) show } for\n";
        t += "1 0 0 setrgbcolor 5 setlinewidth 300 420 200 0 360 arc stroke showpage\n";
    }
    return t + "%%EOF\n";
}

// Compare calls this before its timed loop, so making the files is never timed. Only the first
// call does the work; the process aborts if gs cannot produce the PDF.
void Setup() {
    if (!g_dir.empty()) {
        return;
    }
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/orv-psbench-XXXXXX";
    g_dir = ::mkdtemp(pattern);
    // g_dir was constructed before this handler is registered, so the handler runs before g_dir is
    // destroyed.
    std::atexit([] { std::filesystem::remove_all(g_dir); });
    // The temporary stream closes at the end of this statement, which puts the whole file on disk
    // before gs opens it.
    std::ofstream(g_dir / "ten.ps") << TenPages();
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" +
                            (g_dir / "ten.pdf").string() + " " + (g_dir / "ten.ps").string();
    if (std::system(cmd.c_str()) != 0) {
        std::abort();
    }
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Compare(benchmark::State& state, const std::string& file, const std::string& gsOptions) {
    Setup();
    At300 prompt;
    orv::ps::PsImportSettings settings;
    // 1 TiB. Ten pages of about 2479 x 3508 pixels at 24 bits need only some 261 MB.
    settings.memoryBudget = 1ULL << 40;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        // A new image for each iteration, created before the first clock reading and freed after
        // the last, so neither counts as import time.
        CTiledImage image;
        orv::ps::PsImportRequest request;
        request.path = g_dir / file;
        request.target = &image;
        request.prompt = &prompt;
        request.settings = settings;
        const auto a = Clock::now();
        if (!orv::ps::RunPostScriptImport(request)) {
            state.SkipWithError("import failed");
            break;
        }
        const auto b = Clock::now();
        const std::string cmd =
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r300 -dTextAlphaBits=4 "
            "-dGraphicsAlphaBits=4 -dFIXEDMEDIA " +
            gsOptions + " -sOutputFile=" + (g_dir / "gs%d.ppm").string() + " " +
            (g_dir / file).string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("gs failed");
            break;
        }
        // The gs time includes starting its process. Deleting the pages comes after this reading;
        // the PDF case writes just one of the ten names, and removing an absent file is not an
        // error.
        const auto c = Clock::now();
        for (int p = 1; p <= 10; ++p) {
            std::filesystem::remove(g_dir / ("gs" + std::to_string(p) + ".ppm"));
        }
        ours += Seconds(a, b);
        theirs += Seconds(b, c);
        benchmark::DoNotOptimize(image.m_nHeight);
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["gs_s"] = theirs / static_cast<double>(state.iterations());
    // A ratio of the summed times, not a mean of ratios: 6 s against 5 s gives 1.2.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_PdfFirstPageAt300(benchmark::State& state) {
    // A PDF renders at the import's default page size.
    Compare(state, "ten.pdf",
            "-dFirstPage=1 -dLastPage=1 -dDEVICEWIDTHPOINTS=610 -dDEVICEHEIGHTPOINTS=792");
}
void BM_TenPostScriptPagesAt300(benchmark::State& state) {
    // The page size repeats the BoundingBox that TenPages writes; change both together.
    Compare(state, "ten.ps", "-dDEVICEWIDTHPOINTS=595 -dDEVICEHEIGHTPOINTS=842");
}

BENCHMARK(BM_PdfFirstPageAt300)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TenPostScriptPagesAt300)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
