// Loads of a 6000 x 4000 photograph saved as JPEG (quality 90, no profile)
// against libjpeg-turbo's own djpeg decoding the same file in the same run:
// the editor's load into tiles, the raster load at full size and the reduced
// raster load a print layout makes. Prints each load's time over djpeg's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/PhotographRow.h"
#include "bench/support/RatioReporter.h"
#include "color/ColorManager.h"
#include "imageio/ImageFile.h"
#include "imageio/formats/JpegFormat.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::filesystem::path g_file;

class FixedQuality : public orv::IJpegCompressionPrompt {
public:
    std::optional<orv::JpegCompressionChoice> AskCompression() override {
        return orv::JpegCompressionChoice{90, false};
    }
};

void MakePhotograph(const std::filesystem::path& path) {
    CTiledImage image;
    image.Create(kWidth, kHeight, 24, 4);
    std::vector<BYTE> row(static_cast<std::size_t>(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
        orv::bench::PhotographRow(y, kWidth, kHeight, row);
        image.PutRow(row.data(), y);
    }
    FixedQuality quality;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.m_pJpegPrompt = &quality;
    codec.SaveJpegEx(path, image);
}

void Load(bool keepRaster, int rasterLimit) {
    ImageFileOptions options;
    options.keepRaster = keepRaster;
    g_rasterLoadLimit = rasterLimit;
    CTiledImage image;
    std::unique_ptr<CRasterImage> raster;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.LoadImage(g_file, image, keepRaster ? &raster : nullptr, 0, options);
    benchmark::DoNotOptimize(image.m_nWidth);
}

void Register(const char* name, void (*fn)()) {
    benchmark::RegisterBenchmark(name,
                                 [fn](benchmark::State& state) {
                                     for (auto _ : state) {
                                         fn();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/orv-bench-jpeg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path dir = pattern;
    g_file = dir / "photo.jpg";
    // Rows go through the colour engine as in the program.
    g_colorManager.LoadSettings();
    MakePhotograph(g_file);

    Register("djpeg", [] {
        const std::string command = "djpeg -outfile /dev/null '" + g_file.string() + "'";
        (void)std::system(command.c_str());
    });
    Register("ours/editor", [] { Load(false, 0); });
    // A limit far above the picture's size: the raster is the whole picture.
    Register("ours/raster", [] { Load(true, 1 << 20); });
    // The limit a print layout sets without its high-resolution view.
    Register("ours/raster-reduced", [] { Load(true, 2); });
    benchmark::Initialize(&argc, argv);
    orv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Names carry the run's settings between the name and the aggregate.
    auto median = [&reporter](const std::string& name) {
        for (const auto& [key, value] : reporter.seconds) {
            if (key.rfind(name + "/", 0) == 0 && key.ends_with("_median")) {
                return value;
            }
        }
        return 0.0;
    };
    const double djpeg = median("djpeg");
    std::printf("\n%d x %d JPEG, median load over djpeg's (aim: 1.5 or less):\n", kWidth, kHeight);
    for (const char* name : {"ours/editor", "ours/raster", "ours/raster-reduced"}) {
        const double ours = median(name);
        if (ours > 0 && djpeg > 0) {
            std::printf("  %-20s %6.2f  (%.0f ms vs %.0f ms)\n", name, ours / djpeg, ours, djpeg);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
