// Marks of a whole layout against the files behind them: RebuildAllMarkTexts
// on 1000 blocks (a head and a foot mark each: expanded, rendered to an XJS
// page, read back, placed) against rendering the same 2000 pages straight
// to files, measured in the same run. Aim: within 1.5x of the files.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/tiles/TiledImage.h"
#include "layout/LayoutMarks.h"
#include "layout/LayoutModel.h"
#include "layout/MarkRender.h"
#include "platform/Profile.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBlocks = 1000;
constexpr const char* kHead = "{FileName}  {Size}";
constexpr const char* kFoot = "{Date} {Time}";

// Marks and their files live under a program folder of the benchmark's own.
const fs::path& Home() {
    static const fs::path home = [] {
        std::string pattern = (fs::temp_directory_path() / "orv-markbench-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        const fs::path p = made != nullptr ? fs::path(made) : fs::temp_directory_path();
        setenv("ORVANE_HOME", p.c_str(), 1);
        return p;
    }();
    return home;
}

std::tm FixedClock() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_hour = 14;
    t.tm_min = 5;
    return t;
}

// 1000 blocks of 10 x 8 cm in rows over the media, each wanting marks.
struct Layout {
    Layout() : model(&host, nullptr, &profile) {
        auto& marks = model.Marks().Settings();
        marks.m_szHeadText = kHead;
        marks.m_szFootText = kFoot;
        marks.m_dMarkDistance = 0.5;
        marks.m_dMarkFontSize = 0.6;
        marks.m_dMarkLineGap = 0.2;
        for (int i = 0; i < kBlocks; ++i) {
            auto b = std::make_unique<PrintBlock>();
            b->m_pszFile = std::make_shared<const std::string>("/bench/picture.tif");
            b->m_dResolution = 100;
            b->m_rcCrop = b->m_rcFull = {0, 0, 393, 314};
            b->m_dWidth = b->m_dFullWidth = 10;
            b->m_dHeight = b->m_dFullHeight = 8;
            b->m_dX = 1 + (i % 15) * 10.5;
            b->m_dY = 3 + (i / 15) * 13.0;
            b->m_bMarks = 1;
            b->m_pImage = std::make_shared<CTiledImage>();
            model.Placement().SetBlockPixels(*b);
            model.m_pBlocks.PushFront(std::move(b));
        }
        model.Placement().GrowLayoutTo(3 + (kBlocks / 15 + 1) * 13.0);
    }
    CProfile profile;
    CNullLayoutHost host;
    CLayoutModel model;
};

MarkTextLayout PageLayout() {
    MarkTextLayout l;
    l.fontSize = 6;
    l.lineGap = 2;
    l.wrapWidth = 100;
    return l;
}

void BM_RebuildAllMarkTexts(benchmark::State& state) {
    Home();
    LayoutMarkServices services;
    services.fields.now = FixedClock;
    SetLayoutMarkServices(services);
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = std::make_unique<Layout>();
        state.ResumeTiming();
        layout->model.Marks().RebuildAllMarkTexts();
        benchmark::DoNotOptimize(layout->model.m_pBlocks.size());
        state.PauseTiming();
        layout.reset();
        state.ResumeTiming();
    }
    SetLayoutMarkServices({});
}

// The same pages, expanded the same way, written straight to files.
void BM_WriteMarkFiles(benchmark::State& state) {
    const fs::path dir = Home() / "pages";
    fs::create_directories(dir);
    const std::string head = "picture.tif  10.00 x 8.00 cm";
    const std::string foot = "2026-12-15 2:05 PM";
    for (auto _ : state) {
        for (int i = 0; i < 2 * kBlocks; ++i) {
            MarkTextLayout l = PageLayout();
            const fs::path page = dir / ("page" + std::to_string(i) + ".xjs");
            benchmark::DoNotOptimize(
                RenderMarkText(page, (i % 2 == 0 ? head : foot).c_str(), "{NL}", &l));
        }
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}

BENCHMARK(BM_RebuildAllMarkTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMarkFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Home(), ignored);
    return 0;
}
