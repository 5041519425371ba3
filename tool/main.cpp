// parvane-cli: the plug-in's filter as a program of its own, on Linux and on 64-bit Windows.
// It links the plug-in's core (settings/, process/) and apply's pipeline directly: the same
// commands as parvane-host (apply, generate, to-block, to-text) with the same options,
// messages and promise, and output equal to parvane-host apply's byte for byte; it needs
// neither the DLL nor Wine. Nothing but the table of commands.
#include <iterator>
#include <new>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "tool/core_apply.h"

const char kProgramName[] = "parvane-cli";
const char kLinePrefix[] = "parvane-cli: ";

namespace {

const Command kCommands[] = {
    { &kCoreApplyCommand, run_core_apply },
    { &kToBlockCommand, run_to_block },
    { &kToTextCommand, run_to_text },
    { &kGenerateCommand, run_generate },
};

}  // namespace

int main(int argc, char** argv) {
    install_interrupt_handler();
    try {
        return end_program(dispatch_command(kCommands, std::size(kCommands),
                                            "the plug-in's filter over Y4M clips", argc, argv));
    } catch (const std::bad_alloc&) {
        // A command sizes its pictures through allocate_for_pictures; this is the last net.
        return end_program(fail("out of memory"));
    }
}
