// RIP file output and input against plain write/read of the same row bytes in
// the scratch folder, and the row packings against memcpy of the same bytes.
// The job: 8 channels x 20000 dots x 5000 rows at 1 bit per dot (100 MB of rows).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/Paths.h"
#include "printengine/RipFile.h"
#include "printers/PrinterBase.h"

namespace {

// These set the size of the job for both the RIP and the raw benchmarks; the byte counts below
// derive from them.
constexpr int kChannels = 8;
constexpr int kDots = 20000;
constexpr int kRows = 5000;
// Whole bytes only: kDots has to stay a multiple of 8, or the division drops the last dots. 20000
// dots give 2500 bytes.
constexpr std::size_t kRowBytes = kDots / 8;
// The cast makes the product std::size_t from the first factor on, so a larger job does not
// overflow int. Here it is 8 * 5000 * 2500 = 100,000,000 bytes.
constexpr std::size_t kTotal = static_cast<std::size_t>(kChannels) * kRows * kRowBytes;

// Packed halftone rows: stretches without ink between stretches of scattered dots.
const std::vector<std::vector<std::uint8_t>>& SampleRows() {
    // Built on the first call and kept for the process. The fixed seed gives the same 64 rows in
    // each run, so figures from different runs cover the same data.
    static const auto rows = [] {
        std::mt19937 gen(1);
        std::vector<std::vector<std::uint8_t>> out(64, std::vector<std::uint8_t>(kRowBytes));
        for (auto& row : out) {
            for (std::size_t i = 0; i < kRowBytes;) {
                // 50 to 449 bytes; the inner loop cuts the last stretch at the row's end.
                const std::size_t stretch = 50 + gen() % 400;
                // Two stretches in three carry ink on average.
                const bool ink = gen() % 3 != 0;
                for (std::size_t k = 0; k < stretch && i < kRowBytes; ++k, ++i) {
                    // ANDing two draws leaves each bit set with a chance of 1/4, so inked
                    // stretches are sparse dots rather than solid bytes.
                    row[i] = ink ? static_cast<std::uint8_t>(gen() & gen()) : 0;
                }
            }
        }
        return out;
    }();
    return rows;
}

// Picks one of the 64 sample rows for job row r and channel c: r = 10, c = 3 gives 73 % 64 = 9. As
// 7 and 64 share no factor, a channel passes through all 64 before one repeats.
const std::vector<std::uint8_t>& Row(int r, int c) {
    return SampleRows()[static_cast<std::size_t>(r * 7 + c) % SampleRows().size()];
}

std::filesystem::path Scratch(const char* name) {
    return orv::ScratchFolder() / name;
}

std::unique_ptr<RipFileHeader> Header() {
    auto h = std::make_unique<RipFileHeader>();
    h->m_strPrinterName = "Bench";
    h->m_strResolution = "720*720";
    h->m_dHorRes = 720;
    h->m_dVerRes = 720;
    h->m_nWidthDots = kDots;
    h->m_nRows = kRows;
    h->m_nBitsPerDot = 1;
    h->m_nPreviewWidth = 100;
    h->m_nPreviewHeight = 100;
    // Three bytes for each of the 100 x 100 preview pixels; change it together with the two
    // preview sizes.
    h->m_pPreview.assign(3 * 100 * 100, 0x80);
    h->m_nChannels = kChannels;
    for (int c = 0; c < kChannels; ++c) {
        h->m_strInkName[static_cast<std::size_t>(c)] = "I" + std::to_string(c);
    }
    return h;
}

void WriteRipFile(const std::filesystem::path& path) {
    CRipFile file;
    file.Open(path, Header());
    // Chunks go in row by row with the channels innermost, the order in which BM_RipRead asks for
    // them.
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kChannels; ++c) {
            file.WriteChunk(std::span<const std::uint8_t>(Row(r, c)));
        }
    }
    file.CloseWrite();
}

// The baseline: the same row bytes through write() in 1 MiB blocks, then fsync
// as the RIP writer's commit does.
void WriteRawFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::uint8_t> block;
    block.reserve(1 << 20);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kChannels; ++c) {
            const auto& row = Row(r, c);
            // Testing before the insert keeps the block within its reserved capacity, so it never
            // reallocates. With a capacity of exactly 1 MiB, 419 rows (1,047,500 bytes) fit and
            // the next one triggers the write.
            if (block.size() + row.size() > block.capacity()) {
                benchmark::DoNotOptimize(::write(fd, block.data(), block.size()));
                block.clear();
            }
            block.insert(block.end(), row.begin(), row.end());
        }
    }
    // The rest of the job, which did not fill a block: 40000 rows less 95 blocks of 419 leave 195
    // rows.
    benchmark::DoNotOptimize(::write(fd, block.data(), block.size()));
    ::fsync(fd);
    ::close(fd);
}

