/*
 * Builds the raster core's globals, installs each right after building it, and takes them down in
 * reverse.
 */
#include "core/CoreGlobals.h"

namespace orv {

// The header's member order, not the order of this list, decides what is built first.
CoreGlobals::CoreGlobals(std::uint64_t physicalMemory, CProfile* profile)
    : m_memoryManager(std::make_unique<CMemoryManager>(physicalMemory, profile)),
      m_installedMemoryManager(std::make_unique<ScopedMemoryManager>(*m_memoryManager)),
      m_toolkit(std::make_unique<CImageToolkit>()),
      m_installedToolkit(std::make_unique<ScopedImageToolkit>(*m_toolkit)) {}

CoreGlobals::~CoreGlobals() {
    // Reverse order: each global is uninstalled before it goes.
    m_installedToolkit.reset();
    m_toolkit.reset();
    m_installedMemoryManager.reset();
    m_memoryManager.reset();
}

}  // namespace orv
