/*
 * Turns a tool's command line into a running command and reports what goes wrong on the way.
 * dispatch_command picks the command by its first argument and hands it the rest; the command
 * gives those to parse_command_line with its own option table, then reads the results by option
 * name through ParsedCommand. Errors in the command line or the settings go through fail, which
 * writes one escaped line and yields status 1. The parsers for sizes, frame ranges and segments
 * only answer false, leaving the message to their caller.
 */
#include "commands/command_support.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "media/files.h"
#include "media/message_text.h"

namespace {

void write_line(const std::string& message) {
    claim_failure_line();
    write_error_line(kLinePrefix + printable_message(message) + "\n");
}

// Null until set_fail_observer is called, being static; one observer serves the whole process.
void (*fail_observer)(const std::string& message);

}  // namespace

void set_fail_observer(void (*observer)(const std::string& message)) {
    fail_observer = observer;
}

int fail(const std::string& message) {
    write_line(message);
    // The observer gets the escaped text without the program prefix or the line end, which only
    // the console line carries.
    if (fail_observer)
        fail_observer(printable_message(message));
    return 1;
}

namespace {

// Looks up long names only, since a short name is resolved to its table index during parsing. A
// linear search is enough for tables this small.
size_t option_index(const CommandSpec& spec, const char* name) {
    for (size_t k = 0; k < spec.option_count; ++k)
        if (strcmp(spec.options[k].name, name) == 0)
            return k;
    fprintf(stderr, "%s %s: no option %s in its table\n", kProgramName, spec.name, name);
    abort();
}

}  // namespace

bool ParsedCommand::has(const char* name) const {
    return given[option_index(*spec, name)];
}

std::string ParsedCommand::text(const char* name, const std::string& otherwise) const {
    const size_t k = option_index(*spec, name);
    return given[k] ? values[k] : otherwise;
}

int32_t ParsedCommand::number(const char* name, int32_t otherwise) const {
    const size_t k = option_index(*spec, name);
    // strtol needs no error check for a NUMBER option: parse_command_line has stored it as plain
    // digits within int32_t.
    return given[k] ? static_cast<int32_t>(strtol(values[k].c_str(), nullptr, 10)) : otherwise;
}

// argv starts after the command's name, so the loop begins at 0. An option given twice keeps its
// last value. On false, parsed may be partly filled and must not be used.
bool parse_command_line(const CommandSpec& spec, int argc, char** argv, ParsedCommand* parsed) {
    const std::string where = std::string(spec.name) + ": ";
    const std::string help = " (" + std::string(kProgramName) + " " + spec.name
                           + " --help shows its usage)";
    bool options_end = false;
    parsed->spec = &spec;
    parsed->arguments.clear();
    parsed->values.assign(spec.option_count, std::string());
    parsed->given.assign(spec.option_count, false);
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed->arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        // Only the first '=' splits, so a value may itself hold one. Without '=', eq is npos and
        // substr takes the whole argument as the name.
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
            // The next argument is the value whatever it begins with, and stepping i keeps it from
            // being parsed again as an option or argument.
            value = argv[++i];
        } else {
            fail(where + "option " + name + " needs a value");
            return false;
        }
        if (option.kind == NUMBER) {
            char* end = nullptr;
            errno = 0;
            // strtoll alone would accept leading blanks and a sign, so the first character must be
            // a digit: "+5" and " 5" fail there, "12x" fails on the leftover text, and a value
            // past long long fails on errno.
            const long long v = strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX
                || !(value[0] >= '0' && value[0] <= '9')) {
                fail(where + "option " + name + ": '" + value + "' is not a number from 0 to "
                     + std::to_string(INT32_MAX));
                return false;
            }
            value = std::to_string(v);
        }
        parsed->values[k] = value;
    }
    // Because the count is exact, a command may index its arguments without checking, as
    // run_apply_with does with files[0] and files[1].
    if (parsed->arguments.size() != spec.argument_count) {
        fail(where + "expected " + spec.arguments_what + help);
        return false;
    }
    return true;
}

std::string format_usage(const CommandSpec& spec) {
    std::string usage = "usage: " + std::string(kProgramName) + " " + spec.name;
    if (spec.option_count > 0)
        usage += " [options]";
    if (spec.arguments[0] != '\0')
        usage += " " + std::string(spec.arguments);
    usage += "\n  " + std::string(spec.summary) + "\n";
    // The first pass finds the widest name, the second pads to it plus two. If the widest is
    // "--frames A..B|K/N" with 17 characters, "-q, --quiet" with 11 gets 8 spaces. The subtraction
    // cannot wrap, as no name exceeds widest.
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

bool parse_picture_size(const std::string& text, int32_t* width, int32_t* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != x && !(text[i] >= '0' && text[i] <= '9'))
            return false;
    // Nine digits stay below INT32_MAX, so atoi cannot overflow. Zero is accepted here.
    if (x > 9 || text.size() - x - 1 > 9)
        return false;
    *width = atoi(text.substr(0, x).c_str());
    *height = atoi(text.substr(x + 1).c_str());
    return true;
}

