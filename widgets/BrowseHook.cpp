/*
 * Holds one replaceable runner in a function-local static, built on first use, and forwards browse
 * requests to it.
 */
#include "widgets/BrowseHook.h"

namespace {
BrowseRunner& Runner() {
    static BrowseRunner runner;
    return runner;
}
}  // namespace

void SetBrowseRunner(BrowseRunner runner) {
    Runner() = std::move(runner);
}

int RunBrowse(const std::vector<BrowseEntry>& entries, int selection, QWidget* parent) {
    return Runner() ? Runner()(entries, selection, parent) : -1;
}
