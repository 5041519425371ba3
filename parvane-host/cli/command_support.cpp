#include "parvane-host/cli/command_support.h"

#include <windows.h>

#include "media/files.h"

#if !defined(PARVANE_PLUGIN_FILE)
#define PARVANE_PLUGIN_FILE "parvane.dll"
#endif

const char kProgramName[] = "parvane-host";
const char kLinePrefix[] = "parvane-host: ";

std::string default_dll_path() {
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    return dir + PARVANE_PLUGIN_FILE;
}

bool load_plugin_or_report(const std::string& path, LoadedPlugin* plugin) {
    char error[512] = "";
    if (!load_plugin(path.c_str(), plugin, error, sizeof error)) {
        // The runtime's reason may name the file already.
        const std::string reason = error;
        fail(reason.compare(0, path.size(), path) == 0 ? reason : path + ": " + reason);
        return false;
    }
    note_plugin(plugin->module);
    return true;
}
