// A user installs Orvane and opens the instrument set-up on a machine where
// no spectrophotometer is plugged in: the installed instrument plug-in asks
// the real colour instrument tool for its instruments, reports that none is
// connected within its time limit even when the tool's USB scan hangs, and
// leaves no process of the tool behind.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// Children of this process, living or not reaped.
int Children() {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        count += ppid == ::getpid();
    }
    return count;
}

TEST(InstrumentScenario, TheInstalledPlugInFindsNoInstrumentAndLeavesNoProcess) {
    TempDir prefix;
    const RunResult install = InstallBuildInto(prefix.path());
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const fs::path plugin = prefix.path() / "lib/orvane/plugins/libEyeOne.so";
    ASSERT_TRUE(fs::exists(plugin));

    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto isConnected = reinterpret_cast<int (*)()>(dlsym(library, "I1_IsConnected"));
    auto getOption = reinterpret_cast<const char* (*)(const char*)>(dlsym(library, "I1_GetOption"));
    ASSERT_NE(isConnected, nullptr);
    ASSERT_NE(getOption, nullptr);
    const int before = Children();
    // 2: no instrument listed; 8: the tool's USB scan did not end in time.
    const int connected = isConnected();
    EXPECT_TRUE(connected == 2 || connected == 8) << connected;
    EXPECT_STRNE(getOption("LastError"), "");
    EXPECT_EQ(Children(), before);
    dlclose(library);
}

}  // namespace
}  // namespace orv::test::system
