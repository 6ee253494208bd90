/*
 * Puts LittleCMS behind owning handles and turns its failures into null handles or empty strings.
 * Each opening, transform or save call first makes sure the error handler and the grid sampling
 * hook are installed, then checks its arguments and calls the library. The text of an error is
 * kept per thread, so it has to be read on the thread that made the failing call.
 */
#include "color/LcmsHandle.h"

#include <mutex>

#include "color/GridSampling.h"
#include "color/TransformCache.h"

namespace orv {

namespace {

thread_local std::string t_lastError;

// Called from inside the library: nothing may unwind through its C frames.
void LogError(cmsContext, cmsUInt32Number, const char* text) noexcept {
    // Assigning the text may allocate and throw; clear() cannot, so the handler ends normally even
    // when memory runs out.
    try {
        t_lastError = text != nullptr ? text : "";
    } catch (...) {
        t_lastError.clear();
    }
}

}  // namespace

void LcmsProfileCloser::operator()(void* profile) const noexcept {
    cmsCloseProfile(profile);
}

void LcmsTransformDeleter::operator()(void* transform) const noexcept {
    cmsDeleteTransform(transform);
}

void InstallLcmsErrorHandler() {
    // call_once makes threads that arrive together wait until both hooks are in place, so none of
    // them goes on with only one installed.
    static std::once_flag once;
    std::call_once(once, [] {
        cmsSetLogErrorHandler(LogError);
        InstallGridSampling();
    });
}

std::string LastLcmsError() {
    return t_lastError;
}

void ClearLcmsError() {
    t_lastError.clear();
}

LcmsProfile OpenProfileFile(const std::string& path) {
    // The library is handed the bytes, read through the routine that opens
    // named files, and never opens a file by name itself.
    const ProfileBytes bytes = ReadProfileBytes(path);
    if (!bytes) {
        // This path never reaches OpenProfileMemory, which would otherwise do the installing.
        InstallLcmsErrorHandler();
        t_lastError = "File '" + path + "' cannot be read";
        return LcmsProfile();
    }
    return OpenProfileMemory(*bytes);
}

LcmsProfile OpenProfileMemory(std::span<const std::uint8_t> bytes) {
    InstallLcmsErrorHandler();
    // The library takes a 32-bit length, and a larger size would be cut by the cast. These
    // refusals log nothing, so LastLcmsError may still hold an older text.
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        return LcmsProfile();
    }
    // When opening for reading the library copies the block, so the caller's bytes need not
    // outlive this call.
    return LcmsProfile(
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

LcmsTransform CreateTransform(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                              cmsUInt32Number outputFormat, int intent, cmsUInt32Number flags) {
    InstallLcmsErrorHandler();
    // A negative intent would become a huge unsigned number in the cast below, so it is refused
    // here.
    if (input == nullptr || output == nullptr || intent < 0) {
        return LcmsTransform();
    }
    return LcmsTransform(cmsCreateTransform(input, inputFormat, output, outputFormat,
                                            static_cast<cmsUInt32Number>(intent), flags));
}

std::string SaveProfileToString(cmsHPROFILE profile) {
    InstallLcmsErrorHandler();
    if (profile == nullptr) {
        return {};
    }
    cmsUInt32Number size = 0;
    // The first call only measures; the second fills a buffer of that size and reports the bytes
    // used.
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) {
        return {};
    }
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace orv
