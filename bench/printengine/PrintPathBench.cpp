// The print path's stages on one band of a 20000 x 4000 RGB job at 720 dpi
// (8 channels with four light partners, 2 bits and 3 dot sizes per dot),
// each against its baseline in the same run: the colour table against lcms2's
// cmsDoTransform of the same pixels, the diffusion of 8 channels against 8
// channels of plain serpentine Floyd-Steinberg, and the chain of the stages
// on 1, 2, 4 and 8 cores against the raw sum (cmsDoTransform plus 8 channels
// of Floyd-Steinberg), at 720 dpi and from a 300-dpi source.
//
// The chain is these stages run band by band (colour rows as executor tasks,
// the diffusion set with packing in its workers, the RIP file written by the
// calling thread); it is not the print engine's own pipeline.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BestOfRepetitions.h"
#include "bench/support/FloydSteinberg.h"
#include "bench/support/PinCores.h"
#include "color/ColorManager.h"
#include "halftone/Calibration.h"
#include "halftone/ErrorDiffusion.h"
#include "halftone/ErrorDiffusionSet.h"
#include "platform/Executor.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/JobColorTable.h"
#include "printengine/RipFile.h"
#include "printers/RowPacking.h"

namespace {

// Times the separate stages of a print on one made-up band of pixels with Google Benchmark, then
// sets their rates against baselines measured in the same run. Data builds the shared input once:
// the pixels, an lcms2 transform, the colour manager and the channel values that the diffusion
// benchmarks start from. Benchmarks that change those values work on copies, so their order does
// not matter. BM_StageChain puts the stages together on a chosen number of cores and gives the
// process its old cores back afterwards. main finds the results by benchmark name, so names and
// registrations there have to stay in step.
constexpr int kWidth = 20000;
constexpr int kJobRows = 4000;
// A 15 MB band of 16-bit rows for 8 channels is 49 rows; the diffusion and
// colour stages see the band as the pipeline would hand it on.
constexpr int kBandRows = 48;
constexpr int kChannels = 8;
// Dot sizes on the scale of the channel values, where full ink is 10 * 255 = 2550.
const int kLevels[3] = {850, 1700, 2550};

// Channels 0-3 dark C, M, Y, K; 4-7 their light partners. Dark inks take over
// along the coverage rows, as the light-ink usage does.
class BenchCalibration : public CCalibration {
public:
    // Dark and light shares always add up to 10 * v, because the light one is what the dark one
    // leaves: for v = 200 at row 25, channels 0-3 get 500 and channels 4-7 get 1500. From row 100
    // on the light share is 0.
    BenchCalibration() : m_tables(kChannels) {
        for (int c = 0; c < kChannels; ++c) {
            for (int r = 0; r < kSplitRows; ++r) {
                for (int v = 0; v < kLevels; ++v) {
                    const int share = std::min(r, 100);
                    const int dark = 10 * v * share / 100;
                    m_tables[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]
                            [static_cast<std::size_t>(v)] =
                                static_cast<std::uint16_t>(c < 4 ? dark : 10 * v - dark);
                }
            }
        }
    }
    // The overrides from here on give fixed answers, with no printer and no stored settings behind
    // them, so the stages run with the same values each time.
    int LoadSettings() override { return 1; }
    int LoadColorFile(const std::string&) override { return 0; }
    CPrinterBase* Printer() const override { return nullptr; }
    int ChannelCount() const override { return kChannels; }
    int FindChannel(std::string_view) const override { return -1; }
    std::string GetChannelName(int c) const override { return std::to_string(c); }
    const SplitTable& GetSplitTable(int c) const override {
        return m_tables[static_cast<std::size_t>(c)];
    }
    // Has to agree with kRoutes, where entry c + 4 starts with the same number as entry c.
    int GetLightPartner(int c) const override { return c < 4 ? c + 4 : -1; }
    int GetTwin(int) const override { return -1; }
    int GetLightUsageRow() const override { return 2; }
    int GetLightUsageSteps() const override { return 100; }
    void SetPrinterInkParams() override {}
    void BeginPrintRecord(int, std::string_view, int) override {}
    int EndPrintRecord(double, std::string_view, std::string_view, int) override { return 0; }
    bool IsLoggingOn() const override { return false; }

private:
    std::vector<SplitTable> m_tables;
};

// The first number repeats 0-3 for the light channels: entries 1 and 5 both start with 1. The
// second number is the channel itself.
const CJobColorTable::Route kRoutes[kChannels] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},
                                                  {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// A photograph-like RGB band: smooth shapes, fine texture and a little noise.
std::vector<std::uint8_t> MakeRgb(int width, int rows, int seed) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * rows * 3);
    // The generator always starts from the same state for a given seed, so two runs measure the
    // same pixels.
    std::uint32_t s = 99u + static_cast<std::uint32_t>(seed);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            const double u = static_cast<double>(x) / width;
            // The seed also picks the place in the job: with 48 rows, seed 2 would give the shapes
            // of rows 96 to 143.
            const double v = static_cast<double>(y + seed * rows) / kJobRows;
            const int noise = static_cast<int>(s >> 29) - 4;
            const double base[3] = {128 + 100 * std::sin(6.0 * u + 2 * v) * std::cos(3 * v),
                                    128 + 110 * std::sin(4.0 * u * u + 5 * v + 1),
                                    128 + 90 * std::cos(9.0 * u - 3 * v) + 20 * std::sin(x * 0.05)};
            for (int k = 0; k < 3; ++k) {
                // The green wave and its noise can go past 0 or 255, so values are clamped before
                // they are cut to a byte.
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + k] = static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(base[k]) + noise, 0, 255));
            }
        }
    }
    return rgb;
}

