// Row access and paging of the tiled image against baselines measured in the
// same run: memcpy of the same bytes for resident rows, and plain sequential
// file writing and reading of the same bytes for paging. Prints the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "core/tiles/MemoryManager.h"
#include "core/tiles/TiledImage.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

// Resident: a 24-bit 20000 x 10000 image (600 MB).
constexpr int kResidentWidth = 20000;
constexpr int kResidentHeight = 10000;
// Paged: a 24-bit image of 2 GiB through a budget of 256 MiB, which a
// machine of 345 MiB leaves with FreeMem 20 (a fifth kept free, 20 MB margin).
constexpr int kPagedWidth = 32768;
// At 98304 bytes a row, 21845 rows make 2147450880 bytes, 32 KiB short of 2 GiB; one more row
// would pass it.
constexpr int kPagedHeight = 21845;
// A fifth of 345 MiB is 69, which leaves 276, and the 20 MB margin brings that down to the 256 of
// the budget.
constexpr std::uint64_t kPagedPhysical = 345 * kMiB;

// The bytes step by 7 modulo 256, so seed 1 gives 1, 8, 15 and so on, and the pattern repeats
// after 256 bytes. The content is the same in every run.
std::vector<BYTE> MakeRow(int width, int seed) {
    std::vector<BYTE> row(3 * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<BYTE>(i * 7 + seed);
    }
    return row;
}

// The member order matters. The manager takes the profile's address and the guard takes the
// manager, so each must be declared before its user. Destruction runs backwards, so the image is
// freed while the guard, the manager and the profile still exist.
struct Resident {
    CProfile profile;
    CMemoryManager manager{0, &profile};
    orv::ScopedMemoryManager guard{manager};
    std::unique_ptr<CTiledImage> image;
    std::vector<BYTE> plain;  // the same bytes as one flat buffer
    std::vector<BYTE> row = MakeRow(kResidentWidth, 1);

    Resident() {
        // The folder is stored before Init runs, though the manager was constructed with the
        // profile's address earlier.
        profile.WriteProfileString("SystemSetUp", "TmpDisk", orv::ScratchFolder().string());
        manager.Init();
        image = std::make_unique<CTiledImage>();
        image->Create(kResidentWidth, kResidentHeight, 24, 4);
        for (int y = 0; y < kResidentHeight; ++y) {
            image->PutRow(row.data(), y);  // every tile allocated before timing
        }
        // This writes 60000 x 10000 = 600000000 zero bytes, so the pages of the buffer are already
        // touched and the first timed memcpy does not pay for mapping them in.
        plain.assign(row.size() * kResidentHeight, 0);
    }
};

// The first benchmark that asks builds the image, ahead of its own timed loop. The four resident
// benchmarks then share it, and it lives until the process ends.
Resident& TheResident() {
    static Resident resident;
    return resident;
}