bool load_settings_option(const std::string& settings_path, const std::string& block_path,
                          CopySettings* s, std::string* path, SettingsForm* form) {
    // Equal emptiness means both were given or neither. An option given with an empty value counts
    // as absent.
    if (settings_path.empty() == block_path.empty()) {
        fail("give the settings with either --settings FILE or --block FILE");
        return false;
    }
    *form = block_path.empty() ? SETTINGS_TEXT : SETTINGS_BLOCK;
    *path = block_path.empty() ? settings_path : block_path;
    std::string error;
    if (!load_settings_file(*path, *form, s, &error))
        return fail(error), false;
    return true;
}



std::string printable_message(const std::string& message) {
    return escape_unprintable(message, is_terminal_text(message));
}

namespace {

bool asks_for_help(const char* arg) {
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

}  // namespace

int dispatch_command(const Command* commands, size_t count, const char* description,
                     int argc, char** argv) {
    // Holds only when --version is the sole argument; otherwise it is looked up as a command name
    // and refused.
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s %s\n", kProgramName, PARVANE_VERSION);
        // Output to a file or pipe is buffered, so a failed write may only show at the flush.
        return fflush(stdout) == 0 ? 0 : fail("standard output: cannot write the version");
    }
    if (argc < 2 || asks_for_help(argv[1])) {
        FILE* to = argc < 2 ? stderr : stdout;
        fprintf(to, "%s: %s\n\n", kProgramName, description);
        for (size_t k = 0; k < count; ++k)
            fprintf(to, "%s\n", format_usage(*commands[k].spec).c_str());
        fprintf(to, "usage: %s --version\n", kProgramName);
        return argc < 2 ? 2 : 0;
    }
    for (size_t k = 0; k < count; ++k) {
        const Command& c = commands[k];
        if (strcmp(argv[1], c.spec->name) != 0)
            continue;
        // Help is recognised only as the single argument after the command; beside others it
        // reaches the command's own parser.
        if (argc == 3 && asks_for_help(argv[2])) {
            fputs(format_usage(*c.spec).c_str(), stdout);
            return fflush(stdout) == 0 ? 0 : fail("standard output: cannot write the usage");
        }
        return c.run(argc - 2, argv + 2);
    }
    return fail("unknown command '" + std::string(argv[1]) + "' (" + kProgramName
                + " --help lists them)");
}

namespace {

// A frame number: one to nine decimal digits.
bool parse_frame_number(const std::string& text, int64_t* n) {
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    *n = strtoll(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

// "3..7" gives 3 and 7, "5" gives 5 and 5, "..5" fails for want of a start. "7..3" fails too, but
// after both outputs are written, so they count only on true.
bool parse_frame_range(const std::string& text, int64_t* first, int64_t* last) {
    const size_t dots = text.find("..");
    if (dots == std::string::npos)
        return parse_frame_number(text, first) && (*last = *first, true);
    if (!parse_frame_number(text.substr(0, dots), first))
        return false;
    const std::string end = text.substr(dots + 2);
    if (end.empty()) {
        *last = INT64_MAX;
        return true;
    }
    return parse_frame_number(end, last) && *first <= *last;
}

bool parse_frame_segment(const std::string& text, int64_t* k, int64_t* n) {
    const size_t slash = text.find('/');
    // Without a slash neither output is touched, so run_apply_with can go on to try the text as a
    // range with its segment count still 0. The six-digit limit on N also bounds the products in
    // segment_frames.
    if (slash == std::string::npos || text.size() - slash - 1 > 6)
        return false;
    return parse_frame_number(text.substr(0, slash), k)
        && parse_frame_number(text.substr(slash + 1), n) && *n >= 1 && *k < *n;
}

// Multiplying before dividing spreads the remainder: 10 frames in 3 segments give 0..2, 3..5 and
// 6..9. Each segment starts where the one before ended. With fewer frames than segments some come
// out empty, last being first - 1, which run_apply_with rules out beforehand.
void segment_frames(int64_t k, int64_t n, int64_t count, int64_t* first, int64_t* last) {
    *first = count * k / n;
    *last = count * (k + 1) / n - 1;
}
