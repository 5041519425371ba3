// parvane-host: runs the plug-in DLL outside the editor, through its binary interface.
// Nothing but the table of commands: each command is a file of its own and parses its own
// options (commands.h); what they share is in command_support.h, and what they share with
// parvane-cli in commands/.
#include <iterator>
#include <new>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"

namespace {

const Command kCommands[] = {
    { &kApplyCommand, run_apply },
    { &kWindowCommand, run_window },
    { &kToBlockCommand, run_to_block },
    { &kToTextCommand, run_to_text },
    { &kGenerateCommand, run_generate },
    { &kBenchCommand, run_bench },
};

int dispatch(int argc, char** argv) {
    return dispatch_command(kCommands, std::size(kCommands),
                            "runs the plug-in outside the host editor", argc, argv);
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
