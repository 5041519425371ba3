/*
 * Gives out raw blocks, aligned to 2 MiB from that size up on Linux, and throws when it gets none;
 * free_large must take back each one.
 */
#include "media/large_memory.h"

#include <stdlib.h>

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

const size_t kHugePage = size_t{2} << 20;

}  // namespace

#if defined(__linux__)

void* allocate_large(size_t bytes) {
    if (bytes < kHugePage) {
        // malloc(0) may answer null, which the test below would take for a lack of memory.
        void* block = malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, bytes) != 0)
        throw std::bad_alloc();
    // A hint: refused (a kernel without them), the pages are the usual ones.
    madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void free_large(void* block) {
    free(block);
}

#else

void* allocate_large(size_t bytes) {
    return ::operator new(bytes == 0 ? 1 : bytes);
}

void free_large(void* block) {
    ::operator delete(block);
}

#endif
