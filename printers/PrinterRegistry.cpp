/*
 * Maps printer names to functions that make printers, with a mutex around each access to the map.
 * PrintersOf picks the context's own registry or the process-wide one, and a scoped registration
 * adds a name there and removes it again at the end of its life.
 */
#include "printers/PrinterRegistry.h"

#include "platform/Context.h"
#include "printers/PrinterBase.h"

namespace orv {

PrinterRegistry& PrinterRegistry::Process() {
    static PrinterRegistry registry;
    return registry;
}

void PrinterRegistry::Add(const std::string& name, Creator creator) {
    std::lock_guard lock(m_mutex);
    m_creators[name] = std::move(creator);
}

void PrinterRegistry::Remove(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_creators.erase(name);
}

std::unique_ptr<CPrinterBase> PrinterRegistry::Create(const std::string& name) const {
    Creator creator;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_creators.find(name);
        if (it == m_creators.end()) {
            return nullptr;
        }
        // The creator is copied and called after the lock is released, because the mutex is not
        // recursive and a creator that used this registry would otherwise block itself.
        creator = it->second;
    }
    return creator();
}

bool PrinterRegistry::Contains(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return m_creators.contains(name);
}

PrinterRegistry& PrintersOf(Context& context) {
    PrinterRegistry* own = context.Printers();
    return own != nullptr ? *own : PrinterRegistry::Process();
}

ScopedPrinterRegistration::ScopedPrinterRegistration(std::string name,
                                                     PrinterRegistry::Creator creator)
    : ScopedPrinterRegistration(Context::Default(), std::move(name), std::move(creator)) {}

ScopedPrinterRegistration::ScopedPrinterRegistration(Context& context, std::string name,
                                                     PrinterRegistry::Creator creator)
    : m_registry(PrintersOf(context)), m_name(std::move(name)) {
    m_registry.Add(m_name, std::move(creator));
}

ScopedPrinterRegistration::~ScopedPrinterRegistration() {
    m_registry.Remove(m_name);
}

}  // namespace orv
