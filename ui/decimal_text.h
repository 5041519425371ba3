// Reading an edit field's text as a number, the way the field rules need it. Portable (no
// <windows.h>), so the native tests can run it too.
#pragma once

#include <stdint.h>

// Leading white space (space, tab, line feed, vertical tab, form feed, carriage return) is
// skipped, then one optional '+' or '-', then digits up to the first byte that is not one.
// No digits gives 0; a number beyond int32 gives the nearer end, INT32_MIN or INT32_MAX.
// The text ends at its NUL byte; bytes of code page 932 are never taken for digits.
int32_t parse_decimal(const char* text);
