/*
 * Turns a command's words into options and arguments by its table, loads its plug-in and settings,
 * and reports failures, time and memory. parse_command_line fills a ParsedCommand whose values and
 * flags stand at the table's indices; has, text and number then find the index again by name, so
 * parsing must come first. Failures in parsing and loading go through fail, and the helper then
 * answers false, so its caller has nothing more to print. parse_picture_size is silent and leaves
 * the message to its caller. The observer pointer is state shared by the whole program.
 */
#include "parvane-host/cli/command_support.h"

#include <windows.h>
#include <psapi.h>

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "media/files.h"

#if !defined(PARVANE_PLUGIN_FILE)
#define PARVANE_PLUGIN_FILE "parvane.dll"
#endif

namespace {

void write_line(const std::string& message) {
    claim_failure_line();
    const std::string line = kLinePrefix + printable_message(message) + "\n";
    // One write, past stdio's lock, which the interrupted thread may hold: the line is not
    // interleaved with progress.
    _write(_fileno(stderr), line.data(), unsigned(line.size()));
}

}  // namespace

// Null until set, being static; there is one place, so a second observer replaces the first.
static void (*fail_observer)(const std::string& message);

void set_fail_observer(void (*observer)(const std::string& message)) {
    fail_observer = observer;
}

// The status is a constant 1, so a command can end with "return fail(...)". The observer gets the
// escaped message without the prefix or the line's end, and after the line is written.
int fail(const std::string& message) {
    write_line(message);
    if (fail_observer)
        fail_observer(printable_message(message));
    return 1;
}

namespace {

// Compares long names only: a caller asks for an option by its long name even when the user typed
// the short one.
size_t option_index(const CommandSpec& spec, const char* name) {
    for (size_t k = 0; k < spec.option_count; ++k)
        if (strcmp(spec.options[k].name, name) == 0)
            return k;
    fprintf(stderr, "parvane-host %s: no option %s in its table\n", spec.name, name);
    abort();
}

}  // namespace

bool ParsedCommand::has(const char* name) const {
    return given[option_index(*spec, name)];
}

// An option given with an empty value, as "--name=", answers the empty string and not `otherwise`:
// `given` decides, not the text.
std::string ParsedCommand::text(const char* name, const std::string& otherwise) const {
    const size_t k = option_index(*spec, name);
    return given[k] ? values[k] : otherwise;
}

int32_t ParsedCommand::number(const char* name, int32_t otherwise) const {
    const size_t k = option_index(*spec, name);
    // For a NUMBER option the conversion cannot fail or overflow: parse_command_line has stored
    // plain digits up to INT32_MAX. A TEXT option has had no such check.
    return given[k] ? static_cast<int32_t>(strtol(values[k].c_str(), nullptr, 10)) : otherwise;
}

// `argv` starts after the command's name, hence the loop from 0. `parsed` keeps a pointer to
// `spec`, which must outlive it; after false its contents are incomplete.
bool parse_command_line(const CommandSpec& spec, int argc, char** argv, ParsedCommand* parsed) {
    const std::string where = std::string(spec.name) + ": ";
    const std::string help = " (parvane-host " + std::string(spec.name) + " --help shows its usage)";
    bool options_end = false;
    parsed->spec = &spec;
    parsed->arguments.clear();
    parsed->values.assign(spec.option_count, std::string());
    parsed->given.assign(spec.option_count, false);
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // The test for an empty word comes before arg[0] is looked at. After "--" a word such as
        // "-x" is an argument too.
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed->arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        // Splits at the first '=', so a value may hold more of them: "--name=a=b" gives "a=b".
        // Without one, substr takes the whole word.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        size_t k = 0;
        while (k < spec.option_count && name != spec.options[k].name
               && !(spec.options[k].short_name && name == spec.options[k].short_name))
            ++k;
        if (k == spec.option_count) {
            fail(where + "unknown option " + name + help);
            return false;
        }
        const CommandOption& option = spec.options[k];
        parsed->given[k] = true;
        if (option.kind == FLAG) {
            if (eq != std::string::npos) {
                fail(where + "option " + name + " takes no value");
                return false;
            }
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            // The next word is taken whatever it looks like, a leading dash included, and the loop
            // then skips it. When an option is repeated, the last value stays.
            value = argv[++i];
        } else {
            fail(where + "option " + name + " needs a value");
            return false;
        }
        if (option.kind == NUMBER) {
            char* end = nullptr;
            errno = 0;
            const long long v = strtoll(value.c_str(), &end, 10);
            // strtoll alone would take " 5" and "+5", which the first-character test refuses; *end
            // refuses "12x", and errno a number beyond 64 bits. 2147483648 parses but is one above
            // INT32_MAX.
            if (value.empty() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX
                || !(value[0] >= '0' && value[0] <= '9')) {
                fail(where + "option " + name + ": '" + value + "' is not a number from 0 to "
                     + std::to_string(INT32_MAX));
                return false;
            }
            // Stored in plain form: "007" becomes "7".
            value = std::to_string(v);
        }
        parsed->values[k] = value;
    }
    // Counted only now, since options may stand between and after the arguments.
    if (parsed->arguments.size() != spec.argument_count) {
        fail(where + "expected " + spec.arguments_what + help);
        return false;
    }
    return true;
}

