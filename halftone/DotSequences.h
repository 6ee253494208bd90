#pragma once
// The stored dot-growth sequences, generated at build time by
// halftone/tools/gen_dot_sequences.cpp (see there how they are made).

#include <cstddef>

struct DotOffset {
    int x;
    int y;
    bool operator==(const DotOffset&) const = default;
};

namespace orv::dotseq {

struct DotSequence {
    const DotOffset* points;
    std::size_t count;
};

// Eight grain sequences within -16..15, each starting at (0, 0).
extern const DotSequence kGrainSequences[8];
// Twelve start sequences of 210 offsets within x² + y² <= 81.
extern const DotSequence kStartSequences[12];

}  // namespace orv::dotseq
