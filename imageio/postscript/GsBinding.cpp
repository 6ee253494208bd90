// The interpreter binding: revision check, start with a fixed argument list,
// string feeding, and the run of one import's job.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imageio/postscript/PsSession.h"
#include "platform/Messages.h"

namespace orv::ps {

namespace {

constexpr int kFirstRevision = 703;
constexpr std::size_t kPrintfBuffer = 2048;

void Say(const std::string& text) {
    ShowMessageBox(text);
}

}  // namespace

// Half the physical memory, in bytes: 2097152 pages of 4096 bytes are 8 GiB and give 4 GiB.
// sysconf returns -1 when it can't tell, which leads to a fixed 1 GiB. The casts come before the
// product so that it is formed in 64 bits.
std::uint64_t DefaultPsMemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) {
        return 1ULL << 30;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) / 2;
}

// Safe to call again: a binding that is already set up is kept. The api pointer is stored only
// after every check has passed, so a non-null s.gs.api means that the revision and the listed
// functions are usable.
int LoadGhostscriptDll(PsSession& s) {
    if (s.gs.api != nullptr) {
        return 0;
    }
    s.gs = GsBinding{};
    const GsApi* api = s.settings.api != nullptr ? s.settings.api : &LibGsApi();
    if (api->revision == nullptr) {
        Say("Can't find gsapi_revision. Need Ghostscript 7.03 or later.");
        return -1;
    }
    gsapi_revision_t record{};
    if (api->revision(&record, sizeof record) != 0) {
        Say("Unable to identify Ghostscript DLL revision - it must be newer than needed.");
        return -1;
    }
    // Releases from 7.04 on render; there is no upper bound.
    if (record.revision <= kFirstRevision) {
        Say("Wrong version of DLL found.Need version  703 - 899");
        return -1;
    }
    // The functions called later without a null check of their own. set_stdio_with_handle and
    // purge_control_paths are not listed, because InstallGsOutput and LockGsPaths test for them
    // where they are used.
    const std::pair<const void*, const char*> functions[] = {
        {reinterpret_cast<const void*>(api->new_instance), "gsapi_new_instance"},
        {reinterpret_cast<const void*>(api->delete_instance), "gsapi_delete_instance"},
        {reinterpret_cast<const void*>(api->set_display_callback), "gsapi_set_display_callback"},
        {reinterpret_cast<const void*>(api->init_with_args), "gsapi_init_with_args"},
        {reinterpret_cast<const void*>(api->run_string_begin), "gsapi_run_string_begin"},
        {reinterpret_cast<const void*>(api->run_string_continue), "gsapi_run_string_continue"},
        {reinterpret_cast<const void*>(api->run_string_end), "gsapi_run_string_end"},
        {reinterpret_cast<const void*>(api->exit), "gsapi_exit"},
        {reinterpret_cast<const void*>(api->add_control_path), "gsapi_add_control_path"},
    };
    for (const auto& [fn, name] : functions) {
        if (fn == nullptr) {
            Say(std::string("Can't find ") + name);
            return -1;
        }
    }
    s.gs.api = api;
    s.gs.revision = record.revision;
    s.gs.state = 0;
    return 0;
}

// Refuses while state is not 0, so a job must set it to 0 first. The reset also drops the captured
// output, so GsStopReason has to be asked before this call.
int UnloadGhostscriptDll(PsSession& s) {
    if (s.gs.state != 0) {
        return -1;
    }
    if (s.gs.api != nullptr && s.gs.instance != nullptr) {
        s.gs.api->delete_instance(s.gs.instance);
    }
    s.gs = GsBinding{};
    return 0;
}

