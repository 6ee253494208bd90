// The print engine's own pipeline, whole: a saved job of a 20000 x 4000 RGB
// picture at 720 dpi printed one dot per pixel by CPrintEngine::Print to a
// RIP file through the recording printer (8 channels, the four dark inks with
// light partners, 2 bits and three dot sizes per dot, 15 MB bands), on 1, 2,
// 4 and 8 cores, against the raw sum run on the same cores in the same run:
// lcms2's cmsDoTransform of the pixels, then 8 channels of plain serpentine
// Floyd-Steinberg. Then the common case, the same job from a 300-dpi picture
// scaled to 720 dpi, and the peak resident memory (VmHWM) of a job 20000 rows
// long against the 4000-row one.
//
// Every measurement runs in a child process of its own, pinned to its cores
// with sched_setaffinity and given an executor of as many workers, so each
// has its own peak memory and no run warms the next one's caches. Rates are
// the best of the repetitions (the run least disturbed by other work).
//
//   bench_printjob [--repetitions N] [--keep]
#include <fcntl.h>
#include <lcms2.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/FloydSteinberg.h"
#include "bench/support/PinCores.h"
#include "color/ColorManager.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"
#include "halftone/IdentityCalibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Context.h"
#include "platform/Executor.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/PrintEngine.h"
#include "printengine/PrintJobFile.h"
#include "printers/testing/RecordingPrinter.h"

// Measures the print path by running this same program as child processes. The parent writes the
// BMP pictures and job files to a scratch folder, then starts a child per measurement and reads
// key and value pairs from its standard output. A child either prints a saved job through the
// engine or runs the raw sum on the picture's pixels, and times only that work. PrintServices
// supplies the global objects that both laying out and printing rely on, so it is built first in
// either case. A failed child yields a rate of 0, which turns the parent's exit code to 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Size of the 720-dpi picture. RunRawSum reads its BMP with these fixed numbers, so it can only be
// given the picture made at this size.
constexpr int kWidth = 20000;
constexpr int kRows = 4000;
constexpr int kTallCopies = 5;  // the 20000-row job: the picture five times, one below another
constexpr int kChannels = 8;
constexpr std::size_t kBandBudget = std::size_t{15} * 1048576;
// RunParent looks up pictures and jobs by these values (720 and 300), so dropping one leaves it
// with an empty path.
constexpr int kSourceDpi[2] = {720, 300};

// ---- The pictures -------------------------------------------------------------------------

// A photograph-like picture: smooth shapes across and down, fine texture and
// a little noise, as RGB bytes of rows first .. first + count - 1.
void PhotoRows(int width, int height, int first, int count, std::vector<std::uint8_t>& rgb) {
    rgb.resize(static_cast<std::size_t>(width) * count * 3);
    // The part of each colour that depends on the column alone is worked out once here, so the
    // pixel loop needs no sine or cosine per pixel.
    std::vector<double> across(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        const double u = static_cast<double>(x) / width;
        across[3 * static_cast<std::size_t>(x)] = 70 * std::sin(6.0 * u);
        across[3 * static_cast<std::size_t>(x) + 1] = 80 * std::sin(4.0 * u * u + 1);
        across[3 * static_cast<std::size_t>(x) + 2] =
            70 * std::cos(9.0 * u) + 15 * std::sin(x * 0.05);
    }
    // The noise restarts from the first row number of each call, so a picture repeats exactly from
    // run to run as long as it is made in the same chunks.
    std::uint32_t s = 99u + static_cast<std::uint32_t>(first);
    for (int r = 0; r < count; ++r) {
        const double v = static_cast<double>(first + r) / height;
        const double down[3] = {50 * std::cos(3 * v), 40 * std::sin(5 * v),
                                60 * std::sin(3 * v + 1)};
        std::uint8_t* row = rgb.data() + static_cast<std::size_t>(r) * width * 3;
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the noise runs from -4 to 3.
            const int noise = static_cast<int>(s >> 29) - 4;
            for (int k = 0; k < 3; ++k) {
                const double value = 128 + across[3 * static_cast<std::size_t>(x) + k] + down[k];
                // The clamp is needed: the blue terms can add up to 128 + 85 + 60 = 273, or go
                // down to -17, and either would wrap around in a byte.
                row[3 * static_cast<std::size_t>(x) + k] =
                    static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + noise, 0, 255));
            }
        }
    }
}

