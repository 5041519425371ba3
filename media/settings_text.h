// The settings as a person writes them, and as the host stores them.
//
// Text: one `field = value` line per field, with the 20 names of the settings block
// ("src_start" ... "invert"), decimal int32 values. '#' starts a comment, at the start of a
// line or after a value; blank lines are ignored, and so is a UTF-8 byte-order mark at the
// start. A field that is not given is 0, as in the block that GetFilterTable clears. An empty
// file is refused: it is more likely a save that failed than a wish for all zeros.
// Block: the 80 bytes exactly as the host keeps them in a project, 20 little-endian int32.
// Portable: no <windows.h>.
#pragma once

#include <stdint.h>

#include <string>

#include "settings/copy_settings.h"

// False with a message naming the line, "line 3: unknown field 'src_begin'", on failure.
bool parse_settings_text(const std::string& text, CopySettings* out, std::string* error);
std::string format_settings_text(const CopySettings& s);   // every field, block order

// The text with the values of `s`: each field's value is replaced where it stands, and
// everything else (comments, blank lines, order, spacing, line endings, a byte-order mark)
// stays byte for byte, and so does a value that `s` leaves as it was. Fields that the text
// does not give (which it leaves at 0) are appended in block order where `s` has them
// nonzero, with the line ending that the text uses. False with parse_settings_text's message for a line
// that it cannot read.
bool edit_settings_text(const std::string& text, const CopySettings& s, std::string* edited,
                        std::string* error);

// False with a message when `size` is not 80.
bool settings_from_block(const uint8_t* bytes, size_t size, CopySettings* out,
                         std::string* error);
void settings_to_block(const CopySettings& s, uint8_t bytes[80]);
