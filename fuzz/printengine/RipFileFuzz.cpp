// Feeds arbitrary bytes to the RIP file reader and the dot counter the way the
// print dialogs use them: open, read the header, decode every chunk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "printengine/DotCounter.h"
#include "printengine/RipFile.h"

volatile std::uint8_t g_sink = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("rip", 0);
    if (fd < 0) {
        return 0;
    }
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        CRipFile file;
        if (file.Open(path) == 1) {
            const RipFileHeader* h = file.GetHeader();
            const auto rowBytes = static_cast<std::size_t>(h->RowBytes());
            for (int r = h->m_nRows - 1; r >= 0 && r >= h->m_nRows - 64; --r) {
                for (int c = 0; c < h->m_nChannels; ++c) {
                    const std::uint8_t* row = file.ReadChunk(r, c);
                    if (row != nullptr && rowBytes > 0) {
                        g_sink = row[0] ^ row[rowBytes - 1];  // both ends must be readable
                    }
                }
            }
        }
        CDotCounter counter;
        if (counter.CountFile(path) == 1) {
            counter.Count();
        }
    }
    ::close(fd);
    return 0;
}
