// Feeds arbitrary bytes through the keyword tokenizer the way its readers do.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/TokenFile.h"

// Reads the input as a stream and checks each token offset that SplitTokens reports against the
// length ReadLine returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> bytes(data, data + size);
    FILE* f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "r");
    if (f == nullptr) {
        return 0;
    }
    CTokenFile tf;
    tf.AddCutChars(";", 1);
    tf.AddSeparators("_=,", 3);
    char line[64];
    int offsets[40];
    for (int guard = 0; guard < 10000; ++guard) {
        const int n = tf.ReadLine(f, line, sizeof line);
        // A zero length alone doesn't end the loop; the stream must also be at its end.
        if (n == 0 && std::feof(f)) {
            break;
        }
        int count = 0;
        tf.SplitTokens(line, n, offsets, 40, count);
        for (int i = 0; i < count; ++i) {
            // With n = 5 only offsets 0 to 4 pass.
            if (offsets[i] < 0 || offsets[i] >= n) {
                __builtin_trap();
            }
        }
    }
    std::fclose(f);
    return 0;
}
