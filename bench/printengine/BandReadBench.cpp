// Band reads of the file-preparation queue, as the renderer makes them: a
// 20000 x 4000 RGB picture at 720 dpi stored as LZW strips of 16 rows, read
// in bands of 64 full-width rows from top to bottom, each band used (a pass
// over its bytes) before the next is asked for. Beside it, in the same run,
// libtiff decoding the same strips on one thread, and the job's open: the
// layout's keep-raster load of the picture (a display raster sampled from
// the coded strips) on one executor worker and on all of them. Prints
// band-read throughput, the open's times, and their ratios to libtiff, with
// the load average.
//   bench_bandread [--repetitions N]
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "platform/Context.h"
#include "platform/Executor.h"
#include "printengine/FilePrepQueue.h"

namespace {

constexpr int kWidth = 20000;
constexpr int kHeight = 4000;
constexpr int kRowsPerStrip = 16;
constexpr int kBand = 64;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Load() {
    double l[3] = {};
    return getloadavg(l, 3) == 3 ? std::to_string(l[0]).substr(0, 5) : "?";
}

// Smooth areas with some detail, as photographs have.
bool MakePicture(const std::filesystem::path& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) {
        return false;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 720.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 720.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<unsigned char> row(static_cast<std::size_t>(kWidth) * 3);
    bool ok = true;
    for (int y = 0; y < kHeight && ok; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] = static_cast<unsigned char>(x / 80);
            row[3 * x + 1] = static_cast<unsigned char>(y / 16);
            row[3 * x + 2] = static_cast<unsigned char>(((x / 8) ^ (y / 8)) & 0xF0);
        }
        ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

// libtiff alone: every strip decoded in turn on this thread.
double LibTiff(const std::filesystem::path& path) {
    const auto start = std::chrono::steady_clock::now();
    TIFF* t = TIFFOpen(path.c_str(), "rm");
    std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFStripSize(t)));
    for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    }
    TIFFClose(t);
    return Seconds(start);
}

// The queue, band by band; the sum keeps the bands' bytes in use.
double Queue(const std::filesystem::path& path, const std::filesystem::path& scratch,
             unsigned long& sum) {
    orv::Context context;
    CFilePrepQueue queue(context, scratch);
    const auto start = std::chrono::steady_clock::now();
    queue.Add(path.string());
    queue.Request(path.string());
    for (int top = 0; top < kHeight; top += kBand) {
        const auto band =
            queue.GetImage(path.string(), 0, top, kWidth - 1, std::min(kHeight, top + kBand) - 1);
        const unsigned char* p = band->Pixels();
        for (std::size_t i = 0; i < band->PixelBytes(); i += 64) {
            sum += p[i];
        }
    }
    queue.Release(path.string());
    return Seconds(start);
}

// The picture loaded as the layout loads a block's picture, on an executor
// of the given workers.
double Open(const std::filesystem::path& path, unsigned workers) {
    orv::Executor executor(workers);
    executor.Reserve(workers);
    orv::Context context;
    context.SetExecutor(&executor);
    // The layout's display budget, MiB.
    context.SetRasterLoadLimit(2);
    const auto start = std::chrono::steady_clock::now();
    CImageFile codec(context);
    codec.m_bShowProgress = 0;
    ImageFileOptions options;
    options.keepRaster = true;
    CTiledImage image;
    std::unique_ptr<CRasterImage> raster;
    codec.LoadImage(path, image, &raster, 0, options);
    const double seconds = Seconds(start);
    context.SetExecutor(nullptr);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repetitions" && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_bandread [--repetitions N]\n");
            return 2;
        }
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_bandread." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "scratch");
    const std::filesystem::path picture = dir / "photo-lzw.tif";
    if (!MakePicture(picture)) {
        std::fprintf(stderr, "cannot write %s\n", picture.c_str());
        return 1;
    }
    // The display raster becomes the layout's image through the colour engine.
    g_colorManager.LoadSettings();
    if (!g_colorManager.IsReady()) {
        std::fprintf(stderr, "the colour engine has no profiles\n");
        return 1;
    }
    double bestQueue = 1e9;
    double bestLib = 1e9;
    double bestOpenOne = 1e9;
    double bestOpenAll = 1e9;
    const unsigned all = std::max(1u, orv::DefaultExecutor().WorkerCount());
    unsigned long sum = 0;
    for (int r = 0; r < repetitions; ++r) {
        bestLib = std::min(bestLib, LibTiff(picture));
        bestQueue = std::min(bestQueue, Queue(picture, dir / "scratch", sum));
        bestOpenOne = std::min(bestOpenOne, Open(picture, 1));
        bestOpenAll = std::min(bestOpenAll, Open(picture, all));
    }
    const double mpx = static_cast<double>(kWidth) * kHeight / 1e6;
    std::printf("LZW TIFF %d x %d, bands of %d rows (load %s)\n", kWidth, kHeight, kBand,
                Load().c_str());
    std::printf("  queue band reads   %6.3f s  %7.1f Mpx/s\n", bestQueue, mpx / bestQueue);
    std::printf("  libtiff, 1 thread  %6.3f s  %7.1f Mpx/s\n", bestLib, mpx / bestLib);
    std::printf("  queue / libtiff    %6.2f   (checksum %lu)\n", bestQueue / bestLib, sum);
    std::printf("  job open, 1 worker   %6.3f s  (%.2f of libtiff's decode)\n", bestOpenOne,
                bestOpenOne / bestLib);
    std::printf("  job open, %u workers %6.3f s  (%.2f of libtiff's decode, %.2fx faster)\n", all,
                bestOpenAll, bestOpenAll / bestLib, bestOpenOne / bestOpenAll);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
