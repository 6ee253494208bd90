// Load and save of a 24-bit 10000 x 10000 picture as TIFF (plain and
// PackBits), PCX and BMP, against ImageMagick's convert doing the same work on
// the same files in the same run, and against tiffcp for TIFF. Prints the
// ratios (ours / theirs) at the end. JPEG (quality 90) is loaded against
// ImageMagick's decoding of the same file to raw RGB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "imageio/ImageFile.h"
#include "imageio/formats/JpegFormat.h"

namespace {

// At 3 bytes per pixel the picture is 300,000,000 bytes.
constexpr int kSide = 10000;

std::filesystem::path g_dir;
// The source picture stays in memory for the whole run: main writes the input files from it and
// the save benchmarks write it again.
std::unique_ptr<CTiledImage> g_image;

std::filesystem::path File(const std::string& name) {
    return g_dir / name;
}

void MakeSource() {
    g_image = std::make_unique<CTiledImage>();
    g_image->Create(kSide, kSide, 24, 4);
    std::vector<BYTE> row(static_cast<std::size_t>(kSide) * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Smooth areas with some detail, as photographs and artwork have.
            row[3 * x] = static_cast<BYTE>(x / 40);
            // 9999 / 40 = 249, so the ramps fit a byte without wrapping.
            row[3 * x + 1] = static_cast<BYTE>(y / 40);
            // The mask drops the low four bits, so the value changes in steps of 128 pixels: at y
            // = 0, x = 127 gives 15 and thus 0, x = 128 gives 16.
            row[3 * x + 2] = static_cast<BYTE>(((x / 8) ^ (y / 8)) & 0xF0);
        }
        g_image->PutRow(row.data(), y);
    }
}

// A nonzero compression goes to SaveTiff. With 0 the codec gets no format argument, so the file
// name is what tells PCX from BMP.
void Save(const std::string& name, int compression) {
    CImageFile codec;
    codec.m_bShowProgress = 0;
    if (compression != 0) {
        codec.SaveTiff(File(name), *g_image, compression);
    } else {
        codec.SaveImage(File(name), *g_image, 0, {});
    }
}

// The picture is local, so its allocation and release count in the load time.
void Load(const std::string& name) {
    CTiledImage image;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.LoadImage(File(name), image, nullptr, 0, {});
    benchmark::DoNotOptimize(image.m_nWidth);
}

// ImageMagick also exits with 1 on warnings (a BMP whose size field leaves
// out the thumbnail tail), so only the work counts, not the status.
void Shell(const std::string& command) {
    (void)std::system(command.c_str());
}

struct Format {
    // Forms the last part of the benchmark names in Register and of the keys main looks up
    // afterwards, so both must build it the same way.
    const char* label;
    const char* file;
    int compression;  // TIFF: 1 plain, 32773 PackBits; 0 other formats
};

const Format kFormats[] = {
    {"TIFF", "src.tif", 1},
    {"TIFF PackBits", "src_pb.tif", 32773},
    {"PCX", "src.pcx", 0},
    {"BMP", "src.bmp", 0},
};

// Real seconds per benchmark name, filled by the reporter.
std::map<std::string, double> g_seconds;

