// parvane-host: runs the plug-in DLL outside the editor, through its binary interface.
// Nothing but the table of commands: each command is a file of its own and parses its own
// options (commands.h); what they share is in command_support.h.
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"

namespace {

struct Command {
    const CommandSpec* spec;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    { &kApplyCommand, run_apply },
    { &kWindowCommand, run_window },
    { &kToBlockCommand, run_to_block },
    { &kToTextCommand, run_to_text },
    { &kGenerateCommand, run_generate },
    { &kBenchCommand, run_bench },
};

void print_usage(FILE* to) {
    fputs("parvane-host: runs the plug-in outside the host editor\n\n", to);
    for (const Command& c : kCommands)
        fprintf(to, "%s\n", format_usage(*c.spec).c_str());
    fputs("usage: parvane-host --version\n", to);
}

int dispatch(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("parvane-host %s\n", PARVANE_VERSION);
        return fflush(stdout) == 0 ? 0 : fail("standard output: cannot write the version");
    }
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        print_usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command& c : kCommands) {
        if (strcmp(argv[1], c.spec->name) != 0)
            continue;
        if (argc == 3 && (strcmp(argv[2], "--help") == 0 || strcmp(argv[2], "-h") == 0)) {
            fputs(format_usage(*c.spec).c_str(), stdout);
            return fflush(stdout) == 0 ? 0 : fail("standard output: cannot write the usage");
        }
        return c.run(argc - 2, argv + 2);
    }
    return fail("unknown command '" + std::string(argv[1]) + "' (parvane-host --help lists them)");
}

}  // namespace

int main(int argc, char** argv) {
    install_interrupt_handler();
    try {
        return end_program(dispatch(argc, argv));
    } catch (const std::bad_alloc&) {
        // A command sizes its pictures through allocate_for_pictures; this is the last net.
        return end_program(fail("out of memory"));
    }
}
