#include "parvane-host/cli/command_support.h"

#include <windows.h>
#include <psapi.h>

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "parvane-host/clip/files.h"
#include "parvane-host/clip/message_text.h"

#if !defined(PARVANE_PLUGIN_FILE)
#define PARVANE_PLUGIN_FILE "parvane.dll"
#endif

namespace {

// Bytes from 0x80 up are shown as they are when the whole line is text in the ANSI code
// page, which is what the console shows and what file names on the command line are in.
bool is_ansi_text(const std::string& text) {
    return text.empty()
        || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                               nullptr, 0) > 0;
}

void write_line(const std::string& message) {
    wait_if_ending_elsewhere();
    const std::string line = "parvane-host: " + printable_message(message) + "\n";
    // One write, past stdio's lock, which the interrupted thread may hold: the line is not
    // interleaved with progress.
    _write(_fileno(stderr), line.data(), unsigned(line.size()));
}

}  // namespace

int fail(const std::string& message) {
    write_line(message);
    return 1;
}

bool parse_command_line(const char* command, const CommandOption* options, size_t option_count,
                        int argc, char** argv, size_t positional_count,
                        const char* positional_what, std::vector<std::string>* positional) {
    const std::string where = std::string(command) + ": ";
    const std::string help = " (parvane-host " + std::string(command) + " --help shows its usage)";
    bool options_end = false;
    positional->clear();
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            positional->push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const CommandOption* option = nullptr;
        for (size_t k = 0; k < option_count; ++k)
            if (name == options[k].name)
                option = &options[k];
        if (option == nullptr) {
            fail(where + "unknown option " + name + help);
            return false;
        }
        if (option->kind == FLAG) {
            if (eq != std::string::npos) {
                fail(where + "option " + name + " takes no value");
                return false;
            }
            *static_cast<bool*>(option->target) = true;
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            fail(where + "option " + name + " needs a value");
            return false;
        }
        if (option->kind == TEXT) {
            *static_cast<std::string*>(option->target) = value;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        const long long v = strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX
            || !(value[0] >= '0' && value[0] <= '9')) {
            fail(where + "option " + name + ": '" + value + "' is not a number from 0 to "
                 + std::to_string(INT32_MAX));
            return false;
        }
        *static_cast<int32_t*>(option->target) = static_cast<int32_t>(v);
    }
    if (positional->size() != positional_count) {
        fail(where + "expected " + positional_what + help);
        return false;
    }
    return true;
}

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

bool load_settings_option(const std::string& settings_path, const std::string& block_path,
                          CopySettings* s, std::string* path, SettingsForm* form) {
    if (settings_path.empty() == block_path.empty()) {
        fail("give the settings with either --settings FILE or --block FILE");
        return false;
    }
    *form = block_path.empty() ? SETTINGS_TEXT : SETTINGS_BLOCK;
    *path = block_path.empty() ? settings_path : block_path;
    std::string error;
    if (!load_settings_file(*path, *form, s, &error))
        return fail(error), false;
    return true;
}

std::string printable_message(const std::string& message) {
    return escape_unprintable(message, is_ansi_text(message));
}

double now_seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

uint64_t peak_working_set() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}