// Passes the runs on to the console output after noting their times for the ratios printed by
// main.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // function_name leaves out the suffixes for iterations and real time, so lookups can
            // use the plain registered name. The adjusted time is in the benchmark's own unit;
            // dividing by 1e3 gives seconds just because the registrations here use milliseconds.
            // A repeated run would overwrite the earlier time.
            g_seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Register() {
    for (const Format& f : kFormats) {
        const std::string label = f.label;
        const std::string file = f.file;
        // Results go to out_src.tif and the like, with im_ or cp_ in front for the other tools, so
        // the input files stay unchanged for later benchmarks.
        const std::string out = "out_" + file;
        const int compression = f.compression;
        // Real time is essential: convert and tiffcp run as child processes, whose work doesn't
        // show in this process's CPU time. One iteration is enough for work of this size.
        auto reg = [](const std::string& name, auto fn) {
            benchmark::RegisterBenchmark(name.c_str(),
                                         [fn](benchmark::State& state) {
                                             for (auto _ : state) {
                                                 fn();
                                             }
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(1);
        };
        // The lambdas run long after Register has returned, so they capture their strings by
        // value.
        reg("ours/save/" + label, [out, compression] { Save(out, compression); });
        reg("ours/load/" + label, [file] { Load(file); });
        // Load and save are timed as one piece, as the convert and tiffcp commands do both in a
        // single call.
        reg("ours/convert/" + label, [file, out, compression] {
            CTiledImage image;
            CImageFile codec;
            codec.m_bShowProgress = 0;
            codec.LoadImage(File(file), image, nullptr, 0, {});
            CImageFile writer;
            writer.m_bShowProgress = 0;
            if (compression != 0) {
                writer.SaveTiff(File(out), image, compression);
            } else {
                writer.SaveImage(File(out), image, 0, {});
            }
        });
        // ImageMagick calls PackBits RLE. PCX and BMP have compression 0 and get neither option.
        const std::string packBits = compression == 32773 ? " -compress RLE" : "";
        const std::string plain = compression == 1 ? " -compress None" : "";
        // The null: output makes convert read the picture and throw it away, the counterpart of
        // ours/load.
        reg("magick/load/" + label,
            [file] { Shell("convert '" + File(file).string() + "' null: 2>/dev/null"); });
        reg("magick/convert/" + label, [file, out, packBits, plain] {
            Shell("convert '" + File(file).string() + "'" + packBits + plain + " '" +
                  File("im_" + out).string() + "' 2>/dev/null");
        });
        // tiffcp handles TIFF alone, so PCX and BMP have no such benchmark.
        if (compression != 0) {
            const std::string option = compression == 32773 ? "-c packbits" : "-c none";
            reg("tiffcp/convert/" + label, [file, out, option] {
                Shell("tiffcp " + option + " '" + File(file).string() + "' '" +
                      File("cp_" + out).string() + "' 2>/dev/null");
            });
        }
    }
}

// ---- JPEG: load of a quality-90 file against ImageMagick's decoding to raw RGB ----

class FixedQuality : public orv::IJpegCompressionPrompt {
public:
    // Answers the codec's question with quality 90, so that saving needs no user.
    std::optional<orv::JpegCompressionChoice> AskCompression() override {
        return orv::JpegCompressionChoice{90, false};
    }
};

void MakeJpegSource() {
    // Rows go through the colour engine as in the program.
    g_colorManager.LoadSettings();
    FixedQuality quality;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    // The codec holds a plain pointer, so quality must outlive the save; it is declared first and
    // therefore destroyed last.
    codec.m_pJpegPrompt = &quality;
    codec.SaveJpegEx(File("src.jpg"), *g_image);
}

void RegisterJpeg() {
    auto reg = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [fn](benchmark::State& state) {
                                         for (auto _ : state) {
                                             fn();
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(1);
    };
    reg("ours/load/JPEG", [] { Load("src.jpg"); });
    reg("magick/rgb/JPEG", [] {
        // Raw RGB output to /dev/null makes convert decode to 8-bit pixels without writing a file
        // of 300 MB.
        Shell("convert '" + File("src.jpg").string() + "' -depth 8 rgb:/dev/null 2>/dev/null");
    });
}

void PrintJpegRatio() {
    // The keys must match the names given in RegisterJpeg. A benchmark that didn't run yields 0
    // through operator[], and the line is then left out.
    const double a = g_seconds["ours/load/JPEG"];
    const double b = g_seconds["magick/rgb/JPEG"];
    if (a > 0 && b > 0) {
        std::printf("  %-14s %-8s vs %-15s %6.2f  (%.2f s vs %.2f s)\n", "JPEG q90", "load",
                    "magick/rgb", a / b, a, b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A char array and not a pointer to a literal, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/orv-bench-imageio-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    g_dir = pattern;
    // ImageMagick gets the memory to hold the picture as we do; its system
    // policy would otherwise refuse large PCX files and page to disk.
    {
        std::FILE* policy = std::fopen((g_dir / "policy.xml").c_str(), "w");
        if (policy != nullptr) {
            // MAGICK_CONFIGURE_PATH, set below, points convert at this file's directory. The child
            // processes inherit the environment, so it has to be set before the benchmarks start.
            std::fputs(
                "<policymap>\n"
                "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                "</policymap>\n",
                policy);
            std::fclose(policy);
        }
        ::setenv("MAGICK_CONFIGURE_PATH", g_dir.c_str(), 1);
    }
    // The order matters: the files below are written from g_image, and the load and convert
    // benchmarks read those files.
    MakeSource();
    for (const Format& f : kFormats) {
        Save(f.file, f.compression);
    }
    MakeJpegSource();
    Register();
    RegisterJpeg();
    benchmark::Initialize(&argc, argv);
    // This reporter fills g_seconds during the run; with the default one the ratios below would
    // find no times.
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios, ours / theirs (below 1 is faster), 24-bit %d x %d:\n", kSide, kSide);
    for (const Format& f : kFormats) {
        const std::string label = f.label;
        // Takes the name parts before the label: ratio("load", "magick/load") for TIFF divides
        // "ours/load/TIFF" by "magick/load/TIFF", and 0.6 s against 1.2 s prints 0.50. Pairs with
        // a missing time are skipped, which also avoids dividing by 0.
        auto ratio = [&](const std::string& ours, const std::string& theirs) {
            const double a = g_seconds["ours/" + ours + "/" + label];
            const double b = g_seconds[theirs + "/" + label];
            if (a > 0 && b > 0) {
                std::printf("  %-14s %-8s vs %-15s %6.2f  (%.2f s vs %.2f s)\n", label.c_str(),
                            ours.c_str(), theirs.c_str(), a / b, a, b);
            }
        };
        // The save benchmarks have no counterpart among the other tools, so their times appear
        // just in the console report.
        ratio("load", "magick/load");
        ratio("convert", "magick/convert");
        // Same condition as in Register, where tiffcp is registered for the TIFF entries.
        if (f.compression != 0) {
            ratio("convert", "tiffcp/convert");
        }
    }
    PrintJpegRatio();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