std::string format_usage(const CommandSpec& spec) {
    std::string usage = "usage: parvane-host " + std::string(spec.name);
    if (spec.option_count > 0)
        usage += " [options]";
    if (spec.arguments[0] != '\0')
        usage += " " + std::string(spec.arguments);
    usage += "\n  " + std::string(spec.summary) + "\n";
    // Two passes: the widest name must be known before the first help text can be placed. With
    // "-q, --quiet" (11 characters) and "--frames N" (10), the padding is 2 and 3 spaces.
    std::vector<std::string> names;
    size_t widest = 0;
    for (size_t k = 0; k < spec.option_count; ++k) {
        const CommandOption& o = spec.options[k];
        std::string name = o.short_name ? std::string(o.short_name) + ", " + o.name : o.name;
        if (o.value)
            name += " " + std::string(o.value);
        widest = name.size() > widest ? name.size() : widest;
        names.push_back(name);
    }
    for (size_t k = 0; k < spec.option_count; ++k)
        usage += "    " + names[k] + std::string(widest + 2 - names[k].size(), ' ')
               + spec.options[k].help + "\n";
    return usage;
}

// Writes the two results only on success. A second 'x' fails the digit test, and zero passes, so
// "0x0" is a well-formed size here.
bool parse_picture_size(const std::string& text, int32_t* width, int32_t* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != x && !(text[i] >= '0' && text[i] <= '9'))
            return false;
    // Nine digits make at most 999999999, which fits int32_t, so atoi cannot overflow.
    if (x > 9 || text.size() - x - 1 > 9)
        return false;
    *width = atoi(text.substr(0, x).c_str());
    *height = atoi(text.substr(x + 1).c_str());
    return true;
}

std::string default_dll_path() {
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    // The separator is kept, so the file name can be appended directly; with no separator the bare
    // file name is the answer.
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    return dir + PARVANE_PLUGIN_FILE;
}

bool load_plugin_or_report(const std::string& path, LoadedPlugin* plugin) {
    char error[512] = "";
    if (!load_plugin(path.c_str(), plugin, error, sizeof error)) {
        // The runtime's reason may name the file already.
        const std::string reason = error;
        // A reason shorter than the path simply compares unequal and gets the path put before it.
        fail(reason.compare(0, path.size(), path) == 0 ? reason : path + ": " + reason);
        return false;
    }
    note_plugin(plugin->module);
    return true;
}

bool load_settings_option(const std::string& settings_path, const std::string& block_path,
                          CopySettings* s, std::string* path, SettingsForm* form) {
    // Equal means both empty or both given, and either is refused. An empty name counts as not
    // given.
    if (settings_path.empty() == block_path.empty()) {
        fail("give the settings with either --settings FILE or --block FILE");
        return false;
    }
    *form = block_path.empty() ? SETTINGS_TEXT : SETTINGS_BLOCK;
    *path = block_path.empty() ? settings_path : block_path;
    std::string error;
    // The comma discards fail's status and returns false. `path` and `form` are set by now, even
    // when the load fails.
    if (!load_settings_file(*path, *form, s, &error))
        return fail(error), false;
    return true;
}

double now_seconds() {
    // Asked once, at the first call: the frequency does not change while the system runs.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    // Only differences between two calls mean anything. Dividing as doubles keeps the fraction:
    // 25000000 ticks at 10000000 a second are 2.5.
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

uint64_t peak_working_set() {
    PROCESS_MEMORY_COUNTERS counters = {};
    // The call needs the structure's size filled in beforehand; 0 is the answer when it fails.
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}
