// The settings as a person writes them, and as the host stores them.
//
// Text: one `field = value` line per field, with the 20 names of the settings block
// ("src_start" ... "invert"), decimal int32 values, blank lines and lines starting with
// '#' ignored. A field that is not given is 0, as in the block that GetFilterTable clears.
// Block: the 80 bytes exactly as the host keeps them in a project, 20 little-endian int32.
// Portable: no <windows.h>.
#pragma once

#include <stdint.h>

#include <string>

#include "settings/copy_settings.h"

// False with a message naming the line, "line 3: unknown field 'src_begin'", on failure.
bool parse_settings_text(const std::string& text, CopySettings* out, std::string* error);
std::string format_settings_text(const CopySettings& s);   // every field, block order

// False with a message when `size` is not 80.
bool settings_from_block(const uint8_t* bytes, size_t size, CopySettings* out,
                         std::string* error);
void settings_to_block(const CopySettings& s, uint8_t bytes[80]);
