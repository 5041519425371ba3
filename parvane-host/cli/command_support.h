// What the commands of parvane-host share beyond the portable commands/command_support.h:
// the plug-in DLL. The end of the program is program_end.h.
#pragma once

#include <string>

#include "commands/command_support.h"
#include "parvane-host/cli/program_end.h"
#include "parvane-host/runtime/stand_in_host.h"

// The plug-in DLL: --dll as given, or the build's plug-in file beside this program.
std::string default_dll_path();
bool load_plugin_or_report(const std::string& path, LoadedPlugin* plugin);
