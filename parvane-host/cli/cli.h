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
    std::string settings_path, block_path, dll_path, screenshot_path, size, chroma, clip_path;
    bool preview = false, quiet = false, memory = false, step = false;
    // The window's maxima without a clip: no value of a project for however large a picture
    // is clipped by the bounds that they give.
    int32_t max_width = INT32_MAX, max_height = INT32_MAX, max_frames = INT32_MAX;
    int32_t frames = 120, frame = 0;
    int32_t repeats = 15;
    std::vector<std::string> positional;
};

// The settings from --settings (text) or --block (80 bytes); the message names the file.
bool load_settings_quietly(const Options& o, CopySettings* s, std::string* error);

int run_bench(const Options& o);
// bench --step: one step of the tuning host at 1920 x 1080; needs a display.
int run_step_bench(const Options& o);
int run_window(const Options& o);
