// The commands of parvane-host that only it has, one file each; the ones that parvane-cli
// has too are in commands/commands.h. Each takes the arguments after its name and answers
// the exit status: 0 on success, non-zero after a one-line message.
#pragma once

#include <stdint.h>

#include <string>

#include "commands/commands.h"
#include "parvane-host/cli/command_support.h"

// Each command's table of options (command_support.h), beside its run function.
extern const CommandSpec kApplyCommand, kWindowCommand, kBenchCommand;

int run_apply(int argc, char** argv);      // apply.cpp
int run_window(int argc, char** argv);     // window.cpp
int run_bench(int argc, char** argv);      // bench.cpp
// bench --step (bench_step.cpp): a step of the tuning host at width x height, on the display.
int run_step_bench(const std::string& dll_path, int32_t repeats, int32_t width, int32_t height);
