#include "parvane-host/cli/console_text.h"

#include <windows.h>

#include "media/message_text.h"

const char kLinePrefix[] = "parvane-host: ";

namespace {

// Bytes from 0x80 up are shown as they are when the whole line is text in the ANSI code
// page, which is what the console shows and what file names on the command line are in.
bool is_ansi_text(const std::string& text) {
    return text.empty()
        || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                               nullptr, 0) > 0;
}

}  // namespace

std::string printable_message(const std::string& message) {
    return escape_unprintable(message, is_ansi_text(message));
}