// Members are built in the order written, and colors takes a pointer to settings, so settings has
// to stay in front of it.
struct Setup {
    CProfile settings;
    CColorManager colors{&settings};
    BenchCalibration calibration;
    std::vector<std::uint8_t> band = MakeRgb(kWidth, kBandRows, 0);
    // The band at 300 dpi is 8333 pixels wide and 48 * 300 / 720 + 1 = 21 rows high. BM_StageChain
    // reads rows up to 47 * 300 / 720 = 19.
    std::vector<std::uint8_t> source300 = MakeRgb(kWidth * 300 / 720, kBandRows * 300 / 720 + 1, 0);
    // Stays null when a profile does not open; BM_LcmsTransform tests for that before using it.
    cmsHTRANSFORM lcms = nullptr;
    // The band's channel values as the colour stage makes them.
    std::vector<std::vector<std::uint16_t>> planes;

    // Loads the colour settings, makes the lcms2 transform and then runs the whole band through a
    // colour table, which leaves realistic input in planes for the diffusion and packing
    // benchmarks.
    Setup() {
        colors.LoadSettings();
        const std::string folder = orv::ProgramFolder().string();
        cmsHPROFILE in =
            cmsOpenProfileFromFile((folder + "/" + kBuiltinInputRgbProfile).c_str(), "r");
        cmsHPROFILE out = cmsOpenProfileFromFile((folder + "/" + kBuiltinCmykProfile).c_str(), "r");
        if (in != nullptr && out != nullptr) {
            lcms = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        }
        // The transform keeps what it needs, so the profiles are closed here whether or not it was
        // made.
        if (in != nullptr) {
            cmsCloseProfile(in);
        }
        if (out != nullptr) {
            cmsCloseProfile(out);
        }
        // The benchmarks below use the same routes and ink rules, so their colour work is
        // comparable with the values made here.
        CJobColorTable table(calibration, kRoutes, {true, 800, 120, 100},
                             CJobColorTable::ColorEngine(colors, -1));
        planes.assign(kChannels, std::vector<std::uint16_t>(std::size_t{kWidth} * kBandRows));
        for (int y = 0; y < kBandRows; ++y) {
            // ConvertRow takes interleaved RGB and writes one row per channel, so it needs a
            // pointer into each plane, moved on for every row.
            std::uint16_t* rows[kChannels];
            for (int c = 0; c < kChannels; ++c) {
                rows[c] = planes[static_cast<std::size_t>(c)].data() + std::size_t{kWidth} * y;
            }
            table.ConvertRow(band.data() + std::size_t{kWidth} * 3 * y, kWidth, rows);
        }
    }
};

