// Arbitrary bytes through the DSC parser: the first byte chooses the block
// size the rest is fed in, then the fixup and the page lookups the job feed makes.
#include <cstddef>
#include <cstdint>

#include "imageio/postscript/DscParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv::ps;
    if (size == 0) {
        return 0;
    }
    const std::size_t block = 1 + data[0] % 97;
    ++data;
    --size;
    auto parser = DscInit();
    int answers = 0;
    parser->messages = [&answers](int, std::string_view) { return answers++ % 3; };
    DscSetLength(*parser, size);
    const char* text = reinterpret_cast<const char*>(data);
    int code = 0;
    for (std::size_t at = 0; at < size && code != kDscError && code != kDscNotDsc; at += block) {
        code = DscScanData(*parser, text + at, size - at < block ? size - at : block);
    }
    if (code == kDscError || code == kDscNotDsc) {
        return 0;
    }
    DscScanData(*parser, nullptr, 0);
    DscFixup(*parser);
    for (int n = 0; n <= parser->PageCount() + 1; ++n) {
        if (const DscPage* page = parser->PageByOrder(n)) {
            if (page->begin > page->end || page->end > size) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