void BM_MemcpyRows(benchmark::State& state) {
    Resident& r = TheResident();
    for (auto _ : state) {
        for (int y = 0; y < kResidentHeight; ++y) {
            std::memcpy(r.plain.data() + y * r.row.size(), r.row.data(), r.row.size());
        }
        // Tells the compiler that the copied bytes may be read here, so it cannot drop the copies
        // as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(r.plain.size()));
}

// Rows go in with the same source and in the same order as in BM_MemcpyRows, so the two times can
// be divided. The tiles exist already and are overwritten.
void BM_PutRows(benchmark::State& state) {
    Resident& r = TheResident();
    for (auto _ : state) {
        for (int y = 0; y < kResidentHeight; ++y) {
            r.image->PutRow(r.row.data(), y);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(r.plain.size()));
}

void BM_GetRows(benchmark::State& state) {
    Resident& r = TheResident();
    // One row buffer is reused for all rows and so stays warm in the cache. BM_MemcpyRowsOut uses
    // the same arrangement, which keeps the comparison even.
    std::vector<BYTE> out(r.row.size());
    for (auto _ : state) {
        for (int y = 0; y < kResidentHeight; ++y) {
            r.image->GetRow(out.data(), y);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(r.plain.size()));
}

void BM_MemcpyRowsOut(benchmark::State& state) {
    Resident& r = TheResident();
    std::vector<BYTE> out(r.row.size());
    for (auto _ : state) {
        for (int y = 0; y < kResidentHeight; ++y) {
            std::memcpy(out.data(), r.plain.data() + y * r.row.size(), r.row.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(r.plain.size()));
}

// Writes every row of a 2 GiB image (paging most of it out), then reads
// every row back (paging it in again). With physical memory to spare the same
// work runs without paging: the image's own share of the time.
void PagedWriteRead(benchmark::State& state, std::uint64_t physical) {
    // At 98304 bytes a row, 256 MiB holds about 2730 of the 21845 rows, an eighth of the image.
    const std::vector<BYTE> row = MakeRow(kPagedWidth, 2);
    std::vector<BYTE> out(row.size());
    for (auto _ : state) {
        // A fresh manager and image are set up in each iteration with the clock stopped, so no
        // iteration starts with tiles left by the one before.
        state.PauseTiming();
        CProfile profile;
        profile.WriteProfileString("SystemSetUp", "FreeMem", "20");
        profile.WriteProfileString("SystemSetUp", "TmpDisk", orv::ScratchFolder().string());
        auto manager = std::make_unique<CMemoryManager>(physical, &profile);
        orv::ScopedMemoryManager guard(*manager);
        manager->Init();
        auto image = std::make_unique<CTiledImage>();
        image->Create(kPagedWidth, kPagedHeight, 24, 4);
        state.ResumeTiming();
        for (int y = 0; y < kPagedHeight; ++y) {
            image->PutRow(row.data(), y);
        }
        // Reading begins again at row 0, the row written longest ago, after the whole image has
        // been written.
        for (int y = 0; y < kPagedHeight; ++y) {
            image->GetRow(out.data(), y);
            benchmark::DoNotOptimize(out.data());
        }
        state.PauseTiming();  // freeing the image and closing the swap file are not paging
        // The counters have to be read before the manager is reset below. The limit is divided as
        // an integer, so it shows whole MiB.
        state.counters["swap_slots"] = manager->SlotCount();
        state.counters["resident_limit_MiB"] = static_cast<double>(manager->ResidentLimit() / kMiB);
        // The image goes before the manager it was created under.
        image.reset();
        manager.reset();
        state.ResumeTiming();
    }
    // The factor 2 counts the bytes once for writing and once for reading. One iteration gives
    // 4294901760, close to the top of 32 bits, hence the 64-bit arithmetic.
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(row.size()) *
                            kPagedHeight);
}

void BM_PagedWriteRead(benchmark::State& state) {
    PagedWriteRead(state, kPagedPhysical);
}

void BM_ResidentWriteRead(benchmark::State& state) {
    // This is 64 GiB. With a fifth kept free about 51 GiB remain, far more than the 2 GiB image
    // needs.
    PagedWriteRead(state, 64 * 1024 * kMiB);
}

// The same bytes written to a file in the scratch folder in 1 MiB pieces and read back.
void BM_SequentialFile(benchmark::State& state) {
    const std::uint64_t total = 3ull * kPagedWidth * kPagedHeight;
    std::vector<BYTE> chunk(kMiB, 0x5A);
    const std::string folder = orv::ScratchFolder().string();
    for (auto _ : state) {
        // O_TMPFILE opens a file without a name in the folder, so there is nothing to delete
        // afterwards and each iteration starts with an empty file. It needs support from the file
        // system, otherwise open fails and the benchmark is skipped.
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("cannot create a scratch file");
            return;
        }
        for (std::uint64_t done = 0; done < total; done += chunk.size()) {
            // The last piece is shorter: 2047 pieces are full and the final one has 1015808 bytes.
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - done));
            // A short write counts as a failure just like -1, because the result must equal the
            // requested size.
            if (::pwrite(fd, chunk.data(), n, static_cast<off_t>(done)) !=
                static_cast<ssize_t>(n)) {
                state.SkipWithError("write failed");
            }
        }
        for (std::uint64_t done = 0; done < total; done += chunk.size()) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - done));
            if (::pread(fd, chunk.data(), n, static_cast<off_t>(done)) != static_cast<ssize_t>(n)) {
                state.SkipWithError("read failed");
            }
        }
        // Closing releases the blocks of the unnamed file, which is kept out of the time.
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(total));
}

// The fixed iteration count and UseRealTime become part of the reported name, as in
// BM_MemcpyRows/iterations:3/real_time. The lookups in main use these full names, so a change here
// must be repeated there or the ratio silently disappears.
BENCHMARK(BM_MemcpyRows)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutRows)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyRowsOut)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetRows)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagedWriteRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResidentWriteRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either run is absent, for example when a filter left it out, or when the
    // base time is zero.
    auto ratio = [&](const char* what, const char* base, double aim) {
        const auto a = reporter.seconds.find(what);
        const auto b = reporter.seconds.find(base);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0) {
            const double r = a->second / b->second;
            std::printf("%-36s %6.2fx %-24s (aim: within %.0fx)\n", what, r, base, aim);
        }
    };
    std::printf("\nRatios in this run:\n");
    ratio("BM_PutRows/iterations:3/real_time", "BM_MemcpyRows/iterations:3/real_time", 3);
    ratio("BM_GetRows/iterations:3/real_time", "BM_MemcpyRowsOut/iterations:3/real_time", 3);
    ratio("BM_PagedWriteRead/iterations:1/real_time", "BM_SequentialFile/iterations:1/real_time",
          2);
    const auto paged = reporter.seconds.find("BM_PagedWriteRead/iterations:1/real_time");
    const auto resident = reporter.seconds.find("BM_ResidentWriteRead/iterations:1/real_time");
    const auto file = reporter.seconds.find("BM_SequentialFile/iterations:1/real_time");
    if (paged != reporter.seconds.end() && resident != reporter.seconds.end() &&
        file != reporter.seconds.end() && file->second > 0) {
        // With 9 s paged, 1 s resident and 4 s for the file, this prints (9 - 1) / 4 = 2.00x.
        std::printf("%-36s %6.2fx %-24s (paged minus the same work without paging)\n",
                    "paging time alone", (paged->second - resident->second) / file->second,
                    "BM_SequentialFile");
    }
    benchmark::Shutdown();
    return 0;
}
