// Screening speed: ScreenRowPacked on rows of a photograph 20000 pixels wide
// at output width = row length, against memcpy of the same bytes and against
// one two-level error-diffusion channel on the same rows (values x 10), all
// in the same run; and the build times of the FM 1000 and AM matrices.
// After the runs the ratios are printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BestOfRepetitions.h"
#include "halftone/ErrorDiffusion.h"
#include "halftone/Screening.h"

namespace {

// Keep this even: Photo() fills a row from both ends with kWidth / 2 source pixels, and an odd
// width would leave the middle column at 0.
constexpr int kWidth = 20000;
constexpr int kRows = 262;
// Thirds of 2550, which is what grey 255 becomes after the x 10 scaling in BM_DiffusionChannel.
const int kLevels[3] = {850, 1700, 2550};

// A grey photograph: ImageMagick's built-in rose picture stretched to half
// the row (ImageMagick's default policy refuses wider pictures), each row
// completed by its mirror image.
const std::vector<BYTE>& Photo() {
    // The static is filled on the first call and shared from then on, so ImageMagick runs once per
    // process. The benchmarks call Photo() ahead of their timed loops, which keeps this cost out
    // of the results.
    static const std::vector<BYTE> photo = [] {
        constexpr int half = kWidth / 2;
        std::vector<BYTE> picture(static_cast<std::size_t>(half) * kRows);
        // The "!" forces the exact size whatever the picture's proportions, and gray:- writes bare
        // pixels without a header. The pipe therefore has to deliver 10000 x 262 = 2,620,000
        // bytes, one per pixel.
        const std::string command = "convert rose: -colorspace Gray -resize " +
                                    std::to_string(half) + "x" + std::to_string(kRows) +
                                    "! -depth 8 gray:- 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::size_t got = 0;
        if (pipe != nullptr) {
            got = std::fread(picture.data(), 1, picture.size(), pipe);
            ::pclose(pipe);
        }
        // A failed popen leaves got at 0 and ends here too. Going on with a partly filled picture
        // would time rows of zeros instead of a photograph.
        if (got != picture.size()) {
            std::fprintf(stderr, "ImageMagick did not deliver the photograph\n");
            std::exit(1);
        }
        std::vector<BYTE> out(static_cast<std::size_t>(kWidth) * kRows);
        for (int y = 0; y < kRows; ++y) {
            const BYTE* src = &picture[static_cast<std::size_t>(y) * half];
            BYTE* dst = &out[static_cast<std::size_t>(y) * kWidth];
            // Pixel x lands at x and at its mirror position: x = 0 goes to columns 0 and 19999, x
            // = 9999 to columns 9999 and 10000, so the halves meet without a seam.
            for (int x = 0; x < half; ++x) {
                dst[x] = src[x];
                dst[kWidth - 1 - x] = src[x];
            }
        }
        return out;
    }();
    return photo;
}

// The benchmark argument becomes screenNo, with 0 labelled FM and 1 labelled AM. The matrix is
// built before the loop, so the rate covers screening alone; BM_BuildMatrix times the building.
void BM_ScreenRowPacked(benchmark::State& state) {
    const std::vector<BYTE>& photo = Photo();
    CScreening s;
    s.screenNo = static_cast<int>(state.range(0));
    s.angle = 0;
    s.lpi = 50;
    s.autoReverse = 0;
    s.sandSizeMin = 3;
    s.sandSizeMax = 8;
    s.BuildMatrix(0);
    if (s.matrixReady == 0) {
        state.SkipWithError("the matrix was not built");
        return;
    }
    // One bit per output pixel takes 2500 bytes; the extra byte is room past the end of the row.
    std::vector<BYTE> out(kWidth / 8 + 1);
    for (auto _ : state) {
        // Restarts the pass for each iteration, together with the reset of row below. Source and
        // output sizes are equal, so no scaling is asked for.
        s.BeginScaledRows(kWidth, kRows, kWidth, kRows, 0);
        const BYTE* row = photo.data();
        for (int y = 0; y < kRows; ++y) {
            // The return value is used as the number of source rows to step forward. The steps
            // taken before the last call must not add up to more than 261, or row would point past
            // the photograph.
            row += static_cast<std::ptrdiff_t>(s.ScreenRowPacked(row, out.data())) * kWidth;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
    state.SetLabel(s.screenNo == 0 ? "FM" : "AM");
}
// The arguments become part of the names, BM_ScreenRowPacked/1 and /0, and main looks the rates up
// by exactly these strings.
BENCHMARK(BM_ScreenRowPacked)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const std::vector<BYTE>& photo = Photo();
    std::vector<BYTE> copy(photo.size());
    for (auto _ : state) {
        // Copies row by row rather than in one block, to match the row-wise calls of the screening
        // loop.
        for (int y = 0; y < kRows; ++y) {
            std::memcpy(copy.data() + static_cast<std::ptrdiff_t>(y) * kWidth,
                        photo.data() + static_cast<std::ptrdiff_t>(y) * kWidth, kWidth);
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_DiffusionChannel(benchmark::State& state) {
    const std::vector<BYTE>& photo = Photo();
    std::vector<std::uint16_t> source(photo.size());
    for (std::size_t i = 0; i < photo.size(); ++i) {
        // The largest value is 255 * 10 = 2550, equal to the last entry of kLevels and well within
        // 16 bits.
        source[i] = static_cast<std::uint16_t>(photo[i] * 10);
    }
    auto band = source;
    CErrorDiffusion ed;
    ed.Init(kWidth, 2, 0, 3, std::span<const std::uint16_t>{}, kLevels);
    for (auto _ : state) {
        // Refilling band gives each iteration the same input, whatever the previous one left
        // there. The copy of about 10 MB is kept out of the measured time.
        state.PauseTiming();
        std::memcpy(band.data(), source.data(), band.size() * sizeof(std::uint16_t));
        state.ResumeTiming();
        ed.DiffuseLine(band.data(), kWidth, kWidth, kRows, 0);
        benchmark::DoNotOptimize(band.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}
BENCHMARK(BM_DiffusionChannel)->Unit(benchmark::kMillisecond);

// Kind 0 builds the FM matrix with BuildMatrix(1), kind 1 the AM matrix at angle 0 and kind 2 the
// AM matrix at 45. The object is created inside the loop so that no build can reuse an earlier
// matrix.
void BM_BuildMatrix(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CScreening s;
        s.screenNo = kind == 0 ? 0 : 1;
        s.angle = kind == 2 ? 45 : 0;
        s.lpi = 50;
        s.autoReverse = 0;
        s.sandSizeMin = 3;
        s.sandSizeMax = 8;
        s.BuildMatrix(kind == 0 ? 1 : 0);
        if (s.matrixReady == 0) {
            state.SkipWithError("the matrix was not built");
            // SkipWithError doesn't leave the loop by itself, so the return is needed.
            return;
        }
        benchmark::DoNotOptimize(s.matrix.data());
    }
    state.SetLabel(kind == 0 ? "FM 1000" : kind == 1 ? "AM 600/50" : "AM 600/50 at 45");
}
// Iterations(3) adds "/iterations:3" to the name; the list of names in main must follow a change
// here.
BENCHMARK(BM_BuildMatrix)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    orv::bench::InitializeRepeated(argc, argv, 5);
    orv::bench::BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double am = reporter.BestRate("BM_ScreenRowPacked/1");
    const double fm = reporter.BestRate("BM_ScreenRowPacked/0");
    const double copy = reporter.BestRate("BM_Memcpy");
    const double ed = reporter.BestRate("BM_DiffusionChannel");
    // Skips the ratios when a rate they divide by or compare with is missing, for instance after a
    // command-line filter.
    if (am > 0 && copy > 0 && ed > 0) {
        std::printf(
            "\nBest of the repetitions (Mpixel/s): AM %.1f, FM %.1f, memcpy %.1f, "
            "diffusion %.1f\n",
            am / 1e6, fm / 1e6, copy / 1e6, ed / 1e6);
        // Time is the inverse of rate, so the quotients are turned round: with memcpy at 8000 and
        // AM at 2000 Mpixel/s, copy / am prints 4.00 x the time.
        std::printf(
            "ScreenRowPacked AM: time %.2f x memcpy, %.3f x the diffusion channel "
            "(aim < 1)\n",
            copy / am, ed / am);
        if (fm > 0) {
            std::printf("ScreenRowPacked FM: time %.2f x memcpy, %.3f x the diffusion channel\n",
                        copy / fm, ed / fm);
        }
    }
    for (const char* name : {"BM_BuildMatrix/0/iterations:3", "BM_BuildMatrix/1/iterations:3",
                             "BM_BuildMatrix/2/iterations:3"}) {
        const double ms = reporter.FastestRealTime(name);
        if (ms > 0) {
            std::printf("%s: %.1f ms\n", name, ms);
        }
    }
    benchmark::Shutdown();
    return 0;
}
