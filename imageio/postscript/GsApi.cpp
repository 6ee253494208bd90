#include "imageio/postscript/GsApi.h"

#include <dlfcn.h>

namespace orv::ps {

namespace {

template <typename Fn>
void Bind(void* library, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(::dlsym(library, name));
}

}  // namespace

// The interpreter library and its own tree of some sixty libraries are
// loaded at the first PostScript or PDF file, not at every start: printing a
// job of pictures never needs them, and loading them took a tenth of a short
// job's time. A library that does not load leaves the table empty, which the
// binding reports as a missing interpreter.
const GsApi& LibGsApi() {
    static const GsApi api = [] {
        GsApi a;
        void* library = ::dlopen(ORV_GS_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return a;
        }
        Bind(library, a.revision, "gsapi_revision");
        Bind(library, a.new_instance, "gsapi_new_instance");
        Bind(library, a.delete_instance, "gsapi_delete_instance");
        Bind(library, a.set_display_callback, "gsapi_set_display_callback");
        Bind(library, a.init_with_args, "gsapi_init_with_args");
        Bind(library, a.run_string_begin, "gsapi_run_string_begin");
        Bind(library, a.run_string_continue, "gsapi_run_string_continue");
        Bind(library, a.run_string_end, "gsapi_run_string_end");
        Bind(library, a.exit, "gsapi_exit");
        Bind(library, a.purge_control_paths, "gsapi_purge_control_paths");
        Bind(library, a.add_control_path, "gsapi_add_control_path");
        Bind(library, a.set_stdio_with_handle, "gsapi_set_stdio_with_handle");
        return a;
    }();
    return api;
}

}  // namespace orv::ps
