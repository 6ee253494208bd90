#pragma once
// The owner of the raster core's global objects. The program builds one at
// start-up; it builds the globals in start-up order, installs them
// (g_memoryManager, then g_imageToolkit) and destroys them in reverse order. Tests build
// their own managers instead and install them with orv::ScopedMemoryManager.

#include <cstdint>
#include <memory>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"

class CProfile;

namespace orv {

class CoreGlobals {
public:
    // physicalMemory 0 = the machine's; profile null = the application profile.
    explicit CoreGlobals(std::uint64_t physicalMemory = 0, CProfile* profile = nullptr);
    ~CoreGlobals();
    CoreGlobals(const CoreGlobals&) = delete;
    CoreGlobals& operator=(const CoreGlobals&) = delete;

    CMemoryManager& MemoryManager() { return *m_memoryManager; }
    CImageToolkit& Toolkit() { return *m_toolkit; }

private:
    std::unique_ptr<CMemoryManager> m_memoryManager;
    std::unique_ptr<ScopedMemoryManager> m_installedMemoryManager;
    std::unique_ptr<CImageToolkit> m_toolkit;
    std::unique_ptr<ScopedImageToolkit> m_installedToolkit;
};

}  // namespace orv
