#pragma once
// The process-wide services of the engine in one place: the application
// profile, the message sink, the progress factory, the prompts, the engine's
// shared services (memory manager, colour manager, image-format registry,
// printer registry, executor) and its process-wide settings (interface
// language, codec defaults, raster load limit, printer-library overrides).
// One default context stands behind the free functions (AppProfile,
// ShowMessageBox, CurrentMemoryManager ...); code that runs on a worker takes
// a Context& and reaches nothing else, and a test builds its own context.
//
// The context owns the profile (shared, so a reader's snapshot survives a
// replacement) and points to everything else: the services belong to whoever
// built them (the program's start-up, a test), which installs them here and
// removes them before they die. Every slot may be read and changed from any
// thread.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ImageFileOptions.h"
#include "platform/Strings.h"

class CProfile;
class IMessageSink;
class IProgressFactory;
class IPrinterPrompts;
class CMemoryManager;
class CColorManager;
struct XjmFunctionTable;
struct XjpFunctionTable;

namespace orv {

class IPrintJobPrompt;
class ImageFormatRegistry;
class PrinterRegistry;
class Executor;

class Context {
public:
    // A context with an in-memory profile, the headless sink, prompts and
    // progress, and no services installed.
    constexpr Context() = default;
    ~Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The context behind the free functions; it lives as long as the process.
    static Context& Default();

    // A snapshot of the profile: it stays valid however long the caller
    // holds it, even when the profile is replaced meanwhile.
    std::shared_ptr<CProfile> Profile() const;
    // Null installs a fresh in-memory profile.
    void SetProfile(std::shared_ptr<CProfile> profile);

    // Null means the headless sink: standard error and the answer that changes nothing.
    IMessageSink* MessageSink() const { return m_messageSink.load(); }
    void SetMessageSink(IMessageSink* sink) { m_messageSink.store(sink); }
    // Shows a message through this context's sink (caption default: the application title).
    int ShowMessage(std::string_view text, unsigned type, std::string_view caption = {}) const;
    // Hands a notice to the sink without waiting for the user.
    void PostMessage(std::string_view text, unsigned type, std::string_view caption = {}) const;

    // Null means headless progress that never cancels.
    IProgressFactory* ProgressFactory() const { return m_progressFactory.load(); }
    void SetProgressFactory(IProgressFactory* factory) { m_progressFactory.store(factory); }

    // Null means the headless prompts (every dialog answers Cancel).
    IPrinterPrompts* Prompts() const { return m_prompts.load(); }
    void SetPrompts(IPrinterPrompts* prompts) { m_prompts.store(prompts); }

    // The Print Job dialog a window's Print asks; null: none is installed
    // (the window prints with the answers of the command line's print).
    IPrintJobPrompt* PrintJobPrompt() const { return m_printJobPrompt.load(); }
    void SetPrintJobPrompt(IPrintJobPrompt* prompt) { m_printJobPrompt.store(prompt); }

    CMemoryManager* MemoryManager() const { return m_memoryManager.load(); }
    void SetMemoryManager(CMemoryManager* manager) { m_memoryManager.store(manager); }
    // The slot itself, for the global name that stands for it.
    std::atomic<CMemoryManager*>& MemoryManagerSlot() { return m_memoryManager; }

    CColorManager* ColorManager() const { return m_colorManager.load(); }
    void SetColorManager(CColorManager* manager) { m_colorManager.store(manager); }

    ImageFormatRegistry* ImageFormats() const { return m_imageFormats.load(); }
    void SetImageFormats(ImageFormatRegistry* registry) { m_imageFormats.store(registry); }

    PrinterRegistry* Printers() const { return m_printers.load(); }
    void SetPrinters(PrinterRegistry* registry) { m_printers.store(registry); }

    Executor* GetExecutor() const { return m_executor.load(); }
    void SetExecutor(Executor* executor) { m_executor.store(executor); }

    // The language of this context's texts.
    Language CurrentLanguage() const { return m_language.load(); }
    void SetLanguage(Language language) { m_language.store(language); }
    // The text of a string-table id in this context's language (English when
    // the language lacks it, else "").
    std::string LoadString(int id) const;

    // The options codec objects made for this context start from.
    ImageFileOptions ImageFileDefaults() const;
    void SetImageFileDefaults(const ImageFileOptions& options);

    // Keep-raster loads are reduced to this many 2^20 samples (0: not set yet).
    int RasterLoadLimit() const { return m_rasterLoadLimit.load(); }
    void SetRasterLoadLimit(int limit) { m_rasterLoadLimit.store(limit); }
    std::atomic<int>& RasterLoadLimitSlot() { return m_rasterLoadLimit; }

    // In-process function tables that printers made for this context bind
    // instead of the client and driver plug-ins (tests); null means the plug-ins.
    const XjmFunctionTable* ClientLibraryOverride() const { return m_clientLibrary.load(); }
    void SetClientLibraryOverride(const XjmFunctionTable* table) { m_clientLibrary.store(table); }
    const XjpFunctionTable* DriverLibraryOverride() const { return m_driverLibrary.load(); }
    void SetDriverLibraryOverride(const XjpFunctionTable* table) { m_driverLibrary.store(table); }

    // The folder this context reads its data files from: its own when set,
    // else the program folder.
    std::filesystem::path ProgramFolder() const;
    void SetProgramFolder(std::filesystem::path folder);

private:
    // Guards the profile, the folder and the codec defaults; the rest are
    // single atomics.
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<CProfile> m_profile;
    std::atomic<IMessageSink*> m_messageSink{nullptr};
    std::atomic<IProgressFactory*> m_progressFactory{nullptr};
    std::atomic<IPrinterPrompts*> m_prompts{nullptr};
    std::atomic<IPrintJobPrompt*> m_printJobPrompt{nullptr};
    std::atomic<CMemoryManager*> m_memoryManager{nullptr};
    std::atomic<CColorManager*> m_colorManager{nullptr};
    std::atomic<ImageFormatRegistry*> m_imageFormats{nullptr};
    std::atomic<PrinterRegistry*> m_printers{nullptr};
    std::atomic<Executor*> m_executor{nullptr};
    std::shared_ptr<const std::filesystem::path> m_programFolder;
    std::atomic<Language> m_language{Language::English};
    ImageFileOptions m_imageFileDefaults;
    std::atomic<int> m_rasterLoadLimit{0};
    std::atomic<const XjmFunctionTable*> m_clientLibrary{nullptr};
    std::atomic<const XjpFunctionTable*> m_driverLibrary{nullptr};
};

}  // namespace orv
