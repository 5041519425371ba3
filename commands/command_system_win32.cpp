// The system's half of command_support.h on Windows.
#include <windows.h>
#include <psapi.h>

#include <io.h>
#include <stdio.h>

#include "commands/command_support.h"

void write_error_line(const std::string& line) {
    _write(_fileno(stderr), line.data(), unsigned(line.size()));
}

// Bytes from 0x80 up are shown as they are when the whole line is text in the ANSI code
// page, which is what the console shows and what file names on the command line are in.
bool is_terminal_text(const std::string& text) {
    return text.empty()
        || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                               nullptr, 0) > 0;
}

bool standard_error_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

double now_seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

uint64_t peak_memory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}
