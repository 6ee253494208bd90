#pragma once
// SANE's configuration for tests: a folder of the program's own holding the
// test backend's settings. SANE learns the folder once per process, so one
// folder serves every case; each case rewrites the files it needs.

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include "support/TempDir.h"

namespace orv::test {

inline const TempDir& SaneConfigFolder() {
    static const TempDir* dir = [] {
        auto* d = new TempDir;
        setenv("SANE_CONFIG_DIR", d->path().c_str(), 1);
        // Kept loaded: what the backend keeps between scans stays reachable
        // from its globals instead of looking leaked after an unload.
        ::dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW);
        return d;
    }();
    return *dir;
}

// The test backend alone (or no backend), two devices, a small grey colour
// pattern at 100 dpi, then the given lines. The backend offers its data
// descriptor, so that a scan can wait for the backend's reader thread to send
// before it ends the scan (the thread is cancelled asynchronously).
inline void WriteSaneConfig(std::initializer_list<std::string> extra, bool withBackend = true) {
    const TempDir& dir = SaneConfigFolder();
    std::ofstream(dir / "dll.conf") << (withBackend ? "test\n" : "");
    std::ofstream conf(dir / "test.conf");
    // Every setting a case changes is written: the backend stays loaded and
    // keeps what an earlier configuration set.
    conf << "number_of_devices 2\nmode Gray\ndepth 8\nhand-scanner false\nthree-pass false\n"
            "resolution 100\ntest-picture \"Color pattern\"\nread-limit false\n"
            "read-limit-size 1\nread-status-code \"Default\"\nbr_x 40.0\nbr_y 30.0\n"
            "select-fd true\nread-delay false\nread-delay-duration 1000\n";
    for (const std::string& line : extra) {
        conf << line << "\n";
    }
}

}  // namespace orv::test
