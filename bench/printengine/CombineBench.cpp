// Preparing a block of four grey separations for printing (composing its ink
// raster and writing it as the print path reads it) against converting one
// separation of the same size, as the preparation does for a plain block.
// Separations of 10000 x 5000 pixels; ORV_COMBINE_BENCH_WIDTH and _HEIGHT
// give other sizes where memory or time is short.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "imageio/formats/TiffReader.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "printengine/CombineInks.h"

namespace {

namespace fs = std::filesystem;

int Size(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path f = orv::ScratchFolder() / "orv-combine-bench";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// Four ramps in four directions, made once per run.
const orv::CombineInks& Separations() {
    static const orv::CombineInks inks = [] {
        const int w = Size("ORV_COMBINE_BENCH_WIDTH", 10000);
        const int h = Size("ORV_COMBINE_BENCH_HEIGHT", 5000);
        orv::CombineInks c;
        c.mode = 2;
        c.inkCount = 4;
        const char* turns[] = {"", "-rotate 180", "-flop", "-flip"};
        for (int i = 0; i < 4; ++i) {
            const fs::path p = Folder() / ("sep" + std::to_string(i) + ".tif");
            const std::string command = "convert -size " + std::to_string(w) + "x" +
                                        std::to_string(h) + " gradient: " + turns[i] +
                                        " -depth 8 -type Grayscale '" + p.string() + "'";
            if (std::system(command.c_str()) != 0) {
                std::abort();
            }
            orv::CombineSeparation s;
            s.path = p.string();
            s.recipe[static_cast<std::size_t>(i)] = 255;
            c.separations.push_back(s);
        }
        return c;
    }();
    return inks;
}

void BM_PrepareFourSeparations(benchmark::State& state) {
    const orv::CombineInks& inks = Separations();
    orv::Context& context = orv::Context::Default();
    const fs::path out = Folder() / "combined.XJT";
    for (auto _ : state) {
        auto raster = orv::ComposeCombinedRaster(context, inks);
        CImageFile writer(context);
        writer.m_bShowProgress = 0;
        writer.SaveRaster(out, *raster);
        benchmark::DoNotOptimize(raster.get());
    }
    fs::remove(out);
}
BENCHMARK(BM_PrepareFourSeparations)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the preparation of one such separation as a plain picture.
void BM_ConvertOneSeparation(benchmark::State& state) {
    const orv::CombineInks& inks = Separations();
    orv::Context& context = orv::Context::Default();
    const fs::path out = Folder() / "one.XJT";
    for (auto _ : state) {
        CTiffReader tiff(context);
        tiff.m_bShowProgress = 0;
        benchmark::DoNotOptimize(tiff.ConvertToXjt(inks.separations.front().path, out));
    }
    fs::remove(out);
}
BENCHMARK(BM_ConvertOneSeparation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
