// Streaming print data through the transport over a bus that completes at once,
// against plain memcpy of the same bytes: the transport's own cost per byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "driver/XjUsbDevice.h"
#include "support/SimUsbBus.h"

namespace {

constexpr std::size_t kStream = std::size_t{1} << 30;
constexpr std::size_t kWrite = std::size_t{1} << 20;
constexpr std::size_t kSource = std::size_t{64} << 20;

const std::vector<std::uint8_t>& Source() {
    static const std::vector<std::uint8_t> source = [] {
        std::vector<std::uint8_t> v(kSource);
        std::mt19937 rng(5);
        for (auto& b : v) {
            b = static_cast<std::uint8_t>(rng());
        }
        return v;
    }();
    return source;
}

// The baseline: the same 1 GiB in the same writes, each copied in pieces of
// one chunk into one buffer of the write's size. With a bus that completes at
// once the transport reuses the same few blocks, so its copies also land in a
// warm buffer of about that size.
void BM_MemcpyBaseline(benchmark::State& state) {
    const auto& source = Source();
    const std::size_t chunk = orv::driver::XjUsbChunkSize(3);
    std::vector<std::uint8_t> dest(kWrite);
    for (auto _ : state) {
        for (std::size_t done = 0; done < kStream; done += kWrite) {
            const std::uint8_t* from = source.data() + done % kSource;
            for (std::size_t at = 0; at < kWrite; at += chunk) {
                std::memcpy(dest.data() + at, from + at, std::min(chunk, kWrite - at));
            }
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStream));
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransportStream(benchmark::State& state) {
    using namespace orv::driver;
    const auto& source = Source();
    orv::test::SimUsbBus bus(3, orv::test::SimUsbBus::Completion::Inline);
    bus.keepData = false;
    XjUsbDevice dev(bus);
    if (dev.start() != STATUS_SUCCESS) {
        state.SkipWithError("start failed");
        return;
    }
    for (auto _ : state) {
        for (std::size_t done = 0; done < kStream; done += kWrite) {
            const IoResult r = dev.queueWrite(std::span(source.data() + done % kSource, kWrite));
            if (r.status != STATUS_SUCCESS) {
                state.SkipWithError("write refused");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStream));
}
BENCHMARK(BM_TransportStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
