// Memory for pictures and frames of megabytes. Where the system has pages of 2 MiB
// (Linux's transparent huge pages, which it gives to memory that asks for them), blocks of
// at least that size are placed on them: a 1920 x 1080 picture of 12 MB then takes six
// pages' worth of the processor's address translations instead of three thousand, and the
// first touch of it six faults; rectangles of such pictures, which touch a few kilobytes of
// each row, were slowed most. Elsewhere (Windows) it is plain operator new.
// Portable.
#pragma once

#include <stddef.h>

// Throws std::bad_alloc.
void* allocate_large(size_t bytes);
void free_large(void* block);
