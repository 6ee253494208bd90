#pragma once
// The interpreter library's entry points as a table of function pointers, so
// that the binding's state machine runs the same against libgs and against a
// scripted fake.

#include <cstddef>
using std::size_t;

#include <ghostscript/gdevdsp.h>
#include <ghostscript/iapi.h>

namespace orv::ps {

struct GsApi {
    int (*revision)(gsapi_revision_t* record, int size) = nullptr;
    int (*new_instance)(void** instance, void* callerHandle) = nullptr;
    void (*delete_instance)(void* instance) = nullptr;
    int (*set_display_callback)(void* instance, display_callback* callbacks) = nullptr;
    int (*init_with_args)(void* instance, int argc, char** argv) = nullptr;
    int (*run_string_begin)(void* instance, int userErrors, int* exitCode) = nullptr;
    int (*run_string_continue)(void* instance, const char* text, unsigned length, int userErrors,
                               int* exitCode) = nullptr;
    int (*run_string_end)(void* instance, int userErrors, int* exitCode) = nullptr;
    int (*exit)(void* instance) = nullptr;
    // The lists of paths the interpreter may read, write and control.
    void (*purge_control_paths)(void* instance, int type) = nullptr;
    int (*add_control_path)(void* instance, int type, const char* path) = nullptr;
    // What the interpreter prints; null functions: the process's own streams.
    int (*set_stdio_with_handle)(void* instance, int (*in)(void*, char*, int),
                                 int (*out)(void*, const char*, int),
                                 int (*err)(void*, const char*, int), void* handle) = nullptr;
};

// The table of the linked interpreter library.
const GsApi& LibGsApi();

// The interpreter's "more input wanted" answer to a partial program.
constexpr int kGsNeedInput = -106;
constexpr int kGsQuit = -101;
// The interpreter ran out of the memory it may take.
constexpr int kGsVmError = -25;

}  // namespace orv::ps
