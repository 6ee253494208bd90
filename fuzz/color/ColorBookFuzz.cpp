// Feeds arbitrary bytes to the colour-book reader in both naming modes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "color/ColorBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each mode gets a fresh book, so nothing read in the first pass can affect the second.
    for (const bool namesAfterEquals : {true, false}) {
        CColorBook book;
        const int count =
            book.ReadMemory(std::span<const std::uint8_t>(data, size), namesAfterEquals);
        // A negative count fails too, because the cast makes it huge. The page size is tested
        // before it divides, and the division rounds down: 20 colours at 7 a page must report 2
        // pages.
        const bool consistent = count == book.GetColorCount() &&
                                static_cast<std::size_t>(count) == book.GetColors().size() &&
                                (count == 0 || (book.GetPageSize() > 0 &&
                                                book.GetPageCount() == count / book.GetPageSize()));
        if (!consistent) {
            __builtin_trap();
        }
    }
    return 0;
}
