// Build tool: writes "EDPar.txt", the switch table of the three-size error
// diffusion: two tables of 65535 bytes, 131070 raw bytes in all.
//
// The diffusion reads one byte per pixel and uses only its low five bits s:
// when s is 8 or more and bit s of the value's switch mask is set, the pixel
// sends its error along the row instead of through its usual weights. The
// masks alone decide how often that happens per tone, so the bytes must make
// s uniform over 0..31 with no pattern of their own: every byte is the top
// byte of the next SplitMix64 output from the fixed seed below, so the file
// is identical on every build.
//
// Usage: orv_gen_edpar <output file>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/SafeWrite.h"

namespace {

constexpr std::size_t kTableSize = 65535;
constexpr std::uint64_t kSeed = 0x4544506172546162ULL;

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv_gen_edpar <output file>\n");
        return 2;
    }
    std::string bytes(2 * kTableSize, '\0');
    std::uint64_t state = kSeed;
    for (char& b : bytes) {
        b = static_cast<char>(SplitMix64(state) >> 56);
    }
    try {
        orv::WriteFileAtomic(argv[1], bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv_gen_edpar: %s\n", e.what());
        return 1;
    }
    return 0;
}
