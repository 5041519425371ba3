// parvane-host to-block and to-text: between the settings text and the host's 80-byte block.
#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "media/files.h"
#include "media/settings_file.h"
#include "media/settings_text.h"

namespace {

// `from` is the form of the input; the output takes the other one. Both commands share these steps
// and differ in table and direction.
int convert(const CommandSpec& command, int argc, char** argv, SettingsForm from) {
    ParsedCommand args;
    if (!parse_command_line(command, argc, argv, &args))
        return 1;
    // Both names exist: the tables ask for two arguments, and parsing refuses any other count.
    const std::vector<std::string>& files = args.arguments;
    set_interrupt_subject(files[1]);
    CopySettings s;
    std::string error;
    // The input is loaded in full before the output is written, so unreadable settings end the run
    // without touching the output file.
    if (!load_settings_file(files[0], from, &s, &error))
        return fail(error);
    bool ok;
    if (from == SETTINGS_TEXT) {
        uint8_t block[80];
        settings_to_block(s, block);
        ok = write_whole_file(files[1], block, sizeof block, program_commit_gate(), &error);
    } else {
        const std::string text = format_settings_text(s);
        // Writes text.size() bytes, without a terminating zero.
        ok = write_whole_file(files[1], text.data(), text.size(), program_commit_gate(),
                              &error);
    }
    return ok ? 0 : fail(error);
}

}  // namespace

// Filled in by hand because command_spec needs an array of options, and there is none. With a
// count of 0 the null pointer is not read, and a file name that begins with a dash has to follow
// "--".
const CommandSpec kToBlockCommand = {
    "to-block", "S.txt S.bin", 2, "an input and an output file",
    "settings text to the host's 80-byte block", nullptr, 0 };
const CommandSpec kToTextCommand = {
    "to-text", "S.bin S.txt", 2, "an input and an output file",
    "the host's 80-byte block to settings text", nullptr, 0 };

int run_to_block(int argc, char** argv) {
    return convert(kToBlockCommand, argc, argv, SETTINGS_TEXT);
}

int run_to_text(int argc, char** argv) {
    return convert(kToTextCommand, argc, argv, SETTINGS_BLOCK);
}
