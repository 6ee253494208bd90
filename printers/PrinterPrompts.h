#pragma once
// The file dialogs the printer code asks for (the print file of the file port,
// report files) and the overwrite question of the package installer. The GUI installs an
// implementation that shows them on its own thread; without one every dialog answers Cancel.

#include <optional>
#include <string>

struct FileDialogRequest {
    bool save = true;
    std::string title;             // empty: the dialog's own
    std::string defaultExtension;  // without the dot
    std::string initialPath;       // folder and file name shown first
    std::string filter;            // "Text (*.ext)|*.ext||"
    bool promptOverwrite = false;
    // An open dialog takes only an existing file unless this is cleared.
    bool mustExist = true;
};

class IPrinterPrompts {
public:
    virtual ~IPrinterPrompts() = default;
    // The chosen path, or nullopt when the operator cancelled.
    virtual std::optional<std::string> AskFile(const FileDialogRequest& request) = 0;
    // The overwrite question about an existing file: 0 No, 1 No to All, 2 Yes,
    // 3 Yes to All. Without a user nothing is overwritten.
    virtual int AskOverwrite(const std::string& /*path*/) { return kOverwriteNo; }

    static constexpr int kOverwriteNo = 0;
    static constexpr int kOverwriteNoToAll = 1;
    static constexpr int kOverwriteYes = 2;
    static constexpr int kOverwriteYesToAll = 3;
};

namespace orv {
class Context;
}

// The prompts of the default context. Not owned; null restores the headless prompts.
void SetPrinterPrompts(IPrinterPrompts* prompts);
IPrinterPrompts& PrinterPrompts();
// The prompts of the given context (the headless ones when it has none).
IPrinterPrompts& PrinterPrompts(const orv::Context& context);

namespace orv {

class ScopedPrinterPrompts {
public:
    explicit ScopedPrinterPrompts(IPrinterPrompts* prompts);
    ~ScopedPrinterPrompts();
    ScopedPrinterPrompts(const ScopedPrinterPrompts&) = delete;
    ScopedPrinterPrompts& operator=(const ScopedPrinterPrompts&) = delete;

private:
    IPrinterPrompts* m_previous;
};

}  // namespace orv