// Built on the first call and shared from then on. The benchmarks call it before their timing
// loop, so the set-up is in none of the measured times.
Setup& Data() {
    static Setup setup;
    return setup;
}

// 20000 * 48 = 960000 pixels. Rates count image pixels, not channel values, so a stage with 8
// channels compares directly with one that makes 4.
constexpr std::int64_t kBandPixels = std::int64_t{kWidth} * kBandRows;

void BM_LcmsTransform(benchmark::State& state) {
    Setup& d = Data();
    // Without this test a missing profile would hand a null transform to lcms2; the benchmark
    // reports an error instead.
    if (d.lcms == nullptr || !d.colors.IsReady()) {
        state.SkipWithError("profiles missing");
        return;
    }
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(kBandPixels) * 4);
    for (auto _ : state) {
        for (int y = 0; y < kBandRows; ++y) {
            cmsDoTransform(d.lcms, d.band.data() + std::size_t{kWidth} * 3 * y,
                           cmyk.data() + std::size_t{kWidth} * 4 * y, kWidth);
        }
        // Makes the compiler treat the output as used, so the conversions cannot be removed.
        benchmark::DoNotOptimize(cmyk.data());
    }
    state.SetItemsProcessed(state.iterations() * kBandPixels);
}
BENCHMARK(BM_LcmsTransform)->Unit(benchmark::kMillisecond);

