// Feeds arbitrary bytes to the colour block information reader (pages are
// read, not drawn) and checks that every page it hands on fits its grid.
#include <cstdint>
#include <cstdlib>

#include "colorcard/ColorBlockFile.h"
#include "fuzz/colorcard/FuzzFile.h"
#include "platform/Messages.h"

namespace {

// Answers every message with yes at once, so a question raised while reading never waits for a
// user.
class QuietSink : public IMessageSink {
public:
    int Show(std::string_view, std::string_view, unsigned) override { return IDYES; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the address handed to SetMessageSink stays valid after this call returns.
    static QuietSink sink;
    SetMessageSink(&sink);
    const MemoryFile file(data, size);
    if (!file.Valid()) {
        return 0;
    }
    CColorBlockFile reader;
    // The checks run inside this callback, so it has to be set before Load.
    reader.m_pageReader = [](const ColorBlockPage& page) {
        if (!page.cells.empty()) {
            // Both sides must be positive before the casts, since a negative one would turn into a
            // huge size. A page of 2 rows and 3 columns needs exactly 6 cells.
            if (page.rows <= 0 || page.columns <= 0 ||
                page.cells.size() !=
                    static_cast<std::size_t>(page.rows) * static_cast<std::size_t>(page.columns) ||
                ColorBlockBands(page.rows, page.columns).empty()) {
                __builtin_trap();
            }
        }
        for (const ColorBlockCell& cell : page.cells) {
            // A cell may have no values at all; otherwise it needs one per ink, each from 0 to
            // 100.
            if (!cell.values.empty() && static_cast<int>(cell.values.size()) != page.inkCount) {
                __builtin_trap();
            }
            for (const std::int16_t v : cell.values) {
                if (v < 0 || v > 100) {
                    __builtin_trap();
                }
            }
        }
    };
    reader.Load(file.Path());
    return 0;
}