// Writes the low byte first whatever the byte order of the machine, as BMP headers require.
void Put16(std::ofstream& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}

void Put32(std::ofstream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// A 24-bit BMP (read in place by the file preparation, so the runs measure
// the print path rather than a conversion).
bool WriteBmp(const fs::path& path, int width, int height, int dpi) {
    // BMP rows are padded to a multiple of 4 bytes. 8333 pixels take 24999 bytes and are stored in
    // 25000; 20000 pixels take 60000 and need no padding.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    std::ofstream out(path, std::ios::binary);
    out.put('B');
    out.put('M');
    // The pixels start after 54 bytes: a file header of 14 and an info header of 40. ReadBmpRows
    // relies on the same offset.
    Put32(out, 54 + rowBytes * static_cast<std::uint32_t>(height));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, rowBytes * static_cast<std::uint32_t>(height));
    // The header holds the resolution in pixels per metre: 720 dpi becomes 28346 and 300 dpi
    // becomes 11811, rounded to the nearest whole number.
    const auto ppm = static_cast<std::uint32_t>(dpi * 1000.0 / 25.4 + 0.5);
    Put32(out, ppm);
    Put32(out, ppm);
    Put32(out, 0);
    Put32(out, 0);
    std::vector<std::uint8_t> rgb;
    // Zeroed once, and the pixel loop never touches the padding at the end, so those bytes stay 0
    // in each row.
    std::vector<char> row(rowBytes, 0);
    // Rows are made 256 at a time, which keeps about 15 MB in memory for the wide picture instead
    // of 240 MB.
    constexpr int kChunk = 256;
    // Bottom-up rows, blue first.
    for (int top = height; top > 0; top -= kChunk) {
        // The last chunk may be shorter: with 4000 rows it starts at top = 160 and covers rows 0
        // to 159.
        const int first = std::max(0, top - kChunk);
        PhotoRows(width, height, first, top - first, rgb);
        for (int r = top - first - 1; r >= 0; --r) {
            const std::uint8_t* p = rgb.data() + static_cast<std::size_t>(r) * width * 3;
            for (int x = 0; x < width; ++x) {
                row[3 * static_cast<std::size_t>(x)] = static_cast<char>(p[3 * x + 2]);
                row[3 * static_cast<std::size_t>(x) + 1] = static_cast<char>(p[3 * x + 1]);
                row[3 * static_cast<std::size_t>(x) + 2] = static_cast<char>(p[3 * x]);
            }
            out.write(row.data(), rowBytes);
        }
    }
    return static_cast<bool>(out);
}

// ---- The services of a print ----------------------------------------------------------------

// The dark inks take over from their light partners along the coverage rows,
// as the light-ink usage does; channels 4-7 are the partners of 0-3.
class BenchCalibration : public CIdentityCalibration {
public:
    // Table 0 serves the dark inks and table 1 the light ones. A value v stands for 10 * v in
    // total, shared by the row r: for v = 200 and r = 50 both get 1000, and from row 100 on the
    // dark ink takes it whole.
    BenchCalibration() : m_tables(2) {
        for (int r = 0; r < kSplitRows; ++r) {
            for (int v = 0; v < kLevels; ++v) {
                const int dark = 10 * v * std::min(r, 100) / 100;
                m_tables[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(v)] =
                    static_cast<std::uint16_t>(dark);
                // Taken as the remainder rather than computed as a share of its own, so rounding
                // loses nothing: v = 255 at row 33 gives 841 dark and 1709 light, together 2550.
                m_tables[1][static_cast<std::size_t>(r)][static_cast<std::size_t>(v)] =
                    static_cast<std::uint16_t>(10 * v - dark);
            }
        }
    }
    const SplitTable& GetSplitTable(int channel) const override {
        return m_tables[channel < 4 ? 0 : 1];
    }
    // Returns -1 for channels 4-7, which have no lighter partner of their own.
    int GetLightPartner(int channel) const override { return channel < 4 ? channel + 4 : -1; }

private:
    std::vector<SplitTable> m_tables;
};

