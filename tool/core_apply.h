// parvane-cli apply: the plug-in's core over a clip, with a host of the tool's own.
#pragma once

#include "commands/command_support.h"

extern const CommandSpec kCoreApplyCommand;
int run_core_apply(int argc, char** argv);
