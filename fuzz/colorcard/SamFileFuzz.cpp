// Feeds arbitrary bytes to the spot-colour sample file reader: it either
// refuses the file with its bad-data error or returns records and a profile
// that passed the header checks.
#include <cstdint>
#include <cstring>

#include "colorcard/SpotSamples.h"
#include "fuzz/colorcard/FuzzFile.h"
#include "platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryFile file(data, size);
    if (!file.Valid()) {
        return 0;
    }
    try {
        const SampleFileContents contents = ReadSampleFile(file.Path());
        if (!contents.profile.empty() &&
            (contents.profile.size() + 4 > size || contents.profile.size() < 128 ||
             std::memcmp(contents.profile.data() + 36, "acsp", 4) != 0)) {
            __builtin_trap();
        }
    } catch (const ErrorId& e) {
        if (e.id() != kErrFileBadData) {
            __builtin_trap();
        }
    } catch (const CFileException&) {
    }
    return 0;
}
