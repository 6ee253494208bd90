/*
 * Keeps the process's current command table in one atomic pointer that scopes swap and restore, so
 * they must end in reverse order.
 */
#include "platform/OwnedCommands.h"

#include <atomic>

namespace orv {

namespace {
std::atomic<const OwnedCommandTable*> g_current{nullptr};
}  // namespace

const OwnedCommandTable* CurrentOwnedCommands() {
    return g_current.load();
}

OwnedCommandsScope::OwnedCommandsScope(const OwnedCommandTable* table)
    : m_before(g_current.exchange(table)) {}

OwnedCommandsScope::~OwnedCommandsScope() {
    g_current.store(m_before);
}

}  // namespace orv
