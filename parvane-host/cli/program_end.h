// parvane-host's end of the program (program_end.cpp): commands/program_end.h as Windows and
// Wine give it, and what only a host of the DLL knows: the plug-in's module.
#pragma once

#include "commands/program_end.h"

// The plug-in's module, so that the line of a fault or of an end can say that it is the
// plug-in's; its imports of ExitProcess and _exit are pointed at the end.
void note_plugin(void* module);     // the plug-in's HMODULE
