/*
 * Copies text byte by byte, replacing unprintable bytes with four-character escapes.
 */
#include "media/message_text.h"

#include <stdio.h>

std::string escape_unprintable(const std::string& text, bool keep_high_bytes) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, 0xE9 is negative and would pass for a control byte.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !keep_high_bytes)) {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out;
}
