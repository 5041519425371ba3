// What parvane-host says on standard error: one line a message, each beginning with the one
// prefix, the user's bytes escaped. Below the commands and the program's end, which both speak.
#pragma once

#include <string>

// "parvane-host: ", the first words of every line the program writes on standard error.
extern const char kLinePrefix[];

// `message` with unprintable bytes escaped, as the one-line messages show it.
std::string printable_message(const std::string& message);
