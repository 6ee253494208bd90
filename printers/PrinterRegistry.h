#pragma once
// Printer models beyond the two the factory knows by name: a name and a
// function that makes the printer. The factory asks the context's registry
// (else the process's) for any name it does not know itself; tests register
// their own printers here for as long as a scope lives.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CPrinterBase;

namespace orv {

class Context;

class PrinterRegistry {
public:
    using Creator = std::function<std::unique_ptr<CPrinterBase>()>;

    // The registry that serves contexts with none installed.
    static PrinterRegistry& Process();

    void Add(const std::string& name, Creator creator);
    void Remove(const std::string& name);
    // Null when the name is not registered.
    std::unique_ptr<CPrinterBase> Create(const std::string& name) const;
    bool Contains(const std::string& name) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Creator> m_creators;
};

// The registry of the context, else the process's.
PrinterRegistry& PrintersOf(Context& context);

// Registers a printer under a name while it lives.
class ScopedPrinterRegistration {
public:
    ScopedPrinterRegistration(std::string name, PrinterRegistry::Creator creator);
    ScopedPrinterRegistration(Context& context, std::string name, PrinterRegistry::Creator creator);
    ~ScopedPrinterRegistration();
    ScopedPrinterRegistration(const ScopedPrinterRegistration&) = delete;
    ScopedPrinterRegistration& operator=(const ScopedPrinterRegistration&) = delete;

private:
    PrinterRegistry& m_registry;
    std::string m_name;
};

}  // namespace orv
