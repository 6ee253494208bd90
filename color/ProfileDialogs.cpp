#include "color/ProfileDialogs.h"

#include <atomic>

namespace {
std::atomic<IProfileFileDialogs*> g_dialogs{nullptr};
}  // namespace

void SetProfileFileDialogs(IProfileFileDialogs* dialogs) {
    g_dialogs.store(dialogs);
}

IProfileFileDialogs* GetProfileFileDialogs() {
    return g_dialogs.load();
}
