// The run-length packing that keeps a model's command bytes out of its data,
// against the base packing of the same packed rows in the same run: random
// rows (mostly literal runs) and the halftoned rows of a photograph. And the
// vector forms of the dot packings against their word-at-a-time forms on the
// same band of dot values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "printers/RowPacking.h"

namespace {

constexpr std::size_t kWidth = 4096;  // dots per row

using Rows = std::vector<std::vector<std::uint8_t>>;

Rows Pack(const std::vector<std::uint8_t>& dots, std::size_t width, std::size_t rows) {
    Rows packed(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        packed[r].resize((width + 7) / 8);
        orv::PackNonZeroBits(dots.data() + r * width, width, packed[r].data());
    }
    return packed;
}

const Rows& RandomRows() {
    static const Rows rows = [] {
        std::mt19937 rng(11);
        std::vector<std::uint8_t> dots(kWidth * 256);
        for (auto& d : dots) {
            d = static_cast<std::uint8_t>(rng() % 3 == 0);
        }
        return Pack(dots, kWidth, 256);
    }();
    return rows;
}

// ImageMagick's built-in rose photograph, enlarged, in grey, error-diffused to
// one bit per dot.
const Rows& PhotoRows() {
    static const Rows rows = [] {
        const std::size_t height = 256;
        std::vector<std::uint8_t> grey(kWidth * height);
        const std::string command = "convert rose: -resize " + std::to_string(kWidth) + "x" +
                                    std::to_string(height) + "! -colorspace gray -depth 8 gray:-";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe || std::fread(grey.data(), 1, grey.size(), pipe.get()) != grey.size()) {
            return Rows{};
        }
        std::vector<std::uint8_t> dots(grey.size());
        std::vector<int> error(kWidth + 2, 0);
        for (std::size_t y = 0; y < height; ++y) {
            int carry = 0;
            for (std::size_t x = 0; x < kWidth; ++x) {
                const int v = 255 - grey[y * kWidth + x] + carry + error[x + 1];
                const int out = v > 127 ? 255 : 0;
                dots[y * kWidth + x] = out != 0;
                const int e = v - out;
                carry = e * 7 / 16;
                error[x] += e * 3 / 16;
                error[x + 1] = e * 5 / 16;
                error[x + 2] += e / 16;
            }
        }
        return Pack(dots, kWidth, height);
    }();
    return rows;
}

constexpr orv::ForbiddenCounts kModeCounts{7, 27, 42};

template <bool kAvoiding>
void Encode(benchmark::State& state, const Rows& rows) {
    if (rows.empty()) {
        state.SkipWithError("no rows (ImageMagick missing?)");
        return;
    }
    std::vector<std::uint8_t> out(orv::RunLengthBound(rows[0].size()));
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& row : rows) {
            const std::size_t n =
                kAvoiding
                    ? orv::RunLengthEncodeAvoiding(row.data(), row.size(), out.data(), kModeCounts)
                    : orv::RunLengthEncode(row.data(), row.size(), out.data());
            benchmark::DoNotOptimize(n);
            bytes += row.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_BaseRandom(benchmark::State& s) {
    Encode<false>(s, RandomRows());
}
void BM_AvoidingRandom(benchmark::State& s) {
    Encode<true>(s, RandomRows());
}
void BM_BasePhoto(benchmark::State& s) {
    Encode<false>(s, PhotoRows());
}
void BM_AvoidingPhoto(benchmark::State& s) {
    Encode<true>(s, PhotoRows());
}
BENCHMARK(BM_BaseRandom);
BENCHMARK(BM_AvoidingRandom);
BENCHMARK(BM_BasePhoto);
BENCHMARK(BM_AvoidingPhoto);

// A band of dot values as the diffusion leaves it: a third of the dots set,
// with the codes of the three dot sizes (the high byte counts in two-bit RIP rows).
const std::vector<std::uint16_t>& DotValues() {
    static const std::vector<std::uint16_t> values = [] {
        std::mt19937 rng(7);
        const std::uint16_t codes[] = {0x0100, 0x0001, 0x0101};
        std::vector<std::uint16_t> v(kWidth * 64);
        for (auto& d : v) {
            d = rng() % 3 == 0 ? codes[rng() % 3] : 0;
        }
        return v;
    }();
    return values;
}

using ValuePacking = std::size_t (*)(const std::uint16_t*, std::size_t, std::uint8_t*);

void PackValues(benchmark::State& state, ValuePacking pack) {
    const std::vector<std::uint16_t>& values = DotValues();
    std::vector<std::uint8_t> out(kWidth / 4);
    for (auto _ : state) {
        for (std::size_t r = 0; r < values.size() / kWidth; ++r) {
            benchmark::DoNotOptimize(pack(values.data() + r * kWidth, kWidth, out.data()));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(values.size()));
}

// The two-bit RIP rows: every byte of the values is a bit.
void PackValueBytes(benchmark::State& state,
                    std::size_t (*pack)(const std::uint8_t*, std::size_t, std::uint8_t*)) {
    const std::vector<std::uint16_t>& values = DotValues();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    std::vector<std::uint8_t> out(kWidth / 4);
    for (auto _ : state) {
        for (std::size_t r = 0; r < values.size() / kWidth; ++r) {
            benchmark::DoNotOptimize(pack(bytes + 2 * r * kWidth, 2 * kWidth, out.data()));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(values.size()));
}

void BM_OneBitScalar(benchmark::State& s) {
    PackValues(s, orv::scalar::PackDotValuesOneBit);
}
void BM_OneBitVector(benchmark::State& s) {
    PackValues(s, orv::PackDotValuesOneBit);
}
void BM_TwoBitsScalar(benchmark::State& s) {
    PackValues(s, orv::scalar::PackDotValuesTwoBits);
}
void BM_TwoBitsVector(benchmark::State& s) {
    PackValues(s, orv::PackDotValuesTwoBits);
}
void BM_NonZeroBitsScalar(benchmark::State& s) {
    PackValueBytes(s, orv::scalar::PackNonZeroBits);
}
void BM_NonZeroBitsVector(benchmark::State& s) {
    PackValueBytes(s, orv::PackNonZeroBits);
}
BENCHMARK(BM_OneBitScalar);
BENCHMARK(BM_OneBitVector);
BENCHMARK(BM_TwoBitsScalar);
BENCHMARK(BM_TwoBitsVector);
BENCHMARK(BM_NonZeroBitsScalar);
BENCHMARK(BM_NonZeroBitsVector);

}  // namespace

BENCHMARK_MAIN();
