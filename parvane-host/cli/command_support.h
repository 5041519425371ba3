// What the commands of parvane-host share: messages, options, the plug-in, settings files,
// memory for pictures, interrupts and clocks. Each command is one file (apply.cpp, ...),
// listed in main.cpp's table; everything they have in common lives here, once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "parvane-host/clip/settings_file.h"
#include "parvane-host/clip/y4m.h"
#include "parvane-host/runtime/host_runtime.h"
#include "settings/copy_settings.h"

// Prints "parvane-host: <message>" as one line on standard error, with unprintable bytes
// escaped; answers the exit status 1.
int fail(const std::string& message);

// The options of one command. Anything that is not one of them is an error, an option of
// another command included. "--name value" and "--name=value"; "-" is an argument; "--" ends
// the options.
enum OptionKind { FLAG, TEXT, NUMBER };
struct CommandOption {
    const char* name;          // "--settings"
    OptionKind kind;
    void* target;              // bool*, std::string* or int32_t* (a number 0..INT32_MAX)
};
bool parse_command_line(const char* command, const CommandOption* options, size_t option_count,
                        int argc, char** argv, size_t positional_count,
                        const char* positional_what, std::vector<std::string>* positional);
template <size_t N>
bool parse_command_line(const char* command, const CommandOption (&options)[N], int argc,
                        char** argv, size_t positional_count, const char* positional_what,
                        std::vector<std::string>* positional) {
    return parse_command_line(command, options, N, argc, argv, positional_count,
                              positional_what, positional);
}

// The plug-in DLL: --dll as given, or the build's plug-in file beside this program.
std::string default_dll_path();
bool load_plugin_or_report(const std::string& path, LoadedPlugin* plugin);

// The settings from --settings (text) or --block (80 bytes): exactly one of them.
bool load_settings_option(const std::string& settings_path, const std::string& block_path,
                          CopySettings* s, std::string* path, SettingsForm* form);

// Sizes buffers for pictures of `format` through `allocate`. When memory runs out, answers
// false after the one-line message "<subject>: picture too large for memory: ...".
template <class Allocate>
bool allocate_for_pictures(const std::string& subject, const Y4mFormat& format,
                           Allocate allocate) {
    try {
        allocate();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    fail(subject + ": " + too_large_for_memory(format));
    return false;
}

// The end of a run that does not finish (program_end.cpp). Ctrl+C, Ctrl+Break and the
// console's closing end the program with exit status 130, SIGTERM and SIGHUP under Wine with
// 143 and 129, a fault in the plug-in or in the tool with 1, each with one line:
//   "<subject>: interrupted; nothing was written"
//   "<subject>: the plug-in crashed at frame 150: access violation reading 0x00000000 at
//    parvane.dll+0x1234; nothing was written"
// and for standard output "...; the output is incomplete: the reader got 41 frames". The
// temporary files are removed before the process ends. An interrupt that comes after the
// output was committed changes nothing. The handlers are in place before the program's own
// code runs; install_interrupt_handler, first in main, completes them.
void install_interrupt_handler();
// The user's file that the lines name; "standard output" says that a reader has frames.
void set_interrupt_subject(const std::string& name);
// The plug-in's module, and the frame that it works on (on the calling thread), so that the
// line of a fault can say that the fault is the plug-in's and at which frame.
void note_plugin(HMODULE module);
void note_plugin_frame(int32_t frame);
// main's return: answers `status`, unless the program is ending otherwise on another thread
// (an interrupt, a fault), which this then waits for.
int end_program(int status);
// Before a failure's line: a message would be a second line while the program ends on
// another thread, so this waits then; an interrupt afterwards leaves the failure to end it.
void wait_if_ending_elsewhere();

// `message` with unprintable bytes escaped, as the one-line messages show it.
std::string printable_message(const std::string& message);

// Seconds on a steady clock, for progress and the benchmark.
double now_seconds();

// Peak working set of this process in bytes (GetProcessMemoryInfo).
uint64_t peak_working_set();
