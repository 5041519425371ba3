// parvane-host to-block and to-text: between the settings text and the host's 80-byte block.
#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/clip/files.h"
#include "parvane-host/clip/settings_file.h"
#include "parvane-host/clip/settings_text.h"

namespace {

int convert(const char* command, int argc, char** argv, SettingsForm from) {
    std::vector<std::string> files;
    if (!parse_command_line(command, static_cast<const CommandOption*>(nullptr), 0, argc, argv, 2,
                            "an input and an output file", &files))
        return 1;
    set_interrupt_subject(files[1]);
    CopySettings s;
    std::string error;
    if (!load_settings_file(files[0], from, &s, &error))
        return fail(error);
    bool ok;
    if (from == SETTINGS_TEXT) {
        uint8_t block[80];
        settings_to_block(s, block);
        ok = write_whole_file(files[1], block, sizeof block, &error);
    } else {
        const std::string text = format_settings_text(s);
        ok = write_whole_file(files[1], text.data(), text.size(), &error);
    }
    return ok ? 0 : fail(error);
}

}  // namespace

int run_to_block(int argc, char** argv) {
    return convert("to-block", argc, argv, SETTINGS_TEXT);
}

int run_to_text(int argc, char** argv) {
    return convert("to-text", argc, argv, SETTINGS_BLOCK);
}