void BM_RawWrite(benchmark::State& state) {
    const auto path = Scratch("bench_raw.bin");
    for (auto _ : state) {
        WriteRawFile(path);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_RipWrite(benchmark::State& state) {
    const auto path = Scratch("bench_rip.rip");
    for (auto _ : state) {
        WriteRipFile(path);
    }
    // Has to be read before the file is removed. Set against the job's 100 MB of rows, it shows
    // how the file's size compares with its input.
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
    // Counts row bytes, not file bytes, so the rate compares directly with the raw one whatever
    // size the RIP file has.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_RawRead(benchmark::State& state) {
    const auto path = Scratch("bench_raw.bin");
    // Written ahead of the loop, so only opening, reading and closing are timed.
    WriteRawFile(path);
    std::vector<std::uint8_t> block(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint64_t sum = 0;
        for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) {
            sum += block[static_cast<std::size_t>(n) - 1];
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_RipRead(benchmark::State& state) {
    const auto path = Scratch("bench_rip.rip");
    WriteRipFile(path);
    for (auto _ : state) {
        CRipFile file;
        file.Open(path);
        std::uint64_t sum = 0;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kChannels; ++c) {
                const std::uint8_t* row = file.ReadChunk(r, c);
                // Touching the last byte makes the result depend on each row returned. A null row
                // adds 1000000 instead of being dereferenced.
                sum += row != nullptr ? row[kRowBytes - 1] : 1000000;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

// Discards output, leaving the base class's packing to be timed without a device.
class BenchPrinter : public CPrinterBase {
public:
    void BeginJob(int, int, int, int) override {}
    void SendChannelLine(const LineDescriptor&, const BYTE*) override {}
    void WriteRaw(const BYTE*, int) override {}
};

// One unpacked row of 20000 dots (one byte per dot) into bits.
void BM_PackBitsLine(benchmark::State& state) {
    BenchPrinter p;
    p.AllocBuffers(kDots, 0);
    std::vector<std::uint8_t> dots(kDots);
    std::mt19937 gen(2);
    for (auto& d : dots) {
        // About one dot in four is set.
        d = gen() % 4 == 0 ? 1 : 0;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.PackBitsLine(dots.data(), kDots));
    }
    // Counts unpacked input, one byte per dot, not the 2500 bytes of bits.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDots);
}

// The packed rows of the sample job through the run coding.
void BM_RunLengthPack(benchmark::State& state) {
    BenchPrinter p;
    p.AllocBuffers(kDots, 0);
    PrinterJobRecord raw;
    raw.width = kDots;
    raw.rawLine = 1;
    // Done once before timing; the job record sets rawLine because the sample rows are already
    // packed.
    p.PrepareJob(raw);
    int i = 0;
    for (auto _ : state) {
        const auto& row = SampleRows()[static_cast<std::size_t>(i++) % SampleRows().size()];
        // The length is 2500 packed bytes here, not 20000 dots. RunLengthPack takes only a length,
        // so it works on what this call left in the printer; the order matters, and the time
        // covers both calls.
        p.PackBitsLine(row.data(), static_cast<int>(kRowBytes));
        benchmark::DoNotOptimize(p.RunLengthPack(static_cast<int>(kRowBytes)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRowBytes));
}

void BM_Memcpy(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> src(n, 1);
    std::vector<std::uint8_t> dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        // Makes the compiler assume memory is read here, so the copies are not dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Three fixed iterations, as each one moves the whole 100 MB job; the packing benchmarks let the
// library choose their count.
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RipWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RipRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PackBitsLine);
BENCHMARK(BM_RunLengthPack);
// The two sizes match the inputs of BM_PackBitsLine (20000 bytes) and BM_RunLengthPack (2500
// bytes).
BENCHMARK(BM_Memcpy)->Arg(kDots)->Arg(static_cast<int>(kRowBytes));

}  // namespace

BENCHMARK_MAIN();