// The program's objects a print needs, the recording printer set up as the
// job's printer (in the default context, where the printer factory looks).
struct PrintServices {
    // Member order matters: the memory manager and the toolkit come before the guards that install
    // them, so on destruction each guard goes before the object it refers to.
    CMemoryManager memory;
    orv::ScopedMemoryManager installMemory{memory};
    CImageToolkit toolkit;
    orv::ScopedImageToolkit installToolkit{toolkit};
    std::shared_ptr<CProfile> profile = std::make_shared<CProfile>();
    // Optional because it can only be made at the end of the constructor, once the profile it
    // works with is filled and installed, and because the destructor has to drop it first.
    std::optional<ScopedRecordingPrinter> printer;

    // Fills the profile, installs it, starts the memory manager, loads ink definitions and colour
    // profiles, then sets up the printer. A failed load throws, and main turns that into a message
    // and exit code 1.
    PrintServices() {
        orv::Context& context = orv::Context::Default();
        const char* name = CRecordingPrinter::kName;
        // The printer's name is also the section under which its settings are written below.
        profile->WriteProfileString("DigitalPrinter", "PrinterName", name);
        profile->WriteProfileInt(name, "HorResolution", 720);
        profile->WriteProfileInt(name, "VerResolution", 720);
        profile->WriteProfileInt(name, "Channels", kChannels);
        profile->WriteProfileInt(name, "BitsPerDot", 2);
        profile->WriteProfileInt(name, "VariableDot", 1);
        const char* inks[kChannels] = {"C", "M", "Y", "K", "LC", "LM", "LY", "LK"};
        for (int c = 0; c < kChannels; ++c) {
            profile->WriteProfileString(name, "InkName" + std::to_string(c), inks[c]);
        }
        // The dot sizes are on the same scale as the calibration's values, where full ink is 10 *
        // 255 = 2550; the three levels divide that range evenly.
        const int levels[3] = {850, 1700, 2550};
        for (int i = 0; i < 3; ++i) {
            profile->WriteProfileInt(name, "DotLevel" + std::to_string(i), levels[i]);
        }
        context.SetProfile(profile);
        memory.Init();
        auto inkDefine = std::make_shared<CInkDefine>();
        if (inkDefine->Load(orv::ProgramFolder() / "InkDefine.dat") != 1) {
            throw std::runtime_error("InkDefine.dat does not load");
        }
        SetProcessInkDefine(inkDefine);
        // The colour manager is a global that may already be loaded, so it is loaded only when
        // needed and then asked again to find out whether that worked.
        if (!g_colorManager.IsReady()) {
            g_colorManager.LoadSettings();
        }
        if (!g_colorManager.IsReady()) {
            throw std::runtime_error("the colour profiles do not load");
        }
        printer.emplace(context);
    }
    // The printer goes while the profile and the other members are still alive; the process-wide
    // ink definitions are then cleared so nothing from this object stays installed there.
    ~PrintServices() {
        printer.reset();
        SetProcessInkDefine(nullptr);
    }
};

// Lays the picture out copies times, one below another, and saves the job.
bool LayOut(const fs::path& picture, int copies, const fs::path& job) {
    // Laying out needs no window, so a null host stands in for one.
    CNullLayoutHost host;
    CProfile settings;
    CLayoutModel layout(&host, nullptr, &settings);
    for (int i = 0; i < copies; ++i) {
        layout.Files().AddImageFile(picture.string());
    }
    // Blocks are listed newest first: the first added goes on top.
    std::vector<const PrintBlock*> oldestFirst;
    for (const PrintBlock& b : layout.ReadView().Blocks()) {
        oldestFirst.insert(oldestFirst.begin(), &b);
    }
    // The results of AddImageFile are not looked at above; a picture that could not be added shows
    // up here as a block count that differs from copies.
    if (oldestFirst.empty() || static_cast<int>(oldestFirst.size()) != copies) {
        return false;
    }
    const PrintBlock& first = *oldestFirst.front();
    // Position and height are copied before any block is moved, so each placement is worked out
    // from the same starting values.
    const double x = first.m_dX;
    const double y = first.m_dY;
    const double height = first.m_dHeight;
    for (std::size_t i = 0; i < oldestFirst.size(); ++i) {
        // Block i starts i heights below the first, so the copies touch without gap or overlap and
        // the tall job is one unbroken picture.
        PlaceLaidOutBlock(layout, *oldestFirst[i], x, y + static_cast<double>(i) * height);
    }
    // Makes the layout long enough for the last copy, with one unit to spare.
    layout.Placement().GrowLayoutTo(y + copies * height + 1);
    return layout.Files().WriteJobFile(job.string());
}

