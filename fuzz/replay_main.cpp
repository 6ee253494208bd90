// Drives a fuzz entry point without libFuzzer: every file of the corpus folders
// given on the command line, then deterministic mutations of each (bit flips,
// truncations, byte stores of boundary values), so CI exercises the readers
// with hostile input on every run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::vector<uint8_t>& bytes) {
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

void Mutate(const std::vector<uint8_t>& seed, uint32_t rounds) {
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    static const uint8_t kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40};
    for (uint32_t r = 0; r < rounds; ++r) {
        std::vector<uint8_t> m = seed;
        if (m.empty()) {
            m.push_back(static_cast<uint8_t>(next()));
        }
        switch (next() % 4) {
            case 0:
                m[next() % m.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
                break;
            case 1:
                m.resize(next() % m.size());
                break;
            case 2:
                for (int k = 0; k < 4; ++k) {
                    m[next() % m.size()] = kValues[next() % sizeof kValues];
                }
                break;
            default: {
                const size_t at = next() % m.size();
                for (size_t k = at; k < m.size() && k < at + 4; ++k) {
                    m[k] = 0xFF;
                }
                break;
            }
        }
        Run(m);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            Run(bytes);
            Mutate(bytes, 300);
            ++files;
        }
    }
    Run({});
    std::printf("replayed %zu corpus files\n", files);
    // Without seeds the replay tries only mutations of nothing: it would
    // pass while testing next to nothing of the reader.
    if (files == 0) {
        std::fprintf(stderr, "no seed file in the corpus folders given\n");
        return 1;
    }
    return 0;
}
