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

#include "media/settings_file.h"
#include "media/y4m.h"
#include "parvane-host/runtime/stand_in_host.h"
#include "settings/copy_settings.h"

// Prints "parvane-host: <message>" as one line on standard error, with unprintable bytes
// escaped; answers the exit status 1.
int fail(const std::string& message);
// Called with each message that fail writes, or null: a window shows it in a box as well
// when no console takes standard error.
void set_fail_observer(void (*observer)(const std::string& message));

// A command and its options, as data: the command line is parsed from this table, and
// --help, the usage that an error points to and the README's lists are written from it.
// Anything that is not one of the options is an error, an option of another command
// included. "--name value" and "--name=value"; "-" is an argument; "--" ends the options.
enum OptionKind { FLAG, TEXT, NUMBER };
struct CommandOption {
    const char* name;          // "--settings"
    const char* short_name;    // "-q", or nullptr
    OptionKind kind;
    const char* value;         // what the value is, in the usage ("S.txt"); nullptr for a flag
    const char* help;          // one line
};
struct CommandSpec {
    const char* name;          // "apply"
    const char* arguments;     // after the options in the usage: "IN.y4m OUT.y4m", or ""
    size_t argument_count;
    const char* arguments_what;   // for the error when they are missing: "an input and ..."
    const char* summary;       // what the command does, a line or two
    const CommandOption* options;
    size_t option_count;
};
template <size_t N>
constexpr CommandSpec command_spec(const char* name, const char* arguments,
                                   size_t argument_count, const char* arguments_what,
                                   const char* summary, const CommandOption (&options)[N]) {
    return CommandSpec{ name, arguments, argument_count, arguments_what, summary, options, N };
}

// What the command line gave, by the option's long name. Asking for a name that the
// command's table does not hold is a fault of the command, and aborts.
struct ParsedCommand {
    const CommandSpec* spec = nullptr;
    std::vector<std::string> arguments;
    std::vector<std::string> values;   // one per option, in the table's order
    std::vector<bool> given;

    bool has(const char* name) const;         // a flag, or an option that was given
    std::string text(const char* name, const std::string& otherwise = std::string()) const;
    int32_t number(const char* name, int32_t otherwise) const;   // 0..INT32_MAX
};
// False after the one-line message.
bool parse_command_line(const CommandSpec& spec, int argc, char** argv, ParsedCommand* parsed);

// "usage: parvane-host apply [options] IN.y4m OUT.y4m", the summary, then one line per
// option with its help.
std::string format_usage(const CommandSpec& spec);

// "WxH" with two decimal numbers of at most nine digits (an option's value).
bool parse_picture_size(const std::string& text, int32_t* width, int32_t* height);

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
// After a failure's line, while a thread still waits in a read or write that does not
// return: removes the temporary files and ends the process with `status` without waiting.
[[noreturn]] void end_program_at_once(int status);
// Before a failure's line: a message would be a second line while the program ends on
// another thread, so this waits then; an interrupt afterwards leaves the failure to end it.
void wait_if_ending_elsewhere();

// `message` with unprintable bytes escaped, as the one-line messages show it.
std::string printable_message(const std::string& message);

// Seconds on a steady clock, for progress and the benchmark.
double now_seconds();

// Peak working set of this process in bytes (GetProcessMemoryInfo).
uint64_t peak_working_set();
