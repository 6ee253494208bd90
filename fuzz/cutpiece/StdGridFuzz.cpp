// Feeds arbitrary bytes to the standard grid file's reader. A grid it
// accepts is written back (it must read back the same) and maps a few points
// inside and outside it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cutpiece/StdGrid.h"
#include "cutpiece/StdGridFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto content = ParseStdGrid(std::span(data, size));
    if (!content) {
        return 0;
    }
    const StdGrid& grid = content->grid;
    if (grid.columns < 2 || grid.rows < 2 ||
        grid.nodes.size() != static_cast<std::size_t>(grid.columns) * grid.rows ||
        content->seeds.size() > 29) {
        std::abort();
    }
    const std::string bytes = SerializeStdGrid(grid, content->seeds);
    const auto again =
        ParseStdGrid(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!again || again->grid.nodes.size() != grid.nodes.size() ||
        again->seeds.size() != content->seeds.size()) {
        std::abort();
    }
    if (grid.nodes.size() <= 10000) {
        const DPoint& first = grid.nodes.front();
        DPoint points[3] = {first, {first.x + 0.5, first.y + 0.5}, {-1e6, 1e6}};
        MapPointsThroughGrid(grid, 1, 1, 50, 180, 180, points, 3);
    }
    return 0;
}