// Cuts one word off text into out and returns where the next one starts, or null when only blanks
// were left. Quotes may open inside a word and protect blanks: "-sFONTPATH=/my fonts" in quotes
// comes out as one word. A quote that is never closed runs to the end of the text.
const char* NextGsArgument(const char* text, std::string& out, bool keepQuotes) {
    out.clear();
    if (text == nullptr) {
        return nullptr;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    if (*text == '\0') {
        return nullptr;
    }
    while (*text != '\0' && *text != ' ' && *text != '\t') {
        if (*text == '"') {
            if (keepQuotes) {
                out += '"';
            }
            ++text;
            while (*text != '\0' && *text != '"') {
                out += *text++;
            }
            if (*text == '"') {
                if (keepQuotes) {
                    out += '"';
                }
                ++text;
            }
        } else {
            out += *text++;
        }
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    return text;
}

std::vector<std::string> GsArguments(const PsSession& s) {
    std::vector<std::string> args;
    // The interpreter takes the first argument as the program name and doesn't read it as an
    // option.
    args.emplace_back("orvane");
    if (!s.settings.gsLib.empty()) {
        args.push_back("-I" + s.settings.gsLib);
    }
    args.emplace_back("-dNODISPLAY");
    args.emplace_back("-dNOPAUSE");
    // The interpreter runs locked down from the start; only the document
    // (and its unpacked copy) may be read besides its own files.
    args.emplace_back("-dSAFER");
    args.emplace_back("-dNOPLATFONTS");
    args.emplace_back("-dDOPDFMARKS");
    // A PDF page is placed by the same box its size is taken from.
    args.emplace_back("-dUseCropBox");
    std::string fontOption = "-dNOPLATFONTS";
    if (!s.settings.fontPath.empty()) {
        fontOption += " \"-sFONTPATH=" + s.settings.fontPath + "\"";
    }
    std::string word;
    // The end shows as an empty word, not as a null rest: the last word is returned together with
    // a pointer to the terminator, and only the call after it leaves word empty.
    for (const char* rest = NextGsArgument(fontOption.c_str(), word, false); !word.empty();
         rest = NextGsArgument(rest, word, false)) {
        args.push_back(word);
    }
    // The interpreter's own allocations stop at the limit with a VMerror,
    // which ends the import instead of the program.
    const std::uint64_t limit =
        s.settings.maxMemoryBytes != 0 ? s.settings.maxMemoryBytes : DefaultPsMemoryLimit();
    // -K counts in units of 1024 bytes, so 4 GiB becomes -K4194304. The lower bound of 1 keeps a
    // limit under 1024 bytes from turning into 0.
    args.push_back("-K" + std::to_string(std::max<std::uint64_t>(limit >> 10, 1)));
    return args;
}

int StartGsInstance(PsSession& s) {
    if (s.gs.revision <= kFirstRevision) {
        return -1;
    }
    // argv points into these strings, so args must not change or go out of scope until
    // init_with_args has returned.
    std::vector<std::string> args = GsArguments(s);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (s.gs.instance == nullptr) {
        const int code = s.gs.api->new_instance(&s.gs.instance, nullptr);
        if (code != 0) {
            s.gs.instance = nullptr;
            char text[64];
            std::snprintf(text, sizeof text, "gsapi_new_instance returns %d\n", code);
            Say(text);
            return code;
        }
        // The display callbacks have to be set between new_instance and init_with_args. The output
        // hook goes in here too, so that messages printed during the start are already caught.
        s.gs.api->set_display_callback(s.gs.instance, GsDisplayCallbacks());
        InstallGsOutput(s);
    }
    const int code =
        s.gs.api->init_with_args(s.gs.instance, static_cast<int>(args.size()), argv.data());
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "gsapi_init_with_args returns %d\n", code);
        Say(text);
        return code;
    }
    // The paths are closed before any of the document's text is sent; a nonzero result counts as a
    // failed start.
    return LockGsPaths(s);
}

// Asking for more input is the normal answer between two pieces, so it is turned into 0.
// lastResult keeps the outcome for RunGhostscript; the 255 for a missing instance is returned
// without touching it.
int SendGsString(PsSession& s, const char* text, std::size_t length) {
    if (s.gs.api == nullptr || s.gs.api->run_string_continue == nullptr ||
        s.gs.instance == nullptr) {
        return 255;
    }
    int exitCode = 0;
    int code = s.gs.api->run_string_continue(s.gs.instance, text, static_cast<unsigned>(length), 0,
                                             &exitCode);
    if (code == kGsNeedInput) {
        code = 0;
    }
    s.gs.lastResult = code;
    return code;
}

int SendGsString(PsSession& s, const std::string& text) {
    return SendGsString(s, text.data(), text.size());
}

int GsPrintf(PsSession& s, const char* format, ...) {
    if (std::strlen(format) > 1792) {
        Say("gs_printf buffer overrun");
        return 0;
    }
    char buffer[kPrintfBuffer];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A text that does not fit is not sent cut short: that would be other PostScript.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        Say("gs_printf buffer overrun");
        return 0;
    }
    return SendGsString(s, buffer, static_cast<std::size_t>(n));
}

void RunGhostscript(PsSession& s) {
    s.gs.state = 2;
    if (LoadGhostscriptDll(s) != 0) {
        s.gs.state = 0;
        UnloadGhostscriptDll(s);
        Say("Load GhostScript DLL Failed!");
        if (s.pending) {
            s.current = std::move(s.pending);
        }
        s.success = false;
        return;
    }
    // LoadGhostscriptDll may have replaced the whole binding, state included, so the running state
    // is set a second time.
    s.gs.state = 2;
    if (StartGsInstance(s) != 0) {
        // UnloadGhostscriptDll does nothing while state is set, so it is cleared first. An
        // instance that was created still needs its exit call before it is deleted, even if its
        // start failed.
        s.gs.state = 0;
        if (s.gs.api != nullptr && s.gs.instance != nullptr) {
            s.gs.api->exit(s.gs.instance);
        }
        UnloadGhostscriptDll(s);
        if (s.pending) {
            s.current = std::move(s.pending);
        }
        s.success = false;
        return;
    }
    int exitCode = 0;
    if (s.gs.api->run_string_begin(s.gs.instance, 0, &exitCode) != 0) {
        Say("Error:gsdll.run_string_begin");
        s.success = false;
    } else {
        s.gs.lastResult = 0;
        RunPsPageLoop(s);
        // A negative result means the interpreter has already left the string run with an error,
        // so only an undisturbed run is ended here.
        if (s.gs.lastResult >= 0) {
            s.gs.api->run_string_end(s.gs.instance, 0, &exitCode);
        }
    }
    // The order is fixed: exit ends the interpreter, state 0 allows the unload, and the unload
    // deletes the instance.
    s.gs.api->exit(s.gs.instance);
    s.gs.state = 0;
    UnloadGhostscriptDll(s);
}

}  // namespace orv::ps
