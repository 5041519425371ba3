// The module's face: two services named "parvane", a link (MLT 7's kind for effects that
// read other frames of their clip) and a filter twin for the editors that offer only
// filters, with their descriptions. Both run the plug-in's own process_frame (service.h).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <framework/mlt.h>

#include "mlt/factory.h"
#include "mlt/service_properties.h"

namespace {

// The services' descriptions: beside the module itself when they are there (the build
// tree, a user's module folder of links), so that a module always describes itself, and in
// MLT's data folder otherwise (an installed module).
mlt_properties metadata(mlt_service_type, const char*, void* data) {
    const char* name = static_cast<const char*>(data);
    Dl_info info;
    char real[PATH_MAX];
    if (dladdr(reinterpret_cast<void*>(&metadata), &info) != 0 && info.dli_fname != nullptr
        && realpath(info.dli_fname, real) != nullptr) {
        std::string beside = real;
        beside = beside.substr(0, beside.rfind('/') + 1) + name;
        if (access(beside.c_str(), R_OK) == 0)
            return mlt_properties_parse_yaml(beside.c_str());
    }
    const char* mlt_data = mlt_environment("MLT_DATA");
    const std::string path = std::string(mlt_data ? mlt_data : "") + "/parvane/" + name;
    return mlt_properties_parse_yaml(path.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_link_type, "parvane", link_parvane_init);
    MLT_REGISTER(mlt_service_filter_type, "parvane", filter_parvane_init);
    MLT_REGISTER_METADATA(mlt_service_link_type, "parvane", metadata,
                          const_cast<char*>("link_parvane.yml"));
    MLT_REGISTER_METADATA(mlt_service_filter_type, "parvane", metadata,
                          const_cast<char*>("filter_parvane.yml"));
    watch_project_loading();
}
