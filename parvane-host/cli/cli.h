// The commands of parvane-host and what they share.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "parvane-host/runtime/host_runtime.h"
#include "settings/copy_settings.h"

// Prints "parvane-host: <message>" on standard error; answers the exit status 1.
int fail(const std::string& message);

// The plug-in DLL: --dll as given, or the build's plug-in file beside this program.
std::string default_dll_path();
bool load_plugin_or_report(const std::string& path, LoadedPlugin* plugin);

// Seconds on a steady clock, for progress and the benchmark.
double now_seconds();

// Peak working set of this process in bytes (GetProcessMemoryInfo).
uint64_t peak_working_set();

// The command line after the command's name.
struct Options {
    std::string settings_path, block_path, dll_path, screenshot_path, size, chroma;
    bool preview = false, quiet = false, memory = false;
    int32_t max_width = 1920, max_height = 1080, max_frames = 100000, frames = 120;
    int32_t repeats = 15;
    std::vector<std::string> positional;
};

int run_bench(const Options& o);
