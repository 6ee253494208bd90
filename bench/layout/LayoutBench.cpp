// The print layout's job files and automatic placement, each against a
// baseline measured in the same run: writing and reading a 1000-block job
// against a plain write and read of the same bytes, and placing one block
// into 1000 blocks spread over 50 m against one pass over their boxes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutModel.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/SafeWrite.h"
#include "tests/support/LayoutFakes.h"

namespace {

constexpr int kBlocks = 1000;

std::filesystem::path JobPath() {
    return orv::SystemTempFolder() / "orv-bench-layout.pjf";
}

// 1000 blocks of 8 x 100 cm: 20 a row, 50 rows, 50 m of media.
void FillLayout(CLayoutModel& model) {
    const PathRef path = std::make_shared<const std::string>("/bench/picture.tif");
    for (int i = 0; i < kBlocks; ++i) {
        auto b = std::make_unique<PrintBlock>();
        b->m_pszFile = path;
        b->m_dResolution = 300;
        b->m_rcCrop = b->m_rcFull = {0, 0, 944, 11810};
        b->m_dX = 1 + (i % 20) * 8;
        b->m_dY = (i / 20) * 100;
        b->m_dWidth = b->m_dFullWidth = 8;
        b->m_dHeight = b->m_dFullHeight = 100;
        b->m_nPage = -1;
        model.Placement().SetBlockPixels(*b);
        model.m_pBlocks.PushFront(std::move(b));
    }
    model.Media().m_nLayoutLength = model.Placement().CmToPixels(5000);
}

struct Bench {
    Bench() : model(&host, &loader, &profile) { FillLayout(model); }
    CProfile profile;
    CNullLayoutHost host;
    orv::test::FakeImageLoader loader;
    CLayoutModel model;
};

void BM_WriteJob(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.model.Files().WriteJobFile(JobPath().string()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(JobPath())));
}

void BM_WriteJobBaseline(benchmark::State& state) {
    Bench b;
    const std::string bytes = b.model.Files().FormatJob();
    // The same safe write (temporary file, flush, rename) of bytes made already.
    for (auto _ : state) {
        orv::SafeFileWriter writer(JobPath());
        writer.Write(bytes);
        writer.Commit();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_ReadJob(benchmark::State& state) {
    {
        Bench b;
        b.model.Files().WriteJobFile(JobPath().string());
    }
    for (auto _ : state) {
        CProfile profile;
        CNullLayoutHost host;
        orv::test::FakeImageLoader loader;
        CLayoutModel model(&host, &loader, &profile);
        model.Files().OpenJobFile(JobPath(), false);
        benchmark::DoNotOptimize(model.m_pBlocks.size());
    }
}

void BM_ReadJobBaseline(benchmark::State& state) {
    {
        Bench b;
        b.model.Files().WriteJobFile(JobPath().string());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(orv::ReadWholeFile(JobPath()).size());
    }
}

void BM_AutoPlace(benchmark::State& state) {
    Bench b;
    PrintBlock block;
    block.m_dWidth = 10;
    block.m_dHeight = 10;
    for (auto _ : state) {
        const int length = b.model.Media().m_nLayoutLength;
        double x = 0;
        double y = 0;
        b.model.Placement().AutoPlaceBlock(x, y, block, nullptr);
        b.model.Media().m_nLayoutLength = length;
        benchmark::DoNotOptimize(y);
    }
}

// One pass over the boxes: the overlap test of a candidate against each block.
void BM_AutoPlaceBaseline(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        int meets = 0;
        for (const auto& n : b.model.m_pBlocks) {
            meets += (n->m_dX < 11 && n->m_dX + n->m_dWidth > 1 && n->m_dY <= 10 &&
                      n->m_dY + n->m_dHeight >= 0)
                         ? 1
                         : 0;
        }
        benchmark::DoNotOptimize(meets);
    }
}

BENCHMARK(BM_WriteJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJobBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJobBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoPlaceBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
