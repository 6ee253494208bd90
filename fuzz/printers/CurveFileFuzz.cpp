// Loads arbitrary bytes as a channel curve file and builds every curve's table.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "printers/DensityCurves.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // mkstemp overwrites the six X characters in this string, so afterwards path holds the real
    // file name. The file is then reopened by name to write the input.
    std::string path = (std::filesystem::temp_directory_path() / "orv-cha-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        return 0;
    }
    ::close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CDensityCurves curves;
    // The result is ignored: the checks below must hold after a refused load too.
    curves.LoadCurveFile(path, "fuzz");
    for (int c = 0; c < CDensityCurves::kCurves; ++c) {
        if (curves.PointCount(c) < 0 || curves.PointCount(c) > CDensityCurves::kMaxPoints) {
            std::abort();
        }
        curves.ShowCurve(c);
        // BuildDensityTable takes no index, so ShowCurve has to come first. The table size is
        // checked only when it returns 0.
        if (curves.BuildDensityTable() == 0 &&
            curves.DensityTable().size() != static_cast<std::size_t>(CDensityCurves::kTableSize)) {
            std::abort();
        }
    }
    std::filesystem::remove(path);
    return 0;
}
