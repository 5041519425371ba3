// What the commands of both tools share: parvane-host, which runs the plug-in DLL as the
// host editor does, and parvane-cli, which links the plug-in's core. Messages, options,
// settings files, memory for pictures and clocks; the end of the program is program_end.h,
// the tool's name and its lines console_text.h. Portable: the system's half is
// command_system_*.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/console_text.h"
#include "commands/program_end.h"
#include "media/settings_file.h"
#include "media/y4m.h"
#include "settings/copy_settings.h"

// Prints "<program>: <message>" as one line on standard error, with unprintable bytes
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

// The table of a tool's commands (main.cpp), and the dispatch by the first argument:
// --version, --help, a command's --help, or the command.
struct Command {
    const CommandSpec* spec;
    int (*run)(int argc, char** argv);
};
int dispatch_command(const Command* commands, size_t count, const char* description,
                     int argc, char** argv);

// "WxH" with two decimal numbers of at most nine digits (an option's value).
bool parse_picture_size(const std::string& text, int32_t* width, int32_t* height);

// "A..B", "A.." (to the clip's end) or "A" (one frame): frame numbers of at most nine digits,
// A <= B. *last is INT64_MAX for "A..".
bool parse_frame_range(const std::string& text, int64_t* first, int64_t* last);
// "K/N": segment K of N equal segments, 0 <= K < N, N of at most six digits.
bool parse_frame_segment(const std::string& text, int64_t* k, int64_t* n);
// The frames of segment K of N of a clip of `count` frames: [count K / N, count (K+1) / N),
// so that the N segments are the clip, in order, each within a frame of the others' length.
void segment_frames(int64_t k, int64_t n, int64_t count, int64_t* first, int64_t* last);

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

// The system's half (command_system_win32.cpp, command_system_posix.cpp).
// One line on standard error in one write, past stdio's lock, which an interrupted thread
// may hold: it is not interleaved with progress.
void write_error_line(const std::string& line);
// Whether bytes from 0x80 up are text as the terminal shows it (the ANSI code page on
// Windows, UTF-8 elsewhere): then a message shows them as they are.
bool is_terminal_text(const std::string& text);
bool standard_error_is_terminal();
// Seconds on a steady clock, for progress and the benchmark.
double now_seconds();
// The most memory this process has held at once, in bytes (the peak working set, the peak
// resident set); 0 when the system does not say.
uint64_t peak_memory();