// ---- Cores and memory ---------------------------------------------------------------------

// The first n CPUs this process may run on; threads started later inherit them.
bool PinToCores(int n) {
    // The earlier mask is dropped on purpose: a child keeps its cores until it exits.
    cpu_set_t before;
    return orv::bench::RestrictToCores(n, before);
}

// Counts the CPUs this process may use, which can be fewer than the machine has, and falls back to
// 1 if the mask cannot be read.
int AllowedCores() {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A match at position 0 means the line starts with the key. The number follows after
        // blanks, which atol skips, and it stops at the unit, so a line with 20480 kB gives 20480.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    // Tells a missing entry apart from a real size, which is never negative.
    return -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ---- Child: the engine ----------------------------------------------------------------------

int RunJob(const fs::path& job, int cores, const fs::path& rip) {
    // Pinning comes before the services and the executor, because threads inherit the mask of the
    // thread that creates them.
    if (!PinToCores(cores)) {
        return 3;
    }
    PrintServices services;
    orv::Executor executor(static_cast<unsigned>(cores));
    orv::Context& context = orv::Context::Default();
    // The context only holds a pointer to this local executor, so it has to be cleared again
    // before the function returns.
    context.SetExecutor(&executor);
    CNullLayoutHost host;
    CLayoutModel layout(&host, nullptr, services.profile.get());
    layout.Files().OpenJobFile(job.string(), false);
    PrintOutcome outcome = PrintOutcome::Failed;
    double seconds = 0;
    int rows = 0;
    int width = 0;
    {
        // The inner block ends the engine's life while the executor is still installed in the
        // context.
        CPrintEngine engine(context, std::make_unique<BenchCalibration>());
        engine.SetBandBudgetBytes(kBandBudget);
        orv::PrintJobFileOptions options;
        // Sends the output to the RIP file instead of a printer.
        options.toPrinter = false;
        options.ripPath = rip.string();
        orv::FixedPrintJobPrompt prompt(options);
        // The clock covers Print alone; loading the services and opening the job stay outside the
        // measured time.
        const auto start = std::chrono::steady_clock::now();
        outcome = engine.Print(layout.ReadView(), prompt);
        seconds = Seconds(start);
        rows = engine.JobRows();
        width = engine.JobWidthDots();
    }
    context.SetExecutor(nullptr);
    std::error_code ignored;
    // Removed even after a failed print, so the next run starts without an old file. The error
    // code keeps a file that was never made from throwing.
    fs::remove(rip, ignored);
    if (outcome != PrintOutcome::Completed) {
        return 4;
    }
    // RunChild reads this line as pairs of a word and a number, so the words seconds, pixels and
    // hwm must match the ones it looks for.
    std::printf("seconds %.4f pixels %lld hwm %ld\n", seconds, static_cast<long long>(rows) * width,
                PeakResidentKb());
    return 0;
}

// ---- Child: the raw sum ---------------------------------------------------------------------

using orv::bench::FloydSteinberg;

// Reads rows first .. first + count - 1 (top down) of a 24-bit BMP as RGB.
bool ReadBmpRows(const fs::path& path, int width, int height, int first, int count,
                 std::vector<std::uint8_t>& rgb) {
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::ifstream in(path, std::ios::binary);
    rgb.resize(static_cast<std::size_t>(width) * count * 3);
    std::vector<char> row(rowBytes);
    for (int r = 0; r < count; ++r) {
        // The file stores the bottom row first: of 4000 rows, the top one is stored row 3999.
        const int stored = height - 1 - (first + r);
        in.seekg(static_cast<std::streamoff>(54 + rowBytes * static_cast<std::size_t>(stored)));
        if (!in.read(row.data(), static_cast<std::streamsize>(rowBytes))) {
            return false;
        }
        std::uint8_t* p = rgb.data() + static_cast<std::size_t>(r) * width * 3;
        for (int x = 0; x < width; ++x) {
            p[3 * x] = static_cast<std::uint8_t>(row[3 * static_cast<std::size_t>(x) + 2]);
            p[3 * x + 1] = static_cast<std::uint8_t>(row[3 * static_cast<std::size_t>(x) + 1]);
            p[3 * x + 2] = static_cast<std::uint8_t>(row[3 * static_cast<std::size_t>(x)]);
        }
    }
    return true;
}

// cmsDoTransform of every pixel of the picture (rows split among the cores,
// a transform each), then 8 channels of Floyd-Steinberg over the job's rows
// (channels split among the cores, as the diffusion set splits them); the
// diffusion's input is one band of channel values made from the first rows,
// fed again for every band.
int RunRawSum(const fs::path& picture, int cores) {
    // As in RunJob, the threads started below inherit this mask.
    if (!PinToCores(cores)) {
        return 3;
    }
    std::vector<std::uint8_t> rgb;
    // The whole picture is read before any timing, so disk speed does not enter the raw sum.
    if (!ReadBmpRows(picture, kWidth, kRows, 0, kRows, rgb)) {
        return 5;
    }
    const std::string folder = orv::ProgramFolder().string();
    cmsHPROFILE in = cmsOpenProfileFromFile((folder + "/" + kBuiltinInputRgbProfile).c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile((folder + "/" + kBuiltinCmykProfile).c_str(), "r");
    if (in == nullptr || out == nullptr) {
        return 5;
    }
    // Made before the clock starts, so the cost of building the transforms is left out of the raw
    // sum.
    std::vector<cmsHTRANSFORM> transforms;
    for (int t = 0; t < cores; ++t) {
        transforms.push_back(
            cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0));
    }
    // lcms2 transforms do not need their profiles once created, so these can be closed before the
    // transforms are used.
    cmsCloseProfile(in);
    cmsCloseProfile(out);

    constexpr int kBandRows = 48;
    std::vector<std::vector<std::uint16_t>> band(
        kChannels, std::vector<std::uint16_t>(static_cast<std::size_t>(kWidth) * kBandRows));
    {
        std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(kWidth) * 4);
        for (int r = 0; r < kBandRows; ++r) {
            cmsDoTransform(transforms[0], rgb.data() + static_cast<std::size_t>(r) * kWidth * 3,
                           cmyk.data(), kWidth);
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < kChannels; ++c) {
                    // Channels 4-7 take the same ink as 0-3, as c % 4 shows: channel 5 reads ink 1
                    // again. Each partner gets half of 10 * v, so an ink value of 200 gives 1000
                    // to both.
                    const int v = cmyk[4 * static_cast<std::size_t>(x) + c % 4];
                    band[static_cast<std::size_t>(c)][static_cast<std::size_t>(r) * kWidth + x] =
                        static_cast<std::uint16_t>(c < 4 ? 10 * v / 2 : 10 * v - 10 * v / 2);
                }
            }
        }
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < cores; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(kWidth) * 4);
            // Ranges meet exactly even when the cores do not divide the rows: three cores get rows
            // 0-1332, 1333-2665 and 2666-3999.
            const int a = kRows * t / cores;
            const int b = kRows * (t + 1) / cores;
            for (int r = a; r < b; ++r) {
                cmsDoTransform(transforms[static_cast<std::size_t>(t)],
                               rgb.data() + static_cast<std::size_t>(r) * kWidth * 3, cmyk.data(),
                               kWidth);
            }
        });
    }
    // The colour threads must finish before the diffusion clock starts, or the two times would
    // overlap and their sum would count work twice.
    for (std::thread& t : threads) {
        t.join();
    }
    // The vector is used again below; joining these finished threads a second time would throw.
    threads.clear();
    const double colour = Seconds(start);
    const auto diffusionStart = std::chrono::steady_clock::now();
    std::array<std::uint32_t, kChannels> checks{};
    for (int t = 0; t < cores; ++t) {
        threads.emplace_back([&, t] {
            // Channels are dealt out in turn: with 3 cores, thread 0 takes 0, 3 and 6, thread 1
            // takes 1, 4 and 7, and thread 2 takes 2 and 5.
            for (int c = t; c < kChannels; c += cores) {
                FloydSteinberg fs(kWidth);
                // The dots go to a row of their own, so the same input rows
                // can be fed again.
                std::vector<std::uint8_t> dots(kWidth);
                std::uint32_t check = 0;
                for (int r = 0; r < kRows; ++r) {
                    fs.Row(band[static_cast<std::size_t>(c)].data() +
                               static_cast<std::size_t>(r % kBandRows) * kWidth,
                           dots.data(), kWidth);
                    // Adding up one dot of each row and printing the total makes the result count,
                    // so the compiler cannot drop the diffusion.
                    check += dots[static_cast<std::size_t>(r) % kWidth];
                }
                // Each channel has its own slot and one thread that writes it, so no lock is
                // needed.
                checks[static_cast<std::size_t>(c)] = check;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const double diffusion = Seconds(diffusionStart);
    for (cmsHTRANSFORM t : transforms) {
        cmsDeleteTransform(t);
    }
    std::uint32_t check = 0;
    for (std::uint32_t c : checks) {
        check += c;
    }
    // The parent uses only the first three pairs; the others are there for someone running a child
    // by hand. The time is the sum of the two stages, without the set-up.
    std::printf("seconds %.4f pixels %lld hwm %ld colour %.4f diffusion %.4f check %u\n",
                colour + diffusion, static_cast<long long>(kWidth) * kRows, PeakResidentKb(),
                colour, diffusion, check);
    return 0;
}

// ---- Parent ---------------------------------------------------------------------------------

struct Result {
    // Starts as false, so each early return of RunChild reports a failure.
    bool ok = false;
    double seconds = 0;
    double pixels = 0;
    long hwmKb = 0;
};

// Runs this program again with the arguments and reads its one line.
Result RunChild(const std::vector<std::string>& args) {
    Result result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and its copy of the read end
    // is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> all = {"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, so that vector must not change until the child
    // has been started.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its own write end first; while that is open, the read loop would
    // never see the end of the data and would wait forever.
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // The spawn result is tested first, so waitpid is not called when there is no child to wait
    // for. A child ended by a signal counts as failed too.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::cerr << "bench_printjob: a run of " << args[0] << " failed (status "
                  << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")\n";
        return result;
    }
    std::istringstream line(text);
    std::string key;
    double value = 0;
    // Unknown words are read and passed over, so a child may print extra pairs after the ones used
    // here.
    while (line >> key >> value) {
        if (key == "seconds") {
            result.seconds = value;
        } else if (key == "pixels") {
            result.pixels = value;
        } else if (key == "hwm") {
            result.hwmKb = static_cast<long>(value);
        }
    }
    // Both must be above 0, because BestRate divides by the seconds and uses a rate of 0 to mean
    // failure.
    result.ok = result.seconds > 0 && result.pixels > 0;
    return result;
}

// Best rate (Mpx/s) of the repetitions; 0 when a run failed.
double BestRate(const std::vector<std::string>& args, int repetitions, long* hwmKb = nullptr) {
    double best = 0;
    for (int i = 0; i < repetitions; ++i) {
        const Result r = RunChild(args);
        if (!r.ok) {
            return 0;
        }
        // 80 million pixels in 2.5 seconds make 32 Mpx/s.
        best = std::max(best, r.pixels / r.seconds / 1e6);
        // Keeps the highest peak seen so far, so the caller has to set the number to 0 before the
        // call.
        if (hwmKb != nullptr) {
            *hwmKb = std::max(*hwmKb, r.hwmKb);
        }
    }
    return best;
}

int RunParent(int repetitions, bool keep) {
    const fs::path folder = orv::ScratchFolder() / "bench_printjob";
    fs::create_directories(folder);
    const fs::path rip = folder / "out.rip";
    std::map<int, fs::path> pictures;
    std::map<int, fs::path> jobs;
    const fs::path tallJob = folder / "tall.pjf";
    {
        // The services live only while the jobs are made and are gone before the first child is
        // measured.
        PrintServices services;
        for (const int dpi : kSourceDpi) {
            // At 300 dpi the picture is 8333 x 1666 pixels, which covers about the same printed
            // area as 20000 x 4000 at 720 dpi.
            const int w = kWidth * dpi / 720;
            const int h = kRows * dpi / 720;
            pictures[dpi] = folder / ("photo" + std::to_string(dpi) + ".bmp");
            jobs[dpi] = folder / ("job" + std::to_string(dpi) + ".pjf");
            if (!WriteBmp(pictures[dpi], w, h, dpi) || !LayOut(pictures[dpi], 1, jobs[dpi])) {
                std::cerr << "bench_printjob: cannot make the " << dpi << "-dpi job\n";
                return 1;
            }
        }
        if (!LayOut(pictures[720], kTallCopies, tallJob)) {
            std::cerr << "bench_printjob: cannot make the tall job\n";
            return 1;
        }
    }
    const int allowed = AllowedCores();
    std::vector<int> counts;
    for (const int n : {1, 2, 4, 8}) {
        if (n <= allowed) {
            counts.push_back(n);
        }
    }
    // With 6 cores allowed, the list becomes 1, 2, 4 and 6.
    if (allowed < 8) {
        counts.push_back(allowed);
        std::printf("Only %d cores may be used: 8 cores are measured as %d.\n", allowed, allowed);
    }
    std::printf(
        "Whole print path (CPrintEngine::Print, RIP file), 20000 x 4000 at 720 dpi, %d "
        "channels, 2 bits, 3 dot sizes, 15 MB bands; best of %d (image Mpx/s):\n",
        kChannels, repetitions);
    std::printf("%6s %10s %12s %8s %14s\n", "cores", "engine", "raw sum", "ratio",
                "300-dpi source");
    // One failed measurement makes this false for good, but the remaining ones still run and are
    // printed.
    bool complete = true;
    for (const int n : counts) {
        const std::string cores = std::to_string(n);
        const double engine =
            BestRate({"--job", jobs[720].string(), cores, rip.string()}, repetitions);
        const double raw = BestRate({"--raw", pictures[720].string(), cores}, repetitions);
        const double scaled =
            BestRate({"--job", jobs[300].string(), cores, rip.string()}, repetitions);
        complete = complete && engine > 0 && raw > 0 && scaled > 0;
        // The ratio is time against the raw sum's time: above 1 is slower.
        std::printf("%6d %10.1f %12.1f %8.2f %14.1f\n", n, engine, raw,
                    engine > 0 ? raw / engine : 0.0, scaled);
    }
    long shortKb = 0;
    long tallKb = 0;
    const std::string cores = std::to_string(allowed);
    // Both memory runs use the same number of cores, so the job's length is what differs between
    // the two peaks.
    const double shortRate =
        BestRate({"--job", jobs[720].string(), cores, rip.string()}, 1, &shortKb);
    const double tallRate = BestRate({"--job", tallJob.string(), cores, rip.string()}, 1, &tallKb);
    complete = complete && shortRate > 0 && tallRate > 0;
    std::printf(
        "Peak resident memory (VmHWM), %d cores: 20000 x 4000 job %.1f MB, 20000 x %d "
        "job %.1f MB (%+.1f %%)\n",
        allowed, shortKb / 1024.0, kRows * kTallCopies, tallKb / 1024.0,
        shortKb > 0 ? 100.0 * (tallKb - shortKb) / shortKb : 0.0);
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The two child forms are recognised by their first word and exact number of arguments;
        // anything else is read as options for the parent.
        if (args.size() == 4 && args[0] == "--job") {
            return RunJob(args[1], std::atoi(args[2].c_str()), args[3]);
        }
        if (args.size() == 3 && args[0] == "--raw") {
            return RunRawSum(args[1], std::atoi(args[2].c_str()));
        }
        int repetitions = 3;
        bool keep = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--repetitions" && i + 1 < args.size()) {
                // The ++i steps over the number. Text that is not a number reads as 0 and is
                // raised to 1.
                repetitions = std::max(1, std::atoi(args[++i].c_str()));
            } else if (args[i] == "--keep") {
                keep = true;
            } else {
                std::cerr << "usage: bench_printjob [--repetitions N] [--keep]\n";
                return 2;
            }
        }
        return RunParent(repetitions, keep);
    } catch (const std::exception& e) {
        std::cerr << "bench_printjob: " << e.what() << '\n';
        return 1;
    }
}
