#pragma once
// The stop signals' handlers of the programs, installed for one test; after
// it the process is as it was: default actions, no stop request left, and a
// file-size limit that ends the process again.

#include <csignal>

#include "platform/StopSignals.h"

namespace orv::test {

class StopSignalsInstalled {
public:
    StopSignalsInstalled() { orv::InstallStopSignals(); }
    ~StopSignalsInstalled() {
        orv::RemoveStopSignals();
        orv::ClearStopRequest();
        std::signal(SIGXFSZ, SIG_DFL);
    }
    StopSignalsInstalled(const StopSignalsInstalled&) = delete;
    StopSignalsInstalled& operator=(const StopSignalsInstalled&) = delete;
};

}  // namespace orv::test