// Colour, limit, coverage row and curves of all 8 channels. Warm: the table
// has met the band's colours (a job's later bands); cold: a new table per
// band, converting the blocks it meets (a job's first band).
void BM_ColourTable(benchmark::State& state) {
    Setup& d = Data();
    const bool cold = state.range(0) != 0;
    // One row per channel is enough, since each converted row overwrites the last and nobody reads
    // it.
    std::vector<std::vector<std::uint16_t>> planes(kChannels, std::vector<std::uint16_t>(kWidth));
    std::uint16_t* rows[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        rows[c] = planes[static_cast<std::size_t>(c)].data();
    }
    auto table = std::make_unique<CJobColorTable>(d.calibration, kRoutes,
                                                  CJobColorTable::InkRules{true, 800, 120, 100},
                                                  CJobColorTable::ColorEngine(d.colors, -1));
    // This untimed pass lets the table meet the band's colours, which the warm case depends on.
    // The cold case throws this table away.
    for (int y = 0; y < kBandRows; ++y) {
        table->ConvertRow(d.band.data() + std::size_t{kWidth} * 3 * y, kWidth, rows);
    }
    for (auto _ : state) {
        if (cold) {
            // Destroying the old table is left out of the time; building the new one is counted,
            // as a job pays for that in its first band.
            state.PauseTiming();
            table.reset();
            state.ResumeTiming();
            table = std::make_unique<CJobColorTable>(d.calibration, kRoutes,
                                                     CJobColorTable::InkRules{true, 800, 120, 100},
                                                     CJobColorTable::ColorEngine(d.colors, -1));
        }
        for (int y = 0; y < kBandRows; ++y) {
            table->ConvertRow(d.band.data() + std::size_t{kWidth} * 3 * y, kWidth, rows);
        }
        benchmark::DoNotOptimize(rows[0]);
    }
    state.SetItemsProcessed(state.iterations() * kBandPixels);
    state.SetLabel(cold ? "first band" : "later bands");
}
// Argument 0 is the warm case and 1 the cold one. main asks for the results by the names
// BM_ColourTable/0 and BM_ColourTable/1.
BENCHMARK(BM_ColourTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The exact path without the table: the colour engine's row conversion, then
// the limit, coverage row and curves per pixel.
void BM_ExactColourPath(benchmark::State& state) {
    Setup& d = Data();
    // Used here only for InksOfCmyk, the step from CMYK to channel values; the colours themselves
    // go through the colour manager.
    const CJobColorTable table(d.calibration, kRoutes, {true, 800, 120, 100},
                               CJobColorTable::ColorEngine(d.colors, -1));
    std::vector<std::uint8_t> cmyk(std::size_t{kWidth} * 4);
    std::vector<std::uint16_t> values(kChannels);
    for (auto _ : state) {
        for (int y = 0; y < kBandRows; ++y) {
            d.colors.TransformRow(d.band.data() + std::size_t{kWidth} * 3 * y, kFormatRgb8,
                                  cmyk.data(), kFormatCmyk8, kWidth, -1);
            for (int x = 0; x < kWidth; ++x) {
                table.InksOfCmyk(cmyk.data() + 4 * x, values.data());
                // Called for each pixel, because values is overwritten by the next one and the
                // work could otherwise be dropped.
                benchmark::DoNotOptimize(values.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBandPixels);
}
BENCHMARK(BM_ExactColourPath)->Unit(benchmark::kMillisecond);

using orv::bench::FloydSteinberg;

// Baseline for the diffusion: a separate Floyd-Steinberg object for each of the 8 channels, run
// one after another on one thread.
void BM_FloydSteinberg8(benchmark::State& state) {
    Setup& d = Data();
    auto work = d.planes;
    std::vector<std::unique_ptr<FloydSteinberg>> fs;
    for (int c = 0; c < kChannels; ++c) {
        fs.push_back(std::make_unique<FloydSteinberg>(kWidth));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Run is given writable planes, so they are refilled before each iteration with the timer
        // stopped. Otherwise later iterations would start from changed values.
        work = d.planes;
        state.ResumeTiming();
        for (int c = 0; c < kChannels; ++c) {
            fs[static_cast<std::size_t>(c)]->Run(work[static_cast<std::size_t>(c)].data(), kWidth,
                                                 kBandRows);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBandPixels);
}
BENCHMARK(BM_FloydSteinberg8)->Unit(benchmark::kMillisecond);

// Three dot sizes, 8 channels, one core.
void BM_Diffusion8(benchmark::State& state) {
    Setup& d = Data();
    auto work = d.planes;
    std::vector<std::unique_ptr<CErrorDiffusion>> engines;
    for (int c = 0; c < kChannels; ++c) {
        engines.push_back(std::make_unique<CErrorDiffusion>());
        // Set up for 2 bits per dot and the 3 sizes in kLevels, the same settings that
        // BM_StageChain gives its diffusion set.
        engines.back()->Init(kWidth, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Refilled outside the timing for the same reason as in BM_FloydSteinberg8, so both
        // measure the same input.
        work = d.planes;
        state.ResumeTiming();
        for (int c = 0; c < kChannels; ++c) {
            engines[static_cast<std::size_t>(c)]->DiffuseLine(
                work[static_cast<std::size_t>(c)].data(), kWidth, kWidth, kBandRows, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBandPixels);
}
BENCHMARK(BM_Diffusion8)->Unit(benchmark::kMillisecond);

// Returned by unique pointer because the callers pass the header straight on to CRipFile::Open.
// The row count must match the rows written afterwards.
std::unique_ptr<RipFileHeader> RipHeader(int rows) {
    auto h = std::make_unique<RipFileHeader>();
    h->m_strPrinterName = "Bench";
    h->m_strResolution = "720*720";
    h->m_dHorRes = 720;
    h->m_dVerRes = 720;
    h->m_nWidthDots = kWidth;
    h->m_nRows = rows;
    h->m_nBitsPerDot = 2;
    h->m_nPreviewWidth = 10;
    h->m_nPreviewHeight = 10;
    // Three bytes for each pixel of the 10 x 10 preview, 300 in total, so it has to follow the
    // preview size set above.
    h->m_pPreview.assign(3 * 10 * 10, 0x80);
    h->m_nChannels = kChannels;
    for (int c = 0; c < kChannels; ++c) {
        h->m_strInkName[static_cast<std::size_t>(c)] = "I" + std::to_string(c);
    }
    return h;
}

// Packing the diffused band to 2 bits and writing it into a RIP file.
void BM_PackAndRipWrite(benchmark::State& state) {
    Setup& d = Data();
    // Diffused once in place before the timing, so the loop below measures packing and writing
    // alone.
    auto dots = d.planes;
    std::vector<std::unique_ptr<CErrorDiffusion>> engines;
    for (int c = 0; c < kChannels; ++c) {
        CErrorDiffusion e;
        e.Init(kWidth, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
        e.DiffuseLine(dots[static_cast<std::size_t>(c)].data(), kWidth, kWidth, kBandRows, 0);
    }
    const auto path = orv::ScratchFolder() / "bench_printpath.rip";
    // Four dots of 2 bits fit in a byte, rounded up: 20000 dots take 5000 bytes.
    std::vector<std::uint8_t> packed((kWidth + 3) / 4);
    for (auto _ : state) {
        // A new file object on the same path for each iteration, so opening and closing are part
        // of the measured time.
        CRipFile file;
        file.Open(path, RipHeader(kBandRows));
        // Chunks go out row by row, with the 8 channels of a row one after another. BM_StageChain
        // writes in the same order.
        for (int y = 0; y < kBandRows; ++y) {
            for (int c = 0; c < kChannels; ++c) {
                orv::PackDotValuesTwoBits(
                    dots[static_cast<std::size_t>(c)].data() + std::size_t{kWidth} * y, kWidth,
                    packed.data());
                file.WriteChunk(std::span<const std::uint8_t>(packed));
            }
        }
        file.CloseWrite();
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kBandPixels);
}
BENCHMARK(BM_PackAndRipWrite)->Unit(benchmark::kMillisecond);

using orv::bench::RestrictToCores;

// The stages chained over the whole job (20000 x 4000 dots, 83 bands of 48
// rows; every band takes its pixels from the same photograph band) on n
// cores, with the job's set-up (colour table, diffusion set, RIP file) in
// each run; range(1) is the source resolution (720 or 300): colour runs on
// source rows, replicated to the output columns and rows, diffusion and
// packing at 720 dpi.
void BM_StageChain(benchmark::State& state) {
    const int cores = static_cast<int>(state.range(0));
    const int sourceDpi = static_cast<int>(state.range(1));
    cpu_set_t saved;
    // Also stores the old mask in saved. Pinning comes before the executor is made, so its workers
    // inherit the cores.
    if (!RestrictToCores(cores, saved)) {
        state.SkipWithError("not enough cores");
        return;
    }
    Setup& d = Data();
    // 4000 / 48 gives 83 whole bands, or 3984 rows; the header and the pixel count below use the
    // same number.
    constexpr int kBands = kJobRows / kBandRows;
    const int sourceWidth = kWidth * sourceDpi / 720;
    const std::vector<std::uint8_t>& source = sourceDpi == 720 ? d.band : d.source300;
    std::vector<int> columnOf(kWidth);
    for (int c = 0; c < kWidth; ++c) {
        // Picks the source pixel for each output column. From 300 dpi, column 19999 maps to 19999
        // * 8333 / 20000 = 8332, the last pixel of the source row.
        columnOf[static_cast<std::size_t>(c)] = c * sourceWidth / kWidth;
    }
    std::vector<std::vector<std::uint16_t>> planes(
        kChannels, std::vector<std::uint16_t>(std::size_t{kWidth} * kBandRows));
    std::vector<std::vector<std::uint8_t>> packed(
        kChannels, std::vector<std::uint8_t>(std::size_t{(kWidth + 3) / 4} * kBandRows));
    const auto path = orv::ScratchFolder() / "bench_chain.rip";
    {
        // Created outside the loop, so starting the workers is not timed. The block around it ends
        // them before the old mask comes back.
        orv::Executor executor(static_cast<unsigned>(cores));
        for (auto _ : state) {
            CJobColorTable table(d.calibration, kRoutes, {true, 800, 120, 100},
                                 CJobColorTable::ColorEngine(d.colors, -1));
            CErrorDiffusionSet set(executor);
            set.Start(kWidth, kChannels, 2, 1, 3, std::span<const std::uint16_t>{}, kLevels);
            CRipFile file;
            // Opening the file, like building the table and starting the diffusion set, happens
            // inside the loop and is counted, as a real job pays for it once.
            file.Open(path, RipHeader(kBands * kBandRows));
            for (int band = 0; band < kBands; ++band) {
                {
                    orv::TaskGroup rows(executor);
                    // 48 rows in steps of 4 make 12 tasks per band, which leaves some to share out
                    // even on 8 cores.
                    constexpr int kRowsPerTask = 4;
                    for (int y0 = 0; y0 < kBandRows; y0 += kRowsPerTask) {
                        // y0 is copied because the loop changes it while tasks wait. The rest is
                        // taken by reference and stays alive until Wait returns.
                        rows.Run([&, y0] {
                            // Each task has buffers of its own; tasks share only the table and the
                            // planes, and there they write separate rows.
                            std::vector<std::vector<std::uint16_t>> converted(
                                kChannels,
                                std::vector<std::uint16_t>(static_cast<std::size_t>(sourceWidth)));
                            std::uint16_t* conv[kChannels];
                            for (int c = 0; c < kChannels; ++c) {
                                conv[c] = converted[static_cast<std::size_t>(c)].data();
                            }
                            // At 300 dpi several output rows come from one source row: rows 0, 1
                            // and 2 use source row 0, rows 3 and 4 use row 1. Remembering the last
                            // one avoids converting it again within a task.
                            int lastSource = -1;
                            for (int y = y0; y < std::min(y0 + kRowsPerTask, kBandRows); ++y) {
                                const int sy = y * sourceDpi / 720;
                                if (sy != lastSource) {
                                    table.ConvertRow(
                                        source.data() + static_cast<std::size_t>(sourceWidth) * 3 *
                                                            static_cast<std::size_t>(sy),
                                        static_cast<std::size_t>(sourceWidth), conv);
                                    lastSource = sy;
                                }
                                for (int c = 0; c < kChannels; ++c) {
                                    std::uint16_t* out =
                                        planes[static_cast<std::size_t>(c)].data() +
                                        std::size_t{kWidth} * y;
                                    // At 720 dpi source and output are equally wide, so the row is
                                    // copied whole; otherwise each output column takes its pixel
                                    // from columnOf.
                                    if (sourceDpi == 720) {
                                        std::memcpy(out, conv[c], sizeof(std::uint16_t) * kWidth);
                                    } else {
                                        for (int x = 0; x < kWidth; ++x) {
                                            out[x] = conv[c][columnOf[static_cast<std::size_t>(x)]];
                                        }
                                    }
                                }
                            }
                        });
                    }
                    // Diffusion reads the planes from the first row on, so the band has to be
                    // complete before it starts.
                    rows.Wait();
                }
                std::uint16_t* pointers[kChannels];
                for (int c = 0; c < kChannels; ++c) {
                    pointers[c] = planes[static_cast<std::size_t>(c)].data();
                }
                // The callback packs row y of one channel from the plane into its own stretch of
                // packed, so calls for different rows or channels never write the same bytes.
                set.ProcessLines(pointers, kWidth, kWidth, kBandRows, 0, [&](int channel, int y) {
                    const auto c = static_cast<std::size_t>(channel);
                    orv::PackDotValuesTwoBits(planes[c].data() + std::size_t{kWidth} * y, kWidth,
                                              packed[c].data() + std::size_t{(kWidth + 3) / 4} * y);
                });
                // Writing starts only after ProcessLines has returned, and on this one thread, so
                // the chunks reach the file in a fixed order.
                for (int y = 0; y < kBandRows; ++y) {
                    for (int c = 0; c < kChannels; ++c) {
                        file.WriteChunk(std::span<const std::uint8_t>(
                            packed[static_cast<std::size_t>(c)].data() +
                                std::size_t{(kWidth + 3) / 4} * y,
                            (kWidth + 3) / 4));
                    }
                }
            }
            file.CloseWrite();
        }
    }
    std::filesystem::remove(path);
    // The later benchmarks run in this same process and would otherwise stay on the reduced set of
    // cores.
    sched_setaffinity(0, sizeof saved, &saved);
    // One iteration covers 83 * 960000 = 79680000 pixels.
    state.SetItemsProcessed(state.iterations() * kBands * kBandPixels);
    state.SetLabel(std::to_string(cores) + " cores, " + std::to_string(sourceDpi) + " dpi source");
}
// Real time is used because the work runs on other threads. The options set here become part of
// the benchmark's name, and main spells out that ending when it looks for the results.
BENCHMARK(BM_StageChain)
    ->ArgsProduct({{1, 2, 4, 8}, {720, 300}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Asks for 3 repetitions, from which the reporter gives the best rate.
    orv::bench::InitializeRepeated(argc, argv, 3);
    orv::bench::BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The best rates, in image Mpx/s.
    const auto rate = [&reporter](const std::string& name) {
        return reporter.BestRate(name) / 1e6;
    };
    const double lcms = rate("BM_LcmsTransform");
    const double fs8 = rate("BM_FloydSteinberg8");
    std::printf(
        "\nBest of the repetitions (image Mpx/s; cost = time per pixel against the baseline):\n");
    // A rate that is not above 0 leaves its section out, which also keeps it from being used as a
    // divisor.
    if (lcms > 0) {
        std::printf("cmsDoTransform alone:                 %7.1f\n", lcms);
        for (const char* name : {"BM_ColourTable/0", "BM_ColourTable/1", "BM_ExactColourPath"}) {
            const double v = rate(name);
            // The cost is the baseline's rate over the stage's rate: 100 Mpx/s for lcms2 and 200
            // for the table make 0.50, half the time per pixel.
            std::printf("%-24s %7.1f  cost %.2f x cmsDoTransform (aim <= 0.6 for the table)\n",
                        name, v, v > 0 ? lcms / v : 0.0);
        }
    }
    if (fs8 > 0) {
        const double ed = rate("BM_Diffusion8");
        std::printf("8 x Floyd-Steinberg:                  %7.1f\n", fs8);
        std::printf("8 x three-size diffusion:             %7.1f  cost %.2f x Floyd-Steinberg\n",
                    ed, ed > 0 ? fs8 / ed : 0.0);
    }
    const double pack = rate("BM_PackAndRipWrite");
    if (pack > 0) {
        std::printf("packing and RIP write:                %7.1f\n", pack);
    }
    // Times per pixel add up, rates do not: 100 Mpx/s for colour and 50 for diffusion give 1 /
    // (0.01 + 0.02), about 33.3 Mpx/s together.
    if (lcms > 0 && fs8 > 0) {
        // The raw sum's time per pixel on one core.
        const double raw = 1.0 / (1.0 / lcms + 1.0 / fs8);
        std::printf("raw sum (cmsDoTransform + 8 x FS):    %7.1f on one core\n", raw);
        for (int dpi : {720, 300}) {
            for (int cores : {1, 2, 4, 8}) {
                // The name must match what BM_StageChain's registration produces, piece by piece:
                // cores, dpi and then the fixed ending.
                const double v = rate("BM_StageChain/" + std::to_string(cores) + "/" +
                                      std::to_string(dpi) + "/iterations:1/process_time/real_time");
                // The raw sum is taken to grow evenly with the cores. With 33.3 Mpx/s on one core
                // and a chain at 100 on 4 cores, the result is 133.2 / 100, or 1.33 times the raw
                // sum's time.
                if (v > 0) {
                    std::printf(
                        "stage chain, %d dpi source, %d cores: %7.1f  time %.2f x the raw "
                        "sum on %d cores\n",
                        dpi, cores, v, raw * cores / v, cores);
                }
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
