#include "core/CoreGlobals.h"

namespace orv {

CoreGlobals::CoreGlobals(std::uint64_t physicalMemory, CProfile* profile)
    : m_memoryManager(std::make_unique<CMemoryManager>(physicalMemory, profile)),
      m_installedMemoryManager(std::make_unique<ScopedMemoryManager>(*m_memoryManager)) {}

CoreGlobals::~CoreGlobals() {
    // Reverse order: uninstall before the manager goes.
    m_installedMemoryManager.reset();
    m_memoryManager.reset();
}

}  // namespace orv
