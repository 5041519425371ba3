// Any bytes as a settings text, and the first 80 of them as the host's block. A text that
// reads must read back the same from its own formatting, and a text edited with the block's
// values must read as exactly those values; a block must round-trip byte for byte; a message
// about any of it must be one line of printable bytes once escaped.
#include <stdint.h>
#include <string.h>

#include <string>

#include "media/message_text.h"
#include "media/settings_text.h"

namespace {

void check_message(const std::string& message) {
    for (char c : escape_unprintable(message, false))
        if (c < 0x20 || c > 0x7E)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CopySettings from_block{};
    std::string error;
    if (settings_from_block(data, size, &from_block, &error) != (size == 80))
        __builtin_trap();
    if (size >= 80) {
        settings_from_block(data, 80, &from_block, &error);
        uint8_t back[80];
        settings_to_block(from_block, back);
        if (memcmp(back, data, 80) != 0)
            __builtin_trap();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    CopySettings s;
    if (!parse_settings_text(text, &s, &error)) {
        check_message(error);
        std::string edited, edit_error;
        // The editor refuses what the reader refuses, with the same words, unless the
        // reader stopped at something that only it checks (an empty file, a value).
        if (edit_settings_text(text, from_block, &edited, &edit_error)) {
            CopySettings reread;
            std::string reread_error;
            if (parse_settings_text(edited, &reread, &reread_error)
                && memcmp(&reread, &from_block, sizeof reread) != 0)
                __builtin_trap();
        } else if (edit_error != error) {
            __builtin_trap();
        }
        return 0;
    }
    CopySettings again;
    if (!parse_settings_text(format_settings_text(s), &again, &error)
        || memcmp(&again, &s, sizeof s) != 0)
        __builtin_trap();
    std::string edited;
    if (!edit_settings_text(text, from_block, &edited, &error))
        __builtin_trap();
    CopySettings reread;
    if (!parse_settings_text(edited, &reread, &error)
        || memcmp(&reread, &from_block, sizeof reread) != 0)
        __builtin_trap();
    return 0;
}
