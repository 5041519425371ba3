// What a tool says on standard error: one line a message, each beginning with the tool's
// prefix, the user's bytes escaped. Below the commands and the program's end, which both
// speak. Each tool defines its name and prefix (its main.cpp or command_support.cpp).
#pragma once

#include <string>

// "parvane-host" or "parvane-cli", and "parvane-host: ", the first words of every line the
// program writes on standard error.
extern const char kProgramName[];
extern const char kLinePrefix[];

// `message` with unprintable bytes escaped, as the one-line messages show it: bytes from 0x80
// up stay when the whole line is text as the terminal shows it (is_terminal_text).
std::string printable_message(const std::string& message);
