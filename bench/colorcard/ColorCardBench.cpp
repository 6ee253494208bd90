// The card page generator against saving a blank page of the same size, and
// the test card's painting against one fill of the whole image. After the
// runs the ratios of the fastest repetitions are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BestOfRepetitions.h"
#include "colorcard/ColorBlockFile.h"
#include "colorcard/TestCard.h"
#include "core/ops/ColorPlates.h"
#include "imageio/ImageFile.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

namespace {

// A card description of 15 x 17 colour values is written to a temporary folder and loaded by two
// benchmarks: BM_GenerateCard times the load itself, while BM_SaveBlankPages loads it once untimed
// to learn the page sizes, then times filling and saving blank images of those sizes. The other
// two compare painting and filling on equal 10000 x 13000 images. Folder and CardFile create their
// path on the first call and return the same one afterwards, and main removes the folder once the
// ratios are printed.
const fs::path& Folder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / "orv-bench-colorcard";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

const fs::path& CardFile() {
    static const fs::path file = [] {
        const fs::path p = Folder() / "card.cci";
        // The stream is local to the lambda, so it is flushed and closed before the path is
        // returned and a caller can load the file.
        std::ofstream out(p);
        out << "DAZEZEDE COLOR BLOCK INFOMATION FILE\n[OPTION]\n[/OPTION]\n"
            << "[PAGE] 1\nSTRPAGETITLE Bench\nNROW 15\nNCOL 17\n";
        for (int r = 1; r <= 15; ++r) {
            for (int c = 1; c <= 17; ++c) {
                // The first two values follow the row and column, so no two blocks share a pair:
                // row 1, column 1 gives 6 and 5, and row 15, column 17 gives 90 and 85 under the
                // name C15M17.
                out << "VALUE " << r << " " << c << " " << r * 6 << " " << c * 5 << " 20 10 C" << r
                    << "M" << c << "\n";
            }
        }
        out << "[/PAGE]\n";
        return p;
    }();
    return file;
}

void BM_GenerateCard(benchmark::State& state) {
    for (auto _ : state) {
        CColorBlockFile file;
        // Loading also generates the pages: m_generatedPages is read straight afterwards with no
        // other call between.
        file.Load(CardFile());
        benchmark::DoNotOptimize(file.m_generatedPages.size());
    }
}
BENCHMARK(BM_GenerateCard)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two blank plates images of the generated pages' sizes saved as XJS.
void BM_SaveBlankPages(benchmark::State& state) {
    CColorBlockFile file;
    file.Load(CardFile());
    std::vector<std::pair<int, int>> sizes;
    for (const std::string& page : file.m_generatedPages) {
        CImageFile info;
        CTiledImage image;
        // The page is read in full only for its width and height; this happens before the timing
        // starts.
        info.LoadImage(page, image, nullptr, 0);
        sizes.emplace_back(image.m_nWidth, image.m_nHeight);
    }
    for (auto _ : state) {
        // Numbering restarts in each iteration, so the same blank0.xjs, blank1.xjs and so on are
        // overwritten and the folder does not grow with the iteration count.
        int i = 0;
        for (const auto& [w, h] : sizes) {
            CColorPlates image;
            image.CreateFilled(w, h, 8, 255);
            CImageFile codec;
            codec.m_bShowProgress = 0;
            codec.m_card.kind = 2;
            codec.SaveImage(Folder() / ("blank" + std::to_string(i++) + ".xjs"), image,
                            kFileTypeXjs);
        }
    }
}
BENCHMARK(BM_SaveBlankPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintTestCard(benchmark::State& state) {
    CTiledImage image;
    image.CreateFilled(10000, 13000, 24, 0);
    for (auto _ : state) {
        // The image is allocated once outside the loop and not reset, so each painting goes over
        // the previous one and only the painting is timed.
        PaintTestCard(image);
    }
}
BENCHMARK(BM_PaintTestCard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillWholeImage(benchmark::State& state) {
    CTiledImage image;
    image.CreateFilled(10000, 13000, 24, 0);
    for (auto _ : state) {
        image.FillRectWrapped(0, 0, image.m_nWidth, image.m_nHeight, 0xFFFFFF);
    }
}
BENCHMARK(BM_FillWholeImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    orv::bench::InitializeRepeated(argc, argv, 3);
    orv::bench::BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&reporter](const char* a, const char* b) {
        // UseRealTime makes the library append /real_time to a benchmark's name. A benchmark
        // registered without it would not be found under this key.
        const double x = reporter.FastestRealTime(std::string(a) + "/real_time");
        const double y = reporter.FastestRealTime(std::string(b) + "/real_time");
        // A zero time for the divisor gives a ratio of 0 instead of a division by zero.
        return y > 0 ? x / y : 0.0;
    };
    std::printf("\nGenerating the 15 x 17 card: %.2f x saving blank pages of its size (aim <= 3)\n",
                ratio("BM_GenerateCard", "BM_SaveBlankPages"));
    std::printf("Painting the test card on 10000 x 13000: %.2f x one fill (aim <= 1.5)\n",
                ratio("BM_PaintTestCard", "BM_FillWholeImage"));
    benchmark::Shutdown();
    fs::remove_all(Folder());
    return 0;
}
