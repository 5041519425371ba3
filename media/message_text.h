// Messages that quote what the user gave: bytes that a terminal would not show as text are
// written as \xNN escapes, so a message is always one readable line. Portable.
#pragma once

#include <string>

// Escapes control bytes (0x00-0x1F, 0x7F); bytes from 0x80 up too unless keep_high_bytes,
// which the caller sets when they are text in the console's code page.
std::string escape_unprintable(const std::string& text, bool keep_high_bytes);
