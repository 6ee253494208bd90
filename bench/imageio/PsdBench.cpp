// Load of a 24-bit 10000 x 10000 run-length Photoshop document against
// ImageMagick's convert of the same file to raw RGB in the same run. Prints
// the ratio (ours / theirs) at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/ImageFile.h"

namespace {

// At 3 bytes a pixel the picture is 300 MB of raw data.
constexpr int kSide = 10000;

// Set by main before MakeSource runs; File() builds every path from it.
std::filesystem::path g_dir;
// Seconds, filled in by RecordingReporter. A value still at 0 means that benchmark did not run,
// and main then prints no ratio.
double g_ours = 0;
double g_theirs = 0;

std::filesystem::path File(const std::string& name) {
    return g_dir / name;
}

// The picture as a TIFF of ours, then the same as ImageMagick's run-length document.
void MakeSource() {
    CTiledImage image;
    image.Create(kSide, kSide, 24, 4);
    std::vector<BYTE> row(static_cast<std::size_t>(kSide) * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Smooth areas with some detail, as photographs and artwork have.
            row[3 * x] = static_cast<BYTE>(x / 40);
            // 9999 / 40 = 249, so both ramps fit in a byte without wrapping.
            row[3 * x + 1] = static_cast<BYTE>(y / 40);
            // The mask drops the low four bits, so this channel is constant over squares of 128
            // pixels: x = 127 gives 15, masked to 0, and x = 128 gives 16.
            row[3 * x + 2] = static_cast<BYTE>(((x / 8) ^ (y / 8)) & 0xF0);
        }
        image.PutRow(row.data(), y);
    }
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.SaveTiff(File("src.tif"), image, 1);
    const std::string command = "convert '" + File("src.tif").string() + "' -compress RLE '" +
                                File("src.psd").string() + "' 2>/dev/null";
    (void)std::system(command.c_str());
    std::filesystem::remove(File("src.tif"));
}

// The image and codec live inside the loop, so allocating and freeing the pixels is part of the
// measured time.
void OursLoad(benchmark::State& state) {
    for (auto _ : state) {
        CTiledImage image;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.LoadImage(File("src.psd"), image, nullptr, 0, {});
        benchmark::DoNotOptimize(image.m_nWidth);
    }
}

void MagickToRgb(benchmark::State& state) {
    // [0] picks the first image of the document, the merged picture. The raw pixels go to
    // /dev/null, so no disk write is timed, but starting the process is.
    const std::string command =
        "convert '" + File("src.psd").string() + "[0]' -depth 8 rgb:- >/dev/null 2>/dev/null";
    for (auto _ : state) {
        (void)std::system(command.c_str());
    }
}

// Picks the two times out of the runs as they are reported, then lets the console reporter print
// them as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The adjusted time comes in the benchmark's own unit, milliseconds as main sets it:
            // 2500 becomes 2.5 s.
            const double seconds = run.GetAdjustedRealTime() / 1e3;
            // Both names must match the ones main registers, or the time stays 0.
            if (run.run_name.function_name == "ours/load/PSD RLE") {
                g_ours = seconds;
            } else if (run.run_name.function_name == "magick/convert/PSD RLE") {
                g_theirs = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/orv-bench-psd-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    g_dir = pattern;
    // ImageMagick gets the memory to hold the picture as we do.
    {
        // This has to be in place before MakeSource, whose convert already needs it; processes
        // started by system inherit the variable set below. The picture's 100 million pixels stay
        // under the 1GP area limit.
        std::FILE* policy = std::fopen((g_dir / "policy.xml").c_str(), "w");
        if (policy != nullptr) {
            std::fputs(
                "<policymap>\n"
                "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                "  <policy domain=\"resource\" name=\"width\" value=\"100KP\"/>\n"
                "  <policy domain=\"resource\" name=\"height\" value=\"100KP\"/>\n"
                "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                "</policymap>\n",
                policy);
            std::fclose(policy);
        }
        ::setenv("MAGICK_CONFIGURE_PATH", g_dir.c_str(), 1);
    }
    MakeSource();
    for (auto* b : {benchmark::RegisterBenchmark("ours/load/PSD RLE", OursLoad),
                    benchmark::RegisterBenchmark("magick/convert/PSD RLE", MagickToRgb)}) {
        // Wall time is needed because convert works in a child process, whose CPU time is not
        // counted for this one.
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);
    }
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_ours > 0 && g_theirs > 0) {
        std::printf("\nRatio, ours / theirs (below 1 is faster), 24-bit %d x %d:\n", kSide, kSide);
        std::printf("  PSD RLE load vs convert to raw RGB  %6.2f  (%.2f s vs %.2f s)\n",
                    g_ours / g_theirs, g_ours, g_theirs);
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
