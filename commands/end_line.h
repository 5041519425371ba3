// The one line that the end of the program writes (program_end.cpp, program_end_posix.cpp),
// built in a fixed buffer: the handlers at the end may find the heap's lock taken, so
// nothing here allocates or calls the C library.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct EndLine {
    char text[1536];
    size_t size;

    void add(const char* s) {
        while (*s && size + 1 < sizeof text)
            text[size++] = *s++;
    }
    void add_number(int64_t v) {
        if (v < 0)
            add("-");
        add_digits(v < 0 ? uint64_t(-(v + 1)) + 1 : uint64_t(v), 10, 1);
    }
    // "0x" and `digits` hexadecimal digits at least: 8 for a 32-bit address.
    void add_hex(uint64_t v, int digits) {
        add("0x");
        add_digits(v, 16, digits);
    }
    // "<prefix><subject>: <what>", the subject left out when there is none.
    void begin(const char* prefix, const char* subject, const char* what) {
        size = 0;
        add(prefix);
        if (subject[0]) {
            add(subject);
            add(": ");
        }
        add(what);
    }
    // What the reader of standard output has: the frames handed over whole before the end,
    // when they are known.
    void add_what_the_reader_has(int64_t frames) {
        if (frames >= 0) {
            add("; the output is incomplete: the reader got ");
            add_number(frames);
            add(frames == 1 ? " frame" : " frames");
        } else {
            add("; the output is incomplete");
        }
    }

private:
    void add_digits(uint64_t u, unsigned base, int digits) {
        static const char kDigits[] = "0123456789abcdef";
        char d[24];
        int n = 0;
        do {
            d[n++] = kDigits[u % base];
            u /= base;
        } while (u != 0 || n < digits);
        while (n > 0 && size + 1 < sizeof text)
            text[size++] = d[--n];
    }
};
