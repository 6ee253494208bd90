#pragma once
// The file dialogs the printer code asks for (the print file of the file port,
// report files). The GUI installs an implementation that shows them on its own
// thread; without one every dialog answers Cancel.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct FileDialogRequest {
    bool save = true;
    std::string defaultExtension;  // without the dot
    std::string initialPath;       // folder and file name shown first
    std::string filter;            // "Text (*.ext)|*.ext||"
    bool promptOverwrite = false;
};

class IPrinterPrompts {
public:
    virtual ~IPrinterPrompts() = default;
    // The chosen path, or nullopt when the operator cancelled.
    virtual std::optional<std::string> AskFile(const FileDialogRequest& request) = 0;
};

// Not owned; null restores the headless prompts.
void SetPrinterPrompts(IPrinterPrompts* prompts);
IPrinterPrompts& PrinterPrompts();

namespace orv {

// Test double: answers from a queue of paths (nullopt = Cancel), then Cancel.
class ScriptedPrompts : public IPrinterPrompts {
public:
    std::optional<std::string> AskFile(const FileDialogRequest& request) override;
    void QueueAnswer(std::optional<std::string> path);
    int Asked() const;
    FileDialogRequest LastRequest() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::optional<std::string>> m_answers;
    std::vector<FileDialogRequest> m_requests;
};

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
