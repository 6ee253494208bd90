/*
 * Picks the object that answers printer questions: the one set in the given context or, when that
 * is null, one shared fallback whose file dialogs come back cancelled.
 */
#include "printers/PrinterPrompts.h"

#include "platform/Context.h"

namespace {

class HeadlessPrompts : public IPrinterPrompts {
public:
    std::optional<std::string> AskFile(const FileDialogRequest&) override { return std::nullopt; }
};

// Never destroyed: a writer thread may still ask while the process ends.
IPrinterPrompts& Headless() {
    static HeadlessPrompts* const prompts = new HeadlessPrompts;
    return *prompts;
}

}  // namespace

void SetPrinterPrompts(IPrinterPrompts* prompts) {
    orv::Context::Default().SetPrompts(prompts);
}

IPrinterPrompts& PrinterPrompts() {
    return PrinterPrompts(orv::Context::Default());
}

IPrinterPrompts& PrinterPrompts(const orv::Context& context) {
    IPrinterPrompts* p = context.Prompts();
    return p != nullptr ? *p : Headless();
}

namespace orv {

// The initialiser saves the current prompts before the body replaces them, so nested scopes must
// end in reverse order.
ScopedPrinterPrompts::ScopedPrinterPrompts(IPrinterPrompts* prompts)
    : m_previous(Context::Default().Prompts()) {
    SetPrinterPrompts(prompts);
}

ScopedPrinterPrompts::~ScopedPrinterPrompts() {
    SetPrinterPrompts(m_previous);
}

}  // namespace orv
