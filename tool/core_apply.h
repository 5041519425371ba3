// parvane-cli apply: the plug-in's core over a clip, with a host of the tool's own.
#pragma once

#include "commands/command_support.h"

extern const CommandSpec kCoreApplyCommand;
int run_core_apply(int argc, char** argv);

// Before install_interrupt_handler: the command line, from which the end of the program
// names the output until a command has named its file (program_end_*.cpp).
void note_command_line(int argc, char** argv);
