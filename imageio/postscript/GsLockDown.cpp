// What the interpreter may touch. Its safe mode opens the temporary folder to
// reading, writing and deleting and the prolog's user parameters do not close
// it again; so right after the start every permitted path is purged and only
// the document, its unpacked copy and the interpreter's own folders are put
// back, for reading. The prolog sends the same list.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/postscript/PsSession.h"

namespace orv::ps {

namespace {

constexpr int kPermitReading = 0;
constexpr int kPermitWriting = 1;
constexpr int kPermitControl = 2;
// Output beyond this is of no use to a query and is dropped.
constexpr std::size_t kCaptureLimit = 64 * 1024;

int NoInput(void*, char*, int) {
    return 0;
}

// The line of a query's answer that follows its mark.
constexpr std::string_view kResourceFolderMark = "%ORVRESOURCES:";

int Output(void* handle, const char* text, int length) {
    GsBinding& binding = *static_cast<GsBinding*>(handle);
    std::string* out = binding.capture != nullptr ? binding.capture : &binding.printed;
    if (length > 0 && out->size() < kCaptureLimit) {
        out->append(text, std::min<std::size_t>(static_cast<std::size_t>(length),
                                                kCaptureLimit - out->size()));
    }
    // Outside a query only the latest lines are of use (they say why the
    // interpreter stopped).
    if (binding.capture == nullptr && out->size() >= kCaptureLimit) {
        out->erase(0, out->size() - kCaptureLimit / 2);
    }
    return length;
}

// The interpreter's own folder (resources, fonts, ICC profiles) as a pattern,
// from its resource folder: ".../10.00.0/Resource/" gives ".../10.00.0/*".
// The answer is the line after its mark: the interpreter prints warnings of
// its own on the way (a font map a system lacks, for one).
std::string OwnFolderPattern(std::string_view answer) {
    const std::size_t mark = answer.find(kResourceFolderMark);
    if (mark == std::string_view::npos) {
        return {};
    }
    answer.remove_prefix(mark + kResourceFolderMark.size());
    std::string folder(answer.substr(0, answer.find('\n')));
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) {
        folder.pop_back();
    }
    if (folder.empty() || folder.front() != '/') {
        return {};
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    constexpr std::string_view kResource = "/Resource/";
    if (folder.size() > kResource.size() &&
        folder.compare(folder.size() - kResource.size(), kResource.size(), kResource) == 0) {
        folder.resize(folder.size() - kResource.size() + 1);
    }
    return folder + "*";
}

}  // namespace

void InstallGsOutput(PsSession& s) {
    if (s.gs.api != nullptr && s.gs.instance != nullptr &&
        s.gs.api->set_stdio_with_handle != nullptr) {
        s.gs.api->set_stdio_with_handle(s.gs.instance, &NoInput, &Output, &Output, &s.gs);
    }
}

std::string RunGsCapture(PsSession& s, std::string_view program) {
    std::string out;
    const GsApi* api = s.gs.api;
    if (api == nullptr || s.gs.instance == nullptr || api->set_stdio_with_handle == nullptr) {
        return out;
    }
    s.gs.capture = &out;
    int exitCode = 0;
    if (api->run_string_begin(s.gs.instance, 0, &exitCode) == 0) {
        const int code = api->run_string_continue(
            s.gs.instance, program.data(), static_cast<unsigned>(program.size()), 0, &exitCode);
        if (code == 0 || code == kGsNeedInput) {
            api->run_string_end(s.gs.instance, 0, &exitCode);
        }
    }
    s.gs.capture = nullptr;
    return out;
}

std::string GsStopReason(const PsSession& s) {
    std::string_view rest = s.gs.printed;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        // A value our procedures print ("%GSVIEW_PDF_MEDIA: ") may be cut
        // short by the error that follows on its line.
        if (line.starts_with("%GSVIEW_")) {
            const std::size_t colon = line.find(": ");
            line = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 2);
        }
        // "   **** Error: ..." of the PDF reader reads as "Error: ...".
        while (!line.empty() && (line.front() == ' ' || line.front() == '*')) {
            line.remove_prefix(1);
        }
        // The first error told is the cause; the interpreter's closing
        // remarks after it ("Last OS error: ...", "Unrecoverable error,
        // exit code 1") are none.
        if (line.find("rror") != std::string_view::npos && !line.starts_with("Last OS error") &&
            line.find("exit code") == std::string_view::npos) {
            return std::string(line);
        }
    }
    return {};
}

std::vector<std::string> PsReadPermits(const PsSession& s) {
    std::vector<std::string> permits;
    const PsDocument* doc = s.current ? s.current.get() : s.pending.get();
    if (doc != nullptr) {
        if (!doc->name.empty()) {
            permits.push_back(doc->name);
        }
        if (!doc->tempName.empty()) {
            permits.push_back(doc->tempName);
        }
    }
    if (!s.gs.ownFolder.empty()) {
        permits.push_back(s.gs.ownFolder);
    }
    if (!s.settings.fontPath.empty()) {
        permits.push_back(s.settings.fontPath + "/*");
    }
    std::string_view rest = s.settings.gsLib;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            permits.push_back(std::string(folder) + "/*");
        }
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return permits;
}

int LockGsPaths(PsSession& s) {
    const GsApi* api = s.gs.api;
    if (api->purge_control_paths == nullptr || api->add_control_path == nullptr) {
        // An interpreter that cannot be locked down renders nothing.
        return -1;
    }
    if (s.gs.ownFolder.empty()) {
        s.gs.ownFolder = OwnFolderPattern(
            RunGsCapture(s, std::string("(") + std::string(kResourceFolderMark) +
                                ") print currentsystemparams /GenericResourceDir get print "
                                "(\\n) print flush\n"));
    }
    for (const int list : {kPermitReading, kPermitWriting, kPermitControl}) {
        api->purge_control_paths(s.gs.instance, list);
    }
    for (const std::string& path : PsReadPermits(s)) {
        const int code = api->add_control_path(s.gs.instance, kPermitReading, path.c_str());
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

}  // namespace orv::ps
