#include "widgets/ViewDialogs.h"

#include <map>

namespace {

std::map<unsigned, std::function<void()>>& Openers() {
    static std::map<unsigned, std::function<void()>> openers;
    return openers;
}

}  // namespace

void SetViewDialog(unsigned id, std::function<void()> opener) {
    if (opener) {
        Openers()[id] = std::move(opener);
    } else {
        Openers().erase(id);
    }
}

bool HasViewDialog(unsigned id) {
    return Openers().count(id) != 0;
}

std::function<void()> ViewDialogOpener(unsigned id) {
    const auto it = Openers().find(id);
    return it != Openers().end() ? it->second : std::function<void()>();
}
