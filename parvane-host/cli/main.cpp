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
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

const Command kCommands[] = {
    { "apply", run_apply,
      "apply (--settings S.txt | --block S.bin) [--preview] [--quiet] [--memory] [--dll PATH]\n"
      "        IN.y4m OUT.y4m      the plug-in over a clip; - is standard input or output" },
    { "window", run_window,
      "window --clip IN.y4m (--settings S.txt | --block S.bin) [--frame N] [--preview]\n"
      "        [--screenshot PNG] [--dll PATH]\n"
      "                            tune on a clip: its frame beside the settings window;\n"
      "                            keys and wheel step, F5 rereads the file; the settings\n"
      "                            are written back when the window is closed\n"
      "  parvane-host window (--settings S.txt | --block S.bin) [--max-width N]\n"
      "        [--max-height N] [--max-frames N] [--screenshot PNG] [--dll PATH]\n"
      "                            the settings window alone" },
    { "to-block", run_to_block,
      "to-block S.txt S.bin        settings text to the host's 80-byte block" },
    { "to-text", run_to_text,
      "to-text S.bin S.txt         the host's 80-byte block to settings text" },
    { "generate", run_generate,
      "generate [--size WxH] [--frames N] [--chroma 420|422|444[p10|p12]|mono] OUT.y4m\n"
      "                            the synthetic test clip" },
    { "bench", run_bench,
      "bench [--dll PATH] [--repeats N] [--step]\n"
      "                            process_frame against memcpy at 1920 x 1080; --step:\n"
      "                            a step of window --clip, on the display" },
};

void print_usage(FILE* to) {
    fputs("usage:\n", to);
    for (const Command& c : kCommands)
        fprintf(to, "  parvane-host %s\n", c.usage);
    fputs("  parvane-host --version\n", to);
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
        if (strcmp(argv[1], c.name) != 0)
            continue;
        if (argc == 3 && (strcmp(argv[2], "--help") == 0 || strcmp(argv[2], "-h") == 0)) {
            printf("usage: parvane-host %s\n", c.usage);
            return 0;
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
