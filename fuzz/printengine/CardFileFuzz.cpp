// Feeds arbitrary bytes to the card-file reader the way a card print and the
// measuring list use it: read against a four-ink printer, lay every card out
// into patch rows, enumerate the patches and their labels.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "printengine/CardFile.h"

volatile std::size_t g_sink = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("crd", 0);
    if (fd < 0) {
        return 0;
    }
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    orv::cards::CardInks inks{{"C", "M", "Y", "K"}, [](int, double t) { return t * t; }};
    if (const auto file = orv::cards::ReadCardFile(path, inks)) {
        std::vector<orv::cards::PatchRow> rows;
        for (const auto& item : file->items) {
            if (item.emptyRow) {
                rows.emplace_back();
            } else {
                orv::cards::LayoutCard(item.card, 8, 2, rows);
            }
        }
        std::size_t places = 0;
        for (const auto& row : rows) {
            places += row.places.size();
        }
        for (const auto& patch : orv::cards::EnumeratePatches(*file)) {
            places += orv::cards::PatchLabel(patch, inks.names).size();
        }
        g_sink = places;
    }
    ::close(fd);
    return 0;
}
