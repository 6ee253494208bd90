#include "imageio/postscript/GsApi.h"

namespace orv::ps {

const GsApi& LibGsApi() {
    static const GsApi api = [] {
        GsApi a;
        a.revision = &gsapi_revision;
        a.new_instance = &gsapi_new_instance;
        a.delete_instance = &gsapi_delete_instance;
        a.set_display_callback = &gsapi_set_display_callback;
        a.init_with_args = &gsapi_init_with_args;
        a.run_string_begin = &gsapi_run_string_begin;
        a.run_string_continue = &gsapi_run_string_continue;
        a.run_string_end = &gsapi_run_string_end;
        a.exit = &gsapi_exit;
        a.add_control_path = &gsapi_add_control_path;
        return a;
    }();
    return api;
}

}  // namespace orv::ps
