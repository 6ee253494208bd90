// Build tool: writes the stored dot-growth sequences of the screening engine
// as a C++ source file.
//
// Two families are made:
// - eight grain sequences of 783, 763, 803, 767, 802, 771, 786 and 773
//   offsets, every offset within -16..15 in both directions;
// - twelve start sequences of 210 offsets within the disk x² + y² <= 81
//   (so within -9..9), from which the fourteen start tables are taken.
//
// Every sequence grows one connected cluster from (0, 0): the next offset is
// a 4-neighbour of an offset already taken, chosen among the free
// neighbours by the smallest key (squared distance from the centre) x (1 +
// jitter), jitter drawn from a SplitMix64 stream with a fixed seed per
// sequence. The jitter makes the grains ragged like sand while the distance
// keeps them compact. The first two grain sequences begin with fixed rows
// that the growth then continues. The file is identical on every build.
//
// Usage: orv_gen_dot_sequences <output.cpp>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/SafeWrite.h"

namespace {

using Offset = std::pair<int, int>;

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Grows a connected cluster of `length` offsets from the given start.
// inside(x, y) tells the allowed region.
template <class Inside>
std::vector<Offset> Grow(std::vector<Offset> start, std::size_t length, std::uint64_t seed,
                         Inside inside) {
    std::set<Offset> taken(start.begin(), start.end());
    std::vector<Offset> out = std::move(start);
    std::uint64_t state = seed;
    // Each free neighbour keeps the key it was given when first seen, so a
    // cell's chance does not change with the order of discovery.
    std::vector<std::pair<double, Offset>> frontier;
    std::set<Offset> seen = taken;
    const auto addNeighbours = [&](const Offset& p) {
        static constexpr std::array<Offset, 4> kSteps = {Offset{1, 0}, Offset{-1, 0}, Offset{0, 1},
                                                         Offset{0, -1}};
        for (const Offset& s : kSteps) {
            const Offset q{p.first + s.first, p.second + s.second};
            if (!inside(q.first, q.second) || seen.count(q) != 0) {
                continue;
            }
            seen.insert(q);
            const double jitter =
                static_cast<double>(SplitMix64(state) >> 11) / static_cast<double>(1ULL << 53);
            const double d2 = q.first * q.first + q.second * q.second;
            frontier.emplace_back((d2 + 0.5) * (1.0 + 1.5 * jitter), q);
        }
    };
    for (const Offset& p : out) {
        addNeighbours(p);
    }
    while (out.size() < length) {
        if (frontier.empty()) {
            throw std::runtime_error("region too small for the sequence");
        }
        const auto best = std::min_element(frontier.begin(), frontier.end());
        const Offset next = best->second;
        frontier.erase(best);
        if (taken.count(next) != 0) {
            continue;
        }
        taken.insert(next);
        out.push_back(next);
        addNeighbours(next);
    }
    return out;
}

void Emit(std::string& text, const char* name, const std::vector<std::vector<Offset>>& tables) {
    for (std::size_t t = 0; t < tables.size(); ++t) {
        text += "const DotOffset " + std::string(name) + std::to_string(t) + "[] = {";
        for (std::size_t i = 0; i < tables[t].size(); ++i) {
            text += (i % 8 == 0) ? "\n    " : " ";
            text += "{" + std::to_string(tables[t][i].first) + ", " +
                    std::to_string(tables[t][i].second) + "},";
        }
        text += "\n};\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv_gen_dot_sequences <output.cpp>\n");
        return 2;
    }
    try {
        static constexpr std::array<std::size_t, 8> kGrainLengths = {783, 763, 803, 767,
                                                                     802, 771, 786, 773};
        const std::vector<std::vector<Offset>> fixedStarts = {
            {{0, 0},
             {0, -1},
             {1, 0},
             {1, -1},
             {-1, 0},
             {0, 1},
             {-1, 1},
             {-1, -1},
             {1, 1},
             {-2, 1},
             {-2, 0},
             {1, 2}},
            {{0, 0},
             {1, 0},
             {1, -1},
             {0, -1},
             {-1, 0},
             {-1, -1},
             {0, 1},
             {1, 1},
             {-1, 1},
             {2, 0},
             {2, 1},
             {2, -1}},
        };
        std::vector<std::vector<Offset>> grains;
        for (std::size_t i = 0; i < kGrainLengths.size(); ++i) {
            std::vector<Offset> start =
                i < fixedStarts.size() ? fixedStarts[i] : std::vector<Offset>{{0, 0}};
            grains.push_back(
                Grow(std::move(start), kGrainLengths[i], 0x5A4E4400ULL + i,
                     [](int x, int y) { return x >= -16 && x <= 15 && y >= -16 && y <= 15; }));
        }
        std::vector<std::vector<Offset>> starts;
        for (std::size_t i = 0; i < 12; ++i) {
            starts.push_back(Grow({{0, 0}}, 210, 0x53544152ULL + 7 * i,
                                  [](int x, int y) { return x * x + y * y <= 81; }));
        }

        std::string text =
            "// Generated by orv_gen_dot_sequences; do not edit.\n"
            "#include \"halftone/DotSequences.h\"\n\nnamespace orv::dotseq {\nnamespace {\n";
        Emit(text, "kGrain", grains);
        Emit(text, "kStart", starts);
        text += "}  // namespace\n\nconst DotSequence kGrainSequences[8] = {\n";
        for (std::size_t i = 0; i < grains.size(); ++i) {
            text += "    {kGrain" + std::to_string(i) + ", " + std::to_string(grains[i].size()) +
                    "},\n";
        }
        text += "};\n\nconst DotSequence kStartSequences[12] = {\n";
        for (std::size_t i = 0; i < starts.size(); ++i) {
            text += "    {kStart" + std::to_string(i) + ", " + std::to_string(starts[i].size()) +
                    "},\n";
        }
        text += "};\n\n}  // namespace orv::dotseq\n";
        orv::WriteFileAtomic(argv[1], text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv_gen_dot_sequences: %s\n", e.what());
        return 1;
    }
    return 0;
}
