// Feeds arbitrary bytes to the screen project loader (through a file, as
// Load reads them) and checks that what it keeps stays within its bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "halftone/ScreenProject.h"
#include "halftone/Screening.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("screenproject", 0);
    if (fd < 0) {
        return 0;
    }
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so the loop carries on from where the last one
    // ended and gives the run up on an error or no progress.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    CScreenProject project;
    project.SetWait({});
    // Opening the /proc path gives a new file position at the start, so no rewind is needed after
    // writing. The descriptor must stay open until Load returns.
    const int result = project.Load("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (result != 0 && result != 1) {
        __builtin_trap();
    }
    for (int i = 0; i < project.GetCount(); ++i) {
        const ScreenProjectEntry* e = project.GetAt(i);
        // The null test comes first because the other tests read through the pointer.
        if (e == nullptr || e->name.size() > CScreenProject::kMaxNameBytes ||
            e->curvePointCount < 0 || e->curvePointCount > 16 ||
            (e->screening && e->screening->patternFile.size() > CScreenProject::kMaxPatternChars)) {
            __builtin_trap();
        }
    }
    // Entries are limited by the input's length, one per 41 bytes rounded down: 100 bytes may
    // yield at most 2.
    if (static_cast<std::size_t>(project.GetCount()) > size / 41) {
        __builtin_trap();
    }
    return 0;
}
